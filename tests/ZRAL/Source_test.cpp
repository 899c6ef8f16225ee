/*
 * Checks the calls that change sources and buffers directly on a context made without a device, so
 * no sound is played and no waiting is needed. A fixture supplies two sources and a buffer, and
 * one test walks a table of named cases, each a function that is given the fixture. Before each
 * case the context is destroyed and made again and the fixture's SetUp is repeated, so cases do
 * not depend on each other. Where a case needs a source that is really playing, the fixture does
 * by hand the step the mixer would do. Errors stay pending until AL_TakeError fetches them, so
 * cases read them right after the call in question.
 */
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "ZRAL/src/Audio_Internal.h"
#include "ZralTestSupport.h"

namespace {

// A context with two sources and a 44.1 kHz mono 16-bit buffer of 88,200 frames.
class ZralSources : public ::testing::Test {
public:
    // Called by gtest and then again by the test for each case, so it sets all the names and data
    // anew and needs only a current context.
    void SetUp() override
    {
        AL_TakeError();  // one an earlier test of this process left
        zralGenSources(2, names);
        zralGenBuffers(1, &buffer);
        data.assign(88200, 0);
        zralBufferData(buffer, AL_FORMAT_MONO16, data.data(), int64_t(data.size() * 2), 44100);
        ASSERT_EQ(AL_TakeError(), 0);
    }
    // Looks the source up by name each time, so it follows the context that the test swaps in, and
    // gives null once the source is deleted.
    ALsource* Source() { return scope.Source(names[0]); }
    int32_t State()
    {
        int32_t state = 0;
        zralGetSourcei(names[0], AL_SOURCE_STATE, &state);
        return state;
    }
    // Played and given its data, as the mix would.
    void MakePlaying()
    {
        // The buffer has to go on first, because it cannot be changed once the source plays.
        zralSourcei(names[0], AL_BUFFER, buffer);
        zralSourcePlay(names[0]);
        // zralSourcePlay alone leaves the source starved. Source_Resume, called under the
        // context's lock, takes it on to playing and into the playing set.
        ZRAL_Hold hold(scope.context->lock);
        Source_Resume(scope.context, Source());
    }
    bool InPlayingSet() { return scope.context->playing.count(Source()) != 0; }

    // Built before SetUp runs, which needs its context to be current.
    ZralContextScope scope;
    int32_t names[2] = {};
    int32_t buffer = 0;
    std::vector<int16_t> data;
};

TEST_F(ZralSources, Calls)
{
    const struct {
        const char* name;
        // Takes the fixture as an argument, so the case functions capture nothing and see the
        // sources made just before they run.
        std::function<void(ZralSources&)> check;
    } cases[] = {
        {"play on an initial source starves it with playing saved",
         [](ZralSources& t) {
             // No buffer is bound. Play parks the source as starved and records playing as the
             // saved state, and the source is not in the mix yet.
             zralSourcePlay(t.names[0]);
             EXPECT_EQ(t.State(), AL_SOURCE_STARVED);
             int32_t saved = 0;
             zralGetSourcei(t.names[0], AL_SOURCE_SAVED_STATE, &saved);
             EXPECT_EQ(saved, AL_PLAYING);
             EXPECT_FALSE(t.InPlayingSet());
             EXPECT_TRUE(t.Source()->freshGains);
         }},
        {"play on a playing source changes nothing",
         [](ZralSources& t) {
             t.MakePlaying();
             // Cleared by hand, so that a second play that wrongly started the source afresh would
             // show by setting it again.
             t.Source()->freshGains = false;
             zralSourcePlay(t.names[0]);
             EXPECT_EQ(t.State(), AL_PLAYING);
             EXPECT_TRUE(t.InPlayingSet());
             EXPECT_FALSE(t.Source()->freshGains);
         }},
        {"play on a paused source resumes without starving",
         [](ZralSources& t) {
             t.MakePlaying();
             zralSourcePause(t.names[0]);
             EXPECT_EQ(t.State(), AL_PAUSED);
             EXPECT_FALSE(t.InPlayingSet());
             // The source already had its data when it was paused, so play puts it straight back
             // into the playing set.
             zralSourcePlay(t.names[0]);
             EXPECT_EQ(t.State(), AL_PLAYING);
             EXPECT_TRUE(t.InPlayingSet());
         }},
        {"the gain is ignored while stopping",
         [](ZralSources& t) {
             t.MakePlaying();
             // Starts as the opposite of the expected answer, so a call that did not write it
             // would fail; the next two cases do the same with false.
             bool stopped = true;
             zralSourceFadeStop(t.names[0], &stopped);
             EXPECT_FALSE(stopped);
             EXPECT_EQ(t.State(), AL_SOURCE_STOPPING);
             // Stopping fades towards a target of 0, and a new gain accepted now would turn the
             // fade back up.
             zralSourcef(t.names[0], AL_GAIN, 0.8f);
             EXPECT_EQ(t.Source()->targetGain, 0.0f);
         }},
        {"fade-stop of a paused source releases it",
         [](ZralSources& t) {
             t.MakePlaying();
             zralSourcePause(t.names[0]);
             bool stopped = false;
             // A paused source makes no sound that could be faded, so it stops at once and lets go
             // of its buffer.
             zralSourceFadeStop(t.names[0], &stopped);
             EXPECT_TRUE(stopped);
             EXPECT_EQ(t.State(), AL_STOPPED);
             EXPECT_EQ(t.Source()->buffer, nullptr);
         }},
        {"fade-stop of a silent playing source releases it",
         [](ZralSources& t) {
             t.MakePlaying();
             // Sets the gain in force now, not the target, so there is nothing left to fade.
             t.Source()->gain = 0.0f;
             bool stopped = false;
             zralSourceFadeStop(t.names[0], &stopped);
             EXPECT_TRUE(stopped);
             EXPECT_FALSE(t.InPlayingSet());
         }},
        {"a buffer cannot change under a playing source",
         [](ZralSources& t) {
             t.MakePlaying();
             zralSourcei(t.names[0], AL_BUFFER, 0);
             EXPECT_EQ(AL_TakeError(), AL_INVALID_VALUE);
             EXPECT_EQ(t.Source()->buffer->id, t.buffer);
         }},
        {"seconds and sample offsets are limited to the length",
         [](ZralSources& t) {
             zralSourcei(t.names[0], AL_BUFFER, t.buffer);
             // 2.5 s x 44100 = 110250, past the end, so the position is cut to 88200, one past the
             // last frame. Below, 1.0 s gives 44100 and a sample offset of 100.7 loses its
             // fraction. A negative offset is refused and leaves the position at 100.
             zralSourcef(t.names[0], AL_SEC_OFFSET, 2.5f);
             EXPECT_EQ(t.Source()->position, 88200);
             zralSourcef(t.names[0], AL_SEC_OFFSET, 1.0f);
             EXPECT_EQ(t.Source()->position, 44100);
             zralSourcef(t.names[0], AL_SAMPLE_OFFSET, 100.7f);
             EXPECT_EQ(t.Source()->position, 100);
             zralSourcef(t.names[0], AL_SEC_OFFSET, -1.0f);
             EXPECT_EQ(AL_TakeError(), AL_INVALID_VALUE);
             EXPECT_EQ(t.Source()->position, 100);
         }},
        {"range checks",
         [](ZralSources& t) {
             zralSourcef(t.names[0], AL_CONE_INNER_ANGLE, 361.0f);
             EXPECT_EQ(AL_TakeError(), AL_INVALID_VALUE);
             zralSourcef(t.names[0], AL_MAX_GAIN, 1.5f);
             EXPECT_EQ(AL_TakeError(), AL_INVALID_VALUE);
             zralSourcef(t.names[0], AL_PITCH, 2.0f);
             EXPECT_EQ(AL_TakeError(), AL_NO_ERROR);
             // A parameter nobody knows gives AL_INVALID_ENUM, while a known one with a value out
             // of range gives AL_INVALID_VALUE.
             zralSourcef(t.names[0], 0x7777, 1.0f);
             EXPECT_EQ(AL_TakeError(), AL_INVALID_ENUM);
             zralSourcei(t.names[0], AL_LOOPING, 2);
             EXPECT_EQ(AL_TakeError(), AL_INVALID_VALUE);
             zralSourcei(t.names[0], AL_SOURCE_SYNC_MASTER, 999);
             EXPECT_EQ(AL_TakeError(), AL_INVALID_VALUE);
             // Both the name and the parameter are bad here, and no error results: an unknown name
             // ends the call before the parameter is judged. zralSourcePtr below does report the
             // name.
             zralSourcef(999, 0x7777, 1.0f);
             EXPECT_EQ(AL_TakeError(), AL_NO_ERROR);  // names not in the list are ignored
             zralSourcePtr(999, AL_SOURCE_BUS, nullptr);
             EXPECT_EQ(AL_TakeError(), AL_INVALID_NAME);
             zralDistanceModel(0xD009);
             EXPECT_EQ(AL_TakeError(), AL_INVALID_VALUE);
             float pitch = 0;
             zralGetSourcef(t.names[0], AL_PITCH, &pitch);
             EXPECT_EQ(pitch, 2.0f);
             int32_t distance = 0;
             // The maximum distance was not set, so this reads its default through the integer
             // getter.
             zralGetSourcei(t.names[0], AL_MAX_DISTANCE, &distance);
             EXPECT_EQ(distance, INT32_MAX);
         }},
        {"buffer data checks",
         [](ZralSources&) {
             int32_t other = 0;
             zralGenBuffers(1, &other);
             int16_t three[2] = {};
             // A stereo 16-bit frame has 4 bytes, so 3 bytes are not a whole frame. A size of 0
             // and the buffer name 0 are refused too, and the name generated above stays valid
             // through the failed calls.
             zralBufferData(other, AL_FORMAT_STEREO16, three, 3, 48000);
             EXPECT_EQ(AL_TakeError(), AL_INVALID_VALUE);
             zralBufferData(other, AL_FORMAT_QUAD8, three, 4, 48000);
             EXPECT_EQ(AL_TakeError(), AL_INVALID_ENUM);
             zralBufferData(other, AL_FORMAT_STEREO16, three, 0, 48000);
             EXPECT_EQ(AL_TakeError(), AL_INVALID_VALUE);
             zralBufferData(0, AL_FORMAT_STEREO16, three, 4, 48000);
             EXPECT_EQ(AL_TakeError(), AL_INVALID_VALUE);
             EXPECT_TRUE(zralIsBuffer(other));
             EXPECT_FALSE(zralIsBuffer(0));
             zralDeleteBuffers(1, &other);
             EXPECT_FALSE(zralIsBuffer(other));
         }},
        {"a buffer a source reads is not deleted",
         [](ZralSources& t) {
             zralSourcei(t.names[0], AL_BUFFER, t.buffer);
             // Being bound is enough to protect the buffer; the source has not been played.
             zralDeleteBuffers(1, &t.buffer);
             EXPECT_EQ(AL_TakeError(), AL_INVALID_OPERATION);
             EXPECT_TRUE(zralIsBuffer(t.buffer));
         }},
        {"loop-seconds limits",
         [](ZralSources& t) {
             ALbuffer* b = ALCcontext_FindBuffer(t.scope.context, t.buffer);  // 88,200 frames at 44.1 kHz
             // 5 s would be frame 220500, so the end is cut to the length, 88200. A start of 3 s
             // is then cut to 88199, the last frame before the end.
             ALbuffer_SetLoopEndSeconds(b, 5.0);
             EXPECT_EQ(b->loopEnd, 88200);
             ALbuffer_SetLoopStartSeconds(b, 3.0);
             EXPECT_EQ(b->loopStart, 88199);
             ALbuffer_SetLoopStartSeconds(b, 1.0);
             // The start is at 44100 and 0.5 s would put the end before it, at 22050, so the end
             // becomes start + 1 and the loop keeps one frame. An end of 0 below means the whole
             // length.
             ALbuffer_SetLoopEndSeconds(b, 0.5);
             EXPECT_EQ(b->loopEnd, 44101);
             EXPECT_EQ(ALbuffer_LoopFrames(b), 1);
             ALbuffer_SetLoopEndSeconds(b, 0.0);
             EXPECT_EQ(b->loopEnd, 88200);
             zralSourcei(t.names[0], AL_BUFFER, t.buffer);
             // Set through the source but stored in its buffer: 0.5 s x 44100 = 22050.
             zralSourced(t.names[0], AL_LOOP_START_OFFSET, 0.5);
             EXPECT_EQ(b->loopStart, 22050);
             // The double setter refuses the pitch, which zralSourcef accepts.
             zralSourced(t.names[0], AL_PITCH, 0.5);
             EXPECT_EQ(AL_TakeError(), AL_INVALID_ENUM);
             ALbuffer tiny;
             tiny.frequency = 10;
             tiny.length = tiny.loopEnd = 2;
             ALbuffer_SetLoopStartSeconds(&tiny, 0.1);
             EXPECT_EQ(tiny.loopStart, 0);
         }},
        {"a lone source follows no master",
         [](ZralSources& t) {
             int32_t master = 0;
             zralGetSourcei(t.names[0], AL_SOURCE_SYNC_MASTER, &master);
             EXPECT_EQ(master, -1);
             zralSourcei(t.names[1], AL_SOURCE_SYNC_MASTER, t.names[0]);
             zralGetSourcei(t.names[1], AL_SOURCE_SYNC_MASTER, &master);
             EXPECT_EQ(master, t.names[0]);
             // Naming a source as its own master takes it out of its group, and the former
             // master's member list is emptied as well.
             zralSourcei(t.names[1], AL_SOURCE_SYNC_MASTER, t.names[1]);
             zralGetSourcei(t.names[1], AL_SOURCE_SYNC_MASTER, &master);
             EXPECT_EQ(master, -1);
             EXPECT_TRUE(t.scope.Source(t.names[0])->syncMembers.empty());
         }},
        {"a null out or an unknown name",
         [](ZralSources& t) {
             zralGetSourcei(t.names[0], AL_SOURCE_STATE, nullptr);
             EXPECT_EQ(AL_TakeError(), AL_INVALID_VALUE);
             zralGetSourcef(t.names[0], AL_GAIN, nullptr);
             EXPECT_EQ(AL_TakeError(), AL_INVALID_VALUE);
             int32_t value = 0;
             zralGetSourcei(999, AL_SOURCE_STATE, &value);
             EXPECT_EQ(AL_TakeError(), AL_INVALID_NAME);
             zralSourceInvalidate(999);
             EXPECT_EQ(AL_TakeError(), AL_INVALID_NAME);
         }},
        {"invalidate starves a playing source at the start",
         [](ZralSources& t) {
             t.MakePlaying();
             // Moved off the start so that the position of 0 checked below proves a reset.
             zralSourcef(t.names[0], AL_SAMPLE_OFFSET, 500.0f);
             zralSourceInvalidate(t.names[0]);
             EXPECT_EQ(t.State(), AL_SOURCE_STARVED);
             EXPECT_EQ(t.Source()->savedState, AL_PLAYING);
             EXPECT_EQ(t.Source()->position, 0);
             EXPECT_FALSE(t.InPlayingSet());
         }},
        {"generating after deleting returns the deleted name",
         [](ZralSources& t) {
             zralDeleteSources(1, &t.names[1]);
             EXPECT_EQ(t.scope.Source(t.names[1]), nullptr);
             int32_t again = 0;
             zralGenSources(1, &again);
             EXPECT_EQ(again, t.names[1]);
             // The one deleted name has been used up, and SetUp took 1 and 2, so the next new name
             // is 3.
             int32_t fresh = 0;
             zralGenSources(1, &fresh);
             EXPECT_EQ(fresh, 3);
         }},
        {"a deleted source keeps its settings but no links, bus or place in the mix",
         [](ZralSources& t) {
             int32_t follower = 0;
             zralGenSources(1, &follower);
             t.MakePlaying();
             zralSourcef(t.names[0], AL_GAIN, 0.5f);
             // The source gets a master and a follower, so deleting it has to clear links in both
             // directions.
             zralSourcei(t.names[0], AL_SOURCE_SYNC_MASTER, t.names[1]);
             zralSourcei(follower, AL_SOURCE_SYNC_MASTER, t.names[0]);
             int bus = 0;
             zralSourcePtr(t.names[0], AL_SOURCE_BUS, &bus);
             // Lookup by name gives null after deletion, so the pointer is kept to inspect the
             // record, which stays alive to be used again.
             ALsource* record = t.Source();
             zralDeleteSources(1, &t.names[0]);
             EXPECT_EQ(t.scope.context->playing.count(record), 0u);
             EXPECT_EQ(record->syncMaster, nullptr);
             EXPECT_TRUE(record->syncMembers.empty());
             EXPECT_EQ(record->bus, nullptr);
             EXPECT_TRUE(t.scope.Source(t.names[1])->syncMembers.empty());
             EXPECT_EQ(t.scope.Source(follower)->syncMaster, nullptr);
             // The reused name brings back the gain of 0.5 and the buffer, but the state is
             // stopped, and play starves the source again although a buffer is still bound.
             int32_t again = 0;
             zralGenSources(1, &again);
             EXPECT_EQ(again, t.names[0]);
             EXPECT_EQ(t.Source()->targetGain, 0.5f);
             EXPECT_EQ(t.Source()->buffer->id, t.buffer);
             EXPECT_EQ(t.State(), AL_STOPPED);
             zralSourcePlay(again);
             EXPECT_EQ(t.State(), AL_SOURCE_STARVED);
         }},
    };
    for (const auto& c : cases) {
        // All cases share one gtest test, so a failure is labelled with the name of its case.
        SCOPED_TRACE(c.name);
        // Each case starts from fresh sources and a fresh buffer.
        ALCcontext_MakeCurrent(nullptr);
        // Destroyed only after it has stopped being current, so the current pointer does not refer
        // to a dead context. The new one goes into scope.context, which the fixture's lookups use.
        ALCcontext_Destroy(scope.context);
        scope.context = ALCcontext_Create(nullptr);
        ALCcontext_MakeCurrent(scope.context);
        SetUp();
        c.check(*this);
        (void)AL_TakeError();
    }
}

}  // namespace
