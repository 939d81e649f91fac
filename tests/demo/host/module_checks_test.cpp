/*
 * Runs VerifyModuleChecks over seven recording checks. Each check appends its digit to gAsked and
 * answers from gAnswers, which shows the checks run in order, stop at the first false, and yield 1
 * only when all pass.
 */
#include "demo/host/module_checks.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string gAsked;
bool gAnswers[7];

template <int I>
bool Check() {
    gAsked += static_cast<char>('0' + I);
    return gAnswers[I];
}

const CModuleChecks kRecording = {{Check<0>, Check<1>, Check<2>, Check<3>, Check<4>, Check<5>, Check<6>}};

TEST(ModuleChecks, AllSevenAreAskedInOrderUntilTheFirstFailure) {
    // failing = -1 makes every check pass; failing = 3 expects "0123" asked and 0 returned.
    for (int failing = -1; failing < 7; ++failing) {
        for (int i = 0; i < 7; ++i) gAnswers[i] = i != failing;
        gAsked.clear();
        EXPECT_EQ(VerifyModuleChecks(kRecording), failing < 0 ? 1 : 0) << failing;
        EXPECT_EQ(gAsked, std::string("0123456").substr(0, failing < 0 ? 7 : failing + 1));
    }
}

TEST(ModuleChecks, TheEngineModulesAreAllRegistered) { EXPECT_EQ(VerifyAIModuleRegistrations(), 1); }

}  // namespace
