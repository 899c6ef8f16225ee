/*
 * Follows compressed sound from a decoding task into a buffer queue, first with the decoder alone
 * and then through playing voices. Decoding threads are switched off, so work happens only when a
 * test pumps the workers or ticks the library, and each state in between can be checked. A queue
 * connects the two sides: the task fills blocks, the source side hands them back, and each side
 * sets its own release flag when done. File opens can be held back, which lets a test act while a
 * stream is still opening.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "AudioFixture.h"
#include "ZRAL/src/AudioEngine.h"
#include "ZRAL/src/Audio_Internal.h"
#include "ZRAL/src/BufferQueue.h"
#include "ZRAL/src/CompressedAudioStream.h"
#include "ZRAL/src/DecoderManager.h"
#include "ZRAL/src/ZROpenAL/ALCcontext.h"
#include "ZralTestSupport.h"

namespace {

// A file that can't be opened gives an empty vector and no error, so a wrong fixture path shows up
// only later, as a failed decode.
std::vector<uint8_t> ReadOgg(const char* name)
{
    std::ifstream in(std::string(QF_OGG_FIXTURE_DIR) + "/" + name + ".ogg", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A file table whose opens wait until the test completes them.
struct DeferredFiles {
    // Holds what is needed to finish an open later. The path is copied into a string, so it
    // doesn't depend on the caller's pointer staying valid.
    struct Open {
        std::string path;
        void* context;
        void* (*onOpened)(void*, void*);
        void* (*onFailed)(void*);
    };
    // The table takes plain function pointers, which can't carry captured data, so the waiting
    // opens live in a static that the lambdas can reach.
    static std::vector<Open>& Pending()
    {
        static std::vector<Open> opens;
        return opens;
    }
    static void Install()
    {
        Pending().clear();
        ZRAL_FileFunctions table = {
            [](const char* path, void* context, void* (*onOpened)(void*, void*), void* (*onFailed)(void*)) -> void* {
                // Neither callback is called here, so the stream stays in its opening state until
                // CompleteAll runs.
                Pending().push_back({path, context, onOpened, onFailed});
                return nullptr;
            },
            [](void* f) { return int32_t(std::fclose(static_cast<FILE*>(f))); },
            [](void* b, size_t s, size_t c, void* f) { return std::fread(b, s, c, static_cast<FILE*>(f)); },
            [](void* f, int64_t o, int32_t w) { return int32_t(std::fseek(static_cast<FILE*>(f), long(o), w)); },
            [](void* f) { return int64_t(std::ftell(static_cast<FILE*>(f))); },
        };
        ZRAL_SetFileSystem(&table);
    }
    // Ends each waiting open with one of its two callbacks. The vector is walked while they run,
    // so a callback must not start another open: adding to the vector could invalidate the loop.
    static void CompleteAll()
    {
        for (const Open& open : Pending()) {
            if (FILE* f = std::fopen(open.path.c_str(), "rb"))
                open.onOpened(f, open.context);
            else
                open.onFailed(open.context);
        }
        Pending().clear();
    }
};

// Unthreaded workers over a started engine and a current context.
class ZralDecoder : public ::testing::Test {
protected:
    // Threading is switched off before the engine is created, so that its workers start out
    // unthreaded. The context is a fixture member and exists by the time this runs.
    void SetUp() override
    {
        ZRAL_SetThreadedDecoding(0);
        ASSERT_TRUE(AudioEngine_Create());
        ASSERT_TRUE(AudioEngine_Start());
        engine = AudioEngine_Get();
        ogg = ReadOgg("sine440_44k_mono");
    }
    // Undoes the setup from the engine outward. The file table is dropped for each test, since one
    // of them installs the deferred opens.
    void TearDown() override
    {
        AudioEngine_Stop();
        AudioEngine_Destroy();
        ZRAL_ResetState();
        ZRAL_SetFileSystem(nullptr);
    }
    // The decoder holds a task as a plain pointer. A test takes it back through TakeFinished and
    // deletes it then, not while a worker still has it.
    DecodingTask* MemoryTask(int32_t soundId)
    {
        return new DecodingTask(std::make_unique<VorbisMemoryStream>(ogg.data(), int64_t(ogg.size())),
                                engine->pool->Acquire(), soundId);
    }
    // What the source does with the filled blocks: plays and hands them back.
    static void Drain(BufferQueue* queue)
    {
        while (BufferBlock* block = queue->PopFilled())
            queue->ReturnByName(block->alBuffer);
    }

    ZralLogCapture log;
    ZralContextScope scope;
    AudioEngine* engine = nullptr;
    std::vector<uint8_t> ogg;
};

TEST_F(ZralDecoder, TasksGoToTheLeastLoadedWorker)
{
    std::vector<size_t> workers;
    for (int i = 0; i < 5; ++i)
        workers.push_back(engine->decoder->AddTask(MemoryTask(400000 + i)));
    // After four tasks each worker has one, and the tie goes to the lowest index, so the fifth
    // task lands on worker 0 and its load is 2.
    EXPECT_EQ(workers, (std::vector<size_t>{0, 1, 2, 3, 0}));
    EXPECT_EQ(engine->decoder->Worker(0)->Load(), 2u);
    EXPECT_FALSE(engine->decoder->Worker(0)->Threaded());
}

TEST_F(ZralDecoder, APositionSentWhileOpeningIsAppliedOnceTheStreamIsOpen)
{
    DeferredFiles::Install();
    const std::string path = std::string(QF_OGG_FIXTURE_DIR) + "/sine440_44k_mono.ogg";
    auto* task = new DecodingTask(std::make_unique<VorbisFileStream>(path.c_str()), engine->pool->Acquire(), 400001);
    engine->decoder->AddTask(task);
    // The position is in seconds: 0.5 at 44100 Hz is frame 22050. It is sent before the first
    // pump, so no stream is open yet and the message has to wait in the task.
    engine->decoder->PostMessage(400001, {STREAM_SET_POSITION, 0.5});
    engine->decoder->PumpAll();
    EXPECT_EQ(task->State(), TASK_OPENING);
    EXPECT_EQ(task->PendingMessages(), 1u);
    // The first pump asked for the file once and returned; the task can't move on before
    // CompleteAll.
    ASSERT_EQ(DeferredFiles::Pending().size(), 1u);
    DeferredFiles::CompleteAll();
    engine->decoder->PumpAll();
    EXPECT_EQ(task->State(), TASK_DECODING);
    EXPECT_EQ(task->PendingMessages(), 0u);
    // Seeked to frame 22050, then two blocks of 8192 frames decoded ahead.
    EXPECT_EQ(task->Stream()->Position(), 22050 + 2 * 8192);
    ASSERT_EQ(task->Queue()->FilledBlocks(), 2u);
    BufferBlock* first = task->Queue()->PopFilled();
    ASSERT_FALSE(first->marks.empty());
    // The mark pairs 0 with stream frame 22050, so a reader of the block can tell which part of
    // the sound its data came from.
    EXPECT_EQ(first->marks[0], std::make_pair(int64_t(0), int64_t(22050)));

    // Stop: the task ends Finished and lets go of its queue.
    engine->decoder->PostMessage(400001, {STREAM_STOP, 1});
    engine->decoder->PumpAll();
    EXPECT_EQ(task->State(), TASK_FINISHED);
    EXPECT_TRUE(task->Queue()->Flags() & BUFFER_QUEUE_DECODER_RELEASED);

    // Finished but not collected: a warning; collected: an error.
    engine->decoder->PostMessage(400001, {STREAM_SET_LOOP_STATE, 1});
    EXPECT_EQ(ZralLogCapture::Count("Warning: Message for sound with id 400001 was rejected as it has finished and is "
                                    "waiting to deinitialise\n"),
              1);
    std::vector<DecodingTask*> done = engine->decoder->TakeFinished();
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0], task);
    // No source plays this queue, so the test sets the source's flag itself. With both flags set
    // the queue can go back to its pool before the task is deleted.
    done[0]->Queue()->SetFlags(BUFFER_QUEUE_SOURCE_RELEASED);
    delete done[0];
    engine->decoder->PostMessage(400001, {STREAM_SET_LOOP_STATE, 1});
    EXPECT_EQ(ZralLogCapture::Count("Error: Could not find decoding task for sound with id 400001\n"), 1);
    EXPECT_EQ(ZralLogCapture::Lines().back().level, ZRAL_LOG_ERROR);
}

TEST_F(ZralDecoder, AStreamAtItsEndStaysDecodingUntilReleased)
{
    DecodingTask* task = MemoryTask(400002);
    engine->decoder->AddTask(task);
    BufferQueue* queue = task->Queue();
    int64_t frames = 0;
    // The file needs six blocks, as 44100 / 8192 is about 5.4, so 20 passes are more than enough.
    // The extra ones check that nothing is decoded twice after the end.
    for (int pass = 0; pass < 20; ++pass) {
        engine->decoder->PumpAll();
        while (BufferBlock* block = queue->PopFilled()) {
            // The fill is in bytes, and a mono 16-bit frame takes two.
            frames += block->filled / 2;
            // A block must be handed back before it can be filled again; without this the task
            // would stop once its free blocks ran out.
            queue->ReturnByName(block->alBuffer);
        }
    }
    EXPECT_EQ(frames, 44100);
    EXPECT_EQ(task->State(), TASK_DECODING);
    EXPECT_EQ(task->Stream()->State(), STREAM_FINISHED);
    // An exact comparison: the end is marked, and neither side has set its release flag. The task
    // has to stay because a seek may still arrive.
    EXPECT_EQ(queue->Flags(), BUFFER_QUEUE_END_OF_STREAM);
    // A seek re-arms it.
    engine->decoder->PostMessage(400002, {STREAM_SET_POSITION, 0.9});
    engine->decoder->PumpAll();
    // The flag is set again within the same pump, because the rest of the sound fits into one
    // block.
    EXPECT_EQ(queue->Flags() & BUFFER_QUEUE_END_OF_STREAM, BUFFER_QUEUE_END_OF_STREAM);
    ASSERT_EQ(queue->FilledBlocks(), 1u);
    // 0.9 seconds is frame 39690, which leaves 4410 frames, or 8820 bytes.
    EXPECT_EQ(queue->PopFilled()->filled, (44100 - 39690) * 2);
    // The source lets go: the task closes its stream and finishes.
    queue->SetFlags(BUFFER_QUEUE_SOURCE_RELEASED);
    engine->decoder->PumpAll();
    EXPECT_EQ(task->State(), TASK_FINISHED);
    // The finished tasks now belong to the caller, which has to delete them.
    for (DecodingTask* t : engine->decoder->TakeFinished())
        delete t;
}

TEST_F(ZralDecoder, ATaskWithoutAStreamFails)
{
    // The constructor itself notices the null stream, so the task has failed before any worker
    // sees it.
    auto* task = new DecodingTask(nullptr, engine->pool->Acquire(), 400003);
    EXPECT_EQ(task->State(), TASK_FAILED);
    EXPECT_EQ(task->ErrorText(), "Stream was not created\n");
    // Neither a source nor a worker ever took this queue, so both release flags are set here to
    // give it back.
    task->Queue()->SetFlags(BUFFER_QUEUE_SOURCE_RELEASED | BUFFER_QUEUE_DECODER_RELEASED);
    delete task;
}

// Through the library: compressed and streamed voices get decoding tasks.
class ZralDecodedVoices : public ZralAudio {
protected:
    // Starts no engine: the test's own sounds have to be registered first, and StartWith calls
    // ZRAL_Init after that.
    void SetUp() override { ZRAL_SetThreadedDecoding(0); }
    void TearDown() override
    {
        ZralAudio::TearDown();
        ZRAL_ResetState();
    }
    // Group 0 with the given sounds (kind, file name); compressed memory
    // sounds get the Ogg fixture as their data.
    void StartWith(const std::vector<std::pair<int32_t, std::string>>& sounds)
    {
        ogg = ReadOgg("sine440_48k_stereo");
        image.assign(4, 0);
        // The asset data begins with its length in four bytes, followed by the Ogg bytes
        // themselves.
        const uint32_t length = uint32_t(ogg.size());
        std::memcpy(image.data(), &length, 4);
        image.insert(image.end(), ogg.begin(), ogg.end());
        int32_t group = -1;
        ASSERT_EQ(ZRAL_GroupCreate("audiogroup_default", "unused.dat", &group), ZRAL_OK);
        for (size_t i = 0; i < sounds.size(); ++i) {
            // The descriptor only points at this text, so the string has to live until
            // ZRAL_AudioCreate has been called.
            const std::string name = "snd_" + std::to_string(i);
            const char* file = sounds[i].second.empty() ? nullptr : sounds[i].second.c_str();
            ZRAL_SoundDescriptor d = {name.c_str(), file, sounds[i].first, 1.0f, 0, int32_t(i), 1.0f};
            int32_t id = -1;
            ASSERT_EQ(ZRAL_AudioCreate(&d, &id), ZRAL_OK);
            if (sounds[i].first == 102) {
                ASSERT_EQ(ZRAL_GroupSetAssetData(0, int32_t(i), image.data()), ZRAL_OK);
            }
        }
        ASSERT_EQ(ZRAL_Init(), ZRAL_OK);
    }
    std::vector<uint8_t> ogg, image;
};

TEST_F(ZralDecodedVoices, AMissingStreamFileFailsItsTaskAndStopsTheVoice)
{
    StartWith({{100, "/nonexistent/music.ogg"}});
    const int32_t voice = Play(0, 0, false);
    // A playing voice has an id of ZRAL_VOICE_BASE or more, so this tells it from a lower, failed
    // result.
    ASSERT_GE(voice, ZRAL_VOICE_BASE);
    ASSERT_EQ(ZRAL_SubTick(), ZRAL_OK);
    // The log is cleared after the sub-tick, so the one error counted below was written during the
    // tick.
    ZralLogCapture::Clear();
    ASSERT_EQ(ZRAL_Tick(), ZRAL_OK);
    EXPECT_EQ(ZralLogCapture::Count("Error: Failed to open file stream\n"), 1);
    // Starts at 1, so a call that wrote nothing would fail the check.
    int32_t playing = 1;
    ZRAL_AudioIsPlaying(voice, &playing);
    EXPECT_EQ(playing, 0);
    // The end-of-playback record is read after one more tick, and it must say that the voice was
    // stopped and did not simply run out.
    ASSERT_EQ(ZRAL_Tick(), ZRAL_OK);
    ZRAL_EndOfPlayback record = {};
    ASSERT_EQ(ZRAL_PopEndOfPlaybackEvent(&record), ZRAL_OK);
    EXPECT_EQ(record.voiceId, voice);
    EXPECT_EQ(record.soundId, 0);
    EXPECT_TRUE(record.wasStopped);
}

TEST_F(ZralDecodedVoices, ACompressedVoiceDecodesIntoItsSourceAndSeeksRecycle)
{
    StartWith({{102, ""}});
    const int32_t voice = Play(0, 0, true);
    ASSERT_GE(voice, ZRAL_VOICE_BASE);
    // Goes from the voice to its slot, from there to the source name and then to the source,
    // because the queue can be seen only on the source itself.
    const int32_t sourceName = Audio_SourceNameOfSlot(Audio_FindVoice(voice)->sourceIndex);
    ALsource* source = ALCcontext_FindSource(ALCcontext_Current(), sourceName);
    ASSERT_NE(source, nullptr);
    ASSERT_NE(source->bufferQueue, nullptr);
    BufferQueue* queue = source->bufferQueue;
    // With threading off, the sub-tick does the decoding before it returns, so both blocks are
    // already full.
    ASSERT_EQ(ZRAL_SubTick(), ZRAL_OK);
    EXPECT_EQ(queue->FilledBlocks(), 2u);
    EXPECT_EQ(ALCcontext_FindBuffer(ALCcontext_Current(), queue->Blocks()[0].alBuffer)->name, "snd_0");
    // A seek drops what was decoded ahead; the next pass decodes from there.
    ASSERT_EQ(ZRAL_AudioSetPlaybackPosition(voice, 0.5f), ZRAL_OK);
    // Checked before any tick: the seek call itself empties the queue, so sound from the old
    // position can't be played while new data is decoded.
    EXPECT_EQ(queue->FilledBlocks(), 0u);
    EXPECT_EQ(queue->FreeBlocks(), 2u);
    ASSERT_EQ(ZRAL_SubTick(), ZRAL_OK);
    ASSERT_EQ(queue->FilledBlocks(), 2u);
    ZRAL_AudioStop(voice);
    ASSERT_EQ(ZRAL_SubTick(), ZRAL_OK);
    ASSERT_EQ(ZRAL_Tick(), ZRAL_OK);
    // Stopping must not send a message to a task that is already gone, which would log this line.
    // The id is the voice's, not the sound's.
    const std::string missing = "Error: Could not find decoding task for sound with id " + std::to_string(voice) + "\n";
    EXPECT_EQ(ZralLogCapture::Count(missing), 0);
}

}  // namespace
