// The batch's arrays, carved from its scratch area. Run over an area with
// no base the same carving measures the area, so the size planned for the
// pipeline and the layout cannot drift apart.
#include "physics/src/core/batch/src/batch_driver.h"

namespace {

std::int32_t Word(const QfpContextSettings* s, int word) {
    return s->words[word] > 0 ? s->words[word] : 0;
}

template <typename T>
T* Take(QfpScratchArea* area, std::int32_t count, bool* fits) {
    void* start = QfpScratchAreaTake(area, sizeof(T) * static_cast<std::size_t>(count));
    if (start == nullptr && area->base != nullptr) *fits = false;
    return static_cast<T*>(start);
}

}  // namespace

QfpBatch* QfpBatchLayout(QfpBatch* batch, QfpScratchArea* area, const QfpContextSettings* settings,
                         QfpContactLink* links, std::int32_t linkCapacity) {
    const std::int32_t n12 = Word(settings, qfpSETTINGSNARROW0);
    const std::int32_t n13 = Word(settings, qfpSETTINGSNARROW1);
    const std::int32_t n14 = Word(settings, qfpSETTINGSNARROW2);
    *batch = QfpBatch{};
    bool fits = true;
    batch->itemPairs = Take<QfpPrimitiveItemPair>(area, 2 * n12, &fits);
    batch->itemPairCapacity = 2 * n12;
    batch->frames = Take<QfMatrix>(area, 2 * n12, &fits);
    batch->frameCapacity = 2 * n12;
    batch->items = Take<QfpPrimitiveItem>(area, n12 + 1, &fits);
    batch->itemCapacity = n12 + 1;
    batch->boxes = Take<QfpBoundingBox>(area, n12 + 1, &fits);
    batch->candidates = Take<QfpPrimitivePair>(area, n13, &fits);
    batch->candidateCapacity = n13;
    batch->points = Take<QfpVector4>(area, 2 * n13 + 16, &fits);
    batch->pointCapacity = 2 * n13 + 16;
    batch->triangleVolumes = Take<QfpVolume>(area, n14, &fits);
    batch->triangles = Take<QfpTriangleRecord>(area, n14, &fits);
    batch->scratchCapacity = n14;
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
