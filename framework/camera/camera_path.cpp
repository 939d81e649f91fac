// The Path mode's spline.
#include "framework/camera/camera_path.h"

#include "graphics/plugins/spline/spline.h"

namespace {

// The spline plug-in's eased evaluation.
constexpr std::int32_t kEasedMode = 11;

}  // namespace

int CCameraPath::Load() {
    // The file is read only once, and 1 comes back even when it is missing.
    if (m_Spline == nullptr) m_Spline = QfSplineReadFile(kFileName);
    return 1;
}

bool CCameraPath::Evaluate(float t, QfVector3* position, QfVector3* direction) const {
    if (m_Spline == nullptr) return false;
    return QfSplineEvaluate(m_Spline, kEasedMode, t, position, direction) != nullptr;
}

void CCameraPath::Release() {
    if (m_Spline != nullptr) QfSplineDestroy(m_Spline);
    // Clearing the pointer lets the destructor's Release follow an explicit one without destroying
    // the spline twice.
    m_Spline = nullptr;
}
