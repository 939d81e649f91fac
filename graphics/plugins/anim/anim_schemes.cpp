// Engine plug-in 0x1B7 and its table of keyframe schemes. The table lives
// from attachment to engine stop; a later start registers the schemes again
// in the order their plug-ins open.
#include "graphics/core/engine/engine.h"
#include "graphics/core/engine/error.h"
#include "graphics/plugins/anim/anim.h"

namespace {

QfAnimScheme animSchemes[qfANIMMAXSCHEMES];
int32_t animSchemeCount = 0;

void* AnimPluginOpen(void* instance, int32_t, int32_t) { return instance; }

void* AnimPluginClose(void* instance, int32_t, int32_t) {
    animSchemeCount = 0;
    return instance;
}

}  // namespace

int32_t QfAnimPluginAttach() {
    return QfEngineRegisterPlugin(0, qfANIMPLUGINID, AnimPluginOpen, AnimPluginClose) > 0 ? 1 : 0;
}

int32_t QfAnimRegisterScheme(const QfAnimScheme* scheme) {
    if (animSchemeCount >= qfANIMMAXSCHEMES) {
        QfErrorRecord(qfANIMPLUGINID, QfErrorMakeCode(qfERRANIMSCHEMETABLEFULL, "Scheme table full"));
        return 0;
    }
    if (QfAnimGetScheme(scheme->typeId)) {
        QfErrorRecord(qfANIMPLUGINID, QfErrorMakeCode(qfERRANIMSCHEMEDUPLICATE, "Scheme %d registered", scheme->typeId));
        return 0;
    }
    animSchemes[animSchemeCount++] = *scheme;
    return 1;
}

QfAnimScheme* QfAnimGetScheme(int32_t typeId) {
    for (int32_t i = 0; i < animSchemeCount; ++i) {
        if (animSchemes[i].typeId == typeId) return &animSchemes[i];
    }
    return nullptr;
}

int32_t QfAnimSchemesDeclaredNodeSize() {
    int32_t largest = 0;
    for (int32_t i = 0; i < animSchemeCount; ++i) {
        if (animSchemes[i].interpolatedKeySize > largest) largest = animSchemes[i].interpolatedKeySize;
    }
    if (largest == 0) return 0;
    // The room of a declared size adds the key pointers' extra width back.
    const int32_t declared = largest - 2 * static_cast<int32_t>(sizeof(void*) - 4);
    return declared < 8 ? 8 : declared;
}
