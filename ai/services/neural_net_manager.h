// The world's store of trained nets, read from its "NeuralNet" elements;
// agents look a net up by its element's name.
#pragma once

#include "ai/services/named_object_manager.h"

namespace Tavo {

class CNeuralNetManager : public CNamedObjectManager {
public:
    CNeuralNetManager();
    const CGlobalServiceDescriptor* GetClass() const override;
    static const CGlobalServiceDescriptor& Descriptor();
};

}  // namespace Tavo
