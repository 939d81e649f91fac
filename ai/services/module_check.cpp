/*
 * Checks that class descriptors got registry slots, asking IsRegistered of each in turn and
 * stopping at the first that did not; the service check runs this over a fixed table of four
 * descriptors.
 */
#include "ai/services/module_check.h"

#include "ai/core/classes/class_descriptor.h"
#include "ai/graph/point_mapper.h"
#include "ai/services/neural_net_manager.h"
#include "ai/services/path_way_manager.h"
#include "ai/services/script_manager.h"

namespace Tavo {

// An empty span answers true.
bool AreAllRegistered(std::span<const CClassDescriptor* const> descriptors) {
    for (const CClassDescriptor* descriptor : descriptors) {
        if (!IsRegistered(descriptor)) return false;
    }
    return true;
}

bool AreAllRegistered(std::initializer_list<const CClassDescriptor*> descriptors) {
    return AreAllRegistered(std::span<const CClassDescriptor* const>(descriptors.begin(), descriptors.size()));
}

std::span<const CClassDescriptor* const> ServiceModuleClasses() {
    // A function-local static, so the table and its descriptor references are built on the first
    // call.
    static const CClassDescriptor* const classes[] = {&CPointMapper::Descriptor(), &CPathWayManager::Descriptor(),
                                                      &CScriptManager::Descriptor(), &CNeuralNetManager::Descriptor()};
    return classes;
}

bool CheckServicesRegistered() { return AreAllRegistered(ServiceModuleClasses()); }

}  // namespace Tavo
