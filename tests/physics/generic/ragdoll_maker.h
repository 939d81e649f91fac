// A test-only creator of multi-part objects (the engine has none): box
// parts placed at positions, ball joints at world anchors between two parts,
// and an optional node hierarchy. Part i drives node i; nodes past the parts
// follow their parents. The maker owns the node matrices, the object owns
// its relative matrices, and the definition holds every other block, so that
// QfpRagdollObjDestroy (with the strict allocator checking at teardown)
// shows whether the engine frees exactly what it should.
#pragma once

#include <cstdint>
#include <vector>

#include "graphics/core/memory/memory.h"
#include "physics/generic/generic_obj.h"
#include "physics/utils/aligned_memory.h"
#include "physics/volume/volume_box.h"

namespace qfptest {

struct RagdollPart {
    QfVector3 position;
    QfVector3 half;
    float mass;
};

struct RagdollJoint {
    std::uint16_t first;
    std::uint16_t second;
    QfVector3 anchor;  // in the world, at creation
    std::uint32_t lockedAxes = qfpJOINTBALL;
};

struct RagdollSpec {
    std::vector<RagdollPart> parts;
    std::vector<RagdollJoint> joints;
    // Per node (parts first): parent node and position relative to the
    // parent (or in the world for a root); empty without a hierarchy.
    std::vector<std::int32_t> parents;
    std::vector<QfVector3> nodeOffsets;
    const QfpObjType* type = nullptr;  // the ragdoll type by default
    std::uint32_t flags = qfpOBJMAYREST | qfpOBJMAYDEACTIVATE;
};

class Ragdoll {
public:
    // Null object() when an allocation failed (nothing is left then).
    explicit Ragdoll(const RagdollSpec& spec) {
        const auto parts = static_cast<std::uint16_t>(spec.parts.size());
        const auto joints = static_cast<std::uint16_t>(spec.joints.size());
        const std::size_t nodes = spec.parents.empty() ? spec.parts.size() : spec.parents.size();
        nodes_.resize(nodes);
        for (std::size_t n = 0; n < nodes; ++n) {
            QfMatrixSetIdentity(&nodes_[n]);
            if (n < spec.parts.size()) nodes_[n].pos = spec.parts[n].position;
            if (!spec.parents.empty() && n >= spec.parts.size()) {
                const QfVector3& o = spec.nodeOffsets[n];
                const QfVector3& p = nodes_[static_cast<std::size_t>(spec.parents[n])].pos;
                nodes_[n].pos = {p.x + o.x, p.y + o.y, p.z + o.z};
            }
            nodes_[n].flags &= ~qfMATRIXIDENTITY;  // moved off the origin
        }
        def_ = MakeDef(spec, parts, joints, static_cast<std::int32_t>(nodes));
        if (def_ == nullptr) return;
        auto* g = static_cast<QfpGenericObj*>(QfMalloc(sizeof(QfpGenericObj), qfpMEMHINTOBJECT));
        if (g == nullptr || QfpObjInit(&g->object, parts, joints) == nullptr) {
            if (g != nullptr) QfFree(g);
            QfpGenericDefDestroy(def_);
            return;
        }
        g->relativeMatrices = nullptr;
        g->nodeMatrices = nodes_.data();
        if (!spec.parents.empty()) {
            g->relativeMatrices =
                static_cast<QfMatrix*>(QfpMemAlignedAlloc(sizeof(QfMatrix) * nodes, 16, qfpMEMHINTOBJECT));
            if (g->relativeMatrices == nullptr) {
                QfpObjDeinit(&g->object);
                QfFree(g);
                QfpGenericDefDestroy(def_);
                return;
            }
            g->object.flags |= qfpOBJRELATIVEMATRICES;
        }
        g->object.type = spec.type != nullptr ? spec.type : QfpRagdollObjGetType();
        g->object.definition = def_;  // the maker's reference passes to the object
        g->object.flags |= spec.flags;
        g->object.partCount = parts;
        for (std::uint16_t i = 0; i < parts; ++i) {
            g->object.parts[i].volume = def_->partDefs[i].volume;
            g->object.parts[i].frame = &nodes_[i];
        }
        object_ = g;
    }
    Ragdoll(const Ragdoll&) = delete;
    Ragdoll& operator=(const Ragdoll&) = delete;
    ~Ragdoll() {
        if (object_ != nullptr) QfpRagdollObjDestroy(object_);
    }

    QfpGenericObj* object() { return object_; }
    // Hands the object over; the maker then destroys nothing.
    QfpGenericObj* Take() {
        QfpGenericObj* o = object_;
        object_ = nullptr;
        return o;
    }
    QfpObj* obj() { return &object_->object; }
    QfpGenericDef* def() { return def_; }
    QfMatrix& node(std::size_t n) { return nodes_[n]; }

private:
    static QfpGenericDef* MakeDef(const RagdollSpec& spec, std::uint16_t parts, std::uint16_t joints,
                                  std::int32_t nodes) {
        auto* def = static_cast<QfpGenericDef*>(QfCalloc(1, sizeof(QfpGenericDef), qfpMEMHINTOBJECT));
        if (def == nullptr) return nullptr;
        def->references = 1;
        def->partDefCount = def->partCount = parts;
        def->jointCount = joints;
        def->nodeCount = nodes;
        def->volumes = static_cast<QfpVolume*>(QfpMemAlignedAlloc(sizeof(QfpVolume) * (parts ? parts : 1), 16,
                                                                  qfpMEMHINTOBJECT));
        def->partDefs = static_cast<QfpPartDef*>(QfCalloc(parts ? parts : 1, sizeof(QfpPartDef), qfpMEMHINTOBJECT));
        def->jointDefs =
            static_cast<QfpJointDef*>(QfCalloc(joints ? joints : 1, sizeof(QfpJointDef), qfpMEMHINTOBJECT));
        def->jointEnds = static_cast<std::uint16_t(*)[2]>(
            QfCalloc(joints ? joints : 1, sizeof(std::uint16_t[2]), qfpMEMHINTOBJECT));
        if (!spec.parents.empty()) {
            def->parents = static_cast<std::int32_t*>(QfCalloc(static_cast<std::size_t>(nodes),
                                                               sizeof(std::int32_t), qfpMEMHINTOBJECT));
        }
        if (def->volumes == nullptr || def->partDefs == nullptr || def->jointDefs == nullptr ||
            def->jointEnds == nullptr || (!spec.parents.empty() && def->parents == nullptr)) {
            def->partDefCount = 0;  // no volume initialised yet
            QfpGenericDefDestroy(def);
            return nullptr;
        }
        for (std::uint16_t i = 0; i < parts; ++i) {
            QfpBoxInit(&def->volumes[i], &spec.parts[i].half);
            QfpPartDefInit(&def->partDefs[i], &def->volumes[i]);
            QfpPartDefSetMass(&def->partDefs[i], spec.parts[i].mass, 1);
        }
        for (std::uint16_t j = 0; j < joints; ++j) {
            const RagdollJoint& rj = spec.joints[j];
            QfpJointDef* jd = QfpJointDefInit(&def->jointDefs[j]);
            QfpJointDefSetAxisMask(jd, rj.lockedAxes);
            def->jointEnds[j][0] = rj.first;
            def->jointEnds[j][1] = rj.second;
            // Attachment 0 sits in end A's part (the second), 1 in end B's (the first).
            const auto local = [&](std::uint16_t part) {
                const QfVector3 p = part < parts ? spec.parts[part].position : QfVector3{0, 0, 0};
                return QfVector3{rj.anchor.x - p.x, rj.anchor.y - p.y, rj.anchor.z - p.z};
            };
            const QfVector3 inA = local(rj.second), inB = local(rj.first);
            QfpJointAttachmentSetPosition(QfpJointDefGetAttachment(jd, 0), &inA);
            QfpJointAttachmentSetPosition(QfpJointDefGetAttachment(jd, 1), &inB);
        }
        for (std::int32_t n = 0; n < nodes && def->parents != nullptr; ++n) def->parents[n] = spec.parents[n];
        return def;
    }

    std::vector<QfMatrix> nodes_;
    QfpGenericDef* def_ = nullptr;
    QfpGenericObj* object_ = nullptr;
};

}  // namespace qfptest
