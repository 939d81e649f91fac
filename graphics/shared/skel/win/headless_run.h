// Running the whole program headless: the shell's entry point on the
// virtual clock for a number of frames, fed by an input script, so that a
// run repeats exactly.
#pragma once

#include <cstdint>
#include <string>

struct SkelHeadlessRun {
    std::string commandLine = "program";  // program name first
    std::string script;                   // input-script text (see platform/win32/input_script.h)
    std::int64_t frames = -1;             // -1: until the script or the program ends the run
    std::uint32_t frameStepMs = 20;
};

// Answers WinMain's result, or -1 for a script that does not read (its line
// and the reason go to the debugger output as an error, SkelErrorCount).
int SkelRunHeadless(const SkelHeadlessRun& run);
