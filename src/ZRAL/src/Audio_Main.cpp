// The library's life cycle and its engine-wide calls.
#include <cmath>

#include "ZRAL/src/AudioBus.h"
#include "ZRAL/src/AudioEmitter.h"
#include "ZRAL/src/AudioInput.h"
#include "ZRAL/src/AudioEngine.h"
#include "ZRAL/src/Audio_Asset.h"
#include "ZRAL/src/Audio_Noise.h"
#include "ZRAL/src/Audio_Internal.h"
#include "ZRAL/src/Audio_Listener.h"
#include "ZRAL/src/DecoderManager.h"
#include "ZRAL/src/EndOfPlayback.h"
#include "ZRAL/src/SyncGroup.h"
#include "ZRAL/src/ZROpenAL/ALCcontext.h"
#include "ZRAL/src/ZROpenAL/ALCdevice.h"

// Written on each completed ZRAL_Tick and set to 0 by ZRAL_Quit. The relaxed order makes the value
// itself atomic but orders no other data with it.
std::atomic<int64_t> g_ZRALTimeStamp{0};
int32_t g_ZRALFalloffModel = 0;

namespace {

// Doubles as the started flag: ZRAL_Init returns early while it is set, and ZRAL_Quit clears it so
// that a later start can go ahead.
ALCcontext* s_context = nullptr;
// One AL source name per voice, indexed by the voice's source index.
int32_t* s_sourceNames = nullptr;
int32_t s_sourceCount = 0;

const char* const kUninitialised = "Audio engine is in an uninitialised state\n";
const char* const kNullArgument = "A given parameter was nullptr\n";

// Indexed by the falloff model of the C interface, 0 to 8. Both readers check the range before
// they index.
constexpr int32_t kDistanceModels[9] = {AL_NONE,
                                        AL_INVERSE_DISTANCE,
                                        AL_INVERSE_DISTANCE_CLAMPED,
                                        AL_LINEAR_DISTANCE,
                                        AL_LINEAR_DISTANCE_CLAMPED,
                                        AL_EXPONENT_DISTANCE,
                                        AL_EXPONENT_DISTANCE_CLAMPED,
                                        AL_INVERSE_DISTANCE_FADE,
                                        AL_EXPONENT_DISTANCE_FADE};

// Overwrites the array pointer, so an earlier array must have gone through Audio_DeleteSources. At
// least one element is allocated, so a count of 0 still asks for a block of nonzero size.
void Audio_CreateSources(int32_t count)
{
    s_sourceNames = static_cast<int32_t*>(ZRAL_Allocate(sizeof(int32_t) * size_t(count > 0 ? count : 1)));
    s_sourceCount = count;
    zralGenSources(count, s_sourceNames);
    ZRAL_CHECK_AL("Generating sources", "Audio_CreateSources");
}

// Must run while the context that owns the sources is current, hence its place in ZRAL_Quit ahead
// of the context's end. The count is cleared with the pointer so that Audio_SourceNameOfSlot
// answers 0 afterwards.
void Audio_DeleteSources(int32_t count, const char* function)
{
    zralDeleteSources(count, s_sourceNames);
    ZRAL_CHECK_AL("Deleting sources", function);
    ZRAL_FreeBlock(s_sourceNames);
    s_sourceNames = nullptr;
    s_sourceCount = 0;
}

// Turns AL states into the small codes of the debug records. A state without a case, such as
// AL_INITIAL, becomes 0.
int32_t DebugState(int32_t state)
{
    switch (state) {
    case AL_SOURCE_STARVED: return 1;
    case AL_PLAYING: return 2;
    case AL_PAUSED: return 3;
    case AL_SOURCE_STOPPING: return 4;
    case AL_STOPPED: return 5;
    default: return 0;
    }
}

}  // namespace

// Returns 0 for a slot without a source. With 128 sources the valid slots are 0 to 127; slot 128
// or -1 gives 0.
int32_t Audio_SourceNameOfSlot(int32_t slot)
{
    if (!s_sourceNames || slot < 0 || slot >= s_sourceCount)
        return 0;
    return s_sourceNames[slot];
}

// The -1 tells ConfigureSource to leave the source's distance model as it is.
int32_t Audio_DistanceModelFor(int32_t model)
{
    if (model < 0 || model > 8) {
        ZRAL_Log(ZRAL_LOG_ERROR, "Audio falloff is an unknown model\n");
        return -1;
    }
    return kDistanceModels[model];
}

ZRAL_Status ZRAL_Init()
{
    // A second start would open a second device over the first.
    if (s_context)
        return ZRAL_OK;
    // Before the device: its mixing thread starts with the open.
    BusManager_Create();
    EndOfPlayback_Create();
    ALCdevice_struct* device = zralcOpenDevice();
    s_context = ALCcontext_Create(device);
    // The buses need the rate and channel count that the opened device really has, so this waits
    // for the open.
    BusManager_Get()->NotifyDeviceChanged({device->frequency, device->channels});
    ALCcontext_MakeCurrent(s_context);

    if (!AudioEngine_Get())
        AudioEngine_Create();
    AudioEngine_Start();

    if (!g_AudioListener)
        g_AudioListener = new AudioListener;

    // The engine has to exist by now, since its voiceCount decides how many sources are made: one
    // for each voice slot.
    Audio_CreateSources(int32_t(AudioEngine_Get()->voiceCount));

    zralDistanceModel(AL_INVERSE_DISTANCE);
    ZRAL_CHECK_AL("Setting distance model", "ZRAL_Init");

    if (g_AudioListener) {
        g_AudioListener->SetPosition(0, 0, 0);
        // The default view looks along +z with +y up. The setters only store these values; the
        // first tick sends them.
        g_AudioListener->SetOrientation(0, 0, 1, 0, 1, 0);
    } else {
        ZRAL_Fail(ZRAL_UNINITIALISED, "Audio listener has not been initialised\n");
    }

    Audio_ReadStreamedInfos();
    // Group 0 is prepared and marked as loaded here, so its sounds pass the check in
    // ZRAL_AudioPlay without a call to ZRAL_GroupLoad.
    if (AudioGroup* group = AudioGroup_Get(0)) {
        Audio_PrepareGroupAssets(0);
        group->state = AUDIO_GROUP_LOADED;
    }
    return ZRAL_OK;
}

// One step of the library's regular work. Finished voices are released first, then a changed
// device is replaced, then groups, listener and emitters are updated, and gains come near the end.
// Moving a step can delay its effect by a tick.
ZRAL_Status ZRAL_Tick()
{
    if (!AudioEngine_IsStarted())
        return ZRAL_Fail(ZRAL_UNINITIALISED, "%s", kUninitialised);

    EndOfPlayback_Drain();
    Audio_ReleaseStoppedVoices();

    if (Device_TakeChange() && s_context && ALCcontext_GetDevice(s_context)) {
        // The old device's thread is joined before the new one starts, so two
        // device threads never mix at once.
        zralcCloseDevice(ALCcontext_GetDevice(s_context));
        ALCcontext_SetDevice(s_context, nullptr);
        ALCdevice_struct* device = zralcOpenDevice();
        // The same context is kept and given the new device, so its sources outlive the change.
        ALCcontext_SetDevice(s_context, device);
        if (BusManager* buses = BusManager_Get())
            buses->NotifyDeviceChanged({device->frequency, device->channels});
    }

    AudioEngine_UpdateSyncGroups();

    int64_t now = Device_ClockNow();
    Device_MarkMixEndIfUnset(now);
    g_ZRALTimeStamp.store(now, std::memory_order_relaxed);

    AudioGroup_UpdateAll();
    if (g_AudioListener)
        g_AudioListener->Update();
    Audio_UpdateEmitterSources();

    Audio_HandleFinishedDecodingTasks();

    // The ramps advance before the voice gains are worked out; in the other order the sources
    // would get the values of the previous tick.
    GainRamp_UpdateAll();
    Audio_UpdateVoiceGains();
    Audio_CollectQueueBuffers();
    return ZRAL_OK;
}

// Does only the decoder's pumping, so it can be called between ticks without moving ramps or
// releasing voices. An engine without a decoder is no error.
ZRAL_Status ZRAL_SubTick()
{
    if (!AudioEngine_IsStarted())
        return ZRAL_Fail(ZRAL_UNINITIALISED, "%s", kUninitialised);
    if (DecoderManager* decoder = AudioEngine_Get()->decoder)
        decoder->PumpAll();
    return ZRAL_OK;
}

// Takes the library down in dependency order: loaders and inputs, then voices and emitters, the
// device, the sources, the engine, the context, and last the groups, assets and voice records. It
// also copes with a missing engine or context.
ZRAL_Status ZRAL_Quit()
{
    // Read at the start because AudioEngine_Stop changes the answer, while the later steps still
    // need to know whether the engine was running.
    bool initialised = AudioEngine_IsStarted();
    AudioGroup_JoinLoaders();
    Audio_CloseInputs();
    // While their sources exist: a group destroyed later would stop deleted sources.
    if (AudioEngine* engine = AudioEngine_Get())
        for (SyncGroup* group : engine->syncGroups)
            if (group && group->State() != SYNC_GROUP_STOPPED)
                group->ForceStop();
    Audio_StopAllVoices(true);
    for (AudioNoise* voice : Audio_Voices())
        if (voice->emitter)
            voice->emitter->RemoveVoice(voice);
    // Before the bus manager, which each emitter leaves.
    Audio_DeleteEmitters();
    g_ZRALListenerMask = 1;
    // Closing the device joins its mixing thread, so nothing is mixing any more when the sources
    // and the engine go.
    if (s_context) {
        zralcCloseDevice(ALCcontext_GetDevice(s_context));
        ALCcontext_SetDevice(s_context, nullptr);
    }
    if (initialised && s_sourceNames)
        Audio_DeleteSources(s_sourceCount, "Audio_DeleteSources");
    if (initialised) {
        AudioEngine_Stop();
        AudioEngine_Destroy();
    }
    if (s_context) {
        // The context is taken out of use before it is destroyed, so no later call finds a dead
        // one as the current context.
        ALCcontext_MakeCurrent(nullptr);
        ALCcontext_Destroy(s_context);
        s_context = nullptr;
    }
    EndOfPlayback_Destroy();
    BusManager_Destroy();
    // Without an engine the sources went with the context.
    ZRAL_FreeBlock(s_sourceNames);
    s_sourceNames = nullptr;
    s_sourceCount = 0;
    delete g_AudioListener;
    g_AudioListener = nullptr;
    AudioGroup_DeleteAll();
    Audio_DeleteAssets();
    Audio_ClearQueueEvents();
    Audio_DeleteVoices();
    // A source played after the next start would take its start time against
    // this engine's last mix and skip its first frames.
    Device_ResetMixClock();
    g_ZRALTimeStamp.store(0, std::memory_order_relaxed);
    return ZRAL_OK;
}

void ZRAL_ResetState()
{
    g_AudioThreadedDecoding = 1;
    g_ZRALListenerMask = 1;
    g_ZRALFalloffModel = 0;
    // The clocks are reset only while the engine is stopped; a running engine still measures its
    // playback against them.
    if (!AudioEngine_IsStarted()) {
        Device_ResetMixClock();
        g_ZRALTimeStamp.store(0, std::memory_order_relaxed);
    }
}

ZRAL_Status ZRAL_EngineIsAvailable(int32_t* available)
{
    if (!available)
        return ZRAL_Fail(ZRAL_NULL_ARGUMENT, "%s", kNullArgument);
    *available = 1;
    return ZRAL_OK;
}

ZRAL_Status ZRAL_EngineSetDebugMode(int32_t mode)
{
    AudioEngine* engine = AudioEngine_Get();
    if (!engine)
        return ZRAL_Fail(ZRAL_UNINITIALISED, "%s", kUninitialised);
    engine->debugFlag.store(mode);
    return ZRAL_OK;
}

// Hands out pointers into the snapshot buffer without copying samples. Each successful acquire is
// to be paired with ZRAL_EngineReleaseDebugSignal, for which debug mode must still be on, and the
// samples should not be read after it.
ZRAL_Status ZRAL_EngineAcquireDebugSignal(ZRAL_DebugSignal* signal)
{
    if (!signal)
        return ZRAL_Fail(ZRAL_NULL_ARGUMENT, "%s", kNullArgument);
    AudioEngine* engine = AudioEngine_Get();
    if (!engine)
        return ZRAL_Fail(ZRAL_UNINITIALISED, "%s", kUninitialised);
    if (engine->debugFlag.load() == 0)
        return ZRAL_Fail(ZRAL_NOT_ALLOWED, "Debug mode is not enabled\n");
    const AudioBuffer& buffer = engine->snapshot.Acquire();
    signal->samples = buffer.Data();
    signal->frames = buffer.Frames();
    signal->channels = buffer.Channels();
    return ZRAL_OK;
}

ZRAL_Status ZRAL_EngineReleaseDebugSignal()
{
    AudioEngine* engine = AudioEngine_Get();
    if (!engine)
        return ZRAL_Fail(ZRAL_UNINITIALISED, "%s", kUninitialised);
    if (engine->debugFlag.load() == 0)
        return ZRAL_Fail(ZRAL_NOT_ALLOWED, "Debug mode is not enabled\n");
    engine->snapshot.Release();
    return ZRAL_OK;
}

// Writes one record per source, so the array must hold at least as many as
// ZRAL_EngineGetNumSources reports. The lock keeps the list steady during the walk.
ZRAL_Status ZRAL_EngineGetDebugInfo(ZRAL_SourceDebugInfo* records)
{
    if (!records)
        return ZRAL_Fail(ZRAL_NULL_ARGUMENT, "%s", kNullArgument);
    ALCcontext* context = ALCcontext_Current();
    if (!context)
        return ZRAL_Fail(ZRAL_UNINITIALISED, "The audio context has not been initialised\n");
    ZRAL_Hold hold(context->lock);
    for (size_t i = 0; i < context->sources.size(); ++i) {
        const ALsource* source = context->sources[i];
        const ALbuffer* buffer = source->buffer;
        ZRAL_SourceDebugInfo& record = records[i];
        record.source = source->id;
        record.buffer = buffer ? buffer->id : -1;
        // This points into the buffer's own name, so the text has to be used or copied while the
        // buffer lives.
        record.bufferName = buffer && !buffer->name.empty() ? buffer->name.c_str() : "none";
        record.syncMaster = source->syncMaster ? source->syncMaster->id : -1;
        record.buffersQueued = source->buffersQueued;
        // The gain is scaled to an integer and cut, not rounded: 0.5 gives 32767.
        record.gain = int32_t(source->gain * 65535.0f);
        record.sampleOffset = source->position;
        // A fraction of the buffer: position 22050 of 88200 gives 0.25. The length test avoids a
        // division by zero.
        record.progress = buffer && buffer->length > 0 ? float(source->position) / float(buffer->length) : 0.0f;
        record.state = DebugState(source->state);
    }
    return ZRAL_OK;
}

ZRAL_Status ZRAL_EngineGetNumSources(int32_t* count)
{
    if (!count)
        return ZRAL_Fail(ZRAL_NULL_ARGUMENT, "%s", kNullArgument);
    ALCcontext* context = ALCcontext_Current();
    if (!context)
        return ZRAL_Fail(ZRAL_UNINITIALISED, "Audio context has not been initialised\n");
    ZRAL_Hold hold(context->lock);
    *count = int32_t(context->sources.size());
    return ZRAL_OK;
}

ZRAL_Status ZRAL_EngineSetNumVoices(int32_t count)
{
    AudioEngine* engine = AudioEngine_Get();
    if (!AudioEngine_IsStarted())
        return ZRAL_Fail(ZRAL_UNINITIALISED, "%s", kUninitialised);
    // A negative count is treated as 0. Asking for the present count returns below without
    // disturbing playback.
    uint64_t voices = count > 0 ? uint64_t(count) : 0;
    if (voices == engine->voiceCount)
        return ZRAL_OK;
    ZRAL_Log(ZRAL_LOG_INFO, "Setting audio channel count to %d\n", int32_t(voices));
    // Changing the count ends all sounds. The voices stop while their sources exist; then sources,
    // voice records and the queues' links to those records go, before new sources are made for the
    // new count.
    Audio_StopAllVoices(true);
    AudioEngine_SetNumVoices(voices);
    if (s_sourceNames)
        Audio_DeleteSources(s_sourceCount, "ZRAL_EngineSetNumVoices");
    Audio_DeleteVoices();
    Audio_ForgetQueueVoices();
    EndOfPlayback_FlushAll();
    Audio_CreateSources(int32_t(voices));
    return ZRAL_OK;
}

ZRAL_Status ZRAL_EngineSetFalloffModel(int32_t model)
{
    if (model < 0 || model > 8)
        return ZRAL_Fail(ZRAL_OUT_OF_RANGE, "Value does not map to an audio falloff model\n");
    zralDistanceModel(kDistanceModels[model]);
    ZRAL_CHECK_AL("Setting distance model", "ZRAL_EngineSetFalloffModel");
    // Kept because ConfigureSource gives this model to each positional source it sets up later.
    g_ZRALFalloffModel = model;
    return ZRAL_OK;
}

ZRAL_Status ZRAL_EngineGetSampleRate(int32_t* rate)
{
    if (!rate)
        return ZRAL_Fail(ZRAL_NULL_ARGUMENT, "%s", kNullArgument);
    ALCdevice_struct* device = ALCcontext_GetDevice(ALCcontext_Current());
    if (!device)
        return ZRAL_Fail(ZRAL_UNINITIALISED, "Audio output device has not been initialised\n");
    *rate = device->frequency;
    return ZRAL_OK;
}

// Amplitude decibels: 0 gives 1, 20 gives 10 and -20 gives 0.1.
ZRAL_Status ZRAL_DbToLin(double db, double* gain)
{
    if (!gain)
        return ZRAL_Fail(ZRAL_NULL_ARGUMENT, "%s", kNullArgument);
    *gain = std::pow(10.0, db / 20.0);
    return ZRAL_OK;
}

// The inverse of ZRAL_DbToLin: 0.1 gives -20. A gain of 0 gives minus infinity and a negative one
// NaN; neither is reported as an error.
ZRAL_Status ZRAL_LinToDb(double gain, double* db)
{
    if (!db)
        return ZRAL_Fail(ZRAL_NULL_ARGUMENT, "%s", kNullArgument);
    *db = 20.0 * std::log10(gain);
    return ZRAL_OK;
}
