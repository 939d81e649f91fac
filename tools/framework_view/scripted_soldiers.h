// The soldiers the framework view shows when the configuration has their
// profiles: the user's soldier ("BlueSoldier", at the level's player start)
// under a scripted input, walking, running, strafing, crouching and then
// firing at a standing target ("RedSoldier", 18 m ahead of it); the
// camera's target (its Follow and FPS modes) is the user's soldier.
// QF_SOLDIER_TRACE set in the environment prints the user's soldier, the
// target's health and the live emitters of the hit-spark ring per frame.
//
// The furniture walk (QF_VIEW_SCRIPT=furniture) has the user's soldier
// alone: it starts on the lift as the lift sets off upwards, presses the
// switch (the camera looks at it, the pointer in the middle, the left
// button held) so that the lift stops, presses it again and rides to the
// top, steps off onto the platform, and is then put down in the yard in
// front of the doorway and walks north through the swing door. Its trace
// gives the soldier's position and the switch's state per frame.
#pragma once

class CCharacter;

namespace qfframeworkview {

class CScriptedSoldiers {
public:
    // False, with nothing made, when a profile is missing or a soldier's
    // set-up fails.
    bool Create(bool furnitureWalk = false);
    // The input of the frame, then both soldiers' updates and the sparks'.
    void Update(int frame, float step);
    // Tracers (inside the camera's update).
    void RenderBullets();
    // Both soldiers released and deleted, the spark rings and the profiles'
    // animations released.
    void Release();

    CCharacter* m_Player = nullptr;
    CCharacter* m_Target = nullptr;
    bool m_FurnitureWalk = false;

private:
    void UpdateShooting(int frame, float step);
    void UpdateFurnitureWalk(int frame, float step);
};

}  // namespace qfframeworkview
