// The library's emitter record: a position voices play from, their bus and
// a gain ramp, and the emitter table the ZRAL_Emitter* calls work on. The
// records are created and driven from the main thread.
#pragma once

#include <cstdint>
#include <vector>

#include "ZRAL/src/AudioBus.h"

struct AudioNoise;

class AudioEmitter {
public:
    AudioEmitter();
    ~AudioEmitter();
    AudioEmitter(const AudioEmitter&) = delete;
    AudioEmitter& operator=(const AudioEmitter&) = delete;

    // The defaults, on the main bus; the voice array keeps its storage.
    void Reset();
    // The first empty slot or one whose voice has ended, else a new one.
    int32_t AddVoice(AudioNoise* voice);
    void RemoveVoice(AudioNoise* voice);
    // Stores the bus and routes the source of every voice in a slot to it.
    void SetBus(MixBus* bus);
    MixBus* Bus() const { return m_bus; }
    const std::vector<AudioNoise*>& Voices() const { return m_voices; }

    float position[3] = {0, 0, 0};
    float velocity[3] = {0, 0, 0};
    bool active = false;
    float referenceDistance = 100.0f;
    float maxDistance = 100000.0f;
    float falloffFactor = 1.0f;
    GainRamp gain{1.0f};
    float pitch = 1.0f;
    int32_t listenerMask = 1;

private:
    void Defaults();

    std::vector<AudioNoise*> m_voices;
    MixBus* m_bus = nullptr;
};

// The listener mask later emitters start with.
// Owner ZRAL; written only there.
extern int32_t g_ZRALListenerMask;

// The emitter table: an emitter's index is its handle; the table grows and
// is not shrunk while the library runs (ZRAL_Quit empties it).
std::vector<AudioEmitter*>& Audio_Emitters();
// The emitter at the index whatever its state; null for -1 or outside.
AudioEmitter* Audio_EmitterAt(int32_t index);
// Only an active emitter; null otherwise.
AudioEmitter* Audio_FindEmitter(int32_t index);
void Audio_DeleteEmitters();
// The tick's step: every sounding voice on an active emitter takes its
// emitter's position and velocity.
void Audio_UpdateEmitterSources();
