/*
 * Turns the ends of voices into records on an output list, by way of a schedule that holds only
 * source names: Drain matches each name with the oldest record of that source. The free functions
 * reach one shared queue through an atomic pointer and record nothing while it is null.
 */
#include "ZRAL/src/EndOfPlayback.h"

#include <algorithm>
#include <atomic>

#include "ZRAL/src/Audio_Internal.h"

namespace {

std::atomic<EndOfPlaybackQueue*> s_queue{nullptr};

}  // namespace

EndOfPlaybackQueue::EndOfPlaybackQueue() : m_lock(ZRAL_MutexCreate()) {}

EndOfPlaybackQueue::~EndOfPlaybackQueue() { ZRAL_MutexDestroy(m_lock); }

bool EndOfPlaybackQueue::Schedulable(int32_t source) const
{
    auto it = m_perSource.find(source);
    if (it == m_perSource.end())
        return false;
    // The caller holds the lock. With two records, a source scheduled once passes (1 < 2) and one
    // scheduled twice does not.
    size_t scheduled = size_t(std::count(m_schedule.begin(), m_schedule.end(), source));
    return scheduled < it->second.size();
}

void EndOfPlaybackQueue::RegisterSource(int32_t source, int32_t voiceId, int32_t assetId)
{
    ZRAL_Hold hold(m_lock);
    m_perSource[source].push_back({voiceId, assetId, false});
}

void EndOfPlaybackQueue::MarkStoppedSource(int32_t source)
{
    ZRAL_Hold hold(m_lock);
    // When the source's records are all scheduled already, the stop comes too late: a voice that
    // ran out first keeps wasStopped false.
    if (!Schedulable(source))
        return;
    // The newest record is the voice now on the source.
    m_perSource[source].back().wasStopped = true;
    m_schedule.push_back(source);
}

void EndOfPlaybackQueue::ScheduleSources(std::vector<int32_t>& sources)
{
    ZRAL_Hold hold(m_lock);
    for (int32_t source : sources) {
        if (Schedulable(source))
            m_schedule.push_back(source);
    }
    sources.clear();
}

void EndOfPlaybackQueue::Drain()
{
    ZRAL_Hold hold(m_lock);
    for (int32_t source : m_schedule) {
        auto it = m_perSource.find(source);
        if (it == m_perSource.end() || it->second.empty())
            continue;
        m_output.push_back(it->second.front());
        it->second.pop_front();
        if (it->second.empty())
            m_perSource.erase(it);
    }
    m_schedule.clear();
}

void EndOfPlaybackQueue::FlushAll()
{
    ZRAL_Hold hold(m_lock);
    // Records already scheduled are flagged as stopped too. They come out by ascending source
    // name, and in start order within a source.
    for (auto& entry : m_perSource) {
        for (EndOfPlaybackRecord record : entry.second) {
            record.wasStopped = true;
            m_output.push_back(record);
        }
    }
    m_perSource.clear();
    m_schedule.clear();
}

EndOfPlaybackQueue* EndOfPlayback_Get() { return s_queue.load(std::memory_order_acquire); }

void EndOfPlayback_Create()
{
    // The release store pairs with the acquire load in EndOfPlayback_Get, so a thread that sees
    // the pointer sees a fully built queue.
    if (!EndOfPlayback_Get())
        s_queue.store(new EndOfPlaybackQueue, std::memory_order_release);
}

// The pointer is null before the delete begins, but a thread that fetched it earlier must be done
// with it.
void EndOfPlayback_Destroy() { delete s_queue.exchange(nullptr); }

void EndOfPlayback_Register(int32_t slot, int32_t voiceId, int32_t assetId)
{
    EndOfPlaybackQueue* queue = EndOfPlayback_Get();
    int32_t source = Audio_SourceNameOfSlot(slot);
    if (queue && source)
        queue->RegisterSource(source, voiceId, assetId);
}

void EndOfPlayback_MarkStopped(int32_t slot)
{
    EndOfPlaybackQueue* queue = EndOfPlayback_Get();
    int32_t source = Audio_SourceNameOfSlot(slot);
    if (queue && source)
        queue->MarkStoppedSource(source);
}

void EndOfPlayback_ScheduleSources(std::vector<int32_t>& sources)
{
    if (EndOfPlaybackQueue* queue = EndOfPlayback_Get())
        queue->ScheduleSources(sources);
    else
        sources.clear();
}

void EndOfPlayback_Drain()
{
    if (EndOfPlaybackQueue* queue = EndOfPlayback_Get())
        queue->Drain();
}

void EndOfPlayback_FlushAll()
{
    if (EndOfPlaybackQueue* queue = EndOfPlayback_Get())
        queue->FlushAll();
}
