/*
 * Keeps the vector and matrix module data in file-scope statics, with malloc-based allocation and
 * a single-slot error record. QfMathsOpenTmp fills the square-root tables, restores the default
 * kernels and sets the matrix defaults, so it must run before any fast square root.
 * QfMathsCloseTmp frees the tables.
 */
#include "graphics/core/maths_bridge_tmp.h"
#include <cstdlib>
#include "graphics/core/fast_sqrt.h"
#include "graphics/core/matrix.h"
static QfVectorModule g_vec;
static QfMatrixModule g_mat;
static std::uint32_t g_err;
QfVectorModule* QfVectorModuleData() { return &g_vec; }
QfMatrixModule* QfMatrixModuleData() { return &g_mat; }
// Only the first code is kept until QfLastErrorTmp reads and clears it.
void QfRecordErrorTmp(std::int32_t, std::uint32_t code) { if (!g_err) g_err = code; }
std::uint32_t QfLastErrorTmp() { auto e = g_err; g_err = 0; return e; }
void* QfAllocTmp(std::size_t size, std::uint32_t) { return std::malloc(size); }
void QfFreeTmp(void* p) { std::free(p); }
bool QfMathsOpenTmp() {
    g_vec.sqrtTable = static_cast<std::int32_t*>(std::malloc(4096 * 4));
    g_vec.invSqrtTable = static_cast<std::int32_t*>(std::malloc(4096 * 4));
    QfSqrtTablesFill(g_vec.sqrtTable, g_vec.invSqrtTable);
    QfVectorSetTransformFunctions(nullptr, nullptr, nullptr, nullptr);
    g_mat.optimizations = qfMATRIXIDENTITY;
    g_mat.multiply = QfMatrixMultiplyDefault;
    g_mat.tolerance = {0.01f, 0.01f, 0.01f};
    return true;
}
void QfMathsCloseTmp() { std::free(g_vec.sqrtTable); std::free(g_vec.invSqrtTable); }
