// Models: loading, placing and scaling a clump.
#include "framework/models/model.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "framework/application/framework_globals.h"
#include "framework/content/load_report.h"
#include "framework/world/game_world.h"
#include "graphics/core/streams/chunk_header.h"
#include "graphics/core/frames/frame.h"
#include "graphics/core/maths/matrix.h"
#include "graphics/core/streams/stream.h"
#include "graphics/plugins/scene/atomic.h"
#include "graphics/plugins/scene/clump.h"
#include "graphics/shared/skel/win/skeleton.h"

namespace {

// Load reads a clump from the stream only after QfStreamFindChunk has found a chunk with this id.
constexpr std::uint32_t kClumpChunk = 0x10;
constexpr char kNoName[] = "Noname";

// Callback for QfClumpForEachAtomic: data points to a QfAtomic* that starts null, so the first
// atomic visited is stored and every later call sees it set and leaves it alone.
QfAtomic* KeepFirst(QfAtomic* atomic, void* data) {
    auto* first = static_cast<QfAtomic**>(data);
    if (*first == nullptr) *first = atomic;
    return atomic;
}

// Overwrites the slot on every call, so after the walk it holds the last atomic visited;
// GetBoundingSphere relies on this.
QfAtomic* KeepLast(QfAtomic* atomic, void* data) {
    *static_cast<QfAtomic**>(data) = atomic;
    return atomic;
}

}  // namespace

// sizeof(kNoName) counts the terminator, so the copy leaves a terminated string in m_Name.
CModel::CModel() { std::memcpy(m_Name, kNoName, sizeof(kNoName)); }

CModel::~CModel() = default;

// Returns 1 in every case; snprintf terminates the buffer, so a 40-character name keeps only its
// first 31 characters.
int CModel::SetName(const char* name) {
    if (name == nullptr) name = kNoName;
    // Longer names are cut to fit.
    std::snprintf(m_Name, sizeof(m_Name), "%s", name);
    return 1;
}

void CModel::SetPosition(const QfVector3* position) {
    QfFrame* frame = GetFrame();
    if (frame == nullptr || position == nullptr) return;
    // Only the translation row is replaced; the rotation and scale already in the matrix stay as
    // they are.
    QfFrameGetMatrix(frame)->pos = *position;
    QfFrameMarkDirty(frame);
}

int CModel::Load(const char* fileName) {
    // Unloading first also takes the model out of the world's table, not just its clump.
    if (m_Clump != nullptr) Unload();
    // A null name becomes an empty string, so the path maker and the %s in the message still get a
    // string.
    if (fileName == nullptr) fileName = "";
    ForgetReadWarnings();
    TakeReadReason();
    // The reason is advanced before each stage, so it names the first step that fails: a file that
    // opens but has no clump chunk reports "the file holds no model".
    const char* why = "the file does not open";
    char* path = SkelMakeNativePath(fileName);
    if (path != nullptr) SkelSetTexturePath(path);
    // The stream is opened only when a native path was made; otherwise the reason stays "the file
    // does not open".
    QfStream* stream = path != nullptr ? QfStreamOpen(qfSTREAMFILENAME, qfSTREAMREAD, path) : nullptr;
    if (stream != nullptr) {
        why = "the file holds no model";
        if (QfStreamFindChunk(stream, kClumpChunk, nullptr, nullptr)) {
            why = "the model does not read";
            m_Clump = QfClumpStreamRead(stream);
        }
        // The stream is closed whether or not the clump was read, and before the path is freed.
        QfStreamClose(stream, nullptr);
    }
    SkelFreeNativePath(path);
    if (m_Clump == nullptr) {
        char text[512];
        // %.300s caps the file name at 300 characters, leaving room in the 512-byte buffer for the
        // fixed text.
        std::snprintf(text, sizeof(text), "Can not load clump in file %.300s\n please check your data", fileName);
        ShowErrorMessage((std::string(text) + "\n" + WithReadReason(why)).c_str());
        TellReadWarnings(fileName);
        return 0;
    }
    // Warnings are reported on success as well, after they were cleared at the start.
    TellReadWarnings(fileName);
    return 1;
}

bool CModel::ReadClump(QfStream* stream) {
    if (stream == nullptr) return false;
    // The new clump is read before the old one is unloaded, so a failed read leaves the current
    // clump in place.
    QfClump* clump = QfClumpStreamRead(stream);
    if (clump == nullptr) return false;
    if (m_Clump != nullptr) Unload();
    m_Clump = clump;
    return true;
}

int CModel::Unload() {
    // Registered but hidden, a model is out of the graphics world yet still
    // in the world's table: it leaves the table too, so that an owner may
    // delete it.
    if (gWorld != nullptr) gWorld->RemoveModel(this);
    if (m_Clump != nullptr) QfClumpDestroy(m_Clump);
    m_Clump = nullptr;
    return 1;
}

QfFrame* CModel::GetFrame() const { return m_Clump != nullptr ? QfClumpGetFrame(m_Clump) : nullptr; }

QfAtomic* CModel::GetFirstAtomic() const {
    QfAtomic* first = nullptr;
    if (m_Clump != nullptr) QfClumpForEachAtomic(m_Clump, KeepFirst, &first);
    return first;
}

const QfSphere* CModel::GetBoundingSphere() const {
    QfAtomic* last = nullptr;
    if (m_Clump != nullptr) QfClumpForEachAtomic(m_Clump, KeepLast, &last);
    // The sphere belongs to the last atomic only, not to the whole clump.
    return last != nullptr ? QfAtomicGetWorldBoundingSphere(last) : nullptr;
}

bool CModel::SetVisible(bool visible) {
    // The flag is stored before the world is asked, so UpdateModelMembership sees the new value.
    m_Visible = visible ? 1 : 0;
    if (gWorld == nullptr) return true;
    return gWorld->UpdateModelMembership(this);
}

void CModel::SetScale(float scale) {
    m_Scale = scale;
    QfFrame* frame = GetFrame();
    if (frame == nullptr) return;
    // For example, scale 2 gives s = 0.004, multiplied into whatever the frame already holds.
    const float s = kModelFrameScale * scale;
    const QfVector3 v{s, s, s};
    QfFrameScale(frame, &v, qfCOMBINEPRECONCAT);
}

void CModel::SetHeading(float degrees) {
    QfFrame* frame = GetFrame();
    if (frame == nullptr) return;
    // The position is saved before the rotation replaces the matrix, and written back afterwards.
    const QfVector3 position = QfFrameGetMatrix(frame)->pos;
    const QfVector3 up{0.0f, 1.0f, 0.0f};
    QfFrameRotate(frame, &up, degrees, qfCOMBINEREPLACE);
    // The replace dropped the earlier scaling, so it is rebuilt from the stored scale and shrink:
    // scale 1 with a shrink of 0.5 gives s = 0.001.
    const float s = kModelFrameScale * m_Scale * m_Shrink;
    const QfVector3 v{s, s, s};
    QfFrameScale(frame, &v, qfCOMBINEPRECONCAT);
    QfFrameGetMatrix(frame)->pos = position;
    QfFrameMarkDirty(frame);
}

void CModel::Shrink(float factor) {
    // Kept apart from m_Scale so that SetHeading can reapply it, while GetScale still reports the
    // unshrunk value.
    m_Shrink *= factor;
    QfFrame* frame = GetFrame();
    if (frame == nullptr) return;
    const QfVector3 v{factor, factor, factor};
    QfFrameScale(frame, &v, qfCOMBINEPRECONCAT);
}
