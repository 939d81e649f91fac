#pragma once
// The 2D toolkit: drawings mapped onto a plane at a chosen depth in front of
// a camera, through immediate-mode 3D. One toolkit per process: Qf2dOpen
// sets it up on a camera (again on another camera, reusing what it made);
// Qf2dClose releases it (engine shutdown and tests; the game never closes
// it). 2D space has its origin at one corner of the view, y upwards, and one
// unit spans the smaller of twice the view window's width and height. The
// toolkit follows its camera: a later change of the camera's view window or
// frame-buffer size (a window resize) takes effect at the next mapping.
// Brushes are in brush2d.h, paths and stroking in path2d.h.
#include <cstdint>

struct QfCamera;
struct QfMatrix;

// Memory hints and errors of the toolkit use ids 0x190 to 0x1A3.
constexpr int32_t qf2DTOOLKITID = 0x190;
constexpr int32_t qf2DPATHID = 0x1A1;
constexpr int32_t qf2DBRUSHID = 0x1A2;

// Levels of the transformation stack: the base and 31 pushes.
constexpr int32_t qf2DCTMLEVELS = 32;

// 1, or 0 (no camera kept) for a null camera or one without a frame-buffer
// raster, or when the freelists cannot be made. Resets the transformation
// stack, layer depth 1, tolerance 0.5.
int32_t Qf2dOpen(QfCamera* camera);
// Frees the freelists (with every brush and path still in them) and the
// scratch path. Safe when not open.
void Qf2dClose();

// 1, or 0 leaving the value unchanged unless it is above 0.
int32_t Qf2dSetLayerDepth(float depth);
int32_t Qf2dSetFlatteningTolerance(float tolerance);
float Qf2dGetLayerDepth();

// 1, or 0 when 31 levels are pushed already; the new top is a copy of the
// level below. Pop at the base does nothing.
int32_t Qf2dCTMPush();
void Qf2dCTMPop();
// Pre-concatenate onto the top matrix (z scale 1, z translation 0).
void Qf2dCTMScale(float sx, float sy);
void Qf2dCTMTranslate(float tx, float ty);

// The current 2D-to-world matrix (valid until the next call), or null when
// the toolkit has no camera.
const QfMatrix* Qf2dGetTransform();
// The squared flattening tolerance in path units (cached).
float Qf2dGetToleranceSquared();
