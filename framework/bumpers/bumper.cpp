/*
 * Reads a bumper's points from its configuration element and, on every frame, pushes each
 * character whose frame lies within kBumperRadius of p1.
 */
#include "framework/bumpers/bumper.h"

#include "framework/characters/character.h"
#include "graphics/core/frames/frame.h"

bool CBumper::StartElement(const char*, const char** attributes) {
    return ReadPointAttributes("Bumper", attributes, 0, "p1", &m_P1) &&
           ReadPointAttributes("Bumper", attributes, 3, "p2", &m_P2);
}

void CBumper::Update(float) {
    for (CCharacter* c : gCharacters) {
        QfFrame* frame = c != nullptr ? c->GetFrame() : nullptr;
        if (frame == nullptr) continue;
        const QfVector3& at = QfFrameGetMatrix(frame)->pos;
        const float dx = at.x - m_P1.x, dy = at.y - m_P1.y, dz = at.z - m_P1.z;
        // Squared distances spare the root: a character 1.5 units away gives 2.25 < 4 and is
        // pushed.
        if (!(dx * dx + dy * dy + dz * dz < kBumperRadius * kBumperRadius)) continue;
        c->Push(&kBumperPush);
        c->m_JumpRequest = true;
    }
}
