// What the game world asks of every gameplay object it keeps (jump helpers,
// switches, laser beams, teleporters, lifts, bumpers, doors): each is
// configured by its one element of the configuration, registered with the
// world under that kind's fixed limit, updated once per frame and released
// at shut-down. The kinds' own behaviour lives in their own classes; until
// a kind has one, its class below is the bare record the world registers.
#pragma once

#include "framework/xml_element_handler.h"

class CGameplayObject : public IXmlElementHandler {
public:
    // Once per frame, also while the game is paused.
    virtual void Update(float) {}
    // The first graphics world draws laser beams, teleporters and jump
    // helpers after the level.
    virtual void Render() {}
    // Frees what the object made in the engines; the world deletes it after.
    virtual int Release() { return 1; }
};

class CJumpHelper : public CGameplayObject {};
class CSwitch : public CGameplayObject {};
class CLaserBeam : public CGameplayObject {};
class CTeleporter : public CGameplayObject {};
class CLift : public CGameplayObject {};
class CBumper : public CGameplayObject {};
class CDoor : public CGameplayObject {};
