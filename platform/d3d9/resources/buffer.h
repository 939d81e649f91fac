// platform/d3d9/resources/ holds buffers, surfaces, textures, reference-
// counted objects and formats.
//
// Vertex and index buffers: bytes in memory with the lock rules of their
// usage. Locks always give the real contents, write-only or not. In strict
// mode a discarding lock poisons the old contents, and reading bytes that
// were never rewritten since is reported.
#pragma once

#include <vector>

#include "platform/d3d9/resources/resource.h"

namespace qfd3d9 {

struct BufferDesc {
    UINT length = 0;
    DWORD usage = 0;
    D3DPOOL pool = D3DPOOL_MANAGED;
    DWORD fvf = 0;                       // vertex buffers
    D3DFORMAT format = D3DFMT_VERTEXDATA;  // index buffers: INDEX16 or INDEX32
};

// Lock and storage rules shared by both kinds of buffer.
class BufferStore {
public:
    explicit BufferStore(const BufferDesc& desc);

    const BufferDesc& desc() const { return desc_; }
    const BYTE* data() const { return bytes_.data(); }
    bool locked() const { return lockCount_ > 0; }
    // Whether [offset, offset + size) holds bytes poisoned by a discard and
    // not written since (strict mode only; always false otherwise).
    bool undefined(std::size_t offset, std::size_t size) const;
    void releaseStorage();

protected:
    HRESULT lock(const char* owner, UINT offset, UINT size, void** data, DWORD flags);
    HRESULT unlock();

private:
    BufferDesc desc_;
    std::vector<BYTE> bytes_;
    std::vector<bool> undefinedWords_;  // per 4 bytes, strict mode only
    int lockCount_ = 0;
};

class VertexBuffer : public Resource<IDirect3DVertexBuffer9>, public BufferStore {
public:
    VertexBuffer(Device* device, const BufferDesc& desc);
    HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags) override;
    HRESULT Unlock() override;
    HRESULT GetDesc(D3DVERTEXBUFFER_DESC* desc) override;

protected:
    void finalRelease() override;
};

class IndexBuffer : public Resource<IDirect3DIndexBuffer9>, public BufferStore {
public:
    IndexBuffer(Device* device, const BufferDesc& desc);
    HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags) override;
    HRESULT Unlock() override;
    HRESULT GetDesc(D3DINDEXBUFFER_DESC* desc) override;
    UINT indexSize() const { return desc().format == D3DFMT_INDEX32 ? 4 : 2; }
    UINT index(UINT i) const;

protected:
    void finalRelease() override;
};

VertexBuffer* AsVertexBuffer(IDirect3DVertexBuffer9* buffer);
IndexBuffer* AsIndexBuffer(IDirect3DIndexBuffer9* buffer);

}  // namespace qfd3d9
