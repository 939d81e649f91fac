// The flight of the Path camera mode: one spline read from the camera path
// file, evaluated in the spline plug-in's eased mode. The spline lives as
// long as the path (the engine counts every block back at shut-down); a
// missing file leaves the path empty and Evaluate then answers false.
#pragma once

#include "graphics/core/maths/vector.h"

struct QfSpline;

class CCameraPath {
public:
    // The file the path is read from.
    static constexpr const char kFileName[] = "models\\revolution\\spline.qfs";

    // Reads the spline; 1 whatever the result.
    int Load();
    CCameraPath() = default;
    CCameraPath(const CCameraPath&) = delete;
    CCameraPath& operator=(const CCameraPath&) = delete;
    ~CCameraPath() { Release(); }

    // Destroys the spline.
    void Release();
    // Position and direction at parameter t (0 to 1); false, outputs
    // untouched, without a spline.
    bool Evaluate(float t, QfVector3* position, QfVector3* direction) const;
    bool IsEmpty() const { return m_Spline == nullptr; }

    QfSpline* m_Spline = nullptr;
};
