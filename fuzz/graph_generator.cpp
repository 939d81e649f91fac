// Fuzz target of the graph generator over a graph it reads back: the input
// is the file of a dense graph with edges, from which a run that starts at
// the simplify step merges, walks and writes its final graph and data. The
// level is a flat floor at y = 0; one walker is moved by its rotate and
// speed actions; every run is bounded in frames.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ai/core/brains/action.h"
#include "ai/core/config/ais_stream.h"
#include "ai/core/brains/brain.h"
#include "ai/core/entities/entity.h"
#include "ai/core/entities/entity_attribute.h"
#include "ai/core/engine/flat_api.h"
#include "ai/generator/generator_state.h"
#include "tools/ais_writer/ais_writer.h"

namespace {

using namespace Tavo;

// Caps a run; the loop stops sooner once the generator reports it has finished.
constexpr int kMaxFrames = 3000;
// The agent's dense-graph-with-edges file, and the only name FileOpen lets be read.
constexpr char kInputName[] = "in.gph";

// Host-side state of the single entity, reached through its host data. Update copies it in, while
// Apply and the moved and turned callbacks write it. It starts above the floor.
struct Walker {
    CVec3 position{2.0f, 0.9f, 2.0f};
    float heading = 0.0f;
    float speed = 0.0f;
};

const std::uint8_t* gInput = nullptr;
std::size_t gInputSize = 0;
// Simulated time, which advances 1/30 per frame and is returned by Clock.
double gNow = 0.0;

// The input file is the only one that can be read; writes go nowhere.
struct FuzzFile {
    bool reading;
    std::size_t position = 0;
};

// Any mode containing 'r' reads. Reading any other name yields null, so dense.gph and the outputs
// are never readable, while writes open under any name.
void* FileOpen(const char* name, const char* mode) {
    const bool reading = std::strchr(mode, 'r') != nullptr;
    if (reading && std::strcmp(name, kInputName) != 0) return nullptr;
    return new FuzzFile{reading};
}
int FileClose(void* file) {
    delete static_cast<FuzzFile*>(file);
    return 0;
}
// Returns whole items, as fread does. With 10 bytes left, size 4 and count 5, n is 2: 8 bytes are
// copied and the 2 remaining bytes are never handed out. Size 0 returns before the division.
std::size_t FileRead(void* data, std::size_t size, std::size_t count, void* file) {
    auto* f = static_cast<FuzzFile*>(file);
    if (!f->reading || size == 0) return 0;
    const std::size_t n = std::min(count, (gInputSize - f->position) / size);
    if (n > 0) std::memcpy(data, gInput + f->position, n * size);
    f->position += n * size;
    return n;
}
// Write-mode files take every item; read-mode files take none.
std::size_t FileWrite(const void*, std::size_t, std::size_t count, void* file) {
    return static_cast<FuzzFile*>(file)->reading ? 0 : count;
}

// The floor: the plane y = 0, seen from above.
float RayCast(const CHostPoint* from, const CHostPoint* to, CEntity*, int, float length, CHostPoint* normal) {
    // The comparisons are negated so that a NaN height counts as a miss. A hit returns the
    // fraction of length before the plane: from y=2 to y=-2 with length 10 gives 5.
    if (!(from->y >= 0.0f) || !(to->y < 0.0f)) return length;
    if (normal != nullptr) *normal = CHostPoint{0.0f, 1.0f, 0.0f};
    return length * from->y / (from->y - to->y);
}
int SegmentClear(const CHostPoint* from, const CHostPoint* to, CEntity*, int) {
    return from->y >= 0.0f && to->y >= 0.0f ? 1 : 0;
}
// Thickness is ignored, so a thick segment is tested like a thin one.
int ThickSegmentClear(const CHostPoint* from, const CHostPoint* to, float, CEntity* entity, int flags) {
    return SegmentClear(from, to, entity, flags);
}
double Clock(std::uintptr_t) { return gNow; }
int Moved(CHostPoint position, CEntity* entity) {
    static_cast<Walker*>(entity->GetHostData())->position = CVec3(position.x, position.y, position.z);
    return 1;
}
// Only the yaw is kept, which matches the heading Update turns back into a direction.
int Turned(CHostPoint, CHostPoint angles, CEntity* entity) {
    static_cast<Walker*>(entity->GetHostData())->heading = angles.y;
    return 1;
}

// Its constructor creates the max-speed attribute, which the run later looks up and sets to 6.
class CFuzzWalker : public CEntity {
public:
    CFuzzWalker(const char* name, void* host) : CEntity(name, host) {
        for (const CAttributeDescriptor* d :
             {&CEntityMaxSpeed::Descriptor(), &CEntityWidth::Descriptor(), &CEntityHeight::Descriptor()}) {
            CreateAttribute(d);
        }
    }
    const CEntityDescriptor* GetClass() const override;
    // Called each frame before Think, so the brain sees the walker's latest host-side position,
    // heading and speed.
    bool Update() override {
        const auto* walker = static_cast<Walker*>(GetHostData());
        position = walker->position;
        angles = CVec3(0.0f, walker->heading, 0.0f);
        direction = AnglesToDirection(angles);
        speed = walker->speed;
        return true;
    }
};

class CFuzzWalkerActions : public CActionClass {
public:
    CFuzzWalkerActions() {
        CreateAction(&CActionRotate::Descriptor());
        CreateAction(&CActionSpeed::Descriptor());
    }
    const CActionClassDescriptor* GetClass() const override;
    // Actions that are set overwrite the heading and speed, and the walker then steps one frame.
    // Speed is divided by 30 to match the 1/30 clock step, so speed 6 moves 0.2 per frame.
    void Apply(CEntity* entity) override {
        auto* walker = static_cast<Walker*>(entity->GetHostData());
        auto* rotate = static_cast<CActionRotate*>(GetAction(&CActionRotate::Descriptor()));
        auto* speed = static_cast<CActionSpeed*>(GetAction(&CActionSpeed::Descriptor()));
        if (rotate != nullptr && rotate->IsSet()) walker->heading = rotate->heading;
        if (speed != nullptr && speed->IsSet()) walker->speed = speed->speed;
        const CVec3 step = Vec3Scale(AnglesToDirection({0.0f, walker->heading, 0.0f}), walker->speed / 30.0f);
        walker->position = Vec3Add(walker->position, step);
    }
};

CEntity* CreateWalker(const char* name, void* host) { return new CFuzzWalker(name, host); }
CActionClass* CreateWalkerActions() { return new CFuzzWalkerActions(); }
// These names are the Class and ActionClass values the configuration gives.
const CEntityDescriptor gWalker("CFuzzWalker", CreateWalker);
const CActionClassDescriptor gWalkerActions("CFuzzWalkerActions", CreateWalkerActions);
const CEntityDescriptor* CFuzzWalker::GetClass() const { return &gWalker; }
const CActionClassDescriptor* CFuzzWalkerActions::GetClass() const { return &gWalkerActions; }

const qfais::Bytes& Configuration() {
    // Built once and cached. Entity Gen links to brain GenBrain and agent Gen, and the agent
    // starts at SIMPLIFY_EDGES, reading kInputName. The final graph and both data files are
    // written through FileWrite, which keeps nothing.
    static const qfais::Bytes file = [] {
        qfais::AisNode root = qfais::AisNode::MakeElement("AIConfig");
        root.Attribute("MaxEntity", "4").Attribute("MaxTeam", "1").Attribute("OneMeter", "1").Attribute("Tpf", "10");
        root.Element("Entities").Element("Entity", "Gen").Attribute("Class", "CFuzzWalker")
            .Attribute("Brain", "GenBrain").Attribute("ActionClass", "CFuzzWalkerActions");
        root.Element("Brains").Element("Brain", "GenBrain").Attribute("Class", "CGraphGeneratorBrain")
            .Attribute("Agent", "Gen");
        qfais::AisNode& agent = root.Element("Agents").Element("Agent", "Gen");
        agent.Attribute("Class", "CGraphGeneratorAgent").Attribute("FIRST_STEP", "SIMPLIFY_EDGES")
            .Attribute("DenseGraph", "dense.gph").Attribute("DenseGraphWithEdges", kInputName)
            .Attribute("FinalGraph", "final.gph").Attribute("MAX_LENGTH_VALID_EDGE", "6");
        agent.Element("AdditionalData").Attribute("Class", "CFindNearestData").Attribute("OutputFile", "n.dat");
        agent.Element("AdditionalData").Attribute("Class", "CAccessWaysData").Attribute("OutputFile", "a.dat");
        return qfais::WriteAisFile(root);
    }();
    return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The globals are set before AiInit, since every file read during the run draws from them.
    gInput = data;
    gInputSize = size;
    gNow = 0.0;
    CHostInterface host{};
    host.maxEntities = 4;
    host.allocate = std::malloc;
    host.free = std::free;
    host.childCapacity = 10;
    host.clock = Clock;
    host.rayCast = RayCast;
    host.segmentClear = SegmentClear;
    host.thickSegmentClear = ThickSegmentClear;
    host.fileOpen = FileOpen;
    host.fileClose = FileClose;
    host.fileRead = FileRead;
    host.fileWrite = FileWrite;
    if (!AiInit(host)) return 0;
    AiSetEntityMovedCallback(Moved);
    AiSetEntityTurnedCallback(Turned);
    const qfais::Bytes& file = Configuration();
    CAisMemoryStream stream(file.data(), file.size());
    CXmlNode* root = AiLoadConfig(&stream);
    CWorld* world = AiCreateWorld(root, 0);
    Walker walker;
    CXmlNode* tree = AiGetEntityConfig(world, "Gen");
    CEntity* entity = AiCreateEntity("walker", tree, 0, &walker);
    // The entity's subtree is freed once the entity is created, and the whole configuration is
    // freed only after the run.
    AiFreeConfig(tree);
    if (entity != nullptr && AiAddEntity(world, entity)) {
        // The cast relies on the walker's constructor having created this attribute.
        static_cast<CScalarAttribute*>(entity->GetAttribute(&CEntityMaxSpeed::Descriptor()))->value = 6.0f;
        for (int frame = 0; frame < kMaxFrames && GeneratorState().step != kStepFinished; ++frame) {
            gNow += 1.0 / 30.0;
            entity->Update();
            // The walker's actions are applied only on frames where Think returns 1.
            if (entity->GetBrain()->Think() == 1) entity->GetBrain()->GetActionClass()->Apply(entity);
        }
    }
    AiFreeConfig(root);
    AiShutdown();
    return 0;
}
