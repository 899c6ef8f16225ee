// The records behind the game's end-of-playback events. A record is
// registered when a voice starts, scheduled when the voice is stopped (then
// flagged as stopped) or when the mixer sees its source run out, and moved
// to the output by the next tick's drain. Records are kept per AL source, in
// start order, because a source is reused by successive voices.
//
// A source is scheduled only while it occurs in the schedule fewer times
// than it has records, so each record comes out exactly once and in start
// order. The mixing thread schedules; everything else is the main thread's,
// and everything but the output pop takes the lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <vector>

struct EndOfPlaybackRecord {
    int32_t voiceId;
    int32_t assetId;
    bool wasStopped;
};
static_assert(sizeof(EndOfPlaybackRecord) == 12, "the record is 12 bytes");

class EndOfPlaybackQueue {
public:
    EndOfPlaybackQueue();
    ~EndOfPlaybackQueue();
    EndOfPlaybackQueue(const EndOfPlaybackQueue&) = delete;
    EndOfPlaybackQueue& operator=(const EndOfPlaybackQueue&) = delete;

    // By AL source name; the voice-slot calls below map a slot to its source.
    void RegisterSource(int32_t source, int32_t voiceId, int32_t assetId);
    void MarkStoppedSource(int32_t source);
    // Empties the list.
    void ScheduleSources(std::vector<int32_t>& sources);
    void Drain();
    void FlushAll();

    size_t OutputSize() const { return m_output.size(); }
    const EndOfPlaybackRecord& Front() const { return m_output.front(); }
    void Pop() { m_output.pop_front(); }

private:
    bool Schedulable(int32_t source) const;

    std::map<int32_t, std::deque<EndOfPlaybackRecord>> m_perSource;
    std::deque<int32_t> m_schedule;
    std::deque<EndOfPlaybackRecord> m_output;
    void* m_lock;
};

// The library's queue (ZRAL_Init to ZRAL_Quit); null outside.
EndOfPlaybackQueue* EndOfPlayback_Get();
void EndOfPlayback_Create();
void EndOfPlayback_Destroy();

// Voice-slot forms; nothing happens while there are no voice sources.
void EndOfPlayback_Register(int32_t slot, int32_t voiceId, int32_t assetId);
void EndOfPlayback_MarkStopped(int32_t slot);
// From the mixer: sources that reached their end. Without a queue the list is only emptied.
void EndOfPlayback_ScheduleSources(std::vector<int32_t>& sources);
void EndOfPlayback_Drain();
void EndOfPlayback_FlushAll();
