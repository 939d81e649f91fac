// The transform cache: one 64-byte matrix copy per transform state the
// device was given, compared word by word before every set.
#include <cstring>

#include "graphics/core/memory/memory.h"
#include "graphics/d3d9/device/device_state.h"
#include "graphics/d3d9/state/state_cache_internal.h"

namespace {

constexpr uint32_t kMatrixHint = QfMemoryHint(qfMEMHINTOBJECT, qfD3D9MEMOWNER);
constexpr int32_t kMatricesPerBlock = 15;
constexpr int32_t kMatrixAlignment = 16;
// The index D3D9 gives D3DTS_WORLD; the world slot and the identity flag use it.
constexpr int32_t kWorld = 256;

// Built once on first use; stands in for null matrices and for unknown slots.
const D3DMATRIX& Identity() {
    static const D3DMATRIX identity = [] {
        D3DMATRIX m{};
        m._11 = m._22 = m._33 = m._44 = 1.0f;
        return m;
    }();
    return identity;
}

bool Equal(const D3DMATRIX& a, const D3DMATRIX& b) {
    // Word for word: -0.0 and 0.0 differ, as do NaN payloads.
    return std::memcmp(&a, &b, sizeof(D3DMATRIX)) == 0;
}

// Creates the freelist on first need and gives each state its own matrix. It answers null when
// either allocation fails, which leaves the slot unknown.
D3DMATRIX* Slot(int32_t state) {
    QfD3D9TransformCache& c = QfD3D9Caches.transforms;
    if (c.slots[state] == nullptr) {
        if (c.matrices == nullptr) {
            c.matrices = QfFreeListCreate(static_cast<int32_t>(sizeof(D3DMATRIX)), kMatricesPerBlock,
                                          kMatrixAlignment, kMatrixHint);
            if (c.matrices == nullptr) return nullptr;
        }
        c.slots[state] = static_cast<D3DMATRIX*>(QfFreeListEntryAlloc(c.matrices, kMatrixHint));
    }
    return c.slots[state];
}

// Stores and sends; the slot stays unknown when either fails.
int32_t StoreAndSend(int32_t state, const D3DMATRIX& matrix) {
    IDirect3DDevice9* device = QfD3D9Device.device;
    // With no device nothing is sent or stored, so the slot keeps whatever it held.
    if (device == nullptr) return 0;
    // The slot is taken before the send, so a failed allocation still lets the matrix reach the
    // device.
    D3DMATRIX* slot = Slot(state);
    const HRESULT hr = device->SetTransform(static_cast<D3DTRANSFORMSTATETYPE>(state), &matrix);
    if (slot == nullptr || FAILED(hr)) {
        if (slot != nullptr) {
            QfFreeListEntryFree(QfD3D9Caches.transforms.matrices, slot);
            QfD3D9Caches.transforms.slots[state] = nullptr;
        }
        // A matrix that was sent but could not be stored still answers 1; only a refused send
        // answers 0.
        return SUCCEEDED(hr) ? 1 : 0;
    }
    *slot = matrix;
    return 1;
}

}  // namespace

// Returns every matrix to the freelist, which is kept for reuse, so the next set of each transform
// is sent.
void QfD3D9TransformCacheEmpty() {
    QfD3D9TransformCache& c = QfD3D9Caches.transforms;
    for (D3DMATRIX*& slot : c.slots) {
        if (slot != nullptr) QfFreeListEntryFree(c.matrices, slot);
        slot = nullptr;
    }
    // The device's world is not known here (code outside the driver may
    // have changed it), so the world slot stays empty and the next world
    // set of any matrix, the identity included, reaches the device.
    c.worldIsIdentity = 0;
}

void QfD3D9TransformCacheClose() {
    // Emptying first means no slot still points into the freelist being destroyed.
    QfD3D9TransformCacheEmpty();
    QfD3D9TransformCache& c = QfD3D9Caches.transforms;
    if (c.matrices != nullptr) QfFreeListDestroy(c.matrices);
    c.matrices = nullptr;
}

int32_t QfD3D9TransformSet(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) {
    const int32_t s = static_cast<int32_t>(state);
    if (s < 0 || s >= qfD3D9TRANSFORMCOUNT) return 0;
    const D3DMATRIX& wanted = matrix != nullptr ? *matrix : Identity();
    QfD3D9TransformCache& c = QfD3D9Caches.transforms;
    // Compares byte for byte with the stored copy; a miss or an unknown slot sends.
    if (c.slots[s] != nullptr && Equal(*c.slots[s], wanted)) return 1;
    const int32_t result = StoreAndSend(s, wanted);
    // Only a null matrix raises the flag. An explicit identity matrix or a failed send leaves it
    // 0, so QfD3D9WorldTransformSet compares or sends instead of returning on the flag.
    if (s == kWorld) c.worldIsIdentity = (matrix == nullptr && result) ? 1 : 0;
    return result;
}

void QfD3D9TransformGet(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) {
    const int32_t s = static_cast<int32_t>(state);
    if (matrix == nullptr) return;
    const D3DMATRIX* slot =
        (s >= 0 && s < qfD3D9TRANSFORMCOUNT) ? QfD3D9Caches.transforms.slots[s] : nullptr;
    *matrix = slot != nullptr ? *slot : Identity();
}

int32_t QfD3D9WorldTransformSet(const QfMatrix* matrix) {
    QfD3D9TransformCache& c = QfD3D9Caches.transforms;
    // A flagged-identity matrix is not read at all, and while the flag holds, the call returns
    // without comparing.
    if (matrix == nullptr || (matrix->flags & qfMATRIXIDENTITY) != 0) {
        if (c.worldIsIdentity) return 1;
        const int32_t result = StoreAndSend(kWorld, Identity());
        c.worldIsIdentity = result;
        return result;
    }
    // Engine axes become D3D rows: right, up and at fill rows 1 to 3 with a fourth column of 0,
    // and the position fills row 4 with 1.
    D3DMATRIX m;
    m._11 = matrix->right.x; m._12 = matrix->right.y; m._13 = matrix->right.z; m._14 = 0.0f;
    m._21 = matrix->up.x;    m._22 = matrix->up.y;    m._23 = matrix->up.z;    m._24 = 0.0f;
    m._31 = matrix->at.x;    m._32 = matrix->at.y;    m._33 = matrix->at.z;    m._34 = 0.0f;
    m._41 = matrix->pos.x;   m._42 = matrix->pos.y;   m._43 = matrix->pos.z;   m._44 = 1.0f;
    // While the flag holds, the slot holds the identity, so an unflagged matrix is sent even when
    // it equals the identity.
    if (!c.worldIsIdentity && c.slots[kWorld] != nullptr && Equal(*c.slots[kWorld], m)) return 1;
    // Cleared before sending so that a failed send cannot leave the flag claiming identity.
    c.worldIsIdentity = 0;
    return StoreAndSend(kWorld, m);
}
