// The palette quantiser: a colour tree six levels deep, a statistics pass,
// and variance-minimising box splitting when the leaves outnumber the palette.
#include "graphics/core/images/palette_quantizer.h"

#include <cstring>
#include <initializer_list>

#include "graphics/core/images/image.h"
#include "graphics/core/memory/memory.h"

namespace {

constexpr uint32_t nodeHint = QfMemoryHint(qfMEMHINTOBJECT, 0x411);
constexpr int32_t nodesPerBlock = 1024;
// The colour cube spans 64 units per channel, one per 6-bit prefix. A node at depth d covers a
// cell of edge 64 >> d, so leaves at depth 6 cover one unit.
constexpr int32_t cells = 64;  // 6-bit channel prefixes

// Channels weighted by their share of luminance (relative to green; alpha
// counts as green).
constexpr float channelScale[4] = {0.5093697f, 1.0f, 0.19420783f, 1.0f};
// Each entry is the reciprocal of channelScale, undoing that weighting when a palette colour is
// written.
constexpr float colourScale[4] = {1.9632107f, 1.0f, 5.1491227f, 1.0f};

// Bit j of a 6-bit value lands at bit 4 * (5 - j) of the key.
uint32_t spreadTable[64];

// 0.003921569 is 1/255, so a channel value of 255 scales to channelScale itself.
float Scaled(int32_t channel, uint32_t value) {
    return static_cast<float>(value) * 0.003921569f * channelScale[channel];
}

// Channel 0 lands in bit 3 of every nibble and channel 3 in bit 0. A value's top prefix bit lands
// in the lowest nibble, so each walk uses the most significant bits first; (255, 0, 0, 0) gives
// child 8 at every level.
uint32_t KeyOf(const uint8_t* colour) {
    return spreadTable[colour[0] >> 2] << 3 | spreadTable[colour[1] >> 2] << 2 |
           spreadTable[colour[2] >> 2] << 1 | spreadTable[colour[3] >> 2];
}

QfPaletteQuantizerNode* NewNode(QfPaletteQuantizer* quantizer) {
    auto* node = static_cast<QfPaletteQuantizerNode*>(QfFreeListEntryAlloc(quantizer->nodeFreeList, nodeHint));
    // Zeroing starts children as null, and weight, sums, error and index at 0.
    if (node) std::memset(node, 0, sizeof(QfPaletteQuantizerNode));
    return node;
}

void FreeTree(QfPaletteQuantizer* quantizer, QfPaletteQuantizerNode* node) {
    for (QfPaletteQuantizerNode* child : node->children) {
        if (child) FreeTree(quantizer, child);
    }
    QfFreeListEntryFree(quantizer->nodeFreeList, node);
}

// The six-level path fixes bits 7 to 2 of each channel, so only the low two bits are accumulated
// here; Statistics adds the prefix back later. A failed allocation answers false and leaves the
// nodes made so far in the tree.
bool AddColour(QfPaletteQuantizer* quantizer, const uint8_t* colour, float weight) {
    uint32_t key = KeyOf(colour);
    QfPaletteQuantizerNode* node = quantizer->root;
    for (int32_t level = 0; level < qfPALETTEQUANTIZERDEPTH; ++level, key >>= 4) {
        QfPaletteQuantizerNode*& child = node->children[key & 15];
        if (!child && !(child = NewNode(quantizer))) return false;
        node = child;
    }
    node->weight += weight;
    float squares = 0.0f;
    for (int32_t c = 0; c < 4; ++c) {
        const float low = Scaled(c, colour[c] & 3u);
        node->sum[c] += weight * low;
        squares += low * low;
    }
    // error collects the weighted sum of squared low parts, which Statistics turns into a spread
    // about the leaf's mean.
    node->error += weight * squares;
    return true;
}

bool IsLeafLevel(int32_t depth) { return depth == qfPALETTEQUANTIZERDEPTH; }

template <typename Record>
void Clear(Record* record) {
    record->weight = 0.0f;
    for (float& s : record->sum) s = 0.0f;
    record->error = 0.0f;
}

template <typename A, typename B>
float MeanDistance(const A& a, const B& b) {
    float distance = 0.0f;
    for (int32_t c = 0; c < 4; ++c) {
        const float d = a.sum[c] / a.weight - b.sum[c] / b.weight;
        distance += d * d;
    }
    return distance;
}

template <typename A, typename B>
void Merge(A* into, const B& other) {
    float error = into->error + other.error;
    if (into->weight > 0.0f && other.weight > 0.0f) {
        // The pooled error is the two errors plus the squared distance of the means times w1·w2 /
        // (w1 + w2), which equals 1 / (1/w1 + 1/w2). An empty side adds no distance term, so
        // merging into a zeroed record just copies the other.
        error += MeanDistance(*into, other) / (1.0f / into->weight + 1.0f / other.weight);
    }
    into->error = error;
    into->weight += other.weight;
    for (int32_t c = 0; c < 4; ++c) into->sum[c] += other.sum[c];
}

// Depth first, passing each cell's colour prefix (channel bits 7 to 2).
void Statistics(QfPaletteQuantizerNode* node, int32_t depth, const uint32_t* prefix) {
    if (IsLeafLevel(depth)) {
        float squares = 0.0f;
        for (float s : node->sum) squares += s * s;
        // At a leaf, error becomes sum w·x² minus |sum w·x|² / weight, the squared deviation about
        // the mean, clamped at 0 against rounding. Shifting the sums afterwards does not change
        // it.
        const float error = node->weight > 0.0f ? node->error - squares / node->weight : 0.0f;
        node->error = error > 0.0f ? error : 0.0f;
        // Adding weight times the scaled cell corner turns the sums into sums of full colours. The
        // shift is made in place, so a second pass would add the prefix again.
        for (int32_t c = 0; c < 4; ++c) node->sum[c] += node->weight * Scaled(c, prefix[c]);
        return;
    }
    // Inner nodes are rebuilt from their children, so whatever they held before does not matter.
    Clear(node);
    // Depth 0 sets bit 7 and depth 5 sets bit 2, in 8-bit channel units, so Scaled(c, prefix[c])
    // is the cell's lowest value in that channel.
    const uint32_t bit = 0x80u >> depth;
    for (int32_t i = 0; i < 16; ++i) {
        QfPaletteQuantizerNode* child = node->children[i];
        if (!child) continue;
        const uint32_t childPrefix[4] = {prefix[0] | ((i & 8) ? bit : 0), prefix[1] | ((i & 4) ? bit : 0),
                                         prefix[2] | ((i & 2) ? bit : 0), prefix[3] | ((i & 1) ? bit : 0)};
        Statistics(child, depth + 1, childPrefix);
        Merge(node, *child);
    }
}

int32_t CountLeaves(const QfPaletteQuantizerNode* node, int32_t depth) {
    if (IsLeafLevel(depth)) return 1;
    int32_t count = 0;
    for (const QfPaletteQuantizerNode* child : node->children) {
        if (child) count += CountLeaves(child, depth + 1);
    }
    return count;
}

template <typename Record>
void WriteColour(uint8_t* entry, const Record& record) {
    for (int32_t c = 0; c < 4; ++c) {
        // Means are scaled back to 0..1 and multiplied by 255.99, so a mean just below 1 still
        // reaches 255 after truncation. A record with no weight writes 0.
        const float value = record.weight > 0.0f ? record.sum[c] / record.weight * colourScale[c] * 255.99f : 0.0f;
        entry[c] = value >= 255.0f ? 255 : (value > 0.0f ? static_cast<uint8_t>(value) : 0);
    }
}

void IndexLeaves(QfPaletteQuantizerNode* node, int32_t depth, uint8_t (*palette)[4], int32_t* next) {
    if (IsLeafLevel(depth)) {
        // Leaves are numbered in tree order, and each gets its own palette entry holding its mean
        // colour.
        node->index = *next;
        WriteColour(palette[*next], *node);
        ++*next;
        return;
    }
    for (QfPaletteQuantizerNode* child : node->children) {
        if (child) IndexLeaves(child, depth + 1, palette, next);
    }
}

struct Cell {
    int32_t start[4];
    int32_t edge;
};

Cell ChildCell(const Cell& cell, int32_t i) {
    // From the root cell (start 0, edge 64), child 8 starts at 32 in channel 0 and at 0 elsewhere,
    // with edge 32.
    const int32_t half = cell.edge / 2;
    return Cell{{cell.start[0] + ((i & 8) ? half : 0), cell.start[1] + ((i & 4) ? half : 0),
                 cell.start[2] + ((i & 2) ? half : 0), cell.start[3] + ((i & 1) ? half : 0)},
                half};
}

// Visits the tree within the box: a node wholly inside is handed to inside();
// with indexing, every leaf inside gets the index instead.
void WalkBox(QfPaletteQuantizerNode* node, const Cell& cell, int32_t depth, const QfPaletteQuantizerBox& box,
             QfPaletteQuantizerStatistics* statistics, int32_t index) {
    bool whole = true;
    for (int32_t c = 0; c < 4; ++c) {
        const int32_t end = cell.start[c] + cell.edge;
        // Box bounds are half open, lower inclusive and upper exclusive. A cell wholly outside in
        // any one channel is skipped at once.
        if (end <= box.lower[c] || cell.start[c] >= box.upper[c]) return;
        if (cell.start[c] < box.lower[c] || end > box.upper[c]) whole = false;
    }
    // A whole subtree is merged without descending. A leaf reaching this point has edge 1 and so
    // lies wholly inside. With statistics, leaves are therefore always merged and BoxStatistics
    // never touches indices. Without statistics, only leaves receive the index.
    if (whole && statistics) {
        Merge(statistics, *node);
        return;
    }
    if (IsLeafLevel(depth)) {
        node->index = index;
        return;
    }
    for (int32_t i = 0; i < 16; ++i) {
        if (node->children[i]) WalkBox(node->children[i], ChildCell(cell, i), depth + 1, box, statistics, index);
    }
}

constexpr Cell rootCell = {{0, 0, 0, 0}, cells};

QfPaletteQuantizerStatistics BoxStatistics(const QfPaletteQuantizer* quantizer, const QfPaletteQuantizerBox& box) {
    QfPaletteQuantizerStatistics statistics{};
    WalkBox(quantizer->root, rootCell, 0, box, &statistics, 0);
    return statistics;
}

// Smallest summed error of the two halves along the channel, searching cuts
// by halving towards the half with the larger error.
float BestCut(const QfPaletteQuantizer* quantizer, int32_t b, int32_t channel, int32_t* cut) {
    // whole.error is the score to beat, so a cut is reported only when the two halves together
    // have less error; otherwise cut stays -1.
    const QfPaletteQuantizerStatistics& whole = quantizer->statistics[b];
    float best = whole.error;
    *cut = -1;
    int32_t lo = quantizer->boxes[b].lower[channel];
    int32_t hi = quantizer->boxes[b].upper[channel];
    // Each probe halves [lo, hi), so a 64-unit channel is probed at most six times rather than at
    // every position.
    while (hi - lo > 1) {
        const int32_t mid = lo + (hi - lo) / 2;
        QfPaletteQuantizerBox lowerBox = quantizer->boxes[b];
        lowerBox.upper[channel] = mid;
        const QfPaletteQuantizerStatistics lower = BoxStatistics(quantizer, lowerBox);
        QfPaletteQuantizerStatistics upper{};
        // The upper half is the box minus the lower half: weights and sums subtract, and its error
        // also loses the pooled term, undoing Merge.
        upper.weight = whole.weight - lower.weight;
        for (int32_t c = 0; c < 4; ++c) upper.sum[c] = whole.sum[c] - lower.sum[c];
        upper.error = whole.error - lower.error;
        if (lower.weight > 0.0f && upper.weight > 0.0f) {
            upper.error -= MeanDistance(lower, upper) / (1.0f / lower.weight + 1.0f / upper.weight);
        }
        // An empty side moves the search toward the populated one. Otherwise the search moves into
        // the half with the larger error.
        if (lower.weight <= 0.0f) {
            lo = mid;
        } else if (upper.weight <= 0.0f) {
            hi = mid;
        } else {
            const float total = lower.error + upper.error;
            if (total < best) {
                best = total;
                *cut = mid;
            }
            if (upper.error > lower.error) {
                lo = mid;
            } else {
                hi = mid;
            }
        }
    }
    return best;
}

// Starts from one box over the whole cube. Each round splits the box with the largest positive
// score at the channel and cut that lower the summed error most. Box b keeps the part below the
// cut, and new box k takes the part from the cut up. A box that cannot improve gets score 0 and is
// never picked again. Answers the number of boxes made, which stops at n or when no box has a
// positive score.
int32_t SplitBoxes(QfPaletteQuantizer* quantizer, int32_t n) {
    for (int32_t c = 0; c < 4; ++c) {
        quantizer->boxes[0].lower[c] = 0;
        quantizer->boxes[0].upper[c] = cells;
    }
    quantizer->statistics[0] = BoxStatistics(quantizer, quantizer->boxes[0]);
    quantizer->score[0] = quantizer->statistics[0].error;
    int32_t k = 1;
    while (k < n) {
        int32_t b = -1;
        for (int32_t i = 0; i < k; ++i) {
            if (quantizer->score[i] > 0.0f && (b < 0 || quantizer->score[i] > quantizer->score[b])) b = i;
        }
        if (b < 0) break;
        int32_t channel = 0;
        int32_t cut = -1;
        float total = 0.0f;
        for (int32_t c = 0; c < 4; ++c) {
            int32_t channelCut;
            const float channelTotal = BestCut(quantizer, b, c, &channelCut);
            // Channel 0 sets the first candidate, and a later channel replaces it only when
            // strictly smaller, so ties keep the lower channel.
            if (c == 0 || channelTotal < total) {
                total = channelTotal;
                channel = c;
                cut = channelCut;
            }
        }
        if (cut >= 0 && quantizer->statistics[b].error > total) {
            quantizer->boxes[k] = quantizer->boxes[b];
            quantizer->boxes[k].lower[channel] = cut;
            quantizer->boxes[b].upper[channel] = cut;
            for (int32_t i : {b, k}) {
                quantizer->statistics[i] = BoxStatistics(quantizer, quantizer->boxes[i]);
                quantizer->score[i] = quantizer->statistics[i].error;
            }
            ++k;
        } else {
            quantizer->score[b] = 0.0f;
        }
    }
    return k;
}

}  // namespace

int32_t QfPaletteQuantizerInit(QfPaletteQuantizer* quantizer) {
    // The table is filled on every init and shared by all quantisers, with the same contents each
    // time. Value 1 maps to bit 20 and value 32 to bit 0.
    for (uint32_t value = 0; value < 64; ++value) {
        uint32_t spread = 0;
        for (uint32_t j = 0; j < 6; ++j) {
            if (value & (1u << j)) spread |= 1u << (4 * (5 - j));
        }
        spreadTable[value] = spread;
    }
    quantizer->root = nullptr;
    quantizer->nodeFreeList = QfFreeListCreate(static_cast<int32_t>(sizeof(QfPaletteQuantizerNode)), nodesPerBlock,
                                               alignof(QfPaletteQuantizerNode), nodeHint);
    if (!quantizer->nodeFreeList) return 0;
    quantizer->root = NewNode(quantizer);
    if (!quantizer->root) {
        // Without a root the free list is destroyed and nulled, so Deinit after a failed Init has
        // nothing to free.
        QfFreeListDestroy(quantizer->nodeFreeList);
        quantizer->nodeFreeList = nullptr;
        return 0;
    }
    return 1;
}

int32_t QfPaletteQuantizerAddImage(QfPaletteQuantizer* quantizer, const QfImage* image, float weight) {
    const bool palettised = image->depth == 4 || image->depth == 8;
    // Depths other than 4, 8 and 32 are passed over and count as success.
    if (!palettised && image->depth != 32) return 1;
    for (int32_t y = 0; y < image->height; ++y) {
        const uint8_t* row = image->pixels + static_cast<size_t>(y) * image->stride;
        for (int32_t x = 0; x < image->width; ++x) {
            // Each palettised pixel is one index byte that selects a 4-byte palette entry; 32-bit
            // pixels are used directly.
            const uint8_t* colour = palettised ? image->palette + 4 * row[x] : row + 4 * x;
            // On a failed allocation the pixels already added stay counted.
            if (!AddColour(quantizer, colour, weight)) return 0;
        }
    }
    return 1;
}

int32_t QfPaletteQuantizerMakePalette(uint8_t (*palette)[4], int32_t n, QfPaletteQuantizer* quantizer) {
    // The boxes hold at most 256 entries.
    if (n > qfPALETTEQUANTIZERMAXCOLOURS) n = qfPALETTEQUANTIZERMAXCOLOURS;
    if (n < 0) n = 0;
    const uint32_t noPrefix[4] = {0, 0, 0, 0};
    // Statistics must run before counting and indexing, since it turns leaf errors into spreads
    // and leaf sums into full colours.
    Statistics(quantizer->root, 0, noPrefix);
    std::memset(palette, 0, static_cast<size_t>(n) * 4);
    const int32_t leaves = CountLeaves(quantizer->root, 0);
    // With no more leaves than entries, each leaf keeps its own colour. The answer is the leaf
    // count, which can be below n.
    if (leaves <= n) {
        int32_t next = 0;
        IndexLeaves(quantizer->root, 0, palette, &next);
        return leaves;
    }
    const int32_t made = SplitBoxes(quantizer, n);
    // Boxes never made (splitting stopped early) keep zero entries and no leaves.
    for (int32_t i = 0; i < made; ++i) {
        // Each box made numbers its leaves with its own index and takes its colour from the
        // statistics SplitBoxes left for it.
        WalkBox(quantizer->root, rootCell, 0, quantizer->boxes[i], nullptr, i);
        WriteColour(palette[i], quantizer->statistics[i]);
    }
    return n;
}

void QfPaletteQuantizerMapImage(uint8_t* pixels, int32_t stride, int32_t depth, int32_t pack,
                                const QfPaletteQuantizer* quantizer, const QfImage* image) {
    const bool palettised = image->depth == 4 || image->depth == 8;
    if (!palettised && image->depth != 32) return;
    const bool packed = depth == 4 && pack;
    for (int32_t y = 0; y < image->height; ++y) {
        const uint8_t* row = image->pixels + static_cast<size_t>(y) * image->stride;
        uint8_t* out = pixels + static_cast<size_t>(y) * stride;
        for (int32_t x = 0; x < image->width; ++x) {
            const uint8_t* colour = palettised ? image->palette + 4 * row[x] : row + 4 * x;
            // The same key walk as AddColour; a missing child ends it with node null.
            uint32_t key = KeyOf(colour);
            const QfPaletteQuantizerNode* node = quantizer->root;
            for (int32_t level = 0; node && level < qfPALETTEQUANTIZERDEPTH; ++level, key >>= 4) {
                node = node->children[key & 15];
            }
            // A colour that was never added has no leaf.
            const auto index = static_cast<uint8_t>(node ? node->index : 0);
            // Packed depth 4 puts two indices in each byte, even x in the low nibble and odd x in
            // the high one, and keeps the other nibble. For example, x = 5 goes to the high nibble
            // of byte 2. Otherwise each index takes a whole byte.
            if (!packed) {
                out[x] = index;
            } else if (x & 1) {
                out[x / 2] = static_cast<uint8_t>((out[x / 2] & 0x0F) | (index << 4));
            } else {
                out[x / 2] = static_cast<uint8_t>((out[x / 2] & 0xF0) | (index & 0x0F));
            }
        }
    }
}

void QfPaletteQuantizerDeinit(QfPaletteQuantizer* quantizer) {
    // FreeTree returns children to the free list before their parent.
    if (quantizer->root) FreeTree(quantizer, quantizer->root);
    quantizer->root = nullptr;
    if (quantizer->nodeFreeList) QfFreeListDestroy(quantizer->nodeFreeList);
    quantizer->nodeFreeList = nullptr;
}
