// A configuration-section builder that makes recording handlers for every
// section and writes what the reader asks of it, and what each handler
// receives, into one log. Handlers stay alive until the builder goes.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "framework/config/config_builder.h"
#include "framework/config/config_section.h"

namespace frameworktest {

// Looks up the name in a 20-entry table by the enum's integer value, so the table's order must
// follow EConfigSection. Each name also becomes the tag at the start of the log lines.
inline const char* SectionName(EConfigSection s) {
    static const char* const names[] = {"None",      "GraphicsGlobalSettings", "Worlds", "Debug",
                                        "Scale",     "Hud",        "Input",      "Physics",
                                        "Audio",     "Light",      "Camera",     "Character",
                                        "Application", "JumpHelper", "Switch",   "LaserBeam",
                                        "Teleporter", "Lift",       "Bumper",     "Door"};
    return names[static_cast<int>(s)];
}

// Records calls and nothing else: each call adds one line to a shared log, starting with the
// section name it was made for.
class RecordingHandler final : public IXmlElementHandler {
public:
    RecordingHandler(std::string tag, std::vector<std::string>* log) : m_Tag(std::move(tag)), m_Log(log) {}
    bool StartElement(const char* name, const char** attributes) override {
        std::string line = m_Tag + " start " + name;
        // attributes is a null-terminated array of name and value pairs, read two entries at a
        // time; a null array logs no attributes. For example, {"x","1",nullptr} with tag Camera
        // and element Position logs "Camera start Position x=1".
        for (const char** a = attributes; a != nullptr && *a != nullptr; a += 2) {
            line += std::string(" ") + a[0] + "=" + a[1];
        }
        m_Log->push_back(line);
        // Always returns true, so reading goes on to later elements.
        return true;
    }
    bool EndElement(const char* name) override {
        m_Log->push_back(m_Tag + " end " + name);
        return true;
    }

private:
    std::string m_Tag;
    // Not owned: it points at the builder's log, which must outlive this handler.
    std::vector<std::string>* m_Log;
};

class RecordingConfigBuilder : public IConfigSectionBuilder {
public:
    std::vector<std::string> log;
    // Set once a Worlds section has been opened and not refused; HasWorld reports it.
    bool world = false;
    // Closes of objects this builder never made.
    int unknownCloses = 0;
    // Sections for which OpenSection answers null.
    std::vector<EConfigSection> refused;

    bool HasWorld() override { return world; }
    void ApplyResourcesArenaSize(int size) override { log.push_back("arena " + std::to_string(size)); }
    // Logs every request before checking refused, so a refused section still leaves an "open"
    // line. For example, Worlds with a null name and scale 0.5 logs "open Worlds scale 0.5".
    IXmlElementHandler* OpenSection(EConfigSection section, const char* name, float scale) override {
        std::string line = std::string("open ") + SectionName(section);
        if (name != nullptr) line += std::string(" ") + name;
        char text[32];
        std::snprintf(text, sizeof(text), " scale %g", static_cast<double>(scale));
        log.push_back(line + text);
        // A refused section returns null, makes no handler and leaves world unchanged.
        for (EConfigSection r : refused) {
            if (r == section) return nullptr;
        }
        if (section == EConfigSection::Worlds) world = true;
        m_Handlers.push_back(std::make_unique<RecordingHandler>(SectionName(section), &log));
        // m_Handlers owns the handler. Since each one sits behind a unique_ptr, its address stays
        // the same as the vector grows, so returned pointers stay valid while the builder exists.
        return m_Handlers.back().get();
    }
    void CloseSection(EConfigSection section, IXmlElementHandler* object) override {
        bool ours = false;
        // Compares object by address with every handler made so far; a null object, or one not
        // made here, is counted as unknown.
        for (const auto& h : m_Handlers) ours = ours || h.get() == object;
        if (!ours) ++unknownCloses;
        log.push_back(std::string("close ") + SectionName(section) + (ours ? "" : " UNKNOWN"));
    }
    // Sections that were refused are not counted.
    std::size_t HandlersMade() const { return m_Handlers.size(); }

private:
    std::vector<std::unique_ptr<RecordingHandler>> m_Handlers;
};

}  // namespace frameworktest
