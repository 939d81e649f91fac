#include "ai/services/script_manager.h"

#include "ai/services/script.h"

namespace Tavo {
namespace {

CBaseObject* ReadScript(CXmlNode* rawData) {
    auto* script = new CScript();
    if (script != nullptr && !script->Read(rawData)) {
        delete script;
        return nullptr;
    }
    return script;
}

CGlobalService* CreateScriptManager() { return new CScriptManager(); }

const CGlobalServiceDescriptor gDescriptor("CScriptManager", CreateScriptManager);

}  // namespace

CScriptManager::CScriptManager() : CNamedObjectManager("Script", ReadScript) {}

const CGlobalServiceDescriptor* CScriptManager::GetClass() const { return &gDescriptor; }

const CGlobalServiceDescriptor& CScriptManager::Descriptor() { return gDescriptor; }

}  // namespace Tavo
