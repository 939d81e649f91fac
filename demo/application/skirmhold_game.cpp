// The game's start-up, frame, heads-up texts and shut-down: the AI engine
// bound to the game world, its two teams, and one soldier per configured
// character with an AI entity standing for it.
#include <cmath>
#include <cstdio>
#include <new>
#include <string>

#include "ai/core/engine/flat_api.h"
#include "ai/core/entities/entity.h"
#include "ai/core/engine/host_interface.h"
#include "demo/ai_classes/demo_class_registrations.h"
#include "demo/application/skirmhold_application.h"
#include "demo/application/soldier_roster.h"
#include "demo/host/ai_data_stream.h"
#include "demo/host/debug_lines.h"
#include "demo/host/host_clock.h"
#include "demo/host/host_interface_fill.h"
#include "demo/host/module_checks.h"
#include "demo/host/world_rays.h"
#include "framework/application/frame_section.h"
#include "framework/characters/character.h"
#include "framework/characters/character_profile.h"
#include "framework/content/load_report.h"
#include "framework/font/font.h"
#include "framework/application/framework_globals.h"
#include "framework/world/game_world.h"
#include "graphics/core/engine/error.h"
#include "graphics/core/streams/stream.h"
#include "graphics/plugins/world/world.h"
#include "graphics/shared/skel/win/skeleton.h"
#include "graphics/toolkits/fs_manager.h"
#include "platform/win32/last_error.h"

namespace {

bool AcceptEveryPoint(Tavo::CHostPoint) { return true; }

CCharacter* CharacterOf(Tavo::CEntity* entity) {
    return entity != nullptr ? static_cast<CCharacter*>(entity->GetHostData()) : nullptr;
}

constexpr float kHudTextHeight = 0.03f;

// A warning on the debugger output; the game goes on.
template <class... Args>
void Warn(const char* format, Args... args) {
    char text[160];
    std::snprintf(text, sizeof text, format, args...);
    SkelWarning(text);
}

}  // namespace

int MoveCharacterToEntity(Tavo::CHostPoint position, Tavo::CEntity* entity) {
    CCharacter* character = CharacterOf(entity);
    if (character == nullptr) return 0;
    const float halfHeight = character->m_Profile != nullptr ? 0.5f * character->m_Profile->m_Height : 0.0f;
    const QfVector3 feet{position.x, position.y - halfHeight, position.z};
    character->SetPosition(&feet);
    character->m_Forward = 0.0f;
    character->m_Turn = 0.0f;
    return 0;
}

int TurnCharacterToEntity(Tavo::CHostPoint, Tavo::CHostPoint angles, Tavo::CEntity* entity) {
    CCharacter* character = CharacterOf(entity);
    if (character == nullptr) return 0;
    character->SetHeading(angles.y);
    character->m_Forward = 0.0f;
    character->m_Turn = 0.0f;
    return 0;
}

bool CSkirmholdApplication::LoadAiConfiguration() {
    // Without a configuration its box has said why: nothing is said about
    // the AI data it would have named.
    if (!ConfigRead()) return false;
    // Without its AI data the game would play on with lifeless soldiers:
    // every way the file fails is said, with the file's name.
    char text[kMaxDataPath + 256];
    if (m_RefusedPathLength > 0) {
        std::snprintf(text, sizeof text,
                      "The configuration's AI data path (Application, AIData path) is too long: %zu characters, at "
                      "most %zu",
                      m_RefusedPathLength, kMaxDataPath);
        SkelError(text);
        return false;
    }
    if (m_AIDataPath[0] == '\0') {
        SkelWarning("The configuration names no AI data file (Application, AIData path): the soldiers have no AI");
        return false;
    }
    // An error pending from before is told as a warning now, so that what
    // the open and the read record (their error and their warnings) is
    // their own.
    QfErrorDemoteToWarning();
    TellReadWarnings(nullptr);
    char* nativePath = SkelMakeNativePath(m_AIDataPath);
    QfFsManagerSetLastOsError(ERROR_SUCCESS);
    QfStream* stream = nativePath != nullptr ? QfStreamOpen(qfSTREAMFILENAME, qfSTREAMREAD, nativePath) : nullptr;
    if (nativePath != nullptr) SkelFreeNativePath(nativePath);
    if (stream == nullptr) {
        QfError openError;
        QfErrorGet(&openError);
        // Why, unless the file is simply not there: what stands at the name
        // instead of a plain file (a pipe, a device, a folder) is never opened.
        const DWORD why = QfFsManagerGetLastOsError();
        if (why == ERROR_SUCCESS || why == ERROR_FILE_NOT_FOUND) {
            std::snprintf(text, sizeof text, "The AI data file '%s' cannot be opened", m_AIDataPath);
        } else {
            std::snprintf(text, sizeof text, "The AI data file '%s' cannot be opened: %s", m_AIDataPath,
                          QfFsManagerOsErrorText(why));
        }
        SkelError(text);
        return false;
    }
    {
        // The reader reads through it until the world is made.
        CAiDataStream data(stream);
        m_AiRoot = Tavo::AiLoadConfig(&data);
        QfError readError;
        QfErrorGet(&readError);
        const bool readWhole = readError.code == qfERRNONE;
        const std::string reason = readWhole ? "" : QfErrorReason();
        // A tree read only in part is never made into a world.
        if (readWhole) m_AiWorld = Tavo::AiCreateWorld(m_AiRoot, kAiPoolSize);
        // Data the world's making refused (a route stopping off the graph's
        // points) is said; such a world is left unused, as the engine keeps
        // every world it made until the process ends.
        QfError makeError;
        QfErrorGet(&makeError);
        const bool madeWhole = makeError.code == qfERRNONE;
        const std::string refusal = madeWhole ? "" : QfErrorReason();
        if (data.EndedShort()) {
            std::snprintf(text, sizeof text, "The AI data file '%s' is cut short: its record at byte %llu is not whole",
                          m_AIDataPath,
                          static_cast<unsigned long long>(data.ShortAt()));
            SkelError(text);
        } else if (!readWhole || !madeWhole) {
            std::snprintf(text, sizeof text, "The AI data file '%s' is refused: %s", m_AIDataPath,
                          readWhole ? refusal.c_str() : reason.c_str());
            SkelError(text);
            m_AiWorld = nullptr;
        } else if (m_AiWorld == nullptr) {
            std::snprintf(text, sizeof text, "The AI data file '%s' makes no AI world", m_AIDataPath);
            SkelError(text);
        }
        // What the world left unchecked (routes without a graph) is said;
        // a world refused is not played, and its refusal says enough.
        if (m_AiWorld != nullptr) {
            TellReadWarnings(m_AIDataPath);
        } else {
            ForgetReadWarnings();
        }
    }
    QfStreamClose(stream, nullptr);
    return m_AiWorld != nullptr;
}

void CSkirmholdApplication::CreateTeams() {
    const char* names[2] = {"AttackTeam", "ComTeam"};
    Tavo::CTeam** teams[2] = {&m_AttackTeam, &m_ComTeam};
    for (int t = 0; t < 2; ++t) {
        Tavo::CXmlNode* config = Tavo::AiGetTeamConfig(m_AiWorld, names[t]);
        *teams[t] = Tavo::AiCreateTeam(config, Tavo::AiGetMaxEntity(m_AiWorld), names[t]);
        if (*teams[t] != nullptr) {
            Tavo::AiSetTeamFlag(*teams[t], true);
        } else {
            // The soldiers then play without that team; say so once.
            Warn("The AI data makes no team '%s'", names[t]);
        }
        Tavo::AiFreeConfig(config);
    }
}

const char* CSkirmholdApplication::WhereStartLies(const CPosition& p, float height) {
    if (gWorld == nullptr || gWorld->GetWorld(0) == nullptr) return nullptr;
    // Each test is written to pass only inside, so that a coordinate that
    // is not a number fails it. The level's box ends at the outer faces of
    // its walls.
    const QfBBox& box = gWorld->GetWorld(0)->boundingBox;
    if (!(p.x > box.minimum.x && p.x < box.maximum.x && p.z > box.minimum.z && p.z < box.maximum.z)) {
        return "outside the level's walls";
    }
    // The first ground under the head must lie at the feet, or below them
    // (he drops onto it): ground above them is a floor he is sunk under, and
    // none at all (nor a height that is no number) is no floor under him.
    if (!std::isfinite(p.y)) return "below the level's floor";
    const float far = 10000.0f;
    const Tavo::CHostPoint head{p.x, p.y + height, p.z};
    const Tavo::CHostPoint deep{p.x, p.y - far, p.z};
    const float drop = GameWorldRayCast(&head, &deep, nullptr, 1, height + far, nullptr);
    if (!(drop < height + far && drop >= height - kStartAboveFloor)) return "below the level's floor";
    return nullptr;
}

bool CSkirmholdApplication::IsStartInsideLevel(int i, const CPosition& p) const {
    const CCharacterProfile* profile = FindCharacterProfile(i == 0 ? "BlueSoldier" : "RedSoldier");
    const float height = profile != nullptr && profile->m_Height > 0.0f ? profile->m_Height : kSoldierHeight;
    const char* where = WhereStartLies(p, height);
    if (where == nullptr) return true;
    char text[192];
    std::snprintf(text, sizeof text, "%s is not made: his start (%g, %g, %g) lies %s", SoldierEntityName(i).c_str(),
                  static_cast<double>(p.x), static_cast<double>(p.y), static_cast<double>(p.z), where);
    // Without the user's soldier there is no game to play.
    if (i == 0) {
        ShowErrorMessage(text);
    } else {
        SkelError(text);
    }
    return false;
}

bool CSkirmholdApplication::CreateSoldier(int i) {
    const CPosition p = GetInitialPosition(i);
    if (!IsStartInsideLevel(i, p)) return i != 0;
    auto* character = new (std::nothrow) CCharacter();
    if (character == nullptr) return false;
    m_Characters[i] = character;
    ++m_SoldiersMade;
    const QfVector3 position{p.x, p.y, p.z};
    if (i == 0) {
        character->Setup("BlueSoldier", &position);
        character->m_Health = kPlayerHealth;
    } else {
        character->Setup("RedSoldier", &position);
        character->m_Health = kSoldierHealth;
    }
    character->SetPosition(&position);
    character->SetHeading(kStartHeading);
    character->m_Gait = kGaitRun;
    character->m_PlayerControlled = i == 0;
    if (gWorld != nullptr) gWorld->AddModel(character);

    const char* configName = SoldierEntityConfig(m_AIMode, i);
    Tavo::CXmlNode* config = configName != nullptr ? Tavo::AiGetEntityConfig(m_AiWorld, configName) : nullptr;
    const std::string name = SoldierEntityName(i);
    Tavo::CEntity* entity = Tavo::AiCreateEntity(name.c_str(), config, Tavo::AiGetDefaultEntityFlags(), character);
    if (entity != nullptr && !Tavo::AiAddEntity(m_AiWorld, entity)) {
        // The world's "MaxEntity" is reached: the soldier plays without AI
        // and belongs to no team.
        Warn("The AI world holds at most %d entities: %s has no AI", Tavo::AiGetMaxEntity(m_AiWorld), name.c_str());
        entity = nullptr;
    } else if (entity == nullptr && configName != nullptr) {
        // The soldier stays a framework character without AI.
        Warn("The AI data makes no entity '%s' for %s", configName, name.c_str());
    }
    Tavo::AiFreeConfig(config);
    m_Entities[i] = entity;
    if (entity != nullptr) {
        if (JoinsAttackTeam(i) && m_AttackTeam != nullptr) Tavo::AiAddTeamMember(m_AttackTeam, entity);
        if (JoinsComTeam(i) && m_ComTeam != nullptr) Tavo::AiAddTeamMember(m_ComTeam, entity);
    }
    return true;
}

bool CSkirmholdApplication::Init() {
    m_SoldiersMade = 0;
    SetHwnd(SkelGetWindowHandle());
    if (!AreDemoEntityClassesRegistered() || VerifyAIModuleRegistrations() != 1) return false;
    Tavo::CHostInterface host;
    FillAIHostInterface(&host);
    host.rayCast = GameWorldRayCast;
    host.segmentClear = GameWorldSegmentClear;
    host.thickSegmentClear = GameWorldThickSegmentClear;
    CalibrateClock();
    if (!Tavo::AiInit(host)) return false;
    Tavo::AiSetEntityMovedCallback(MoveCharacterToEntity);
    Tavo::AiSetEntityTurnedCallback(TurnCharacterToEntity);
    Tavo::AiSetPointFilterCallback(AcceptEveryPoint);
    if (!LoadAiConfiguration()) return false;
    if (DebugLinesInit(Tavo::AiGetOneMeter(m_AiWorld)) == 0) SkelWarning("Can't initialise debug rendering system");
    CreateTeams();

    m_Characters.assign(static_cast<std::size_t>(m_Number), nullptr);
    m_Entities.assign(static_cast<std::size_t>(m_Number), nullptr);
    for (int i = 0; i < m_Number; ++i) {
        if (!CreateSoldier(i)) return false;
    }
    if (gWorld != nullptr) {
        gWorld->m_ThickSegmentAngles = kThickSegmentAngles;
        gWorld->m_ThickSegmentRings = kThickSegmentRings;
    }
    return true;
}

void CSkirmholdApplication::Update(float dt) {
    DebugLinesReset();
    if (m_AiWorld != nullptr) {
        CFrameSection ai(EFrameSection::Ai);
        Tavo::AiUpdateWorld(m_AiWorld);
    }
    for (std::size_t i = 0; i < m_Characters.size(); ++i) {
        CCharacter* character = m_Characters[i];
        if (character == nullptr) continue;
        character->Update(dt);
        if (m_Entities[i] != nullptr && character->m_Health <= 0.0f) {
            Tavo::AiRemoveEntity(m_AiWorld, m_Entities[i]);
            m_Entities[i] = nullptr;
            if (i > 0) ++m_KillCount;
        }
    }
}

void CSkirmholdApplication::Render() {
    if (gFont != nullptr) {
        const float health = gCharacterCount > 0 && gCharacters[0] != nullptr ? gCharacters[0]->m_Health : 0.0f;
        QfVector2 at{0.4f, 0.15f};
        gFont->Print(HealthText(health).c_str(), &at, kHudTextHeight);
        at = {0.02f, 0.85f};
        gFont->Print(KillCountText(m_KillCount).c_str(), &at, kHudTextHeight);
    }
    DebugLinesFlush();
    for (CCharacter* character : m_Characters) {
        if (character != nullptr) character->RenderBullets();
    }
}

void CSkirmholdApplication::Terminate() {
    DebugLinesRelease();
    for (CCharacter*& character : m_Characters) {
        if (character == nullptr) continue;
        if (gWorld != nullptr) gWorld->RemoveModel(character);
        character->Release();
        delete character;
        character = nullptr;
    }
    m_Characters.clear();
    m_InitialPositions.clear();
}
