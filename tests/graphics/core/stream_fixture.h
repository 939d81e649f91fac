#pragma once
// A started engine over the headless test driver: the stream module and the
// error record are open. Helpers write chunk bytes by hand.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "graphics/core/chunk_header.h"
#include "graphics/core/engine.h"
#include "graphics/core/error.h"
#include "graphics/core/memory.h"
#include "graphics/core/stream.h"
#include "tests/support/driver/test_driver.h"

class StartedEngine : public ::testing::Test {
protected:
    void SetUp() override {
        QfTestDriverReset();
        ASSERT_TRUE(QfEngineInit(nullptr, 0, 0));
        ASSERT_TRUE(QfEngineOpen(&window_));
        ASSERT_TRUE(QfEngineStart());
        TakeError();
    }
    void TearDown() override {
        QfEngineStop();
        QfEngineClose();
        QfEngineTerm();
    }

    // The pending error, which is then cleared.
    static QfError TakeError() {
        QfError error{};
        QfErrorGet(&error);
        return error;
    }

    // A read stream over bytes the test keeps alive.
    static QfStream* Reader(std::vector<uint8_t>& bytes) {
        QfMemoryBlock block{bytes.data(), bytes.size()};
        return QfStreamOpen(qfSTREAMMEMORY, qfSTREAMREAD, &block);
    }

    static void Put32(std::vector<uint8_t>& out, uint32_t value) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
    static void PutHeader(std::vector<uint8_t>& out, uint32_t type, uint32_t length,
                          uint32_t stamp = 0x1C020016) {
        Put32(out, type);
        Put32(out, length);
        Put32(out, stamp);
    }
    static void PutBytes(std::vector<uint8_t>& out, const std::string& bytes) {
        out.insert(out.end(), bytes.begin(), bytes.end());
    }

    // Closes a written memory stream and answers its bytes (freeing the block).
    static std::vector<uint8_t> Finish(QfStream* stream) {
        QfMemoryBlock out{};
        EXPECT_TRUE(QfStreamClose(stream, &out));
        auto* bytes = static_cast<uint8_t*>(out.block);
        std::vector<uint8_t> result(bytes, bytes + out.length);
        QfFree(out.block);
        return result;
    }

    int window_ = 1;
};
