// platform/d3d9/resources/ holds buffers, surfaces, textures, reference-
// counted objects and formats.
//
// Reference counting shared by every object of the Direct3D 9 stand-in.
//
// An object dies when its count reaches zero. In strict mode its shell is
// kept as a zombie so that any later call is reported instead of touching
// freed memory. Objects that belong to a device keep that device's memory
// alive until they die, as the real runtime does.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "platform/d3d9/diagnostics/call_log.h"
#include "platform/d3d9/d3d9_interfaces.h"
#include "platform/d3d9/diagnostics/fault_injection.h"

namespace qfd3d9 {


enum class ObjectKind : int {
    Direct3D,
    Device,
    SwapChain,
    Surface,
    Texture,
    CubeTexture,
    VertexBuffer,
    IndexBuffer,
    VertexDeclaration,
    VertexShader,
    PixelShader,
    Buffer,
    Count
};

const char* ObjectKindName(ObjectKind kind);

// Objects alive now, by kind and pool (pool < 0: every pool). Objects that
// are not resources count under D3DPOOL_DEFAULT. Surfaces owned by a texture
// count with their texture, not on their own.
int LiveObjects(ObjectKind kind, int pool = -1);

// Frees every zombie kept by strict mode.
void ZombiesFree();

// What a device keeps of the objects it owns: their number. A released
// device is freed only after the last of them.
class ObjectCore;
class DeviceOwner {
public:
    virtual ~DeviceOwner() = default;
    std::size_t childCount() const { return children_.size(); }
    // Living children, oldest first.
    const std::vector<ObjectCore*>& children() const { return children_; }
    void childAdded(ObjectCore* child) { children_.push_back(child); }
    void childGone(ObjectCore* child) {
        children_.erase(std::remove(children_.begin(), children_.end(), child), children_.end());
        if (children_.empty()) lastChildGone();
    }

protected:
    virtual void lastChildGone() = 0;

private:
    std::vector<ObjectCore*> children_;
};

class ObjectCore {
public:
    ObjectCore(ObjectKind kind, D3DPOOL pool, DeviceOwner* device);
    virtual ~ObjectCore();
    ObjectCore(const ObjectCore&) = delete;
    ObjectCore& operator=(const ObjectCore&) = delete;

    ObjectKind kind() const { return kind_; }
    D3DPOOL pool() const { return pool_; }
    DeviceOwner* owner() const { return device_; }
    bool dead() const { return dead_; }
    ULONG refCount() const { return count_; }
    // References held by the application (not by device bindings).
    ULONG externalRefs() const { return count_ - deviceRefs_; }

    ULONG addRefCore();
    ULONG releaseCore();
    // A caller's Release: it may drop only the caller's own references, never
    // one the device holds (refused, and reported in strict mode).
    ULONG releaseExternal();
    // The object whose count a binding of this one holds: a container's
    // surface is kept alive through its container.
    virtual ObjectCore* referenceHolder() { return this; }
    // References the device itself holds (bindings, implicit surfaces).
    void addDeviceRef();
    void releaseDeviceRef();
    // The count of 1 the creator holds becomes a device reference.
    void adoptAsDeviceRef() { ++deviceRefs_; }

    // Logs the call, answers false with the result when the object is dead
    // (reported in strict mode) or a fault is injected for the method.
    template <class... A>
    bool enter(const char* method, HRESULT* result, const A&... args) const {
        if (CallLogEnabled()) CallLogAppend(method, FormatCallArgs(args...));
        if (dead_) {
            reportDeadUse(method);
            *result = D3DERR_INVALIDCALL;
            return false;
        }
        return !FaultTake(method, result);
    }
    // The same for methods that answer no HRESULT: false when dead.
    template <class... A>
    bool enterPlain(const char* method, const A&... args) const {
        if (CallLogEnabled()) CallLogAppend(method, FormatCallArgs(args...));
        if (dead_) reportDeadUse(method);
        return !dead_;
    }

protected:
    // Drops what the object holds when its count reaches zero.
    virtual void finalRelease() {}
    // Whether the memory may be freed as soon as the object died.
    virtual bool freeWhenDead() const { return true; }
    // Whether the object counts in LiveObjects.
    void setCounted(bool counted);
    void reportDeadUse(const char* method) const;
    // For parts of another object (texture levels) that die with it.
    void markDeadAsPart() { dead_ = true; }
    bool keptAsZombie() const { return zombieKept_; }

private:
    void retire();

    ObjectKind kind_;
    D3DPOOL pool_;
    DeviceOwner* device_;
    ULONG count_ = 1;
    ULONG deviceRefs_ = 0;
    bool dead_ = false;
    bool counted_ = true;
    bool zombieKept_ = false;
};

// Implements IUnknown for one interface on top of ObjectCore.
template <class Interface>
class Object : public Interface, public ObjectCore {
public:
    Object(ObjectKind kind, D3DPOOL pool, DeviceOwner* device) : ObjectCore(kind, pool, device) {}

    HRESULT QueryInterface(REFIID, void** object) override {
        if (object != nullptr) *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return addRefCore(); }
    ULONG Release() override { return releaseExternal(); }
};

// The implementation behind an interface pointer handed out by this
// stand-in (null for null).
ObjectCore* CoreOf(IUnknown* object);

}  // namespace qfd3d9
