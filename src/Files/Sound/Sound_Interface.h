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
// The new voice id, or -1.
int32_t Audio_SoundPlay(const AudioPlaySoundParams* params);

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
