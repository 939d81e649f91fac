// Fuzz target: the headless input-script reader over arbitrary text. What it
// accepts must write back to a script that reads as the same events.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/win32/input_script.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto parsed = qfwin32::InputScriptParse(reinterpret_cast<const char*>(data), size);
    if (!parsed.ok) return 0;
    const std::string text = qfwin32::InputScriptWrite(parsed.events);
    const auto again = qfwin32::InputScriptParse(text.data(), text.size());
    if (!again.ok || again.events.size() != parsed.events.size()) std::abort();
    for (std::size_t i = 0; i < again.events.size(); ++i) {
        const auto& a = again.events[i];
        const auto& b = parsed.events[i];
        if (a.timeMs != b.timeMs || a.message != b.message || a.wParam != b.wParam || a.lParam != b.lParam) {
            std::abort();
        }
    }
    return 0;
}
