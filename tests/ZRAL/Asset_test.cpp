// The asset tables and the asset calls: creation into slots, names, the
// queries by id range, gains and loop points with their clipping.
#include "AudioFixture.h"

namespace {

TEST_F(ZralAudio, CreateTakesTheFirstEmptySlotOnlyWithoutAName)
{
    // Three sounds take slots 0, 1 and 2; the 104 entry in the middle is the placeholder.
    Start({101, 104, 101});
    int32_t count = 0;
    ASSERT_EQ(ZRAL_AudioGetCount(&count), ZRAL_OK);
    EXPECT_EQ(count, 2);  // the placeholder is not counted
    // ZRAL_AudioGetIds takes no length, so the vector must be sized from the count first.
    std::vector<int32_t> ids(size_t(count), -1);
    ASSERT_EQ(ZRAL_AudioGetIds(ids.data()), ZRAL_OK);
    // Ids are slot indices, so skipping the placeholder leaves a gap at 1 and does not renumber
    // the third sound.
    EXPECT_EQ(ids, (std::vector<int32_t>{0, 2}));

    // Two assets of one name: the first keeps the name.
    ZRAL_SoundDescriptor twin = {"snd_0", nullptr, 101, 1.0f, -1, 9, 1.0f};
    int32_t id = -1;
    ASSERT_EQ(ZRAL_AudioCreate(&twin, &id), ZRAL_OK);
    // The twin lands in slot 3, not 1: the placeholder still occupies its slot although the count
    // and the id list pass over it.
    EXPECT_EQ(id, 3);
    int32_t found = -1;
    ASSERT_EQ(ZRAL_AudioFind("snd_0", &found), ZRAL_OK);
    EXPECT_EQ(found, 0);
    EXPECT_EQ(ZRAL_AudioFind("nothing", &found), ZRAL_OUT_OF_RANGE);
    EXPECT_STREQ(ZRAL_GetLastError(), "Name did not map to an existing audio asset\n");

    // A buffer-sound id names nothing in the name list.
    const char* name = "x";
    // The call succeeds but overwrites the preset "x" with null, so ZRAL_OK alone does not promise
    // a usable string.
    EXPECT_EQ(ZRAL_AudioGetName(100000, &name), ZRAL_OK);
    EXPECT_EQ(name, nullptr);
    EXPECT_EQ(ZRAL_AudioGetName(2, &name), ZRAL_OK);
    EXPECT_STREQ(name, "snd_2");
    EXPECT_EQ(ZRAL_AudioGetName(0, nullptr), ZRAL_NULL_ARGUMENT);
}

TEST_F(ZralAudio, AnEmptySlotThatStillHasANameRefusesTheAsset)
{
    Start({101, 101});
    // Freeing the asset empties slot 0 but leaves its entry in the name list. The next create
    // picks that slot, meets the old name and fails; it does not go on to slot 2.
    Audio_FreeAsset(0);
    ZRAL_SoundDescriptor d = {"late", nullptr, 101, 1.0f, -1, 0, 1.0f};
    int32_t id = -1;
    EXPECT_EQ(ZRAL_AudioCreate(&d, &id), ZRAL_FAILED);
    EXPECT_STREQ(ZRAL_GetLastError(), "Audio index already contains asset data\n");
    // A failed create leaves the caller's id untouched.
    EXPECT_EQ(id, -1);
    int32_t count = 0;
    ASSERT_EQ(ZRAL_AudioGetCount(&count), ZRAL_OK);
    EXPECT_EQ(count, 1);
}

TEST_F(ZralAudio, QueriesByIdRange)
{
    Start({101, 100, 104});
    int32_t value = 0;
    float seconds = 0;
    const struct {
        // Slot 0 holds a 101 sound and reports 0, slot 1 holds a 100 sound and reports 1. The
        // other rows are a negative id, an unused slot and ids from higher ranges that have no
        // type here.
        int32_t id;
        ZRAL_Status type;
        int32_t streamed;
    } rows[] = {{0, ZRAL_OK, 0}, {1, ZRAL_OK, 1}, {-1, ZRAL_NO_SUCH_INDEX, 0}, {7, ZRAL_NO_SUCH_INDEX, 0},
                {100000, ZRAL_NO_SUCH_INDEX, 0}, {300000, ZRAL_NO_SUCH_INDEX, 0}};
    for (const auto& row : rows) {
        // Reset for each row, so a value left by the row before cannot pass as this row's answer.
        value = -5;
        EXPECT_EQ(ZRAL_AudioGetType(row.id, &value), row.type) << row.id;
        if (row.type == ZRAL_OK) {
            EXPECT_EQ(value, row.streamed) << row.id;
        }
    }
    EXPECT_EQ(ZRAL_AudioGetDuration(0, &seconds), ZRAL_OK);
    EXPECT_FLOAT_EQ(seconds, 1.0f);
    // An id in this range is looked up as a voice, hence a different status from the missing asset
    // indices above.
    EXPECT_EQ(ZRAL_AudioGetDuration(400000 + 77, &seconds), ZRAL_NO_SUCH_VOICE);
    EXPECT_STREQ(ZRAL_GetLastError(), "Index did not map to an existing sound instance\n");
    EXPECT_EQ(ZRAL_AudioGetGroupId(2, &value), ZRAL_OK);
    EXPECT_EQ(value, 0);
    int32_t exists = 0;
    // Slot 2 is the placeholder: it exists for this query even though the count leaves it out.
    // Slot 3 is the first one never filled.
    EXPECT_EQ(ZRAL_AudioExists(2, &exists), ZRAL_OK);
    EXPECT_EQ(exists, 1);
    EXPECT_EQ(ZRAL_AudioExists(3, &exists), ZRAL_OK);
    EXPECT_EQ(exists, 0);
}

TEST_F(ZralAudio, GainAndPlaybackPositionOfAnAsset)
{
    // The 3 seconds come from the descriptor, while the WAV that Start makes lasts 1 second. The
    // seek to 1.5 below succeeds, so the descriptor's duration is the limit.
    Start({101}, 3.0f);
    EXPECT_EQ(ZRAL_AudioSetGain(0, -0.5f, 0), ZRAL_OK);
    float gain = 1;
    ASSERT_EQ(ZRAL_AudioGetGain(0, &gain), ZRAL_OK);
    // Negative gains are clipped to 0 without an error.
    EXPECT_EQ(gain, 0.0f);
    // The bound is exclusive: a position equal to the duration is already refused.
    EXPECT_EQ(ZRAL_AudioSetPlaybackPosition(0, 3.0f), ZRAL_OUT_OF_RANGE);
    EXPECT_STREQ(ZRAL_GetLastError(), "Audio playback position cannot be greater than its duration\n");
    EXPECT_EQ(ZRAL_AudioSetPlaybackPosition(0, 1.5f), ZRAL_OK);
    float position = 0;
    ASSERT_EQ(ZRAL_AudioGetPlaybackPosition(0, &position), ZRAL_OK);
    EXPECT_FLOAT_EQ(position, 1.5f);
    EXPECT_EQ(ZRAL_AudioSetPlaybackPosition(200000, 1.0f), ZRAL_NO_SUCH_INDEX);
    EXPECT_STREQ(ZRAL_GetLastError(), "Audio queues do not support seek operations\n");
}

// Loop points of a 3-second asset, in order: each row sets one point and
// reads both, with the warning it logs (empty: none).
TEST_F(ZralAudio, LoopPointsClipWithOneWarningEach)
{
    Start({101}, 3.0f);
    // The rows depend on their order, as the points carry over. Start 1.0 passes while the end is
    // still 0, so an end of 0 does not limit it; once the third row has clipped the end to 3.0, a
    // start of 4.0 is cut to 3.0.
    const struct {
        bool end;
        double value;
        double start, stop;
        const char* warning;
    } rows[] = {
        {false, 1.0, 1.0, 0.0, ""},
        {true, -1.0, 1.0, 0.0,
         "Warning: Loop end (-1.000000) was clipped to 0.000000 as it cannot be less than the loop start (0.000000)\n"},
        {true, 5.0, 1.0, 3.0, "Warning: Loop end (5.000000) was clipped to 3.000000 as it cannot be greater than the duration\n"},
        {false, 4.0, 3.0, 3.0,
         "Warning: Loop start (4.000000) was clipped to 3.000000 as it cannot be greater than the loop end (3.000000)\n"},
        {false, -2.0, 0.0, 3.0, "Warning: Loop start was clipped to 0.000000 as it cannot be negative (-2.000000)\n"},
    };
    for (const auto& row : rows) {
        // Drops the messages of Start and of earlier rows, so the line count below belongs to this
        // call.
        ZralLogCapture::Clear();
        ASSERT_EQ(row.end ? ZRAL_LoopSetEnd(0, row.value) : ZRAL_LoopSetStart(0, row.value), ZRAL_OK);
        double start = -9, stop = -9;
        ASSERT_EQ(ZRAL_LoopGetStart(0, &start), ZRAL_OK);
        ASSERT_EQ(ZRAL_LoopGetEnd(0, &stop), ZRAL_OK);
        EXPECT_EQ(start, row.start) << row.value;
        EXPECT_EQ(stop, row.stop) << row.value;
        auto lines = ZralLogCapture::Lines();
        if (*row.warning) {
            ASSERT_EQ(lines.size(), 1u) << row.value;
            EXPECT_EQ(lines[0].level, ZRAL_LOG_WARNING);
            EXPECT_EQ(lines[0].text, row.warning);
        } else {
            EXPECT_TRUE(lines.empty()) << row.value;
        }
    }
}

TEST_F(ZralAudio, LoopPointsNeedAMeasuredDuration)
{
    // A negative duration stands for one that is not known; there is then nothing to clip against,
    // so the setter fails and the end stays 0.
    Start({101}, -1.0f);
    EXPECT_EQ(ZRAL_LoopSetEnd(0, 1.0), ZRAL_FAILED);
    EXPECT_STREQ(ZRAL_GetLastError(), "Audio asset did not have a valid duration\n");
    double stop = -9;
    ASSERT_EQ(ZRAL_LoopGetEnd(0, &stop), ZRAL_OK);
    EXPECT_EQ(stop, 0.0);
    EXPECT_EQ(ZRAL_LoopSetStart(5, 1.0), ZRAL_NO_SUCH_INDEX);
}

TEST_F(ZralAudio, GroupDataGoesToTheSoundOfThatIndex)
{
    Start({101, 101});
    // Null data is not what fails here, since the same null is accepted for index 1 below; the
    // index is looked up and not found.
    EXPECT_EQ(ZRAL_GroupSetAssetData(0, 7, nullptr), ZRAL_NO_SUCH_INDEX);
    EXPECT_STREQ(ZRAL_GetLastError(),
                 "An audio asset from the given audio group with the given index could not be found\n");
    AudioAsset* asset = Audio_GetAsset(1);
    ASSERT_NE(asset, nullptr);
    EXPECT_GT(asset->alBuffer, 0);
    // New data frees the old buffer.
    ASSERT_EQ(ZRAL_GroupSetAssetData(0, 1, nullptr), ZRAL_OK);
    // The record is changed in place, so the pointer fetched earlier still shows the result; -1
    // marks an asset without a buffer.
    EXPECT_EQ(asset->alBuffer, -1);
    std::vector<int32_t> ids(2, -1);
    ASSERT_EQ(ZRAL_GroupGetAssetIds(0, ids.data()), ZRAL_OK);
    // Losing its data does not take a sound out of its group.
    EXPECT_EQ(ids, (std::vector<int32_t>{0, 1}));
}

}  // namespace
