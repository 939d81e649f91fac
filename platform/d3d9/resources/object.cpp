/*
 * Keeps the live-object tally by kind and pool, the strict-mode zombie list, and ObjectCore's
 * reference counting. releaseCore drops the count and, at zero, runs finalRelease and then retire,
 * which removes the object from the tally and detaches it from its device. In strict mode retire
 * keeps the object as a zombie; otherwise it deletes the object when freeWhenDead allows. A
 * caller's Release goes through releaseExternal, which will not drop references the device holds.
 */
#include "platform/d3d9/resources/object.h"

#include <array>
#include <memory>
#include <vector>

#include "platform/d3d9/diagnostics/strict_mode.h"

namespace qfd3d9 {
namespace {

// Pools 0 to 3 are tallied; PoolSlot counts any other pool value in slot 0.
constexpr int kPools = 4;

struct Registry {
    std::array<std::array<int, kPools>, static_cast<int>(ObjectKind::Count)> live{};
    // The registry owns the zombies, so they stay in memory until ZombiesFree.
    std::vector<std::unique_ptr<ObjectCore>> zombies;
};

Registry& TheRegistry() {
    static Registry registry;
    return registry;
}

int PoolSlot(D3DPOOL pool) {
    const int slot = static_cast<int>(pool);
    return slot >= 0 && slot < kPools ? slot : 0;
}

void CountLive(ObjectKind kind, D3DPOOL pool, int delta) {
    TheRegistry().live[static_cast<int>(kind)][PoolSlot(pool)] += delta;
}

}  // namespace

const char* ObjectKindName(ObjectKind kind) {
    switch (kind) {
    case ObjectKind::Direct3D: return "IDirect3D9";
    case ObjectKind::Device: return "IDirect3DDevice9";
    case ObjectKind::SwapChain: return "IDirect3DSwapChain9";
    case ObjectKind::Surface: return "IDirect3DSurface9";
    case ObjectKind::Texture: return "IDirect3DTexture9";
    case ObjectKind::CubeTexture: return "IDirect3DCubeTexture9";
    case ObjectKind::VertexBuffer: return "IDirect3DVertexBuffer9";
    case ObjectKind::IndexBuffer: return "IDirect3DIndexBuffer9";
    case ObjectKind::VertexDeclaration: return "IDirect3DVertexDeclaration9";
    case ObjectKind::VertexShader: return "IDirect3DVertexShader9";
    case ObjectKind::PixelShader: return "IDirect3DPixelShader9";
    case ObjectKind::Buffer: return "ID3DXBuffer";
    case ObjectKind::Count: break;
    }
    // Count and values outside the enum answer "?".
    return "?";
}

int LiveObjects(ObjectKind kind, int pool) {
    const auto& row = TheRegistry().live[static_cast<int>(kind)];
    // A pool of 4 or more answers 0; a negative pool sums the kind's whole row.
    if (pool >= 0) return pool < kPools ? row[pool] : 0;
    int total = 0;
    for (int n : row) total += n;
    return total;
}

void ZombiesFree() { TheRegistry().zombies.clear(); }

ObjectCore::ObjectCore(ObjectKind kind, D3DPOOL pool, DeviceOwner* device)
    : kind_(kind), pool_(pool), device_(device) {
    CountLive(kind_, pool_, +1);
    // The count starts at 1 for the creator, and the object is tallied and registered with its
    // device at once.
    if (device_ != nullptr) device_->childAdded(this);
}

ObjectCore::~ObjectCore() {
    // A retired object was already subtracted in retire, so only objects destroyed without dying
    // are subtracted here.
    if (!dead_ && counted_) CountLive(kind_, pool_, -1);
}

void ObjectCore::setCounted(bool counted) {
    // Repeating the same value, or calling after death, changes nothing, so the object's net share
    // of the tally stays 0 or 1.
    if (counted == counted_ || dead_) return;
    CountLive(kind_, pool_, counted ? +1 : -1);
    counted_ = counted;
}

ULONG ObjectCore::addRefCore() {
    if (dead_) {
        reportDeadUse("AddRef");
        return 0;
    }
    return ++count_;
}

ULONG ObjectCore::releaseCore() {
    // A Release on a dead object or at zero answers 0 and leaves the count alone.
    if (dead_ || count_ == 0) {
        reportDeadUse("Release");
        return 0;
    }
    const ULONG left = --count_;
    if (left == 0) {
        finalRelease();
        retire();
    }
    return left;
}

ULONG ObjectCore::releaseExternal() {
    // When every remaining reference is the device's, the Release is refused and the unchanged
    // count answered; for example, a count of 2 with 2 device references answers 2.
    if (!dead_ && count_ > 0 && externalRefs() == 0) {
        if (StrictMode()) {
            StrictReport(std::string("Release of a ") + ObjectKindName(kind_) +
                         " beyond the caller's references (the device holds the rest)");
        }
        return count_;
    }
    return releaseCore();
}

void ObjectCore::addDeviceRef() {
    addRefCore();
    ++deviceRefs_;
}

void ObjectCore::releaseDeviceRef() {
    // deviceRefs_ stops at zero, but the count drops either way.
    if (deviceRefs_ > 0) --deviceRefs_;
    releaseCore();
}

void ObjectCore::reportDeadUse(const char* method) const {
    if (StrictMode()) {
        StrictReport(std::string("use of a released ") + ObjectKindName(kind_) + " in " + method);
    }
}

void ObjectCore::retire() {
    // dead_ is set first so that a later destructor, reached by delete or ZombiesFree, does not
    // subtract from the tally again.
    dead_ = true;
    if (counted_) CountLive(kind_, pool_, -1);
    // The device pointer is copied out because the object may be deleted below, and the device is
    // told last because childGone may run lastChildGone.
    DeviceOwner* device = device_;
    device_ = nullptr;
    if (StrictMode()) {
        zombieKept_ = true;
        TheRegistry().zombies.emplace_back(this);
    } else if (freeWhenDead()) {
        delete this;
    }
    if (device != nullptr) device->childGone(this);
}

ObjectCore* CoreOf(IUnknown* object) {
    return object == nullptr ? nullptr : dynamic_cast<ObjectCore*>(object);
}

}  // namespace qfd3d9
