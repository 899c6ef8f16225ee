// The audio library's C interface. Every call returns a ZRAL_Status and
// writes its results through out-parameters; a failure leaves its message in
// the calling thread's last-error text (ZRAL_GetLastError) and a success
// writes nothing there. Nothing throws or aborts on bad input.
//
// The library reaches its host only through the five tables below, which
// may be installed before ZRAL_Init; a null table installs the default, and
// a table with a missing entry is refused (status 3) and the previous one
// stays. The runner's front end is the only client; every call comes from
// its main thread.
#pragma once

#include <cstddef>
#include <cstdint>

using ZRAL_Status = int32_t;
enum : ZRAL_Status {
    ZRAL_OK = 0,
    ZRAL_FAILED = 1,
    ZRAL_UNINITIALISED = 2,
    ZRAL_NULL_ARGUMENT = 3,  // also: a required host function is missing
    ZRAL_NOT_ALLOWED = 4,
    ZRAL_NO_SUCH_INDEX = 5,
    ZRAL_NO_SUCH_VOICE = 6,
    ZRAL_OUT_OF_RANGE = 7,
    ZRAL_NOTHING_PENDING = 8,
};

enum ZRAL_LogLevel : int32_t {
    ZRAL_LOG_UNSUPPORTED = 1,
    ZRAL_LOG_ERROR = 2,
    ZRAL_LOG_WARNING = 3,
    ZRAL_LOG_INFO = 4,
    ZRAL_LOG_DEBUG = 5,
};

struct ZRAL_AllocatorFunctions {
    void* (*allocate)(size_t size);  // zeroed memory
    void* (*allocateAligned)(size_t alignment, size_t size);
    void (*free)(void* block);
};

// open answers what the callback it chose answers: onOpened(file, context)
// once the file is open, onFailed(context) when it cannot be.
struct ZRAL_FileFunctions {
    void* (*open)(const char* path, void* context, void* (*onOpened)(void* file, void* context),
                  void* (*onFailed)(void* context));
    int32_t (*close)(void* file);
    size_t (*read)(void* buffer, size_t size, size_t count, void* file);
    int32_t (*seek)(void* file, int64_t offset, int32_t origin);  // 0 on success
    int64_t (*tell)(void* file);
};

struct ZRAL_LogFunctions {
    void (*log)(int32_t level, const char* text);
};

// The mutex must be recursive: the library locks it again while holding it.
struct ZRAL_MutexFunctions {
    void* (*create)();
    void (*destroy)(void* mutex);
    void (*lock)(void* mutex);
    void (*unlock)(void* mutex);
};

// create must write *thread before the routine can ask should_stop of it.
// join asks the thread to stop, waits for it and frees it.
struct ZRAL_ThreadFunctions {
    void (*create)(void** thread, void (*routine)(void* argument), void* argument);
    void (*join)(void* thread);
    void (*sleep)(uint32_t milliseconds);
    int32_t (*shouldStop)(void* thread);
};

ZRAL_Status ZRAL_SetAllocator(const ZRAL_AllocatorFunctions* table);
ZRAL_Status ZRAL_SetFileSystem(const ZRAL_FileFunctions* table);
ZRAL_Status ZRAL_SetLog(const ZRAL_LogFunctions* table);
ZRAL_Status ZRAL_SetMutex(const ZRAL_MutexFunctions* table);
ZRAL_Status ZRAL_SetThread(const ZRAL_ThreadFunctions* table);
// A file table over the stdio calls. Paths are UTF-8 bytes, which the
// system's open takes as they are.
ZRAL_Status ZRAL_GetWideFileTable(ZRAL_FileFunctions* table);

// The calling thread's most recent failure message; a success leaves it.
const char* ZRAL_GetLastError();

ZRAL_Status ZRAL_Init();
ZRAL_Status ZRAL_Tick();
ZRAL_Status ZRAL_SubTick();
ZRAL_Status ZRAL_Quit();

ZRAL_Status ZRAL_EngineIsAvailable(int32_t* available);
ZRAL_Status ZRAL_EngineSetDebugMode(int32_t mode);
ZRAL_Status ZRAL_EngineSetNumVoices(int32_t count);
ZRAL_Status ZRAL_EngineSetFalloffModel(int32_t model);
ZRAL_Status ZRAL_EngineGetSampleRate(int32_t* rate);
ZRAL_Status ZRAL_EngineGetNumSources(int32_t* count);

struct ZRAL_DebugSignal {
    const float* samples;  // interleaved
    int32_t frames;
    int32_t channels;
};
ZRAL_Status ZRAL_EngineAcquireDebugSignal(ZRAL_DebugSignal* signal);
ZRAL_Status ZRAL_EngineReleaseDebugSignal();

// One per source, in the context's source order; size the array with
// ZRAL_EngineGetNumSources.
struct ZRAL_SourceDebugInfo {
    int32_t source;
    int32_t buffer;           // id of the buffer being played, or -1
    const char* bufferName;   // "none" without a buffer or for an unnamed one
    int32_t syncMaster;       // or -1
    int32_t buffersQueued;
    int32_t gain;             // current gain x 65535, truncated
    int32_t sampleOffset;
    float progress;           // sample offset / buffer length; 0 without a buffer
    int32_t state;            // 0 initial, 1 starved, 2 playing, 3 paused, 4 stopping, 5 stopped
};
static_assert(sizeof(ZRAL_SourceDebugInfo) == 40, "the debug record is 40 bytes");
static_assert(offsetof(ZRAL_SourceDebugInfo, bufferName) == 8 && offsetof(ZRAL_SourceDebugInfo, syncMaster) == 16 &&
                  offsetof(ZRAL_SourceDebugInfo, progress) == 32 && offsetof(ZRAL_SourceDebugInfo, state) == 36,
              "the debug record's layout");
ZRAL_Status ZRAL_EngineGetDebugInfo(ZRAL_SourceDebugInfo* records);

ZRAL_Status ZRAL_DbToLin(double db, double* gain);
ZRAL_Status ZRAL_LinToDb(double gain, double* db);

// ---- Sounds (assets) ----
// Sound ids: 0..99999 game-file sounds, 100000.. buffer sounds, 200000..
// audio queues, 300000.. streams, 400000 and above voices.
constexpr int32_t ZRAL_BUFFER_SOUND_BASE = 100000;
constexpr int32_t ZRAL_QUEUE_BASE = 200000;
constexpr int32_t ZRAL_STREAM_BASE = 300000;
constexpr int32_t ZRAL_VOICE_BASE = 400000;

// What the game file says of one sound. Kinds: 1..100 streamed compressed
// (100 from its own file), 101 plain, 102 compressed, 103 decoded on load,
// 104 a placeholder slot; others plain.
struct ZRAL_SoundDescriptor {
    const char* name;
    const char* fileName;  // or null
    int32_t kind;
    float gain;
    int32_t groupId;
    int32_t indexInGroup;
    float duration;  // seconds, -1 when not measured
};

ZRAL_Status ZRAL_AudioCreate(const ZRAL_SoundDescriptor* descriptor, int32_t* index);
ZRAL_Status ZRAL_AudioExists(int32_t id, int32_t* exists);
ZRAL_Status ZRAL_AudioGetCount(int32_t* count);
ZRAL_Status ZRAL_AudioGetIds(int32_t* ids);
ZRAL_Status ZRAL_AudioFind(const char* name, int32_t* index);
// The texts stay the library's; null when there is none.
ZRAL_Status ZRAL_AudioGetName(int32_t id, const char** name);
ZRAL_Status ZRAL_AudioGetFileName(int32_t id, const char** name);
ZRAL_Status ZRAL_AudioGetType(int32_t id, int32_t* type);
ZRAL_Status ZRAL_AudioGetDuration(int32_t id, float* seconds);
ZRAL_Status ZRAL_AudioGetGroupId(int32_t id, int32_t* group);
ZRAL_Status ZRAL_AudioGetGain(int32_t id, float* gain);
ZRAL_Status ZRAL_AudioGetPitch(int32_t id, float* pitch);
ZRAL_Status ZRAL_AudioSetGain(int32_t id, float gain, int32_t milliseconds);
ZRAL_Status ZRAL_AudioSetPitch(int32_t id, float pitch);
ZRAL_Status ZRAL_AudioSetPlaybackPosition(int32_t id, float seconds);
ZRAL_Status ZRAL_AudioGetPlaybackPosition(int32_t id, float* seconds);
ZRAL_Status ZRAL_LoopSetStart(int32_t id, double seconds);
ZRAL_Status ZRAL_LoopSetEnd(int32_t id, double seconds);
ZRAL_Status ZRAL_LoopGetStart(int32_t id, double* seconds);
ZRAL_Status ZRAL_LoopGetEnd(int32_t id, double* seconds);
ZRAL_Status ZRAL_LoopSetState(int32_t id, int32_t loop);
ZRAL_Status ZRAL_LoopGetState(int32_t id, int32_t* loop);

// ---- Audio groups ----
ZRAL_Status ZRAL_GroupCreate(const char* name, const char* fileName, int32_t* group);
ZRAL_Status ZRAL_GroupGetNumAssets(int32_t group, int32_t* count);
ZRAL_Status ZRAL_GroupGetAssetIds(int32_t group, int32_t* ids);
// image: a u32 byte length followed by the sound file's bytes (kept, not copied), or null.
ZRAL_Status ZRAL_GroupSetAssetData(int32_t group, int32_t indexInGroup, const void* image);
ZRAL_Status ZRAL_GroupStopAll(int32_t group);

// ---- Buffer sounds, audio queues and streams ----
// Sample format 1: unsigned 8-bit, else signed 16-bit; channel layout 1:
// stereo, else mono. The data is not copied: it must outlive the sound.
ZRAL_Status ZRAL_BufferSoundCreate(const void* data, int32_t ownerId, int32_t sampleFormat, int32_t sampleRate,
                                   int32_t byteOffset, int32_t byteLength, int32_t channelLayout, int32_t* sound);
ZRAL_Status ZRAL_BufferSoundFree(int32_t sound, int32_t* ownerId);
ZRAL_Status ZRAL_QueueCreate(int32_t sampleFormat, int32_t sampleRate, int32_t channelLayout, int32_t postEvents,
                             int32_t* queue);
ZRAL_Status ZRAL_QueueBuffer(int32_t queue, const void* data, int32_t ownerId, int32_t byteOffset, int32_t byteLength,
                             int32_t* voiceId);
ZRAL_Status ZRAL_QueueGetNumBuffers(int32_t queue, int32_t* count);
ZRAL_Status ZRAL_QueueFree(int32_t queue);

// A buffer a queue has finished with.
struct ZRAL_QueueBufferEvent {
    int32_t queueId;
    int32_t bufferId;  // the buffer sound's owner id, or -1
    uint8_t queueShutdown;
};
static_assert(sizeof(ZRAL_QueueBufferEvent) == 12, "a queue event is 12 bytes");
ZRAL_Status ZRAL_QueueGetNumEvents(int32_t* count);
// Copies every waiting event (size the array with ZRAL_QueueGetNumEvents) and empties the list.
ZRAL_Status ZRAL_QueueGetEvents(ZRAL_QueueBufferEvent* events);
ZRAL_Status ZRAL_StreamCreate(const char* path, int32_t compressed, int32_t* stream);
ZRAL_Status ZRAL_StreamFree(int32_t stream);

// ---- Buses ----
// Bus 0, the main bus, cannot be freed; a freed bus's emitters move to it.
ZRAL_Status ZRAL_BusFree(int32_t bus);

// ---- Voices ----
// Kinds: 0 plain, 1 at a position, 2 on an emitter.
struct AudioPlaySoundParams {
    int32_t kind;
    int32_t sound;
    double priority;
    bool loop;
    double gain;
    double offset;  // seconds; -1: the sound's default position
    double pitch;
    uint32_t listenerMask;
    float x, y, z;
    float falloffReference;
    float falloffMaximum;
    float falloffFactor;
    int32_t emitter;
};

struct ZRAL_EndOfPlayback {
    int32_t voiceId;
    int32_t soundId;
    uint8_t wasStopped;
};

ZRAL_Status ZRAL_AudioPlay(const AudioPlaySoundParams* params, int32_t* voiceId);
ZRAL_Status ZRAL_AudioStop(int32_t id);
ZRAL_Status ZRAL_AudioStopAll(int32_t immediate);
ZRAL_Status ZRAL_AudioPause(int32_t id);
ZRAL_Status ZRAL_AudioResume(int32_t id);
ZRAL_Status ZRAL_AudioPauseAll();
ZRAL_Status ZRAL_AudioResumeAll();
ZRAL_Status ZRAL_AudioIsPlaying(int32_t id, int32_t* playing);
ZRAL_Status ZRAL_AudioIsPaused(int32_t id, int32_t* paused);
ZRAL_Status ZRAL_AudioSetListenerMask(int32_t id, uint32_t mask);
ZRAL_Status ZRAL_AudioGetListenerMask(int32_t id, uint32_t* mask);
ZRAL_Status ZRAL_AudioGetIdFromVoice(int32_t voiceId, int32_t* soundId);
ZRAL_Status ZRAL_PopEndOfPlaybackEvent(ZRAL_EndOfPlayback* record);

// ---- Emitters ----
ZRAL_Status ZRAL_EmitterExists(int32_t index, int32_t* exists);
ZRAL_Status ZRAL_EmitterGetListenerMask(int32_t index, uint32_t* mask);

// ---- The listener ----
// One listener, index 0, "default", mask bit 1 << 0. The global mask is the
// listener mask of every later voice and emitter.
struct ZRAL_ListenerInfo {
    const char* name;
    uint32_t mask;
    int32_t index;
};
ZRAL_Status ZRAL_ListenerGetCount(int32_t* count);
ZRAL_Status ZRAL_ListenerGetInfo(int32_t index, ZRAL_ListenerInfo* info);
// Position, velocity, look-at and up, three floats each.
ZRAL_Status ZRAL_ListenerGetData(int32_t index, float* values);
ZRAL_Status ZRAL_ListenerGetGain(int32_t index, float* gain);
ZRAL_Status ZRAL_ListenerSetGain(int32_t index, float gain);
ZRAL_Status ZRAL_ListenerSetPosition(int32_t index, double x, double y, double z);
ZRAL_Status ZRAL_ListenerSetVelocity(int32_t index, double x, double y, double z);
ZRAL_Status ZRAL_ListenerSetOrientation(int32_t index, double atX, double atY, double atZ, double upX, double upY,
                                        double upZ);
ZRAL_Status ZRAL_ListenerGetGlobalMask(uint32_t* mask);
ZRAL_Status ZRAL_ListenerSetGlobalMask(uint32_t mask);

// ---- Audio group state and loading ----
// States: 0 unloaded, 1 loading, 2 loaded, 3 unloading.
ZRAL_Status ZRAL_GroupGetCount(int32_t* count);
ZRAL_Status ZRAL_GroupGetState(int32_t group, int32_t* state);
// Empty texts for an unknown group; the texts stay the library's.
ZRAL_Status ZRAL_GroupGetName(int32_t group, const char** name);
ZRAL_Status ZRAL_GroupGetFileName(int32_t group, const char** name);
ZRAL_Status ZRAL_GroupGetGain(int32_t group, float* gain);
ZRAL_Status ZRAL_GroupSetGain(int32_t group, float gain, int32_t milliseconds);
ZRAL_Status ZRAL_GroupGetLoadProgress(int32_t group, double* percent);
// The data block (the whole group file) is the host's until the library
// hands it back through ZRAL_GroupPopDataToFree; a refused load keeps nothing.
ZRAL_Status ZRAL_GroupLoad(int32_t group, const void* data);
ZRAL_Status ZRAL_GroupUnload(int32_t group);
ZRAL_Status ZRAL_GroupPopLoadedEvent(int32_t* group);
ZRAL_Status ZRAL_GroupPopDataToFree(void** data);

// ---- Sync groups ----
ZRAL_Status ZRAL_SyncGroupCreate(int32_t loop, int32_t* group);
ZRAL_Status ZRAL_SyncGroupFree(int32_t group);
ZRAL_Status ZRAL_SyncGroupAddSound(int32_t group, int32_t sound, int32_t* track);
ZRAL_Status ZRAL_SyncGroupGetPlaybackPosition(int32_t group, float* seconds);
ZRAL_Status ZRAL_SyncGroupIsPlaying(int32_t group, int32_t* playing);
ZRAL_Status ZRAL_SyncGroupIsPaused(int32_t group, int32_t* paused);
ZRAL_Status ZRAL_SyncGroupPlay(int32_t group);
ZRAL_Status ZRAL_SyncGroupPause(int32_t group);
ZRAL_Status ZRAL_SyncGroupResume(int32_t group);
ZRAL_Status ZRAL_SyncGroupStop(int32_t group);

// ---- Capture inputs ----
// Devices are named by their index in the system's capture list; an open
// input by its handle. Inputs capture 16000 Hz mono signed 16-bit; byte
// counts are even.
ZRAL_Status ZRAL_InputGetCount(int32_t* count);
ZRAL_Status ZRAL_InputGetName(int32_t index, const char** name);
ZRAL_Status ZRAL_InputStart(int32_t index, int32_t* handle);
ZRAL_Status ZRAL_InputStop(int32_t handle);
ZRAL_Status ZRAL_InputGetAvailable(int32_t handle, int32_t* bytes);
ZRAL_Status ZRAL_InputRead(int32_t handle, void* buffer, int32_t bytes);
// The number of capturing inputs.
ZRAL_Status ZRAL_InputGetNumActive(int32_t* count);
// The handles of the capturing inputs, ascending; size with ZRAL_InputGetNumActive.
ZRAL_Status ZRAL_InputGetActiveHandles(int32_t* handles);
ZRAL_Status ZRAL_InputDeviceTableInit();
