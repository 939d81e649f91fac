#pragma once
// Convex hulls from point clouds through the qhull library (reentrant API,
// double-precision reals). qhull's text output goes to the caller's stream
// selector; qhull's own memory is freed after every build, failed or not.
#include <cstdarg>
#include <cstdint>

#include "graphics/core/streams/stream.h"
#include "physics/volume/convex_hull.h"

// Where qhull's messages go: nothing, standard output, standard error, or
// (any other value) a graphics-engine stream.
inline QfStream* const qfpQHULLSILENT = nullptr;
inline QfStream* qfpQHullStandardOutput() { return reinterpret_cast<QfStream*>(1); }
inline QfStream* qfpQHullStandardError() { return reinterpret_cast<QfStream*>(2); }

struct QfpQHullInput {
    int32_t pointCount;
    const QfVector3* points;  // three floats each
    const char* options;      // null for "qhull s Pp"; must begin with "qhull"
    QfStream* output;         // qfpQHULLSILENT, standard output or error, or a stream
};

// Builds the hull of the points. Answers the hull (reference count 1), or
// null for no points, a qhull failure (too few or coplanar points, bad
// options), a hull whose block would exceed 65,535 bytes or a failed
// allocation.
QfpConvexHull* QfpQHullWrapperCreateConvexHull(const QfpQHullInput* input);

// Blocks of qhull's long memory its last free did not account for (0 when
// qhull gave everything back), for tests and debug output.
int32_t QfpQHullWrapperLeftLongMemory();

struct qhT;

// Copies qhull's current result (facets with explicit ridges, see the
// builder) into an allocated hull block and finalises it. Answers the hull,
// or null when the block or one of its arrays is missing or the result does
// not match the block's counts.
QfpConvexHull* QfpQHullWrapperFillHull(QfpConvexHull* hull, qhT* qh);

// Longest formatted message QfpQHullWrapperPrintf writes at once; longer
// texts are cut there.
constexpr int32_t qfpQHULLPRINTBUFFER = 1000;

// Formats into a 1000-byte buffer (cut, never overrun) and writes the text
// to the stream selector. Answers the length written, 0 for the silent
// selector.
int32_t QfpQHullWrapperPrintf(QfStream* stream, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
int32_t QfpQHullWrapperVPrintf(QfStream* stream, const char* format, va_list arguments);
// Prints text as a format through QfpQHullWrapperPrintf.
int32_t QfpQHullWrapperPuts(const char* text, QfStream* stream);
