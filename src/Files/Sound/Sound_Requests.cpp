// Front-end functions with work of their own around the library call: play
// requests, buffer sounds and queues over script buffers, streams and the
// verified-file set, and audio group files.
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "Files/Base/Base_Console.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_Value.h"
#include "Files/Code/Code_ValueConvert.h"
#include "Files/IO/IO_LoadSave.h"
#include "Files/Sound/Sound_Interface.h"
#include "Files/Sound/Sound_Lifecycle.h"
#include "Platform/MemoryManager.h"

namespace {

// The smallest positive normal double, the lower limit for pitch in a play request.
constexpr double kSmallestNormal = 2.2250738585072014e-308;

// Ids of sounds whose file has been found, so Audio_SoundPlay looks on disk only the first time.
// Ids leave the set when a stream is freed or audio shuts down.
std::unordered_set<int32_t> s_verified;

// Group files the library holds, freed when it gives them back.
std::unordered_set<void*> s_heldGroupData;

// A group file that has been read but not yet handed to the library. The entry owns data until the
// library accepts it or it is freed. Only entries in state 2 are processed.
struct PendingGroupLoad {
    PendingGroupLoad* next;
    std::string fileName;
    int32_t state;
    uint8_t* data;
    uint32_t size;
    int32_t group;
};
PendingGroupLoad* s_pending = nullptr;

// All hooks are null until Audio_SetBufferHooks fills them, so each is tested before it is called.
// Without find, each buffer id counts as invalid.
AudioBufferHooks s_hooks = {};

bool FindBuffer(int32_t id, AudioScriptBuffer* out) { return s_hooks.find && s_hooks.find(id, out); }

// Callers run FormatSupported first, so only types 1 and 4 arrive here, giving 1 and 2 bytes.
int32_t BytesPerSample(int32_t type) { return type == 1 ? 1 : 2; }
bool RateSupported(int32_t rate) { return rate >= 8000 && rate <= 48000; }
bool ChannelsSupported(int32_t channels) { return channels >= 0 && channels <= 2; }
bool FormatSupported(int32_t type) { return type == 1 || type == 4; }

const RValue* Member(ZRObjectBase* object, const char* key)
{
    RValue* value = object->FindSlotByName(key);
    // A member that exists but is unset counts as absent, so the caller keeps its default.
    return value && value->kind != VALUE_UNSET ? value : nullptr;
}

double Real(const RValue* value) { return value->kind == VALUE_REAL ? value->real : Value_ToReal(value); }

// Copied with memcpy because the offset need not be a multiple of 4. The caller must have checked
// that 4 bytes lie there.
uint32_t ReadWord(const uint8_t* data, uint64_t offset)
{
    uint32_t word = 0;
    std::memcpy(&word, data + offset, 4);
    return word;
}

// A group file is used only when its header, its offset table and every
// entry it names lie inside it.
bool GroupFileIsSound(const PendingGroupLoad& load, uint32_t* tag, uint32_t* chunkSize)
{
    // Sizes are held in 64 bits so that the sums below cannot wrap. The tag is at byte 8, the
    // chunk size at 12, the entry count at 16 and the offset table from 20. tag and chunkSize are
    // filled in even when the file is refused, because the caller prints them.
    const uint64_t size = load.size;
    *tag = size >= 12 ? ReadWord(load.data, 8) : 0;
    *chunkSize = size >= 16 ? ReadWord(load.data, 12) : 0;
    if (size < 20 || *chunkSize == 0 || std::memcmp(tag, "AUDO", 4) != 0)
        return false;
    const uint64_t count = ReadWord(load.data, 16);
    // With 3 entries the table ends at byte 32, so a file of 31 bytes is refused. A count of 0
    // passes with just the 20 header bytes.
    if (20 + count * 4 > size)
        return false;
    for (uint64_t i = 0; i < count; ++i) {
        const uint64_t offset = ReadWord(load.data, 20 + i * 4);
        if (offset == 0)
            continue;
        // The first half must come first: it proves that the length word can be read before the
        // second half reads it. An entry at 40 with length 100 needs a file of at least 144 bytes.
        if (offset + 4 > size || offset + 4 + ReadWord(load.data, offset) > size)
            return false;
    }
    return true;
}

void ClearAssetData(int32_t group, uint32_t count)
{
    // Statuses are ignored here, since the caller has already reported why the load was refused.
    for (uint32_t i = 0; i < count; ++i)
        ZRAL_GroupSetAssetData(group, int32_t(i), nullptr);
}

}  // namespace

// Null clears all hooks, which puts the buffer functions back to their state before start-up.
void Audio_SetBufferHooks(const AudioBufferHooks* hooks) { s_hooks = hooks ? *hooks : AudioBufferHooks{}; }

// ---- Play requests ----

void AudioPlaySoundParams_FromStruct(AudioPlaySoundParams* params, ZRObjectBase* object)
{
    // Defaults go in first, so a null object or an absent member leaves them in place.
    Audio_InitPlaySoundParams(params);
    if (!object)
        return;
    if (const RValue* v = Member(object, "sound"))
        params->sound = Value_ToInt32(v);
    if (const RValue* v = Member(object, "priority"))
        params->priority = Real(v);
    if (const RValue* v = Member(object, "loop"))
        params->loop = Value_ToBool(v);
    if (const RValue* v = Member(object, "gain")) {
        const double gain = Real(v);
        params->gain = gain < 0 ? 0.0 : gain;
    }
    if (const RValue* v = Member(object, "offset")) {
        const double offset = Real(v);
        // Exactly -1 is kept as a value of its own; other negative offsets become 0, so -0.5 gives
        // 0.
        params->offset = offset != -1.0 && offset < 0 ? 0.0 : offset;
    }
    if (const RValue* v = Member(object, "pitch")) {
        const double pitch = Real(v);
        // Zero and negative pitches are raised to the limit. A NaN is too, since the comparison is
        // false for it.
        params->pitch = pitch > kSmallestNormal ? pitch : kSmallestNormal;
    }
    if (const RValue* v = Member(object, "emitter")) {
        // An emitter wins over a position: when both are given, the position struct is not read.
        params->kind = 2;
        params->emitter = Value_ToInt32(v);
        // The play request takes over the emitter's listener mask; for an unknown emitter the
        // default mask stays.
        if (Audio_EmitterExists(params->emitter))
            params->listenerMask = Audio_EmitterGetListenerMask(params->emitter);
    } else if (const RValue* v = Member(object, "position"); v && v->kind == VALUE_OBJECT && v->obj) {
        params->kind = 1;
        ZRObjectBase* position = v->obj;
        // The pointers and the keys below run in parallel, so a new entry needs the same index in
        // both arrays and a larger loop bound. Keys absent from the struct leave their defaults.
        float* fields[] = {&params->x, &params->y, &params->z, &params->falloffReference, &params->falloffMaximum,
                           &params->falloffFactor};
        const char* keys[] = {"x", "y", "z", "falloff_ref", "falloff_max", "falloff_fac"};
        for (int i = 0; i < 6; ++i)
            if (const RValue* p = Member(position, keys[i]))
                *fields[i] = float(Real(p));
    }
    // Read last, so an explicit mask replaces the one taken from the emitter.
    if (const RValue* v = Member(object, "listener_mask"))
        params->listenerMask = uint32_t(Value_ToInt32(v));
}

int32_t Audio_SoundPlay(const AudioPlaySoundParams* params)
{
    AUDIO_GUARD(Audio_SoundPlay, int32_t(AudioRefuse::Audio_SoundPlay));
    const char* path = nullptr;
    Audio_CheckResult(ZRAL_AudioGetFileName(params->sound, &path));
    // A null path means there is no file to look for. For the rest, only a successful lookup is
    // remembered, so a file that was not found is looked for again on the next play.
    if (path && !s_verified.count(params->sound)) {
        if (!LoadSave_BundleFileExists(path)) {
            Audio_ReportError("Failed to find streamed sound with path '%s'\n", path);
            return -1;
        }
        s_verified.insert(params->sound);
    }
    // Stays -1 when the library gives no voice, which is also the result for a file not found.
    int32_t voice = -1;
    Audio_CheckResult(ZRAL_AudioPlay(params, &voice));
    return voice;
}

// ---- Buffer sounds and queues ----

int32_t Audio_BufferSoundCreate(int32_t buffer, int32_t type, int32_t rate, int32_t offset, int32_t length,
                                int32_t channels)
{
    AUDIO_GUARD(Audio_BufferSoundCreate, int32_t(AudioRefuse::Audio_BufferSoundCreate));
    AudioScriptBuffer b = {};
    // The checks run in a fixed order and the first to fail decides the message. Nothing is
    // created or counted before all have passed.
    if (!FindBuffer(buffer, &b)) {
        Audio_ReportError("audio_create_buffer_sound: invalid buffer id: %d\n", buffer);
        return -1;
    }
    if (b.grow) {
        Audio_ReportError("audio_create_buffer_sound: unsupported buffer type (buffer_grow)\n");
        return -1;
    }
    if (b.usedSize == 0) {
        Audio_ReportError("audio_create_buffer_sound: buffer with index %d is empty\n", buffer);
        return -1;
    }
    if (!FormatSupported(type)) {
        Audio_ReportError("audio_create_buffer_sound: unsupported format (use buffer_u8 or buffer_s16)\n");
        return -1;
    }
    if (!RateSupported(rate)) {
        Audio_ReportError(
            "audio_create_buffer_sound: unsupported sample rate (use a value between 8kHz and 48kHz)\n");
        return -1;
    }
    if (offset < 0) {
        Audio_ReportError("audio_create_buffer_sound: offset cannot be a negative value\n");
        return -1;
    }
    // In 64 bits: a large offset plus a length must not wrap past the check.
    if (int64_t(offset) + int64_t(length) > int64_t(b.usedSize)) {
        Audio_ReportError(
            "audio_create_buffer_sound: not enough data in buffer to create sound with offset %d length %d\n",
            offset, length);
        return -1;
    }
    if (!ChannelsSupported(channels)) {
        Audio_ReportError("audio_create_buffer_sound: channels should be audio_mono, audio_stereo, or audio_3d\n");
        return -1;
    }
    if (length <= 0) {
        Audio_ReportError("audio_create_buffer_sound: length must be greater than zero\n");
        return -1;
    }
    int32_t sound = -1;
    Audio_CheckResult(
        ZRAL_BufferSoundCreate(b.data, buffer, BytesPerSample(type), rate, offset, length, channels, &sound));
    if (sound == -1)
        return -1;
    // The use is counted only once the sound exists, so refused calls leave the buffer's count
    // alone. Audio_BufferSoundFree drops it again.
    if (s_hooks.addUse)
        s_hooks.addUse(buffer);
    return sound;
}

bool Audio_BufferSoundFree(int32_t sound)
{
    AUDIO_GUARD(Audio_BufferSoundFree, false);
    int32_t buffer = -1;
    // The library hands back the id of the buffer behind the sound. If it stays -1, nothing was
    // freed and no use is dropped.
    Audio_CheckResult(ZRAL_BufferSoundFree(sound, &buffer));
    if (buffer == -1)
        return false;
    if (s_hooks.dropUse)
        s_hooks.dropUse(buffer);
    return true;
}

int32_t Audio_QueueCreate(int32_t type, int32_t rate, int32_t channels, int32_t postEvents)
{
    AUDIO_GUARD(Audio_QueueCreate, int32_t(AudioRefuse::Audio_QueueCreate));
    if (!ChannelsSupported(channels)) {
        Audio_ReportError("audio_create_play_queue: channels should be audio_mono, audio_stereo, or audio_3d\n");
        return -1;
    }
    if (!RateSupported(rate)) {
        Audio_ReportError("audio_create_play_queue: unsupported sample rate (use a value between 8kHz and 48kHz)\n");
        return -1;
    }
    if (!FormatSupported(type)) {
        Audio_ReportError("audio_create_play_queue: unsupported format (use buffer_u8 or buffer_s16)\n");
        return -1;
    }
    int32_t queue = -1;
    // The type is passed on as bytes per sample, 1 or 2, and not as the script's type number.
    Audio_CheckResult(ZRAL_QueueCreate(BytesPerSample(type), rate, channels, postEvents, &queue));
    return queue;
}

int32_t Audio_QueueBuffer(int32_t queue, int32_t buffer, int32_t offset, int32_t length)
{
    AUDIO_GUARD(Audio_QueueBuffer, int32_t(AudioRefuse::Audio_QueueBuffer));
    AudioScriptBuffer b = {};
    if (!FindBuffer(buffer, &b)) {
        Audio_ReportError("audio_queue_sound: invalid buffer id: %d\n", buffer);
        return -1;
    }
    if (b.grow) {
        Audio_ReportError("audio_queue_sound: unsupported buffer type (buffer_grow)\n");
        return -1;
    }
    if (b.usedSize == 0) {
        Audio_ReportError("audio_queue_sound: buffer with index %d is empty\n", buffer);
        return -1;
    }
    if (offset < 0) {
        Audio_ReportError("audio_queue_sound: offset cannot be a negative value\n");
        return -1;
    }
    // Added in 64 bits: offset 2147483647 plus length 10 would wrap to a negative number in 32
    // bits and pass.
    if (int64_t(offset) + int64_t(length) > int64_t(b.usedSize)) {
        Audio_ReportError("audio_queue_sound: not enough data in buffer to queue sound with offset %d and length %d\n",
                          offset, length);
        return -1;
    }
    if (length <= 0) {
        Audio_ReportError("audio_queue_sound: length must be greater than zero\n");
        return -1;
    }
    int32_t voice = -1;
    Audio_CheckResult(ZRAL_QueueBuffer(queue, b.data, buffer, offset, length, &voice));
    if (voice == -1)
        return -1;
    // Each accepted call adds one use, so a buffer queued twice holds two.
    // Audio_GenerateQueueEvents drops one for each event that names the buffer.
    if (s_hooks.addUse)
        s_hooks.addUse(buffer);
    return voice;
}

int32_t Audio_QueueGetNumBuffers(int32_t queue)
{
    AUDIO_GUARD(Audio_QueueGetNumBuffers, 0);
    int32_t count = 0;
    Audio_CheckResult(ZRAL_QueueGetNumBuffers(queue, &count));
    return count;
}

bool Audio_QueueFree(int32_t queue)
{
    AUDIO_GUARD(Audio_QueueFree, false);
    if (Audio_CheckResult(ZRAL_QueueFree(queue)) != ZRAL_OK)
        return false;
    // Collects the events at once, so that buffers given back by the freed queue lose their uses
    // without waiting for another call.
    Audio_GenerateQueueEvents();
    return true;
}

void Audio_GenerateQueueEvents()
{
    AUDIO_GUARD(Audio_GenerateQueueEvents, );
    int32_t count = 0;
    Audio_CheckResult(ZRAL_QueueGetNumEvents(&count));
    if (count <= 0)
        return;
    // Sized from the count just fetched, as ZRAL_QueueGetEvents is given only the array. It is
    // freed below whether or not the fetch succeeds.
    auto* events = static_cast<ZRAL_QueueBufferEvent*>(
        MemoryManager_Alloc(sizeof(ZRAL_QueueBufferEvent) * size_t(count), __FILE__, __LINE__, true));
    if (Audio_CheckResult(ZRAL_QueueGetEvents(events)) == ZRAL_OK) {
        for (int32_t i = 0; i < count; ++i) {
            const ZRAL_QueueBufferEvent& e = events[i];
            AudioScriptBuffer b = {};
            // The script may have deleted the buffer by now. Its use is then not dropped, but the
            // event is still posted. For a live buffer the drop comes before the event.
            if (FindBuffer(e.bufferId, &b) && s_hooks.dropUse)
                s_hooks.dropUse(e.bufferId);
            const AudioEventField fields[] = {{"queue_id", nullptr, double(e.queueId)},
                                              {"buffer_id", nullptr, double(e.bufferId)},
                                              {"queue_shutdown", nullptr, e.queueShutdown ? 1.0 : 0.0}};
            Audio_PostEvent(kAudioEventQueueBuffer, fields, 3);
        }
    }
    MemoryManager_Free(events);
}

// ---- Streams ----

int32_t Audio_StreamCreate(const char* name)
{
    AUDIO_GUARD(Audio_StreamCreate, int32_t(AudioRefuse::Audio_StreamCreate));
    char path[1024] = {};
    if (!name)
        name = "";
    // The save area is searched before the bundle, so a saved file hides a bundled one of the same
    // name.
    if (LoadSave_SaveFileExists(name)) {
        LoadSave_SaveFileName(path, int32_t(sizeof path), name);
    } else if (LoadSave_BundleFileExists(name)) {
        LoadSave_BundleFileName(path, int32_t(sizeof path), name);
    } else {
        Audio_ReportError("audio_create_stream: could not find file '%s'\n", name);
        return -1;
    }
    int32_t stream = -1;
    // The file has just been found, so Audio_SoundPlay can skip its check. That check looks only
    // in the bundle, while this path may come from the save area.
    if (Audio_CheckResult(ZRAL_StreamCreate(path, 1, &stream)) == ZRAL_OK)
        s_verified.insert(stream);
    return stream;
}

int32_t Audio_StreamFree(int32_t stream)
{
    AUDIO_GUARD(Audio_StreamFree, int32_t(AudioRefuse::Audio_StreamFree));
    if (Audio_CheckResult(ZRAL_StreamFree(stream)) != ZRAL_OK)
        return -1;
    // Forgotten so that a later sound with the same id has its file looked for again.
    s_verified.erase(stream);
    return 1;
}

bool Audio_StreamIsVerified(int32_t id) { return s_verified.count(id) != 0; }

// ---- Audio groups ----

bool Audio_GroupLoad(int32_t group)
{
    AUDIO_GUARD(Audio_GroupLoad, false);
    int32_t count = 0;
    Audio_CheckResult(ZRAL_GroupGetCount(&count));
    // Group 0 is refused because its data comes from the game file through Audio_LoadAUDOChunk.
    if (group <= 0 || group >= count)
        return false;
    int32_t state = 0;
    if (Audio_CheckResult(ZRAL_GroupGetState(group, &state)) != ZRAL_OK)
        return false;
    // Only a group in state 0 may load. This keeps a second call from reading the file again and
    // replacing data still in use.
    if (state != 0) {
        const char* name = nullptr;
        // The raw status is tested without a report, since the name only serves the message below.
        if (ZRAL_GroupGetName(group, &name) != ZRAL_OK || !name)
            name = "";
        const char* what = state == 1 ? "currently loading"
                           : state == 2 ? "already loaded"
                           : state == 3 ? "currently unloading"
                                        : "in an unknown state";
        g_DebugOutputConsole.Output("audio_group_load() -> Group '%s' is %s\n", name, what);
        return false;
    }
    const char* fileName = nullptr;
    Audio_CheckResult(ZRAL_GroupGetFileName(group, &fileName));
    if (!fileName)
        fileName = "";
    uint32_t size = 0;
    void* data = LoadSave_ReadBundleFile(fileName, &size);
    if (!data) {
        g_OutputConsole.Output("Failed to load %s\n", fileName);
        return false;
    }
    // Ownership of data passes to the pending list here, so this function must not free it.
    Audio_AddPendingGroupLoad(group, fileName, data, size);
    Audio_ProcessPendingGroupLoads();
    // True means that the file was read and passed on. A format error or a refusal by the library
    // is reported while the list is processed and does not change this result.
    return true;
}

void Audio_AddPendingGroupLoad(int32_t group, const char* fileName, void* data, uint32_t size)
{
    // The new entry goes to the front and takes over data. It starts in state 2, ready for the
    // next Audio_ProcessPendingGroupLoads.
    s_pending = new PendingGroupLoad{s_pending, fileName ? fileName : "", 2, static_cast<uint8_t*>(data), size, group};
}

void Audio_ProcessPendingGroupLoads()
{
    // Points at the link that leads to the current entry, so the first entry and later ones are
    // unlinked by the same assignment. After a removal, link stays where it is and already leads
    // to the next entry.
    PendingGroupLoad** link = &s_pending;
    while (PendingGroupLoad* load = *link) {
        if (load->state != 2) {
            link = &load->next;
            continue;
        }
        uint32_t tag = 0, chunkSize = 0;
        if (GroupFileIsSound(*load, &tag, &chunkSize)) {
            const uint32_t count = ReadWord(load->data, 16);
            for (uint32_t i = 0; i < count; ++i) {
                const uint32_t offset = ReadWord(load->data, 20 + uint64_t(i) * 4);
                // An offset of 0 clears that sound's data. The others point into the loaded block,
                // so the block must outlive the group's use of it.
                Audio_CheckResult(ZRAL_GroupSetAssetData(load->group, int32_t(i), offset ? load->data + offset : nullptr));
            }
            if (Audio_CheckResult(ZRAL_GroupLoad(load->group, load->data)) == ZRAL_OK) {
                // From here the block stays allocated until the library returns it or audio shuts
                // down; both happen in Audio_FreeGroupData.
                s_heldGroupData.insert(load->data);
            } else {
                // Refused: the library took nothing, so its sounds must not keep pointers into the block.
                ClearAssetData(load->group, count);
                MemoryManager_Free(load->data);
            }
        } else {
            // Nothing has been passed to the library yet, so the block can simply be freed.
            g_OutputConsole.Output("Format error loading %s, id=%08x, size=%08x\n", load->fileName.c_str(), tag,
                                   chunkSize);
            MemoryManager_Free(load->data);
        }
        *link = load->next;
        delete load;
    }
}

void Audio_FreeGroupData(bool all)
{
    if (Audio_GetState() == AUDIO_RUNNING) {
        void* block = nullptr;
        // Takes blocks the library has finished with until it reports that none is pending, a
        // status Audio_CheckResult passes over silently.
        while (Audio_CheckResult(ZRAL_GroupPopDataToFree(&block)) == ZRAL_OK) {
            // Only a block still in the set is freed, and erasing it first means that it cannot be
            // freed a second time.
            if (s_heldGroupData.erase(block))
                MemoryManager_Free(block);
        }
    }
    // Without all, the blocks still in use and the pending loads stay. Audio_Quit passes true to
    // release both.
    if (!all)
        return;
    for (void* block : s_heldGroupData)
        MemoryManager_Free(block);
    s_heldGroupData.clear();
    while (PendingGroupLoad* load = s_pending) {
        // The head moves on before the entry is deleted, because next is read from the entry
        // itself.
        s_pending = load->next;
        MemoryManager_Free(load->data);
        delete load;
    }
}

bool Audio_GroupUnload(int32_t group)
{
    AUDIO_GUARD(Audio_GroupUnload, false);
    // Only asks for the unload. The file's memory is released later, when Audio_FreeGroupData gets
    // the block back from the library.
    return Audio_CheckResult(ZRAL_GroupUnload(group)) == ZRAL_OK;
}

bool Audio_GroupIsLoaded(int32_t group)
{
    AUDIO_GUARD(Audio_GroupIsLoaded, false);
    int32_t state = 0;
    if (Audio_CheckResult(ZRAL_GroupGetState(group, &state)) != ZRAL_OK)
        return false;
    // State 2 is the loaded state; loading (1) and unloading (3) both answer false.
    return state == 2;
}

double Audio_GroupGetLoadProgress(int32_t group)
{
    AUDIO_GUARD(Audio_GroupGetLoadProgress, 0.0);
    double progress = 0;
    Audio_CheckResult(ZRAL_GroupGetLoadProgress(group, &progress));
    return progress;
}

const char* Audio_GroupGetName(int32_t group)
{
    AUDIO_GUARD(Audio_GroupGetName, "<undefined>");
    const char* name = nullptr;
    Audio_CheckResult(ZRAL_GroupGetName(group, &name));
    // A group without a name gives the same text as a refused call, so the result is never null.
    return name ? name : "<undefined>";
}

void Audio_GroupSetGain(int32_t group, double gain, int32_t milliseconds)
{
    AUDIO_GUARD(Audio_GroupSetGain, );
    Audio_CheckResult(ZRAL_GroupSetGain(group, float(gain), milliseconds));
}

double Audio_GroupGetGain(int32_t group)
{
    AUDIO_GUARD(Audio_GroupGetGain, 0.0);
    float gain = 0;
    Audio_CheckResult(ZRAL_GroupGetGain(group, &gain));
    return gain;
}

// ---- Recorded data ----

void Audio_TickInputs()
{
    AUDIO_GUARD(Audio_TickInputs, );
    int32_t count = 0;
    if (Audio_CheckResult(ZRAL_InputGetNumActive(&count)) != ZRAL_OK || count <= 0)
        return;
    // The handles of the capturing inputs: with one stopped, handles 0 to
    // count - 1 would name a stopped one and miss the last.
    std::vector<int32_t> handles(size_t(count), -1);
    if (Audio_CheckResult(ZRAL_InputGetActiveHandles(handles.data())) != ZRAL_OK)
        return;
    for (int32_t handle : handles) {
        int32_t size = 0;
        // An input without new data is skipped, so no empty buffer is made for it.
        if (Audio_CheckResult(ZRAL_InputGetAvailable(handle, &size)) != ZRAL_OK || size <= 0)
            continue;
        uint8_t* data = nullptr;
        const int32_t buffer = s_hooks.createRecording ? s_hooks.createRecording(size, &data) : -1;
        // Without a buffer the whole pass ends, and the inputs that follow are not read in this
        // call.
        if (buffer < 0 || !data)
            return;
        if (Audio_CheckResult(ZRAL_InputRead(handle, data, size)) != ZRAL_OK) {
            g_DebugOutputConsole.Output("Error: Failed to fetch data for audio input handle %d\n", handle);
            // The buffer was made for this read alone and no event has named it, so it is given
            // back here before the pass ends.
            if (s_hooks.free)
                s_hooks.free(buffer);
            return;
        }
        // Set before the event goes out, so a handler finds the buffer's used size equal to
        // data_len.
        if (s_hooks.setUsedSize)
            s_hooks.setUsedSize(buffer, uint32_t(size));
        const AudioEventField fields[] = {{"buffer_id", nullptr, double(buffer)},
                                          {"channel_index", nullptr, double(handle)},
                                          {"data_len", nullptr, double(size)}};
        // The buffer goes along with the event. With no hook to take it, it is freed at once,
        // since no script would learn its id.
        if (s_hooks.postWithBuffer)
            s_hooks.postWithBuffer(kAudioEventRecording, fields, 3, buffer);
        else if (s_hooks.free)
            s_hooks.free(buffer);
    }
}

// Called by Audio_Quit: the ids belong to the library run that has ended, and a new run may give
// them to other sounds.
void Audio_ClearVerifiedStreams() { s_verified.clear(); }
