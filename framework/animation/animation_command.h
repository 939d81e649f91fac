// Animation commands: what a caller asks an animator to play, one to four
// shared animations with weights. Commands come from one pool of 315 shared
// by every animator (three per character of the largest game); a command is
// in use from AllocAnimationCommand until the animator pushes it out of its
// two tracks or its owner frees it.
//
// The pool lives while any animator holds it: the first CAnimator makes it,
// the last one released frees it (with the entry skeletons).
#pragma once

#include <cstdint>

class CSkeleton;
struct CSharedAnimation;

constexpr int MAX_ANIMATION_COMMANDS = 315;
constexpr int kAnimationCommandEntries = 4;
// The one kind of command this program makes.
constexpr int kAnimationCommandKind = 1;

struct CAnimationEntry {
    CSharedAnimation* m_Animation = nullptr;
    float m_Weight = 0.0f;
    CSkeleton* m_Skeleton = nullptr;  // a clone owned by the pool
};

class CAnimationCommand {
public:
    CAnimationCommand() = default;
    virtual ~CAnimationCommand() = default;
    virtual int Kind() const { return kAnimationCommandKind; }
    // Entries emptied (skeletons kept), looping, speed 1.
    virtual void Reset();

    bool m_Free = true;
    CAnimationEntry m_Entries[kAnimationCommandEntries];
    std::int32_t m_EntryCount = 0;
    bool m_Looping = true;
    float m_Speed = 1.0f;  // multiplies the time step of the entries' players
    // Bookkeeping written by the track update, read by nobody.
    bool m_Done = false;
    std::int32_t m_LoopCount = 0;
};

// The pool block (MAX_ANIMATION_COMMANDS commands), null while no animator
// exists.
extern CAnimationCommand* gAnimationCommandPool;

// The first free command of the pool, reset and marked in use; null for a
// kind other than 1, when the pool does not exist or all are in use.
CAnimationCommand* AllocAnimationCommand(int kind);
// Back to the pool (null ignored).
void FreeAnimationCommand(CAnimationCommand* command);
// Commands in use (tests and debug output).
int AnimationCommandsInUse();
