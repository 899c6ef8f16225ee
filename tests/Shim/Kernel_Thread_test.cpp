// Threads, their priorities, handle waits, Sleep and the hardware count.
#include "Shim/Kernel/Kernel.h"
#include "Shim/Kernel/Kernel_Fake.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// Whole milliseconds, rounded down, so the lower bounds in the tests are not met by rounding.
int64_t MillisSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Shared by a test and its thread. The release flag goes in while the thread runs, the id and
// priority come out, and these are atomic. The result is plain because it is set before the thread
// is created and not changed afterwards.
struct Probe {
    std::atomic<bool> release{false};
    std::atomic<DWORD> id{0};
    std::atomic<int> priority{0};
    uint64_t result = 0;
};

// Publishes its id first, then polls until released. The priority is read only after the release,
// so it shows a level that another thread set in the meantime. The probe must outlive the thread.
uint64_t ParkedRoutine(void* argument)
{
    auto* probe = static_cast<Probe*>(argument);
    probe->id = GetCurrentThreadId();
    while (!probe->release)
        Sleep(1);
    probe->priority = GetThreadPriority(GetCurrentThread());
    return probe->result;
}

// A thread that runs until released.
struct Parked {
    explicit Parked(uint64_t result = 0)
    {
        // Must come before the creation, since the thread may already read the probe when
        // CreateThread returns.
        probe.result = result;
        handle = CreateThread(nullptr, 0, ParkedRoutine, &probe, 0, &id);
    }
    // Ends the thread before the members go away, because the routine still uses the probe. This
    // also covers a test that an ASSERT left early, and releasing a thread that a test has already
    // released does no harm.
    ~Parked()
    {
        if (handle != nullptr) {
            probe.release = true;
            WaitForSingleObject(handle, INFINITE);
            CloseHandle(handle);
        }
    }
    // The thread keeps this member's address. The atomics in it make the object impossible to
    // copy, so the address stays right.
    Probe probe;
    DWORD id = 0;
    HANDLE handle = nullptr;
};

TEST(KernelThread, RunsWaitsAndReportsExitCode)
{
    // The upper half is nonzero on purpose. An exit code has 32 bits, so 0x12345678 is cut off and
    // 0x42 remains.
    Parked t(0x1234567800000042ull);
    ASSERT_NE(t.handle, nullptr);
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeThread(t.handle, &code));
    EXPECT_EQ(code, STILL_ACTIVE);
    EXPECT_EQ(WaitForSingleObject(t.handle, 5), WAIT_TIMEOUT);

    t.probe.release = true;
    EXPECT_EQ(WaitForSingleObject(t.handle, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(t.handle, 0), WAIT_OBJECT_0) << "an ended thread stays signaled";
    ASSERT_TRUE(GetExitCodeThread(t.handle, &code));
    EXPECT_EQ(code, 0x42u) << "low 32 bits of the routine's result";
    EXPECT_EQ(t.probe.id.load(), t.id) << "CreateThread's id is the thread's own";
    EXPECT_NE(t.id, GetCurrentThreadId());
}

TEST(KernelThread, BadHandlesAndArgumentsFailCleanly)
{
    HANDLE h = CreateThread(nullptr, 64 * 1024, [](void*) -> uint64_t { return 7; }, nullptr, 0, nullptr);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(WaitForSingleObject(h, INFINITE), WAIT_OBJECT_0);
    EXPECT_TRUE(CloseHandle(h));
    // The closed handle is used again on purpose: closing, waiting and asking for the exit code
    // must each recognise that it is no longer valid.
    EXPECT_FALSE(CloseHandle(h));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_FAILED);
    DWORD code;
    EXPECT_FALSE(GetExitCodeThread(h, &code));
    // The address of a local variable looks like a handle but was never handed out as one.
    int junk = 0;
    EXPECT_EQ(WaitForSingleObject(&junk, 0), WAIT_FAILED);
    EXPECT_FALSE(SetThreadPriority(&junk, THREAD_PRIORITY_NORMAL));
    EXPECT_EQ(GetThreadPriority(&junk), THREAD_PRIORITY_ERROR_RETURN);

    EXPECT_EQ(CreateThread(nullptr, 0, nullptr, nullptr, 0, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // The routine would use the null argument if it ever ran, so the refusal has to come before
    // any thread starts.
    EXPECT_EQ(CreateThread(nullptr, 0, ParkedRoutine, nullptr, CREATE_SUSPENDED, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);

    EXPECT_TRUE(CloseHandle(GetCurrentThread())) << "the pseudo handle closes as a no-op";
}

TEST(KernelThread, ClosingTheHandleOfARunningThreadIsSafe)
{
    // Static because no handle is left to wait on: the thread may still be running when the test
    // returns, and locals would be gone by then. Both flags are reset below so the test can run
    // repeatedly in one process.
    static std::atomic<bool> release{false};
    static std::atomic<bool> finished{false};
    release = false;
    finished = false;
    HANDLE h = CreateThread(nullptr, 0,
                            [](void*) -> uint64_t {
                                while (!release)
                                    Sleep(1);
                                finished = true;
                                return 0;
                            },
                            nullptr, 0, nullptr);
    ASSERT_NE(h, nullptr);
    EXPECT_TRUE(CloseHandle(h));
    release = true;
    // Polls in place of a wait, for at least two seconds before giving up.
    for (int i = 0; i < 2000 && !finished; ++i)
        Sleep(1);
    EXPECT_TRUE(finished.load());
}

// Only meaningful with the privilege to raise threads, which CI has (root);
// without it the refused levels are checked instead.
TEST(KernelThread, PriorityLevelsRoundTrip)
{
    Parked t;
    // Starts with the lowest level, so without the privilege the later steps up are refused.
    // Normal comes last to check the way back from the top.
    const int levels[] = {THREAD_PRIORITY_IDLE,         THREAD_PRIORITY_LOWEST,  THREAD_PRIORITY_BELOW_NORMAL,
                          THREAD_PRIORITY_ABOVE_NORMAL, THREAD_PRIORITY_HIGHEST, THREAD_PRIORITY_TIME_CRITICAL,
                          THREAD_PRIORITY_NORMAL};
    EXPECT_EQ(GetThreadPriority(t.handle), THREAD_PRIORITY_NORMAL);
    for (int level : levels) {
        if (SetThreadPriority(t.handle, level))
            EXPECT_EQ(GetThreadPriority(t.handle), level) << "level " << level;
        else
            EXPECT_EQ(GetLastError(), ERROR_PRIVILEGE_NOT_HELD) << "level " << level;
    }
    // 7 lies between HIGHEST, which is 2, and TIME_CRITICAL, which is 15, and names no level.
    EXPECT_FALSE(SetThreadPriority(t.handle, 7));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

    // Kept after the end (idle only lowers, which needs no privilege).
    Parked low;
    ASSERT_TRUE(SetThreadPriority(low.handle, THREAD_PRIORITY_IDLE));
    low.probe.release = true;
    // After this wait the priority the thread noted is final, and the handle is asked about a
    // thread that no longer runs.
    WaitForSingleObject(low.handle, INFINITE);
    EXPECT_EQ(low.probe.priority.load(), THREAD_PRIORITY_IDLE) << "seen by the thread itself";
    EXPECT_EQ(GetThreadPriority(low.handle), THREAD_PRIORITY_IDLE);
}

TEST(KernelThread, RefusedRaisesFallBackAndReportTheError)
{
    // No fixture resets this setting, so the test has to turn it off again itself.
    ShimFake_DenyPriorityRaise(true);
    Parked t;
    EXPECT_FALSE(SetThreadPriority(t.handle, THREAD_PRIORITY_TIME_CRITICAL));
    EXPECT_EQ(GetLastError(), ERROR_PRIVILEGE_NOT_HELD);
    // A refused raise leaves the old level in place; it does not move to the nearest one allowed.
    EXPECT_EQ(GetThreadPriority(t.handle), THREAD_PRIORITY_NORMAL);
    EXPECT_FALSE(SetThreadPriority(t.handle, THREAD_PRIORITY_HIGHEST));
    EXPECT_TRUE(SetThreadPriority(t.handle, THREAD_PRIORITY_BELOW_NORMAL)) << "lowering is always allowed";
    EXPECT_FALSE(SetThreadPriority(t.handle, THREAD_PRIORITY_NORMAL)) << "and cannot be undone unprivileged";
    EXPECT_EQ(GetThreadPriority(t.handle), THREAD_PRIORITY_BELOW_NORMAL);
    ShimFake_DenyPriorityRaise(false);
    // With the denial lifted the outcome depends on the real privilege of the process, so both
    // answers are accepted. The error is read only when the call has failed.
    EXPECT_TRUE(SetThreadPriority(t.handle, THREAD_PRIORITY_NORMAL) || GetLastError() == ERROR_PRIVILEGE_NOT_HELD);
    t.probe.release = true;
    EXPECT_EQ(WaitForSingleObject(t.handle, 2000), WAIT_OBJECT_0) << "the thread ran on";
}

// The real refusal path: a thread that gives up CAP_SYS_NICE (capabilities
// are per thread on Linux) with no real-time or nice allowance in its limits.
TEST(KernelThread, KernelRefusalWithoutThePrivilege)
{
    rlimit rt{};
    rlimit nice{};
    getrlimit(RLIMIT_RTPRIO, &rt);
    getrlimit(RLIMIT_NICE, &nice);
    // A nonzero real-time limit would let the thread raise itself. The nice limit works as 20
    // minus its value, so 0 allows nothing better than 20, which is below even the weakest nice
    // value of 19.
    if (rt.rlim_cur != 0 || nice.rlim_cur != 0)
        GTEST_SKIP() << "limits allow raising without privilege";
    bool dropped = false;
    // A separate thread gives up the capability, so the main thread keeps it for the tests that
    // follow.
    std::thread unprivileged([&dropped] {
        // The zero stands for the calling thread. Version 3 of the interface splits the capability
        // bits over two 32-bit records, hence the array of two, and CAP_SYS_NICE lies in the
        // first.
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[2] = {};
        if (syscall(SYS_capget, &header, data) != 0)
            return;
        // The kernel checks the effective set, so clearing the bit there is enough and the
        // permitted set can stay as it is.
        data[0].effective &= ~(1u << CAP_SYS_NICE);
        if (syscall(SYS_capset, &header, data) != 0)
            return;
        dropped = true;
        EXPECT_FALSE(SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL));
        EXPECT_EQ(GetLastError(), ERROR_PRIVILEGE_NOT_HELD);
        EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_NORMAL);
        EXPECT_TRUE(SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL));
        // HIGHEST is refused after the step down, and the level must then still be the lowered
        // one.
        EXPECT_FALSE(SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_HIGHEST));
        EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_BELOW_NORMAL);
    });
    unprivileged.join();
    // Skipping happens here and not in the lambda, where it would leave only the lambda.
    if (!dropped)
        GTEST_SKIP() << "could not give up CAP_SYS_NICE";
}

// Linux threads inherit nice value and policy; Win32 threads start normal.
TEST(KernelThread, NewThreadsStartAtNormalWhateverTheCreator)
{
    // The routines are plain function pointers and cannot capture, so the results travel in
    // statics. -100 is no priority level and would show that the child never ran.
    static std::atomic<int> childLevel{-100};
    static std::atomic<BOOL> raised{FALSE};
    childLevel = -100;
    HANDLE creator = CreateThread(nullptr, 0,
                                  [](void*) -> uint64_t {
                                      raised = SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
                                      HANDLE child = CreateThread(nullptr, 0,
                                                                  [](void*) -> uint64_t {
                                                                      childLevel = GetThreadPriority(GetCurrentThread());
                                                                      return 0;
                                                                  },
                                                                  nullptr, 0, nullptr);
                                      // The creator waits for its child, so the single wait on the
                                      // creator below is enough for both results to be final.
                                      WaitForSingleObject(child, INFINITE);
                                      CloseHandle(child);
                                      return 0;
                                  },
                                  nullptr, 0, nullptr);
    ASSERT_NE(creator, nullptr);
    WaitForSingleObject(creator, INFINITE);
    CloseHandle(creator);
    // A creator left at normal would prove nothing, since its child would be normal by inheritance
    // as well.
    if (!raised)
        GTEST_SKIP() << "no privilege to raise the creator";
    EXPECT_EQ(childLevel.load(), THREAD_PRIORITY_NORMAL);
}

// The id is the kernel's and exists once the thread runs: only a creator
// that asks for it waits for the start; the priority calls wait for it
// themselves, and never address another thread meanwhile.
TEST(KernelThread, OnlyAskingForTheIdWaitsForTheStart)
{
    using namespace std::chrono_literals;
    // Kept for the check further down that the priority call, made while the new thread's id was
    // still unknown, did not change this thread instead.
    const int creator = GetThreadPriority(GetCurrentThread());
    ShimFake_HoldThreadStarts(true);
    Probe probe;
    // Runs on a helper thread, so a creation that waits for the held start shows up as a time-out
    // and does not block the test.
    auto made = std::async(std::launch::async, [&] { return CreateThread(nullptr, 0, ParkedRoutine, &probe, 0, nullptr); });
    const bool returned = made.wait_for(2s) == std::future_status::ready;
    EXPECT_TRUE(returned) << "the creation waited for the start";
    // Lets the stuck creation finish, as the get below would otherwise never return.
    if (!returned)
        ShimFake_HoldThreadStarts(false);
    Probe other;
    DWORD id = 0;
    auto named = std::async(std::launch::async, [&] { return CreateThread(nullptr, 0, ParkedRoutine, &other, 0, &id); });
    // This creation asked for the id, so it must still be waiting while starts are held. The
    // priority call below must wait in the same way.
    EXPECT_EQ(named.wait_for(50ms), std::future_status::timeout);
    HANDLE handle = made.get();
    ASSERT_NE(handle, nullptr);
    auto set = std::async(std::launch::async, [&] { return SetThreadPriority(handle, THREAD_PRIORITY_BELOW_NORMAL); });
    EXPECT_EQ(set.wait_for(50ms), std::future_status::timeout);
    // Frees everything at once: the threads start, their ids become known, and the pending
    // creation and priority call can complete.
    ShimFake_HoldThreadStarts(false);
    EXPECT_TRUE(set.get());
    EXPECT_EQ(GetThreadPriority(handle), THREAD_PRIORITY_BELOW_NORMAL);
    EXPECT_EQ(GetThreadPriority(GetCurrentThread()), creator);
    HANDLE second = named.get();
    ASSERT_NE(second, nullptr);
    // CreateThread may return before the routine has stored its own id, so the probe is polled for
    // a limited time.
    for (int i = 0; i < 2000 && other.id == 0; ++i)
        Sleep(1);
    EXPECT_EQ(id, other.id.load());
    // Both probes live on this stack, so both threads must have ended before the test returns.
    probe.release = other.release = true;
    WaitForSingleObject(handle, INFINITE);
    WaitForSingleObject(second, INFINITE);
    EXPECT_EQ(probe.priority.load(), THREAD_PRIORITY_BELOW_NORMAL) << "seen by the thread itself";
    CloseHandle(handle);
    CloseHandle(second);
}

TEST(KernelThread, HardwareConcurrencyOverride)
{
    const DWORD real = Shim_GetHardwareConcurrency();
    EXPECT_GE(real, 1u);
    Shim_SetHardwareConcurrency(3);
    EXPECT_EQ(Shim_GetHardwareConcurrency(), 3u);
    // Zero is not a count here; it removes the override and brings back the real number.
    Shim_SetHardwareConcurrency(0);
    EXPECT_EQ(Shim_GetHardwareConcurrency(), real);
}

TEST(KernelThread, SleepWaitsAtLeastTheTime)
{
    auto start = Clock::now();
    Sleep(3);
    EXPECT_GE(MillisSince(start), 3);
    start = Clock::now();
    EXPECT_EQ(SleepEx(2, FALSE), 0u);
    EXPECT_GE(MillisSince(start), 2);
    start = Clock::now();
    // An alertable sleep with no routine to run lasts its full time and returns 0, like a plain
    // one.
    EXPECT_EQ(SleepEx(2, TRUE), 0u) << "nothing queued";
    EXPECT_GE(MillisSince(start), 2);
    Sleep(0);  // a yield
    // The start was not taken again, so this bound covers the alertable sleep and the yield
    // together.
    EXPECT_LT(MillisSince(start), 1000);
}

}  // namespace
