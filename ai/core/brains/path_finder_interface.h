// ai/core/brains/ holds brains, agents, actions, services, constraints and the
// path-finder interface.
//
// The interface through which agents reach a path finder: registered as
// "IPathFinder" without creator, so that CBrain::FindService finds any
// concrete path finder that names it as parent.
#pragma once

#include <cstdint>

#include "ai/core/brains/service.h"
#include "ai/core/engine/vec3.h"

namespace Tavo {

class CActionClass;
class CConstraint;
class CVertexTarget;

class IPathFinder : public CService {
public:
    explicit IPathFinder(CBrain* brain);
    ~IPathFinder() override;

    // Towards the target's vertex: the next operation with its position;
    // false, moving nothing, for a target without vertex.
    virtual bool FindNextMove(const CVertexTarget& target);
    // The concrete path finder's step towards a goal point.
    virtual bool FindNextMove(const CVec3& goal) = 0;
    virtual bool EstimateCost(float& cost, const CVertexTarget& from, const CVertexTarget& to) = 0;
    virtual CConstraint* GetConstraint() const { return m_current; }
    // The path finder's own object of that constraint class, made the first
    // time it is selected, becomes the current constraint.
    virtual bool SetConstraint(const CConstraintDescriptor* descriptor);
    virtual bool IsArrived() = 0;
    virtual float GetDistanceToGoal() = 0;
    // The entity was found making no progress towards its sub-goal, and
    // the count of such findings: each makes the finder re-plan, but over
    // the same graph the re-plan takes the same way, so an agent that sees
    // the accident last, or come back, knows its way is blocked by
    // something the graph does not hold.
    virtual bool HasAccident() const { return false; }
    virtual std::uint32_t GetAccidentCount() const { return 0; }

    CActionClass* GetActionClass() const { return m_actions; }
    static const CServiceDescriptor& Descriptor();

private:
    CActionClass* m_actions = nullptr;
    CConstraint** m_constraints = nullptr;
    int m_constraintCount = 0;
    CConstraint* m_current = nullptr;
};

}  // namespace Tavo
