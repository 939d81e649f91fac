/*
 * Keeps the table of shared animation entries. AcquireAnimation finds a free slot first, then
 * looks for a case-insensitive name match among the used slots; only when there is no match does
 * it read the file through the installed reader and store a new entry holding one reference.
 * ReleaseAnimation counts references down. At zero it destroys the animation through the reader
 * installed at that moment, then trims trailing empty slots, so gSharedAnimationSlots ends one
 * past the last live entry.
 */
#include "framework/animation/shared_animation.h"

#include <cstring>
#include <strings.h>

#include "framework/application/framework_globals.h"
#include "graphics/plugins/anim/anim.h"
#include "graphics/shared/skel/win/skeleton.h"

namespace {

// The default reader, which forwards straight to the engine's animation file functions.
class CEngineAnimationFileReader final : public IAnimationFileReader {
public:
    QfAnimation* Read(const char* path) override { return QfAnimationReadFile(path); }
    void Destroy(QfAnimation* animation) override { QfAnimationDestroy(animation); }
};

CEngineAnimationFileReader gEngineReader;
// Never null: SetAnimationFileReader puts the engine reader back in place of null.
IAnimationFileReader* gReader = &gEngineReader;

CSharedAnimation* gSharedAnimations[kMaxSharedAnimations] = {};
// Slots in use, holes of released entries included.
int gSharedAnimationSlots = 0;

constexpr char kTableFull[] = "Too much animations ; please increase __DODEZU_ANIMATION_MAX_ANIMATIONS value";

// The first empty slot: a hole left by a release, else the next one; -1
// when all 128 hold entries.
int FreeSlot() {
    // Holes come before the end. With 3 slots used and slot 1 emptied, this answers 1; with no
    // holes and 128 slots used, it answers -1.
    for (int i = 0; i < gSharedAnimationSlots; ++i) {
        if (gSharedAnimations[i] == nullptr) return i;
    }
    return gSharedAnimationSlots < kMaxSharedAnimations ? gSharedAnimationSlots : -1;
}

}  // namespace

CSharedAnimation* AcquireAnimation(const char* fileName) {
    // The slot is found before the name search and is used only when the name is new.
    const int slot = FreeSlot();
    if (slot < 0) {
        ShowErrorMessage(kTableFull);
        return nullptr;
    }
    // The name buffer holds 256 bytes, so strcpy below needs at most 255 characters plus the
    // terminator.
    if (fileName == nullptr || std::strlen(fileName) >= kSharedAnimationNameSize) return nullptr;
    for (int i = 0; i < gSharedAnimationSlots; ++i) {
        CSharedAnimation* entry = gSharedAnimations[i];
        // "Walk.anim" and "walk.ANIM" share one entry, which keeps the spelling of its first
        // acquire.
        if (entry != nullptr && strcasecmp(entry->m_FileName, fileName) == 0) {
            ++entry->m_RefCount;
            return entry;
        }
    }
    // The native path is freed straight after the read, whether or not the read succeeded.
    char* native = SkelMakeNativePath(fileName);
    if (native == nullptr) return nullptr;
    QfAnimation* animation = gReader->Read(native);
    SkelFreeNativePath(native);
    if (animation == nullptr) return nullptr;
    auto* entry = new CSharedAnimation{};
    std::strcpy(entry->m_FileName, fileName);
    entry->m_RefCount = 1;
    entry->m_Animation = animation;
    gSharedAnimations[slot] = entry;
    // Filling a hole leaves the count as it is; only a slot at the end grows it.
    if (slot == gSharedAnimationSlots) ++gSharedAnimationSlots;
    return entry;
}

void ReleaseAnimation(CSharedAnimation* entry) {
    if (entry == nullptr) return;
    for (int i = 0; i < gSharedAnimationSlots; ++i) {
        if (gSharedAnimations[i] != entry) continue;
        if (--entry->m_RefCount > 0) return;
        gReader->Destroy(entry->m_Animation);
        delete entry;
        gSharedAnimations[i] = nullptr;
        // If slot 1 is already empty and slot 2 (the last of 3) is released, the count drops to 1.
        while (gSharedAnimationSlots > 0 && gSharedAnimations[gSharedAnimationSlots - 1] == nullptr) {
            --gSharedAnimationSlots;
        }
        return;
    }
}

int SharedAnimationCount() {
    int count = 0;
    // Holes inside the used range are skipped.
    for (int i = 0; i < gSharedAnimationSlots; ++i) count += gSharedAnimations[i] != nullptr ? 1 : 0;
    return count;
}

IAnimationFileReader* SetAnimationFileReader(IAnimationFileReader* reader) {
    IAnimationFileReader* previous = gReader;
    // The previous reader is returned so that a caller can put it back afterwards.
    gReader = reader != nullptr ? reader : &gEngineReader;
    return previous;
}
