/*
 * Checks the rules callers of the library rely on: return codes and failure texts, replaceable
 * function tables, start and quit, debug records and state kept per thread. Calls that need no
 * engine run as a table of small cases in one test, in the order listed. Tests that need an engine
 * pair ZRAL_Init with ZRAL_Quit, and the ZralPlaying fixture adds a sounding source that is mixed
 * by hand, so that offsets and samples can be predicted exactly.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "ZRAL/src/AudioEngine.h"
#include "ZRAL/src/Audio_Internal.h"
#include "ZRAL/src/ZROpenAL/ALCdevice.h"
#include "ZralTestSupport.h"

namespace {

// Nothing sets this back to zero, so a check compares it with a value read just before.
int s_countedCreates = 0;
// The pointer returned here is what the other three functions get back and cast, so all four must
// agree on the mutex type. A recursive mutex lets one thread take the same lock again without
// blocking itself.
void* Counted_Create()
{
    ++s_countedCreates;
    return new std::recursive_mutex;
}
void Counted_Destroy(void* m) { delete static_cast<std::recursive_mutex*>(m); }
void Counted_Lock(void* m) { static_cast<std::recursive_mutex*>(m)->lock(); }
void Counted_Unlock(void* m) { static_cast<std::recursive_mutex*>(m)->unlock(); }

// The name goes into SCOPED_TRACE, so a failed check inside the function tells which row it came
// from.
struct CoreCase {
    const char* name;
    std::function<void()> check;
};

TEST(ZralCore, Conventions)
{
    ZralLogCapture log;
    // The rows share one process and its last failure text, so a row that installs a table or
    // makes a context has to undo it for the rows after it.
    const CoreCase cases[] = {
        {"a long message is cut at 1023 bytes",
         [] {
             std::string text(2000, 'a');
             EXPECT_EQ(ZRAL_Fail(ZRAL_FAILED, "%s", text.c_str()), ZRAL_FAILED);
             // Of the 2000 characters 1023 are kept, and strlen finds the terminator right after
             // them. ZRAL_Fail returns the code it was given, which lets a caller fail and return
             // in one statement.
             EXPECT_EQ(std::strlen(ZRAL_GetLastError()), 1023u);
         }},
        {"a success leaves the last failure",
         [] {
             double gain = 0;
             // The null output gives the text; the success after it must not wipe that text. A
             // caller therefore looks at the return code first, since the text alone doesn't show
             // that the latest call failed.
             EXPECT_EQ(ZRAL_DbToLin(0, nullptr), ZRAL_NULL_ARGUMENT);
             EXPECT_EQ(ZRAL_DbToLin(0, &gain), ZRAL_OK);
             EXPECT_STREQ(ZRAL_GetLastError(), "A given parameter was nullptr\n");
         }},
        {"a mutex table without unlock is refused and the previous stays",
         [] {
             ZRAL_MutexFunctions counted = {Counted_Create, Counted_Destroy, Counted_Lock, Counted_Unlock};
             ASSERT_EQ(ZRAL_SetMutex(&counted), ZRAL_OK);
             ZRAL_MutexFunctions broken = counted;
             broken.unlock = nullptr;
             EXPECT_EQ(ZRAL_SetMutex(&broken), ZRAL_NULL_ARGUMENT);
             EXPECT_STREQ(ZRAL_GetLastError(), "Required mutex function was not supplied\n");
             int before = s_countedCreates;
             // The create count goes up by one although the broken table came last, so the refused
             // table replaced nothing and the counted one is still in use.
             void* mutex = ZRAL_MutexCreate();
             ZRAL_MutexLock(mutex);
             ZRAL_MutexUnlock(mutex);
             ZRAL_MutexDestroy(mutex);
             EXPECT_EQ(s_countedCreates, before + 1);
             // A null table pointer is accepted, unlike a table with a null entry. It ends this
             // row's use of the counted functions.
             EXPECT_EQ(ZRAL_SetMutex(nullptr), ZRAL_OK);
         }},
        {"every table refuses a missing entry with its own text",
         [] {
             // Empty braces make each entry null. The same holds for the three tables below, and
             // each is told apart by its own failure text.
             ZRAL_AllocatorFunctions allocator = {};
             EXPECT_EQ(ZRAL_SetAllocator(&allocator), ZRAL_NULL_ARGUMENT);
             EXPECT_STREQ(ZRAL_GetLastError(), "Required allocator function was not supplied\n");
             ZRAL_FileFunctions files = {};
             EXPECT_EQ(ZRAL_SetFileSystem(&files), ZRAL_NULL_ARGUMENT);
             EXPECT_STREQ(ZRAL_GetLastError(), "Required filesystem function was not supplied\n");
             ZRAL_ThreadFunctions threads = {};
             EXPECT_EQ(ZRAL_SetThread(&threads), ZRAL_NULL_ARGUMENT);
             EXPECT_STREQ(ZRAL_GetLastError(), "Required thread function was not supplied\n");
             ZRAL_LogFunctions logs = {};
             EXPECT_EQ(ZRAL_SetLog(&logs), ZRAL_NULL_ARGUMENT);
             EXPECT_STREQ(ZRAL_GetLastError(), "Required logging function was not supplied\n");
         }},
        {"tick and sub-tick before init",
         [] {
             EXPECT_EQ(ZRAL_Tick(), ZRAL_UNINITIALISED);
             EXPECT_STREQ(ZRAL_GetLastError(), "Audio engine is in an uninitialised state\n");
             // Another text is put in between, so the check after ZRAL_SubTick can't pass on what
             // ZRAL_Tick left behind.
             ZRAL_Fail(ZRAL_FAILED, "other\n");
             EXPECT_EQ(ZRAL_SubTick(), ZRAL_UNINITIALISED);
             EXPECT_STREQ(ZRAL_GetLastError(), "Audio engine is in an uninitialised state\n");
         }},
        {"falloff models",
         [] {
             // The context lasts only for this row; a later row needs there to be none.
             ZralContextScope scope;
             // Model 0 maps to 0, and models 1 to 8 map to 0xD000 plus the model, so 3 gives
             // 0xD003. The setter and the plain mapping function must agree on each.
             const int32_t expected[9] = {0, 0xD001, 0xD002, 0xD003, 0xD004, 0xD005, 0xD006, 0xD007, 0xD008};
             for (int32_t model = 0; model <= 8; ++model) {
                 EXPECT_EQ(ZRAL_EngineSetFalloffModel(model), ZRAL_OK);
                 EXPECT_EQ(scope.context->distanceModel, expected[model]) << model;
                 EXPECT_EQ(Audio_DistanceModelFor(model), expected[model]);
             }
             EXPECT_EQ(ZRAL_EngineSetFalloffModel(9), ZRAL_OUT_OF_RANGE);
             EXPECT_STREQ(ZRAL_GetLastError(), "Value does not map to an audio falloff model\n");
             // The refused 9 changes neither the library's model nor the context's, so both still
             // hold the last good value, 8 and 0xD008.
             EXPECT_EQ(g_ZRALFalloffModel, 8);
             EXPECT_EQ(scope.context->distanceModel, 0xD008);
             ZralLogCapture::Clear();
             // The mapping function reports an unknown model through its result of -1 and a log
             // line, where the setter used a return code and the failure text.
             EXPECT_EQ(Audio_DistanceModelFor(9), -1);
             EXPECT_EQ(ZralLogCapture::Count("Audio falloff is an unknown model\n"), 1);
         }},
        {"decibels",
         [] {
             double value = 0;
             EXPECT_EQ(ZRAL_DbToLin(-6, &value), ZRAL_OK);
             // The gain is 10 to the power of decibels / 20: -6 / 20 is -0.3, and 10^-0.3 is about
             // 0.501.
             EXPECT_NEAR(value, 0.501, 0.001);
             // The logarithm of zero is minus infinity, and it comes back as a value with ZRAL_OK,
             // so callers must be ready for it.
             EXPECT_EQ(ZRAL_LinToDb(0, &value), ZRAL_OK);
             EXPECT_TRUE(std::isinf(value) && value < 0);
         }},
        {"the AL error check's text",
         [] {
             ZralLogCapture::Clear();
             AL_SetError(AL_INVALID_VALUE);
             EXPECT_EQ(CheckALError("Setting source gain", "Mixer.cpp", "ZRAL_Tick", 42), AL_INVALID_VALUE);
             EXPECT_EQ(CheckALError("Setting source gain", "Mixer.cpp", "ZRAL_Tick", 43), AL_NO_ERROR);
             auto lines = ZralLogCapture::Lines();
             ASSERT_EQ(lines.size(), 1u);
             EXPECT_EQ(lines[0].level, ZRAL_LOG_ERROR);
             EXPECT_EQ(lines[0].text, "OpenAL Error: 40963 (Invalid value)\n    After: Setting source gain\n    In "
                                      "file: Mixer.cpp\n    In function: ZRAL_Tick\n    On line: 42\n");
         }},
        {"calls without an engine or context",
         [] {
             int32_t value = 0;
             ZRAL_DebugSignal signal{};
             EXPECT_EQ(ZRAL_EngineSetDebugMode(1), ZRAL_UNINITIALISED);
             EXPECT_EQ(ZRAL_EngineAcquireDebugSignal(&signal), ZRAL_UNINITIALISED);
             EXPECT_EQ(ZRAL_EngineGetNumSources(&value), ZRAL_UNINITIALISED);
             // The code is the same for a missing context and a missing device; only the text
             // tells the two apart.
             EXPECT_STREQ(ZRAL_GetLastError(), "Audio context has not been initialised\n");
             EXPECT_EQ(ZRAL_EngineGetSampleRate(&value), ZRAL_UNINITIALISED);
             EXPECT_STREQ(ZRAL_GetLastError(), "Audio output device has not been initialised\n");
             EXPECT_EQ(ZRAL_EngineSetNumVoices(10), ZRAL_UNINITIALISED);
             // Availability can be asked before ZRAL_Init: the call succeeds and writes 1 over the
             // 0 set above.
             EXPECT_EQ(ZRAL_EngineIsAvailable(&value), ZRAL_OK);
             EXPECT_EQ(value, 1);
         }},
    };
    for (const CoreCase& c : cases) {
        SCOPED_TRACE(c.name);
        c.check();
    }
}

TEST(ZralCore, InitVoicesAndQuit)
{
    ZralLogCapture log;
    ASSERT_EQ(ZRAL_Init(), ZRAL_OK);
    EXPECT_EQ(ZralLogCapture::Count(kZralFallbackWarning), 0);
    int32_t count = 0;
    ASSERT_EQ(ZRAL_EngineGetNumSources(&count), ZRAL_OK);
    EXPECT_EQ(count, 128);
    int32_t rate = 0;
    EXPECT_EQ(ZRAL_EngineGetSampleRate(&rate), ZRAL_OK);
    EXPECT_EQ(rate, 48000);
    EXPECT_EQ(ZRAL_Tick(), ZRAL_OK);
    EXPECT_EQ(ZRAL_SubTick(), ZRAL_OK);

    // A negative count is taken as 0 and not refused.
    EXPECT_EQ(ZRAL_EngineSetNumVoices(-5), ZRAL_OK);
    EXPECT_EQ(ZRAL_EngineGetNumSources(&count), ZRAL_OK);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(ZralLogCapture::Count("Setting audio channel count to 0\n"), 1);
    // The count is 0 already, so asking for 0 again succeeds without logging a second line. The
    // log count therefore stays at 1.
    EXPECT_EQ(ZRAL_EngineSetNumVoices(0), ZRAL_OK);
    EXPECT_EQ(ZralLogCapture::Count("Setting audio channel count to 0\n"), 1);
    EXPECT_EQ(ZRAL_EngineSetNumVoices(16), ZRAL_OK);
    EXPECT_EQ(ZRAL_EngineGetNumSources(&count), ZRAL_OK);
    EXPECT_EQ(count, 16);

    EXPECT_EQ(ZRAL_Quit(), ZRAL_OK);
    // After quitting, the calls answer as they did before the first start.
    EXPECT_EQ(ZRAL_Tick(), ZRAL_UNINITIALISED);
    EXPECT_EQ(ZRAL_EngineGetNumSources(&count), ZRAL_UNINITIALISED);
}

// One stereo 16-bit buffer of 4800 frames at 48 kHz on the first source,
// played, and mixed once by hand into a float block (the render thread of
// the recording back end has no frames free, so it never mixes).
class ZralPlaying : public ::testing::Test {
protected:
    // ZRAL_Init comes first because it provides the current context that the zral calls below work
    // on. One error check at the end covers them all, since an AL error stays until it is taken.
    void SetUp() override
    {
        ASSERT_EQ(ZRAL_Init(), ZRAL_OK);
        context = ALCcontext_Current();
        device = ALCcontext_GetDevice(context);
        samples.resize(4800 * 2);
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = int16_t(int(i % 3000) - 1500);
        zralGenBuffers(1, &buffer);
        // The size is in bytes: 9600 samples of 2 bytes are 19200 bytes, or 4800 stereo frames.
        zralBufferData(buffer, AL_FORMAT_STEREO16, samples.data(), int64_t(samples.size() * 2), 48000);
        source = context->sources.front()->id;
        zralSourcei(source, AL_BUFFER, buffer);
        zralSourcei(source, AL_SOURCE_UNPANNED, 1);  // every channel at the source's gain
        zralSourcePlay(source);
        ASSERT_EQ(CheckALError("setting up", __FILE__, "SetUp", __LINE__), 0);
    }
    // The source stops and drops its buffer before the buffer is deleted, because OpenAL doesn't
    // allow deleting a buffer that a source still holds. The engine goes last, since the calls
    // before it need its context.
    void TearDown() override
    {
        zralSourceStop(source);
        zralSourcei(source, AL_BUFFER, 0);
        zralDeleteBuffers(1, &buffer);
        ZRAL_Quit();
    }
    // Mixing fills the block and advancing then moves the source on by the same number of frames,
    // so calls one after another give adjoining blocks. Without the second step each call would
    // mix the same frames.
    std::vector<float> Mix(int32_t frames)
    {
        std::vector<float> out(size_t(frames) * 2);
        Device_MixSources(device, out.data(), frames, true);
        Device_AdvanceSources(context, frames);
        return out;
    }

    ALCcontext* context = nullptr;
    ALCdevice_struct* device = nullptr;
    std::vector<int16_t> samples;
    int32_t buffer = 0;
    int32_t source = 0;
};

TEST_F(ZralPlaying, DebugRecord)
{
    // Mix hands the device a block of floats, two per frame, so the device format has to be stereo
    // float.
    ASSERT_EQ(device->format, AL_FORMAT_STEREO_FLOAT32);
    Mix(480);
    int32_t count = 0;
    ASSERT_EQ(ZRAL_EngineGetNumSources(&count), ZRAL_OK);
    // The debug call gets a bare pointer and no length, so the array is sized from the source
    // count first.
    std::vector<ZRAL_SourceDebugInfo> records(static_cast<size_t>(count));
    ASSERT_EQ(ZRAL_EngineGetDebugInfo(records.data()), ZRAL_OK);
    const ZRAL_SourceDebugInfo& record = records[0];
    EXPECT_EQ(record.source, source);
    EXPECT_EQ(record.buffer, buffer);
    EXPECT_STREQ(record.bufferName, "none");
    EXPECT_EQ(record.state, 2);
    EXPECT_EQ(record.syncMaster, -1);
    // Full gain is reported as the integer 65535, not as 1.0.
    EXPECT_EQ(record.gain, 65535);
    EXPECT_EQ(record.sampleOffset, 480);
    // 480 frames played out of 4800 is 0.1.
    EXPECT_FLOAT_EQ(record.progress, 0.1f);
    // A source that isn't playing and has no buffer still fills a record, with -1 for the buffer
    // and state 0 where the playing one has 2.
    EXPECT_EQ(records[1].buffer, -1);
    EXPECT_EQ(records[1].state, 0);

    // The name shows up in the next record without mixing again; before it was set, the record
    // said "none".
    zralBufferSetName(buffer, "snd_step");
    ASSERT_EQ(ZRAL_EngineGetDebugInfo(records.data()), ZRAL_OK);
    EXPECT_STREQ(records[0].bufferName, "snd_step");
}

TEST_F(ZralPlaying, DebugSignalIsTheLastBlock)
{
    ZRAL_DebugSignal signal{};
    EXPECT_EQ(ZRAL_EngineAcquireDebugSignal(&signal), ZRAL_NOT_ALLOWED);
    EXPECT_STREQ(ZRAL_GetLastError(), "Debug mode is not enabled\n");
    EXPECT_EQ(ZRAL_EngineReleaseDebugSignal(), ZRAL_NOT_ALLOWED);

    ASSERT_EQ(ZRAL_EngineSetDebugMode(1), ZRAL_OK);
    // Two blocks are mixed and only the second is kept, so a signal still holding the first would
    // fail the comparison.
    Mix(480);
    std::vector<float> last = Mix(480);
    ASSERT_EQ(ZRAL_EngineAcquireDebugSignal(&signal), ZRAL_OK);
    ASSERT_EQ(signal.frames, 480);
    ASSERT_EQ(signal.channels, 2);
    // 480 frames of two channels are 960 floats, compared exactly because both sides should hold
    // the same mix.
    EXPECT_EQ(std::vector<float>(signal.samples, signal.samples + 960), last);
    // The second block starts at frame 480, which is sample 960 of the interleaved data: -540 /
    // 32768, about -0.0165. A division by 32768 takes 16-bit samples to floats.
    EXPECT_EQ(last[0], samples[960] / 32768.0f);
    EXPECT_EQ(ZRAL_EngineReleaseDebugSignal(), ZRAL_OK);
}

// The failure text, the log and the AL error of a worker and of the main
// thread, at once: each sees only its own.
TEST(ZralCore, AnEngineEndForgetsItsMixClock)
{
    // A source played after the next start takes its start time against the
    // last mix: an old engine's mix would cut its first frames.
    ASSERT_EQ(ZRAL_Init(), ZRAL_OK);
    const int64_t now = Device_ClockNow();
    // Clock values are put in by hand, so the zeros after ZRAL_Quit show a reset and not a clock
    // that had never been set.
    Device_SetLastMixTime(now);
    Device_MarkMixEnd(now, 480, 48000);
    ASSERT_EQ(ZRAL_Tick(), ZRAL_OK);
    EXPECT_EQ(ZRAL_Quit(), ZRAL_OK);
    EXPECT_EQ(Device_LastMixTime(), 0);
    EXPECT_EQ(Device_MixEndMark(), 0);
    EXPECT_EQ(g_ZRALTimeStamp.load(), 0);
}

TEST(ZralCore, ErrorsArePerThread)
{
    ZralLogCapture log;
    ZralContextScope scope;
    // Each round writes all three kinds of message and then reads two of them back. Mismatches go
    // into a counter owned by the caller, one per thread, so the threads share no counter.
    auto run = [](const char* who, int32_t alError, int rounds, int* wrong) {
        for (int i = 0; i < rounds; ++i) {
            ZRAL_Fail(ZRAL_FAILED, "%s %d\n", who, i);
            ZRAL_Log(ZRAL_LOG_WARNING, "Warning: %s %d\n", who, i);
            AL_SetError(alError);
            char expected[64];
            std::snprintf(expected, sizeof expected, "%s %d\n", who, i);
            if (std::strcmp(ZRAL_GetLastError(), expected) != 0)
                ++*wrong;
            // Taking the error here also clears it for the next round. It logs a line too, but
            // that begins with "OpenAL Error" and isn't counted below.
            if (CheckALError(who, __FILE__, "run", __LINE__) != alError)
                ++*wrong;
        }
    };
    int workerWrong = 0, mainWrong = 0;
    std::thread worker(run, "worker", AL_INVALID_ENUM, 2000, &workerWrong);
    run("main", AL_INVALID_NAME, 2000, &mainWrong);
    // The worker's counter and its log lines may be read only once the thread has ended.
    worker.join();
    EXPECT_EQ(workerWrong, 0);
    EXPECT_EQ(mainWrong, 0);
    int workerLines = 0;
    // The log is the one thing that is shared: lines from the worker must reach the capture made
    // on the main thread, 2000 of them with none lost. Each match adds 1.
    for (const ZralLogLine& line : ZralLogCapture::Lines())
        workerLines += line.text.rfind("Warning: worker ", 0) == 0;
    EXPECT_EQ(workerLines, 2000);
}

}  // namespace
