/*
 * Registers the abstract constraint base without a creator, so it cannot be built through its
 * descriptor; the base SetGraph ignores the graph.
 */
#include "ai/core/brains/constraint.h"

namespace Tavo {
namespace {

const CConstraintDescriptor gConstraintDescriptor("CConstraint", nullptr);

}  // namespace

const CConstraintDescriptor& CConstraint::Descriptor() { return gConstraintDescriptor; }
const CConstraintDescriptor* CConstraint::GetClass() const { return &gConstraintDescriptor; }
void CConstraint::SetGraph(CSpatialGraph*) {}

}  // namespace Tavo
