// The triangle strip builder: per material, strips grown greedily over the
// triangles' adjacency starting from the least connected triangles, then
// joined into one strip with repeated indices. The default strip callback
// of the mesh module.
#include <cstring>

#include "graphics/core/engine/error.h"
#include "graphics/core/memory/memory.h"
#include "graphics/plugins/geometry/mesh.h"
#include "graphics/plugins/geometry/mesh_module.h"
#include "graphics/plugins/world/world_ids.h"

namespace {

struct Node;

// An edge in the direction of the triangle that created it (triA); triB is
// the triangle that traverses it the other way, null until one does.
struct Edge {
    uint16_t first, second;
    Node* triA;
    Node* triB;
    Edge* next;  // in the run's edge list, newest first
};

// One triangle of the run. valence counts its neighbours across shared sides that are not used
// yet, at most one per side, so 0 to 3, and picks its bucket in buckets_. used is final; trialUsed
// is the scratch mark of a trial pass and is reset from used at the start of every pass.
struct Node {
    uint16_t vertex[3];
    Edge* edges[3];  // edge k runs from vertex k to vertex k + 1
    Node* next;      // in its valence bucket
    Node* prev;
    bool used;
    bool trialUsed;
    uint8_t valence;  // neighbours not used yet
    bool inBucket;
};

// A finished strip, kept in the run's list (newest first).
struct Strip {
    uint16_t* indices;
    uint32_t count;
    Strip* next;
};

// A strip being grown, in scratch memory big enough for any walk.
struct Growing {
    uint16_t* indices;
    uint32_t count;
    // Push does not check capacity: a walk adds at most two indices per triangle, plus the start's
    // three and one backward pad, which fits the 2n+6 entries Generate allocates.
    void Push(uint16_t v) { indices[count++] = v; }
    uint16_t Last() const { return indices[count - 1]; }
};

// Builds the strips of one run of triangles. Generate must run first, then Join once, which
// consumes the strip list; the destructor frees whatever is still owned.
class RunBuilder {
public:
    RunBuilder(const uint16_t* vertices, uint32_t n, bool trials) : source_(vertices), n_(n), trials_(trials) {}
    ~RunBuilder() {
        while (strips_) {
            Strip* next = strips_->next;
            QfFree(strips_->indices);
            QfFree(strips_);
            strips_ = next;
        }
        QfFree(forward_.indices);
        QfFree(backward_.indices);
        QfFree(edges_);
        QfFree(nodes_);
    }

    // Generates the run's strips; false when work memory ran out.
    bool Generate() {
        // Each triangle side creates at most one Edge, so 3n edges suffice. The two scratch strips
        // are reused by every pass.
        nodes_ = static_cast<Node*>(QfMalloc(sizeof(Node) * n_, qfHINTMESHSCRATCH));
        edges_ = static_cast<Edge*>(QfMalloc(sizeof(Edge) * 3 * n_, qfHINTMESHSCRATCH));
        const size_t scratch = sizeof(uint16_t) * (2 * size_t{n_} + 6);
        forward_.indices = static_cast<uint16_t*>(QfMalloc(scratch, qfHINTMESHSCRATCH));
        backward_.indices = static_cast<uint16_t*>(QfMalloc(scratch, qfHINTMESHSCRATCH));
        // Returns before any adjacency is built; the blocks that were obtained stay with the
        // destructor.
        if (!nodes_ || !edges_ || !forward_.indices || !backward_.indices) return false;
        BuildAdjacency();
        uint32_t processed = 0;
        while (processed < n_) {
            // A triangle with no open neighbour becomes a three-index strip of its own. forward_
            // serves only as storage here, since no walk is in progress.
            if (Node* lone = buckets_[0]) {
                Growing single{forward_.indices, 0};
                for (uint16_t v : lone->vertex) single.Push(v);
                lone->trialUsed = true;
                MarkFinal(lone);
                if (!Emit(nullptr, single)) return false;
                ++processed;
                continue;
            }
            Node* start = nullptr;
            // Otherwise the walk starts from a least connected triangle: the lowest non-empty
            // bucket from 1 to 3.
            for (int b = 1; b < 4 && !start; ++b) start = buckets_[b];
            if (!start) break;  // cannot happen while triangles remain
            // GrowFrom answers the final pass score, which already includes the triangles
            // processed before, so it replaces the count rather than adding to it.
            processed = GrowFrom(start, processed);
            // The backward half is passed only when the final pass walked one.
            if (!Emit(backwardUsed_ ? &backward_ : nullptr, forward_)) return false;
        }
        return true;
    }

    // Joins the run's strips into one; null when memory ran out.
    uint16_t* Join(uint32_t* count, bool parity) {
        size_t capacity = 0;
        // Each join adds at most three indices (the repeated last, the next first and one parity
        // pad), so count + 6 per strip leaves room.
        for (Strip* s = strips_; s; s = s->next) capacity += s->count + 6;
        auto* out = static_cast<uint16_t*>(QfMalloc(sizeof(uint16_t) * capacity, qfHINTMESHSCRATCH));
        if (!out) return nullptr;
        uint32_t length = 0;
        auto append = [&](uint16_t v) { out[length++] = v; };
        auto appendStrip = [&](const Strip* s) {
            std::memcpy(out + length, s->indices, sizeof(uint16_t) * s->count);
            length += s->count;
        };
        // strips_ is newest first, so the output starts with the strip emitted last. The list must
        // hold at least one strip, which Generate leaves for any run with a triangle.
        Strip* head = strips_;
        strips_ = head->next;
        appendStrip(head);
        Release(head);
        while (strips_) {
            // With parity set, each branch pads so that the copied strip starts at an even output
            // position, keeping its triangles' winding. For example, with length 7 and a strip
            // starting with the last index, one extra copy puts its first entry at position 8.
            const bool odd = length % 2 == 1;
            // The cheapest join: a strip starting with the last index is appended directly, its
            // first entry repeating that index.
            Strip* found = Take([&](const Strip* s) { return s->indices[0] == out[length - 1]; });
            if (found) {
                if (odd && parity) append(found->indices[0]);
            } else if (length >= 2 &&
                       (found = Take([&](const Strip* s) { return s->indices[0] == out[length - 2]; }))) {
                // A strip starting with the second to last index needs that index once more, which
                // bridges to it with degenerate triangles.
                append(found->indices[0]);
                if (!odd && parity) append(found->indices[0]);
            } else {
                // No strip shares an end index, so repeating the last index and the next first one
                // joins them. For example, an even-length output ending in 5 and the strip 8 9 10
                // give … 5 5 8 8 9 10.
                found = Take([](const Strip*) { return true; });
                append(out[length - 1]);
                append(found->indices[0]);
                if (odd && parity) append(found->indices[0]);
            }
            appendStrip(found);
            Release(found);
        }
        *count = length;
        return out;
    }

private:
    // Open: the node exists and is not yet used under the given mode. OpenOn counts such nodes on
    // both sides of an edge, 0 to 2.
    bool Open(const Node* node, bool trial) const { return node && !(trial ? node->trialUsed : node->used); }
    int OpenOn(const Edge* edge, bool trial) const {
        return (Open(edge->triA, trial) ? 1 : 0) + (Open(edge->triB, trial) ? 1 : 0);
    }

    // Unlinks the node from the bucket of its current valence. The valence must not change while
    // the node is linked, which is why MarkFinal removes it, decrements and pushes it back.
    void BucketRemove(Node* node) {
        if (!node->inBucket) return;
        if (node->prev) {
            node->prev->next = node->next;
        } else {
            buckets_[node->valence] = node->next;
        }
        if (node->next) node->next->prev = node->prev;
        node->next = node->prev = nullptr;
        node->inBucket = false;
    }
    void BucketPush(Node* node) {
        node->prev = nullptr;
        node->next = buckets_[node->valence];
        if (node->next) node->next->prev = node;
        buckets_[node->valence] = node;
        node->inBucket = true;
    }

    // Pairs each side with an earlier side that runs the opposite way and has no second triangle
    // yet, so an edge joins at most two triangles. For example, side 1→2 of (0,1,2) matches side
    // 2→1 of (2,1,3). The list is searched in full for every side.
    void BuildAdjacency() {
        Edge* list = nullptr;
        uint32_t edgeCount = 0;
        for (uint32_t i = 0; i < n_; ++i) {
            Node& node = nodes_[i];
            std::memcpy(node.vertex, &source_[3 * i], sizeof node.vertex);
            node.next = node.prev = nullptr;
            node.used = node.trialUsed = false;
            node.valence = 0;
            node.inBucket = false;
            for (int k = 0; k < 3; ++k) {
                const uint16_t a = node.vertex[k];
                const uint16_t b = node.vertex[(k + 1) % 3];
                Edge* match = list;
                while (match && !(match->first == b && match->second == a && !match->triB)) match = match->next;
                if (match) {
                    match->triB = &node;
                    ++match->triA->valence;
                    ++node.valence;
                    node.edges[k] = match;
                } else {
                    Edge& edge = edges_[edgeCount++];
                    edge = Edge{a, b, &node, nullptr, list};
                    list = &edge;
                    node.edges[k] = &edge;
                }
            }
        }
        // Bucketed only after all sides are matched, since valences grow until then.
        for (uint32_t i = 0; i < n_; ++i) BucketPush(&nodes_[i]);
    }

    // Marks the node used for good and lowers the valence of each unused neighbour, moving it to
    // its new bucket. An edge can name the same node on both sides, and that node is skipped.
    void MarkFinal(Node* node) {
        node->used = true;
        BucketRemove(node);
        for (Edge* edge : node->edges) {
            Node* neighbour = nullptr;
            if (edge->triA != node && !edge->triA->used) {
                neighbour = edge->triA;
            } else if (edge->triB && !edge->triB->used) {
                neighbour = edge->triB;
            }
            if (!neighbour || neighbour == node) continue;
            BucketRemove(neighbour);
            if (neighbour->valence > 0) --neighbour->valence;
            BucketPush(neighbour);
        }
    }
    void Mark(Node* node, bool trial) {
        if (trial) {
            node->trialUsed = true;
        } else {
            MarkFinal(node);
        }
    }

    // Grows a strip from the edge; answers the triangles added.
    uint32_t Walk(Growing* strip, Edge* edge, bool trial) {
        uint32_t added = 0;
        Edge* swap = nullptr;
        for (;;) {
            // The next triangle is whichever side of the edge is still open; the triangle just
            // left was marked before crossing.
            Node* next = Open(edge->triA, trial) ? edge->triA : Open(edge->triB, trial) ? edge->triB : nullptr;
            if (!next) return added;
            ++added;
            Mark(next, trial);
            // entry is the crossed edge's index in next, 2 when it is neither 0 nor 1. following
            // is the side after it. Its end not on the crossed edge is the new vertex, read from
            // second or first depending on which way the shared edge was stored.
            int entry = 0;
            while (entry < 2 && next->edges[entry] != edge) ++entry;
            const Edge* following = next->edges[(entry + 1) % 3];
            const uint16_t vertex = following->triA == next ? following->second : following->first;
            const uint16_t last = strip->Last();
            // natural is next's side between the strip's last index and the new vertex: crossing
            // it continues the strip with one index.
            Edge* natural = nullptr;
            for (Edge* e : next->edges) {
                if ((e->first == last && e->second == vertex) || (e->first == vertex && e->second == last)) {
                    natural = e;
                    break;
                }
            }
            if (natural && OpenOn(natural, trial) > 0) {
                strip->Push(vertex);
                edge = natural;
                continue;
            }
            // Otherwise the remaining side is reached with a swap. For a strip ending x, y that
            // enters triangle x, y, v, pushing x then v gives the degenerate x y x and then y x v,
            // leaving x, v as the edge to cross. A swap is taken only when the count is even
            // before the pushes.
            for (Edge* e : next->edges) {
                if (e != edge && e != natural) {
                    swap = e;
                    break;
                }
            }
            if (swap && OpenOn(swap, trial) > 0 && strip->count % 2 == 0) {
                strip->Push(strip->indices[strip->count - 2]);
                strip->Push(vertex);
                edge = swap;
                continue;
            }
            // No open side to cross: the triangle is closed with its vertex and the walk ends.
            strip->Push(vertex);
            return added;
        }
    }

    // One pass from start with rotation; answers its score.
    uint32_t Pass(Node* start, int rotation, bool trial, uint32_t processed) {
        // Every pass starts from the final marks, so a trial pass leaves nothing behind and the
        // last pass alone decides the strip.
        for (uint32_t i = 0; i < n_; ++i) nodes_[i].trialUsed = nodes_[i].used;
        forward_.count = 0;
        // The start is written from vertex rotation on. The forward walk crosses side rotation +
        // 1, between its last two indices; the backward walk crosses side rotation, between its
        // first two.
        for (int k = 0; k < 3; ++k) forward_.Push(start->vertex[(rotation + k) % 3]);
        Mark(start, trial);
        // The score counts the start, both walks and the triangles processed before, which is the
        // running total Generate keeps.
        uint32_t score = Walk(&forward_, start->edges[(rotation + 1) % 3], trial) + 1 + processed;
        backwardUsed_ = false;
        Edge* back = start->edges[rotation];
        if (OpenOn(back, trial) > 0) {
            backwardUsed_ = true;
            backward_.count = 0;
            backward_.Push(forward_.indices[1]);
            backward_.Push(forward_.indices[0]);
            score += Walk(&backward_, back, trial);
            // An odd backward part gets a repeated index, so that Emit's head (count − 2) is even
            // and the forward part starts at an even position.
            if (backward_.count % 2 == 1) backward_.Push(backward_.indices[backward_.count - 2]);
        }
        return score;
    }

    uint32_t GrowFrom(Node* start, uint32_t processed) {
        int counts[3];
        // counts[k] is 2 when the triangle across side k is open, since start itself is open too.
        for (int k = 0; k < 3; ++k) counts[k] = OpenOn(start->edges[k], false);
        int rotation;
        // With two open sides, the rotation puts one on the forward walk and the other on the
        // backward walk. Otherwise the forward walk takes the side with most open triangles; for
        // example, counts 1, 2, 1 give rotation 0 and a forward walk over side 1.
        if (counts[2] == 2 && counts[1] == 2) {
            rotation = 1;
        } else if (counts[0] == 2 && counts[2] == 2) {
            rotation = 2;
        } else if (counts[1] == 2 && counts[0] == 2) {
            rotation = 0;
        } else if (counts[1] < counts[0]) {
            rotation = counts[2] < counts[0] ? 2 : 1;
        } else {
            rotation = counts[1] <= counts[2] ? 1 : 0;
        }
        // Each rotation is tried from the heuristic one on. Only a strictly higher score wins, so
        // ties keep the earlier rotation, and the final pass then reruns the winner for real.
        if (trials_) {
            int best = rotation;
            uint32_t bestScore = 0;
            for (int t = 0; t < 3; ++t) {
                const int r = (rotation + t) % 3;
                const uint32_t score = Pass(start, r, true, processed);
                if (score > bestScore) {
                    bestScore = score;
                    best = r;
                }
            }
            rotation = best;
        }
        return Pass(start, rotation, false, processed);
    }

    // Keeps a strip: the backward part without its first two entries,
    // reversed, then the forward part.
    bool Emit(const Growing* backward, const Growing& forward) {
        // For example, backward [f1, f0, a, b] and forward [f0, f1, f2] give head 2 and the strip
        // b, a, f0, f1, f2; the two dropped entries repeat the forward part's first two.
        const uint32_t head = backward ? backward->count - 2 : 0;
        auto* strip = static_cast<Strip*>(QfMalloc(sizeof(Strip), qfHINTMESHSCRATCH));
        auto* indices = static_cast<uint16_t*>(QfMalloc(sizeof(uint16_t) * (head + forward.count), qfHINTMESHSCRATCH));
        if (!strip || !indices) {
            QfFree(strip);
            QfFree(indices);
            return false;
        }
        for (uint32_t i = 0; i < head; ++i) indices[i] = backward->indices[backward->count - 1 - i];
        std::memcpy(indices + head, forward.indices, sizeof(uint16_t) * forward.count);
        *strip = Strip{indices, head + forward.count, strips_};
        strips_ = strip;
        return true;
    }

    template <typename Match>
    Strip* Take(Match match) {
        // Walks the links rather than the strips, so the match is unlinked in place wherever it
        // sits; null when nothing matches.
        for (Strip** link = &strips_; *link; link = &(*link)->next) {
            if (match(*link)) {
                Strip* found = *link;
                *link = found->next;
                return found;
            }
        }
        return nullptr;
    }
    static void Release(Strip* strip) {
        QfFree(strip->indices);
        QfFree(strip);
    }

    const uint16_t* source_;
    uint32_t n_;
    bool trials_;
    Node* nodes_ = nullptr;
    Edge* edges_ = nullptr;
    Node* buckets_[4] = {nullptr, nullptr, nullptr, nullptr};
    Growing forward_{nullptr, 0};
    Growing backward_{nullptr, 0};
    bool backwardUsed_ = false;
    Strip* strips_ = nullptr;
};

// One run's material and its joined strip, owned here until copied into the header.
struct JoinedRun {
    QfMaterial* material;
    uint16_t* indices;
    uint32_t count;
};

// Consecutive sorted triangles with the same material pointer and list index form one run, and so
// one mesh.
bool SameRun(const QfBuilderTriangle& a, const QfBuilderTriangle& b) {
    return a.material == b.material && a.matIndex == b.matIndex;
}

void NoMemory() {
    QfErrorRecord(qfWORLDPLUGINID, QfErrorMakeCode(qfERRNOMEMORY, "No memory to build triangle strips"));
}

}  // namespace

// The mesh module's default strip callback: no trial passes, with parity padding.
QfMeshHeader* QfMeshBuildStrips(QfMeshBuilder* builder, void*) { return QfMeshBuildStripsWith(builder, false, true); }

QfMeshHeader* QfMeshBuildStripsWith(QfMeshBuilder* builder, bool trials, bool parity) {
    const int32_t count = builder->count;
    const QfBuilderTriangle* tris = builder->triangles;
    auto* order = static_cast<int32_t*>(QfMalloc(sizeof(int32_t) * static_cast<size_t>(count), qfHINTMESHSCRATCH));
    auto* vertices = static_cast<uint16_t*>(QfMalloc(sizeof(uint16_t) * 3 * static_cast<size_t>(count), qfHINTMESHSCRATCH));
    // Zero-filled, so a run whose build fails keeps a count of 0 in the total.
    auto* runs = static_cast<JoinedRun*>(QfCalloc(static_cast<size_t>(count), sizeof(JoinedRun), qfHINTMESHSCRATCH));
    QfMeshHeader* header = nullptr;
    uint32_t numRuns = 0;
    bool ok = order && vertices && runs;
    if (ok) {
        QfMeshSortTriangles(tris, count, order);
        // Six bytes are the three 16-bit vertex indices of a triangle. Copying in sorted order
        // makes each run one contiguous slice.
        for (int32_t i = 0; i < count; ++i) std::memcpy(&vertices[3 * i], tris[order[i]].vertIndex, 6);
    }
    uint64_t total = 0;
    // Each run holds at least one triangle, so count entries are enough for runs. The loop stops
    // after the first failure.
    for (int32_t begin = 0; ok && begin < count;) {
        int32_t end = begin + 1;
        while (end < count && SameRun(tris[order[end]], tris[order[begin]])) ++end;
        RunBuilder run(&vertices[3 * begin], static_cast<uint32_t>(end - begin), trials);
        JoinedRun& joined = runs[numRuns++];
        joined.material = tris[order[begin]].material;
        ok = run.Generate() && (joined.indices = run.Join(&joined.count, parity)) != nullptr;
        total += joined.count;
        begin = end;
    }
    if (!ok) {
        NoMemory();
    } else if (numRuns > 0xFFFF || total > UINT32_MAX) {
        QfErrorRecord(qfWORLDPLUGINID, QfErrorMakeCode(qfERRWORLDBADDATA, "Too many strips or indices"));
    } else {
        // One block: the header, then one QfMesh per run, then all indices packed run after run.
        header = QfMeshHeaderAlloc(sizeof(QfMeshHeader) + sizeof(QfMesh) * numRuns + sizeof(uint16_t) * total);
    }
    if (header) {
        header->flags = qfMESHHEADERTRISTRIP;
        header->numMeshes = static_cast<uint16_t>(numRuns);
        header->serialNum = QfMeshModuleNextSerial();
        header->totalIndicesInMesh = static_cast<uint32_t>(total);
        header->firstMeshOffset = 0;
        QfMesh* meshes = QfMeshHeaderGetMeshes(header);
        // Each mesh points at its own indices inside that block.
        auto* next = reinterpret_cast<uint16_t*>(meshes + numRuns);
        for (uint32_t r = 0; r < numRuns; ++r) {
            meshes[r] = QfMesh{next, runs[r].count, runs[r].material};
            std::memcpy(next, runs[r].indices, sizeof(uint16_t) * runs[r].count);
            next += runs[r].count;
        }
    }
    // Scratch is freed on every path; only the header, or null, leaves the function.
    for (uint32_t r = 0; runs && r < numRuns; ++r) QfFree(runs[r].indices);
    QfFree(runs);
    QfFree(vertices);
    QfFree(order);
    return header;
}
