#pragma once
// Collision-tree extension data (plug-in 0x11D) as bytes: the layout the
// engine writes, and the older layout (node count first, leaves in a list of
// their own, remap in words) that readers still accept, for fixtures and fuzz
// seeds. Both give the body of the extension sub-chunk, without its header.
#include "tools/scene_writer/chunk_writer.h"

struct QfCollisionTree;

namespace qfscene {

// Through the engine's own writer.
Bytes CollisionTreeData(const QfCollisionTree* tree);
// Splits keep their axis byte (bit 0 cleared) and values; leaf children are
// marked with kind 1 and numbered in the order of the leaf list.
Bytes OldCollisionTreeData(const QfCollisionTree* tree);

}  // namespace qfscene
