/*
 * Reads a laser beam's points and timings, runs its on and off timer on each update, and draws it
 * while it is on. BuildVertices builds a frame around the beam axis and hands it to the shared
 * crossed-quad builder; Render sends the result to the translucent triangle routine.
 */
#include "framework/lasers/laser_beam.h"

#include <cmath>

#include "framework/geometry/geometry_helpers.h"
#include "framework/lasers/beam_drawing.h"
#include "graphics/core/maths/vector_ops.h"

namespace {

constexpr std::uint32_t kBeamColour = PackColour(255, 0, 0, 192);

bool Unit(QfVector3* v) {
    const float length = std::sqrt(QfV3Dot(*v, *v));
    // The negated test also rejects a NaN length, so only a finite, positive length is divided by.
    if (!(length > 0.0f)) return false;
    *v = QfV3Scale(*v, 1.0f / length);
    return true;
}

}  // namespace

bool CLaserBeam::StartElement(const char*, const char** attributes) {
    static const char* const kPrefixes[4] = {"p1", "p2", "pw1", "pw2"};
    QfVector3* points[4] = {&m_P1, &m_P2, &m_Pw1, &m_Pw2};
    for (int i = 0; i < 4; ++i) {
        // Attributes come three per point, in the order p1, p2, pw1, pw2, so the timings start at
        // index 12.
        if (!ReadPointAttributes("LaserBeam", attributes, 3 * i, kPrefixes[i], points[i])) return false;
    }
    // startTime seeds m_Timer, which shifts this beam's cycle against other beams.
    const SFloatAttribute times[] = {{"timeOn", &m_TimeOn}, {"timeOff", &m_TimeOff}, {"startTime", &m_Timer}};
    return ReadFloatAttributes("LaserBeam", attributes, 12, times, 3);
}

void CLaserBeam::Update(float timeStep) {
    m_Timer += timeStep;
    // The timer is reset to 0 and not reduced by the limit. For example, with timeOn 2, timeOff 1
    // and startTime 0, the beam is off for the first second, then on for 2 seconds, then off for
    // 1, and so on.
    if (m_On && m_Timer > m_TimeOn) {
        m_On = false;
        m_Timer = 0.0f;
    }
    if (!m_On && m_Timer > m_TimeOff) {
        m_On = true;
        m_Timer = 0.0f;
    }
}

bool CLaserBeam::BuildVertices(QfIm3DVertex vertices[12]) const {
    QfVector3 d = QfV3Sub(m_P2, m_P1);
    // The length is taken before d is normalised, so it is the full p1 to p2 distance.
    const float length = std::sqrt(QfV3Dot(d, d));
    if (!Unit(&d)) return false;
    // A vertical beam has no side across the up axis: take x instead.
    QfVector3 s = QfV3Cross(QfVector3{0.0f, 1.0f, 0.0f}, d);
    if (!Unit(&s)) s = QfVector3{1.0f, 0.0f, 0.0f};
    // r completes the frame. For a beam along +x, s = up × d = (0,0,-1) and r = d × s = (0,1,0).
    QfVector3 r = QfV3Cross(d, s);
    Unit(&r);
    BuildCrossedQuads(vertices, &m_P1, &d, &r, &s, length, kLaserHalfWidth, 1.0f);
    for (int i = 0; i < 12; ++i) vertices[i].colour = kBeamColour;
    return true;
}

void CLaserBeam::Render() {
    if (!m_On) return;
    QfIm3DVertex vertices[12] = {};
    if (BuildVertices(vertices)) DrawTranslucentTriangles(vertices, 12);
}
