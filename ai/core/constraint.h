// Base of path constraints: the cost rules a path search follows. Concrete
// constraints live with the path finder.
#pragma once

#include "ai/core/base_object.h"
#include "ai/core/descriptors.h"

namespace Tavo {

class CConstraint : public CBaseObject {
public:
    virtual const CConstraintDescriptor* GetClass() const = 0;
};

}  // namespace Tavo
