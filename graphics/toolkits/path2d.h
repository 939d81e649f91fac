#pragma once
// 2D paths: chains of sub-paths of lines and cubic curves. Every node keeps
// its join vector (the offset direction a stroke of half-width 1 takes
// there) and its length along the sub-path. Curves are flattened to the
// toolkit's tolerance when stroked. A path belongs to its creator.
#include <cstdint>

struct Qf2dBrush;

enum : int32_t {
    qf2DNODEMOVE = 0,
    qf2DNODELINE = 1,
    qf2DNODECURVE = 2,
};

struct Qf2dPathNode {
    int32_t type;
    float x, y;
    float nx, ny;  // join vector
    float length;  // along the sub-path up to this node
};

// One sub-path; the head of a chain also tracks the current sub-path.
struct Qf2dPath {
    void* nodes;    // a QfArray while growable, a plain block once locked
    int32_t count;  // nodes of a locked sub-path; -1 while growable
    uint32_t closed;
    uint32_t flat;  // 1 while no curve nodes
    Qf2dPath* next;
    Qf2dPath* current;  // head only
};

// Miters are cut to this many times the stroke's half-width, so a sharp or
// reversing turn keeps a finite band.
constexpr float qf2DMITERLIMIT = 4.0f;

// Null before the toolkit is open or without memory.
Qf2dPath* Qf2dPathCreate();
// Each answers the path, or null when a node or sub-path could not be made
// (or the path is locked); the path keeps what it had.
Qf2dPath* Qf2dPathMoveTo(Qf2dPath* path, float x, float y);
Qf2dPath* Qf2dPathLineTo(Qf2dPath* path, float x, float y);
Qf2dPath* Qf2dPathCurveTo(Qf2dPath* path, float x1, float y1, float x2, float y2, float x3, float y3);
Qf2dPath* Qf2dPathClose(Qf2dPath* path);
// Removes every sub-path of exactly one node; answers the first remaining
// one (null when none remains: the path is then destroyed).
Qf2dPath* Qf2dPathPrune(Qf2dPath* path);
Qf2dPath* Qf2dPathLock(Qf2dPath* path);
// Null when a growable array cannot be made (the path stays locked).
Qf2dPath* Qf2dPathUnlock(Qf2dPath* path);
void Qf2dPathDestroy(Qf2dPath* path);

// Nodes of one sub-path, locked or not.
int32_t Qf2dPathNodeCount(const Qf2dPath* subPath);
Qf2dPathNode* Qf2dPathNodes(const Qf2dPath* subPath);

// Draws each sub-path as a triangle strip of the brush's half-width.
// Answers 1, or 0 when the toolkit has no camera or a draw failed.
int32_t Qf2dPathStroke(Qf2dPath* path, const Qf2dBrush* brush);

// Internal to the toolkit: the flattened copy of a sub-path in the scratch
// path (null without memory).
Qf2dPath* Qf2dPathFlatten(const Qf2dPath* subPath);
// Internal: a new empty growable sub-path.
Qf2dPath* Qf2dSubPathCreate();
