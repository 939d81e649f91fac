// Engine primitive types as Direct3D's, and how many primitives a count of
// vertices or indices makes: shared by immediate-mode drawing and the world
// renderer's instanced meshes.
#include "graphics/d3d9/immediate/im2d.h"

D3DPRIMITIVETYPE QfD3D9PrimitiveTypeMap(int32_t primitiveType) {
    switch (primitiveType) {
        case 1: return D3DPT_LINELIST;
        case 2: return D3DPT_LINESTRIP;
        case 3: return D3DPT_TRIANGLELIST;
        case 4: return D3DPT_TRIANGLESTRIP;
        case 5: return D3DPT_TRIANGLEFAN;
        case 6: return D3DPT_POINTLIST;
        default: return static_cast<D3DPRIMITIVETYPE>(0);
    }
}

int32_t QfD3D9PrimitiveCount(int32_t primitiveType, int32_t count) {
    int32_t primitives = 0;
    switch (primitiveType) {
        case 1: primitives = count / 2; break;
        case 2: primitives = count - 1; break;
        case 3: primitives = count / 3; break;
        case 4:
        case 5: primitives = count - 2; break;
        default: break;
    }
    return primitives > 0 ? primitives : 0;
}
