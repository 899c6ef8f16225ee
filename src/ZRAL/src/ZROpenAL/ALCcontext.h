// The source and buffer records and the one current context that owns them.
// Internal to the library.
#pragma once

#include <atomic>
#include <cfloat>
#include <cstdint>
#include <deque>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "ZRAL/src/ZROpenAL/AL.h"

class ALCdevice_struct;
class BufferQueue;

// One decoded block on its way from a decoder to an AL buffer; moved, never
// copied. Position marks pair a frame of this block with its frame in the
// whole stream.
struct BufferBlock {
    void* data = nullptr;
    int64_t capacity = 0;
    int64_t filled = 0;
    std::vector<std::pair<int64_t, int64_t>> marks;
    int32_t alBuffer = 0;
    int32_t frequency = 0;
    int32_t format = -1;
};

struct ALbuffer {
    int32_t id = 0;
    const void* data = nullptr;
    int64_t size = 0;  // bytes
    int32_t format = 0;
    int32_t frequency = 0;
    int32_t loopStart = 0;  // frames
    int32_t loopEnd = 0;    // frames; 0 until data is set
    int32_t length = 0;     // frames
    ALbuffer* next = nullptr;  // in a source's queue
    ALbuffer* previous = nullptr;
    const std::vector<std::pair<int64_t, int64_t>>* marks = nullptr;
    std::string name;
    bool ownsData = false;
};

// Gains per output channel and the pitch factor, as the mixer computed them
// for the last block.
struct MixParams {
    float gains[9] = {};
    float pitchFactor = 1.0f;
};

struct ALsource {
    int32_t id = 0;
    int32_t state = AL_INITIAL;
    int32_t savedState = 0;
    uint32_t listenerMask = 1;  // mixed into a device whose mask shares a bit
    int32_t position = 0;       // frames into the current buffer
    int32_t fraction = 0;       // 14-bit fixed point
    float pitch = 1.0f;
    float targetGain = 1.0f;
    float gain = 1.0f;  // applied: what the mixer last used
    float minGain = 0.0f;
    float maxGain = 1.0f;
    float coneInnerAngle = 360.0f;
    float coneOuterAngle = 360.0f;
    float coneOuterGain = 0.0f;
    float referenceDistance = 1.0f;
    float maxDistance = FLT_MAX;
    float rolloffFactor = 1.0f;
    float position3[3] = {};
    float direction[3] = {};
    float velocity[3] = {};
    bool relative = false;
    bool looping = false;
    bool notifications = false;
    bool unpanned = false;
    int32_t distanceModel = AL_INVERSE_DISTANCE_CLAMPED;
    float dopplerFactor = 1.0f;
    int32_t sourceType = AL_UNDETERMINED;
    ALbuffer* buffer = nullptr;  // current
    ALbuffer* queueHead = nullptr;
    ALbuffer* queueTail = nullptr;
    int32_t buffersQueued = 0;
    int32_t buffersProcessed = 0;
    BufferQueue* bufferQueue = nullptr;
    void* bus = nullptr;
    ALsource* syncMaster = nullptr;
    std::vector<ALsource*> syncMembers;
    int64_t startTime = 0;        // ns, when it started playing
    int32_t framesToAdvance = 0;  // after the current block; 0: the whole block
    bool freshGains = false;      // the next block starts at the target gains
    MixParams stored;
    float pitchFactor = 1.0f;
    ALsource* nextFree = nullptr;
};

// Everything below the lock is guarded by it; the listener fields are set
// under it too and read by the mixer under it.
struct ALCcontext {
    std::atomic<int32_t> lastError{0};
    float listenerPosition[3] = {0, 0, 0};
    float listenerVelocity[3] = {0, 0, 0};
    float listenerUp[3] = {0, 1, 0};
    float listenerForward[3] = {0, 0, -1};
    float listenerGain = 1.0f;
    float dopplerFactor = 1.0f;
    float dopplerVelocity = 1.0f;
    float speedOfSound = 343.3f;
    int32_t distanceModel = AL_INVERSE_DISTANCE_CLAMPED;
    uint32_t listenerMask = 1;
    void* lock = nullptr;
    // The source list, with the names beside it so that the linear lookup
    // walks one contiguous array.
    std::vector<ALsource*> sources;
    std::vector<int32_t> sourceNames;
    int32_t nextSourceName = 1;
    ALsource* freeSources = nullptr;  // most recently deleted first
    std::unordered_set<ALsource*> playing;
    std::vector<int32_t> stoppedNames;
    std::unordered_map<int32_t, std::deque<int32_t>> processedBuffers;
    std::vector<ALbuffer*> buffers;
    int32_t nextBufferName = 1;
    std::atomic<ALCdevice_struct*> device{nullptr};
};

ALCcontext* ALCcontext_Create(ALCdevice_struct* device);
void ALCcontext_Destroy(ALCcontext* context);
ALCcontext* ALCcontext_Current();
bool ALCcontext_MakeCurrent(ALCcontext* context);
ALCdevice_struct* ALCcontext_GetDevice(ALCcontext* context);
void ALCcontext_SetDevice(ALCcontext* context, ALCdevice_struct* device);
void ALCcontext_SetListenerMask(uint32_t mask);
// Stops the source and detaches it from its buffers, queue, bus and sync
// links. Call with the lock held.
void ALCcontext_ReleaseSource(ALCcontext* context, ALsource* source);

// Lookups under the held lock; null when absent.
ALsource* ALCcontext_FindSource(ALCcontext* context, int32_t name);
ALbuffer* ALCcontext_FindBuffer(ALCcontext* context, int32_t name);

// Sets the buffer's data after the frame check (0xA003 when the size is not
// whole frames). Call with the lock held.
void ALbuffer_SetData(ALbuffer* buffer, const void* data, int64_t size, int32_t frequency, int32_t format);
void ALbuffer_SetLoopStartSeconds(ALbuffer* buffer, double seconds);
void ALbuffer_SetLoopEndSeconds(ALbuffer* buffer, double seconds);
int32_t ALbuffer_LoopFrames(const ALbuffer* buffer);
// Uploads a decoded block into the AL buffer it names, with its marks.
void zralBufferBlockData(const BufferBlock* block);

// Before each mix, for every source neither initial nor stopped: moves the
// ready blocks of its sound's queue into their AL buffers and onto the
// source's queue, then starves or resumes it (with its sync group) by
// whether it has data, or stops it when its stream can bring no more.
void BufferNewData(ALCcontext* context, ALsource* source);
// Starves or resumes a leader and its members together: a group plays only
// while every member has data.
void SyncGroup_Update(ALCcontext* context, ALsource* leader);
// Frequency and the format for channels and bytes per sample (-1, logged,
// for a combination without one).
void BufferBlock_SetFormat(BufferBlock* block, int32_t frequency, int32_t channels, int32_t bytes);
// A new AL buffer over the image's samples (not copied: the image must
// outlive the buffer), or 0 when the image is not a PCM WAV or the upload
// fails.
int32_t ALbuffer_CreateFromWAV(const void* image, int64_t size);
int32_t ALbuffer_CreateFromPCM(const void* data, int64_t bytes, int32_t channels, int32_t bits, int32_t frequency);
// Lets go of the source's sound queue (the queue's source-released flag).
void Source_ReleaseQueue(ALsource* source);
bool Source_RemoveSyncMember(ALsource* leader, ALsource* member);

// Starved and resumed sources (the mixer's and the sync groups' moves).
void Source_Starve(ALCcontext* context, ALsource* source);
void Source_Resume(ALCcontext* context, ALsource* source);
// Unqueues processed buffers from the head of the source's queue.
void Source_Unqueue(ALCcontext* context, ALsource* source);
// The source's position in seconds.
float Source_GetSecOffset(const ALsource* source);
// AL_GAIN of a source, with the context lock held: false (AL_INVALID_VALUE
// set) for a negative or not-a-number gain.
bool Source_SetGain(ALsource* source, float gain);

// ---- Listener (the mix is their only reader) ----
void Listener_Set3f(int32_t parameter, float x, float y, float z);
void Listener_SetGain(int32_t parameter, float value);
void Listener_Setfv(int32_t parameter, const float* values);
