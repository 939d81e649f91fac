// What the engine's readers say about a content file, passed on to the user:
// the reason of a refused read goes on the line after the game's own
// message, and the warnings of a read that left something out (a texture
// whose picture is missing) reach the game's output.
#pragma once

#include <string>

// Takes the engine's pending error and answers its reason ("" when none).
std::string TakeReadReason();

// "<what>: <reason>" with the pending reason taken; what alone when there
// is none. The line the game puts after its own message.
std::string WithReadReason(const char* what);

// Forgets warnings given before a read, so that only its own are told.
void ForgetReadWarnings();

// Tells the warnings given since ForgetReadWarnings, as one warning line
// "<file>: <first warning> (and N more)" on the debugger output (SkelWarning);
// without a file (null), the warning as it stands.
void TellReadWarnings(const char* file);
