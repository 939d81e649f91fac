// Loading an ".AIS" file of 10,000 elements and 1 MiB of raw data (tree and
// every block read) against reading the same file's bytes from memory.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "ai/core/memory/ai_memory.h"
#include "ai/core/config/ais_file_reader.h"
#include "ai/core/config/ais_stream.h"
#include "ai/core/memory/allocator.h"
#include "ai/core/config/xml_node.h"
#include "tools/ais_writer/ais_writer.h"

namespace {

constexpr int kGroups = 100;
constexpr int kItemsPerGroup = 99;  // 100 groups + 9,900 items = 10,000 elements
// 10,486 bytes times 100 blocks is 1,048,600 bytes, just over 1 MiB (1,048,576); each block fits
// the 64 KiB scratch buffers.
constexpr std::size_t kBlockSize = 10486;  // 100 blocks: about 1 MiB

const qfais::Bytes& File() {
    // Written once, on the first call, and kept; later runs read these same bytes.
    static const qfais::Bytes file = [] {
        qfais::AisNode root = qfais::AisNode::MakeElement("AIConfig");
        root.Attribute("MaxEntity", "200").Attribute("OneMeter", "1").Attribute("Tpf", "10");
        for (int g = 0; g < kGroups; ++g) {
            qfais::AisNode& group = root.Element("Group", "group" + std::to_string(g));
            // Each group's block is kBlockSize copies of the byte g, e.g. group 7's block is all
            // 7s.
            group.Attribute("Class", "CGraphManager").RawData(qfais::Bytes(kBlockSize, static_cast<std::uint8_t>(g)));
            for (int i = 0; i < kItemsPerGroup; ++i) {
                // Item i of group g carries Value i·g, e.g. item 5 of group 3 has "15".
                group.Element("Item", "item" + std::to_string(i)).Attribute("Value", std::to_string(i * g));
            }
        }
        return qfais::WriteAisFile(root);
    }();
    return file;
}

void SetUpMemory() {
    Tavo::CHostAllocator::Instance().Setup(10, std::malloc, std::free);
}

// Reads the tree, then every block in file order.
std::size_t LoadOnce(std::vector<std::uint8_t>& scratch) {
    const qfais::Bytes& file = File();
    // The stream reads the cached bytes, so no file system access is timed.
    Tavo::CAisMemoryStream stream(file.data(), file.size());
    Tavo::CAisFileReader reader;
    auto* root = new Tavo::CXmlNode();
    std::size_t total = 0;
    if (reader.Open(&stream, root)) {
        for (std::uint32_t g = 3; g < root->GetChildCount(); ++g) {
            const Tavo::CXmlNode* raw = root->GetChild(g)->GetChild(1);
            if (!reader.OpenRawData(raw)) break;
            // Each block is read whole into scratch; total sums the byte counts the reader
            // answers.
            total += reader.Read(raw, scratch.data(), reader.GetSize(raw));
            reader.Close(raw);
        }
    }
    // The tree is freed inside each run, so its teardown is timed along with the load.
    delete root;
    return total;
}

std::size_t CopyOnce(std::vector<std::uint8_t>& scratch) {
    const qfais::Bytes& file = File();
    Tavo::CAisMemoryStream stream(file.data(), file.size());
    std::size_t total = 0;
    // Pulls 4096 bytes at a time until Read answers 0, so total ends at the file's size.
    for (std::size_t n; (n = stream.Read(scratch.data(), 4096)) > 0;) total += n;
    return total;
}

template <class Work>
double SecondsPerRun(Work work, int runs) {
    // A fresh 64 KiB scratch for these runs, large enough for any block.
    std::vector<std::uint8_t> scratch(1 << 16);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < runs; ++i) benchmark::DoNotOptimize(work(scratch));
    // Mean seconds per run: e.g. 20 runs in 0.4 s give 0.02 s.
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / runs;
}

void BM_ReadFileBytes(benchmark::State& state) {
    std::vector<std::uint8_t> scratch(1 << 16);
    for (auto _ : state) benchmark::DoNotOptimize(CopyOnce(scratch));
    // Both benchmarks count the file's size per iteration, so their byte rates compare directly.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * File().size()));
}
BENCHMARK(BM_ReadFileBytes)->Unit(benchmark::kMillisecond);

void BM_LoadAisFile(benchmark::State& state) {
    SetUpMemory();
    std::vector<std::uint8_t> scratch(1 << 16);
    for (auto _ : state) benchmark::DoNotOptimize(LoadOnce(scratch));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * File().size()));
    // The baseline, measured in this run: loading costs this many byte reads.
    const double load = SecondsPerRun(LoadOnce, 20);
    const double copy = SecondsPerRun(CopyOnce, 200);
    // E.g. 20 ms to load against 0.5 ms to copy gives 40.
    state.counters["x_bytes_read"] = load / copy;
    // Bytes over 1,048,576, so about 1.0 here.
    state.counters["file_MiB"] = static_cast<double>(File().size()) / (1 << 20);
}
BENCHMARK(BM_LoadAisFile)->Unit(benchmark::kMillisecond);

}  // namespace
