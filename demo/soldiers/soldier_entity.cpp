#include "demo/soldiers/soldier_entity.h"

#include <memory>
#include <new>

#include "demo/ai_classes/default_entity_class.h"
#include "demo/soldiers/character_body.h"
#include "framework/characters/character.h"

Tavo::CEntity* CreateSoldierEntity(const char* name, void* character) {
    std::unique_ptr<ISoldierBody> body;
    if (character != nullptr) {
        body.reset(new (std::nothrow) CCharacterBody(static_cast<CCharacter*>(character)));
        if (body == nullptr) return nullptr;
    }
    // The entity comes from the AI memory (null when it is spent; the body
    // is then still ours and goes with it).
    return new CDefaultEntityClass(name, std::move(body), character);
}
