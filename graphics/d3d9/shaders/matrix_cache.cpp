// The matrix cache of the vertex-shader constants: the world matrix, its
// inverses and the camera's view x projection, each computed at most once.
#include <cmath>
#include <cstring>

#include "graphics/d3d9/state/state_cache.h"
#include "graphics/d3d9/shaders/vertex_shader_constants.h"

namespace {

// One global instance holds the world matrix and everything derived from it. The inverse and
// ortho-inverse each have a valid flag that QfD3D9WorldMatrixSet clears, so each is computed at
// most once per world matrix. The view-projection product is checked differently: against stored
// copies of the device view and projection transforms.
struct MatrixCache {
    bool hasWorld;
    QfMatrix engine;      // as given, for its flags
    D3DXMATRIX world;
    bool inverseValid;
    D3DXMATRIX inverse;
    bool orthoValid;
    D3DXMATRIX orthoInverse;  // for directions
    bool viewProjectionValid;
    // These are compared byte by byte with the device transforms on each request, so any bit
    // change in either transform rebuilds the product.
    D3DMATRIX view, projection;  // what the product was made from
    D3DXMATRIX viewProjection;
};

MatrixCache gMatrices;

// The engine's right, up, at and pos become rows 0 to 3, with a w column of (0, 0, 0, 1). So pos
// lands in the translation row of a row-vector matrix.
D3DXMATRIX Widen(const QfMatrix& m) {
    D3DXMATRIX d;
    const QfVector3* rows[4] = {&m.right, &m.up, &m.at, &m.pos};
    for (int r = 0; r < 4; ++r) {
        d.m[r][0] = rows[r]->x;
        d.m[r][1] = rows[r]->y;
        d.m[r][2] = rows[r]->z;
        d.m[r][3] = r == 3 ? 1.0f : 0.0f;
    }
    return d;
}

D3DXMATRIX Identity() {
    D3DXMATRIX d;
    for (int i = 0; i < 4; ++i) d.m[i][i] = 1.0f;
    return d;
}

// Having no world matrix counts as identity, so every derived matrix and every light transform
// then passes data through unchanged.
bool IsIdentity() { return !gMatrices.hasWorld || (gMatrices.engine.flags & qfMATRIXIDENTITY); }
// Every bit of qfMATRIXORTHONORMAL must be set, not just one of them.
bool IsRigid() { return (gMatrices.engine.flags & qfMATRIXORTHONORMAL) == qfMATRIXORTHONORMAL; }

const D3DXMATRIX& ViewProjection() {
    D3DMATRIX view{}, projection{};
    QfD3D9TransformGet(D3DTS_VIEW, &view);
    QfD3D9TransformGet(D3DTS_PROJECTION, &projection);
    MatrixCache& c = gMatrices;
    if (!c.viewProjectionValid || std::memcmp(&view, &c.view, sizeof view) != 0 ||
        std::memcmp(&projection, &c.projection, sizeof projection) != 0) {
        c.view = view;
        c.projection = projection;
        const D3DXMATRIX v(view), p(projection);
        // With row vectors, view comes first and projection second, so a point is transformed by
        // view and then by projection.
        D3DXMatrixMultiply(&c.viewProjection, &v, &p);
        c.viewProjectionValid = true;
    }
    return c.viewProjection;
}

// Three cases are tried in order of cost: identity, then the rigid transpose-based inverse, then a
// general inversion of the engine matrix.
const D3DXMATRIX& Inverse() {
    MatrixCache& c = gMatrices;
    if (c.inverseValid) return c.inverse;
    if (IsIdentity()) {
        c.inverse = Identity();
    } else if (IsRigid()) {
        QfD3D9MatrixInvertRigid(&c.inverse, &c.engine);
    } else {
        QfMatrix inverse;
        // A singular world has no inverse: light data stays as given.
        c.inverse = QfMatrixInvertGeneral(&inverse, &c.engine) != nullptr ? Widen(inverse) : Identity();
    }
    c.inverseValid = true;
    return c.inverse;
}

// Used for directions. In the general case the inverse is orthonormalized, and if inversion or
// orthonormalizing fails the result falls back to identity.
const D3DXMATRIX& OrthoInverse() {
    MatrixCache& c = gMatrices;
    if (c.orthoValid) return c.orthoInverse;
    if (IsIdentity()) {
        c.orthoInverse = Identity();
    } else if (IsRigid()) {
        QfD3D9MatrixInvertRigid(&c.orthoInverse, &c.engine);
    } else {
        QfMatrix inverse, ortho;
        if (QfMatrixInvertGeneral(&inverse, &c.engine) != nullptr && QfMatrixOrthonormalize(&ortho, &inverse) != nullptr) {
            c.orthoInverse = Widen(ortho);
        } else {
            c.orthoInverse = Identity();
        }
    }
    c.orthoValid = true;
    return c.orthoInverse;
}

}  // namespace

// A null matrix clears only hasWorld and leaves engine and world stale. IsIdentity tests hasWorld
// first, so the stale values are not used there. The view-projection product is left valid.
void QfD3D9WorldMatrixSet(const QfMatrix* matrix) {
    MatrixCache& c = gMatrices;
    c.hasWorld = matrix != nullptr;
    if (matrix != nullptr) {
        c.engine = *matrix;
        c.world = Widen(*matrix);
    }
    c.inverseValid = false;
    c.orthoValid = false;
}

void QfD3D9WorldViewProjectionGet(D3DXMATRIX* out) {
    const D3DXMATRIX& vp = ViewProjection();
    if (gMatrices.hasWorld) {
        // The product is transposed, so each column of world x view x projection fills one of the
        // four registers.
        D3DXMatrixMultiplyTranspose(out, &gMatrices.world, &vp);
    } else {
        D3DXMatrixTranspose(out, &vp);
    }
}

void QfD3D9InverseWorldMatrixGet(D3DXMATRIX* out) { *out = Inverse(); }

void QfD3D9MatrixInvertRigid(D3DXMATRIX* out, const QfMatrix* m) {
    const QfVector3* axes[3] = {&m->right, &m->up, &m->at};
    D3DXMATRIX d;
    for (int r = 0; r < 3; ++r) {
        d.m[0][r] = axes[r]->x;
        d.m[1][r] = axes[r]->y;
        d.m[2][r] = axes[r]->z;
        // The translation of row r is minus the dot product of pos with axis r. For example,
        // identity axes with pos (1, 2, 3) give (-1, -2, -3).
        d.m[3][r] = -(m->pos.x * axes[r]->x + m->pos.y * axes[r]->y + m->pos.z * axes[r]->z);
    }
    d.m[3][3] = 1.0f;
    *out = d;
}

void QfD3D9LightDirectionToObject(const QfVector3* direction, D3DXVECTOR3* out) {
    const D3DXVECTOR3 in(direction->x, direction->y, direction->z);
    if (IsIdentity()) {
        *out = in;
        return;
    }
    D3DXVec3TransformNormal(out, &in, &OrthoInverse());
}

void QfD3D9LightPositionToObject(const QfVector3* position, D3DXVECTOR3* out) {
    const D3DXVECTOR3 in(position->x, position->y, position->z);
    if (IsIdentity()) {
        *out = in;
        return;
    }
    // TransformCoord divides by w. The inverse's last column is (0, 0, 0, 1) for identity and the
    // rigid inverse.
    D3DXVec3TransformCoord(out, &in, &Inverse());
}

// Under a scaling world matrix object-space distances are world distances
// times the inverse's scale: the radius takes the length of a unit diagonal
// through the inverse.
void QfD3D9LightRadiusToObject(float radius, float* out) {
    // A rigid matrix has no scale, so the radius stays as given.
    if (IsIdentity() || IsRigid()) {
        *out = radius;
        return;
    }
    // This is a unit vector with 1/sqrt(3) per axis. With a world scale of 2 the inverse halves
    // it, so a radius of 10 becomes 5.
    const D3DXVECTOR3 diagonal(0.57735026f, 0.57735026f, 0.57735026f);
    D3DXVECTOR3 scaled;
    D3DXVec3TransformNormal(&scaled, &diagonal, &Inverse());
    *out = radius * std::sqrt(scaled.x * scaled.x + scaled.y * scaled.y + scaled.z * scaled.z);
}
