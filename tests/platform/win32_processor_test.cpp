/*
 * These tests check qfwin32's processor layer. A table made by MakeProcessorTable answers Cpuid
 * leaves and sets what GetSystemInfo reports. The time stamp counter counts at the table's rate on
 * the virtual clock. SetPriorityClass records each accepted class. TearDown resets both the
 * processor and clock state, so no table, clock or history carries over into the next test.
 */
#include "platform/win32/processor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/win32/clock.h"

namespace {

class Win32Processor : public ::testing::Test {
protected:
    void TearDown() override {
        qfwin32::ProcessorReset();
        qfwin32::ClockReset();
    }
};

std::string VendorOf(const qfwin32::CpuidRegisters& leaf0) {
    // Thirteen bytes hold the twelve vendor characters plus a zero terminator. Leaf 0 spells the
    // vendor across ebx, edx and ecx, in that order.
    char text[13] = {};
    std::memcpy(text, &leaf0.ebx, 4);
    std::memcpy(text + 4, &leaf0.edx, 4);
    std::memcpy(text + 8, &leaf0.ecx, 4);
    return text;
}

TEST_F(Win32Processor, ATableAnswersItsLeavesAndProcessorsAndNothingElse) {
    qfwin32::ProcessorDescription d;
    d.vendor = "AuthenticAMD";
    d.signature = 0x6A0;
    d.brandIndex = 0x1234;  // only the low byte is the brand index
    d.maxExtendedLeaf = 0x80000008u;
    d.brand = "Some Mobile Processor";
    d.powerManagementEdx = 2;
    d.processors = 3;
    qfwin32::ProcessorUseTable(qfwin32::MakeProcessorTable(d));

    EXPECT_TRUE(qfwin32::CpuidAvailable());
    EXPECT_EQ(VendorOf(qfwin32::Cpuid(0)), "AuthenticAMD");
    EXPECT_EQ(qfwin32::Cpuid(1).eax, 0x6A0u);
    // Of 0x1234, only the low byte 0x34 reaches ebx.
    EXPECT_EQ(qfwin32::Cpuid(1).ebx, 0x34u);
    EXPECT_EQ(qfwin32::Cpuid(1).edx, 1u << 4);
    EXPECT_EQ(qfwin32::Cpuid(0x80000000u).eax, 0x80000008u);
    // Forty-nine bytes hold three leaves of 16 bytes each plus a terminator; each memcpy copies
    // one leaf's four registers in struct order.
    char brand[49] = {};
    for (DWORD i = 0; i < 3; ++i) {
        const qfwin32::CpuidRegisters r = qfwin32::Cpuid(0x80000002u + i);
        std::memcpy(brand + 16 * i, &r, 16);
    }
    EXPECT_STREQ(brand, "Some Mobile Processor");
    EXPECT_EQ(qfwin32::Cpuid(0x80000007u).edx, 2u);
    // Leaf 5 is not in the table, so all four registers come back zero.
    const qfwin32::CpuidRegisters unlisted = qfwin32::Cpuid(5);
    EXPECT_EQ(unlisted.eax | unlisted.ebx | unlisted.ecx | unlisted.edx, 0u);
    SYSTEM_INFO info{};
    GetSystemInfo(&info);
    EXPECT_EQ(info.dwNumberOfProcessors, 3u);
    // Three processors give a mask with the low three bits set: 0b111 = 7.
    EXPECT_EQ(info.dwActiveProcessorMask, 7u);

    qfwin32::ProcessorTable none;
    none.cpuidAvailable = false;
    qfwin32::ProcessorUseTable(none);
    EXPECT_FALSE(qfwin32::CpuidAvailable());
    EXPECT_EQ(qfwin32::Cpuid(0).ebx, 0u);
}

TEST_F(Win32Processor, HeadlessRunsSeeTwoProcessorsAndACounterOnTheVirtualClock) {
    qfwin32::ClockUseVirtual(5000);
    SYSTEM_INFO info{};
    GetSystemInfo(&info);
    EXPECT_EQ(info.dwNumberOfProcessors, 2u);
    const std::uint64_t before = qfwin32::ReadTimeStampCounter();
    EXPECT_EQ(qfwin32::ReadTimeStampCounter(), before);  // the virtual clock stands still
    qfwin32::ClockAdvanceMilliseconds(3);
    // Three milliseconds give 3,000,000 ticks, so the default rate is 10^9 ticks per second.
    EXPECT_EQ(qfwin32::ReadTimeStampCounter() - before, 3000000u);

    qfwin32::ProcessorTable table;
    table.timeStampTicksPerSecond = 2000000000;
    qfwin32::ProcessorUseTable(table);
    const std::uint64_t start = qfwin32::ReadTimeStampCounter();
    qfwin32::ClockAdvanceMilliseconds(1);
    // At 2×10^9 ticks per second, one millisecond gives 2,000,000 ticks.
    EXPECT_EQ(qfwin32::ReadTimeStampCounter() - start, 2000000u);
}

TEST_F(Win32Processor, PriorityClassIsRecordedAndRestoredByReset) {
    HANDLE self = GetCurrentProcess();
    EXPECT_EQ(GetPriorityClass(self), NORMAL_PRIORITY_CLASS);
    EXPECT_TRUE(SetPriorityClass(self, REALTIME_PRIORITY_CLASS));
    EXPECT_EQ(GetPriorityClass(self), REALTIME_PRIORITY_CLASS);
    // A bad class and a null handle both fail, and neither is recorded, so the history holds only
    // the two accepted calls.
    EXPECT_FALSE(SetPriorityClass(self, 0x12345u));
    EXPECT_FALSE(SetPriorityClass(nullptr, NORMAL_PRIORITY_CLASS));
    EXPECT_TRUE(SetPriorityClass(self, NORMAL_PRIORITY_CLASS));
    EXPECT_EQ(qfwin32::PriorityClassHistory(),
              (std::vector<DWORD>{REALTIME_PRIORITY_CLASS, NORMAL_PRIORITY_CLASS}));
    qfwin32::ProcessorReset();
    EXPECT_TRUE(qfwin32::PriorityClassHistory().empty());
}

}  // namespace
