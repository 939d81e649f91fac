// Framework lights: the engine light, its frame, its configuration.
#include "framework/lights/light.h"

#include "framework/geometry/geometry_helpers.h"
#include "graphics/core/frames/frame.h"
#include "graphics/plugins/scene/light.h"

namespace {

// The engine's light types.
constexpr std::uint8_t kEngineDirectional = 1;
// These are the engine's codes for QfLightCreate, separate from the ELightType values.
constexpr std::uint8_t kEngineAmbient = 2;

// x, y and z are read into a copy, and *out is written only when all three were read, so a bad
// element keeps the old vector.
bool ReadVector(const char** attributes, QfVector3* out) {
    QfVector3 v = *out;
    if (!IXmlElementHandler::ReadFloatAttribute(IXmlElementHandler::AttributePair(attributes, 0), "x", &v.x) ||
        !IXmlElementHandler::ReadFloatAttribute(IXmlElementHandler::AttributePair(attributes, 1), "y", &v.y) ||
        !IXmlElementHandler::ReadFloatAttribute(IXmlElementHandler::AttributePair(attributes, 2), "z", &v.z)) {
        return false;
    }
    *out = v;
    return true;
}

}  // namespace

CLight::CLight(const CLight& other) : IXmlElementHandler(other) {
    // A light whose section made no engine light (a bad or missing type)
    // lights nothing in any world either.
    if (other.m_Light == nullptr) return;
    // Create copies the position and target, and for a directional light builds the frame and
    // attaches it.
    Create(other.m_Type, &other.m_Position, &other.m_Target);
    // Alpha is set to 1 whatever the other light stored.
    const float colour[4] = {other.m_Colour[0], other.m_Colour[1], other.m_Colour[2], 1.0f};
    SetColour(colour);
}

CLight::~CLight() { Release(); }

bool CLight::Create(std::int32_t type, const QfVector3* position, const QfVector3* target) {
    // The type is checked before Release, so asking for a bad type keeps the existing light.
    if (type != kLightAmbient && type != kLightDirectional) return false;
    Release();
    m_Type = type;
    m_Light = QfLightCreate(type == kLightAmbient ? kEngineAmbient : kEngineDirectional);
    if (m_Light == nullptr) return false;
    if (type == kLightDirectional) {
        if (position != nullptr) m_Position = *position;
        if (target != nullptr) m_Target = *target;
        m_Frame = QfFrameCreate();
        // If the frame cannot be made, the light still exists without a frame and Create still
        // answers true.
        if (m_Frame != nullptr) AttachFrame();
    }
    return true;
}

void CLight::AttachFrame() {
    // The frame is turned from the position toward the target and then becomes the light's frame,
    // which sets the direction the light shines.
    FrameLookAt(m_Frame, &m_Position, &m_Target);
    QfObjectSetFrame(&m_Light->object, m_Frame);
}

bool CLight::SetColour(const float colour[4]) {
    if (m_Light == nullptr) return false;
    for (int i = 0; i < 4; ++i) m_Colour[i] = colour[i];
    // A colour from a "Color" element keeps alpha 0 in m_Colour, because the array starts zeroed,
    // while the engine always receives alpha 1.
    const QfColorFloat engine{colour[0], colour[1], colour[2], 1.0f};
    QfLightSetColor(m_Light, &engine);
    return true;
}

int CLight::Release() {
    if (m_Light != nullptr) QfLightDestroy(m_Light);
    if (m_Frame != nullptr) QfFrameDestroy(m_Frame);
    // The pointers are cleared, so repeated calls do nothing.
    m_Light = nullptr;
    m_Frame = nullptr;
    return 1;
}

bool CLight::StartElement(const char* name, const char** attributes) {
    if (NameEquals(name, "Light")) {
        const char** pair = AttributePair(attributes, 0);
        if (pair == nullptr || !NameEquals(pair[0], "type") || pair[1] == nullptr) return false;
        if (NameEquals(pair[1], "Ambient")) {
            m_InAmbient = true;
            return Create(kLightAmbient);
        }
        if (NameEquals(pair[1], "Directional")) {
            // The frame is placed and attached when the target arrives.
            m_InDirectional = true;
            // Unlike Create, the frame is not attached yet, because the position and target arrive
            // in later elements.
            Release();
            m_Type = kLightDirectional;
            m_Light = QfLightCreate(kEngineDirectional);
            m_Frame = QfFrameCreate();
            return m_Light != nullptr;
        }
        return false;
    }
    if (NameEquals(name, "Color")) {
        float colour[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        if (!ReadFloatAttribute(AttributePair(attributes, 0), "r", &colour[0]) ||
            !ReadFloatAttribute(AttributePair(attributes, 1), "g", &colour[1]) ||
            !ReadFloatAttribute(AttributePair(attributes, 2), "b", &colour[2])) {
            return false;
        }
        return SetColour(colour);
    }
    // Any other element is accepted and ignored unless the light is directional.
    if (m_Type != kLightDirectional) return true;
    if (NameEquals(name, "Position")) return ReadVector(attributes, &m_Position);
    if (NameEquals(name, "Target")) {
        if (!ReadVector(attributes, &m_Target)) return false;
        // The frame is aimed only when a Target arrives, so a Position that comes after the Target
        // is stored but not applied.
        if (m_Light != nullptr && m_Frame != nullptr) AttachFrame();
    }
    return true;
}
