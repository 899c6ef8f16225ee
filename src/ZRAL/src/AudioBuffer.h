// A block of interleaved float samples: channel c of frame f is element
// c + f x channels. The storage comes from the host allocator and is kept
// between blocks; it grows only when a block needs more than it had.
#pragma once

#include <cstdint>

class AudioBuffer {
public:
    AudioBuffer() = default;
    virtual ~AudioBuffer();
    AudioBuffer(const AudioBuffer&) = delete;
    AudioBuffer& operator=(const AudioBuffer&) = delete;

    // Counts are raised to at least 1; every call clears the samples.
    virtual void Resize(int32_t channels, int32_t frames);

    float Get(int32_t channel, int32_t frame) const;
    void Set(int32_t channel, int32_t frame, float value);
    float* Data() { return m_data; }
    const float* Data() const { return m_data; }
    int32_t Channels() const { return m_channels; }
    int32_t Frames() const { return m_frames; }

private:
    float* m_data = nullptr;
    int32_t m_capacityChannels = 0;
    int32_t m_capacityFrames = 0;
    int32_t m_channels = 0;
    int32_t m_frames = 0;
};
