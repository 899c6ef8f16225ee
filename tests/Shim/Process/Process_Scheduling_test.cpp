// Scheduling calls in their scripted mode, their argument checks, and the
// calls that answer as Windows would without an effect here.
#include "Shim/Process/Process.h"

#include <gtest/gtest.h>

namespace {

// Switches the scheduling calls to their scripted mode and back, so that tests outside this
// fixture run unscripted.
class Scripted : public ::testing::Test {
protected:
    void SetUp() override { Shim_ProcessScript(true); }
    void TearDown() override { Shim_ProcessScript(false); }
};

TEST_F(Scripted, PriorityClassFailsAsScripted)
{
    EXPECT_TRUE(SetPriorityClass(GetCurrentProcess(), HIGH_PRIORITY_CLASS));
    EXPECT_EQ(GetPriorityClass(GetCurrentProcess()), HIGH_PRIORITY_CLASS);

    // Starting the script again resets the counters: the call above is not part of the count of 2
    // expected below.
    Shim_ProcessScript(true);
    // The errors are used up in call order: the first call gets access denied, the second gets 0
    // and succeeds.
    Shim_ProcessSetError(ShimProcessCall::SetPriorityClass, ERROR_ACCESS_DENIED, 0);
    EXPECT_FALSE(SetPriorityClass(GetCurrentProcess(), HIGH_PRIORITY_CLASS));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    // The second class asked is the fallback: its own error (none) applies.
    EXPECT_TRUE(SetPriorityClass(GetCurrentProcess(), ABOVE_NORMAL_PRIORITY_CLASS));
    // The recorded class is the one that was accepted, not the high class refused before it.
    EXPECT_EQ(Shim_ProcessScriptedClass(), ABOVE_NORMAL_PRIORITY_CLASS);
    EXPECT_EQ(Shim_ProcessCount(ShimProcessCall::SetPriorityClass), 2);

    // The argument checks apply in scripted mode as well: an unknown class and a null process each
    // have their own error.
    EXPECT_FALSE(SetPriorityClass(GetCurrentProcess(), 0x1234));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(SetPriorityClass(nullptr, HIGH_PRIORITY_CLASS));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(Scripted, MultimediaSchedulerTasks)
{
    DWORD index = 0;
    HANDLE task = AvSetMmThreadCharacteristicsA("Games", &index);
    ASSERT_NE(task, nullptr);
    EXPECT_TRUE(AvSetMmThreadPriority(task, AVRT_PRIORITY_CRITICAL));
    Shim_ProcessSetError(ShimProcessCall::AvSetMmThreadPriority, ERROR_PRIVILEGE_NOT_HELD);
    EXPECT_FALSE(AvSetMmThreadPriority(task, AVRT_PRIORITY_CRITICAL));
    EXPECT_EQ(GetLastError(), ERROR_PRIVILEGE_NOT_HELD);
    // The value 7 is no member of the enumeration, so it needs the cast to reach the range check.
    EXPECT_FALSE(AvSetMmThreadPriority(task, AVRT_PRIORITY(7)));
    EXPECT_TRUE(AvRevertMmThreadCharacteristics(task));

    EXPECT_EQ(AvSetMmThreadCharacteristicsW(u"No Such Task", &index), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_TASK_NAME);
    Shim_ProcessSetError(ShimProcessCall::AvSetMmThreadCharacteristics, ERROR_ACCESS_DENIED);
    EXPECT_EQ(AvSetMmThreadCharacteristicsA("Games", &index), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    // The narrow and the wide form share one counter, and refused calls count too: "Games", the
    // unknown name and the denied "Games" make three.
    EXPECT_EQ(Shim_ProcessCount(ShimProcessCall::AvSetMmThreadCharacteristics), 3);
    EXPECT_FALSE(AvSetMmThreadPriority(nullptr, AVRT_PRIORITY_NORMAL));
}

TEST_F(Scripted, PowerThrottlingRequests)
{
    // The first mask chooses which setting to control and the second gives its state. A chosen bit
    // with a state of 0 asks for that throttling to be off.
    PROCESS_POWER_THROTTLING_STATE state{PROCESS_POWER_THROTTLING_CURRENT_VERSION,
                                         PROCESS_POWER_THROTTLING_IGNORE_TIMER_RESOLUTION, 0};
    EXPECT_TRUE(SetProcessInformation(GetCurrentProcess(), ProcessPowerThrottling, &state, sizeof(state)));
    Shim_ProcessSetError(ShimProcessCall::SetProcessInformation, ERROR_ACCESS_DENIED);
    EXPECT_FALSE(SetProcessInformation(GetCurrentProcess(), ProcessPowerThrottling, &state, sizeof(state)));
    // Clears the scripted error, so the refusals below can come only from the argument checks.
    Shim_ProcessSetError(ShimProcessCall::SetProcessInformation, 0);

    // Each of the next three calls has one thing wrong: the version, the information class, then
    // the size. The last error is read after the size case alone.
    PROCESS_POWER_THROTTLING_STATE badVersion{2, 0, 0};
    EXPECT_FALSE(SetProcessInformation(GetCurrentProcess(), ProcessPowerThrottling, &badVersion, sizeof(state)));
    EXPECT_FALSE(SetProcessInformation(GetCurrentProcess(), 3, &state, sizeof(state)));
    EXPECT_FALSE(SetProcessInformation(GetCurrentProcess(), ProcessPowerThrottling, &state, 4));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

// Uses no fixture, so these calls run outside the scripted mode.
TEST(ProcessMisc, AnswersAsWindows)
{
    EXPECT_TRUE(SetProcessDPIAware());
    UINT old = SetErrorMode(SEM_NOGPFAULTERRORBOX);
    EXPECT_EQ(GetErrorMode(), SEM_NOGPFAULTERRORBOX);
    // The error mode belongs to the whole process, so the old value is put back for the tests that
    // follow.
    SetErrorMode(old);
    TIMECAPS caps;
    ASSERT_EQ(timeGetDevCaps(&caps, sizeof(caps)), TIMERR_NOERROR);
    EXPECT_EQ(caps.wPeriodMin, 1u);
    EXPECT_GE(caps.wPeriodMax, 1000u);
    // Four bytes are too few for the structure, which holds two 32-bit fields.
    EXPECT_EQ(timeGetDevCaps(&caps, 4), TIMERR_NOCANDO);
    BOOL disabled = FALSE;
    EXPECT_TRUE(SetProcessPriorityBoost(GetCurrentProcess(), TRUE));
    EXPECT_TRUE(GetProcessPriorityBoost(GetCurrentProcess(), &disabled));
    // The flag means that boosting is disabled, so TRUE turns the boost off and the call after
    // this one turns it on again.
    EXPECT_TRUE(disabled);
    SetProcessPriorityBoost(GetCurrentProcess(), FALSE);

    UUID a, b;
    ASSERT_EQ(UuidCreate(&a), RPC_S_OK);
    ASSERT_EQ(UuidCreate(&b), RPC_S_OK);
    // Room for 36 characters and the NUL.
    char ta[37], tb[37];
    Shim_UuidToString(a, ta);
    Shim_UuidToString(b, tb);
    EXPECT_EQ(std::string(ta).size(), 36u);
    // Groups of 8 and 4 digits with a dash after each take up indexes 0 to 13, so index 14 is the
    // first digit of the third group, where the version stands.
    EXPECT_EQ(ta[14], '4');  // version 4
    EXPECT_STRNE(ta, tb);
}

}  // namespace
