// The writers of particle vertices: one per component and per variant of
// its source (per particle, constant, rotated, centred), chosen once at
// creation, so that each loop over the particles tests nothing.
#include <cmath>
#include <cstring>

#include "graphics/d3d9/buffers/vertex_buffers.h"
#include "graphics/plugins/particles/particle_container_d3d9.h"

namespace {

QfParticleD3D9Context* Context(void* context) { return static_cast<QfParticleD3D9Context*>(context); }

template <typename T>
const T* Property(const QfParticleContainerData* data, int32_t array, int32_t particle) {
    const QfParticleArray& a = data->arrays[array];
    return reinterpret_cast<const T*>(static_cast<const uint8_t*>(a.data) + static_cast<size_t>(particle) * a.stride);
}

uint32_t Argb(QfRGBA c) {
    return uint32_t{c.alpha} << 24 | uint32_t{c.red} << 16 | uint32_t{c.green} << 8 | uint32_t{c.blue};
}

QfVector3 Add(QfVector3 a, QfVector3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
QfVector3 Sub(QfVector3 a, QfVector3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
QfVector3 Scale(QfVector3 a, float k) { return {a.x * k, a.y * k, a.z * k}; }

// Vertex v of the context's locked room, at the byte offset.
template <typename T>
T* At(const QfParticleD3D9Context* c, size_t vertex, int32_t offset) {
    return reinterpret_cast<T*>(c->vertices + vertex * c->d3d->stride + static_cast<size_t>(offset));
}

void Put(const QfParticleD3D9Context* c, size_t vertex, int32_t offset, const void* value, size_t bytes) {
    std::memcpy(c->vertices + vertex * c->d3d->stride + static_cast<size_t>(offset), value, bytes);
}

// The four corners of particle p, in order, as its vertices' positions.
void PutCorners(const QfParticleD3D9Context* c, int32_t p, const QfVector3 (&corners)[4]) {
    for (size_t k = 0; k < 4; ++k) *At<QfVector3>(c, 4 * static_cast<size_t>(p) + k, 0) = corners[k];
}

// Room for vertices of the current stride; without it the later writers
// do nothing and nothing is drawn.
void Lock(QfParticleD3D9Context* c, uint64_t vertices) {
    QfParticleD3D9Data* d3d = c->d3d;
    IDirect3DVertexBuffer9* buffer = nullptr;
    void* room = nullptr;
    uint32_t base = 0;
    d3d->buffer = nullptr;
    d3d->vertexCount = 0;
    c->vertices = nullptr;
    if (vertices == 0 || vertices > UINT32_MAX / d3d->stride) return;
    if (!QfD3D9DynamicVertexBufferLock(d3d->stride, static_cast<uint32_t>(vertices), &buffer, &room, &base)) {
        if (buffer && room) QfD3D9VertexBufferUnlock(buffer);
        return;
    }
    d3d->buffer = buffer;
    d3d->baseVertex = base;
    d3d->vertexCount = static_cast<uint32_t>(vertices);
    c->vertices = static_cast<uint8_t*>(room);
}

void BeginQuads(QfParticleContainerData*, void* context) {
    QfParticleD3D9Context* c = Context(context);
    Lock(c, 4 * static_cast<uint64_t>(c->count));
}

void BeginPoints(QfParticleContainerData*, void* context) {
    QfParticleD3D9Context* c = Context(context);
    Lock(c, static_cast<uint64_t>(c->count));
}

void End(QfParticleContainerData*, void* context) {
    QfParticleD3D9Context* c = Context(context);
    if (c->vertices) QfD3D9VertexBufferUnlock(c->d3d->buffer);
}

// Quad corners p - aA - bB, p + aA - bB, p + aA + bB, p - aA + bB, with the
// sizes and the rotation from the particle or the constants.
template <bool kSize, bool kRotation, bool kCentred>
void QuadPositions(QfParticleContainerData* data, void* context) {
    const QfParticleD3D9Context* c = Context(context);
    if (!c->vertices) return;
    for (int32_t p = 0; p < c->count; ++p) {
        QfVector3 centre = *Property<QfVector3>(data, qfPARTICLEARRAYPOSITION, p);
        const QfVector2 size = kSize ? *Property<QfVector2>(data, qfPARTICLEARRAYSIZE, p) : data->constSize;
        QfVector3 a = c->axisA;
        QfVector3 b = c->axisB;
        if (kRotation) {
            const float t = *Property<float>(data, qfPARTICLEARRAYROTATION2D, p);
            const float cs = std::cos(t);
            const float sn = std::sin(t);
            a = Sub(Scale(c->axisA, cs), Scale(c->axisB, sn));
            b = Add(Scale(c->axisA, sn), Scale(c->axisB, cs));
        }
        if (kCentred) centre = Add(centre, Add(Scale(a, data->constCenter.x), Scale(b, data->constCenter.y)));
        const QfVector3 ha = Scale(a, size.x * 0.5f);
        const QfVector3 hb = Scale(b, size.y * 0.5f);
        PutCorners(c, p, {Sub(Sub(centre, ha), hb), Sub(Add(centre, ha), hb), Add(Add(centre, ha), hb),
                          Add(Sub(centre, ha), hb)});
    }
}

// A particle matrix of right row R, up row U and position P: corners
// P + (R - U)/2, P - (R + U)/2, P - (R - U)/2, P + (R + U)/2; centred, P
// moves by cx R + cy U.
template <bool kCentred>
void MatrixPositions(QfParticleContainerData* data, void* context) {
    const QfParticleD3D9Context* c = Context(context);
    if (!c->vertices) return;
    for (int32_t p = 0; p < c->count; ++p) {
        const QfMatrix& m = *Property<QfMatrix>(data, qfPARTICLEARRAYMATRIX, p);
        QfVector3 centre = m.pos;
        if (kCentred) centre = Add(centre, Add(Scale(m.right, data->constCenter.x), Scale(m.up, data->constCenter.y)));
        const QfVector3 d = Scale(Sub(m.right, m.up), 0.5f);
        const QfVector3 s = Scale(Add(m.right, m.up), 0.5f);
        PutCorners(c, p, {Add(centre, d), Sub(centre, s), Sub(centre, d), Add(centre, s)});
    }
}

template <bool kCentred>
void PointPositions(QfParticleContainerData* data, void* context) {
    const QfParticleD3D9Context* c = Context(context);
    if (!c->vertices) return;
    for (int32_t p = 0; p < c->count; ++p) {
        QfVector3 v = *Property<QfVector3>(data, qfPARTICLEARRAYPOSITION, p);
        if (kCentred) {
            v.x += data->constCenter.x;
            v.y += data->constCenter.y;
        }
        *At<QfVector3>(c, static_cast<size_t>(p), 0) = v;
        if (c->d3d->sizeOffset >= 0) *At<float>(c, static_cast<size_t>(p), c->d3d->sizeOffset) = Property<QfVector2>(data, qfPARTICLEARRAYSIZE, p)->x;
    }
}

// (u0, v0, u1, v1) to the corners (u0, v1), (u1, v1), (u1, v0), (u0, v0).
void PutTwo(const QfParticleD3D9Context* c, int32_t p, const float* uv) {
    const float corners[8] = {uv[0], uv[3], uv[2], uv[3], uv[2], uv[1], uv[0], uv[1]};
    for (size_t k = 0; k < 4; ++k) Put(c, 4 * static_cast<size_t>(p) + k, c->d3d->texCoordOffset, corners + 2 * k, 8);
}

void PutFour(const QfParticleD3D9Context* c, int32_t p, const float* uv) {
    for (size_t k = 0; k < 4; ++k) Put(c, 4 * static_cast<size_t>(p) + k, c->d3d->texCoordOffset, uv + 2 * k, 8);
}

template <bool kFour, bool kConstant>
void TexCoords(QfParticleContainerData* data, void* context) {
    const QfParticleD3D9Context* c = Context(context);
    if (!c->vertices || c->d3d->texCoordOffset < 0) return;
    const int32_t array = kFour ? qfPARTICLEARRAYTEXCOORDS4 : qfPARTICLEARRAYTEXCOORDS2;
    for (int32_t p = 0; p < c->count; ++p) {
        const float* uv = kConstant ? data->constTexCoords : Property<float>(data, array, p);
        if (kFour) {
            PutFour(c, p, uv);
        } else {
            PutTwo(c, p, uv);
        }
    }
}

// The particle's colour on each of its vertices.
template <size_t kCorners>
void Colors(QfParticleContainerData* data, void* context) {
    const QfParticleD3D9Context* c = Context(context);
    if (!c->vertices || c->d3d->colorOffset < 0) return;
    for (int32_t p = 0; p < c->count; ++p) {
        const uint32_t argb = Argb(*Property<QfRGBA>(data, qfPARTICLEARRAYCOLOR, p));
        for (size_t k = 0; k < kCorners; ++k) *At<uint32_t>(c, kCorners * static_cast<size_t>(p) + k, c->d3d->colorOffset) = argb;
    }
}

// Four colours, corner by corner.
template <bool kConstant>
void VertexColors(QfParticleContainerData* data, void* context) {
    const QfParticleD3D9Context* c = Context(context);
    if (!c->vertices || c->d3d->colorOffset < 0) return;
    for (int32_t p = 0; p < c->count; ++p) {
        const QfRGBA* four = kConstant ? data->constVertexColors : Property<QfRGBA>(data, qfPARTICLEARRAYVERTEXCOLORS, p);
        for (size_t k = 0; k < 4; ++k) *At<uint32_t>(c, 4 * static_cast<size_t>(p) + k, c->d3d->colorOffset) = Argb(four[k]);
    }
}

template <size_t kCorners>
void Normals(QfParticleContainerData* data, void* context) {
    const QfParticleD3D9Context* c = Context(context);
    if (!c->vertices || c->d3d->normalOffset < 0) return;
    for (int32_t p = 0; p < c->count; ++p) {
        const QfVector3 n = *Property<QfVector3>(data, qfPARTICLEARRAYNORMAL, p);
        for (size_t k = 0; k < kCorners; ++k) *At<QfVector3>(c, kCorners * static_cast<size_t>(p) + k, c->d3d->normalOffset) = n;
    }
}

QfParticleWriter QuadPositionWriter(uint32_t flags) {
    const bool centred = flags & qfPARTICLECENTERED;
    if (flags & qfPARTICLEMATRIX) return centred ? MatrixPositions<true> : MatrixPositions<false>;
    const bool size = flags & qfPARTICLESIZE;
    const bool rotation = flags & qfPARTICLEROTATION2D;
    if (rotation && size) return centred ? QuadPositions<true, true, true> : QuadPositions<true, true, false>;
    if (rotation) return centred ? QuadPositions<false, true, true> : QuadPositions<false, true, false>;
    if (size) return centred ? QuadPositions<true, false, true> : QuadPositions<true, false, false>;
    return centred ? QuadPositions<false, false, true> : QuadPositions<false, false, false>;
}

QfParticleWriter TexCoordWriter(uint32_t flags) {
    if (flags & qfPARTICLETEXCOORDS2) return TexCoords<false, false>;
    if (flags & qfPARTICLETEXCOORDS4) return TexCoords<true, false>;
    if (flags & qfPARTICLECONSTTEXCOORDS2) return TexCoords<false, true>;
    // The constant four always exist: a textured container without texture
    // coordinates of its own gets them rather than whatever the buffer held.
    return TexCoords<true, true>;
}

}  // namespace

void QfParticleD3D9ChooseWriters(QfParticleContainerData* data, bool pointSprites) {
    const uint32_t flags = data->flags;
    QfParticleWriters& w = data->writers;
    if (pointSprites) {
        w.begin = BeginPoints;
        w.positions = flags & qfPARTICLECENTERED ? PointPositions<true> : PointPositions<false>;
        w.texCoords = nullptr;
        w.colors = flags & qfPARTICLECOLOR ? Colors<1> : nullptr;
        w.normals = flags & qfPARTICLENORMAL ? Normals<1> : nullptr;
        w.end = End;
        return;
    }
    w.begin = BeginQuads;
    w.positions = QuadPositionWriter(flags);
    w.texCoords = TexCoordWriter(flags);
    if (flags & qfPARTICLECOLOR) {
        w.colors = Colors<4>;
    } else if (flags & qfPARTICLEVERTEXCOLORS) {
        w.colors = VertexColors<false>;
    } else if (flags & qfPARTICLECONSTVERTEXCOLORS) {
        w.colors = VertexColors<true>;
    } else {
        w.colors = nullptr;  // no colour in the vertices: the constant colour comes from the texture factor
    }
    w.normals = flags & qfPARTICLENORMAL ? Normals<4> : nullptr;
    w.end = End;
}
