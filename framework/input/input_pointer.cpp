// The DirectInput pointer: its device and picture, and its quad drawn over
// the frame.
#include <cstdint>

#include "framework/application/framework_globals.h"
#include "framework/input/input.h"
#include "graphics/core/engine/engine_instance.h"
#include "graphics/core/images/image_format.h"
#include "graphics/core/driver/render_state.h"
#include "graphics/core/textures/texture.h"

namespace {

constexpr std::int32_t kTriangleList = 3;
constexpr std::int32_t kBlendSourceAlpha = 5;
constexpr std::int32_t kBlendInverseSourceAlpha = 6;
// The picture is drawn 16 by 16 pixels, centred on the pointer.
constexpr float kPointerHalfSize = 8.0f;

void* Value(std::intptr_t value) { return reinterpret_cast<void*>(value); }

}  // namespace

int CInput::SetupPointer() {
    // Other mouse modes use the window cursor, so there is nothing to set up and the result is
    // success.
    if (m_MouseMode != 0) return 1;
    if (m_MouseDevice == nullptr) m_MouseDevice = new CMouseDevice();
    // With a heads-up panel the device is made when the panel closes.
    if (gHud == nullptr) m_MouseDevice->Create();
    QfImageSetPath("MODELS/TEXTURES/");
    // The texture is read only once; later calls keep the loaded one.
    if (m_PointerTexture == nullptr) m_PointerTexture = QfTextureRead("POINTER.BMP", "POINTER.BMP");
    if (m_PointerTexture == nullptr) {
        ShowErrorMessage("Texture not found : 'POINTER.BMP'");
        return 0;
    }
    return 1;
}

void CInput::RenderPointer() {
    // Drawn only in mouse mode 0 and never while the game is paused.
    if (m_MouseMode != 0 || gPaused) return;
    const IInputView* view = View();
    const int mode = view != nullptr ? view->CameraMode() : 0;
    // FPS and path camera modes hide the pointer.
    if (mode == kCameraModeFps || mode == kCameraModePath) return;
    // The position is truncated to whole pixels, so 100.7 becomes 100.
    const float px = static_cast<float>(static_cast<int>(m_PointerX));
    const float py = static_cast<float>(static_cast<int>(m_PointerY));
    QfDeviceBlock& device = QfEngine->deviceBlock;
    const float z = device.zBufferNear;
    // With no view, rhw falls back to 1.
    const float rhw = view != nullptr ? view->NearPlane() : 1.0f;
    const float h = kPointerHalfSize;
    const std::uint32_t white = 0xFFFFFFFFu;
    m_PointerVertices[0] = QfIm2DVertex{px - h, py - h, z, rhw, white, 0.0f, 0.0f};
    m_PointerVertices[1] = QfIm2DVertex{px + h, py + h, z, rhw, white, 1.0f, 1.0f};
    m_PointerVertices[2] = QfIm2DVertex{px - h, py + h, z, rhw, white, 0.0f, 1.0f};
    m_PointerVertices[3] = QfIm2DVertex{px + h, py - h, z, rhw, white, 1.0f, 0.0f};
    const std::uint16_t indices[6] = {2, 1, 0, 1, 3, 0};
    for (int i = 0; i < 6; ++i) m_PointerIndices[i] = indices[i];

    device.renderStateSet(qfRSZTESTENABLE, Value(0));
    device.renderStateSet(qfRSZWRITEENABLE, Value(0));
    // Sets standard alpha blending, source alpha over its inverse; only the two depth states are
    // switched back afterwards.
    device.renderStateSet(qfRSSRCBLEND, Value(kBlendSourceAlpha));
    device.renderStateSet(qfRSDESTBLEND, Value(kBlendInverseSourceAlpha));
    // A missing picture binds no texture, so the quad is drawn untextured.
    device.renderStateSet(qfRSTEXTURERASTER, m_PointerTexture != nullptr ? m_PointerTexture->raster : nullptr);
    device.im2DIndexedPrimitive(kTriangleList, m_PointerVertices, 4, m_PointerIndices, 6);
    device.renderStateSet(qfRSZTESTENABLE, Value(1));
    device.renderStateSet(qfRSZWRITEENABLE, Value(1));
}
