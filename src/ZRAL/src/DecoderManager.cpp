#include "ZRAL/src/DecoderManager.h"

#include <chrono>

#include "ZRAL/src/Audio_Internal.h"

DecoderWorker::DecoderWorker(DecoderManager* owner, bool threaded) : m_owner(owner), m_lock(ZRAL_MutexCreate())
{
    if (threaded)
        ZRAL_ThreadCreate(&m_thread, &DecoderWorker::ThreadMain, this);
}

DecoderWorker::~DecoderWorker()
{
    if (m_thread) {
        {
            // Wake it at once instead of at the end of its sleep.
            std::lock_guard<std::mutex> hold(m_owner->m_sleepLock);
        }
        m_owner->m_sleep.notify_all();
        ZRAL_ThreadJoin(m_thread);
    }
    ZRAL_MutexDestroy(m_lock);
}

void DecoderWorker::Step()
{
    ZRAL_Hold hold(m_lock);
}

void DecoderWorker::ThreadMain(void* argument)
{
    auto* worker = static_cast<DecoderWorker*>(argument);
    DecoderManager* owner = worker->m_owner;
    while (!ZRAL_ThreadShouldStop(worker->m_thread)) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(16);
        worker->Step();
        std::unique_lock<std::mutex> hold(owner->m_sleepLock);
        while (!ZRAL_ThreadShouldStop(worker->m_thread)) {
            if (owner->m_sleep.wait_until(hold, deadline) == std::cv_status::timeout)
                break;
        }
    }
}

DecoderManager::DecoderManager(bool threaded) : m_threaded(threaded) { EnsureWorkers(); }

DecoderManager::~DecoderManager() { ClearWorkers(); }

void DecoderManager::EnsureWorkers()
{
    while (m_workers.size() < 4)
        m_workers.push_back(new DecoderWorker(this, m_threaded));
}

void DecoderManager::ClearWorkers()
{
    for (DecoderWorker* worker : m_workers)
        delete worker;
    m_workers.clear();
}

void DecoderManager::PumpAll()
{
    if (m_threaded)
        return;
    for (DecoderWorker* worker : m_workers)
        worker->Step();
}
