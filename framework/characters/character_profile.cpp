/*
 * Reads a soldier profile's settings from the XML elements the configuration reader hands it, and
 * keeps the registry of profiles. StartElement dispatches on the element name. Geometry,
 * GlobalAnimator and GlobalDynamics are read wherever they appear, while Speeds and Animation are
 * read only between an Actions start and its end, tracked by m_InsideActions. Lengths are
 * multiplied by m_Scale as they are read. Each Animation element binds one role to a file and
 * acquires the shared animation for it. When an Animations element closes, CheckAnimations reports
 * every checked role still lacking an animation, and DestroyCharacterProfiles releases those
 * animations before deleting the profiles.
 */
#include "framework/characters/character_profile.h"

#include <cstdio>
#include <cstring>

#include "framework/animation/shared_animation.h"
#include "framework/application/framework_globals.h"
#include "framework/content/content_name.h"

// Filled in creation order by CreateCharacterProfile; slots at or past gCharacterProfileCount are
// null.
CCharacterProfile* gCharacterProfiles[kMaxCharacterProfiles] = {};
int gCharacterProfileCount = 0;

namespace {

struct RoleName {
    const char* role;
    const char* checkName;  // null: not checked at the end of "Animations"
};

// Indexed by EAnimationRole.
constexpr RoleName kRoles[kAnimationRoleCount] = {
    {"Run", nullptr},
    {"Walk", "Walk"},
    {"Idle", "Idle"},
    {"StrafeLeft", "StrafeLeft"},
    {"StrafeRight", "StrafeRight"},
    {"Backward", "WalkBackward"},
    {"BackwardLeft", "WalkBackwardLeft"},
    {"BackwardRight", "WalkBackwardRight"},
    {"ForwardLeft", "WalkLeft"},
    {"ForwardRight", "WalkRight"},
    {"AlertWalk", "WalkAlert"},
    {"AlertIdle", "IdleAlert"},
    {"AlertStrafeLeft", "StrafeAlertLeft"},
    {"AlertStrafeRight", "StrafeAlertRight"},
    {"AlertBackward", "WalkAlertBackward"},
    {"AlertBackwardLeft", "WalkAlertBackwardLeft"},
    {"AlertBackwardRight", "WalkAlertBackwardRight"},
    {"AlertForwardLeft", "WalkAlertLeft"},
    {"AlertForwardRight", "WalkAlertRight"},
    {"CrouchAimUpLeft", "CrouchAimUpLeftAnimation"},
    {"CrouchAimUpFront", "CrouchAimUpFrontAnimation"},
    {"CrouchAimUpRight", "CrouchAimUpRightAnimation"},
    {"CrouchAimMiddleLeft", "CrouchAimMiddleLeftAnimation"},
    {"CrouchAimMiddleFront", "CrouchAimMiddleFrontAnimation"},
    {"CrouchAimMiddleRight", "CrouchAimMiddleRightAnimation"},
    {"CrouchAimDownLeft", "CrouchAimDownLeftAnimation"},
    {"CrouchAimDownFront", "CrouchAimDownFrontAnimation"},
    {"CrouchAimDownRight", "CrouchAimDownRightAnimation"},
    {"IdleAimUpLeft", "IdleAimUpLeftAnimation"},
    {"IdleAimUpFront", "IdleAimUpFrontAnimation"},
    {"IdleAimUpRight", "IdleAimUpRightAnimation"},
    {"IdleAimMiddleLeft", "IdleAimMiddleLeftAnimation"},
    {"IdleAimMiddleFront", "IdleAimMiddleFrontAnimation"},
    {"IdleAimMiddleRight", "IdleAimMiddleRightAnimation"},
    {"IdleAimDownLeft", "IdleAimDownLeftAnimation"},
    {"IdleAimDownFront", "IdleAimDownFrontAnimation"},
    {"IdleAimDownRight", "IdleAimDownRightAnimation"},
};

// The end-of-section check's order: the walk set, the alert set in the same
// order, then the aiming poses as listed.
constexpr int kCheckOrder[] = {
    kRoleWalk, kRoleForwardLeft, kRoleForwardRight, kRoleIdle, kRoleStrafeLeft, kRoleStrafeRight,
    kRoleBackward, kRoleBackwardLeft, kRoleBackwardRight,
    kRoleAlertWalk, kRoleAlertForwardLeft, kRoleAlertForwardRight, kRoleAlertIdle, kRoleAlertStrafeLeft,
    kRoleAlertStrafeRight, kRoleAlertBackward, kRoleAlertBackwardLeft, kRoleAlertBackwardRight,
    kRoleCrouchAimUpLeft, kRoleCrouchAimUpFront, kRoleCrouchAimUpRight, kRoleCrouchAimMiddleLeft,
    kRoleCrouchAimMiddleFront, kRoleCrouchAimMiddleRight, kRoleCrouchAimDownLeft, kRoleCrouchAimDownFront,
    kRoleCrouchAimDownRight,
    kRoleIdleAimUpLeft, kRoleIdleAimUpFront, kRoleIdleAimUpRight, kRoleIdleAimMiddleLeft,
    kRoleIdleAimMiddleFront, kRoleIdleAimMiddleRight, kRoleIdleAimDownLeft, kRoleIdleAimDownFront,
    kRoleIdleAimDownRight,
};
// kRoleRun is left out of the check (its checkName is null), so the list holds one role fewer than
// the enum; a role added to the enum but not listed here stops the build at this assert.
static_assert(sizeof(kCheckOrder) / sizeof(kCheckOrder[0]) == kAnimationRoleCount - 1);

void Missing(const char* text) { ShowErrorMessage(text); }

// Copies a value into a fixed field, cut to its size.
void CopyBounded(char* out, std::size_t size, const char* value) {
    // snprintf always terminates the field and cuts longer values to size - 1 characters, so a
    // 200-character name becomes 127 characters in the 128-byte m_Name; a null value leaves an
    // empty field.
    std::snprintf(out, size, "%s", value != nullptr ? value : "");
}

// Guards every later read of pair[0] and pair[1] against a null pair, a missing name or a missing
// value.
bool HasNameAndValue(const char** pair) { return pair != nullptr && pair[0] != nullptr && pair[1] != nullptr; }

}  // namespace

const char* AnimationRoleName(int role) {
    // Negative roles and kAnimationRoleCount itself answer an empty string instead of reading past
    // kRoles.
    return role >= 0 && role < kAnimationRoleCount ? kRoles[role].role : "";
}

CCharacterProfile::CCharacterProfile(const char* name, float scale) : m_Scale(scale) {
    CopyBounded(m_Name, sizeof(m_Name), name);
}

CCharacterProfile* CreateCharacterProfile(const char* name, float scale) {
    // At 32 profiles nothing is allocated and null is answered.
    if (gCharacterProfileCount >= kMaxCharacterProfiles) return nullptr;
    auto* profile = new CCharacterProfile(name, scale);
    gCharacterProfiles[gCharacterProfileCount++] = profile;
    return profile;
}

CCharacterProfile* FindCharacterProfile(const char* name) {
    for (int i = 0; i < gCharacterProfileCount; ++i) {
        // A linear search in creation order, so when two profiles share a name the first one
        // created wins.
        if (IXmlElementHandler::NameEquals(gCharacterProfiles[i]->m_Name, name)) return gCharacterProfiles[i];
    }
    return nullptr;
}

void DestroyCharacterProfiles() {
    for (int i = 0; i < gCharacterProfileCount; ++i) {
        // The destructor is defaulted and releases nothing, so the animations must be released
        // before the delete.
        gCharacterProfiles[i]->ReleaseAnimations();
        delete gCharacterProfiles[i];
        gCharacterProfiles[i] = nullptr;
    }
    gCharacterProfileCount = 0;
}

void CCharacterProfile::ReleaseAnimations() {
    for (CSharedAnimation*& animation : m_Animations) {
        // Null slots, from roles never named or files that failed to load, are skipped; every slot
        // is nulled, so a second call does nothing.
        if (animation != nullptr) ReleaseAnimation(animation);
        animation = nullptr;
    }
}

bool CCharacterProfile::StartElement(const char* name, const char** attributes) {
    if (NameEquals(name, "Geometry")) return ReadGeometry(attributes);
    if (NameEquals(name, "GlobalAnimator")) {
        // Only the first pair is read, and it must be transitionSpeed; the value is stored
        // unscaled and the read's result becomes the element's result.
        return ReadFloatAttribute(AttributePair(attributes, 0), "transitionSpeed", &m_TransitionSpeed);
    }
    if (NameEquals(name, "GlobalDynamics")) return ReadGlobalDynamics(attributes);
    if (NameEquals(name, "Actions")) {
        m_InsideActions = true;
        return true;
    }
    // Outside Actions, Speeds, Animation and every unknown element are ignored, and true is
    // answered.
    if (!m_InsideActions) return true;
    if (NameEquals(name, "Speeds")) return ReadSpeeds(attributes);
    if (NameEquals(name, "Animation")) return ReadAnimation(attributes);
    return true;
}

bool CCharacterProfile::ReadGeometry(const char** attributes) {
    // Attributes are matched by position: clump must be the first pair, then heigth, then width;
    // any other order fails the element.
    const char** clump = AttributePair(attributes, 0);
    if (!HasNameAndValue(clump) || !NameEquals(clump[0], "clump")) return false;
    if (!ContentNameStaysInside("config.xml", clump[1])) return false;
    CopyBounded(m_ClumpFile, sizeof(m_ClumpFile), clump[1]);
    float height = 0.0f;
    if (!ReadFloatAttribute(AttributePair(attributes, 1), "heigth", &height)) {
        ShowMissingAttribute("heigth", "Geometry");
        return false;
    }
    // For example, heigth 1.8 at scale 2 stores 3.6.
    m_Height = height * m_Scale;
    float width = 0.0f;
    if (!ReadFloatAttribute(AttributePair(attributes, 2), "width", &width)) {
        ShowMissingAttribute("width", "Geometry");
        return false;
    }
    m_Width = width * m_Scale;
    return true;
}

bool CCharacterProfile::ReadGlobalDynamics(const char** attributes) {
    float value = 0.0f;
    if (!ReadFloatAttribute(AttributePair(attributes, 0), "slideIntensity", &value)) {
        // The section's name runs into "section" in these four messages.
        Missing("'slideIntensity' attribute not found in 'GlobalDynamics'section.\nPlease update your XML file");
        return false;
    }
    m_SlideIntensity = value * m_Scale;
    // slideCreaseYComponent and accuracy are stored unscaled, unlike the intensity, radius and
    // gravity.
    if (!ReadFloatAttribute(AttributePair(attributes, 1), "slideCreaseYComponent", &m_SlideCreaseY)) {
        Missing("'slideCreaseYComponent' attribute not found in 'GlobalDynamics'section.\nPlease update your XML "
                "file");
        return false;
    }
    if (!ReadIntAttribute(AttributePair(attributes, 2), "accuracy", &m_Accuracy)) {
        Missing("'accuracy' attribute not found in 'GlobalDynamics'section.\nPlease update your XML file");
        return false;
    }
    value = 0.0f;
    if (!ReadFloatAttribute(AttributePair(attributes, 3), "sphereRadius", &value)) {
        Missing("'sphereRadius' attribute not found in 'GlobalDynamics'section.\nPlease update your XML file");
        return false;
    }
    m_SphereRadius = value * m_Scale;
    const char** model = AttributePair(attributes, 4);
    // sphereModel must be the fifth pair; when it is not, the element fails without a message.
    if (!HasNameAndValue(model) || !NameEquals(model[0], "sphereModel")) return false;
    CopyBounded(m_SphereModel, sizeof(m_SphereModel), model[1]);
    value = 0.0f;
    if (!ReadFloatAttribute(AttributePair(attributes, 5), "gravity", &value)) {
        ShowMissingAttribute("gravity", "GlobalDynamics");
        return false;
    }
    m_Gravity = value * m_Scale;
    return true;
}

bool CCharacterProfile::ReadSpeeds(const char** attributes) {
    struct Speed {
        const char* name;
        float* out;
    };
    // The three speeds must be pairs 0-2 in this order; each is scaled, so forwardRun 4 at scale
    // 0.5 stores 2.
    const Speed speeds[3] = {{"forwardRun", &m_ForwardRun}, {"forwardWalk", &m_ForwardWalk},
                             {"lateralWalk", &m_LateralWalk}};
    for (int i = 0; i < 3; ++i) {
        float value = 0.0f;
        if (!ReadFloatAttribute(AttributePair(attributes, i), speeds[i].name, &value)) {
            ShowMissingAttribute(speeds[i].name, "Speeds");
            return false;
        }
        *speeds[i].out = value * m_Scale;
    }
    return true;
}

bool CCharacterProfile::ReadAnimation(const char** attributes) {
    const char** role = AttributePair(attributes, 0);
    const char** file = AttributePair(attributes, 1);
    // The role must be the first pair and the file the second.
    if (!HasNameAndValue(role) || !HasNameAndValue(file)) {
        Missing("Attribute missing in 'Animation' definition\nPlease update your XML file");
        return false;
    }
    if (!ContentNameStaysInside("config.xml", file[1])) return false;
    int found = -1;
    // Stops at the first role name that matches; found stays -1 when none does.
    for (int i = 0; i < kAnimationRoleCount && found < 0; ++i) {
        if (NameEquals(role[1], kRoles[i].role)) found = i;
    }
    // A role named again, or none of the roles, is refused before anything
    // is loaded; the section says so once, however many follow.
    if (found < 0 || m_RoleNamed[found]) {
        if (!m_RoleRefusalShown) {
            m_RoleRefusalShown = true;
            char text[320];
            std::snprintf(text, sizeof(text),
                          found < 0 ? "'%.128s' is no animation role of character '%.64s'\nPlease update your XML file"
                                    : "'%.128s' animation given twice for character '%.64s'\nPlease update your XML file",
                          role[1], m_Name);
            Missing(text);
        }
        return false;
    }
    // The role is marked before loading, so a role whose file fails to load still counts as named,
    // and a later element for it is refused.
    m_RoleNamed[found] = true;
    CopyBounded(m_AnimationFiles[found], sizeof(m_AnimationFiles[found]), file[1]);
    m_Animations[found] = AcquireAnimation(file[1]);
    // A failed load is reported but the element still succeeds, leaving the slot null, so
    // CheckAnimations reports the same role again when the section closes.
    if (m_Animations[found] == nullptr) {
        char text[192];
        std::snprintf(text, sizeof(text), "Can not load '%s' animation\nPlease check your data", role[1]);
        Missing(text);
    }
    return true;
}

bool CCharacterProfile::EndElement(const char* name) {
    // Both names are tested independently, so each end tag only ever triggers its own step.
    if (NameEquals(name, "Actions")) m_InsideActions = false;
    if (NameEquals(name, "Animations")) CheckAnimations();
    return true;
}

void CCharacterProfile::CheckAnimations() const {
    // One message per missing role, so a section with no animations shows 36 messages. The
    // checkName printed differs from the role name, so Backward is reported as WalkBackward.
    for (int role : kCheckOrder) {
        if (m_Animations[role] != nullptr) continue;
        char text[160];
        std::snprintf(text, sizeof(text), "'%s' animation definition not found in XML\nPlease update your XML file",
                      kRoles[role].checkName);
        Missing(text);
    }
}
