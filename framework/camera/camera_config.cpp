// The "Camera" section: planes, starting mode, switch sequence, follow
// limits, the Free camera's first placement and the fixed viewpoints.
#include <cstdio>
#include <cstring>

#include "framework/camera/camera.h"
#include "framework/application/framework_globals.h"
#include "framework/geometry/geometry_helpers.h"
#include "graphics/core/cameras/camera.h"
#include "graphics/core/frames/frame.h"

namespace {

constexpr char kBadSequenceMode[] =
    "Unrecognized camera mode.\nPlease fix the 'SwitchSequence' section in your XML file";
constexpr char kBadCameraMode[] =
    "Unrecognized camera mode.\nPlease fix the 'CameraMode' section in your XML file";
constexpr char kEmptySequence[] =
    "Empty camera switch sequence.\nPlease fix the 'SwitchSequence' section in your XML file";
constexpr char kSequenceFull[] =
    "Too many camera modes.\nPlease fix the 'SwitchSequence' section in your XML file";
constexpr char kTooManyFixed[] =
    "Too many fixed cameras.\nPlease fix the 'Fixed' sections in your XML file";

// The mode a configuration value names, or 0.
std::int32_t ModeFromName(const char* name) {
    // Names are compared with NameEquals in table order, so the first matching entry wins; a name
    // that matches none yields CCamera::kNone.
    static const struct {
        const char* name;
        std::int32_t mode;
    } kModes[] = {{"Free", CCamera::kFree},
                  {"Follow", CCamera::kFollow},
                  {"FPS", CCamera::kFps},
                  {"Path", CCamera::kPath},
                  {"Fixed", CCamera::kFixed}};
    for (const auto& entry : kModes) {
        if (IXmlElementHandler::NameEquals(name, entry.name)) return entry.mode;
    }
    return CCamera::kNone;
}

// Reads the floats named by names at positions 0, 1, ...; on the first one
// missing, its message naming the section, and false.
bool ReadFloats(const char** attributes, const char* const* names, float* const* out, int count,
                const char* section) {
    // Attribute pair i is checked only against names[i], so the attributes must appear in that
    // order. The loop stops at the first missing one, so earlier outputs are already overwritten
    // when it fails.
    for (int i = 0; i < count; ++i) {
        if (!IXmlElementHandler::ReadFloatAttribute(IXmlElementHandler::AttributePair(attributes, i),
                                                    names[i], out[i])) {
            IXmlElementHandler::ShowMissingAttribute(names[i], section);
            return false;
        }
    }
    return true;
}

bool ReadPoint(const char** attributes, QfVector3* point, const char* section) {
    static const char* const kNames[] = {"x", "y", "z"};
    // On failure the point may be partly written: with z missing, x and y are already set.
    float* const out[] = {&point->x, &point->y, &point->z};
    return ReadFloats(attributes, kNames, out, 3, section);
}

// The value of pair 0 when it is named name and has one, else null.
const char* FirstValue(const char** attributes, const char* name) {
    // Only the first attribute pair is looked at, so the same attribute in a later position counts
    // as absent.
    const char** pair = IXmlElementHandler::AttributePair(attributes, 0);
    if (pair == nullptr || pair[1] == nullptr || !IXmlElementHandler::NameEquals(pair[0], name)) return nullptr;
    return pair[1];
}

void CopyName(char* to, const char* from) {
    // snprintf cuts the name to kNameLength - 1 characters and terminates it, so to must hold at
    // least kNameLength chars.
    std::snprintf(to, CCamera::kNameLength, "%s", from);
}

}  // namespace

bool CCamera::StartElement(const char* name, const char** attributes) {
    if (NameEquals(name, "Camera")) {
        static const char* const kNames[] = {"nearClip", "farClip", "fov"};
        float* const out[] = {&m_NearPlane, &m_FarPlane, &m_FieldOfView};
        const bool read = ReadFloats(attributes, kNames, out, 3, "Camera");
        // The clip planes reach m_Camera even when a later attribute was missing, using whatever
        // values were read. The field of view is only stored here.
        if (m_Camera != nullptr) {
            QfCameraSetNearClipPlane(m_Camera, m_NearPlane);
            QfCameraSetFarClipPlane(m_Camera, m_FarPlane);
        }
        return read;
    }
    if (NameEquals(name, "CameraMode")) {
        const char* value = FirstValue(attributes, "mode");
        // A CameraMode whose first attribute is not mode is accepted and leaves m_Mode as it was.
        if (value == nullptr) return true;
        const std::int32_t mode = ModeFromName(value);
        if (mode == kNone) {
            ShowErrorMessage(kBadCameraMode);
            return false;
        }
        m_Mode = mode;
        return true;
    }
    if (NameEquals(name, "SwitchSequence")) {
        // Each SwitchSequence starts over, so a second one replaces the first instead of adding to
        // it.
        m_InSequence = true;
        m_SequenceRefused = false;
        m_SequenceCount = 0;
        m_SequenceIndex = 0;
        return true;
    }
    if (m_InSequence && NameEquals(name, "Mode")) {
        const char* value = FirstValue(attributes, "value");
        if (value == nullptr) return true;
        const std::int32_t mode = ModeFromName(value);
        if (mode == kNone) {
            // m_SequenceRefused keeps one bad sequence from raising a message for every Mode
            // element, but each refused Mode still returns false.
            if (!m_SequenceRefused) ShowErrorMessage(kBadSequenceMode);
            m_SequenceRefused = true;
            return false;
        }
        // The check comes before the write, so m_Sequence never holds more than kMaxSequence
        // entries.
        if (m_SequenceCount >= kMaxSequence) {
            if (!m_SequenceRefused) ShowErrorMessage(kSequenceFull);
            m_SequenceRefused = true;
            return false;
        }
        m_Sequence[m_SequenceCount++] = mode;
        return true;
    }
    if (NameEquals(name, "Follow")) {
        static const char* const kNames[] = {"minVAngle", "maxVAngle", "minDistance", "maxDistance"};
        float* const out[] = {&m_FollowMinAngle, &m_FollowMaxAngle, &m_FollowMinDistance,
                              &m_FollowMaxDistance};
        if (!ReadFloats(attributes, kNames, out, 4, "Follow")) return false;
        // Only the distances follow the world scale, not the angles: minDistance 2 with
        // m_WorldScale 10 stores 20. m_WorldScale must already be set when this element is read.
        m_FollowMinDistance *= m_WorldScale;
        m_FollowMaxDistance *= m_WorldScale;
        return true;
    }
    if (NameEquals(name, "Free")) {
        m_InFree = true;
        return true;
    }
    // InitialPosition and InitialTarget count only inside a Free element, which m_InFree tracks
    // until EndElement.
    if (m_InFree && NameEquals(name, "InitialPosition")) {
        QfVector3 position;
        if (!ReadPoint(attributes, &position, "InitialPosition")) return false;
        if (QfFrame* frame = GetFrame()) {
            QfFrameGetMatrix(frame)->pos = position;
            QfFrameMarkDirty(frame);
        }
        return true;
    }
    if (m_InFree && NameEquals(name, "InitialTarget")) {
        QfVector3 target;
        if (!ReadPoint(attributes, &target, "InitialTarget")) return false;
        if (QfFrame* frame = GetFrame()) {
            // The target is looked at from the frame's current position, so InitialPosition has to
            // come before InitialTarget to take effect.
            const QfVector3 position = QfFrameGetMatrix(frame)->pos;
            LookAt(&position, &target);
        }
        return true;
    }
    if (NameEquals(name, "Fixed")) {
        m_InFixed = true;
        // The default name uses the count before this camera is added, so the third Fixed element
        // becomes Camera 2 unless a Name element replaces it.
        std::snprintf(m_ScratchName, sizeof(m_ScratchName), "Camera %d", m_FixedCount);
        return true;
    }
    if (m_InFixed && NameEquals(name, "Name")) {
        if (const char* value = FirstValue(attributes, "value")) CopyName(m_ScratchName, value);
        return true;
    }
    if (m_InFixed && NameEquals(name, "Position")) {
        // Position only fills the scratch point. Scratch values persist, so a Fixed block without
        // a Position reuses the previous block's point.
        return ReadPoint(attributes, &m_ScratchPosition, "Position");
    }
    if (m_InFixed && NameEquals(name, "Target")) {
        // Target completes the camera, so Name and Position must come before it inside the Fixed
        // block.
        if (!ReadPoint(attributes, &m_ScratchTarget, "Target")) return false;
        if (m_FixedCount >= kMaxFixedCameras) {
            if (!m_FixedRefused) ShowErrorMessage(kTooManyFixed);
            m_FixedRefused = true;
            return false;
        }
        // If frame creation fails, it returns false without using up a slot.
        QfFrame* frame = QfFrameCreate();
        if (frame == nullptr) return false;
        SFixedCamera& fixed = m_Fixed[m_FixedCount++];
        fixed.frame = frame;
        CopyName(fixed.name, m_ScratchName);
        FrameLookAt(frame, &m_ScratchPosition, &m_ScratchTarget);
        return true;
    }
    // Elements not handled above are accepted.
    return true;
}

bool CCamera::EndElement(const char* name) {
    if (NameEquals(name, "Free")) m_InFree = false;
    if (NameEquals(name, "Fixed")) m_InFixed = false;
    if (NameEquals(name, "SwitchSequence")) {
        m_InSequence = false;
        // The emptiness check can only run when the block closes, after all its Mode elements are
        // counted.
        if (m_SequenceCount == 0) {
            ShowErrorMessage(kEmptySequence);
            return false;
        }
    }
    return true;
}
