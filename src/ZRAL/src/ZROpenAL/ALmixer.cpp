// Mixing the playing sources into a device block, and advancing them after
// the device has taken it.
//
// So far each source is added at its target gain from its position, with no
// resampling (a buffer at another rate, or of 8-bit samples, waits for the
// resampler and is left out), no spatialisation, no gain ramps and no buses:
// the block goes straight to the device format.
#include <algorithm>
#include <cstring>

#include "ZRAL/src/AudioEngine.h"
#include "ZRAL/src/Audio_Internal.h"
#include "ZRAL/src/BufferQueue.h"
#include "ZRAL/src/ZROpenAL/ALCcontext.h"
#include "ZRAL/src/ZROpenAL/ALCdevice.h"

namespace {

constexpr float kInv32768 = 1.0f / 32768.0f;

bool Source_HasData(const ALsource* source) { return source->buffer != nullptr; }

// Starves or resumes a source and its sync members together.
void SyncGroup_Update(ALCcontext* context, ALsource* leader)
{
    bool ready = Source_HasData(leader);
    for (const ALsource* member : leader->syncMembers)
        ready = ready && Source_HasData(member);
    if (ready) {
        Source_Resume(context, leader);
        for (ALsource* member : leader->syncMembers)
            Source_Resume(context, member);
    } else {
        Source_Starve(context, leader);
        for (ALsource* member : leader->syncMembers)
            Source_Starve(context, member);
    }
}

// What a source not initial or stopped does before each mix: a starved one
// with data plays on, one whose stream can bring no more stops.
void Source_NewData(ALCcontext* context, ALsource* source)
{
    if (source->syncMaster) {
        SyncGroup_Update(context, source->syncMaster);
        return;
    }
    if (!source->syncMembers.empty()) {
        SyncGroup_Update(context, source);
        return;
    }
    if (source->state != AL_SOURCE_STARVED)
        return;
    if (source->buffer) {
        Source_Resume(context, source);
        return;
    }
    BufferQueue* queue = source->bufferQueue;
    if (!queue || (queue->Flags() & (BUFFER_QUEUE_END_OF_STREAM | BUFFER_QUEUE_DECODER_RELEASED)))
        ALCcontext_ReleaseSource(context, source);
}

// Adds frames of the source's buffer from its position into out. coef[j][k]
// is the gain from source channel j to output channel k, with the sample
// scale folded in.
template <class Sample, int SourceChannels>
void Mix_Run(const Sample* in, float* out, int32_t frames, int32_t deviceChannels, const float (*coef)[9])
{
    if (SourceChannels == 2 && deviceChannels == 2 && coef[0][1] == 0.0f && coef[1][0] == 0.0f) {
        // Stereo into stereo, channel to channel: the common case, and with
        // one gain for both one flat run of samples.
        const float left = coef[0][0], right = coef[1][1];
        if (left == right) {
            for (int32_t i = 0; i < 2 * frames; ++i)
                out[i] += float(in[i]) * left;
            return;
        }
        for (int32_t f = 0; f < frames; ++f) {
            out[2 * f] += float(in[2 * f]) * left;
            out[2 * f + 1] += float(in[2 * f + 1]) * right;
        }
        return;
    }
    for (int32_t f = 0; f < frames; ++f) {
        for (int32_t k = 0; k < deviceChannels; ++k) {
            float sum = out[f * deviceChannels + k];
            for (int j = 0; j < SourceChannels; ++j)
                sum += float(in[f * SourceChannels + j]) * coef[j][k];
            out[f * deviceChannels + k] = sum;
        }
    }
}

template <class Sample, int SourceChannels>
void Mix_Source(const ALsource* source, const ALbuffer* buffer, float* out, int32_t frames, int32_t deviceChannels,
                const float (*coef)[9])
{
    const auto* data = static_cast<const Sample*>(buffer->data);
    bool loops = source->looping && buffer->loopEnd > buffer->loopStart && buffer->loopEnd <= buffer->length;
    int64_t position = source->position;
    int32_t done = 0;
    while (done < frames) {
        if (loops && position == buffer->loopEnd)
            position = buffer->loopStart;
        int64_t end = loops && position < buffer->loopEnd ? buffer->loopEnd : buffer->length;
        if (position >= end)
            break;  // played out: silence after
        int32_t run = int32_t(std::min<int64_t>(frames - done, end - position));
        Mix_Run<Sample, SourceChannels>(data + position * SourceChannels, out + int64_t(done) * deviceChannels, run,
                                        deviceChannels, coef);
        done += run;
        position += run;
    }
}

void Convert_ToDevice(const ALCdevice_struct* device, const float* mix, void* out, int32_t frames)
{
    size_t count = size_t(frames) * size_t(device->channels);
    switch (AL_FormatBytesPerSample(device->format)) {
    case 2: {
        auto* samples = static_cast<int16_t*>(out);
        for (size_t i = 0; i < count; ++i) {
            float value = mix[i] * 32768.0f;
            value = value < -32768.0f ? -32768.0f : value > 32767.0f ? 32767.0f : value;
            samples[i] = int16_t(value);
        }
        return;
    }
    case 4:
        std::memcpy(out, mix, count * sizeof(float));
        return;
    default:
        return;  // other widths receive nothing
    }
}

}  // namespace

float Source_ChannelGain(const ALCdevice_struct* device, int32_t sourceChannels, int32_t deviceChannels,
                         int32_t sourceChannel, int32_t outputChannel)
{
    if (sourceChannels == 1)
        return 1.0f;
    if (outputChannel < 0 || outputChannel >= 9)
        return 0.0f;
    int32_t speaker = device->channelOrder[outputChannel];
    bool left = sourceChannel == 0;
    int32_t front = left ? SPEAKER_ID_FRONT_LEFT : SPEAKER_ID_FRONT_RIGHT;
    int32_t back = left ? SPEAKER_ID_BACK_LEFT : SPEAKER_ID_BACK_RIGHT;
    int32_t side = left ? SPEAKER_ID_SIDE_LEFT : SPEAKER_ID_SIDE_RIGHT;
    switch (deviceChannels) {
    case 1:
        return 0.707f;
    case 2:
        return speaker == front ? 1.0f : 0.0f;
    case 4:
        return speaker == front || speaker == back ? 1.0f : 0.0f;
    case 6:
    case 7:
    case 8:
        if (speaker == front || speaker == back)
            return 1.0f;
        if (speaker == SPEAKER_ID_FRONT_CENTER)
            return 0.707f;
        if (deviceChannels == 7 && speaker == SPEAKER_ID_BACK_CENTER)
            return 0.707f;
        if (deviceChannels == 8 && speaker == side)
            return 0.5f;
        return 0.0f;
    default:
        return 0.0f;
    }
}

void Device_MixSources(ALCdevice_struct* device, void* out, int32_t frames, bool)
{
    ALCcontext* context = ALCcontext_Current();
    if (!context || frames <= 0)
        return;
    const int32_t deviceChannels = std::clamp(device->channels, 1, 9);
    AudioBuffer& block = device->mixBlock;
    block.Resize(deviceChannels, frames);
    if (block.Frames() < frames || block.Channels() != deviceChannels)
        return;
    float* mix = block.Data();
    {
        ZRAL_Hold hold(context->lock);
        for (ALsource* source : context->sources) {
            if (source->state != AL_INITIAL && source->state != AL_STOPPED)
                Source_NewData(context, source);
        }
        for (ALsource* source : context->playing) {
            if (!(source->listenerMask & device->deviceMask))
                continue;
            const ALbuffer* buffer = source->buffer;
            if (!buffer || !buffer->data)
                continue;
            int32_t sourceChannels = AL_FormatChannels(buffer->format);
            int32_t bytes = AL_FormatBytesPerSample(buffer->format);
            if ((sourceChannels != 1 && sourceChannels != 2) || (bytes != 1 && bytes != 2 && bytes != 4)) {
                ZRAL_Log(ZRAL_LOG_ERROR, "no mixing function for %d source channels %d source bytes\n",
                         sourceChannels, bytes);
                continue;
            }
            if (bytes == 1 || buffer->frequency != device->frequency)
                continue;

            float gain = source->targetGain;
            float scale = bytes == 2 ? kInv32768 : 1.0f;
            float coef[2][9] = {};
            for (int32_t j = 0; j < sourceChannels; ++j) {
                for (int32_t k = 0; k < deviceChannels; ++k)
                    coef[j][k] = Source_ChannelGain(device, sourceChannels, deviceChannels, j, k) * gain * scale;
            }
            if (bytes == 2) {
                if (sourceChannels == 1)
                    Mix_Source<int16_t, 1>(source, buffer, mix, frames, deviceChannels, coef);
                else
                    Mix_Source<int16_t, 2>(source, buffer, mix, frames, deviceChannels, coef);
            } else {
                if (sourceChannels == 1)
                    Mix_Source<float, 1>(source, buffer, mix, frames, deviceChannels, coef);
                else
                    Mix_Source<float, 2>(source, buffer, mix, frames, deviceChannels, coef);
            }
            source->freshGains = false;
            source->gain = source->targetGain;
        }
    }
    AudioEngine_PublishDebugBlock(block);
    Convert_ToDevice(device, mix, out, frames);
    if (device->deviceMask == 1) {
        int64_t now = Device_ClockNow();
        Device_SetLastMixTime(now);
        Device_MarkMixEnd(now, frames, device->frequency);
    }
}

void Device_AdvanceSources(ALCcontext* context, int32_t frames)
{
    if (!context)
        return;
    ZRAL_Hold hold(context->lock);
    ALCdevice_struct* device = ALCcontext_GetDevice(context);
    // The stop routine only leaves the playing set, so walking the list is safe.
    for (ALsource* source : context->sources) {
        if (source->state != AL_PLAYING || !source->buffer)
            continue;
        ALbuffer* buffer = source->buffer;
        int32_t n = source->framesToAdvance > 0 ? source->framesToAdvance : frames;
        source->framesToAdvance = 0;
        double rate = device && device->frequency > 0 ? double(buffer->frequency) / device->frequency : 1.0;
        int64_t step = int64_t(double(source->pitchFactor) * source->pitch * rate * 16384.0);
        int64_t v = int64_t(n) * step + source->fraction;
        int64_t advance = v >> 14;
        int64_t position = int64_t(source->position) + advance;
        source->fraction = int32_t(v & 16383);
        for (;;) {
            if (source->looping && buffer->loopEnd > buffer->loopStart && position >= buffer->loopEnd &&
                position - advance < buffer->loopEnd) {
                position = (position - buffer->loopEnd) % (buffer->loopEnd - buffer->loopStart) + buffer->loopStart;
                continue;
            }
            if (position < buffer->length)
                break;
            if (source->sourceType != AL_STREAMING) {
                ALCcontext_ReleaseSource(context, source);
                position = 0;
                break;
            }
            position -= buffer->length;
            ALbuffer* next = buffer->next;
            if (!next) {
                BufferQueue* queue = source->bufferQueue;
                if (!queue || (queue->Flags() & BUFFER_QUEUE_END_OF_STREAM)) {
                    ALCcontext_ReleaseSource(context, source);
                    position = 0;
                } else {
                    ++source->buffersProcessed;
                    Source_Unqueue(context, source);
                    Source_Starve(context, source);
                }
                break;
            }
            source->buffer = next;
            ++source->buffersProcessed;
            Source_Unqueue(context, source);
            buffer = next;
            advance = position;  // a new buffer: any loop end ahead is crossed from its start
        }
        if (source->state == AL_PLAYING || source->state == AL_SOURCE_STARVED)
            source->position = int32_t(std::min<int64_t>(position, INT32_MAX));
    }
    for (ALsource* source : context->sources) {
        if (source->state == AL_SOURCE_STOPPING && source->gain == 0.0f)
            ALCcontext_ReleaseSource(context, source);
    }
    // The end-of-playback queue takes these names once it exists; until then
    // they are only dropped, so that the list does not grow.
    context->stoppedNames.clear();
}
