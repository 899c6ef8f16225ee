// A voice: one playing instance of a sound on one AL source of the fixed
// source array, and the voice table. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "ZRAL/src/AudioBus.h"

class AudioEmitter;
struct AudioAsset;

struct AudioNoise {
    bool active = false;
    bool stopping = false;
    bool streamed = false;
    int32_t sourceIndex = -1;
    int32_t voiceId = 0;
    int32_t soundId = 0;
    float priority = 1.0f;
    bool loop = false;
    GainRamp gain{1.0f};
    float startPosition = 0.0f;  // -1: the asset's default position
    float pitch = 1.0f;
    int32_t listenerMask = 1;
    AudioEmitter* emitter = nullptr;
    double loopStart = 0.0;
    double loopEnd = 0.0;
};

// The voice table; a record's source index is its position.
std::vector<AudioNoise*>& Audio_Voices();
void Audio_DeleteVoices();
// Active, not stopping and of that id; null otherwise.
AudioNoise* Audio_FindVoice(int32_t voiceId);
// The next id a bound voice takes (tests and benchmarks).
int32_t Audio_NextVoiceId();

AudioNoise* Audio_GetSoundSourceToPlay(int32_t soundId, float priority);
bool Audio_StartSoundNoise(AudioAsset* asset, AudioNoise* voice);
// A voice for a sync-group track: a plain request for the sound at the
// largest priority, configured and marked active but not started; null
// when the sound cannot be played (invalid) or no voice can be had (none).
AudioNoise* Audio_AcquireTrackVoice(int32_t soundId, bool loop, bool* invalid);
// The voice is free again (its emitter forgets it).
void Audio_ReleaseVoice(AudioNoise* voice);
int32_t Audio_VoiceSource(const AudioNoise* voice);
// A loop, seek or stop message for a streamed voice's decoding task (only
// when the voice is streamed and the engine exists).
void Audio_PostDecoderMessage(const AudioNoise* voice, int32_t kind, double value);
// The tick's collection of finished decoding tasks: a failed one is logged
// and stops the first voice it fed.
void Audio_HandleFinishedDecodingTasks();
// A voice bound to the queue (priority 10, no loop), configured but not
// started; null when none can be had.
AudioNoise* Audio_ReserveQueueVoice(int32_t queueId);
// Every voice of the sound id stopped.
void Audio_StopVoicesOf(int32_t soundId, bool immediate);
void Audio_StopSoundNoise(AudioNoise* voice, bool immediate);
void Audio_PauseSoundNoise(AudioNoise* voice);
void Audio_ResumeSoundNoise(AudioNoise* voice);
bool Audio_NoiseIsPlaying(const AudioNoise* voice);
bool Audio_NoiseIsPaused(const AudioNoise* voice);
void Audio_StopAllVoices(bool immediate);

float Audio_EffectiveGain(const AudioNoise* voice);
float Audio_EffectivePitch(const AudioNoise* voice);

// Tick steps: releases voices whose source stopped; pushes effective gains.
void Audio_ReleaseStoppedVoices();
void Audio_UpdateVoiceGains();
