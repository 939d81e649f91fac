/*
 * Plays commands on a model skeleton through two tracks, current and previous, which swap on each
 * Play. Each track owns three clones of the model skeleton: a result and two blend buffers. The
 * entries' skeletons come from the shared pool and are cloned by the first Setup. Update advances
 * both tracks, builds each track's result, then cross-fades into the model skeleton while m_Fade
 * climbs from 0 to 1. A count of holders decides when the pool and its clones are freed.
 */
#include "framework/animation/animator.h"

#include "framework/animation/skeleton.h"
#include "framework/application/frame_section.h"

namespace {

// Animators holding the pool, and whether its entry skeletons were cloned.
int gPoolHolders = 0;
// FreePool resets this flag, so a pool made again after every holder released gets its entry
// skeletons cloned by the next Setup.
bool gPoolSkeletonsCloned = false;

void FreePool() {
    for (int i = 0; i < MAX_ANIMATION_COMMANDS; ++i) {
        for (CAnimationEntry& entry : gAnimationCommandPool[i].m_Entries) {
            if (entry.m_Skeleton == nullptr) continue;
            entry.m_Skeleton->Release();
            delete entry.m_Skeleton;
            entry.m_Skeleton = nullptr;
        }
    }
    delete[] gAnimationCommandPool;
    gAnimationCommandPool = nullptr;
    gPoolSkeletonsCloned = false;
}

bool Startable(const CAnimationEntry& entry) { return entry.m_Weight != 0.0f && entry.m_Animation != nullptr; }

void ReleaseSkeleton(CSkeleton*& skeleton) {
    if (skeleton == nullptr) return;
    skeleton->Release();
    delete skeleton;
    skeleton = nullptr;
}

}  // namespace

CAnimator::CAnimator() : m_CurrentTrack(&m_Tracks[0]), m_PreviousTrack(&m_Tracks[1]) {
    // The first animator creates the pool, and each constructor counts itself as a holder until
    // Release.
    if (gAnimationCommandPool == nullptr) gAnimationCommandPool = new CAnimationCommand[MAX_ANIMATION_COMMANDS];
    ++gPoolHolders;
    m_HoldsPool = true;
}

CAnimator::~CAnimator() {
    // Release clears m_HoldsPool, so an explicit Release before destruction does not lower the
    // holder count twice.
    if (m_HoldsPool) Release();
}

bool CAnimator::Setup(CSkeleton* modelSkeleton) {
    m_ModelSkeleton = modelSkeleton;
    if (modelSkeleton == nullptr) return false;
    for (CAnimationTrack& track : m_Tracks) {
        CSkeleton** skeletons[3] = {&track.m_Result, &track.m_Blend[0], &track.m_Blend[1]};
        for (CSkeleton** skeleton : skeletons) {
            // Existing clones are kept, so a later Setup reuses them; on a failed clone the
            // earlier ones stay for Release to free.
            if (*skeleton == nullptr) *skeleton = modelSkeleton->NewClone();
            if (*skeleton == nullptr) return false;
        }
    }
    if (!gPoolSkeletonsCloned && gAnimationCommandPool != nullptr) {
        for (int i = 0; i < MAX_ANIMATION_COMMANDS; ++i) {
            for (CAnimationEntry& entry : gAnimationCommandPool[i].m_Entries) {
                if (entry.m_Skeleton == nullptr) entry.m_Skeleton = modelSkeleton->NewClone();
                if (entry.m_Skeleton == nullptr) return false;
            }
        }
        // The flag is set only after every entry got a clone, so a Setup that stops midway leaves
        // the rest to the next one.
        gPoolSkeletonsCloned = true;
    }
    return true;
}

bool CAnimator::Play(CAnimationCommand* command) {
    if (command == nullptr) return false;
    // A command of another kind is accepted without being played.
    if (command->Kind() != kAnimationCommandKind) return true;
    bool startable = false;
    for (int i = 0; i < command->m_EntryCount && i < kAnimationCommandEntries; ++i) {
        startable = startable || Startable(command->m_Entries[i]);
    }
    // A command with no startable entry leaves both tracks and the fade unchanged.
    if (!startable) return false;
    // The track about to become current gives its old command back to the pool, so an animator
    // holds at most two commands.
    if (m_PreviousTrack->m_Command != nullptr) {
        FreeAnimationCommand(m_PreviousTrack->m_Command);
        m_PreviousTrack->m_Command = nullptr;
    }
    CAnimationTrack* wasCurrent = m_CurrentTrack;
    m_CurrentTrack = m_PreviousTrack;
    m_PreviousTrack = wasCurrent;
    // Example: A is current and B is previous; after the swap B plays the new command while A
    // keeps the old one for the cross-fade.
    m_CurrentTrack->m_Command = command;
    for (int i = 0; i < command->m_EntryCount && i < kAnimationCommandEntries; ++i) {
        const CAnimationEntry& entry = command->m_Entries[i];
        if (!Startable(entry)) continue;
        CSkeleton* skeletons[5] = {entry.m_Skeleton, m_ModelSkeleton, m_CurrentTrack->m_Result,
                                   m_CurrentTrack->m_Blend[0], m_CurrentTrack->m_Blend[1]};
        for (CSkeleton* skeleton : skeletons) {
            if (skeleton != nullptr) skeleton->SetAnimation(entry.m_Animation);
        }
    }
    // Restarting the fade at 0 makes the next Update blend instead of copying the current result.
    m_Fade = 0.0f;
    return true;
}

void CAnimator::UpdateTrack(CAnimationTrack* track, float dt) {
    CAnimationCommand* command = track->m_Command;
    if (command == nullptr || command->Kind() != kAnimationCommandKind) return;
    const int count = command->m_EntryCount < kAnimationCommandEntries ? command->m_EntryCount
                                                                        : kAnimationCommandEntries;
    CAnimationEntry* animated[kAnimationCommandEntries] = {};
    int n = 0;
    for (int i = 0; i < count; ++i) {
        CAnimationEntry& entry = command->m_Entries[i];
        if (entry.m_Animation == nullptr || entry.m_Skeleton == nullptr) continue;
        // Speed scales each entry's step: dt 0.02 at speed 0.5 advances it by 0.01.
        entry.m_Skeleton->AddTime(dt * command->m_Speed);
        animated[n++] = &entry;
    }
    if (track->m_Result == nullptr) return;
    if (n == 1) {
        track->m_Result->CopyFrom(animated[0]->m_Skeleton);
    } else if (n == 2) {
        track->m_Result->Blend(command->m_Entries[0].m_Skeleton, command->m_Entries[1].m_Skeleton,
                               command->m_Entries[0].m_Weight);
    } else if (n == 4 && track->m_Blend[0] != nullptr && track->m_Blend[1] != nullptr) {
        const CAnimationEntry* e = command->m_Entries;
        const float w12 = e[0].m_Weight + e[1].m_Weight;
        const float w34 = e[2].m_Weight + e[3].m_Weight;
        track->m_Blend[0]->Blend(e[0].m_Skeleton, e[1].m_Skeleton, w12 != 0.0f ? e[0].m_Weight / w12 : 0.0f);
        track->m_Blend[1]->Blend(e[2].m_Skeleton, e[3].m_Skeleton, w34 != 0.0f ? e[2].m_Weight / w34 : 0.0f);
        track->m_Result->Blend(track->m_Blend[0], track->m_Blend[1], w12);
    }
}

void CAnimator::Update(float dt) {
    CFrameSection animation(EFrameSection::Animation);
    if (m_CurrentTrack->m_Command != nullptr) UpdateTrack(m_CurrentTrack, dt);
    if (m_PreviousTrack->m_Command != nullptr) UpdateTrack(m_PreviousTrack, dt);
    if (m_Fade < 1.0f) {
        // Example: a rate of 4 with dt 0.1 gives 0.4 per frame. The clamp lands exactly on 1,
        // which switches the model update to a plain copy.
        m_Fade += dt * m_FadeRate;
        if (m_Fade > 1.0f) m_Fade = 1.0f;
    }
    if (m_ModelSkeleton == nullptr) return;
    if (m_CurrentTrack->m_Command != nullptr && m_CurrentTrack->m_Result != nullptr) {
        if (m_PreviousTrack->m_Command != nullptr && m_Fade != 1.0f && m_PreviousTrack->m_Result != nullptr) {
            m_ModelSkeleton->Blend(m_CurrentTrack->m_Result, m_PreviousTrack->m_Result, 1.0f - m_Fade);
        } else {
            m_ModelSkeleton->CopyFrom(m_CurrentTrack->m_Result);
        }
    }
    // Matrices are rebuilt on every Update, even when no track has a command.
    m_ModelSkeleton->UpdateMatrices();
}

int CAnimator::Release() {
    for (CAnimationTrack& track : m_Tracks) {
        // Other animators may keep the pool: what this one played goes back.
        FreeAnimationCommand(track.m_Command);
        track.m_Command = nullptr;
        ReleaseSkeleton(track.m_Result);
        ReleaseSkeleton(track.m_Blend[0]);
        ReleaseSkeleton(track.m_Blend[1]);
    }
    // The tracks return to their constructed order, so a later Setup and Play start as after
    // construction.
    m_CurrentTrack = &m_Tracks[0];
    m_PreviousTrack = &m_Tracks[1];
    if (m_HoldsPool) {
        m_HoldsPool = false;
        // The last holder frees the pool together with every entry clone.
        if (--gPoolHolders == 0 && gAnimationCommandPool != nullptr) FreePool();
    }
    return 1;
}
