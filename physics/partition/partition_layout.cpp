// Where the partition's records live: the union-find sets and nodes in the
// partition workspace, the island list in the partition output area.
#include "physics/partition/partition.h"
#include "physics/pipeline/pipeline_scratch.h"

namespace {

// Takes count records of T from area. A null start counts as fitting only when the area has no
// base; the capacity is then count although the start is null.
template <typename T>
T* Take(QfpScratchArea* area, std::int32_t count, std::int32_t* capacity, bool* fits) {
    T* start = static_cast<T*>(QfpScratchAreaTake(area, sizeof(T) * static_cast<std::size_t>(count)));
    const bool ok = start != nullptr || area->base == nullptr;
    if (!ok) *fits = false;
    if (capacity != nullptr) *capacity = ok ? count : 0;
    return start;
}

}  // namespace

std::int32_t QfpPartitionLayout(QfpIslandList* islands, QfpPartitionWorkspace* workspace, QfpPartitionNode** nodes,
                                QfpScratchArea* workspaceArea, QfpScratchArea* outputArea,
                                std::int32_t activeCapacity, std::int32_t objectSlots, std::int32_t jointSlots) {
    // A single failure makes the result 0, but the later arrays are still attempted, so every
    // array that fits is laid out.
    bool fits = true;
    *workspace = QfpPartitionWorkspace{};
    *islands = QfpIslandList{};
    // One set per active object, the most a build can create.
    workspace->sets = Take<QfpPartitionSet>(workspaceArea, activeCapacity, &workspace->setCapacity, &fits);
    std::int32_t nodeCount = 0;
    *nodes = Take<QfpPartitionNode>(workspaceArea, objectSlots, &nodeCount, &fits);
    // Nodes are reset only when they were actually carved.
    if (*nodes != nullptr) QfpPartitionResetNodes(*nodes, nodeCount);
    islands->objects = Take<QfpObj*>(outputArea, activeCapacity, &islands->objectCapacity, &fits);
    islands->joints = Take<QfpJoint*>(outputArea, jointSlots, &islands->jointCapacity, &fits);
    islands->islands = Take<QfpIsland>(outputArea, activeCapacity, &islands->islandCapacity, &fits);
    return fits ? 1 : 0;
}
