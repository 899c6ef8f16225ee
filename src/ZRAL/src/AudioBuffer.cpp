#include "ZRAL/src/AudioBuffer.h"

#include <cstring>

#include "ZRAL/src/Audio_Internal.h"

AudioBuffer::~AudioBuffer() { ZRAL_FreeBlock(m_data); }

void AudioBuffer::Resize(int32_t channels, int32_t frames)
{
    if (channels < 1)
        channels = 1;
    if (frames < 1)
        frames = 1;
    if (!m_data || channels > m_capacityChannels || frames > m_capacityFrames) {
        ZRAL_FreeBlock(m_data);
        m_data = static_cast<float*>(ZRAL_Allocate(sizeof(float) * size_t(channels) * size_t(frames)));
        m_capacityChannels = m_data ? channels : 0;
        m_capacityFrames = m_data ? frames : 0;
    }
    if (!m_data) {
        m_channels = m_frames = 0;
        return;
    }
    m_channels = channels;
    m_frames = frames;
    std::memset(m_data, 0, sizeof(float) * size_t(channels) * size_t(frames));
}

float AudioBuffer::Get(int32_t channel, int32_t frame) const
{
    if (channel < 0 || channel >= m_channels || frame < 0 || frame >= m_frames)
        return 0.0f;
    return m_data[channel + size_t(frame) * m_channels];
}

void AudioBuffer::Set(int32_t channel, int32_t frame, float value)
{
    if (channel < 0 || channel >= m_channels || frame < 0 || frame >= m_frames)
        return;
    m_data[channel + size_t(frame) * m_channels] = value;
}
