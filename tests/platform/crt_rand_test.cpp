#include "platform/crt/rand.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The first values for seed 1 as the Windows C runtime produces them: AI
// decisions recorded on Windows replay the same way here.
TEST(CrtRand, SequenceMatchesWindowsRuntime) {
    const std::vector<int> expected = {41, 18467, 6334, 26500, 19169,
                                       15724, 11478, 29358, 26962, 24464};
    qfcrt::srand(1);
    for (int want : expected) EXPECT_EQ(qfcrt::rand(), want);
}

TEST(CrtRand, ReseedingRepeatsAndStaysInRange) {
    qfcrt::srand(12345);
    std::vector<int> first;
    for (int i = 0; i < 1000; ++i) {
        int v = qfcrt::rand();
        ASSERT_GE(v, 0);
        ASSERT_LE(v, qfcrt::kRandMax);
        first.push_back(v);
    }
    qfcrt::srand(12345);
    for (int i = 0; i < 1000; ++i) EXPECT_EQ(qfcrt::rand(), first[i]);
}

}  // namespace
