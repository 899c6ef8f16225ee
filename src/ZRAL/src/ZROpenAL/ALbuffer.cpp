// The buffer calls and the sample-format tables.
#include <algorithm>
#include <cstring>

#include "ZRAL/src/Audio_Internal.h"
#include "ZRAL/src/ZROpenAL/ALCcontext.h"

// Describes sample formats and manages the buffers of the current context. The two tables give
// bytes per sample and channels, and ALbuffer_SetData multiplies them into a frame size to turn
// bytes into frames. The zral calls look up the current context, hold its lock while they use its
// buffer list, and pass sample data on to ALbuffer_SetData after checking name, size and format.
// The loop setters work in frames within the length that call stored, so data has to be set first.
int32_t AL_FormatBytesPerSample(int32_t format)
{
    switch (format) {
    case AL_FORMAT_MONO8:
    case AL_FORMAT_STEREO8:
    case AL_FORMAT_QUAD8:
    case AL_FORMAT_51CHN8:
    case AL_FORMAT_61CHN8:
    case AL_FORMAT_71CHN8:
    case AL_FORMAT_QUAD8_LOKI:
        return 1;
    case AL_FORMAT_MONO16:
    case AL_FORMAT_STEREO16:
    case AL_FORMAT_QUAD16:
    case AL_FORMAT_51CHN16:
    case AL_FORMAT_61CHN16:
    case AL_FORMAT_71CHN16:
    case AL_FORMAT_QUAD16_LOKI:
        return 2;
    case AL_FORMAT_QUAD32:
    case AL_FORMAT_51CHN32:
    case AL_FORMAT_61CHN32:
    case AL_FORMAT_71CHN32:
    case AL_FORMAT_MONO_FLOAT32:
    case AL_FORMAT_STEREO_FLOAT32:
        return 4;
    case AL_FORMAT_MONO_DOUBLE:
    case AL_FORMAT_STEREO_DOUBLE:
        return 8;
    default:
        return 0;
    }
}

// Unknown formats give 0 here as well, which makes the frame size 0 and gets them rejected.
// AL_FORMAT_51CHN32 has 6 channels of 4 bytes, a frame of 24.
int32_t AL_FormatChannels(int32_t format)
{
    switch (format) {
    case AL_FORMAT_MONO8:
    case AL_FORMAT_MONO16:
    case AL_FORMAT_MONO_FLOAT32:
    case AL_FORMAT_MONO_DOUBLE:
        return 1;
    case AL_FORMAT_STEREO8:
    case AL_FORMAT_STEREO16:
    case AL_FORMAT_STEREO_FLOAT32:
    case AL_FORMAT_STEREO_DOUBLE:
        return 2;
    case AL_FORMAT_QUAD8:
    case AL_FORMAT_QUAD16:
    case AL_FORMAT_QUAD32:
    case AL_FORMAT_QUAD8_LOKI:
    case AL_FORMAT_QUAD16_LOKI:
        return 4;
    case AL_FORMAT_51CHN8:
    case AL_FORMAT_51CHN16:
    case AL_FORMAT_51CHN32:
        return 6;
    case AL_FORMAT_61CHN8:
    case AL_FORMAT_61CHN16:
    case AL_FORMAT_61CHN32:
        return 7;
    case AL_FORMAT_71CHN8:
    case AL_FORMAT_71CHN16:
    case AL_FORMAT_71CHN32:
        return 8;
    default:
        return 0;
    }
}

namespace {

// Buffers take mono and stereo data only, in any of the four sample widths.
bool ZRAL_BufferFormatAccepted(int32_t format)
{
    int32_t channels = AL_FormatChannels(format);
    return (channels == 1 || channels == 2) && AL_FormatBytesPerSample(format) != 0;
}

// A buffer can be held as a source's current one or anywhere in its queue, so both are searched.
// The caller must hold the context lock, since the sources and queue links are read without taking
// it.
bool ZRAL_BufferInUse(ALCcontext* context, const ALbuffer* buffer)
{
    for (const ALsource* source : context->sources) {
        if (source->buffer == buffer)
            return true;
        for (const ALbuffer* queued = source->queueHead; queued; queued = queued->next) {
            if (queued == buffer)
                return true;
        }
    }
    return false;
}

}  // namespace

void ALbuffer_SetData(ALbuffer* buffer, const void* data, int64_t size, int32_t frequency, int32_t format)
{
    int64_t frameBytes = int64_t(AL_FormatChannels(format)) * AL_FormatBytesPerSample(format);
    // All checks come before the first assignment, so a rejected call leaves the buffer as it was.
    // For 16-bit stereo a frame is 4 bytes: 400 bytes make 100 frames, while 402 are refused.
    if (frameBytes <= 0 || size % frameBytes != 0 || size / frameBytes > INT32_MAX) {
        AL_SetError(AL_INVALID_VALUE);
        return;
    }
    // Only the pointer is stored, so the samples must stay valid for as long as the buffer uses
    // them.
    buffer->data = data;
    buffer->size = size;
    buffer->frequency = frequency;
    buffer->format = format;
    buffer->length = int32_t(size / frameBytes);
    buffer->loopStart = 0;
    buffer->loopEnd = buffer->length;
}

// The start is limited by the current end, so order matters when moving a loop. Going from frames
// 0 to 100 up to 200 to 300, setting the start first holds it at 99; setting the end first gives
// the wanted region.
void ALbuffer_SetLoopStartSeconds(ALbuffer* buffer, double seconds)
{
    double frames = double(buffer->frequency) * seconds;
    // The limits are applied while the value is still a double, because casting one too large for
    // 32 bits is undefined.
    int32_t start = frames <= 0 ? 0 : frames >= double(INT32_MAX) ? INT32_MAX : int32_t(frames);
    int32_t limit = (buffer->loopEnd ? buffer->loopEnd : buffer->length) - 1;
    // A region shorter than two frames cannot loop from anywhere but its start.
    if (limit < 2)
        start = 0;
    else
        start = std::min(start, limit);
    buffer->loopStart = start;
}

void ALbuffer_SetLoopEndSeconds(ALbuffer* buffer, double seconds)
{
    double frames = double(buffer->frequency) * seconds;
    int32_t end = frames <= 0 ? 0 : frames >= double(INT32_MAX) ? INT32_MAX : int32_t(frames);
    // Zero or a negative time selects the end of the data.
    if (end == 0)
        end = buffer->length;
    // The end is kept at least one frame past the start and no further than the length. With
    // length 1000 and start 600, a request for 100 becomes 601 and one for 5000 becomes 1000.
    end = std::max(end, std::min(buffer->loopStart + 1, buffer->length));
    buffer->loopEnd = std::min(end, buffer->length);
}

int32_t ALbuffer_LoopFrames(const ALbuffer* buffer) { return buffer->loopEnd - buffer->loopStart; }

void zralGenBuffers(int32_t count, int32_t* names)
{
    ALCcontext* context = ALCcontext_Current();
    // A count of zero or less returns before the pointer is tested, so null names are no error
    // then.
    if (!context || count <= 0)
        return;
    if (!names) {
        AL_SetError(AL_INVALID_VALUE);
        return;
    }
    ZRAL_Hold hold(context->lock);
    for (int32_t i = 0; i < count; ++i) {
        auto* buffer = new ALbuffer;
        buffer->id = context->nextBufferName++;
        context->buffers.push_back(buffer);
        names[i] = buffer->id;
    }
}

void zralDeleteBuffers(int32_t count, const int32_t* names)
{
    ALCcontext* context = ALCcontext_Current();
    if (!context || count <= 0)
        return;
    if (!names) {
        AL_SetError(AL_INVALID_VALUE);
        return;
    }
    ZRAL_Hold hold(context->lock);
    for (int32_t i = 0; i < count; ++i) {
        auto it = std::find_if(context->buffers.begin(), context->buffers.end(),
                               [&](const ALbuffer* b) { return b->id == names[i]; });
        // Unknown names are passed over without an error. That covers a name given twice, since
        // its first occurrence has already removed the buffer.
        if (it == context->buffers.end())
            continue;
        ALbuffer* buffer = *it;
        // A source still reading it would be left pointing at freed memory.
        if (ZRAL_BufferInUse(context, buffer)) {
            // Only this buffer is kept; the loop goes on to delete the others.
            AL_SetError(AL_INVALID_OPERATION);
            continue;
        }
        // Erasing invalidates the iterator, which is why the pointer was taken out beforehand.
        context->buffers.erase(it);
        if (buffer->ownsData)
            ZRAL_FreeBlock(const_cast<void*>(buffer->data));
        delete buffer;
    }
}

bool zralIsBuffer(int32_t name)
{
    ALCcontext* context = ALCcontext_Current();
    if (!context || name == 0)
        return false;
    ZRAL_Hold hold(context->lock);
    return ALCcontext_FindBuffer(context, name) != nullptr;
}

void zralBufferData(int32_t name, int32_t format, const void* data, int64_t bytes, int32_t frequency)
{
    ALCcontext* context = ALCcontext_Current();
    if (!context)
        return;
    ZRAL_Hold hold(context->lock);
    // A bad name or size reports AL_INVALID_VALUE, an unsuitable format AL_INVALID_ENUM; in both
    // cases the old data stays.
    ALbuffer* buffer = name ? ALCcontext_FindBuffer(context, name) : nullptr;
    if (!buffer || bytes <= 0) {
        AL_SetError(AL_INVALID_VALUE);
        return;
    }
    if (!ZRAL_BufferFormatAccepted(format)) {
        AL_SetError(AL_INVALID_ENUM);
        return;
    }
    ALbuffer_SetData(buffer, data, bytes, frequency, format);
}

void zralBufferBlockData(const BufferBlock* block)
{
    ALCcontext* context = ALCcontext_Current();
    if (!context || !block)
        return;
    ZRAL_Hold hold(context->lock);
    ALbuffer* buffer = block->alBuffer ? ALCcontext_FindBuffer(context, block->alBuffer) : nullptr;
    if (!buffer || block->filled <= 0) {
        AL_SetError(AL_INVALID_VALUE);
        return;
    }
    if (!ZRAL_BufferFormatAccepted(block->format)) {
        AL_SetError(AL_INVALID_ENUM);
        return;
    }
    ALbuffer_SetData(buffer, block->data, block->filled, block->frequency, block->format);
    // This points into the block itself, so the block has to outlive the buffer's use of its
    // marks.
    buffer->marks = &block->marks;
}

void zralBufferSetName(int32_t name, const char* assetName)
{
    ALCcontext* context = ALCcontext_Current();
    if (!context)
        return;
    ZRAL_Hold hold(context->lock);
    // An unknown name is ignored without setting an error, unlike in the data calls.
    if (ALbuffer* buffer = ALCcontext_FindBuffer(context, name))
        buffer->name = assetName ? assetName : "";
}

void zralBufferOwnData(int32_t name)
{
    ALCcontext* context = ALCcontext_Current();
    if (!context)
        return;
    ZRAL_Hold hold(context->lock);
    if (ALbuffer* buffer = ALCcontext_FindBuffer(context, name))
        buffer->ownsData = true;
}
