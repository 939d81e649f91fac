#pragma once
// graphics/plugins/world/ holds the world and its sectors, world plug-ins and
// modules, and object membership.
//
// Internal to the world plug-in family: what it hands the Direct3D 9 world
// renderer of its objects (graphics/d3d9/world_renderer/scene_services.h), installed just
// before the renderer attaches, and the native-data extension the renderer
// serves.
#include <cstdint>

void QfWorldD3D9ServicesInstall();
// Registers the native-data extension (0x510) on geometries and world
// sectors: their device-ready form, written and read by the renderer.
// Non-zero when every registration succeeded.
int32_t QfWorldNativeDataAttach();
