#pragma once
// Test fixture: an engine started on the headless test driver over the
// counting allocator with freelists on the plain heap, so every image,
// texture, dictionary and pixel block is a counted block. Teardown checks
// that nothing is left, counted blocks and driver rasters alike.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "graphics/core/engine/engine.h"
#include "graphics/core/engine/error.h"
#include "graphics/core/streams/stream.h"
#include "tests/graphics/core/counting_allocator.h"
#include "tests/support/driver/test_driver.h"

namespace qftest {

class ImageEngine : public ::testing::Test {
protected:
    virtual void RegisterPlugins() {}

    void SetUp() override {
        QfTestDriverReset();
        QfCountingAllocator::Reset();
        functions_ = QfCountingAllocator::Functions();
        ASSERT_TRUE(QfEngineInit(&functions_, qfENGINEINITPLAINHEAP, 0));
        RegisterPlugins();
        ASSERT_TRUE(QfEngineOpen(&window_));
        ASSERT_TRUE(QfEngineStart());
        started_ = true;
        TakeError();
    }

    void TearDown() override {
        if (started_) {
            QfEngineStop();
            QfEngineClose();
        }
        QfEngineTerm();
        EXPECT_EQ(QfCountingAllocator::live, 0);
        EXPECT_EQ(QfTestDriverRasterCount(), 0);
        QfTestDriverReset();
    }

    // The pending error code (0 for none), clearing the record.
    static uint32_t TakeError() {
        QfError error{};
        QfErrorGet(&error);
        return error.code == qfERRNONE ? 0u : error.code;
    }
    static QfError TakeFullError() {
        QfError error{};
        QfErrorGet(&error);
        return error;
    }

    static QfStream* Reader(std::vector<uint8_t>& bytes) {
        QfMemoryBlock block{bytes.data(), bytes.size()};
        return QfStreamOpen(qfSTREAMMEMORY, qfSTREAMREAD, &block);
    }

    // What read answers over a memory stream of the bytes (null when no
    // stream could be opened); the stream is closed after.
    template <typename Read>
    static auto ReadThrough(std::vector<uint8_t> bytes, Read read) -> decltype(read(nullptr)) {
        QfStream* stream = Reader(bytes);
        if (!stream) return nullptr;
        auto result = read(stream);
        QfStreamClose(stream, nullptr);
        return result;
    }

    // Fail the k-th allocation from now on (1-based; 0 never).
    static void FailAllocation(int64_t k) {
        QfCountingAllocator::failAt = k ? QfCountingAllocator::allocations + k : 0;
    }

    // Runs attempt with the k-th allocation from its start failing, for
    // k = 1, 2, ... until it succeeds; a failed attempt must leave as many
    // live blocks as before. attempt answers true on success (having
    // released what it made). The sweep is bounded by the attempt's own
    // allocations: one that fails without reaching its k-th allocation
    // fails for another reason and would fail for every larger k, so the
    // test fails there instead of retrying for ever.
    template <typename Attempt>
    static void SweepAllocationFailures(Attempt attempt) {
        for (int64_t k = 1;; ++k) {
            const int64_t live = QfCountingAllocator::live;
            const int64_t first = QfCountingAllocator::allocations;
            FailAllocation(k);
            const bool succeeded = attempt(k);
            FailAllocation(0);
            if (succeeded) return;
            ASSERT_EQ(QfCountingAllocator::live, live) << "allocation " << k;
            const int64_t made = QfCountingAllocator::allocations - first;
            ASSERT_GE(made, k) << "the sweep's bound was reached: the attempt failed with allocation " << k
                               << " to be refused after only " << made
                               << " allocations, so it fails for another reason than memory";
            TakeError();
        }
    }

    QfMemoryFunctions functions_{};
    int window_ = 1;
    bool started_ = false;
};

}  // namespace qftest
