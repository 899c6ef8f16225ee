/*
 * Drives buffer sounds, audio queues and streams through their public calls and checks the ids,
 * statuses, error texts and what remains after a free. A create call hands out an id from the
 * range of its kind, and the other calls take that id until it is freed. A queue keeps the PCM it
 * is given in buffer sounds, so freeing the queue empties those slots too and leaves events naming
 * the owners of the data. The tests call Start first, except where the refusal before it is the
 * point.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "AudioFixture.h"
#include "ZRAL/src/Audio_Asset.h"
#include "ZRAL/src/ZROpenAL/ALCcontext.h"

namespace {

using ZralBufferSounds = ZralAudio;

TEST_F(ZralBufferSounds, DurationCountsWholeFramesAndSlotsAreReused)
{
    Start({101});
    std::vector<uint8_t> data(8000, 0);
    // A frame of stereo 16-bit is 4 bytes, so 4000 bytes make 1000 frames. The 2 bytes extra in
    // 4002 are half a frame and must not lengthen the sound.
    for (const int32_t bytes : {4000, 4002}) {
        int32_t id = -1;
        ASSERT_EQ(ZRAL_BufferSoundCreate(data.data(), 7, 0, 44100, 0, bytes, 1, &id), ZRAL_OK);
        float seconds = 0;
        ASSERT_EQ(ZRAL_AudioGetDuration(id, &seconds), ZRAL_OK);
        EXPECT_FLOAT_EQ(seconds, 1000.0f / 44100.0f) << bytes;
        EXPECT_EQ(Audio_GetAsset(id)->name, "buffer sound: " + std::to_string(id));
    }
    // The loop above left 100000 and 100001 in use, so these four sounds get 100002 to 100005.
    int32_t ids[4] = {};
    for (int32_t& id : ids)
        ASSERT_EQ(ZRAL_BufferSoundCreate(data.data(), 9, 1, 22050, 10, 100, 0, &id), ZRAL_OK);
    EXPECT_EQ(ids[1], 100003);
    int32_t owner = 0;
    ASSERT_EQ(ZRAL_BufferSoundFree(100003, &owner), ZRAL_OK);
    EXPECT_EQ(owner, 9);
    // The hole left at 100003 is filled before the range grows past 100005.
    int32_t again = -1;
    ASSERT_EQ(ZRAL_BufferSoundCreate(data.data(), 9, 1, 22050, 0, 100, 0, &again), ZRAL_OK);
    EXPECT_EQ(again, 100003);

    // One id below the range, one past the slots issued so far and one far outside it: all must
    // fail the lookup rather than index the slot table.
    for (const int32_t bad : {99999, 100003 + 100, 400000}) {
        EXPECT_EQ(ZRAL_BufferSoundFree(bad, &owner), ZRAL_NO_SUCH_INDEX) << bad;
        EXPECT_STREQ(ZRAL_GetLastError(), "Index did not map to an existing buffer sound\n");
    }
    ASSERT_EQ(ZRAL_BufferSoundFree(100004, &owner), ZRAL_OK);
    EXPECT_EQ(ZRAL_BufferSoundFree(100004, &owner), ZRAL_NO_SUCH_INDEX);
    // 100002 is still a live sound, so it is the null owner pointer that is refused here.
    EXPECT_EQ(ZRAL_BufferSoundFree(100002, nullptr), ZRAL_NULL_ARGUMENT);
}

TEST_F(ZralBufferSounds, AFailedFillLeavesNoBufferBehind)
{
    Start({101});
    ALCcontext* context = ALCcontext_Current();
    // Counted before the failures, so that a buffer generated for a sound that is then refused
    // would show as a difference.
    const size_t before = context->buffers.size();
    std::vector<uint8_t> data(3, 0);
    int32_t id = -1;
    // Three bytes of stereo 16-bit hold no whole frame.
    EXPECT_EQ(ZRAL_BufferSoundCreate(data.data(), 1, 0, 44100, 0, 3, 1, &id), ZRAL_FAILED);
    EXPECT_STREQ(ZRAL_GetLastError(), "Failed to buffer the given data\n");
    EXPECT_EQ(ZRAL_BufferSoundCreate(nullptr, 1, 0, 44100, 0, 100, 1, &id), ZRAL_FAILED);
    // Two bytes would not make a stereo frame either, but the offset of -1 already rules the call
    // out.
    EXPECT_EQ(ZRAL_BufferSoundCreate(data.data(), 1, 0, 44100, -1, 2, 1, &id), ZRAL_FAILED);
    EXPECT_EQ(context->buffers.size(), before);
    EXPECT_EQ(Audio_GetAsset(ZRAL_BUFFER_SOUND_BASE), nullptr);
    // The slot is issued again.
    ASSERT_EQ(ZRAL_BufferSoundCreate(data.data(), 1, 0, 44100, 0, 2, 0, &id), ZRAL_OK);
    EXPECT_EQ(id, ZRAL_BUFFER_SOUND_BASE);
}

TEST_F(ZralBufferSounds, QueuesPlayTheirBuffersAndReportThemOnFree)
{
    Start({101});
    int32_t queue = -1;
    ASSERT_EQ(ZRAL_QueueCreate(0, 48000, 1, 1, &queue), ZRAL_OK);
    EXPECT_EQ(queue, ZRAL_QUEUE_BASE);
    EXPECT_EQ(ZralLogCapture::Count("create queue 200000\n"), 1);
    int32_t count = -1;
    ASSERT_EQ(ZRAL_QueueGetNumBuffers(queue, &count), ZRAL_OK);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(ZRAL_QueueGetNumBuffers(queue + 1, &count), ZRAL_NO_SUCH_INDEX);

    // 4800 stereo frames, which is 4800 * 4 = 19200 bytes or a tenth of a second at 48000 Hz.
    std::vector<int16_t> pcm(4800 * 2, 1000);
    int32_t voice = -1;
    for (int32_t owner : {11, 12, 13})
        ASSERT_EQ(ZRAL_QueueBuffer(queue, pcm.data(), owner, 0, 4800 * 4, &voice), ZRAL_OK);
    EXPECT_GE(voice, ZRAL_VOICE_BASE);
    ASSERT_EQ(ZRAL_QueueGetNumBuffers(queue, &count), ZRAL_OK);
    EXPECT_EQ(count, 3);

    // The buffers were queued before this first play. While that voice exists, a second play of
    // the same queue gives -1 and a log line.
    EXPECT_GE(Play(queue, 0, false), ZRAL_VOICE_BASE);
    ZralLogCapture::Clear();
    EXPECT_EQ(Play(queue, 0, false), -1);
    EXPECT_EQ(ZralLogCapture::Count("Error: Can only play one instance of each audio queue\n"), 1);

    // None of the three buffers has been reported yet, so the free must hand them all back, in the
    // order queued and marked as caused by the shutdown.
    ASSERT_EQ(ZRAL_QueueFree(queue), ZRAL_OK);
    ASSERT_EQ(ZRAL_QueueGetNumEvents(&count), ZRAL_OK);
    ASSERT_EQ(count, 3);
    std::vector<ZRAL_QueueBufferEvent> events(3);
    ASSERT_EQ(ZRAL_QueueGetEvents(events.data()), ZRAL_OK);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(events[size_t(i)].queueId, queue);
        EXPECT_EQ(events[size_t(i)].bufferId, 11 + i);
        EXPECT_EQ(events[size_t(i)].queueShutdown, 1);
    }
    // Fetching the events also removes them, so a second fetch would not report an owner twice.
    ASSERT_EQ(ZRAL_QueueGetNumEvents(&count), ZRAL_OK);
    EXPECT_EQ(count, 0);
    // Their buffer sounds went with them.
    EXPECT_EQ(Audio_GetAsset(ZRAL_BUFFER_SOUND_BASE), nullptr);
    EXPECT_EQ(ZRAL_QueueFree(queue), ZRAL_NO_SUCH_INDEX);
    EXPECT_EQ(ZRAL_QueueBuffer(queue, pcm.data(), 1, 0, 4, &voice), ZRAL_NO_SUCH_INDEX);
}

TEST_F(ZralBufferSounds, StreamsNeedTheEngineAndFreeTheirSlots)
{
    int32_t stream = -1;
    EXPECT_EQ(ZRAL_StreamCreate("music.ogg", 1, &stream), ZRAL_UNINITIALISED);
    EXPECT_STREQ(ZRAL_GetLastError(), "Audio engine is in an uninitialised state\n");
    Start({101});
    const std::string path = std::string(QF_OGG_FIXTURE_DIR) + "/sine440_48k_stereo.ogg";
    ASSERT_EQ(ZRAL_StreamCreate(path.c_str(), 1, &stream), ZRAL_OK);
    EXPECT_EQ(stream, ZRAL_STREAM_BASE);
    float seconds = 0;
    ASSERT_EQ(ZRAL_AudioGetDuration(stream, &seconds), ZRAL_OK);
    EXPECT_FLOAT_EQ(seconds, 1.0f);
    int32_t type = -1;
    ZRAL_AudioGetType(stream, &type);
    EXPECT_EQ(type, 1);
    // The next id up was not issued, so it fails even though a stream exists right below it.
    EXPECT_EQ(ZRAL_StreamFree(stream + 1), ZRAL_NO_SUCH_INDEX);
    EXPECT_STREQ(ZRAL_GetLastError(), "Index did not map to an existing audio stream\n");
    ASSERT_EQ(ZRAL_StreamFree(stream), ZRAL_OK);
    EXPECT_EQ(ZRAL_StreamFree(stream), ZRAL_NO_SUCH_INDEX);
}

}  // namespace
