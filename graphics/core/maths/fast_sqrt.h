// graphics/core/maths/ holds vectors, matrices, colours and the fast square
// root.
//
// Square roots through two 4096-entry tables indexed by the low exponent bit
// and the top 11 mantissa bits of a float: an add, a shift and a load, about
// 11 bits of precision.
#pragma once

#include <cstdint>

inline constexpr std::int32_t qfSQRTTABLEENTRIES = 4096;

// Fills both tables (each qfSQRTTABLEENTRIES entries).
void QfSqrtTablesFill(std::int32_t* sqrtTable, std::int32_t* invSqrtTable);

// Lookups on explicit tables; x must be zero or positive and finite.
float QfSqrtFromTable(const std::int32_t* sqrtTable, float x);
float QfInvSqrtFromTable(const std::int32_t* invSqrtTable, float x);
