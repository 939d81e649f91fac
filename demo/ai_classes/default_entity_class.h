// The AI entity of a soldier: each AI update it copies the soldier's
// position, movement, facing, gun, eyes, head and health into the entity
// and its attributes. The soldier is the entity's host data; the entity
// reads and drives it through its ISoldierBody view.
#pragma once

#include "ai/core/entities/entity.h"

class ISoldierBody;

class CDefaultEntityClass : public Tavo::CEntity {
public:
    // With a name and a body: the soldier's gait is set to run and the
    // attributes are made (maximum speed twice the run speed, width and
    // height of the profile, vision of 90 degrees and 60 metres, health).
    // The body stays the caller's and must outlive the entity.
    CDefaultEntityClass(const char* name, ISoldierBody* body, void* hostData);

    const Tavo::CEntityDescriptor* GetClass() const override;
    // Refreshes the entity from the soldier; true.
    bool Update() override;

    ISoldierBody* GetBody() const { return m_body; }

private:
    ISoldierBody* m_body;
};
