/*
 * Tests how the processor kind is chosen. A pure rule decides from the vendor-read result, the 12
 * vendor bytes, the EDX feature word and an OS support probe. The live vendor read is checked
 * against /proc/cpuinfo, and the kind pipelines see can be forced. A guard runs a callback and
 * answers 0 when it faults. A forced kind changes what every later query answers, so the fixture
 * returns to detection after each test.
 */
#include <csignal>
#include <cstring>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "physics/solverutils/processor_guard.h"
#include "physics/solverutils/processor_probe.h"

namespace {

// An SSE answer needs all four inputs together: a successful read, one of exactly two accepted
// vendor strings, the SSE bit in EDX and a probe of 1. The near-miss row shows the whole 12-byte
// name is compared, and ~kSse sets every other bit so only the missing one decides.
TEST(ProcessorRule, OnlyKnownVendorsWithTheBitAndAWorkingProbeGetSse) {
    constexpr std::uint32_t kSse = qfpCPUIDSSEBIT;
    struct Case {
        const char* name;
        std::int32_t read;
        const char* vendor;
        std::uint32_t edx;
        std::int32_t probe;
        std::int32_t answer;
    } cases[] = {
        {"Intel with SSE", 1, "GenuineIntel", kSse, 1, 1},
        {"AMD with SSE and more", 1, "AuthenticAMD", kSse | 0x04000001u, 1, 1},
        {"another vendor with SSE", 1, "HygonGenuine", kSse, 1, 0},
        {"a third vendor with SSE", 1, "CentaurHauls", kSse, 1, 0},
        {"a near miss of a known name", 1, "GenuineIntex", kSse, 1, 0},
        {"a known vendor without the bit", 1, "GenuineIntel", ~kSse, 1, 0},
        {"the system without SSE state", 1, "AuthenticAMD", kSse, 0, 0},
        {"no vendor read", 0, "GenuineIntel", kSse, 1, 0},
    };
    for (const Case& c : cases) {
        // CPUID vendor names are 12 bytes with no terminator, so exactly 12 are copied and the
        // rule gets no trailing NUL to rely on.
        char vendor[12];
        std::memcpy(vendor, c.vendor, 12);
        EXPECT_EQ(QfpCpuSseRule(c.read, vendor, c.edx, c.probe), c.answer) << c.name;
    }
}

class ProcessorProbe : public ::testing::Test {
protected:
    void TearDown() override { QfpCpuForceProcessorKind(qfpPROCESSORDETECT); }
};

// Answers the first vendor_id value, which starts two characters after the colon, or an empty
// string when the file or the field is missing.
std::string VendorFromTheSystem() {
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line;
    while (std::getline(cpuinfo, line)) {
        if (line.rfind("vendor_id", 0) == 0) return line.substr(line.find(':') + 2);
    }
    return {};
}

TEST_F(ProcessorProbe, ReadsTheVendorTheSystemReports) {
#if defined(__x86_64__) || defined(__i386__)
    char vendor[12] = {};
    ASSERT_EQ(QfpCpuReadVendor(vendor), 1);
    const std::string expected = VendorFromTheSystem();
    if (expected.empty()) GTEST_SKIP() << "no vendor_id in /proc/cpuinfo";
    EXPECT_EQ(std::string(vendor, 12), expected);
    EXPECT_EQ(QfpCpuProbeSse(), 1);  // always enabled on x86-64
#else
    GTEST_SKIP() << "no CPUID on this processor";
#endif
}

TEST_F(ProcessorProbe, TwoPipelinesOfOneProcessGetTheSameKind) {
    const std::int32_t first = QfpPipelineGetProcessorKind();
    const std::int32_t second = QfpPipelineGetProcessorKind();
    EXPECT_EQ(first, second);
    EXPECT_EQ(QfpCpuHasSse(), first == qfpPROCESSORSSE ? 1 : 0);
    const std::string vendor = VendorFromTheSystem();
    // The expected kind depends on the machine running the test and follows the same vendor rule
    // as the table above.
    if (vendor == "GenuineIntel" || vendor == "AuthenticAMD") {
        EXPECT_EQ(first, qfpPROCESSORSSE);
    } else {
        EXPECT_EQ(first, qfpPROCESSORX87);
    }
}

TEST_F(ProcessorProbe, EitherKindCanBeForcedAndDetectionRestored) {
    const std::int32_t detected = QfpPipelineGetProcessorKind();
    QfpCpuForceProcessorKind(qfpPROCESSORX87);
    EXPECT_EQ(QfpPipelineGetProcessorKind(), qfpPROCESSORX87);
    EXPECT_EQ(QfpCpuHasSse(), 0);
    QfpCpuForceProcessorKind(qfpPROCESSORSSE);
    EXPECT_EQ(QfpPipelineGetProcessorKind(), qfpPROCESSORSSE);
    EXPECT_EQ(QfpCpuHasSse(), 1);
    QfpCpuForceProcessorKind(7);  // not a kind: back to detection
    EXPECT_EQ(QfpPipelineGetProcessorKind(), detected);
    // The explicit detect value also undoes a forced kind.
    QfpCpuForceProcessorKind(qfpPROCESSORX87);
    QfpCpuForceProcessorKind(qfpPROCESSORDETECT);
    EXPECT_EQ(QfpPipelineGetProcessorKind(), detected);
}

void Completes(void* data) { *static_cast<int*>(data) = 1; }
// Executes a trap instruction, which the test expects to raise SIGILL inside the guard.
void Faults(void*) { __builtin_trap(); }
int earlierHandlerCalls = 0;
void EarlierHandler(int) { ++earlierHandlerCalls; }

// Installs its own SIGILL handler first, so the test can show that the guard puts back exactly the
// handler it found and that guarded faults never reach it.
TEST_F(ProcessorProbe, GuardTurnsAFaultIntoAnAnswerAndRestoresTheHandler) {
    struct sigaction mine = {};
    mine.sa_handler = EarlierHandler;
    sigemptyset(&mine.sa_mask);
    struct sigaction saved = {};
    ASSERT_EQ(sigaction(SIGILL, &mine, &saved), 0);

    int ran = 0;
    EXPECT_EQ(QfpCpuRunGuarded(Completes, &ran), 1);
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(QfpCpuRunGuarded(Faults, nullptr), 0);
    EXPECT_EQ(QfpCpuRunGuarded(Faults, nullptr), 0);  // the signal is not left blocked

    struct sigaction now = {};
    sigaction(SIGILL, nullptr, &now);
    EXPECT_EQ(now.sa_handler, EarlierHandler);
    EXPECT_EQ(earlierHandlerCalls, 0);
    sigaction(SIGILL, &saved, nullptr);
}

} // namespace
