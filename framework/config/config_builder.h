// What the configuration reader asks of the rest of the framework: whether
// the game world exists, and the objects a section makes. The reader decides
// which section is open and which handler gets each element; the builder
// makes and places the objects. CStandardConfigBuilder is the framework's
// own: it builds the objects whose classes exist, and answers null for the
// others (a section without an object is read and its elements skipped).
#pragma once

#include "framework/config/config_section.h"
#include "framework/config/xml_element_handler.h"

class IConfigSectionBuilder {
public:
    virtual ~IConfigSectionBuilder() = default;
    // Whether "Worlds" has made the game world (sections that need it are
    // skipped before).
    virtual bool HasWorld() = 0;
    // Opening "Worlds" applies the resources-arena size first.
    virtual void ApplyResourcesArenaSize(int size) = 0;
    // The object a section's opening element makes (its elements' handler;
    // for a gameplay object, the object itself), or null. name: the
    // character profile's name for "Character", else null.
    virtual IXmlElementHandler* OpenSection(EConfigSection section, const char* name,
                                            float scale) = 0;
    // The section ends: "Light" adds its light to the world, "Camera" gives
    // the camera to the world, a gameplay object is registered with the
    // world. Called only with what OpenSection made.
    virtual void CloseSection(EConfigSection section, IXmlElementHandler* object) = 0;
};

class CStandardConfigBuilder : public IConfigSectionBuilder {
public:
    bool HasWorld() override;
    void ApplyResourcesArenaSize(int size) override;
    // Past a full table of a kind of gameplay object, one more is built (the
    // world refuses it with its message) and later ones answer null.
    IXmlElementHandler* OpenSection(EConfigSection section, const char* name,
                                    float scale) override;
    void CloseSection(EConfigSection section, IXmlElementHandler* object) override;

private:
    // Bookkeeping: the kinds whose full table has been told, by section.
    bool m_FullTold[32] = {};
};
