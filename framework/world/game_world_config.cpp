// The elements of the configuration's "Worlds" section.
#include "framework/collision/collision_shape.h"
#include "framework/content/content_name.h"
#include "framework/world/game_world.h"
#include "framework/world/gameplay_object.h"

namespace {

// Reads the integer at attribute pair `index` into `out`. If it is missing, it shows the
// capitalised name `shown` with `section` and returns false.
bool ReadInt(const char* section, const char** attributes, int index, const char* attribute, const char* shown,
             std::int32_t* out) {
    if (IXmlElementHandler::ReadIntAttribute(IXmlElementHandler::AttributePair(attributes, index), attribute, out)) {
        return true;
    }
    IXmlElementHandler::ShowMissingAttribute(shown, section);
    return false;
}

}  // namespace

// While a collision shape is open, every element goes to that shape, even one named "World". Once
// "PhysicsGlobalSettings" opens, its children go to StartPhysicsElement until EndElement clears
// the flag. Unknown elements return true and are skipped.
bool CGameWorld::StartElement(const char* name, const char** attributes) {
    if (m_CurrentShape != nullptr) return m_CurrentShape->StartElement(name, attributes);
    if (NameEquals(name, "PhysicsGlobalSettings")) {
        m_InPhysicsSettings = true;
        return true;
    }
    if (m_InPhysicsSettings) return StartPhysicsElement(name, attributes);
    if (NameEquals(name, "CollisionPlane")) {
        // The new shape is owned by m_ReadPlane until its closing tag hands it on.
        m_ReadPlane = new CCollisionPlane();
        m_CurrentShape = m_ReadPlane;
        return true;
    }
    if (NameEquals(name, "CollisionTriangle")) {
        m_ReadTriangle = new CCollisionTriangle();
        m_CurrentShape = m_ReadTriangle;
        return true;
    }
    if (NameEquals(name, "World")) return StartWorldElement(attributes);
    return true;
}

// Fills m_PhysicsSettings from one element. It returns false only when an attribute is missing,
// and true for elements it does not know.
bool CGameWorld::StartPhysicsElement(const char* name, const char** attributes) {
    CPhysicsSettings& s = m_PhysicsSettings;
    if (NameEquals(name, "Bodies")) {
        // The && stops at the first missing attribute, so only one message shows. maxRegistered is
        // read from pair 0 and maxActive from pair 1.
        return ReadInt("Bodies", attributes, 0, "maxRegistered", "MaxRegistered", &s.m_MaxRegisteredBodies) &&
               ReadInt("Bodies", attributes, 1, "maxActive", "MaxActive", &s.m_MaxActiveBodies);
    }
    if (NameEquals(name, "Joints")) return ReadInt("Joints", attributes, 0, "max", "Max", &s.m_MaxJoints);
    if (NameEquals(name, "Stick")) {
        // The messages of "Bodies", "Joints" and "Stick" capitalise the
        // attribute's name.
        const SFloatAttribute keys[] = {{"inAir", &s.m_StickInAir, nullptr, "InAir"},
                                        {"onGround", &s.m_StickOnGround, nullptr, "OnGround"}};
        return ReadFloatAttributes("Stick", attributes, 0, keys, 2);
    }
    if (NameEquals(name, "BBox")) {
        // x1, y1, z1, x2, y2, z2 fill m_Box[0] to m_Box[5] in that order.
        const SFloatAttribute keys[] = {{"x1", &s.m_Box[0]}, {"y1", &s.m_Box[1]}, {"z1", &s.m_Box[2]},
                                        {"x2", &s.m_Box[3]}, {"y2", &s.m_Box[4]}, {"z2", &s.m_Box[5]}};
        return ReadFloatAttributes("BBox", attributes, 0, keys, 6);
    }
    if (NameEquals(name, "Gravity")) {
        const SFloatAttribute keys[] = {{"x", &s.m_Gravity[0]}, {"y", &s.m_Gravity[1]}, {"z", &s.m_Gravity[2]}};
        return ReadFloatAttributes("Gravity", attributes, 0, keys, 3);
    }
    struct Single {
        const char* element;
        float* out;
    };
    // The three single-value elements share the attribute name "value". The loop returns at the
    // first element name that matches.
    const Single singles[] = {
        {"MobileBounce", &s.m_MobileBounce}, {"MobileSlide", &s.m_MobileSlide}, {"SolidSlide", &s.m_SolidSlide}};
    for (const Single& single : singles) {
        if (!NameEquals(name, single.element)) continue;
        const SFloatAttribute key{"value", single.out};
        return ReadFloatAttributes(single.element, attributes, 0, &key, 1);
    }
    return true;
}

bool CGameWorld::StartWorldElement(const char** attributes) {
    const char** file = AttributePair(attributes, 0);
    // A missing, misnamed or valueless first attribute fails the element without a message.
    if (file == nullptr || !NameEquals(file[0], "filename") || file[1] == nullptr) return false;
    if (!ContentNameStaysInside("config.xml", file[1])) return false;
    std::int32_t flags = 0;
    // Flags are read from pair 2. A missing one shows its own message before the element fails.
    if (!ReadIntAttribute(AttributePair(attributes, 2), "flags", &flags)) {
        IXmlElementHandler::ShowMissingAttribute("Flags", "World");
        return false;
    }
    return LoadWorldFile(file[1], flags);
}

bool CGameWorld::EndElement(const char* name) {
    // The open shape sees every end tag first, including its own closing one, before it is handed
    // over.
    if (m_CurrentShape != nullptr) m_CurrentShape->EndElement(name);
    // The null check makes a stray closing tag without an open shape do nothing.
    if (NameEquals(name, "CollisionPlane") && m_ReadPlane != nullptr) {
        CCollisionPlane* plane = m_ReadPlane;
        // The member pointers are cleared before the handover. If AddCollisionPlane refuses the
        // plane, it is deleted here, so the shape is never held twice.
        m_ReadPlane = nullptr;
        m_CurrentShape = nullptr;
        if (!AddCollisionPlane(plane)) delete plane;
    } else if (NameEquals(name, "CollisionTriangle") && m_ReadTriangle != nullptr) {
        CCollisionTriangle* triangle = m_ReadTriangle;
        m_ReadTriangle = nullptr;
        m_CurrentShape = nullptr;
        if (!AddCollisionTriangle(triangle)) delete triangle;
    } else if (NameEquals(name, "PhysicsGlobalSettings")) {
        m_InPhysicsSettings = false;
    }
    // Every end tag is accepted.
    return true;
}
