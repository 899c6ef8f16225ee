/*
 * Checks the engine's life cycle, its sync group slots and the snapshot that carries mixed blocks
 * from one thread to another. The fixture creates the global engine for each test but does not
 * start it, so only the first test runs workers and a buffer pool. The snapshot test plays the
 * mixing thread itself and reads blocks back while new ones are published. The last test needs no
 * engine and covers the sample buffer alone.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "ZRAL/src/AudioEngine.h"
#include "ZRAL/src/BufferQueue.h"
#include "ZRAL/src/DecoderManager.h"

namespace {

class ZralEngine : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(AudioEngine_Create()); }
    // Stop also has to cope with an engine that was never started or has already been stopped,
    // since it runs after every test. It comes before Destroy.
    void TearDown() override
    {
        AudioEngine_Stop();
        AudioEngine_Destroy();
    }
};

TEST_F(ZralEngine, StartsOnceWithFourWorkersAndSizesThePool)
{
    EXPECT_FALSE(AudioEngine_Create());
    AudioEngine* engine = AudioEngine_Get();
    EXPECT_EQ(engine->voiceCount, 128u);
    // State 0 is stopped and 2 is running.
    EXPECT_EQ(engine->state.load(), 0);
    ASSERT_TRUE(AudioEngine_Start());
    EXPECT_EQ(engine->state.load(), 2);
    ASSERT_TRUE(engine->pool && engine->fileService && engine->decoder);
    EXPECT_EQ(engine->pool->Count(), 64u);
    EXPECT_EQ(engine->decoder->WorkerCount(), 4u);

    // The pool holds half as many queues as voices, but at least 32, and never more than the
    // voices themselves. So 200 gives 100, 40 gives 32 rather than 20, and 20 gives 20.
    const struct {
        uint64_t voices;
        size_t queues;
    } rows[] = {{40, 32}, {200, 100}, {20, 20}, {64, 32}, {33, 32}, {0, 0}};
    for (const auto& row : rows) {
        AudioEngine_SetNumVoices(row.voices);
        EXPECT_EQ(engine->pool->Count(), row.queues) << row.voices;
        // No sound is playing, so every queue must be free after each resize, whether the pool
        // grew or shrank.
        EXPECT_EQ(engine->pool->FreeCount(), row.queues) << row.voices;
        EXPECT_EQ(engine->voiceCount, row.voices);
        EXPECT_EQ(engine->decoder->WorkerCount(), 4u);
    }
    AudioEngine_Stop();
    EXPECT_EQ(engine->state.load(), 0);
    EXPECT_EQ(engine->pool, nullptr);
    EXPECT_EQ(engine->decoder, nullptr);
}

TEST_F(ZralEngine, SyncGroupSlotsAreReused)
{
    EXPECT_EQ(AudioEngine_CreateSyncGroup(0), 0);
    EXPECT_EQ(AudioEngine_CreateSyncGroup(1), 1);
    EXPECT_EQ(AudioEngine_CreateSyncGroup(0), 2);
    EXPECT_TRUE(AudioEngine_FreeSyncGroup(1));
    EXPECT_FALSE(AudioEngine_FreeSyncGroup(1));
    EXPECT_FALSE(AudioEngine_FreeSyncGroup(7));
    EXPECT_FALSE(AudioEngine_FreeSyncGroup(-1));
    EXPECT_EQ(AudioEngine_GetSyncGroup(1), nullptr);
    // The freed slot 1 is taken again before a new index 3 is handed out.
    EXPECT_EQ(AudioEngine_CreateSyncGroup(1), 1);
    ASSERT_NE(AudioEngine_GetSyncGroup(1), nullptr);
    EXPECT_EQ(AudioEngine_GetSyncGroup(99), nullptr);
    AudioEngine_UpdateSyncGroups();
}

// The mixing thread publishes blocks of one value each, in rising order.
TEST_F(ZralEngine, SnapshotHeldAcrossPublishesStaysWhole)
{
    AudioEngine* engine = AudioEngine_Get();
    std::atomic<bool> done{false};
    std::atomic<int> published{0};
    std::thread writer([&] {
        AudioBuffer block;
        for (int value = 1; !done.load(); ++value) {
            block.Resize(2, 256);
            for (int f = 0; f < 256; ++f) {
                block.Set(0, f, float(value));
                block.Set(1, f, float(value));
            }
            engine->snapshot.Publish(block);
            // Stored after Publish, so a reader who sees the count N knows that block N is already
            // out.
            published.store(value);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    auto waitFor = [&](int count) {
        while (published.load() < count)
            std::this_thread::sleep_for(std::chrono::microseconds(100));
    };
    waitFor(3);
    const AudioBuffer& held = engine->snapshot.Acquire();
    float first = held.Get(0, 0);
    int at = published.load();
    // Five more publishes while the block is held would overwrite it if the writer could reuse it.
    waitFor(at + 5);
    bool whole = held.Frames() == 256;
    for (int f = 0; f < held.Frames(); ++f)
        whole = whole && held.Get(0, f) == first && held.Get(1, f) == first;
    EXPECT_TRUE(whole);
    EXPECT_GE(first, 1.0f);
    engine->snapshot.Release();
    int released = published.load();
    waitFor(released + 2);
    const AudioBuffer& later = engine->snapshot.Acquire();
    // At least two newer blocks are out by now, so the one acquired must be later than the count
    // read after the release.
    EXPECT_GT(later.Get(0, 0), float(released));
    engine->snapshot.Release();
    done.store(true);
    // Join before the fixture destroys the engine the writer uses. Only EXPECT appears while the
    // thread runs, because an early return would destroy a joinable thread and end the process.
    writer.join();
}

TEST(ZralAudioBuffer, ResizeClearsAndKeepsAtLeastOne)
{
    AudioBuffer buffer;
    buffer.Resize(0, 0);
    EXPECT_EQ(buffer.Channels(), 1);
    EXPECT_EQ(buffer.Frames(), 1);
    EXPECT_EQ(buffer.Get(0, 0), 0.0f);
    buffer.Resize(2, 8);
    buffer.Set(1, 7, 0.5f);
    EXPECT_EQ(buffer.Get(1, 7), 0.5f);
    // Channel 2 does not exist here, and reading it gives 0.
    EXPECT_EQ(buffer.Get(2, 7), 0.0f);
    buffer.Resize(2, 4);
    EXPECT_EQ(buffer.Get(1, 3), 0.0f);
    EXPECT_EQ(buffer.Frames(), 4);
}

}  // namespace
