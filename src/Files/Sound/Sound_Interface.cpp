/*
 * Thin wrappers that take a front-end request past the guard and on to one or a few library calls.
 * The answer sits in a local variable that starts at a neutral value, so a failing library call
 * that writes nothing still gives a defined answer, usually the same one the guard returns on
 * refusal. Lists are read in two steps, first the count and then a fill call that is given no
 * size, so the two must stay next to each other. Compound answers are built only after the library
 * has succeeded, as a ds_map or an allocated array that the caller then holds. Apart from the
 * debug overlay's flags, the code keeps no changing state of its own.
 */
#include "Files/Sound/Sound_Interface.h"

#include "Files/Code/Code_DataStructures.h"
#include "Files/Option/Option_Main.h"
#include "Platform/MemoryManager.h"
#include "Files/Sound/Sound_Lifecycle.h"

namespace {

// Built from the same list that gives the AudioRefuse constants, so a row and its constant cannot
// disagree. The macro must be defined right before the include and undefined after it, because the
// header expands the list with another meaning; #name turns the function's name into the row's
// text.
const AudioRefusal kRefusals[] = {
#define AUDIO_REFUSAL(name, kind, value) {#name, kind, value},
#include "Files/Sound/Sound_Refusals.inc"
#undef AUDIO_REFUSAL
};

// One shared text for both a refusal and a missing name, with static storage, so the pointer stays
// valid after the function returns.
const char* const kUndefinedName = "<undefined>";

}  // namespace

// Count must not be null: it is written without a test.
const AudioRefusal* Audio_Refusals(size_t* count)
{
    *count = sizeof kRefusals / sizeof kRefusals[0];
    // Points at the static table itself, so the caller must not free it.
    return kRefusals;
}

// Clears the whole struct first, so a field not set by name below starts at zero instead of
// holding what the caller's memory had. Calling it on a used struct therefore drops the earlier
// request entirely.
void Audio_InitPlaySoundParams(AudioPlaySoundParams* params)
{
    *params = {};
    params->kind = 0;
    params->sound = -1;
    params->priority = 0;
    params->loop = false;
    params->gain = 1.0;
    // Negative means no offset was asked for; 0 would be a real position, the start of the sound.
    params->offset = -1.0;
    params->pitch = 1.0;
    // Only bit 0 is set, so the request names a single listener bit.
    params->listenerMask = 1;
    params->falloffFactor = 1.0f;
    params->emitter = -1;
}


// ---- Engine ----

bool Audio_EngineIsAvailable()
{
    // The refusal table holds doubles, so the comparison turns its number into the bool this
    // function returns.
    AUDIO_GUARD(Audio_EngineIsAvailable, AudioRefuse::Audio_EngineIsAvailable != 0);
    int32_t available = 0;
    Audio_CheckResult(ZRAL_EngineIsAvailable(&available));
    return available != 0;
}

void Audio_EngineSetDebugMode(bool on)
{
    // The guard's second argument is empty in functions that return nothing, which leaves it a
    // plain return.
    AUDIO_GUARD(Audio_EngineSetDebugMode, );
    // Set before the library is asked and whatever status it gives. The word is replaced, not
    // merged: switching off clears all overlay flags, and switching on leaves just the audio ones.
    // A refused call has returned already and leaves them as they were.
    DebugOverlay_Flags = on ? DEBUG_OVERLAY_AUDIO_FLAGS : 0u;
    Audio_CheckResult(ZRAL_EngineSetDebugMode(on ? 1 : 0));
}

void Audio_EngineSetNumVoices(int32_t count)
{
    AUDIO_GUARD(Audio_EngineSetNumVoices, );
    Audio_CheckResult(ZRAL_EngineSetNumVoices(count));
}

void Audio_EngineSetFalloffModel(int32_t model)
{
    AUDIO_GUARD(Audio_EngineSetFalloffModel, );
    Audio_CheckResult(ZRAL_EngineSetFalloffModel(model));
}

ZRAL_DebugSignal Audio_EngineAcquireDebugSignal()
{
    // Named before the guard because the guard needs a value to return, and the preprocessor would
    // read the commas of a braced list in its argument as separators.
    ZRAL_DebugSignal signal = {nullptr, 0, 0};
    AUDIO_GUARD(Audio_EngineAcquireDebugSignal, signal);
    // A failure answers with a fresh empty signal, so nothing the library may have half written
    // gets out.
    if (Audio_CheckResult(ZRAL_EngineAcquireDebugSignal(&signal)) != ZRAL_OK)
        return {nullptr, 0, 0};
    return signal;
}

void Audio_EngineReleaseDebugSignal()
{
    AUDIO_GUARD(Audio_EngineReleaseDebugSignal, );
    Audio_CheckResult(ZRAL_EngineReleaseDebugSignal());
}

// Asks for the number of sources, allocates that many records and lets the library fill them. The
// count is zeroed before the guard and set only at the end, so each path that returns null also
// leaves 0; with three sources the caller gets three records and a count of 3. Count must not be
// null.
ZRAL_SourceDebugInfo* Audio_EngineGetDebugInfo(int32_t* count)
{
    *count = 0;
    AUDIO_GUARD(Audio_EngineGetDebugInfo, nullptr);
    int32_t sources = 0;
    // The fill call below gets no size, so this number alone keeps it inside the array; nothing
    // that could add a source may come between the two.
    if (Audio_CheckResult(ZRAL_EngineGetNumSources(&sources)) != ZRAL_OK || sources <= 0)
        return nullptr;
    auto* records = static_cast<ZRAL_SourceDebugInfo*>(
        MemoryManager_Alloc(size_t(sources) * sizeof(ZRAL_SourceDebugInfo), __FILE__, __LINE__, true));
    if (!records)
        return nullptr;
    // The block has not been handed out yet, so it must be freed here or it would leak.
    if (Audio_CheckResult(ZRAL_EngineGetDebugInfo(records)) != ZRAL_OK) {
        MemoryManager_Free(records);
        return nullptr;
    }
    *count = sources;
    return records;
}

// Has no guard, so records obtained earlier can still be given back when the guard would refuse
// other calls. Null is accepted, which lets a caller pass on the result of
// Audio_EngineGetDebugInfo untested.
void AudioDebugInfo_Free(ZRAL_SourceDebugInfo* records)
{
    if (records)
        MemoryManager_Free(records);
}

double Audio_DbToLin(double db)
{
    AUDIO_GUARD(Audio_DbToLin, AudioRefuse::Audio_DbToLin);
    // Starts at the refusal value, so a library call that fails without writing gives the same
    // answer as a refusal.
    double gain = AudioRefuse::Audio_DbToLin;
    Audio_CheckResult(ZRAL_DbToLin(db, &gain));
    return gain;
}

double Audio_LinToDb(double gain)
{
    AUDIO_GUARD(Audio_LinToDb, AudioRefuse::Audio_LinToDb);
    double db = AudioRefuse::Audio_LinToDb;
    Audio_CheckResult(ZRAL_LinToDb(gain, &db));
    return db;
}

// ---- Sounds ----

bool Audio_SoundExists(int32_t id)
{
    AUDIO_GUARD(Audio_SoundExists, false);
    int32_t exists = 0;
    Audio_CheckResult(ZRAL_AudioExists(id, &exists));
    return exists != 0;
}

// The list's size is not the number of sounds. With five entries and three sounds, entries 0 to 2
// are overwritten while 3 and 4 keep their old values. A refusal, a failed count or a count of
// zero leaves the list untouched.
void Audio_SoundList(std::vector<int32_t>& list)
{
    AUDIO_GUARD(Audio_SoundList, );
    int32_t count = 0;
    if (Audio_CheckResult(ZRAL_AudioGetCount(&count)) != ZRAL_OK || count <= 0)
        return;
    if (list.size() < size_t(count))
        list.resize(size_t(count), 0);
    // Needs the resize above: the library writes through the bare pointer and is not told how long
    // the list is.
    Audio_CheckResult(ZRAL_AudioGetIds(list.data()));
}

int32_t Audio_Find(const char* name)
{
    AUDIO_GUARD(Audio_Find, int32_t(AudioRefuse::Audio_Find));
    int32_t index = -1;
    // The status is not passed to Audio_CheckResult, unlike in the functions around it, so looking
    // up an unknown name answers -1 without a report.
    if (ZRAL_AudioFind(name, &index) != ZRAL_OK)
        return -1;
    return index;
}

// Does not return null: a refusal, a failed call and a null name all end in the same placeholder
// text. A real name is the library's own pointer, passed on uncopied, so the caller must not free
// it.
const char* Audio_SoundGetName(int32_t id)
{
    AUDIO_GUARD(Audio_SoundGetName, kUndefinedName);
    const char* name = nullptr;
    Audio_CheckResult(ZRAL_AudioGetName(id, &name));
    return name ? name : kUndefinedName;
}

int32_t Audio_SoundGetType(int32_t id)
{
    AUDIO_GUARD(Audio_SoundGetType, int32_t(AudioRefuse::Audio_SoundGetType));
    // The table's double is cast here and in the guard alike; both must name the same constant for
    // refusal and failure to agree.
    int32_t type = int32_t(AudioRefuse::Audio_SoundGetType);
    Audio_CheckResult(ZRAL_AudioGetType(id, &type));
    return type;
}

double Audio_SoundGetDuration(int32_t id)
{
    AUDIO_GUARD(Audio_SoundGetDuration, AudioRefuse::Audio_SoundGetDuration);
    // The library writes a float, so the refusal value passes through float too. A whole number
    // such as -1 survives that exactly, while a fraction such as 0.1 would come back slightly
    // changed on failure but not on refusal.
    float seconds = float(AudioRefuse::Audio_SoundGetDuration);
    Audio_CheckResult(ZRAL_AudioGetDuration(id, &seconds));
    return seconds;
}

int32_t Audio_SoundGetGroupId(int32_t id)
{
    AUDIO_GUARD(Audio_SoundGetGroupId, int32_t(AudioRefuse::Audio_SoundGetGroupId));
    int32_t group = int32_t(AudioRefuse::Audio_SoundGetGroupId);
    Audio_CheckResult(ZRAL_AudioGetGroupId(id, &group));
    return group;
}

double Audio_SoundGetGain(int32_t id)
{
    AUDIO_GUARD(Audio_SoundGetGain, AudioRefuse::Audio_SoundGetGain);
    float gain = float(AudioRefuse::Audio_SoundGetGain);
    Audio_CheckResult(ZRAL_AudioGetGain(id, &gain));
    return gain;
}

double Audio_SoundGetPitch(int32_t id)
{
    AUDIO_GUARD(Audio_SoundGetPitch, AudioRefuse::Audio_SoundGetPitch);
    float pitch = float(AudioRefuse::Audio_SoundGetPitch);
    Audio_CheckResult(ZRAL_AudioGetPitch(id, &pitch));
    return pitch;
}

void Audio_SoundSetGain(int32_t id, double gain, int32_t milliseconds)
{
    AUDIO_GUARD(Audio_SoundSetGain, );
    // Narrowed to float for the library: a gain of 0.1 arrives as about 0.10000000149, so a value
    // read back should not be compared for equality with the double that was set.
    Audio_CheckResult(ZRAL_AudioSetGain(id, float(gain), milliseconds));
}

void Audio_SoundSetPitch(int32_t id, double pitch)
{
    AUDIO_GUARD(Audio_SoundSetPitch, );
    Audio_CheckResult(ZRAL_AudioSetPitch(id, float(pitch)));
}

void Audio_SoundSetPlaybackPosition(int32_t id, double seconds)
{
    AUDIO_GUARD(Audio_SoundSetPlaybackPosition, );
    // A float has 24 significant bits, so the position gets coarser as it grows: at 600 seconds
    // neighbouring values lie about 0.00006 seconds apart, near three samples at 48000 Hz.
    Audio_CheckResult(ZRAL_AudioSetPlaybackPosition(id, float(seconds)));
}

double Audio_SoundGetPlaybackPosition(int32_t id)
{
    AUDIO_GUARD(Audio_SoundGetPlaybackPosition, AudioRefuse::Audio_SoundGetPlaybackPosition);
    float seconds = float(AudioRefuse::Audio_SoundGetPlaybackPosition);
    Audio_CheckResult(ZRAL_AudioGetPlaybackPosition(id, &seconds));
    return seconds;
}

void Audio_LoopSetStart(int32_t id, double seconds)
{
    AUDIO_GUARD(Audio_LoopSetStart, );
    // Loop points stay doubles all the way, unlike the playback position, and so keep their
    // precision in long sounds.
    Audio_CheckResult(ZRAL_LoopSetStart(id, seconds));
}

void Audio_LoopSetEnd(int32_t id, double seconds)
{
    AUDIO_GUARD(Audio_LoopSetEnd, );
    Audio_CheckResult(ZRAL_LoopSetEnd(id, seconds));
}

void Audio_LoopSetState(int32_t id, bool loop)
{
    AUDIO_GUARD(Audio_LoopSetState, );
    Audio_CheckResult(ZRAL_LoopSetState(id, loop ? 1 : 0));
}

double Audio_LoopGetStart(int32_t id)
{
    AUDIO_GUARD(Audio_LoopGetStart, AudioRefuse::Audio_LoopGetStart);
    double seconds = AudioRefuse::Audio_LoopGetStart;
    Audio_CheckResult(ZRAL_LoopGetStart(id, &seconds));
    return seconds;
}

double Audio_LoopGetEnd(int32_t id)
{
    AUDIO_GUARD(Audio_LoopGetEnd, AudioRefuse::Audio_LoopGetEnd);
    double seconds = AudioRefuse::Audio_LoopGetEnd;
    Audio_CheckResult(ZRAL_LoopGetEnd(id, &seconds));
    return seconds;
}

bool Audio_LoopGetState(int32_t id)
{
    AUDIO_GUARD(Audio_LoopGetState, false);
    int32_t loop = 0;
    Audio_CheckResult(ZRAL_LoopGetState(id, &loop));
    return loop != 0;
}

void Audio_GroupStopAll(int32_t group)
{
    AUDIO_GUARD(Audio_GroupStopAll, );
    Audio_CheckResult(ZRAL_GroupStopAll(group));
}

std::vector<int32_t> Audio_GroupGetAssetIds(int32_t group)
{
    // Made before the guard so that the same empty list serves as the refusal value.
    std::vector<int32_t> ids;
    AUDIO_GUARD(Audio_GroupGetAssetIds, ids);
    int32_t count = 0;
    if (Audio_CheckResult(ZRAL_GroupGetNumAssets(group, &count)) != ZRAL_OK || count <= 0)
        return ids;
    // Sized before the fill, since the library writes straight into the vector's memory.
    ids.assign(size_t(count), 0);
    // Drops the zero-filled or partly written entries, because a zero left in the list would look
    // like a sound id.
    if (Audio_CheckResult(ZRAL_GroupGetAssetIds(group, ids.data())) != ZRAL_OK)
        ids.clear();
    return ids;
}

// ---- Voices ----

void Audio_SoundStop(int32_t id)
{
    AUDIO_GUARD(Audio_SoundStop, );
    Audio_CheckResult(ZRAL_AudioStop(id));
}

void Audio_SoundStopAll(bool immediate)
{
    AUDIO_GUARD(Audio_SoundStopAll, );
    Audio_CheckResult(ZRAL_AudioStopAll(immediate ? 1 : 0));
}

void Audio_SoundPause(int32_t id)
{
    AUDIO_GUARD(Audio_SoundPause, );
    Audio_CheckResult(ZRAL_AudioPause(id));
}

void Audio_SoundResume(int32_t id)
{
    AUDIO_GUARD(Audio_SoundResume, );
    Audio_CheckResult(ZRAL_AudioResume(id));
}

void Audio_SoundPauseAll()
{
    AUDIO_GUARD(Audio_SoundPauseAll, );
    Audio_CheckResult(ZRAL_AudioPauseAll());
}

void Audio_SoundResumeAll()
{
    AUDIO_GUARD(Audio_SoundResumeAll, );
    Audio_CheckResult(ZRAL_AudioResumeAll());
}

bool Audio_SoundIsPlaying(int32_t id)
{
    AUDIO_GUARD(Audio_SoundIsPlaying, false);
    int32_t playing = 0;
    Audio_CheckResult(ZRAL_AudioIsPlaying(id, &playing));
    return playing != 0;
}

bool Audio_SoundIsPaused(int32_t id)
{
    AUDIO_GUARD(Audio_SoundIsPaused, false);
    int32_t paused = 0;
    Audio_CheckResult(ZRAL_AudioIsPaused(id, &paused));
    return paused != 0;
}

void Audio_SoundSetListenerMask(int32_t id, uint32_t mask)
{
    AUDIO_GUARD(Audio_SoundSetListenerMask, );
    Audio_CheckResult(ZRAL_AudioSetListenerMask(id, mask));
}

// Answers 0, a mask with no listener, on refusal or when a failing call writes nothing; the
// emitter's version answers 1 in the same cases.
uint32_t Audio_SoundGetListenerMask(int32_t id)
{
    AUDIO_GUARD(Audio_SoundGetListenerMask, 0u);
    uint32_t mask = 0;
    Audio_CheckResult(ZRAL_AudioGetListenerMask(id, &mask));
    return mask;
}

int32_t Audio_SoundGetIdFromVoice(int32_t voiceId)
{
    AUDIO_GUARD(Audio_SoundGetIdFromVoice, int32_t(AudioRefuse::Audio_SoundGetIdFromVoice));
    int32_t sound = int32_t(AudioRefuse::Audio_SoundGetIdFromVoice);
    Audio_CheckResult(ZRAL_AudioGetIdFromVoice(voiceId, &sound));
    return sound;
}

// ---- Emitters ----

bool Audio_EmitterExists(int32_t emitter)
{
    AUDIO_GUARD(Audio_EmitterExists, false);
    int32_t exists = 0;
    Audio_CheckResult(ZRAL_EmitterExists(emitter, &exists));
    return exists != 0;
}

uint32_t Audio_EmitterGetListenerMask(int32_t emitter)
{
    AUDIO_GUARD(Audio_EmitterGetListenerMask, 1u);
    // Matches the guard's value and the default mask of a play request, so an unreadable emitter
    // still counts as set to the first listener bit.
    uint32_t mask = 1;
    Audio_CheckResult(ZRAL_EmitterGetListenerMask(emitter, &mask));
    return mask;
}

int32_t Audio_EmitterCreate()
{
    AUDIO_GUARD(Audio_EmitterCreate, int32_t(AudioRefuse::Audio_EmitterCreate));
    int32_t emitter = int32_t(AudioRefuse::Audio_EmitterCreate);
    Audio_CheckResult(ZRAL_EmitterCreate(&emitter));
    return emitter;
}

void Audio_EmitterFree(int32_t emitter)
{
    AUDIO_GUARD(Audio_EmitterFree, );
    Audio_CheckResult(ZRAL_EmitterFree(emitter));
}

double Audio_EmitterGetGain(int32_t emitter)
{
    AUDIO_GUARD(Audio_EmitterGetGain, AudioRefuse::Audio_EmitterGetGain);
    float gain = float(AudioRefuse::Audio_EmitterGetGain);
    Audio_CheckResult(ZRAL_EmitterGetGain(emitter, &gain));
    return gain;
}

double Audio_EmitterGetPitch(int32_t emitter)
{
    AUDIO_GUARD(Audio_EmitterGetPitch, AudioRefuse::Audio_EmitterGetPitch);
    float pitch = float(AudioRefuse::Audio_EmitterGetPitch);
    Audio_CheckResult(ZRAL_EmitterGetPitch(emitter, &pitch));
    return pitch;
}

// The struct around the array is what lets three floats be returned by value. It starts as zeros
// and so also serves as the refusal value; a caller cannot tell a failure from an emitter at the
// origin.
AudioTriple Audio_EmitterGetPosition(int32_t emitter)
{
    AudioTriple xyz = {{0, 0, 0}};
    AUDIO_GUARD(Audio_EmitterGetPosition, xyz);
    Audio_CheckResult(ZRAL_EmitterGetPosition(emitter, xyz.v));
    return xyz;
}

AudioTriple Audio_EmitterGetVelocity(int32_t emitter)
{
    AudioTriple xyz = {{0, 0, 0}};
    AUDIO_GUARD(Audio_EmitterGetVelocity, xyz);
    Audio_CheckResult(ZRAL_EmitterGetVelocity(emitter, xyz.v));
    return xyz;
}

void Audio_EmitterSetFalloff(int32_t emitter, double reference, double maximum, double factor)
{
    AUDIO_GUARD(Audio_EmitterSetFalloff, );
    Audio_CheckResult(ZRAL_EmitterSetFalloff(emitter, reference, maximum, factor));
}

void Audio_EmitterSetGain(int32_t emitter, double gain, int32_t milliseconds)
{
    AUDIO_GUARD(Audio_EmitterSetGain, );
    // Passed as a double, while Audio_SoundSetGain narrows its gain; reading it back through
    // Audio_EmitterGetGain still goes through a float.
    Audio_CheckResult(ZRAL_EmitterSetGain(emitter, gain, milliseconds));
}

void Audio_EmitterSetListenerMask(int32_t emitter, uint32_t mask)
{
    AUDIO_GUARD(Audio_EmitterSetListenerMask, );
    Audio_CheckResult(ZRAL_EmitterSetListenerMask(emitter, mask));
}

void Audio_EmitterSetPitch(int32_t emitter, double pitch)
{
    AUDIO_GUARD(Audio_EmitterSetPitch, );
    Audio_CheckResult(ZRAL_EmitterSetPitch(emitter, pitch));
}

void Audio_EmitterSetPosition(int32_t emitter, double x, double y, double z)
{
    AUDIO_GUARD(Audio_EmitterSetPosition, );
    Audio_CheckResult(ZRAL_EmitterSetPosition(emitter, x, y, z));
}

void Audio_EmitterSetVelocity(int32_t emitter, double x, double y, double z)
{
    AUDIO_GUARD(Audio_EmitterSetVelocity, );
    Audio_CheckResult(ZRAL_EmitterSetVelocity(emitter, x, y, z));
}

// Either pointer may be null when the caller does not need that number. A refusal returns before
// they are written, so the caller should give its variables starting values.
int32_t Audio_EngineGetNumEmitters(int32_t* lastIndex, int32_t* tableSize)
{
    AUDIO_GUARD(Audio_EngineGetNumEmitters, int32_t(AudioRefuse::Audio_EngineGetNumEmitters));
    // Describes an empty table, highest index -1 and size 0, which is what the caller receives if
    // the library fails without writing.
    int32_t last = -1, size = 0, active = 0;
    Audio_CheckResult(ZRAL_EngineGetNumEmitters(&last, &size, &active));
    if (lastIndex)
        *lastIndex = last;
    if (tableSize)
        *tableSize = size;
    return active;
}

// ---- Listener ----

void Audio_ListenerSetPosition(int32_t listener, double x, double y, double z)
{
    AUDIO_GUARD(Audio_ListenerSetPosition, );
    Audio_CheckResult(ZRAL_ListenerSetPosition(listener, x, y, z));
}

void Audio_ListenerSetVelocity(int32_t listener, double x, double y, double z)
{
    AUDIO_GUARD(Audio_ListenerSetVelocity, );
    Audio_CheckResult(ZRAL_ListenerSetVelocity(listener, x, y, z));
}

void Audio_ListenerSetOrientation(int32_t listener, double atX, double atY, double atZ, double upX, double upY,
                                  double upZ)
{
    AUDIO_GUARD(Audio_ListenerSetOrientation, );
    Audio_CheckResult(ZRAL_ListenerSetOrientation(listener, atX, atY, atZ, upX, upY, upZ));
}

// Turns the library's twelve floats into a map with named keys. The map is made only after the
// read has succeeded, so the -1 paths leave none behind; every successful call makes another one.
int32_t Audio_ListenerGetData(int32_t listener)
{
    AUDIO_GUARD(Audio_ListenerGetData, -1);
    float values[12] = {};
    if (Audio_CheckResult(ZRAL_ListenerGetData(listener, values)) != ZRAL_OK)
        return -1;
    // The order must match the library's array, since key and value are paired by index alone:
    // values[0] goes to "x" and values[7] to "lookat_y". Swapping two keys would mislabel the data
    // without any error.
    static const char* const kKeys[12] = {"x",        "y",        "z",        "vx",   "vy",   "vz",
                                          "lookat_x", "lookat_y", "lookat_z", "up_x", "up_y", "up_z"};
    const int32_t map = CreateDsMap(0, static_cast<const DsMapTriple*>(nullptr));
    for (int i = 0; i < 12; ++i)
        DsMap_AddReal(map, kKeys[i], double(values[i]));
    return map;
}

int32_t Audio_ListenerGetInfo(int32_t listener)
{
    AUDIO_GUARD(Audio_ListenerGetInfo, -1);
    ZRAL_ListenerInfo info = {};
    if (Audio_CheckResult(ZRAL_ListenerGetInfo(listener, &info)) != ZRAL_OK)
        return -1;
    const int32_t map = CreateDsMap(0, static_cast<const DsMapTriple*>(nullptr));
    // A listener without a name still gets the key, with an empty text, so scripts can read it
    // without testing for it.
    DsMap_AddString(map, "name", info.name ? info.name : "");
    // A double holds any 32-bit mask exactly: all bits set gives 4294967295, where a float would
    // round to 4294967296.
    DsMap_AddReal(map, "mask", double(info.mask));
    DsMap_AddReal(map, "index", double(info.index));
    return map;
}

int32_t Audio_ListenerGetCount()
{
    AUDIO_GUARD(Audio_ListenerGetCount, 0);
    int32_t count = 0;
    Audio_CheckResult(ZRAL_ListenerGetCount(&count));
    return count;
}

uint32_t Audio_ListenerGetGlobalMask()
{
    AUDIO_GUARD(Audio_ListenerGetGlobalMask, 0u);
    uint32_t mask = 0;
    Audio_CheckResult(ZRAL_ListenerGetGlobalMask(&mask));
    return mask;
}

void Audio_ListenerSetGlobalMask(uint32_t mask)
{
    AUDIO_GUARD(Audio_ListenerSetGlobalMask, );
    Audio_CheckResult(ZRAL_ListenerSetGlobalMask(mask));
}

void Audio_ListenerSetGain(int32_t listener, double gain)
{
    AUDIO_GUARD(Audio_ListenerSetGain, );
    Audio_CheckResult(ZRAL_ListenerSetGain(listener, float(gain)));
}

double Audio_ListenerGetGain(int32_t listener)
{
    AUDIO_GUARD(Audio_ListenerGetGain, 0.0);
    // This starting value and the guard's are written out separately instead of coming from
    // AudioRefuse, so a change to one needs the same change to the other.
    float gain = 0;
    Audio_CheckResult(ZRAL_ListenerGetGain(listener, &gain));
    return gain;
}

// ---- Sync groups ----

int32_t Audio_SyncGroupCreate(bool loop)
{
    AUDIO_GUARD(Audio_SyncGroupCreate, -1);
    // Remains -1 if the library makes no group, so the caller has one value to test for both
    // refusal and failure.
    int32_t group = -1;
    Audio_CheckResult(ZRAL_SyncGroupCreate(loop ? 1 : 0, &group));
    return group;
}

void Audio_SyncGroupFree(int32_t group)
{
    AUDIO_GUARD(Audio_SyncGroupFree, );
    Audio_CheckResult(ZRAL_SyncGroupFree(group));
}

int32_t Audio_SyncGroupAddSound(int32_t group, int32_t sound)
{
    AUDIO_GUARD(Audio_SyncGroupAddSound, -1);
    int32_t track = -1;
    Audio_CheckResult(ZRAL_SyncGroupAddSound(group, sound, &track));
    return track;
}

void Audio_SyncGroupPlay(int32_t group)
{
    AUDIO_GUARD(Audio_SyncGroupPlay, );
    Audio_CheckResult(ZRAL_SyncGroupPlay(group));
}

void Audio_SyncGroupPause(int32_t group)
{
    AUDIO_GUARD(Audio_SyncGroupPause, );
    Audio_CheckResult(ZRAL_SyncGroupPause(group));
}

void Audio_SyncGroupResume(int32_t group)
{
    AUDIO_GUARD(Audio_SyncGroupResume, );
    Audio_CheckResult(ZRAL_SyncGroupResume(group));
}

void Audio_SyncGroupStop(int32_t group)
{
    AUDIO_GUARD(Audio_SyncGroupStop, );
    Audio_CheckResult(ZRAL_SyncGroupStop(group));
}

double Audio_SyncGroupGetPlaybackPosition(int32_t group)
{
    AUDIO_GUARD(Audio_SyncGroupGetPlaybackPosition, 0.0);
    // Zero is also the position of a group at its start; Audio_SyncGroupIsPlaying helps to tell
    // the cases apart.
    float seconds = 0;
    Audio_CheckResult(ZRAL_SyncGroupGetPlaybackPosition(group, &seconds));
    return seconds;
}

bool Audio_SyncGroupIsPlaying(int32_t group)
{
    AUDIO_GUARD(Audio_SyncGroupIsPlaying, false);
    int32_t playing = 0;
    Audio_CheckResult(ZRAL_SyncGroupIsPlaying(group, &playing));
    return playing != 0;
}

bool Audio_SyncGroupIsPaused(int32_t group)
{
    AUDIO_GUARD(Audio_SyncGroupIsPaused, false);
    int32_t paused = 0;
    Audio_CheckResult(ZRAL_SyncGroupIsPaused(group, &paused));
    return paused != 0;
}

// ---- Capture inputs ----

int32_t Audio_InputGetCount()
{
    AUDIO_GUARD(Audio_InputGetCount, 0);
    int32_t count = 0;
    Audio_CheckResult(ZRAL_InputGetCount(&count));
    return count;
}

// Only the name comes from the library, and reading it doubles as the test that the device exists:
// a failure returns before a map is made.
int32_t Audio_InputGetInfo(int32_t device)
{
    AUDIO_GUARD(Audio_InputGetInfo, -1);
    const char* name = nullptr;
    if (Audio_CheckResult(ZRAL_InputGetName(device, &name)) != ZRAL_OK)
        return -1;
    const int32_t map = CreateDsMap(0, static_cast<const DsMapTriple*>(nullptr));
    DsMap_AddString(map, "name", name ? name : "");
    DsMap_AddReal(map, "index", double(device));
    // This and the next two values are fixed and the same for each device. In the codes used for
    // buffer sounds they read as buffer_s16, 16000 samples a second and mono, so one second of
    // such data takes 16000 * 2 = 32000 bytes.
    DsMap_AddReal(map, "data_format", 4);
    DsMap_AddReal(map, "sample_rate", 16000);
    DsMap_AddReal(map, "channels", 0);
    return map;
}

int32_t Audio_InputStart(int32_t device)
{
    AUDIO_GUARD(Audio_InputStart, -1);
    // The handle returned here, not the device number, is what Audio_InputStop takes.
    int32_t handle = -1;
    Audio_CheckResult(ZRAL_InputStart(device, &handle));
    return handle;
}

int32_t Audio_InputStop(int32_t handle)
{
    AUDIO_GUARD(Audio_InputStop, -1);
    // Folds every failing status into -1, the guard's value too, so the caller learns that the
    // stop failed but not why; the status itself goes to Audio_CheckResult.
    return Audio_CheckResult(ZRAL_InputStop(handle)) == ZRAL_OK ? 0 : -1;
}
