// The world's store of script texts, read from its "Script" elements. Nothing
// in the engine runs them; agents look them up by name.
#pragma once

#include "ai/services/named_object_manager.h"

namespace Tavo {

class CScriptManager : public CNamedObjectManager {
public:
    CScriptManager();
    const CGlobalServiceDescriptor* GetClass() const override;
    static const CGlobalServiceDescriptor& Descriptor();
};

}  // namespace Tavo
