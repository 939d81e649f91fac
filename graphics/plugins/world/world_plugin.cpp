// The family's attach, in the order its dependants rely on.
#include "graphics/plugins/world/world_plugin.h"

#include "graphics/plugins/scene/clump.h"
#include "graphics/d3d9/world_renderer/world_renderer.h"
#include "graphics/plugins/world/d3d9_world_services.h"
#include "graphics/plugins/world/world_membership.h"
#include "graphics/plugins/world/world_modules.h"

// Each step runs only when the one before succeeded, so the first failure returns 0 and leaves the
// later plug-ins unattached. The Direct3D 9 services are installed before the native-data attach.
int32_t QfWorldPluginAttach() {
    if (!QfWorldModulesRegister()) return 0;
    if (!QfWorldMembershipPluginAttach()) return 0;
    if (!QfClumpLinkPluginAttach()) return 0;
    QfWorldD3D9ServicesInstall();
    if (!QfWorldNativeDataAttach()) return 0;
    return QfD3D9WorldPluginAttach() ? 1 : 0;
}
