// Short jobs on a small pool of worker threads and, within a time budget, on
// the main thread while the frame waits for its deadline.
//
// A job may hold one task token while it is queued (released when it has
// run) and may wait for a list of tokens: it is runnable once none of them
// exists any more. A token lives from NewTaskToken until its reference count
// drops to 0; its creator holds the first reference.
//
// Lock order: the worker thread's wait lock (Thread::Lock), then the
// worker's "JobWorker" mutex, then the manager's "JobManager" mutex. A
// thread's "TermMutex" is taken last and alone.
#pragma once

#include "Platform/Hash.h"

#include <atomic>
#include <cstdint>

class Mutex;
class JobManager;
struct Thread;

uint64_t JobWorker_ThreadMain(void* threadRecord);

using JobRoutine = void (*)(void* userData);

// One heap record per queued job, owned by the worker's ring until it ran.
struct Job {
    int64_t id;
    JobRoutine routine;
    int64_t value;  // stored with the job for its owner; the routine never sees it
    void* userData;
    int32_t releaseToken;  // -1: none
    int32_t waitCount;
    int32_t* waitTokens;  // owned copy, null when waitCount is 0
};

// Worker states. A pool worker goes 0 -> 1 when its thread starts with the
// first job, 1 <-> 2 as it finds work or none, 2 -> 3 after about 10 s idle
// (it asks its own thread to stop), 3 -> 4 when the thread routine ends, and
// 4 -> 0 when Update or the next QueueJob joins the thread. The main-thread
// worker moves between 1 and 2 only.
enum JobWorkerState : int32_t {
    JobWorkerState_NotStarted = 0,
    JobWorkerState_Running = 1,
    JobWorkerState_Idle = 2,
    JobWorkerState_Stopping = 3,
    JobWorkerState_Ended = 4,
};

class JobWorker {
public:
    static constexpr int32_t kInitialCapacity = 8;
    // Idle longer than this and the thread ends (microseconds).
    static constexpr int64_t kIdleStopMicros = 9999999;
    static constexpr int64_t kIdleWaitMicros = 10000000;
    // Pause of a thread whose queued jobs all wait on tokens.
    static constexpr int64_t kBlockedSleepMicros = 250;
    // Pause instructions a thread spins for work before it goes idle (some
    // tens of microseconds).
    static constexpr int32_t kIdleSpins = 2000;

    JobWorker(JobManager* owner, int32_t workerId, bool withThread);
    // Frees the jobs still queued (never run) and the thread record; the
    // thread must have been joined (JobManager::Shutdown).
    ~JobWorker();
    JobWorker(const JobWorker&) = delete;
    JobWorker& operator=(const JobWorker&) = delete;

    // The job id, or -1 (no routine, bad wait list, out of memory, shutting
    // down).
    int64_t QueueJob(JobRoutine routine, int64_t value, void* userData, int32_t releaseToken,
                     const int32_t* waitTokens, int32_t waitCount);
    // One step of the worker loop: run a job, or go idle and sleep.
    void Service();
    // False when jobs are queued and none is runnable.
    bool RunOne();
    // Joins a thread that ended (state 4) and sets state 0. Main thread.
    void CleanUpEnded();

    uint8_t hasThread;
    // Made, started and published together when the worker first gets work,
    // then kept for the worker's life: other threads take its wait lock
    // without holding the worker's lock, so the record must not go away.
    std::atomic<Thread*> thread;
    Job** ring;
    int32_t head;
    int32_t tail;
    std::atomic<int32_t> queued;  // changed under `lock`, read anywhere
    int32_t capacity;             // a power of two
    int32_t highWater;
    int32_t id;  // position in the manager's workers, -1 for the main thread
    std::atomic<int32_t> state;
    std::atomic<int64_t> currentJob;  // -1 when none
    Mutex* lock;
    int64_t idleSince;  // microseconds; only the serving thread touches it
    JobManager* manager;
    // A stray thread is being stopped outside the locks; nobody else joins
    // or starts a thread meanwhile. Under `lock`.
    bool restarting;

private:
    friend uint64_t JobWorker_ThreadMain(void* threadRecord);

    // Service with the thread record known (the thread's own loop).
    void ServiceOn(Thread* t);
    bool PushLocked(Job* job);
    // Starts a thread on the record (made when missing). Under `lock`.
    bool StartThreadLocked();
    void JoinEndedLocked(Thread* t);
};

class JobManager {
public:
    JobManager();
    // Shuts down when Init ran.
    ~JobManager();
    JobManager(const JobManager&) = delete;
    JobManager& operator=(const JobManager&) = delete;

    // max(hardware threads - 2, 1) pool workers, the main-thread worker, the
    // token map and the lock. No thread starts until a worker gets work.
    bool Init();
    // Stops and joins every worker thread, then frees the workers with the
    // jobs they still hold (those never run). Later calls refuse jobs.
    void Shutdown();

    // -1 when the map cannot take the token (out of memory).
    int32_t NewTaskToken();
    // The job id or -1.
    int64_t AddJob(JobRoutine routine, int64_t value, void* userData, int32_t releaseToken,
                   const int32_t* waitTokens, int32_t waitCount, bool onMainThread);
    void ReleaseTaskToken(int32_t token);
    // One more reference; false (reported) when the token does not exist.
    bool AcquireTaskToken(int32_t token);
    bool TaskTokenExists(int32_t token);
    // Serves main-thread jobs until the budget (microseconds) is spent and
    // joins an ended worker; returns the budget left, 0 or more. Main thread.
    int64_t Update(int64_t budget);
    static void StartupHook();

    // The frame loop's frame number, read by Update to pick the worker it
    // checks; without one Update counts its own calls (one per frame).
    void SetFrameCounter(const int64_t* frameNumber) { m_frameNumber = frameNumber; }

    JobWorker** workers;
    int32_t workerCount;
    JobWorker* mainWorker;
    std::atomic<int32_t> nextToken;
    IntHashMap tokens;  // token -> reference count, under `lock`
    Mutex* lock;
    std::atomic<bool> shuttingDown;

private:
    const int64_t* m_frameNumber;
    uint64_t m_updateCount;
};

// Pool size for a hardware thread count: count - 2, at least 1.
int32_t JobManager_WorkerCount(uint32_t hardwareThreads);

// JobWorker_ThreadMain: the thread routine of a pool worker (the thread
// record passes itself).

// Made by the start-up sequence; null before it and after shutdown.
// Owner Platform; other modules write it only through JobManager_Install
// (the start-up sequence).
extern JobManager* g_pJobManager;
inline void JobManager_Install(JobManager* manager) { g_pJobManager = manager; }
// Microseconds the last worker thread start took.
// Owner Platform; written only there.
extern std::atomic<int64_t> g_JobWorkerThreadStartMicros;
