// Reading "config.xml": file handling and the section dispatch.
#include <cmath>
#include <cstdio>
#include <string>
#include <expat.h>

#include "framework/application/framework_globals.h"
#include "framework/application/standard_application.h"
#include "graphics/shared/skel/win/skeleton.h"

namespace {

constexpr char kMissingFile[] =
    "Configuration file not found\n config.xml should be added in root directory";

// Something is at the name but is not read: the box leads with why.
constexpr char kRefusedFile[] =
    "Configuration file %.160s refused: %.160s\n config.xml should be a readable plain file in root directory";

constexpr char kTooLarge[] =
    "Configuration file too large\n config.xml is read up to %zu bytes\nPlease update your XML file";

void XMLCALL StartHandler(void* user, const XML_Char* name, const XML_Char** attributes) {
    static_cast<CStandardApplication*>(user)->OnConfigStartElement(name, attributes);
}

void XMLCALL EndHandler(void* user, const XML_Char* name) {
    static_cast<CStandardApplication*>(user)->OnConfigEndElement(name);
}

// The piece the parser stopped at, and why.
void ReportStop(const std::string& file, XML_Parser parser, const char* why) {
    char text[320];
    std::snprintf(text, sizeof text, "%.160s line %lu column %lu: %s; the rest of the file is not read",
                  file.c_str(), static_cast<unsigned long>(XML_GetCurrentLineNumber(parser)),
                  static_cast<unsigned long>(XML_GetCurrentColumnNumber(parser)) + 1, why);
    SkelError(text);
}

// Everything before the break stays built; the line says why the rest of
// the level is missing.
void ReportBrokenConfig(const std::string& file, XML_Parser parser) {
    const XML_LChar* why = XML_ErrorString(XML_GetErrorCode(parser));
    ReportStop(file, parser, why != nullptr ? why : "not XML");
}

}  // namespace

bool CStandardApplication::LoadConfig() {
    m_ConfigRead = false;
    CFileConfigSource file(m_ConfigFileName.c_str());
    if (!file.IsOpen()) {
        if (file.Refusal() == nullptr) {
            ShowErrorMessage(kMissingFile);
            return false;
        }
        char text[480];
        std::snprintf(text, sizeof text, kRefusedFile, m_ConfigFileName.c_str(), file.Refusal());
        ShowErrorMessage(text);
        return false;
    }
    return LoadConfigFrom(file);
}

bool CStandardApplication::LoadConfigFrom(IConfigSource& source) {
    std::string text;
    char piece[kConfigPieceSize];
    for (;;) {
        const std::size_t n = source.Read(piece, sizeof(piece));
        if (text.size() + n > kLargestConfig) {
            char message[160];
            std::snprintf(message, sizeof message, kTooLarge, kLargestConfig);
            ShowErrorMessage(message);
            return false;
        }
        text.append(piece, n);
        // A short piece (an empty one after a file of whole pieces) is the
        // last.
        if (n < sizeof(piece)) break;
    }
    XML_Parser parser = XML_ParserCreate(nullptr);
    if (parser == nullptr) return false;
    XML_SetUserData(parser, this);
    XML_SetElementHandler(parser, StartHandler, EndHandler);
    m_ConfigParser = parser;
    m_ConfigDepth = 0;
    m_ConfigRead = false;
    const XML_Status status = XML_Parse(parser, text.data(), static_cast<int>(text.size()), 1);
    if (status == XML_STATUS_ERROR && XML_GetErrorCode(parser) == XML_ERROR_ABORTED) {
        ReportStop(m_ConfigFileName, parser, "elements nested too deep");
    } else if (status == XML_STATUS_ERROR) {
        ReportBrokenConfig(m_ConfigFileName, parser);
    }
    m_ConfigParser = nullptr;
    XML_ParserFree(parser);
    // A light whose section a broken file never closed is kept as built,
    // like everything before the break.
    if (m_Light != nullptr) {
        m_Builder->CloseSection(EConfigSection::Light, m_Light);
        m_Light = nullptr;
        CloseSection();
    }
    return true;
}

void CStandardApplication::OnConfigStartElement(const char* name, const char** attributes) {
    // A file that broke before its first element (empty, or no XML) holds
    // no configuration at all, as a missing one.
    m_ConfigRead = true;
    // No section reads elements this deep; the parser's stack would grow
    // with every one.
    if (++m_ConfigDepth > kDeepestConfigElement) {
        if (m_ConfigParser != nullptr) XML_StopParser(static_cast<XML_Parser>(m_ConfigParser), XML_FALSE);
        return;
    }
    if (m_InGraphicsGlobalSettings) {
        if (NameEquals(name, "RessourceArena")) ReadResourcesArenaSize(attributes);
        return;
    }
    if (m_SectionHandler == nullptr) {
        const EConfigSection section = ConfigSectionFromName(name);
        if (section != EConfigSection::None) OpenSection(section, name, attributes);
    }
    if (m_SectionHandler != nullptr) m_SectionHandler->StartElement(name, attributes);
}

void CStandardApplication::OpenSection(EConfigSection section, const char* name,
                                       const char** attributes) {
    if (ConfigSectionNeedsWorld(section) && !m_Builder->HasWorld()) return;
    switch (section) {
    case EConfigSection::GraphicsGlobalSettings: m_InGraphicsGlobalSettings = true; return;
    case EConfigSection::Debug:
        if (!ReadIntAttribute(AttributePair(attributes, 0), "level", &gDebugLevel)) {
            IXmlElementHandler::ShowMissingAttribute("level", "Debug");
        }
        return;
    case EConfigSection::Scale: ReadWorldScale(attributes); return;
    case EConfigSection::Audio: return;
    case EConfigSection::Application:
        m_Section = section;
        m_SectionHandler = this;
        return;
    case EConfigSection::Worlds: m_Builder->ApplyResourcesArenaSize(m_ResourcesArenaSize); break;
    case EConfigSection::Character: {
        const char** pair = AttributePair(attributes, 0);
        if (pair == nullptr || !NameEquals(pair[0], "name") || pair[1] == nullptr) return;
        m_Section = section;
        m_SectionHandler = m_Builder->OpenSection(section, pair[1], m_WorldScale);
        return;
    }
    default: break;
    }
    IXmlElementHandler* object = m_Builder->OpenSection(section, nullptr, m_WorldScale);
    if (ConfigSectionIsGameplayObject(section)) {
        // Configured by this one element, then handed to the world.
        if (object != nullptr) {
            object->StartElement(name, attributes);
            m_Builder->CloseSection(section, object);
        }
        return;
    }
    m_Section = section;
    m_SectionHandler = object;
    if (section == EConfigSection::Light) {
        // A light whose section another section's end tag closed early is
        // handed over before the next one replaces it.
        if (m_Light != nullptr) m_Builder->CloseSection(EConfigSection::Light, m_Light);
        m_Light = object;
    }
}

void CStandardApplication::ReadResourcesArenaSize(const char** attributes) {
    std::int32_t size = m_ResourcesArenaSize;
    if (!ReadIntAttribute(AttributePair(attributes, 0), "size", &size)) {
        IXmlElementHandler::ShowMissingAttribute("size", "RessourceArena");
        return;
    }
    // The arena is reserved whole when the engine applies it.
    if (size < 0 || size > kLargestResourcesArena) {
        char text[200];
        std::snprintf(text, sizeof text,
                      "'size' attribute of 'RessourceArena' section is %d bytes, beyond the %d the game can use.\n"
                      "Please update your XML file",
                      size, kLargestResourcesArena);
        ShowErrorMessage(text);
        return;
    }
    m_ResourcesArenaSize = size;
}

void CStandardApplication::ReadWorldScale(const char** attributes) {
    float scale = m_WorldScale;
    ReadFloatAttribute(AttributePair(attributes, 0), "value", &scale);
    // Every size and place of the objects made after it is multiplied by
    // it: no value could stand the soldiers on the floor.
    if (!std::isfinite(scale) || !(scale > 0.0f)) {
        char text[160];
        std::snprintf(text, sizeof text,
                      "'value' attribute of 'Scale' section is %g: the world's scale must be a finite number above 0.\n"
                      "Please update your XML file",
                      double(scale));
        ShowErrorMessage(text);
        return;
    }
    m_WorldScale = scale;
}

void CStandardApplication::OnConfigEndElement(const char* name) {
    if (m_ConfigDepth-- > kDeepestConfigElement) return;
    if (m_SectionHandler != nullptr) m_SectionHandler->EndElement(name);
    switch (ConfigSectionFromName(name)) {
    case EConfigSection::GraphicsGlobalSettings: m_InGraphicsGlobalSettings = false; break;
    case EConfigSection::Worlds:
    case EConfigSection::Physics:
    case EConfigSection::Hud:
    case EConfigSection::Input:
    case EConfigSection::Audio:
    case EConfigSection::Character:
    case EConfigSection::Application: CloseSection(); break;
    case EConfigSection::Light:
        if (m_Light != nullptr) m_Builder->CloseSection(EConfigSection::Light, m_Light);
        m_Light = nullptr;
        CloseSection();
        break;
    case EConfigSection::Camera:
        if (m_Section == EConfigSection::Camera && m_SectionHandler != nullptr) {
            m_Builder->CloseSection(EConfigSection::Camera, m_SectionHandler);
        }
        CloseSection();
        break;
    default: break;
    }
}

void CStandardApplication::CloseSection() {
    m_SectionHandler = nullptr;
    m_Section = EConfigSection::None;
}
