/*
 * Registers the script store as the global service "CScriptManager", which makes one CScript for
 * each "Script" element through CScript::Read.
 */
#include "ai/services/script_manager.h"

#include "ai/services/script.h"

namespace Tavo {
namespace {

CGlobalService* CreateScriptManager() { return new CScriptManager(); }

// GetClass and Descriptor both answer this one descriptor, whose factory makes a fresh manager.
const CGlobalServiceDescriptor gDescriptor("CScriptManager", CreateScriptManager);

}  // namespace

CScriptManager::CScriptManager() : CNamedObjectManager("Script", MakeAndRead<CScript, &CScript::Read>) {}

const CGlobalServiceDescriptor* CScriptManager::GetClass() const { return &gDescriptor; }

const CGlobalServiceDescriptor& CScriptManager::Descriptor() { return gDescriptor; }

}  // namespace Tavo
