// Fuzz target: font metrics texts of the three formats, read from memory.
// Every image name reads as one page of marker cells, so METRICS1 glyph
// lines and METRICS2 cells are reached; a read font is measured with a text
// of wide and narrow codes, then destroyed.
#include <cstddef>
#include <cstdint>

#include "fuzz/picture_fuzz_engine.h"
#include "graphics/core/textures/texture_module.h"
#include "graphics/toolkits/font2d.h"
#include "tests/graphics/toolkits/metrics_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = [] {
        if (!qffuzz::StartEngine([] {}) || !qftest::OpenToolkit()) return false;
        QfTextureModuleData()->readHook = qftest::GridTextureRead;
        return true;
    }();
    if (!started) return 0;
    QfTestDriverClearCalls();
    const qffuzz::InputScope input(size);
    qftest::MetricsText text(data, size);
    if (Qf2dFont* font = Qf2dFontReadMetrics(&text.source)) {
        Qf2dFontGetStringWidth(font, "AB\xC3\xA9z", 1.0f);
        Qf2dFontDestroy(font);
    }
    return 0;
}
