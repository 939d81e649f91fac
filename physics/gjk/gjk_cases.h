// Internal to the distance test: the subset table of Johnson's
// sub-algorithm. For a vertex mask, its non-empty subsets by decreasing
// size (equal sizes in increasing numeric order), ended by 0; mask 7 lists
// 7, 3, 5, 6, 1, 2, 4, 0.
#pragma once

#include <cstdint>

const std::uint8_t* QfpGjkSubsetCases(std::uint32_t mask);
