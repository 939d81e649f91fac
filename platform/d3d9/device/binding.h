// platform/d3d9/device/ holds the Direct3D object and the device, its state,
// bindings, draws and surface operations.
//
// An object bound to the device: binding holds a reference, as Direct3D 9
// does, counted as the device's own. A texture level bound as a target keeps
// its whole texture alive.
#pragma once

#include "platform/d3d9/resources/object.h"

namespace qfd3d9 {

template <class Interface>
class Binding {
public:
    Binding() = default;
    Binding(const Binding&) = delete;
    Binding& operator=(const Binding&) = delete;
    ~Binding() { set(nullptr); }

    Interface* get() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }
    void set(Interface* object) {
        if (object == object_) return;
        if (object != nullptr) CoreOf(object)->referenceHolder()->addDeviceRef();
        Interface* old = object_;
        object_ = object;
        if (old != nullptr) CoreOf(old)->referenceHolder()->releaseDeviceRef();
    }
    // Hands out a reference for a Get* method.
    Interface* share() const {
        if (object_ != nullptr) object_->AddRef();
        return object_;
    }

private:
    Interface* object_ = nullptr;
};

}  // namespace qfd3d9
