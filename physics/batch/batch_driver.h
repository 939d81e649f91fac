// The batched narrow phase: turns candidate pairs of ends into contact
// records through the batch's fixed arrays, one batch at a time, so that
// the working memory never overflows however many pairs a step has.
//
// A batch takes pairs while its arrays have room. A pair that runs an array
// out is taken again as the first pair of the next batch (anything it had
// already written is dropped); only a pair that overflows a fresh batch on
// its own loses what did not fit, and that loss is counted in the batch's
// drops. Consecutive pairs with the same two ends (an object against
// several static volumes) merge their candidates, so such a run moves
// whole into the next batch rather than being cut. Results therefore do
// not depend on the batch sizes, unless one run outgrows a fresh batch.
#pragma once

#include <cstddef>
#include <cstdint>

#include "physics/batch/batch.h"
#include "physics/context/context_settings.h"
#include "physics/pipeline/pipeline_scratch.h"

struct QfpPipeline;

// Carves the batch's arrays from area (each start at a 16-byte boundary)
// with the capacities of settings words 12-14: 2 x word 12 item pairs and
// frames, word 12 + 1 items and boxes, word 13 candidates, 2 x word 13 + 16
// pool points, word 14 triangle volumes and triangles. The contact links
// are the caller's (links, linkCapacity). Answers batch, or null when an
// array does not fit (arrays that fit keep their starts, the rest are null).
QfpBatch* QfpBatchLayout(QfpBatch* batch, QfpScratchArea* area, const QfpContextSettings* settings,
                         QfpContactLink* links, std::int32_t linkCapacity);
// Bytes the layout above takes from an empty area.
std::size_t QfpBatchLayoutSize(const QfpContextSettings* settings);

// Writes the contacts of pairCount pairs at the start of contacts (at most
// capacity records, each slot's force pointer kept) through the pipeline's
// batch. Answers the count; 0 at once for no pair or no room. Pairs left
// unrun because the contacts filled up count once in the batch's
// drops.contacts.
std::int32_t QfpBatchCollidePairs(QfpPipeline* pipeline, const QfpRefPair* pairs, std::int32_t pairCount,
                                  QfpContact* contacts, std::int32_t capacity);
