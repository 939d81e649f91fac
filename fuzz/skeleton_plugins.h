// What the animation and skin fuzz targets attach after the scene family.
#pragma once

#include "fuzz/scene_fuzz.h"
#include "graphics/plugins/anim/anim.h"
#include "graphics/plugins/anim/anim_hierarchy.h"
#include "graphics/plugins/skin/skin.h"

namespace scenefuzz {

inline bool AttachSkeletonPlugins() {
    return QfAnimPluginAttach() && QfAnimHierarchyPluginAttach() && QfSkinPluginAttach();
}

inline const bool gSkeletonAttached = (gAttachMore = AttachSkeletonPlugins, true);

}  // namespace scenefuzz
