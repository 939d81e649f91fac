// The graphics link: an atomic extension (plug-in 0x901) holding the body
// linked to each atomic. A linked body's part frame is the modelling matrix
// of the atomic's frame itself, so the body update after each step writes
// the simulated pose straight into the graphics frame and marks it dirty.
//
// The link is kept from both sides (the atomic's slot and the body's
// atomic): linking either to another clears the first partner, and
// destroying a linked atomic unlinks its body, so neither keeps a pointer to
// a freed record.
#pragma once

#include <cstdint>

struct QfAtomic;
struct QfpObj;
struct QfpBodyObj;

inline constexpr std::int32_t qfpBODYSTDPLUGINID = 0x901;

// Registers the atomic extension and installs QfpBodyStdUpdate as the body
// type's update. Must run after the world plug-ins attach and before the
// graphics engine opens. Answers 1; 0, nothing installed, when the
// registration is refused (an engine already open).
std::int32_t QfpBodyStdPluginAttach();
// Links body to the atomic (null unlinks): a body the atomic held before
// loses its frame and atomic, an atomic the body was linked to before loses
// the body; the body's part 0 frame becomes the modelling matrix of the
// atomic's frame and an active body is moved there. Answers the atomic;
// null, nothing changed, when the extension is not attached or a body is
// given for an atomic without a frame.
QfAtomic* QfpBodyStdAtomicSetBody(QfAtomic* atomic, QfpBodyObj* body);
// The body linked to the atomic, or null.
QfpBodyObj* QfpBodyStdAtomicGetBody(QfAtomic* atomic);
// The body type's update once the link is attached: the body update, then
// the linked atomic's frame marked dirty. Answers object.
QfpObj* QfpBodyStdUpdate(QfpObj* object);
