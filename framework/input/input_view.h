// What the input needs to know of the camera that shows the game: the size
// of its frame-buffer raster (the pointer's pixel space), its mode (the FPS
// mode keeps the pointer at the centre, the FPS and Path modes draw no
// pointer) and its near plane (the pointer quad's reciprocal w). The camera
// controller (CCamera) implements it; the input reads the framework camera
// unless a test hands it another view.
#pragma once

class IInputView {
public:
    virtual ~IInputView() = default;
    virtual int RasterWidth() const = 0;
    virtual int RasterHeight() const = 0;
    virtual int CameraMode() const = 0;
    virtual float NearPlane() const = 0;
};

// Camera modes the input looks at.
constexpr int kCameraModeFps = 3;
constexpr int kCameraModePath = 4;
