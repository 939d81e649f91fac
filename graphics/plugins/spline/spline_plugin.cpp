// Engine plug-in 0x102 and the module data every engine shares: the eight
// basis tables and the fitting matrices of orders 4 to 10. The first open
// builds them, every further open only counts, the last close frees them.
#include "graphics/core/engine/engine.h"
#include "graphics/core/engine/error.h"
#include "graphics/core/memory/memory.h"
#include "graphics/plugins/spline/spline.h"

namespace {

// Seven fitting matrices, orders 4 to 10.
constexpr int32_t kOrders = qfSPLINEMAXORDER - qfSPLINEMINORDER + 1;

struct SplineModule {
    float* tables;               // qfSPLINETABLECOUNT x qfSPLINETABLEENTRIES
    float* matrices[kOrders];    // order m at index m - 4
    // Opens not yet closed, across every engine.
    int32_t openCount;
};

SplineModule splineModule{};

// Table t's entry i sits at t * 257 + i, for b = i / 256; at b = 0 the basis is 1/6, 4/6, 1/6, 0
// and the derivative -1/2, 0, 1/2, 0.
void FillTables(float* tables) {
    for (int32_t i = 0; i < qfSPLINETABLEENTRIES; ++i) {
        const float b = static_cast<float>(i) / 256.0f;
        const float c = 1.0f - b;
        float* const t = tables + i;
        const int32_t n = qfSPLINETABLEENTRIES;
        t[qfSPLINEB0 * n] = c * c * c / 6.0f;
        t[qfSPLINEB1 * n] = (3.0f * b * b * b - 6.0f * b * b + 4.0f) / 6.0f;
        t[qfSPLINEB2 * n] = (-3.0f * b * b * b + 3.0f * b * b + 3.0f * b + 1.0f) / 6.0f;
        t[qfSPLINEB3 * n] = b * b * b / 6.0f;
        t[qfSPLINED0 * n] = -(c * c) / 2.0f;
        t[qfSPLINED1 * n] = (3.0f * b * b - 4.0f * b) / 2.0f;
        t[qfSPLINED2 * n] = (-3.0f * b * b + 2.0f * b + 1.0f) / 2.0f;
        t[qfSPLINED3 * n] = b * b / 2.0f;
    }
}

// Six times the inverse of the order-m tridiagonal matrix of the end-slope
// conditions, from its closed form. The integer products outgrow 32 bits at
// order 10, so they are formed in double.
float* BuildMatrix(int32_t m) {
    float* matrix = static_cast<float*>(QfMalloc(sizeof(float) * static_cast<size_t>(m * m), qfHINTSPLINEWORK));
    if (!matrix) {
        QfErrorRecord(0, QfErrorMakeCode(qfERRNOMEMORY, "No memory for a fitting matrix of order %d", m));
        return nullptr;
    }
    double a[qfSPLINEMAXORDER];
    a[0] = 1;
    a[1] = 4;
    // For m = 4: a = 1, 4, 15, so d = 15.
    for (int32_t k = 2; k < m - 1; ++k) a[k] = 4 * a[k - 1] - a[k - 2];
    const double d = a[m - 2];
    double b[qfSPLINEMAXORDER];
    b[0] = 1;
    b[1] = 2;
    for (int32_t k = 2; k < m; ++k) b[k] = 4 * b[k - 1] - b[k - 2];
    // Signs alternate from b[m - 2] downwards; for m = 4, b = 1, 2, 7, 26 becomes -1, 2, -7, 26,
    // and s is -2 because m is even.
    for (int32_t k = m - 2; k >= 0; k -= 2) b[k] = -b[k];
    const double s = (m % 2 == 1) ? 2.0 : -2.0;
    auto at = [&](int32_t row, int32_t column) -> float& { return matrix[row * m + column]; };
    // For m = 4 column 0 is 26, -7, 2, -1 over 15, and entry (1, 1) is -2 * 2 * -7 / 15 = 28/15.
    for (int32_t j = 0; j < m; ++j) {
        at(j, 0) = static_cast<float>(b[m - 1 - j] / d);
        for (int32_t k = 1; k <= j; ++k) at(j, k) = static_cast<float>(s * b[k] * b[m - 1 - j] / d);
    }
    // The last diagonal entry is replaced by the first; for m = 4 the loop's 52/15 becomes 26/15.
    at(m - 1, m - 1) = at(0, 0);
    // Upper entries mirror lower ones through the centre; with c > i the source lies below the
    // diagonal, so the lower triangle must be filled first.
    for (int32_t i = 0; i < m; ++i) {
        for (int32_t c = i + 1; c < m; ++c) at(i, c) = at(m - 1 - i, m - 1 - c);
    }
    return matrix;
}

// Nulls every slot, so a later first open rebuilds, and clears a half-finished build whose unbuilt
// slots are still null.
void FreeModuleData() {
    for (float*& matrix : splineModule.matrices) {
        if (matrix) QfFree(matrix);
        matrix = nullptr;
    }
    if (splineModule.tables) QfFree(splineModule.tables);
    splineModule.tables = nullptr;
}

bool BuildModuleData() {
    splineModule.tables = static_cast<float*>(
        QfMalloc(sizeof(float) * qfSPLINETABLECOUNT * qfSPLINETABLEENTRIES, qfHINTSPLINETABLES));
    if (!splineModule.tables) {
        QfErrorRecord(0, QfErrorMakeCode(qfERRNOMEMORY, "No memory for the spline tables"));
        return false;
    }
    FillTables(splineModule.tables);
    for (int32_t m = qfSPLINEMINORDER; m <= qfSPLINEMAXORDER; ++m) {
        splineModule.matrices[m - qfSPLINEMINORDER] = BuildMatrix(m);
        // Stops at the first failed order, leaving earlier allocations for the caller to free.
        if (!splineModule.matrices[m - qfSPLINEMINORDER]) return false;
    }
    return true;
}

void* SplinePluginOpen(void* instance, int32_t, int32_t) {
    // Only the first open builds; a failed build leaves the count unchanged, so the next open
    // tries again.
    if (splineModule.openCount == 0 && !BuildModuleData()) {
        FreeModuleData();
        QfErrorRecord(qfSPLINEPLUGINID, QfErrorMakeCode(qfERRSPLINEMODULEDATA, "Spline module data not built"));
        return nullptr;
    }
    ++splineModule.openCount;
    return instance;
}

void* SplinePluginClose(void* instance, int32_t, int32_t) {
    // The guard keeps an unmatched close from driving the count negative.
    if (splineModule.openCount > 0 && --splineModule.openCount == 0) FreeModuleData();
    return instance;
}

}  // namespace

bool QfSplinePluginAttach() {
    return QfEngineRegisterPlugin(0, qfSPLINEPLUGINID, SplinePluginOpen, SplinePluginClose) >= 0;
}

const float* QfSplineTable(int32_t table) {
    if (!splineModule.tables || table < 0 || table >= qfSPLINETABLECOUNT) return nullptr;
    return splineModule.tables + table * qfSPLINETABLEENTRIES;
}

const float* QfSplineFittingMatrix(int32_t order) {
    if (order < qfSPLINEMINORDER || order > qfSPLINEMAXORDER) return nullptr;
    // Only the order is range-checked; the slot holds null while no engine has the plug-in open.
    return splineModule.matrices[order - qfSPLINEMINORDER];
}
