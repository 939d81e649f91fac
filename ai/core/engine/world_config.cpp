/*
 * Builds detached configuration trees from the current world's config root. GetEntityConfig copies
 * a named Entity's children. When the entity names a Brain, it also adds one Brain child in which
 * each Agent and Service reference is replaced by a full copy of the definition found in the
 * top-level Agents or Services section. GetTeamConfig copies a named Team whole. Any failure after
 * allocation releases the partial tree through Fail, so a caller gets either a complete new tree,
 * which it owns, or null.
 */
#include "ai/core/config/ascii.h"
#include "ai/core/engine/world.h"
#include "ai/core/config/xml_node.h"

namespace Tavo {
namespace {

// Deep-copies a brain component definition ("Agent" or "Service") named by
// `reference` from `section`; false when the reference cannot be resolved.
bool CopyComponent(CXmlNode& brain, const CXmlNode& reference, const CXmlNode* section,
                   const char* tag) {
    if (reference.GetValue() == nullptr || section == nullptr) return false;
    // The reference's value is the name looked up among the section's children that carry the same
    // tag.
    const CXmlNode* definition = section->FindNamedChild(tag, reference.GetValue());
    if (definition == nullptr) return false;
    CXmlNode* copy = brain.AddChildCopy(*definition);
    // The copy keeps the definition's children but is retagged and given the definition's name as
    // its value, so it stands where the reference stood.
    return copy != nullptr && copy->SetTag(tag) && copy->SetValue(definition->GetName());
}

CXmlNode* Fail(CXmlNode* result) {
    FreeConfig(result);
    return nullptr;
}

}  // namespace

CXmlNode* GetEntityConfig(CWorld* world, const char* entityName) {
    if (world == nullptr || world->GetConfigRoot() == nullptr) return nullptr;
    const CXmlNode* root = world->GetConfigRoot();
    auto* result = new CXmlNode();
    if (result == nullptr) return nullptr;
    const CXmlNode* entities = root->FindChild("Entities");
    const CXmlNode* entity = entities != nullptr ? entities->FindNamedChild("Entity", entityName) : nullptr;
    if (entity == nullptr) return Fail(result);
    for (std::uint32_t i = 0; i < entity->GetChildCount(); ++i) {
        const CXmlNode* child = entity->GetChild(i);
        // The match is case-insensitive. Any Brain child written inside the entity is dropped,
        // because the brain comes only from the Brain attribute below.
        if (AsciiEqualNoCase(child->GetTag(), "Brain")) continue;
        if (result->AddChildCopy(*child) == nullptr) return Fail(result);
    }
    const char* brainName = entity->GetAttribute("Brain");
    // With no Brain attribute, the result holds only the entity's own children.
    if (brainName == nullptr) return result;
    const CXmlNode* brains = root->FindChild("Brains");
    const CXmlNode* brain = brains != nullptr ? brains->FindNamedChild("Brain", brainName) : nullptr;
    if (brain == nullptr) return Fail(result);
    CXmlNode* brainCopy = result->AddChild();
    if (brainCopy == nullptr || !brainCopy->SetTag("Brain")) return Fail(result);
    // Either section may be missing, and a reference into a missing section makes CopyComponent
    // fail, which fails the whole call.
    const CXmlNode* agents = root->FindChild("Agents");
    const CXmlNode* services = root->FindChild("Services");
    for (std::uint32_t i = 0; i < brain->GetChildCount(); ++i) {
        const CXmlNode* child = brain->GetChild(i);
        bool ok;
        if (AsciiEqualNoCase(child->GetTag(), "Agent")) {
            ok = CopyComponent(*brainCopy, *child, agents, "Agent");
        } else if (AsciiEqualNoCase(child->GetTag(), "Service")) {
            ok = CopyComponent(*brainCopy, *child, services, "Service");
        } else {
            // Children other than Agent and Service references are copied as they are.
            ok = brainCopy->AddChildCopy(*child) != nullptr;
        }
        if (!ok) return Fail(result);
    }
    return result;
}

CXmlNode* GetTeamConfig(CWorld* world, const char* teamName) {
    if (world == nullptr || world->GetConfigRoot() == nullptr) return nullptr;
    const CXmlNode* teams = world->GetConfigRoot()->FindChild("Teams");
    const CXmlNode* team = teams != nullptr ? teams->FindNamedChild("Team", teamName) : nullptr;
    if (team == nullptr) return nullptr;
    auto* result = new CXmlNode();
    if (result == nullptr) return nullptr;
    if (!result->CopyFrom(*team)) return Fail(result);
    return result;
}

}  // namespace Tavo
