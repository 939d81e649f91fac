// Generic definitions: the shared, reference-counted template of a
// multi-part object (ragdolls and generic objects, generic_obj.h). Each part
// is a volume with mass properties; each joint a joint definition naming two
// of the parts; the node table gives the skeleton whose nodes without a part
// follow their parent.
//
// The joint definitions are kept in one array freed with the definition, and
// every joint made from one takes a reference on its element: the creator
// sets each element's count to 1 (QfpJointDefInit), so that the last joint's
// release never frees an element on its own. A definition whose element has
// a count below 1 is refused at activation.
#pragma once

#include <cstdint>

#include "physics/context/joint.h"
#include "physics/context/part_def.h"

struct QfpGenericDef {
    std::int32_t references;
    std::uint16_t partDefCount;
    std::uint16_t partCount;
    std::uint16_t jointCount;
    void* extraBlock;        // the creator's, freed with the definition; may be null
    QfpVolume* volumes;      // the parts' volumes, one 16-byte-aligned block (QfpMemAlignedAlloc)
    QfpPartDef* partDefs;    // partDefCount, each naming its volume in volumes
    QfpJointDef* jointDefs;  // jointCount
    std::uint16_t (*jointEnds)[2];  // per joint: first and second part index
    std::int32_t nodeCount;
    void* extraBlocks[2];    // the creator's, freed with the definition; may be null
    std::int32_t* parents;   // per node: its parent node, -1 for none; null without a hierarchy
};

// Drops a reference; at 0 deinitialises every part definition's volume and
// frees the volumes, part definitions, joint definitions, joint ends, the
// extra blocks and the parent table (each pointer cleared), keeping the
// record itself. Answers 1.
std::int32_t QfpGenericDefRelease(QfpGenericDef* def);
// QfpGenericDefRelease, then frees the record when no reference is left.
// Answers 1.
std::int32_t QfpGenericDefDestroy(QfpGenericDef* def);
// 1 when objects can be made of the definition safely: every joint end names
// an existing part, every joint definition holds its own reference, and
// every node's parent comes before it. Else 0.
std::int32_t QfpGenericDefCheck(const QfpGenericDef* def);
