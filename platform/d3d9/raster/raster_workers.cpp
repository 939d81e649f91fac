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
    // The round's generation, its index count and its next unclaimed index
    // in one word (see Claim): whichever thread claims an index runs it, the
    // caller included, so a worker that is slow to wake holds nothing up.
    // The count travels with the generation because a worker still holding
    // the last round's word must never pair it with the next round's count:
    // it would claim an index past the end, run it with the next round's
    // job, and count a finish the caller never waits for.
    std::atomic<unsigned long long> claim{0};
    // Indices of the current round that have finished.
    std::atomic<int> finished{0};
    bool callerSleeping = false;  // under the mutex
    std::atomic<bool> stop{false};
    int sleeping = 0;  // workers waiting on `start` (under the mutex)
    // Written under the mutex before the round's claim word is published,
    // read only by a thread that has claimed one of the round's indices
    // (the round cannot end before that index finishes).
    void (*job)(void*, int) = nullptr;
    void* data = nullptr;
    int first = 0;  // the job index of the round's index 0
    // The caller's SSE control bits (rounding, flush-to-zero,
    // denormals-are-zero): a job runs under the caller's modes on every
    // thread, so a split draw gives the bits of the same draw on one thread.
    unsigned controls = 0;
};

namespace {

// The claim word: generation in the high half, then the round's count and
// its next index, 16 bits each. Larger jobs run in rounds of kRoundIndices.
constexpr int kRoundIndices = 0xFFFF;

unsigned long long Claim(unsigned generation, int count, int next) {
    return static_cast<unsigned long long>(generation) << 32 | static_cast<unsigned long long>(count) << 16 |
           static_cast<unsigned long long>(next);
}
unsigned ClaimGeneration(unsigned long long c) { return static_cast<unsigned>(c >> 32); }
int ClaimCount(unsigned long long c) { return static_cast<int>((c >> 16) & 0xFFFFu); }
int ClaimNext(unsigned long long c) { return static_cast<int>(c & 0xFFFFu); }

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

// Claims and runs indices of the round of generation `generation` until
// none is left (or another round has begun); the thread that finishes the
// last one wakes a sleeping caller.
void RunClaimed(RasterWorkers* w, unsigned generation, bool worker) {
    for (;;) {
        unsigned long long c = w->claim.load(std::memory_order_acquire);
        if (ClaimGeneration(c) != generation) return;
        const int index = ClaimNext(c), count = ClaimCount(c);
        if (index >= count) return;
        if (!w->claim.compare_exchange_weak(c, c + 1, std::memory_order_acq_rel)) continue;
        if (worker) TakeControls(w->controls);
        w->job(w->data, w->first + index);
        if (w->finished.fetch_add(1, std::memory_order_acq_rel) + 1 == count && worker) {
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

int RasterWorkersSleeping(RasterWorkers* w) {
    std::lock_guard<std::mutex> lock(w->mutex);
    return w->sleeping;
}

namespace {

// One round: job indices first .. first + count - 1, count at most
// kRoundIndices.
void RunRound(RasterWorkers* w, int first, int count, void (*job)(void*, int), void* data) {
    bool wake;
    unsigned generation;
    {
        std::lock_guard<std::mutex> lock(w->mutex);
        w->job = job;
        w->data = data;
        w->first = first;
        w->controls = _mm_getcsr() & ~kExceptionFlags;
        w->finished.store(0, std::memory_order_relaxed);
        generation = w->generation.load(std::memory_order_relaxed) + 1;
        w->claim.store(Claim(generation, count, 0), std::memory_order_release);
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

}  // namespace

void RasterWorkersRun(RasterWorkers* w, int count, void (*job)(void*, int), void* data) {
    if (count <= 1 || w->threads.empty()) {
        for (int i = 0; i < count; ++i) job(data, i);
        return;
    }
    for (int first = 0; first < count;) {
        const int round = std::min(count - first, kRoundIndices);
        RunRound(w, first, round, job, data);
        first += round;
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
