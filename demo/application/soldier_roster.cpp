/*
 * Gives each soldier his AI name, entity configuration and team membership, and formats the
 * heads-up health and kill-count texts.
 */
#include "demo/application/soldier_roster.h"

#include <cstdio>

std::string SoldierEntityName(int i) { return i == 0 ? "Player" : "Soldier" + std::to_string(i); }

const char* SoldierEntityConfig(int mode, int i) {
    if (mode == 0) return "TestSoldier";
    if (mode == 2 || mode == 3) return i == 0 ? "Player" : "StateSoldier";
    return nullptr;
}

// Characters 1 to 7 attack as a team.
bool JoinsAttackTeam(int i) { return i >= 1 && i <= 7; }
// Every enemy passes the alarm, including 1 to 7, who also attack; soldier 0 joins neither team.
bool JoinsComTeam(int i) { return i >= 1; }

std::string HealthText(float health) {
    char text[64];
    std::snprintf(text, sizeof text, "Health %3.0f", static_cast<double>(health));
    return text;
}

std::string KillCountText(int kills) {
    char text[64];
    std::snprintf(text, sizeof text, kills < 2 ? "Enemy Killed %d" : "Enemies Killed %d", kills);
    return text;
}
