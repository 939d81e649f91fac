// A world manager holding only a rigid-body pool and its dynamics arrays,
// each array its own 16-byte-aligned block, for tests of rigid bodies before
// and apart from the manager's own layout. Records carry their
// fixed indices; the pool starts full with record 0 on top.
// Every block starts filled with 0xFF bytes so that a field the code under
// test forgets to write shows up as a NaN or a huge count.
#pragma once

#include <cmath>
#include <cstdint>

#include "physics/context/dyn.h"
#include "physics/context/mgr.h"
#include "physics/utils/aligned_memory.h"

namespace qfptest {

struct DynPool {
    QfpMgr manager{};

    explicit DynPool(std::int32_t capacity) {
        QfpDynArrays& a = manager.dynArrays;
        a.indexTable = Make<std::int32_t>(capacity);
        Attach(a.frame, capacity);
        Attach(a.velocity, capacity);
        Attach(a.orientation, capacity);
        Attach(a.flags, capacity);
        Attach(a.mass, capacity);
        Attach(a.invSqrtMass, capacity);
        Attach(a.forceTorque, capacity);
        Attach(a.totalForce, capacity);
        Attach(a.acceleration, capacity);
        Attach(a.rotationAxis, capacity);
        a.count = 0;
        a.capacity = capacity;
        manager.dyns = Make<QfpDyn>(capacity);
        manager.dynStack = Make<QfpDyn*>(capacity);
        manager.dynCapacity = capacity;
        manager.dynFree = capacity;
        for (std::int32_t i = 0; i < capacity; ++i) {
            manager.dyns[i].index = i;
            manager.dynStack[capacity - 1 - i] = &manager.dyns[i];
        }
    }

    ~DynPool() {
        QfpDynArrays& a = manager.dynArrays;
        void* blocks[] = {a.indexTable, a.frame.data, a.velocity.data, a.orientation.data, a.flags.data,
                          a.mass.data, a.invSqrtMass.data, a.forceTorque.data, a.totalForce.data,
                          a.acceleration.data, a.rotationAxis.data, manager.dyns, manager.dynStack};
        for (void* b : blocks) QfpMemAlignedFree(b);
    }

    DynPool(const DynPool&) = delete;
    DynPool& operator=(const DynPool&) = delete;

    // A poisoned block: tests see any field the code forgot to write.
    template <typename T>
    static T* Make(std::int32_t count) {
        void* block = QfpMemAlignedAlloc(sizeof(T) * count, 16, qfpMEMHINTOBJECT);
        QfpMemFill(block, 0xFF, sizeof(T) * count);
        return static_cast<T*>(block);
    }

    template <typename T>
    void Attach(QfpDynArray<T>& array, std::int32_t capacity) {
        array.data = Make<T>(capacity);
        array.index = manager.dynArrays.indexTable;
    }

    QfMatrix& Frame(const QfpDyn* d) { return manager.dynArrays.frame.data[d->index]; }
    QfpDynVectorPair& Velocity(const QfpDyn* d) { return manager.dynArrays.velocity.data[d->index]; }
    QfpDynVectorPair& ForceTorque(const QfpDyn* d) { return manager.dynArrays.forceTorque.data[d->index]; }
    QfQuat& Orientation(const QfpDyn* d) { return manager.dynArrays.orientation.data[d->index]; }
    QfpMassBlock& Mass(const QfpDyn* d) { return manager.dynArrays.mass.data[d->index]; }
    QfpMassBlock& InvSqrtMass(const QfpDyn* d) { return manager.dynArrays.invSqrtMass.data[d->index]; }
    std::uint32_t Flags(const QfpDyn* d) { return manager.dynArrays.flags.data[d->index]; }
    // Writes a scalar mass and inertia and their 1/sqrt as they are, past
    // the checks of QfpDynInit: how a body of zero mass looks to the solver.
    void RawScalarMass(const QfpDyn* d, float mass, float inertia) {
        Mass(d).m[qfpMASSBLOCKMASSROW][qfpMASSBLOCKSCALARCOLUMN] = mass;
        Mass(d).m[qfpMASSBLOCKSCALARROW][qfpMASSBLOCKSCALARCOLUMN] = inertia;
        InvSqrtMass(d).m[qfpMASSBLOCKMASSROW][qfpMASSBLOCKSCALARCOLUMN] = 1.0f / std::sqrt(mass);
        InvSqrtMass(d).m[qfpMASSBLOCKSCALARROW][qfpMASSBLOCKSCALARCOLUMN] = 1.0f / std::sqrt(inertia);
    }
};

} // namespace qfptest
