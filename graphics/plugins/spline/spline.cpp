// Making splines (fitting their control points) and evaluating them.
#include <cmath>
#include <cstring>

#include "graphics/core/engine/error.h"
#include "graphics/core/memory/memory.h"
#include "graphics/plugins/spline/spline.h"

namespace {

QfVector3 Scaled(const QfVector3& v, float k) { return {v.x * k, v.y * k, v.z * k}; }
void AddTo(QfVector3& sum, const QfVector3& v, float k) {
    sum.x += v.x * k;
    sum.y += v.y * k;
    sum.z += v.z * k;
}

// Open splines: each control point C(i+1) is one matrix row applied to a
// window of m given points; the ends repeat their neighbours so that the
// slope there is zero.
bool FitOpen(QfSpline* spline, int32_t n, const QfVector3* p) {
    const int32_t m = n < qfSPLINEMAXORDER ? n : qfSPLINEMAXORDER;
    const float* matrix = QfSplineFittingMatrix(m);
    if (!matrix) {
        QfErrorRecord(0, QfErrorMakeCode(qfERRBADARGUMENT, "No fitting matrix of order %d", m));
        return false;
    }
    const int32_t h = m / 2;
    QfVector3* c = spline->controlPoints;
    for (int32_t i = 0; i < n; ++i) {
        int32_t row;
        int32_t first;
        if (i < h) {
            row = i;
            first = 0;
        } else if (i < n - h) {
            row = h;
            first = i - h;
        } else {
            row = m - n + i;
            first = n - m;
        }
        QfVector3 sum{0, 0, 0};
        for (int32_t k = 0; k < m; ++k) AddTo(sum, p[first + k], matrix[row * m + k]);
        c[i + 1] = sum;
    }
    c[0] = c[2];
    c[n + 1] = c[n - 1];
    return true;
}

// Closed splines: every control point is the same symmetric weighting of the
// given points around it (indices wrap), the weights built from two integer
// sequences.
bool FitClosed(QfSpline* spline, int32_t n, const QfVector3* p) {
    const int32_t m = n < qfSPLINEMAXORDER ? n : qfSPLINEMAXORDER;
    const bool odd = m % 2 == 1;
    const int32_t l = odd ? (m - 1) / 2 : m / 2;
    const int32_t aCount = odd ? l + 1 : l;
    const int32_t bCount = l + 1;
    auto* a = static_cast<int32_t*>(QfMalloc(sizeof(int32_t) * static_cast<size_t>(aCount), qfHINTSPLINEWORK));
    auto* b = static_cast<int32_t*>(QfMalloc(sizeof(int32_t) * static_cast<size_t>(bCount), qfHINTSPLINEWORK));
    if (!a || !b) {
        if (a) QfFree(a);
        if (b) QfFree(b);
        QfErrorRecord(0, QfErrorMakeCode(qfERRNOMEMORY, "No memory for closed-spline weights"));
        return false;
    }
    a[0] = 1;
    a[1] = odd ? 3 : 4;
    for (int32_t k = 2; k < aCount; ++k) a[k] = 4 * a[k - 1] - a[k - 2];
    b[0] = 1;
    b[1] = odd ? 5 : 2;
    for (int32_t k = 2; k < bCount; ++k) b[k] = 4 * b[k - 1] - b[k - 2];
    for (int32_t k = l - 1; k >= 0; k -= 2) b[k] = -b[k];
    const float f = 1.0f / static_cast<float>(odd ? a[l] : a[l - 1]);
    const int32_t r = odd ? l : l - 1;
    auto wrap = [n](int32_t i) { return ((i % n) + n) % n; };
    QfVector3* c = spline->controlPoints;
    for (int32_t i = 0; i < n; ++i) {
        QfVector3 sum = Scaled(p[i], static_cast<float>(b[l]));
        for (int32_t k = 1; k <= l; ++k) AddTo(sum, p[wrap(i + k)], static_cast<float>(b[l - k]));
        for (int32_t j = 1; j <= r; ++j) AddTo(sum, p[wrap(i - j)], static_cast<float>(b[l - j]));
        c[i + 1] = Scaled(sum, f);
    }
    c[0] = c[n];
    c[n + 1] = c[1];
    c[n + 2] = c[2];
    QfFree(a);
    QfFree(b);
    return true;
}

// Table value at entry k plus the fraction phi of the step to entry k + 1.
float Weight(const float* table, int32_t k, float phi) { return table[k] + phi * (table[k + 1] - table[k]); }

}  // namespace

QfSpline* QfSplineCreate(int32_t numPoints, int32_t kind, const QfVector3* points) {
    if (kind != qfSPLINEOPEN && kind != qfSPLINECLOSED) {
        QfErrorRecord(qfSPLINEPLUGINID, QfErrorMakeCode(qfERRSPLINEBADARGUMENT, "Spline kind %d", kind));
        return nullptr;
    }
    const int32_t fewest = kind == qfSPLINEOPEN ? qfSPLINEMINOPENPOINTS : qfSPLINEMINCLOSEDPOINTS;
    if (!points || numPoints < fewest || numPoints > qfSPLINEMAXPOINTS) {
        QfErrorRecord(0, QfErrorMakeCode(qfERRBADARGUMENT, "Spline of %d points", numPoints));
        return nullptr;
    }
    const int32_t count = numPoints + (kind == qfSPLINEOPEN ? 2 : 3);
    auto* spline = static_cast<QfSpline*>(
        QfMalloc(sizeof(QfSpline) + sizeof(QfVector3) * static_cast<size_t>(count), qfHINTSPLINE));
    if (!spline) {
        QfErrorRecord(0, QfErrorMakeCode(qfERRNOMEMORY, "No memory for a spline"));
        return nullptr;
    }
    QfObjectInitialise(&spline->object, qfOBJECTTYPESPLINE, 0);
    spline->numControlPoints = count;
    spline->kind = kind;
    spline->reserved = 0;
    spline->points = nullptr;
    std::memset(spline->name, 0, sizeof spline->name);
    spline->controlPoints = reinterpret_cast<QfVector3*>(spline + 1);
    const bool fitted = kind == qfSPLINEOPEN ? FitOpen(spline, numPoints, points) : FitClosed(spline, numPoints, points);
    if (!fitted) {
        QfFree(spline);
        return nullptr;
    }
    const size_t bytes = sizeof(QfVector3) * static_cast<size_t>(numPoints);
    spline->points = static_cast<QfVector3*>(QfMalloc(bytes, qfHINTSPLINE));
    if (!spline->points) {
        QfFree(spline);
        QfErrorRecord(0, QfErrorMakeCode(qfERRNOMEMORY, "No memory for a spline's points"));
        return nullptr;
    }
    std::memcpy(spline->points, points, bytes);
    return spline;
}

void QfSplineDestroy(QfSpline* spline) {
    if (!spline) return;
    if (spline->points) QfFree(spline->points);
    QfFree(spline);
}

int32_t QfSplineGetNumPoints(const QfSpline* spline) {
    return spline->numControlPoints - (spline->kind == qfSPLINEOPEN ? 2 : 3);
}

QfVector3* QfSplineEvaluate(const QfSpline* spline, int32_t mode, float t, QfVector3* position,
                            QfVector3* tangent) {
    float u = std::fabs(t);
    if (spline->kind == qfSPLINECLOSED && u > 1.0f) u -= std::floor(u);
    if (mode == qfSPLINEPATHEASED) {
        u = u <= 0.5f ? 2.0f * u * u : -2.0f * u * u + 4.0f * u - 1.0f;
    } else if (mode != qfSPLINEPATHLINEAR) {
        QfErrorRecord(qfSPLINEPLUGINID, QfErrorMakeCode(qfERRSPLINEBADARGUMENT, "Spline mode %d", mode));
        return nullptr;
    }
    // Beyond the ends there are no control points: an open spline past 1,
    // an eased parameter past 1.7, or a parameter that is not a number.
    if (!(u >= 0.0f)) u = 0.0f;
    if (u > 1.0f) u = 1.0f;
    const int32_t segments = spline->numControlPoints - 3;
    int32_t s;
    int32_t k;
    float phi;
    const float e = u * static_cast<float>(segments);
    s = static_cast<int32_t>(e);
    const float d = (e - static_cast<float>(s)) * 256.0f;
    k = static_cast<int32_t>(d);
    phi = d - static_cast<float>(k);
    // u = 1 is the end of the last segment; so is a u just below 1 whose
    // product rounds up to the segment count, and a fraction that rounds up
    // to a whole table step.
    if (u == 1.0f || s >= segments || k >= qfSPLINETABLEENTRIES - 1) {
        if (s >= segments || u == 1.0f) s = segments - 1;
        k = qfSPLINETABLEENTRIES - 2;
        phi = 1.0f;
    }
    const QfVector3* c = spline->controlPoints + s;
    QfVector3 sum{0, 0, 0};
    for (int32_t j = 0; j < 4; ++j) AddTo(sum, c[j], Weight(QfSplineTable(qfSPLINEB0 + j), k, phi));
    *position = sum;
    if (tangent) {
        QfVector3 slope{0, 0, 0};
        for (int32_t j = 0; j < 4; ++j) AddTo(slope, c[j], Weight(QfSplineTable(qfSPLINED0 + j), k, phi));
        if (QfVector3NormalizeFast(tangent, &slope) == 0.0f) *tangent = {0.0f, 1.0f, 0.0f};
    }
    return position;
}
