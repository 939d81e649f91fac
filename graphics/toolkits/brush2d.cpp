// 2D brushes: corner colours and texture coordinates, and the owned texture.
#include "graphics/toolkits/brush2d.h"

#include "graphics/core/memory/freelist.h"
#include "graphics/core/memory/memory.h"
#include "graphics/core/memory/memory_hints.h"
#include "graphics/core/textures/texture.h"
#include "graphics/toolkits/toolkit2d.h"
#include "graphics/toolkits/toolkit2d_state.h"

namespace {

constexpr uint32_t kBrushHint = QfMemoryHint(qfMEMHINTOBJECT, qf2DBRUSHID);

// The negated test sends negatives and NaN to 0; values from 255 clamp to 255, and others
// truncate, so 127.9 gives 127.
uint8_t Channel(float value) {
    if (!(value > 0.0f)) return 0;
    return value >= 255.0f ? 255 : static_cast<uint8_t>(value);
}

bool SameColour(const uint8_t* a, const uint8_t* b) {
    return a[0] == b[0] && a[1] == b[1] && a[2] == b[2] && a[3] == b[3];
}

}  // namespace

// Alpha goes in the top byte: rgba {255, 0, 0, 128} packs to 0x80FF0000.
uint32_t Qf2dPackColour(const float* rgba) {
    return static_cast<uint32_t>(Channel(rgba[3])) << 24 | static_cast<uint32_t>(Channel(rgba[0])) << 16 |
           static_cast<uint32_t>(Channel(rgba[1])) << 8 | Channel(rgba[2]);
}

// Brushes come from the toolkit's free list, which is null until the toolkit is open.
Qf2dBrush* Qf2dBrushCreate() {
    QfFreeList* freeList = Qf2dGlobals().brushFreeList;
    if (!freeList) return nullptr;
    auto* brush = static_cast<Qf2dBrush*>(QfFreeListEntryAlloc(freeList, kBrushHint));
    if (!brush) return nullptr;
    *brush = Qf2dBrush{};
    for (int i = 0; i < 4; ++i) {
        brush->colourTop[i] = 255.0f;
        brush->colourBottom[i] = 255.0f;
    }
    brush->packedColour = Qf2dPackColour(brush->colourTop);
    brush->strokeWidth = 0.5f;
    brush->refCount = 1;
    return brush;
}

int32_t Qf2dBrushDestroy(Qf2dBrush* brush) {
    // The texture is destroyed only with the last reference; the brush must not be null.
    if (--brush->refCount > 0) return 0;
    if (brush->texture) QfTextureDestroy(brush->texture);
    QfFreeListEntryFree(Qf2dGlobals().brushFreeList, brush);
    return 1;
}

// Each edge keeps its start colour and end-minus-start delta: bottomLeft red 10 and bottomRight
// red 250 give colourBottom red 10 and delta 240.
Qf2dBrush* Qf2dBrushSetColors(Qf2dBrush* brush, const uint8_t* bottomLeft, const uint8_t* bottomRight,
                              const uint8_t* topRight, const uint8_t* topLeft) {
    for (int i = 0; i < 4; ++i) {
        brush->colourBottom[i] = bottomLeft[i];
        brush->colourBottomDelta[i] = static_cast<float>(bottomRight[i]) - bottomLeft[i];
        brush->colourTop[i] = topLeft[i];
        brush->colourTopDelta[i] = static_cast<float>(topRight[i]) - topLeft[i];
    }
    brush->packedColour = Qf2dPackColour(brush->colourTop);
    // The flag is set when any channel of any corner differs from bottom-left and cleared
    // otherwise, leaving other flag bits as they were.
    const bool varies = !SameColour(bottomLeft, bottomRight) || !SameColour(bottomLeft, topRight) ||
                        !SameColour(bottomLeft, topLeft);
    brush->flags = varies ? brush->flags | qf2DBRUSHCOLOURVARIES : brush->flags & ~qf2DBRUSHCOLOURVARIES;
    return brush;
}

Qf2dBrush* Qf2dBrushSetUVs(Qf2dBrush* brush, const float* bottomLeft, const float* bottomRight,
                           const float* topRight, const float* topLeft) {
    bool varies = false;
    for (int i = 0; i < 2; ++i) {
        brush->uvBottom[i] = bottomLeft[i];
        brush->uvBottomDelta[i] = bottomRight[i] - bottomLeft[i];
        brush->uvTop[i] = topLeft[i];
        brush->uvTopDelta[i] = topRight[i] - topLeft[i];
        // Any nonzero edge delta sets the varies flag.
        varies = varies || brush->uvBottomDelta[i] != 0.0f || brush->uvTopDelta[i] != 0.0f;
    }
    brush->flags = varies ? brush->flags | qf2DBRUSHUVVARIES : brush->flags & ~qf2DBRUSHUVVARIES;
    return brush;
}
