// ai/core/classes/ holds the polymorphic root and the class descriptors that
// register classes.
//
// The thirteen families of class descriptors and their creator signatures.
#pragma once

#include "ai/core/classes/class_descriptor.h"

namespace Tavo {

class CAgent;
class CBrain;
class CService;
class CGlobalService;
class CTeam;
class CEntity;
class CEntityAttribute;
class CActionClass;
class CAction;
class CConstraint;
class CHeuristic;
class CGraphData;
class CGraphManager;
class CGraphWrapper;
class CSpatialGraph;
class CActionClassDescriptor;

// Families whose classes may ask for a flag bit.
#define TAVO_FLAGGED_FAMILY(Name, CreatorType)                                            \
    class Name : public TClassDescriptor<Name, CreatorType> {                             \
    public:                                                                               \
        Name(const char* name, Creator creator, const Name* parent = nullptr,            \
             bool allotFlagBit = false, bool addToDefaultMask = false)                    \
            : TClassDescriptor(name, creator, parent, allotFlagBit, addToDefaultMask) {}  \
    }

// Families with a parent field and no flag bit.
#define TAVO_PARENTED_FAMILY(Name, CreatorType)                                         \
    class Name : public TClassDescriptor<Name, CreatorType> {                           \
    public:                                                                             \
        Name(const char* name, Creator creator, const Name* parent = nullptr)           \
            : TClassDescriptor(name, creator, parent, false, false) {}                  \
    }

// Families without parent or flag bit.
#define TAVO_PLAIN_FAMILY(Name, CreatorType)                                            \
    class Name : public TClassDescriptor<Name, CreatorType> {                           \
    public:                                                                             \
        Name(const char* name, Creator creator)                                         \
            : TClassDescriptor(name, creator, nullptr, false, false) {}                 \
    }

TAVO_FLAGGED_FAMILY(CAgentDescriptor, CAgent* (*)(CBrain* brain));
TAVO_FLAGGED_FAMILY(CBrainDescriptor,
                    CBrain* (*)(CEntity* entity, const CActionClassDescriptor* actionClass));
TAVO_FLAGGED_FAMILY(CServiceDescriptor, CService* (*)(CBrain* brain));
TAVO_FLAGGED_FAMILY(CGlobalServiceDescriptor, CGlobalService* (*)());
TAVO_PARENTED_FAMILY(CTeamDescriptor, CTeam* (*)(int memberCapacity, const char* name));
TAVO_PARENTED_FAMILY(CEntityDescriptor, CEntity* (*)(const char* name, void* hostData));
TAVO_PLAIN_FAMILY(CAttributeDescriptor, CEntityAttribute* (*)(CEntity* entity));
TAVO_PLAIN_FAMILY(CActionClassDescriptor, CActionClass* (*)());
TAVO_PLAIN_FAMILY(CActionDescriptor, CAction* (*)(CActionClass* actionSet));
TAVO_PARENTED_FAMILY(CConstraintDescriptor, CConstraint* (*)());
TAVO_PARENTED_FAMILY(CHeuristicDescriptor, CHeuristic* (*)());
// A per-graph data object is made for the graph it belongs to; a graph
// wrapper by the graph manager whose graphs it names.
TAVO_PLAIN_FAMILY(CGraphDataDescriptor, CGraphData* (*)(CSpatialGraph* graph));
TAVO_PARENTED_FAMILY(CGraphWrapperDescriptor, CGraphWrapper* (*)(CGraphManager* manager));

#undef TAVO_FLAGGED_FAMILY
#undef TAVO_PARENTED_FAMILY
#undef TAVO_PLAIN_FAMILY

}  // namespace Tavo
