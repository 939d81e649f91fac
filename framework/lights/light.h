// A framework light: one graphics-engine light, ambient (it colours the
// whole world) or directional (shining along a frame turned from a position
// toward a target). Lights come from the configuration's "Light" sections;
// the game world keeps each and adds a copy of it to every loaded graphics
// world, since an engine light belongs to one world. When no light is
// configured the application makes the two default lights below.
#pragma once

#include <cstdint>

#include "framework/config/xml_element_handler.h"
#include "graphics/core/maths/vector.h"

struct QfFrame;
struct QfLight;

enum ELightType : std::int32_t {
    kLightAmbient = 0,      // the engine's ambient light
    kLightDirectional = 1,  // the engine's directional light
};

// The default lights of a world configured without any.
constexpr float kDefaultAmbientColour[4] = {0.45f, 0.45f, 0.45f, 1.0f};
constexpr float kDefaultDirectionalColour[4] = {0.5f, 0.5f, 0.5f, 1.0f};
constexpr QfVector3 kDefaultLightPosition{-174.0173f, 21.166498f, 247.28175f};
constexpr QfVector3 kDefaultLightTarget{66.62615f, -11.318087f, -8.299174f};

class CLight : public IXmlElementHandler {
public:
    CLight() = default;
    // The per-world copy: the same type (and position and target), the
    // other's colour with alpha 1; nothing when the other has no engine
    // light.
    CLight(const CLight& other);
    CLight& operator=(const CLight&) = delete;
    ~CLight() override;

    // "Light" ("type": "Ambient" or "Directional") makes the engine light;
    // "Color" (r, g, b), "Position" and "Target" (x, y, z) set it. A missing
    // or misnamed attribute answers false with no message, keeping what was
    // set before.
    bool StartElement(const char* name, const char** attributes) override;

    // Makes the engine light of the type (and for a directional light its
    // frame at the position turned toward the target); false for another
    // type or when the engine refuses.
    bool Create(std::int32_t type, const QfVector3* position = nullptr, const QfVector3* target = nullptr);
    // Keeps the colour as given; the engine light gets it with alpha 1.
    // False without an engine light.
    bool SetColour(const float colour[4]);
    // Destroys the engine light and the frame. 1.
    int Release();

    QfLight* GetEngineLight() const { return m_Light; }
    QfFrame* GetFrame() const { return m_Frame; }
    std::int32_t GetType() const { return m_Type; }
    const float* GetColour() const { return m_Colour; }

private:
    void AttachFrame();

    // Fields, in order.
    float m_Colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    std::int32_t m_Type = kLightAmbient;
    QfLight* m_Light = nullptr;
    QfFrame* m_Frame = nullptr;
    QfVector3 m_Position{};
    QfVector3 m_Target{};
    bool m_InAmbient = false;
    bool m_InDirectional = false;
};
