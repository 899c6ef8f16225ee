// The guarded front-end functions: each applies the guard (Sound_Lifecycle.h),
// calls the library function of the same words, reports its status through
// Audio_CheckResult and returns what the library wrote, or the function's
// refusal value (Sound_Refusals.inc). Main thread only.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "ZRAL/src/ZRAL.h"

struct AudioEventField;

enum AudioRefusalKind : int32_t {
    AUDIO_REFUSE_NOTHING = 0,
    AUDIO_REFUSE_NUMBER = 1,
    AUDIO_REFUSE_MINUS_INFINITY = 2,
    AUDIO_REFUSE_UNDEFINED_TEXT = 3,
    AUDIO_REFUSE_ZERO_TRIPLE = 4,
    AUDIO_REFUSE_EMPTY_LIST = 5,
    AUDIO_REFUSE_NULL_SIGNAL = 6,
};

struct AudioRefusal {
    const char* name;
    AudioRefusalKind kind;
    double value;
};

// The whole table, in its order.
const AudioRefusal* Audio_Refusals(size_t* count);

// The refusal value of each function by its name, for its own code.
namespace AudioRefuse {
#define AUDIO_REFUSAL(name, kind, value) constexpr double name = value;
#include "Files/Sound/Sound_Refusals.inc"
#undef AUDIO_REFUSAL
}  // namespace AudioRefuse

// The defaults of a play request: plain, no sound, priority 0, gain and
// pitch 1, no offset, listener mask 1, falloff factor 1, no emitter.
void Audio_InitPlaySoundParams(AudioPlaySoundParams* params);
class ZRObjectBase;
// The defaults, then the struct's keys "sound", "priority", "loop", "gain",
// "offset", "pitch", "emitter" (which makes "position" unread), "position"
// (a struct of "x", "y", "z", "falloff_ref", "falloff_max", "falloff_fac";
// another value counts as absent) and "listener_mask".
void AudioPlaySoundParams_FromStruct(AudioPlaySoundParams* params, ZRObjectBase* object);
// The new voice id, or -1. A sound streamed from its own file is played
// only once its file has been found (then remembered).
int32_t Audio_SoundPlay(const AudioPlaySoundParams* params);

// ---- Script buffers ----
// The front end reaches the script buffers through these, installed at
// start-up by the module that owns them; until then every buffer is unknown.
struct AudioScriptBuffer {
    uint8_t* data;
    uint32_t usedSize;
    bool grow;
};
struct AudioBufferHooks {
    bool (*find)(int32_t id, AudioScriptBuffer* out);
    void (*addUse)(int32_t id);
    void (*dropUse)(int32_t id);  // an unknown id: nothing
    // A fast buffer of size bytes for recorded data: its handle and memory, or -1.
    int32_t (*createRecording)(int32_t size, uint8_t** data);
    void (*setUsedSize)(int32_t id, uint32_t size);
    void (*free)(int32_t id);
    // The event, carrying the buffer, which is freed once the event has run.
    void (*postWithBuffer)(int32_t kind, const AudioEventField* fields, int32_t count, int32_t buffer);
};
void Audio_SetBufferHooks(const AudioBufferHooks* hooks);

// ---- Buffer sounds, queues, streams ----
// Sample data types: 1 buffer_u8, 4 buffer_s16; channel layouts 0 mono,
// 1 stereo, 2 3d. Each refused request is reported and answers -1.
int32_t Audio_BufferSoundCreate(int32_t buffer, int32_t type, int32_t rate, int32_t offset, int32_t length,
                                int32_t channels);
bool Audio_BufferSoundFree(int32_t sound);
int32_t Audio_QueueCreate(int32_t type, int32_t rate, int32_t channels, int32_t postEvents);
// The queue's voice id, or -1.
int32_t Audio_QueueBuffer(int32_t queue, int32_t buffer, int32_t offset, int32_t length);
int32_t Audio_QueueGetNumBuffers(int32_t queue);
// Its last buffers' events are posted in the same call.
bool Audio_QueueFree(int32_t queue);
// Event 74 for each buffer a queue has finished with; its use given back.
void Audio_GenerateQueueEvents();
// A file of the save area, else of the bundle.
int32_t Audio_StreamCreate(const char* name);
int32_t Audio_StreamFree(int32_t stream);
// Whether the sound id is known to have its file.
bool Audio_StreamIsVerified(int32_t id);
// Empties the verified set (the run ends).
void Audio_ClearVerifiedStreams();

// ---- Audio groups ----
// Reads the group's data file and hands it to the library; false for group
// 0, an unknown group, one not unloaded or a missing file.
bool Audio_GroupLoad(int32_t group);
// Hands every read group file to the library; a malformed one is reported
// and freed.
void Audio_ProcessPendingGroupLoads();
// Frees the group files the library gives back (and, at Quit, any it kept).
void Audio_FreeGroupData(bool all);
// Queues a read group file for Audio_ProcessPendingGroupLoads (the file
// name is the group's); the front end owns the block from then on.
void Audio_AddPendingGroupLoad(int32_t group, const char* fileName, void* data, uint32_t size);
bool Audio_GroupUnload(int32_t group);
bool Audio_GroupIsLoaded(int32_t group);
double Audio_GroupGetLoadProgress(int32_t group);
// "<undefined>" when there is none.
const char* Audio_GroupGetName(int32_t group);
void Audio_GroupSetGain(int32_t group, double gain, int32_t milliseconds);
double Audio_GroupGetGain(int32_t group);

// ---- Emitters ----
struct AudioTriple {
    float v[3];
};
int32_t Audio_EmitterCreate();
void Audio_EmitterFree(int32_t emitter);
bool Audio_EmitterExists(int32_t emitter);
uint32_t Audio_EmitterGetListenerMask(int32_t emitter);
double Audio_EmitterGetGain(int32_t emitter);
double Audio_EmitterGetPitch(int32_t emitter);
AudioTriple Audio_EmitterGetPosition(int32_t emitter);
AudioTriple Audio_EmitterGetVelocity(int32_t emitter);
void Audio_EmitterSetFalloff(int32_t emitter, double reference, double maximum, double factor);
void Audio_EmitterSetGain(int32_t emitter, double gain, int32_t milliseconds);
void Audio_EmitterSetListenerMask(int32_t emitter, uint32_t mask);
void Audio_EmitterSetPitch(int32_t emitter, double pitch);
void Audio_EmitterSetPosition(int32_t emitter, double x, double y, double z);
void Audio_EmitterSetVelocity(int32_t emitter, double x, double y, double z);
// The number of active emitters; the highest index and the table size.
int32_t Audio_EngineGetNumEmitters(int32_t* lastIndex, int32_t* tableSize);
// The emitter's bus struct, or null. Bus and effect structs: Sound_Bus.h.
ZRObjectBase* Audio_EmitterGetBus(int32_t emitter);
void Audio_EmitterSetBus(int32_t emitter, ZRObjectBase* bus);

// ---- Listener ----
void Audio_ListenerSetPosition(int32_t listener, double x, double y, double z);
void Audio_ListenerSetVelocity(int32_t listener, double x, double y, double z);
void Audio_ListenerSetOrientation(int32_t listener, double atX, double atY, double atZ, double upX, double upY,
                                  double upZ);
// A new ds_map of the twelve values, or -1.
int32_t Audio_ListenerGetData(int32_t listener);
// A new ds_map {"name", "mask", "index"}, or -1.
int32_t Audio_ListenerGetInfo(int32_t listener);
int32_t Audio_ListenerGetCount();
uint32_t Audio_ListenerGetGlobalMask();
void Audio_ListenerSetGlobalMask(uint32_t mask);
void Audio_ListenerSetGain(int32_t listener, double gain);
double Audio_ListenerGetGain(int32_t listener);

// ---- Sync groups ----
int32_t Audio_SyncGroupCreate(bool loop);
void Audio_SyncGroupFree(int32_t group);
// The track index, or -1.
int32_t Audio_SyncGroupAddSound(int32_t group, int32_t sound);
void Audio_SyncGroupPlay(int32_t group);
void Audio_SyncGroupPause(int32_t group);
void Audio_SyncGroupResume(int32_t group);
void Audio_SyncGroupStop(int32_t group);
double Audio_SyncGroupGetPlaybackPosition(int32_t group);
bool Audio_SyncGroupIsPlaying(int32_t group);
bool Audio_SyncGroupIsPaused(int32_t group);

// ---- Capture inputs ----
int32_t Audio_InputGetCount();
// A new ds_map of the device, or -1.
int32_t Audio_InputGetInfo(int32_t device);
// The input handle, or -1.
int32_t Audio_InputStart(int32_t device);
// 0, or -1.
int32_t Audio_InputStop(int32_t handle);
// The tick's recording step: event 73 with a buffer for each capturing
// input that has data.
void Audio_TickInputs();

// ---- Engine ----
bool Audio_EngineIsAvailable();
void Audio_EngineSetDebugMode(bool on);
void Audio_EngineSetNumVoices(int32_t count);
void Audio_EngineSetFalloffModel(int32_t model);
ZRAL_DebugSignal Audio_EngineAcquireDebugSignal();
void Audio_EngineReleaseDebugSignal();
// The debug records of every source, count of them; free the array with
// AudioDebugInfo_Free. Null (count 0) when there are none or on failure.
ZRAL_SourceDebugInfo* Audio_EngineGetDebugInfo(int32_t* count);
void AudioDebugInfo_Free(ZRAL_SourceDebugInfo* records);
double Audio_DbToLin(double db);
double Audio_LinToDb(double gain);

// ---- Sounds ----
bool Audio_SoundExists(int32_t id);
// Grows the list to the count (a longer list is kept) and fills it.
void Audio_SoundList(std::vector<int32_t>& list);
int32_t Audio_Find(const char* name);
// "<undefined>" when there is none.
const char* Audio_SoundGetName(int32_t id);
int32_t Audio_SoundGetType(int32_t id);
double Audio_SoundGetDuration(int32_t id);
int32_t Audio_SoundGetGroupId(int32_t id);
double Audio_SoundGetGain(int32_t id);
double Audio_SoundGetPitch(int32_t id);
void Audio_SoundSetGain(int32_t id, double gain, int32_t milliseconds);
void Audio_SoundSetPitch(int32_t id, double pitch);
void Audio_SoundSetPlaybackPosition(int32_t id, double seconds);
double Audio_SoundGetPlaybackPosition(int32_t id);
void Audio_LoopSetStart(int32_t id, double seconds);
void Audio_LoopSetEnd(int32_t id, double seconds);
void Audio_LoopSetState(int32_t id, bool loop);
double Audio_LoopGetStart(int32_t id);
double Audio_LoopGetEnd(int32_t id);
bool Audio_LoopGetState(int32_t id);
void Audio_GroupStopAll(int32_t group);
// The group's sound ids in the library's order; empty when refused.
std::vector<int32_t> Audio_GroupGetAssetIds(int32_t group);

// ---- Voices ----
void Audio_SoundStop(int32_t id);
// Every voice; at once when immediate (game end), else with a fade.
void Audio_SoundStopAll(bool immediate);
void Audio_SoundPause(int32_t id);
void Audio_SoundResume(int32_t id);
void Audio_SoundPauseAll();
void Audio_SoundResumeAll();
bool Audio_SoundIsPlaying(int32_t id);
bool Audio_SoundIsPaused(int32_t id);
void Audio_SoundSetListenerMask(int32_t id, uint32_t mask);
uint32_t Audio_SoundGetListenerMask(int32_t id);
int32_t Audio_SoundGetIdFromVoice(int32_t voiceId);
