/*
 * Holds the table of engine functions the shell calls, pointing at the engine's own functions
 * until another table is installed.
 */
#include "graphics/shared/skel/win/skeleton_engine.h"

#include "graphics/core/engine/engine.h"
#include "graphics/shared/skel/win/skeleton.h"
#include "graphics/toolkits/charset.h"
#include "graphics/toolkits/fs_manager.h"

namespace {

// Positional initialisation: the entries must stay in the order of SkelEngineFunctions' fields.
const SkelEngineFunctions kEngine = {
    QfEngineInit,          QfEngineOpen,          QfEngineStart,
    QfEngineStop,          QfEngineClose,         QfEngineTerm,
    QfCharsetOpen,         QfCharsetClose,        QfFsManagerOpen,
    QfFsManagerClose,      SkelInitFileSystem,    QfTexDictionaryForEach,
    QfTexDictionaryDestroy, QfEngineGetNumSubSystems, QfEngineGetSubSystemInfo,
    QfEngineGetCurrentSubSystem, QfEngineSetSubSystem, QfEngineGetNumVideoModes,
    QfEngineGetVideoModeInfo, QfEngineGetCurrentVideoMode, QfEngineSetVideoMode,
};

// Starts at the default table and is never set to null, which keeps SkelGetEngineFunctions from
// answering null.
const SkelEngineFunctions* gFunctions = &kEngine;

}  // namespace

const SkelEngineFunctions* SkelGetEngineFunctions() { return gFunctions; }

void SkelSetEngineFunctions(const SkelEngineFunctions* functions) {
    gFunctions = functions != nullptr ? functions : &kEngine;
}

const SkelEngineFunctions& SkelEngineDefaultFunctions() { return kEngine; }
