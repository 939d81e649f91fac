/*
 * Rebuilds a part's frame from its rigid body's frame, stored in the manager's dynamic arrays, by
 * undoing the centre-of-mass offset.
 */
#include "physics/body/part_pose.h"

#include "physics/context/dyn.h"

QfMatrix* QfpPartFrameFromDyn(QfMatrix* frame, const QfpDyn* dyn) {
    *frame = dyn->manager->dynArrays.frame.data[dyn->index];
    const QfVector3 back{-dyn->comOffset.x, -dyn->comOffset.y, -dyn->comOffset.z};
    QfMatrixTranslate(frame, &back, qfCOMBINEPRECONCAT);
    return QfMatrixMarkGeneral(frame);
}
