// The aggregate class: one volume made of child volumes, each placed by its
// own frame in the aggregate's space, kept in a shared, reference-counted
// child record (aggregate_children.h). Shape data: the child record (a
// reference is held) and the callback through which the narrow phase asks
// for the children overlapping a box. An aggregate with no child record or
// no children answers none to every query.
#pragma once

#include "physics/volume/aggregate_children.h"
#include "physics/volume/volume.h"

extern const QfpVolumeClass QfpAggregateClass;

QfpAggChildren* QfpAggregateGetChildren(QfpVolume* volume);
std::int32_t QfpAggChildrenGetCount(const QfpAggChildren* children);
QfpVolume* QfpAggChildrenGetVolume(QfpAggChildren* children, std::int32_t i);
// Drops one reference; at none left, deinitialises every child, frees the
// child array and the record. A count already at 0 is not taken below it: the
// record is freed. Answers 1.
std::int32_t QfpAggChildrenRelease(QfpAggChildren* children);
// The combined mass properties of count volumes (each in the aggregate's
// space through its own frame): volume-weighted centre, and the principal
// moments and axes of the combined tensor about it by the parallel-axis
// rule. With no volume (or no scratch memory): unit moments, identity axes,
// centre 0. Answers the combined volume.
float QfpAggChildrenComputeMassProperties(QfpVolume* volumes, std::int32_t count, QfpMassProps* massProps,
                                          QfVector3* centre);
