// Voices: choosing one (free, grown, stolen by priority with the streamed
// rule), pitch clipping, fades, effective gain and the voice ids.
#include "AudioFixture.h"

#include "Shim/WASAPI/WASAPI.h"
#include "ZRAL/src/Audio_Internal.h"
#include "ZRAL/src/ZROpenAL/AL.h"

#include <chrono>
#include <cstdlib>
#include <thread>

namespace {

// Finds the table index of a voice id. The record must also be active, so a voice that was stopped
// or stolen gives -1 even if its record still holds the id.
int32_t SlotOf(int32_t voiceId)
{
    const auto& voices = Audio_Voices();
    for (size_t i = 0; i < voices.size(); ++i)
        if (voices[i]->active && voices[i]->voiceId == voiceId)
            return int32_t(i);
    return -1;
}

TEST_F(ZralAudio, AFullTableIsStolenOnlyByAHigherPriority)
{
    Start({101});
    // Read before any play, so that the ids to come can be predicted: the loop must get first to
    // first + 127, one after another.
    const int32_t first = Audio_NextVoiceId();
    for (int32_t i = 0; i < 128; ++i)
        ASSERT_EQ(Play(0, 5), first + i);
    EXPECT_EQ(Audio_Voices().size(), 128u);
    // The table is at its limit of 128, and priority 5 against voices of priority 5 is not enough
    // to take one.
    EXPECT_EQ(Play(0, 5), -1);
    const int32_t stolen = Play(0, 6);
    // The refused play used up no id: 128 plays took first to first + 127, so the next success is
    // first + 128.
    EXPECT_EQ(stolen, first + 128);
    // All voices tie at priority 5, and the steal takes slot 0. That slot held the first voice,
    // whose id now finds nothing.
    EXPECT_EQ(SlotOf(stolen), 0);
    EXPECT_EQ(SlotOf(first), -1);
    // Ids never come back.
    ASSERT_EQ(ZRAL_AudioStop(stolen), ZRAL_OK);
    EXPECT_GT(Play(0, 9), stolen);
}

TEST_F(ZralAudio, AStreamedVoiceIsStolenOnlyForAStreamedSound)
{
    Start({101, 1});
    // Priority 0 makes the streamed voice in slot 0 the lowest; the 127 voices at 20 fill the rest
    // of the table.
    const int32_t streamed = Play(1, 0);
    ASSERT_GT(streamed, 0);
    for (int32_t i = 0; i < 127; ++i)
        ASSERT_GT(Play(0, 20), 0);
    // Priority 10 beats the streamed voice's 0, but sound 0 is not streamed and may not take it,
    // and the others at 20 outrank it. The same priority with the streamed sound succeeds next.
    EXPECT_EQ(Play(0, 10), -1);
    const int32_t voice = Play(1, 10);
    ASSERT_GT(voice, 0);
    EXPECT_EQ(SlotOf(voice), 0);
}

TEST_F(ZralAudio, AFadingVoiceIsStolenFirst)
{
    InOwnProcess([&] {
        // A device that mixes (SDL's dummy driver), so that sources leave starved.
        ShimWASAPI_ForceBackend("sdl");
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        Start({101});
        std::vector<int32_t> ids;
        for (int32_t i = 0; i < 128; ++i)
            ids.push_back(Play(0, 5));
        // A fade needs a source that plays: the mixer takes it out of starved.
        const int32_t source = Audio_SourceNameOfSlot(3);
        int32_t state = 0;
        for (int i = 0; i < 400 && state != AL_PLAYING; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            zralGetSourcei(source, AL_SOURCE_STATE, &state);
        }
        // The wait ends after about 2 s at most (400 times 5 ms), so a source that never left
        // starved is reported here.
        ASSERT_EQ(state, AL_PLAYING);
        ASSERT_EQ(ZRAL_AudioStop(ids[3]), ZRAL_OK);
        ASSERT_TRUE(Audio_Voices()[3]->stopping);
        // Priority -100 is below the 5 of every voice, so by priority alone this would be refused.
        // Landing in slot 3 shows that a fading voice is taken whatever its priority.
        const int32_t voice = Play(0, -100);
        ASSERT_GT(voice, 0);
        EXPECT_EQ(SlotOf(voice), 3);
        // Stopping a voice id that names none is no error.
        EXPECT_EQ(ZRAL_AudioStop(ids[3]), ZRAL_OK);
        EXPECT_EQ(ZRAL_AudioStop(499999), ZRAL_OK);
    });
}

TEST_F(ZralAudio, PitchClipsByTheKindOfTheSoundBeingPlayed)
{
    Start({101, 1});
    const std::string note = "Note: Compressed sounds have a lower pitch limit than uncompressed sounds\n";
    // Sound 0 is uncompressed, so 300 is cut to 256 and the note about compressed sounds stays out
    // of the log.
    const int32_t plain = Play(0, 0, true, 300.0);
    ASSERT_GT(plain, 0);
    EXPECT_EQ(ZralLogCapture::Count("Warning: Source pitch was clipped to 256.000000\n"), 1);
    EXPECT_EQ(ZralLogCapture::Count(note), 0);
    // The streamed sound takes the same voice: the first clamp is its own.
    ASSERT_EQ(ZRAL_AudioStopAll(1), ZRAL_OK);
    // Without this the 256 warning from the first play would still be counted by the last check.
    ZralLogCapture::Clear();
    // 5.0 lies between the two limits: it would pass under 256 and is cut only by the streamed
    // limit of 4. So the result shows which limit was applied in the reused slot.
    const int32_t streamed = Play(1, 0, true, 5.0);
    ASSERT_GT(streamed, 0);
    EXPECT_EQ(SlotOf(streamed), 0);
    EXPECT_EQ(ZralLogCapture::Count("Warning: Source pitch was clipped to 4.000000\n"), 1);
    EXPECT_EQ(ZralLogCapture::Count(note), 1);
    EXPECT_EQ(ZralLogCapture::Count("Warning: Source pitch was clipped to 256.000000\n"), 0);
}

TEST_F(ZralAudio, EffectiveGainIsVoiceTimesAssetTimesGroup)
{
    Start({101});
    const int32_t voice = Play(0);
    ASSERT_GT(voice, 0);
    ASSERT_EQ(ZRAL_AudioSetGain(voice, 0.8f, 0), ZRAL_OK);
    // The same call with a sound id sets the asset's gain, where the voice id above set the
    // voice's own.
    ASSERT_EQ(ZRAL_AudioSetGain(0, 0.5f, 0), ZRAL_OK);
    AudioGroup_Get(0)->gain.Init(0.25f);
    ASSERT_EQ(ZRAL_Tick(), ZRAL_OK);
    AudioNoise* record = Audio_FindVoice(voice);
    ASSERT_NE(record, nullptr);
    // 0.8 * 0.5 * 0.25 = 0.1, and after the tick the source's target gain must be the same
    // product.
    EXPECT_FLOAT_EQ(Audio_EffectiveGain(record), 0.1f);
    ALsource* source = ALCcontext_FindSource(ALCcontext_Current(), Audio_SourceNameOfSlot(record->sourceIndex));
    ASSERT_NE(source, nullptr);
    EXPECT_FLOAT_EQ(source->targetGain, 0.1f);
    float own = 0;
    ASSERT_EQ(ZRAL_AudioGetGain(voice, &own), ZRAL_OK);
    // The getter returns the voice's own factor, not the product.
    EXPECT_FLOAT_EQ(own, 0.8f);
}

TEST_F(ZralAudio, AFadeOfASourceThatNeverStartedReleasesTheVoice)
{
    Start({101});
    AudioNoise* voice = Audio_GetSoundSourceToPlay(0, 0);
    ASSERT_NE(voice, nullptr);
    // Marks the voice as in use by hand, without starting its source, to get a voice with nothing
    // to fade.
    voice->active = true;
    voice->voiceId = 123;
    Audio_StopSoundNoise(voice, false);
    // No tick follows the stop, so the voice must be released within that call and not be left
    // stopping.
    EXPECT_FALSE(voice->active);
    EXPECT_FALSE(voice->stopping);
}

TEST_F(ZralAudio, VoiceCallsAnswerForAVoiceThatIsGone)
{
    Start({101});
    const int32_t voice = Play(0);
    int32_t sound = -1;
    ASSERT_EQ(ZRAL_AudioGetIdFromVoice(voice, &sound), ZRAL_OK);
    EXPECT_EQ(sound, 0);
    int32_t playing = 0;
    ASSERT_EQ(ZRAL_AudioIsPlaying(voice, &playing), ZRAL_OK);
    EXPECT_EQ(playing, 1);
    ASSERT_EQ(ZRAL_AudioPause(voice), ZRAL_OK);
    int32_t paused = 0;
    // Asked by sound id 0 and not by voice: the sound counts as paused because its voice is.
    ASSERT_EQ(ZRAL_AudioIsPaused(0, &paused), ZRAL_OK);
    EXPECT_EQ(paused, 1);
    ASSERT_EQ(ZRAL_AudioStopAll(1), ZRAL_OK);
    EXPECT_EQ(ZRAL_AudioIsPlaying(voice, &playing), ZRAL_OK);
    // For a voice that is gone this query succeeds and answers 0, while the lookup and the pause
    // below return ZRAL_NO_SUCH_VOICE.
    EXPECT_EQ(playing, 0);
    EXPECT_EQ(ZRAL_AudioGetIdFromVoice(voice, &sound), ZRAL_NO_SUCH_VOICE);
    EXPECT_EQ(ZRAL_AudioPause(voice), ZRAL_NO_SUCH_VOICE);
    EXPECT_EQ(ZRAL_AudioSetListenerMask(5, 1), ZRAL_NO_SUCH_VOICE);
    // The stopped voice's record comes out flagged as stopped.
    ASSERT_EQ(ZRAL_Tick(), ZRAL_OK);
    ZRAL_EndOfPlayback record = {};
    ASSERT_EQ(ZRAL_PopEndOfPlaybackEvent(&record), ZRAL_OK);
    EXPECT_EQ(record.voiceId, voice);
    EXPECT_EQ(record.soundId, 0);
    EXPECT_EQ(record.wasStopped, 1);
    // One stopped voice leaves one record, so the second pop finds the queue empty.
    EXPECT_EQ(ZRAL_PopEndOfPlaybackEvent(&record), ZRAL_NOTHING_PENDING);
}

TEST_F(ZralAudio, ASoundOfAGroupNotLoadedDoesNotPlay)
{
    int32_t group = -1;
    ASSERT_EQ(ZRAL_GroupCreate("audiogroup_default", "", &group), ZRAL_OK);
    ASSERT_EQ(ZRAL_GroupCreate("music", "music.dat", &group), ZRAL_OK);
    // The 1 after the 1.0f puts the sound in group 1, "music", which this test never asks to be
    // loaded.
    ZRAL_SoundDescriptor d = {"snd_music", nullptr, 101, 1.0f, 1, 0, 1.0f};
    int32_t id = -1;
    ASSERT_EQ(ZRAL_AudioCreate(&d, &id), ZRAL_OK);
    ASSERT_EQ(ZRAL_Init(), ZRAL_OK);
    EXPECT_EQ(Play(id), -1);
    EXPECT_EQ(ZralLogCapture::Count("Error: Audio group for snd_music (1) is not loaded\n"), 1);
}

}  // namespace
