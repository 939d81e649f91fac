#pragma once
// graphics/plugins/spline/ holds spline objects, their plug-in and chunks.
//
// Splines (engine plug-in 0x102): uniform cubic B-splines whose control
// points are fitted so that the curve passes through given 3D points, open
// (first point to last, zero slope at both ends) or closed (back to the
// first point). A spline is evaluated at a parameter in [0, 1] through
// 257-entry basis tables shared by every engine, built at the plug-in's
// first open and freed at its last close: evaluate only while an engine
// with the plug-in attached is open.
//
// A spline is one allocation (record, then control points) plus a copy of
// the given points; QfSplineDestroy frees both.
#include <cstdint>

#include "graphics/core/memory/memory_hints.h"
#include "graphics/core/engine/object.h"
#include "graphics/core/maths/vector.h"

struct QfStream;

constexpr int32_t qfSPLINEPLUGINID = 0x102;
constexpr uint8_t qfOBJECTTYPESPLINE = 12;  // the spline chunk's type
constexpr uint32_t qfHINTSPLINE = QfMemoryHint(qfMEMHINTOBJECT, qfOBJECTTYPESPLINE);
constexpr uint32_t qfHINTSPLINEWORK = QfMemoryHint(qfMEMHINTOBJECT, qfSPLINEPLUGINID);
constexpr uint32_t qfHINTSPLINETABLES = QfMemoryHint(qfMEMHINTGLOBAL, qfSPLINEPLUGINID);
constexpr uint32_t qfHINTSPLINESCRATCH = QfMemoryHint(qfMEMHINTTEMPORARY, qfSPLINEPLUGINID);

// Kinds.
constexpr int32_t qfSPLINEOPEN = 1;
constexpr int32_t qfSPLINECLOSED = 2;
// Evaluation modes: the parameter as given, or eased in and out.
constexpr int32_t qfSPLINEPATHLINEAR = 10;
constexpr int32_t qfSPLINEPATHEASED = 11;

constexpr int32_t qfSPLINENAMELENGTH = 32;  // characters kept in streams
// Fewest given points per kind, and most of any kind (so that the control
// point count and the stream body's length stay 32-bit).
constexpr int32_t qfSPLINEMINOPENPOINTS = 4;
constexpr int32_t qfSPLINEMINCLOSEDPOINTS = 3;
constexpr int32_t qfSPLINEMAXPOINTS = (INT32_MAX - 40) / 12;

constexpr int32_t qfSPLINETABLEENTRIES = 257;  // entry i for b = i / 256
constexpr int32_t qfSPLINEMINORDER = 4;        // fitting matrices of orders 4 to 10
constexpr int32_t qfSPLINEMAXORDER = 10;

// Error codes, recorded under qfSPLINEPLUGINID. Too few, negative or too
// many points record the generic 0x80000016, memory 0x80000013 and a chunk
// version out of range 0x80000004.
constexpr uint32_t qfERRSPLINEBADARGUMENT = 1;  // a kind other than 1 or 2, a mode other than 10 or 11
constexpr uint32_t qfERRSPLINEMODULEDATA = 3;   // the tables or matrices could not be built

struct QfSpline {
    QfObject object;            // type 12
    int32_t numControlPoints;   // given points + 2 (open) or + 3 (closed)
    int32_t kind;               // qfSPLINEOPEN or qfSPLINECLOSED
    int32_t reserved;           // 0
    QfVector3* points;          // copy of the given points, owned
    // NUL-terminated; a stream's 32-character name is kept whole.
    char name[qfSPLINENAMELENGTH + 1];
    QfVector3* controlPoints;   // directly behind the record
};

// The shared tables: B0-B3, the basis, then D0-D3, its derivative.
enum QfSplineTable : int32_t {
    qfSPLINEB0, qfSPLINEB1, qfSPLINEB2, qfSPLINEB3,
    qfSPLINED0, qfSPLINED1, qfSPLINED2, qfSPLINED3,
    qfSPLINETABLECOUNT
};

// Registers the plug-in (id 0x102, no instance data); true when accepted.
bool QfSplinePluginAttach();

// A spline through numPoints points of the kind, or null: kind not 1 or 2
// ({0x102, 1}); points null, numPoints negative, above qfSPLINEMAXPOINTS or
// below 4 (open) or 3 (closed) (0x80000016); no memory (0x80000013). The
// points are copied; the name starts empty.
QfSpline* QfSplineCreate(int32_t numPoints, int32_t kind, const QfVector3* points);
// Frees the spline and its copy of the points; null is allowed.
void QfSplineDestroy(QfSpline* spline);
// The number of points the spline was made from.
int32_t QfSplineGetNumPoints(const QfSpline* spline);

// Position (and, when tangent is not null, unit tangent; (0, 1, 0) where the
// slope is zero) at parameter t. |t| is taken; a closed spline wraps beyond
// 1; mode 11 eases the parameter; a parameter still outside [0, 1] (or not a
// number) is clamped into it. Answers position, or null for another mode
// ({0x102, 1}).
QfVector3* QfSplineEvaluate(const QfSpline* spline, int32_t mode, float t, QfVector3* position,
                            QfVector3* tangent);

// Reads the first spline chunk of the file; null (error recorded) when the
// file cannot be opened, has none, its version is out of range or its body
// is refused.
QfSpline* QfSplineReadFile(const char* fileName);
// Reads a spline chunk's body (the stream just past its header): name,
// point count, kind, points. Null with the error recorded on a short read
// or a refused spline.
QfSpline* QfSplineStreamRead(QfStream* stream);

// Internal to the plug-in and its tests: the module data of the first open.
// Table t, entry i; null while no engine has the plug-in open.
const float* QfSplineTable(int32_t table);
// The fitting matrix of the order (4 to 10), m x m floats in row order; null
// outside that range or while closed.
const float* QfSplineFittingMatrix(int32_t order);
