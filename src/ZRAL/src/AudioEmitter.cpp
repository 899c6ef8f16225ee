#include "ZRAL/src/AudioEmitter.h"

#include "ZRAL/src/Audio_Internal.h"
#include "ZRAL/src/Audio_Noise.h"
#include "ZRAL/src/ZROpenAL/AL.h"

int32_t g_ZRALListenerMask = 1;

namespace {

std::vector<AudioEmitter*> s_emitters;

}  // namespace

std::vector<AudioEmitter*>& Audio_Emitters() { return s_emitters; }

AudioEmitter* Audio_EmitterAt(int32_t index)
{
    if (index < 0 || size_t(index) >= s_emitters.size())
        return nullptr;
    return s_emitters[size_t(index)];
}

AudioEmitter* Audio_FindEmitter(int32_t index)
{
    AudioEmitter* emitter = Audio_EmitterAt(index);
    return emitter && emitter->active ? emitter : nullptr;
}

void Audio_DeleteEmitters()
{
    for (AudioEmitter* emitter : s_emitters)
        delete emitter;
    s_emitters.clear();
}

namespace {

ZRAL_Status NullArgument() { return ZRAL_Fail(ZRAL_NULL_ARGUMENT, "A given parameter was nullptr\n"); }
ZRAL_Status NoEmitter() { return ZRAL_Fail(ZRAL_NO_SUCH_INDEX, "Index did not map to an existing audio emitter\n"); }
ZRAL_Status NoBus() { return ZRAL_Fail(ZRAL_NO_SUCH_INDEX, "Handle did not map to an existing audio bus\n"); }
ZRAL_Status NoMixer() { return ZRAL_Fail(ZRAL_UNINITIALISED, "Audio mixer has not been initialised\n"); }

// Voices whose source a change must reach at once.
template <typename Apply>
void ForEachSoundingVoice(AudioEmitter* emitter, Apply apply)
{
    for (AudioNoise* voice : emitter->Voices()) {
        if (voice && voice->active && !voice->stopping && voice->sourceIndex >= 0)
            apply(voice, Audio_VoiceSource(voice));
    }
}

}  // namespace

ZRAL_Status ZRAL_EmitterCreate(int32_t* index)
{
    if (!index)
        return NullArgument();
    for (size_t i = 0; i < s_emitters.size(); ++i) {
        if (!s_emitters[i]->active) {
            s_emitters[i]->Reset();
            s_emitters[i]->active = true;
            *index = int32_t(i);
            return ZRAL_OK;
        }
    }
    s_emitters.push_back(new AudioEmitter);
    s_emitters.back()->active = true;
    *index = int32_t(s_emitters.size() - 1);
    return ZRAL_OK;
}

ZRAL_Status ZRAL_EmitterExists(int32_t index, int32_t* exists)
{
    if (!exists)
        return NullArgument();
    *exists = Audio_FindEmitter(index) ? 1 : 0;
    return ZRAL_OK;
}

ZRAL_Status ZRAL_EmitterFree(int32_t index)
{
    AudioEmitter* emitter = Audio_FindEmitter(index);
    if (!emitter)
        return NoEmitter();
    // Stopping may take a voice out of the list, so walk a copy.
    const std::vector<AudioNoise*> voices = emitter->Voices();
    for (AudioNoise* voice : voices) {
        if (voice && voice->active && !voice->stopping && voice->sourceIndex >= 0)
            Audio_StopSoundNoise(voice, true);
    }
    if (BusManager* manager = BusManager_Get())
        manager->AttachToMainBus(emitter);
    emitter->active = false;
    return ZRAL_OK;
}

ZRAL_Status ZRAL_EmitterGetBus(int32_t index, int32_t* bus)
{
    if (!bus)
        return NullArgument();
    AudioEmitter* emitter = Audio_FindEmitter(index);
    if (!emitter)
        return NoEmitter();
    BusManager* manager = BusManager_Get();
    MixBus* owned = manager ? manager->Owned(emitter->Bus()) : nullptr;
    if (!owned)
        return NoBus();
    *bus = owned->Id();
    return ZRAL_OK;
}

ZRAL_Status ZRAL_EmitterGetGain(int32_t index, float* gain)
{
    AudioEmitter* emitter = Audio_FindEmitter(index);
    if (!emitter)
        return NoEmitter();
    if (!gain)
        return NullArgument();
    *gain = emitter->gain.Current();
    return ZRAL_OK;
}

ZRAL_Status ZRAL_EmitterGetListenerMask(int32_t index, uint32_t* mask)
{
    if (!mask)
        return NullArgument();
    AudioEmitter* emitter = Audio_FindEmitter(index);
    if (!emitter)
        return NoEmitter();
    *mask = uint32_t(emitter->listenerMask);
    return ZRAL_OK;
}

ZRAL_Status ZRAL_EmitterGetPitch(int32_t index, float* pitch)
{
    AudioEmitter* emitter = Audio_FindEmitter(index);
    if (!emitter)
        return NoEmitter();
    if (!pitch)
        return NullArgument();
    *pitch = emitter->pitch;
    return ZRAL_OK;
}

ZRAL_Status ZRAL_EmitterGetPosition(int32_t index, float* xyz)
{
    AudioEmitter* emitter = Audio_FindEmitter(index);
    if (!emitter)
        return NoEmitter();
    if (!xyz)
        return NullArgument();
    for (int i = 0; i < 3; ++i)
        xyz[i] = emitter->position[i];
    return ZRAL_OK;
}

ZRAL_Status ZRAL_EmitterGetVelocity(int32_t index, float* xyz)
{
    AudioEmitter* emitter = Audio_FindEmitter(index);
    if (!emitter)
        return NoEmitter();
    if (!xyz)
        return NullArgument();
    for (int i = 0; i < 3; ++i)
        xyz[i] = emitter->velocity[i];
    return ZRAL_OK;
}

ZRAL_Status ZRAL_EmitterSetBus(int32_t index, int32_t busId)
{
    BusManager* manager = BusManager_Get();
    if (!manager)
        return NoMixer();
    MixBus* bus = manager->FindBus(busId);
    if (!bus)
        return NoBus();
    AudioEmitter* emitter = Audio_FindEmitter(index);
    if (!emitter)
        return NoEmitter();
    manager->SetEmitterBus(emitter, bus);
    return ZRAL_OK;
}

ZRAL_Status ZRAL_EmitterSetFalloff(int32_t index, double reference, double maximum, double factor)
{
    AudioEmitter* emitter = Audio_FindEmitter(index);
    if (!emitter)
        return NoEmitter();
    emitter->referenceDistance = float(reference);
    emitter->maxDistance = float(maximum);
    emitter->falloffFactor = float(factor);
    ForEachSoundingVoice(emitter, [&](AudioNoise*, int32_t source) {
        zralSourcef(source, AL_REFERENCE_DISTANCE, emitter->referenceDistance);
        ZRAL_CHECK_AL("Setting source reference distance", "ZRAL_EmitterSetFalloff");
        zralSourcef(source, AL_MAX_DISTANCE, emitter->maxDistance);
        ZRAL_CHECK_AL("Setting source max distance", "ZRAL_EmitterSetFalloff");
        zralSourcef(source, AL_ROLLOFF_FACTOR, emitter->falloffFactor);
        ZRAL_CHECK_AL("Setting source rolloff factor", "ZRAL_EmitterSetFalloff");
    });
    return ZRAL_OK;
}

ZRAL_Status ZRAL_EmitterSetGain(int32_t index, double gain, int32_t milliseconds)
{
    AudioEmitter* emitter = Audio_FindEmitter(index);
    if (!emitter)
        return NoEmitter();
    // NaN counts as negative.
    gain = gain > 0.0 ? gain : 0.0;
    milliseconds = milliseconds > 0 ? milliseconds : 0;
    emitter->gain.SetTarget(float(gain), milliseconds);
    ForEachSoundingVoice(emitter, [&](AudioNoise* voice, int32_t source) {
        zralSourcef(source, AL_GAIN, Audio_EffectiveGain(voice));
        ZRAL_CHECK_AL("Setting source gain", "ZRAL_EmitterSetGain");
    });
    return ZRAL_OK;
}

ZRAL_Status ZRAL_EmitterSetListenerMask(int32_t index, uint32_t mask)
{
    AudioEmitter* emitter = Audio_FindEmitter(index);
    if (!emitter)
        return NoEmitter();
    emitter->listenerMask = int32_t(mask);
    ForEachSoundingVoice(emitter, [&](AudioNoise* voice, int32_t source) {
        voice->listenerMask = int32_t(mask);
        zralSourceListenerMask(source, mask);
        ZRAL_CHECK_AL("Setting source listener mask", "ZRAL_EmitterSetListenerMask");
    });
    return ZRAL_OK;
}

ZRAL_Status ZRAL_EmitterSetPitch(int32_t index, double pitch)
{
    AudioEmitter* emitter = Audio_FindEmitter(index);
    if (!emitter)
        return NoEmitter();
    // The smallest normal double narrows to 0 in single precision.
    constexpr double kSmallestNormal = 2.2250738585072014e-308;
    pitch = pitch < kSmallestNormal ? kSmallestNormal : pitch;
    emitter->pitch = float(pitch);
    ForEachSoundingVoice(emitter, [&](AudioNoise* voice, int32_t source) {
        zralSourcef(source, AL_PITCH, Audio_EffectivePitch(voice));
        ZRAL_CHECK_AL("Setting source pitch", "ZRAL_EmitterSetPitch");
    });
    return ZRAL_OK;
}

ZRAL_Status ZRAL_EmitterSetPosition(int32_t index, double x, double y, double z)
{
    AudioEmitter* emitter = Audio_FindEmitter(index);
    if (!emitter)
        return NoEmitter();
    emitter->position[0] = float(x), emitter->position[1] = float(y), emitter->position[2] = float(z);
    return ZRAL_OK;
}

ZRAL_Status ZRAL_EmitterSetVelocity(int32_t index, double x, double y, double z)
{
    AudioEmitter* emitter = Audio_FindEmitter(index);
    if (!emitter)
        return NoEmitter();
    emitter->velocity[0] = float(x), emitter->velocity[1] = float(y), emitter->velocity[2] = float(z);
    return ZRAL_OK;
}

ZRAL_Status ZRAL_EngineGetNumEmitters(int32_t* lastIndex, int32_t* tableSize, int32_t* activeCount)
{
    if (!lastIndex || !tableSize || !activeCount)
        return NullArgument();
    int32_t active = 0;
    for (AudioEmitter* emitter : s_emitters)
        active += emitter->active ? 1 : 0;
    *lastIndex = int32_t(s_emitters.size()) - 1;
    *tableSize = int32_t(s_emitters.size());
    *activeCount = active;
    return ZRAL_OK;
}

void Audio_UpdateEmitterSources()
{
    for (AudioEmitter* emitter : s_emitters) {
        if (!emitter->active)
            continue;
        ForEachSoundingVoice(emitter, [&](AudioNoise*, int32_t source) {
            zralSource3f(source, AL_POSITION, emitter->position[0], emitter->position[1], emitter->position[2]);
            ZRAL_CHECK_AL("Setting source position", "Audio_UpdateEmitterSources");
            zralSource3f(source, AL_VELOCITY, emitter->velocity[0], emitter->velocity[1], emitter->velocity[2]);
            ZRAL_CHECK_AL("Setting source velocity", "Audio_UpdateEmitterSources");
        });
    }
}

AudioEmitter::AudioEmitter()
{
    Defaults();
    if (BusManager* manager = BusManager_Get())
        manager->AttachToMainBus(this);
}

AudioEmitter::~AudioEmitter()
{
    // The bus's list must not keep a freed emitter.
    if (BusManager* manager = BusManager_Get())
        manager->DetachEmitter(this);
}

void AudioEmitter::Defaults()
{
    for (int i = 0; i < 3; ++i)
        position[i] = velocity[i] = 0.0f;
    active = false;
    referenceDistance = 100.0f;
    maxDistance = 100000.0f;
    falloffFactor = 1.0f;
    gain.Init(1.0f);
    pitch = 1.0f;
    listenerMask = g_ZRALListenerMask;
}

void AudioEmitter::Reset()
{
    Defaults();
    m_voices.clear();
    if (BusManager* manager = BusManager_Get())
        manager->AttachToMainBus(this);
}

int32_t AudioEmitter::AddVoice(AudioNoise* voice)
{
    for (size_t i = 0; i < m_voices.size(); ++i) {
        if (!m_voices[i] || !m_voices[i]->active) {
            m_voices[i] = voice;
            return int32_t(i);
        }
    }
    m_voices.push_back(voice);
    return int32_t(m_voices.size() - 1);
}

void AudioEmitter::RemoveVoice(AudioNoise* voice)
{
    for (AudioNoise*& slot : m_voices) {
        if (slot == voice) {
            slot = nullptr;
            if (voice)
                voice->emitter = nullptr;
        }
    }
}

void AudioEmitter::SetBus(MixBus* bus)
{
    m_bus = bus;
    for (AudioNoise* voice : m_voices) {
        if (voice)
            zralSourcePtr(Audio_SourceNameOfSlot(voice->sourceIndex), AL_SOURCE_BUS, bus);
    }
}
