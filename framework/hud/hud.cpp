/*
 * Runs the heads-up panel's life cycle: LoadTextures reads its pictures, Update opens it on the
 * first call and closes it on the fire key, and Render draws the quads from BuildHudLayout while
 * it is open. Opening pauses the game, puts the camera in free mode with a white clear colour and
 * turns DirectInput off; closing restores the saved mode and colour and turns DirectInput back on.
 * Render stores the layout's room below the thumb, and the next Update uses it to decide whether
 * the down button may scroll further.
 */
#include "framework/hud/hud.h"

#include <string>

#include "framework/camera/camera.h"
#include "framework/application/framework_globals.h"
#include "framework/input/input.h"
#include "graphics/core/driver/render_state.h"
#include "graphics/core/engine/engine_instance.h"
#include "graphics/core/images/image_format.h"
#include "graphics/core/rasters/raster.h"
#include "graphics/core/textures/texture.h"

// Indexed by ETexture, so the order must follow that enum.
const char* const CHud::kTextureNames[kTextureCount] = {
    "stHalvLogo.bmp", "stQfaiLogo.bmp",   "stTitle.bmp",       "stText.bmp",
    "stMessage.bmp",  "stScrollUp.bmp",   "stScrollDown.bmp",  "stScroll.bmp",
};

namespace {

constexpr std::int32_t kTriangleList = 3;
constexpr std::int32_t kAddressClamp = 3;
constexpr std::int32_t kFilterPoint = 1;
constexpr QfRGBA kWhiteClear = {255, 255, 255, 255};

// Render-state values travel through the setter's pointer argument as plain integers.
void* Value(std::intptr_t value) { return reinterpret_cast<void*>(value); }

// The texture each quad is drawn with (-1: none).
constexpr int kQuadTexture[kHudQuadCount] = {
    -1, CHud::kText, -1, -1, -1, -1, CHud::kMessage, CHud::kFirstLogo, CHud::kSecondLogo, CHud::kTitle,
    CHud::kScrollTrack, -1, CHud::kScrollUp, CHud::kScrollDown,
};

}  // namespace

CHud::~CHud() {
    for (QfTexture*& texture : m_Textures) {
        if (texture != nullptr) QfTextureDestroy(texture);
        // Each slot is nulled, so no pointer to a destroyed texture is left behind.
        texture = nullptr;
    }
}

int CHud::LoadTextures() {
    QfImageSetPath("MODELS/TEXTURES/");
    for (int i = 0; i < kTextureCount; ++i) {
        // Slots that are already loaded are kept, so a second call retries only the missing
        // pictures.
        if (m_Textures[i] == nullptr) m_Textures[i] = QfTextureRead(kTextureNames[i], nullptr);
        if (m_Textures[i] == nullptr) {
            ShowErrorMessage(("Texture '" + std::string(kTextureNames[i]) + "' not found").c_str());
        }
    }
    const QfTexture* text = m_Textures[kText];
    // The text height drives scrolling. It is 0 when the text picture or its raster is missing,
    // and BuildHudLayout treats that as text exactly filling the view.
    m_TextHeight = text != nullptr && text->raster != nullptr ? text->raster->height : 0;
    // Missing pictures are reported, but the load still counts as done.
    return 1;
}

void CHud::Open() {
    m_State = kOpen;
    gPaused = true;
    if (gCamera != nullptr) {
        // Mode and clear colour are saved only when a camera exists; Close restores whatever was
        // saved.
        m_SavedMode = gCamera->GetMode();
        gCamera->SetMode(CCamera::kFree);
        m_SavedClearColour = gCamera->m_ClearColour;
        gCamera->m_ClearColour = kWhiteClear;
    }
    CInput::GetInstance()->SetDirectInput(false);
}

void CHud::Close() {
    m_State = kClosed;
    gPaused = false;
    if (gCamera != nullptr) {
        gCamera->SetMode(m_SavedMode);
        gCamera->m_ClearColour = m_SavedClearColour;
    }
    CInput::GetInstance()->SetDirectInput(true);
}

void CHud::Update(float timeStep) {
    // Only the first call after construction opens the panel. After Close the state is kClosed, so
    // it never reopens.
    if (m_State == kNotShown) Open();
    if (m_State != kOpen) return;
    CInput* input = CInput::GetInstance();
    if (input->m_LeftButton != 0 && gCamera != nullptr) {
        const float x = input->m_PointerX;
        const float y = input->m_PointerY;
        const float h = static_cast<float>(gCamera->RasterHeight());
        // This is the same scroll column as in BuildHudLayout, so clicks are tested against the x
        // range the buttons are drawn in.
        const float e = static_cast<float>(gCamera->RasterWidth()) / 2.0f + 300.0f - 16.0f;
        const float d = timeStep * kScrollSpeed;
        const bool inColumn = e < x && x < e + kHudButton;
        // The down button spans y from h−64 to h−32. It scrolls only while the last Render left
        // room below the thumb; for example, a time step of 0.02 moves 2 pixels.
        if (inColumn && h - 64.0f < y && y < h - 32.0f && m_Room > 0) m_ScrollOffset += d;
        // The up button spans kHudTop to kHudTrackTop. The offset drops by d but never below 0.
        if (inColumn && kHudTop < y && y < kHudTrackTop) m_ScrollOffset = d < m_ScrollOffset ? m_ScrollOffset - d : 0.0f;
    }
    // Fire is checked after scrolling, so the closing frame still scrolls.
    if (input->m_Fire != 0) Close();
}

void CHud::Render() {
    if (m_State != kOpen || gCamera == nullptr) return;
    QfDeviceBlock& device = QfEngine->deviceBlock;
    SHudLayout layout;
    BuildHudLayout(static_cast<float>(gCamera->RasterWidth()), static_cast<float>(gCamera->RasterHeight()),
                   static_cast<float>(m_TextHeight), m_ScrollOffset, device.zBufferNear, gCamera->NearPlane(),
                   &layout);
    // Kept for the next Update's down-button test.
    m_Room = layout.room;
    device.renderStateSet(qfRSVERTEXALPHAENABLE, Value(1));
    // Depth test and write are off so each quad draws over the last in array order; both are
    // switched back on at the end.
    device.renderStateSet(qfRSZTESTENABLE, Value(0));
    device.renderStateSet(qfRSZWRITEENABLE, Value(0));
    device.renderStateSet(qfRSTEXTUREADDRESS, Value(kAddressClamp));
    device.renderStateSet(qfRSTEXTUREFILTER, Value(kFilterPoint));
    // No texture is bound at the start, so the background quad, index 0, is drawn untextured.
    device.renderStateSet(qfRSTEXTURERASTER, nullptr);
    for (int i = 0; i < kHudQuadCount; ++i) {
        const int t = kQuadTexture[i];
        // A missing picture leaves the binding as it was.
        if (t < 0 && i > 0) device.renderStateSet(qfRSTEXTURERASTER, nullptr);
        if (t >= 0 && m_Textures[t] != nullptr) device.renderStateSet(qfRSTEXTURERASTER, m_Textures[t]->raster);
        SHudQuad& quad = layout.quads[i];
        // Each quad is two triangles drawn from its four vertices and six indices.
        device.im2DIndexedPrimitive(kTriangleList, quad.vertices, 4, quad.indices, 6);
    }
    device.renderStateSet(qfRSZTESTENABLE, Value(1));
    device.renderStateSet(qfRSZWRITEENABLE, Value(1));
}
