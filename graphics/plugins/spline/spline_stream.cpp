// Reading splines from spline chunks (type 12): a 32-character name, the
// point count, the kind and the points; the control points are fitted on
// reading.
#include <cstring>

#include "graphics/core/streams/chunk_header.h"
#include "graphics/core/engine/error.h"
#include "graphics/core/memory/memory.h"
#include "graphics/core/streams/stream.h"
#include "graphics/core/streams/stream_words.h"
#include "graphics/plugins/spline/spline.h"

namespace {

constexpr size_t kHeaderBytes = qfSPLINENAMELENGTH + 8;

}  // namespace

QfSpline* QfSplineStreamRead(QfStream* stream) {
    uint8_t header[kHeaderBytes];
    if (QfStreamRead(stream, header, sizeof header) != sizeof header) {
        QfErrorRecord(0, QfErrorMakeCode(qfERRSTREAMREAD, "Spline header cut short"));
        return nullptr;
    }
    const auto numPoints = static_cast<int32_t>(QfReadLittleEndian32(header + qfSPLINENAMELENGTH));
    const auto kind = static_cast<int32_t>(QfReadLittleEndian32(header + qfSPLINENAMELENGTH + 4));
    // The count is checked before it sizes the buffer; QfSplineCreate checks
    // it again with the kind.
    if (numPoints < 0 || numPoints > qfSPLINEMAXPOINTS) {
        QfErrorRecord(0, QfErrorMakeCode(qfERRBADARGUMENT, "Spline of %d points", numPoints));
        return nullptr;
    }
    // Each point is 12 bytes of the stream: a count the stream cannot hold
    // sizes nothing.
    if (!QfStreamHolds(stream, static_cast<uint64_t>(numPoints), 12)) {
        QfErrorRecord(0, QfErrorMakeCode(qfERRSTREAMREAD, "Spline of %d points runs past the stream", numPoints));
        return nullptr;
    }
    const size_t bytes = sizeof(QfVector3) * static_cast<size_t>(numPoints);
    auto* points = static_cast<QfVector3*>(QfMalloc(bytes ? bytes : 1, qfHINTSPLINESCRATCH));
    if (!points) {
        QfErrorRecord(0, QfErrorMakeCode(qfERRNOMEMORY, "No memory for %d spline points", numPoints));
        return nullptr;
    }
    if (!QfStreamRead32(stream, points, bytes)) {
        QfFree(points);
        return nullptr;
    }
    QfSpline* spline = QfSplineCreate(numPoints, kind, points);
    QfFree(points);
    if (!spline) return nullptr;
    // A name of all 32 characters has no NUL in the stream; the record's
    // extra byte terminates it.
    std::memcpy(spline->name, header, qfSPLINENAMELENGTH);
    spline->name[qfSPLINENAMELENGTH] = '\0';
    const size_t length = std::strlen(spline->name);
    std::memset(spline->name + length, 0, sizeof spline->name - length);
    return spline;
}

QfSpline* QfSplineReadFile(const char* fileName) {
    QfStream* stream = QfStreamOpen(qfSTREAMFILENAME, qfSTREAMREAD, fileName);
    if (!stream) return nullptr;
    // A version out of range is refused by the search (0x80000004).
    if (!QfStreamFindChunk(stream, qfCHUNKSPLINE, nullptr, nullptr)) {
        QfStreamClose(stream, nullptr);
        return nullptr;
    }
    QfSpline* spline = QfSplineStreamRead(stream);
    QfStreamClose(stream, nullptr);
    return spline;
}
