// Emitters, buses and effects through the C interface: the checks in their
// order and how a change reaches a voice that is already playing.
#include "AudioFixture.h"

#include "ZRAL/src/AudioEmitter.h"
#include "ZRAL/src/Audio_Internal.h"

namespace {

// Goes from voice id to slot, to source name, to the source in the current context. A voice that
// has ended gives null, and the caller does not own the returned source.
ALsource* SourceOf(int32_t voiceId)
{
    AudioNoise* voice = Audio_FindVoice(voiceId);
    return voice ? ALCcontext_FindSource(ALCcontext_Current(), Audio_SourceNameOfSlot(voice->sourceIndex)) : nullptr;
}

// Starts a looping sound on an emitter, so the voice cannot run out while a test inspects it. The
// id starts at -2 to show a call that wrote nothing. EXPECT is used because ASSERT needs a
// function that returns void.
int32_t PlayOn(int32_t emitter, int32_t sound)
{
    AudioPlaySoundParams p = {};
    p.kind = 2;
    p.sound = sound;
    p.loop = true;
    p.gain = 1.0;
    p.offset = -1.0;
    p.pitch = 1.0;
    p.listenerMask = 1;
    p.falloffFactor = 1.0f;
    p.emitter = emitter;
    int32_t voice = -2;
    EXPECT_EQ(ZRAL_AudioPlay(&p, &voice), ZRAL_OK);
    return voice;
}

TEST_F(ZralAudio, AFreedEmitterIsReusedWithItsDefaults)
{
    Start({101});
    int32_t ids[3];
    for (int32_t& id : ids)
        ASSERT_EQ(ZRAL_EmitterCreate(&id), ZRAL_OK);
    EXPECT_EQ(ids[2], 2);
    // Move the bus, position and pitch away from their defaults, so that anything left in the slot
    // would show up after it is reused.
    const int32_t bus = BusManager_Get()->CreateBus();
    ASSERT_EQ(ZRAL_EmitterSetBus(1, bus), ZRAL_OK);
    ASSERT_EQ(ZRAL_EmitterSetPosition(1, 5, 6, 7), ZRAL_OK);
    ASSERT_EQ(ZRAL_EmitterSetPitch(1, 3), ZRAL_OK);
    ASSERT_EQ(ZRAL_EmitterFree(1), ZRAL_OK);
    int32_t exists = 1;
    ASSERT_EQ(ZRAL_EmitterExists(1, &exists), ZRAL_OK);
    EXPECT_EQ(exists, 0);
    // The null pointer goes unreported because the emitter's existence is checked first.
    EXPECT_EQ(ZRAL_EmitterGetPitch(1, nullptr), ZRAL_NO_SUCH_INDEX);
    int32_t again = -1;
    // The new emitter takes the freed slot 1 instead of extending the list to index 3.
    ASSERT_EQ(ZRAL_EmitterCreate(&again), ZRAL_OK);
    EXPECT_EQ(again, 1);
    // These start at values other than the expected defaults, so a getter that succeeds without
    // writing would fail the checks below.
    float position[3] = {1, 1, 1}, pitch = 0, gain = 0;
    int32_t onBus = -1;
    ASSERT_EQ(ZRAL_EmitterGetPosition(1, position), ZRAL_OK);
    ASSERT_EQ(ZRAL_EmitterGetPitch(1, &pitch), ZRAL_OK);
    ASSERT_EQ(ZRAL_EmitterGetGain(1, &gain), ZRAL_OK);
    ASSERT_EQ(ZRAL_EmitterGetBus(1, &onBus), ZRAL_OK);
    EXPECT_EQ(position[0] + position[1] + position[2], 0.0f);
    EXPECT_EQ(pitch, 1.0f);
    EXPECT_EQ(gain, 1.0f);
    EXPECT_EQ(onBus, BusManager_Get()->MainBus()->Id());
    AudioEmitter* record = Audio_FindEmitter(1);
    EXPECT_EQ(record->referenceDistance, 100.0f);
    EXPECT_EQ(record->maxDistance, 100000.0f);
    // The first number is the highest index in use, not a count: three live emitters give 2, 3 and
    // 3.
    int32_t last = 0, size = 0, active = 0;
    ASSERT_EQ(ZRAL_EngineGetNumEmitters(&last, &size, &active), ZRAL_OK);
    EXPECT_EQ(last, 2);
    EXPECT_EQ(size, 3);
    EXPECT_EQ(active, 3);
    EXPECT_EQ(ZRAL_EngineGetNumEmitters(&last, nullptr, &active), ZRAL_NULL_ARGUMENT);
}

TEST_F(ZralAudio, EmitterChangesReachPlayingVoices)
{
    Start({101});
    int32_t emitter = -1;
    ASSERT_EQ(ZRAL_EmitterCreate(&emitter), ZRAL_OK);
    const int32_t voice = PlayOn(emitter, 0);
    ALsource* source = SourceOf(voice);
    ASSERT_NE(source, nullptr);

    // Falloff and listener mask reach the playing source inside the call, with no tick between the
    // call and the check.
    ASSERT_EQ(ZRAL_EmitterSetFalloff(emitter, 10, 20, 2), ZRAL_OK);
    EXPECT_EQ(source->referenceDistance, 10.0f);
    EXPECT_EQ(source->maxDistance, 20.0f);
    EXPECT_EQ(source->rolloffFactor, 2.0f);
    ASSERT_EQ(ZRAL_EmitterSetListenerMask(emitter, 6), ZRAL_OK);
    EXPECT_EQ(source->listenerMask, 6u);
    // The voice keeps its own copy of the mask, so both it and the source must change.
    EXPECT_EQ(Audio_FindVoice(voice)->listenerMask, 6);

    // A negative gain becomes 0 and a negative time is accepted. The new target is on the source
    // as soon as the call returns.
    ASSERT_EQ(ZRAL_EmitterSetGain(emitter, -1, -50), ZRAL_OK);
    float gain = 1;
    ASSERT_EQ(ZRAL_EmitterGetGain(emitter, &gain), ZRAL_OK);
    EXPECT_EQ(gain, 0.0f);
    EXPECT_EQ(source->targetGain, 0.0f);

    // Empty the log first, so that the count below covers only this pitch change.
    ZralLogCapture::Clear();
    ASSERT_EQ(ZRAL_EmitterSetPitch(emitter, -1), ZRAL_OK);
    float pitch = 1;
    ASSERT_EQ(ZRAL_EmitterGetPitch(emitter, &pitch), ZRAL_OK);
    EXPECT_EQ(pitch, 0.0f);
    // The emitter stores 0, but the source cannot go below 1/256 = 0.00390625, which the warning
    // prints as 0.003906.
    EXPECT_FLOAT_EQ(source->pitch, 1.0f / 256.0f);
    EXPECT_EQ(ZralLogCapture::Count("Warning: Source pitch was clipped to 0.003906\n"), 1);

    ASSERT_EQ(ZRAL_EmitterSetPosition(emitter, 1, 2, 3), ZRAL_OK);
    ASSERT_EQ(ZRAL_EmitterSetVelocity(emitter, 4, 5, 6), ZRAL_OK);
    // Unlike the settings above, position and velocity wait for the next tick. Before it the
    // source still holds its old position.
    EXPECT_EQ(source->position3[0], 0.0f);
    ASSERT_EQ(ZRAL_Tick(), ZRAL_OK);
    EXPECT_EQ(source->position3[2], 3.0f);
    EXPECT_EQ(source->velocity[1], 5.0f);

    // Freeing the emitter ends its voices, so the source pointer is not used after this call.
    ASSERT_EQ(ZRAL_EmitterFree(emitter), ZRAL_OK);
    EXPECT_EQ(Audio_FindVoice(voice), nullptr);  // stopped at once
}

TEST_F(ZralAudio, BusAndEffectCallsCheckInOrder)
{
    Start({101});
    int32_t bus = -1, effect = -1, out = 7;
    double value = 9;
    // The calls run while this table is being built, and braced initialisers are evaluated from
    // top to bottom. Rows therefore depend on earlier ones: the second fills bus and a later one
    // fills effect. The two rows with bus 999 show the order of the checks: slot 8 is refused
    // before the handle is looked up, while slot 3 gets as far as the handle.
    const struct {
        ZRAL_Status got;
        ZRAL_Status expect;
        const char* text;
    } cases[] = {
        {ZRAL_BusCreate(nullptr), ZRAL_NULL_ARGUMENT, "A given parameter was nullptr\n"},
        {ZRAL_BusCreate(&bus), ZRAL_OK, nullptr},
        {ZRAL_BusClearEffect(999, 8), ZRAL_OUT_OF_RANGE, "Attempted to clear a non-existent effect slot\n"},
        {ZRAL_BusClearEffect(999, 3), ZRAL_NO_SUCH_INDEX, "Handle did not map to an existing audio bus\n"},
        {ZRAL_BusClearEffect(bus, 3), ZRAL_NOT_ALLOWED, "Attempted to clear an empty bus slot\n"},
        {ZRAL_BusGetParameter(bus, 2, &value), ZRAL_NOT_ALLOWED, "Attempted to get unknown bus parameter\n"},
        {ZRAL_BusSetParameter(bus, 2, 1), ZRAL_NOT_ALLOWED, "Attempted to set unknown bus parameter\n"},
        {ZRAL_BusClearEmitters(0), ZRAL_NOT_ALLOWED, "Cannot clear emitters on the main audio bus\n"},
        {ZRAL_BusSetEffect(bus, 0, 12345), ZRAL_NO_SUCH_INDEX, "Handle did not map to an existing audio effect\n"},
        {ZRAL_EffectCreate(AUDIO_EFFECT_DELAY, nullptr, &effect), ZRAL_OK, nullptr},
        {ZRAL_BusSetEffect(bus, 0, effect), ZRAL_OK, nullptr},
        {ZRAL_BusGetEffect(bus, 0, &out), ZRAL_OK, nullptr},
        {ZRAL_EffectSetParam(12345, 1, 0), ZRAL_NO_SUCH_INDEX, "Handle did not map to an existing audio effect\n"},
        {ZRAL_EffectFree(12345), ZRAL_OK, nullptr},
        {ZRAL_BusFree(0), ZRAL_NOT_ALLOWED, "Cannot free main audio bus\n"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(cases[i].got, cases[i].expect) << i;
    }
    // The refused read of parameter 2 must leave the caller's value as it was.
    EXPECT_EQ(value, 9.0);  // nothing written
    EXPECT_EQ(out, effect);
    // Parameter 0 reads back as 1 after being set to 5, so the number given is not kept.
    ASSERT_EQ(ZRAL_BusSetParameter(bus, 0, 5), ZRAL_OK);
    ASSERT_EQ(ZRAL_BusGetParameter(bus, 0, &value), ZRAL_OK);
    EXPECT_EQ(value, 1.0);
    ASSERT_EQ(ZRAL_BusSetParameter(bus, 1, 0.3), ZRAL_OK);
    ASSERT_EQ(ZRAL_BusGetParameter(bus, 1, &value), ZRAL_OK);
    // The value is stored in single precision, so the double 0.3 would not compare equal.
    EXPECT_EQ(value, double(0.3f));
    ASSERT_EQ(ZRAL_BusClearEffect(bus, 0), ZRAL_OK);
    ASSERT_EQ(ZRAL_BusGetEffect(bus, 0, &out), ZRAL_OK);
    // Reading an empty slot succeeds and gives -1, whereas clearing an empty slot is refused in
    // the table above.
    EXPECT_EQ(out, -1);

    // Emitters: routed, listed, cleared back to the main bus.
    int32_t a = -1, b = -1;
    ASSERT_EQ(ZRAL_EmitterCreate(&a), ZRAL_OK);
    ASSERT_EQ(ZRAL_EmitterCreate(&b), ZRAL_OK);
    ASSERT_EQ(ZRAL_EmitterSetBus(b, bus), ZRAL_OK);
    // A failed move must leave the emitter where it was: b is still listed on its bus below.
    EXPECT_EQ(ZRAL_EmitterSetBus(b, 999), ZRAL_NO_SUCH_INDEX);
    // The id call takes no array size, so the caller must provide room for as many ids as the bus
    // has emitters.
    int32_t count = 0, listed[4] = {-1, -1, -1, -1};
    ASSERT_EQ(ZRAL_BusGetNumEmitters(bus, &count), ZRAL_OK);
    ASSERT_EQ(ZRAL_BusGetEmitterIds(bus, listed), ZRAL_OK);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(listed[0], b);
    ASSERT_EQ(ZRAL_BusClearEmitters(bus), ZRAL_OK);
    ASSERT_EQ(ZRAL_BusGetNumEmitters(bus, &count), ZRAL_OK);
    EXPECT_EQ(count, 0);
    // A freed bus's emitters move to the main bus.
    ASSERT_EQ(ZRAL_EmitterSetBus(a, bus), ZRAL_OK);
    ASSERT_EQ(ZRAL_BusFree(bus), ZRAL_OK);
    ASSERT_EQ(ZRAL_EmitterGetBus(a, &out), ZRAL_OK);
    EXPECT_EQ(out, BusManager_Get()->MainBus()->Id());
}

// A plain TEST without the fixture, so no mixer has been started here.
TEST(ZralCallsWithoutMixer, AnswerNoMixer)
{
    int32_t id = 0;
    EXPECT_EQ(ZRAL_BusCreate(&id), ZRAL_UNINITIALISED);
    // Slot 8 would be out of range, but the missing mixer is reported first.
    EXPECT_EQ(ZRAL_BusClearEffect(1, 8), ZRAL_UNINITIALISED);
    EXPECT_EQ(ZRAL_EffectCreate(0, nullptr, &id), ZRAL_UNINITIALISED);
    // Freeing an effect succeeds even without a mixer, just as it does for an unknown handle.
    EXPECT_EQ(ZRAL_EffectFree(3), ZRAL_OK);
    EXPECT_EQ(ZRAL_EmitterSetBus(0, 0), ZRAL_UNINITIALISED);
}

}  // namespace
