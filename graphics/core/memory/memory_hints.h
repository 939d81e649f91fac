#pragma once
// graphics/core/memory/ holds the engine's memory functions and hints,
// freelists, arrays, lists and the resources arena.
//
// Memory hints travel with every allocation of the engines so that a host's
// memory functions can tell owners and lifetimes apart:
//   bits 0-15  owner (a module's plug-in id or the chunk type of the object kind)
//   bits 16-23 kind (temporary, object, global)
//   bit  24    the block will be reallocated
#include <cstdint>

constexpr uint32_t qfMEMHINTOWNERMASK = 0x0000FFFFu;
constexpr uint32_t qfMEMHINTKINDMASK = 0x00FF0000u;
constexpr uint32_t qfMEMHINTTEMPORARY = 0x00010000u;  // freed before the call returns
constexpr uint32_t qfMEMHINTOBJECT = 0x00030000u;     // object records and their data
constexpr uint32_t qfMEMHINTGLOBAL = 0x00040000u;     // module data, freelist blocks and records, the instance
constexpr uint32_t qfMEMHINTREALLOCATED = 0x01000000u;

constexpr uint32_t QfMemoryHint(uint32_t kind, uint32_t owner) {
    return (kind & qfMEMHINTKINDMASK) | (owner & qfMEMHINTOWNERMASK);
}
