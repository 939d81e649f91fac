/*
 * Implements the null volume class. Its functions are stubs except mass properties, which answer
 * zero volume with unit moments at the origin. QfpNullCreate allocates a 16-byte aligned record
 * and initialises it, answering null when the allocation fails.
 */
#include "physics/volume/volume_null.h"

#include "physics/utils/aligned_memory.h"
#include "physics/volume/volume_stubs.h"

namespace {

float MassProperties(QfpVolume*, QfpMassProps* massProps, QfVector3* centre) {
    massProps->moments = {1.0f, 1.0f, 1.0f};
    massProps->axes = {0.0f, 0.0f, 0.0f, 1.0f};
    *centre = {0.0f, 0.0f, 0.0f};
    return 0.0f;
}

} // namespace

const QfpVolumeClass QfpNullClass = {
    qfpVOLUMENULL,
    0,
    QfpVolumeStubReleaseOne,
    QfpVolumeStubBoundingSphereNone,
    MassProperties,
    QfpVolumeStubBBoxNone,
    QfpVolumeStubSupportPointNone,
    QfpVolumeStubSupportFeatureNone,
    QfpVolumeStubSlabsZero,
    QfpVolumeStubProjectionZero,
    QfpVolumeStubThicknessZero,
    QfpVolumeStubSegmentQueryZero,
    {nullptr, nullptr},
    "QfpNull",
    qfpFEATUREVERTEX,
    qfpFEATUREVERTEX,
    0,
    0,
    0,
    0,
};

QfpVolume* QfpNullCreate() {
    auto* volume = static_cast<QfpVolume*>(QfpMemAlignedAlloc(sizeof(QfpVolume), 16, qfpMEMHINTOBJECT));
    return volume != nullptr ? QfpNullInit(volume) : nullptr;
}

QfpVolume* QfpNullInit(QfpVolume* volume) { return QfpVolumeInit(volume, &QfpNullClass); }
