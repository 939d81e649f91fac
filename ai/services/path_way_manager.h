// The world's store of designer-made routes, read from its "PathWay"
// elements; agents look a route up by its element's name.
#pragma once

#include "ai/services/named_object_manager.h"

namespace Tavo {

class CPathWayManager : public CNamedObjectManager {
public:
    CPathWayManager();
    const CGlobalServiceDescriptor* GetClass() const override;
    static const CGlobalServiceDescriptor& Descriptor();
};

}  // namespace Tavo
