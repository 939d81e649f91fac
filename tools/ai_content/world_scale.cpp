#include "tools/ai_content/world_scale.h"

#include <cstdint>
#include <cstdio>
#include <sstream>

#include "framework/application/standard_application.h"
#include "framework/config/config_source.h"
#include "graphics/shared/skel/win/skeleton.h"
#include "platform/win32/debug_output.h"
#include "platform/win32/message_box.h"

namespace qfaicontent {

namespace {

// Makes nothing; notes the scale the game's world would be made with.
class CScaleOnlyBuilder : public IConfigSectionBuilder {
public:
    bool HasWorld() override { return false; }
    void ApplyResourcesArenaSize(int) override {}
    IXmlElementHandler* OpenSection(EConfigSection section, const char*, float scale) override {
        // The first "Worlds" makes the world; a later one goes on filling it.
        if (section == EConfigSection::Worlds && !opened) {
            opened = true;
            worldScale = scale;
        }
        return nullptr;
    }
    void CloseSection(EConfigSection, IXmlElementHandler*) override {}

    bool opened = false;
    float worldScale = 1.0f;
};

// The game's configuration reader, used for reading only.
class CConfigReader : public CStandardApplication {
public:
    CConfigReader(const char* name, IConfigSectionBuilder* builder) : CStandardApplication(name, builder) {}
    bool Init() override { return true; }
    void Update(float) override {}
    void Render() override {}
    void Terminate() override {}
    const char* GetTitle() const override { return "qf_ai_content"; }
};

}  // namespace

bool ReadWorldScale(const std::string& name, const std::string& text, float* scale, std::string* error) {
    CScaleOnlyBuilder builder;
    CConfigReader reader(name.c_str(), &builder);
    CMemoryConfigSource source(text.data(), text.size());
    // The reader's lines are held back: its first error line is the
    // refusal's reason, its warnings are passed on as they were.
    qfwin32::DebugOutputClear();
    qfwin32::DebugOutputToStderr(false);
    const std::int32_t errorsBefore = SkelErrorCount();
    const bool read = reader.LoadConfigFrom(source);
    const bool errorTold = SkelErrorCount() != errorsBefore;
    qfwin32::DebugOutputToStderr(true);
    std::string firstError;
    std::istringstream lines(qfwin32::DebugOutputLog());
    for (std::string line; std::getline(lines, line);) {
        const std::string prefix = "Error: ";
        if (line.compare(0, prefix.size(), prefix) != 0) {
            std::fprintf(stderr, "%s\n", line.c_str());
        } else if (firstError.empty()) {
            firstError = line.substr(prefix.size());
        }
    }
    qfwin32::DebugOutputClear();
    const auto& boxes = qfwin32::MessageBoxes();
    if (!boxes.empty() || !read) {
        *error = boxes.empty() ? std::string("is not read") : boxes.front().text;
        return false;
    }
    // The game plays what it read, but says the error and ends with 1: a
    // world's data is not made from such a configuration. The reader's
    // reason comes first: a file it stopped reading before its "Worlds"
    // has none for that reason.
    if (errorTold) {
        *error = firstError.empty() ? std::string("the game's reader told an error") : firstError;
        if (!builder.opened) *error += " (no \"Worlds\" section before it: the game makes no world from it)";
        return false;
    }
    if (!builder.opened) {
        *error = "has no \"Worlds\" section: the game makes no world from it";
        return false;
    }
    *scale = builder.worldScale;
    return true;
}

}  // namespace qfaicontent
