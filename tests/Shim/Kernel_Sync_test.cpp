// Critical sections, slim reader-writer locks and condition variables.
#include "Shim/Kernel/Kernel.h"
#include "Shim/Kernel/Kernel_Fake.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The cast drops the fraction, so a check for at least 3000 passes only when 3000 full
// microseconds have gone by.
int64_t MicrosSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
}

TEST(KernelSync, CriticalSectionIsRecursiveAndExcludesOthers)
{
    CRITICAL_SECTION cs;
    ASSERT_TRUE(InitializeCriticalSectionAndSpinCount(&cs, 0x80000400u));
    EnterCriticalSection(&cs);
    EXPECT_TRUE(TryEnterCriticalSection(&cs));  // same thread: recursion

    // The probe needs a thread of its own, because the owner would simply enter again. It gives
    // back what it got, and the join makes the result final before it is read.
    auto otherCanEnter = [&cs] {
        bool entered = false;
        std::thread other([&] {
            entered = TryEnterCriticalSection(&cs);
            if (entered)
                LeaveCriticalSection(&cs);
        });
        other.join();
        return entered;
    };
    EXPECT_FALSE(otherCanEnter());
    // Two holds exist here, one from the enter and one from the successful try. The section
    // becomes free only at the second leave.
    LeaveCriticalSection(&cs);
    EXPECT_FALSE(otherCanEnter()) << "one hold is left";
    LeaveCriticalSection(&cs);
    EXPECT_TRUE(otherCanEnter());
    DeleteCriticalSection(&cs);
}

// Writers keep two counters equal under the exclusive lock; readers under the
// shared lock must never see them differ. A lost wake-up hangs the test.
TEST(KernelSync, SrwLockExclusiveAndSharedUnderContention)
{
    static SRWLOCK lock = SRWLOCK_INIT;  // zero-filled: usable without InitializeSRWLock
    int64_t a = 0;
    int64_t b = 0;
    // Atomic because both readers can hold the shared lock at once and may store to it together.
    // The two counters are plain integers and depend on the lock alone.
    std::atomic<bool> torn{false};
    constexpr int kWriters = 4;
    constexpr int kIncrements = 20000;
    std::vector<std::thread> threads;
    for (int w = 0; w < kWriters; ++w)
        threads.emplace_back([&] {
            for (int i = 0; i < kIncrements; ++i) {
                AcquireSRWLockExclusive(&lock);
                ++a;
                ++b;
                ReleaseSRWLockExclusive(&lock);
            }
        });
    for (int r = 0; r < 2; ++r)
        threads.emplace_back([&] {
            for (int i = 0; i < kIncrements; ++i) {
                AcquireSRWLockShared(&lock);
                if (a != b)
                    torn = true;
                ReleaseSRWLockShared(&lock);
            }
        });
    for (auto& t : threads)
        t.join();
    // 4 writers times 20000 rounds make 80000. A smaller sum would mean that two writers were
    // inside together and lost an increment.
    EXPECT_EQ(a, int64_t{kWriters} * kIncrements);
    EXPECT_EQ(b, a);
    EXPECT_FALSE(torn.load());
}

TEST(KernelSync, SrwTryAcquireFailsWhileHeld)
{
    SRWLOCK lock;
    InitializeSRWLock(&lock);
    AcquireSRWLockShared(&lock);
    // The shared hold belongs to this same thread and still blocks the exclusive try.
    EXPECT_FALSE(TryAcquireSRWLockExclusive(&lock));
    ReleaseSRWLockShared(&lock);
    ASSERT_TRUE(TryAcquireSRWLockExclusive(&lock));
    // Unlike a critical section this lock is not recursive: the owner's own second try fails too.
    EXPECT_FALSE(TryAcquireSRWLockExclusive(&lock));
    ReleaseSRWLockExclusive(&lock);
    EXPECT_TRUE(TryAcquireSRWLockExclusive(&lock));
    ReleaseSRWLockExclusive(&lock);
}

TEST(KernelSync, ConditionVariableTimesOutOrWakes)
{
    CRITICAL_SECTION cs;
    InitializeCriticalSection(&cs);
    CONDITION_VARIABLE cv;
    InitializeConditionVariable(&cv);

    // The sleeps below need the section held. They give it up while waiting and take it back
    // before returning, after a time-out as well, so one leave at the end balances this enter.
    EnterCriticalSection(&cs);
    auto start = Clock::now();
    EXPECT_FALSE(SleepConditionVariableCS(&cv, &cs, 3));
    EXPECT_EQ(GetLastError(), ERROR_TIMEOUT);
    EXPECT_GE(MicrosSince(start), 3000);

    start = Clock::now();
    // The limit is in microseconds here, while the call above takes milliseconds.
    EXPECT_FALSE(Shim_SleepConditionVariableCSMicro(&cv, &cs, 300));
    EXPECT_GE(MicrosSince(start), 300);
    EXPECT_LT(MicrosSince(start), 500000);

    // A wake with no limit: the flag guards against spurious returns.
    bool flag = false;
    // The waker cannot enter until the main thread gives up the section inside its sleep, or has
    // finished with it. The wake therefore cannot fall between the check of the flag and the
    // sleep.
    std::thread waker([&] {
        EnterCriticalSection(&cs);
        flag = true;
        WakeAllConditionVariable(&cv);
        LeaveCriticalSection(&cs);
    });
    while (!flag)
        EXPECT_TRUE(SleepConditionVariableCS(&cv, &cs, INFINITE));
    LeaveCriticalSection(&cs);
    waker.join();
    DeleteCriticalSection(&cs);
}

// The fake's spurious returns come first, at once and with the section held
// again; dropped ones are never made, and the sleeps after them are real.
TEST(KernelSync, ScriptedSpuriousReturnsComeBeforeRealSleeps)
{
    CRITICAL_SECTION cs;
    CONDITION_VARIABLE cv;
    InitializeCriticalSection(&cs);
    InitializeConditionVariable(&cv);
    EnterCriticalSection(&cs);
    // Compared as a difference, so returns made by earlier tests do not matter.
    const uint32_t before = ShimFake_SpuriousWakesMade();
    ShimFake_SetSpuriousWakes(2);
    // Nobody signals the variable, so a real sleep would hang here and the next one would last a
    // minute. Success at once can only come from the script.
    EXPECT_TRUE(SleepConditionVariableCS(&cv, &cs, INFINITE));
    EXPECT_TRUE(Shim_SleepConditionVariableCSMicro(&cv, &cs, 60000000));
    EXPECT_EQ(ShimFake_SpuriousWakesMade(), before + 2);
    // Starts as true, so the check below passes only if the other thread really tried and was
    // refused.
    bool otherEntered = true;
    std::thread other([&] {
        otherEntered = TryEnterCriticalSection(&cs);
        if (otherEntered)
            LeaveCriticalSection(&cs);
    });
    other.join();
    EXPECT_FALSE(otherEntered) << "the section is ours again";

    // Setting a count replaces the one before: the zero drops the three pending returns, and the
    // next sleep runs into its limit.
    ShimFake_SetSpuriousWakes(3);
    ShimFake_SetSpuriousWakes(0);
    EXPECT_FALSE(SleepConditionVariableCS(&cv, &cs, 1));
    EXPECT_EQ(GetLastError(), ERROR_TIMEOUT);
    EXPECT_EQ(ShimFake_SpuriousWakesMade(), before + 2);
    LeaveCriticalSection(&cs);
    DeleteCriticalSection(&cs);
}

TEST(KernelSync, LastErrorIsPerThread)
{
    SetLastError(ERROR_TIMEOUT);
    std::thread other([] {
        // A new thread starts with no error, whatever its creator has set. Its own error then
        // leaves the creator's value alone.
        EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
        SetLastError(ERROR_INVALID_HANDLE);
    });
    other.join();
    EXPECT_EQ(GetLastError(), ERROR_TIMEOUT);
}

}  // namespace
