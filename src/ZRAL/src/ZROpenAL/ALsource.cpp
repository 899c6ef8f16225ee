// The source calls. Each holds the context lock for its whole body (the lock
// is recursive: callers may hold it across several calls).
#include <algorithm>
#include <cmath>

#include "ZRAL/src/Audio_Internal.h"
#include "ZRAL/src/BufferQueue.h"
#include "ZRAL/src/ZROpenAL/ALCcontext.h"

namespace {

// Cuts the sync links in both directions: the source leaves its master's member list, and each
// source that followed it loses its master. zralDeleteSources needs both halves, because the
// record goes to the free list and may come back under a new use while old partners would still
// point at it.
void Source_Unlink(ALsource* source)
{
    if (ALsource* master = source->syncMaster) {
        auto& members = master->syncMembers;
        // std::remove only shifts the kept entries forward; the erase call then drops the leftover
        // tail.
        members.erase(std::remove(members.begin(), members.end(), source), members.end());
        source->syncMaster = nullptr;
    }
    for (ALsource* member : source->syncMembers)
        member->syncMaster = nullptr;
    source->syncMembers.clear();
}

// Only a paused source goes straight into the playing set. One that is initial or stopped becomes
// starved, with AL_PLAYING kept in savedState as the state that was asked for. A source already
// playing or fading out is left as it is, so a repeated play does not restart it.
void Source_Play(ALCcontext* context, ALsource* source)
{
    switch (source->state) {
    case AL_INITIAL:
    case AL_STOPPED:
    case AL_PAUSED:
        // The context's mask replaces the source's own on every start and on every resume from
        // pause, so a mask given through zralSourceListenerMask holds only if it is set after the
        // play call.
        source->listenerMask = context->listenerMask;
        source->startTime = g_ZRALTimeStamp.load(std::memory_order_relaxed);
        source->freshGains = true;
        source->framesToAdvance = 0;
        if (source->state == AL_PAUSED) {
            // Resumes at once: the data is already there.
            source->state = AL_PLAYING;
            context->playing.insert(source);
        } else {
            source->state = AL_SOURCE_STARVED;
            source->savedState = AL_PLAYING;
        }
        break;
    case AL_SOURCE_STARVED:
        // Overrides a pause that was requested while the source was starved; Source_Pause uses the
        // same field for the opposite request.
        source->savedState = AL_PLAYING;
        break;
    default:
        break;
    }
}

// A playing source changes state directly. A starved one stays starved and only its savedState
// changes, so the pause is remembered without claiming that the source has data. On an initial or
// stopped source the state is left alone.
void Source_Pause(ALCcontext* context, ALsource* source)
{
    context->playing.erase(source);
    if (source->state == AL_PLAYING)
        source->state = AL_PAUSED;
    else if (source->state == AL_SOURCE_STARVED)
        source->savedState = AL_PAUSED;
}

// Ends the source at once, whatever its gain, and also cuts short a fade begun by Source_FadeStop.
// Initial and stopped sources fall to the default case, so they are not released a second time.
void Source_Stop(ALCcontext* context, ALsource* source)
{
    context->playing.erase(source);
    switch (source->state) {
    case AL_PLAYING:
    case AL_PAUSED:
    case AL_SOURCE_STARVED:
    case AL_SOURCE_STOPPING:
        ALCcontext_ReleaseSource(context, source);
        break;
    default:
        break;
    }
}

// A playing source with a nonzero gain stays in the playing set, since it must still be mixed
// while it fades; it only gets the stopping state and a target gain of zero. With a gain of 0, or
// when paused or starved, there is nothing audible to fade and it is released on the spot. In the
// initial, stopped and stopping states *stopped is not written, so the caller's earlier value
// remains.
void Source_FadeStop(ALCcontext* context, ALsource* source, bool* stopped)
{
    if (source->state == AL_PLAYING && source->gain != 0.0f) {
        source->state = AL_SOURCE_STOPPING;
        source->targetGain = 0.0f;
        if (stopped)
            *stopped = false;
    } else if (source->state == AL_PLAYING || source->state == AL_PAUSED || source->state == AL_SOURCE_STARVED) {
        context->playing.erase(source);
        ALCcontext_ReleaseSource(context, source);
        if (stopped)
            *stopped = true;
    }
}

// Adds at the tail, so buffers keep the order in which they were queued. The links live in the
// buffer record itself, which means that a buffer can hold only one place in one queue at a time.
// On an empty queue the tail is null and the buffer becomes both head and tail.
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

// Both bounds are inclusive. NaN fails the comparisons and so counts as out of range, while an
// infinite value passes when high is INFINITY.
bool InRange(float value, float low, float high) { return value >= low && value <= high; }

// The parameters readable both as float and as integer.
bool Source_ReadShared(const ALsource* source, int32_t parameter, double& value)
{
    // The value travels as a double because that holds every int32_t frame position exactly, which
    // a float does not above 16777216. Returning false means that the parameter is not a shared
    // one; no error is raised, so the caller can go on to its own list.
    switch (parameter) {
    case AL_CONE_INNER_ANGLE:
        value = source->coneInnerAngle;
        return true;
    case AL_CONE_OUTER_ANGLE:
        value = source->coneOuterAngle;
        return true;
    case AL_REFERENCE_DISTANCE:
        value = source->referenceDistance;
        return true;
    case AL_ROLLOFF_FACTOR:
        value = source->rolloffFactor;
        return true;
    case AL_MAX_DISTANCE:
        value = source->maxDistance;
        return true;
    case AL_SEC_OFFSET:
        value = Source_GetSecOffset(source);
        return true;
    case AL_SAMPLE_OFFSET:
        // The stored position is reported only while playing or paused; in the other states,
        // starved and stopping included, the answer is 0.
        value = (source->state == AL_PLAYING || source->state == AL_PAUSED) ? source->position : 0;
        return true;
    case AL_BYTE_OFFSET:
        // Byte offsets are not tracked: the read gives 0, and zralSourcef checks a written one but
        // does not store it.
        value = 0;
        return true;
    case AL_DOPPLER_FACTOR:
        value = source->dopplerFactor;
        return true;
    default:
        return false;
    }
}

// Runs the action on each named source under a single hold of the lock, so other threads that take
// the lock see the whole batch or none of it. A name that finds no source is skipped and the rest
// still run. The index passed on is the position in names, which lets an action fill a parallel
// array. A count of zero or less returns before the null check, so null names are then no error.
template <class Action>
void Source_ForEach(int32_t count, const int32_t* names, Action action)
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
        if (ALsource* source = ALCcontext_FindSource(context, names[i]))
            action(context, source, i);
    }
}

}  // namespace

// Takes records from the free list first and allocates only when it is empty. The list is last in,
// first out, so the most recently deleted source, with its old name, is the first to be handed out
// again.
void zralGenSources(int32_t count, int32_t* names)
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
        ALsource* source = context->freeSources;
        if (source) {
            // Reused with its name and settings as they were at deletion.
            context->freeSources = source->nextFree;
            source->nextFree = nullptr;
        } else {
            source = new ALsource;
            source->id = context->nextSourceName++;
        }
        // sources and sourceNames run in parallel: the same index must refer to the same source in
        // both, and zralDeleteSources relies on this when it erases.
        context->sources.push_back(source);
        context->sourceNames.push_back(source->id);
        names[i] = source->id;
    }
}

// Walks the live sources and not the given names, so unknown and repeated names do no harm. With
// live sources 5, 7, 9 and names 7, 7, source 7 is removed once and the walk runs on to the end,
// since removed is 1 and count is 2. When all names are distinct and live, it ends as soon as the
// last is removed.
void zralDeleteSources(int32_t count, const int32_t* names)
{
    ALCcontext* context = ALCcontext_Current();
    if (!context || count <= 0)
        return;
    if (!names) {
        AL_SetError(AL_INVALID_VALUE);
        return;
    }
    ZRAL_Hold hold(context->lock);
    int32_t removed = 0;
    for (size_t i = 0; i < context->sources.size() && removed < count;) {
        ALsource* source = context->sources[i];
        if (std::find(names, names + count, source->id) == names + count) {
            ++i;
            continue;
        }
        // Erasing moves the next source into index i, which is why i advances only when a source
        // is kept.
        context->sources.erase(context->sources.begin() + ptrdiff_t(i));
        context->sourceNames.erase(context->sourceNames.begin() + ptrdiff_t(i));
        // The record keeps its other settings for its next use, but nothing
        // that points at other records or keeps it in the mix.
        Source_Unlink(source);
        source->bus = nullptr;
        // Must happen before the record can be reused, or the playing set would still hold it
        // under its next owner.
        context->playing.erase(source);
        // Stopped without a notification (its name is going away): a record
        // reused as still playing could never be played again.
        if (source->state != AL_INITIAL)
            source->state = AL_STOPPED;
        source->savedState = 0;
        source->nextFree = context->freeSources;
        context->freeSources = source;
        ++removed;
    }
}

// The one-name calls pass the address of their parameter as an array of one, so single and batch
// calls share the same checks and locking.
void zralSourcePlay(int32_t name) { zralSourcePlayv(1, &name); }
void zralSourcePlayv(int32_t count, const int32_t* names)
{
    Source_ForEach(count, names, [](ALCcontext* c, ALsource* s, int32_t) { Source_Play(c, s); });
}

void zralSourcePause(int32_t name) { zralSourcePausev(1, &name); }
void zralSourcePausev(int32_t count, const int32_t* names)
{
    Source_ForEach(count, names, [](ALCcontext* c, ALsource* s, int32_t) { Source_Pause(c, s); });
}

void zralSourceStop(int32_t name) { zralSourceStopv(1, &name); }
void zralSourceStopv(int32_t count, const int32_t* names)
{
    Source_ForEach(count, names, [](ALCcontext* c, ALsource* s, int32_t) { Source_Stop(c, s); });
}

void zralSourceFadeStop(int32_t name, bool* stopped) { zralSourceFadeStopv(1, &name, stopped); }
void zralSourceFadeStopv(int32_t count, const int32_t* names, bool* stopped)
{
    Source_ForEach(count, names, [stopped](ALCcontext* c, ALsource* s, int32_t i) {
        // Each result lands at the same index as its name. The slot of a name that finds no source
        // is left untouched.
        Source_FadeStop(c, s, stopped ? stopped + i : nullptr);
    });
}

// Throws away the queued data and rewinds, but does not stop the source: it becomes starved, and
// savedState keeps the state it was in. A source that was playing therefore leaves the playing set
// with AL_PLAYING saved.
void zralSourceInvalidate(int32_t name)
{
    ALCcontext* context = ALCcontext_Current();
    if (!context)
        return;
    ZRAL_Hold hold(context->lock);
    ALsource* source = ALCcontext_FindSource(context, name);
    if (!source) {
        AL_SetError(AL_INVALID_NAME);
        return;
    }
    if (source->bufferQueue)
        source->bufferQueue->RecycleFilled();
    // Counts the whole queue as processed before the unqueue call: with 3 buffers queued and 1
    // processed, all 3 now count as processed.
    source->buffersProcessed = source->buffersQueued;
    Source_Unqueue(context, source);
    source->position = 0;
    source->fraction = 0;
    // When the source is already starved, savedState holds the state that was asked for; saving
    // again would overwrite it with AL_SOURCE_STARVED and lose the request.
    if (source->state != AL_SOURCE_STARVED) {
        context->playing.erase(source);
        source->savedState = source->state;
        source->state = AL_SOURCE_STARVED;
    }
}

// Buffers join in array order. Zero names and names that find no buffer are skipped without ending
// the loop.
void zralSourceQueueBuffers(int32_t name, int32_t count, const int32_t* buffers)
{
    ALCcontext* context = ALCcontext_Current();
    if (!context || count <= 0)
        return;
    if (!buffers) {
        AL_SetError(AL_INVALID_VALUE);
        return;
    }
    ZRAL_Hold hold(context->lock);
    ALsource* source = ALCcontext_FindSource(context, name);
    if (!source)
        return;
    for (int32_t i = 0; i < count; ++i) {
        if (buffers[i] == 0)
            continue;
        if (ALbuffer* buffer = ALCcontext_FindBuffer(context, buffers[i]))
            Queue_Append(source, buffer);
    }
    // Only a source without a current buffer is pointed at the head. One that has a buffer keeps
    // it, so appending during playback does not move the play position.
    if (!source->buffer)
        source->buffer = source->queueHead;
}

// Sets where the gain should go, not the current gain that Source_FadeStop tests and AL_GAIN reads
// back. Returns false for a negative or NaN value; during a fade-out a valid value returns true
// although it is not stored. Takes no lock itself: zralSourcef calls it with the lock held.
bool Source_SetGain(ALsource* source, float gain)
{
    // Written as a negated comparison so that NaN is refused as well as negative values.
    if (!(gain >= 0.0f)) {
        AL_SetError(AL_INVALID_VALUE);
        return false;
    }
    // A fade to silence cannot be undone by a gain change.
    if (source->state != AL_SOURCE_STOPPING)
        source->targetGain = gain;
    return true;
}

// Most cases only choose a field and its upper bound, and the one range check after the switch
// guards the write. A cone angle of 400, for example, exceeds 360 and leaves the field unchanged.
// Gain and the offsets need other handling and return from inside the switch.
void zralSourcef(int32_t name, int32_t parameter, float value)
{
    ALCcontext* context = ALCcontext_Current();
    if (!context)
        return;
    ZRAL_Hold hold(context->lock);
    ALsource* source = ALCcontext_FindSource(context, name);
    if (!source)
        return;
    float* field = nullptr;
    float low = 0.0f, high = INFINITY;
    switch (parameter) {
    case AL_CONE_INNER_ANGLE:
        field = &source->coneInnerAngle, high = 360.0f;
        break;
    case AL_CONE_OUTER_ANGLE:
        field = &source->coneOuterAngle, high = 360.0f;
        break;
    case AL_PITCH:
        field = &source->pitch;
        break;
    case AL_REFERENCE_DISTANCE:
        field = &source->referenceDistance;
        break;
    case AL_ROLLOFF_FACTOR:
        field = &source->rolloffFactor;
        break;
    case AL_MAX_DISTANCE:
        field = &source->maxDistance;
        break;
    case AL_MIN_GAIN:
        field = &source->minGain, high = 1.0f;
        break;
    case AL_MAX_GAIN:
        field = &source->maxGain, high = 1.0f;
        break;
    case AL_CONE_OUTER_GAIN:
        field = &source->coneOuterGain, high = 1.0f;
        break;
    case AL_DOPPLER_FACTOR:
        field = &source->dopplerFactor, high = 1.0f;
        break;
    case AL_GAIN:
        Source_SetGain(source, value);
        return;
    case AL_SEC_OFFSET:
    case AL_SAMPLE_OFFSET:
    case AL_BYTE_OFFSET: {
        if (!(value >= 0.0f)) {
            AL_SetError(AL_INVALID_VALUE);
            return;
        }
        ALbuffer* buffer = source->buffer;
        if (!buffer || parameter == AL_BYTE_OFFSET)
            return;
        // Seconds become frames through the buffer's own rate: 1.5 seconds at 48000 gives frame
        // 72000, which in a buffer of 60000 frames is then cut to 60000.
        double frames = parameter == AL_SEC_OFFSET ? double(buffer->frequency) * value : double(value);
        // The limit is applied while the value is still a double, because converting one that is
        // too large for the integer type is undefined.
        int64_t position = int64_t(std::min(frames, double(INT32_MAX)));
        source->position = int32_t(std::min<int64_t>(position, buffer->length));
        return;
    }
    default:
        AL_SetError(AL_INVALID_ENUM);
        return;
    }
    if (!InRange(value, low, high)) {
        AL_SetError(AL_INVALID_VALUE);
        return;
    }
    *field = value;
}

void zralSourcei(int32_t name, int32_t parameter, int32_t value)
{
    ALCcontext* context = ALCcontext_Current();
    if (!context)
        return;
    ZRAL_Hold hold(context->lock);
    ALsource* source = ALCcontext_FindSource(context, name);
    if (!source)
        return;
    switch (parameter) {
    case AL_SOURCE_RELATIVE:
    case AL_LOOPING:
    case AL_BUFFER_NOTIFICATIONS:
        // These flags accept exactly 0 or 1; AL_SOURCE_UNPANNED below takes any nonzero value as
        // true.
        if (value != 0 && value != 1) {
            AL_SetError(AL_INVALID_VALUE);
            return;
        }
        (parameter == AL_SOURCE_RELATIVE ? source->relative
         : parameter == AL_LOOPING       ? source->looping
                                         : source->notifications) = value != 0;
        return;
    case AL_BUFFER: {
        // The buffer can be changed only when the source is not in use; paused, starved and
        // stopping all count as in use.
        if (source->state != AL_STOPPED && source->state != AL_INITIAL) {
            AL_SetError(AL_INVALID_VALUE);
            return;
        }
        // Zero detaches the current buffer, and a name that finds no buffer leaves the source
        // without one too.
        ALbuffer* buffer = value ? ALCcontext_FindBuffer(context, value) : nullptr;
        source->buffer = buffer;
        source->position = 0;
        source->fraction = 0;
        if (!buffer)
            source->buffersProcessed = 0;
        return;
    }
    case AL_SOURCE_TYPE:
        if (value != AL_STATIC && value != AL_STREAMING && value != AL_UNDETERMINED) {
            AL_SetError(AL_INVALID_VALUE);
            return;
        }
        source->sourceType = value;
        return;
    case AL_SOURCE_SYNC_MASTER: {
        ALsource* master = ALCcontext_FindSource(context, value);
        if (!master) {
            AL_SetError(AL_INVALID_VALUE);
            return;
        }
        // The old link goes first, so naming the same master twice does not list the source twice.
        // Only the link upwards is cut; sources that follow this one stay attached to it.
        if (ALsource* previous = source->syncMaster) {
            auto& members = previous->syncMembers;
            members.erase(std::remove(members.begin(), members.end(), source), members.end());
            source->syncMaster = nullptr;
        }
        // Naming the source as its own master is the way to detach it: the old link is already
        // gone and no new one is made.
        if (master != source) {
            source->syncMaster = master;
            master->syncMembers.push_back(source);
        }
        return;
    }
    case AL_DISTANCE_MODEL:
        source->distanceModel = value;
        return;
    case AL_SOURCE_UNPANNED:
        source->unpanned = value != 0;
        return;
    default:
        AL_SetError(AL_INVALID_ENUM);
        return;
    }
}

void zralSource3f(int32_t name, int32_t parameter, float x, float y, float z)
{
    ALCcontext* context = ALCcontext_Current();
    if (!context)
        return;
    ZRAL_Hold hold(context->lock);
    ALsource* source = ALCcontext_FindSource(context, name);
    if (!source)
        return;
    // position3 is the place in space, whereas position is the frame offset in the buffer. Null
    // marks a parameter that is not a vector.
    float* target = parameter == AL_POSITION    ? source->position3
                    : parameter == AL_DIRECTION ? source->direction
                    : parameter == AL_VELOCITY  ? source->velocity
                                                : nullptr;
    if (!target) {
        AL_SetError(AL_INVALID_ENUM);
        return;
    }
    target[0] = x;
    target[1] = y;
    target[2] = z;
}

// Loop points are stored in the attached buffer and not in the source, so they apply to whatever
// else uses that buffer, and attaching another buffer does not carry them over.
void zralSourced(int32_t name, int32_t parameter, double seconds)
{
    ALCcontext* context = ALCcontext_Current();
    if (!context)
        return;
    ZRAL_Hold hold(context->lock);
    ALsource* source = ALCcontext_FindSource(context, name);
    if (!source)
        return;
    if (parameter != AL_LOOP_START_OFFSET && parameter != AL_LOOP_END_OFFSET) {
        AL_SetError(AL_INVALID_ENUM);
        return;
    }
    // Without a buffer the call is dropped silently, so the buffer has to be attached before its
    // loop points are set.
    if (!source->buffer)
        return;
    if (parameter == AL_LOOP_START_OFFSET)
        ALbuffer_SetLoopStartSeconds(source->buffer, seconds);
    else
        ALbuffer_SetLoopEndSeconds(source->buffer, seconds);
}

// Stores the pointer as given, without taking ownership. For AL_SOURCE_BUFFER_QUEUE it must have
// been a BufferQueue pointer when it became void*, since the cast back is not checked, and
// zralSourceInvalidate later calls through it.
void zralSourcePtr(int32_t name, int32_t parameter, void* pointer)
{
    ALCcontext* context = ALCcontext_Current();
    if (!context)
        return;
    ZRAL_Hold hold(context->lock);
    ALsource* source = ALCcontext_FindSource(context, name);
    if (!source) {
        AL_SetError(AL_INVALID_NAME);
        return;
    }
    if (parameter == AL_SOURCE_BUS)
        source->bus = pointer;
    else if (parameter == AL_SOURCE_BUFFER_QUEUE)
        source->bufferQueue = static_cast<BufferQueue*>(pointer);
    else
        AL_SetError(AL_INVALID_ENUM);
}

// Lasts until the next start or resume, when Source_Play copies the context's mask over it.
void zralSourceListenerMask(int32_t name, uint32_t mask)
{
    ALCcontext* context = ALCcontext_Current();
    if (!context)
        return;
    ZRAL_Hold hold(context->lock);
    if (ALsource* source = ALCcontext_FindSource(context, name))
        source->listenerMask = mask;
}

// Tries the shared parameters first, then those readable only as float. On an error *value is left
// untouched.
void zralGetSourcef(int32_t name, int32_t parameter, float* value)
{
    ALCcontext* context = ALCcontext_Current();
    if (!context)
        return;
    if (!value) {
        AL_SetError(AL_INVALID_VALUE);
        return;
    }
    ZRAL_Hold hold(context->lock);
    ALsource* source = ALCcontext_FindSource(context, name);
    if (!source) {
        AL_SetError(AL_INVALID_NAME);
        return;
    }
    double shared = 0;
    if (Source_ReadShared(source, parameter, shared)) {
        *value = float(shared);
        return;
    }
    switch (parameter) {
    case AL_PITCH:
        *value = source->pitch;
        return;
    // This is the current gain; during a fade, or after a new gain was set, it can differ from
    // targetGain.
    case AL_GAIN:
        *value = source->gain;
        return;
    case AL_MIN_GAIN:
        *value = source->minGain;
        return;
    case AL_MAX_GAIN:
        *value = source->maxGain;
        return;
    case AL_CONE_OUTER_GAIN:
        *value = source->coneOuterGain;
        return;
    default:
        AL_SetError(AL_INVALID_ENUM);
        return;
    }
}

void zralGetSourcei(int32_t name, int32_t parameter, int32_t* value)
{
    ALCcontext* context = ALCcontext_Current();
    if (!context)
        return;
    if (!value) {
        AL_SetError(AL_INVALID_VALUE);
        return;
    }
    ZRAL_Hold hold(context->lock);
    ALsource* source = ALCcontext_FindSource(context, name);
    if (!source) {
        AL_SetError(AL_INVALID_NAME);
        return;
    }
    // Fractions are lost in the integer form: an offset of 1.9 seconds reads as 1 and a doppler
    // factor of 0.5 as 0.
    double shared = 0;
    if (Source_ReadShared(source, parameter, shared)) {
        // Truncated; the largest float distance saturates.
        *value = shared >= double(INT32_MAX) ? INT32_MAX : int32_t(shared);
        return;
    }
    switch (parameter) {
    case AL_SOURCE_RELATIVE:
        *value = source->relative;
        return;
    case AL_LOOPING:
        *value = source->looping;
        return;
    // Tells only whether a buffer is attached. The 1 is not a buffer name and must not be passed
    // back as one.
    case AL_BUFFER:
        *value = source->buffer ? 1 : 0;
        return;
    // Reports the state as stored, so callers can also receive AL_SOURCE_STARVED and
    // AL_SOURCE_STOPPING. What a starved source was asked to do is read through
    // AL_SOURCE_SAVED_STATE.
    case AL_SOURCE_STATE:
        *value = source->state;
        return;
    case AL_BUFFERS_QUEUED:
        *value = source->buffersQueued;
        return;
    case AL_BUFFERS_PROCESSED:
        *value = source->buffersProcessed;
        return;
    case AL_SOURCE_SAVED_STATE:
        *value = source->savedState;
        return;
    case AL_SOURCE_TYPE:
        *value = source->sourceType;
        return;
    // A source without a master reads as -1.
    case AL_SOURCE_SYNC_MASTER:
        *value = source->syncMaster ? source->syncMaster->id : -1;
        return;
    case AL_BUFFER_NOTIFICATIONS:
        *value = source->notifications;
        return;
    case AL_DISTANCE_MODEL:
        *value = source->distanceModel;
        return;
    default:
        AL_SetError(AL_INVALID_ENUM);
        return;
    }
}

// Sets the model of the context; the one set on a source through AL_DISTANCE_MODEL is a separate
// field and is not changed here.
void zralDistanceModel(int32_t model)
{
    ALCcontext* context = ALCcontext_Current();
    if (!context)
        return;
    ZRAL_Hold hold(context->lock);
    // AL_NONE is tested by itself, and the other models are accepted as one unbroken range, so a
    // model added to the constants must fall between these two ends or the check must change.
    if (model != AL_NONE && (model < AL_INVERSE_DISTANCE || model > AL_EXPONENT_DISTANCE_FADE)) {
        AL_SetError(AL_INVALID_VALUE);
        return;
    }
    context->distanceModel = model;
}
