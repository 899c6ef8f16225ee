/*
 * Checks how sample data reaches the mixer, through buffer queues that feed streaming sources and
 * through WAV images turned into AL buffers. In the streaming tests a block is taken from a
 * queue's free list, filled, submitted and mixed, and it returns to the free list once it is
 * played or dropped. A queue goes back to its pool after both the source and the decoder have
 * released it, in either order. The WAV tests build images chunk by chunk and compare the
 * context's buffer count around each load, so a failed load that leaves a buffer behind is
 * noticed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "ZRAL/src/Audio_Internal.h"
#include "ZRAL/src/BufferQueue.h"
#include "ZRAL/src/ZROpenAL/ALCdevice.h"
#include "FuzzSeed.h"
#include "ZralTestSupport.h"

namespace {

// Streaming sources fed from a sound's buffer queue on a mono float device.
class ZralBufferData : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The device has the same rate, channel count and sample type as the blocks made below, so
        // mixed samples can be compared with the fill value exactly.
        device.format = AL_FORMAT_MONO_FLOAT32;
        device.channels = 1;
        device.frequency = 48000;
        Device_InitPanning(&device);
        ALCcontext_SetDevice(scope.context, &device);
        // The call names no device, so this time lives outside the fixture and is reset for each
        // test.
        Device_SetLastMixTime(0);
    }
    // The device member is destroyed before the scope, so the context must let go of it first.
    void TearDown() override { ALCcontext_SetDevice(scope.context, nullptr); }

    // The queue's next free block holding 100 mono float frames of value.
    BufferBlock* Block(BufferQueue* queue, float value, int32_t frames = 100)
    {
        BufferBlock* block = queue->AcquireFree();
        EXPECT_NE(block, nullptr);
        // EXPECT_NE does not end the function, so the null case has to return here before the
        // block is used.
        if (!block)
            return nullptr;
        EXPECT_GT(block->alBuffer, 0);
        std::fill_n(static_cast<float*>(block->data), frames, value);
        // The fill level is in bytes, 4 per mono float frame: 100 frames give 400. A block holds
        // 16384 bytes, so frames must not exceed 4096.
        block->filled = frames * 4;
        BufferBlock_SetFormat(block, 48000, 1, 4);
        return block;
    }
    // Makes a source that takes its data from the queue instead of from one static buffer. It is
    // mixed unpanned, as the tests expect the block's values unscaled in the output.
    int32_t Streaming(BufferQueue* queue)
    {
        int32_t name = 0;
        zralGenSources(1, &name);
        zralSourcei(name, AL_SOURCE_TYPE, AL_STREAMING);
        zralSourcei(name, AL_SOURCE_UNPANNED, 1);
        zralSourcePtr(name, AL_SOURCE_BUFFER_QUEUE, queue);
        return name;
    }
    // Runs one device period and returns its output; the overload that takes a queue prepares
    // input instead. Mixing and advancing belong together: the positions and states read by the
    // tests are those after both steps.
    std::vector<float> Block(int32_t frames)
    {
        // Prefilled with a value no test expects, so a sample the mixer leaves unwritten does not
        // look like silence.
        std::vector<float> out(size_t(frames), -9.0f);
        Device_MixSources(&device, out.data(), frames, true);
        Device_AdvanceSources(scope.context, frames);
        return out;
    }
    ALsource* Src(int32_t name) { return scope.Source(name); }
    bool Playing(int32_t name) { return scope.context->playing.count(Src(name)) != 0; }

    ZralLogCapture log;
    ZralContextScope scope;
    ALCdevice_struct device;
    // Declared last and so destroyed first, while the context that holds the blocks' AL buffers is
    // still there.
    BufferQueuePool pool;
};

TEST_F(ZralBufferData, AStreamThatFallsBehindStarvesAndPlaysOnWithTheNextBlock)
{
    BufferQueue* queue = pool.Acquire();
    int32_t source = Streaming(queue);
    BufferBlock* first = Block(queue, 0.25f);
    queue->Submit(first);
    zralSourcePlay(source);
    // The block has 100 frames and 150 are asked for: frames 0 to 99 carry 0.25, the rest is
    // silence.
    auto out = Block(150);
    EXPECT_EQ(out[99], 0.25f);
    EXPECT_EQ(out[100], 0.0f);
    EXPECT_EQ(Src(source)->state, AL_SOURCE_STARVED);
    // The saved state remembers that the source was playing, while the source itself leaves the
    // playing set.
    EXPECT_EQ(Src(source)->savedState, AL_PLAYING);
    EXPECT_FALSE(Playing(source));
    EXPECT_EQ(queue->FreeBlocks(), 2u);  // the played block came back by name
    EXPECT_EQ(first->filled, 0);

    out = Block(10);  // nothing new: still starved, silent
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_EQ(Src(source)->state, AL_SOURCE_STARVED);

    queue->Submit(Block(queue, 0.5f));
    // Submitting is enough to wake the source; no second play call is made.
    out = Block(10);
    EXPECT_EQ(Src(source)->state, AL_PLAYING);
    EXPECT_EQ(out[9], 0.5f);

    // The stream has ended: the source stops when its last block runs out.
    queue->SetFlags(BUFFER_QUEUE_END_OF_STREAM);
    // 90 frames of the second block are left, so 200 run past its end. With the end flag set the
    // source stops here, where without it the source starved.
    Block(200);
    EXPECT_EQ(Src(source)->state, AL_STOPPED);
    // The source releases the queue by itself when it stops; the decoder's release is still to
    // come.
    EXPECT_TRUE(queue->Flags() & BUFFER_QUEUE_SOURCE_RELEASED);
}

TEST_F(ZralBufferData, ASyncGroupStarvesAndResumesTogether)
{
    BufferQueue* leaderQueue = pool.Acquire();
    BufferQueue* memberQueue = pool.Acquire();
    int32_t leader = Streaming(leaderQueue);
    int32_t member = Streaming(memberQueue);
    // The member names the leader as its master, which ties their starting and starving together.
    zralSourcei(member, AL_SOURCE_SYNC_MASTER, leader);
    // Just the leader gets data, so the member is the one that holds the group back.
    leaderQueue->Submit(Block(leaderQueue, 0.25f));
    int32_t both[2] = {leader, member};
    zralSourcePlayv(2, both);
    auto out = Block(10);
    // The leader's 0.25 is not heard: one member without data silences the whole group.
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_EQ(Src(leader)->state, AL_SOURCE_STARVED);
    EXPECT_EQ(Src(member)->state, AL_SOURCE_STARVED);

    memberQueue->Submit(Block(memberQueue, 0.5f));
    out = Block(10);
    EXPECT_EQ(Src(leader)->state, AL_PLAYING);
    EXPECT_EQ(Src(member)->state, AL_PLAYING);
    // 0.25 from the leader plus 0.5 from the member.
    EXPECT_EQ(out[0], 0.75f);  // both in the same mix
    // The leader stands at 10, not 20, so the silent period before consumed none of its data and
    // the two stay aligned.
    EXPECT_EQ(Src(leader)->position, 10);
    EXPECT_EQ(Src(member)->position, 10);
}

TEST_F(ZralBufferData, ReleasingAStreamingSourceReturnsItsBuffers)
{
    BufferQueue* queue = pool.Acquire();
    int32_t source = Streaming(queue);
    queue->Submit(Block(queue, 0.25f));
    queue->Submit(Block(queue, 0.5f));
    zralSourcePlay(source);
    Block(10);
    EXPECT_EQ(Src(source)->buffersQueued, 2);
    zralSourceStop(source);
    // Stopping hands back both blocks, though 10 of the first block's 100 frames were played and
    // the second was not reached.
    EXPECT_EQ(queue->FreeBlocks(), 2u);
    EXPECT_EQ(queue->Flags(), BUFFER_QUEUE_SOURCE_RELEASED);
    // The source must forget the queue, because the pool may give it to another stream later.
    EXPECT_EQ(Src(source)->bufferQueue, nullptr);
    EXPECT_EQ(Src(source)->buffersQueued, 0);
    // The decoder's release returns the queue to the pool, emptied.
    size_t free = pool.FreeCount();
    queue->SetFlags(BUFFER_QUEUE_DECODER_RELEASED);
    EXPECT_EQ(pool.FreeCount(), free + 1);
    EXPECT_EQ(queue->Flags(), 0);
}

TEST_F(ZralBufferData, TheSecondsOffsetFollowsTheMarks)
{
    BufferQueue* queue = pool.Acquire();
    int32_t source = Streaming(queue);
    // 4096 frames of 4 bytes fill the 16384-byte block exactly, which leaves room for the offset
    // of 2400 set below.
    BufferBlock* block = Block(queue, 0.1f, 4096);
    // The mark ties the start of the block to sample 48000 of the stream, which is second 1 at
    // this rate.
    block->marks = {{0, 48000}};
    queue->Submit(block);
    zralSourcePlay(source);
    Block(480);
    zralSourcef(source, AL_SAMPLE_OFFSET, 2400.0f);
    // The mark's 48000 plus the offset 2400 is 50400, and divided by 48000 that gives 1.05.
    // Without the mark the result would be 0.05.
    EXPECT_FLOAT_EQ(Source_GetSecOffset(Src(source)), 1.05f);
    zralSourceStop(source);
}

TEST(ZralBufferBlock, SetFormatByChannelsAndWidth)
{
    ZralLogCapture log;
    struct Case {
        // The width is in bytes per sample, not per frame. Format -1 is expected where no format
        // fits: four channels of doubles, three channels, or 3-byte samples.
        int32_t channels, bytes, format;
    } kCases[] = {{1, 1, AL_FORMAT_MONO8},      {2, 2, AL_FORMAT_STEREO16},   {1, 4, AL_FORMAT_MONO_FLOAT32},
                  {2, 8, AL_FORMAT_STEREO_DOUBLE}, {4, 2, AL_FORMAT_QUAD16}, {8, 4, AL_FORMAT_71CHN32},
                  {7, 1, AL_FORMAT_61CHN8},     {4, 8, -1},                  {3, 2, -1},
                  {2, 3, -1}};
    int failures = 0;
    for (const Case& c : kCases) {
        BufferBlock block;
        BufferBlock_SetFormat(&block, 22050, c.channels, c.bytes);
        EXPECT_EQ(block.format, c.format) << c.channels << " x " << c.bytes;
        // The rate is stored even when the format is rejected.
        EXPECT_EQ(block.frequency, 22050);
        // Adds one for each rejected row, three in this table, to match the number of logged
        // errors.
        failures += c.format == -1;
    }
    EXPECT_EQ(ZralLogCapture::Count("Error: Failed to set buffer format\n"), failures);
}

// A WAV image: "RIFF", size, "WAVE" and the chunks given.
std::string Chunk(const char* id, const std::string& body)
{
    std::string chunk(id, 4);
    // The size field leaves out the pad byte: the body "abc" writes 3, yet the chunk takes 8 + 3 +
    // 1 = 12 bytes. A reader that steps by the size alone lands on the pad.
    uint32_t size = uint32_t(body.size());
    chunk.append(reinterpret_cast<const char*>(&size), 4);
    chunk += body;
    if (body.size() % 2)
        chunk += '\x7f';  // the pad byte
    return chunk;
}
std::string Format(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits, size_t extra = 0)
{
    // The extra bytes are zeros after the 16 standard ones; an extra of 2 gives the 18-byte form.
    std::string body(16 + extra, '\0');
    // For 44100 Hz, 2 channels and 16 bits this is 176400 bytes per second, with an align of 4.
    uint32_t bytesPerSecond = rate * channels * bits / 8;
    uint16_t align = uint16_t(channels * bits / 8);
    std::memcpy(&body[0], &tag, 2);
    std::memcpy(&body[2], &channels, 2);
    std::memcpy(&body[4], &rate, 4);
    std::memcpy(&body[8], &bytesPerSecond, 4);
    std::memcpy(&body[12], &align, 2);
    std::memcpy(&body[14], &bits, 2);
    return Chunk("fmt ", body);
}
std::string Wav(const std::string& chunks)
{
    // The RIFF size counts "WAVE" and the chunks, but not the 8 bytes of "RIFF" and the size
    // itself.
    uint32_t size = uint32_t(4 + chunks.size());
    return std::string("RIFF") + std::string(reinterpret_cast<const char*>(&size), 4) + "WAVE" + chunks;
}

TEST(ZralWav, ImagesLoadOrFailWithoutABuffer)
{
    ZralContextScope scope;
    // The length is given because the data contains zero bytes, at which a plain literal would
    // end. These 8 bytes are 4 mono or 2 stereo frames of 16 bits.
    const std::string pcm16 = std::string("\x01\x00\x02\x00\xff\x7f\x00\x80", 8);
    struct Case {
        const char* name;
        std::string image;
        int32_t format;  // 0: fails
        // A frame spans all channels. In the truncated row, 12 bytes of header, 24 of fmt and 16
        // of data make 52; cutting at 50 leaves 6 of the 8 bytes that the data chunk announces.
        int32_t frames;
    } kCases[] = {
        {"plain", Wav(Format(1, 1, 22050, 16) + Chunk("data", pcm16)), AL_FORMAT_MONO16, 4},
        {"18-byte fmt and LIST first", Wav(Chunk("LIST", "INFOabcd") + Format(1, 2, 44100, 16, 2) + Chunk("data", pcm16)),
         AL_FORMAT_STEREO16, 2},
        {"odd chunk padded", Wav(Format(1, 1, 8000, 8) + Chunk("junk", "abc") + Chunk("data", "\x10\x20\x30")),
         AL_FORMAT_MONO8, 3},
        {"data before fmt", Wav(Chunk("data", pcm16) + Format(1, 1, 22050, 16)), 0, 0},
        {"not PCM", Wav(Format(3, 1, 22050, 32) + Chunk("data", pcm16)), 0, 0},
        {"24-bit", Wav(Format(1, 1, 22050, 24) + Chunk("data", std::string(6, '\1'))), 0, 0},
        {"short fmt", Wav(Chunk("fmt ", std::string(14, '\1')) + Chunk("data", pcm16)), 0, 0},
        {"truncated data", Wav(Format(1, 1, 22050, 16) + Chunk("data", pcm16)).substr(0, 50), 0, 0},
        {"truncated header", Wav(Format(1, 1, 22050, 16) + "dat"), 0, 0},
        {"no data", Wav(Format(1, 1, 22050, 16)), 0, 0},
        {"not RIFF", "RIFX" + Wav(Format(1, 1, 22050, 16)).substr(4), 0, 0},
        {"odd 16-bit data", Wav(Format(1, 1, 22050, 16) + Chunk("data", "\1\2\3")), 0, 0},
        {"tiny", "RIF", 0, 0},
    };
    for (const Case& c : kCases) {
        if (c.format)
            FuzzSeed_WriteBytes("wav", c.image);
        // Taken anew for each image, because buffers from earlier rows stay in the context.
        size_t before = scope.context->buffers.size();
        int32_t name = ALbuffer_CreateFromWAV(c.image.data(), int64_t(c.image.size()));
        if (!c.format) {
            EXPECT_EQ(name, 0) << c.name;
            EXPECT_EQ(scope.context->buffers.size(), before) << c.name;
            continue;
        }
        // ASSERT rather than EXPECT, as the lookup below is dereferenced without a check.
        ASSERT_NE(name, 0) << c.name;
        ALbuffer* buffer = ALCcontext_FindBuffer(scope.context, name);
        EXPECT_EQ(buffer->format, c.format) << c.name;
        EXPECT_EQ(buffer->length, c.frames) << c.name;
        EXPECT_NE(buffer->data, static_cast<const void*>(c.image.data())) << c.name;  // a copy of its own
    }
    // Rejected images report failure through the 0 they return and leave no AL error pending.
    EXPECT_EQ(AL_TakeError(), 0);
}

}  // namespace

namespace {

// Mutated and cut images of valid ones: every image either loads or yields
// 0 with no buffer left behind, and nothing reads outside it (ASan).
TEST(ZralWav, MutatedImagesNeverReadOutside)
{
    ZralContextScope scope;
    const std::string seeds[] = {
        Wav(Format(1, 2, 44100, 16) + Chunk("LIST", "INFOab") + Chunk("data", std::string(64, '\x11'))),
        Wav(Chunk("junk", "x") + Format(1, 1, 8000, 8, 2) + Chunk("data", std::string(9, '\x22'))),
    };
    // A fixed start makes each run the same, so a failing round can be repeated from its number.
    uint32_t random = 12345;
    // Advances the state, then returns it without its low 8 bits: with a modulus of 2^32 those
    // repeat after short periods and would make poor choices for the small remainders below.
    auto next = [&] { return random = random * 1103515245u + 12345u, random >> 8; };
    for (int round = 0; round < 20000; ++round) {
        std::string image = seeds[round % 2];
        for (uint32_t edits = next() % 4 + 1; edits > 0; --edits) {
            size_t at = next() % image.size();
            switch (next() % 3) {
            case 0: image[at] = char(next()); break;
            // The position is below the size, so this edit shortens the image, down to nothing
            // when it is 0.
            case 1: image.resize(at); break;
            case 2: image.insert(at, 1, char(next())); break;
            }
            // An empty image ends the edits, because the next position would be taken modulo 0. It
            // is still passed to the loader, with size 0.
            if (image.empty())
                break;
        }
        // A copy of exactly the image's size, so any read past it is caught.
        std::vector<uint8_t> exact(image.begin(), image.end());
        size_t before = scope.context->buffers.size();
        int32_t name = ALbuffer_CreateFromWAV(exact.data(), int64_t(exact.size()));
        // Either one buffer was added and named, or none was; a 0 with a buffer left behind fails
        // here.
        ASSERT_EQ(scope.context->buffers.size(), before + (name ? 1 : 0)) << round;
        // Keeps buffers from piling up over the 20000 rounds.
        if (name)
            zralDeleteBuffers(1, &name);
    }
    EXPECT_EQ(AL_TakeError(), 0);
}

}  // namespace

namespace {

TEST(ZralBufferQueue, TheSixtyFifthStreamGetsANewQueue)
{
    ZralContextScope scope;
    BufferQueuePool pool;
    std::vector<BufferQueue*> taken;
    // Uses up the 64 queues the pool has ready, so the next request has to make one.
    for (int i = 0; i < 64; ++i)
        taken.push_back(pool.Acquire());
    EXPECT_EQ(pool.FreeCount(), 0u);
    BufferQueue* extra = pool.Acquire();
    EXPECT_EQ(pool.Count(), 65u);
    EXPECT_EQ(std::find(taken.begin(), taken.end(), extra), taken.end());
    extra->SetFlags(BUFFER_QUEUE_SOURCE_RELEASED);
    extra->SetFlags(BUFFER_QUEUE_DECODER_RELEASED);
    EXPECT_EQ(pool.FreeCount(), 1u);
    // The returned queue is the single free one, so it is handed out again before another is made.
    EXPECT_EQ(pool.Acquire(), extra);
    // Each queue owns two 16 KB blocks with AL buffers of their own.
    BufferBlock* blocks = extra->Blocks();
    EXPECT_EQ(blocks[0].capacity, 16384);
    // The two blocks lie back to back in memory, so writing past the first one's capacity would
    // run into the second.
    EXPECT_EQ(static_cast<uint8_t*>(blocks[1].data) - static_cast<uint8_t*>(blocks[0].data), 16384);
    EXPECT_GT(blocks[0].alBuffer, 0);
    EXPECT_NE(blocks[0].alBuffer, blocks[1].alBuffer);
    extra->LabelBuffers("snd_music");
    EXPECT_EQ(ALCcontext_FindBuffer(scope.context, blocks[1].alBuffer)->name, "snd_music");
}

TEST(ZralBufferQueue, ReleasesInEitherOrderReturnTheQueueOnce)
{
    ZralContextScope scope;
    BufferQueuePool pool;
    for (const int32_t first : {BUFFER_QUEUE_SOURCE_RELEASED, BUFFER_QUEUE_DECODER_RELEASED}) {
        // Removing the first flag from the pair leaves the other, so the loop covers both orders.
        const int32_t second = first ^ (BUFFER_QUEUE_SOURCE_RELEASED | BUFFER_QUEUE_DECODER_RELEASED);
        BufferQueue* queue = pool.Acquire();
        // Counted after the queue was taken, so its return shows as exactly one more.
        const size_t free = pool.FreeCount();
        BufferBlock* a = queue->AcquireFree();
        a->filled = 100;
        queue->Submit(a);
        BufferBlock* b = queue->AcquireFree();
        b->filled = 50;
        // Both blocks are out, and the queue does not make a third.
        EXPECT_EQ(queue->AcquireFree(), nullptr);
        queue->SetFlags(first | BUFFER_QUEUE_END_OF_STREAM);
        EXPECT_EQ(queue->AcquireFree(), nullptr);  // released: nothing to take
        // A block submitted after a release goes straight back, emptied.
        queue->Submit(b);
        EXPECT_EQ(b->filled, 0);
        // The block submitted before the release stays queued; it is emptied when the second
        // release arrives.
        EXPECT_EQ(queue->FilledBlocks(), 1u);
        EXPECT_EQ(pool.FreeCount(), free);
        queue->SetFlags(second);
        EXPECT_EQ(pool.FreeCount(), free + 1);
        EXPECT_EQ(queue->Flags(), 0);
        EXPECT_EQ(queue->FreeBlocks(), 2u);
        EXPECT_EQ(queue->FilledBlocks(), 0u);
        EXPECT_EQ(a->filled, 0);
        // A queue listed as free twice could be given to two streams at once, so setting the flags
        // again, even both of them, must change nothing.
        queue->SetFlags(second);  // no second return
        EXPECT_EQ(pool.FreeCount(), free + 1);
        queue->SetFlags(first);
        EXPECT_EQ(pool.FreeCount(), free + 1);
    }
    // A block of another queue is ignored.
    BufferQueue* one = pool.Acquire();
    BufferQueue* two = pool.Acquire();
    BufferBlock* foreign = two->AcquireFree();
    one->Submit(foreign);
    EXPECT_EQ(one->FilledBlocks(), 0u);
    // Seeking drops what was decoded ahead.
    BufferBlock* ahead = one->AcquireFree();
    ahead->filled = 64;
    ahead->marks.push_back({0, 10});
    one->Submit(ahead);
    one->RecycleFilled();
    EXPECT_EQ(one->FilledBlocks(), 0u);
    // Both of the queue's own blocks are free again, and the foreign one has not joined them.
    EXPECT_EQ(one->FreeBlocks(), 2u);
    // Marks go with the data they describe; left in place they would give the block's next
    // contents a wrong stream position.
    EXPECT_TRUE(ahead->marks.empty());
}

}  // namespace
