// Who the game's soldiers are to the AI and what the heads-up display says
// of them: soldier 0 is the user's ("Player"), the others are enemies
// ("Soldier<i>"); enemies 1 to 7 attack as a team, every enemy passes the
// alarm.
#pragma once

#include <string>

std::string SoldierEntityName(int i);
// The AI entity configuration of soldier i in an AI mode: "TestSoldier"
// for every soldier in test mode (0), "Player" or "StateSoldier" in game
// modes (2, 3); null for any other mode.
const char* SoldierEntityConfig(int mode, int i);
bool JoinsAttackTeam(int i);
bool JoinsComTeam(int i);
// "Health %3.0f".
std::string HealthText(float health);
// "Enemy Killed %d" for 0 and 1, "Enemies Killed %d" from 2 on.
std::string KillCountText(int kills);
