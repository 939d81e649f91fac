// A narrow-phase batch over vectors for the contact tests, with helpers
// that place volumes as items, test item pairs and build merged contacts.
#pragma once

#include <cmath>
#include <vector>

#include "graphics/core/maths/vector_ops.h"
#include "physics/contact/general_primitive.h"
#include "physics/volume/volume_box.h"
#include "physics/volume/volume_capsule.h"
#include "physics/volume/volume_plane.h"
#include "physics/volume/volume_sphere.h"
#include "physics/volume/volume_triangle.h"
#include "tests/physics/reference_frames.h"

namespace contact_scene {

// The unturned frame at pos.
inline QfMatrix At(QfVector3 pos) { return qfptest::FrameOfQuaternion(0.0f, 0.0f, 0.0f, 1.0f, pos); }

// The frame turned by angle about the z axis.
inline QfMatrix TurnedAboutZ(QfVector3 pos, float angle) {
    QfMatrix m = At(pos);
    const float c = std::cos(angle), s = std::sin(angle);
    m.right = {c, s, 0.0f};
    m.up = {-s, c, 0.0f};
    return m;
}

// Volumes kept by value (16-byte aligned), never released: none holds
// anything.
struct alignas(16) Shape {
    QfpVolume volume;

    static Shape Box(float hx, float hy, float hz) {
        Shape s;
        const QfVector3 h{hx, hy, hz};
        QfpBoxInit(&s.volume, &h);
        return s;
    }
    static Shape Sphere(float r) {
        Shape s;
        QfpSphereInit(&s.volume, r);
        return s;
    }
    static Shape Capsule(float halfLength, float r) {
        Shape s;
        QfpVolumeInit(&s.volume, &QfpCapsuleClass);
        s.volume.shape.words[0] = halfLength;
        s.volume.radius = r;
        return s;
    }
    static Shape Plane() {
        Shape s;
        QfpVolumeInit(&s.volume, &QfpPlaneClass);
        return s;
    }
    // A triangle given in its parent's space, normal from the winding.
    static Shape Triangle(QfVector3 a, QfVector3 b, QfVector3 c, std::uint32_t edgeFlags) {
        Shape s;
        QfpVolumeInit(&s.volume, &QfpTriangleClass);
        QfpTriangleRecord t{};
        t.v0.v = a;
        t.v1.v = b;
        t.v2.v = c;
        QfVector3 n = QfV3Cross(QfV3Sub(b, a), QfV3Sub(c, a));
        QfpMathNormalize(&t.normal.v, &n);
        t.v1.w = QfV3Dot(t.normal.v, a);
        t.edgeFlags = edgeFlags;
        QfpTriangleRecordPut(&s.volume, &t);
        return s;
    }
};

struct Scene {
    std::vector<QfpPrimitiveItemPair> itemPairs;
    std::vector<QfMatrix> frames;
    std::vector<QfpPrimitiveItem> items;
    std::vector<QfpBoundingBox> boxes;
    std::vector<QfpPrimitivePair> candidates;
    std::vector<QfpVector4> points;
    std::vector<QfpVolume> triangleVolumes;
    std::vector<QfpTriangleRecord> triangles;
    std::vector<QfpContactLink> links;
    QfpBatch batch{};

    explicit Scene(std::int32_t units = 16, std::int32_t scratch = 16, std::int32_t linkCapacity = 8)
        : itemPairs(2 * units), frames(2 * units), items(units + 1), boxes(units + 1), candidates(units),
          points(2 * units + qfpPRIMITIVEPAIRPOINTS), triangleVolumes(scratch), triangles(scratch),
          links(linkCapacity) {
        batch.itemPairs = itemPairs.data();
        batch.itemPairCapacity = static_cast<std::int32_t>(itemPairs.size());
        batch.frames = frames.data();
        batch.frameCapacity = static_cast<std::int32_t>(frames.size());
        batch.items = items.data();
        batch.itemCapacity = static_cast<std::int32_t>(items.size());
        batch.boxes = boxes.data();
        batch.candidates = candidates.data();
        batch.candidateCapacity = static_cast<std::int32_t>(candidates.size());
        batch.points = points.data();
        batch.pointCapacity = static_cast<std::int32_t>(points.size());
        batch.triangleVolumes = triangleVolumes.data();
        batch.triangles = triangles.data();
        batch.scratchCapacity = scratch;
        batch.links = links.data();
        batch.linkCapacity = linkCapacity;
        batch.margin = 0.01f;
        batch.worldScale = 1.0f;
        batch.options = qfpBATCHREMOVECOVERED;
    }

    // A static volume placed by frame (its own frame is left as it is).
    QfpPrimitiveItem* Item(QfpVolume* volume, const QfMatrix& frame, QfpRef end = {}) {
        if (end.pointer == nullptr) end = {volume, qfpREFSTATIC};
        QfMatrix* f = &batch.frames[batch.frameCount++];
        *f = frame;
        const std::int32_t i = batch.itemCount++;
        batch.items[i] = {end, volume, 0, f};
        QfpVolumeGetBBoxInFrame(volume, f, 0, &batch.boxes[i]);
        return &batch.items[i];
    }

    // Tests a against b (a is end A): 1 when a candidate was kept.
    std::int32_t Test(QfpPrimitiveItem* a, QfpPrimitiveItem* b, float margin = 0.01f) {
        const QfpPrimitiveItemPair pair{a, b};
        return QfpGeneralPrimitiveTestPair(&batch, &pair, margin);
    }

    // Merged contacts of every candidate so far (one part pair).
    std::vector<QfpContact> Contacts(std::int32_t room = 4) {
        std::vector<QfpContact> out(room);
        for (auto& c : out) c.force = nullptr;
        const std::int32_t n =
            QfpGeneralPrimitiveContactsForPair(&batch, batch.candidates, batch.candidateCount, out.data(), room);
        out.resize(n);
        return out;
    }
};

} // namespace contact_scene
