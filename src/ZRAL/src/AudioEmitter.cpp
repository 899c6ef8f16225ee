/*
 * Keeps the emitter table and the voice slots of each emitter, and answers the ZRAL_Emitter*
 * queries. An emitter joins the main bus when it is built or reset and leaves its bus when
 * destroyed, each time only if a bus manager exists. Voices are borrowed pointers: slots are
 * filled, emptied and reused, but the voices are not deleted here. The queries go through
 * Audio_FindEmitter, so an inactive emitter counts as missing.
 */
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

// A missing emitter is a valid answer of 0 here, while the mask query below fails with
// ZRAL_NO_SUCH_INDEX.
ZRAL_Status ZRAL_EmitterExists(int32_t index, int32_t* exists)
{
    if (!exists)
        return ZRAL_Fail(ZRAL_NULL_ARGUMENT, "A given parameter was nullptr\n");
    *exists = Audio_FindEmitter(index) ? 1 : 0;
    return ZRAL_OK;
}

ZRAL_Status ZRAL_EmitterGetListenerMask(int32_t index, uint32_t* mask)
{
    if (!mask)
        return ZRAL_Fail(ZRAL_NULL_ARGUMENT, "A given parameter was nullptr\n");
    AudioEmitter* emitter = Audio_FindEmitter(index);
    if (!emitter)
        return ZRAL_Fail(ZRAL_NO_SUCH_INDEX, "Index did not map to an existing audio emitter\n");
    *mask = uint32_t(emitter->listenerMask);
    return ZRAL_OK;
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

// Shared by the constructor and Reset. It leaves the voices and the bus to them, and clears
// active, so the emitter stays hidden from Audio_FindEmitter until that is set.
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

// Reusing a slot keeps the other voices' indices: with A, null, B the new voice goes into slot 1.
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

// Empties the slot instead of erasing it, since erasing would shift the indices AddVoice returned.
// The voice's link back is cleared too.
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
