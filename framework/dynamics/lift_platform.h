// What the model dynamics asks of a lift: the model riders stand on and the
// velocity it moves at now. A lift registers itself while it is in the game
// world; a soldier on ground whose downward probe meets that model moves
// with the lift.
#pragma once

#include "graphics/core/maths/vector.h"

class CModel;

class ILiftPlatform {
public:
    virtual ~ILiftPlatform() = default;
    virtual const CModel* GetPlatformModel() const = 0;
    virtual QfVector3 GetCurrentVelocity() const = 0;
};

// The registered lifts (each once, at most kMaxLiftPlatforms; further ones
// are not kept and the call answers false).
constexpr int kMaxLiftPlatforms = 16;
bool RegisterLiftPlatform(ILiftPlatform* lift);
void UnregisterLiftPlatform(ILiftPlatform* lift);
int LiftPlatformCount();
// The velocity of the lift whose model is model; false when none is.
bool LiftVelocityOf(const CModel* model, QfVector3* velocity);
