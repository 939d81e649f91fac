#include "platform/d3d9/raster/raster_workers.h"

#include <algorithm>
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
    unsigned generation = 0;
    int pending = 0;
    bool stop = false;
    void (*job)(void*, int) = nullptr;
    void* data = nullptr;
    int count = 0;
};

namespace {

void WorkerLoop(RasterWorkers* w, int index) {
    unsigned seen = 0;
    std::unique_lock<std::mutex> lock(w->mutex);
    for (;;) {
        w->start.wait(lock, [&] { return w->stop || w->generation != seen; });
        if (w->stop) return;
        seen = w->generation;
        if (index < w->count) {
            void (*job)(void*, int) = w->job;
            void* data = w->data;
            lock.unlock();
            job(data, index);
            lock.lock();
        }
        if (--w->pending == 0) w->done.notify_one();
    }
}

}  // namespace

RasterWorkers* RasterWorkersCreate(int threads) {
    auto* w = new RasterWorkers;
    for (int i = 1; i < threads; ++i) w->threads.emplace_back(WorkerLoop, w, i);
    return w;
}

void RasterWorkersDestroy(RasterWorkers* w) {
    if (w == nullptr) return;
    {
        std::lock_guard<std::mutex> lock(w->mutex);
        w->stop = true;
    }
    w->start.notify_all();
    for (std::thread& t : w->threads) t.join();
    delete w;
}

int RasterWorkersCount(const RasterWorkers* w) { return static_cast<int>(w->threads.size()) + 1; }

void RasterWorkersRun(RasterWorkers* w, int count, void (*job)(void*, int), void* data) {
    if (count > 1 && !w->threads.empty()) {
        std::lock_guard<std::mutex> lock(w->mutex);
        w->job = job;
        w->data = data;
        w->count = count;
        w->pending = static_cast<int>(w->threads.size());
        ++w->generation;
    }
    if (count > 1 && !w->threads.empty()) w->start.notify_all();
    job(data, 0);
    if (count > 1 && !w->threads.empty()) {
        std::unique_lock<std::mutex> lock(w->mutex);
        w->done.wait(lock, [&] { return w->pending == 0; });
    }
}

int RasterThreadsDefault() {
    if (const char* env = std::getenv("QF_D3D9_RASTER_THREADS")) {
        const int n = std::atoi(env);
        if (n >= 1) return std::min(n, 64);
    }
    const unsigned cores = std::thread::hardware_concurrency();
    return cores == 0 ? 1 : static_cast<int>(std::min(cores, 64u));
}

}  // namespace qfd3d9
