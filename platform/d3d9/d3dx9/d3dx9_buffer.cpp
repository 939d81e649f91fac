/*
 * ID3DXBuffer is a reference-counted Object that holds a fixed-size vector of zeroed bytes.
 * D3DXCreateBuffer allocates it with one reference for the caller, and finalRelease frees the
 * bytes.
 */
#include <vector>

#include "platform/d3d9/d3dx9.h"
#include "platform/d3d9/resources/object.h"

namespace qfd3d9 {
namespace {

class Buffer : public Object<ID3DXBuffer> {
public:
    explicit Buffer(DWORD size) : Object(ObjectKind::Buffer, D3DPOOL_DEFAULT, nullptr), bytes_(size) {}
    void* GetBufferPointer() override {
        if (!enterPlain("ID3DXBuffer::GetBufferPointer")) return nullptr;
        // A zero-size buffer reports a null pointer instead of a pointer to empty storage.
        return bytes_.empty() ? nullptr : bytes_.data();
    }
    DWORD GetBufferSize() override {
        if (!enterPlain("ID3DXBuffer::GetBufferSize")) return 0;
        return static_cast<DWORD>(bytes_.size());
    }

protected:
    void finalRelease() override {
        bytes_.clear();
        bytes_.shrink_to_fit();
    }

private:
    std::vector<BYTE> bytes_;
};

}  // namespace
}  // namespace qfd3d9

HRESULT D3DXCreateBuffer(DWORD size, ID3DXBuffer** buffer) {
    if (buffer == nullptr) return D3DERR_INVALIDCALL;
    HRESULT injected;
    // A fault queued for this call is returned before anything is allocated, and *buffer is left
    // untouched.
    if (qfd3d9::FaultTake("D3DXCreateBuffer", &injected)) return injected;
    *buffer = new qfd3d9::Buffer(size);
    return D3D_OK;
}
