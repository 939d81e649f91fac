// The framework camera: its graphics camera, the mode machine's keys, the
// per-world copies, picking and the overlay.
#include "framework/camera/camera.h"

#include <cmath>

#include "framework/font/font.h"
#include "framework/application/framework_globals.h"
#include "framework/geometry/geometry_helpers.h"
#include "framework/input/input.h"
#include "framework/models/model.h"
#include "framework/world/game_world.h"
#include "graphics/core/cameras/camera.h"
#include "graphics/core/engine/engine_instance.h"
#include "graphics/core/frames/frame.h"
#include "graphics/core/images/image_format.h"
#include "graphics/core/rasters/raster.h"
#include "graphics/core/driver/render_state.h"
#include "graphics/core/textures/texture.h"
#include "graphics/plugins/scene/camera_pixel_ray.h"
#include "graphics/shared/skel/win/skeleton.h"

namespace {

// Where the camera starts: above the level's middle, turned half round.
constexpr QfVector3 kStartPosition{7.46f, 8.72f, -2.64f};
// Degrees about the world up axis, which Create combines with the start translation rather than
// letting it replace it.
constexpr float kStartTurn = 180.0f;
// Follow limits when the configuration gives none (degrees, world units).
constexpr float kDefaultFollowMinAngle = 0.0f;
constexpr float kDefaultFollowMaxAngle = 89.0f;
constexpr float kDefaultFollowMinDistance = 1.0f;
constexpr float kDefaultFollowMaxDistance = 30.0f;
constexpr float kDefaultFollowDistance = 6.0f;
// The view window of a 90-degree field of view and the 4:3 aspect.
constexpr float kViewWidth = 1.0f;
// Width over height of 4:3; Resize hands this and kViewWidth to SkelCameraResize with each new
// client rectangle.
constexpr float kAspectRatio = 1.3333334f;
constexpr std::int32_t kClearFrameAndDepth = 3;
constexpr std::int32_t kTriangleList = 3;
constexpr QfVector2 kFixedNamePosition{0.025f, 0.82f};
constexpr float kFixedNameHeight = 0.04f;

// Render states take their values as pointers, so integer states such as the depth switches pass
// through this cast.
void* Value(std::intptr_t value) { return reinterpret_cast<void*>(value); }

}  // namespace

// Angles are kept as given but distances follow the world scale: with worldScale 2 the follow
// range is 2..60 units and the start distance 12.
CCamera::CCamera(float worldScale)
    : m_WorldScale(worldScale),
      m_FollowMinAngle(kDefaultFollowMinAngle),
      m_FollowMaxAngle(kDefaultFollowMaxAngle),
      m_FollowMinDistance(kDefaultFollowMinDistance * worldScale),
      m_FollowMaxDistance(kDefaultFollowMaxDistance * worldScale),
      m_FollowDistance(kDefaultFollowDistance * worldScale),
      m_Path(new CCameraPath()) {}

// Members not listed keep their in-class defaults, so the copy has no path, target, fixed cameras
// or marker texture and has the default sequence; m_IsCopy makes Destroy release only the clone.
CCamera::CCamera(const CCamera& framework)
    : IXmlElementHandler(),
      IInputView(),
      m_WorldScale(framework.m_WorldScale),
      m_FollowMinAngle(framework.m_FollowMinAngle),
      m_FollowMaxAngle(framework.m_FollowMaxAngle),
      m_FollowMinDistance(framework.m_FollowMinDistance),
      m_FollowMaxDistance(framework.m_FollowMaxDistance),
      m_NearPlane(framework.m_NearPlane),
      m_FarPlane(framework.m_FarPlane),
      m_FollowPitch(framework.m_FollowPitch),
      m_FollowDistance(framework.m_FollowDistance),
      m_Mode(framework.m_Mode),
      m_PreviousMode(framework.m_PreviousMode),
      m_IsCopy(true) {
    // Without a framework graphics camera the copy stays empty, and SyncFrom, Clear and LookAt
    // then do nothing.
    if (framework.m_Camera != nullptr) m_Camera = QfCameraClone(framework.m_Camera);
}

CCamera::~CCamera() { Destroy(); }

int CCamera::Create(int width, int height, int withDepth) {
    // A failure here returns before anything else is made; a later failure (the texture) keeps the
    // camera, which Destroy releases.
    m_Camera = SkelCameraCreate(width, height, withDepth);
    if (m_Camera == nullptr) return 0;
    QfCameraSetNearClipPlane(m_Camera, m_NearPlane);
    QfCameraSetFarClipPlane(m_Camera, m_FarPlane);
    QfFrame* frame = GetFrame();
    QfFrameTranslate(frame, &kStartPosition, qfCOMBINEREPLACE);
    const QfVector3 up{0.0f, 1.0f, 0.0f};
    QfFrameRotate(frame, &up, kStartTurn, qfCOMBINEPRECONCAT);

    char* path = SkelMakeNativePath("MODELS/TEXTURES/");
    QfImageSetPath(path != nullptr ? path : "MODELS/TEXTURES/");
    SkelFreeNativePath(path);
    m_MarkerTexture = QfTextureRead("TARGET.BMP", nullptr);
    if (m_MarkerTexture == nullptr) {
        ShowErrorMessage("Texture not found : 'TARGET.BMP'");
        return 0;
    }
    // The marker quad depends on the raster size, so it is built only once the camera exists, and
    // again on each Resize.
    BuildMarkerQuad();
    if (m_Path != nullptr) m_Path->Load();
    return 1;
}

int CCamera::Destroy() {
    // A copy releases just its clone through QfCameraDestroy; SkelCameraDestroy is kept for the
    // framework camera, which made its frame and rasters in Create.
    if (m_IsCopy) {
        // The clone shares the framework camera's frame and rasters.
        if (m_Camera != nullptr) QfCameraDestroy(m_Camera);
        m_Camera = nullptr;
        return 1;
    }
    if (m_Camera != nullptr) SkelCameraDestroy(m_Camera);
    m_Camera = nullptr;
    if (m_MarkerTexture != nullptr) QfTextureDestroy(m_MarkerTexture);
    m_MarkerTexture = nullptr;
    if (m_Path != nullptr) {
        m_Path->Release();
        delete m_Path;
    }
    m_Path = nullptr;
    // Fixed viewpoint frames are owned here; zeroing the counts leaves NextFixedCamera and the
    // overlay's name with nothing to show.
    for (int i = 0; i < m_FixedCount; ++i) {
        if (m_Fixed[i].frame != nullptr) QfFrameDestroy(m_Fixed[i].frame);
        m_Fixed[i].frame = nullptr;
    }
    m_FixedCount = 0;
    m_FixedIndex = 0;
    return 1;
}

QfFrame* CCamera::GetFrame() const {
    return m_Camera != nullptr ? QfObjectGetFrame(&m_Camera->object) : nullptr;
}

// 0 without a camera or raster, which puts the marker quad at the raster origin.
int CCamera::RasterWidth() const {
    return m_Camera != nullptr && m_Camera->frameBuffer != nullptr ? m_Camera->frameBuffer->width : 0;
}

int CCamera::RasterHeight() const {
    return m_Camera != nullptr && m_Camera->frameBuffer != nullptr ? m_Camera->frameBuffer->height : 0;
}

bool CCamera::SetTarget(CModel* model) {
    m_Target = model;
    // A null model counts as not hidden, so the answer is false.
    m_TargetWasHidden = model != nullptr && !model->IsVisible();
    return m_TargetWasHidden;
}

void CCamera::NextMode() {
    // Each entry is tried once: a sequence of Fixed entries alone, with no
    // fixed camera, leaves the mode (and the index) as they were.
    for (int tries = 0; tries < m_SequenceCount; ++tries) {
        // Example: sequence Follow, FPS, Free, Fixed at index 2 with no fixed camera moves to
        // index 3, skips Fixed, and settles on Follow at index 0; a count of 0 runs no iteration,
        // so there is no modulo by zero.
        m_SequenceIndex = (m_SequenceIndex + 1) % m_SequenceCount;
        const std::int32_t mode = m_Sequence[m_SequenceIndex];
        if (mode == kFixed && m_FixedCount == 0) continue;
        m_Mode = mode;
        return;
    }
}

void CCamera::NextFixedCamera() {
    // The guard keeps the modulo off zero; with three cameras the index runs 0, 1, 2, 0.
    if (m_FixedCount <= 0) return;
    m_FixedIndex = (m_FixedIndex + 1) % m_FixedCount;
    m_Mode = kFixed;
}

void CCamera::Resize(SkelRectangle* rectangle) {
    SkelCameraResize(m_Camera, rectangle, kViewWidth, kAspectRatio);
    BuildMarkerQuad();
}

void CCamera::Clear() {
    if (m_Camera != nullptr) QfCameraClear(m_Camera, &m_ClearColour, kClearFrameAndDepth);
}

int CCamera::BeginUpdate() { return m_Camera != nullptr && QfCameraBeginUpdate(m_Camera) != nullptr ? 1 : 0; }

void CCamera::EndUpdate() {
    if (m_Camera != nullptr) QfCameraEndUpdate(m_Camera);
}

void CCamera::ShowRaster() { SkelCameraShowRaster(m_Camera); }

void CCamera::SyncFrom(const CCamera* framework) {
    if (framework == nullptr || m_Camera == nullptr || framework->m_Camera == nullptr) return;
    const QfCamera* from = framework->m_Camera;
    QfCameraSetNearClipPlane(m_Camera, from->nearPlane);
    QfCameraSetFarClipPlane(m_Camera, from->farPlane);
    m_Camera->fogPlane = from->fogPlane;
    QfFrame* frame = QfObjectGetFrame(&from->object);
    // The copy takes the framework camera's frame itself, so moving gCamera moves every synced
    // copy; the frame is set only when it differs.
    if (QfObjectGetFrame(&m_Camera->object) != frame) QfObjectSetFrame(&m_Camera->object, frame);
    QfCameraSetProjection(m_Camera, from->projection);
    QfCameraSetViewOffset(m_Camera, &from->viewOffset);
    QfCameraSetViewWindow(m_Camera, &from->viewWindow);
}

bool CCamera::PickUnderPointer(QfVector3* point, QfVector3* normal, CModel** model) {
    if (m_Camera == nullptr || gWorld == nullptr) return false;
    const CInput* input = CInput::GetInstance();
    // The input's pointer position is turned into a segment through that pixel.
    const QfVector2 pixel{input->m_PointerX, input->m_PointerY};
    QfLine line;
    if (QfCameraCalcPixelRay(m_Camera, &line, &pixel) == nullptr) return false;
    float fraction = 0.0f;
    QfVector3 hitNormal{0.0f, 0.0f, 0.0f};
    CModel* hitModel = nullptr;
    if (!gWorld->IntersectSegment(line.start, line.end, true, &fraction, &hitNormal, &hitModel)) return false;
    if (model != nullptr) *model = hitModel;
    // The hit lies at the returned fraction along the segment: start (0,0,0), end (0,0,-100) and
    // fraction 0.25 give (0,0,-25); it is stored even when every output is null, and a miss leaves
    // the last pick as it was.
    m_LastPickPoint = QfVector3{line.start.x + fraction * (line.end.x - line.start.x),
                                line.start.y + fraction * (line.end.y - line.start.y),
                                line.start.z + fraction * (line.end.z - line.start.z)};
    m_LastPickNormal = hitNormal;
    if (point != nullptr) *point = m_LastPickPoint;
    if (normal != nullptr) *normal = hitNormal;
    return true;
}

void CCamera::BuildMarkerQuad() {
    const int w = RasterWidth();
    const int h = RasterHeight();
    // The centre is cut to whole pixels: 640 x 480 gives (320, 240), and a width of 641 gives
    // 320.5 cut to 320.
    const float cx = static_cast<float>(static_cast<int>(static_cast<float>(w) * 0.5f));
    const float cy = static_cast<float>(static_cast<int>(static_cast<float>(h) * 0.5f));
    const float z = QfEngine != nullptr ? QfEngine->deviceBlock.zBufferNear : 0.0f;
    const float rhw = m_NearPlane - 0.1f;
    const std::uint32_t white = 0xFFFFFFFFu;
    // The quad reaches one pixel on each side of the centre with the whole texture over it: 0
    // top-left, 1 bottom-right, 2 bottom-left, 3 top-right.
    m_MarkerVertices[0] = QfIm2DVertex{cx - 1.0f, cy - 1.0f, z, rhw, white, 0.0f, 0.0f};
    m_MarkerVertices[1] = QfIm2DVertex{cx + 1.0f, cy + 1.0f, z, rhw, white, 1.0f, 1.0f};
    m_MarkerVertices[2] = QfIm2DVertex{cx - 1.0f, cy + 1.0f, z, rhw, white, 0.0f, 1.0f};
    m_MarkerVertices[3] = QfIm2DVertex{cx + 1.0f, cy - 1.0f, z, rhw, white, 1.0f, 0.0f};
    // Two triangles share the 0-1 diagonal: 2, 1, 0 is the lower-left half and 1, 3, 0 the
    // upper-right.
    const std::uint16_t indices[6] = {2, 1, 0, 1, 3, 0};
    for (int i = 0; i < 6; ++i) m_MarkerIndices[i] = indices[i];
}

void CCamera::RenderOverlay() {
    if (gPaused) return;
    // The name is printed only when the index is in range and a font exists.
    if (m_Mode == kFixed && m_FixedIndex < m_FixedCount && gFont != nullptr) {
        QfVector2 position = kFixedNamePosition;
        gFont->Print(m_Fixed[m_FixedIndex].name, &position, kFixedNameHeight);
    }
    if (m_Mode == kFps) {
        QfDeviceBlock& device = QfEngine->deviceBlock;
        // Depth test and write are off so the marker draws over the scene without touching depth;
        // both are then set to on, not back to any earlier value.
        device.renderStateSet(qfRSZTESTENABLE, Value(0));
        device.renderStateSet(qfRSZWRITEENABLE, Value(0));
        device.renderStateSet(qfRSTEXTURERASTER, m_MarkerTexture != nullptr ? m_MarkerTexture->raster : nullptr);
        device.im2DIndexedPrimitive(kTriangleList, m_MarkerVertices, 4, m_MarkerIndices, 6);
        device.renderStateSet(qfRSZTESTENABLE, Value(1));
        device.renderStateSet(qfRSZWRITEENABLE, Value(1));
    }
}

void CCamera::LookAt(const QfVector3* position, const QfVector3* target) {
    // Nothing moves while there is no graphics camera.
    if (QfFrame* frame = GetFrame()) FrameLookAt(frame, position, target);
}
