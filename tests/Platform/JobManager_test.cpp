// The job manager: pool size, running jobs on workers and on the main
// thread, task-token ordering, the main-thread budget, idle stop and
// restart of worker threads, the token reports, and shutdown.
#include "Platform/JobManager.h"

#include "Files/Base/Base_Console.h"
#include "Files/Base/Base_Error.h"
#include "Platform/Platform_Mutex.h"
#include "Platform/Platform_Thread.h"
#include "Platform/Platform_Timing.h"
#include "Shim/Kernel/Kernel.h"
#include "Shim/Kernel/Kernel_Fake.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Polls for up to two seconds of real time.
template <typename Pred>
bool WaitFor(Pred pred)
{
    // The deadline uses the standard library's clock, so tests that move the shim's fake clock by
    // seconds don't shorten or stretch it.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        Thread_Sleep(1);
    }
    return true;
}

// What reached the error reporter and the "-output" console, from any thread.
struct Recorder {
    // Guards both fields below, because the hooks that fill them can run on worker threads while
    // the test reads them.
    std::mutex mutex;
    std::vector<std::string> errors;
    std::string log;
};
// The hooks are plain function pointers and can't capture the fixture, so they reach its recorder
// through this pointer.
Recorder* g_recorder = nullptr;

// Returns a copy made under the lock, so the caller can compare it while workers go on reporting.
std::vector<std::string> Errors()
{
    std::lock_guard<std::mutex> hold(g_recorder->mutex);
    return g_recorder->errors;
}

std::string Log()
{
    std::lock_guard<std::mutex> hold(g_recorder->mutex);
    return g_recorder->log;
}

class JobManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Has to be set before the hooks are installed, since both dereference it without a null
        // check.
        g_recorder = &m_recorder;
        m_oldHook = Error_SetHook([](const char* text) {
            std::lock_guard<std::mutex> hold(g_recorder->mutex);
            g_recorder->errors.emplace_back(text);
        });
        Console_SetSink([](unsigned char flag, const char* text) {
            if (flag != 0)
                return;
            std::lock_guard<std::mutex> hold(g_recorder->mutex);
            g_recorder->log += text;
        });
        Timing_Init();
    }
    // Shutdown must accept a manager that was never initialised (the pool size test uses its own)
    // and one that a test has already shut down. g_recorder is cleared last, once both hooks are
    // gone.
    void TearDown() override
    {
        // Workers end before the hooks they may call go away.
        m_manager.Shutdown();
        ShimFake_UseFakeClock(false);
        Shim_SetHardwareConcurrency(0);
        Console_SetSink(nullptr);
        Error_SetHook(m_oldHook);
        g_recorder = nullptr;
    }
    // A manager with hardwareThreads - 2 pool workers (at least 1).
    JobManager& Make(uint32_t hardwareThreads)
    {
        // The thread count must be set before Init, which sizes the pool from it.
        Shim_SetHardwareConcurrency(hardwareThreads);
        EXPECT_TRUE(m_manager.Init());
        return m_manager;
    }

    // Destroyed after m_recorder, as members go in reverse order, so the workers must already have
    // been stopped in TearDown.
    JobManager m_manager;
    Recorder m_recorder;
    ErrorHook m_oldHook = nullptr;
};

// A job that adds its tag to a shared order list.
struct OrderProbe {
    std::mutex mutex;
    std::vector<int> order;
};
// Jobs get a raw pointer to this, so it has to stay at the same address until the job has run.
struct OrderJob {
    OrderProbe* probe;
    int tag;
};
void RecordOrder(void* data)
{
    auto* job = static_cast<OrderJob*>(data);
    std::lock_guard<std::mutex> hold(job->probe->mutex);
    job->probe->order.push_back(job->tag);
}
std::vector<int> OrderOf(OrderProbe& probe)
{
    std::lock_guard<std::mutex> hold(probe.mutex);
    return probe.order;
}

void CountJob(void* data) { static_cast<std::atomic<int>*>(data)->fetch_add(1); }

// Runs once its gate reaches `opensAt`, then stamps the shared sequence.
struct GatedJob {
    std::atomic<int>* gate;
    int opensAt;
    std::atomic<int>* sequence;
    // -1 means the job hasn't stamped yet; the first stamp handed out is 0.
    std::atomic<int> stamp{-1};
};
// Holds its worker until the gate opens, which lets a test keep workers busy. The gate must be
// opened before Shutdown, which waits for running jobs.
void RunGated(void* data)
{
    auto* job = static_cast<GatedJob*>(data);
    while (job->gate->load() < job->opensAt)
        Thread_Sleep(1);
    // Two separate steps: the sequence can already show the final count while this stamp is still
    // unwritten.
    job->stamp = job->sequence->fetch_add(1);
}

bool IsWaiting(Thread* t)
{
    t->Lock();
    bool waiting = t->waiting != 0;
    t->Unlock();
    return waiting;
}

// Linux lists one directory entry per thread of the process here, the calling thread included.
int CountThreads()
{
    int n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        ++n;
    return n;
}

TEST_F(JobManagerTest, PoolIsHardwareThreadsLessTwoAtLeastOne)
{
    struct Case {
        uint32_t hardware;
        int32_t workers;
    };
    // 4 gives 2 and 16 gives 14. 1 and 2 would give -1 and 0, so they are raised to 1, while 3
    // gives 1 without help.
    for (Case c : {Case{1, 1}, Case{2, 1}, Case{3, 1}, Case{4, 2}, Case{16, 14}}) {
        Shim_SetHardwareConcurrency(c.hardware);
        JobManager manager;
        ASSERT_TRUE(manager.Init());
        ASSERT_EQ(manager.workerCount, c.workers) << c.hardware << " hardware threads";
        for (int32_t i = 0; i < manager.workerCount; ++i) {
            const JobWorker* w = manager.workers[i];
            EXPECT_EQ(w->id, i);
            EXPECT_EQ(w->hasThread, 1);
            EXPECT_EQ(w->thread.load(), nullptr) << "no thread before the first job";
            EXPECT_EQ(w->state.load(), JobWorkerState_NotStarted);
            EXPECT_EQ(w->capacity, 8);
            EXPECT_EQ(w->currentJob.load(), -1);
            EXPECT_EQ(w->idleSince, -1);
        }
        // The main worker has no thread of its own; its jobs run inside Update on the calling
        // thread. Its id of -1 can't clash with the pool ids, which start at 0.
        EXPECT_EQ(manager.mainWorker->id, -1);
        EXPECT_EQ(manager.mainWorker->hasThread, 0);
    }
    EXPECT_EQ(JobManager_WorkerCount(0), 1);
    JobManager::StartupHook();
}

TEST_F(JobManagerTest, JobsRunOnWorkersAndBadJobsAreRefused)
{
    JobManager& m = Make(4);
    std::atomic<int> count{0};
    // -1 is also what a refused AddJob returns, so the first id must be 0 or more.
    int64_t last = -1;
    for (int i = 0; i < 2000; ++i) {
        // The fourth argument is a token the job holds until it has run (-1 for none), then come
        // the list of tokens to wait for and its length. The last one selects the main-thread
        // worker instead of the pool.
        int64_t id = m.AddJob(CountJob, i, &count, -1, nullptr, 0, false);
        ASSERT_GT(id, last) << "job ids grow";
        last = id;
    }
    EXPECT_TRUE(WaitFor([&] { return count.load() == 2000; })) << count.load();

    EXPECT_EQ(m.AddJob(nullptr, 0, &count, -1, nullptr, 0, false), -1);
    EXPECT_EQ(m.AddJob(CountJob, 0, &count, -1, nullptr, 2, false), -1) << "a wait count without a list";
    EXPECT_EQ(m.AddJob(CountJob, 0, &count, -1, nullptr, -1, true), -1);
    // Three calls were refused but two reports are expected, so one kind of refusal is silent.
    EXPECT_EQ(Errors().size(), 2u);
}

// With more than 8 workers each job looks at 8 drawn at random, so workers
// past the first eight get work too.
TEST_F(JobManagerTest, ManyWorkersSpreadOverRandomCandidates)
{
    JobManager& m = Make(16);
    std::atomic<int> gate{0};
    std::atomic<int> sequence{0};
    // 16 hardware threads give 14 workers, so this is four jobs per worker on average. The vector
    // is sized once because the queued jobs keep pointers into it.
    std::vector<GatedJob> jobs(14 * 4);
    for (GatedJob& job : jobs) {
        job.gate = &gate;
        job.opensAt = 1;
        job.sequence = &sequence;
        ASSERT_GE(m.AddJob(RunGated, 0, &job, -1, nullptr, 0, false), 0);
    }
    int beyondEight = 0;
    // Looks at workers 8 to 13. Candidates are random, so the test asks only that at least one of
    // the six got a job, and reads each mark under that worker's lock.
    for (int32_t i = 8; i < m.workerCount; ++i) {
        m.workers[i]->lock->Lock();
        beyondEight += m.workers[i]->highWater > 0 ? 1 : 0;
        m.workers[i]->lock->Unlock();
    }
    EXPECT_GT(beyondEight, 0);
    gate = 1;
    EXPECT_TRUE(WaitFor([&] { return sequence.load() == 14 * 4; }));
    m.Shutdown();  // the last stamps may still be on their way into `jobs`
}

// On the main-thread worker the order is exact: a job waiting on a token is
// passed over (jobs behind it run) until the holder and the creator released.
TEST_F(JobManagerTest, TokenWaitRunsAfterEveryReleaseOnMainWorker)
{
    JobManager& m = Make(3);
    ShimFake_UseFakeClock(true);
    // The blocked waiter stays queued, so on a frozen clock Update might not reach its deadline.
    // At this step a budget of 2000 us is used up after about 20 reads.
    ShimFake_SetReadStep(100000);  // 100 us a read, so budgets run out

    OrderProbe probe;
    OrderJob waiter{&probe, 1}, behind{&probe, 2}, holder{&probe, 3};
    // A new token starts with one reference, the creator's. That alone blocks the waiter, even
    // before a holder is queued.
    const int32_t token = m.NewTaskToken();
    ASSERT_GE(token, 0);
    ASSERT_GE(m.AddJob(RecordOrder, 0, &waiter, -1, &token, 1, true), 0);
    ASSERT_GE(m.AddJob(RecordOrder, 0, &behind, -1, nullptr, 0, true), 0);
    ASSERT_GE(m.AddJob(RecordOrder, 0, &holder, token, nullptr, 0, true), 0);
    // Creator 1 plus holder 1. The reference is taken in AddJob, not when the job runs, so a
    // waiter can't slip through in between.
    EXPECT_EQ(*m.tokens.FindValue(token), 2) << "the holder acquired the token";

    EXPECT_EQ(m.Update(2000), 0);
    // The waiter (1) was passed over. The holder's run dropped the count from 2 to 1, which isn't
    // enough to free it.
    EXPECT_EQ(OrderOf(probe), (std::vector<int>{2, 3}));
    EXPECT_EQ(m.mainWorker->queued.load(), 1);
    EXPECT_TRUE(m.TaskTokenExists(token)) << "the creator still holds it";

    // Takes the count from 1 to 0, which removes the token and lets the next Update run the
    // waiter.
    m.ReleaseTaskToken(token);
    EXPECT_FALSE(m.TaskTokenExists(token));
    m.Update(2000);
    EXPECT_EQ(OrderOf(probe), (std::vector<int>{2, 3, 1}));
    EXPECT_TRUE(Errors().empty());
}

// Across threads: three holders on one worker, the waiter on another with a
// plain job behind it.
TEST_F(JobManagerTest, TokenWaitRunsAfterEveryReleaseAcrossThreads)
{
    JobManager& m = Make(4);
    ASSERT_EQ(m.workerCount, 2);
    std::atomic<int> gate{0};
    std::atomic<int> sequence{0};
    const int32_t token = m.NewTaskToken();
    // Holder i opens at gate i + 1, so raising the gate by one lets exactly one more holder
    // finish. With the creator's, the token has four references.
    GatedJob holders[3];
    for (int i = 0; i < 3; ++i) {
        holders[i].gate = &gate;
        holders[i].opensAt = i + 1;
        holders[i].sequence = &sequence;
        // Queues straight on a chosen worker, bypassing AddJob's own choice, so that holders and
        // waiter are sure to sit on different threads.
        ASSERT_GE(m.workers[0]->QueueJob(RunGated, 0, &holders[i], token, nullptr, 0), 0);
    }
    GatedJob waiter{&gate, 0, &sequence};
    GatedJob behind{&gate, 0, &sequence};
    ASSERT_GE(m.workers[1]->QueueJob(RunGated, 0, &waiter, -1, &token, 1), 0);
    ASSERT_GE(m.workers[1]->QueueJob(RunGated, 0, &behind, -1, nullptr, 0), 0);
    EXPECT_TRUE(WaitFor([&] { return behind.stamp.load() >= 0; })) << "a job behind the waiter runs first";

    for (int open = 1; open <= 3; ++open) {
        gate = open;
        EXPECT_TRUE(WaitFor([&] { return holders[open - 1].stamp.load() >= 0; }));
    }
    // That something does not happen can't be polled for, so a waiter let go too early gets 20 ms
    // to show itself.
    Thread_Sleep(20);
    EXPECT_EQ(waiter.stamp.load(), -1) << "the creator's reference is still out";
    m.ReleaseTaskToken(token);
    EXPECT_TRUE(WaitFor([&] { return waiter.stamp.load() >= 0; }));
    // The expected stamps are 0 for the plain job, 1 to 3 for the holders and 4 for the waiter.
    for (const GatedJob& h : holders)
        EXPECT_LT(h.stamp.load(), waiter.stamp.load());
    EXPECT_TRUE(Errors().empty());
}

struct BudgetJob {
    std::atomic<int>* ran;
};
// Advances the fake clock by 1,000,000 ns, so each job costs exactly 1000 us of budget and no real
// time.
void SpendOneMillisecond(void* data)
{
    static_cast<BudgetJob*>(data)->ran->fetch_add(1);
    ShimFake_Advance(1000000);
}

TEST_F(JobManagerTest, MainWorkerRunsOnlyWithinItsBudget)
{
    JobManager& m = Make(3);
    ShimFake_UseFakeClock(true);
    EXPECT_EQ(m.Update(500), 500) << "nothing queued: the whole budget is left";

    std::atomic<int> ran{0};
    BudgetJob job{&ran};
    for (int i = 0; i < 10; ++i)
        ASSERT_GE(m.AddJob(SpendOneMillisecond, 0, &job, -1, nullptr, 0, true), 0);
    // The jobs end at 1000, 2000 and 3000 us. The third starts because 2000 is still below 2500,
    // and the overrun is returned as 0, not as a negative rest.
    EXPECT_EQ(m.Update(2500), 0);
    EXPECT_EQ(ran.load(), 3) << "stops at the first step past the deadline";
    EXPECT_EQ(m.Update(0), 0);
    EXPECT_EQ(ran.load(), 4) << "budget 0: one service step";
    // The six jobs left use 6000 us; Update then returns early with the other 4000.
    EXPECT_EQ(m.Update(10000), 4000);
    EXPECT_EQ(ran.load(), 10);
    EXPECT_EQ(m.mainWorker->state.load(), JobWorkerState_Running);
    m.Update(0);
    EXPECT_EQ(m.mainWorker->state.load(), JobWorkerState_Running) << "no service step with nothing queued";
}

TEST_F(JobManagerTest, RingGrowsAcrossTheWrapInOrder)
{
    JobManager& m = Make(3);
    OrderProbe probe;
    std::vector<OrderJob> jobs;
    // All jobs are built before the first is queued, because a push_back that reallocates would
    // move those already pointed to.
    for (int i = 0; i < 25; ++i)
        jobs.push_back({&probe, i});
    for (int i = 0; i < 5; ++i)
        m.AddJob(RecordOrder, 0, &jobs[i], -1, nullptr, 0, true);
    m.Update(1000000);
    ASSERT_EQ(m.mainWorker->head, 5);
    // With the head at 5 in a ring of 8, these jobs fill slots 5 to 7 and then wrap to 0, so
    // growth must unroll the wrapped part to keep the order. 16 slots are too few for 20 jobs,
    // hence 32.
    for (int i = 5; i < 25; ++i)
        m.AddJob(RecordOrder, 0, &jobs[i], -1, nullptr, 0, true);
    EXPECT_EQ(m.mainWorker->capacity, 32);
    EXPECT_EQ(m.mainWorker->highWater, 20);
    m.Update(1000000);
    std::vector<int> expected;
    for (int i = 0; i < 25; ++i)
        expected.push_back(i);
    EXPECT_EQ(OrderOf(probe), expected);
}

TEST_F(JobManagerTest, TokenCountsAndReports)
{
    JobManager& m = Make(3);
    std::atomic<int> count{0};

    const int32_t first = m.NewTaskToken();
    EXPECT_EQ(first, 0);
    m.nextToken = INT32_MAX;
    EXPECT_EQ(m.NewTaskToken(), INT32_MAX);
    EXPECT_EQ(m.NewTaskToken(), 1) << "restarts at 0 and steps over the live token 0";
    // A negative counter also restarts at 0; tokens 0 and 1 are live, so 2 is the first free one.
    m.nextToken = -5;
    EXPECT_EQ(m.NewTaskToken(), 2);

    // The reports are compared as an ordered list at the end, so the three faulty calls must stay
    // in this order.
    m.ReleaseTaskToken(12345);
    *m.tokens.FindValue(first) = 0;
    m.ReleaseTaskToken(first);
    // An acquire of a missing token is reported; the job runs and, holding
    // nothing, releases nothing.
    ASSERT_GE(m.AddJob(CountJob, 0, &count, 999, nullptr, 0, true), 0);
    m.Update(1000000);
    EXPECT_EQ(count.load(), 1);
    EXPECT_EQ(Errors(), (std::vector<std::string>{
                            "JobManager::ReleaseTaskToken() - token 12345 doesn't exist\n",
                            "JobManager::ReleaseTaskToken() - token 0 has invalid refcount 0 - have you missed an "
                            "acquire?\n",
                            "JobManager::AcquireTaskToken() - token 999 doesn't exist\n",
                        }));
}

TEST_F(JobManagerTest, IdleWorkerEndsAfterTenSecondsAndIsRestarted)
{
    JobManager& m = Make(3);
    // Switched on before the first job, so that the worker's idle time is measured on the fake
    // clock from the start.
    ShimFake_UseFakeClock(true);
    JobWorker* w = m.workers[0];
    std::atomic<int> count{0};
    ASSERT_GE(m.AddJob(CountJob, 0, &count, -1, nullptr, 0, false), 0);
    Thread* t = w->thread.load();
    ASSERT_NE(t, nullptr);
    // Waits for the thread to sleep as well as for the count, since the clock may only be advanced
    // once the worker has gone idle.
    ASSERT_TRUE(WaitFor([&] { return count.load() == 1 && IsWaiting(t); }));
    EXPECT_EQ(w->state.load(), JobWorkerState_Idle);

    // 9,999,999,000 ns is 9,999,999 us. The worker ends only when its idle time exceeds that,
    // which the 1000 ns added below bring about.
    ShimFake_Advance(9999999000);  // exactly the limit: not yet
    // Advancing the fake clock doesn't rouse a sleeping thread; the wake makes it look at its idle
    // time again.
    t->Wake();
    ASSERT_TRUE(WaitFor([&] { return IsWaiting(t); }));
    EXPECT_EQ(w->state.load(), JobWorkerState_Idle);

    ShimFake_Advance(1000);
    t->Wake();
    ASSERT_TRUE(WaitFor([&] { return w->state.load() == JobWorkerState_Ended; }));
    // An ended worker can't join itself. Update does it, even with budget 0, and puts the worker
    // back to NotStarted so that the next job can start it.
    m.Update(0);
    EXPECT_EQ(w->state.load(), JobWorkerState_NotStarted);
    EXPECT_EQ(t->handle, nullptr) << "joined and closed";

    ASSERT_GE(m.AddJob(CountJob, 0, &count, -1, nullptr, 0, false), 0);
    EXPECT_TRUE(WaitFor([&] { return count.load() == 2; }));
    EXPECT_EQ(w->thread.load(), t) << "the record is reused";
    EXPECT_EQ(Log().find("restarted incorrectly"), std::string::npos);
}

TEST_F(JobManagerTest, ThreadThatCannotStartKeepsItsJobsQueued)
{
    JobManager& m = Make(3);
    JobWorker* w = m.workers[0];
    std::atomic<int> count{0};
    ShimFake_FailThreadCreation(ERROR_NOT_ENOUGH_MEMORY);
    // The job is accepted with a valid id although no thread could be created; it stays queued
    // until a later call tries the start again.
    EXPECT_GE(m.AddJob(CountJob, 0, &count, -1, nullptr, 0, false), 0);
    ShimFake_FailThreadCreation(0);
    EXPECT_EQ(w->state.load(), JobWorkerState_NotStarted);
    EXPECT_EQ(w->queued.load(), 1);
    // Queuing the second job retries the start, and the new thread then runs both.
    EXPECT_GE(m.AddJob(CountJob, 0, &count, -1, nullptr, 0, false), 0);
    EXPECT_TRUE(WaitFor([&] { return count.load() == 2; }));
    EXPECT_EQ(Log().find("restarted incorrectly"), std::string::npos) << "a failed start is no stray thread";
}

// A worker found in state 0 with its thread still alive: the stray thread is
// stopped and joined and a fresh one runs the jobs.
TEST_F(JobManagerTest, StrayThreadIsStoppedAndReplaced)
{
    JobManager& m = Make(3);
    JobWorker* w = m.workers[0];
    std::atomic<int> count{0};
    ASSERT_GE(w->QueueJob(CountJob, 0, &count, -1, nullptr, 0), 0);
    Thread* t = w->thread.load();
    ASSERT_TRUE(WaitFor([&] { return count.load() == 1 && IsWaiting(t); }));
    // Overwritten only once the thread is asleep, so the worker isn't changing its own state at
    // the same moment.
    w->state = JobWorkerState_NotStarted;
    ASSERT_GE(w->QueueJob(CountJob, 0, &count, -1, nullptr, 0), 0);
    EXPECT_TRUE(WaitFor([&] { return count.load() == 2; }));
    EXPECT_EQ(Log(), "Job worker thread 0 being restarted incorrectly\n");
    EXPECT_NE(w->state.load(), JobWorkerState_NotStarted);
}

struct SlowJob {
    std::atomic<int>* gate;
    std::atomic<int>* done;
};
void RunSlow(void* data)
{
    auto* job = static_cast<SlowJob*>(data);
    while (job->gate->load() == 0)
        Thread_Sleep(1);
    // Keeps the job running for 20 ms after the gate opens, so a Shutdown that didn't wait would
    // return with done below 4.
    Thread_Sleep(20);
    job->done->fetch_add(1);
}

TEST_F(JobManagerTest, ShutdownJoinsEveryWorkerAndLeavesNothingRunning)
{
    // A first thread makes the runtime start its own helpers (ThreadSanitizer
    // has one), so that they are counted before, not against the workers.
    std::thread([] {}).join();
    const int threadsBefore = CountThreads();
    JobManager& m = Make(6);
    ASSERT_EQ(m.workerCount, 4);
    std::atomic<int> gate{0};
    std::atomic<int> done{0};
    std::atomic<int> count{0};
    SlowJob slow{&gate, &done};
    for (int32_t i = 0; i < m.workerCount; ++i) {
        JobWorker* w = m.workers[i];
        const int64_t id = w->QueueJob(RunSlow, 0, &slow, -1, nullptr, 0);
        // Makes sure the slow job is running, not just queued, because Shutdown finishes only jobs
        // that have begun.
        EXPECT_TRUE(WaitFor([&] { return w->currentJob.load() == id; })) << "worker " << i;
        w->QueueJob(CountJob, 0, &count, -1, nullptr, 0);  // may never run
    }
    m.AddJob(CountJob, 0, &count, -1, nullptr, 0, true);  // never served
    // Must come before Shutdown, whose join would otherwise wait for jobs that are still held at
    // the gate.
    gate = 1;
    m.Shutdown();
    EXPECT_EQ(done.load(), 4) << "running jobs finished before the join returned";
    // Kernel threads are detached: they vanish just after their routine.
    EXPECT_TRUE(WaitFor([&] { return CountThreads() <= threadsBefore; })) << CountThreads();
    // After Shutdown the manager stays callable: it refuses new jobs with -1 and Update hands back
    // its whole budget.
    EXPECT_EQ(m.workerCount, 0);
    EXPECT_EQ(m.AddJob(CountJob, 0, &count, -1, nullptr, 0, false), -1);
    EXPECT_EQ(m.Update(100), 100);
}

}  // namespace
