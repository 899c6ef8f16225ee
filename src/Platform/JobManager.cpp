#include "Platform/JobManager.h"

#include "Files/Base/Base_Console.h"
#include "Files/Base/Base_Error.h"
#include "Platform/MemoryManager.h"
#include "Platform/Platform_Mutex.h"
#include "Platform/Platform_Thread.h"
#include "Platform/Platform_Timing.h"

#include <cstdlib>
#include <cstring>

JobManager* g_pJobManager = nullptr;
std::atomic<int64_t> g_JobWorkerThreadStartMicros{0};

namespace {

std::atomic<int64_t> s_nextJobId{0};

// Candidates AddJob looks at before it settles for the shortest queue.
constexpr int32_t kCandidates = 8;

bool StopRequested(Thread* t)
{
    MutexGuard guard(t->termMutex);
    return t->stopRequested != 0;
}

void FreeJob(Job* job)
{
    if (job->waitTokens != nullptr)
        MEM_FREE(job->waitTokens);
    MEM_FREE(job);
}

}  // namespace

int32_t JobManager_WorkerCount(uint32_t hardwareThreads)
{
    const int64_t count = static_cast<int64_t>(hardwareThreads) - 2;
    if (count < 1)
        return 1;
    return count > INT32_MAX ? INT32_MAX : static_cast<int32_t>(count);
}

// ---------------------------------------------------------------------------
// JobWorker
// ---------------------------------------------------------------------------

JobWorker::JobWorker(JobManager* owner, int32_t workerId, bool withThread)
    : hasThread(withThread ? 1 : 0),
      thread(nullptr),
      ring(static_cast<Job**>(MEM_ALLOC(kInitialCapacity * sizeof(Job*)))),
      head(0),
      tail(0),
      queued(0),
      capacity(ring != nullptr ? kInitialCapacity : 0),
      highWater(0),
      id(workerId),
      state(JobWorkerState_NotStarted),
      currentJob(-1),
      lock(new Mutex("JobWorker")),
      idleSince(-1),
      manager(owner),
      restarting(false)
{
}

JobWorker::~JobWorker()
{
    for (int32_t n = queued.load(std::memory_order_relaxed), i = head; n > 0; --n, i = (i + 1) & (capacity - 1))
        FreeJob(ring[i]);
    if (ring != nullptr)
        MEM_FREE(ring);
    if (Thread* t = thread.load(std::memory_order_acquire)) {
        t->Close();
        delete t->termMutex;
        delete t;
    }
    delete lock;
}

bool JobWorker::PushLocked(Job* job)
{
    // Grow one early so that head == tail always means empty.
    if (queued.load(std::memory_order_relaxed) >= capacity - 1) {
        const int32_t oldCapacity = capacity;
        const int32_t newCapacity = oldCapacity > 0 ? oldCapacity * 2 : 2;
        auto* grown = static_cast<Job**>(MEM_REALLOC(ring, static_cast<uint64_t>(newCapacity) * sizeof(Job*)));
        if (grown == nullptr)
            return false;
        if (tail < head) {
            // The wrapped entries go right after the old end so the run stays
            // contiguous from head.
            std::memcpy(grown + oldCapacity, grown, static_cast<size_t>(tail) * sizeof(Job*));
            tail += oldCapacity;
        }
        ring = grown;
        capacity = newCapacity;
    }
    ring[tail] = job;
    tail = (tail + 1) & (capacity - 1);
    const int32_t count = queued.fetch_add(1, std::memory_order_release) + 1;
    if (count > highWater)
        highWater = count;
    return true;
}

bool JobWorker::StartThreadLocked()
{
    Thread* t = thread.load(std::memory_order_relaxed);
    const bool fresh = t == nullptr;
    if (fresh) {
        t = new Thread();
        t->passSelf = 1;
        t->termMutex = new Mutex("TermMutex");
    } else {
        MutexGuard guard(t->termMutex);
        t->stopRequested = 0;
    }
    const int64_t start = Timing_GetMicroseconds();
    const bool started = t->Start(JobWorker_ThreadMain, this, "Job Worker Thread", 1);
    g_JobWorkerThreadStartMicros.store(Timing_GetMicroseconds() - start, std::memory_order_relaxed);
    if (fresh) {
        if (t->wait == nullptr) {  // not even the wait record: try again with the next job
            delete t->termMutex;
            delete t;
            return false;
        }
        // Published only now, with its wait record made: readers outside the
        // worker's lock take the wait lock at once.
        thread.store(t, std::memory_order_release);
    }
    if (started)
        state.store(JobWorkerState_Running, std::memory_order_release);
    return started;
}

void JobWorker::JoinEndedLocked(Thread* t)
{
    t->Join();
    if (t->handle != nullptr) {
        CloseHandle(t->handle);
        t->handle = nullptr;
    }
    state.store(JobWorkerState_NotStarted, std::memory_order_release);
}

int64_t JobWorker::QueueJob(JobRoutine routine, int64_t value, void* userData, int32_t releaseToken,
                            const int32_t* waitTokens, int32_t waitCount)
{
    if (routine == nullptr)
        return -1;
    if (waitCount < 0 || (waitCount > 0 && waitTokens == nullptr)) {
        Error_Report("JobWorker::QueueJob() - %d wait tokens without a list\n", waitCount);
        return -1;
    }
    if (manager->shuttingDown.load(std::memory_order_acquire))
        return -1;

    auto* job = static_cast<Job*>(MEM_ALLOC_NOZERO(sizeof(Job)));
    if (job == nullptr)
        return -1;
    const int64_t jobId = s_nextJobId.fetch_add(1, std::memory_order_relaxed);
    job->id = jobId;
    job->routine = routine;
    job->value = value;
    job->userData = userData;
    job->releaseToken = -1;
    job->waitCount = 0;
    job->waitTokens = nullptr;
    // A token that could not be acquired is not the job's to release: it
    // could be a later token of the same number held by someone else.
    if (releaseToken >= 0 && manager->AcquireTaskToken(releaseToken))
        job->releaseToken = releaseToken;
    if (waitCount > 0) {
        job->waitTokens = static_cast<int32_t*>(MEM_ALLOC_NOZERO(static_cast<uint64_t>(waitCount) * sizeof(int32_t)));
        if (job->waitTokens == nullptr) {
            if (job->releaseToken >= 0)
                manager->ReleaseTaskToken(job->releaseToken);
            FreeJob(job);
            return -1;
        }
        std::memcpy(job->waitTokens, waitTokens, static_cast<size_t>(waitCount) * sizeof(int32_t));
        job->waitCount = waitCount;
    }

    Thread* held = nullptr;  // the wait lock we hold
    if (hasThread) {
        while (state.load(std::memory_order_acquire) == JobWorkerState_Stopping)
            YieldProcessor();
        held = thread.load(std::memory_order_acquire);
        if (held != nullptr)
            held->Lock();
    }

    lock->Lock();
    if (!PushLocked(job)) {
        lock->Unlock();
        if (held != nullptr)
            held->Unlock();
        if (job->releaseToken >= 0)
            manager->ReleaseTaskToken(job->releaseToken);
        FreeJob(job);
        return -1;
    }
    Thread* t = thread.load(std::memory_order_relaxed);
    bool wakeAfter = false;
    bool stopStray = false;
    if (hasThread && !restarting) {
        int32_t s = state.load(std::memory_order_acquire);
        // A thread that asked itself to stop gets to its end without any lock.
        while (s == JobWorkerState_Stopping) {
            YieldProcessor();
            s = state.load(std::memory_order_acquire);
        }
        if (s == JobWorkerState_Ended) {
            JoinEndedLocked(t);
            s = JobWorkerState_NotStarted;
        }
        if (s == JobWorkerState_Idle) {
            // Waking takes the wait lock, so only here when we hold it already.
            if (held != nullptr)
                t->Wake();
            else
                wakeAfter = true;
        } else if (s == JobWorkerState_NotStarted && !manager->shuttingDown.load(std::memory_order_acquire)) {
            if (t != nullptr && t->handle != nullptr) {
                g_OutputConsole.Output("Job worker thread %d being restarted incorrectly\n", id);
                restarting = true;
                stopStray = true;
            } else {
                StartThreadLocked();
            }
        }
    }
    lock->Unlock();
    if (held != nullptr)
        held->Unlock();
    if (wakeAfter)
        t->Wake();

    if (stopStray) {
        // The stray thread needs both locks to finish its step, so it is
        // stopped and joined outside them; `restarting` keeps others off.
        t->RequestStop();
        t->Join();
        t->Lock();
        lock->Lock();
        if (t->handle != nullptr) {
            CloseHandle(t->handle);
            t->handle = nullptr;
        }
        state.store(JobWorkerState_NotStarted, std::memory_order_release);
        restarting = false;
        if (!manager->shuttingDown.load(std::memory_order_acquire))
            StartThreadLocked();
        lock->Unlock();
        t->Unlock();
    }
    return jobId;
}

bool JobWorker::RunOne()
{
    if (queued.load(std::memory_order_acquire) == 0)
        return true;

    lock->Lock();
    const int32_t mask = capacity - 1;
    int32_t found = -1;
    // The manager's lock is shared by every worker: taken only once a job
    // with wait tokens is looked at.
    bool tokensLocked = false;
    int32_t i = head;
    for (int32_t n = queued.load(std::memory_order_relaxed); n > 0; --n, i = (i + 1) & mask) {
        const Job* job = ring[i];
        if (job->waitCount > 0 && !tokensLocked) {
            manager->lock->Lock();
            tokensLocked = true;
        }
        bool runnable = true;
        for (int32_t w = 0; w < job->waitCount && runnable; ++w)
            runnable = !manager->tokens.Contains(job->waitTokens[w]);
        if (runnable) {
            found = i;
            break;
        }
    }
    if (tokensLocked)
        manager->lock->Unlock();
    if (found < 0) {
        lock->Unlock();
        return false;
    }
    Job* job = ring[found];
    if (found != head)
        ring[found] = ring[head];
    ring[head] = nullptr;
    head = (head + 1) & mask;
    queued.fetch_sub(1, std::memory_order_release);
    lock->Unlock();

    // The record goes first: a routine that throws (script errors on the
    // main thread) then leaks nothing.
    const int64_t jobId = job->id;
    const JobRoutine routine = job->routine;
    void* const userData = job->userData;
    const int32_t releaseToken = job->releaseToken;
    FreeJob(job);

    currentJob.store(jobId, std::memory_order_relaxed);
    routine(userData);
    if (releaseToken >= 0)
        manager->ReleaseTaskToken(releaseToken);
    currentJob.store(-1, std::memory_order_relaxed);
    return true;
}

void JobWorker::Service() { ServiceOn(hasThread ? thread.load(std::memory_order_acquire) : nullptr); }

void JobWorker::ServiceOn(Thread* t)
{
    if (queued.load(std::memory_order_acquire) > 0) {
        state.store(JobWorkerState_Running, std::memory_order_release);
        if (!RunOne() && t != nullptr)
            Timing_Sleep(kBlockedSleepMicros, false);
        return;
    }

    if (t != nullptr && state.load(std::memory_order_relaxed) != JobWorkerState_Idle) {
        // Fresh out of work: a short spin catches the next job of a burst
        // without the sleep and wake that would cost far more than the job.
        for (int32_t spin = 0; spin < kIdleSpins; ++spin) {
            if (queued.load(std::memory_order_acquire) > 0)
                return;
            YieldProcessor();
        }
    }
    if (t != nullptr)
        t->Lock();
    lock->Lock();
    bool sleep = false;
    if (queued.load(std::memory_order_relaxed) == 0) {
        const int64_t now = Timing_GetMicroseconds();
        if (state.load(std::memory_order_relaxed) != JobWorkerState_Idle) {
            idleSince = now;
            state.store(JobWorkerState_Idle, std::memory_order_release);
        } else if (t != nullptr && now - idleSince > kIdleStopMicros) {
            state.store(JobWorkerState_Stopping, std::memory_order_release);
            t->RequestStop();
            lock->Unlock();
            t->Unlock();
            return;
        }
        // Only with nothing queued: a job pushed before we took the locks
        // was woken for in vain. A stop requested before then found us
        // awake, so it is looked at here, under the wait lock.
        sleep = t != nullptr && !StopRequested(t);
    }
    lock->Unlock();
    if (sleep)
        t->Wait(kIdleWaitMicros);  // releases the wait lock
    else if (t != nullptr)
        t->Unlock();
}

void JobWorker::CleanUpEnded()
{
    Thread* t = thread.load(std::memory_order_acquire);
    if (t == nullptr || state.load(std::memory_order_acquire) != JobWorkerState_Ended)
        return;
    t->Lock();
    lock->Lock();
    if (!restarting && state.load(std::memory_order_acquire) == JobWorkerState_Ended)
        JoinEndedLocked(t);
    lock->Unlock();
    t->Unlock();
}

uint64_t JobWorker_ThreadMain(void* threadRecord)
{
    auto* t = static_cast<Thread*>(threadRecord);
    auto* worker = static_cast<JobWorker*>(t->userData);
    while (!StopRequested(t))
        worker->ServiceOn(t);
    worker->state.store(JobWorkerState_Ended, std::memory_order_release);
    return 0;
}

// ---------------------------------------------------------------------------
// JobManager
// ---------------------------------------------------------------------------

JobManager::JobManager()
    : workers(nullptr),
      workerCount(0),
      mainWorker(nullptr),
      nextToken(0),
      tokens(IntHashMap::kDefaultBuckets),
      lock(new Mutex("JobManager")),
      shuttingDown(false),
      m_frameNumber(nullptr),
      m_updateCount(0)
{
}

JobManager::~JobManager()
{
    Shutdown();
    delete lock;
    if (g_pJobManager == this)
        g_pJobManager = nullptr;
}

bool JobManager::Init()
{
    if (mainWorker != nullptr)
        return true;
    shuttingDown.store(false, std::memory_order_release);
    const int32_t count = JobManager_WorkerCount(Thread_HardwareConcurrency());
    workers = new JobWorker*[count];
    for (int32_t i = 0; i < count; ++i)
        workers[i] = new JobWorker(this, i, true);
    workerCount = count;
    mainWorker = new JobWorker(this, -1, false);
    return true;
}

void JobManager::Shutdown()
{
    if (mainWorker == nullptr)
        return;
    shuttingDown.store(true, std::memory_order_seq_cst);

    // Take over every worker's thread: once the flag is seen under a
    // worker's lock nobody starts or joins its thread, and a stray restart
    // already under way is let finish (it starts nothing now).
    Thread** threads = new Thread*[workerCount]();
    for (int32_t i = 0; i < workerCount; ++i) {
        JobWorker* w = workers[i];
        for (;;) {
            w->lock->Lock();
            if (!w->restarting) {
                w->restarting = true;
                threads[i] = w->thread.load(std::memory_order_acquire);
                w->lock->Unlock();
                break;
            }
            w->lock->Unlock();
            Thread_Sleep(0);
        }
    }
    // All stop requests first, so the threads wind down side by side.
    for (int32_t i = 0; i < workerCount; ++i)
        if (threads[i] != nullptr)
            threads[i]->RequestStop();
    for (int32_t i = 0; i < workerCount; ++i)
        if (threads[i] != nullptr && threads[i]->handle != nullptr)
            threads[i]->Join();
    delete[] threads;

    for (int32_t i = 0; i < workerCount; ++i)
        delete workers[i];
    delete[] workers;
    workers = nullptr;
    workerCount = 0;
    delete mainWorker;
    mainWorker = nullptr;
}

int32_t JobManager::NewTaskToken()
{
    MutexGuard guard(lock);
    int32_t token = nextToken.load(std::memory_order_relaxed);
    if (token < 0)
        token = 0;
    // After the counter wrapped, a token still alive is stepped over rather
    // than having its count reset.
    while (tokens.Contains(token))
        token = token == INT32_MAX ? 0 : token + 1;
    nextToken.store(token == INT32_MAX ? 0 : token + 1, std::memory_order_relaxed);
    if (tokens.Insert(token, 1) == nullptr)
        return -1;
    return token;
}

bool JobManager::AcquireTaskToken(int32_t token)
{
    bool found;
    {
        MutexGuard guard(lock);
        int32_t* count = tokens.FindValue(token);
        found = count != nullptr;
        if (found)
            ++*count;
    }
    // Reported outside the lock: the reporter may throw on the main thread.
    if (!found)
        Error_Report("JobManager::AcquireTaskToken() - token %d doesn't exist\n", token);
    return found;
}

void JobManager::ReleaseTaskToken(int32_t token)
{
    bool missing = false;
    bool invalid = false;
    int32_t count = 0;
    {
        MutexGuard guard(lock);
        const int32_t index = tokens.FindIndex(token);
        if (index < 0) {
            missing = true;
        } else {
            count = tokens.m_elements[index].value;
            if (count == 1)
                tokens.DeleteAt(index);
            else if (count <= 0)
                invalid = true;
            else
                tokens.m_elements[index].value = count - 1;
        }
    }
    if (missing)
        Error_Report("JobManager::ReleaseTaskToken() - token %d doesn't exist\n", token);
    else if (invalid)
        Error_Report("JobManager::ReleaseTaskToken() - token %d has invalid refcount %d - have you missed an acquire?\n",
                     token, count);
}

bool JobManager::TaskTokenExists(int32_t token)
{
    MutexGuard guard(lock);
    return tokens.Contains(token);
}

int64_t JobManager::AddJob(JobRoutine routine, int64_t value, void* userData, int32_t releaseToken,
                           const int32_t* waitTokens, int32_t waitCount, bool onMainThread)
{
    if (mainWorker == nullptr)
        return -1;
    if (workerCount == 0 || onMainThread)
        return mainWorker->QueueJob(routine, value, userData, releaseToken, waitTokens, waitCount);

    // Lock-free reads: a stale count only makes the choice a little worse.
    JobWorker* chosen = nullptr;
    int32_t fewest = INT32_MAX;
    const bool drawn = workerCount > kCandidates;
    const int32_t candidates = drawn ? kCandidates : workerCount;
    for (int32_t c = 0; c < candidates; ++c) {
        JobWorker* w = workers[drawn ? std::rand() % workerCount : c];
        const int32_t count = w->queued.load(std::memory_order_relaxed);
        if (count == 0 && w->state.load(std::memory_order_relaxed) == JobWorkerState_Idle) {
            chosen = w;
            break;
        }
        if (count < fewest) {
            fewest = count;
            chosen = w;
        }
    }
    return chosen->QueueJob(routine, value, userData, releaseToken, waitTokens, waitCount);
}

int64_t JobManager::Update(int64_t budget)
{
    if (budget < 0)
        budget = 0;
    const int64_t deadline = Timing_GetMicroseconds() + budget;
    if (mainWorker == nullptr)
        return budget;
    while (mainWorker->queued.load(std::memory_order_acquire) > 0) {
        mainWorker->Service();
        if (Timing_GetMicroseconds() >= deadline)
            break;
    }
    if (workerCount > 0) {
        const uint64_t frame = m_frameNumber != nullptr ? static_cast<uint64_t>(*m_frameNumber) : m_updateCount++;
        workers[frame % static_cast<uint64_t>(workerCount)]->CleanUpEnded();
    }
    const int64_t left = deadline - Timing_GetMicroseconds();
    return left > 0 ? left : 0;
}

void JobManager::StartupHook() {}
