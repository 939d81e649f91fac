// The soldiers the framework view shows when the configuration has their
// profiles: the user's soldier ("BlueSoldier", at the level's player start)
// under a scripted input, walking, running, strafing, crouching and then
// firing at a standing target ("RedSoldier", 18 m ahead of it); the
// camera's target (its Follow and FPS modes) is the user's soldier.
// QF_SOLDIER_TRACE set in the environment prints the user's soldier, the
// target's health and the live emitters of the hit-spark ring per frame.
#pragma once

class CCharacter;

namespace qfframeworkview {

class CScriptedSoldiers {
public:
    // False, with nothing made, when a profile is missing or a soldier's
    // set-up fails.
    bool Create();
    // The input of the frame, then both soldiers' updates and the sparks'.
    void Update(int frame, float step);
    // Tracers (inside the camera's update).
    void RenderBullets();
    // Both soldiers released and deleted, the spark rings and the profiles'
    // animations released.
    void Release();

    CCharacter* m_Player = nullptr;
    CCharacter* m_Target = nullptr;
};

}  // namespace qfframeworkview
