#pragma once
// graphics/plugins/anim/ holds keyframe animations, hierarchies, players and
// quaternions.
//
// Hierarchical animation (plug-in 0x11E): a frame that roots an animated
// tree carries a QfAnimHierarchy, a depth-first node list whose push/pop
// flags encode the tree, an animation player with one key per node and an
// optional array of node matrices (the skin's bone matrices). Every frame
// carries a node id binding it to its node. The plug-in registers keyframe
// scheme 1: a rotation quaternion and a translation per node.
//
// Push/pop flags of node i choose the parent of node i+1: 0 node i; 1 (pop)
// the matrix taken off the stack; 2 (push) node i, after the current parent
// was stacked; 3 the current parent. Stacks are at most
// qfANIMHIERARCHYSTACKDEPTH deep; deeper lists and pops of an empty stack
// are refused when a hierarchy is made or read.
#include <cstdint>

#include "graphics/core/maths/matrix.h"
#include "graphics/plugins/anim/anim.h"
#include "graphics/plugins/anim/quaternion.h"

struct QfFrame;
struct QfStream;

constexpr int32_t qfANIMHIERARCHYPLUGINID = 0x11E;
constexpr uint32_t qfHINTANIMHIERARCHY = QfMemoryHint(qfMEMHINTOBJECT, qfANIMHIERARCHYPLUGINID);
constexpr int32_t qfANIMHIERARCHYSTACKDEPTH = 32;
constexpr int32_t qfANIMHIERARCHYSTREAMVERSION = 0x100;

// Error codes, recorded under qfANIMHIERARCHYPLUGINID.
constexpr uint32_t qfERRANIMHIERARCHYTREE = 1;  // push/pop flags overflow or underflow the stack

// Hierarchy flags.
constexpr int32_t qfANIMHIERARCHYSUBHIERARCHY = 0x1;
constexpr int32_t qfANIMHIERARCHYNOMATRICES = 0x2;
constexpr int32_t qfANIMHIERARCHYUPDATEMODELLINGMATRICES = 0x1000;
constexpr int32_t qfANIMHIERARCHYUPDATELTMS = 0x2000;
constexpr int32_t qfANIMHIERARCHYLOCALSPACEMATRICES = 0x4000;

// Push/pop flags of a node.
constexpr int32_t qfANIMHIERARCHYPOP = 0x1;
constexpr int32_t qfANIMHIERARCHYPUSH = 0x2;

struct QfAnimHierarchyNode {
    int32_t nodeId;
    int32_t nodeIndex;  // its position in the list
    int32_t flags;      // push/pop
    QfFrame* frame;     // null until attached
};

struct QfAnimHierarchy {
    int32_t flags;
    int32_t numNodes;
    QfMatrix* matrices;      // numNodes, 16-aligned inside matrixBlock; null with 0x2
    void* matrixBlock;
    QfAnimHierarchyNode* nodes;
    QfFrame* rootFrame;      // the frame whose extension holds the hierarchy
    QfAnimHierarchy* parentHierarchy;  // itself, or the owner of a sub-hierarchy's arrays
    int32_t parentNodeIndex; // with 0x1: the parent's node whose matrix starts this one; -1 none
    QfAnimPlayer* player;
};

// The extension on every frame.
struct QfAnimHierarchyFrameExtension {
    int32_t nodeId;  // -1: the frame plays no node
    QfAnimHierarchy* hierarchy;  // only on a root
};

// Scheme 1. A key: {previous key, time, quaternion, translation}.
struct QfAnimKeyFrame {
    QfAnimKeyFrame* previous;
    float time;
    QfQuat q;
    QfVector3 t;
};
// A node record of a player.
struct QfAnimInterpFrame {
    QfAnimKeyFrame* firstKey;
    QfAnimKeyFrame* secondKey;
    QfQuat q;
    QfVector3 t;
};
constexpr int32_t qfANIMKEYFRAMESCHEME = 1;
// Declared sizes (4-byte pointers, as streams and callers name them).
constexpr int32_t qfANIMKEYFRAMEDECLAREDSIZE = 36;
constexpr int32_t qfANIMKEYFRAMEFILEBYTES = 36;
static_assert(QfAnimPlayerNodeRoom(qfANIMKEYFRAMEDECLAREDSIZE) >= static_cast<int32_t>(sizeof(QfAnimInterpFrame)));

// Registers the engine plug-in (its open makes the pool and registers
// scheme 1), the frame extension and its stream. 1 when all succeeded.
int32_t QfAnimHierarchyPluginAttach();

// Null when the pool or memory runs out, the count is not positive or the
// flags break the stack (0x11E, 1). ids and pushPop may be null.
QfAnimHierarchy* QfAnimHierarchyCreate(int32_t numNodes, const int32_t* pushPop, const int32_t* nodeIds,
                                       int32_t flags, int32_t maxInterpolatedKeySize);
QfAnimHierarchy* QfAnimHierarchyCreateFromHierarchy(const QfAnimHierarchy* source, int32_t flags,
                                                    int32_t maxInterpolatedKeySize);
// Answers null.
QfAnimHierarchy* QfAnimHierarchyDestroy(QfAnimHierarchy* hierarchy);
QfAnimHierarchy* QfAnimHierarchyAttach(QfAnimHierarchy* hierarchy);
// Needs the player's callbacks (an animation set). 0 when it has none.
int32_t QfAnimHierarchyUpdateMatrices(QfAnimHierarchy* hierarchy);
inline QfMatrix* QfAnimHierarchyGetMatrixArray(QfAnimHierarchy* hierarchy) { return hierarchy->matrices; }
QfAnimHierarchy* QfFrameGetAnimHierarchy(QfFrame* frame);
// Makes the hierarchy the frame's (its root frame); null detaches.
QfFrame* QfFrameSetAnimHierarchy(QfFrame* frame, QfAnimHierarchy* hierarchy);
int32_t QfFrameGetAnimNodeId(QfFrame* frame);
QfFrame* QfFrameSetAnimNodeId(QfFrame* frame, int32_t nodeId);
// Whether push/pop flags keep the stack within its depth and never pop it
// empty.
bool QfAnimHierarchyTreeValid(const QfAnimHierarchyNode* nodes, int32_t numNodes);

// Scheme-1 callbacks.
void QfAnimKeyFrameToMatrix(QfMatrix* out, void* node);
void QfAnimKeyFrameBlend(void* out, void* a, void* b, float factor);
void QfAnimKeyFrameInterpolate(void* out, void* firstKey, void* secondKey, float time, void* schemeData);
void QfAnimKeyFrameAdd(void* out, void* a, void* b);
void QfAnimKeyFrameSubtract(void* inOut, void* b);
QfStream* QfAnimKeyFrameStreamRead(QfStream* stream, QfAnimation* animation);
int32_t QfAnimKeyFrameStreamWrite(QfStream* stream, const QfAnimation* animation);
int32_t QfAnimKeyFrameStreamGetSize(const QfAnimation* animation);
