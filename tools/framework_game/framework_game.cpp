/*
 * Drives the framework game's own player. Init creates a player-controlled character from the
 * profile at the start point and adds it to the world. Update advances the character and widens
 * the walked x/z bounds from its frame position. Render draws the character's bullets, and
 * Terminate removes and deletes it. While the player is null, because Init failed or Terminate
 * ran, the other three methods do nothing.
 */
#include "tools/framework_game/framework_game.h"

#include <algorithm>

#include "framework/characters/character.h"
#include "framework/characters/character_profile.h"
#include "framework/application/framework_globals.h"
#include "framework/world/game_world.h"
#include "graphics/core/frames/frame.h"
#include "graphics/shared/skel/win/skeleton.h"

namespace qfgame {

namespace {

// The level's player start, a little above the floor (the sphere settles).
constexpr QfVector3 kPlayerStart{0.0f, 0.5f, -26.0f};

}  // namespace

bool CFrameworkGame::Init() {
    // The window handle is set before any check, so it is set even when Init fails.
    SetHwnd(SkelGetWindowHandle());
    // Without a world or the profile, Init fails before allocating, leaving m_Player null.
    if (gWorld == nullptr || FindCharacterProfile(kPlayerProfile) == nullptr) return false;
    m_Player = new CCharacter;
    m_Player->m_PlayerControlled = true;
    // A failed setup releases and deletes the character and leaves m_Player null, so later calls
    // skip it.
    if (!m_Player->Setup(kPlayerProfile, &kPlayerStart)) {
        m_Player->Release();
        delete m_Player;
        m_Player = nullptr;
        return false;
    }
    gWorld->AddModel(m_Player);
    return true;
}

void CFrameworkGame::Update(float timeStep) {
    if (m_Player == nullptr) return;
    m_Player->Update(timeStep);
    QfFrame* frame = m_Player->GetFrame();
    if (frame == nullptr) return;
    const QfVector3 at = QfFrameGetMatrix(frame)->pos;
    WalkBounds& w = m_Walked;
    // The first update seeds all four bounds from the position, so the minimum and maximum never
    // keep the zero they started with.
    if (w.updates++ == 0) {
        w.minX = w.maxX = at.x;
        w.minZ = w.maxZ = at.z;
    }
    w.minX = std::min(w.minX, at.x);
    w.maxX = std::max(w.maxX, at.x);
    w.minZ = std::min(w.minZ, at.z);
    w.maxZ = std::max(w.maxZ, at.z);
}

void CFrameworkGame::Render() {
    if (m_Player != nullptr) m_Player->RenderBullets();
}

void CFrameworkGame::Terminate() {
    if (m_Player == nullptr) return;
    // The character leaves the world before it is released and deleted, so the world holds no
    // dangling model.
    if (gWorld != nullptr) gWorld->RemoveModel(m_Player);
    m_Player->Release();
    delete m_Player;
    m_Player = nullptr;
}

}  // namespace qfgame
