// platform/d3d9/resources/ holds buffers, surfaces, textures, reference-
// counted objects and formats.
//
// What every resource shares: the device that made it, its priority and
// its type.
#pragma once

#include "platform/d3d9/resources/object.h"

namespace qfd3d9 {

class Device;

// The device as its interface, and as the owner its children report to.
IDirect3DDevice9* DeviceInterface(Device* device);
DeviceOwner* DeviceAsOwner(Device* device);
// Default-pool memory in use changes by `bytes`.
void DeviceVideoMemoryUse(Device* device, long long bytes);

template <class Interface>
class Resource : public Object<Interface> {
public:
    // `counted` objects are children of the device; parts of another object
    // (texture levels) are not.
    Resource(ObjectKind kind, D3DPOOL pool, Device* device, bool counted, D3DRESOURCETYPE type)
        : Object<Interface>(kind, pool, counted ? DeviceAsOwner(device) : nullptr),
          device_(device), type_(type) {}

    HRESULT GetDevice(IDirect3DDevice9** out) override {
        HRESULT hr = D3D_OK;
        if (!this->enter("IDirect3DResource9::GetDevice", &hr)) return hr;
        if (out == nullptr) return D3DERR_INVALIDCALL;
        *out = DeviceInterface(device_);
        (*out)->AddRef();
        return D3D_OK;
    }
    DWORD SetPriority(DWORD priority) override {
        const DWORD old = priority_;
        if (this->pool() == D3DPOOL_MANAGED) priority_ = priority;
        return old;
    }
    DWORD GetPriority() override { return priority_; }
    void PreLoad() override {}
    D3DRESOURCETYPE GetType() override { return type_; }

    Device* device() const { return device_; }

private:
    Device* device_;
    D3DRESOURCETYPE type_;
    DWORD priority_ = 0;
};

}  // namespace qfd3d9
