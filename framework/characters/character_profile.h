// Character profiles: named soldier types read from the "Character"
// sections of "config.xml" (which clump, its size, the dynamics settings,
// the speeds and the 37 role animations). The configuration reader makes
// one profile per section and hands it every element inside; characters
// find their profile by name. Lengths are multiplied by the configuration's
// "Scale" value as they are read.
#pragma once

#include <cstdint>

#include "framework/config/xml_element_handler.h"

struct CSharedAnimation;

// The animation roles in the order an "Animation" element's role is matched.
enum EAnimationRole : int {
    kRoleRun,
    kRoleWalk,
    kRoleIdle,
    kRoleStrafeLeft,
    kRoleStrafeRight,
    kRoleBackward,
    kRoleBackwardLeft,
    kRoleBackwardRight,
    kRoleForwardLeft,
    kRoleForwardRight,
    kRoleAlertWalk,
    kRoleAlertIdle,
    kRoleAlertStrafeLeft,
    kRoleAlertStrafeRight,
    kRoleAlertBackward,
    kRoleAlertBackwardLeft,
    kRoleAlertBackwardRight,
    kRoleAlertForwardLeft,
    kRoleAlertForwardRight,
    kRoleCrouchAimUpLeft,
    kRoleCrouchAimUpFront,
    kRoleCrouchAimUpRight,
    kRoleCrouchAimMiddleLeft,
    kRoleCrouchAimMiddleFront,
    kRoleCrouchAimMiddleRight,
    kRoleCrouchAimDownLeft,
    kRoleCrouchAimDownFront,
    kRoleCrouchAimDownRight,
    kRoleIdleAimUpLeft,
    kRoleIdleAimUpFront,
    kRoleIdleAimUpRight,
    kRoleIdleAimMiddleLeft,
    kRoleIdleAimMiddleFront,
    kRoleIdleAimMiddleRight,
    kRoleIdleAimDownLeft,
    kRoleIdleAimDownFront,
    kRoleIdleAimDownRight,
    kAnimationRoleCount
};

// The role's name as configuration files write it ("Run", "IdleAimUpLeft").
const char* AnimationRoleName(int role);

constexpr int kMaxCharacterProfiles = 32;
constexpr int kProfileNameSize = 128;
constexpr int kProfileFileSize = 512;

class CCharacterProfile : public IXmlElementHandler {
public:
    // Made by CreateCharacterProfile, which registers it.
    CCharacterProfile(const char* name, float scale);
    ~CCharacterProfile() override = default;

    bool StartElement(const char* name, const char** attributes) override;
    bool EndElement(const char* name) override;
    // ReleaseAnimation for each role animation set; all null afterwards.
    void ReleaseAnimations();

    char m_Name[kProfileNameSize] = {};
    float m_Scale;
    char m_ClumpFile[kProfileFileSize] = {};
    float m_Height = 0.0f;
    float m_Width = 0.0f;
    float m_TransitionSpeed = 0.0f;  // stored only
    char m_AnimationFiles[kAnimationRoleCount][kProfileFileSize] = {};
    CSharedAnimation* m_Animations[kAnimationRoleCount] = {};
    float m_ForwardWalk = 0.0f;
    float m_ForwardRun = 0.0f;
    float m_LateralWalk = 0.0f;  // read, used nowhere
    // The dynamics settings handed to the character's dynamics.
    float m_SlideIntensity = 0.0f;
    float m_SlideCreaseY = 0.0f;
    std::int32_t m_Accuracy = 0;
    float m_SphereRadius = 0.0f;
    char m_SphereModel[kProfileFileSize] = {};
    float m_Gravity = 0.0f;
    bool m_InsideActions = false;

private:
    // Bookkeeping: the roles an "Animation" element has named, and whether
    // the section has shown its one message about a repeated or unknown
    // role.
    bool m_RoleNamed[kAnimationRoleCount] = {};
    bool m_RoleRefusalShown = false;

    bool ReadGeometry(const char** attributes);
    bool ReadGlobalDynamics(const char** attributes);
    bool ReadSpeeds(const char** attributes);
    bool ReadAnimation(const char** attributes);
    void CheckAnimations() const;
};

// The registered profiles in creation order.
extern CCharacterProfile* gCharacterProfiles[kMaxCharacterProfiles];
extern int gCharacterProfileCount;

// A new profile appended to gCharacterProfiles; null when 32 exist (its
// section is then skipped, and characters naming it report it missing).
// The name is cut to 127 characters.
CCharacterProfile* CreateCharacterProfile(const char* name, float scale);
// The first profile whose name equals the given one ignoring case; null.
CCharacterProfile* FindCharacterProfile(const char* name);
// Releases every profile's animations, deletes the profiles, empties the
// list (shut-down).
void DestroyCharacterProfiles();
