// The device layer: the device object every device shares, its formats,
// channel order and panning table, the opening of the default output device
// with its fall-back to a silent device, the change flags, the device clock
// and the ALC-style calls. Internal to the library.
#pragma once

#include "ZRAL/src/ZROpenAL/ALlimiter.h"

#include <cstdint>

struct ALCcontext;
struct ALsource;
struct MixParams;
struct WAVEFORMATEX;

// Speaker ids of the channel order, the panning table and the layout text.
enum : int32_t {
    SPEAKER_ID_FRONT_LEFT = 0,
    SPEAKER_ID_FRONT_RIGHT = 1,
    SPEAKER_ID_FRONT_CENTER = 2,
    SPEAKER_ID_LFE = 3,
    SPEAKER_ID_BACK_LEFT = 4,
    SPEAKER_ID_BACK_RIGHT = 5,
    SPEAKER_ID_BACK_CENTER = 6,
    SPEAKER_ID_SIDE_LEFT = 7,
    SPEAKER_ID_SIDE_RIGHT = 8,
};

constexpr int32_t kPanningRows = 512;
constexpr int32_t ALC_CAPTURE_SAMPLES = 0x312;
constexpr int32_t ALC_CAPTURE_DEVICE_SPECIFIER = 0x310;
constexpr int32_t ALC_DEVICE_SPECIFIER = 0x1005;

// The base's virtual functions do nothing (the two queries answer 0); the
// fifteen are declared in their slot order.
class ALCdevice_struct {
public:
    ALCdevice_struct();
    virtual ~ALCdevice_struct();                                   // 0
    virtual void UpdateFormatInfo();                               // 1: channel order for the format
    virtual void OpenPlayback(const char* name);                   // 2
    virtual void ClosePlayback() {}                                // 3
    virtual void ResetPlayback() {}                                // 4
    virtual void StartPlayback() {}                                // 5
    virtual void StopPlayback() {}                                 // 6
    virtual void Hook7() {}                                        // 7
    virtual void Hook8() {}                                        // 8
    virtual void OpenCapture(int32_t, int32_t) {}                  // 9: frequency, buffer bytes
    virtual void CloseCapture() {}                                 // 10
    virtual void StartCapture() {}                                 // 11
    virtual void StopCapture() {}                                  // 12
    virtual int32_t CaptureSamples(void*, int32_t) { return 0; }   // 13
    virtual int32_t AvailableSamples() { return 0; }               // 14

    ALCdevice_struct(const ALCdevice_struct&) = delete;
    ALCdevice_struct& operator=(const ALCdevice_struct&) = delete;

    int32_t format = 0x1103;   // STEREO16
    int32_t frequency = 48000;
    int32_t updateSize = 1600;  // frames per block of the silent device
    uint32_t deviceMask = 1;    // the output device's; a source with no shared bit is not mixed
    int32_t channels = 2;
    int32_t channelOrder[9] = {};
    float panning[kPanningRows][9] = {};
    bool catchUp = false;       // made after a device change: skip the gap before the first mix
    OutputLimiter limiter;      // the last stage of its blocks (ALlimiter.h)
};

// ---- Opening and the ALC calls ----
// Never fails: the silent device is the last resort.
ALCdevice_struct* zralcOpenDevice();
bool zralcCloseDevice(ALCdevice_struct* device);
void zralcGetIntegerv(ALCdevice_struct* device, int32_t parameter, int32_t size, int32_t* out);
const char* zralcGetString(ALCdevice_struct* device, int32_t parameter);
// Capture: only the name is used; the device opens at 16 kHz, mono 16-bit,
// with a 64000-byte ring. Closing also deletes it.
ALCdevice_struct* zralcCaptureOpenDevice(const char* name, int32_t frequency, int32_t format, int32_t bufferSize);
bool zralcCaptureCloseDevice(ALCdevice_struct* device);
void zralcCaptureStart(ALCdevice_struct* device);
void zralcCaptureStop(ALCdevice_struct* device);
void zralcCaptureSamples(ALCdevice_struct* device, void* buffer, int32_t samples);

// ---- Formats and panning ----
// The device format for a mix format: float (or extensible float) by
// channels, else by bits and channels.
int32_t Device_FormatFromMix(const WAVEFORMATEX* format);
void Device_InitPanning(ALCdevice_struct* device);
// Overrides the first count angles (radians) from the configuration text of
// key, then sorts those entries by angle.
void Device_ParseLayout(const char* key, float* angles, int32_t* speakers, int32_t count);
// The configuration text a key answers (the caller's default when none was
// set); so far only tests set any.
void Device_SetConfigText(const char* key, const char* text);

// ---- Device changes ----
// The notification side: a change was seen. Returns the previous flag.
int32_t Device_SignalChange();
// The tick's side: true once for any number of signals since the last call.
bool Device_TakeChange();
bool Device_IsFirst();

// ---- Clock ----
int64_t Device_ClockNow();
// Nanoseconds for a performance-counter reading, exact for any count.
int64_t Device_ClockFromCount(int64_t count, int64_t frequency);
// The mix-end mark: the time the block just mixed ends.
void Device_MarkMixEnd(int64_t mixTime, int32_t frames, int32_t frequency);
int64_t Device_MixEndMark();
// Sets the mark to now when it is still zero (the first tick).
void Device_MarkMixEndIfUnset(int64_t now);
int64_t Device_LastMixTime();
void Device_SetLastMixTime(int64_t time);
// No block mixed yet: the last mix time, the mix-end mark and the carried
// fraction back to zero (the engine's end; the next engine starts afresh).
void Device_ResetMixClock();
// Waits until frames have passed since the mark; returns the surplus frames.
int32_t Device_WaitFrames(int32_t frames, int32_t frequency);
// Before a device's first mix after a change, skips the sources over the gap.
void Device_CatchUp(ALCdevice_struct* device, int32_t frames);

// ---- Mixing ----
// Fills out with frames frames in the device format; without a context or a
// bus manager nothing is written. Takes the bus manager's lock, then the
// context's.
void Device_MixSources(ALCdevice_struct* device, void* out, int32_t frames, bool spatialise);
// Advances the playing sources by the frames of a block (each started
// mid-block by what it played), loops, walks queues and stops what ran out;
// the stopped names go to the end-of-playback schedule.
void Device_AdvanceSources(ALCcontext* context, int32_t frames);
// Gains per output channel and the pitch factor from the source's 3D
// attributes and the listener. Call with the context lock held.
void Source_CalcParams(const ALsource* source, const ALCcontext* context, const ALCdevice_struct* device,
                       float gain, MixParams& out, bool spatialise);
// Resample the source's current buffer (and the buffers queued after it)
// from its position into scratch, frames x the buffer's channels, with
// linear interpolation at the source's step; the source does not move.
// Each returns the frames produced, fewer when the queue ended.
struct ALbuffer;
int32_t Resample_Mono8(float* scratch, int32_t frames, const ALbuffer* current, const ALsource* source,
                       const ALCdevice_struct* device);
int32_t Resample_Mono16(float* scratch, int32_t frames, const ALbuffer* current, const ALsource* source,
                        const ALCdevice_struct* device);
int32_t Resample_MonoFloat(float* scratch, int32_t frames, const ALbuffer* current, const ALsource* source,
                           const ALCdevice_struct* device);
int32_t Resample_Stereo8(float* scratch, int32_t frames, const ALbuffer* current, const ALsource* source,
                         const ALCdevice_struct* device);
int32_t Resample_Stereo16(float* scratch, int32_t frames, const ALbuffer* current, const ALsource* source,
                          const ALCdevice_struct* device);
int32_t Resample_StereoFloat(float* scratch, int32_t frames, const ALbuffer* current, const ALsource* source,
                             const ALCdevice_struct* device);
// 0 straight ahead, 128 right, 256 behind, 384 left.
int32_t Panning_Index(float forward, float right);
// Adds frames of input (source channels interleaved) into output (device
// channels), each gain moving linearly from stored to gains over ramp frames
// (0: no ramp); stored ends as the gains reached.
void Source_MixRamped(const ALCdevice_struct* device, int32_t sourceChannels, const float* input,
                      int32_t deviceChannels, float* output, float* stored, const float* gains, int32_t ramp,
                      int32_t frames);
float Source_ChannelGain(const ALCdevice_struct* device, int32_t sourceChannels, int32_t deviceChannels,
                         int32_t sourceChannel, int32_t outputChannel);
