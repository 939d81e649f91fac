// Registration checks the host runs before it creates the AI world: each
// answers false when one of its classes found its registry full.
#pragma once

#include <initializer_list>

namespace Tavo {

class CClassDescriptor;

// True when every descriptor got a registry slot.
bool AreAllRegistered(std::initializer_list<const CClassDescriptor*> descriptors);
// The world's named data services and the point mapper.
bool CheckServicesRegistered();

}  // namespace Tavo
