// Vertex-shader text from a key: declarations, morphing, skinning, position,
// fog, normalising, tangent space or lighting, texture coordinates.
//
// a and b name the current position and normal sources (v0 and v3 until
// morphing or skinning moves them into temporaries).
#include <cstdarg>
#include <cstdio>

#include "graphics/core/memory/memory.h"
#include "graphics/d3d9/device/device_state.h"
#include "graphics/d3d9/shaders/vertex_shader_key.h"
#include "graphics/d3d9/shaders/vertex_shader_registers.h"

using namespace qfd3d9key;

namespace {

constexpr uint32_t kTextHint = QfMemoryHint(qfMEMHINTTEMPORARY, qfD3D9MEMOWNER) | qfMEMHINTREALLOCATED;
// The key holds up to 7 bone weights; keys with more than 4 get no text.
constexpr uint32_t kMaxWeights = 4;
const char kComponents[] = "xyzw";
// Indexed by a count n, these give the write mask of the first n components; a group of three
// lights uses "xyz".
const char* const kComponentLists[] = {"", "x", "xy", "xyz", "xyzw"};
// Component j broadcast to three lanes, so a light's scalar can scale an xyz colour.
const char* const kRepeated[] = {"xxx", "yyy", "zzz", "www"};

// Text that grows as it is written; a failed growth sticks.
struct Text {
    char* data;
    // Characters written so far, not counting the NUL that vsnprintf leaves after them.
    size_t length;
    size_t capacity;
    // Once set, every later Emit returns at once, so callers check the flag only at the end.
    bool failed;
};

void Emit(Text* t, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Formats into the free tail of the block. When the output and its NUL do not fit, it grows the
// block and formats again with a fresh va_list. Example: capacity 1024, length 1000 and a
// 30-character row give 1030 >= 1024, so the block grows to 2078 and the row is written again.
void Emit(Text* t, const char* format, ...) {
    if (t->failed) return;
    for (;;) {
        va_list args;
        va_start(args, format);
        const int n = std::vsnprintf(t->data + t->length, t->capacity - t->length, format, args);
        va_end(args);
        if (n < 0) {
            t->failed = true;
            return;
        }
        // The strict comparison leaves a byte for the terminator that vsnprintf wrote.
        if (t->length + static_cast<size_t>(n) < t->capacity) {
            t->length += static_cast<size_t>(n);
            return;
        }
        // Adding n lets even a row longer than the whole block fit after a single growth.
        const size_t capacity = t->capacity * 2 + static_cast<size_t>(n);
        void* grown = QfRealloc(t->data, capacity, kTextHint);
        if (grown == nullptr) {
            t->failed = true;
            return;
        }
        t->data = static_cast<char*>(grown);
        t->capacity = capacity;
    }
}

// State shared by the step functions. a, b and bWhole change as steps move the sources into
// registers, so later steps depend on the order in which earlier ones run.
struct Generator {
    Text* t;
    QfD3D9VertexShaderKey key;
    QfD3D9VertexShaderTarget target;
    QfD3D9VertexShaderRegisters r;
    const char* a;  // position
    const char* b;  // normal
    bool bWhole;    // b's w is written (a skinned normal has x, y, z only)
    bool normalsUsed;
    bool tangentsUsed;
    bool vs11;
    uint32_t mode;
    uint32_t sets;
    uint32_t weights;
};

// Input registers are v0 position, v1 weights, v2 indices, v3 normal, v4 colour, v5 onward texture
// sets, v13 tangent, and v14 and v15 morph targets. v1 is declared only with two or more weights,
// because a single weight is never read.
void Declarations(Generator& g) {
    Text* t = g.t;
    Emit(t, "dcl_position0 v0\n");
    if (g.weights > 0) {
        if (g.weights > 1) Emit(t, "dcl_blendweight0 v1\n");
        Emit(t, "dcl_blendindices0 v2\n");
    }
    if (Colours(g.key)) Emit(t, "dcl_color0 v4\n");
    if (g.normalsUsed) Emit(t, "dcl_normal0 v3\n");
    if (g.tangentsUsed) Emit(t, "dcl_tangent0 v13\n");
    // Modes 4 and 7 read only the second set (v6). Modes 0, 8, 9 and above 11 declare every set.
    // Other modes read only v5.
    if (g.mode == 4 || g.mode == 7) {
        if (g.sets >= 2) Emit(t, "dcl_texcoord1 v6\n");
    } else if (g.mode == 8 || g.mode == 9 || g.mode == 0 || g.mode > 11) {
        for (uint32_t set = 0; set < g.sets; ++set) Emit(t, "dcl_texcoord%u v%u\n", set, set + 5);
    } else if (g.sets >= 1) {
        Emit(t, "dcl_texcoord0 v5\n");
    }
    if (Morphing(g.key)) {
        Emit(t, "dcl_position1 v14\n");
        if (g.normalsUsed) Emit(t, "dcl_normal1 v15\n");
    }
}

// Blends with weights c[m].x = 1 - t and c[m].y = t; t = 0.25 gives 0.75 v0 + 0.25 v14. With
// bones, results go to r2 and r4, because Bones writes r3 and r5 while reading a and b. Without
// bones they go straight to r3 and r5.
void Morph(Generator& g) {
    if (!Morphing(g.key)) return;
    const int m = g.r.morph;
    const bool bones = g.weights > 0;
    const char* position = bones ? "r2" : "r3";
    const char* normal = bones ? "r4" : "r5";
    Emit(g.t, bones ? "mul r2, v0, c[%d].x\n" : "mul r3, v0, c[%d].x\n", m);
    Emit(g.t, bones ? "mad r2, v14, c[%d].y, r2\n" : "mad r3, v14, c[%d].y, r3\n", m);
    g.a = position;
    if (g.normalsUsed) {
        Emit(g.t, bones ? "mul r4, v3, c[%d].x\n" : "mul r5, v3, c[%d].x\n", m);
        Emit(g.t, bones ? "mad r4, v15, c[%d].y, r4\n" : "mad r5, v15, c[%d].y, r5\n", m);
        g.b = normal;
    }
}

// One weight applies the indexed bone alone. Several weights with normals sum the weighted matrix
// rows into r8 to r10, transform once, and leave r8 for Tangents. Without normals, each bone
// transforms the position into r5 and the weighted results add up in r3. Under vs_1_1, a0.x is
// loaded per weight with mov; other profiles load all indices at once with mova.
void Bones(Generator& g) {
    if (g.weights == 0) return;
    Text* t = g.t;
    const int s = g.r.firstBone;
    if (g.weights == 1) {
        Emit(t, g.vs11 ? "mov a0.x, v2.x\n" : "mova a0.x, v2.x\n");
        Emit(t, "m4x3 r3.xyz, %s, c[a0.x + %d]\n", g.a, s);
        if (g.normalsUsed) Emit(t, "m3x3 r5.xyz, %s, c[a0.x + %d]\n", g.b, s);
    } else if (g.normalsUsed) {
        // The weighted bone matrix summed into r8-r10.
        if (!g.vs11) Emit(t, "mova a0.%s, v2\n", kComponentLists[g.weights]);
        for (uint32_t j = 0; j < g.weights; ++j) {
            const char c = kComponents[j];
            if (g.vs11) {
                Emit(t, "mov a0.x, v2.%c\n", c);
                if (j == 0) {
                    Emit(t, "mul r8, v1.%c, c[a0.x + %d]\n", c, s);
                    Emit(t, "mul r9, v1.%c, c[a0.x + %d]\n", c, s + 1);
                    Emit(t, "mul r10, v1.%c, c[a0.x + %d]\n", c, s + 2);
                } else {
                    Emit(t, "mad r8, v1.%c, c[a0.x + %d], r8\n", c, s);
                    Emit(t, "mad r9, v1.%c, c[a0.x + %d], r9\n", c, s + 1);
                    Emit(t, "mad r10, v1.%c, c[a0.x + %d], r10\n", c, s + 2);
                }
            } else if (j == 0) {
                Emit(t, "mul r8, v1.%c, c[a0.%c + %d]\n", c, c, s);
                Emit(t, "mul r9, v1.%c, c[a0.%c + %d]\n", c, c, s + 1);
                Emit(t, "mul r10, v1.%c, c[a0.%c + %d]\n", c, c, s + 2);
            } else {
                Emit(t, "mad r8, v1.%c, c[a0.%c + %d], r8\n", c, c, s);
                Emit(t, "mad r9, v1.%c, c[a0.%c + %d], r9\n", c, c, s + 1);
                Emit(t, "mad r10, v1.%c, c[a0.%c + %d], r10\n", c, c, s + 2);
            }
        }
        Emit(t, "m4x3 r3.xyz, %s, r8\n", g.a);
        Emit(t, "m3x3 r5.xyz, %s, r8\n", g.b);
    } else {
        if (!g.vs11) Emit(t, "mova a0.%s, v2\n", kComponentLists[g.weights]);
        for (uint32_t j = 0; j < g.weights; ++j) {
            const char c = kComponents[j];
            if (g.vs11) {
                Emit(t, "mov a0.x, v2.%c\n", c);
                Emit(t, "m4x3 r5.xyz, %s, c[a0.x + %d]\n", g.a, s);
            } else {
                Emit(t, "m4x3 r5.xyz, %s, c[a0.%c + %d]\n", g.a, c, s);
            }
            Emit(t, j == 0 ? "mul r3.xyz, v1.%c, r5.xyz\n" : "mad r3.xyz, v1.%c, r5.xyz, r3.xyz\n", c);
        }
    }
    // Skinning always leaves the position in r3, which Position and FogRows then read.
    g.a = "r3";
    // Without normals r5 was only scratch: b stays the (undeclared) input.
    if (g.normalsUsed) {
        g.b = "r5";
        g.bWhole = false;
    }
}

void Position(Generator& g) {
    if (Morphing(g.key) || g.weights > 0) {
        // m4x3 and the morph blend leave a w that Position cannot use, so the vertex's own w is
        // copied before the full 4x4 transform.
        Emit(g.t, "mov r3.w, v0.w\n");
        Emit(g.t, "m4x4 oPos.xyzw, r3, c[0]\n");
    } else {
        Emit(g.t, "m4x4 oPos.xyzw, v0, c[0]\n");
    }
}

// Exponential fogs use exp, not expp: under vs_1_1 expp leaves 1 in .w (its
// approximation goes to .z), which would give no fog at all.
void FogRows(Generator& g) {
    const uint32_t fog = Fog(g.key);
    if (fog == 0) return;
    Text* t = g.t;
    // Row c[3] gives the depth. With w fog, the depth itself goes out and no fog register is read.
    if (g.target.wFog) {
        Emit(t, "dp4 oFog, %s, c[3]\n", g.a);
        return;
    }
    const int f = g.r.fog;
    Emit(t, "dp4 r0.w, %s, c[3]\n", g.a);
    if (fog == 1) {
        Emit(t, "mad oFog, r0.w, c[%d].x, c[%d].y\n", f, f);
        return;
    }
    // exp then rcp gives e^(-d * density). For d = 10 and density 0.1 this is 1/e, about 0.37; the
    // squared mode squares d * density first.
    Emit(t, "mul r0.w, r0.w, c[%d].x\n", f);
    if (fog == 3) Emit(t, "mul r0.w, r0.w, r0.w\n");
    Emit(t, "exp r0.w, r0.w\n");
    Emit(t, "rcp oFog, r0.w\n");
}

// Normalises into r5 xyz. bWhole is set because r5.w has just been written, with the reciprocal
// length.
void NormaliseRows(Generator& g) {
    if (!Normalise(g.key) || !g.normalsUsed) return;
    Emit(g.t, "dp3 r5.w, %s, %s\n", g.b, g.b);
    Emit(g.t, "rsq r5.w, r5.w\n");
    Emit(g.t, "mul r5.xyz, %s, r5.w\n", g.b);
    g.b = "r5";
    g.bWhole = true;
}

// Rows that read the whole normal (dp4, a four-component mad) first give a
// skinned normal the w the vertex had; reading a component never written
// is refused by the device.
void NormalWhole(Generator& g) {
    if (g.bWhole) return;
    // Copies the vertex's w into the register b names.
    Emit(g.t, "mov %s.w, v3.w\n", g.b);
    g.bWhole = true;
}

// Tangent space (modes 8 and 9). The light-vector constants sit in the
// mode's last register K: (attenuation scale, attenuation bias, 0.5, 0).
void Tangents(Generator& g) {
    Text* t = g.t;
    const int texGen = g.r.textureGeneration;
    const int k = texGen + QfD3D9TexGenRegisterCount(g.mode) - 1;
    const bool normalise = Normalise(g.key);
    if (g.weights == 1) {
        // The tangent goes through the same bone transform as the position: the one bone through
        // a0.x, or the summed rows in r8.
        Emit(t, "m3x3 r4.xyz, v13, c[a0.x + %d]\n", g.r.firstBone);
    } else if (g.weights > 1) {
        Emit(t, "m3x3 r4.xyz, v13, r8\n");
    }
    if (g.weights > 0) {
        if (normalise) {
            Emit(t, "dp3 r4.w, r4, r4\n");
            Emit(t, "rsq r4.w, r4.w\n");
            Emit(t, "mul r4.xyz, r4, r4.w\n");
        }
        // slt of a value with itself gives 0, so the skinned tangent's w is cleared.
        Emit(t, "slt r4.w, v13.w, v13.w\n");
    } else {
        Emit(t, "mov r4, v13\n");
    }
    if (Morphing(g.key) || g.weights > 0) {
        Emit(t, "mov %s.w, v3.w\n", g.b);
        g.bWhole = true;
    }
    // These two rows form the cross product of the normal and the tangent into r2, the third axis
    // of tangent space.
    Emit(t, "mul r2, r4.zxyw, %s.yzxw\n", g.b);
    Emit(t, "mad r2, r4.yzxw, %s.zxyw, -r2\n", g.b);
    if (normalise) {
        Emit(t, "dp3 r2.w, r2, r2\n");
        Emit(t, "rsq r2.w, r2.w\n");
        Emit(t, "mul r2.xyz, r2, r2.w\n");
    }
    if (Colours(g.key)) Emit(t, "mov oD0, v4\n");
    // Mode 8 writes the light vector to oT2. Mode 9 uses a colour output that vertex colours do
    // not occupy.
    const char* out = g.mode == 8 ? "oT2" : Colours(g.key) ? "oD1" : "oD0";
    auto tangentSpace = [&] {
        Emit(t, "dp3 r1.x, r7, r4\n");
        Emit(t, "dp3 r1.y, r7, r2\n");
        Emit(t, "dp3 r1.z, r7, %s\n", g.b);
        Emit(t, "dp3 r1.w, r1, r1\n");
        Emit(t, "rsq r1.w, r1.w\n");
        Emit(t, "mul r1.xyz, r1, r1.w\n");
    };
    auto toLight = [&] {
        Emit(t, "add r7.xyz, c[1 + 5].xyz, -%s.xyz\n", g.a);
        Emit(t, "dp3 r7.w, r7, r7\n");
        Emit(t, "rsq r7.w, r7.w\n");
        Emit(t, "mul r7.xyz, r7, r7.w\n");
    };
    auto attenuation = [&] {
        // toLight left 1/distance in r7.w, so rcp restores the distance before scale and bias. The
        // result is clamped below by c[k].w.
        Emit(t, "rcp r7.w, r7.w\n");
        Emit(t, "mad r7.w, r7.w, c[%d].x, c[%d].y\n", k, k);
        Emit(t, "max r7.w, r7.w, c[%d].w\n", k);
    };
    if (Directional(g.key) > 0) {
        Emit(t, "dp3 r1.x, c[5], r4\n");
        Emit(t, "dp3 r1.y, c[5], r2\n");
        Emit(t, "dp3 r1.z, c[5], %s\n", g.b);
        Emit(t, "dp3 r1.w, r1, r1\n");
        Emit(t, "rsq r1.w, r1.w\n");
        Emit(t, "mul r1.xyz, r1, r1.w\n");
        // Packs each component from -1..1 into 0..1 as v * 0.5 + 0.5, using c[k].z.
        Emit(t, "mad %s.xyz, r1, c[%d].z, c[%d].z\n", out, k, k);
    } else if (Points(g.key) > 0) {
        toLight();
        attenuation();
        tangentSpace();
        Emit(t, "mul r1.xyz, r1, r7.w\n");
        Emit(t, "mad %s.xyz, r1, c[%d].z, c[%d].z\n", out, k, k);
    } else if (Spots(g.key) > 0) {
        toLight();
        // Spot factor: the cosine between the light vector and the direction register, scaled and
        // biased by the cone register's x and y.
        Emit(t, "dp3 r9.w, r7, c[2 + 5]\n");
        Emit(t, "mad r9.w, r9.w, c[3 + 5].x, c[3 + 5].y\n");
        attenuation();
        Emit(t, "max r9.w, r9.w, c[%d].w\n", k);
        tangentSpace();
        Emit(t, "mul r1.xyz, r1, r7.w\n");
        Emit(t, "mul r1.xyz, r1, r9.w\n");
        Emit(t, "mad %s.xyz, r1, c[%d].z, c[%d].z\n", out, k, k);
    }
    if (g.mode == 9) {
        Emit(t, "dp3 oT2.x, c[%d], r4\n", texGen);
        Emit(t, "dp3 oT2.y, c[%d], r2\n", texGen);
        Emit(t, "dp3 oT2.z, c[%d], %s\n", texGen, g.b);
        Emit(t, "dp3 oT3.x, c[%d], r4\n", texGen + 1);
        Emit(t, "dp3 oT3.y, c[%d], r2\n", texGen + 1);
        Emit(t, "dp3 oT3.z, c[%d], %s\n", texGen + 1, g.b);
    }
    // oT0 comes from the last set's register, v(4 + sets): two sets read v6. oT1 always gets v5.
    Emit(t, "mov oT0.xy, v%d\n", static_cast<int>(4 + g.sets));
    Emit(t, "mov oT1.xy, v5\n");
}

struct LightWalk {
    uint32_t remaining;  // lights still to write, the last one ends in oD0
};

// One light's colour into the sum, or the very last light of a key without
// material colour straight into oD0.
void Colour(Generator& g, LightWalk& w, int colour, uint32_t j) {
    --w.remaining;
    if (w.remaining == 0 && !MaterialColour(g.key)) {
        Emit(g.t, "mad oD0, c[%d], r6.%c, r11\n", colour, kComponents[j]);
    } else {
        Emit(g.t, "mad r11.xyz, c[%d].xyz, r6.%s, r11.xyz\n", colour, kRepeated[j]);
    }
}

// r7 is the vertex minus the light's position. r1.c becomes 1/distance, and r6.c the unnormalised
// dot of the normal with r7, negated later.
void PointRows(Generator& g, int position, char c) {
    Emit(g.t, "add r7.xyz, -c[%d].xyz, %s.xyz\n", position, g.a);
    Emit(g.t, "dp3 r1.%c, r7, r7\n", c);
    Emit(g.t, "rsq r1.%c, r1.%c\n", c, c);
    Emit(g.t, "dp3 r6.%c, %s, r7\n", c, g.b);
}

// Four lights per group, one per component of r6. The group's colours add into r11, which starts
// at ambient c4 plus any vertex colour.
void Lighting(Generator& g) {
    Text* t = g.t;
    LightWalk w{Directional(g.key) + Points(g.key) + Spots(g.key)};
    Emit(t, Colours(g.key) ? "add r11, v4, c[4]\n" : "mov r11, c[4]\n");
    const uint32_t directional = Directional(g.key);
    for (uint32_t first = 0; first < directional; first += 4) {
        const uint32_t n = directional - first < 4 ? directional - first : 4;
        const char* list = kComponentLists[n];
        for (uint32_t j = 0; j < n; ++j) {
            Emit(t, "dp3 r6.%c, c[%d], %s\n", kComponents[j], g.r.firstDirectional + 2 * static_cast<int>(first + j), g.b);
        }
        Emit(t, "max r6.%s, c[5].w, -r6.%s\n", list, list);
        for (uint32_t j = 0; j < n; ++j) Colour(g, w, g.r.firstDirectional + 2 * static_cast<int>(first + j) + 1, j);
    }
    int p = g.r.firstPointGroup;
    const uint32_t points = Points(g.key);
    for (uint32_t first = 0; first < points; first += 4) {
        const uint32_t n = points - first < 4 ? points - first : 4;
        const char* list = kComponentLists[n];
        for (uint32_t j = 0; j < n; ++j) PointRows(g, p + 1 + 2 * static_cast<int>(j), kComponents[j]);
        // Range attenuation is max(1/R, 1/d) - 1/R: R = 10, d = 5 gives 0.1, and any d beyond R
        // gives 0.
        Emit(t, "max r8.%s, c[%d].%s, r1.%s\n", list, p, list, list);
        Emit(t, "max r6.%s, c[%d].wwww, -r6.%s\n", list, p + 1, list);
        Emit(t, "add r8.%s, -c[%d].%s, r8.%s\n", list, p, list, list);
        Emit(t, "mul r6.%s, r6.%s, r8.%s\n", list, list, list);
        for (uint32_t j = 0; j < n; ++j) Colour(g, w, p + 2 + 2 * static_cast<int>(j), j);
        // Skips the group's range register and two registers per light; a full group of four
        // advances 9.
        p += 2 * static_cast<int>(n) + 1;
    }
    p = g.r.firstSpotGroup;
    const uint32_t spots = Spots(g.key);
    for (uint32_t first = 0; first < spots; first += 4) {
        const uint32_t n = spots - first < 4 ? spots - first : 4;
        const char* list = kComponentLists[n];
        for (uint32_t j = 0; j < n; ++j) {
            const char c = kComponents[j];
            const int light = p + 1 + 4 * static_cast<int>(j);
            PointRows(g, light, c);
            Emit(t, "mul r7.xyz, r7.xyz, r1.%c\n", c);
            Emit(t, "dp3 r7.w, r7, c[%d]\n", light + 1);
            // Cone factor from the unit light vector; the light's colour sits at light + 3.
            Emit(t, "mad r9.%c, r7.w, c[%d].x, c[%d].y\n", c, light + 2, light + 2);
            // Full light inside the cone: the cone register's w is 1.
            Emit(t, "min r9.%c, r9.%c, c[%d].w\n", c, c, light + 2);
        }
        Emit(t, "max r8.%s, c[%d].%s, r1.%s\n", list, p, list, list);
        Emit(t, "max r9.%s, c[%d].wwww, r9.%s\n", list, p + 1, list);
        Emit(t, "max r6.%s, c[%d].wwww, -r6.%s\n", list, p + 1, list);
        Emit(t, "add r8.%s, -c[%d].%s, r8.%s\n", list, p, list, list);
        Emit(t, "mul r6.%s, r6.%s, r8.%s\n", list, list, list);
        Emit(t, "mul r6.%s, r6.%s, r9.%s\n", list, list, list);
        for (uint32_t j = 0; j < n; ++j) Colour(g, w, p + 4 + 4 * static_cast<int>(j), j);
        // A spot group spans one range register plus four per light, so a full group advances 17.
        p += 4 * static_cast<int>(n) + 1;
    }
    if (MaterialColour(g.key)) Emit(t, "mul oD0, r11, c[%d]\n", g.r.materialColour);
}

// Colour is ambient c4 plus any vertex colour, times the material colour when the key has one.
void Unlit(Generator& g) {
    if (MaterialColour(g.key)) {
        Emit(g.t, Colours(g.key) ? "add r11, v4, c[4]\n" : "mov r11, c[4]\n");
        Emit(g.t, "mul oD0, r11, c[%d]\n", g.r.materialColour);
    } else {
        Emit(g.t, Colours(g.key) ? "add oD0, v4, c[4]\n" : "mov oD0, c[4]\n");
    }
}

// Offsets the first set by the normal's dot with two rows: oT1 = v5 + (n·c[t0], n·c[t0+1]).
void ModeOneRows(Generator& g, int t0) {
    Emit(g.t, "dp3 r9.x, %s, c[%d]\n", g.b, t0);
    Emit(g.t, "dp3 r9.y, %s, c[%d]\n", g.b, t0 + 1);
    Emit(g.t, "mov oT0.xy, v5\n");
    Emit(g.t, "add oT1.xy, r9.xy, v5.xy\n");
}

// r7 becomes the unit vector from the vertex to c[eye], then its reflection 2(n·e)n - e.
// NormalWhole comes first because the mad reads b's w.
void Reflection(Generator& g, int eye) {
    NormalWhole(g);
    Emit(g.t, "add r7.xyz, c[%d].xyz, -%s.xyz\n", eye, g.a);
    Emit(g.t, "dp3 r7.w, r7, r7\n");
    Emit(g.t, "rsq r7.w, r7.w\n");
    Emit(g.t, "mul r7.xyz, r7, r7.w\n");
    Emit(g.t, "dp3 r7.w, r7, %s\n", g.b);
    Emit(g.t, "add r7.w, r7.w, r7.w\n");
    Emit(g.t, "mad r7, r7.w, %s, -r7\n", g.b);
}

void TexCoords(Generator& g) {
    Text* t = g.t;
    const int t0 = g.r.textureGeneration;
    // Register use: mode 3 puts its oT2 rows after the mode-1 rows. Mode 10 puts the eye at t0 and
    // rows at t0+1 to t0+3. Mode 11 uses t0 and t0+1 for offsets, t0+2 for the eye and t0+3 to
    // t0+5 for rows.
    switch (g.mode) {
        case 1: ModeOneRows(g, t0); break;
        case 2:
            NormalWhole(g);
            if (g.sets == 0) {
                Emit(t, "dp4 oT0.x, %s, c[%d]\n", g.b, t0);
                Emit(t, "dp4 oT0.y, %s, c[%d]\n", g.b, t0 + 1);
            } else {
                Emit(t, "mov oT0.xy, v5\n");
                Emit(t, "dp4 oT1.x, %s, c[%d]\n", g.b, t0);
                Emit(t, "dp4 oT1.y, %s, c[%d]\n", g.b, t0 + 1);
            }
            break;
        case 3:
            NormalWhole(g);
            Emit(t, "dp4 oT2.x, %s, c[%d]\n", g.b, t0 + 2);
            Emit(t, "dp4 oT2.y, %s, c[%d]\n", g.b, t0 + 3);
            ModeOneRows(g, t0);
            break;
        case 4: Emit(t, "mov oT0.xy, v6\n"); break;
        case 5:
            Emit(t, "mov oT0.xy, v5\n");
            Emit(t, "mov oT1.xy, v5\n");
            break;
        case 6:
        case 7: {
            const int v = g.mode == 6 ? 5 : 6;
            Emit(t, "dp4 oT0.x, v%d, c[%d]\n", v, t0);
            Emit(t, "dp4 oT0.y, v%d, c[%d]\n", v, t0 + 1);
            break;
        }
        case 8:
        case 9: break;  // written with the tangent space
        case 10: {
            Reflection(g, t0);
            const char* out = g.sets == 0 ? "oT0" : "oT1";
            if (g.sets != 0) Emit(t, "mov oT0.xy, v5\n");
            Emit(t, "dp3 %s.x, r7, c[%d]\n", out, t0 + 1);
            Emit(t, "dp3 %s.y, r7, c[%d]\n", out, t0 + 2);
            Emit(t, "dp3 %s.z, r7, c[%d]\n", out, t0 + 3);
            break;
        }
        case 11:
            ModeOneRows(g, t0);
            Reflection(g, t0 + 2);
            Emit(t, "dp3 oT2.x, r7, c[%d]\n", t0 + 3);
            Emit(t, "dp3 oT2.y, r7, c[%d]\n", t0 + 4);
            Emit(t, "dp3 oT2.z, r7, c[%d]\n", t0 + 5);
            break;
        default:
            for (uint32_t set = 0; set < g.sets; ++set) Emit(t, "mov oT%u.xy, v%u\n", set, set + 5);
            break;
    }
}

}  // namespace

// The steps run in a fixed order, each reading the sources left by the one before. Any failed Emit
// frees the block and returns null, leaving *length unwritten.
char* QfD3D9VertexShaderText(QfD3D9VertexShaderKey key, const QfD3D9VertexShaderTarget& target, uint32_t* length) {
    static const char* const kProfiles[] = {nullptr, "vs_1_1\n", "vs_2_0\n", "vs_2_x\n"};
    // The profile range is checked before it indexes kProfiles.
    if (target.profile <= qfD3D9VSNONE || target.profile > qfD3D9VS2X || BoneWeights(key) > kMaxWeights) return nullptr;
    // Registers the device does not have: at least one bone must fit too.
    if (QfD3D9VertexShaderConstantCount(key) + (BoneWeights(key) ? 3 : 0) > target.usableConstants) return nullptr;
    const uint32_t mode = TexGenMode(key);
    const uint32_t lights = Directional(key) + Points(key) + Spots(key);
    // Texture modes that read the normal even when there are no lights.
    const bool normalModes = (mode >= 1 && mode <= 3) || (mode >= 8 && mode <= 11);
    Generator g{};
    Text text{static_cast<char*>(QfMalloc(1024, kTextHint)), 0, 1024, false};
    if (text.data == nullptr) return nullptr;
    g.t = &text;
    g.key = key;
    g.target = target;
    g.r = QfD3D9VertexShaderRegistersGet(key, target);
    g.a = "v0";
    g.b = "v3";
    g.bWhole = true;
    // Normals are declared only when lights or a normal-reading mode use them; otherwise b stays
    // the undeclared v3.
    g.normalsUsed = Normals(key) && (lights > 0 || normalModes);
    g.tangentsUsed = g.normalsUsed && (mode == 8 || mode == 9);
    g.vs11 = target.profile == qfD3D9VS11;
    g.mode = mode;
    g.sets = TexCoordSets(key);
    g.weights = BoneWeights(key);

    Emit(&text, "%s", kProfiles[target.profile]);
    Declarations(g);
    Morph(g);
    Bones(g);
    Position(g);
    FogRows(g);
    NormaliseRows(g);
    // Tangent space replaces the lighting rows. Lighting also needs at least one light, and every
    // other key is unlit.
    if (g.tangentsUsed) {
        Tangents(g);
    } else if (g.normalsUsed && lights > 0) {
        Lighting(g);
    } else {
        Unlit(g);
    }
    TexCoords(g);
    if (text.failed) {
        QfFree(text.data);
        return nullptr;
    }
    *length = static_cast<uint32_t>(text.length);
    return text.data;
}
