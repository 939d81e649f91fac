#include "platform/d3d9/raster/raster_workers.h"

#include <emmintrin.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

namespace qfd3d9 {

struct RasterWorkers {
    std::mutex mutex;
    std::condition_variable start, done;
    std::vector<std::thread> threads;
    // Moved under the mutex; read without it by threads that spin.
    std::atomic<unsigned> generation{0};
    // The job's next unclaimed index (low half) and its generation (high
    // half): whichever thread claims an index runs it, the caller included,
    // so a worker that is slow to wake holds nothing up.
    std::atomic<unsigned long long> claim{0};
    // Indices of the current job that have finished.
    std::atomic<int> finished{0};
    bool callerSleeping = false;  // under the mutex
    std::atomic<bool> stop{false};
    int sleeping = 0;  // workers waiting on `start` (under the mutex)
    void (*job)(void*, int) = nullptr;
    void* data = nullptr;
    int count = 0;
    // The caller's SSE control bits (rounding, flush-to-zero,
    // denormals-are-zero): a job runs under the caller's modes on every
    // thread, so a split draw gives the bits of the same draw on one thread.
    unsigned controls = 0;
};

namespace {

// MXCSR's low six bits are sticky exception flags, not modes.
constexpr unsigned kExceptionFlags = 0x3F;

void TakeControls(unsigned controls) {
    const unsigned now = _mm_getcsr();
    if ((now & ~kExceptionFlags) != controls) _mm_setcsr((now & kExceptionFlags) | controls);
}

// How long a worker or the caller spins before it sleeps. A frame's draws
// follow each other within microseconds, and waking a sleeping thread can
// take longer than a draw's whole share (a virtual processor must be woken
// too), so threads stay awake between draws and sleep between frames.
constexpr auto kSpin = std::chrono::microseconds(500);

// Spins until `ready` answers true or kSpin has passed; answers `ready`.
template <class Ready>
bool SpinFor(Ready ready) {
    const auto until = std::chrono::steady_clock::now() + kSpin;
    for (unsigned n = 1;; ++n) {
        if (ready()) return true;
        _mm_pause();
        if ((n & 63) == 0) {
            if (std::chrono::steady_clock::now() > until) return ready();
            // A processor shared with other work passes its turn on.
            std::this_thread::yield();
        }
    }
}

// Claims and runs indices of the job of generation `generation` until none
// is left (or another job has begun); the thread that finishes the last one
// wakes a sleeping caller.
void RunClaimed(RasterWorkers* w, unsigned generation, bool worker) {
    for (;;) {
        unsigned long long c = w->claim.load(std::memory_order_acquire);
        if (static_cast<unsigned>(c >> 32) != generation) return;
        const int index = static_cast<int>(c & 0xFFFFFFFFu);
        if (index >= w->count) return;
        if (!w->claim.compare_exchange_weak(c, c + 1, std::memory_order_acq_rel)) continue;
        if (worker) TakeControls(w->controls);
        w->job(w->data, index);
        if (w->finished.fetch_add(1, std::memory_order_acq_rel) + 1 == w->count && worker) {
            std::lock_guard<std::mutex> lock(w->mutex);
            if (w->callerSleeping) w->done.notify_one();
        }
    }
}

void WorkerLoop(RasterWorkers* w) {
    unsigned seen = 0;
    for (;;) {
        const auto woken = [&] {
            return w->stop.load(std::memory_order_acquire) ||
                   w->generation.load(std::memory_order_acquire) != seen;
        };
        if (!SpinFor(woken)) {
            std::unique_lock<std::mutex> lock(w->mutex);
            ++w->sleeping;
            w->start.wait(lock, woken);
            --w->sleeping;
        }
        if (w->stop.load(std::memory_order_acquire)) return;
        seen = w->generation.load(std::memory_order_acquire);
        RunClaimed(w, seen, true);
    }
}

}  // namespace

RasterWorkers* RasterWorkersCreate(int threads) {
    auto* w = new RasterWorkers;
    for (int i = 1; i < threads; ++i) w->threads.emplace_back(WorkerLoop, w);
    return w;
}

void RasterWorkersDestroy(RasterWorkers* w) {
    if (w == nullptr) return;
    {
        std::lock_guard<std::mutex> lock(w->mutex);
        w->stop.store(true, std::memory_order_release);
    }
    w->start.notify_all();
    for (std::thread& t : w->threads) t.join();
    delete w;
}

int RasterWorkersCount(const RasterWorkers* w) { return static_cast<int>(w->threads.size()) + 1; }

void RasterWorkersRun(RasterWorkers* w, int count, void (*job)(void*, int), void* data) {
    if (count <= 1 || w->threads.empty()) {
        for (int i = 0; i < count; ++i) job(data, i);
        return;
    }
    bool wake;
    unsigned generation;
    {
        std::lock_guard<std::mutex> lock(w->mutex);
        w->job = job;
        w->data = data;
        w->count = count;
        w->controls = _mm_getcsr() & ~kExceptionFlags;
        w->finished.store(0, std::memory_order_relaxed);
        generation = w->generation.load(std::memory_order_relaxed) + 1;
        w->claim.store(static_cast<unsigned long long>(generation) << 32, std::memory_order_release);
        w->generation.store(generation, std::memory_order_release);
        wake = w->sleeping > 0;
    }
    if (wake) w->start.notify_all();
    // The caller claims indices too: those no worker has taken yet run here.
    RunClaimed(w, generation, false);
    // Left: indices other threads are running.
    const auto finished = [&] { return w->finished.load(std::memory_order_acquire) == count; };
    if (!SpinFor(finished)) {
        std::unique_lock<std::mutex> lock(w->mutex);
        w->callerSleeping = true;
        w->done.wait(lock, finished);
        w->callerSleeping = false;
    }
}

int RasterThreadsDefault() {
    if (const char* env = std::getenv("QF_D3D9_RASTER_THREADS")) {
        const int n = std::atoi(env);
        if (n >= 1) return std::min(n, 64);
    }
    return RasterThreadsAllowed();
}

int RasterThreadsAllowed() {
    // The processors this process may run on (taskset, a container's CPU
    // set), not the machine's: more threads than those only take turns.
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int allowed = CPU_COUNT(&set);
        if (allowed >= 1) return std::min(allowed, 64);
    }
    const unsigned cores = std::thread::hardware_concurrency();
    return cores == 0 ? 1 : static_cast<int>(std::min(cores, 64u));
}

}  // namespace qfd3d9
