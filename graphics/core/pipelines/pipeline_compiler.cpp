/*
 * Compiles a pipeline in five passes over per-node cluster lists held in a Compilation. BuildLists
 * walks the nodes from last to first, so each target's list is final before its sources read it,
 * and collects what every node must receive. MarkOutputs walks forward and records, per entry,
 * which outputs carry the cluster valid or pass it on. GroupSlots ties together the entries that
 * outputs carry from node to node, and NumberSlots gives each group one slot. WriteResults then
 * writes the packet template, the per-node tables and the sorted cluster table; working records
 * come from the scratch top and are left there.
 */
#include "graphics/core/pipelines/pipeline_compiler.h"

#include <cstddef>
#include <cstring>

#include "graphics/core/engine/error.h"
#include "graphics/core/pipelines/pipeline_module.h"

namespace {

struct Entry;
struct List;

// Entries that must share one slot.
struct SlotGroup {
    // Members are chained through Entry::nextMember from firstMember to lastMember, and lastMember
    // lets Join and Merge append in constant time. All members share one cluster and a list holds
    // that cluster at most once, so a group has at most one member per list.
    Entry* firstMember;
    // Set only by Merge; a merged group is also unlinked from Compilation::groups, so NumberSlots
    // never numbers it.
    SlotGroup* merged;  // the group this one was merged into
    SlotGroup* next;    // the global group list
    Entry* lastMember;
};

// A cluster a node receives, produces or passes on.
struct Entry {
    const QfPipelineClusterDefinition* cluster;
    // Entries that MarkOutputs adds for clusters the node only supplies carry
    // qfPIPELINECLUSTERIGNORED.
    int32_t requirement;  // 1 required, 2 optional, 0 only produced here
    // Starts at the node's expected input count; Withdraw removes an optional entry when this
    // reaches zero.
    int32_t useCount;     // inputs of the node still able to supply it
    SlotGroup* group;
    Entry* nextMember;
    List* list;
    // Set by MarkOutputs; output arrays hold 32 indices, so every k fits this 32-bit mask.
    uint32_t outputMask;  // bit k: leaves on output k
    // Stays -1 until NumberSlots, so SlotUsed never counts an unnumbered entry as holding a slot.
    int32_t slot;
    int32_t node;  // the node that asked for it
};

// One per node, indexed like pipeline->nodes. Every cluster it can hold is an interest of some
// node, so the distinct-cluster count bounds its entries.
struct List {
    int32_t count;
    int32_t capacity;
    Entry* entries;
    int32_t node;
};

// Shared by every pass. lists has one List per node, groups heads the live group list (newest
// first, as NewGroup pushes at the head), and distinct is each list's capacity.
struct Compilation {
    QfPipeline* pipeline;
    List* lists;
    SlotGroup* groups;
    int32_t distinct;
};

// Answers null when the byte count exceeds what the int32 scratch interface can request, or when
// the area has no room left.
template <typename T>
T* TakeTop(size_t count) {
    const size_t bytes = count * sizeof(T);
    if (bytes > INT32_MAX) return nullptr;
    return static_cast<T*>(QfPipelineScratchTakeTop(static_cast<int32_t>(bytes)));
}

// A zero-byte request succeeds with a null pointer, so a table of no elements costs no scratch.
template <typename T>
bool TakeBottom(T*& out, size_t bytes) {
    out = nullptr;
    if (bytes == 0) return true;
    if (bytes > INT32_MAX) return false;
    out = static_cast<T*>(QfPipelineScratchTakeBottom(static_cast<int32_t>(bytes)));
    return out != nullptr;
}

// Position of the cluster among the definition's interests, or -1 when absent; clusters are
// compared by address.
int32_t IndexOfInterest(const QfPipelineNodeDefinition* definition,
                        const QfPipelineClusterDefinition* cluster) {
    for (int32_t c = 0; c < definition->clusterCount; ++c) {
        if (definition->clusters[c].cluster == cluster) return c;
    }
    return -1;
}

// State of a cluster on output k of a node.
int32_t StateOn(const QfPipelineNodeDefinition* definition, int32_t k,
                const QfPipelineClusterDefinition* cluster) {
    // A per-interest state is used only when the cluster is one of the node's interests and the
    // output has a states array; every other case takes the output's default state.
    const QfPipelineNodeOutput& output = definition->outputs[k];
    const int32_t c = IndexOfInterest(definition, cluster);
    return c >= 0 && output.states ? output.states[c] : output.defaultState;
}

// Linear search; a list holds each cluster at most once, so the first match is the only one.
Entry* Find(List& list, const QfPipelineClusterDefinition* cluster) {
    for (int32_t j = 0; j < list.count; ++j) {
        if (list.entries[j].cluster == cluster) return &list.entries[j];
    }
    return nullptr;
}

// Adds a cluster to a node's list, or upgrades the entry there to required.
Entry* Add(Compilation& c, List& list, const QfPipelineClusterDefinition* cluster,
           int32_t requirement) {
    // An existing entry can only be raised to required, never lowered, so optional never
    // overwrites required, whichever order the requests arrive in.
    if (Entry* entry = Find(list, cluster)) {
        if (requirement == qfPIPELINECLUSTERREQUIRED) entry->requirement = requirement;
        return entry;
    }
    // Callers turn a full list into qfERRCOMPILESCRATCH.
    if (list.count >= list.capacity) return nullptr;
    Entry& entry = list.entries[list.count++];
    // useCount starts at the node's expected input count; each input later found unable to supply
    // an optional cluster takes one away in Withdraw.
    entry = Entry{cluster, requirement,
                  c.pipeline->nodes[list.node].inputRecord->expected,
                  nullptr, nullptr, &list, 0, -1, list.node};
    return &entry;
}

// One input of the node can no longer supply the optional entry j: when
// none can, the entry goes, and so it does for the nodes this one passed
// the cluster on to.
void Withdraw(Compilation& c, int32_t node, int32_t j) {
    List& list = c.lists[node];
    Entry& entry = list.entries[j];
    // Example: with 2 expected inputs, the first withdrawal leaves useCount at 1 and keeps the
    // entry, and the second drops it.
    if (--entry.useCount > 0) return;
    const QfPipelineClusterDefinition* cluster = entry.cluster;
    // Swap-remove: the last entry moves into j, which is why BuildLists checks index j again after
    // a removal.
    list.entries[j] = list.entries[list.count - 1];
    --list.count;
    const QfPipelineNode& from = c.pipeline->nodes[node];
    // Only outputs that pass the cluster on forwarded this entry into their targets' lists, so
    // only those targets lose an input able to supply it. The recursion follows each passing chain
    // downstream.
    for (int32_t k = 0; k < from.outputCount; ++k) {
        const int32_t target = from.outputs[k];
        if (target < 0 || StateOn(from.definition, k, cluster) != qfPIPELINECLUSTERPASS) continue;
        List& next = c.lists[target];
        for (int32_t t = 0; t < next.count; ++t) {
            if (next.entries[t].cluster == cluster) {
                Withdraw(c, target, t);
                break;
            }
        }
    }
}

// Rejects a null interest (qfERRCLUSTERNULL) or a cluster that one definition lists twice
// (qfERRCLUSTERTWICE), comparing each pair once.
uint32_t CheckInterest(const QfPipelineNodeDefinition* definition) {
    for (int32_t a = 0; a < definition->clusterCount; ++a) {
        const QfPipelineClusterDefinition* cluster = definition->clusters[a].cluster;
        if (!cluster) return qfERRCLUSTERNULL;
        for (int32_t b = 0; b < a; ++b) {
            if (definition->clusters[b].cluster == cluster) return qfERRCLUSTERTWICE;
        }
    }
    return 0;
}

// Step 1, from the last node to the first: what every node must receive.
uint32_t BuildLists(Compilation& c) {
    QfPipeline* pipeline = c.pipeline;
    // Reverse order is required: outputs name only later nodes, so every target's list is final
    // before this node reads it.
    for (int32_t i = pipeline->nodeCount - 1; i >= 0; --i) {
        const QfPipelineNode& node = pipeline->nodes[i];
        const QfPipelineNodeDefinition* definition = node.definition;
        if (const uint32_t failure = CheckInterest(definition)) return failure;
        List& list = c.lists[i];
        // Every list gets the same capacity, distinct, because no list ever holds two entries for
        // one cluster.
        list = List{0, c.distinct, TakeTop<Entry>(static_cast<size_t>(c.distinct)), i};
        if (!list.entries && c.distinct > 0) return qfERRCOMPILESCRATCH;
        for (int32_t k = 0; k < node.outputCount; ++k) {
            const int32_t target = node.outputs[k];
            if (target < 0) continue;
            List& wanted = c.lists[target];
            for (int32_t j = 0; j < wanted.count;) {
                // Copied, because Withdraw may move another entry into index j.
                const Entry entry = wanted.entries[j];
                const int32_t state = StateOn(definition, k, entry.cluster);
                // Passed through: this node must itself receive the cluster, with the downstream
                // requirement.
                if (state == qfPIPELINECLUSTERPASS) {
                    if (!Add(c, list, entry.cluster, entry.requirement)) return qfERRCOMPILESCRATCH;
                } else if (state != qfPIPELINECLUSTERVALID) {
                    if (entry.requirement == qfPIPELINECLUSTERREQUIRED) return qfERRCLUSTERINVALID;
                    const int32_t before = wanted.count;
                    Withdraw(c, target, j);
                    // Example: with wanted entries [A, B, C] and B withdrawn, C moves into index 1
                    // and the count drops to 2, so index 1 is examined again.
                    if (wanted.count < before) continue;  // the last entry moved into j
                }
                ++j;
            }
        }
        // Own interests are added after the downstream needs, so a required interest upgrades an
        // optional entry passed from below. Without a requirements array the requirement is 0.
        for (int32_t a = 0; a < definition->clusterCount; ++a) {
            const int32_t requirement = definition->requirements ? definition->requirements[a] : 0;
            if (requirement == qfPIPELINECLUSTERIGNORED) continue;
            if (!Add(c, list, definition->clusters[a].cluster, requirement)) {
                return qfERRCOMPILESCRATCH;
            }
        }
    }
    return 0;
}

// Step 2: which outputs every cluster leaves on.
uint32_t MarkOutputs(Compilation& c) {
    QfPipeline* pipeline = c.pipeline;
    // A forward pass over the final lists. For each output k and each cluster its target wants,
    // the source's entry gets bit k when that output carries the cluster valid or passes it on.
    for (int32_t i = 0; i < pipeline->nodeCount; ++i) {
        const QfPipelineNode& node = pipeline->nodes[i];
        for (int32_t k = 0; k < node.outputCount; ++k) {
            const int32_t target = node.outputs[k];
            if (target < 0) continue;
            const List& wanted = c.lists[target];
            for (int32_t j = 0; j < wanted.count; ++j) {
                const QfPipelineClusterDefinition* cluster = wanted.entries[j].cluster;
                const int32_t state = StateOn(node.definition, k, cluster);
                if (state != qfPIPELINECLUSTERPASS && state != qfPIPELINECLUSTERVALID) continue;
                Entry* entry = Find(c.lists[i], cluster);
                // A cluster this node produces but does not receive gets a new entry here, so it
                // still takes a slot at this node.
                if (!entry) entry = Add(c, c.lists[i], cluster, qfPIPELINECLUSTERIGNORED);
                if (!entry) return qfERRCOMPILESCRATCH;
                entry->outputMask |= 1u << k;
            }
        }
    }
    return 0;
}

// Creates a one-member group and pushes it at the head of Compilation::groups.
SlotGroup* NewGroup(Compilation& c, Entry* entry) {
    SlotGroup* group = TakeTop<SlotGroup>(1);
    if (!group) return nullptr;
    *group = SlotGroup{entry, nullptr, c.groups, entry};
    c.groups = group;
    entry->group = group;
    entry->nextMember = nullptr;
    return group;
}

// Appends an ungrouped entry as the group's last member.
void Join(SlotGroup* group, Entry* entry) {
    entry->group = group;
    entry->nextMember = nullptr;
    group->lastMember->nextMember = entry;
    group->lastMember = entry;
}

// Relabels every member of from and appends them to into, then unlinks from from the live list so
// it is numbered only once. The cost is linear in from's members and in the number of live groups.
void Merge(Compilation& c, SlotGroup* into, SlotGroup* from) {
    for (Entry* member = from->firstMember; member; member = member->nextMember) {
        member->group = into;
    }
    into->lastMember->nextMember = from->firstMember;
    into->lastMember = from->lastMember;
    from->merged = into;
    for (SlotGroup** link = &c.groups; *link; link = &(*link)->next) {
        if (*link == from) {
            *link = from->next;
            break;
        }
    }
}

// Step 3: entries joined along every output that carries them.
uint32_t GroupSlots(Compilation& c) {
    QfPipeline* pipeline = c.pipeline;
    // In forward order, a fed entry already belongs to its source's group when its own node is
    // visited, so an entry starts a group only when no source fed it. A node fed one cluster by
    // two sources merges their groups.
    for (int32_t i = 0; i < pipeline->nodeCount; ++i) {
        const QfPipelineNode& node = pipeline->nodes[i];
        List& list = c.lists[i];
        for (int32_t j = 0; j < list.count; ++j) {
            Entry* entry = &list.entries[j];
            if (entry->outputMask == 0) continue;
            if (!entry->group && !NewGroup(c, entry)) return qfERRCOMPILESCRATCH;
            for (int32_t k = 0; k < node.outputCount; ++k) {
                if (!(entry->outputMask & (1u << k))) continue;
                // Bits are set only for outputs that have a target, so node.outputs[k] is a valid
                // index here.
                Entry* fed = Find(c.lists[node.outputs[k]], entry->cluster);
                if (!fed) continue;
                if (!fed->group) {
                    Join(entry->group, fed);
                } else if (fed->group != entry->group) {
                    Merge(c, entry->group, fed->group);
                }
            }
        }
    }
    // What no output carries still needs a slot of its own.
    for (int32_t i = 0; i < pipeline->nodeCount; ++i) {
        List& list = c.lists[i];
        for (int32_t j = 0; j < list.count; ++j) {
            // Each entry still ungrouped gets a one-member group, so every entry ends with a slot.
            if (!list.entries[j].group && !NewGroup(c, &list.entries[j])) return qfERRCOMPILESCRATCH;
        }
    }
    return 0;
}

// Unnumbered entries hold -1 and never match, so only slots already given to groups count as
// taken.
bool SlotUsed(const List& list, int32_t slot) {
    for (int32_t j = 0; j < list.count; ++j) {
        if (list.entries[j].slot == slot) return true;
    }
    return false;
}

// Step 4: each group takes the lowest slot free at every member's node.
int32_t NumberSlots(Compilation& c) {
    int32_t slotCount = 0;
    // Greedy, in group-list order with the newest group first.
    for (SlotGroup* group = c.groups; group; group = group->next) {
        int32_t slot = 0;
        // Repeats until one slot is free in every member's list. Example: members at nodes 0 and
        // 1, with node 0 already using slot 0 and node 1 using slot 1. Slot 0 fails at node 0 and
        // slot 1 fails at node 1, so the group takes slot 2.
        for (bool used = true; used; ) {
            used = false;
            for (Entry* member = group->firstMember; member && !used; member = member->nextMember) {
                used = SlotUsed(*member->list, slot);
            }
            if (used) ++slot;
        }
        for (Entry* member = group->firstMember; member; member = member->nextMember) {
            member->slot = slot;
        }
        // slotCount ends one past the highest slot given, or 0 when there are no groups.
        if (slot + 1 > slotCount) slotCount = slot + 1;
    }
    return slotCount;
}

// Binary radix exchange on the cluster's address, from bit `bit` down;
// short runs are finished by insertion.
void SortByCluster(QfPipelineClusterEntry* entries, int32_t count, int32_t bit) {
    // Short runs and exhausted bits fall to insertion sort by address, which also settles any
    // equal addresses left at bit -1.
    if (count <= 5 || bit < 0) {
        for (int32_t i = 1; i < count; ++i) {
            const QfPipelineClusterEntry moving = entries[i];
            int32_t j = i;
            for (; j > 0 && reinterpret_cast<uintptr_t>(entries[j - 1].cluster) >
                                reinterpret_cast<uintptr_t>(moving.cluster);
                 --j) {
                entries[j] = entries[j - 1];
            }
            entries[j] = moving;
        }
        return;
    }
    // Partitions in place: entries with the bit clear gather at the front and set ones are swapped
    // to the back, so low ends as the size of the clear half.
    const uintptr_t mask = uintptr_t{1} << bit;
    int32_t low = 0;
    int32_t high = count - 1;
    while (low <= high) {
        if (!(reinterpret_cast<uintptr_t>(entries[low].cluster) & mask)) {
            ++low;
        } else {
            const QfPipelineClusterEntry swap = entries[low];
            entries[low] = entries[high];
            entries[high] = swap;
            --high;
        }
    }
    // Each half is sorted on the next lower bit, so the result is ascending by address. Recursion
    // depth is bounded by the pointer width.
    SortByCluster(entries, low, bit - 1);
    SortByCluster(entries + low, count - low, bit - 1);
}

// Step 5: the results, from the bottom of the scratch area.
uint32_t WriteResults(Compilation& c, int32_t slotCount) {
    QfPipeline* pipeline = c.pipeline;
    auto* bottom = static_cast<uint8_t*>(QfPipelineScratchBottom());
    // Clears all free scratch between the bottom and the working records at the top, so table
    // elements that no entry fills read as null or 0, for example the routing words of slots the
    // node does not hold.
    std::memset(bottom, 0, static_cast<size_t>(static_cast<uint8_t*>(QfPipelineScratchTop()) - bottom));
    // packet->slotCount is 16 bits wide.
    if (slotCount > UINT16_MAX) return qfERRCOMPILESCRATCH;
    const auto slots = static_cast<size_t>(slotCount);
    QfPacket* packet = nullptr;
    if (!TakeBottom(packet, offsetof(QfPacket, clusters) + slots * sizeof(QfPacketCluster))) {
        return qfERRCOMPILESCRATCH;
    }
    packet->slotCount = static_cast<uint16_t>(slotCount);
    packet->pipeline = pipeline;

    for (int32_t i = 0; i < pipeline->nodeCount; ++i) {
        QfPipelineNode& node = pipeline->nodes[i];
        const QfPipelineNodeDefinition* definition = node.definition;
        const List& list = c.lists[i];
        const auto privateBytes = static_cast<size_t>(definition->privateDataSize < 0 ? 0 : definition->privateDataSize);
        // Per node, in this order: a slot table with one element per slot, a routing table with
        // word 0 plus one word per slot, private data (left zeroed by the clear above), and one
        // slot index per interest. A negative private size fails as scratch exhaustion.
        if (definition->privateDataSize < 0 ||
            !TakeBottom(node.slotTable, slots * sizeof(*node.slotTable)) ||
            !TakeBottom(node.routingTable, (slots + 1) * sizeof(uint32_t)) ||
            !TakeBottom(node.privateData, privateBytes) ||
            !TakeBottom(node.clusterSlots,
                        static_cast<size_t>(definition->clusterCount) * sizeof(int32_t))) {
            return qfERRCOMPILESCRATCH;
        }
        node.privateDataSize = definition->privateDataSize;
        // routingTable[0] is the AND of every entry's mask, that is, the outputs that carry every
        // cluster the node holds. Example: masks 0b011 and 0b110 give 0b010, and an empty list
        // gives 0.
        uint32_t every = list.count > 0 ? ~0u : 0u;
        for (int32_t j = 0; j < list.count; ++j) {
            const Entry& entry = list.entries[j];
            node.slotTable[entry.slot] = entry.cluster;
            node.routingTable[1 + entry.slot] = entry.outputMask;
            every &= entry.outputMask;
        }
        node.routingTable[0] = every;
        for (int32_t a = 0; a < definition->clusterCount; ++a) {
            const Entry* entry = Find(c.lists[i], definition->clusters[a].cluster);
            // -1 for an interest the node does not hold, such as an ignored one or an optional one
            // that was withdrawn.
            node.clusterSlots[a] = entry ? entry->slot : -1;
        }
    }

    // The cluster table lists node 0's entries that are required or optional; clusters node 0 only
    // produces are left out.
    const List& first = c.lists[0];
    // Counted first, so the table takes exactly wanted records from the bottom.
    int32_t wanted = 0;
    for (int32_t j = 0; j < first.count; ++j) {
        const int32_t requirement = first.entries[j].requirement;
        if (requirement == qfPIPELINECLUSTERREQUIRED || requirement == qfPIPELINECLUSTEROPTIONAL) ++wanted;
    }
    QfPipelineClusterEntry* table = nullptr;
    if (!TakeBottom(table, static_cast<size_t>(wanted) * sizeof(QfPipelineClusterEntry))) {
        return qfERRCOMPILESCRATCH;
    }
    int32_t filled = 0;
    for (int32_t j = 0; j < first.count; ++j) {
        const Entry& entry = first.entries[j];
        if (entry.requirement == qfPIPELINECLUSTERREQUIRED ||
            entry.requirement == qfPIPELINECLUSTEROPTIONAL) {
            table[filled++] = QfPipelineClusterEntry{entry.cluster, entry.requirement, entry.slot};
        }
    }
    // Sorts ascending by cluster address, starting from the top bit of a pointer.
    SortByCluster(table, wanted, static_cast<int32_t>(sizeof(uintptr_t) * 8) - 1);
    // The pipeline-wide results are stored only after every allocation has succeeded; on an
    // earlier failure, per-node table pointers may already have been set.
    pipeline->packetTemplate = packet;
    pipeline->slotCount = slotCount;
    pipeline->clusters = table;
    pipeline->clusterCount = wanted;
    return 0;
}

}  // namespace

// Counts each cluster address at its first appearance. An interest counts unless an earlier node,
// or an earlier interest of the same node, lists it: nodes {A, B} and {B, C} give 3. The cost is
// quadratic in the total interest count.
int32_t QfPipelineDistinctClusters(const QfPipeline* pipeline) {
    int32_t distinct = 0;
    for (int32_t i = 0; i < pipeline->nodeCount; ++i) {
        const QfPipelineNodeDefinition* definition = pipeline->nodes[i].definition;
        for (int32_t a = 0; a < definition->clusterCount; ++a) {
            const QfPipelineClusterDefinition* cluster = definition->clusters[a].cluster;
            bool seen = false;
            for (int32_t h = 0; h <= i && !seen; ++h) {
                const QfPipelineNodeDefinition* earlier = pipeline->nodes[h].definition;
                const int32_t end = h == i ? a : earlier->clusterCount;
                for (int32_t b = 0; b < end && !seen; ++b) seen = earlier->clusters[b].cluster == cluster;
            }
            if (!seen) ++distinct;
        }
    }
    return distinct;
}

size_t QfPipelineCompileBytes(const QfPipeline* pipeline) {
    // Adds, for e distinct clusters and n nodes: one List per node; e entries and up to e groups
    // per node; a packet and a cluster table sized for e; and, per node, e slot-table pointers,
    // e+1 routing words, private data and one index per interest. Padding is added per allocation.
    constexpr size_t round = 8;  // every scratch allocation is rounded up to 8
    const auto n = static_cast<size_t>(pipeline->nodeCount);
    const auto e = static_cast<size_t>(QfPipelineDistinctClusters(pipeline));
    size_t bytes = n * sizeof(List) + round;                   // lists
    bytes += n * (e * (sizeof(Entry) + sizeof(SlotGroup)) + 2 * round);  // entries, groups
    bytes += offsetof(QfPacket, clusters) + e * sizeof(QfPacketCluster) + round;
    bytes += e * sizeof(QfPipelineClusterEntry) + round;
    for (size_t i = 0; i < n; ++i) {
        const QfPipelineNodeDefinition* definition = pipeline->nodes[i].definition;
        const auto privateBytes = static_cast<size_t>(definition->privateDataSize > 0 ? definition->privateDataSize : 0);
        bytes += e * sizeof(void*) + (e + 1) * sizeof(uint32_t) + privateBytes +
                 static_cast<size_t>(definition->clusterCount) * sizeof(int32_t) + 4 * round;
    }
    return bytes;
}

uint32_t QfPipelineCompile(QfPipeline* pipeline) {
    // The order matters: each pass reads what the previous one left in the lists and groups.
    Compilation c{pipeline, nullptr, nullptr, QfPipelineDistinctClusters(pipeline)};
    c.lists = TakeTop<List>(static_cast<size_t>(pipeline->nodeCount));
    if (!c.lists) return qfERRCOMPILESCRATCH;
    // Zeroed so that every list reads as empty until BuildLists fills it.
    std::memset(static_cast<void*>(c.lists), 0, sizeof(List) * static_cast<size_t>(pipeline->nodeCount));
    if (const uint32_t failure = BuildLists(c)) return failure;
    if (const uint32_t failure = MarkOutputs(c)) return failure;
    if (const uint32_t failure = GroupSlots(c)) return failure;
    return WriteResults(c, NumberSlots(c));
}
