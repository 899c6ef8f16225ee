// A set of tracks played sample-locked: every track gets a voice, every
// source after the first follows the first one's timing, and the sources
// start, pause and resume as one array. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct AudioNoise;

enum SyncGroupState : int32_t { SYNC_GROUP_STOPPED = 0, SYNC_GROUP_PLAYING = 1, SYNC_GROUP_PAUSED = 2, SYNC_GROUP_STOPPING = 3 };

class SyncGroup {
public:
    explicit SyncGroup(int32_t loop) : m_loop(loop) {}
    ~SyncGroup();
    SyncGroup(const SyncGroup&) = delete;
    SyncGroup& operator=(const SyncGroup&) = delete;

    struct Track {
        int32_t asset;
        AudioNoise* voice;
        int32_t voiceId;
    };

    // Each refusal is logged and changes nothing.
    void AddTrack(int32_t asset);
    void Play();
    void Pause();
    void Resume();
    void Stop();
    void ForceStop();
    float GetPlaybackPosition() const;
    // Every tick: a group whose voices have all ended returns to stopped.
    void Update();
    int32_t State() const { return m_state; }
    int32_t Loop() const { return m_loop; }
    size_t TrackCount() const { return m_tracks.size(); }
    const std::vector<Track>& Tracks() const { return m_tracks; }
    const std::vector<int32_t>& Sources() const { return m_sources; }

private:
    void Reset();
    void ReleaseVoices(bool onlyStopped);
    void MarkStopped();

    std::vector<Track> m_tracks;
    std::vector<int32_t> m_sources;
    std::vector<uint8_t> m_stopFlags;
    int32_t m_state = SYNC_GROUP_STOPPED;
    int32_t m_loop;
};
