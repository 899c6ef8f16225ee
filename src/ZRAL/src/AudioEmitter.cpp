#include "ZRAL/src/AudioEmitter.h"

#include "ZRAL/src/Audio_Internal.h"
#include "ZRAL/src/Audio_Noise.h"
#include "ZRAL/src/ZROpenAL/AL.h"

int32_t g_ZRALListenerMask = 1;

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
