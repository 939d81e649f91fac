// Registration checks the host runs before it creates the AI world: each
// answers false when one of its classes found its registry full.
#pragma once

#include <initializer_list>
#include <span>

namespace Tavo {

class CClassDescriptor;

// True when every descriptor got a registry slot.
bool AreAllRegistered(std::span<const CClassDescriptor* const> descriptors);
bool AreAllRegistered(std::initializer_list<const CClassDescriptor*> descriptors);
// The world's data services: the point mapper and the three named-object
// managers.
bool CheckServicesRegistered();
// The four classes that check looks at.
std::span<const CClassDescriptor* const> ServiceModuleClasses();

}  // namespace Tavo
