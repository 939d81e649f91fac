/*
 * Measures the frame rate over blocks of 200 frames and keeps the last 632 frame times in a ring
 * buffer. It prints the rate and draws those times as vertical lines. Update feeds both the block
 * and the ring, while FormatText and Sample read them. Render prints the text and, from debug
 * level 2, hands off to RenderGraph. RenderGraph sets the device's render states, fills one shared
 * vertex buffer, draws it as a line list, then turns depth test and write back on.
 */
#include "framework/fps/fps_counter.h"

#include <cstdio>

#include "framework/camera/camera.h"
#include "framework/font/font.h"
#include "framework/application/framework_globals.h"
#include "framework/input/input_view.h"
#include "graphics/core/driver/render_state.h"
#include "graphics/core/engine/engine_instance.h"
#include "graphics/core/maths/vector.h"

CFpsCounter* CFpsCounter::s_Instance = nullptr;

namespace {

constexpr std::int32_t kLineList = 1;
constexpr std::int32_t kShadeGouraud = 2;
constexpr std::int32_t kBlendSourceAlpha = 5;
constexpr std::int32_t kBlendInverseSourceAlpha = 6;
constexpr std::int32_t kFilterLinear = 2;
constexpr std::uint32_t kWhite = 0xFFFFFFFFu;
constexpr std::uint32_t kGrey = 0xFF808080u;
// The two reference lines: a frame at 30 and at 15 frames per second.
constexpr float kLine30 = 66.6f;
constexpr float kLine15 = 133.2f;

// One buffer for every draw: two ends per sample and the two reference
// lines, never more.
QfIm2DVertex gGraph[2 * CFpsCounter::kHistorySize + 4];

// Render-state values are passed to the device as integers carried in the pointer argument.
void* Value(std::intptr_t value) { return reinterpret_cast<void*>(value); }

}  // namespace

CFpsCounter* CFpsCounter::GetInstance() {
    if (s_Instance == nullptr) s_Instance = new CFpsCounter();
    return s_Instance;
}

void CFpsCounter::DestroyInstance() {
    delete s_Instance;
    s_Instance = nullptr;
}

void CFpsCounter::Update(float frameTime) {
    // A block's rate is computed at the start of the frame after its 200th, and that frame opens
    // the next block. For example, 200 frames in 4 s gives 50 FPS.
    if (m_BlockFrames == kBlockFrames) {
        // A block of frames that took no time at all (a clock that did not
        // move) keeps the last rate rather than dividing by zero.
        if (m_BlockTime > 0.0f) {
            m_Rate = static_cast<float>(kBlockFrames) / m_BlockTime;
            m_RateValid = true;
        }
        m_BlockFrames = 0;
        m_BlockTime = 0.0f;
    }
    m_BlockTime += frameTime;
    ++m_BlockFrames;
    m_History[m_WriteIndex] = frameTime;
    if (m_HistoryCount < kHistorySize) ++m_HistoryCount;
    // The write index wraps to 0 after 632 writes; once the buffer is full it always points at the
    // oldest sample.
    m_WriteIndex = (m_WriteIndex + 1) % kHistorySize;
}

const char* CFpsCounter::FormatText(char* text, int size) const {
    if (m_RateValid) {
        std::snprintf(text, static_cast<std::size_t>(size), "FPS : %2.2f", static_cast<double>(m_Rate));
    } else {
        std::snprintf(text, static_cast<std::size_t>(size), "FPS : [wait]");
    }
    return text;
}

float CFpsCounter::Sample(int i) const {
    int k = i;
    // Until the buffer is full, samples sit from index 0 oldest first. Once full, the oldest is at
    // the write index. With write index 10, sample 0 maps to 10, 621 maps to 631 and 622 maps to
    // 0.
    if (m_HistoryCount == kHistorySize) {
        k = m_WriteIndex + i - kHistorySize;
        if (k < 0) k += kHistorySize;
    }
    return m_History[k];
}

void CFpsCounter::Render(CFont* font) {
    char text[32];
    FormatText(text, sizeof(text));
    QfVector2 position{0.75f, 0.82f};
    if (font != nullptr) font->Print(text, &position, 0.04f);
    // A view set through SetView takes precedence over the global camera.
    const IInputView* view = m_View != nullptr ? m_View : gCamera;
    if (gDebugLevel >= 2 && m_HistoryCount > 0 && view != nullptr) RenderGraph(view);
}

void CFpsCounter::RenderGraph(const IInputView* view) {
    const float w = static_cast<float>(view->RasterWidth());
    const float h = static_cast<float>(view->RasterHeight());
    const float rhw = 1.0f / view->NearPlane() - 0.1f;
    QfDeviceBlock& device = QfEngine->deviceBlock;
    const float z = device.zBufferNear;
    device.renderStateSet(qfRSSHADEMODE, Value(kShadeGouraud));
    // Depth test and write are off so the graph draws over the scene; both are switched on again
    // after the draw.
    device.renderStateSet(qfRSZTESTENABLE, Value(0));
    device.renderStateSet(qfRSZWRITEENABLE, Value(0));
    device.renderStateSet(qfRSSRCBLEND, Value(kBlendSourceAlpha));
    device.renderStateSet(qfRSDESTBLEND, Value(kBlendInverseSourceAlpha));
    device.renderStateSet(qfRSTEXTUREFILTER, Value(kFilterLinear));
    // No texture is bound, so the lines show only their vertex colour.
    device.renderStateSet(qfRSTEXTURERASTER, nullptr);
    int n = 0;
    for (int i = 0; i < m_HistoryCount; ++i) {
        // Each sample is one vertical line, one pixel right of the one before, starting 636 pixels
        // left of the right edge and rising from 4 pixels above the bottom. For example, a 20 ms
        // frame rises 0.02 x 2000 = 40 pixels.
        const float x = w - 636.0f + static_cast<float>(i);
        gGraph[n++] = QfIm2DVertex{x, h - 4.0f, z, rhw, kWhite, 0.0f, 0.0f};
        gGraph[n++] = QfIm2DVertex{x, h - 4.0f - Sample(i) * kGraphScale, z, rhw, kWhite, 0.0f, 0.0f};
    }
    const float references[2] = {kLine30, kLine15};
    // Each reference line spans from 632 pixels left of the right edge to the edge, at the 30 FPS
    // and 15 FPS heights.
    for (const float above : references) {
        gGraph[n++] = QfIm2DVertex{w - 632.0f, h - above, z, rhw, kGrey, 0.0f, 0.0f};
        gGraph[n++] = QfIm2DVertex{w, h - above, z, rhw, kGrey, 0.0f, 0.0f};
    }
    // n is at most 2 x 632 + 4 vertices, which is exactly the buffer's size.
    device.im2DPrimitive(kLineList, gGraph, n);
    device.renderStateSet(qfRSZTESTENABLE, Value(1));
    device.renderStateSet(qfRSZWRITEENABLE, Value(1));
}
