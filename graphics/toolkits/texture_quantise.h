#pragma once
// Internal to the texture readers: re-quantising images onto one palette.
#include <cstdint>

struct QfImage;

namespace qf_texture_read {

// One palette of 1 << bits entries (written into palette) for all count
// images, and for each a new image of depth bits (one index per byte) in
// out, whose own palette is left as allocated. False when the quantiser or
// an image cannot be made; nothing is left behind then.
bool QuantiseImages(uint8_t (*palette)[4], int32_t bits, const QfImage* const* images, int32_t count,
                    QfImage** out);

}  // namespace qf_texture_read
