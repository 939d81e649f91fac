// The framework's camera controller (gCamera): owns the graphics camera the
// frame is rendered into and moves it in one of five modes (Free, Follow,
// FPS, Path, Fixed), cycled through a configured switch sequence (C key)
// and a list of fixed viewpoints (Tab). It reads the "Camera" section of the
// configuration, turns the mouse pointer into a world point (picking), and
// draws the FPS aiming marker and the fixed viewpoint's name. The game world
// keeps one copy per graphics world (copy constructor), brought in line with
// gCamera before each world is drawn (SyncFrom) and never moved itself.
//
// Follow and FPS need a target model; without one they leave the frame where
// it is. An empty path (no spline file) ends in FPS at once.
#pragma once

#include <cstdint>

#include "framework/camera/camera_path.h"
#include "framework/input/input_view.h"
#include "framework/config/xml_element_handler.h"
#include "graphics/core/maths/colour.h"
#include "graphics/core/immediate/im2d_vertex.h"
#include "graphics/core/maths/vector.h"

struct QfCamera;
struct QfFrame;
struct QfTexture;
struct SkelRectangle;
class CModel;

class CCamera : public IXmlElementHandler, public IInputView {
public:
    enum EMode : std::int32_t { kNone = 0, kFree = 1, kFollow = 2, kFps = 3, kPath = 4, kFixed = 5 };
    static constexpr int kMaxSequence = 8;
    static constexpr int kMaxFixedCameras = 16;
    static constexpr int kNameLength = 64;

    // The defaults (Free mode, sequence Follow, FPS, Free, Fixed, follow
    // limits 0..89 degrees and 1..30 world units, scaled); no graphics
    // camera yet.
    explicit CCamera(float worldScale);
    // The per-world copy: a clone of the framework camera's graphics camera
    // with its mode, Follow pitch and distance, scale and planes.
    CCamera(const CCamera& framework);
    CCamera& operator=(const CCamera&) = delete;
    ~CCamera() override;

    // "Camera" section.
    bool StartElement(const char* name, const char** attributes) override;
    bool EndElement(const char* name) override;

    // Makes the graphics camera at the client size, places it, reads the
    // marker picture "TARGET.BMP" (message and 0 without it), builds the
    // marker quad and loads the path. 1 or 0.
    int Create(int width, int height, int withDepth);
    // Releases the graphics camera, the marker texture and the path; 1.
    int Destroy();

    // The model Follow and FPS look from; answers whether it was hidden.
    bool SetTarget(CModel* model);
    CModel* GetTarget() const { return m_Target; }
    // The current mode's update (once per frame, also while paused).
    void Update(float timeStep);
    // The next entry of the switch sequence (Fixed skipped while there is
    // no fixed camera; a sequence of Fixed alone then keeps the mode).
    void NextMode();
    // The next fixed camera (and Fixed mode), when there is one.
    void NextFixedCamera();
    void Resize(SkelRectangle* rectangle);
    void Clear();
    int BeginUpdate();
    void EndUpdate();
    void ShowRaster();
    // A per-world copy takes the framework camera's planes, frame,
    // projection and view window.
    void SyncFrom(const CCamera* framework);
    // The world point under the mouse pointer (graphics worlds and models
    // only, no dynamic collision shapes): its point, normal and model
    // (each output may be null). False when nothing is under it.
    bool PickUnderPointer(QfVector3* point, QfVector3* normal, CModel** model);
    // The fixed viewpoint's name and the FPS aiming marker (not while paused).
    void RenderOverlay();
    // Places the frame at position looking at target (the right axis
    // horizontal; straight up or down it is taken across the z axis).
    void LookAt(const QfVector3* position, const QfVector3* target);

    QfCamera* GetCamera() const { return m_Camera; }
    QfFrame* GetFrame() const;
    std::int32_t GetMode() const { return m_Mode; }
    void SetMode(std::int32_t mode) { m_Mode = mode; }
    std::int32_t GetPreviousMode() const { return m_PreviousMode; }

    // What the input reads of it.
    int RasterWidth() const override;
    int RasterHeight() const override;
    int CameraMode() const override { return m_Mode; }
    float NearPlane() const override { return m_NearPlane; }

    // Fields in order (public for the frame loop's and tests' reading).
    float m_WorldScale;
    float m_FollowMinAngle = 0.0f;
    float m_FollowMaxAngle = 89.0f;
    float m_FollowMinDistance;
    float m_FollowMaxDistance;
    float m_NearPlane = 0.1f;
    float m_FarPlane = 3000.0f;
    float m_FieldOfView = 0.0f;
    std::int32_t m_Sequence[kMaxSequence] = {kFollow, kFps, kFree, kFixed};
    std::int32_t m_SequenceCount = 4;
    std::int32_t m_SequenceIndex = 0;
    QfCamera* m_Camera = nullptr;
    QfRGBA m_ClearColour = {88, 88, 110, 0};
    float m_FpsPitch = 0.0f;
    float m_FreePitch = 0.0f;
    CModel* m_Target = nullptr;
    bool m_TargetWasHidden = false;
    float m_FollowYaw = 0.0f;
    float m_FollowPitch = 40.0f;
    float m_FollowDistance;
    CCameraPath* m_Path = nullptr;
    float m_PathParameter = 0.0f;
    struct SFixedCamera {
        QfFrame* frame;
        char name[kNameLength];
    };
    SFixedCamera m_Fixed[kMaxFixedCameras] = {};
    std::int32_t m_FixedCount = 0;
    std::int32_t m_FixedIndex = 0;
    char m_ScratchName[kNameLength] = {};
    QfVector3 m_ScratchPosition = {};
    QfVector3 m_ScratchTarget = {};
    std::int32_t m_Mode = kFree;
    std::int32_t m_PreviousMode = kNone;
    bool m_InFree = false;
    bool m_InFixed = false;
    bool m_InSequence = false;
    QfVector3 m_LastPickPoint = {};
    QfVector3 m_LastPickNormal = {};
    QfTexture* m_MarkerTexture = nullptr;
    std::uint16_t m_MarkerIndices[6] = {};
    QfIm2DVertex m_MarkerVertices[4] = {};
    // Bookkeeping: a per-world copy shares the framework camera's frame.
    bool m_IsCopy = false;
    // A sequence or a table says what is wrong once: later faulty "Mode"
    // elements of the sequence, and later fixed cameras, are refused
    // without another message.
    bool m_SequenceRefused = false;
    bool m_FixedRefused = false;

private:
    bool UpdateFree(float timeStep);
    bool UpdateFollow(float timeStep);
    bool UpdateFps(float timeStep);
    bool UpdatePath(float timeStep);
    bool UpdateFixed(float timeStep);
    void BuildMarkerQuad();
    void ShowTarget();
};
