// The sound built-ins: argument reading and the result of each front-end
// call; the front end guards and reports. Also what the front end needs of
// the maps, the async events and the script buffers.
#include "Files/Function/Function_Sound.h"

#include <iterator>
#include <vector>

#include "Files/Base/Base_Console.h"
#include "Files/Base/Base_Error.h"
#include "Files/Buffer/Buffer_IBuffer.h"
#include "Files/Buffer/Buffer_Table.h"
#include "Files/Code/Code_Args.h"
#include "Files/Code/Code_DataStructures.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_Value.h"
#include "Files/Code/Code_ValueConvert.h"
#include "Files/Function/Function_Graphics.h"
#include "Files/IO/IO_Http.h"
#include "Files/Code/Code_Array.h"
#include "Files/Option/Option_Main.h"
#include "Files/Sound/Sound_Bus.h"
#include "Files/Sound/Sound_Interface.h"
#include "Files/Sound/Sound_Lifecycle.h"
#include "Platform/Platform_RunMode.h"

namespace {

// Upper half of a 64-bit sound reference. SoundArg passes it to the checked reader, SetSoundRef
// builds references with it and Exists compares against it, so the three must stay in step.
constexpr uint32_t kSoundTag = 0x1000002;
// The smallest positive normal double, used as the floor for pitch in ReadOptionalPlayArgs.
constexpr double kSmallestNormal = 2.2250738585072014e-308;

// ---- Events and buffers for the front end ----

int32_t NewEventMap(const AudioEventField* fields, int32_t count)
{
    // The map starts empty: a count of 0 and a null list, with the cast giving the null its type.
    // Fields go in one at a time below because each may be text or a number.
    const int32_t map = CreateDsMap(0, static_cast<const DsMapTriple*>(nullptr));
    for (int32_t i = 0; i < count; ++i) {
        // A set text pointer decides the entry's type, so an empty string is still stored as text,
        // and the value of a field with text is ignored.
        if (fields[i].text)
            DsMap_AddString(map, fields[i].key, fields[i].text);
        else
            DsMap_AddReal(map, fields[i].key, fields[i].value);
    }
    return map;
}

// Note the swapped order: the map goes first to Async_PostEvent and the kind second. Nothing here
// frees the map after it is handed over.
void PostAudioEvent(int32_t kind, const AudioEventField* fields, int32_t count)
{
    Async_PostEvent(NewEventMap(fields, count), kind);
}

// Like PostAudioEvent, but the event also carries a buffer id, and Buffer_Free goes with it as the
// function for that payload. This function keeps hold of neither the map nor the buffer.
void PostAudioEventWithBuffer(int32_t kind, const AudioEventField* fields, int32_t count, int32_t buffer)
{
    Async_PostEventWithPayload(NewEventMap(fields, count), buffer, Buffer_Free, kind);
}

// Fills out with the buffer's data pointer, its used size and whether it is of the grow type. The
// pointer is to the buffer's own storage, not a copy, so it is good only while the buffer keeps
// that block. For an unknown id out is left untouched.
bool FindScriptBuffer(int32_t id, AudioScriptBuffer* out)
{
    IBuffer* buffer = Buffer_Get(id);
    if (!buffer)
        return false;
    *out = {buffer->data, buffer->usedSize, buffer->type == BUFFER_GROW};
    return true;
}

// Counts one more user of the buffer; an unknown id is ignored.
void AddBufferUse(int32_t id)
{
    if (IBuffer* buffer = Buffer_Get(id))
        ++buffer->refCount;
}

// Buffer_Create gives an id only, so the buffer is looked up again to reach its memory. If that
// lookup fails, the caller gets -1 and a null data pointer.
int32_t CreateRecordingBuffer(int32_t size, uint8_t** data)
{
    const int32_t id = Buffer_Create(size, BUFFER_FAST, 0);
    IBuffer* buffer = Buffer_Get(id);
    *data = buffer ? buffer->data : nullptr;
    return buffer ? id : -1;
}

// Clamps to the buffer's size, so the used part can't run past it: with a size of 4096, a request
// for 5000 stores 4096 and one for 1000 stores 1000.
void SetBufferUsedSize(int32_t id, uint32_t size)
{
    if (IBuffer* buffer = Buffer_Get(id))
        buffer->usedSize = size < buffer->size ? size : buffer->size;
}

// Filled by position, so the entries must follow the field order of AudioBufferHooks. Entries of
// the same signature could trade places without a compile error. The table is handed out by
// address and, being at namespace scope, lives as long as the program.
const AudioBufferHooks kBufferHooks = {FindScriptBuffer,  AddBufferUse,  Buffer_DropUse,           CreateRecordingBuffer,
                                       SetBufferUsedSize, Buffer_Free, PostAudioEventWithBuffer};

// ---- Argument readers and results ----

int32_t SoundArg(RValue* args, int i) { return Arg_GetRefChecked(args, i, kSoundTag, nullptr, true, false); }

// This setter and those after it free what result holds before storing the new value, so an old
// string or array is not simply overwritten.
void SetReal(RValue& result, double value)
{
    result.FreeValue();
    result = RValue::Real(value);
}
void SetInt(RValue& result, int32_t value)
{
    result.FreeValue();
    result = RValue::Int32(value);
}
void SetBool(RValue& result, bool value)
{
    result.FreeValue();
    result = RValue::Bool(value);
}
void SetUndefined(RValue& result)
{
    result.FreeValue();
    result = RValue::Undefined();
}
// The id is wrapped just as given, -1 included; SoundGetAsset turns -1 into undefined before it
// gets here.
void SetSoundRef(RValue& result, int32_t id)
{
    result.FreeValue();
    result = RValue::Ref(kSoundTag, id);
}
// Same as SetSoundRef but with the map tag, so the script receives a typed reference and not a
// bare number.
void SetMapRef(RValue& result, int32_t map)
{
    result.FreeValue();
    result = RValue::Ref(DS_TAG_MAP, map);
}

// Name of the running built-in for messages. The fallback covers both no current function and one
// without a name, so a %s in the callers never gets a null.
const char* CurrentName()
{
    const BuiltinFunction* current = g_pCurrentFunction;
    return current && current->name ? current->name : "<unknown>";
}

// argc is tested first, so args is not read past its end. An explicit undefined counts as absent,
// which lets a script skip one optional argument and still give a later one.
bool Present(RValue* args, int argc, int i) { return i < argc && args[i].kind != VALUE_UNDEFINED; }

// The optional gain, offset, pitch and listener mask from index first on,
// read from the last one given down to the first, when argc allows them.
void ReadOptionalPlayArgs(AudioPlaySoundParams& p, RValue* args, int argc, int first)
{
    // One to four optional arguments are accepted. With first at 3 that means an argc of 4 to 7;
    // with any other count all four fields keep the values they came in with.
    if (argc < first + 1 || argc > first + 4)
        return;
    // An absent argument leaves the field alone, so whatever the caller put in p beforehand serves
    // as the default.
    if (Present(args, argc, first + 3))
        p.listenerMask = Arg_GetUInt32(args, first + 3);
    if (Present(args, argc, first + 2)) {
        const double pitch = Arg_GetReal(args, first + 2);
        // Zero and negative pitches are raised to the smallest normal double, so the stored pitch
        // stays above zero.
        p.pitch = pitch < kSmallestNormal ? kSmallestNormal : pitch;
    }
    if (Present(args, argc, first + 1)) {
        const double offset = Arg_GetReal(args, first + 1);
        // Exactly -1 passes through unchanged, while other negative offsets become 0: -1 stays -1,
        // -0.5 gives 0 and 2.5 stays 2.5.
        p.offset = offset != -1.0 && offset < 0 ? 0.0 : offset;
    }
    if (Present(args, argc, first)) {
        const double gain = Arg_GetReal(args, first);
        // A negative gain is stored as 0; there is no upper limit here.
        p.gain = gain < 0 ? 0.0 : gain;
    }
}

// Fade times: 0 when absent or undefined.
int32_t TimeArg(RValue* args, int argc, int i) { return Present(args, argc, i) ? Arg_GetInt32(args, i) : 0; }

// Gives each built-in the same signature, as the function table needs. The two instance pointers
// are unnamed because no routine here reads them. A routine that doesn't set result leaves it as
// the caller passed it.
#define ROUTINE(name) void F_##name(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
// Quiets unused-parameter warnings and is harmless where args is read after all. Routines that use
// it do not check argc, so they depend on the caller to supply the arguments they read.
#define UNUSED_ARGS (void)argc, (void)args

// Takes its name from CurrentName, so this one body can stand behind several table entries and
// still print the right one. result is not touched.
ROUTINE(Deprecated)
{
    UNUSED_ARGS;
    (void)result;
    g_DebugOutputConsole.Output("%s :: deprecated function\n", CurrentName());
}

// Prints the same message as Deprecated, but also stores false so that a script testing the answer
// gets a definite one.
ROUTINE(MusicIsPlaying)
{
    UNUSED_ARGS;
    g_DebugOutputConsole.Output("%s :: deprecated function\n", CurrentName());
    SetBool(result, false);
}

// ---- Play ----

ROUTINE(PlaySound)
{
    // The three required arguments are the sound, the priority and the loop flag. Returning here
    // keeps the reads below inside args and leaves result as it was.
    if (argc < 3) {
        Error_Report("audio_play_sound requires at least 3 arguments");
        return;
    }
    AudioPlaySoundParams p;
    // Defaults must go in before the fields are set, since the optional arguments overwrite only
    // what the script gave.
    Audio_InitPlaySoundParams(&p);
    // The kind tells the three play routines apart for the shared Audio_SoundPlay: 0 here, 2 with
    // an emitter and 1 at a position.
    p.kind = 0;
    p.sound = SoundArg(args, 0);
    p.priority = Arg_GetReal(args, 1);
    p.loop = Arg_GetBool(args, 2);
    // The optional arguments begin right after the required ones, so first equals the required
    // count: 3 here, 4 in PlaySoundOn and 9 in PlaySoundAt.
    ReadOptionalPlayArgs(p, args, argc, 3);
    SetReal(result, Audio_SoundPlay(&p));
}

ROUTINE(PlaySoundOn)
{
    if (argc < 4) {
        Error_Report("audio_play_sound_on requires at least 4 arguments");
        return;
    }
    AudioPlaySoundParams p;
    Audio_InitPlaySoundParams(&p);
    p.kind = 2;
    p.emitter = Arg_GetInt32(args, 0);
    p.sound = SoundArg(args, 1);
    // Loop comes before priority here, the reverse of PlaySound.
    p.loop = Arg_GetBool(args, 2);
    p.priority = Arg_GetReal(args, 3);
    // The emitter's own mask becomes the default. This must come before ReadOptionalPlayArgs, so
    // that a mask given as argument index 7 still wins. For an emitter that does not exist, the
    // initial mask stays.
    if (Audio_EmitterExists(p.emitter))
        p.listenerMask = Audio_EmitterGetListenerMask(p.emitter);
    ReadOptionalPlayArgs(p, args, argc, 4);
    SetReal(result, Audio_SoundPlay(&p));
}

ROUTINE(PlaySoundAt)
{
    if (argc < 9) {
        Error_Report("audio_play_sound_at requires at least 9 arguments");
        return;
    }
    AudioPlaySoundParams p;
    Audio_InitPlaySoundParams(&p);
    p.kind = 1;
    p.sound = SoundArg(args, 0);
    // Position and falloff are narrowed from double to float because the parameter block holds
    // floats; priority stays a double.
    p.x = float(Arg_GetReal(args, 1));
    p.y = float(Arg_GetReal(args, 2));
    p.z = float(Arg_GetReal(args, 3));
    p.falloffReference = float(Arg_GetReal(args, 4));
    p.falloffMaximum = float(Arg_GetReal(args, 5));
    p.falloffFactor = float(Arg_GetReal(args, 6));
    p.loop = Arg_GetBool(args, 7);
    p.priority = Arg_GetReal(args, 8);
    ReadOptionalPlayArgs(p, args, argc, 9);
    SetReal(result, Audio_SoundPlay(&p));
}

ROUTINE(PlaySoundExt)
{
    // Both the kind and the pointer are tested, since the struct reader below is handed the object
    // directly.
    if (argc < 1 || args[0].kind != VALUE_OBJECT || !args[0].obj) {
        Error_Report("Error: audio_play_sound_ext -> argument must be a struct");
        return;
    }
    AudioPlaySoundParams p;
    // The struct reader fills the parameters on its own here; there is no separate call for
    // defaults or for optional arguments.
    AudioPlaySoundParams_FromStruct(&p, args[0].obj);
    SetReal(result, Audio_SoundPlay(&p));
}

// ---- Listeners and engine ----

ROUTINE(ListenerPosition)
{
    UNUSED_ARGS;
    (void)result;
    // The forms without a listener index act on listener 0. The ListenerSet forms below take the
    // index first, which shifts their numbers up by one.
    Audio_ListenerSetPosition(0, Arg_GetReal(args, 0), Arg_GetReal(args, 1), Arg_GetReal(args, 2));
}
ROUTINE(ListenerVelocity)
{
    UNUSED_ARGS;
    (void)result;
    Audio_ListenerSetVelocity(0, Arg_GetReal(args, 0), Arg_GetReal(args, 1), Arg_GetReal(args, 2));
}
ROUTINE(ListenerOrientation)
{
    UNUSED_ARGS;
    (void)result;
    Audio_ListenerSetOrientation(0, Arg_GetReal(args, 0), Arg_GetReal(args, 1), Arg_GetReal(args, 2),
                                 Arg_GetReal(args, 3), Arg_GetReal(args, 4), Arg_GetReal(args, 5));
}
ROUTINE(ListenerSetPosition)
{
    UNUSED_ARGS;
    (void)result;
    Audio_ListenerSetPosition(Arg_GetInt32(args, 0), Arg_GetReal(args, 1), Arg_GetReal(args, 2),
                              Arg_GetReal(args, 3));
}
ROUTINE(ListenerSetVelocity)
{
    UNUSED_ARGS;
    (void)result;
    Audio_ListenerSetVelocity(Arg_GetInt32(args, 0), Arg_GetReal(args, 1), Arg_GetReal(args, 2),
                              Arg_GetReal(args, 3));
}
ROUTINE(ListenerSetOrientation)
{
    UNUSED_ARGS;
    (void)result;
    Audio_ListenerSetOrientation(Arg_GetInt32(args, 0), Arg_GetReal(args, 1), Arg_GetReal(args, 2),
                                 Arg_GetReal(args, 3), Arg_GetReal(args, 4), Arg_GetReal(args, 5),
                                 Arg_GetReal(args, 6));
}
ROUTINE(ListenerGetData)
{
    UNUSED_ARGS;
    SetInt(result, Audio_ListenerGetData(Arg_GetInt32(args, 0)));
}
// Without an argument the front end is asked about listener -1.
ROUTINE(GetListenerInfo) { SetReal(result, Audio_ListenerGetInfo(argc > 0 ? Arg_GetInt32(args, 0) : -1)); }
ROUTINE(GetListenerCount)
{
    UNUSED_ARGS;
    SetReal(result, Audio_ListenerGetCount());
}
ROUTINE(GetListenerMask)
{
    UNUSED_ARGS;
    // The mask is unsigned but the script value is signed, so a mask with the top bit set reads as
    // negative: 0xFFFFFFFF comes back as -1. The mask setters read it back through Arg_GetUInt32.
    SetInt(result, int32_t(Audio_ListenerGetGlobalMask()));
}
ROUTINE(SetListenerMask)
{
    UNUSED_ARGS;
    (void)result;
    Audio_ListenerSetGlobalMask(Arg_GetUInt32(args, 0));
}
ROUTINE(MasterGain)
{
    UNUSED_ARGS;
    (void)result;
    // Listener 0 again, with the gain read as a float; SetMasterGain takes the listener from the
    // script and reads a double.
    Audio_ListenerSetGain(0, Arg_GetFloat(args, 0));
}
ROUTINE(SetMasterGain)
{
    UNUSED_ARGS;
    (void)result;
    Audio_ListenerSetGain(Arg_GetInt32(args, 0), Arg_GetReal(args, 1));
}
ROUTINE(GetMasterGain)
{
    UNUSED_ARGS;
    SetReal(result, Audio_ListenerGetGain(Arg_GetInt32(args, 0)));
}
ROUTINE(FalloffSetModel)
{
    UNUSED_ARGS;
    (void)result;
    Audio_EngineSetFalloffModel(Arg_GetInt32(args, 0));
}
ROUTINE(ChannelNum)
{
    UNUSED_ARGS;
    (void)result;
    Audio_EngineSetNumVoices(Arg_GetInt32(args, 0));
}
ROUTINE(System)
{
    UNUSED_ARGS;
    // A constant answer that does not ask the engine; SystemIsAvailable does ask it.
    SetInt(result, 1);
}
ROUTINE(SystemIsAvailable)
{
    UNUSED_ARGS;
    SetBool(result, Audio_EngineIsAvailable());
}
ROUTINE(SystemIsInitialised)
{
    UNUSED_ARGS;
    // Also constant: the script gets true whatever state the engine is in.
    SetBool(result, true);
}
ROUTINE(Debug)
{
    UNUSED_ARGS;
    (void)result;
    Audio_EngineSetDebugMode(Arg_GetBool(args, 0));
}
ROUTINE(ThrowOnError)
{
    UNUSED_ARGS;
    (void)result;
    Audio_SetThrowOnError(Arg_GetBool(args, 0));
}
ROUTINE(LinToDb)
{
    UNUSED_ARGS;
    SetReal(result, Audio_LinToDb(Arg_GetReal(args, 0)));
}
ROUTINE(DbToLin)
{
    UNUSED_ARGS;
    SetReal(result, Audio_DbToLin(Arg_GetReal(args, 0)));
}

// ---- Sounds and voices ----

#define ID_CALL(name, call)          \
    ROUTINE(name)                    \
    {                                \
        UNUSED_ARGS;                 \
        (void)result;                \
        call(Arg_GetInt32(args, 0)); \
    }
// Each ID_CALL line makes a routine that passes argument 0 to one front-end call and leaves result
// alone. The argument is read as a plain integer, so sounds, groups, sync groups and emitters
// share one reader, and the front end has to judge whether the id exists.
ID_CALL(StopSound, Audio_SoundStop)
ID_CALL(PauseSound, Audio_SoundPause)
ID_CALL(ResumeSound, Audio_SoundResume)
ID_CALL(GroupStopAll, Audio_GroupStopAll)
ID_CALL(DestroySyncGroup, Audio_SyncGroupFree)
ID_CALL(StartSyncGroup, Audio_SyncGroupPlay)
ID_CALL(PauseSyncGroup, Audio_SyncGroupPause)
ID_CALL(ResumeSyncGroup, Audio_SyncGroupResume)
ID_CALL(StopSyncGroup, Audio_SyncGroupStop)
ID_CALL(EmitterFree, Audio_EmitterFree)
#undef ID_CALL

#define ID_QUERY(name, setter, call)                  \
    ROUTINE(name)                                     \
    {                                                 \
        UNUSED_ARGS;                                  \
        setter(result, call(Arg_GetInt32(args, 0)));  \
    }
ID_QUERY(IsPlaying, SetReal, Audio_SoundIsPlaying)
ID_QUERY(IsPaused, SetReal, Audio_SoundIsPaused)
ID_QUERY(SoundIsPlayable, SetReal, Audio_SoundExists)
ID_QUERY(GetType, SetReal, Audio_SoundGetType)
ID_QUERY(SoundLength, SetReal, Audio_SoundGetDuration)
ID_QUERY(SoundGetGain, SetReal, Audio_SoundGetGain)
ID_QUERY(SoundGetPitch, SetReal, Audio_SoundGetPitch)
ID_QUERY(SoundGetTrackPosition, SetReal, Audio_SoundGetPlaybackPosition)
ID_QUERY(SoundGetLoop, SetBool, Audio_LoopGetState)
ID_QUERY(SoundGetLoopStart, SetReal, Audio_LoopGetStart)
ID_QUERY(SoundGetLoopEnd, SetReal, Audio_LoopGetEnd)
ID_QUERY(SoundGetAudioGroup, SetInt, Audio_SoundGetGroupId)
ID_QUERY(GroupLoad, SetBool, Audio_GroupLoad)
ID_QUERY(GroupUnload, SetBool, Audio_GroupUnload)
ID_QUERY(GroupIsLoaded, SetBool, Audio_GroupIsLoaded)
ID_QUERY(GroupLoadProgress, SetReal, Audio_GroupGetLoadProgress)
ID_QUERY(GroupGetGain, SetReal, Audio_GroupGetGain)
ID_QUERY(SyncGroupGetTrackPos, SetReal, Audio_SyncGroupGetPlaybackPosition)
ID_QUERY(SyncGroupIsPlaying, SetBool, Audio_SyncGroupIsPlaying)
ID_QUERY(SyncGroupIsPaused, SetBool, Audio_SyncGroupIsPaused)
ID_QUERY(FreeBufferSound, SetBool, Audio_BufferSoundFree)
ID_QUERY(DestroyStream, SetReal, Audio_StreamFree)
#undef ID_QUERY

ROUTINE(CreateSyncGroup)
{
    UNUSED_ARGS;
    // The number becomes a yes or no: 1 and 2 both give true, 0 and negative values give false.
    SetInt(result, Audio_SyncGroupCreate(Arg_GetInt32(args, 0) > 0));
}
ROUTINE(SoundGetListenerMask)
{
    UNUSED_ARGS;
    // Same signed view of an unsigned mask as in GetListenerMask.
    SetInt(result, int32_t(Audio_SoundGetListenerMask(Arg_GetInt32(args, 0))));
}

ROUTINE(PauseAll)
{
    UNUSED_ARGS;
    (void)result;
    Audio_SoundPauseAll();
}
ROUTINE(ResumeAll)
{
    UNUSED_ARGS;
    (void)result;
    Audio_SoundResumeAll();
}
ROUTINE(StopAll)
{
    UNUSED_ARGS;
    (void)result;
    Audio_SoundStopAll(false);
}

// Not a type error: a value that is neither a number nor a sound is -1.
ROUTINE(Exists)
{
    UNUSED_ARGS;
    int32_t id = -1;
    const RValue& v = args[0];
    // Plain numbers are taken as the id. A reference must carry the sound tag in its upper half:
    // 0x0100000200000007 has the tag 0x01000002 and gives id 7. The cast to unsigned before the
    // shift keeps the sign bit from spreading. Anything else leaves -1, which is still passed to
    // the front end for its answer.
    if (v.kind == VALUE_REAL || v.kind == VALUE_INT32 || v.kind == VALUE_INT64 || v.kind == VALUE_BOOL)
        id = Arg_GetInt32(args, 0);
    else if (v.kind == VALUE_REF && uint32_t(uint64_t(v.v64) >> 32) == kSoundTag)
        id = int32_t(uint32_t(uint64_t(v.v64)));
    SetReal(result, Audio_SoundExists(id));
}

ROUTINE(GetName)
{
    UNUSED_ARGS;
    const char* name = Audio_SoundGetName(Arg_GetInt32(args, 0));
    // Value_MakeString is used directly and not through a setter, so the old value has to be freed
    // here first.
    result.FreeValue();
    Value_MakeString(&result, name);
}

ROUTINE(GroupName)
{
    UNUSED_ARGS;
    const char* name = Audio_GroupGetName(Arg_GetInt32(args, 0));
    result.FreeValue();
    Value_MakeString(&result, name);
}

ROUTINE(SoundGetAsset)
{
    UNUSED_ARGS;
    // Goes from a playing voice back to its sound. -1 means there is none and becomes undefined,
    // so the script never sees a reference to -1.
    const int32_t sound = Audio_SoundGetIdFromVoice(Arg_GetInt32(args, 0));
    if (sound == -1)
        SetUndefined(result);
    else
        SetSoundRef(result, sound);
}

ROUTINE(SoundGain)
{
    (void)result;
    // Reading into locals fixes the order of the reads. C++ leaves the order open when the readers
    // are written as arguments of a single call, which would matter if two arguments were wrong.
    const int32_t id = Arg_GetInt32(args, 0);
    const float gain = Arg_GetFloat(args, 1);
    Audio_SoundSetGain(id, gain, TimeArg(args, argc, 2));
}
ROUTINE(GroupSetGain)
{
    (void)result;
    const int32_t group = Arg_GetInt32(args, 0);
    const float gain = Arg_GetFloat(args, 1);
    // Without a third argument the fade time is 0, as in SoundGain and EmitterGain.
    Audio_GroupSetGain(group, gain, TimeArg(args, argc, 2));
}
ROUTINE(SoundPitch)
{
    UNUSED_ARGS;
    (void)result;
    Audio_SoundSetPitch(Arg_GetInt32(args, 0), Arg_GetFloat(args, 1));
}
ROUTINE(SoundSetTrackPosition)
{
    UNUSED_ARGS;
    (void)result;
    Audio_SoundSetPlaybackPosition(Arg_GetInt32(args, 0), Arg_GetFloat(args, 1));
}
ROUTINE(SoundLoop)
{
    UNUSED_ARGS;
    (void)result;
    Audio_LoopSetState(Arg_GetInt32(args, 0), Arg_GetBool(args, 1));
}
ROUTINE(SoundLoopStart)
{
    UNUSED_ARGS;
    (void)result;
    Audio_LoopSetStart(Arg_GetInt32(args, 0), Arg_GetReal(args, 1));
}
ROUTINE(SoundLoopEnd)
{
    UNUSED_ARGS;
    (void)result;
    Audio_LoopSetEnd(Arg_GetInt32(args, 0), Arg_GetReal(args, 1));
}
ROUTINE(SoundSetListenerMask)
{
    UNUSED_ARGS;
    (void)result;
    Audio_SoundSetListenerMask(Arg_GetInt32(args, 0), Arg_GetUInt32(args, 1));
}

ROUTINE(GroupGetAssets)
{
    UNUSED_ARGS;
    // The ids are held in a local vector, so pushing to the script array works on a list of its
    // own. A group without sounds gives an empty array, not undefined.
    const std::vector<int32_t> ids = Audio_GroupGetAssetIds(Arg_GetInt32(args, 0));
    result.FreeValue();
    Value_MakeArray(&result);
    for (int32_t id : ids) {
        // Ids are pushed as 32-bit integers, not as sound references; BusGetEmitters pushes its
        // ids as reals.
        const RValue item = RValue::Int32(id);
        Value_ArrayPush(&result, &item);
    }
}

// ---- Sync groups ----

ROUTINE(PlayInSyncGroup)
{
    UNUSED_ARGS;
    const int32_t group = Arg_GetInt32(args, 0);
    // The sound goes through SoundArg and so is checked against the sound tag, while the group is
    // a plain integer read beforehand.
    SetInt(result, Audio_SyncGroupAddSound(group, SoundArg(args, 1)));
}

ROUTINE(SyncGroupDebug)
{
    UNUSED_ARGS;
    // Touches no group and reads no argument.
    SetUndefined(result);
}

// ---- Buffers, queues, streams and recording ----

ROUTINE(CreateBufferSound)
{
    UNUSED_ARGS;
    const int32_t sound = Audio_BufferSoundCreate(Arg_GetInt32(args, 0), Arg_GetInt32(args, 1), Arg_GetInt32(args, 2),
                                                  Arg_GetInt32(args, 3), Arg_GetInt32(args, 4), Arg_GetInt32(args, 5));
    SetSoundRef(result, sound);
}

ROUTINE(CreatePlayQueue)
{
    UNUSED_ARGS;
    // The last value is fixed at 1 and is not a script argument.
    SetInt(result, Audio_QueueCreate(Arg_GetInt32(args, 0), Arg_GetInt32(args, 1), Arg_GetInt32(args, 2), 1));
}

// Registered with no arguments: the queue is read only when given.
ROUTINE(FreePlayQueue) { SetBool(result, Audio_QueueFree(argc > 0 ? Arg_GetInt32(args, 0) : -1)); }

ROUTINE(QueueSound)
{
    UNUSED_ARGS;
    SetInt(result, Audio_QueueBuffer(Arg_GetInt32(args, 0), Arg_GetInt32(args, 1), Arg_GetInt32(args, 2),
                                     Arg_GetInt32(args, 3)));
}

ROUTINE(CreateStream)
{
    UNUSED_ARGS;
    SetSoundRef(result, Audio_StreamCreate(Arg_GetString(args, 0)));
}

// Reports and returns nothing, so whether the calling routine goes on depends on Error_Report
// alone. CurrentName puts the calling built-in's name in the message.
void WallpaperCheck()
{
    if (g_Wallpaper)
        Error_Report("Error :: %s invalid in a Live Wallpaper\n", CurrentName());
}

ROUTINE(StartRecording)
{
    UNUSED_ARGS;
    WallpaperCheck();
    SetInt(result, Audio_InputStart(Arg_GetInt32(args, 0)));
}
ROUTINE(StopRecording)
{
    UNUSED_ARGS;
    WallpaperCheck();
    SetInt(result, Audio_InputStop(Arg_GetInt32(args, 0)));
}
ROUTINE(GetRecorderCount)
{
    UNUSED_ARGS;
    // In a wallpaper the count is 0 with no error, so a script that loops over the recorders
    // simply does nothing.
    SetInt(result, g_Wallpaper ? 0 : Audio_InputGetCount());
}
ROUTINE(GetRecorderInfo)
{
    UNUSED_ARGS;
    WallpaperCheck();
    SetMapRef(result, Audio_InputGetInfo(Arg_GetInt32(args, 0)));
}

// ---- Emitters ----

ROUTINE(EmitterCreate)
{
    UNUSED_ARGS;
    SetInt(result, Audio_EmitterCreate());
}
ROUTINE(EmitterExists)
{
    UNUSED_ARGS;
    SetBool(result, Audio_EmitterExists(Arg_GetInt32(args, 0)));
}
// One body serves each coordinate: Axis is a compile-time index into v, and the table names one
// instance per coordinate. Each call fetches the whole vector and returns a single component.
template <int Axis>
ROUTINE(EmitterGetPosition)
{
    UNUSED_ARGS;
    SetReal(result, Audio_EmitterGetPosition(Arg_GetInt32(args, 0)).v[Axis]);
}
template <int Axis>
ROUTINE(EmitterGetVelocity)
{
    UNUSED_ARGS;
    SetReal(result, Audio_EmitterGetVelocity(Arg_GetInt32(args, 0)).v[Axis]);
}
ROUTINE(EmitterPosition)
{
    UNUSED_ARGS;
    (void)result;
    Audio_EmitterSetPosition(Arg_GetInt32(args, 0), Arg_GetReal(args, 1), Arg_GetReal(args, 2), Arg_GetReal(args, 3));
}
ROUTINE(EmitterVelocity)
{
    UNUSED_ARGS;
    (void)result;
    Audio_EmitterSetVelocity(Arg_GetInt32(args, 0), Arg_GetReal(args, 1), Arg_GetReal(args, 2), Arg_GetReal(args, 3));
}
ROUTINE(EmitterFalloff)
{
    UNUSED_ARGS;
    (void)result;
    Audio_EmitterSetFalloff(Arg_GetInt32(args, 0), Arg_GetReal(args, 1), Arg_GetReal(args, 2), Arg_GetReal(args, 3));
}
ROUTINE(EmitterGetGain)
{
    UNUSED_ARGS;
    SetReal(result, Audio_EmitterGetGain(Arg_GetInt32(args, 0)));
}
ROUTINE(EmitterGain)
{
    (void)result;
    const int32_t emitter = Arg_GetInt32(args, 0);
    const double gain = Arg_GetReal(args, 1);
    // The fade time is passed on as read; only an absent or undefined one is replaced, by 0.
    Audio_EmitterSetGain(emitter, gain, TimeArg(args, argc, 2));
}
ROUTINE(EmitterGetPitch)
{
    UNUSED_ARGS;
    SetReal(result, Audio_EmitterGetPitch(Arg_GetInt32(args, 0)));
}
ROUTINE(EmitterPitch)
{
    UNUSED_ARGS;
    (void)result;
    Audio_EmitterSetPitch(Arg_GetInt32(args, 0), Arg_GetReal(args, 1));
}
ROUTINE(EmitterGetListenerMask)
{
    UNUSED_ARGS;
    SetInt(result, int32_t(Audio_EmitterGetListenerMask(Arg_GetInt32(args, 0))));
}
ROUTINE(EmitterSetListenerMask)
{
    UNUSED_ARGS;
    (void)result;
    Audio_EmitterSetListenerMask(Arg_GetInt32(args, 0), Arg_GetUInt32(args, 1));
}

// ---- Buses and effects ----

// The argument as a struct of the kind, else the argument readers'
// incorrect-type error.
ZRObjectBase* StructArg(RValue* args, int i, int32_t kind, const char* expecting)
{
    const RValue& v = args[i];
    // The mask strips any extra bits from the kind before comparing. A negative kind accepts any
    // non-null object; otherwise the object's own kind must match exactly.
    if ((v.kind & KIND_MASK) == VALUE_OBJECT && v.obj && (kind < 0 || v.obj->objectKind == kind))
        return v.obj;
    // Positions are counted from 1 in the message, so index 1 is reported as argument 2. Callers
    // must test for the null returned after it.
    Error_Report("%s argument %d incorrect type (%s) expecting a %s", CurrentName(), i + 1, Value_KindName(&v),
                 expecting);
    return nullptr;
}

AudioBusStruct* BusArg(RValue* args, int i)
{
    // The downcast is sound because StructArg has already compared the object kind; its null
    // passes through as null.
    return static_cast<AudioBusStruct*>(StructArg(args, i, OBJECT_KIND_AUDIO_BUS, "Struct.AudioBus"));
}

void SetObject(RValue& result, ZRObjectBase* object)
{
    result.FreeValue();
    // A null object becomes undefined, so the script never holds an object value without an
    // object.
    if (object)
        result.FromObject(object);
    else
        result = RValue::Undefined();
}

ROUTINE(EmitterGetBus)
{
    UNUSED_ARGS;
    SetObject(result, Audio_EmitterGetBus(Arg_GetInt32(args, 0)));
}
ROUTINE(EmitterBus)
{
    UNUSED_ARGS;
    const int32_t emitter = Arg_GetInt32(args, 0);
    // With a wrong argument the emitter keeps its present bus. The result is undefined either way.
    if (AudioBusStruct* bus = BusArg(args, 1))
        Audio_EmitterSetBus(emitter, bus);
    SetUndefined(result);
}
ROUTINE(BusCreate)
{
    UNUSED_ARGS;
    SetObject(result, Audio_BusCreate());
}
ROUTINE(EffectCreate)
{
    if (argc < 1) {
        Error_Report("audio_effect_create requires at least 1 argument");
        return;
    }
    const int32_t type = Arg_GetInt32(args, 0);
    // An undefined init counts as none.
    ZRObjectBase* init = nullptr;
    if (argc >= 2 && args[1].kind != VALUE_UNDEFINED) {
        init = StructArg(args, 1, -1, "Struct");
        // The first call accepts any object, which would let buses and effects in as settings. For
        // those two the second call asks for a plain struct, a test they fail, so it reports the
        // type error and gives null.
        if (init && (init->objectKind == OBJECT_KIND_AUDIO_BUS || init->objectKind == OBJECT_KIND_AUDIO_EFFECT))
            init = StructArg(args, 1, OBJECT_KIND_STRUCT, "Struct");
        // Null here means a rejected argument, so nothing is created. A missing or undefined init
        // skips this block and reaches the call below as null.
        if (!init)
            return;
    }
    SetObject(result, Audio_EffectStructCreate(type, init));
}
ROUTINE(BusGetEmitters)
{
    UNUSED_ARGS;
    AudioBusStruct* bus = BusArg(args, 0);
    // The error is already reported; result is left as it was, not set to an empty array.
    if (!bus)
        return;
    const std::vector<int32_t> ids = Audio_BusGetEmitterIds(bus);
    result.FreeValue();
    Value_MakeArray(&result);
    for (int32_t id : ids) {
        const RValue item = RValue::Real(id);
        Value_ArrayPush(&result, &item);
    }
}
ROUTINE(BusClearEmitters)
{
    UNUSED_ARGS;
    if (AudioBusStruct* bus = BusArg(args, 0))
        Audio_BusClearEmitters(bus);
    SetUndefined(result);
}

#undef ROUTINE
#undef UNUSED_ARGS

// The entries are pulled in inside the unnamed namespace, where the F_ routines, local to this
// source, can be named directly.
constexpr BuiltinTableEntry kSoundFunctions[] = {
#include "Files/Function/Function_Sound.inc"
};
// Stops the build when an entry is added or dropped without changing the count here.
static_assert(std::size(kSoundFunctions) == 117);

}  // namespace

void Sound_RegisterFunctions() { Code_FunctionAddTable(kSoundFunctions, std::size(kSoundFunctions)); }

// Both the poster and the hooks must be in place before the front end posts an event or reaches a
// script buffer.
void FunctionSound_InstallEventPoster()
{
    Audio_SetEventPoster(PostAudioEvent);
    Audio_SetBufferHooks(&kBufferHooks);
}
