// The SOND, AGRP and AUDO readers over writer-built images: records into
// library sounds and groups, data entries to their sounds, and refusals of
// tables and entries that run off the image.
#include "SoundFixture.h"

#include <cstring>

#include "DataWriter.h"
#include "Files/Sound/Sound_Load.h"
#include "ZRAL/src/Audio_Asset.h"

namespace {

// Feeds images built by DataWriter to the three chunk readers and checks the library tables, the
// printed text and the recorded errors that result. A test starts from Game(), adds the chunks it
// needs and calls Load(), which finishes the image and stops at the first reader that refuses. The
// fixture keeps the image and the chunk offsets, so a test can look at sound data and work out the
// offset an error should name. The library's tables outlive a Load, so they are emptied with
// ZRAL_Quit between loads and at teardown.
class SoundLoad : public SoundTest {
protected:
    void TearDown() override
    {
        ZRAL_Quit();  // empties the library's tables
        SoundTest::TearDown();
    }
    // Writes GEN8, OPTN and the chunks, then reads SOND, AGRP and AUDO.
    bool Load(DataWriter& w)
    {
        m_image = w.Finish();
        // SOND comes before AUDO because data entries are attached to sounds that must already
        // exist; an entry without one is reported as an error.
        for (const char* tag : {"SOND", "AGRP", "AUDO"}) {
            const uint8_t* body = nullptr;
            uint32_t length = 0;
            // An absent chunk is skipped, not refused, so a test may write just the one it is
            // about.
            if (!DataWriter_FindChunk(m_image.data(), m_image.size(), tag, &body, &length))
                continue;
            // Slots 0, 1 and 2 are SOND, AGRP and AUDO. The offset is stored before the reader
            // runs, so it is known even when the load fails.
            m_bodies[tag[1] == 'O' ? 0 : tag[1] == 'G' ? 1 : 2] = uint32_t(body - m_image.data());
            bool ok = tag[1] == 'O'   ? Audio_LoadSONDChunk(body, length, m_image.data(), m_image.size())
                      : tag[1] == 'G' ? Audio_LoadAGRPChunk(body, length, m_image.data(), m_image.size())
                                      : Audio_LoadAUDOChunk(body, length, m_image.data(), m_image.size());
            if (!ok)
                return false;
        }
        return true;
    }
    static DataWriter Game()
    {
        DataWriter w;
        w.WriteGEN8({});
        w.WriteOPTN({});
        return w;
    }

    std::vector<uint8_t> m_image;
    uint32_t m_bodies[3] = {};
};

TEST_F(SoundLoad, SoundRecordsBecomeSoundsAndPlaceholders)
{
    DataWriter w = Game();
    std::vector<DataWriter::SoundEntry> sounds(4);
    sounds[0].name = "snd_shot";
    sounds[0].gain = 0.5f;
    sounds[0].duration = 0.25f;
    sounds[1].missing = true;
    sounds[2].name = "snd_music";
    sounds[2].kind = 100;
    sounds[2].fileName = "music/theme.ogg";
    // Data entries are matched by index within the group, not by sound number. Sound 1 is missing,
    // so sounds 0, 2 and 3 take entries 0, 1 and 2.
    sounds[2].indexInGroup = 1;  // streamed: its entry is none
    sounds[3].name = "snd_plain";
    sounds[3].kind = 101;
    sounds[3].fileName = "ignored.wav";
    sounds[3].indexInGroup = 2;
    w.WriteSOND(sounds);
    w.WriteAGRP({{"audiogroup_default", "", false}, {"", "", true}});
    w.WriteAUDO({{DataWriter_MakeWav({1, 2, 3, 4}, 2, 48000)}, {{}, true}, {DataWriter_MakeWav({5, 6}, 1, 48000)}});
    ASSERT_TRUE(Load(w));
    EXPECT_TRUE(SoundErrors().empty()) << SoundErrors()[0];

    AudioAsset* shot = Audio_GetAsset(0);
    ASSERT_NE(shot, nullptr);
    EXPECT_EQ(shot->name, "snd_shot");
    EXPECT_FLOAT_EQ(shot->gain.Current(), 0.5f);
    EXPECT_EQ(shot->duration, 0.25);
    EXPECT_TRUE(shot->fileName.empty());
    ASSERT_NE(shot->dataImage, nullptr);
    uint32_t length = 0;
    // The data begins with the entry's 4-byte length, and the WAV's own RIFF header follows it.
    std::memcpy(&length, shot->dataImage, 4);
    EXPECT_EQ(length, DataWriter_MakeWav({1, 2, 3, 4}, 2, 48000).size());
    EXPECT_EQ(std::memcmp(shot->dataImage + 4, "RIFF", 4), 0);

    AudioAsset* unused = Audio_GetAsset(1);
    ASSERT_NE(unused, nullptr);
    EXPECT_EQ(unused->name, "unused");
    EXPECT_TRUE(unused->placeholder);
    EXPECT_EQ(unused->groupId, -1);
    EXPECT_EQ(unused->duration, -1.0);

    AudioAsset* music = Audio_GetAsset(2);
    ASSERT_NE(music, nullptr);
    EXPECT_TRUE(music->streamed);
    EXPECT_EQ(music->dataImage, nullptr);  // its AUDO entry's offset is 0
    // "/music/theme.ogg" is 16 characters long; a shorter name would make the subtraction in the
    // substr below wrap around.
    ASSERT_GE(music->fileName.size(), 16u);
    EXPECT_EQ(music->fileName.front(), '/');
    EXPECT_EQ(music->fileName.substr(music->fileName.size() - 16), "/music/theme.ogg");

    AudioAsset* plain = Audio_GetAsset(3);
    ASSERT_NE(plain, nullptr);
    EXPECT_TRUE(plain->fileName.empty());
    // Entry 2 of group 0 is the plain sound's; entry 1 was none.
    EXPECT_NE(plain->dataImage, nullptr);

    int32_t count = 0;
    ASSERT_EQ(ZRAL_AudioGetCount(&count), ZRAL_OK);
    // Four records were written, but the placeholder isn't counted, although Audio_GetAsset(1)
    // still returns it.
    EXPECT_EQ(count, 3);

    AudioGroup* empty = AudioGroup_Get(1);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->name, "unused");
    EXPECT_EQ(empty->fileName, "unused.dat");
    EXPECT_TRUE(empty->assets.empty());
    // Sound 1 is absent from the list because a placeholder has group -1.
    EXPECT_EQ(AudioGroup_Get(0)->assets, (std::vector<int32_t>{0, 2, 3}));
}

TEST_F(SoundLoad, AnEntryForNoSoundIsReported)
{
    DataWriter w = Game();
    w.WriteSOND({});
    w.WriteAUDO({{DataWriter_MakeWav({1, 2}, 1, 48000)}});
    // With throwing off, the unmatched entry is only printed and the load still succeeds.
    Audio_SetThrowOnError(false);
    ASSERT_TRUE(Load(w));
    EXPECT_TRUE(Printed("Error: An audio asset from the given audio group with the given index could not be found\n"));
}

// Damaged tables and entries fail the load naming the chunk and the offset.
TEST_F(SoundLoad, RefusesWhatRunsOffTheImage)
{
    {
        DataWriter w = Game();
        // The last field overrides the written length: 1 << 20 is the 1048576 bytes named in the
        // message, far more than the image holds.
        w.WriteAUDO({{DataWriter_MakeWav({1, 2}, 1, 48000), false, 1 << 20}});
        EXPECT_FALSE(Load(w));
        ASSERT_EQ(SoundErrors().size(), 1u);
        EXPECT_NE(SoundErrors()[0].find("chunk AUDO at offset "), std::string::npos) << SoundErrors()[0];
        EXPECT_NE(SoundErrors()[0].find("sound data of 1048576 bytes past the end of the file"), std::string::npos);
    }
    // Each block expects exactly one error, so the tables and the error list are cleared before
    // the next one.
    ZRAL_Quit();
    SoundErrors().clear();
    {
        DataWriter w = Game();
        std::vector<DataWriter::SoundEntry> sounds(1);
        sounds[0].name = "snd";
        sounds[0].offsetOverride = 0x7FFFFFF0;
        w.WriteSOND(sounds);
        EXPECT_FALSE(Load(w));
        ASSERT_EQ(SoundErrors().size(), 1u);
        // The SOND body opens with a 4-byte count, so the first record offset, the damaged one,
        // sits at body + 4.
        EXPECT_NE(SoundErrors()[0].find("chunk SOND at offset " + std::to_string(m_bodies[0] + 4)), std::string::npos)
            << SoundErrors()[0];
    }
    ZRAL_Quit();
    SoundErrors().clear();
    {
        // A slot count larger than the chunk.
        DataWriter w = Game();
        w.BeginChunk("AGRP");
        // The body is 8 bytes, a count and one slot, while 1000 slots of 4 bytes would need 4000
        // after the count.
        w.U32(1000);
        w.U32(0);
        w.EndChunk();
        EXPECT_FALSE(Load(w));
        ASSERT_EQ(SoundErrors().size(), 1u);
        EXPECT_NE(SoundErrors()[0].find("1000 slots past the chunk end"), std::string::npos) << SoundErrors()[0];
    }
    ZRAL_Quit();
    SoundErrors().clear();
    {
        DataWriter w = Game();
        // Here the count is right and the slot itself is inside the chunk; it is the record it
        // points to that lies outside the image.
        w.WriteIndexList("AGRP", {1000});
        EXPECT_FALSE(Load(w));
        ASSERT_EQ(SoundErrors().size(), 1u);
        EXPECT_NE(SoundErrors()[0].find("audio group record at 1000 past the end of the file"), std::string::npos)
            << SoundErrors()[0];
    }
}

TEST_F(SoundLoad, NoAudioReadsNothing)
{
    Option_SetNoAudio(true);
    DataWriter w = Game();
    std::vector<DataWriter::SoundEntry> sounds(1);
    sounds[0].name = "snd";
    w.WriteSOND(sounds);
    // With audio off the load reports success, yet the record leaves no asset behind.
    ASSERT_TRUE(Load(w));
    EXPECT_EQ(Audio_GetAsset(0), nullptr);
}

}  // namespace
