// The four decoder workers, each on its own host thread. So far a worker
// has no tasks: its thread wakes every 16 ms and goes back to sleep until it
// is asked to stop. Tasks, messages and the finished list come with the
// compressed streams.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

class DecoderManager;

class DecoderWorker {
public:
    DecoderWorker(DecoderManager* owner, bool threaded);
    ~DecoderWorker();  // joins the thread
    DecoderWorker(const DecoderWorker&) = delete;
    DecoderWorker& operator=(const DecoderWorker&) = delete;

    // One pass over the worker's tasks.
    void Step();
    bool Threaded() const { return m_thread != nullptr; }

private:
    static void ThreadMain(void* argument);

    DecoderManager* m_owner;
    void* m_thread = nullptr;
    void* m_lock;
};

class DecoderManager {
public:
    // threaded: 1 in this system; 0 runs the workers from ZRAL_SubTick.
    explicit DecoderManager(bool threaded = true);
    ~DecoderManager();
    DecoderManager(const DecoderManager&) = delete;
    DecoderManager& operator=(const DecoderManager&) = delete;

    void EnsureWorkers();
    void ClearWorkers();
    size_t WorkerCount() const { return m_workers.size(); }
    // Runs every worker's step on this thread, when decoding is not threaded.
    void PumpAll();

private:
    friend class DecoderWorker;
    std::vector<DecoderWorker*> m_workers;
    bool m_threaded;
    // Worker threads sleep on this between passes.
    std::mutex m_sleepLock;
    std::condition_variable m_sleep;
};
