#include "ai/services/module_check.h"

#include "ai/core/class_descriptor.h"
#include "ai/services/neural_net_manager.h"
#include "ai/services/path_way_manager.h"
#include "ai/services/script_manager.h"

namespace Tavo {

bool AreAllRegistered(std::initializer_list<const CClassDescriptor*> descriptors) {
    for (const CClassDescriptor* descriptor : descriptors) {
        if (!IsRegistered(descriptor)) return false;
    }
    return true;
}

// Each service of the group joins the list as it is built.
bool CheckServicesRegistered() {
    return AreAllRegistered(
        {&CPathWayManager::Descriptor(), &CScriptManager::Descriptor(), &CNeuralNetManager::Descriptor()});
}

}  // namespace Tavo
