/*
 * Checks the mixing side of the audio engine without a sound device: buses, their effects and
 * gains, gain ramps, and the records of voices that ended. Emitters are routed to a bus, the buses
 * are processed into the main bus, and that one is added to the output. The bus tests share one
 * global manager, which must exist before an emitter or a bus is used. Ramps are advanced by a
 * fake clock and the playback records by explicit steps, so neither depends on real time.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Shim/Kernel/Kernel_Fake.h"
#include "ZRAL/src/AudioBus.h"
#include "ZRAL/src/AudioEmitter.h"
#include "ZRAL/src/Audio_Internal.h"
#include "ZRAL/src/EndOfPlayback.h"
#include "ZralTestSupport.h"

namespace {

// Adds a constant and notes its name, so that tests see the order effects ran in.
class NotingEffect final : public AudioEffect {
public:
    // The log is borrowed, not owned: the string must outlive the effect. Several effects share
    // one string, which is what makes their relative order visible.
    NotingEffect(std::string name, float add, std::string* log) : m_name(std::move(name)), m_add(add), m_log(log) {}
    void OnDeviceChanged(const AudioDeviceDescription&) override {}
    void SetParam(int32_t, double) override {}
    // Runs once for each processed block and logs before it touches the samples, so a name missing
    // from the log means that the effect was skipped.
    void Process(float* samples, int32_t channels, int32_t frames) override
    {
        *m_log += m_name + " ";
        // Takes the block as one run of channels * frames values, so the constant reaches every
        // channel whatever the sample layout.
        for (int32_t i = 0; i < channels * frames; ++i)
            samples[i] += m_add;
    }

private:
    std::string m_name;
    float m_add;
    std::string* m_log;
};

class ZralBuses : public ::testing::Test {
protected:
    // A failed ASSERT in SetUp keeps the test body from running, which lets Buses() dereference
    // the manager without a check.
    void SetUp() override { ASSERT_TRUE(BusManager_Create()); }
    void TearDown() override { BusManager_Destroy(); }
    BusManager& Buses() { return *BusManager_Get(); }
};

TEST_F(ZralBuses, BusIdsCountFromTheMainBus)
{
    int32_t first = Buses().CreateBus();
    EXPECT_EQ(Buses().MainBus()->Id(), 0);
    EXPECT_GT(first, 0);
    EXPECT_EQ(Buses().FindBus(first)->Id(), first);
    // The main bus can be looked up by its id 0 like the others, although it was not made by
    // CreateBus.
    EXPECT_EQ(Buses().FindBus(Buses().MainBus()->Id()), Buses().MainBus());
    Buses().FreeBus(Buses().FindBus(first));
    EXPECT_EQ(Buses().FindBus(first), nullptr);
    EXPECT_EQ(Buses().CreateBus(), first + 1);  // never reused
    Buses().FreeBus(Buses().MainBus());         // refused
    EXPECT_NE(Buses().MainBus(), nullptr);
}

TEST(ZralBusFree, RefusesTheMainBusAndUnknownHandles)
{
    // Id 0 is refused before the manager is looked at: no manager exists here, yet the status
    // differs from the one for id 3 below.
    EXPECT_EQ(ZRAL_BusFree(0), ZRAL_NOT_ALLOWED);
    EXPECT_STREQ(ZRAL_GetLastError(), "Cannot free main audio bus\n");
    EXPECT_EQ(ZRAL_BusFree(3), ZRAL_OK);  // no mixer: nothing to free
    // With a manager present an id is really looked up, so the second free of the same bus fails
    // instead of passing quietly.
    ASSERT_TRUE(BusManager_Create());
    const int32_t bus = BusManager_Get()->CreateBus();
    EXPECT_EQ(ZRAL_BusFree(bus), ZRAL_OK);
    EXPECT_EQ(BusManager_Get()->FindBus(bus), nullptr);
    EXPECT_EQ(ZRAL_BusFree(bus), ZRAL_NO_SUCH_INDEX);
    EXPECT_STREQ(ZRAL_GetLastError(), "Handle did not map to an existing audio bus\n");
    BusManager_Destroy();
}

TEST_F(ZralBuses, EmittersFollowTheirBus)
{
    // A new emitter starts on the main bus, so the manager has to exist first. Both are destroyed
    // before TearDown removes the manager.
    AudioEmitter a, b;
    MixBus* main = Buses().MainBus();
    EXPECT_EQ(a.Bus(), main);
    MixBus* bus = Buses().FindBus(Buses().CreateBus());
    // Routing takes the emitter off its former bus as well as adding it to the new one, which is
    // why the main bus ends up with an empty list.
    Buses().SetEmitterBus(&a, bus);
    Buses().SetEmitterBus(&a, bus);  // routed twice, listed once
    Buses().SetEmitterBus(&b, bus);
    EXPECT_EQ(bus->Emitters(), (std::vector<AudioEmitter*>{&a, &b}));
    EXPECT_TRUE(main->Emitters().empty());
    // Freeing a bus must not leave emitters pointing at it. They return to the main bus in the
    // order they were listed.
    Buses().FreeBus(bus);
    EXPECT_EQ(a.Bus(), main);
    EXPECT_EQ(b.Bus(), main);
    EXPECT_EQ(main->Emitters(), (std::vector<AudioEmitter*>{&a, &b}));
}

TEST_F(ZralBuses, ResizeClearsAndNeverGoesBelowOne)
{
    AudioBuffer buffer;
    // A size of zero becomes 1 by 1, so there is a sample to read even in the smallest buffer.
    buffer.Resize(0, 0);
    EXPECT_EQ(buffer.Channels(), 1);
    EXPECT_EQ(buffer.Frames(), 1);
    EXPECT_EQ(buffer.Get(0, 0), 0.0f);
    buffer.Resize(2, 4);
    // Leaves a 5 at frame 3, which lies outside the smaller size that follows. Reading that frame
    // afterwards must give 0, not the old value.
    buffer.Set(1, 3, 5.0f);
    buffer.Resize(2, 2);  // no reallocation, still cleared
    EXPECT_EQ(buffer.Get(1, 1), 0.0f);
    EXPECT_EQ(buffer.Get(1, 3), 0.0f);  // out of range
}

// Slot effects in slot order, then the bus gain, then the sum into the main
// bus; a bus without emitters is summed unprocessed; the main bus is
// processed with or without emitters.
TEST_F(ZralBuses, ProcessOrder)
{
    std::string log;
    AudioEmitter emitter;
    MixBus* routed = Buses().FindBus(Buses().CreateBus());
    MixBus* empty = Buses().FindBus(Buses().CreateBus());
    Buses().SetEmitterBus(&emitter, routed);
    routed->SetEffect(0, std::make_shared<NotingEffect>("r0", 1.0f, &log));
    routed->SetEffect(3, std::make_shared<NotingEffect>("r3", 2.0f, &log));
    // Slot 8 is past the last slot. The effect is dropped, so neither its name nor its 100 may
    // turn up.
    routed->SetEffect(8, std::make_shared<NotingEffect>("ignored", 100.0f, &log));
    routed->SetGain(2.0);
    // Both settings would be obvious if applied: the effect would add 100 and the gain of 0 would
    // silence the bus.
    empty->SetEffect(0, std::make_shared<NotingEffect>("e0", 100.0f, &log));
    empty->SetGain(0.0);
    Buses().MainBus()->SetEffect(1, std::make_shared<NotingEffect>("m1", 0.5f, &log));
    Buses().MainBus()->SetGain(0.5);

    Buses().Resize(2, 2, 3);
    routed->buffer.Set(0, 0, 1.0f);
    empty->buffer.Set(0, 0, 4.0f);
    // Filled with 1 instead of 0 to show that Process adds to the output and does not overwrite
    // it.
    std::vector<float> out(6, 1.0f);
    {
        ZRAL_Hold hold(Buses().Lock());
        Buses().Process(out.data(), 2, 3);
    }
    EXPECT_EQ(log, "r0 r3 m1 ");
    // routed: (1 + 1 + 2) x 2 = 8 and (0 + 3) x 2 = 6; empty adds 4 as it was;
    // main: (sum + 0.5) x 0.5, added to the 1 already in the output.
    EXPECT_EQ(out[0], 1.0f + (8.0f + 4.0f + 0.5f) * 0.5f);
    EXPECT_EQ(out[1], 1.0f + (6.0f + 0.5f) * 0.5f);

    // Bypassed: effects and gain skipped, the buffer still summed.
    log.clear();
    routed->SetBypass(true);
    Buses().MainBus()->SetBypass(true);
    // Resizing also clears what the first block left in the buffers. The gains of 2 and 0.5 cancel
    // out, so it is the effects that would betray a bypass that failed: ((3 + 3) x 2 + 0.5) x 0.5
    // = 6.25 instead of 3.
    Buses().Resize(2, 2, 1);
    routed->buffer.Set(1, 0, 3.0f);
    std::vector<float> two(2, 0.0f);
    Buses().Process(two.data(), 2, 1);
    EXPECT_EQ(log, "");
    EXPECT_EQ(two[1], 3.0f);
}

TEST_F(ZralBuses, TheManagerKeepsEffectsByIdWhileAHandleLives)
{
    ZralLogCapture log;
    const double parameters[] = {0, -3};
    auto gain = AudioEffect_Create(AUDIO_EFFECT_GAIN, parameters, 2, {});
    ASSERT_NE(gain, nullptr);
    // The cast relies on the type asked for above. The -3 does not come through as a negative
    // gain.
    EXPECT_EQ(static_cast<GainEffect*>(gain.get())->Gain(), 0.0);
    int32_t id = Buses().CreateEffect(AUDIO_EFFECT_GAIN, parameters, 2);
    EXPECT_NE(Buses().GetEffect(id), nullptr);
    // Takes a second reference next to the manager's own. After FreeEffect only this one is left,
    // so the count of 1 proves that the manager let go.
    auto held = Buses().GetEffect(id);
    Buses().FreeEffect(id);
    EXPECT_EQ(Buses().GetEffect(id), nullptr);
    EXPECT_EQ(held.use_count(), 1);  // a slot's handle keeps it alive
}

TEST(ZralGainRamp, JumpsOrMovesOnTheClock)
{
    ShimFake_UseFakeClock(true);
    {
        GainRamp ramp(1.0f);
        // A time of 0 sets the value at once, with no update needed, and the ramp does not join
        // the running list.
        ramp.SetTarget(0.25f, 0);
        EXPECT_EQ(ramp.Current(), 0.25f);
        EXPECT_FALSE(ramp.Running());
        ramp.SetTarget(0.75f, 1000);
        EXPECT_EQ(GainRamp_RunningCount(), 1);
        // Half of the 1000 ms, given in nanoseconds: 0.25 + (0.75 - 0.25) x 0.5 = 0.5.
        ShimFake_Advance(500000000);
        GainRamp_UpdateAll();
        EXPECT_NEAR(ramp.Current(), 0.5f, 1e-6);
        // At the full time the value is compared exactly, because a finished ramp must land on its
        // target and leave the running list.
        ShimFake_Advance(500000000);
        GainRamp_UpdateAll();
        EXPECT_EQ(ramp.Current(), 0.75f);
        EXPECT_EQ(GainRamp_RunningCount(), 0);
        // Started but not finished, so the ramp is still listed when the scope ends and its
        // destructor has to take it out.
        ramp.SetTarget(0.0f, 1000);
    }
    EXPECT_EQ(GainRamp_RunningCount(), 0);  // a destroyed ramp leaves the list
    ShimFake_UseFakeClock(false);
}

// One table: each row a sequence of steps on source 5 (and 6), and the records
// the output holds after it.
TEST(ZralEndOfPlayback, RecordsComeOutOnceInStartOrder)
{
    struct Row {
        const char* name;
        std::string steps;  // r: register, s: mark stopped, e: mixer end, d: drain, f: flush, 6: next on source 6
        std::vector<EndOfPlaybackRecord> output;
    };
    // Ended voices wait inside the queue until a drain moves them to the output. A stop counts
    // only for a voice that has not ended yet: in "r e r s d" voice 1 has ended and stays false,
    // while voice 2 is marked as stopped.
    const std::vector<Row> rows = {
        {"natural end after the drain", "r e", {}},
        {"natural end, drained", "r e d", {{1, 10, false}}},
        {"stopped", "r s d", {{1, 10, true}}},
        {"stopped after the end", "r e s d", {{1, 10, false}}},
        {"stop after the output changes nothing", "r e d s d", {{1, 10, false}}},
        {"two voices in start order", "r e r e d", {{1, 10, false}, {2, 11, false}}},
        {"second voice stopped", "r e r s d", {{1, 10, false}, {2, 11, true}}},
        {"end with nothing registered", "e d", {}},
        // Source 5 before source 6, whatever the start order.
        {"flush in name order", "6r r r f", {{2, 11, true}, {3, 12, true}, {1, 10, true}}},
    };
    for (const Row& row : rows) {
        EndOfPlaybackQueue queue;
        // Voices count from 1 within a row and their assets from 10, so voice 2 has asset 11.
        int32_t voice = 0;
        for (size_t i = 0; i < row.steps.size(); ++i) {
            int32_t source = 5;
            // The prefix covers one step only, since source is set back to 5 on the next pass. "6r
            // r r f" thus puts voice 1 on source 6 and voices 2 and 3 on source 5. Spaces fall
            // through to the default case.
            if (row.steps[i] == '6') {
                source = 6;
                ++i;
            }
            std::vector<int32_t> ended = {source};
            switch (row.steps[i]) {
            case 'r':
                ++voice;
                queue.RegisterSource(source, voice, 9 + voice);
                break;
            case 's': queue.MarkStoppedSource(source); break;
            case 'e': queue.ScheduleSources(ended); break;
            case 'd': queue.Drain(); break;
            case 'f': queue.FlushAll(); break;
            default: break;
            }
        }
        std::vector<EndOfPlaybackRecord> got;
        while (queue.OutputSize()) {
            got.push_back(queue.Front());
            queue.Pop();
        }
        // Must stop the test on a mismatch, because the loop below indexes the expected records by
        // the size of the actual ones.
        ASSERT_EQ(got.size(), row.output.size()) << row.name;
        for (size_t i = 0; i < got.size(); ++i) {
            const EndOfPlaybackRecord& want = row.output[i];
            EXPECT_EQ(got[i].voiceId, want.voiceId) << row.name;
            EXPECT_EQ(got[i].assetId, want.assetId) << row.name;
            EXPECT_EQ(got[i].wasStopped, want.wasStopped) << row.name;
        }
    }
}

}  // namespace
