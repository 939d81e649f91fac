// Loading a world file: its texture dictionary, its BSP world with the
// physics world's static triangles, and its clumps as collidable models.
// A file that fails part-way leaves nothing of itself behind; a refusal
// says why on the line after the load message, and what the readers left
// out reaches the game's output.
#include <cstdio>
#include <string>
#include <vector>

#include "framework/application/framework_globals.h"
#include "framework/content/load_report.h"
#include "framework/models/model.h"
#include "framework/world/game_world.h"
#include "graphics/core/streams/chunk_header.h"
#include "graphics/core/streams/stream.h"
#include "graphics/core/textures/tex_dictionary.h"
#include "graphics/plugins/world/world.h"
#include "graphics/shared/skel/win/skeleton.h"
#include "graphics/toolkits/portable_tex_dictionary.h"
#include "physics/body/body_obj.h"

namespace {

constexpr std::uint32_t kWorldChunk = 0x0B;
constexpr std::uint32_t kClumpChunk = 0x10;
constexpr std::uint32_t kTextureDictionaryChunk = 0x23;

// LoadWorld's answer when the settings make no physics world.
constexpr int kNoPhysicsWorld = -2;

void CannotLoad(const char* path, const std::string& reason) {
    std::string text = std::string("Can not load world in file ") + path + "\n please check your data";
    if (!reason.empty()) text += "\n" + reason;
    ShowErrorMessage(text.c_str());
}

// A world file opened as a stream, walked chunk by chunk at its top level;
// the stream is closed in every case.
class WorldFileStream {
public:
    explicit WorldFileStream(const char* path) : m_Stream(QfStreamOpen(qfSTREAMFILENAME, qfSTREAMREAD, path)) {}
    ~WorldFileStream() {
        if (m_Stream != nullptr) QfStreamClose(m_Stream, nullptr);
    }
    WorldFileStream(const WorldFileStream&) = delete;
    WorldFileStream& operator=(const WorldFileStream&) = delete;
    QfStream* Get() const { return m_Stream; }

    // Moves to the body of the next chunk of the type: 1 found, 0 at the
    // file's end, -1 when the file breaks off inside a chunk or names a
    // chunk version this engine does not read.
    int Find(std::uint32_t type) const {
        std::uint32_t version = 0;
        const int found = QfStreamFindChunkOrEnd(m_Stream, type, nullptr, &version);
        if (found <= 0) return found;
        return QfChunkVersionSupported(version) ? 1 : -1;
    }

private:
    QfStream* m_Stream;
};

}  // namespace

bool CGameWorld::LoadWorldFile(const char* path, std::int32_t renderFlags) {
    if (path == nullptr) path = "";
    // The tables hold kMaxWorlds worlds: a further file is refused as one
    // that does not load.
    if (m_WorldCount >= kMaxWorlds) {
        CannotLoad(path, "the game loads at most " + std::to_string(kMaxWorlds) + " world files");
        return false;
    }
    char* nativePath = SkelMakeNativePath(path);
    if (nativePath == nullptr) {
        CannotLoad(path, "out of memory");
        return false;
    }
    SkelSetTexturePath(nativePath);
    ForgetReadWarnings();
    TakeReadReason();
    std::string why;
    const int result = [&] {
        QfTexDictionary* previous = QfTexDictionaryGetCurrent();
        QfTexDictionary* dictionary = nullptr;
        {
            WorldFileStream file(nativePath);
            if (file.Get() == nullptr) {
                why = WithReadReason("the file does not open");
                return 0;
            }
            if (file.Find(kTextureDictionaryChunk) == 1) {
                dictionary = QfPortableTexDictionaryRead(file.Get());
                if (dictionary != nullptr) {
                    QfTexDictionarySetCurrent(dictionary);
                } else {
                    // The world is still read; its textures are then looked
                    // for as pictures beside it.
                    const std::string line =
                        std::string(path) + ": the texture dictionary does not read: " + TakeReadReason();
                    SkelWarning(line.c_str());
                }
            }
        }
        const int loaded = LoadWorld(nativePath, renderFlags, &why);
        if (dictionary == nullptr) return loaded;
        if (loaded == 1) {
            // Kept with its world and destroyed after it.
            m_Dictionaries[m_WorldCount - 1] = dictionary;
            if (!m_HoldsDictionary) m_DictionaryBefore = previous;
            m_HoldsDictionary = true;
        } else {
            // A dictionary whose world did not load serves nothing.
            QfTexDictionarySetCurrent(previous);
            QfTexDictionaryDestroy(dictionary);
        }
        return loaded;
    }();
    SkelFreeNativePath(nativePath);
    if (result == 0) CannotLoad(path, why);
    // The file read: the limits were what the physics engine refused.
    if (result == kNoPhysicsWorld) {
        std::string text =
            "Can not create the physics world\nPlease check the 'PhysicsGlobalSettings' section of your XML file";
        if (!why.empty()) text += "\n" + why;
        ShowErrorMessage(text.c_str());
    }
    TellReadWarnings(path);
    return result == 1;
}

// 1 loaded, 0 refused (the caller shows the message with *why),
// kNoPhysicsWorld the settings made no physics world (*why says which).
int CGameWorld::LoadWorld(const char* nativePath, std::int32_t renderFlags, std::string* why) {
    const int index = m_WorldCount;
    {
        WorldFileStream file(nativePath);
        if (file.Get() == nullptr) {
            *why = WithReadReason("the file does not open");
            return 0;
        }
        const int found = file.Find(kWorldChunk);
        // An empty file, or one without a world, would leave the game
        // running in nothing.
        if (found == 0) {
            *why = "the file holds no world";
            return 0;
        }
        if (found < 0) {
            *why = WithReadReason("the file breaks off inside a chunk, or holds a chunk of an unknown version");
            return 0;
        }
        QfWorld* world = QfWorldStreamRead(file.Get());
        if (world == nullptr) {
            *why = WithReadReason("the world does not read");
            return 0;
        }
        m_RenderFlags[index] = renderFlags;
        m_Worlds[index] = world;
        m_WorldCount = index + 1;
    }
    const bool madePhysics = m_PhysicsContext == nullptr;
    const int modelsBefore = m_ModelCount;
    std::vector<CModel*> models;
    bool ok = !madePhysics || MakePhysicsWorld(why);
    const bool noPhysicsWorld = !ok;
    if (ok && m_PhysicsContext != nullptr) {
        m_LevelVolumes[index] =
            m_Physics->AddTriangleList(m_PhysicsContext, m_Worlds[index], nullptr, m_PhysicsSettings.m_SolidSlide);
        ok = m_LevelVolumes[index] != nullptr;
        if (!ok) *why = "the physics world has no room for the world's triangles";
    }
    if (ok) ok = ReadClumps(nativePath, &models, why);
    if (ok) return 1;

    // Undo this file: its models (also those that took slots freed
    // before), its triangles, the physics world it made, its world.
    for (CModel* model : models) {
        RemoveModel(model);
        model->Unload();
        delete model;
    }
    m_ModelCount = modelsBefore;
    if (madePhysics && m_PhysicsContext != nullptr) {
        m_Physics->Destroy(m_PhysicsContext);
        m_PhysicsContext = nullptr;
        m_LevelVolumes[index] = nullptr;
    } else if (m_LevelVolumes[index] != nullptr) {
        m_Physics->RemoveTriangleList(m_PhysicsContext, m_LevelVolumes[index]);
        m_LevelVolumes[index] = nullptr;
    }
    QfWorldDestroy(m_Worlds[index]);
    m_Worlds[index] = nullptr;
    m_RenderFlags[index] = kWorldDrawBoth;
    m_WorldCount = index;
    return noPhysicsWorld ? kNoPhysicsWorld : 0;
}

bool CGameWorld::MakePhysicsWorld(std::string* why) {
    // No more bodies are active than registered, and the world manager
    // files at most qfpBODYOBJMAXOBJECTS objects.
    const CPhysicsSettings& s = m_PhysicsSettings;
    if (s.m_MaxRegisteredBodies < 0 || s.m_MaxRegisteredBodies > qfpBODYOBJMAXOBJECTS || s.m_MaxActiveBodies < 0 ||
        s.m_MaxActiveBodies > s.m_MaxRegisteredBodies) {
        *why = "'Bodies' section: maxRegistered " + std::to_string(s.m_MaxRegisteredBodies) + " and maxActive " +
               std::to_string(s.m_MaxActiveBodies) + " do not fit: maxRegistered at most " +
               std::to_string(qfpBODYOBJMAXOBJECTS) + ", maxActive at most maxRegistered";
        return false;
    }
    m_PhysicsContext = m_Physics->CreateContext(m_PhysicsSettings);
    m_NoBodyRoomTold = false;
    return m_PhysicsContext != nullptr;
}

bool CGameWorld::FirstBodyWithoutRoom() {
    const bool first = !m_NoBodyRoomTold;
    m_NoBodyRoomTold = true;
    return first;
}

bool CGameWorld::ReadClumps(const char* nativePath, std::vector<CModel*>* models, std::string* why) {
    WorldFileStream file(nativePath);
    if (file.Get() == nullptr) {
        *why = WithReadReason("the file does not open again");
        return false;
    }
    for (;;) {
        const int found = file.Find(kClumpChunk);
        if (found < 0) *why = WithReadReason("the file breaks off inside a model's chunk");
        if (found <= 0) return found == 0;
        auto* model = new CModel();
        if (!model->ReadClump(file.Get())) {
            *why = WithReadReason("a model of the file does not read");
            delete model;
            return false;
        }
        model->m_RayTestTarget = 1;
        if (!AddModel(model)) {
            *why = "a model of the file finds no place in the world";
            model->Unload();
            delete model;
            return false;
        }
        models->push_back(model);
    }
}
