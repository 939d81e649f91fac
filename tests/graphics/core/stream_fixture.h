#pragma once
// A started engine (the stream module and the error record are open) with
// memory streams over bytes the test writes by hand.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "graphics/core/streams/chunk_header.h"
#include "graphics/core/memory/memory.h"
#include "graphics/core/streams/stream.h"
#include "tests/graphics/core/chunk_bytes.h"
#include "tests/graphics/core/started_engine.h"

using qftest::Put32;
using qftest::PutBytes;
using qftest::PutHeader;

// A read stream over bytes the test keeps alive.
inline QfStream* Reader(std::vector<uint8_t>& bytes) {
    QfMemoryBlock block{bytes.data(), bytes.size()};
    return QfStreamOpen(qfSTREAMMEMORY, qfSTREAMREAD, &block);
}

// Closes a written memory stream and answers its bytes (freeing the block).
inline std::vector<uint8_t> Finish(QfStream* stream) {
    QfMemoryBlock out{};
    EXPECT_TRUE(QfStreamClose(stream, &out));
    auto* bytes = static_cast<uint8_t*>(out.block);
    std::vector<uint8_t> result(bytes, bytes + out.length);
    QfFree(out.block);
    return result;
}

using StreamTest = qftest::StartedEngine;
