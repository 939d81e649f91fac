// Writing a part's frame back from its rigid body after a step, shared by
// every object type: the body's frame sits at the centre of mass, the part's
// frame that much behind it.
#pragma once

#include "graphics/core/maths/matrix.h"

struct QfpDyn;

// frame = the rigid body's frame moved back by its centre-of-mass offset (a
// pre-multiplied translation by the negated offset), marked general.
// Answers frame.
QfMatrix* QfpPartFrameFromDyn(QfMatrix* frame, const QfpDyn* dyn);
