/*
 * Tests how the host clock picks its tick source, using the platform's processor and clock fakes.
 * IsTimeStampCounterUsable is judged against processor tables built from a description with one
 * field changed per case. CalibrateClock then chooses the time-stamp counter or the performance
 * counter, and HostGetTime reads seconds since the last calibration. The fixture clears the host
 * clock's state around every test and resets the fakes afterward, so a source or table chosen in
 * one test does not carry into the next.
 */
#include "demo/host/host_clock.h"

#include <gtest/gtest.h>

#include "platform/win32/clock.h"
#include "platform/win32/processor.h"

namespace {

class HostClockTest : public ::testing::Test {
protected:
    // Resetting first means the first HostGetTime of a test calibrates afresh instead of reusing
    // an earlier test's source.
    void SetUp() override { HostClockReset(); }
    void TearDown() override {
        HostClockReset();
        // Puts back the default processor table and clock that individual tests replaced.
        qfwin32::ProcessorReset();
        qfwin32::ClockReset();
    }
};

// A steady single-processor Intel part unless a case says otherwise.
qfwin32::ProcessorDescription Steady() {
    // Fields not set here keep their defaults, and the table's first row expects those defaults to
    // give a usable counter; rows such as "two processors" and "no time-stamp counter bit"
    // override them.
    qfwin32::ProcessorDescription d;
    d.vendor = "GenuineIntel";
    d.signature = 0x6F6;
    d.maxStandardLeaf = 10;
    d.maxExtendedLeaf = 0x80000008u;
    d.brand = "Desktop Processor 3.0GHz";
    return d;
}

// Each row names its single change from Steady and the expected answer. Neighbouring signatures
// bracket where the answer flips: 0x58F is refused and 0x590 accepted, and 0x66A is refused, 0x66B
// accepted and 0x66D refused again.
TEST_F(HostClockTest, TimeStampCounterSelectionTable) {
    struct Case {
        const char* what;
        void (*change)(qfwin32::ProcessorDescription&);
        bool usable;
    };
    const Case cases[] = {
        {"steady Intel", [](qfwin32::ProcessorDescription&) {}, true},
        {"two processors", [](qfwin32::ProcessorDescription& d) { d.processors = 2; }, false},
        {"eight processors", [](qfwin32::ProcessorDescription& d) { d.processors = 8; }, false},
        {"highest standard leaf 0", [](qfwin32::ProcessorDescription& d) { d.maxStandardLeaf = 0; }, false},
        {"no time-stamp counter bit", [](qfwin32::ProcessorDescription& d) { d.featureEdx = 0; }, false},
        {"Intel 0/0x570", [](qfwin32::ProcessorDescription& d) { d.signature = 0x570; }, false},
        {"Intel 0/0x58F", [](qfwin32::ProcessorDescription& d) { d.signature = 0x58F; }, false},
        {"Intel 0/0x590", [](qfwin32::ProcessorDescription& d) { d.signature = 0x590; }, true},
        {"Intel 0/0x66A", [](qfwin32::ProcessorDescription& d) { d.signature = 0x66A; }, false},
        {"Intel 0/0x66B", [](qfwin32::ProcessorDescription& d) { d.signature = 0x66B; }, true},
        {"Intel 0/0x66D", [](qfwin32::ProcessorDescription& d) { d.signature = 0x66D; }, false},
        {"Intel 2/0x681", [](qfwin32::ProcessorDescription& d) { d.brandIndex = 2; d.signature = 0x681; }, false},
        {"Intel 0/0x681", [](qfwin32::ProcessorDescription& d) { d.signature = 0x681; }, true},
        {"Intel 2/0x68A", [](qfwin32::ProcessorDescription& d) { d.brandIndex = 2; d.signature = 0x68A; }, false},
        {"Intel 2/0x69F", [](qfwin32::ProcessorDescription& d) { d.brandIndex = 2; d.signature = 0x69F; }, false},
        {"Intel 2/0x6A0", [](qfwin32::ProcessorDescription& d) { d.brandIndex = 2; d.signature = 0x6A0; }, true},
        {"Intel 6/any", [](qfwin32::ProcessorDescription& d) { d.brandIndex = 6; }, false},
        {"Intel 7/any", [](qfwin32::ProcessorDescription& d) { d.brandIndex = 7; }, false},
        {"Intel 15/any", [](qfwin32::ProcessorDescription& d) { d.brandIndex = 15; }, false},
        {"Intel 14/0xF12", [](qfwin32::ProcessorDescription& d) { d.brandIndex = 14; d.signature = 0xF12; }, true},
        {"Intel 14/0xF13", [](qfwin32::ProcessorDescription& d) { d.brandIndex = 14; d.signature = 0xF13; }, false},
        {"signature above 12 bits", [](qfwin32::ProcessorDescription& d) { d.signature = 0x30570; }, false},
        {"mobile brand", [](qfwin32::ProcessorDescription& d) { d.brand = "Intel(R) Pentium(R) M MOBILE"; }, false},
        {"mobile brand without brand leaves",
         [](qfwin32::ProcessorDescription& d) { d.brand = "Mobile"; d.maxExtendedLeaf = 0x80000003u; }, true},
        {"AMD frequency control",
         [](qfwin32::ProcessorDescription& d) { d.vendor = "AuthenticAMD"; d.powerManagementEdx = 2; }, false},
        {"AMD frequency control at the lowest leaf that holds it",
         [](qfwin32::ProcessorDescription& d) {
             // 0x80000007 is the lowest highest-extended-leaf at which the power-management bit is
             // read, so the AMD refusal still applies.
             d.vendor = "AuthenticAMD"; d.powerManagementEdx = 2; d.maxExtendedLeaf = 0x80000007u;
         }, false},
        {"AMD frequency control past its leaf",
         [](qfwin32::ProcessorDescription& d) {
             // One leaf below that, the bit is expected to be ignored and the counter accepted;
             // likewise the "mobile brand without brand leaves" row expects the brand text to be
             // skipped at 0x80000003.
             d.vendor = "AuthenticAMD"; d.powerManagementEdx = 2; d.maxExtendedLeaf = 0x80000006u;
         }, true},
        {"AMD other power bits",
         [](qfwin32::ProcessorDescription& d) { d.vendor = "AuthenticAMD"; d.powerManagementEdx = 0x5; }, true},
        {"AMD mobile brand", [](qfwin32::ProcessorDescription& d) { d.vendor = "AuthenticAMD"; d.brand = "mobile"; }, true},
        {"other vendor, Intel's table row",
         [](qfwin32::ProcessorDescription& d) { d.vendor = "OtherVendorX"; d.brandIndex = 6; }, true},
    };
    // Every case starts from a fresh Steady description, so changes never accumulate across rows.
    for (const Case& c : cases) {
        qfwin32::ProcessorDescription d = Steady();
        c.change(d);
        qfwin32::ProcessorUseTable(qfwin32::MakeProcessorTable(d));
        EXPECT_EQ(IsTimeStampCounterUsable(), c.usable) << c.what;
    }
    qfwin32::ProcessorTable none = qfwin32::MakeProcessorTable(Steady());
    // Everything else stays steady, so only the missing CPUID makes the counter unusable.
    none.cpuidAvailable = false;
    qfwin32::ProcessorUseTable(none);
    EXPECT_FALSE(IsTimeStampCounterUsable()) << "no CPUID";
}

TEST_F(HostClockTest, HeadlessRunsCountWithThePerformanceCounterOnTheVirtualClock) {
    qfwin32::ClockUseVirtual(7000000);
    // With the virtual clock installed and the default processor table, the time-stamp counter is
    // refused.
    EXPECT_FALSE(IsTimeStampCounterUsable());
    EXPECT_EQ(HostGetTime(0), 0.0);  // calibrates on first use
    EXPECT_EQ(HostClockSource(), CHostClockSource::PerformanceCounter);
    EXPECT_TRUE(qfwin32::PriorityClassHistory().empty());  // no calibration loop
    // 1500 ms on the virtual clock reads back as exactly 1.5 seconds since calibration.
    qfwin32::ClockAdvanceMilliseconds(1500);
    EXPECT_DOUBLE_EQ(HostGetTime(0), 1.5);
    CalibrateClock();  // a new calibration starts the count again
    EXPECT_EQ(HostGetTime(0), 0.0);
}

TEST_F(HostClockTest, ASteadySingleProcessorCalibratesTheTimeStampCounterAtRealtimePriority) {
    qfwin32::ProcessorTable table = qfwin32::MakeProcessorTable(Steady());
    // 2,000,000,000 ticks per second gives 1 / 2e9 = 0.5e-9 seconds per tick, checked below to
    // within 0.5e-12.
    table.timeStampTicksPerSecond = 2000000000;
    qfwin32::ProcessorUseTable(table);
    SetPriorityClass(GetCurrentProcess(), HIGH_PRIORITY_CLASS);
    CalibrateClock();  // 0.03 s of the real clock
    EXPECT_EQ(HostClockSource(), CHostClockSource::TimeStampCounter);
    EXPECT_NEAR(HostClockSecondsPerTick(), 0.5e-9, 0.5e-12);
    // Calibration raises the process to realtime priority for its measurement and then returns it
    // to the class set above.
    EXPECT_EQ(qfwin32::PriorityClassHistory(),
              (std::vector<DWORD>{HIGH_PRIORITY_CLASS, REALTIME_PRIORITY_CLASS, HIGH_PRIORITY_CLASS}));
    const double t = HostGetTime(0);
    EXPECT_GE(t, 0.0);
    EXPECT_LT(t, 1.0);

    // A counter that does not move keeps the performance counter.
    table.timeStampTicksPerSecond = 0;
    qfwin32::ProcessorUseTable(table);
    // A second calibration replaces the earlier choice instead of keeping the time-stamp counter.
    CalibrateClock();
    EXPECT_EQ(HostClockSource(), CHostClockSource::PerformanceCounter);
}

}  // namespace
