// The rasteriser's worker pool: every index of a job runs once per call and
// its writes are seen when the call returns (also when a call of many indices
// follows one of few at once, workers still busy), workers that spin between calls
// go to sleep soon after, and pools made and destroyed in quick succession,
// while their workers still spin, neither hang nor leak.
#include <gtest/gtest.h>

#include <sched.h>
#include <stdlib.h>
#include <time.h>
#include <xmmintrin.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/d3d9/device/device.h"
#include "platform/d3d9/raster/raster_workers.h"
#include "tests/platform/d3d9/d3d9_raster_fixture.h"

namespace {

struct Counts {
    std::vector<int> runs;  // per index, written by that index's thread only
    std::atomic<int> calls{0};
};

void CountIndex(void* data, int index) {
    auto* c = static_cast<Counts*>(data);
    ++c->runs[static_cast<std::size_t>(index)];
    c->calls.fetch_add(1, std::memory_order_relaxed);
}

double ProcessCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

TEST(D3D9RasterWorkers, EveryIndexRunsOncePerCallAndIsSeenWhenTheCallReturns) {
    qfd3d9::RasterWorkers* w = qfd3d9::RasterWorkersCreate(4);
    ASSERT_EQ(qfd3d9::RasterWorkersCount(w), 4);
    Counts c;
    c.runs.assign(4, 0);
    for (int call = 1; call <= 2000; ++call) {
        // Fewer indices than threads too: the idle workers still finish.
        const int count = call % 5 == 0 ? 2 : 4;
        const std::vector<int> before = c.runs;
        qfd3d9::RasterWorkersRun(w, count, CountIndex, &c);
        for (int i = 0; i < 4; ++i) ASSERT_EQ(c.runs[i], before[i] + (i < count ? 1 : 0)) << call << " " << i;
        // Now and then long enough between calls for the workers to sleep.
        if (call % 500 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    qfd3d9::RasterWorkersDestroy(w);
}

// A call of many indices straight after one of few, again and again: a
// worker still looking at the few-index call when the next one is published
// must neither claim an index of it past the few (running an index twice and
// counting a finish the caller never waits for, so that the caller sleeps
// for good) nor miss one. The calls run on a thread of their own, so a
// caller that never wakes fails the test instead of hanging it.
struct AlternatingCalls {
    int threads, few, many, calls;
    qfd3d9::RasterWorkers* workers = nullptr;
    std::vector<int> runs;  // per index, written by that index's thread only
    std::atomic<int> returned{0};
    std::atomic<bool> done{false};
    std::string fault;  // written before `done`
};

void RunAlternatingCalls(const std::shared_ptr<AlternatingCalls>& a) {
    std::vector<int> expected(a->runs.size(), 0);
    for (int call = 1; call <= a->calls && a->fault.empty(); ++call) {
        const int count = call % 2 == 0 ? a->few : a->many;
        qfd3d9::RasterWorkersRun(
            a->workers, count, [](void* data, int index) { ++static_cast<AlternatingCalls*>(data)->runs[index]; },
            a.get());
        for (int i = 0; i < count; ++i) ++expected[static_cast<std::size_t>(i)];
        for (std::size_t i = 0; i < expected.size() && a->fault.empty(); ++i) {
            if (a->runs[i] != expected[i]) {
                a->fault = "call " + std::to_string(call) + " of " + std::to_string(count) + ": index " +
                           std::to_string(i) + " has run " + std::to_string(a->runs[i]) + " times, not " +
                           std::to_string(expected[i]);
            }
        }
        a->returned.store(call, std::memory_order_release);
    }
    a->done.store(true, std::memory_order_release);
}

TEST(D3D9RasterWorkers, ACallOfManyIndicesStraightAfterOneOfFewRunsEachOnceAndReturns) {
    struct Case {
        int threads, few, many, calls;
    };
    // More indices than threads too, and more threads than this machine
    // may have processors.
    for (const Case k : {Case{3, 2, 3, 20000}, Case{8, 2, 8, 20000}, Case{4, 2, 40, 5000}}) {
        auto a = std::make_shared<AlternatingCalls>();
        a->threads = k.threads, a->few = k.few, a->many = k.many, a->calls = k.calls;
        a->workers = qfd3d9::RasterWorkersCreate(k.threads);
        a->runs.assign(static_cast<std::size_t>(k.many), 0);
        std::thread caller(RunAlternatingCalls, a);
        // A call takes microseconds; none returning for seconds is a caller
        // asleep with nobody left to wake it.
        int last = -1;
        auto progressed = std::chrono::steady_clock::now();
        while (!a->done.load(std::memory_order_acquire)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            const int now = a->returned.load(std::memory_order_acquire);
            if (now != last) last = now, progressed = std::chrono::steady_clock::now();
            if (std::chrono::steady_clock::now() - progressed > std::chrono::seconds(10)) break;
        }
        if (!a->done.load(std::memory_order_acquire)) {
            // The pool is stuck: leave it and its caller behind.
            caller.detach();
            FAIL() << k.threads << " threads: call " << last + 1 << " of " << (last % 2 == 0 ? k.many : k.few)
                   << " indices never returned";
        }
        caller.join();
        EXPECT_EQ(a->fault, "") << k.threads << " threads";
        EXPECT_EQ(a->returned.load(), k.calls);
        qfd3d9::RasterWorkersDestroy(a->workers);
    }
}

// A job of more indices than one handing-out round holds (65535) runs in
// several rounds: still every index once, none past the end.
TEST(D3D9RasterWorkers, AJobOfMoreIndicesThanARoundHoldsRunsEachOnce) {
    qfd3d9::RasterWorkers* w = qfd3d9::RasterWorkersCreate(3);
    for (const int count : {65535, 65536, 2 * 65535 + 7}) {
        std::vector<unsigned char> runs(static_cast<std::size_t>(count) + 1, 0);
        qfd3d9::RasterWorkersRun(
            w, count, [](void* data, int index) { ++(*static_cast<std::vector<unsigned char>*>(data))[index]; },
            &runs);
        EXPECT_EQ(std::count(runs.begin(), runs.end() - 1, 1), count) << count;
        EXPECT_EQ(runs.back(), 0) << count;
    }
    qfd3d9::RasterWorkersDestroy(w);
}

struct Modes {
    std::vector<unsigned> controls;  // per index: MXCSR without its flags
    std::vector<float> tiny;         // per index: a product below the normal range
    volatile float a = 1e-30f, b = 1e-10f;
};

void RecordModes(void* data, int index) {
    auto* m = static_cast<Modes*>(data);
    m->controls[static_cast<std::size_t>(index)] = _mm_getcsr() & ~0x3Fu;
    m->tiny[static_cast<std::size_t>(index)] = m->a * m->b;
}

// The device's owner may flush denormals to zero or round otherwise on its
// own thread; a split draw must compute as that thread does, on every worker,
// and a worker must drop a mode the caller has dropped since.
TEST(D3D9RasterWorkers, JobsRunUnderTheCallersFloatingPointModes) {
    struct Restore {
        unsigned saved = _mm_getcsr();
        ~Restore() { _mm_setcsr(saved); }
    } restore;
    qfd3d9::RasterWorkers* w = qfd3d9::RasterWorkersCreate(4);
    Modes m;
    m.controls.assign(4, 0);
    m.tiny.assign(4, -1.0f);
    const unsigned plain = restore.saved & ~0x3Fu;
    const unsigned flushing = (plain & ~_MM_ROUND_MASK) | _MM_FLUSH_ZERO_ON | 0x0040u /* DAZ */ | _MM_ROUND_TOWARD_ZERO;
    for (const unsigned modes : {flushing, plain, flushing}) {
        _mm_setcsr((_mm_getcsr() & 0x3Fu) | modes);
        qfd3d9::RasterWorkersRun(w, 4, RecordModes, &m);
        _mm_setcsr(restore.saved);
        const bool flushes = modes == flushing;
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(m.controls[static_cast<std::size_t>(i)], modes) << "index " << i;
            EXPECT_EQ(m.tiny[static_cast<std::size_t>(i)] == 0.0f, flushes) << "index " << i;
        }
    }
    qfd3d9::RasterWorkersDestroy(w);
}

TEST(D3D9RasterWorkers, SpinningWorkersSleepSoonAfterACall) {
    qfd3d9::RasterWorkers* w = qfd3d9::RasterWorkersCreate(4);
    Counts c;
    c.runs.assign(4, 0);
    // A first call, then a pause long enough for the workers to sleep.
    qfd3d9::RasterWorkersRun(w, 4, CountIndex, &c);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Each of the three workers spins about half a millisecond after a call
    // before it sleeps: a call and the pause after it cost a few
    // milliseconds of processor time (on a machine busy with other work up
    // to about 11, its wake-ups included), far below the 0.05 s one worker
    // spinning through the pause would cost.
    const double spin0 = ProcessCpuSeconds();
    qfd3d9::RasterWorkersRun(w, 4, CountIndex, &c);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const double spin = ProcessCpuSeconds() - spin0;
    EXPECT_LT(spin, 0.025);
    // By then every worker sleeps: on a loaded machine a spinning thread
    // may get too little of a processor for the times above to show it.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (qfd3d9::RasterWorkersSleeping(w) < 3 && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(qfd3d9::RasterWorkersSleeping(w), 3);
    // Then an idle stretch costs the process next to no processor time.
    const double cpu0 = ProcessCpuSeconds();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const double idle = ProcessCpuSeconds() - cpu0;
    EXPECT_LT(idle, 0.05) << "three workers busy-waiting would spend about 0.6 s";
    qfd3d9::RasterWorkersDestroy(w);
}

TEST(D3D9RasterWorkers, PoolsDestroyedWhileTheirWorkersSpinNeitherHangNorLeak) {
    const auto start = std::chrono::steady_clock::now();
    for (int round = 0; round < 200; ++round) {
        qfd3d9::RasterWorkers* w = qfd3d9::RasterWorkersCreate(2 + round % 7);
        Counts c;
        c.runs.assign(static_cast<std::size_t>(qfd3d9::RasterWorkersCount(w)), 0);
        for (int call = 0; call < round % 3; ++call) {
            qfd3d9::RasterWorkersRun(w, qfd3d9::RasterWorkersCount(w), CountIndex, &c);
        }
        EXPECT_EQ(c.calls.load(), (round % 3) * qfd3d9::RasterWorkersCount(w));
        // Destroyed at once: the workers are spinning or just made.
        qfd3d9::RasterWorkersDestroy(w);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
}

// Devices released straight after a draw split over their workers (the
// workers still spinning), made and released again and again.
class D3D9RasterWorkerDevices : public D3D9RasterFixture {};

TEST_F(D3D9RasterWorkerDevices, DevicesReleasedWhileTheirWorkersSpinNeitherHangNorLeak) {
    const auto start = std::chrono::steady_clock::now();
    for (int round = 0; round < 30; ++round) {
        IDirect3DDevice9* device = nullptr;
        ASSERT_EQ(d3d_->CreateDevice(0, D3DDEVTYPE_HAL, window_, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp_, &device),
                  D3D_OK);
        qfd3d9::DeviceSetRasterThreads(device, 2 + round % 4);
        dynamic_cast<qfd3d9::Device*>(device)->raster().pace = false;  // split whatever the machine's load
        IDirect3DSurface9* target = nullptr;
        ASSERT_EQ(device->CreateRenderTarget(256, 256, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &target,
                                             nullptr),
                  D3D_OK);
        device->SetRenderTarget(0, target);
        device->SetDepthStencilSurface(nullptr);
        device->SetRenderState(D3DRS_LIGHTING, FALSE);
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        const ScreenVertex q[4] = {{0, 0, 0.5f, 1, 0xFF804020, 0, 0},
                                   {256, 0, 0.5f, 1, 0xFF804020, 1, 0},
                                   {0, 256, 0.5f, 1, 0xFF804020, 0, 1},
                                   {256, 256, 0.5f, 1, 0xFF804020, 1, 1}};
        device->SetFVF(kScreenFvf);
        const unsigned long long split = dynamic_cast<qfd3d9::Device*>(device)->raster().threadedDraws;
        device->BeginScene();
        for (int draw = 0; draw <= round % 3; ++draw) {
            EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(ScreenVertex)), D3D_OK);
        }
        device->EndScene();
        EXPECT_GT(dynamic_cast<qfd3d9::Device*>(device)->raster().threadedDraws, split);
        target->Release();
        EXPECT_EQ(device->Release(), 0u);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
}

// A new device starts one raster thread per processor the process may run
// on: under an affinity mask of one, two or all allowed processors, the
// count follows the mask (not the machine), and the environment's count
// still wins.
TEST_F(D3D9RasterWorkerDevices, DefaultThreadCountFollowsTheAffinityMask) {
    cpu_set_t saved;
    ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
    struct Restore {
        cpu_set_t set;
        const char* env;
        std::string value;
        ~Restore() {
            sched_setaffinity(0, sizeof set, &set);
            if (env != nullptr) setenv("QF_D3D9_RASTER_THREADS", value.c_str(), 1);
        }
    } restore{saved, getenv("QF_D3D9_RASTER_THREADS"), ""};
    if (restore.env != nullptr) restore.value = restore.env;
    unsetenv("QF_D3D9_RASTER_THREADS");
    std::vector<int> allowed;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &saved)) allowed.push_back(cpu);
    }
    ASSERT_FALSE(allowed.empty());
    const int all = static_cast<int>(std::min<std::size_t>(allowed.size(), 64));
    for (const int want : {1, 2, all}) {
        if (want > all) continue;
        cpu_set_t set;
        CPU_ZERO(&set);
        for (int i = 0; i < want; ++i) CPU_SET(allowed[static_cast<std::size_t>(i)], &set);
        ASSERT_EQ(sched_setaffinity(0, sizeof set, &set), 0);
        EXPECT_EQ(qfd3d9::RasterThreadsDefault(), want);
        IDirect3DDevice9* device = nullptr;
        ASSERT_EQ(d3d_->CreateDevice(0, D3DDEVTYPE_HAL, window_, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp_, &device),
                  D3D_OK);
        EXPECT_EQ(dynamic_cast<qfd3d9::Device*>(device)->raster().threads, want) << want << " of " << all;
        EXPECT_EQ(device->Release(), 0u);
        setenv("QF_D3D9_RASTER_THREADS", "3", 1);
        EXPECT_EQ(qfd3d9::RasterThreadsDefault(), 3) << "the environment's count under a mask of " << want;
        unsetenv("QF_D3D9_RASTER_THREADS");
    }
}

}  // namespace
