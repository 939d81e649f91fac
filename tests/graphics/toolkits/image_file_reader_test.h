#pragma once
// Fixture of the image file reader tests: reading bytes through a memory
// stream, and the truncation and allocation-failure sweeps every reader
// must pass.
#include <vector>

#include "graphics/core/images/image.h"
#include "tests/graphics/core/image_engine.h"

namespace qftest {

using ImageStreamReader = QfImage* (*)(QfStream*);

class ImageFileReaderTest : public ImageEngine {
protected:
    static QfImage* ReadWith(ImageStreamReader reader, const std::vector<uint8_t>& bytes) {
        return ReadThrough(bytes, [reader](QfStream* s) { return reader(s); });
    }

    // Each fixture reads whole; every shorter prefix fails and leaks nothing.
    static void SweepTruncations(ImageStreamReader reader, const std::vector<std::vector<uint8_t>>& fixtures) {
        for (const auto& bytes : fixtures) {
            ASSERT_FALSE(bytes.empty());
            QfImage* whole = ReadWith(reader, bytes);
            ASSERT_NE(whole, nullptr);
            QfImageDestroy(whole);
            for (size_t n = 0; n < bytes.size(); ++n) {
                const int64_t live = QfCountingAllocator::live;
                EXPECT_EQ(ReadWith(reader, std::vector<uint8_t>(bytes.begin(), bytes.begin() + n)), nullptr) << n;
                ASSERT_EQ(QfCountingAllocator::live, live) << n;
            }
        }
        TakeError();
    }

    static void SweepReadAllocations(ImageStreamReader reader, const std::vector<std::vector<uint8_t>>& fixtures) {
        for (const auto& bytes : fixtures) {
            SweepAllocationFailures([&](int64_t) {
                QfImage* image = ReadWith(reader, bytes);
                if (!image) return false;
                QfImageDestroy(image);
                return true;
            });
        }
    }
};

}  // namespace qftest
