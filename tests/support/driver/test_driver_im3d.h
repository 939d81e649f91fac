#pragma once
// Immediate-mode 3D nodes of the headless test driver: "ImmInstance.ovx"
// keeps the batch it is given, "nodeD3D9SubmitNoLight.ovx" records every
// draw (the batch's vertices, flags and matrix with the render call's type
// and indices, copied) instead of drawing.
#include <cstdint>
#include <vector>

#include "graphics/core/immediate/im3d.h"
#include "graphics/core/maths/matrix.h"

struct QfTestDriverIm3DDraw {
    int32_t primitiveType;
    uint32_t flags;
    bool hasMatrix;
    QfMatrix matrix;
    std::vector<QfIm3DVertex> vertices;
    bool indexed;
    std::vector<uint16_t> indices;
    int32_t count;  // index count, or vertex count when not indexed
};

struct QfTestDriverIm3DState {
    int32_t opens = 0;
    int32_t closes = 0;
    int32_t instanceCalls = 0;
    const QfIm3DBatch* batch = nullptr;  // what the instance node last kept
    std::vector<QfTestDriverIm3DDraw> draws;
    bool record = true;        // false: submits only count, copying nothing
    int32_t submitCalls = 0;
    bool refuseOpen = false;
    bool refuseInstance = false;  // the instance body answers 0
    bool refuseSubmit = false;    // the submit body answers 0
};

// Reset by QfTestDriverReset.
QfTestDriverIm3DState& QfTestDriverIm3D();
