// Area-averaging resampling in 16.16 fixed point: each destination pixel is
// the weighted mean of the source box it covers.
#include "graphics/core/images/image_resample.h"

#include <climits>
#include <cstddef>

#include "graphics/core/engine/error.h"
#include "graphics/core/images/image.h"

namespace {

constexpr int64_t one = 65536;
constexpr float inverseOne = 1.0f / 65536.0f;
constexpr float inverse255 = 1.0f / 255.0f;

// Channels are brought into 0..1 before weighting, so sums and means stay fractional until the
// final rounding.
void AddPixel(float* sum, const uint8_t* pixel, float weight) {
    for (int c = 0; c < 4; ++c) sum[c] += static_cast<float>(pixel[c]) * inverse255 * weight;
}

// Mean of one source row from a to b (16.16).
void Span(const QfImage* source, int32_t row, int64_t a, int64_t b, float* out) {
    // b is the last covered position, not one past it, matching the caller's ex. For 4 source
    // pixels to 3 the step is 87381, and x = 1 covers 87381 to 174761. Pixels 1 and 2 each get
    // weight 0.667, and dividing by the length 1.333 gives half of each.
    const uint8_t* pixels = source->pixels + static_cast<size_t>(row) * source->stride;
    const int64_t first = a >> 16;
    const int64_t last = b >> 16;
    for (int c = 0; c < 4; ++c) out[c] = 0.0f;
    // A span inside one pixel, common when enlarging, takes that pixel unweighted and skips the
    // division.
    if (first == last) {
        AddPixel(out, pixels + 4 * first, 1.0f);
        return;
    }
    AddPixel(out, pixels + 4 * first, static_cast<float>((first + 1) * one - a) * inverseOne);
    for (int64_t x = first + 1; x < last; ++x) AddPixel(out, pixels + 4 * x, 1.0f);
    AddPixel(out, pixels + 4 * last, static_cast<float>(b - last * one) * inverseOne);
    const float length = static_cast<float>(b - a) * inverseOne;
    for (int c = 0; c < 4; ++c) out[c] /= length;
}

// step is source pixels per destination pixel in 16.16, so 640 to 320 gives 131072. It is 0 when
// the destination is more than 65536 times the source, and above INT32_MAX when shrinking by 32768
// or more; both are refused.
bool StepOf(int32_t from, int32_t to, int64_t* step) {
    if (from <= 0 || to <= 0) return false;
    *step = static_cast<int64_t>(from) * one / to;
    return *step > 0 && *step <= INT32_MAX;
}

}  // namespace

QfImage* QfImageResample(QfImage* destination, const QfImage* source) {
    if (destination->depth != 32 || source->depth != 32) {
        QfErrorRecord(0, QfErrorMakeCode(qfERRIMAGEDEPTHOPERATION, "Resampling needs 32-bit images"));
        return nullptr;
    }
    int64_t xstep = 0;
    int64_t ystep = 0;
    if (!StepOf(source->width, destination->width, &xstep) || !StepOf(source->height, destination->height, &ystep)) {
        QfErrorRecord(0, QfErrorMakeCode(qfERRBADARGUMENT, "Cannot resample %dx%d to %dx%d", source->width,
                                         source->height, destination->width, destination->height));
        return nullptr;
    }
    // The gamma-corrected flag is only added from the source, never cleared from the destination.
    destination->flags |= source->flags & qfIMAGEGAMMACORRECTED;
    for (int32_t y = 0; y < destination->height; ++y) {
        const int64_t sy = y * ystep;
        const int64_t ey = sy + ystep - 1;
        const int64_t firstRow = sy >> 16;
        const int64_t lastRow = ey >> 16;
        uint8_t* out = destination->pixels + static_cast<size_t>(y) * destination->stride;
        for (int32_t x = 0; x < destination->width; ++x, out += 4) {
            const int64_t sx = x * xstep;
            const int64_t ex = sx + xstep - 1;
            float value[4];
            Span(source, static_cast<int32_t>(firstRow), sx, ex, value);
            // Rows combine the way Span combines columns: the first row is weighted by its covered
            // fraction, middle rows fully, and the last row up to ey. The total is then divided by
            // ey - sy, which equals ystep - 1.
            if (firstRow != lastRow) {
                float span[4];
                const float firstWeight = static_cast<float>((firstRow + 1) * one - sy) * inverseOne;
                for (int c = 0; c < 4; ++c) value[c] *= firstWeight;
                for (int64_t row = firstRow + 1; row <= lastRow; ++row) {
                    Span(source, static_cast<int32_t>(row), sx, ex, span);
                    const float weight = row < lastRow ? 1.0f : static_cast<float>(ey - lastRow * one) * inverseOne;
                    for (int c = 0; c < 4; ++c) value[c] += span[c] * weight;
                }
                const float length = static_cast<float>(ystep - 1) * inverseOne;
                for (int c = 0; c < 4; ++c) value[c] /= length;
            }
            for (int c = 0; c < 4; ++c) {
                const float scaled = value[c] * 255.0f + 0.5f;
                // Rounds to nearest and clamps to 0..255.
                out[c] = scaled >= 255.0f ? 255 : (scaled > 0.0f ? static_cast<uint8_t>(scaled) : 0);
            }
        }
    }
    return destination;
}

QfImage* QfImageCreateResampled(const QfImage* image, int32_t width, int32_t height) {
    QfImage* resampled = QfImageCreate(width, height, 32);
    if (!resampled) return nullptr;
    QfImage* temporary = nullptr;
    const QfImage* source = image;
    bool ok = QfImageAllocatePixels(resampled) != nullptr;
    // A source of another depth is first copied into a temporary 32-bit image, since
    // QfImageResample refuses other depths. The temporary is destroyed whether or not resampling
    // works.
    if (ok && image->depth != 32) {
        temporary = QfImageCreate(image->width, image->height, 32);
        ok = temporary && QfImageAllocatePixels(temporary) && QfImageCopy(temporary, image);
        source = temporary;
    }
    ok = ok && QfImageResample(resampled, source);
    if (temporary) QfImageDestroy(temporary);
    if (!ok) {
        QfImageDestroy(resampled);
        return nullptr;
    }
    return resampled;
}
