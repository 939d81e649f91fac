// The animation and skin fuzz targets' plug-ins: the scene targets attach
// every plug-in the game attaches (scene_fuzz.h), these among them.
#pragma once

#include "fuzz/scene_fuzz.h"
#include "graphics/plugins/anim/anim.h"
#include "graphics/plugins/anim/anim_hierarchy.h"
#include "graphics/plugins/skin/skin.h"
