#pragma once
// Test fixture for the scene plug-ins: a started engine with the world
// plug-in family attached, over the counting allocator with freelists on
// the plain heap (every record is a counted block; teardown checks none is
// left). Adds the sweeps every chunk reader goes through: each cut of a
// valid stream and each failing allocation must give null, an error and no
// leak.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "graphics/core/streams/chunk_header.h"
#include "graphics/core/streams/stream.h"
#include "graphics/plugins/world/world_plugin.h"
#include "tests/graphics/core/image_engine.h"
#include "tools/scene_writer/chunk_writer.h"

namespace qftest {

class SceneEngine : public ImageEngine {
protected:
    void RegisterPlugins() override {
        ASSERT_EQ(QfWorldPluginAttach(), 1);
        RegisterMorePlugins();
    }
    // Plug-ins a test adds after the family.
    virtual void RegisterMorePlugins() {}

    // Where two byte strings first differ (the shorter length when one is a
    // prefix), for messages that point at the field.
    static size_t FirstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
        size_t i = 0;
        while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
        return i;
    }

    // Offset of the body of the first chunk of the type in bytes our
    // writers made (its type word followed by our stamp), 0 when none.
    static size_t ChunkBody(const std::vector<uint8_t>& bytes, uint32_t type) {
        const uint32_t stamp = qfscene::ChunkWriter::Stamp();
        auto word = [&](size_t at) {
            return uint32_t{bytes[at]} | uint32_t{bytes[at + 1]} << 8 | uint32_t{bytes[at + 2]} << 16 |
                   uint32_t{bytes[at + 3]} << 24;
        };
        for (size_t at = 0; at + 12 <= bytes.size(); ++at) {
            if (word(at) == type && word(at + 8) == stamp) return at + 12;
        }
        return 0;
    }
    // The same with an i32 replaced at offset.
    static std::vector<uint8_t> Patched(std::vector<uint8_t> bytes, size_t offset, int32_t value) {
        for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i));
        return bytes;
    }

    // Reads bytes as a chunk of the type: the header is found, then read
    // runs on the body. Answers what read answers (null when the chunk is
    // not there).
    template <typename Read>
    static auto ReadChunk(std::vector<uint8_t> bytes, uint32_t type, Read read) -> decltype(read(nullptr)) {
        return ReadThrough(std::move(bytes), [&](QfStream* stream) -> decltype(read(nullptr)) {
            if (!QfStreamFindChunk(stream, type, nullptr, nullptr)) return nullptr;
            return read(stream);
        });
    }

    // Every proper prefix of bytes read as a chunk of the type must give
    // null, record an error and leave no block behind. release frees what a
    // read that wrongly succeeded gave.
    template <typename Read, typename Release>
    static void SweepTruncations(const std::vector<uint8_t>& bytes, uint32_t type, Read read, Release release) {
        for (size_t cut = 0; cut < bytes.size(); ++cut) {
            const int64_t live = QfCountingAllocator::live;
            std::vector<uint8_t> prefix(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut));
            auto result = ReadChunk(prefix, type, read);
            EXPECT_EQ(result, nullptr) << "cut at " << cut << " of " << bytes.size();
            if (result) release(result);
            EXPECT_NE(TakeError(), 0u) << "cut at " << cut;
            ASSERT_EQ(QfCountingAllocator::live, live) << "cut at " << cut;
        }
    }

    // Reading bytes with the k-th allocation failing, for every k until the
    // read succeeds: each failure gives null and no leak. Answers the
    // successful result.
    template <typename Read>
    static auto SweepReadFailures(const std::vector<uint8_t>& bytes, uint32_t type, Read read)
        -> decltype(read(nullptr)) {
        decltype(read(nullptr)) result = nullptr;
        SweepAllocationFailures([&](int64_t) {
            result = ReadChunk(bytes, type, read);
            return result != nullptr;
        });
        return result;
    }
};

}  // namespace qftest
