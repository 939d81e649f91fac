// The procedural soldier: skeleton table, body boxes and clip poses.
#include "tools/scene_writer/soldier.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "graphics/core/frames/frame.h"
#include "graphics/core/maths/matrix.h"
#include "graphics/plugins/anim/anim.h"
#include "graphics/plugins/anim/anim_hierarchy.h"
#include "graphics/plugins/scene/atomic.h"
#include "graphics/plugins/scene/clump.h"
#include "graphics/plugins/geometry/geometry.h"
#include "graphics/plugins/geometry/material.h"
#include "graphics/plugins/anim/quaternion.h"
#include "graphics/plugins/skin/skin.h"
#include "tools/scene_writer/scene_writers.h"

namespace qfscene {

namespace {

struct SoldierBone {
    const char* name;
    int32_t parent;
    float x, y, z;       // offset from the parent at rest, metres
    float width, depth;  // of the body box from this node to its child; 0 none
};

// Depth first: legs, then the spine up to the chest, whose children are the
// neck line and the two arms.
const SoldierBone kBones[kSoldierNodes] = {
    {"Root", -1, 0, 0, 0, 0, 0},
    {"Pelvis", 0, 0, 0.95f, 0, 0.30f, 0.18f},
    {"LeftThigh", 1, 0.10f, -0.05f, 0, 0.15f, 0.15f},
    {"LeftKnee", 2, 0, -0.42f, 0, 0.12f, 0.12f},
    {"LeftAnkle", 3, 0, -0.40f, 0, 0.10f, 0.22f},
    {"LeftToe", 4, 0, -0.06f, 0.12f, 0, 0},
    {"RightThigh", 1, -0.10f, -0.05f, 0, 0.15f, 0.15f},
    {"RightKnee", 6, 0, -0.42f, 0, 0.12f, 0.12f},
    {"RightAnkle", 7, 0, -0.40f, 0, 0.10f, 0.22f},
    {"RightToe", 8, 0, -0.06f, 0.12f, 0, 0},
    {"Spine1", 1, 0, 0.10f, 0, 0.30f, 0.18f},
    {"Spine2", 10, 0, 0.14f, 0, 0.32f, 0.19f},
    {"Spine3", 11, 0, 0.14f, 0, 0.36f, 0.20f},
    {"Chest", 12, 0, 0.12f, 0, 0.40f, 0.22f},
    {"Neck", 13, 0, 0.12f, 0, 0.10f, 0.10f},
    {"NeckTop", 14, 0, 0.05f, 0, 0.10f, 0.10f},
    {"HeadBase", 15, 0, 0.04f, 0, 0.18f, 0.20f},
    {"Head", 16, 0, 0.10f, 0, 0.20f, 0.22f},
    {"HeadTop", 17, 0, 0.12f, 0, 0, 0},
    {"LeftClavicle", 13, 0.05f, 0.08f, 0, 0.10f, 0.10f},
    {"LeftShoulder", 19, 0.14f, 0, 0, 0.10f, 0.10f},
    {"LeftUpperArm", 20, 0.12f, 0, 0, 0.09f, 0.09f},
    {"LeftElbow", 21, 0.15f, 0, 0, 0.08f, 0.08f},
    {"LeftWrist", 22, 0.25f, 0, 0, 0.07f, 0.09f},
    {"LeftHand", 23, 0.08f, 0, 0, 0.05f, 0.08f},
    {"LeftFingers", 24, 0.07f, 0, 0, 0, 0},
    {"RightClavicle", 13, -0.05f, 0.08f, 0, 0.10f, 0.10f},
    {"RightShoulder", 26, -0.14f, 0, 0, 0.10f, 0.10f},
    {"RightUpperArm", 27, -0.12f, 0, 0, 0.09f, 0.09f},
    {"RightElbow", 28, -0.15f, 0, 0, 0.08f, 0.08f},
    {"RightForearm", 29, -0.13f, 0, 0, 0.08f, 0.08f},
    {"RightWrist", 30, -0.12f, 0, 0, 0.07f, 0.09f},
    {"RightPalm", 31, -0.06f, 0, 0, 0.05f, 0.08f},
    {"RightFingers", 32, -0.05f, 0, 0.02f, 0.04f, 0.05f},
    {"RightFingerTip", 33, -0.04f, 0, 0, 0, 0},
    {"RightWeaponHand", 32, -0.03f, -0.03f, 0, 0, 0},
};

// Push/pop flags from the parent table (depth-first order).
int32_t PushPop(int32_t i) {
    const bool hasChild = i + 1 < kSoldierNodes && kBones[i + 1].parent == i;
    bool laterSibling = false;
    for (int32_t j = i + 1; j < kSoldierNodes; ++j) laterSibling = laterSibling || kBones[j].parent == kBones[i].parent;
    if (hasChild) return laterSibling ? qfANIMHIERARCHYPUSH : 0;
    return laterSibling ? qfANIMHIERARCHYPUSH | qfANIMHIERARCHYPOP : qfANIMHIERARCHYPOP;
}

QfVector3 RestPosition(int32_t i) {
    QfVector3 p{0, 0, 0};
    for (int32_t n = i; n >= 0; n = kBones[n].parent) {
        p.x += kBones[n].x;
        p.y += kBones[n].y;
        p.z += kBones[n].z;
    }
    return p;
}

QfVector3 Scaled(const QfVector3& v, float s) { return QfVector3{v.x * s, v.y * s, v.z * s}; }

int32_t FirstChild(int32_t i) {
    for (int32_t j = i + 1; j < kSoldierNodes; ++j) {
        if (kBones[j].parent == i) return j;
    }
    return -1;
}

constexpr int32_t kPelvisNode = 1;
constexpr int32_t kSpineNode = 10;
// The AI reads where a soldier looks from the head node's second (up)
// axis: at rest the head node is turned a quarter about x, so that axis
// points forward (+z), level with the eye. Its child turns back, so that
// every node keeps its rest place and the body its shape.
constexpr int32_t kHeadNode = kSoldierHeadNode;
constexpr int32_t kHeadTopNode = kSoldierHeadNode + 1;
constexpr float kQuarterTurn = 1.57079633f;

QfQuat AxisRotation(float x, float y, float z, float radians) {
    const float s = std::sin(radians / 2);
    return QfQuat{x * s, y * s, z * s, std::cos(radians / 2)};
}

// Node i's rotation and offset from its parent at rest, metres.
void RestKey(int32_t i, QfQuat* q, QfVector3* t) {
    *q = QfQuat{0, 0, 0, 1};
    *t = QfVector3{kBones[i].x, kBones[i].y, kBones[i].z};
    if (i == kHeadNode) {
        *q = AxisRotation(1, 0, 0, kQuarterTurn);
    } else if (i == kHeadTopNode) {
        // The offset up the head, said in the turned head's axes.
        *q = AxisRotation(1, 0, 0, -kQuarterTurn);
        *t = QfVector3{kBones[i].x, kBones[i].z, -kBones[i].y};
    }
}

QfMatrix KeyMatrix(const QfQuat& q, const QfVector3& t) {
    QfAnimInterpFrame node{};
    node.q = q;
    node.t = t;
    QfMatrix m;
    QfAnimKeyFrameToMatrix(&m, &node);
    return m;
}

// Every node's matrix at rest in the soldier's space, units per metre.
void RestMatrices(float unitsPerMetre, QfMatrix* out) {
    for (int32_t i = 0; i < kSoldierNodes; ++i) {
        QfQuat q;
        QfVector3 t;
        RestKey(i, &q, &t);
        const QfMatrix local = KeyMatrix(q, Scaled(t, unitsPerMetre));
        if (kBones[i].parent < 0) {
            out[i] = local;
        } else {
            QfMatrixMultiply(&out[i], &local, &out[kBones[i].parent]);
        }
    }
}

// The node a body box runs to: the first child, except for the pelvis,
// whose first child is a hip joint: its block runs up to the spine.
int32_t BoxChild(int32_t i) { return i == kPelvisNode ? kSpineNode : FirstChild(i); }

// Where a body box starts: the node, except for the pelvis, whose block
// starts on the hip line (the height of the hip joints) under the spine.
QfVector3 BoxStart(int32_t i) {
    QfVector3 p = RestPosition(i);
    if (i == kPelvisNode) p.y = RestPosition(FirstChild(i)).y;
    return p;
}

struct BodyVertex {
    QfVector3 position;
    QfVector3 normal;
    float weights[4];
    uint8_t bones[4];
};

// A closed box from node i to its box child: 8 corners, 12 triangles.
// Corners at the node blend with the parent, corners at the child with the
// child, the chest's top corners with the neck and both clavicles. Width
// runs side to side (x for a vertical box), depth front to back.
void AddBox(int32_t i, std::vector<BodyVertex>* vertices, std::vector<uint16_t>* indices) {
    const SoldierBone& bone = kBones[i];
    const int32_t child = BoxChild(i);
    if (bone.width <= 0 || child < 0) return;
    const QfVector3 from = BoxStart(i);
    const QfVector3 to = RestPosition(child);
    QfVector3 axis{to.x - from.x, to.y - from.y, to.z - from.z};
    const float length = std::sqrt(axis.x * axis.x + axis.y * axis.y + axis.z * axis.z);
    axis = QfVector3{axis.x / length, axis.y / length, axis.z / length};
    // Two directions across the segment.
    // across x axis gives the side direction: for a vertical segment the
    // front (z) axis crossed with up gives -x, side to side.
    const QfVector3 across = std::fabs(axis.y) > 0.7f ? QfVector3{0, 0, 1} : QfVector3{0, 1, 0};
    QfVector3 side{across.y * axis.z - across.z * axis.y, across.z * axis.x - across.x * axis.z,
                   across.x * axis.y - across.y * axis.x};
    const float sideLength = std::sqrt(side.x * side.x + side.y * side.y + side.z * side.z);
    side = QfVector3{side.x / sideLength, side.y / sideLength, side.z / sideLength};
    const QfVector3 front{axis.y * side.z - axis.z * side.y, axis.z * side.x - axis.x * side.z,
                          axis.x * side.y - axis.y * side.x};
    const auto base = static_cast<uint16_t>(vertices->size());
    for (int end = 0; end < 2; ++end) {
        const QfVector3 centre = end ? to : from;
        for (int corner = 0; corner < 4; ++corner) {
            const float s = (corner == 0 || corner == 3) ? -0.5f : 0.5f;
            const float f = corner < 2 ? -0.5f : 0.5f;
            BodyVertex v{};
            const QfVector3 out{side.x * s * bone.width + front.x * f * bone.depth,
                                side.y * s * bone.width + front.y * f * bone.depth,
                                side.z * s * bone.width + front.z * f * bone.depth};
            v.position = QfVector3{centre.x + out.x, centre.y + out.y, centre.z + out.z};
            const float along = end ? 0.5f : -0.5f;
            QfVector3 n{out.x + axis.x * along * 0.1f, out.y + axis.y * along * 0.1f, out.z + axis.z * along * 0.1f};
            const float nl = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
            v.normal = QfVector3{n.x / nl, n.y / nl, n.z / nl};
            const int32_t parent = bone.parent > 0 ? bone.parent : i;
            if (end == 0) {
                v.bones[0] = static_cast<uint8_t>(i);
                v.bones[1] = static_cast<uint8_t>(parent);
                v.weights[0] = parent == i ? 1.0f : 0.75f;
                v.weights[1] = parent == i ? 0.0f : 0.25f;
            } else if (i == 13) {
                // The chest's top reaches the neck and both shoulders.
                const uint8_t bones[4] = {13, 14, static_cast<uint8_t>(s < 0 ? 19 : 26), 12};
                const float weights[4] = {0.4f, 0.3f, 0.2f, 0.1f};
                std::copy(bones, bones + 4, v.bones);
                std::copy(weights, weights + 4, v.weights);
            } else {
                v.bones[0] = static_cast<uint8_t>(i);
                v.bones[1] = static_cast<uint8_t>(child);
                v.weights[0] = 0.5f;
                v.weights[1] = 0.5f;
            }
            vertices->push_back(v);
        }
    }
    // Faces wound counter-clockwise seen from outside: two caps, four sides.
    const uint16_t faces[12][3] = {{0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7}, {0, 1, 5}, {0, 5, 4},
                                   {1, 2, 6}, {1, 6, 5}, {2, 3, 7}, {2, 7, 6}, {3, 0, 4}, {3, 4, 7}};
    for (const auto& face : faces) {
        for (uint16_t corner : face) indices->push_back(static_cast<uint16_t>(base + corner));
    }
}

// The local rotation of node i in a clip at phase (0..1 of a cycle).
struct Pose {
    float swing;     // legs forward/back, radians
    float sideStep;  // legs sideways
    float bob;       // pelvis height change, metres
    float crouch;    // 0 standing, 1 crouched
    float aimYaw;    // torso turn, radians
    float aimPitch;  // torso pitch
    float breathe;
};

QfQuat Rotation(float x, float y, float z, float radians) { return AxisRotation(x, y, z, radians); }

QfQuat Multiply(const QfQuat& p, const QfQuat& q) {
    return QfQuat{p.w * q.x + q.w * p.x + (p.y * q.z - p.z * q.y), p.w * q.y + q.w * p.y + (p.z * q.x - p.x * q.z),
                  p.w * q.z + q.w * p.z + (p.x * q.y - p.y * q.x), p.w * q.w - (p.x * q.x + p.y * q.y + p.z * q.z)};
}

void NodeKey(int32_t i, const Pose& pose, QfQuat* q, QfVector3* t) {
    RestKey(i, q, t);
    switch (i) {
        case 1:
            t->y += pose.bob - 0.35f * pose.crouch;
            break;
        case 2:
        case 6: {
            const float sign = i == 2 ? 1.0f : -1.0f;
            *q = Multiply(Rotation(1, 0, 0, -sign * pose.swing - 1.2f * pose.crouch),
                          Rotation(0, 0, 1, sign * pose.sideStep));
            break;
        }
        case 3:
        case 7: {
            const float sign = i == 3 ? 1.0f : -1.0f;
            const float bend = std::max(0.0f, sign * pose.swing) * 0.8f + 2.0f * pose.crouch;
            *q = Rotation(1, 0, 0, bend);
            break;
        }
        case 4:
        case 8:
            *q = Rotation(1, 0, 0, -0.8f * pose.crouch);
            break;
        case 10:
            *q = Rotation(0, 1, 0, pose.aimYaw * 0.4f);
            break;
        case 11:
            *q = Multiply(Rotation(0, 1, 0, pose.aimYaw * 0.3f), Rotation(1, 0, 0, pose.breathe));
            break;
        case 12:
            *q = Multiply(Rotation(0, 1, 0, pose.aimYaw * 0.3f), Rotation(1, 0, 0, pose.aimPitch * 0.5f));
            break;
        case 14:
            *q = Rotation(1, 0, 0, -pose.aimPitch * 0.3f);
            break;
        case 20:
        case 27: {
            // Arms hang; walking swings them against the legs. Holding the
            // rifle replaces the arms' keys (HoldRifle).
            const float sign = i == 20 ? 1.0f : -1.0f;
            *q = Multiply(Rotation(1, 0, 0, sign * 0.6f * pose.swing), Rotation(0, 0, 1, -sign * 1.3f));
            break;
        }
        case 22:
        case 29:
            *q = Rotation(0, 1, 0, i == 22 ? 0.3f : -0.3f);
            break;
        default:
            break;
    }
}

QfVector3 Add(const QfVector3& a, const QfVector3& b) { return QfVector3{a.x + b.x, a.y + b.y, a.z + b.z}; }
QfVector3 Sub(const QfVector3& a, const QfVector3& b) { return QfVector3{a.x - b.x, a.y - b.y, a.z - b.z}; }
float Dot(const QfVector3& a, const QfVector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
QfVector3 Cross(const QfVector3& a, const QfVector3& b) {
    return QfVector3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
QfVector3 Unit(const QfVector3& v) { return Scaled(v, 1.0f / std::sqrt(Dot(v, v))); }
// v less its part along the unit vector axis, made unit.
QfVector3 Across(const QfVector3& v, const QfVector3& axis) { return Unit(Sub(v, Scaled(axis, Dot(v, axis)))); }
// A point given in a matrix's axes, in the matrix's space.
QfVector3 InAxes(const QfMatrix& m, float x, float y, float z) {
    return Add(m.pos, Add(Add(Scaled(m.right, x), Scaled(m.up, y)), Scaled(m.at, z)));
}

// The soldier-space matrices of the nodes before node count, from their keys
// (metres; nodes come after their parents).
void KeyedMatrices(const QfAnimKeyFrame* keys, int32_t count, QfMatrix* world) {
    for (int32_t i = 0; i < count; ++i) {
        const QfMatrix local = KeyMatrix(keys[i].q, keys[i].t);
        if (kBones[i].parent < 0) {
            world[i] = local;
        } else {
            QfMatrixMultiply(&world[i], &local, &world[kBones[i].parent]);
        }
    }
}

// The key rotation that gives a node the soldier-space axes right, up and
// at (orthonormal) under its parent's matrix.
QfQuat LocalRotation(const QfVector3& right, const QfVector3& up, const QfVector3& at, const QfMatrix& parent) {
    // world = local x parent, so local = world x transpose(parent).
    const QfVector3 rows[3] = {right, up, at};
    QfMatrix m;
    QfMatrixSetIdentity(&m);
    QfVector3* local[3] = {&m.right, &m.up, &m.at};
    for (int r = 0; r < 3; ++r) {
        *local[r] = QfVector3{Dot(rows[r], parent.right), Dot(rows[r], parent.up), Dot(rows[r], parent.at)};
    }
    QfQuat q{0, 0, 0, 1};
    QfQuatFromMatrix(&q, &m);
    // Unit length: the axes come out of a chain of float products.
    const float length = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    return QfQuat{q.x / length, q.y / length, q.z / length, q.w / length};
}

// Node 35's local rotation that points the barrel (its x axis) along
// direction with its up axis as near world up as the direction allows,
// given the keys of every other node.
QfQuat BarrelRotation(const QfAnimKeyFrame* keys, const QfVector3& d) {
    QfMatrix world[kSoldierNodes];
    KeyedMatrices(keys, kSoldierWeaponHandNode, world);
    const QfVector3 up = Across(QfVector3{0, 1, 0}, d);
    return LocalRotation(d, up, Cross(d, up), world[kBones[kSoldierWeaponHandNode].parent]);
}

// An arm as two bones: the shoulder node turns the upper arm, the elbow
// node the forearm, whose end is the hand node. Side: +1 when the bones run
// along their nodes' x axes (left), -1 along -x (right). Elbow: the way the
// elbow points, in the chest's axes.
struct Arm {
    int32_t shoulder, elbow, hand;
    float side;
    QfVector3 elbowWay;
};
const Arm kLeftArm{20, 22, 24, 1.0f, {0.4f, -1.0f, 0.0f}};
const Arm kRightArm{27, 29, 32, -1.0f, {-0.6f, -1.0f, 0.0f}};
constexpr int32_t kChestNode = 13;

// Turns the arm's two bones so that its hand reaches target (soldier
// space, metres), or as near as a slightly bent arm reaches, the elbow
// bending about one hinge as an elbow does.
void Reach(QfAnimKeyFrame* keys, const Arm& arm, const QfVector3& target) {
    QfMatrix world[kSoldierNodes];
    KeyedMatrices(keys, arm.hand + 1, world);
    const QfVector3 shoulder = world[arm.shoulder].pos;
    const QfVector3 toElbow = Sub(world[arm.elbow].pos, shoulder);
    const QfVector3 toHand = Sub(world[arm.hand].pos, world[arm.elbow].pos);
    const float upper = std::sqrt(Dot(toElbow, toElbow));
    const float fore = std::sqrt(Dot(toHand, toHand));
    const QfVector3 toTarget = Sub(target, shoulder);
    const QfVector3 along = Unit(toTarget);
    const float reach = std::clamp(std::sqrt(Dot(toTarget, toTarget)), std::fabs(upper - fore) + 0.01f,
                                   0.97f * (upper + fore));
    const QfMatrix& chest = world[kChestNode];
    const QfVector3 way = Across(Sub(InAxes(chest, arm.elbowWay.x, arm.elbowWay.y, arm.elbowWay.z), chest.pos), along);
    // The elbow from the triangle's sides.
    const float cosine = (upper * upper + reach * reach - fore * fore) / (2.0f * upper * reach);
    const float sine = std::sqrt(std::max(0.0f, 1.0f - cosine * cosine));
    const QfVector3 elbow = Add(shoulder, Add(Scaled(along, upper * cosine), Scaled(way, upper * sine)));
    const QfVector3 hand = Add(shoulder, Scaled(along, reach));
    const QfVector3 hinge = Unit(Cross(way, along));
    const QfVector3 upperAxis = Scaled(Unit(Sub(elbow, shoulder)), arm.side);
    const QfVector3 foreAxis = Scaled(Unit(Sub(hand, elbow)), arm.side);
    // The nodes between the joints keep their rest turn (none).
    QfMatrix upperMatrix;
    QfMatrixSetIdentity(&upperMatrix);
    upperMatrix.right = upperAxis;
    upperMatrix.up = Cross(hinge, upperAxis);
    upperMatrix.at = hinge;
    keys[arm.shoulder].q = LocalRotation(upperAxis, upperMatrix.up, hinge, world[kBones[arm.shoulder].parent]);
    keys[arm.elbow].q = LocalRotation(foreAxis, Cross(hinge, foreAxis), hinge, upperMatrix);
}

// Both hands on the rifle, whose barrel points yaw towards +x (the
// soldier's left) and pitch up from the facing: the butt at the right
// shoulder, the right hand at the grip, the left under the barrel ahead of
// it; the weapon hand node along the barrel, placed so that the barrel
// behind the muzzle runs through both hands.
void HoldRifle(QfAnimKeyFrame* keys, float yaw, float pitch) {
    QfMatrix world[kSoldierNodes];
    KeyedMatrices(keys, kChestNode + 1, world);
    const QfVector3 d{std::sin(yaw) * std::cos(pitch), std::sin(pitch), std::cos(yaw) * std::cos(pitch)};
    const QfVector3 below = Scaled(Across(QfVector3{0, 1, 0}, d), -0.05f);
    const QfVector3 butt = InAxes(world[kChestNode], -0.10f, 0.05f, 0.13f);
    Reach(keys, kRightArm, Add(Add(butt, Scaled(d, 0.16f)), below));
    Reach(keys, kLeftArm, Add(Add(butt, Scaled(d, 0.36f)), below));
    keys[kSoldierWeaponHandNode].q = BarrelRotation(keys, d);
    // The muzzle sits up and across from the node: the node moves the other
    // way, in its parent's axes.
    KeyedMatrices(keys, kSoldierWeaponHandNode + 1, world);
    const QfMatrix& node = world[kSoldierWeaponHandNode];
    const QfMatrix& parent = world[kBones[kSoldierWeaponHandNode].parent];
    const QfVector3 off = Add(Scaled(node.up, -kSoldierMuzzle.y), Scaled(node.at, -kSoldierMuzzle.z));
    QfVector3& t = keys[kSoldierWeaponHandNode].t;
    t = Add(t, QfVector3{Dot(off, parent.right), Dot(off, parent.up), Dot(off, parent.at)});
}

struct ClipShape {
    std::string role;
    float duration;
    float swing, sideStep, bob;
    float crouch;
    float armsUp;  // 1: the rifle held up in both hands; 0: the arms hang
    float aimYaw, aimPitch;
    bool pose;  // a single pair of equal keys
    // With the rifle up (armsUp): where the barrel (node 35's x axis)
    // points, turned towards +x (the soldier's left) and pitched up, radians.
    float barrelYaw = 0.0f;
    float barrelPitch = 0.0f;
};

std::vector<ClipShape> ClipShapes() {
    std::vector<ClipShape> shapes = {
        {"Run", 0.7f, 0.9f, 0, 0.06f, 0, 0, 0, 0, false},
        {"Walk", 1.1f, 0.45f, 0, 0.03f, 0, 0, 0, 0, false},
        {"Idle", 2.5f, 0, 0, 0.005f, 0, 0, 0, 0, false},
        {"StrafeLeft", 1.1f, 0, 0.25f, 0.02f, 0, 0, 0, 0, false},
        {"StrafeRight", 1.1f, 0, -0.25f, 0.02f, 0, 0, 0, 0, false},
        {"Backward", 1.2f, -0.35f, 0, 0.02f, 0, 0, 0, 0, false},
        {"BackwardLeft", 1.2f, -0.25f, 0.18f, 0.02f, 0, 0, 0, 0, false},
        {"BackwardRight", 1.2f, -0.25f, -0.18f, 0.02f, 0, 0, 0, 0, false},
        {"ForwardLeft", 1.1f, 0.32f, 0.18f, 0.03f, 0, 0, 0, 0, false},
        {"ForwardRight", 1.1f, 0.32f, -0.18f, 0.03f, 0, 0, 0, 0, false},
        {"AlertWalk", 1.2f, 0.35f, 0, 0.02f, 0.15f, 1, 0, 0, false},
        {"AlertIdle", 2.0f, 0, 0, 0.004f, 0.1f, 1, 0, 0, false},
        {"AlertStrafeLeft", 1.2f, 0, 0.22f, 0.02f, 0.15f, 1, 0, 0, false},
        {"AlertStrafeRight", 1.2f, 0, -0.22f, 0.02f, 0.15f, 1, 0, 0, false},
        {"AlertBackward", 1.3f, -0.3f, 0, 0.02f, 0.15f, 1, 0, 0, false},
        {"AlertBackwardLeft", 1.3f, -0.22f, 0.16f, 0.02f, 0.15f, 1, 0, 0, false},
        {"AlertBackwardRight", 1.3f, -0.22f, -0.16f, 0.02f, 0.15f, 1, 0, 0, false},
        {"AlertForwardLeft", 1.2f, 0.28f, 0.16f, 0.02f, 0.15f, 1, 0, 0, false},
        {"AlertForwardRight", 1.2f, 0.28f, -0.16f, 0.02f, 0.15f, 1, 0, 0, false},
    };
    const char* rows[3] = {"Up", "Middle", "Down"};
    const char* columns[3] = {"Left", "Front", "Right"};
    for (int crouch = 0; crouch < 2; ++crouch) {
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) {
                // The barrel points 45 degrees off the facing in each
                // direction, as the aiming blend's clamps expect.
                const float quarter = 0.25f * 3.14159265f;
                shapes.push_back({std::string(crouch ? "CrouchAim" : "IdleAim") + rows[r] + columns[c], 1.0f, 0, 0, 0,
                                  crouch ? 1.0f : 0.0f, 1, 0.6f * static_cast<float>(1 - c),
                                  -0.5f * static_cast<float>(1 - r), true, quarter * static_cast<float>(1 - c),
                                  quarter * static_cast<float>(1 - r)});
            }
        }
    }
    return shapes;
}

}  // namespace

int32_t SoldierNodeParent(int32_t node) { return kBones[node].parent; }

namespace {

// The soldier's frames, hierarchy and atomic, made under one clump; every
// failure destroys what was made so far.
QfClump* BuildSoldierClump(QfClump* clump, float unitsPerMetre, const QfRGBA& clothColour) {
    QfFrame* root = QfFrameCreate();
    if (!root) return nullptr;
    QfClumpSetFrame(clump, root);  // the clump destroys the frame tree from here on
    QfFrame* frames[kSoldierNodes];
    int32_t ids[kSoldierNodes];
    int32_t flags[kSoldierNodes];
    for (int32_t i = 0; i < kSoldierNodes; ++i) {
        frames[i] = QfFrameCreate();
        if (!frames[i]) return nullptr;
        QfQuat q;
        QfVector3 t;
        RestKey(i, &q, &t);
        const QfMatrix local = KeyMatrix(q, Scaled(t, unitsPerMetre));
        QfFrameTransform(frames[i], &local, qfCOMBINEREPLACE);
        QfFrameAddChild(kBones[i].parent < 0 ? root : frames[kBones[i].parent], frames[i]);
        QfFrameSetAnimNodeId(frames[i], i);
        ids[i] = i;
        flags[i] = PushPop(i);
    }
    QfAnimHierarchy* hierarchy = QfAnimHierarchyCreate(kSoldierNodes, flags, ids, 0, qfANIMKEYFRAMEDECLAREDSIZE);
    if (!hierarchy) return nullptr;
    QfFrameSetAnimHierarchy(frames[0], hierarchy);

    std::vector<BodyVertex> vertices;
    std::vector<uint16_t> indices;
    for (int32_t i = 0; i < kSoldierNodes; ++i) AddBox(i, &vertices, &indices);
    const auto vertexCount = static_cast<int32_t>(vertices.size());
    const auto triangleCount = static_cast<int32_t>(indices.size() / 3);
    // Lit, in the colour of his cloth.
    QfGeometry* geometry = QfGeometryCreate(vertexCount, triangleCount,
                                            qfGEOMETRYNORMALS | qfGEOMETRYLIGHT | qfGEOMETRYMODULATEMATERIALCOLOR);
    if (!geometry) return nullptr;
    QfMaterial* cloth = QfMaterialCreate();
    if (!cloth) {
        QfGeometryDestroy(geometry);
        return nullptr;
    }
    cloth->color = clothColour;
    for (int32_t t = 0; t < triangleCount; ++t) {
        QfGeometryTriangleSetVertexIndices(geometry, &geometry->triangles[t], indices[3 * t], indices[3 * t + 1],
                                           indices[3 * t + 2]);
        QfGeometryTriangleSetMaterial(geometry, &geometry->triangles[t], cloth);
    }
    QfMaterialDestroy(cloth);
    // Room for the used-bone list: deriving it writes one byte per bone.
    QfSkin* skin = QfSkinCreate(kSoldierNodes, kSoldierNodes, vertexCount);
    if (!skin) {
        QfGeometryDestroy(geometry);
        return nullptr;
    }
    for (int32_t v = 0; v < vertexCount; ++v) {
        geometry->morphTarget[0].verts[v] = Scaled(vertices[v].position, unitsPerMetre);
        geometry->morphTarget[0].normals[v] = vertices[v].normal;
        std::copy(vertices[v].weights, vertices[v].weights + 4, skin->vertexBoneWeights + 4 * v);
        skin->vertexBoneIndices[v] = uint32_t{vertices[v].bones[0]} | uint32_t{vertices[v].bones[1]} << 8 |
                                     uint32_t{vertices[v].bones[2]} << 16 | uint32_t{vertices[v].bones[3]} << 24;
    }
    QfSkinDeriveMaxWeights(skin, vertexCount);
    QfSkinDeriveUsedBones(skin, vertexCount);
    // Each inverse undoes its node's rest matrix (a turn and a place).
    QfMatrix rest[kSoldierNodes];
    RestMatrices(unitsPerMetre, rest);
    for (int32_t i = 0; i < kSoldierNodes; ++i) {
        const QfMatrix& m = rest[i];
        QfMatrix& inverse = skin->inverseMatrices[i];
        QfMatrixSetIdentity(&inverse);
        inverse.right = QfVector3{m.right.x, m.up.x, m.at.x};
        inverse.up = QfVector3{m.right.y, m.up.y, m.at.y};
        inverse.at = QfVector3{m.right.z, m.up.z, m.at.z};
        const auto dot = [&m](const QfVector3& axis) {
            return m.pos.x * axis.x + m.pos.y * axis.y + m.pos.z * axis.z;
        };
        inverse.pos = QfVector3{-dot(m.right), -dot(m.up), -dot(m.at)};
        inverse.flags = qfMATRIXORTHONORMAL;
    }
    QfMorphTargetCalcBoundingSphere(&geometry->morphTarget[0], &geometry->morphTarget[0].boundingSphere);
    QfGeometryUnlock(geometry);
    QfSkinGeometrySetSkin(geometry, skin);

    QfAtomic* atomic = QfAtomicCreate();
    if (!atomic) {
        QfGeometryDestroy(geometry);
        return nullptr;
    }
    QfAtomicSetGeometry(atomic, geometry, 0);
    QfGeometryDestroy(geometry);  // the atomic holds it
    QfAtomicSetFrame(atomic, root);
    QfClumpAddAtomic(clump, atomic);
    QfFrameSyncDirty();
    return clump;
}

}  // namespace

QfClump* MakeSoldierClump(float unitsPerMetre, QfRGBA cloth) {
    QfClump* clump = QfClumpCreate();
    if (!clump) return nullptr;
    if (BuildSoldierClump(clump, unitsPerMetre, cloth)) return clump;
    QfClumpDestroy(clump);
    return nullptr;
}

std::vector<SoldierClip> MakeSoldierClips(float unitsPerMetre) {
    std::vector<SoldierClip> clips;
    const float pi = 3.14159265f;
    for (const ClipShape& shape : ClipShapes()) {
        const int32_t samples = shape.pose ? 2 : 9;  // 9: eight steps, the last repeating the first
        QfAnimation* animation =
            QfAnimationCreate(qfANIMKEYFRAMESCHEME, samples * kSoldierNodes, 0, shape.duration);
        if (!animation) continue;
        auto* keys = static_cast<QfAnimKeyFrame*>(animation->keys);
        // Every node has a key at each sample time: stored sample by sample
        // the keys come in the order a player takes them.
        for (int32_t s = 0; s < samples; ++s) {
            const float phase = shape.pose ? 0.0f : static_cast<float>(s) / static_cast<float>(samples - 1);
            const float cycle = std::sin(2 * pi * phase);
            Pose pose{shape.swing * cycle,
                      shape.sideStep * cycle,
                      shape.bob * std::fabs(std::cos(2 * pi * phase)),
                      shape.crouch,
                      shape.aimYaw,
                      shape.aimPitch,
                      0.03f * std::sin(2 * pi * phase)};
            for (int32_t i = 0; i < kSoldierNodes; ++i) {
                QfAnimKeyFrame& key = keys[s * kSoldierNodes + i];
                key.time = shape.pose ? shape.duration * static_cast<float>(s) : shape.duration * phase;
                NodeKey(i, pose, &key.q, &key.t);
                key.previous = s == 0 ? &key : &keys[(s - 1) * kSoldierNodes + i];
            }
            QfAnimKeyFrame* sample = &keys[s * kSoldierNodes];
            if (shape.armsUp > 0.0f) HoldRifle(sample, shape.barrelYaw, shape.barrelPitch);
            for (int32_t i = 0; i < kSoldierNodes; ++i) sample[i].t = Scaled(sample[i].t, unitsPerMetre);
        }
        ChunkWriter out;
        WriteAnimation(out, animation);
        QfAnimationDestroy(animation);
        std::string file = shape.role;
        std::transform(file.begin(), file.end(), file.begin(), [](unsigned char c) { return std::tolower(c); });
        clips.push_back({shape.role, file + ".qfa", out.Take()});
    }
    return clips;
}

}  // namespace qfscene
