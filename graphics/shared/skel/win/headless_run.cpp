/*
 * Runs the program's entry point headless: the input script is parsed first, and only if it reads
 * are the command line and the virtual clock's options installed around a single call of WinMain,
 * with HeadlessEnd run once WinMain returns and before its result is passed on.
 */
#include "graphics/shared/skel/win/headless_run.h"

#include <string>

#include "graphics/shared/skel/win/skeleton.h"
#include "graphics/shared/skel/win/skeleton_state.h"
#include "platform/win32/headless.h"
#include "platform/win32/process.h"

int SkelRunHeadless(const SkelHeadlessRun& run) {
    const qfwin32::ScriptParseResult script =
        qfwin32::InputScriptParse(run.script.data(), run.script.size());
    if (!script.ok) {
        // Told before the program starts: no application hears of it.
        const std::string text = "input script line " + std::to_string(script.errorLine) + ": " + script.error;
        SkelTellError(text.c_str());
        return -1;
    }
    qfwin32::CommandLineSet(run.commandLine);
    qfwin32::HeadlessOptions options;
    options.frameLimit = run.frames;
    options.frameStepMs = run.frameStepMs;
    qfwin32::HeadlessBegin(options, script.events);
    const int result = WinMain(qfwin32::ProgramInstance(), nullptr, GetCommandLineA(), SW_SHOWNORMAL);
    qfwin32::HeadlessEnd();
    return result;
}
