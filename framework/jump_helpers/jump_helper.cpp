/*
 * Reads the two points of a jump helper from its XML attributes. At debug level 2 or higher it
 * draws a crossed-quad marker at each point with the shared translucent triangle routine.
 * BuildMarkers fills 24 vertices, 12 for each marker, then colours the first half with p1's colour
 * and the second half with p2's.
 */
#include "framework/jump_helpers/jump_helper.h"

#include "framework/application/framework_globals.h"
#include "framework/geometry/geometry_helpers.h"
#include "framework/lasers/beam_drawing.h"

namespace {

constexpr std::uint32_t kFromColour = 0xC0FFFFFFu;  // white, at p1
constexpr std::uint32_t kToColour = 0xC0000000u;    // black, at p2
constexpr float kMarkerLength = 1.0f;
constexpr float kMarkerHalfWidth = 0.04f;

}  // namespace

// p1 takes attributes 0 to 2 and p2 takes 3 to 5; the && stops at the first bad point, so p2 is
// then left unread.
bool CJumpHelper::StartElement(const char*, const char** attributes) {
    return ReadPointAttributes("JumpHelper", attributes, 0, "p1", &m_P1) &&
           ReadPointAttributes("JumpHelper", attributes, 3, "p2", &m_P2);
}

void CJumpHelper::BuildMarkers(QfIm3DVertex vertices[24]) const {
    const QfVector3 up{0.0f, 1.0f, 0.0f}, x{1.0f, 0.0f, 0.0f}, z{0.0f, 0.0f, 1.0f};
    BuildCrossedQuads(vertices, &m_P1, &up, &x, &z, kMarkerLength, kMarkerHalfWidth, 1.0f);
    // Each call writes twelve vertices, so the second marker starts at offset 12.
    BuildCrossedQuads(vertices + 12, &m_P2, &up, &x, &z, kMarkerLength, kMarkerHalfWidth, 1.0f);
    for (int i = 0; i < 24; ++i) vertices[i].colour = i < 12 ? kFromColour : kToColour;
}

void CJumpHelper::RenderDebug() {
    if (gDebugLevel < 2) return;
    // Zeroed, so any vertex field that neither call writes starts at zero.
    QfIm3DVertex vertices[24] = {};
    BuildMarkers(vertices);
    DrawTranslucentTriangles(vertices, 24);
}
