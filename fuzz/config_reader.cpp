// Fuzz target: the configuration reader over arbitrary bytes, with a builder
// that makes a handler for every section. Aborts when a handler the reader
// hands back to the builder was never made by it.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "framework/framework_globals.h"
#include "framework/standard_application.h"
#include "platform/win32/message_box.h"
#include "tests/framework/recording_config_builder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    gDebugLevel = 0;
    gErrorShown = false;
    qfwin32::MessageBoxReset();
    frameworktest::RecordingConfigBuilder builder;
    CStandardApplication application("config.xml", &builder);
    CMemoryConfigSource source(reinterpret_cast<const char*>(data), size);
    application.LoadConfigFrom(source);
    if (builder.unknownCloses != 0) std::abort();
    // Every box is one of the reader's own messages.
    for (const auto& box : qfwin32::MessageBoxes()) {
        if (box.text.find("attribute not found in") == std::string::npos) std::abort();
    }
    return 0;
}
