/*
 * Holds a buffer's bytes and its lock count, shared by vertex and index buffers, whose public
 * Lock, Unlock and GetDesc first pass through enter and then reach the store. Buffers in the
 * default pool charge their length to the device's video memory on construction and give it back
 * in finalRelease. In strict mode, a discarding lock of a dynamic buffer fills every byte with the
 * poison and marks each 4-byte word undefined. A read-only lock over a still-marked word is
 * reported, and the last unlock unmarks each word that no longer holds the poison.
 */
#include "platform/d3d9/resources/buffer.h"

#include <cstring>

#include "platform/d3d9/diagnostics/strict_mode.h"

namespace qfd3d9 {

BufferStore::BufferStore(const BufferDesc& desc) : desc_(desc), bytes_(desc.length) {}

void BufferStore::releaseStorage() {
    bytes_.clear();
    bytes_.shrink_to_fit();
    undefinedWords_.clear();
}

// True when any 4-byte word touched by the range is still marked: offset 6 and size 4 cover bytes
// 6..9, so words 1 and 2 are checked. Words past the end of the marks count as defined.
bool BufferStore::undefined(std::size_t offset, std::size_t size) const {
    if (undefinedWords_.empty() || size == 0) return false;
    for (std::size_t word = offset / 4; word <= (offset + size - 1) / 4 && word < undefinedWords_.size();
         ++word) {
        if (undefinedWords_[word]) return true;
    }
    return false;
}

HRESULT BufferStore::lock(const char* owner, UINT offset, UINT size, void** data, DWORD flags) {
    if (data == nullptr) return D3DERR_INVALIDCALL;
    if (offset > desc_.length) return D3DERR_INVALIDCALL;
    // Taken only after the offset check, so the subtraction cannot wrap: length 100 and offset 40
    // give size 60.
    if (size == 0) size = desc_.length - offset;  // 0 locks to the end
    // Widened so that offset + size cannot wrap around in UINT and slip past the check.
    if (static_cast<std::size_t>(offset) + size > desc_.length) return D3DERR_INVALIDCALL;
    if ((flags & D3DLOCK_DISCARD) && (flags & (D3DLOCK_NOOVERWRITE | D3DLOCK_READONLY))) {
        return D3DERR_INVALIDCALL;
    }
    // DISCARD and NOOVERWRITE mean something only for dynamic buffers; on
    // others they are ignored, as the runtime does.
    const bool dynamic = (desc_.usage & D3DUSAGE_DYNAMIC) != 0;
    // The poison covers the whole buffer, not only the locked range, since a discard leaves all
    // earlier contents undefined.
    if ((flags & D3DLOCK_DISCARD) && dynamic && StrictMode()) {
        std::memset(bytes_.data(), kDiscardPoison, bytes_.size());
        undefinedWords_.assign((bytes_.size() + 3) / 4, true);
    }
    if ((flags & D3DLOCK_READONLY) && StrictMode() && undefined(offset, size)) {
        StrictReport(std::string(owner) + " read of discarded contents");
    }
    // Nested locks count up; only the matching last unlock runs the poison scan.
    ++lockCount_;
    *data = bytes_.data() + offset;
    return D3D_OK;
}

HRESULT BufferStore::unlock() {
    if (lockCount_ == 0) return D3DERR_INVALIDCALL;
    --lockCount_;
    if (lockCount_ == 0 && !undefinedWords_.empty()) {
        // Words that no longer hold the poison were written.
        static const BYTE poison[4] = {kDiscardPoison, kDiscardPoison, kDiscardPoison, kDiscardPoison};
        bool any = false;
        for (std::size_t word = 0; word < undefinedWords_.size(); ++word) {
            if (!undefinedWords_[word]) continue;
            const std::size_t at = word * 4;
            // The last word can be shorter than 4 bytes when the length is not a multiple of 4.
            const std::size_t n = std::min<std::size_t>(4, bytes_.size() - at);
            undefinedWords_[word] = std::memcmp(bytes_.data() + at, poison, n) == 0;
            any = any || undefinedWords_[word];
        }
        // With no marks left, undefined() returns at once and the unlock skips the scan.
        if (!any) undefinedWords_.clear();
    }
    return D3D_OK;
}

VertexBuffer::VertexBuffer(Device* device, const BufferDesc& desc)
    : Resource(ObjectKind::VertexBuffer, desc.pool, device, true, D3DRTYPE_VERTEXBUFFER),
      BufferStore(desc) {
    // finalRelease subtracts the same length, so the device's total balances over the buffer's
    // life.
    if (desc.pool == D3DPOOL_DEFAULT) DeviceVideoMemoryUse(device, desc.length);
}

void VertexBuffer::finalRelease() {
    if (desc().pool == D3DPOOL_DEFAULT) DeviceVideoMemoryUse(device(), -static_cast<long long>(desc().length));
    releaseStorage();
}

HRESULT VertexBuffer::Lock(UINT offset, UINT size, void** data, DWORD flags) {
    HRESULT hr = D3D_OK;
    if (!enter("IDirect3DVertexBuffer9::Lock", &hr, offset, size, flags)) return hr;
    return lock("IDirect3DVertexBuffer9::Lock", offset, size, data, flags);
}

HRESULT VertexBuffer::Unlock() {
    HRESULT hr = D3D_OK;
    if (!enter("IDirect3DVertexBuffer9::Unlock", &hr)) return hr;
    return unlock();
}

HRESULT VertexBuffer::GetDesc(D3DVERTEXBUFFER_DESC* out) {
    HRESULT hr = D3D_OK;
    if (!enter("IDirect3DVertexBuffer9::GetDesc", &hr)) return hr;
    if (out == nullptr) return D3DERR_INVALIDCALL;
    *out = D3DVERTEXBUFFER_DESC{D3DFMT_VERTEXDATA, D3DRTYPE_VERTEXBUFFER, desc().usage, desc().pool,
                                desc().length, desc().fvf};
    return D3D_OK;
}

IndexBuffer::IndexBuffer(Device* device, const BufferDesc& desc)
    : Resource(ObjectKind::IndexBuffer, desc.pool, device, true, D3DRTYPE_INDEXBUFFER),
      BufferStore(desc) {
    if (desc.pool == D3DPOOL_DEFAULT) DeviceVideoMemoryUse(device, desc.length);
}

void IndexBuffer::finalRelease() {
    if (desc().pool == D3DPOOL_DEFAULT) DeviceVideoMemoryUse(device(), -static_cast<long long>(desc().length));
    releaseStorage();
}

HRESULT IndexBuffer::Lock(UINT offset, UINT size, void** data, DWORD flags) {
    HRESULT hr = D3D_OK;
    if (!enter("IDirect3DIndexBuffer9::Lock", &hr, offset, size, flags)) return hr;
    return lock("IDirect3DIndexBuffer9::Lock", offset, size, data, flags);
}

HRESULT IndexBuffer::Unlock() {
    HRESULT hr = D3D_OK;
    if (!enter("IDirect3DIndexBuffer9::Unlock", &hr)) return hr;
    return unlock();
}

HRESULT IndexBuffer::GetDesc(D3DINDEXBUFFER_DESC* out) {
    HRESULT hr = D3D_OK;
    if (!enter("IDirect3DIndexBuffer9::GetDesc", &hr)) return hr;
    if (out == nullptr) return D3DERR_INVALIDCALL;
    *out = D3DINDEXBUFFER_DESC{desc().format, D3DRTYPE_INDEXBUFFER, desc().usage, desc().pool,
                               desc().length};
    return D3D_OK;
}

UINT IndexBuffer::index(UINT i) const {
    const BYTE* p = data() + static_cast<std::size_t>(i) * indexSize();
    // Assembled little-endian from bytes; 16-bit indices read two bytes and 32-bit ones four.
    UINT v = p[0] | (p[1] << 8);
    if (indexSize() == 4) v |= (static_cast<UINT>(p[2]) << 16) | (static_cast<UINT>(p[3]) << 24);
    return v;
}

VertexBuffer* AsVertexBuffer(IDirect3DVertexBuffer9* buffer) {
    // The cast yields null for an interface these classes do not implement, as well as for a null
    // one.
    return buffer == nullptr ? nullptr : dynamic_cast<VertexBuffer*>(buffer);
}

IndexBuffer* AsIndexBuffer(IDirect3DIndexBuffer9* buffer) {
    return buffer == nullptr ? nullptr : dynamic_cast<IndexBuffer*>(buffer);
}

}  // namespace qfd3d9
