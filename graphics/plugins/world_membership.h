#pragma once
// The world-membership plug-in (0x509) and the stream hooks it carries for
// the family: mesh headers (0x50E) on geometries and the pipeline owner
// (0x1F) on materials so far. Membership of cameras, atomics, clumps and
// lights in worlds, and the hooks on sectors, atomics and worlds, join this
// attach with the world reader.
#include <cstdint>

// Non-zero when every registration succeeded.
int32_t QfWorldMembershipPluginAttach();
