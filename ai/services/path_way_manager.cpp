#include "ai/services/path_way_manager.h"

#include "ai/services/path_way.h"

namespace Tavo {
namespace {

CGlobalService* CreatePathWayManager() { return new CPathWayManager(); }

const CGlobalServiceDescriptor gDescriptor("CPathWayManager", CreatePathWayManager);

}  // namespace

CPathWayManager::CPathWayManager() : CNamedObjectManager("PathWay", MakeAndRead<CPathWay, &CPathWay::Read>) {}

const CGlobalServiceDescriptor* CPathWayManager::GetClass() const { return &gDescriptor; }

const CGlobalServiceDescriptor& CPathWayManager::Descriptor() { return gDescriptor; }

}  // namespace Tavo
