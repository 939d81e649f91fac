/*
 * Hands out commands from the pool by a first-fit linear scan over its MAX_ANIMATION_COMMANDS
 * entries, with m_Free alone marking use.
 */
#include "framework/animation/animation_command.h"

CAnimationCommand* gAnimationCommandPool = nullptr;

void CAnimationCommand::Reset() {
    for (CAnimationEntry& entry : m_Entries) {
        entry.m_Animation = nullptr;
        // Entry skeletons stay in place: the pool owns them and clones them only once.
        entry.m_Weight = 0.0f;
    }
    m_EntryCount = 0;
    m_Looping = true;
    m_Speed = 1.0f;
    m_Done = false;
    m_LoopCount = 0;
}

CAnimationCommand* AllocAnimationCommand(int kind) {
    if (kind != kAnimationCommandKind || gAnimationCommandPool == nullptr) return nullptr;
    for (int i = 0; i < MAX_ANIMATION_COMMANDS; ++i) {
        CAnimationCommand& command = gAnimationCommandPool[i];
        if (!command.m_Free) continue;
        command.Reset();
        command.m_Free = false;
        return &command;
    }
    return nullptr;
}

void FreeAnimationCommand(CAnimationCommand* command) {
    // Only the flag changes; the entries stay as they are until the next allocation resets them.
    if (command != nullptr) command->m_Free = true;
}

int AnimationCommandsInUse() {
    if (gAnimationCommandPool == nullptr) return 0;
    int count = 0;
    for (int i = 0; i < MAX_ANIMATION_COMMANDS; ++i) count += gAnimationCommandPool[i].m_Free ? 0 : 1;
    return count;
}
