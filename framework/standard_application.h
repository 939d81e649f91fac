// The application base class. So far it holds the configuration reader:
// "config.xml" is read once while the engine starts; top-level section
// names choose which object is made and which object receives the elements
// inside the section (config_builder.h makes the objects). Every element of
// an open section goes to that section's handler, its own opening element
// first. The application itself is the handler of the "Application"
// section: a game overrides StartElement to read its keys there.
#pragma once

#include <string>

#include "framework/config_builder.h"
#include "framework/config_source.h"
#include "framework/xml_element_handler.h"

class CStandardApplication : public IXmlElementHandler {
public:
    // The configuration file's name; the builder defaults to the framework's
    // own (tests hand a double; the caller keeps it alive).
    explicit CStandardApplication(const char* configFileName = "config.xml",
                                  IConfigSectionBuilder* builder = nullptr);
    virtual ~CStandardApplication();
    CStandardApplication(const CStandardApplication&) = delete;
    CStandardApplication& operator=(const CStandardApplication&) = delete;

    // Reads the configuration file. A missing file shows its error box and
    // answers false; malformed XML stops the reading silently, keeping what
    // was built (true).
    bool LoadConfig();
    // The same over any source (the file's pieces are read the same way).
    bool LoadConfigFrom(IConfigSource& source);

    // The two parser callbacks.
    void OnConfigStartElement(const char* name, const char** attributes);
    void OnConfigEndElement(const char* name);

    int ResourcesArenaSize() const { return m_ResourcesArenaSize; }
    float WorldScale() const { return m_WorldScale; }
    // Bytes handed to the parser per piece.
    static constexpr int kConfigPieceSize = 1024;

private:
    void OpenSection(EConfigSection section, const char* name, const char** attributes);
    void CloseSection();

    std::string m_ConfigFileName;
    CStandardConfigBuilder m_StandardBuilder;
    IConfigSectionBuilder* m_Builder;

    // Reader state.
    IXmlElementHandler* m_SectionHandler = nullptr;  // null between sections
    EConfigSection m_Section = EConfigSection::None;
    bool m_InGraphicsGlobalSettings = false;
    int m_ResourcesArenaSize = 0x400000;  // what the engine starts with
    float m_WorldScale = 1.0f;
    IXmlElementHandler* m_Light = nullptr;  // the light being configured
};
