/*
 * Holds the state of the library's single listener and carries out the C calls for listeners,
 * audio groups and sync groups. The position, velocity and orientation setters store values that
 * Update later sends to the current context, whereas a gain is sent from SetGain itself. The C
 * calls check their arguments, find their object through the listener pointer, AudioGroup_Get or
 * the engine, and turn a failed lookup into a status with an error text. Results go out through
 * pointers once the checks have passed. Sync group calls need a created engine, and listener
 * setters need ZRAL_Init to have run.
 */
#include "ZRAL/src/Audio_Listener.h"

#include "ZRAL/src/AudioEmitter.h"
#include "ZRAL/src/AudioEngine.h"
#include "ZRAL/src/Audio_Asset.h"
#include "ZRAL/src/Audio_Internal.h"
#include "ZRAL/src/Audio_Noise.h"
#include "ZRAL/src/SyncGroup.h"
#include "ZRAL/src/ZROpenAL/ALCcontext.h"

AudioListener* g_AudioListener = nullptr;

// Stores the position without touching the context. ZRAL_Init sets the start position this way,
// and the next ZRAL_Tick sends it on through Update.
void AudioListener::SetPosition(float x, float y, float z)
{
    m_position[0] = x, m_position[1] = y, m_position[2] = z;
    m_dirty = true;
}

void AudioListener::SetVelocity(float x, float y, float z)
{
    m_velocity[0] = x, m_velocity[1] = y, m_velocity[2] = z;
    m_dirty = true;
}

// Look-at and up are stored as given: they are neither normalised nor checked for being at right
// angles.
void AudioListener::SetOrientation(float atX, float atY, float atZ, float upX, float upY, float upZ)
{
    m_lookAt[0] = atX, m_lookAt[1] = atY, m_lookAt[2] = atZ;
    m_up[0] = upX, m_up[1] = upY, m_up[2] = upZ;
    m_dirty = true;
}

// The value is kept as well as sent, because Gain() answers from the member without asking the
// context. No range is applied here; ZRAL_ListenerSetGain raises negative values to 0 before it
// calls this.
void AudioListener::SetGain(float gain)
{
    m_gain = gain;
    Listener_SetGain(AL_GAIN, gain);
    ZRAL_CHECK_AL("Setting listener gain", "SetGain");
}

void AudioListener::Update()
{
    // Without a current context there is nothing to send to. Returning here leaves the dirty flag
    // set, and the stored values wait for a later tick.
    if (!ALCcontext_Current())
        return;
    Listener_Set3f(AL_POSITION, m_position[0], m_position[1], m_position[2]);
    ZRAL_CHECK_AL("Setting listener position", "Update");
    Listener_Set3f(AL_VELOCITY, m_velocity[0], m_velocity[1], m_velocity[2]);
    ZRAL_CHECK_AL("Setting listener velocity", "Update");
    // OpenAL takes the orientation as one array of six floats, look-at first and then up, so the
    // two vectors are joined before the call.
    const float orientation[6] = {m_lookAt[0], m_lookAt[1], m_lookAt[2], m_up[0], m_up[1], m_up[2]};
    Listener_Setfv(AL_ORIENTATION, orientation);
    ZRAL_CHECK_AL("Setting listener orientation", "Update");
    m_dirty = false;
}

// Writes 12 floats in groups of three: position from 0, velocity from 3, look-at from 6 and up
// from 9. For i = 1 the y parts land in 4 slots: 1, 4, 7 and 10.
void AudioListener::GetData(float* values) const
{
    for (int i = 0; i < 3; ++i) {
        values[i] = m_position[i];
        values[3 + i] = m_velocity[i];
        values[6 + i] = m_lookAt[i];
        values[9 + i] = m_up[i];
    }
}

namespace {

const char* const kNull = "A given parameter was nullptr\n";
const char* const kNoListenerObject = "Audio listener has not been initialised\n";
const char* const kNoListener = "Index did not map to an existing audio listener\n";
const char* const kNoGroup = "Index did not map to an existing audio group\n";
const char* const kNoSyncGroup = "Index did not map to an existing audio sync group\n";
const char* const kNoEngine = "Audio engine is in an uninitialised state\n";

// These helpers tie each message to its status code. The text is passed as an argument to "%s", so
// a percent sign in a message would not be read as a format.
ZRAL_Status Null() { return ZRAL_Fail(ZRAL_NULL_ARGUMENT, "%s", kNull); }
ZRAL_Status NoListenerObject() { return ZRAL_Fail(ZRAL_UNINITIALISED, "%s", kNoListenerObject); }
ZRAL_Status NoListener() { return ZRAL_Fail(ZRAL_NO_SUCH_INDEX, "%s", kNoListener); }
ZRAL_Status NoGroup() { return ZRAL_Fail(ZRAL_NO_SUCH_INDEX, "%s", kNoGroup); }
ZRAL_Status NoSyncGroup() { return ZRAL_Fail(ZRAL_NO_SUCH_INDEX, "%s", kNoSyncGroup); }
ZRAL_Status NoEngine() { return ZRAL_Fail(ZRAL_UNINITIALISED, "%s", kNoEngine); }

// The listener for a setter, or the failing status.
ZRAL_Status Listener(int32_t index, AudioListener** out)
{
    // The missing listener is reported ahead of a bad index, so before ZRAL_Init even index 5
    // gives ZRAL_UNINITIALISED. On failure *out keeps its old value.
    if (!g_AudioListener)
        return NoListenerObject();
    if (index != 0)
        return NoListener();
    *out = g_AudioListener;
    return ZRAL_OK;
}

// The sync group, or the failing status (engine first).
ZRAL_Status Sync(int32_t id, SyncGroup** out)
{
    // Sync groups are looked up in the engine, so its existence has to be settled before the id
    // can mean anything.
    if (!AudioEngine_Get())
        return NoEngine();
    SyncGroup* group = AudioEngine_GetSyncGroup(id);
    if (!group)
        return NoSyncGroup();
    *out = group;
    return ZRAL_OK;
}

}  // namespace

// ---- Listener ----

ZRAL_Status ZRAL_ListenerGetCount(int32_t* count)
{
    // The count is a constant: it is 1 even while g_AudioListener is null.
    if (!count)
        return Null();
    *count = 1;
    return ZRAL_OK;
}

// Answers from constants and so works before ZRAL_Init. The mask is the listener's bit: index 0
// gives 1u << 0 = 1.
ZRAL_Status ZRAL_ListenerGetInfo(int32_t index, ZRAL_ListenerInfo* info)
{
    if (index != 0)
        return NoListener();
    if (!info)
        return Null();
    *info = {"default", 1u << index, index};
    return ZRAL_OK;
}

// The caller's array must have room for the 12 floats that AudioListener::GetData writes; no size
// is passed, so it cannot be checked.
ZRAL_Status ZRAL_ListenerGetData(int32_t index, float* values)
{
    if (!values)
        return Null();
    if (!g_AudioListener)
        return NoListenerObject();
    if (index != 0)
        return NoListener();
    g_AudioListener->GetData(values);
    return ZRAL_OK;
}

ZRAL_Status ZRAL_ListenerGetGain(int32_t index, float* gain)
{
    if (!gain)
        return Null();
    AudioListener* listener = nullptr;
    if (ZRAL_Status status = Listener(index, &listener))
        return status;
    *gain = listener->Gain();
    return ZRAL_OK;
}

ZRAL_Status ZRAL_ListenerSetGain(int32_t index, float gain)
{
    AudioListener* listener = nullptr;
    if (ZRAL_Status status = Listener(index, &listener))
        return status;
    // A negative gain is raised to silence: -0.5 becomes 0. There is no upper limit here.
    listener->SetGain(gain < 0 ? 0.0f : gain);
    return ZRAL_OK;
}

ZRAL_Status ZRAL_ListenerSetPosition(int32_t index, double x, double y, double z)
{
    AudioListener* listener = nullptr;
    if (ZRAL_Status status = Listener(index, &listener))
        return status;
    // The C interface takes doubles, but the listener stores floats, so large coordinates lose
    // precision in this step.
    listener->SetPosition(float(x), float(y), float(z));
    return ZRAL_OK;
}

ZRAL_Status ZRAL_ListenerSetVelocity(int32_t index, double x, double y, double z)
{
    AudioListener* listener = nullptr;
    if (ZRAL_Status status = Listener(index, &listener))
        return status;
    listener->SetVelocity(float(x), float(y), float(z));
    return ZRAL_OK;
}

ZRAL_Status ZRAL_ListenerSetOrientation(int32_t index, double atX, double atY, double atZ, double upX, double upY,
                                        double upZ)
{
    AudioListener* listener = nullptr;
    if (ZRAL_Status status = Listener(index, &listener))
        return status;
    listener->SetOrientation(float(atX), float(atY), float(atZ), float(upX), float(upY), float(upZ));
    return ZRAL_OK;
}

ZRAL_Status ZRAL_ListenerGetGlobalMask(uint32_t* mask)
{
    if (!mask)
        return Null();
    *mask = uint32_t(g_ZRALListenerMask);
    return ZRAL_OK;
}

ZRAL_Status ZRAL_ListenerSetGlobalMask(uint32_t mask)
{
    // The mask is kept as a signed integer; the casts here and in the getter keep the bit pattern,
    // so bit 31 survives the round trip. ZRAL_Quit and ZRAL_ResetState put the mask back to 1.
    g_ZRALListenerMask = int32_t(mask);
    return ZRAL_OK;
}

// ---- Audio groups ----

ZRAL_Status ZRAL_GroupGetCount(int32_t* count)
{
    if (!count)
        return Null();
    *count = int32_t(AudioGroup_Count());
    return ZRAL_OK;
}

ZRAL_Status ZRAL_GroupGetState(int32_t id, int32_t* state)
{
    if (!state)
        return Null();
    AudioGroup* group = AudioGroup_Get(id);
    if (!group)
        return NoGroup();
    *state = group->state;
    return ZRAL_OK;
}

// An unknown group gives an empty string and ZRAL_OK, unlike ZRAL_GroupGetState, which fails. The
// pointer belongs to the group, so callers must copy the text if they need it after the group is
// changed or deleted.
ZRAL_Status ZRAL_GroupGetName(int32_t id, const char** name)
{
    if (!name)
        return Null();
    AudioGroup* group = AudioGroup_Get(id);
    *name = group ? group->name.c_str() : "";
    return ZRAL_OK;
}

ZRAL_Status ZRAL_GroupGetFileName(int32_t id, const char** name)
{
    if (!name)
        return Null();
    AudioGroup* group = AudioGroup_Get(id);
    *name = group ? group->fileName.c_str() : "";
    return ZRAL_OK;
}

// Reads the ramp's present value, so during a fade the result lies on the way to the target.
ZRAL_Status ZRAL_GroupGetGain(int32_t id, float* gain)
{
    if (!gain)
        return Null();
    AudioGroup* group = AudioGroup_Get(id);
    if (!group)
        return NoGroup();
    *gain = group->gain.Current();
    return ZRAL_OK;
}

ZRAL_Status ZRAL_GroupSetGain(int32_t id, float gain, int32_t milliseconds)
{
    AudioGroup* group = AudioGroup_Get(id);
    if (!group)
        return NoGroup();
    AudioGroup_SetGain(group, gain, milliseconds);
    return ZRAL_OK;
}

ZRAL_Status ZRAL_GroupGetLoadProgress(int32_t id, double* percent)
{
    if (!percent)
        return Null();
    *percent = AudioGroup_LoadProgress(id);
    return ZRAL_OK;
}

ZRAL_Status ZRAL_GroupLoad(int32_t id, const void* data)
{
    if (!AudioGroup_Load(id, data))
        return ZRAL_Fail(ZRAL_NOT_ALLOWED, "Failed to load audio group\n");
    return ZRAL_OK;
}

ZRAL_Status ZRAL_GroupUnload(int32_t id)
{
    if (!AudioGroup_Unload(id))
        return ZRAL_Fail(ZRAL_NOT_ALLOWED, "Failed to unload audio group\n");
    return ZRAL_OK;
}

ZRAL_Status ZRAL_GroupPopLoadedEvent(int32_t* id)
{
    if (!id)
        return Null();
    const int32_t group = AudioGroup_PopLoaded();
    // A negative id means no group is waiting. *id is then left untouched, and a caller can go on
    // popping until it gets ZRAL_NOTHING_PENDING.
    if (group < 0)
        return ZRAL_NOTHING_PENDING;
    *id = group;
    return ZRAL_OK;
}

ZRAL_Status ZRAL_GroupPopDataToFree(void** data)
{
    if (!data)
        return Null();
    // The const is cast away below because the block is handed back for the caller to free.
    const void* block = AudioGroup_PopDataToFree();
    if (!block)
        return ZRAL_NOTHING_PENDING;
    *data = const_cast<void*>(block);
    return ZRAL_OK;
}

// ---- Sync groups ----

ZRAL_Status ZRAL_SyncGroupCreate(int32_t loop, int32_t* id)
{
    if (!id)
        return Null();
    if (!AudioEngine_Get())
        return NoEngine();
    *id = AudioEngine_CreateSyncGroup(loop);
    return ZRAL_OK;
}

ZRAL_Status ZRAL_SyncGroupFree(int32_t id)
{
    if (!AudioEngine_Get())
        return NoEngine();
    if (!AudioEngine_FreeSyncGroup(id))
        return NoSyncGroup();
    return ZRAL_OK;
}

ZRAL_Status ZRAL_SyncGroupAddSound(int32_t id, int32_t sound, int32_t* track)
{
    if (!track)
        return Null();
    if (!AudioEngine_Get())
        return NoEngine();
    // A voice id is refused before the lookup, since a track is made from a sound and not from a
    // playing instance.
    AudioAsset* asset = Audio_IsVoiceId(sound) ? nullptr : Audio_GetAsset(sound);
    if (!asset)
        return ZRAL_Fail(ZRAL_NO_SUCH_INDEX, "Index did not map to an existing audio asset\n");
    // The loaded check applies where the asset's group exists; an asset whose group id finds no
    // group passes.
    if (AudioGroup_Get(asset->groupId) && !AudioGroup_IsLoaded(asset->groupId))
        return ZRAL_Fail(ZRAL_NOT_ALLOWED, "Audio group for asset has not been loaded\n");
    SyncGroup* group = AudioEngine_GetSyncGroup(id);
    if (!group)
        return NoSyncGroup();
    // Tracks are added at the end, so the new track's index is the count minus one: the third
    // sound gives 3 - 1 = 2.
    group->AddTrack(sound);
    *track = int32_t(group->TrackCount()) - 1;
    return ZRAL_OK;
}

ZRAL_Status ZRAL_SyncGroupGetPlaybackPosition(int32_t id, float* seconds)
{
    if (!seconds)
        return Null();
    SyncGroup* group = nullptr;
    if (ZRAL_Status status = Sync(id, &group))
        return status;
    *seconds = group->GetPlaybackPosition();
    return ZRAL_OK;
}

// A paused group still counts as playing, so for such a group this and ZRAL_SyncGroupIsPaused both
// answer 1. Callers who want audible playback have to ask both.
ZRAL_Status ZRAL_SyncGroupIsPlaying(int32_t id, int32_t* playing)
{
    if (!playing)
        return Null();
    SyncGroup* group = nullptr;
    if (ZRAL_Status status = Sync(id, &group))
        return status;
    *playing = group->State() == SYNC_GROUP_PLAYING || group->State() == SYNC_GROUP_PAUSED;
    return ZRAL_OK;
}

ZRAL_Status ZRAL_SyncGroupIsPaused(int32_t id, int32_t* paused)
{
    if (!paused)
        return Null();
    SyncGroup* group = nullptr;
    if (ZRAL_Status status = Sync(id, &group))
        return status;
    *paused = group->State() == SYNC_GROUP_PAUSED;
    return ZRAL_OK;
}

// Defines a whole C function that finds the group and calls one method without arguments. A failed
// lookup returns its status before the method is reached.
#define SYNC_GROUP_CALL(call, method)          \
    ZRAL_Status call(int32_t id)               \
    {                                          \
        SyncGroup* group = nullptr;            \
        if (ZRAL_Status status = Sync(id, &group)) \
            return status;                     \
        group->method();                       \
        return ZRAL_OK;                        \
    }
SYNC_GROUP_CALL(ZRAL_SyncGroupPlay, Play)
SYNC_GROUP_CALL(ZRAL_SyncGroupPause, Pause)
SYNC_GROUP_CALL(ZRAL_SyncGroupResume, Resume)
SYNC_GROUP_CALL(ZRAL_SyncGroupStop, Stop)
#undef SYNC_GROUP_CALL
