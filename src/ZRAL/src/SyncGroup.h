// A set of tracks played sample-locked. So far only the record: the group
// is made and freed through the engine's table, stays stopped and plays
// nothing; playing, pausing and stopping come with the voices.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class AudioNoise;

enum SyncGroupState : int32_t { SYNC_GROUP_STOPPED = 0, SYNC_GROUP_PLAYING = 1, SYNC_GROUP_PAUSED = 2, SYNC_GROUP_STOPPING = 3 };

class SyncGroup {
public:
    explicit SyncGroup(int32_t loop) : m_loop(loop) {}

    struct Track {
        int32_t asset;
        AudioNoise* voice;
        int32_t voiceId;
    };

    // Every tick: a group whose voices have all ended returns to stopped.
    void Update();
    int32_t State() const { return m_state; }
    int32_t Loop() const { return m_loop; }
    size_t TrackCount() const { return m_tracks.size(); }

private:
    std::vector<Track> m_tracks;
    std::vector<int32_t> m_sources;
    std::vector<uint8_t> m_stopFlags;
    int32_t m_state = SYNC_GROUP_STOPPED;
    int32_t m_loop;
};
