// The creator of the game's soldier entities: the AI engine calls it for a
// configuration of class "CDefaultEntityClass" with the entity's host data,
// the framework character the entity stands for.
#pragma once

namespace Tavo {
class CEntity;
}

// An entity over the character's body view; without a character, an entity
// that reads and drives nothing. Null when memory runs out.
Tavo::CEntity* CreateSoldierEntity(const char* name, void* character);
