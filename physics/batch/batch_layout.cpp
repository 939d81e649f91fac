// The batch's arrays, carved from its scratch area. Run over an area with
// no base the same carving measures the area, so the size planned for the
// pipeline and the layout cannot drift apart.
#include "physics/batch/batch_driver.h"

#include <cstdint>

namespace {

std::int32_t Word(const QfpContextSettings* s, int word) {
    return s->words[word] > 0 ? s->words[word] : 0;
}

// Counts are 64-bit: twice a settings word need not fit a capacity, and then
// the batch does not fit either (measured, its size is too big to plan).
template <typename T>
T* Take(QfpScratchArea* area, std::int64_t count, std::int32_t* capacity, bool* fits) {
    void* start = QfpScratchAreaTake(area, sizeof(T) * static_cast<std::size_t>(count));
    if ((start == nullptr && area->base != nullptr) || count > INT32_MAX) *fits = false;
    if (capacity != nullptr) *capacity = count > INT32_MAX ? 0 : static_cast<std::int32_t>(count);
    return static_cast<T*>(start);
}

}  // namespace

QfpBatch* QfpBatchLayout(QfpBatch* batch, QfpScratchArea* area, const QfpContextSettings* settings,
                         QfpContactLink* links, std::int32_t linkCapacity) {
    const std::int64_t n12 = Word(settings, qfpSETTINGSNARROW0);
    const std::int64_t n13 = Word(settings, qfpSETTINGSNARROW1);
    const std::int64_t n14 = Word(settings, qfpSETTINGSNARROW2);
    *batch = QfpBatch{};
    bool fits = true;
    batch->itemPairs = Take<QfpPrimitiveItemPair>(area, 2 * n12, &batch->itemPairCapacity, &fits);
    batch->frames = Take<QfMatrix>(area, 2 * n12, &batch->frameCapacity, &fits);
    batch->items = Take<QfpPrimitiveItem>(area, n12 + 1, &batch->itemCapacity, &fits);
    batch->boxes = Take<QfpBoundingBox>(area, n12 + 1, nullptr, &fits);
    batch->candidates = Take<QfpPrimitivePair>(area, n13, &batch->candidateCapacity, &fits);
    batch->points = Take<QfpVector4>(area, 2 * n13 + 16, &batch->pointCapacity, &fits);
    batch->triangleVolumes = Take<QfpVolume>(area, n14, &batch->scratchCapacity, &fits);
    batch->triangles = Take<QfpTriangleRecord>(area, n14, nullptr, &fits);
    batch->links = links;
    batch->linkCapacity = links != nullptr ? linkCapacity : 0;
    if (!fits) {
        // Nothing is usable from a batch that does not fit: no capacity.
        batch->itemPairCapacity = batch->frameCapacity = batch->itemCapacity = 0;
        batch->candidateCapacity = batch->pointCapacity = batch->scratchCapacity = 0;
        return nullptr;
    }
    return batch;
}

std::size_t QfpBatchLayoutSize(const QfpContextSettings* settings) {
    QfpBatch batch;
    QfpScratchArea measure{nullptr, static_cast<std::size_t>(-1) / 2, 0};
    QfpBatchLayout(&batch, &measure, settings, nullptr, 0);
    return QfpAlign16(measure.used);
}
