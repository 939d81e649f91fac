// The animator part of an animated model: it keeps the two most recent
// commands in two tracks, advances them, blends each command's entries into
// one pose per track and cross-fades from the older track to the newer one
// at 5 per second (0.2 s), then writes the model skeleton's node matrices.
#pragma once

#include "framework/animation/animation_command.h"

class CSkeleton;

struct CAnimationTrack {
    CAnimationCommand* m_Command = nullptr;
    CSkeleton* m_Result = nullptr;
    CSkeleton* m_Blend[2] = {nullptr, nullptr};  // halves of a four-entry blend
};

class CAnimator {
public:
    // Holds the shared command pool (made by the first animator).
    CAnimator();
    // Drops the pool reference when Release did not.
    virtual ~CAnimator();
    CAnimator(const CAnimator&) = delete;
    CAnimator& operator=(const CAnimator&) = delete;

    // Remembers the model skeleton and clones the tracks' skeletons from it;
    // the first set-up of the pool's life also clones the commands' entry
    // skeletons. False when a clone could not be made.
    bool Setup(CSkeleton* modelSkeleton);
    // Starts the command (it cross-fades in): false, and nothing changes,
    // when no entry has both an animation and a non-zero weight; true
    // without effect for a command of another kind. The command pushed out
    // of the previous track returns to the pool.
    bool Play(CAnimationCommand* command);
    void Update(float dt);
    void UpdateTrack(CAnimationTrack* track, float dt);
    // Frees the tracks' skeletons and drops this animator's hold on the
    // pool (the last hold frees it). Answers 1.
    int Release();

    CAnimationTrack* m_CurrentTrack;
    CAnimationTrack* m_PreviousTrack;
    CAnimationTrack m_Tracks[2];
    CSkeleton* m_ModelSkeleton = nullptr;
    float m_Fade = 0.0f;      // 0 .. 1: weight of the current track
    float m_FadeRate = 5.0f;  // per second

private:
    bool m_HoldsPool = false;
};

constexpr float kAnimatorFadeRate = 5.0f;
