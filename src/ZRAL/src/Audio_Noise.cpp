// Voices: the voice table, choosing a voice for a play (reuse, grow,
// steal), configuring, starting, fading and stopping its source, per-voice
// control and the voice calls of the C interface.
#include "ZRAL/src/Audio_Noise.h"

#include <cmath>
#include <limits>
#include <memory>

#include "ZRAL/src/AudioEmitter.h"
#include "ZRAL/src/AudioEngine.h"
#include "ZRAL/src/Audio_Asset.h"
#include "ZRAL/src/Audio_Internal.h"
#include "ZRAL/src/DecoderManager.h"
#include "ZRAL/src/EndOfPlayback.h"
#include "ZRAL/src/SyncGroup.h"
#include "ZRAL/src/ZROpenAL/AL.h"
#include "ZRAL/src/ZROpenAL/ALCcontext.h"

namespace {

// Points into the blocks below. A voice's place in this table equals its sourceIndex, and the
// table grows only in Audio_GetSoundSourceToPlay, up to the engine's voiceCount.
std::vector<AudioNoise*> s_voices;
// The records, in blocks that are never moved: the full-table scan of a
// steal walks them in address order.
constexpr size_t kVoiceBlock = 32;
// Owns the records. Adding a block moves only the unique_ptrs, so AudioNoise pointers held by
// emitters and queue assets stay valid until Audio_DeleteVoices.
std::vector<std::unique_ptr<AudioNoise[]>> s_voiceBlocks;
// Raised by one for each bind, so the first play gets 400001 and the next 400002. It is not set
// back when the voices are deleted, so an old id does not come to mean a new voice.
int32_t s_nextVoiceId = 400001;

// The lowest finite float. A voice that is fading out gets it, so it falls below the bar of
// ordinary requests and is stolen before others.
constexpr float kStoppingPriority = -3.4028235e38f;
// This is 1/256, the mirror image of the upper limit of 256 for static sounds.
constexpr float kMinPitch = 0.00390625f;

const char* const kNull = "A given parameter was nullptr\n";
const char* const kNoVoice = "Index did not map to an existing sound instance\n";
const char* const kVoiceWithoutAsset = "Sound instance did not map to a valid audio asset\n";
const char* const kUninitialised = "Audio engine is in an uninitialised state\n";

ZRAL_Status Null() { return ZRAL_Fail(ZRAL_NULL_ARGUMENT, "%s", kNull); }
ZRAL_Status NoVoice() { return ZRAL_Fail(ZRAL_NO_SUCH_VOICE, "%s", kNoVoice); }
ZRAL_Status VoiceWithoutAsset() { return ZRAL_Fail(ZRAL_FAILED, "%s", kVoiceWithoutAsset); }

// Gives 0 when the voice's slot has no source, for example after the sources were deleted.
int32_t SourceOf(const AudioNoise* voice) { return Audio_SourceNameOfSlot(voice->sourceIndex); }

// The state starts as AL_INITIAL, so a query that writes nothing reads as a source that was not
// started.
int32_t SourceState(const AudioNoise* voice, const char* function)
{
    int32_t state = AL_INITIAL;
    zralGetSourcei(SourceOf(voice), AL_SOURCE_STATE, &state);
    ZRAL_CHECK_AL("Getting source state", function);
    return state;
}

// Makes the record free for the next play but keeps it in the table. soundId stays, which lets a
// queue find its former voice again. The source is not touched, so the callers stop it first or
// have seen it stopped.
void ReleaseVoice(AudioNoise* voice)
{
    voice->active = false;
    voice->stopping = false;
    if (voice->emitter) {
        voice->emitter->RemoveVoice(voice);
        voice->emitter = nullptr;
    }
}

// The condition for changing loop settings: the voice sounds or is paused, is not fading out, and
// has a slot.
bool PlayableVoice(const AudioNoise* voice) { return voice->active && !voice->stopping && voice->sourceIndex >= 0; }

}  // namespace

// The message is addressed by voiceId, so it must be sent before BindVoice gives the record a new
// one. For static voices, or without a decoder, it is dropped silently.
void Audio_PostDecoderMessage(const AudioNoise* voice, int32_t kind, double value)
{
    AudioEngine* engine = AudioEngine_Get();
    if (voice->streamed && engine && engine->decoder)
        engine->decoder->PostMessage(voice->voiceId, {kind, value});
}

namespace {

// Gathers what a play needs, so ordinary plays, sync group tracks and queue reservations share
// BindVoice and ConfigureSource. The defaults describe a sound without a position, at full gain
// and normal pitch.
struct PlayRequest {
    // 0 plays without a position, 1 at the fixed point x, y, z, and 2 on an emitter. Another value
    // leaves the source's placement settings as they are.
    int32_t type = 0;
    float x = 0, y = 0, z = 0;
    float referenceDistance = 0, maxDistance = 1, rolloffFactor = 1;
    AudioAsset* asset = nullptr;
    int32_t soundId = -1;
    AudioEmitter* emitter = nullptr;
    int32_t emitterIndex = -1;
    float priority = 0;
    bool loop = false;
    float gain = 1;
    // The value -1 means that no offset was given, and the asset's default position applies.
    float startPosition = -1;
    float pitch = 1;
    int32_t listenerMask = 1;
};

// Sets the source up anew for the sound. Sources are reused, so what the last sound left behind,
// such as looping or relative placement, has to be overwritten. BindVoice must have filled in the
// voice first, because gain, pitch, loop and bus are read from it.
void ConfigureSource(AudioNoise* voice, const PlayRequest& request)
{
    const char* fn = "ConfigureSource";
    int32_t source = SourceOf(voice);
    AudioAsset* asset = request.asset;
    int32_t notifications = 0;
    if (asset->streamed || asset->compressed) {
        zralSourcei(source, AL_SOURCE_TYPE, AL_STREAMING);
        ZRAL_CHECK_AL("Setting source type", fn);
        // Looping is off on the source because the decoder loops streamed sounds; SetLoopState
        // sends it a message instead of setting AL_LOOPING.
        zralSourcei(source, AL_LOOPING, 0);
        ZRAL_CHECK_AL("Setting source loop state", fn);
        // Detaches a static buffer that the source may still have from an earlier sound, before
        // decoded data arrives.
        zralSourcei(source, AL_BUFFER, 0);
        ZRAL_CHECK_AL("Setting source buffer", fn);
    } else if (asset->isQueue) {
        // AL_BUFFER is left alone here: in OpenAL, setting it on a source would discard the
        // buffers already queued there.
        zralSourcei(source, AL_SOURCE_TYPE, AL_STREAMING);
        ZRAL_CHECK_AL("Setting source type", fn);
        notifications = 1;
    } else {
        zralSourcei(source, AL_SOURCE_TYPE, AL_STATIC);
        ZRAL_CHECK_AL("Setting source type", fn);
        // The buffer goes in ahead of the offset and loop points, as these are positions within
        // it.
        zralSourcei(source, AL_BUFFER, asset->alBuffer > 0 ? asset->alBuffer : 0);
        ZRAL_CHECK_AL("Setting source buffer", fn);
        float offset = voice->startPosition == -1.0f ? asset->defaultPosition : voice->startPosition;
        zralSourcef(source, AL_SEC_OFFSET, offset);
        ZRAL_CHECK_AL("Setting source offset", fn);
        zralSourcei(source, AL_LOOPING, voice->loop ? 1 : 0);
        ZRAL_CHECK_AL("Setting source loop state", fn);
        zralSourced(source, AL_LOOP_START_OFFSET, voice->loopStart);
        ZRAL_CHECK_AL("Setting source loop start", fn);
        zralSourced(source, AL_LOOP_END_OFFSET, voice->loopEnd);
        ZRAL_CHECK_AL("Setting source loop end", fn);
    }
    zralSourcei(source, AL_BUFFER_NOTIFICATIONS, notifications);
    ZRAL_CHECK_AL("Setting buffer notifications", fn);
    zralSourcef(source, AL_GAIN, Audio_EffectiveGain(voice));
    ZRAL_CHECK_AL("Setting source gain", fn);
    // The pitch limit follows the sound being configured, not the one the
    // voice played last.
    voice->streamed = asset->streamed || asset->compressed;
    zralSourcef(source, AL_PITCH, Audio_EffectivePitch(voice));
    ZRAL_CHECK_AL("Setting source pitch", fn);
    // The bus is chosen from the emitter first, then the main bus, and is null when there is no
    // bus manager.
    MixBus* bus = voice->emitter ? voice->emitter->Bus() : nullptr;
    if (!bus && BusManager_Get())
        bus = BusManager_Get()->MainBus();
    zralSourcePtr(source, AL_SOURCE_BUS, bus);
    ZRAL_CHECK_AL("Setting source bus", fn);
    ALCcontext_SetListenerMask(uint32_t(voice->listenerMask));

    // Shared by fixed points and emitters. The source is placed in world coordinates, and its
    // distance settings come from the caller. An unknown falloff model leaves the model on the
    // source unchanged.
    auto positional = [&](float maxDistance, const float* position, const float* velocity, float reference,
                          float rolloff) {
        zralSourcef(source, AL_MAX_DISTANCE, maxDistance);
        ZRAL_CHECK_AL("Setting source max distance", fn);
        zralSourcei(source, AL_SOURCE_RELATIVE, 0);
        ZRAL_CHECK_AL("Setting source relativity", fn);
        zralSource3f(source, AL_POSITION, position[0], position[1], position[2]);
        ZRAL_CHECK_AL("Setting source position", fn);
        zralSource3f(source, AL_VELOCITY, velocity[0], velocity[1], velocity[2]);
        ZRAL_CHECK_AL("Setting source velocity", fn);
        zralSourcef(source, AL_REFERENCE_DISTANCE, reference);
        ZRAL_CHECK_AL("Setting source reference distance", fn);
        zralSourcef(source, AL_ROLLOFF_FACTOR, rolloff);
        ZRAL_CHECK_AL("Setting source rolloff factor", fn);
        int32_t model = Audio_DistanceModelFor(g_ZRALFalloffModel);
        if (model >= 0) {
            zralSourcei(source, AL_DISTANCE_MODEL, model);
            ZRAL_CHECK_AL("Setting source distance model", fn);
        }
    };
    const float zero[3] = {0, 0, 0};
    switch (request.type) {
    case 0:
        // A sound without a position sits exactly on the listener: it is relative to it, at the
        // origin and without velocity, so it stays there when the listener moves.
        zralSourcef(source, AL_MAX_DISTANCE, 100000.0f);
        ZRAL_CHECK_AL("Setting source max distance", fn);
        zralSourcei(source, AL_SOURCE_RELATIVE, 1);
        ZRAL_CHECK_AL("Setting source relativity", fn);
        zralSource3f(source, AL_POSITION, 0, 0, 0);
        ZRAL_CHECK_AL("Setting source position", fn);
        zralSource3f(source, AL_VELOCITY, 0, 0, 0);
        ZRAL_CHECK_AL("Setting source velocity", fn);
        break;
    case 1: {
        const float position[3] = {request.x, request.y, request.z};
        // A fixed point has no velocity, so by itself it adds no Doppler shift.
        positional(request.maxDistance, position, zero, request.referenceDistance, request.rolloffFactor);
        break;
    }
    case 2:
        // Uses the emitter's values at this moment; later movement has to be carried over to the
        // source separately, as ZRAL_Tick does through Audio_UpdateEmitterSources.
        if (AudioEmitter* e = request.emitter)
            positional(e->maxDistance, e->position, e->velocity, e->referenceDistance, e->falloffFactor);
        break;
    default: break;
    }
}

// The loop points and state of one voice. which: 0 state, 1 start, 2 end.
void SetLoopEnd(AudioNoise* voice, double x)
{
    if (!PlayableVoice(voice))
        return;
    // An end of 0 means that none is set, and so it has to be allowed even when the loop start is
    // later. With a start of 2 in a 10 second sound, 1 becomes 2, 12 becomes 10, and both 0 and -3
    // give 0.
    double lower = x <= 0 ? 0.0 : voice->loopStart;
    float duration = -1.0f;
    ZRAL_AudioGetDuration(voice->voiceId, &duration);
    double upper = duration;
    double result = x;
    if (x < lower) {
        result = lower;
        ZRAL_Log(ZRAL_LOG_WARNING,
                 "Warning: Loop end (%f) was clipped to %f as it cannot be less than the loop start (%f)\n", x, result,
                 lower);
    } else if (x > upper) {
        result = upper;
        ZRAL_Log(ZRAL_LOG_WARNING, "Warning: Loop end (%f) was clipped to %f as it cannot be greater than the duration\n",
                 x, result);
    }
    // The clipped value is stored and sent, so the voice and its source or decoder agree.
    voice->loopEnd = result;
    if (voice->streamed) {
        Audio_PostDecoderMessage(voice, STREAM_SET_LOOP_END, result);
    } else {
        zralSourced(SourceOf(voice), AL_LOOP_END_OFFSET, result);
        ZRAL_CHECK_AL("Setting source loop end", "SetLoopEnd");
    }
}

// The end that a loop start is measured against. An unset end, 0, stands for the whole sound, so
// the asset's duration takes its place. An unplayable voice gives 0.
double VoiceEffectiveLoopEnd(const AudioNoise* voice)
{
    if (!PlayableVoice(voice))
        return 0.0;
    if (voice->loopEnd > 0)
        return voice->loopEnd;
    AudioAsset* asset = Audio_GetAsset(voice->soundId);
    return asset ? asset->duration : 0.0;
}

void SetLoopStart(AudioNoise* voice, double x)
{
    if (!PlayableVoice(voice))
        return;
    double result = x;
    double end = VoiceEffectiveLoopEnd(voice);
    // Written as a negated test so that NaN is caught too and becomes 0. With no loop end set on
    // an 8 second sound, a start of 9 becomes 8.
    if (!(x >= 0)) {
        result = 0.0;
        ZRAL_Log(ZRAL_LOG_WARNING, "Warning: Loop start was clipped to %f as it cannot be negative (%f)\n", 0.0, x);
    } else if (x > end) {
        result = end;
        ZRAL_Log(ZRAL_LOG_WARNING,
                 "Warning: Loop start (%f) was clipped to %f as it cannot be greater than the loop end (%f)\n", x,
                 result, end);
    }
    voice->loopStart = result;
    if (voice->streamed) {
        Audio_PostDecoderMessage(voice, STREAM_SET_LOOP_START, result);
    } else {
        zralSourced(SourceOf(voice), AL_LOOP_START_OFFSET, result);
        ZRAL_CHECK_AL("Setting source loop start", "SetLoopStart");
    }
}

void SetLoopState(AudioNoise* voice, bool loop)
{
    if (!PlayableVoice(voice))
        return;
    voice->loop = loop;
    // A streamed sound is looped by its decoding task, and a static one by the source itself, so
    // the change has to go to one or the other.
    if (voice->streamed) {
        Audio_PostDecoderMessage(voice, STREAM_SET_LOOP_STATE, loop ? 1.0 : 0.0);
    } else {
        zralSourcei(SourceOf(voice), AL_LOOPING, loop ? 1 : 0);
        ZRAL_CHECK_AL("Setting source loop state", "SetLoopState");
    }
}

}  // namespace

// ---- Table ----

std::vector<AudioNoise*>& Audio_Voices() { return s_voices; }

// Emitters hold pointers to their voices, so a voice leaves its emitter before the records are
// freed. Pointers kept elsewhere are dead afterwards; ZRAL_EngineSetNumVoices therefore calls
// Audio_ForgetQueueVoices next.
void Audio_DeleteVoices()
{
    for (AudioNoise* voice : s_voices) {
        if (voice->emitter)
            voice->emitter->RemoveVoice(voice);
    }
    s_voices.clear();
    s_voiceBlocks.clear();
}

// Voices that are fading out are not found, so for the C calls an id ends with the stop request
// and not with the last audible sample.
AudioNoise* Audio_FindVoice(int32_t voiceId)
{
    for (AudioNoise* voice : s_voices)
        if (voice->active && !voice->stopping && voice->voiceId == voiceId)
            return voice;
    return nullptr;
}

int32_t Audio_NextVoiceId() { return s_nextVoiceId; }

// ---- Effective values ----

float Audio_EffectiveGain(const AudioNoise* voice)
{
    // The gains of voice, asset, group and emitter are multiplied, and a part that is missing
    // counts as 1. With 0.5, 0.5, 1 and 0.8 the result is 0.2. Current() is the ramp's value now,
    // which is why the product is worked out again each tick.
    float gain = voice->gain.Current();
    AudioAsset* asset = Audio_GetAsset(voice->soundId);
    if (asset) {
        gain *= asset->gain.Current();
        if (AudioGroup* group = AudioGroup_Get(asset->groupId))
            gain *= group->gain.Current();
    }
    if (voice->emitter)
        gain *= voice->emitter->gain.Current();
    return gain;
}

// Multiplies the pitches of asset, voice and emitter and clips the product. With 2, 3 and 1 the
// product is 6: a static voice keeps it, while a streamed one is held to 4. voice->streamed must
// already describe the new sound.
float Audio_EffectivePitch(const AudioNoise* voice)
{
    AudioAsset* asset = Audio_GetAsset(voice->soundId);
    float p = (asset ? asset->pitch : 1.0f) * voice->pitch * (voice->emitter ? voice->emitter->pitch : 1.0f);
    float upper = voice->streamed ? 4.0f : 256.0f;
    float result = p;
    // Catches zero, negative and NaN products. A product of exactly the minimum comes here too,
    // but is unchanged and so gives no warning.
    if (!(p > kMinPitch))
        result = kMinPitch;
    else if (p > upper)
        result = upper;
    if (result != p) {
        ZRAL_Log(ZRAL_LOG_WARNING, "Warning: Source pitch was clipped to %f\n", double(result));
        if (voice->streamed && result == 4.0f)
            ZRAL_Log(ZRAL_LOG_INFO, "Note: Compressed sounds have a lower pitch limit than uncompressed sounds\n");
    }
    return result;
}

// ---- Choosing, starting and stopping ----

AudioNoise* Audio_GetSoundSourceToPlay(int32_t soundId, float priority)
{
    AudioEngine* engine = AudioEngine_Get();
    AudioAsset* asset = Audio_GetAsset(soundId);
    if (!engine || !asset)
        return nullptr;
    bool newStreamed = asset->streamed || asset->compressed;
    // A queue has one voice at most. The voice it had before is returned even when others are
    // free, because buffers may already be queued on that voice's source. While it plays, a second
    // play is refused.
    if (asset->isQueue) {
        for (AudioNoise* voice : s_voices) {
            if (voice->soundId != soundId || voice->stopping)
                continue;
            if (voice->active && Audio_NoiseIsPlaying(voice)) {
                ZRAL_Log(ZRAL_LOG_ERROR, "Error: Can only play one instance of each audio queue\n");
                return nullptr;
            }
            return voice;
        }
    }
    // One pass: the first free voice, and meanwhile the voice a steal would
    // take (the lowest priority below the bar, the first among equals). The
    // inner loop makes no call, so the bar stays in a register.
    float bar = priority;
    AudioNoise* taken = nullptr;
    const size_t count = s_voices.size();
    for (size_t i = 0; i < count; ++i) {
        AudioNoise* voice = nullptr;
        for (; i < count; ++i) {
            AudioNoise* v = s_voices[i];
            // A static sound may not take a streamed voice; a streamed one may take either kind.
            // The comparison is strict, so equal priority protects a voice. For a request at 10
            // with busy voices at 5, 3 and 3, the bar falls to 5, then 3, and the first of the two
            // 3s is kept.
            const bool lower = v->priority < bar && (newStreamed || !v->streamed);
            bar = lower ? v->priority : bar;
            taken = lower ? v : taken;
            if (!(v->active | v->stopping)) {
                voice = v;
                break;
            }
        }
        if (!voice)
            break;
        // A record can look free while a queue still has buffers waiting on its source. Such a
        // voice is passed over and the scan goes on after it, though it may still be stolen if
        // nothing else is found.
        if (Audio_IsQueueId(voice->soundId)) {
            int32_t queued = 0;
            zralGetSourcei(SourceOf(voice), AL_BUFFERS_QUEUED, &queued);
            ZRAL_CHECK_AL("Getting buffers queued", "Audio_GetSoundSourceToPlay");
            if (queued > 0)
                continue;
        }
        return voice;
    }
    // The table grows only when no free voice was found, so records are used again before new ones
    // are made.
    if (s_voices.size() < engine->voiceCount) {
        const size_t slot = s_voices.size();
        // A new block is needed when the slot passes the last one: slot 31 is the final record of
        // block 0, and slot 32 is record 0 of block 1.
        if (slot / kVoiceBlock >= s_voiceBlocks.size())
            s_voiceBlocks.push_back(std::make_unique<AudioNoise[]>(kVoiceBlock));
        AudioNoise* voice = &s_voiceBlocks[slot / kVoiceBlock][slot % kVoiceBlock];
        // The new record's place becomes its source slot. As ZRAL_Init and ZRAL_EngineSetNumVoices
        // make as many sources as the engine has voices, a slot below voiceCount has a source.
        voice->sourceIndex = int32_t(s_voices.size());
        voice->listenerMask = g_ZRALListenerMask;
        s_voices.push_back(voice);
        return voice;
    }
    // The victim is stopped at once, not faded, since its source is needed now. This happens
    // before BindVoice, so the stop still reaches the old decoding task under the old voiceId.
    // Without a victim the result is null and the play is given up.
    if (taken)
        Audio_StopSoundNoise(taken, true);
    return taken;
}

// Starts the source that ConfigureSource prepared, in one of three ways: a queue, a decoded stream
// or a static buffer. Returns false when there is nothing to play.
bool Audio_StartSoundNoise(AudioAsset* asset, AudioNoise* voice)
{
    const char* fn = "Audio_StartSoundNoise";
    int32_t source = SourceOf(voice);
    bool started = false;
    if (asset->isQueue) {
        int32_t queued = 0, processed = 0;
        zralGetSourcei(source, AL_BUFFERS_QUEUED, &queued);
        zralGetSourcei(source, AL_BUFFERS_PROCESSED, &processed);
        // Buffers already played still count as queued, so they are subtracted: 3 queued and 3
        // processed leaves nothing to play.
        if (queued - processed > 0) {
            ALCcontext_SetListenerMask(uint32_t(voice->listenerMask));
            zralSourcePlay(source);
            ZRAL_CHECK_AL("Playing source", fn);
            started = true;
        } else {
            ZRAL_Log(ZRAL_LOG_ERROR, "Error: Audio queue has no queued buffers\n");
        }
    } else if (asset->streamed || asset->compressed) {
        // The source starts starved and plays once its task has decoded.
        AudioEngine* engine = AudioEngine_Get();
        // The task is handed over as a raw pointer and comes back through TakeFinished, where
        // Audio_HandleFinishedDecodingTasks deletes it. The voice must be bound by now, as its
        // voiceId is how messages find the task.
        if (engine && engine->decoder)
            engine->decoder->AddTask(new DecodingTask(asset, voice));
        zralSourcePlay(source);
        ZRAL_CHECK_AL("Playing source", fn);
        started = true;
    } else if (asset->alBuffer > 0) {
        zralBufferSetName(asset->alBuffer, asset->name.c_str());
        ZRAL_CHECK_AL("Setting source buffer name", fn);
        zralSourcePlay(source);
        ZRAL_CHECK_AL("Playing source", fn);
        started = true;
    }
    // The voice becomes active only once its source was told to play. After a failed start it
    // leaves the emitter that BindVoice added it to, so the emitter does not keep a silent voice.
    if (started) {
        voice->streamed = asset->streamed || asset->compressed;
        voice->active = true;
    } else if (voice->emitter) {
        voice->emitter->RemoveVoice(voice);
        voice->emitter = nullptr;
    }
    return started;
}

// Stops a voice at once or with a fade. An immediate stop may follow a fade and cuts it short,
// while a second fade request is ignored. A null voice is accepted, so callers can pass the result
// of Audio_FindVoice directly.
void Audio_StopSoundNoise(AudioNoise* voice, bool immediate)
{
    if (!voice)
        return;
    bool queue = Audio_IsQueueId(voice->soundId);
    // An inactive queue voice can still hold buffers on its source, so queues go on where other
    // inactive voices return.
    if (!voice->active && !queue)
        return;
    if (voice->stopping && !immediate)
        return;
    int32_t source = SourceOf(voice);
    // A fading voice has been through here already, so an immediate stop after a fade does not
    // mark or message twice. Queue voices are left out: ZRAL_AudioPlay registers no end of
    // playback for them, and they have no decoding task.
    if (!voice->stopping && !queue) {
        EndOfPlayback_MarkStopped(voice->sourceIndex);
        Audio_PostDecoderMessage(voice, STREAM_STOP, 1.0);
    }
    if (immediate) {
        zralSourceStop(source);
        ZRAL_CHECK_AL("Stopping source", "Audio_StopSoundNoise");
        ReleaseVoice(voice);
        return;
    }
    int32_t state = AL_INITIAL;
    zralGetSourcei(source, AL_SOURCE_STATE, &state);
    AL_TakeError();
    // A source that never started has nothing to fade: without this the
    // voice would wait for a stop that never comes.
    if (state == AL_INITIAL) {
        zralSourceStop(source);
        ZRAL_CHECK_AL("Stopping source", "Audio_StopSoundNoise");
        ReleaseVoice(voice);
        return;
    }
    bool stopped = false;
    zralSourceFadeStop(source, &stopped);
    ZRAL_CHECK_AL("Fading source", "Audio_StopSoundNoise");
    // The fade can be over as soon as it is asked for, and then the voice is free now. Otherwise
    // it stays active until Audio_ReleaseStoppedVoices sees the source in AL_STOPPED.
    if (stopped) {
        ReleaseVoice(voice);
        return;
    }
    // From here on the voice can no longer be found by its id, pause and resume skip it, and its
    // priority makes it the first to be stolen.
    voice->stopping = true;
    voice->priority = kStoppingPriority;
}

void Audio_PauseSoundNoise(AudioNoise* voice)
{
    if (!voice->active || voice->stopping)
        return;
    zralSourcePause(SourceOf(voice));
    ZRAL_CHECK_AL("Pausing source", "Audio_PauseSoundNoise");
}

void Audio_ResumeSoundNoise(AudioNoise* voice)
{
    if (!voice->active || voice->stopping)
        return;
    // The mask is set on the context and not on the source, so it has to be this voice's own mask
    // just before the play call.
    ALCcontext_SetListenerMask(uint32_t(voice->listenerMask));
    zralSourcePlay(SourceOf(voice));
    ZRAL_CHECK_AL("Getting source state", "Audio_ResumeSoundNoise");
}

// Paused and starved sources count as playing: the question is whether the voice is still in use,
// not whether it can be heard. A fading voice in AL_SOURCE_STOPPING does not count.
bool Audio_NoiseIsPlaying(const AudioNoise* voice)
{
    if (!voice->active)
        return false;
    int32_t state = SourceState(voice, "Audio_NoiseIsPlaying");
    return state == AL_PLAYING || state == AL_PAUSED || state == AL_SOURCE_STARVED;
}

bool Audio_NoiseIsPaused(const AudioNoise* voice)
{
    if (!voice->active)
        return false;
    int32_t state = SourceState(voice, "Audio_NoiseIsPaused");
    if (state == AL_PAUSED)
        return true;
    // A streamed voice waiting for data reports starved even if it was paused meanwhile, so the
    // state it will return to is asked for as well.
    if (state != AL_SOURCE_STARVED)
        return false;
    int32_t saved = 0;
    zralGetSourcei(SourceOf(voice), AL_SOURCE_SAVED_STATE, &saved);
    ZRAL_CHECK_AL("Getting source pending state", "Audio_NoiseIsPaused");
    return saved == AL_PAUSED;
}

void Audio_StopVoicesOf(int32_t soundId, bool immediate)
{
    for (AudioNoise* voice : s_voices)
        if (voice->soundId == soundId)
            Audio_StopSoundNoise(voice, immediate);
}

void Audio_StopAllVoices(bool immediate)
{
    for (AudioNoise* voice : s_voices)
        Audio_StopSoundNoise(voice, immediate);
}

// Collects tasks that the decoder has finished with, stops the voices of those that failed, and
// deletes each one. This is the place where the tasks made in Audio_StartSoundNoise are freed.
void Audio_HandleFinishedDecodingTasks()
{
    AudioEngine* engine = AudioEngine_Get();
    if (!engine || !engine->decoder)
        return;
    for (DecodingTask* task : engine->decoder->TakeFinished()) {
        if (task->State() == TASK_FAILED) {
            ZRAL_Log(ZRAL_LOG_ERROR, "Error: %s", task->ErrorText().c_str());
            for (AudioNoise* voice : s_voices) {
                // Despite its name, SoundId is compared with the voice id here, so a failure stops
                // the one voice concerned and not other instances of the same sound. A voice
                // already stolen has a new id and no longer matches.
                if (!voice->active || voice->stopping || voice->voiceId != task->SoundId())
                    continue;
                EndOfPlayback_MarkStopped(voice->sourceIndex);
                zralSourceStop(SourceOf(voice));
                ZRAL_CHECK_AL("Stopping source", "HandleFailedDecodingTask");
                ReleaseVoice(voice);
                break;
            }
        }
        delete task;
    }
}

// Turns sources that ended, by themselves or after a fade, into free voices. Stopping voices are
// included on purpose, since nothing else releases them when their fade runs out.
void Audio_ReleaseStoppedVoices()
{
    ALCcontext* context = ALCcontext_Current();
    if (!context)
        return;
    // The tick's passes read and set the sources directly, under one hold
    // of the context lock: 128 voices each frame.
    ZRAL_Hold hold(context->lock);
    for (AudioNoise* voice : s_voices) {
        if (!voice->active)
            continue;
        const ALsource* source = ALCcontext_FindSource(context, SourceOf(voice));
        if (source && source->state == AL_STOPPED)
            ReleaseVoice(voice);
    }
}

void Audio_UpdateVoiceGains()
{
    ALCcontext* context = ALCcontext_Current();
    if (!context)
        return;
    ZRAL_Hold hold(context->lock);
    for (AudioNoise* voice : s_voices) {
        // A fading voice keeps the gain it had, so later changes to group or emitter gain do not
        // reach it.
        if (!voice->active || voice->stopping)
            continue;
        ALsource* source = ALCcontext_FindSource(context, SourceOf(voice));
        if (source && !Source_SetGain(source, Audio_EffectiveGain(voice)))
            ZRAL_CHECK_AL("Setting source gain", "ZRAL_Tick");
    }
}

// ---- Loop points through the C calls ----

ZRAL_Status Audio_VoiceLoopSet(int32_t voiceId, int32_t which, double value)
{
    AudioNoise* voice = Audio_FindVoice(voiceId);
    if (!voice)
        return NoVoice();
    // The asset is needed for its duration, which limits the loop points.
    if (!Audio_GetAsset(voice->soundId))
        return VoiceWithoutAsset();
    if (Audio_IsQueueId(voice->soundId))
        return ZRAL_Fail(ZRAL_NO_SUCH_INDEX, "Audio queues do not support looping operations\n");
    if (which == 0)
        SetLoopState(voice, value != 0);
    else if (which == 1)
        SetLoopStart(voice, value);
    else
        SetLoopEnd(voice, value);
    return ZRAL_OK;
}

ZRAL_Status Audio_VoiceLoopGet(int32_t voiceId, int32_t which, double* value)
{
    AudioNoise* voice = Audio_FindVoice(voiceId);
    if (!voice)
        return NoVoice();
    // A voice without a usable source answers 0 for all three questions instead of failing.
    if (!PlayableVoice(voice)) {
        *value = 0;
        return ZRAL_OK;
    }
    *value = which == 0 ? (voice->loop ? 1.0 : 0.0) : which == 1 ? voice->loopStart : voice->loopEnd;
    return ZRAL_OK;
}

// Carries a change of an asset's loop points over to its voices. Each voice clips the value
// against its own other loop point, and voices that are inactive or fading are skipped inside the
// setters.
void Audio_ApplyAssetLoop(int32_t soundId, int32_t which, double value)
{
    for (AudioNoise* voice : s_voices) {
        if (voice->soundId != soundId)
            continue;
        if (which == 1)
            SetLoopStart(voice, value);
        else
            SetLoopEnd(voice, value);
    }
}

// ---- C interface ----

namespace {
// Declared ahead because the calls below use it before its definition.
void BindVoice(AudioNoise* voice, const PlayRequest& request);
}

ZRAL_Status ZRAL_AudioPlay(const AudioPlaySoundParams* params, int32_t* voiceId)
{
    // A null argument is the one case that returns an error status. Later obstacles return ZRAL_OK
    // with *voiceId still at -1, so callers must look at the id to learn whether the sound
    // started.
    if (!params || !voiceId)
        return Null();
    *voiceId = -1;
    PlayRequest request;
    request.type = params->kind;
    request.soundId = params->sound;
    request.priority = float(params->priority);
    request.loop = params->loop;
    request.gain = float(params->gain);
    request.startPosition = float(params->offset);
    request.pitch = float(params->pitch);
    request.listenerMask = int32_t(params->listenerMask);
    request.x = params->x;
    request.y = params->y;
    request.z = params->z;
    request.referenceDistance = params->falloffReference;
    request.maxDistance = params->falloffMaximum;
    request.rolloffFactor = params->falloffFactor;
    request.emitterIndex = params->emitter;
    request.asset = Audio_IsVoiceId(params->sound) ? nullptr : Audio_GetAsset(params->sound);

    AudioAsset* asset = request.asset;
    if (!asset)
        return ZRAL_OK;
    if (AudioGroup* group = AudioGroup_Get(asset->groupId)) {
        if (group->state != AUDIO_GROUP_LOADED) {
            ZRAL_Log(ZRAL_LOG_ERROR, "Error: Audio group for %s (%d) is not loaded\n", asset->name.c_str(),
                     asset->groupId);
            return ZRAL_OK;
        }
    }
    if (request.type == 2) {
        AudioEmitter* emitter = Audio_EmitterAt(request.emitterIndex);
        if (!emitter) {
            ZRAL_Log(ZRAL_LOG_ERROR, "Error: No emitter found for index %d\n", request.emitterIndex);
            return ZRAL_OK;
        }
        if (!emitter->active) {
            ZRAL_Log(ZRAL_LOG_ERROR, "Error: Emitter %d is inactive\n", request.emitterIndex);
            return ZRAL_OK;
        }
        request.emitter = emitter;
    }
    // The group and emitter checks come before this call, because it may cut off another sound to
    // make room.
    AudioNoise* voice = Audio_GetSoundSourceToPlay(request.soundId, request.priority);
    if (!voice)
        return ZRAL_OK;
    BindVoice(voice, request);
    if (!Audio_StartSoundNoise(asset, voice))
        return ZRAL_OK;
    // Queues get no end-of-playback record. For other sounds the record ties the source slot to
    // the ids handed out now, since the slot will be reused.
    if (!asset->isQueue)
        EndOfPlayback_Register(voice->sourceIndex, voice->voiceId, voice->soundId);
    *voiceId = voice->voiceId;
    return ZRAL_OK;
}

// Binds a voice for a sync group track but does not start its source. *invalid separates the two
// null results: true for an unknown sound, a voice id or a queue, and false when no voice could be
// had.
AudioNoise* Audio_AcquireTrackVoice(int32_t soundId, bool loop, bool* invalid)
{
    *invalid = false;
    PlayRequest request;
    request.soundId = soundId;
    request.asset = Audio_IsVoiceId(soundId) ? nullptr : Audio_GetAsset(soundId);
    // The highest finite priority lets a track take nearly any voice, and no request with a finite
    // priority can steal it back.
    request.priority = std::numeric_limits<float>::max();
    request.loop = loop;
    if (!request.asset || request.asset->isQueue) {
        *invalid = true;
        return nullptr;
    }
    AudioNoise* voice = Audio_GetSoundSourceToPlay(soundId, request.priority);
    if (!voice)
        return nullptr;
    BindVoice(voice, request);
    voice->streamed = request.asset->streamed || request.asset->compressed;
    // Marked active although nothing plays yet; otherwise the next request could be given the same
    // record.
    voice->active = true;
    return voice;
}

void Audio_ReleaseVoice(AudioNoise* voice)
{
    if (voice)
        ReleaseVoice(voice);
}

int32_t Audio_VoiceSource(const AudioNoise* voice) { return SourceOf(voice); }

// Binds a voice to a queue before it plays, so that buffers have a source to go to. The voice
// stays inactive, and it is the buffers queued on its source that keep other plays from taking it
// as free.
AudioNoise* Audio_ReserveQueueVoice(int32_t queueId)
{
    PlayRequest request;
    request.soundId = queueId;
    request.asset = Audio_GetAsset(queueId);
    request.priority = 10;
    request.startPosition = 0;
    if (!request.asset)
        return nullptr;
    AudioNoise* voice = Audio_GetSoundSourceToPlay(queueId, request.priority);
    if (voice)
        BindVoice(voice, request);
    return voice;
}

namespace {

// Gives a free record its new identity and then configures the source. The old use must be over:
// the previous decoder task and end-of-playback mark were reached through values that are
// overwritten here.
void BindVoice(AudioNoise* voice, const PlayRequest& request)
{
    AudioAsset* asset = request.asset;
    if (voice->soundId != request.soundId) {
        // If the record last served another queue, that queue's link to it is cut, so the queue
        // does not go on using a voice that now plays something else.
        AudioAsset* last = Audio_IsQueueId(voice->soundId) ? Audio_GetAsset(voice->soundId) : nullptr;
        if (last && last->queueVoice == voice)
            last->queueVoice = nullptr;
    }
    voice->stopping = false;
    // A new id on each bind makes ids from earlier plays invalid, so a stale one cannot control
    // the new sound.
    voice->voiceId = s_nextVoiceId++;
    voice->soundId = request.soundId;
    voice->priority = request.priority;
    voice->loop = asset->isQueue ? false : request.loop;
    voice->gain.Init(request.gain);
    voice->startPosition = request.startPosition;
    voice->pitch = request.pitch;
    voice->listenerMask = request.listenerMask;
    voice->emitter = request.emitter;
    voice->loopStart = asset->loopStart;
    voice->loopEnd = asset->loopEnd;
    // The emitter learns of its voice before the source is configured. Audio_StartSoundNoise takes
    // the voice off again if the start fails.
    if (request.type == 2 && request.emitter)
        request.emitter->AddVoice(voice);
    ConfigureSource(voice, request);
}

}  // namespace

// Takes either a voice id or a sound id, and with a sound id it stops all its voices. Both fade
// out where they can, and an unknown id is no error.
ZRAL_Status ZRAL_AudioStop(int32_t id)
{
    if (Audio_IsVoiceId(id)) {
        Audio_StopSoundNoise(Audio_FindVoice(id), false);
        return ZRAL_OK;
    }
    for (AudioNoise* voice : s_voices)
        if (voice->soundId == id)
            Audio_StopSoundNoise(voice, false);
    return ZRAL_OK;
}

ZRAL_Status ZRAL_AudioStopAll(int32_t immediate)
{
    Audio_StopAllVoices(immediate != 0);
    return ZRAL_OK;
}

ZRAL_Status ZRAL_AudioPause(int32_t id)
{
    if (Audio_IsVoiceId(id)) {
        AudioNoise* voice = Audio_FindVoice(id);
        // An unknown voice id fails here, whereas a sound id without voices returns ZRAL_OK.
        if (!voice)
            return NoVoice();
        Audio_PauseSoundNoise(voice);
        return ZRAL_OK;
    }
    for (AudioNoise* voice : s_voices)
        if (voice->soundId == id)
            Audio_PauseSoundNoise(voice);
    return ZRAL_OK;
}

ZRAL_Status ZRAL_AudioResume(int32_t id)
{
    if (Audio_IsVoiceId(id)) {
        AudioNoise* voice = Audio_FindVoice(id);
        if (!voice)
            return NoVoice();
        Audio_ResumeSoundNoise(voice);
        return ZRAL_OK;
    }
    for (AudioNoise* voice : s_voices)
        if (voice->soundId == id)
            Audio_ResumeSoundNoise(voice);
    return ZRAL_OK;
}

ZRAL_Status ZRAL_AudioPauseAll()
{
    AudioEngine* engine = AudioEngine_Get();
    if (!engine)
        return ZRAL_Fail(ZRAL_UNINITIALISED, "%s", kUninitialised);
    // Groups are paused through their own method first, so that their state follows; the loop
    // after it covers the remaining voices.
    for (SyncGroup* group : engine->syncGroups)
        if (group && group->State() == SYNC_GROUP_PLAYING)
            group->Pause();
    for (AudioNoise* voice : s_voices)
        if (voice->active)
            Audio_PauseSoundNoise(voice);
    return ZRAL_OK;
}

// No note is kept of who paused a voice, so this also resumes voices that were paused one by one
// before ZRAL_AudioPauseAll.
ZRAL_Status ZRAL_AudioResumeAll()
{
    AudioEngine* engine = AudioEngine_Get();
    if (!engine)
        return ZRAL_Fail(ZRAL_UNINITIALISED, "%s", kUninitialised);
    for (SyncGroup* group : engine->syncGroups)
        if (group && group->State() == SYNC_GROUP_PAUSED)
            group->Resume();
    for (AudioNoise* voice : s_voices)
        if (voice->active)
            Audio_ResumeSoundNoise(voice);
    return ZRAL_OK;
}

// For an id that is no longer valid the answer is 0 and ZRAL_OK, unlike ZRAL_AudioIsPaused, which
// reports a missing voice. With a sound id one playing voice is enough for 1.
ZRAL_Status ZRAL_AudioIsPlaying(int32_t id, int32_t* playing)
{
    if (!playing)
        return Null();
    *playing = 0;
    if (Audio_IsVoiceId(id)) {
        AudioNoise* voice = Audio_FindVoice(id);
        *playing = voice && Audio_NoiseIsPlaying(voice);
        return ZRAL_OK;
    }
    for (AudioNoise* voice : s_voices)
        if (voice->soundId == id && !voice->stopping && Audio_NoiseIsPlaying(voice))
            *playing = 1;
    return ZRAL_OK;
}

ZRAL_Status ZRAL_AudioIsPaused(int32_t id, int32_t* paused)
{
    if (!paused)
        return Null();
    *paused = 0;
    if (Audio_IsVoiceId(id)) {
        AudioNoise* voice = Audio_FindVoice(id);
        if (!voice)
            return NoVoice();
        *paused = Audio_NoiseIsPaused(voice);
        return ZRAL_OK;
    }
    for (AudioNoise* voice : s_voices)
        if (voice->soundId == id && !voice->stopping && Audio_NoiseIsPaused(voice))
            *paused = 1;
    return ZRAL_OK;
}

ZRAL_Status ZRAL_AudioSetListenerMask(int32_t id, uint32_t mask)
{
    AudioNoise* voice = Audio_IsVoiceId(id) ? Audio_FindVoice(id) : nullptr;
    if (!voice)
        return NoVoice();
    // Stored as well as sent, because Audio_ResumeSoundNoise sets the voice's mask again before it
    // plays.
    voice->listenerMask = int32_t(mask);
    zralSourceListenerMask(SourceOf(voice), mask);
    ZRAL_CHECK_AL("Setting source listener mask", "ZRAL_AudioSetListenerMask");
    return ZRAL_OK;
}

ZRAL_Status ZRAL_AudioGetListenerMask(int32_t id, uint32_t* mask)
{
    if (!mask)
        return Null();
    // An id that is not a voice id returns ZRAL_OK and leaves *mask as the caller had it.
    if (!Audio_IsVoiceId(id))
        return ZRAL_OK;
    AudioNoise* voice = Audio_FindVoice(id);
    if (!voice)
        return NoVoice();
    *mask = uint32_t(voice->listenerMask);
    return ZRAL_OK;
}

ZRAL_Status ZRAL_AudioGetIdFromVoice(int32_t voiceId, int32_t* soundId)
{
    if (!soundId)
        return Null();
    AudioNoise* voice = Audio_FindVoice(voiceId);
    if (!voice)
        return NoVoice();
    *soundId = voice->soundId;
    return ZRAL_OK;
}

ZRAL_Status ZRAL_AudioGetPlaybackPosition(int32_t id, float* seconds)
{
    if (!seconds)
        return Null();
    // Three kinds of id are accepted: a voice, a queue, which stands for its first voice that is
    // not stopping, and a sound. A sound has no running position, so its default start is
    // returned. Negative ids end as a missing voice.
    AudioNoise* voice = nullptr;
    if (Audio_IsVoiceId(id)) {
        voice = Audio_FindVoice(id);
    } else if (Audio_IsQueueId(id)) {
        for (AudioNoise* v : s_voices)
            if (v->soundId == id && !v->stopping) {
                voice = v;
                break;
            }
    } else if (id >= 0) {
        AudioAsset* asset = Audio_GetAsset(id);
        if (!asset)
            return ZRAL_Fail(ZRAL_NO_SUCH_INDEX, "Index did not map to an existing audio asset\n");
        *seconds = asset->defaultPosition;
        return ZRAL_OK;
    }
    if (!voice)
        return NoVoice();
    AudioAsset* asset = Audio_GetAsset(voice->soundId);
    if (!asset)
        return VoiceWithoutAsset();
    int32_t source = SourceOf(voice);
    int32_t state = SourceState(voice, "ZRAL_AudioGetPlaybackPosition");
    // A starved source has no decoded data to take a position from, so the place where the sound
    // is to begin is reported instead.
    if (state != AL_SOURCE_STARVED) {
        float offset = 0;
        zralGetSourcef(source, AL_SEC_OFFSET, &offset);
        ZRAL_CHECK_AL("Getting source offset", "ZRAL_AudioGetPlaybackPosition");
        *seconds = offset;
    } else {
        *seconds = voice->startPosition == -1.0f ? asset->defaultPosition : voice->startPosition;
    }
    return ZRAL_OK;
}

ZRAL_Status ZRAL_PopEndOfPlaybackEvent(ZRAL_EndOfPlayback* record)
{
    if (!record)
        return Null();
    EndOfPlaybackQueue* queue = EndOfPlayback_Get();
    if (!queue || queue->OutputSize() == 0)
        return ZRAL_NOTHING_PENDING;
    // The front record is a reference into the queue, so its fields are copied out before Pop
    // removes it. One call delivers one event; callers repeat until ZRAL_NOTHING_PENDING.
    const EndOfPlaybackRecord& front = queue->Front();
    record->voiceId = front.voiceId;
    record->soundId = front.assetId;
    record->wasStopped = front.wasStopped ? 1 : 0;
    queue->Pop();
    return ZRAL_OK;
}
