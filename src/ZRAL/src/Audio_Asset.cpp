// The asset tables, the name list and map, the asset calls of the C
// interface, preparing an asset's data, and the audio group table.
#include "ZRAL/src/Audio_Asset.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <limits>
#include <mutex>
#include <unordered_map>

#include "ZRAL/src/AudioEngine.h"
#include "ZRAL/src/AudioFileService.h"
#include "ZRAL/src/Audio_Internal.h"
#include "ZRAL/src/Audio_Noise.h"
#include "ZRAL/src/CompressedAudioStream.h"
#include "ZRAL/src/DecoderManager.h"
#include "ZRAL/src/ZROpenAL/AL.h"
#include "ZRAL/src/ZROpenAL/ALCcontext.h"

namespace {

// An asset id is a table number times 100000 plus a position in that table: s_assets is table 0,
// then s_bufferSounds, s_queues and s_streams. Deleted entries stay as null, so the ids of later
// assets never shift.
std::vector<AudioAsset*> s_assets;
std::vector<AudioAsset*> s_bufferSounds;
std::vector<AudioAsset*> s_queues;
std::vector<AudioAsset*> s_streams;
// Parallel to s_assets only; the other three tables have no names.
std::vector<std::string> s_names;
std::unordered_map<std::string, int32_t> s_nameMap;
std::vector<AudioGroup*> s_groups;
// Ids of groups that have reached the loaded state, oldest first, until AudioGroup_PopLoaded takes
// them.
std::deque<int32_t> s_loadedGroups;
// Data blocks the engine has finished with. They are only handed back through
// AudioGroup_PopDataToFree, never freed here.
std::deque<const void*> s_groupDataToFree;

// The array is indexed by the state value, so its order must match the AUDIO_GROUP_ constants.
const char* GroupStateName(int32_t state)
{
    static const char* const kNames[] = {"Unloaded", "Loading...", "Loaded", "Unloading..."};
    return state >= 0 && state <= 3 ? kNames[state] : "Unknown";
}

// Frees the buffers of the group's assets and offers its data block back.
void Group_ReleaseData(AudioGroup* group)
{
    for (int32_t index : group->assets)
        if (AudioAsset* asset = Audio_GetAsset(index))
            Audio_FreeALBuffer(asset);
    // A null block is not queued, because AudioGroup_PopDataToFree uses null to say that the queue
    // is empty.
    if (group->data)
        s_groupDataToFree.push_back(group->data);
    // Clearing the pointer keeps the destructor from releasing the same block a second time.
    group->data = nullptr;
}

// The loader thread prepares the assets the group had when its load began
// (taken on the main thread, so the tables may grow meanwhile).
void Group_LoaderMain(void* argument)
{
    auto* group = static_cast<AudioGroup*>(argument);
    const size_t count = group->loading.size();
    for (size_t i = 0; i < count; ++i) {
        Audio_Prepare(group->loading[i]);
        // A whole percentage rounded down: with three assets it goes 33, 66, 100. The loop does
        // not run for a count of 0, so the division is always valid.
        group->progress.store(int32_t((i + 1) * 100 / count));
    }
    // Stored last, since AudioGroup_UpdateAll takes this flag to mean that every asset in the list
    // has been prepared.
    group->done.store(true);
}

// Blocks until the loader thread has ended, then resets the flag. It serves both ends of a load:
// before a new thread starts and when the group becomes loaded.
void Group_JoinLoader(AudioGroup* group)
{
    if (group->loader) {
        ZRAL_ThreadJoin(group->loader);
        group->loader = nullptr;
    }
    // Reset even when there was no thread to join, so that the next load cannot see the flag of
    // the previous one.
    group->done.store(false);
}

const char* const kNull = "A given parameter was nullptr\n";
const char* const kNoAsset = "Index did not map to an existing audio asset\n";
const char* const kNoVoice = "Index did not map to an existing sound instance\n";
const char* const kVoiceWithoutAsset = "Sound instance did not map to a valid audio asset\n";
const char* const kUninitialised = "Audio engine is in an uninitialised state\n";

// These helpers return the status that ZRAL_Fail gives, so a caller can report an error and leave
// in one statement.
ZRAL_Status Null() { return ZRAL_Fail(ZRAL_NULL_ARGUMENT, "%s", kNull); }
ZRAL_Status NoAsset() { return ZRAL_Fail(ZRAL_NO_SUCH_INDEX, "%s", kNoAsset); }
ZRAL_Status NoVoice() { return ZRAL_Fail(ZRAL_NO_SUCH_VOICE, "%s", kNoVoice); }
ZRAL_Status VoiceWithoutAsset() { return ZRAL_Fail(ZRAL_FAILED, "%s", kVoiceWithoutAsset); }

// File info reads still waiting for their host open, by asset; a deleted
// asset's reads are cancelled. The host may complete an open on any thread.
struct AssetInfoRequest {
    // Null once the asset has been deleted. Read and written only under s_infoLock.
    AudioAsset* asset;
};
// Guards the request list, the asset pointer in each request and the info fields that
// AssetInfo_Done writes.
std::mutex s_infoLock;
std::vector<AssetInfoRequest*> s_infoRequests;

// Completion callback of a file info read, and the one place where a request is deleted. The lock
// is held to the end, so DeleteAsset, which takes the same lock first, cannot free the asset while
// its fields are being written.
void AssetInfo_Done(void* context, const StreamInfo* info)
{
    auto* request = static_cast<AssetInfoRequest*>(context);
    std::lock_guard<std::mutex> hold(s_infoLock);
    // Leaves the list before it is deleted, so that DeleteAsset never walks over a freed request.
    s_infoRequests.erase(std::remove(s_infoRequests.begin(), s_infoRequests.end(), request), s_infoRequests.end());
    // A null info leaves the asset's earlier values in place; a null asset means the read was
    // cancelled.
    if (request->asset && info) {
        request->asset->duration = info->duration;
        request->asset->sampleRate = info->sampleRate;
        request->asset->channels = info->channels;
    }
    delete request;
}

// Cancels pending reads, then frees the buffer and the asset. The lock is released before the AL
// calls, as it is needed only while requests are being detached. Null is accepted, so tables with
// emptied slots can be passed through.
void DeleteAsset(AudioAsset* asset)
{
    if (!asset)
        return;
    {
        std::lock_guard<std::mutex> hold(s_infoLock);
        // No early exit: the same asset can have more than one read waiting.
        for (AssetInfoRequest* request : s_infoRequests)
            if (request->asset == asset)
                request->asset = nullptr;
    }
    Audio_FreeALBuffer(asset);
    asset->queueVoice = nullptr;
    delete asset;  // the ramp leaves the running list with it
}

void DeleteTable(std::vector<AudioAsset*>& table)
{
    for (AudioAsset* asset : table)
        DeleteAsset(asset);
    table.clear();
}

// Each comparison adds 0 or 1, so null slots count for nothing, and placeholders only when they
// are not to be skipped.
int32_t CountTable(const std::vector<AudioAsset*>& table, bool skipPlaceholders)
{
    int32_t count = 0;
    for (const AudioAsset* asset : table)
        count += asset && !(skipPlaceholders && asset->placeholder);
    return count;
}

// Asset or voice: the asset a call is about, with the voice when it was one.
// Answers the failure status, or 0 with *asset set.
ZRAL_Status Resolve(int32_t id, AudioAsset** asset, AudioNoise** voice)
{
    *voice = nullptr;
    if (Audio_IsVoiceId(id)) {
        *voice = Audio_FindVoice(id);
        if (!*voice)
            return NoVoice();
        *asset = Audio_GetAsset((*voice)->soundId);
        // Here *voice can be set while the call still fails: the voice exists but its sound has
        // been deleted.
        return *asset ? ZRAL_OK : VoiceWithoutAsset();
    }
    *asset = Audio_GetAsset(id);
    return *asset ? ZRAL_OK : NoAsset();
}

}  // namespace

// ---- Tables ----

std::vector<AudioAsset*>& Audio_AssetTable(int32_t table)
{
    // The case numbers are the table numbers used in asset ids; any other value gives s_assets.
    switch (table) {
    case 1: return s_bufferSounds;
    case 2: return s_queues;
    case 3: return s_streams;
    default: return s_assets;
    }
}

// Splits an id into table and position: 200005 / 100000 is 2, which picks s_queues, and the
// remainder 5 is the slot, provided the id lies below ZRAL_VOICE_BASE. Negative ids, ids from
// ZRAL_VOICE_BASE up, positions past the end and emptied slots all give null, so callers need no
// range check of their own.
AudioAsset* Audio_GetAsset(int32_t id)
{
    if (id < 0 || id >= ZRAL_VOICE_BASE)
        return nullptr;
    const std::vector<AudioAsset*>* table = &s_assets;
    switch (id / 100000) {
    case 1: table = &s_bufferSounds; break;
    case 2: table = &s_queues; break;
    case 3: table = &s_streams; break;
    default: break;
    }
    size_t index = size_t(id % 100000);
    return index < table->size() ? (*table)[index] : nullptr;
}

void Audio_FreeAsset(int32_t id)
{
    if (id < 0 || id >= ZRAL_VOICE_BASE)
        return;
    // Listed in table number order, so that the quotient can index the array directly.
    std::vector<AudioAsset*>* tables[] = {&s_assets, &s_bufferSounds, &s_queues, &s_streams};
    std::vector<AudioAsset*>& table = *tables[id / 100000 <= 3 ? id / 100000 : 0];
    size_t index = size_t(id % 100000);
    if (index < table.size()) {
        DeleteAsset(table[index]);
        // The slot is emptied, not erased: erasing would renumber the assets behind it and break
        // ids held by callers, voices and groups.
        table[index] = nullptr;
    }
}

// Loader threads work on raw asset pointers, so they must have ended before this runs;
// AudioGroup_JoinLoaders does that. Groups keep only indexes, which simply resolve to null
// afterwards.
void Audio_DeleteAssets()
{
    DeleteTable(s_assets);
    DeleteTable(s_bufferSounds);
    DeleteTable(s_queues);
    DeleteTable(s_streams);
    s_names.clear();
    s_nameMap.clear();
}

// ---- Preparing data ----

void Audio_Prepare(AudioAsset* asset)
{
    // Streamed assets are read from their file and have nothing to prepare. An asset without an
    // attached image is skipped without an error.
    if (!asset || !asset->dataImage || asset->streamed)
        return;
    uint32_t length = 0;
    // The image starts with its payload length in four bytes, in the machine's own byte order.
    // Copying them avoids any demand on the image's alignment.
    std::memcpy(&length, asset->dataImage, 4);
    const uint8_t* bytes = asset->dataImage + 4;
    // Tested before the compressed flag because this kind holds compressed data too, but ends up
    // as an ordinary buffer of decoded samples.
    if (asset->decodeOnLoad) {
        asset->compressedData = bytes;
        asset->compressedSize = length;
        asset->alBuffer = Audio_DecodeMemoryStream(asset);
        if (asset->alBuffer > 0) {
            // Audio_DecodeMemoryStream does not free the decoded samples when it succeeds; this
            // marks them as belonging to the buffer.
            zralBufferOwnData(asset->alBuffer);
            ZRAL_CHECK_AL("Flagging buffer", "Prepare");
        }
        return;
    }
    if (asset->compressed) {
        // Only pointers into the image are kept and no AL buffer is made, so the image must stay
        // valid as long as the asset is in use.
        asset->compressedData = bytes;
        asset->compressedSize = length;
        Audio_ReadSoundInfo(asset);
        return;
    }
    int32_t buffer = ALbuffer_CreateFromWAV(bytes, int64_t(length));
    // Both signs of failure are checked: a buffer may have been created and an error raised as
    // well, in which case it is deleted again.
    if (buffer <= 0 || AL_TakeError() != AL_NO_ERROR) {
        ZRAL_Log(ZRAL_LOG_ERROR, "Error: Failed to create AL buffer from file image\n");
        if (buffer > 0)
            zralDeleteBuffers(1, &buffer);
        return;
    }
    // The old buffer goes only after the new one has been created, so a failed attempt leaves the
    // asset as it was.
    if (asset->alBuffer > 0 && zralIsBuffer(asset->alBuffer))
        zralDeleteBuffers(1, &asset->alBuffer);
    asset->alBuffer = buffer;
}

// Decodes the whole compressed image into a new buffer and answers its name, or 0 on failure.
// Every failure path deletes the name it generated.
int32_t Audio_DecodeMemoryStream(AudioAsset* asset)
{
    ZRAL_Log(ZRAL_LOG_INFO, "Decoding %s...\n", asset->name.c_str());
    int32_t buffer = 0;
    zralGenBuffers(1, &buffer);
    ZRAL_CHECK_AL("Generating buffer", "DecodeMemoryStream");
    DecodedSound sound;
    // Without a buffer name the decoder is not called at all.
    if (buffer <= 0 || !Vorbis_DecodeMemoryImage(asset->compressedData, asset->compressedSize, &sound)) {
        if (buffer > 0)
            zralDeleteBuffers(1, &buffer);
        return 0;
    }
    zralBufferData(buffer, sound.format, sound.data, sound.bytes, sound.frequency);
    // If the buffer rejects the samples, nothing else refers to the decoded block, so it is freed
    // here along with the name.
    if (ZRAL_CHECK_AL("Buffering data", "DecodeMemoryStream") != AL_NO_ERROR) {
        zralDeleteBuffers(1, &buffer);
        ZRAL_FreeBlock(sound.data);
        return 0;
    }
    return buffer;
}

// Fills in duration, sample rate and channels. Data in memory is read before the call returns; a
// streamed file is read through a request, and its values arrive later in AssetInfo_Done.
void Audio_ReadSoundInfo(AudioAsset* asset)
{
    if (!asset->streamed) {
        StreamInfo info;
        // If reading fails, the asset keeps the values it had, such as the duration from its
        // descriptor.
        if (asset->compressed && Vorbis_ReadInfoFromMemory(asset->compressedData, asset->compressedSize, &info)) {
            asset->duration = info.duration;
            asset->sampleRate = info.sampleRate;
            asset->channels = info.channels;
        }
        return;
    }
    auto* request = new AssetInfoRequest{asset};
    {
        // The request is listed before the read starts, because the callback may come at once. The
        // lock is dropped first, because AssetInfo_Done takes the same mutex and would deadlock if
        // called from inside the read.
        std::lock_guard<std::mutex> hold(s_infoLock);
        s_infoRequests.push_back(request);
    }
    if (asset->compressed)
        Vorbis_ReadInfoFromFile(asset->fileName.c_str(), AssetInfo_Done, request);
    else
        Wav_ReadInfoFromFile(asset->fileName.c_str(), AssetInfo_Done, request);
}

void Audio_ReadStreamedInfos()
{
    for (AudioAsset* asset : s_assets)
        if (asset && asset->streamed && !asset->fileName.empty())
            Audio_ReadSoundInfo(asset);
}

void Audio_FreeALBuffer(AudioAsset* asset)
{
    if (asset->alBuffer > 0 && zralIsBuffer(asset->alBuffer)) {
        zralDeleteBuffers(1, &asset->alBuffer);
        ZRAL_CHECK_AL("Deleting buffer", "FreeALBuffer");
        // Setting -1 makes a repeated call harmless and tells later code that there is no buffer.
        asset->alBuffer = -1;
    }
}

// A loop end of 0 or less stands for the end of the sound. With a duration of 8, a loop end of 5
// gives 5 and one of 0 gives 8; a negative duration gives 0 whatever the loop end is.
double Audio_AssetEffectiveLoopEnd(const AudioAsset* asset)
{
    if (asset->duration < 0)
        return 0.0;
    return asset->loopEnd > 0 ? asset->loopEnd : asset->duration;
}

// ---- Creation and queries ----

ZRAL_Status ZRAL_AudioCreate(const ZRAL_SoundDescriptor* descriptor, int32_t* index)
{
    if (!descriptor || !index)
        return Null();
    auto* asset = new AudioAsset;
    asset->name = descriptor->name ? descriptor->name : "";
    int32_t kind = descriptor->kind;
    // Kinds 1 to 100 are streamed and compressed, 102 is compressed in memory, 103 is decoded on
    // load and 104 is a placeholder. Any other kind sets no flag, and Audio_Prepare then treats
    // its image as WAV data.
    asset->streamed = kind >= 1 && kind <= 100;
    asset->compressed = (kind >= 1 && kind <= 100) || kind == 102;
    asset->decodeOnLoad = kind == 103;
    asset->placeholder = kind == 104;
    asset->gain.Init(descriptor->gain);
    asset->groupId = descriptor->groupId;
    asset->indexInGroup = descriptor->indexInGroup;
    asset->duration = descriptor->duration;
    if (descriptor->fileName)
        asset->fileName = descriptor->fileName;

    // The first emptied slot is reused; if there is none, slot stays at the table size and the
    // asset is appended.
    size_t slot = s_assets.size();
    for (size_t i = 0; i < s_assets.size(); ++i) {
        if (!s_assets[i]) {
            slot = i;
            break;
        }
    }
    if (slot < s_assets.size()) {
        // A slot whose name is still set counts as taken. At this point nothing else refers to the
        // new asset, so a plain delete is enough.
        if (slot < s_names.size() && !s_names[slot].empty()) {
            delete asset;
            return ZRAL_Fail(ZRAL_FAILED, "Audio index already contains asset data\n");
        }
        s_assets[slot] = asset;
        if (slot >= s_names.size())
            s_names.resize(slot + 1);
        s_names[slot] = asset->name;
    } else {
        s_assets.push_back(asset);
        s_names.resize(s_assets.size());
        s_names[slot] = asset->name;
    }
    // emplace keeps an existing entry, so when two assets share a name, ZRAL_AudioFind goes on
    // answering the earlier one.
    s_nameMap.emplace(asset->name, int32_t(slot));
    if (AudioEngine* engine = AudioEngine_Get(); engine && engine->fileService)
        engine->fileService->SoundCreated(int32_t(slot));
    // Before the engine starts, ZRAL_Init reads them.
    if (asset->streamed && !asset->fileName.empty() && AudioEngine_IsStarted())
        Audio_ReadSoundInfo(asset);
    // The group may not exist yet; ZRAL_GroupCreate collects such assets when a group with that id
    // is made.
    if (AudioGroup* group = AudioGroup_Get(asset->groupId))
        AudioGroup_AddAsset(group, int32_t(slot));
    *index = int32_t(slot);
    return ZRAL_OK;
}

ZRAL_Status ZRAL_AudioExists(int32_t id, int32_t* exists)
{
    if (!exists)
        return Null();
    // A voice exists only while it is playing, whereas an asset exists as long as its slot is
    // filled.
    if (Audio_IsVoiceId(id)) {
        AudioNoise* voice = Audio_FindVoice(id);
        *exists = voice && Audio_NoiseIsPlaying(voice);
    } else {
        *exists = Audio_GetAsset(id) != nullptr;
    }
    return ZRAL_OK;
}

ZRAL_Status ZRAL_AudioGetCount(int32_t* count)
{
    // Must count exactly what ZRAL_AudioGetIds writes, since that call has no size argument to
    // stop it.
    if (!count)
        return Null();
    *count = CountTable(s_assets, true) + CountTable(s_bufferSounds, false) + CountTable(s_queues, false) +
             CountTable(s_streams, false);
    return ZRAL_OK;
}

ZRAL_Status ZRAL_AudioGetIds(int32_t* ids)
{
    if (!ids)
        return Null();
    // The caller's array must have room for the number that ZRAL_AudioGetCount reports.
    int32_t n = 0;
    for (size_t i = 0; i < s_assets.size(); ++i)
        if (s_assets[i] && !s_assets[i]->placeholder)
            ids[n++] = int32_t(i);
    const std::vector<AudioAsset*>* tables[] = {&s_bufferSounds, &s_queues, &s_streams};
    // t + 1 is the table number: entry 4 of s_queues, at t = 1, becomes 200004.
    for (int t = 0; t < 3; ++t)
        for (size_t i = 0; i < tables[t]->size(); ++i)
            if ((*tables[t])[i])
                ids[n++] = (t + 1) * 100000 + int32_t(i);
    return ZRAL_OK;
}

ZRAL_Status ZRAL_AudioFind(const char* name, int32_t* index)
{
    if (!index || !name)
        return Null();
    auto found = s_nameMap.find(name);
    if (found == s_nameMap.end())
        return ZRAL_Fail(ZRAL_OUT_OF_RANGE, "Name did not map to an existing audio asset\n");
    *index = found->second;
    return ZRAL_OK;
}

ZRAL_Status ZRAL_AudioGetName(int32_t id, const char** name)
{
    // The answer points into s_names, so creating an asset or Audio_DeleteAssets can invalidate
    // it. An id without a name gives null together with ZRAL_OK.
    if (!name)
        return Null();
    if (Audio_IsVoiceId(id)) {
        AudioNoise* voice = Audio_FindVoice(id);
        if (!voice)
            return NoVoice();
        // From here on a voice is treated as the sound it plays.
        id = voice->soundId;
    }
    *name = id >= 0 && size_t(id) < s_names.size() && !s_names[size_t(id)].empty() ? s_names[size_t(id)].c_str()
                                                                                    : nullptr;
    return ZRAL_OK;
}

ZRAL_Status ZRAL_AudioGetFileName(int32_t id, const char** name)
{
    if (!name)
        return Null();
    // Voices are not resolved to their sound here. The returned text belongs to the asset and ends
    // with it; an asset without a file name gives null and ZRAL_OK.
    AudioAsset* asset = Audio_GetAsset(id);
    if (!asset)
        return NoAsset();
    *name = asset->fileName.empty() ? nullptr : asset->fileName.c_str();
    return ZRAL_OK;
}

ZRAL_Status ZRAL_AudioGetType(int32_t id, int32_t* type)
{
    if (!type)
        return Null();
    AudioAsset* asset = Audio_GetAsset(id);
    if (!asset)
        return NoAsset();
    *type = asset->streamed ? 1 : 0;
    return ZRAL_OK;
}

ZRAL_Status ZRAL_AudioGetDuration(int32_t id, float* seconds)
{
    if (!seconds)
        return Null();
    // A streamed asset reports its descriptor's duration until AssetInfo_Done stores the one read
    // from the file.
    AudioAsset* asset = nullptr;
    AudioNoise* voice = nullptr;
    if (ZRAL_Status status = Resolve(id, &asset, &voice))
        return status;
    *seconds = float(asset->duration);
    return ZRAL_OK;
}

ZRAL_Status ZRAL_AudioGetGroupId(int32_t id, int32_t* group)
{
    if (!group)
        return Null();
    AudioAsset* asset = nullptr;
    AudioNoise* voice = nullptr;
    if (ZRAL_Status status = Resolve(id, &asset, &voice))
        return status;
    *group = asset->groupId;
    return ZRAL_OK;
}

ZRAL_Status ZRAL_AudioGetGain(int32_t id, float* gain)
{
    if (!gain)
        return Null();
    // Answers the ramp's present value for this voice or asset alone, not the combined
    // Audio_EffectiveGain that is sent to a source.
    if (Audio_IsVoiceId(id)) {
        AudioNoise* voice = Audio_FindVoice(id);
        if (!voice)
            return NoVoice();
        *gain = voice->gain.Current();
        return ZRAL_OK;
    }
    AudioAsset* asset = Audio_GetAsset(id);
    if (!asset)
        return NoAsset();
    *gain = asset->gain.Current();
    return ZRAL_OK;
}

ZRAL_Status ZRAL_AudioGetPitch(int32_t id, float* pitch)
{
    if (!pitch)
        return Null();
    if (Audio_IsVoiceId(id)) {
        AudioNoise* voice = Audio_FindVoice(id);
        if (!voice)
            return NoVoice();
        *pitch = voice->pitch;
        return ZRAL_OK;
    }
    AudioAsset* asset = Audio_GetAsset(id);
    if (!asset)
        return NoAsset();
    *pitch = asset->pitch;
    return ZRAL_OK;
}

ZRAL_Status ZRAL_AudioSetGain(int32_t id, float gain, int32_t milliseconds)
{
    // Written as a negated comparison so that NaN becomes 0 as well as negative values.
    if (!(gain >= 0.0f))
        gain = 0.0f;
    if (Audio_IsVoiceId(id)) {
        AudioNoise* voice = Audio_FindVoice(id);
        if (!voice)
            return NoVoice();
        // Any non-zero time only sets the ramp's target; the source is not touched in this call.
        if (milliseconds != 0) {
            voice->gain.SetTarget(gain, milliseconds);
            return ZRAL_OK;
        }
        voice->gain.Init(gain);
        // The source is written only for a sounding voice that holds a slot; a stopping voice is
        // left alone.
        if (voice->active && !voice->stopping && voice->sourceIndex >= 0) {
            zralSourcef(Audio_SourceNameOfSlot(voice->sourceIndex), AL_GAIN, Audio_EffectiveGain(voice));
            ZRAL_CHECK_AL("Setting source gain", "setGainForNoiseImmediate");
        }
        return ZRAL_OK;
    }
    AudioAsset* asset = Audio_GetAsset(id);
    if (!asset)
        return NoAsset();
    if (milliseconds != 0) {
        asset->gain.SetTarget(gain, milliseconds);
        return ZRAL_OK;
    }
    asset->gain.Init(gain);
    // Goes over all voices because several may be playing this asset, and each has its own
    // effective gain to send.
    for (AudioNoise* voice : Audio_Voices()) {
        if (voice->soundId == id && voice->active && !voice->stopping && voice->sourceIndex >= 0) {
            zralSourcef(Audio_SourceNameOfSlot(voice->sourceIndex), AL_GAIN, Audio_EffectiveGain(voice));
            ZRAL_CHECK_AL("Setting source gain", "setGainForSoundImmediate");
        }
    }
    return ZRAL_OK;
}

ZRAL_Status ZRAL_AudioSetPitch(int32_t id, float pitch)
{
    // For float, min() is the smallest positive normal number, not the most negative one. Zero,
    // negative and NaN pitches all become this value, so the stored pitch stays above 0.
    constexpr float kSmallest = std::numeric_limits<float>::min();
    if (!(pitch >= kSmallest))
        pitch = kSmallest;
    if (Audio_IsVoiceId(id)) {
        AudioNoise* voice = Audio_FindVoice(id);
        if (!voice)
            return NoVoice();
        voice->pitch = pitch;
        zralSourcef(Audio_SourceNameOfSlot(voice->sourceIndex), AL_PITCH, Audio_EffectivePitch(voice));
        ZRAL_CHECK_AL("Setting source pitch", "ZRAL_AudioSetPitch");
        return ZRAL_OK;
    }
    AudioAsset* asset = Audio_GetAsset(id);
    if (!asset)
        return NoAsset();
    asset->pitch = pitch;
    // Pitch has no ramp, so the change goes straight to the sources of the asset's active voices.
    for (AudioNoise* voice : Audio_Voices()) {
        if (voice->soundId == id && voice->active && !voice->stopping) {
            zralSourcef(Audio_SourceNameOfSlot(voice->sourceIndex), AL_PITCH, Audio_EffectivePitch(voice));
            ZRAL_CHECK_AL("Setting source pitch", "ZRAL_AudioSetPitch");
        }
    }
    return ZRAL_OK;
}

ZRAL_Status ZRAL_AudioSetPlaybackPosition(int32_t id, float seconds)
{
    if (!AudioEngine_Get())
        return ZRAL_Fail(ZRAL_UNINITIALISED, "%s", kUninitialised);
    if (!(seconds >= 0.0f))
        seconds = 0.0f;
    if (Audio_IsVoiceId(id)) {
        AudioNoise* voice = Audio_FindVoice(id);
        if (!voice)
            return NoVoice();
        AudioAsset* asset = Audio_GetAsset(voice->soundId);
        if (!asset)
            return VoiceWithoutAsset();
        // Recorded as well as applied below, so the voice's start position agrees with the seek.
        voice->startPosition = seconds;
        int32_t source = Audio_SourceNameOfSlot(voice->sourceIndex);
        // These voices are fed by a decoder: the buffers already on the source hold audio from the
        // old position, so they are invalidated and the decoder is then told where to continue.
        // Assets decoded on load have a whole buffer and take the other branch.
        if (asset->streamed || asset->compressed) {
            zralSourceInvalidate(source);
            ZRAL_CHECK_AL("Invalidating source buffers", "ZRAL_AudioSetPlaybackPosition");
            Audio_PostDecoderMessage(voice, STREAM_SET_POSITION, seconds);
        } else {
            zralSourcef(source, AL_SEC_OFFSET, seconds);
            ZRAL_CHECK_AL("Setting source offset", "ZRAL_AudioSetPlaybackPosition");
        }
        return ZRAL_OK;
    }
    if (Audio_IsQueueId(id))
        return ZRAL_Fail(ZRAL_NO_SUCH_INDEX, "Audio queues do not support seek operations\n");
    AudioAsset* asset = Audio_GetAsset(id);
    if (!asset)
        return NoAsset();
    // The position must lie strictly before the end: with a duration of 4, 3.9 is accepted and 4
    // is refused. An asset whose duration is 0 or negative refuses every position.
    if (!(asset->duration > seconds))
        return ZRAL_Fail(ZRAL_OUT_OF_RANGE, "Audio playback position cannot be greater than its duration\n");
    // Changes only the asset's default; voices that are already playing keep their position.
    asset->defaultPosition = seconds;
    return ZRAL_OK;
}

// ---- Loop points of assets ----

namespace {

// Keeps the loop end between loop start and duration, but lets 0 through, as it means the end of
// the sound. With a loop start of 2 and a duration of 10, 1 becomes 2, 12 becomes 10, 0 stays 0
// and -1 becomes 0.
double ClipAssetLoopEnd(const AudioAsset* asset, double x)
{
    double lower = x <= 0 ? 0.0 : asset->loopStart;
    double upper = asset->duration;
    if (x < lower) {
        ZRAL_Log(ZRAL_LOG_WARNING,
                 "Warning: Loop end (%f) was clipped to %f as it cannot be less than the loop start (%f)\n", x, lower,
                 lower);
        return lower;
    }
    if (x > upper) {
        ZRAL_Log(ZRAL_LOG_WARNING, "Warning: Loop end (%f) was clipped to %f as it cannot be greater than the duration\n",
                 x, upper);
        return upper;
    }
    return x;
}

double ClipAssetLoopStart(const AudioAsset* asset, double x)
{
    // The negated test sends NaN to 0 too.
    if (!(x >= 0)) {
        ZRAL_Log(ZRAL_LOG_WARNING, "Warning: Loop start was clipped to %f as it cannot be negative (%f)\n", 0.0, x);
        return 0.0;
    }
    // The effective end is used, so a stored loop end of 0 limits the start by the duration and
    // not by 0.
    double end = Audio_AssetEffectiveLoopEnd(asset);
    if (x > end) {
        ZRAL_Log(ZRAL_LOG_WARNING,
                 "Warning: Loop start (%f) was clipped to %f as it cannot be greater than the loop end (%f)\n", x, end,
                 end);
        return end;
    }
    return x;
}

// Common checks before an asset's loop points are set. A positive duration is required because
// both clip functions use it as a limit. *out is written only on success.
ZRAL_Status CheckLoopAsset(int32_t id, AudioAsset** out)
{
    AudioAsset* asset = Audio_GetAsset(id);
    if (!asset)
        return NoAsset();
    if (Audio_IsQueueId(id))
        return ZRAL_Fail(ZRAL_NO_SUCH_INDEX, "Audio queues do not support looping operations\n");
    if (!(asset->duration > 0))
        return ZRAL_Fail(ZRAL_FAILED, "Audio asset did not have a valid duration\n");
    *out = asset;
    return ZRAL_OK;
}

}  // namespace

// The which argument selects the property: 0 is the loop state, 1 the loop start, 2 the loop end.
// The state travels as a double, 1.0 for on and 0.0 for off.
ZRAL_Status Audio_VoiceLoopSet(int32_t voiceId, int32_t which, double value);
ZRAL_Status Audio_VoiceLoopGet(int32_t voiceId, int32_t which, double* value);
void Audio_ApplyAssetLoop(int32_t soundId, int32_t which, double value);

// The start is clipped against the present end, so the order of calls matters when a loop moves
// later. To go from 1-3 to 5-8 in a sound of 10 seconds, set the end first; setting the start
// first clips 5 to 3 and leaves a loop of 3-8.
ZRAL_Status ZRAL_LoopSetStart(int32_t id, double seconds)
{
    if (Audio_IsVoiceId(id))
        return Audio_VoiceLoopSet(id, 1, seconds);
    AudioAsset* asset = nullptr;
    if (ZRAL_Status status = CheckLoopAsset(id, &asset))
        return status;
    asset->loopStart = ClipAssetLoopStart(asset, seconds);
    Audio_ApplyAssetLoop(id, 1, asset->loopStart);
    return ZRAL_OK;
}

ZRAL_Status ZRAL_LoopSetEnd(int32_t id, double seconds)
{
    if (Audio_IsVoiceId(id))
        return Audio_VoiceLoopSet(id, 2, seconds);
    AudioAsset* asset = nullptr;
    if (ZRAL_Status status = CheckLoopAsset(id, &asset))
        return status;
    asset->loopEnd = ClipAssetLoopEnd(asset, seconds);
    // Passes on the clipped value stored in the asset, not the one the caller gave.
    Audio_ApplyAssetLoop(id, 2, asset->loopEnd);
    return ZRAL_OK;
}

ZRAL_Status ZRAL_LoopGetStart(int32_t id, double* seconds)
{
    if (!seconds)
        return Null();
    if (Audio_IsVoiceId(id))
        return Audio_VoiceLoopGet(id, 1, seconds);
    AudioAsset* asset = Audio_GetAsset(id);
    if (!asset)
        return NoAsset();
    *seconds = asset->loopStart;
    return ZRAL_OK;
}

// For an asset this is the stored value, so 0 can come back, meaning that the loop runs to the end
// of the sound.
ZRAL_Status ZRAL_LoopGetEnd(int32_t id, double* seconds)
{
    if (!seconds)
        return Null();
    if (Audio_IsVoiceId(id))
        return Audio_VoiceLoopGet(id, 2, seconds);
    AudioAsset* asset = Audio_GetAsset(id);
    if (!asset)
        return NoAsset();
    *seconds = asset->loopEnd;
    return ZRAL_OK;
}

ZRAL_Status ZRAL_LoopSetState(int32_t id, int32_t loop)
{
    // Looping on or off belongs to a voice; an asset id is refused as an unknown voice.
    if (!Audio_IsVoiceId(id))
        return NoVoice();
    return Audio_VoiceLoopSet(id, 0, loop ? 1.0 : 0.0);
}

ZRAL_Status ZRAL_LoopGetState(int32_t id, int32_t* loop)
{
    if (!loop)
        return Null();
    if (!Audio_IsVoiceId(id))
        return NoVoice();
    double value = 0;
    ZRAL_Status status = Audio_VoiceLoopGet(id, 0, &value);
    // *loop is written only when the voice could be read.
    if (status == ZRAL_OK)
        *loop = value != 0;
    return status;
}

// ---- Groups ----

int32_t AudioGroup_Create(const char* name, const char* fileName)
{
    auto* group = new AudioGroup;
    // The id is the group's position in the table. Groups are never removed one by one, so an id
    // stays valid until AudioGroup_DeleteAll.
    group->id = int32_t(s_groups.size());
    group->name = name ? name : "";
    group->fileName = fileName ? fileName : "";
    s_groups.push_back(group);
    return group->id;
}

AudioGroup* AudioGroup_Get(int32_t id) { return id >= 0 && size_t(id) < s_groups.size() ? s_groups[size_t(id)] : nullptr; }
size_t AudioGroup_Count() { return s_groups.size(); }

void AudioGroup_AddAsset(AudioGroup* group, int32_t assetIndex)
{
    group->assets.push_back(assetIndex);
    // The loader works from a list made when the load began and would miss this asset, so it is
    // prepared here on the calling thread.
    if (group->state == AUDIO_GROUP_LOADING || group->state == AUDIO_GROUP_LOADED)
        Audio_Prepare(Audio_GetAsset(assetIndex));
}

AudioGroup::~AudioGroup()
{
    // The thread must end before the buffers are released, as it may still be creating them.
    if (loader)
        ZRAL_ThreadJoin(loader);
    if (data)
        Group_ReleaseData(this);
}

void AudioGroup_DeleteAll()
{
    for (AudioGroup* group : s_groups)
        delete group;
    // Cleared after the groups are deleted, because their destructors still push data blocks onto
    // s_groupDataToFree.
    s_groups.clear();
    s_loadedGroups.clear();
    s_groupDataToFree.clear();
}

// Starts a load and returns at once; AudioGroup_UpdateAll later marks the group loaded. Answers
// false for an unknown group, one without assets, or one that is not unloaded.
bool AudioGroup_Load(int32_t id, const void* data)
{
    AudioGroup* group = AudioGroup_Get(id);
    if (!group || group->assets.empty() || group->state != AUDIO_GROUP_UNLOADED)
        return false;
    group->state = AUDIO_GROUP_LOADING;
    ZRAL_Log(ZRAL_LOG_DEBUG, "Audio group %d -> %s\n", id, GroupStateName(AUDIO_GROUP_LOADING));
    // Kept only to be handed back after unloading. The loader reads each asset's own image, set by
    // ZRAL_GroupSetAssetData.
    group->data = data;
    group->progress.store(0);
    // Clears the done flag before the new thread exists; a leftover true would let
    // AudioGroup_UpdateAll finish this load too early.
    Group_JoinLoader(group);
    // The list holds raw pointers, so none of these assets may be deleted while the loader runs.
    group->loading.clear();
    for (int32_t index : group->assets)
        if (AudioAsset* asset = Audio_GetAsset(index))
            group->loading.push_back(asset);
    ZRAL_ThreadCreate(&group->loader, Group_LoaderMain, group);
    return true;
}

// Waits for the threads but leaves the done flags set, unlike Group_JoinLoader, so the next
// AudioGroup_UpdateAll still moves these groups on to loaded.
void AudioGroup_JoinLoaders()
{
    for (AudioGroup* group : s_groups) {
        if (group->loader) {
            ZRAL_ThreadJoin(group->loader);
            group->loader = nullptr;
        }
    }
}

// Only begins the unload by stopping the group's voices; AudioGroup_UpdateAll frees the data once
// none is active. Group 0 and groups still loading are refused.
bool AudioGroup_Unload(int32_t id)
{
    AudioGroup* group = AudioGroup_Get(id);
    if (id == 0 || !group || group->state != AUDIO_GROUP_LOADED)
        return false;
    group->state = AUDIO_GROUP_UNLOADING;
    ZRAL_Log(ZRAL_LOG_DEBUG, "Audio group %d -> %s\n", id, GroupStateName(AUDIO_GROUP_UNLOADING));
    ZRAL_GroupStopAll(id);
    return true;
}

void AudioGroup_SetState(AudioGroup* group, int32_t state)
{
    // Returning early on an unchanged state keeps a group from being announced as loaded twice.
    if (group->state == state)
        return;
    group->state = state;
    ZRAL_Log(ZRAL_LOG_DEBUG, "Audio group %d -> %s\n", group->id, GroupStateName(state));
    if (state == AUDIO_GROUP_LOADED) {
        Group_JoinLoader(group);
        s_loadedGroups.push_back(group->id);
    }
}

// Has to be called regularly: it advances the gain ramps and is what completes loads and unloads.
// Group 0 gets its ramp updated but takes no part in loading.
void AudioGroup_UpdateAll()
{
    for (AudioGroup* group : s_groups) {
        group->gain.Update();
        if (group->id == 0)
            continue;
        if (group->state == AUDIO_GROUP_UNLOADING) {
            // Stopped voices may need time to end, and their buffers must not be deleted while
            // they are active.
            if (Audio_GroupHasNoActiveVoices(group->id)) {
                Group_ReleaseData(group);
                AudioGroup_SetState(group, AUDIO_GROUP_UNLOADED);
            }
        } else if (group->state == AUDIO_GROUP_LOADING && group->done.load()) {
            AudioGroup_SetState(group, AUDIO_GROUP_LOADED);
        }
    }
}

// Can already answer 100 while the group is still in the loading state, until the next
// AudioGroup_UpdateAll. An unloading, unloaded or unknown group gives 0.
double AudioGroup_LoadProgress(int32_t id)
{
    if (id == 0)
        return 100.0;
    AudioGroup* group = AudioGroup_Get(id);
    if (!group)
        return 0.0;
    if (group->state == AUDIO_GROUP_LOADED)
        return 100.0;
    return group->state == AUDIO_GROUP_LOADING ? double(group->progress.load()) : 0.0;
}

bool AudioGroup_IsLoaded(int32_t id)
{
    if (id == 0)
        return true;
    AudioGroup* group = AudioGroup_Get(id);
    return group && group->state == AUDIO_GROUP_LOADED;
}

void AudioGroup_SetGain(AudioGroup* group, float gain, int32_t milliseconds)
{
    if (!group)
        return;
    // Negative and NaN gains become 0, and a negative time becomes 0 milliseconds.
    group->gain.SetTarget(gain > 0 ? gain : 0.0f, milliseconds > 0 ? milliseconds : 0);
}

int32_t AudioGroup_PopLoaded()
{
    if (s_loadedGroups.empty())
        return -1;
    const int32_t id = s_loadedGroups.front();
    s_loadedGroups.pop_front();
    return id;
}

// Hands the oldest finished block back to the caller, or null when none is waiting. Each block is
// given out once.
const void* AudioGroup_PopDataToFree()
{
    if (s_groupDataToFree.empty())
        return nullptr;
    const void* data = s_groupDataToFree.front();
    s_groupDataToFree.pop_front();
    return data;
}

// Prepares the assets on the calling thread, without a loader and without changing the group's
// state.
void Audio_PrepareGroupAssets(int32_t groupId)
{
    AudioGroup* group = AudioGroup_Get(groupId);
    if (!group)
        return;
    for (int32_t index : group->assets)
        Audio_Prepare(Audio_GetAsset(index));
}

bool Audio_GroupHasNoActiveVoices(int32_t groupId)
{
    for (AudioNoise* voice : Audio_Voices()) {
        if (!voice->active)
            continue;
        // A voice whose asset has been deleted belongs to no group and does not hold up an unload.
        AudioAsset* asset = Audio_GetAsset(voice->soundId);
        if (asset && asset->groupId == groupId)
            return false;
    }
    return true;
}

ZRAL_Status ZRAL_GroupCreate(const char* name, const char* fileName, int32_t* out)
{
    if (!out)
        return Null();
    int32_t id = AudioGroup_Create(name, fileName);
    if (id < 0)
        return ZRAL_Fail(ZRAL_FAILED, "Failed to create audio group\n");
    AudioGroup* group = AudioGroup_Get(id);
    // Assets created earlier with this group id join now, in index order.
    for (size_t i = 0; i < s_assets.size(); ++i)
        if (s_assets[i] && s_assets[i]->groupId == id)
            AudioGroup_AddAsset(group, int32_t(i));
    *out = id;
    return ZRAL_OK;
}

ZRAL_Status ZRAL_GroupGetNumAssets(int32_t groupId, int32_t* count)
{
    if (!count)
        return Null();
    AudioGroup* group = AudioGroup_Get(groupId);
    if (!group)
        return ZRAL_Fail(ZRAL_NO_SUCH_INDEX, "Index did not map to an existing audio group\n");
    // Counted as ZRAL_GroupGetAssetIds writes them, so a list sized by it holds them.
    int32_t n = 0;
    for (AudioAsset* asset : s_assets)
        n += asset && asset->groupId == groupId;
    *count = n;
    return ZRAL_OK;
}

ZRAL_Status ZRAL_GroupGetAssetIds(int32_t groupId, int32_t* ids)
{
    if (!ids)
        return Null();
    // Writes without a limit, so the array must hold as many entries as ZRAL_GroupGetNumAssets
    // reports. An unknown group writes nothing and still gives ZRAL_OK.
    int32_t n = 0;
    for (size_t i = 0; i < s_assets.size(); ++i)
        if (s_assets[i] && s_assets[i]->groupId == groupId)
            ids[n++] = int32_t(i);
    return ZRAL_OK;
}

ZRAL_Status ZRAL_GroupSetAssetData(int32_t groupId, int32_t indexInGroup, const void* image)
{
    for (AudioAsset* asset : s_assets) {
        if (asset && asset->groupId == groupId && asset->indexInGroup == indexInGroup) {
            // The buffer made from the earlier image is dropped. Nothing is prepared here; a group
            // load or Audio_PrepareGroupAssets builds the new one.
            Audio_FreeALBuffer(asset);
            // Only the pointer is stored, so the caller must keep the image valid while the asset
            // uses it.
            asset->dataImage = static_cast<const uint8_t*>(image);
            if (AudioEngine* engine = AudioEngine_Get(); engine && engine->fileService)
                engine->fileService->AssetDataAttached(asset->indexInGroup);
            return ZRAL_OK;
        }
    }
    return ZRAL_Fail(ZRAL_NO_SUCH_INDEX, "An audio asset from the given audio group with the given index could not be found\n");
}

ZRAL_Status ZRAL_GroupStopAll(int32_t groupId)
{
    // Voices are matched through their sound's group, and inactive ones are skipped. A group
    // without voices is not an error.
    for (AudioNoise* voice : Audio_Voices()) {
        if (!voice->active)
            continue;
        AudioAsset* asset = Audio_GetAsset(voice->soundId);
        if (asset && asset->groupId == groupId)
            Audio_StopSoundNoise(voice, false);
    }
    return ZRAL_OK;
}
