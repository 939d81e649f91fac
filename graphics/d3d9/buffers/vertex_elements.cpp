// Vertex-element encoders and decoders for the seventeen declaration types.
#include "graphics/d3d9/buffers/vertex_elements.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "graphics/d3d9/device/device_state.h"
#include "platform/d3d9/d3d9.h"

namespace {

// Byte size of each declaration type, indexed by its D3DDECLTYPE value.
constexpr uint32_t kSizes[17] = {4, 8, 12, 16, 4, 4, 4, 8, 4, 4, 8, 4, 8, 4, 4, 4, 8};

// Rounded to nearest within [low, high]; out-of-range floats never reach
// the integer conversion.
int32_t Quantise(float value, float low, float high) {
    if (!(value >= low)) value = low;  // NaN too
    if (value > high) value = high;
    // lround rounds halves away from zero: 127.5 gives 128 and -2.5 gives -3.
    return static_cast<int32_t>(std::lround(value));
}

// Put and Get go through memcpy, so destinations need no alignment; bytes land in host order.
template <typename T>
void Put(uint8_t* at, T value) {
    std::memcpy(at, &value, sizeof value);
}

template <typename T>
T Get(const uint8_t* at) {
    T value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

// Keeps the low 10 bits, so negative values stay two's complement in the field: -1 becomes 0x3FF.
uint32_t Ten(float value, float low, float high) { return static_cast<uint32_t>(Quantise(value, low, high)) & 0x3FF; }

// Writes one element from up to three floats; a fourth component, where the type has one, is fixed
// at 1 or at its normalised maximum. D3DCOLOR puts x in bits 16–23 with alpha 0xFF: (1, 0.5, 0)
// gives r 255, g lround(127.5) = 128, b 0, so 0xFFFF8000.
void Encode(int32_t type, uint8_t* d, float x, float y, float z) {
    switch (type) {
        case D3DDECLTYPE_FLOAT1: Put(d, x); break;
        case D3DDECLTYPE_FLOAT2: Put(d, x), Put(d + 4, y); break;
        case D3DDECLTYPE_FLOAT3: Put(d, x), Put(d + 4, y), Put(d + 8, z); break;
        case D3DDECLTYPE_FLOAT4: Put(d, x), Put(d + 4, y), Put(d + 8, z), Put(d + 12, 1.0f); break;
        case D3DDECLTYPE_D3DCOLOR: {
            const uint32_t r = Quantise(x * 255.0f, 0, 255), g = Quantise(y * 255.0f, 0, 255),
                           b = Quantise(z * 255.0f, 0, 255);
            Put<uint32_t>(d, 0xFF000000u | r << 16 | g << 8 | b);
            break;
        }
        // UBYTE4 is not normalised: components are clamped to 0..255 and stored as they are.
        case D3DDECLTYPE_UBYTE4:
            d[0] = static_cast<uint8_t>(Quantise(x, 0, 255)), d[1] = static_cast<uint8_t>(Quantise(y, 0, 255));
            d[2] = static_cast<uint8_t>(Quantise(z, 0, 255)), d[3] = 1;
            break;
        case D3DDECLTYPE_SHORT2:
            Put<int16_t>(d, static_cast<int16_t>(Quantise(x, -32768, 32767)));
            Put<int16_t>(d + 2, static_cast<int16_t>(Quantise(y, -32768, 32767)));
            break;
        case D3DDECLTYPE_SHORT4:
            Put<int16_t>(d, static_cast<int16_t>(Quantise(x, -32768, 32767)));
            Put<int16_t>(d + 2, static_cast<int16_t>(Quantise(y, -32768, 32767)));
            Put<int16_t>(d + 4, static_cast<int16_t>(Quantise(z, -32768, 32767)));
            Put<int16_t>(d + 6, 1);
            break;
        case D3DDECLTYPE_UBYTE4N:
            d[0] = static_cast<uint8_t>(Quantise(x * 255.0f, 0, 255));
            d[1] = static_cast<uint8_t>(Quantise(y * 255.0f, 0, 255));
            d[2] = static_cast<uint8_t>(Quantise(z * 255.0f, 0, 255)), d[3] = 255;
            break;
        // The normalised signed types clamp to -32767..32767, so -1 and 1 have equal magnitude and
        // -32768 is never written.
        case D3DDECLTYPE_SHORT2N:
            Put<int16_t>(d, static_cast<int16_t>(Quantise(x * 32767.0f, -32767, 32767)));
            Put<int16_t>(d + 2, static_cast<int16_t>(Quantise(y * 32767.0f, -32767, 32767)));
            break;
        case D3DDECLTYPE_SHORT4N:
            Put<int16_t>(d, static_cast<int16_t>(Quantise(x * 32767.0f, -32767, 32767)));
            Put<int16_t>(d + 2, static_cast<int16_t>(Quantise(y * 32767.0f, -32767, 32767)));
            Put<int16_t>(d + 4, static_cast<int16_t>(Quantise(z * 32767.0f, -32767, 32767)));
            Put<int16_t>(d + 6, 32767);
            break;
        case D3DDECLTYPE_USHORT2N:
            Put<uint16_t>(d, static_cast<uint16_t>(Quantise(x * 65535.0f, 0, 65535)));
            Put<uint16_t>(d + 2, static_cast<uint16_t>(Quantise(y * 65535.0f, 0, 65535)));
            break;
        case D3DDECLTYPE_USHORT4N:
            Put<uint16_t>(d, static_cast<uint16_t>(Quantise(x * 65535.0f, 0, 65535)));
            Put<uint16_t>(d + 2, static_cast<uint16_t>(Quantise(y * 65535.0f, 0, 65535)));
            Put<uint16_t>(d + 4, static_cast<uint16_t>(Quantise(z * 65535.0f, 0, 65535)));
            Put<uint16_t>(d + 6, 65535);
            break;
        // x fills bits 0–9, y 10–19 and z 20–29; the top two bits stay 0.
        case D3DDECLTYPE_UDEC3:
            Put<uint32_t>(d, Ten(x, 0, 1023) | Ten(y, 0, 1023) << 10 | Ten(z, 0, 1023) << 20);
            break;
        // 0.5 gives lround(255.5) = 256 (0x100); -1 gives -511, stored as 513 (0x201).
        case D3DDECLTYPE_DEC3N:
            Put<uint32_t>(d, Ten(x * 511.0f, -511, 511) | Ten(y * 511.0f, -511, 511) << 10 |
                                 Ten(z * 511.0f, -511, 511) << 20);
            break;
        default: break;  // half floats and unknown types: nothing
    }
}

// source fills three floats for vertex i; destination moves by stride per vertex. The answer is
// the type's size, 0 for an unknown type, whatever count is.
template <typename Source>
uint32_t WriteEach(int32_t type, void* destination, int32_t count, uint32_t stride, Source source) {
    auto* d = static_cast<uint8_t*>(destination);
    for (int32_t i = 0; i < count; ++i, d += stride) {
        float v[3];
        source(i, v);
        Encode(type, d, v[0], v[1], v[2]);
    }
    return QfD3D9VertexElementGetSize(type);
}

// Sign-extends a 10-bit field: 513 decodes as 513 - 1024 = -511.
int32_t SignedTen(uint32_t word, int shift) {
    const int32_t v = static_cast<int32_t>((word >> shift) & 0x3FF);
    return v >= 512 ? v - 1024 : v;
}

// The decoded components (up to 4).
void Decode(int32_t type, float* o, const uint8_t* e) {
    // o must hold four floats. Components the type lacks stay 0; D3DCOLOR's alpha is not decoded,
    // and half floats and unknown types give all zeros.
    o[0] = o[1] = o[2] = o[3] = 0.0f;
    switch (type) {
        case D3DDECLTYPE_FLOAT1:
        case D3DDECLTYPE_FLOAT2:
        case D3DDECLTYPE_FLOAT3:
        case D3DDECLTYPE_FLOAT4: std::memcpy(o, e, kSizes[type]); break;
        case D3DDECLTYPE_D3DCOLOR: {
            const auto c = Get<uint32_t>(e);
            o[0] = ((c >> 16) & 0xFF) / 255.0f, o[1] = ((c >> 8) & 0xFF) / 255.0f, o[2] = (c & 0xFF) / 255.0f;
            break;
        }
        case D3DDECLTYPE_UBYTE4:
            for (int i = 0; i < 4; ++i) o[i] = e[i];
            break;
        case D3DDECLTYPE_UBYTE4N:
            for (int i = 0; i < 3; ++i) o[i] = e[i] / 255.0f;
            break;
        case D3DDECLTYPE_SHORT2:
        case D3DDECLTYPE_SHORT4:
            for (int i = 0; i < (type == D3DDECLTYPE_SHORT2 ? 2 : 4); ++i) o[i] = Get<int16_t>(e + 2 * i);
            break;
        case D3DDECLTYPE_SHORT2N:
        case D3DDECLTYPE_SHORT4N:
            // A stored -32768 decodes as -32768 / 32767, slightly below -1.
            for (int i = 0; i < (type == D3DDECLTYPE_SHORT2N ? 2 : 4); ++i) o[i] = Get<int16_t>(e + 2 * i) / 32767.0f;
            break;
        case D3DDECLTYPE_USHORT2N:
        case D3DDECLTYPE_USHORT4N:
            for (int i = 0; i < (type == D3DDECLTYPE_USHORT2N ? 2 : 4); ++i) {
                o[i] = Get<uint16_t>(e + 2 * i) / 65535.0f;
            }
            break;
        case D3DDECLTYPE_UDEC3: {
            const auto w = Get<uint32_t>(e);
            // UDEC3 is not normalised and decodes to 0..1023.
            for (int i = 0; i < 3; ++i) o[i] = static_cast<float>((w >> (10 * i)) & 0x3FF);
            break;
        }
        case D3DDECLTYPE_DEC3N: {
            const auto w = Get<uint32_t>(e);
            for (int i = 0; i < 3; ++i) o[i] = SignedTen(w, 10 * i) / 511.0f;
            break;
        }
        default: break;
    }
}

}  // namespace

uint32_t QfD3D9VertexElementGetSize(int32_t type) { return type >= 0 && type < 17 ? kSizes[type] : 0; }

uint32_t QfD3D9VertexElementWriteVector3(int32_t type, void* destination, const QfVector3* source, int32_t count,
                                         uint32_t stride) {
    // Tightly packed FLOAT3 is copied as one block of count × 12 bytes instead of being encoded
    // vertex by vertex.
    if (type == D3DDECLTYPE_FLOAT3 && stride == 12) {
        std::memcpy(destination, source, size_t(count) * 12);
        return 12;
    }
    return WriteEach(type, destination, count, stride, [source](int32_t i, float* v) {
        v[0] = source[i].x, v[1] = source[i].y, v[2] = source[i].z;
    });
}

uint32_t QfD3D9VertexElementWriteByteNormals(int32_t type, void* destination, const uint32_t* source,
                                             int32_t count, uint32_t stride) {
    // Each word's first three bytes in memory are read as signed and divided by 128, so 127 gives
    // 0.9921875 and -128 gives -1; the fourth byte is ignored.
    return WriteEach(type, destination, count, stride, [source](int32_t i, float* v) {
        int8_t b[4];
        std::memcpy(b, &source[i], 4);
        for (int c = 0; c < 3; ++c) v[c] = b[c] / 128.0f;
    });
}

uint32_t QfD3D9VertexElementWriteMorphedVector3(int32_t type, void* destination, const QfVector3* a,
                                                const QfVector3* b, float t, int32_t count, uint32_t stride) {
    // Linear blend from a to b: t = 0 gives a, t = 1 gives b, and t is not clamped.
    return WriteEach(type, destination, count, stride, [a, b, t](int32_t i, float* v) {
        v[0] = a[i].x + t * (b[i].x - a[i].x);
        v[1] = a[i].y + t * (b[i].y - a[i].y);
        v[2] = a[i].z + t * (b[i].z - a[i].z);
    });
}

uint32_t QfD3D9VertexElementWriteVector2(int32_t type, void* destination, const float* source, int32_t count,
                                         uint32_t stride) {
    if (type == D3DDECLTYPE_FLOAT2 && stride == 8) {
        std::memcpy(destination, source, size_t(count) * 8);
        return 8;
    }
    return WriteEach(type, destination, count, stride, [source](int32_t i, float* v) {
        // source holds packed u, v pairs, two floats per vertex.
        v[0] = source[2 * i], v[1] = source[2 * i + 1], v[2] = 0.0f;
    });
}

uint32_t QfD3D9VertexElementWriteWeights(int32_t type, void* destination, const float* source, int32_t count,
                                         uint32_t stride) {
    auto* d = static_cast<uint8_t*>(destination);
    // Four weights are read per vertex whatever the type keeps.
    for (int32_t i = 0; i < count; ++i, d += stride) {
        const float* w = source + 4 * i;
        // The first weight is what the others leave, so the sum is exact.
        auto split = [w](float max, int n, int32_t* out) {
            if (w[0] >= 1.0f) {
                out[0] = static_cast<int32_t>(max);
                for (int k = 1; k < n; ++k) out[k] = 0;
                return;
            }
            int32_t rest = 0;
            // The other weights are quantised and the first takes the remainder, clamped at 0.
            // With (0.5, 0.3, 0.2, 0) and max 255: 77 + 51 + 0 = 128, so the first is 127 and the
            // sum is 255.
            for (int k = 1; k < n; ++k) rest += out[k] = Quantise(w[k] * max, 0, max);
            out[0] = std::max(0, static_cast<int32_t>(max) - rest);
        };
        int32_t q[4] = {};
        switch (type) {
            case D3DDECLTYPE_FLOAT1:
            case D3DDECLTYPE_FLOAT2:
            case D3DDECLTYPE_FLOAT3:
            case D3DDECLTYPE_FLOAT4: std::memcpy(d, w, kSizes[type]); break;
            case D3DDECLTYPE_D3DCOLOR:
                split(255, 4, q);
                // q[0] goes to bits 16–23, q[1] to 8–15, q[2] to 0–7 and q[3] to 24–31, the order
                // Encode uses for x, y, z and alpha.
                Put<uint32_t>(d, uint32_t(q[3]) << 24 | uint32_t(q[0]) << 16 | uint32_t(q[1]) << 8 | uint32_t(q[2]));
                break;
            case D3DDECLTYPE_UBYTE4N:
                split(255, 4, q);
                for (int k = 0; k < 4; ++k) d[k] = static_cast<uint8_t>(q[k]);
                break;
            case D3DDECLTYPE_SHORT4N:
            case D3DDECLTYPE_USHORT4N: {
                const bool u = type == D3DDECLTYPE_USHORT4N;
                split(u ? 65535 : 32767, 4, q);
                for (int k = 0; k < 4; ++k) Put<uint16_t>(d + 2 * k, static_cast<uint16_t>(q[k]));
                break;
            }
            case D3DDECLTYPE_SHORT2N:
            case D3DDECLTYPE_USHORT2N: {
                // Only two weights fit: the second is max minus the first, and w[1] to w[3] are
                // not read.
                const int32_t max = type == D3DDECLTYPE_USHORT2N ? 65535 : 32767;
                const int32_t first = Quantise(w[0] * max, 0, max);
                Put<uint16_t>(d, static_cast<uint16_t>(first));
                Put<uint16_t>(d + 2, static_cast<uint16_t>(max - first));
                break;
            }
            case D3DDECLTYPE_DEC3N:
                // When the third weight is below one step, two weights are kept and q[2] stays 0
                // from its initialiser; otherwise three are split across 511. The fourth weight
                // never fits.
                if (w[2] < 1.0f / 511.0f) {
                    q[0] = Quantise(w[0] * 511.0f, 0, 511);
                    q[1] = 511 - q[0];
                } else {
                    split(511, 3, q);
                }
                Put<uint32_t>(d, uint32_t(q[0]) | uint32_t(q[1]) << 10 | uint32_t(q[2]) << 20);
                break;
            // Other types take the first three weights through the ordinary encoder.
            default: Encode(type, d, w[0], w[1], w[2]); break;
        }
    }
    return QfD3D9VertexElementGetSize(type);
}

uint32_t QfD3D9VertexElementWriteIndices(int32_t type, void* destination, const uint8_t* source, int32_t count,
                                         uint32_t stride, const uint8_t* remap) {
    auto* d = static_cast<uint8_t*>(destination);
    for (int32_t i = 0; i < count; ++i, d += stride) {
        uint8_t b[4];
        // Every source byte is an index into remap, so remap must hold an entry for each byte
        // value that occurs.
        for (int k = 0; k < 4; ++k) b[k] = remap[source[4 * i + k]];
        switch (type) {
            // The first and third bytes are swapped so that, on a little-endian host, b[0] lands
            // in bits 16–23, where Encode puts x for this type.
            case D3DDECLTYPE_D3DCOLOR: d[0] = b[2], d[1] = b[1], d[2] = b[0], d[3] = b[3]; break;
            case D3DDECLTYPE_UBYTE4: std::memcpy(d, b, 4); break;
            case D3DDECLTYPE_SHORT2:
            case D3DDECLTYPE_SHORT4:
                for (int k = 0; k < (type == D3DDECLTYPE_SHORT2 ? 2 : 4); ++k) Put<int16_t>(d + 2 * k, b[k]);
                break;
            // Types not handled write nothing but still answer their size.
            default: break;
        }
    }
    return QfD3D9VertexElementGetSize(type);
}

// Packs alpha, red, green and blue into one word per vertex. Answers 1 when any vertex has alpha
// other than 255, and 0 otherwise, including when count is 0.
int32_t QfD3D9VertexElementWriteColors(void* destination, const QfRGBA* source, int32_t count, uint32_t stride) {
    auto* d = static_cast<uint8_t*>(destination);
    int32_t alpha = 0;
    for (int32_t i = 0; i < count; ++i, d += stride) {
        const QfRGBA& c = source[i];
        Put<uint32_t>(d, uint32_t{c.alpha} << 24 | uint32_t{c.red} << 16 | uint32_t{c.green} << 8 | c.blue);
        if (c.alpha != 255) alpha = 1;
    }
    return alpha;
}

// Reads through Decode, so unknown and half-float types give zeros; out needs three floats.
void QfD3D9VertexElementReadVector3(int32_t type, float* out, const void* element) {
    float v[4];
    Decode(type, v, static_cast<const uint8_t*>(element));
    out[0] = v[0], out[1] = v[1], out[2] = v[2];
}

void QfD3D9VertexElementReadVector2(int32_t type, float* out, const void* element) {
    float v[4];
    Decode(type, v, static_cast<const uint8_t*>(element));
    out[0] = v[0], out[1] = v[1];
}

// Picks a compact type from the range of all pairs. Any u or v above 1 needs FLOAT2. All in [0, 1]
// prefers USHORT2N, then DEC3N, then D3DCOLOR. All in [-1, 1] prefers SHORT2N, then DEC3N.
// Example: u in [0, 0.75] and v in [0.1, 1] with USHORT2N support gives USHORT2N.
int32_t QfD3D9TexCoordElementTypeFor(const float* texCoords, int32_t count, uint32_t declTypes) {
    if (count <= 0) return D3DDECLTYPE_FLOAT2;
    float minU = texCoords[0], minV = texCoords[1], maxU = minU, maxV = minV;
    for (int32_t i = 1; i < count; ++i) {  // every coordinate counts, the last too
        minU = std::min(minU, texCoords[2 * i]), maxU = std::max(maxU, texCoords[2 * i]);
        minV = std::min(minV, texCoords[2 * i + 1]), maxV = std::max(maxV, texCoords[2 * i + 1]);
    }
    // Values of exactly 1 still fit a normalised type.
    if (maxU > 1.0f || maxV > 1.0f) return D3DDECLTYPE_FLOAT2;
    if (minU >= 0.0f && minV >= 0.0f) {
        if (declTypes & D3DDTCAPS_USHORT2N) return D3DDECLTYPE_USHORT2N;
        if (declTypes & D3DDTCAPS_DEC3N) return D3DDECLTYPE_DEC3N;
        return D3DDECLTYPE_D3DCOLOR;
    }
    if (minU >= -1.0f && minV >= -1.0f) {
        if (declTypes & D3DDTCAPS_SHORT2N) return D3DDECLTYPE_SHORT2N;
        if (declTypes & D3DDTCAPS_DEC3N) return D3DDECLTYPE_DEC3N;
    }
    return D3DDECLTYPE_FLOAT2;
}

int32_t QfD3D9TexCoordElementTypeFind(const float* texCoords, int32_t count) {
    // The choice follows the caps of the device currently held in the device state.
    return QfD3D9TexCoordElementTypeFor(texCoords, count, QfD3D9Device.caps.DeclTypes);
}
