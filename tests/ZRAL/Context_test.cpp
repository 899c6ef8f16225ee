/*
 * Exercises one sound context by itself, without ZRAL_Init: its starting listener values, what a
 * source gives up when released, how listener setters report errors, and the text of the error
 * codes. ZralContextScope makes a context and puts it in place as the current one, so the zral
 * calls and AudioListener, which take no context argument, act on it. The release test goes below
 * that layer to an internal function and takes the context's lock around the call.
 */
#include <gtest/gtest.h>

#include "ZRAL/src/Audio_Internal.h"
#include "ZRAL/src/Audio_Listener.h"
#include "ZRAL/src/BufferQueue.h"
#include "ZralTestSupport.h"

namespace {

TEST(ZralContext, Defaults)
{
    ZralContextScope scope;
    ALCcontext* c = scope.context;
    EXPECT_EQ(c->listenerForward[0], 0.0f);
    EXPECT_EQ(c->listenerForward[1], 0.0f);
    EXPECT_EQ(c->listenerForward[2], -1.0f);
    EXPECT_EQ(c->listenerUp[1], 1.0f);
    EXPECT_EQ(c->listenerGain, 1.0f);
    EXPECT_FLOAT_EQ(c->speedOfSound, 343.3f);
    EXPECT_EQ(c->listenerMask, 1u);
    EXPECT_EQ(ALCcontext_Current(), c);
}

TEST(ZralContext, ReleaseDetachesBuffersAndSyncLinks)
{
    ZralContextScope scope;
    int32_t sources[4], buffers[2];
    zralGenSources(4, sources);
    zralGenBuffers(2, buffers);
    ALsource* master = scope.Source(sources[0]);

    // A static source only forgets its buffer.
    zralSourcei(sources[0], AL_BUFFER, buffers[0]);
    ASSERT_EQ(master->buffer->id, buffers[0]);
    for (int i = 1; i < 4; ++i)
        zralSourcei(sources[i], AL_SOURCE_SYNC_MASTER, sources[0]);
    // The master keeps the list of its followers, so setting the link on the three others fills a
    // list on sources[0].
    ASSERT_EQ(master->syncMembers.size(), 3u);
    {
        // The internal release runs under the context lock; the inner braces drop it before the
        // zral calls that follow.
        ZRAL_Hold hold(scope.context->lock);
        ALCcontext_ReleaseSource(scope.context, master);
    }
    EXPECT_EQ(master->buffer, nullptr);
    EXPECT_EQ(master->state, AL_STOPPED);
    EXPECT_TRUE(master->syncMembers.empty());
    // Both ends of a link must go: the master's list is empty and each former follower reads -1
    // again.
    for (int i = 0; i < 4; ++i) {
        int32_t value = 0;
        zralGetSourcei(sources[i], AL_SOURCE_SYNC_MASTER, &value);
        EXPECT_EQ(value, -1) << i;
    }
    ASSERT_EQ(scope.context->stoppedNames.size(), 1u);
    EXPECT_EQ(scope.context->stoppedNames[0], sources[0]);

    // A streaming source hands every queued buffer back and lets go of its queue.
    BufferQueuePool pool;
    BufferQueue* queue = pool.Acquire();
    ALsource* stream = scope.Source(sources[1]);
    zralSourcei(sources[1], AL_SOURCE_TYPE, AL_STREAMING);
    zralSourcei(sources[1], AL_BUFFER_NOTIFICATIONS, 1);
    zralSourcePtr(sources[1], AL_SOURCE_BUFFER_QUEUE, queue);
    zralSourceQueueBuffers(sources[1], 2, buffers);
    ASSERT_EQ(stream->buffersQueued, 2);
    {
        ZRAL_Hold hold(scope.context->lock);
        ALCcontext_ReleaseSource(scope.context, stream);
    }
    EXPECT_EQ(stream->buffersQueued, 0);
    EXPECT_EQ(stream->buffer, nullptr);
    EXPECT_EQ(stream->bufferQueue, nullptr);
    EXPECT_EQ(stream->sourceType, AL_UNDETERMINED);
    // The source sets only its own release flag. The queue returns to the pool once the decoder's
    // flag is there too, which the test sets by hand below: 64 free queues and flags back at 0.
    EXPECT_EQ(queue->Flags() & BUFFER_QUEUE_SOURCE_RELEASED, BUFFER_QUEUE_SOURCE_RELEASED);
    const auto& processed = scope.context->processedBuffers[sources[1]];
    ASSERT_EQ(processed.size(), 2u);
    EXPECT_EQ(processed[0], buffers[0]);
    EXPECT_EQ(processed[1], buffers[1]);
    queue->SetFlags(BUFFER_QUEUE_DECODER_RELEASED);
    EXPECT_EQ(pool.FreeCount(), 64u);
    EXPECT_EQ(queue->Flags(), 0);
}

TEST(ZralContext, ListenerSettersAndErrors)
{
    ZralLogCapture log;
    ZralContextScope scope;
    AudioListener listener;
    listener.SetGain(0.25f);
    EXPECT_EQ(scope.context->listenerGain, 0.25f);
    listener.SetGain(-1.0f);
    EXPECT_EQ(scope.context->listenerGain, 0.25f);
    auto lines = ZralLogCapture::Lines();
    ASSERT_EQ(lines.size(), 1u) << lines.front().text;
    // A match at position 0 checks just the start of the text, as the file, function and line
    // after it may change.
    EXPECT_EQ(lines[0].text.rfind("OpenAL Error: 40963 (Invalid value)\n    After: Setting listener gain\n", 0), 0u);

    Listener_Set3f(0x1234, 1, 2, 3);
    EXPECT_EQ(scope.context->lastError.load(), AL_INVALID_ENUM);
    // Taking the error also clears it, so the second take gives AL_NO_ERROR.
    EXPECT_EQ(AL_TakeError(), AL_INVALID_ENUM);
    EXPECT_EQ(AL_TakeError(), AL_NO_ERROR);

    listener.SetPosition(1, 2, 3);
    listener.SetOrientation(0, 0, 1, 0, 1, 0);
    // Unlike the gain, which reached the context at once, position and orientation are checked
    // there only after Update has cleared the dirty mark.
    EXPECT_TRUE(listener.Dirty());
    listener.Update();
    EXPECT_FALSE(listener.Dirty());
    EXPECT_EQ(scope.context->listenerPosition[2], 3.0f);
    EXPECT_EQ(scope.context->listenerForward[2], 1.0f);
    EXPECT_EQ(scope.context->listenerUp[1], 1.0f);
    EXPECT_EQ(ZralLogCapture::Lines().size(), 1u);
}

TEST(ZralContext, ErrorNames)
{
    // Zero and the five codes from 0xA001 to 0xA005 have names; 0xA006, one past them, and -1
    // check the fallback text.
    const struct {
        int32_t code;
        const char* name;
    } rows[] = {{0, "No error"},          {0xA001, "Invalid name"},      {0xA002, "Invalid enum"},
                {0xA003, "Invalid value"}, {0xA004, "Invalid operation"}, {0xA005, "Out of memory"},
                {0xA006, "Unknown error"}, {-1, "Unknown error"}};
    for (const auto& row : rows)
        EXPECT_STREQ(AL_GetErrorName(row.code), row.name) << row.code;
}

}  // namespace
