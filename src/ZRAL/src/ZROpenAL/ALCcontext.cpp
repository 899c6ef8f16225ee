/*
 * Creates, publishes and destroys the one current context, finds its sources and buffers by name,
 * and moves sources between playing, starved and stopped. Callers fetch the current context
 * through an atomic pointer, then take its lock before they touch lists, sources or listener
 * fields. Errors go to a thread-local value as well as to the context. A source that starts or
 * stops having data leaves and re-enters the playing set through the starve and resume pair, while
 * releasing it empties its queue, cuts its sync links and records its name as stopped.
 */
#include "ZRAL/src/ZROpenAL/ALCcontext.h"

#include <algorithm>
#include <cstring>

#include "ZRAL/src/Audio_Internal.h"
#include "ZRAL/src/BufferQueue.h"

namespace {

// Published with release order: the device thread reads it while the main
// thread sets it up and takes it down.
std::atomic<ALCcontext*> s_current{nullptr};

// Per thread: a decoder's or the mixer's error must not be reported against
// the main thread's next check.
thread_local int32_t t_lastError = 0;

// Unlinks both directions, so neither record keeps a pointer to the other. A source without a
// master is left as it is.
void Source_LeaveMaster(ALsource* source)
{
    if (ALsource* master = source->syncMaster) {
        auto& members = master->syncMembers;
        members.erase(std::remove(members.begin(), members.end(), source), members.end());
        source->syncMaster = nullptr;
    }
}

}  // namespace

// Clears only the thread's value; the copy in the context stays until the next error overwrites
// it.
int32_t AL_TakeError()
{
    int32_t error = t_lastError;
    t_lastError = 0;
    return error;
}

void AL_SetError(int32_t error)
{
    // With no current context the error still reaches the calling thread.
    if (ALCcontext* context = s_current.load(std::memory_order_acquire))
        context->lastError.store(error, std::memory_order_relaxed);
    t_lastError = error;
}

const char* AL_GetErrorName(int32_t code)
{
    switch (code) {
    case AL_NO_ERROR:
        return "No error";
    case AL_INVALID_NAME:
        return "Invalid name";
    case AL_INVALID_ENUM:
        return "Invalid enum";
    case AL_INVALID_VALUE:
        return "Invalid value";
    case AL_INVALID_OPERATION:
        return "Invalid operation";
    case AL_OUT_OF_MEMORY:
        return "Out of memory";
    default:
        return "Unknown error";
    }
}

ALCcontext* ALCcontext_Create(ALCdevice_struct* device)
{
    auto* context = new ALCcontext;
    context->lock = ZRAL_MutexCreate();
    context->device.store(device, std::memory_order_release);
    return context;
}

// Expects that no other thread still uses the context or holds its lock, since both are gone on
// return. Null is ignored.
void ALCcontext_Destroy(ALCcontext* context)
{
    if (!context)
        return;
    ALCcontext* expected = context;
    // Clears the current pointer only if it is this context, so destroying another one leaves the
    // current one in place. The exchange writes to its first argument on failure, hence the local
    // copy.
    s_current.compare_exchange_strong(expected, nullptr);
    for (ALsource* source : context->sources)
        delete source;
    // A record must be in either the source list or this free chain, never both, or it would be
    // deleted twice.
    for (ALsource* source = context->freeSources; source;) {
        ALsource* next = source->nextFree;
        delete source;
        source = next;
    }
    for (ALbuffer* buffer : context->buffers) {
        if (buffer->ownsData)
            ZRAL_FreeBlock(const_cast<void*>(buffer->data));
        delete buffer;
    }
    ZRAL_MutexDestroy(context->lock);
    delete context;
}

ALCcontext* ALCcontext_Current() { return s_current.load(std::memory_order_acquire); }

// Null is accepted and leaves no context current. The previous context is not destroyed.
bool ALCcontext_MakeCurrent(ALCcontext* context)
{
    s_current.store(context, std::memory_order_release);
    return true;
}

ALCdevice_struct* ALCcontext_GetDevice(ALCcontext* context)
{
    return context ? context->device.load(std::memory_order_acquire) : nullptr;
}

void ALCcontext_SetDevice(ALCcontext* context, ALCdevice_struct* device)
{
    if (context)
        context->device.store(device, std::memory_order_release);
}

void ALCcontext_SetListenerMask(uint32_t mask)
{
    if (ALCcontext* context = ALCcontext_Current()) {
        ZRAL_Hold hold(context->lock);
        context->listenerMask = mask;
    }
}

ALsource* ALCcontext_FindSource(ALCcontext* context, int32_t name)
{
    // Linear: sixteen names at a time as four vector compares, then the
    // group that holds the name one by one. The names sit apart from the
    // records so that the scan reads one contiguous array.
    using Lanes = int32_t __attribute__((vector_size(16)));
    const int32_t* names = context->sourceNames.data();
    size_t count = context->sourceNames.size();
    // Sources made together have consecutive names: try that place first.
    if (count != 0) {
        // Unsigned subtraction turns a name below the first into a huge index that fails the range
        // test. With first name 5, name 7 gives index 2, while name 3 wraps to 4294967294. The
        // equality test catches lists with gaps after deletions.
        const size_t guess = size_t(uint32_t(name) - uint32_t(names[0]));
        if (guess < count && names[guess] == name)
            return context->sources[guess];
    }
    const Lanes key = {name, name, name, name};
    size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        Lanes a, b, c, d;
        std::memcpy(&a, names + i, sizeof a);
        std::memcpy(&b, names + i + 4, sizeof b);
        std::memcpy(&c, names + i + 8, sizeof c);
        std::memcpy(&d, names + i + 12, sizeof d);
        // A matching lane becomes all ones, so any nonzero bit in either 64-bit half means one of
        // the sixteen names matched.
        Lanes hit = (a == key) | (b == key) | (c == key) | (d == key);
        uint64_t low, high;
        std::memcpy(&low, &hit, sizeof low);
        std::memcpy(&high, reinterpret_cast<const char*>(&hit) + sizeof low, sizeof high);
        if (low | high)
            break;
    }
    // Starts at the group that matched, or at the tail the vector loop could not fill: with 37
    // names, indices 32 to 36.
    for (; i < count; ++i) {
        if (names[i] == name)
            return context->sources[i];
    }
    return nullptr;
}

ALbuffer* ALCcontext_FindBuffer(ALCcontext* context, int32_t name)
{
    for (ALbuffer* buffer : context->buffers) {
        if (buffer->id == name)
            return buffer;
    }
    return nullptr;
}

void Source_Unqueue(ALCcontext* context, ALsource* source)
{
    while (source->buffersProcessed > 0 && source->queueHead) {
        ALbuffer* head = source->queueHead;
        source->queueHead = head->next;
        if (source->queueHead)
            source->queueHead->previous = nullptr;
        else
            source->queueTail = nullptr;
        head->next = head->previous = nullptr;
        // The current buffer may be the one leaving; the source must not keep pointing at a buffer
        // it no longer queues.
        if (source->buffer == head)
            source->buffer = nullptr;
        --source->buffersQueued;
        --source->buffersProcessed;
        if (source->bufferQueue)
            source->bufferQueue->ReturnByName(head->id);
        if (source->notifications)
            context->processedBuffers[source->id].push_back(head->id);
    }
    if (!source->queueHead)
        source->buffersProcessed = 0;
}

void ALCcontext_ReleaseSource(ALCcontext* context, ALsource* source)
{
    if (source->sourceType == AL_STREAMING) {
        // Marking every queued buffer as processed makes the unqueue drain the whole list. It has
        // to run before the sound queue is let go, because it hands each buffer name back to that
        // queue.
        source->buffersProcessed = source->buffersQueued;
        Source_Unqueue(context, source);
        Source_ReleaseQueue(source);
    } else {
        source->buffer = nullptr;
    }
    source->state = AL_STOPPED;
    source->savedState = 0;
    source->position = 0;
    source->fraction = 0;
    source->sourceType = AL_UNDETERMINED;
    source->bus = nullptr;

    Source_LeaveMaster(source);
    // Members are cut loose directly: going through Source_LeaveMaster would erase from the vector
    // being walked.
    for (ALsource* member : source->syncMembers)
        member->syncMaster = nullptr;
    source->syncMembers.clear();

    // Erasing invalidates an iterator at this source, so a loop over the playing set must not
    // release its current element and then advance from it.
    context->playing.erase(source);
    context->stoppedNames.push_back(source->id);
}

void Source_Starve(ALCcontext* context, ALsource* source)
{
    // An already starved source is skipped, which keeps its saved state from being overwritten
    // with the starved state.
    if (source->state != AL_PLAYING && source->state != AL_PAUSED)
        return;
    if (source->state == AL_PLAYING)
        context->playing.erase(source);
    source->savedState = source->state;
    source->state = AL_SOURCE_STARVED;
}

void Source_Resume(ALCcontext* context, ALsource* source)
{
    if (source->state != AL_SOURCE_STARVED)
        return;
    source->state = source->savedState;
    source->savedState = 0;
    // A source that was paused when it starved returns to paused and stays out of the playing set.
    if (source->state == AL_PLAYING)
        context->playing.insert(source);
}

float Source_GetSecOffset(const ALsource* source)
{
    const ALbuffer* buffer = source->buffer;
    if (!buffer || buffer->frequency <= 0 || source->state == AL_INITIAL || source->state == AL_STOPPED ||
        source->state == AL_SOURCE_STOPPING)
        return 0.0f;
    if (source->sourceType != AL_STATIC && buffer->marks) {
        const std::pair<int64_t, int64_t>* found = nullptr;
        // The last mark at or before the position wins, so marks must be in ascending order. With
        // marks (0, 48000) and (1000, 0) at 48000 Hz, position 1500 is stream frame 500, about
        // 0.0104 seconds.
        for (const auto& mark : *buffer->marks) {
            if (mark.first <= source->position)
                found = &mark;
        }
        if (found)
            return float(double(found->second + source->position - found->first) / buffer->frequency);
    }
    return float(double(source->position) / buffer->frequency);
}

// ---- Listener ----

void Listener_Set3f(int32_t parameter, float x, float y, float z)
{
    ALCcontext* context = ALCcontext_Current();
    if (!context)
        return;
    ZRAL_Hold hold(context->lock);
    float* target = parameter == AL_POSITION ? context->listenerPosition
                    : parameter == AL_VELOCITY ? context->listenerVelocity
                                               : nullptr;
    if (!target) {
        AL_SetError(AL_INVALID_ENUM);
        return;
    }
    target[0] = x;
    target[1] = y;
    target[2] = z;
}

void Listener_SetGain(int32_t parameter, float value)
{
    ALCcontext* context = ALCcontext_Current();
    if (!context)
        return;
    ZRAL_Hold hold(context->lock);
    if (parameter != AL_GAIN) {
        AL_SetError(AL_INVALID_ENUM);
        return;
    }
    // Written as a negated comparison so that a not-a-number gain, which fails every comparison,
    // is rejected too.
    if (!(value >= 0.0f)) {
        AL_SetError(AL_INVALID_VALUE);
        return;
    }
    context->listenerGain = value;
}

void Listener_Setfv(int32_t parameter, const float* values)
{
    ALCcontext* context = ALCcontext_Current();
    if (!context)
        return;
    ZRAL_Hold hold(context->lock);
    if (!values) {
        AL_SetError(AL_INVALID_VALUE);
        return;
    }
    switch (parameter) {
    case AL_POSITION:
    case AL_VELOCITY:
        // The setter takes the context lock again on this thread, so the lock has to allow nested
        // holds.
        Listener_Set3f(parameter, values[0], values[1], values[2]);
        return;
    case AL_GAIN:
        Listener_SetGain(parameter, values[0]);
        return;
    case AL_ORIENTATION:
        // Reads six floats, the forward vector first and then up.
        for (int i = 0; i < 3; ++i) {
            context->listenerForward[i] = values[i];
            context->listenerUp[i] = values[3 + i];
        }
        return;
    default:
        AL_SetError(AL_INVALID_ENUM);
        return;
    }
}
