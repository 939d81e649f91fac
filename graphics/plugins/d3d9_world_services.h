#pragma once
// Internal to the world plug-in family: what it hands the Direct3D 9 world
// renderer of its objects (graphics/d3d9/scene_services.h), installed just
// before the renderer attaches.
void QfWorldD3D9ServicesInstall();
