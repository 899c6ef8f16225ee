// Audio buses and effects as script objects. An AudioBusStruct stands for
// one library bus and holds eight effect slots; an AudioEffectStruct holds
// the parameter values of one effect and stands for every library effect
// made from it (one per bus slot or EQ slot it sits in). Writing a property
// clamps it by its class's table and pushes it to the library at once.
//
// Main thread only, as every script object; a struct the sweep thread
// collects leaves its library calls to the next Audio_Tick.
#pragma once

#include <cstdint>
#include <vector>

#include "Files/Code/Code_Object.h"
#include "ZRAL/src/AudioEffect.h"

class AudioEffectStruct;

class AudioBusStruct final : public ZRObjectBase {
public:
    explicit AudioBusStruct(int32_t id);
    ~AudioBusStruct() override;

    bool Mark(uint32_t* markBits, int32_t slotCapacity) override;
    void Free(bool keepMap) override;
    void FreeOnThread(bool keepMap, GCReleaseContext* context) override;

    // Null outside 0..7 or for an empty slot.
    AudioEffectStruct* GetEffect(int32_t slot) const;
    // Frees the slot's old library instance, makes one of the new effect.
    void SetEffect(int32_t slot, AudioEffectStruct* effect);
    // Clamped by the bus table (0 bypass, 1 gain), stored, pushed.
    void SetParam(int32_t index, double value);
    const std::vector<double>& GetParams() const { return m_params; }
    int32_t BusId() const { return m_busId; }

private:
    int32_t m_busId;
    std::vector<double> m_params;
    AudioEffectStruct* m_slots[8] = {};
    bool m_libraryReleased = false;
};

class AudioEffectStruct : public ZRObjectBase {
public:
    ~AudioEffectStruct() override;

    bool Mark(uint32_t* markBits, int32_t slotCapacity) override;
    void Free(bool keepMap) override;
    void FreeOnThread(bool keepMap, GCReleaseContext* context) override;

    // A new library instance (its handle kept), or -1.
    virtual int32_t CreateInstance();
    // Clamped by the class's table (filters: the cutoff by the output
    // rate), stored and pushed to every instance.
    virtual void SetParam(int32_t index, double value);
    virtual const AudioParamDesc* GetParamTable(int32_t* count) const = 0;
    // Frees the instance when the handle is this struct's.
    void ReleaseInstance(int32_t handle);

    int32_t Type() const { return m_type; }
    const std::vector<double>& GetParams() const { return m_params; }
    const std::vector<int32_t>& Instances() const { return m_instances; }

protected:
    explicit AudioEffectStruct(int32_t type);

    int32_t m_type;
    std::vector<double> m_params;
    std::vector<int32_t> m_instances;
    bool m_libraryReleased = false;
};

// One class per type; the EQ adds its eight sub-effects.
template <int32_t Kind>
class AudioEffectStructOf final : public AudioEffectStruct {
public:
    AudioEffectStructOf() : AudioEffectStruct(Kind) {}
    const AudioParamDesc* GetParamTable(int32_t* count) const override
    {
        return AudioEffect_GetParamTable(Kind, count);
    }
};
using BitcrusherEffectStruct = AudioEffectStructOf<AUDIO_EFFECT_BITCRUSHER>;
using DelayEffectStruct = AudioEffectStructOf<AUDIO_EFFECT_DELAY>;
using GainEffectStruct = AudioEffectStructOf<AUDIO_EFFECT_GAIN>;
using HPF2EffectStruct = AudioEffectStructOf<AUDIO_EFFECT_HPF2>;
using LPF2EffectStruct = AudioEffectStructOf<AUDIO_EFFECT_LPF2>;
using Reverb1EffectStruct = AudioEffectStructOf<AUDIO_EFFECT_REVERB1>;
using TremoloEffectStruct = AudioEffectStructOf<AUDIO_EFFECT_TREMOLO>;
using PeakEQEffectStruct = AudioEffectStructOf<AUDIO_EFFECT_PEAK_EQ>;
using HiShelfEffectStruct = AudioEffectStructOf<AUDIO_EFFECT_HI_SHELF>;
using LoShelfEffectStruct = AudioEffectStructOf<AUDIO_EFFECT_LO_SHELF>;
using CompressorEffectStruct = AudioEffectStructOf<AUDIO_EFFECT_COMPRESSOR>;

// Sub-effects: locut (HPF2), loshelf, eq1..eq4 (PeakEQ), hishelf, hicut (LPF2).
class EQEffectStruct final : public AudioEffectStruct {
public:
    EQEffectStruct() : AudioEffectStruct(AUDIO_EFFECT_EQ) {}
    bool Mark(uint32_t* markBits, int32_t slotCapacity) override;
    int32_t CreateInstance() override;
    const AudioParamDesc* GetParamTable(int32_t* count) const override
    {
        return AudioEffect_GetParamTable(AUDIO_EFFECT_EQ, count);
    }
    AudioEffectStruct* sub[8] = {};
};

// Types outside 0..11 give null. init: a struct whose properties named as
// the table's rows give the initial values (null: the defaults).
AudioEffectStruct* AudioEffectStruct_Make(int32_t type, ZRObjectBase* init);
// The main bus when its id matches, else the live bus of the id, else null.
AudioBusStruct* AudioBus_FromId(int32_t id);
// The main bus struct (id 0), made once per process by Audio_Init.
void AudioBus_CreateMain();
// The property tables (tests and sequence tracks read them).
const NativePropertyEntry* AudioBus_Properties(int32_t* count);
const NativePropertyEntry* AudioEffect_Properties(int32_t type, int32_t* count);
// The library calls of structs the sweep thread collected (main thread).
void Audio_ReleaseCollectedStructs();

// ---- The guarded front end ----
// Null when refused or when the library makes no bus.
AudioBusStruct* Audio_BusCreate();
void Audio_BusClearEmitters(AudioBusStruct* bus);
std::vector<int32_t> Audio_BusGetEmitterIds(AudioBusStruct* bus);
double Audio_BusGetParameter(AudioBusStruct* bus, int32_t index);
void Audio_BusSetParameter(AudioBusStruct* bus, int32_t index, double value);
AudioEffectStruct* Audio_EffectStructCreate(int32_t type, ZRObjectBase* init);
