// Reading 64 MiB through a binary stream in 64 KiB reads, against the plain
// copy that does the same work: a memory stream against memcpy, a file
// stream against read(2). Each benchmark times both in the same iterations
// and reports stream time / baseline time as "ratio".
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_timing.h"
#include "graphics/core/engine/engine.h"
#include "graphics/core/streams/stream.h"
#include "graphics/toolkits/fs_manager.h"
#include "graphics/toolkits/win32_fs.h"

namespace {

// 64 MiB in all, read 64 KiB at a time, so each pass in both benchmarks makes 1024 reads.
constexpr size_t kTotal = 64u << 20;
constexpr size_t kPiece = 64u << 10;

using qfbench::Clock;
using qfbench::Seconds;

// A started engine, a file system rooted at a temporary directory and a
// 64 MiB file in it, made once for the whole run.
struct Fixture {
    // The 64 MiB that the memory stream reads and the file holds; target is one 64 KiB piece that
    // every read overwrites.
    std::vector<uint8_t> source;
    std::vector<uint8_t> target;
    std::string dir;
    std::string linuxFile;
    bool ready = false;

    Fixture() : source(kTotal), target(kPiece) {
        // Each byte takes bits of its index times a constant, so the data is not one repeated
        // value.
        for (size_t i = 0; i < kTotal; ++i) source[i] = static_cast<uint8_t>(i * 2654435761u >> 24);
        // Static so that the address handed to QfEngineOpen stays valid after the constructor
        // returns.
        static int window = 1;
        // Any failed step returns with ready still false, and both benchmarks then skip with an
        // error.
        if (!QfEngineInit(nullptr, 0, 0) || !QfEngineOpen(&window) || !QfEngineStart()) return;
        char pattern[] = "/tmp/qf_bench_stream_XXXXXX";
        if (!mkdtemp(pattern)) return;
        dir = pattern;
        linuxFile = dir + "/stream.bin";
        FILE* out = std::fopen(linuxFile.c_str(), "wb");
        if (!out || std::fwrite(source.data(), 1, kTotal, out) != kTotal) return;
        std::fclose(out);
        if (!QfFsManagerOpen(0)) return;
        // The file system is rooted at the temporary directory, with a backslash separator
        // appended.
        QfFileSystem* fileSystem = QfWin32FsCreate(4, (dir + "\\").c_str(), "unc");
        if (!fileSystem || !QfFsManagerRegister(fileSystem)) return;
        // As the default file system, it is where the bare name "stream.bin" opened by the file
        // benchmark is looked up.
        QfFsManagerSetDefault(fileSystem);
        ready = true;
    }
    // Runs at program exit. The file is removed before the directory because rmdir only removes an
    // empty directory.
    ~Fixture() {
        QfFsManagerClose();
        qfbench::StopEngine();
        if (!linuxFile.empty()) std::remove(linuxFile.c_str());
        if (!dir.empty()) rmdir(dir.c_str());
    }
};

// Built on the first call, so set-up runs once for both benchmarks, and only when one of them
// runs.
Fixture& Shared() {
    static Fixture fixture;
    return fixture;
}

void MemoryStreamVersusMemcpy(benchmark::State& state) {
    Fixture& f = Shared();
    if (!f.ready) {
        state.SkipWithError("set-up failed");
        return;
    }
    double streamSeconds = 0;
    double copySeconds = 0;
    // Each iteration times the stream pass, open and close included, then the baseline. Only the
    // stream time becomes the reported iteration time.
    for (auto _ : state) {
        Clock::time_point start = Clock::now();
        QfMemoryBlock block{f.source.data(), kTotal};
        QfStream* stream = QfStreamOpen(qfSTREAMMEMORY, qfSTREAMREAD, &block);
        for (size_t done = 0; done < kTotal; done += kPiece) {
            QfStreamRead(stream, f.target.data(), kPiece);
            // Keeps each read's result observable so that the compiler cannot drop the copies.
            benchmark::DoNotOptimize(f.target.data());
            benchmark::ClobberMemory();
        }
        QfStreamClose(stream, nullptr);
        double streamTime = Seconds(start);

        start = Clock::now();
        for (size_t done = 0; done < kTotal; done += kPiece) {
            std::memcpy(f.target.data(), f.source.data() + done, kPiece);
            benchmark::DoNotOptimize(f.target.data());
            benchmark::ClobberMemory();
        }
        double copyTime = Seconds(start);
        streamSeconds += streamTime;
        copySeconds += copyTime;
        state.SetIterationTime(streamTime);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTotal));
    // Summed times: 12 ms of stream against 8 ms of memcpy per iteration gives 1.5.
    state.counters["ratio"] = streamSeconds / copySeconds;
    state.counters["memcpy_ms"] = 1000 * copySeconds / static_cast<double>(state.iterations());
}

void FileStreamVersusRead(benchmark::State& state) {
    Fixture& f = Shared();
    if (!f.ready) {
        state.SkipWithError("set-up failed");
        return;
    }
    double streamSeconds = 0;
    double readSeconds = 0;
    for (auto _ : state) {
        Clock::time_point start = Clock::now();
        QfStream* stream = QfStreamOpen(qfSTREAMFILENAME, qfSTREAMREAD, "stream.bin");
        size_t total = 0;
        // Reads until the stream returns 0; total must reach 64 MiB for the pass to count.
        for (size_t got; (got = QfStreamRead(stream, f.target.data(), kPiece)) > 0;) total += got;
        QfStreamClose(stream, nullptr);
        double streamTime = Seconds(start);

        start = Clock::now();
        int fd = open(f.linuxFile.c_str(), O_RDONLY);
        size_t plain = 0;
        // read returns 0 at end of file and -1 on error, and either ends the loop.
        for (ssize_t got; (got = read(fd, f.target.data(), kPiece)) > 0;) plain += static_cast<size_t>(got);
        close(fd);
        double readTime = Seconds(start);
        // Checked after both timings so that the check adds nothing to either; a short count ends
        // the whole benchmark.
        if (total != kTotal || plain != kTotal) {
            state.SkipWithError("short file");
            return;
        }
        streamSeconds += streamTime;
        readSeconds += readTime;
        state.SetIterationTime(streamTime);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTotal));
    state.counters["ratio"] = streamSeconds / readSeconds;
    state.counters["read2_ms"] = 1000 * readSeconds / static_cast<double>(state.iterations());
}

// MinTime counts manual time, which holds only the stream half, so each run takes longer than two
// seconds of wall time.
BENCHMARK(MemoryStreamVersusMemcpy)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(FileStreamVersusRead)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
