#pragma once
// The far field's walk as a test reads it from the tree: the order in which
// a box query meets the filed entries it overlaps; and the pair table
// against brute-force overlap of the filed boxes.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "physics/farfield/farfield.h"

// The box as the far field files it: grown by the margin on every side.
inline QfpBoundingBox FarfieldGrown(const QfpBoundingBox& box, float margin) {
    QfpBoundingBox grown = box;
    for (int axis = 0; axis < 3; ++axis) {
        QfpFarfieldAxis(grown.upper, axis) += margin;
        QfpFarfieldAxis(grown.lower, axis) -= margin;
    }
    return grown;
}

// An entry's partners in its pair list's order.
inline std::vector<uint16_t> FarfieldPartners(const QfpFarfield* farfield, uint16_t entry) {
    std::vector<uint16_t> out(farfield->objectCount);
    out.resize(QfpFarfieldPairTableGetPartners(farfield->pairTable, entry, out.data(), nullptr));
    return out;
}

// The query's pairs come in the walk's order: from each node taken off the
// stack its own list, then its reachable children in octant order (leaf lists
// scanned, child nodes pushed, so the last pushed is walked next). Pairs go to
// the front of the partner list, so the list reads that order backwards.
inline std::vector<uint16_t> WalkOrder(const QfpFarfield* farfield, const QfpBoundingBox& query) {
    const float large = std::bit_cast<float>(0x3F19999Au), small = std::bit_cast<float>(0x3ECCCCCCu);
    const auto overlaps = [&](uint16_t other) {
        const QfpBoundingBox& b = farfield->boxes[other];
        for (int axis = 0; axis < 3; ++axis) {
            if (QfpFarfieldAxis(query.upper, axis) < QfpFarfieldAxis(b.lower, axis) ||
                QfpFarfieldAxis(query.lower, axis) > QfpFarfieldAxis(b.upper, axis)) {
                return false;
            }
        }
        return true;
    };
    std::vector<uint16_t> order;
    const auto scan = [&](uint16_t head) {
        for (uint16_t n = head; n != qfpFARFIELDNONE; n = farfield->entryNodes[n].next) {
            const uint16_t other = farfield->entryNodes[n].item & 0x3FF;
            if (overlaps(other)) order.push_back(other);
        }
    };
    std::vector<std::pair<QfpBoundingBox, uint16_t>> stack{{farfield->worldBox, 0}};
    while (!stack.empty()) {
        const auto [box, index] = stack.back();
        stack.pop_back();
        const QfpFarfieldNode& node = farfield->nodes[index];
        scan(static_cast<uint16_t>(node.word & 0x3FF));
        for (uint32_t octant = 0; octant < 8; ++octant) {
            QfpBoundingBox child = box;
            bool reachable = true;
            for (int axis = 0; axis < 3; ++axis) {
                const float lower = QfpFarfieldAxis(box.lower, axis), upper = QfpFarfieldAxis(box.upper, axis);
                const float lowUpper = large * upper + small * lower, highLower = large * lower + small * upper;
                if (octant >> axis & 1) {
                    reachable = reachable && !(QfpFarfieldAxis(query.upper, axis) < highLower);
                    QfpFarfieldAxis(child.lower, axis) = highLower;
                } else {
                    reachable = reachable && !(QfpFarfieldAxis(query.lower, axis) > lowUpper);
                    QfpFarfieldAxis(child.upper, axis) = lowUpper;
                }
            }
            if (!reachable) continue;
            const uint16_t slot = node.children[octant];
            if ((slot & qfpFARFIELDLEAF) != 0) {
                scan(slot & 0x3FF);
            } else {
                stack.push_back({child, slot});
            }
        }
    }
    return order;
}

// Whether any filed box has a bound that is not a number: the walk pairs
// such a box with whatever it meets, which no symmetric model tells.
inline bool FarfieldAnyNan(const QfpFarfield* farfield) {
    for (uint16_t e = 0; e < farfield->objectCount; ++e) {
        const QfpBoundingBox& b = farfield->boxes[e];
        if (farfield->locations[e] != qfpFARFIELDUNFILED &&
            std::isnan(b.lower.x + b.lower.y + b.lower.z + b.upper.x + b.upper.y + b.upper.z)) {
            return true;
        }
    }
    return false;
}

// Every pair of filed entries whose stored (grown) boxes overlap.
inline std::set<std::pair<uint16_t, uint16_t>> FarfieldOverlapsOfFiled(const QfpFarfield* farfield) {
    std::set<std::pair<uint16_t, uint16_t>> pairs;
    for (uint16_t a = 0; a < farfield->objectCount; ++a) {
        if (farfield->locations[a] == qfpFARFIELDUNFILED) continue;
        for (uint16_t b = a + 1; b < farfield->objectCount; ++b) {
            if (farfield->locations[b] == qfpFARFIELDUNFILED) continue;
            const QfpBoundingBox &x = farfield->boxes[a], &y = farfield->boxes[b];
            bool overlap = true;
            for (int axis = 0; axis < 3; ++axis) {
                overlap = overlap && QfpFarfieldAxis(x.upper, axis) >= QfpFarfieldAxis(y.lower, axis) &&
                          QfpFarfieldAxis(x.lower, axis) <= QfpFarfieldAxis(y.upper, axis);
            }
            if (overlap) pairs.insert({a, b});
        }
    }
    return pairs;
}

// Every pair the table holds, smaller entry first.
inline std::set<std::pair<uint16_t, uint16_t>> FarfieldTablePairs(const QfpFarfield* farfield) {
    std::set<std::pair<uint16_t, uint16_t>> pairs;
    for (uint16_t e = 0; e < farfield->objectCount; ++e) {
        for (uint16_t p : FarfieldPartners(farfield, e)) pairs.insert({std::min(e, p), std::max(e, p)});
    }
    return pairs;
}

// Whether the pair table holds exactly the overlaps of the filed boxes; a
// box with a NaN bound makes no claim.
inline bool FarfieldPairsExact(const QfpFarfield* farfield) {
    return FarfieldAnyNan(farfield) || FarfieldTablePairs(farfield) == FarfieldOverlapsOfFiled(farfield);
}

// A cube of half side 0.2 to 2.2 centred in [2, 98] on every axis.
inline QfpBoundingBox FarfieldRandomCube(std::mt19937& rng) {
    std::uniform_real_distribution<float> at(2, 98), unit(0, 1);
    const float x = at(rng), y = at(rng), z = at(rng), half = 0.2f + 2.0f * unit(rng);
    QfpBoundingBox box{};
    box.lower = {x - half, y - half, z - half};
    box.upper = {x + half, y + half, z + half};
    return box;
}
