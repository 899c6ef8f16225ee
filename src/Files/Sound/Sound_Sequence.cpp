// The audio service of playing sequences: their voices, emitters, buses and
// effects through the guarded front end.
#include "Files/Sequence/Sequence_Instance.h"
#include "Files/Sound/Sound_Bus.h"
#include "Files/Sound/Sound_Interface.h"
#include "Files/Sound/Sound_Lifecycle.h"

namespace {

// A null pointer or an object of another class comes out of the dynamic_cast as null, so an entry
// below that is handed the wrong object turns into a no-op, a zero or a null result instead of a
// bad access.
AudioBusStruct* AsBus(ZRObjectBase* object) { return dynamic_cast<AudioBusStruct*>(object); }
AudioEffectStruct* AsEffect(ZRObjectBase* object) { return dynamic_cast<AudioEffectStruct*>(object); }

// Audio_InitPlaySoundParams has to run before the assignments: fields the request does not carry
// keep what it sets, and assigning first would let it overwrite the request's values. The result
// of Audio_SoundPlay goes back to the sequence unchanged.
int32_t Play(const SequenceSoundRequest* request)
{
    AudioPlaySoundParams params;
    Audio_InitPlaySoundParams(&params);
    params.kind = 2;
    params.emitter = request->emitter;
    params.sound = request->sound;
    params.priority = request->priority;
    params.loop = request->loop;
    params.offset = request->offset;
    return Audio_SoundPlay(&params);
}

// Functions whose signature already fits the service are entered directly. The captureless lambdas
// adapt the others, turning bool into 1 or 0 and ZRObjectBase pointers into bus and effect types,
// so the sequence code needs no audio types.
const SequenceAudioService kService = {
    .soundStop = Audio_SoundStop,
    .emitterExists = [](int32_t e) -> int32_t { return Audio_EmitterExists(e) ? 1 : 0; },
    .emitterFree = Audio_EmitterFree,
    .soundIsPaused = Audio_SoundIsPaused,
    .soundPause = Audio_SoundPause,
    .soundResume = Audio_SoundResume,
    .emitterGetBus = Audio_EmitterGetBus,
    .busGetMain = AudioBus_GetMain,
    .busClearEmitters = [](ZRObjectBase* bus) {
        if (AudioBusStruct* b = AsBus(bus))
            Audio_BusClearEmitters(b);
    },
    .emitterCreate = Audio_EmitterCreate,
    .emitterSetBus = Audio_EmitterSetBus,
    .emitterSetGain = Audio_EmitterSetGain,
    .emitterSetPitch = Audio_EmitterSetPitch,
    .emitterSetFalloff = Audio_EmitterSetFalloff,
    .emitterSetPosition = Audio_EmitterSetPosition,
    .soundPlay = Play,
    .busCreate = []() -> ZRObjectBase* { return Audio_BusCreate(); },
    .busParamCount = [](ZRObjectBase* bus) -> int32_t {
        AudioBusStruct* b = AsBus(bus);
        return b ? int32_t(b->GetParams().size()) : 0;
    },
    .busGetParam = [](ZRObjectBase* bus, int32_t i) -> double {
        AudioBusStruct* b = AsBus(bus);
        // A bad index and a bad object both read as 0.0, the same as a parameter holding zero; a
        // caller tells them apart through busParamCount.
        return b && i >= 0 && size_t(i) < b->GetParams().size() ? b->GetParams()[size_t(i)] : 0.0;
    },
    .busSetParam = [](ZRObjectBase* bus, int32_t i, double v) {
        if (AudioBusStruct* b = AsBus(bus))
            b->SetParam(i, v);
    },
    .busGetEffect = [](ZRObjectBase* bus, int32_t slot) -> ZRObjectBase* {
        AudioBusStruct* b = AsBus(bus);
        return b ? b->GetEffect(slot) : nullptr;
    },
    .busSetEffect = [](ZRObjectBase* bus, int32_t slot, ZRObjectBase* effect) {
        // Only the bus decides whether the call happens. An effect that is null or of another
        // class still reaches SetEffect, as null.
        if (AudioBusStruct* b = AsBus(bus))
            b->SetEffect(slot, AsEffect(effect));
    },
    .effectCreate = [](int32_t type) -> ZRObjectBase* { return Audio_EffectStructCreate(type, nullptr); },
    .effectParamCount = [](ZRObjectBase* effect) -> int32_t {
        AudioEffectStruct* e = AsEffect(effect);
        return e ? int32_t(e->GetParams().size()) : 0;
    },
    .effectGetParam = [](ZRObjectBase* effect, int32_t i) -> double {
        AudioEffectStruct* e = AsEffect(effect);
        return e && i >= 0 && size_t(i) < e->GetParams().size() ? e->GetParams()[size_t(i)] : 0.0;
    },
    .effectSetParam = [](ZRObjectBase* effect, int32_t i, double v) {
        if (AudioEffectStruct* e = AsEffect(effect))
            e->SetParam(i, v);
    },
};

}  // namespace

// The table has static storage, so the pointer stays valid for the whole run and nobody has to
// free it.
void Sound_InstallSequenceService() { Sequence_SetAudioService(&kService); }
