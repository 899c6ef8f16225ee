// Feeding sources from their sounds' buffer queues (starving, resuming,
// sync groups), the decoded block's format, and AL buffers made from WAV
// and PCM images in memory.
#include <algorithm>
#include <cstring>

#include "ZRAL/src/Audio_Internal.h"
#include "ZRAL/src/BufferQueue.h"
#include "ZRAL/src/ZROpenAL/ALCcontext.h"

namespace {

bool Queue_Holds(const ALsource* source, const ALbuffer* buffer)
{
    for (const ALbuffer* queued = source->queueHead; queued; queued = queued->next) {
        if (queued == buffer)
            return true;
    }
    return false;
}

void Queue_Append(ALsource* source, ALbuffer* buffer)
{
    buffer->next = nullptr;
    buffer->previous = source->queueTail;
    if (source->queueTail)
        source->queueTail->next = buffer;
    else
        source->queueHead = buffer;
    source->queueTail = buffer;
    ++source->buffersQueued;
}

uint32_t Read32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t Read16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

}  // namespace

void BufferNewData(ALCcontext* context, ALsource* source)
{
    if (BufferQueue* queue = source->bufferQueue) {
        while (BufferBlock* block = queue->PopFilled()) {
            zralBufferBlockData(block);
            // A block that did not upload is consumed but never queued: its
            // buffer would play whatever it held before.
            bool uploaded = ZRAL_CHECK_AL("Buffering data", "BufferNewData") == AL_NO_ERROR;
            bool queued = false;
            {
                ZRAL_Hold hold(context->lock);
                if (uploaded && ALCcontext_FindSource(context, source->id) == source && block->alBuffer) {
                    ALbuffer* buffer = ALCcontext_FindBuffer(context, block->alBuffer);
                    if (buffer && !Queue_Holds(source, buffer)) {
                        Queue_Append(source, buffer);
                        queued = true;
                    }
                }
                if (!source->buffer)
                    source->buffer = source->queueHead;
            }
            ZRAL_CHECK_AL("Queueing buffer", "BufferNewData");
            if (!queued)
                queue->ReturnByName(block->alBuffer);
        }
    }

    if (source->syncMaster) {
        SyncGroup_Update(context, source->syncMaster);
        return;
    }
    if (!source->syncMembers.empty()) {
        SyncGroup_Update(context, source);
        return;
    }
    if (source->state != AL_SOURCE_STARVED)
        return;
    if (source->buffer) {
        Source_Resume(context, source);
        return;
    }
    BufferQueue* queue = source->bufferQueue;
    if (!queue || (queue->Flags() & (BUFFER_QUEUE_END_OF_STREAM | BUFFER_QUEUE_DECODER_RELEASED)))
        ALCcontext_ReleaseSource(context, source);
}

void SyncGroup_Update(ALCcontext* context, ALsource* leader)
{
    bool ready = leader->buffer != nullptr;
    for (const ALsource* member : leader->syncMembers)
        ready = ready && member->buffer != nullptr;
    if (ready) {
        Source_Resume(context, leader);
        for (ALsource* member : leader->syncMembers)
            Source_Resume(context, member);
    } else {
        Source_Starve(context, leader);
        for (ALsource* member : leader->syncMembers)
            Source_Starve(context, member);
    }
}

void Source_ReleaseQueue(ALsource* source)
{
    if (BufferQueue* queue = source->bufferQueue) {
        queue->SetFlags(BUFFER_QUEUE_SOURCE_RELEASED);
        source->bufferQueue = nullptr;
    }
}

bool Source_RemoveSyncMember(ALsource* leader, ALsource* member)
{
    auto& members = leader->syncMembers;
    auto it = std::find(members.begin(), members.end(), member);
    if (it == members.end())
        return false;
    members.erase(it);
    if (member->syncMaster == leader)
        member->syncMaster = nullptr;
    return true;
}

void BufferBlock_SetFormat(BufferBlock* block, int32_t frequency, int32_t channels, int32_t bytes)
{
    // Rows by channel count, columns by bytes per sample 1, 2, 4 and 8; -1 has none.
    static const struct {
        int32_t channels;
        int32_t formats[4];
    } kFormats[] = {
        {1, {AL_FORMAT_MONO8, AL_FORMAT_MONO16, AL_FORMAT_MONO_FLOAT32, AL_FORMAT_MONO_DOUBLE}},
        {2, {AL_FORMAT_STEREO8, AL_FORMAT_STEREO16, AL_FORMAT_STEREO_FLOAT32, AL_FORMAT_STEREO_DOUBLE}},
        {4, {AL_FORMAT_QUAD8, AL_FORMAT_QUAD16, AL_FORMAT_QUAD32, -1}},
        {6, {AL_FORMAT_51CHN8, AL_FORMAT_51CHN16, AL_FORMAT_51CHN32, -1}},
        {7, {AL_FORMAT_61CHN8, AL_FORMAT_61CHN16, AL_FORMAT_61CHN32, -1}},
        {8, {AL_FORMAT_71CHN8, AL_FORMAT_71CHN16, AL_FORMAT_71CHN32, -1}},
    };
    block->frequency = frequency;
    int32_t column = bytes == 1 ? 0 : bytes == 2 ? 1 : bytes == 4 ? 2 : bytes == 8 ? 3 : -1;
    int32_t format = -1;
    for (const auto& row : kFormats) {
        if (row.channels == channels && column >= 0)
            format = row.formats[column];
    }
    block->format = format;
    if (format == -1)
        ZRAL_Log(ZRAL_LOG_ERROR, "Error: Failed to set buffer format\n");
}

// Checks, in order: at least 12 bytes of "RIFF", a size (ignored) and
// "WAVE"; then chunks of a 4-byte id and a 32-bit little-endian size, each
// header and body inside the image, an odd body followed by one pad byte;
// "fmt " of at least 16 bytes with format tag 1 (PCM); "data" only after a
// "fmt ". Anything else fails with 0 and makes no buffer.
int32_t ALbuffer_CreateFromWAV(const void* image, int64_t size)
{
    const auto* bytes = static_cast<const uint8_t*>(image);
    if (!bytes || size < 12 || std::memcmp(bytes, "RIFF", 4) != 0 || std::memcmp(bytes + 8, "WAVE", 4) != 0)
        return 0;
    int64_t at = 12;
    bool haveFormat = false;
    int32_t channels = 0, rate = 0, bits = 0;
    while (at < size) {
        if (size - at < 8)
            return 0;
        const uint8_t* header = bytes + at;
        const int64_t length = Read32(header + 4);
        at += 8;
        if (length > size - at)
            return 0;
        const uint8_t* body = bytes + at;
        if (std::memcmp(header, "fmt ", 4) == 0) {
            if (length < 16 || Read16(body) != 1)
                return 0;
            channels = Read16(body + 2);
            rate = int32_t(Read32(body + 4));
            bits = Read16(body + 14);
            haveFormat = true;
        } else if (std::memcmp(header, "data", 4) == 0) {
            if (!haveFormat)
                return 0;
            return ALbuffer_CreateFromPCM(body, length, channels, bits, rate);
        }
        at += length + (length & 1);
    }
    return 0;
}

// The samples are copied into memory the buffer owns, so the image may go
// away after the call. A failed upload deletes the buffer it generated
// rather than leaving one behind for every bad sound.
int32_t ALbuffer_CreateFromPCM(const void* data, int64_t bytes, int32_t channels, int32_t bits, int32_t frequency)
{
    int32_t format = 0;
    if (channels == 1 && bits == 8)
        format = AL_FORMAT_MONO8;
    else if (channels == 1 && bits == 16)
        format = AL_FORMAT_MONO16;
    else if (channels == 2 && bits == 8)
        format = AL_FORMAT_STEREO8;
    else if (channels == 2 && bits == 16)
        format = AL_FORMAT_STEREO16;
    else
        return 0;
    if (!data || bytes <= 0 || frequency <= 0)
        return 0;
    (void)AL_TakeError();
    int32_t name = 0;
    zralGenBuffers(1, &name);
    if (AL_TakeError() != AL_NO_ERROR || name == 0)
        return 0;
    void* copy = ZRAL_Allocate(size_t(bytes));
    if (!copy) {
        zralDeleteBuffers(1, &name);
        return 0;
    }
    std::memcpy(copy, data, size_t(bytes));
    zralBufferData(name, format, copy, bytes, frequency);
    if (AL_TakeError() != AL_NO_ERROR) {
        ZRAL_FreeBlock(copy);
        zralDeleteBuffers(1, &name);
        (void)AL_TakeError();
        return 0;
    }
    zralBufferOwnData(name);
    return name;
}
