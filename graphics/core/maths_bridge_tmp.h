/*
 * Declares accessors for the statically held module data, the error slot, malloc-backed allocation
 * and the open/close pair.
 */
#pragma once
#include <cstdint>
struct QfVectorModule;
struct QfMatrixModule;
QfVectorModule* QfVectorModuleData();
QfMatrixModule* QfMatrixModuleData();
void QfRecordErrorTmp(std::int32_t plugin, std::uint32_t code);
void* QfAllocTmp(std::size_t size, std::uint32_t hint);
void QfFreeTmp(void* p);
bool QfMathsOpenTmp();
void QfMathsCloseTmp();
std::uint32_t QfLastErrorTmp();
