/*
 * Carves the pair table out of a caller's block, with the header first and the node array after
 * it, and keeps every list in 16-bit node indices. Init makes each head an empty circular list and
 * chains the remaining nodes into a free list through `next` only. Add pops two free nodes and
 * links them as twins at the front of both entries' lists. RemoveAll hands them back in pairs,
 * GetPartners reads one list, and Check walks every list and the free list again.
 */
#include "physics/farfield/farfield_pair_table.h"

#include <vector>

namespace {

constexpr size_t kTableAlignment = 16;

size_t RoundUp(size_t value, size_t alignment) {
    // Rounds up to a multiple, for example RoundUp(20, 16) = 32.
    return (value + alignment - 1) / alignment * alignment;
}

// The node array starts after the header at the node's alignment.
size_t NodesOffset() {
    return RoundUp(sizeof(QfpFarfieldPairTable), alignof(QfpFarfieldPairNode));
}

void Unlink(QfpFarfieldPairNode* nodes, uint16_t index) {
    QfpFarfieldPairNode& node = nodes[index];
    // Only the neighbours are relinked; the removed node keeps its stale links until the caller
    // resets them.
    nodes[node.previous].next = node.next;
    nodes[node.next].previous = node.previous;
}

// Inserts right after the head, so on an empty list (head.next == head) both of the head's links
// end up naming index.
void LinkAfterHead(QfpFarfieldPairNode* nodes, uint16_t head, uint16_t index) {
    QfpFarfieldPairNode& node = nodes[index];
    node.previous = head;
    node.next = nodes[head].next;
    nodes[node.next].previous = index;
    nodes[head].next = index;
}

}  // namespace

uint32_t QfpFarfieldPairTableClampPairs(uint32_t objects, uint32_t pairs) {
    const uint32_t indices = qfpFARFIELDPAIRNONE;  // node indices 0 .. 0xFFFE
    if (objects >= indices) return 0;
    // For example, objects = 0xFFF0 gives (0xFFFF - 0xFFF0) / 2 = 7 pairs, so the last node is
    // 0xFFF0 + 14 - 1 = 0xFFFD, which is still below the end marker.
    const uint32_t most = (indices - objects) / 2;
    return pairs < most ? pairs : most;
}

size_t QfpFarfieldPairTableGetSize(uint32_t objects, uint32_t pairs) {
    pairs = QfpFarfieldPairTableClampPairs(objects, pairs);
    // The sum is taken in size_t so that objects + 2 x pairs cannot wrap.
    const size_t nodes = static_cast<size_t>(objects) + 2 * static_cast<size_t>(pairs);
    return RoundUp(NodesOffset() + nodes * sizeof(QfpFarfieldPairNode), kTableAlignment);
}

QfpFarfieldPairTable* QfpFarfieldPairTableInit(uint8_t** cursor, uint32_t objects, uint32_t pairs) {
    pairs = QfpFarfieldPairTableClampPairs(objects, pairs);
    auto* table = reinterpret_cast<QfpFarfieldPairTable*>(*cursor);
    QfpFarfieldPairTableInitAt(table, reinterpret_cast<QfpFarfieldPairNode*>(*cursor + NodesOffset()), objects,
                               pairs);
    *cursor += QfpFarfieldPairTableGetSize(objects, pairs);
    return table;
}

void QfpFarfieldPairTableInitAt(QfpFarfieldPairTable* table, QfpFarfieldPairNode* nodes, uint32_t objects,
                                uint32_t pairs) {
    table->objects = objects;
    table->pairs = pairs;
    table->nodes = nodes;
    table->dropped = 0;
    for (uint32_t i = 0; i < objects; ++i) {
        const auto self = static_cast<uint16_t>(i);
        // A head linked to itself is an empty list; its partner and twin are never read.
        table->nodes[i] = {self, self, qfpFARFIELDPAIRNONE, qfpFARFIELDPAIRNONE};
    }
    const uint32_t total = objects + 2 * pairs;
    for (uint32_t i = objects; i < total; ++i) {
        // Free nodes are chained through `next` alone, and the last one ends the chain with the
        // marker.
        const uint16_t next = i + 1 < total ? static_cast<uint16_t>(i + 1) : qfpFARFIELDPAIRNONE;
        table->nodes[i] = {qfpFARFIELDPAIRNONE, next, qfpFARFIELDPAIRNONE, qfpFARFIELDPAIRNONE};
    }
    // With a capacity of zero the free list starts empty, so every Add drops its pair.
    table->freeHead = total > objects ? static_cast<uint16_t>(objects) : qfpFARFIELDPAIRNONE;
}

int32_t QfpFarfieldPairTableAdd(QfpFarfieldPairTable* table, uint16_t a, uint16_t b) {
    QfpFarfieldPairNode* nodes = table->nodes;
    const uint16_t first = table->freeHead;
    // Nodes come in pairs, so one free node means two.
    if (first == qfpFARFIELDPAIRNONE) {
        ++table->dropped;
        return 0;
    }
    const uint16_t second = nodes[first].next;
    // The new free head is read from second's `next`, which relies on the free list always holding
    // an even number of nodes.
    table->freeHead = nodes[second].next;
    nodes[first].partner = b;
    nodes[first].twin = second;
    nodes[second].partner = a;
    nodes[second].twin = first;
    // There is no lookup, so adding the same pair twice records it twice.
    LinkAfterHead(nodes, a, first);
    LinkAfterHead(nodes, b, second);
    return 1;
}

void QfpFarfieldPairTableRemoveAll(QfpFarfieldPairTable* table, uint16_t entry) {
    QfpFarfieldPairNode* nodes = table->nodes;
    // Each round removes the first node of this list together with its twin in the partner's list,
    // until the head points to itself.
    while (nodes[entry].next != entry) {
        const uint16_t node = nodes[entry].next;
        const uint16_t twin = nodes[node].twin;
        Unlink(nodes, node);
        Unlink(nodes, twin);
        // Push the twin first so the pair comes back out in the same order.
        nodes[twin].next = table->freeHead;
        // The free list becomes node, then twin, then the old head, so the next Add pops node as
        // first and twin as second.
        nodes[node].next = twin;
        table->freeHead = node;
        nodes[node].previous = nodes[twin].previous = qfpFARFIELDPAIRNONE;
    }
}

int32_t QfpFarfieldPairTableGetPartners(const QfpFarfieldPairTable* table, uint16_t entry,
                                        uint16_t* out, const uint32_t* exclusion) {
    const QfpFarfieldPairNode* nodes = table->nodes;
    int32_t count = 0;
    // Lists run newest first because Add links at the front.
    for (uint16_t node = nodes[entry].next; node != entry; node = nodes[node].next) {
        const uint16_t partner = nodes[node].partner;
        // For example, partner 37 is tested at word 1, bit 5.
        if (exclusion && (exclusion[partner >> 5] >> (partner & 31) & 1u)) continue;
        out[count++] = partner;
    }
    return count;
}

int32_t QfpFarfieldPairTableCheck(const QfpFarfieldPairTable* table) {
    const QfpFarfieldPairNode* nodes = table->nodes;
    const uint32_t total = table->objects + 2 * table->pairs;
    std::vector<uint8_t> seen(total, 0);
    uint32_t used = 0;
    for (uint32_t head = 0; head < table->objects; ++head) {
        uint16_t previous = static_cast<uint16_t>(head);
        uint32_t steps = 0;
        for (uint16_t node = nodes[head].next; node != head; node = nodes[node].next) {
            if (node < table->objects || node >= total || seen[node]) return 0;
            // The step bound ends the walk when a cycle never returns to the head.
            if (nodes[node].previous != previous || ++steps > total) return 0;
            const uint16_t twin = nodes[node].twin;
            if (twin >= total || nodes[twin].twin != node) return 0;
            // The twin of a node in head's list must name head as its partner.
            if (nodes[node].partner >= table->objects || nodes[twin].partner != head) return 0;
            seen[node] = 1;
            ++used;
            previous = node;
        }
        if (nodes[head].previous != previous) return 0;
    }
    uint32_t free = 0;
    for (uint16_t node = table->freeHead; node != qfpFARFIELDPAIRNONE; node = nodes[node].next) {
        if (node < table->objects || node >= total || seen[node]) return 0;
        seen[node] = 1;
        ++free;
    }
    // Every non-head node must be either in use or free.
    return used + free == 2 * table->pairs ? 1 : 0;
}
