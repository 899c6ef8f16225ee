// Buffer sounds (script PCM in one AL buffer), audio queues (a voice fed
// buffer sounds one after another, reporting each it has finished with) and
// streams (sound files decoded while they play). Main thread.
#include <cstdio>
#include <vector>

#include "ZRAL/src/AudioEngine.h"
#include "ZRAL/src/AudioFileService.h"
#include "ZRAL/src/Audio_Asset.h"
#include "ZRAL/src/Audio_Internal.h"
#include "ZRAL/src/Audio_Noise.h"
#include "ZRAL/src/ZROpenAL/AL.h"
#include "ZRAL/src/ZROpenAL/ALCcontext.h"

namespace {

// Turns script PCM into buffer sounds, feeds them to queue voices, collects them once played, and
// registers sound files as streams. An id is a table's base plus a slot number, and a freed slot
// is given out again. ZRAL_QueueBuffer wraps each piece of data in a buffer sound and queues its
// AL buffer on the voice's source. CollectProcessed later maps finished AL buffers back to their
// buffer sounds, frees them and posts events that wait until the host reads them. Freeing stops
// the voices first and deletes the asset afterwards.
const char* const kNull = "A given parameter was nullptr\n";
const char* const kNoQueue = "Index did not map to an existing audio queue\n";
const char* const kUninitialised = "Audio engine is in an uninitialised state\n";

// Filled by CollectProcessed in the order buffers finish, and emptied by ZRAL_QueueGetEvents or
// Audio_ClearQueueEvents.
std::vector<ZRAL_QueueBufferEvent> s_queueEvents;

ZRAL_Status Null() { return ZRAL_Fail(ZRAL_NULL_ARGUMENT, "%s", kNull); }

// The first empty slot of the table, else a new one at the end.
size_t TakeSlot(std::vector<AudioAsset*>& table, AudioAsset* asset)
{
    // Slots are reused so that ids stay small and the other assets keep theirs: with slots 0 and 2
    // taken and 1 empty, the new asset gets slot 1. An id held after its asset was freed can
    // therefore name a different sound later.
    for (size_t i = 0; i < table.size(); ++i) {
        if (!table[i]) {
            table[i] = asset;
            return i;
        }
    }
    table.push_back(asset);
    return table.size() - 1;
}

AudioAsset* QueueAt(int32_t id)
{
    std::vector<AudioAsset*>& queues = Audio_AssetTable(2);
    // The range test comes first, so the subtraction cannot go negative before the cast to size_t.
    // A slot emptied by a free also yields null.
    if (id < ZRAL_QUEUE_BASE || id >= ZRAL_STREAM_BASE || size_t(id - ZRAL_QUEUE_BASE) >= queues.size())
        return nullptr;
    return queues[size_t(id - ZRAL_QUEUE_BASE)];
}

// The queue's first voice that is not stopping.
AudioNoise* QueueVoice(int32_t queueId)
{
    // A search by sound id, independent of the pointer kept in the asset's queueVoice. A queue
    // that has no voice yet gives null, which the callers treat as nothing queued.
    for (AudioNoise* voice : Audio_Voices())
        if (voice->soundId == queueId && !voice->stopping)
            return voice;
    return nullptr;
}

// Frees the buffer sounds the voice's source has finished with, posting an
// event for each when its queue asks for them.
void CollectProcessed(AudioNoise* voice, bool shutdown)
{
    ALCcontext* context = ALCcontext_Current();
    if (!voice || !context)
        return;
    // Whether to post is read from the queue asset, so the queue must still be in its table when
    // this runs.
    AudioAsset* sound = Audio_GetAsset(voice->soundId);
    const bool post = sound && sound->isQueue && sound->postBufferEvents;
    const int32_t sourceName = Audio_SourceNameOfSlot(voice->sourceIndex);
    // The lock covers the lookup and the swap of the list, and stays held until the loop ends.
    ZRAL_Hold hold(context->lock);
    auto found = context->processedBuffers.find(sourceName);
    if (found == context->processedBuffers.end())
        return;
    std::deque<int32_t> names;
    // Swapping leaves an empty list under the source, so a buffer is handled once even if
    // collection runs again straight away.
    names.swap(found->second);
    std::vector<AudioAsset*>& bufferSounds = Audio_AssetTable(1);
    for (int32_t name : names) {
        int32_t owner = -1;
        // The source reports only AL buffer names, so the buffer sound is found by comparing them;
        // its slot number then gives the id to free.
        for (size_t i = 0; i < bufferSounds.size(); ++i) {
            if (bufferSounds[i] && bufferSounds[i]->alBuffer == name) {
                ZRAL_BufferSoundFree(ZRAL_BUFFER_SOUND_BASE + int32_t(i), &owner);
                break;
            }
        }
        // The event is posted even when no buffer sound carries the name, and its owner is then
        // -1. The last field is 1 when the queue is being freed and 0 from the tick.
        if (post)
            s_queueEvents.push_back({voice->soundId, owner, uint8_t(shutdown ? 1 : 0)});
    }
}

}  // namespace

ZRAL_Status ZRAL_BufferSoundCreate(const void* data, int32_t ownerId, int32_t sampleFormat, int32_t sampleRate,
                                   int32_t byteOffset, int32_t byteLength, int32_t channelLayout, int32_t* sound)
{
    if (!sound)
        return Null();
    // The asset takes its slot before anything can fail, so each failure below goes through
    // discard, which empties the slot again. The caller's id is written only on success.
    std::vector<AudioAsset*>& table = Audio_AssetTable(1);
    auto* asset = new AudioAsset;
    const size_t slot = TakeSlot(table, asset);
    const int32_t id = ZRAL_BUFFER_SOUND_BASE + int32_t(slot);
    auto discard = [&](const char* text) {
        // The AL buffer goes with the asset.
        Audio_FreeAsset(id);
        return ZRAL_Fail(ZRAL_FAILED, "%s", text);
    };

    int32_t buffer = 0;
    zralGenBuffers(1, &buffer);
    if (ZRAL_CHECK_AL("Generating buffer", "ZRAL_BufferSoundCreate") != AL_NO_ERROR || buffer <= 0)
        return discard("Failed to generate an audio buffer for a buffer sound\n");
    // Stored before the data is checked, because discard can release the AL buffer only through
    // the asset.
    asset->alBuffer = buffer;

    // Format 1 is 8-bit and any other value is taken as 16-bit; likewise layout 1 is stereo and
    // any other value is mono.
    const bool eightBit = sampleFormat == 1;
    const bool stereo = channelLayout == 1;
    const int32_t format = stereo ? (eightBit ? AL_FORMAT_STEREO8 : AL_FORMAT_STEREO16)
                                  : (eightBit ? AL_FORMAT_MONO8 : AL_FORMAT_MONO16);
    const int32_t channels = stereo ? 2 : 1;
    const int32_t bytesPerSample = eightBit ? 1 : 2;
    // A trailing part of a frame is not played (the frame count is whole).
    const int32_t wholeBytes = byteLength - byteLength % (bytesPerSample * channels);
    // wholeBytes is zero when the data is shorter than one frame, for example 3 bytes of 16-bit
    // stereo, and that is refused along with a negative length.
    if (!data || byteOffset < 0 || wholeBytes <= 0 || sampleRate <= 0)
        return discard("Failed to buffer the given data\n");
    zralBufferData(buffer, format, static_cast<const uint8_t*>(data) + byteOffset, wholeBytes, sampleRate);
    if (ZRAL_CHECK_AL("Buffering data", "ZRAL_BufferSoundCreate") != AL_NO_ERROR)
        return discard("Failed to buffer the given data\n");

    asset->channels = channels;
    asset->sampleRate = sampleRate;
    // Integer division drops the partial frame, matching wholeBytes. For 16-bit stereo at 44100
    // Hz, 88203 bytes give 22050 frames and 0.5 seconds, with 3 bytes left out.
    asset->duration = float(byteLength / (bytesPerSample * channels)) / float(sampleRate);
    asset->ownerId = ownerId;
    char name[64];
    std::snprintf(name, sizeof name, "buffer sound: %d", id);
    asset->name = name;
    *sound = id;
    return ZRAL_OK;
}

ZRAL_Status ZRAL_BufferSoundFree(int32_t sound, int32_t* ownerId)
{
    if (!ownerId)
        return Null();
    std::vector<AudioAsset*>& table = Audio_AssetTable(1);
    if (sound < ZRAL_BUFFER_SOUND_BASE || sound >= ZRAL_QUEUE_BASE || size_t(sound - ZRAL_BUFFER_SOUND_BASE) >= table.size() ||
        !table[size_t(sound - ZRAL_BUFFER_SOUND_BASE)])
        return ZRAL_Fail(ZRAL_NO_SUCH_INDEX, "Index did not map to an existing buffer sound\n");
    // Voices are stopped while the asset and its AL buffer still exist. The owner is read next,
    // because Audio_FreeAsset deletes the record that holds it.
    Audio_StopVoicesOf(sound, true);
    *ownerId = table[size_t(sound - ZRAL_BUFFER_SOUND_BASE)]->ownerId;
    Audio_FreeAsset(sound);
    return ZRAL_OK;
}

ZRAL_Status ZRAL_QueueCreate(int32_t sampleFormat, int32_t sampleRate, int32_t channelLayout, int32_t postEvents,
                             int32_t* queue)
{
    if (!queue)
        return Null();
    auto* asset = new AudioAsset;
    // A queue has no AL buffer of its own; the sound data sits in the buffer sounds queued on its
    // voice. The format and layout are kept so that each later piece of data is read the same way.
    asset->alBuffer = -1;
    asset->channels = 1;
    asset->sampleRate = sampleRate;
    asset->queueFormat = sampleFormat;
    asset->queueChannels = channelLayout;
    asset->isQueue = true;
    asset->postBufferEvents = postEvents != 0;
    const int32_t id = ZRAL_QUEUE_BASE + int32_t(TakeSlot(Audio_AssetTable(2), asset));
    ZRAL_Log(ZRAL_LOG_DEBUG, "create queue %d\n", id);
    *queue = id;
    return ZRAL_OK;
}

ZRAL_Status ZRAL_QueueBuffer(int32_t queue, const void* data, int32_t ownerId, int32_t byteOffset, int32_t byteLength,
                             int32_t* voiceId)
{
    if (!voiceId)
        return Null();
    AudioAsset* asset = QueueAt(queue);
    if (!asset)
        return ZRAL_Fail(ZRAL_NO_SUCH_INDEX, "%s", kNoQueue);
    // The status of the create call is not looked at: on failure sound stays -1, and the text set
    // below replaces the more detailed one.
    int32_t sound = -1;
    ZRAL_BufferSoundCreate(data, ownerId, asset->queueFormat, asset->sampleRate, byteOffset, byteLength,
                           asset->queueChannels, &sound);
    AudioAsset* bufferSound = sound >= 0 ? Audio_GetAsset(sound) : nullptr;
    if (!bufferSound)
        return ZRAL_Fail(ZRAL_FAILED, "Failed to create a buffer sound from a given buffer\n");
    // The voice is reserved with the first buffer and kept for later ones, so repeated calls give
    // the same voice id. One that is stopping is replaced, since new data must not go to a voice
    // about to end.
    if (!asset->queueVoice || asset->queueVoice->stopping) {
        asset->queueVoice = Audio_ReserveQueueVoice(queue);
        if (!asset->queueVoice) {
            // Without a voice nothing would ever finish this buffer sound, so it is freed here.
            // The owner is dropped and no event is posted, as the caller learns of it from the
            // status.
            int32_t owner = 0;
            ZRAL_BufferSoundFree(sound, &owner);
            return ZRAL_Fail(ZRAL_FAILED, "Failed to reserve a voice for an audio queue\n");
        }
    }
    const int32_t source = Audio_SourceNameOfSlot(asset->queueVoice->sourceIndex);
    zralSourceQueueBuffers(source, 1, &bufferSound->alBuffer);
    ZRAL_CHECK_AL("Queueing source buffer", "ZRAL_QueueBuffer");
    // OpenAL never marks the buffers of a looping source as processed, so with looping on they
    // would not be collected.
    zralSourcei(source, AL_LOOPING, 0);
    ZRAL_CHECK_AL("Setting source loop state", "ZRAL_QueueBuffer");
    *voiceId = asset->queueVoice->voiceId;
    return ZRAL_OK;
}

ZRAL_Status ZRAL_QueueGetNumBuffers(int32_t queue, int32_t* count)
{
    if (!count)
        return Null();
    if (!QueueAt(queue))
        return ZRAL_Fail(ZRAL_NO_SUCH_INDEX, "%s", kNoQueue);
    *count = 0;
    // The count stays 0 for an existing queue without a live voice, which is not a failure.
    if (AudioNoise* voice = QueueVoice(queue)) {
        zralGetSourcei(Audio_SourceNameOfSlot(voice->sourceIndex), AL_BUFFERS_QUEUED, count);
        ZRAL_CHECK_AL("Getting source buffers queued", "ZRAL_QueueGetNumBuffers");
    }
    return ZRAL_OK;
}

ZRAL_Status ZRAL_QueueFree(int32_t queue)
{
    AudioAsset* asset = QueueAt(queue);
    if (!asset)
        return ZRAL_Fail(ZRAL_NO_SUCH_INDEX, "%s", kNoQueue);
    // This uses the stored pointer rather than QueueVoice, so a voice that is already stopping is
    // drained too.
    if (AudioNoise* voice = asset->queueVoice) {
        // Played and stopped, every queued buffer counts as processed.
        const int32_t source = Audio_SourceNameOfSlot(voice->sourceIndex);
        // Stopping a source that has never played does nothing in OpenAL, so it is played first to
        // make the stop take effect.
        zralSourcePlay(source);
        ZRAL_CHECK_AL("Playing source", "ZRAL_QueueFree");
        zralSourceStop(source);
        ZRAL_CHECK_AL("Stopping source", "ZRAL_QueueFree");
        // Collection must come before the voice is stopped and the queue deleted: it needs the
        // voice's source and the queue's event setting.
        CollectProcessed(voice, true);
        Audio_StopSoundNoise(voice, true);
    }
    Audio_FreeAsset(queue);
    return ZRAL_OK;
}

ZRAL_Status ZRAL_QueueGetNumEvents(int32_t* count)
{
    if (!count)
        return Null();
    *count = int32_t(s_queueEvents.size());
    return ZRAL_OK;
}

ZRAL_Status ZRAL_QueueGetEvents(ZRAL_QueueBufferEvent* events)
{
    if (!events)
        return Null();
    // The caller's array must have room for the number ZRAL_QueueGetNumEvents reports, as no size
    // is passed. Reading empties the list, so each event is delivered once.
    std::copy(s_queueEvents.begin(), s_queueEvents.end(), events);
    s_queueEvents.clear();
    return ZRAL_OK;
}

void Audio_CollectQueueBuffers()
{
    std::vector<AudioAsset*>& queues = Audio_AssetTable(2);
    for (size_t i = 0; i < queues.size(); ++i)
        if (queues[i])
            CollectProcessed(QueueVoice(ZRAL_QUEUE_BASE + int32_t(i)), false);
}

// Only the unread reports are lost; their buffer sounds were freed before the events were posted.
void Audio_ClearQueueEvents() { s_queueEvents.clear(); }

void Audio_ForgetQueueVoices()
{
    // The stored pointers would outlive the voices they point to. With null, the next
    // ZRAL_QueueBuffer reserves a new voice.
    for (AudioAsset* queue : Audio_AssetTable(2))
        if (queue)
            queue->queueVoice = nullptr;
}

ZRAL_Status ZRAL_StreamCreate(const char* path, int32_t compressed, int32_t* stream)
{
    if (!stream)
        return Null();
    if (!AudioEngine_IsStarted())
        return ZRAL_Fail(ZRAL_UNINITIALISED, "%s", kUninitialised);
    AudioFileService* files = AudioEngine_Get()->fileService;
    if (files) {
        // A path that already has a stream gets the same id back, with no count kept here, so a
        // single ZRAL_StreamFree ends it for every holder of that id.
        const int32_t existing = files->FindStream(path);
        if (existing >= 0) {
            *stream = existing;
            return ZRAL_OK;
        }
    }
    auto* asset = new AudioAsset;
    asset->alBuffer = 0;
    asset->channels = 1;
    asset->streamed = true;
    asset->compressed = compressed != 0;
    asset->name = path ? path : "";
    asset->fileName = asset->name;
    const int32_t id = ZRAL_STREAM_BASE + int32_t(TakeSlot(Audio_AssetTable(3), asset));
    // The asset is already in its table under its final id at this point, and the file service
    // hears of that id only after the read of the sound's details has been requested.
    Audio_ReadSoundInfo(asset);
    if (files)
        files->SoundCreated(id);
    *stream = id;
    return ZRAL_OK;
}

ZRAL_Status ZRAL_StreamFree(int32_t stream)
{
    if (!AudioEngine_IsStarted())
        return ZRAL_Fail(ZRAL_UNINITIALISED, "%s", kUninitialised);
    std::vector<AudioAsset*>& table = Audio_AssetTable(3);
    if (stream < ZRAL_STREAM_BASE || stream >= ZRAL_VOICE_BASE || size_t(stream - ZRAL_STREAM_BASE) >= table.size() ||
        !table[size_t(stream - ZRAL_STREAM_BASE)])
        return ZRAL_Fail(ZRAL_NO_SUCH_INDEX, "Index did not map to an existing audio stream\n");
    // Voices go first, then the asset, and the file service is told last, when the id no longer
    // maps to a stream.
    Audio_StopVoicesOf(stream, true);
    Audio_FreeAsset(stream);
    if (AudioFileService* files = AudioEngine_Get()->fileService)
        files->StreamFreed(stream);
    return ZRAL_OK;
}
