// The deferred render-state and texture-stage caches and the immediate
// sampler cache.
#include <cstring>

#include "graphics/d3d9/device/device_state.h"
#include "graphics/d3d9/state/state_cache_internal.h"

// The one shared record that each state file of the driver reads and writes; as a global it starts
// zeroed until QfD3D9DeferredCacheEmpty marks its values unknown.
QfD3D9StateCaches QfD3D9Caches;

namespace {

// Keeps indices inside the cache arrays: setters drop states outside 0 to 209, and the getter
// reads them as 0.
bool RenderStateValid(int32_t state) { return state >= 0 && state < qfD3D9RENDERSTATECOUNT; }

bool StageStateValid(DWORD stage, int32_t type) {
    return stage < static_cast<DWORD>(qfD3D9STAGECOUNT) && type >= 0 &&
           type < qfD3D9STAGESTATECOUNT;
}

}  // namespace

void QfD3D9DeferredCacheEmpty() {
    QfD3D9DeferredCache& c = QfD3D9Caches.deferred;
    // Clears every known and queued flag and both queue lengths; the loops below then mark each
    // value unknown, so the next set of every state is queued.
    std::memset(&c, 0, sizeof(c));
    for (DWORD& v : c.wanted) v = qfD3D9UNKNOWN;
    for (DWORD& v : c.sent) v = qfD3D9UNKNOWN;
    for (auto& stage : c.stageWanted) {
        for (DWORD& v : stage) v = qfD3D9UNKNOWN;
    }
    for (auto& stage : c.stageSent) {
        for (DWORD& v : stage) v = qfD3D9UNKNOWN;
    }
    for (auto& sampler : c.sampler) {
        for (DWORD& v : sampler) v = qfD3D9UNKNOWN;
    }
}

void QfD3D9RenderStateSet(D3DRENDERSTATETYPE state, DWORD value) {
    const int32_t s = static_cast<int32_t>(state);
    if (!RenderStateValid(s)) return;
    QfD3D9DeferredCache& c = QfD3D9Caches.deferred;
    // An unknown state is queued even when the value matches, so that it
    // reaches the device whatever it is.
    if (c.wanted[s] == value && (c.sentKnown[s] || c.queued[s])) return;
    c.wanted[s] = value;
    // The queued flag keeps each state in the queue at most once, so queueLength stays within
    // qfD3D9RENDERSTATECOUNT; later sets before the flush only change wanted.
    if (!c.queued[s]) {
        c.queued[s] = 1;
        c.queue[c.queueLength++] = s;
    }
}

// Answers the wanted value, sets not yet flushed included, which is qfD3D9UNKNOWN for a state not
// set since the cache was emptied.
void QfD3D9RenderStateGet(D3DRENDERSTATETYPE state, DWORD* value) {
    const int32_t s = static_cast<int32_t>(state);
    if (value == nullptr) return;
    *value = RenderStateValid(s) ? QfD3D9Caches.deferred.wanted[s] : 0;
}

void QfD3D9TextureStageStateSet(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) {
    const int32_t t = static_cast<int32_t>(type);
    if (!StageStateValid(stage, t)) return;
    QfD3D9DeferredCache& c = QfD3D9Caches.deferred;
    if (c.stageWanted[stage][t] == value && (c.stageSentKnown[stage][t] || c.stageQueued[stage][t])) {
        return;
    }
    c.stageWanted[stage][t] = value;
    if (!c.stageQueued[stage][t]) {
        c.stageQueued[stage][t] = 1;
        // Puts the stage in the high byte: stage 3 with type 5 becomes 0x0305; stages below 8 and
        // types below 33 fit in 16 bits.
        c.stageQueue[c.stageQueueLength++] = static_cast<uint16_t>(stage << 8 | static_cast<DWORD>(t));
    }
}

// Sets only change wanted, so this must run before drawing; each queued state is sent once with
// its latest value.
void QfD3D9RenderStateFlush() {
    QfD3D9DeferredCache& c = QfD3D9Caches.deferred;
    IDirect3DDevice9* device = QfD3D9Device.device;
    for (int32_t i = 0; i < c.queueLength; ++i) {
        const int32_t s = c.queue[i];
        c.queued[s] = 0;
        // A state changed and then set back before the flush is dropped here, because its wanted
        // value again equals what the device was last sent.
        if (c.sentKnown[s] && c.wanted[s] == c.sent[s]) continue;
        c.sent[s] = c.wanted[s];
        c.sentKnown[s] = 1;
        // Results of deferred sends are not checked.
        if (device != nullptr) device->SetRenderState(static_cast<D3DRENDERSTATETYPE>(s), c.sent[s]);
    }
    c.queueLength = 0;
    for (int32_t i = 0; i < c.stageQueueLength; ++i) {
        const DWORD stage = c.stageQueue[i] >> 8;
        const int32_t t = c.stageQueue[i] & 0xFF;
        c.stageQueued[stage][t] = 0;
        if (c.stageSentKnown[stage][t] && c.stageWanted[stage][t] == c.stageSent[stage][t]) continue;
        c.stageSent[stage][t] = c.stageWanted[stage][t];
        c.stageSentKnown[stage][t] = 1;
        if (device != nullptr) {
            device->SetTextureStageState(stage, static_cast<D3DTEXTURESTAGESTATETYPE>(t),
                                         c.stageSent[stage][t]);
        }
    }
    c.stageQueueLength = 0;
}

// Unlike render and stage states, samplers reach the device at once and report failure.
int32_t QfD3D9SamplerStateSet(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) {
    const int32_t t = static_cast<int32_t>(type);
    if (sampler >= static_cast<DWORD>(qfD3D9STAGECOUNT) || t < 0 || t >= qfD3D9SAMPLERSTATECOUNT) {
        return 0;
    }
    QfD3D9DeferredCache& c = QfD3D9Caches.deferred;
    if (c.samplerKnown[sampler][t] && c.sampler[sampler][t] == value) return 1;
    IDirect3DDevice9* device = QfD3D9Device.device;
    // With no device the cache is left as it was and the call answers 0.
    if (device == nullptr) return 0;
    if (FAILED(device->SetSamplerState(sampler, type, value))) {
        // A refused value leaves the device's state unknown, so the next set of any value is tried
        // again.
        c.samplerKnown[sampler][t] = 0;
        return 0;
    }
    c.sampler[sampler][t] = value;
    c.samplerKnown[sampler][t] = 1;
    return 1;
}
