// The front end's guard, life cycle, status reporting, host threads and log
// queue, and its events.
#include "InOwnProcess.h"
#include "SoundFixture.h"
#include "Files/Code/GC_TestFixture.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "DataWriter.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_Object.h"
#include "Files/Sound/Sound_Bus.h"
#include "Shim/Kernel/Kernel_Fake.h"
#include "ZRAL/src/Audio_Internal.h"
#include "ZRAL/src/Audio_Noise.h"

#ifndef QF_SOUND_GOLDEN_DIR
#define QF_SOUND_GOLDEN_DIR "."
#endif

namespace {

// Takes the audio front end through its life cycle and checks what comes out on the console, as
// script errors, as events and in the tables of the library below. Sounds go into the library
// before Audio_Init; worker log lines, voice-end events and the handles of collected objects are
// looked for after an Audio_Tick on the main thread. Tests that depend on fresh process state run
// through InOwnProcess, and the refusal and parameter tables are compared with golden text files.
const char* const kPrevented = "Warning: Prevented call into an uninitialised zral from ";

// Group 0 with one short WAV sound of it, as the chunk readers leave them
// (the library's tables are emptied by each quit).
class SoundsTest : public SoundTest {
protected:
    // Call before Audio_Init, and again after each quit. The descriptors and asset calls name
    // group 0 outright, so the group made here has to be the first. A failed ASSERT leaves this
    // helper, not the test that called it.
    void AddSounds(int32_t count)
    {
        int32_t group = -1;
        ASSERT_EQ(ZRAL_GroupCreate("audiogroup_default", "", &group), ZRAL_OK);
        // 9600 samples in 2 channels at 48000 a second last 0.1 seconds, the 0.1f given in each
        // descriptor.
        std::vector<uint8_t> wav = DataWriter_MakeWav(std::vector<int16_t>(9600, 1000), 2, 48000);
        m_image.resize(4 + wav.size());
        const uint32_t length = uint32_t(wav.size());
        std::memcpy(m_image.data(), &length, 4);
        std::memcpy(m_image.data() + 4, wav.data(), wav.size());
        for (int32_t i = 0; i < count; ++i) {
            const std::string name = "snd_" + std::to_string(i);
            ZRAL_SoundDescriptor d = {name.c_str(), nullptr, 101, 1.0f, 0, i, 0.1f};
            int32_t id = -1;
            ASSERT_EQ(ZRAL_AudioCreate(&d, &id), ZRAL_OK);
            ASSERT_EQ(ZRAL_GroupSetAssetData(0, i, m_image.data()), ZRAL_OK);
        }
    }
    // The params are initialised before the sound is set, so that initialising cannot undo the
    // choice. Returns the voice id, or -1 when the call is refused.
    int32_t Play(int32_t sound)
    {
        AudioPlaySoundParams params;
        Audio_InitPlaySoundParams(&params);
        params.sound = sound;
        return Audio_SoundPlay(&params);
    }
    // The front end quits first, while the library it runs on is still up.
    void TearDown() override
    {
        SoundTest::TearDown();
        ZRAL_Quit();
    }
    // A 4-byte length followed by the WAV bytes, shared by all the sounds. The library gets a bare
    // pointer to it, so it is a member that lives until after ZRAL_Quit.
    std::vector<uint8_t> m_image;
};

TEST_F(SoundTest, NoAudioRefusesSilently)
{
    InOwnProcess([&] {
        Option_SetNoAudio(true);
        Audio_Init();
        AudioPlaySoundParams params;
        Audio_InitPlaySoundParams(&params);
        params.sound = 0;
        EXPECT_EQ(Audio_SoundPlay(&params), -1);
        // A factor of 1.0 is really 0 dB, so this can only be the refusal value and not a computed
        // one.
        EXPECT_EQ(Audio_LinToDb(1.0), -HUGE_VAL);
        EXPECT_STREQ(Audio_SoundGetName(0), "<undefined>");
        Audio_Tick();
        Audio_SoundStop(5);
        Audio_Quit();
        Audio_PostSystemStatusEvent();
        EXPECT_EQ(Audio_GetState(), AUDIO_UNINITIALISED);
        EXPECT_EQ(SoundOutput(), "");
        ASSERT_EQ(SoundEvents().size(), 1u);
        EXPECT_EQ(SoundEvents()[0].kind, 75);
        EXPECT_EQ(SoundEvents()[0].fields,
                  (std::vector<std::pair<std::string, std::string>>{{"event_type", "audio_system_status"},
                                                                    {"status", "unavailable"}}));
    });
}

TEST_F(SoundTest, CallsBeforeInitAndAfterQuitWarn)
{
    InOwnProcess([&] {
        Audio_SoundStop(5);
        EXPECT_TRUE(Printed(std::string(kPrevented) + "Audio_SoundStop\n"));
        SoundOutput().clear();
        Audio_BusDestroy(nullptr);
        EXPECT_TRUE(Printed(std::string(kPrevented) + "Audio_BusDestroy\n"));
        Audio_Init();
        ASSERT_EQ(Audio_GetState(), AUDIO_RUNNING);
        Audio_Quit();
        SoundOutput().clear();
        // After a quit, a second quit and destroying the main bus pass in silence, while a tick
        // still warns. The buffer is emptied first so that it holds just these calls.
        Audio_Quit();
        Audio_BusDestroy(AudioBus_GetMain());
        EXPECT_EQ(SoundOutput(), "");
        Audio_Tick();
        EXPECT_TRUE(Printed(std::string(kPrevented) + "Audio_Tick\n"));
    });
}

// The restart loop: the game file's sounds are read again, and each
// round plays; voice ids go on rising across the restart.
TEST_F(SoundsTest, RestartRunsPlaysAndPostsAvailability)
{
    int32_t last = 0;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        AddSounds(1);
        Audio_Init();
        ASSERT_EQ(Audio_GetState(), AUDIO_RUNNING);
        const int32_t voice = Play(0);
        EXPECT_GT(voice, last);
        EXPECT_GE(voice, 400001);
        last = voice;
        EXPECT_TRUE(Audio_SoundIsPlaying(voice));
        Audio_Tick();
        Audio_PostSystemStatusEvent();
        Audio_Quit();
    }
    EXPECT_EQ(SoundOutput().find(kPrevented), std::string::npos);
    EXPECT_TRUE(SoundErrors().empty());
    // One status event per round: the voice still playing at Audio_Quit posts no end event of its
    // own.
    ASSERT_EQ(SoundEvents().size(), 2u);
    EXPECT_EQ(SoundEvents()[1].kind, 75);
    EXPECT_EQ(SoundEvents()[1].fields[1].second, "available");
}

// Each status with the throw flag set and clear: a script error (the text
// as the library left it) or a warning.
TEST_F(SoundTest, StatusesBecomeErrorsOrWarnings)
{
    // Statuses 5 and 9 become script errors when the flag is set; 6 and 1 stay warnings either
    // way. The text with percent signs has to come through unchanged, so it must never serve as a
    // format string.
    const struct {
        int32_t status;
        bool errorWhenThrowing;
        const char* text;
    } rows[] = {
        {5, true, "Index did not map to an existing audio emitter\n"},
        {6, false, "Index did not map to an existing sound instance\n"},
        {1, false, "100% of nothing %s\n"},
        {9, true, "Unknown zral error - please report this as a bug!\n"},
    };
    for (const auto& row : rows) {
        for (bool throwing : {true, false}) {
            SCOPED_TRACE(row.status);
            Audio_SetThrowOnError(throwing);
            SoundErrors().clear();
            SoundOutput().clear();
            // Leaves the text in the library for Audio_CheckResult to pick up, so it has to come
            // first. For status 9 that text is dropped and a fixed line is expected instead.
            ZRAL_Fail(row.status, "%s", row.status == 9 ? "ignored" : row.text);
            EXPECT_EQ(Audio_CheckResult(row.status), row.status);
            if (row.errorWhenThrowing && throwing) {
                ASSERT_EQ(SoundErrors().size(), 1u);
                EXPECT_EQ(SoundErrors()[0], row.text);
                EXPECT_EQ(SoundOutput(), "");
            } else {
                EXPECT_TRUE(SoundErrors().empty());
                EXPECT_TRUE(Printed(std::string("Error: ") + row.text)) << SoundOutput();
            }
        }
    }
    SoundOutput().clear();
    // The loop ended with the throw flag clear, so a complaint about these statuses would be
    // printed; 8 and 0 are handed back without a word.
    EXPECT_EQ(Audio_CheckResult(8), 8);
    EXPECT_EQ(Audio_CheckResult(0), 0);
    EXPECT_EQ(SoundOutput(), "");
}

TEST_F(SoundTest, DebugModeLeavesOnlyTheAudioWindow)
{
    Audio_Init();
    // All 32 bits are set beforehand, so the result shows that the mode replaces the flags and
    // does not add to them: bits 4 and 30 stay on, and switching off clears those too.
    DebugOverlay_SetFlags(0xFFFFFFFFu);
    Audio_EngineSetDebugMode(true);
    EXPECT_EQ(DebugOverlay_Flags, 0x40000010u);
    Audio_EngineSetDebugMode(false);
    EXPECT_EQ(DebugOverlay_Flags, 0u);
}

TEST_F(SoundTest, TheMainBusIsARootThatSurvivesACollection)
{
    Audio_Init();
    ZRObjectBase* bus = AudioBus_GetMain();
    ASSERT_NE(bus, nullptr);
    EXPECT_EQ(bus->objectKind, OBJECT_KIND_AUDIO_BUS);
    GC_CollectFull();
    GC_CollectFull();
    EXPECT_EQ(AudioBus_GetMain(), bus);
    // An equal address alone would not prove survival, so the kind is read again from the object
    // itself.
    EXPECT_EQ(bus->objectKind, OBJECT_KIND_AUDIO_BUS);
}

// The library's threads log through the front end; their lines wait for
// the next tick and come out on the main thread.
TEST_F(SoundTest, LinesLoggedOffTheMainThreadComeWithTheTick)
{
    Audio_Init();
    std::thread worker([] { ZRAL_Log(ZRAL_LOG_WARNING, "Warning: from a worker %d%%\n", 7); });
    worker.join();
    EXPECT_FALSE(Printed("from a worker"));
    Audio_Tick();
    EXPECT_TRUE(Printed("Warning: from a worker 7%\n"));

    // The tick above emptied the queue, which holds 256 lines and keeps the oldest: 0 to 255 are
    // printed, 256 to 299 are lost, and the next tick reports those 44.
    std::thread flood([] {
        for (int i = 0; i < 300; ++i)
            ZRAL_Log(ZRAL_LOG_INFO, "line %d\n", i);
    });
    flood.join();
    SoundOutput().clear();
    Audio_Tick();
    EXPECT_TRUE(Printed("line 255\n"));
    EXPECT_FALSE(Printed("line 256\n"));
    EXPECT_TRUE(Printed("44 audio log lines dropped\n"));
}

struct ThreadProbe {
    std::atomic<int> ran{0};
};

// Returns at once without asking AudioHost_ThreadShouldStop, so a join waits for no more than this
// one increment.
void ProbeRoutine(void* argument) { static_cast<ThreadProbe*>(argument)->ran.fetch_add(1); }

TEST_F(SoundTest, AHostThreadThatNeverStartedIsFreedWithoutWaiting)
{
    ThreadProbe probe;
    void* thread = nullptr;
    ShimFake_FailThreadCreation(8);
    AudioHost_ThreadCreate(&thread, ProbeRoutine, &probe);
    ShimFake_FailThreadCreation(0);
    // A failed creation still hands back a handle, and the join has to return although no thread
    // will ever finish. After the join the variable is free for the next handle.
    ASSERT_NE(thread, nullptr);
    AudioHost_ThreadJoin(thread);
    EXPECT_EQ(probe.ran.load(), 0);

    AudioHost_ThreadCreate(&thread, ProbeRoutine, &probe);
    EXPECT_EQ(AudioHost_ThreadShouldStop(thread), 0);
    AudioHost_ThreadJoin(thread);
    EXPECT_EQ(probe.ran.load(), 1);
}

// Game end: every voice is released in the call (no fade waits for the
// tick), and each end comes as event 80 marked stopped.
TEST_F(SoundsTest, GameEndStopsEveryVoiceAtOnce)
{
    AddSounds(2);
    Audio_Init();
    std::vector<int32_t> voices = {Play(0), Play(1), Play(0)};
    for (int32_t voice : voices)
        ASSERT_GT(voice, 0);
    Audio_SoundStopAll(true);
    for (AudioNoise* voice : Audio_Voices()) {
        EXPECT_FALSE(voice->active);
        EXPECT_FALSE(voice->stopping);
    }
    for (int32_t voice : voices)
        EXPECT_FALSE(Audio_SoundIsPlaying(voice));
    Audio_Tick();
    ASSERT_EQ(SoundEvents().size(), 3u);
    for (const SoundEvent& event : SoundEvents()) {
        EXPECT_EQ(event.kind, 80);
        // The third field is numeric; Record turned its value of 1 into the text "1".
        EXPECT_EQ(event.fields[2], (std::pair<std::string, std::string>{"was_stopped", "1"}));
    }
    EXPECT_EQ(SoundOutput().find(kPrevented), std::string::npos);
}

TEST_F(SoundsTest, GroupIdsAndDebugRecordsComeAsLists)
{
    EXPECT_TRUE(Audio_GroupGetAssetIds(0).empty());
    EXPECT_TRUE(Printed(std::string(kPrevented) + "Audio_GroupGetAssetIds\n"));
    AddSounds(3);
    Audio_Init();
    EXPECT_EQ(Audio_GroupGetAssetIds(0), (std::vector<int32_t>{0, 1, 2}));
    // With the flag clear an unknown group gives a printed line and an empty list, so the message
    // can be read from the console buffer.
    Audio_SetThrowOnError(false);
    EXPECT_TRUE(Audio_GroupGetAssetIds(4).empty());
    EXPECT_TRUE(Printed("Error: Index did not map to an existing audio group\n"));

    const int32_t voice = Play(2);
    ASSERT_GT(voice, 0);
    // Starts at -1 so that a count never written fails the check below. The records belong to the
    // caller, who returns them through AudioDebugInfo_Free.
    int32_t count = -1;
    ZRAL_SourceDebugInfo* records = Audio_EngineGetDebugInfo(&count);
    ASSERT_NE(records, nullptr);
    ASSERT_GE(count, 1);
    EXPECT_STREQ(records[0].bufferName, "snd_2");
    AudioDebugInfo_Free(records);
}

// The refusal table, one line per function: name, kind, value.
TEST(SoundRefusals, MatchTheGolden)
{
    size_t count = 0;
    const AudioRefusal* rows = Audio_Refusals(&count);
    std::ostringstream text;
    for (size_t i = 0; i < count; ++i)
        text << rows[i].name << ' ' << rows[i].kind << ' ' << rows[i].value << '\n';
    const std::string path = std::string(QF_SOUND_GOLDEN_DIR) + "/Refusals_golden.txt";
    // With QF_UPDATE_GOLDEN set, the current table is written out and the test counts as skipped,
    // not passed, because nothing was compared.
    if (std::getenv("QF_UPDATE_GOLDEN")) {
        std::ofstream(path) << text.str();
        GTEST_SKIP() << "golden written";
    }
    std::ifstream in(path);
    ASSERT_TRUE(in.good()) << path;
    std::stringstream golden;
    golden << in.rdbuf();
    EXPECT_EQ(text.str(), golden.str());
    EXPECT_EQ(AudioRefuse::Audio_SoundPlay, -1.0);
    EXPECT_EQ(AudioRefuse::Audio_LinToDb, -HUGE_VAL);
}

}  // namespace

// Built on GCTest and not on SoundTest, so console, errors and events are not captured by
// SoundTest's hooks, and each test turns the no-audio option off and calls Audio_Quit itself.
class SoundCollectorTest : public GCTest {};

TEST_F(SoundCollectorTest, BusesKeepTheirEffectsAndACollectedBusLetsItsEmittersGo)
{
    Option_SetNoAudio(false);
    Audio_Init();
    ASSERT_EQ(Audio_GetState(), AUDIO_RUNNING);
    AudioBusStruct* bus = Audio_BusCreate();
    ASSERT_NE(bus, nullptr);
    // The bus is the one object rooted here. The effects set below are not, so they survive only
    // if the bus keeps what its slots hold.
    GC_AddToRootContainer(bus);
    AudioEffectStruct* delay = Audio_EffectStructCreate(AUDIO_EFFECT_DELAY, nullptr);
    auto* eq = static_cast<EQEffectStruct*>(Audio_EffectStructCreate(AUDIO_EFFECT_EQ, nullptr));
    bus->SetEffect(0, delay);
    bus->SetEffect(1, eq);
    const int32_t busId = bus->BusId();
    int32_t emitter = -1;
    ASSERT_EQ(ZRAL_EmitterCreate(&emitter), ZRAL_OK);
    ASSERT_EQ(ZRAL_EmitterSetBus(emitter, busId), ZRAL_OK);
    GC_CollectFull();
    GC_CollectFull();
    Audio_Tick();
    // Still whole: their handles answer and the EQ's parts are its own.
    ASSERT_EQ(delay->Instances().size(), 1u);
    EXPECT_EQ(delay->objectKind, OBJECT_KIND_AUDIO_EFFECT);
    EXPECT_EQ(eq->sub[7]->objectKind, OBJECT_KIND_AUDIO_EFFECT);
    EXPECT_EQ(eq->sub[7]->Instances().size(), 1u);
    int32_t handle = -1;
    ASSERT_EQ(ZRAL_BusGetEffect(busId, 0, &handle), ZRAL_OK);
    EXPECT_EQ(handle, delay->Instances()[0]);
    EXPECT_EQ(AudioBus_FromId(busId), bus);

    // Without its root entry the bus can be collected. After the tick the emitter reads bus 0, the
    // main bus, and freeing the old id fails because the library has already let it go.
    GC_RemoveFromContainer(bus);
    GC_CollectFull();
    GC_CollectFull();
    Audio_Tick();
    EXPECT_EQ(AudioBus_FromId(busId), nullptr);
    int32_t on = -1;
    ASSERT_EQ(ZRAL_EmitterGetBus(emitter, &on), ZRAL_OK);
    EXPECT_EQ(on, 0);
    EXPECT_EQ(ZRAL_BusFree(busId), ZRAL_NO_SUCH_INDEX);
    EXPECT_EQ(AudioBus_FromId(0), AudioBus_GetMain());
    Audio_Quit();
}

// A bus and an effect that the sweep thread frees hand their library
// handles to the main thread, which gives them back at the next tick.
TEST_F(SoundCollectorTest, ABusAndAnEffectFreedOnTheSweepThreadGiveBackTheirHandles)
{
    Option_SetNoAudio(false);
    Audio_Init();
    ASSERT_EQ(Audio_GetState(), AUDIO_RUNNING);
    Code_SetGCMultithreaded(true);
    GC_SetTargetFrameTime(10000000);
    GC_StartThread();
    ASSERT_TRUE(GC_SweepThreadRunning());
    AudioBusStruct* bus = Audio_BusCreate();
    ASSERT_NE(bus, nullptr);
    AudioEffectStruct* delay = Audio_EffectStructCreate(AUDIO_EFFECT_DELAY, nullptr);
    bus->SetEffect(0, delay);
    // The ids are copied out now: the bus is not added to a root, so both pointers go stale with
    // the collection below.
    const int32_t busId = bus->BusId();
    ASSERT_EQ(delay->Instances().size(), 1u);
    const int32_t effect = delay->Instances()[0];
    // Shows that the handle works while the effect lives, so the same call failing after the tick
    // means it was given back.
    ASSERT_EQ(ZRAL_EffectSetParam(effect, 0, 0.5), ZRAL_OK);
    // One automatic collection: the young bus and effect go to the thread.
    const int32_t counter = g_GCStatus.collectionCounter;
    for (int i = 0; i < 100000 && g_GCStatus.collectionCounter == counter; ++i)
        GC_Collect(-1);
    // The sweep has to finish and its deferred work be drained before the id stops resolving to
    // the bus; the library handles are checked after the tick that follows.
    GC_WaitForSweep();
    GC_DrainDeferred();
    EXPECT_EQ(AudioBus_FromId(busId), nullptr);
    Audio_Tick();
    EXPECT_EQ(ZRAL_BusFree(busId), ZRAL_NO_SUCH_INDEX);
    EXPECT_NE(ZRAL_EffectSetParam(effect, 0, 0.5), ZRAL_OK) << "the effect's instance was given back";
    GC_StopThread();
    Audio_Quit();
}

TEST(SoundParamTables, MatchTheGolden)
{
    std::ostringstream text;
    auto rows = [&](const char* owner, const AudioParamDesc* table, int32_t count) {
        for (int32_t i = 0; i < count; ++i) {
            text << owner << ' ' << table[i].name << ' ' << table[i].minimum << ' ';
            if (table[i].maximum == DBL_MAX)
                text << "max";
            else
                text << table[i].maximum;
            text << ' ' << table[i].defaultValue << ' ' << (table[i].integer ? 1 : 0) << '\n';
        }
    };
    int32_t count = 0;
    const AudioParamDesc* bus = AudioBus_GetParamTable(&count);
    rows("bus", bus, count);
    for (int32_t type = 0; type < kAudioEffectTypeCount; ++type) {
        const AudioParamDesc* table = AudioEffect_GetParamTable(type, &count);
        rows(std::to_string(type).c_str(), table, count);
    }
    // Whatever count the loop left behind, a type without a table has to write 0 as well as return
    // null.
    EXPECT_EQ(AudioEffect_GetParamTable(12, &count), nullptr);
    EXPECT_EQ(count, 0);
    std::ifstream in(std::string(QF_SOUND_GOLDEN_DIR) + "/ParamTables_golden.txt");
    ASSERT_TRUE(in.good());
    std::stringstream golden;
    golden << in.rdbuf();
    EXPECT_EQ(text.str(), golden.str());
}
