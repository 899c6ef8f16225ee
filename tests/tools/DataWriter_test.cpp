/*
 * Builds small data images with DataWriter and checks the finished bytes: a chunk is located with
 * DataWriter_FindChunk, its body pointer is turned into an offset by subtracting image.data(), and
 * words are compared at fixed positions from there. That offset counts from the start of the
 * image, as do the references stored inside it. A chunk has to be closed before Finish, and
 * strings have to be requested before the string table is written. The first test also feeds its
 * SCPT chunk to the script loader, which keeps its state in globals, so the test clears that state
 * before and after.
 */
#include "DataWriter.h"
#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_ScriptTable.h"
#include "Files/Script/Script_Main.h"
#include "Files/Sprite/Sprite_TexturePage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>

namespace {

// Copies the bytes instead of casting the pointer, because an offset need not be a multiple of
// four. Nothing checks the range: at + 4 must lie within the image.
uint32_t Word(const std::vector<uint8_t>& image, size_t at)
{
    uint32_t v;
    std::memcpy(&v, image.data() + at, 4);
    return v;
}

TEST(DataWriter, RoundTripThroughTheScriptReader)
{
    DataWriter writer;
    writer.WriteSCPT({{"qfl_Script_first", 11}, {"", 0, true}, {"second", 12}, {"qfl_Script_first", 13}});
    writer.WriteIndexList("GLOB", {4, 5});
    const std::vector<uint8_t> image = writer.Finish();

    EXPECT_EQ(std::memcmp(image.data(), "FORM", 4), 0);
    // The word at 4 counts the bytes after the eight-byte FORM tag and length, hence the 8 added
    // to reach the image size.
    EXPECT_EQ(Word(image, 4) + 8, image.size());

    // STRG: interned once; entries point at the length, references at the text.
    const uint8_t* body = nullptr;
    uint32_t length = 0;
    ASSERT_TRUE(DataWriter_FindChunk(image.data(), image.size(), "STRG", &body, &length));
    const size_t strg = static_cast<size_t>(body - image.data());
    // Four entries give two strings: the repeated name is stored once and the missing entry adds
    // nothing.
    ASSERT_EQ(Word(image, strg), 2u);
    const uint32_t first = Word(image, strg + 4);
    // The stored length, 16, leaves out the terminating zero. The text starts four bytes later, at
    // first + 4.
    EXPECT_EQ(Word(image, first), 16u);
    EXPECT_STREQ(reinterpret_cast<const char*>(image.data() + first + 4), "qfl_Script_first");

    ASSERT_TRUE(DataWriter_FindChunk(image.data(), image.size(), "GLOB", &body, &length));
    ASSERT_EQ(length, 12u);
    // The body is a count and two indices, 12 bytes in total, so the second index sits at 8.
    EXPECT_EQ(Word(image, static_cast<size_t>(body - image.data()) + 8), 5u);

    ASSERT_TRUE(DataWriter_FindChunk(image.data(), image.size(), "SCPT", &body, &length));
    const size_t scpt = static_cast<size_t>(body - image.data());
    EXPECT_EQ(Word(image, scpt + 8), 0u);  // the missing entry
    // Two hops: the word after the count is the offset of entry 0, and the first word of that
    // entry refers to the name's text, not to its length word.
    EXPECT_EQ(Word(image, Word(image, scpt + 4)), first + 4);

    // A report from the loader fails the test while this hook is installed. The previous hook is
    // kept and put back at the end.
    auto hook = Error_SetHook([](const char*) { ADD_FAILURE() << "unexpected report"; });
    Code_ScriptSetCodeChunkPresent(true);
    Code_ScriptClear();
    ASSERT_TRUE(Script_Load(body, length, image.data(), image.size()));
    // The missing entry still takes position 1, so the count is 4 and "second" stays at 2.
    ASSERT_EQ(Script_Count(), 4);
    EXPECT_STREQ(Code_ScriptGetFullName(0), "qfl_Script_first");
    EXPECT_STREQ(Code_ScriptGetFullName(1), "Missing Func");
    EXPECT_STREQ(Script_GetName(2), "second");
    EXPECT_EQ(Script_FindIndex("qfl_Script_first"), 3);  // the later position
    Code_ScriptClear();
    Code_ScriptSetCodeChunkPresent(false);
    Error_SetHook(hook);
}

TEST(DataWriter, MisuseIsRefused)
{
    DataWriter writer;
    writer.BeginChunk("GEN8");
    // A chunk cannot open inside another, nor can the image be finished while one is open. Both
    // refusals leave the writer usable, as the calls below depend on it.
    EXPECT_THROW(writer.BeginChunk("CODE"), std::logic_error);
    EXPECT_THROW(writer.Finish(), std::logic_error);
    writer.EndChunk();
    EXPECT_THROW(writer.BeginChunk("TOOLONG"), std::logic_error);
    writer.WriteStrings();
    EXPECT_THROW(writer.StringRef("late"), std::logic_error);
    const std::vector<uint8_t> image = writer.Finish();
    const uint8_t* body = nullptr;
    // Starts at 1 so that the 0 read back must have come from the lookup of the empty chunk.
    uint32_t length = 1;
    ASSERT_TRUE(DataWriter_FindChunk(image.data(), image.size(), "GEN8", &body, &length));
    EXPECT_EQ(length, 0u);
    EXPECT_FALSE(DataWriter_FindChunk(image.data(), image.size(), "ROOM", &body, &length));
}

// The header's layouts pinned against their fixed offsets, independently of
// the loader: the room order count, the indices after it, and from version
// 14 the game speed after five unused u64.
TEST(DataWriter, HeaderLayoutsByVersion)
{
    struct Case {
        uint8_t version;
        uint32_t countAt;
    };
    for (const Case& c : {Case{7, 0x2C}, Case{9, 0x64}, Case{10, 0x68}, Case{11, 0x70}, Case{12, 0x78},
                          Case{13, 0x7C}, Case{14, 0x80}, Case{15, 0x80}}) {
        // Cast to int because a uint8_t would be printed as a character.
        SCOPED_TRACE(static_cast<int>(c.version));
        DataWriter writer;
        DataWriter::Header header;
        header.version = c.version;
        header.roomOrder = {5, 6};
        header.gameSpeed = 50.0f;
        writer.WriteGEN8(header);
        const std::vector<uint8_t> image = writer.Finish();
        const uint8_t* body = nullptr;
        uint32_t length = 0;
        ASSERT_TRUE(DataWriter_FindChunk(image.data(), image.size(), "GEN8", &body, &length));
        const size_t at = static_cast<size_t>(body - image.data());
        EXPECT_EQ(image[at + 1], c.version);
        EXPECT_EQ(Word(image, at + c.countAt), 2u);
        // With rooms {5, 6} the count is at countAt, 5 at countAt + 4 and 6 at countAt + 8.
        EXPECT_EQ(Word(image, at + c.countAt + 8), 6u);
        if (c.version >= 14) {
            float speed;
            // For version 14 the count is at 0x80 and the two rooms end at 0x8C. Five u64 add
            // 0x28, which puts the speed at 0xB4, written here as 0xAC plus 8 bytes of rooms.
            std::memcpy(&speed, image.data() + at + 0xAC + 8, 4);
            EXPECT_EQ(speed, 50.0f);
            EXPECT_EQ(length, 0xB0u + 8);
        } else {
            EXPECT_EQ(length, c.countAt + 12);
        }
    }
}

// A malformed file is exactly what was asked for.
TEST(DataWriter, DamageHelpers)
{
    DataWriter writer;
    writer.WriteIndexList("GLOB", {1});
    std::vector<uint8_t> image = writer.Finish();
    const size_t size = image.size();
    DataWriter::AppendBytes(image, 3);
    EXPECT_EQ(image.size(), size + 3);
    // Appending leaves the FORM length alone, so it still describes the size before the three
    // extra bytes.
    EXPECT_EQ(Word(image, 4) + 8, size);
    EXPECT_TRUE(DataWriter::SetChunkLength(image, "GLOB", 0xABCD));
    // GLOB is the first chunk: its tag is at 8, after the FORM header, and its length at 12.
    EXPECT_EQ(Word(image, 12), 0xABCDu);
    EXPECT_FALSE(DataWriter::SetChunkLength(image, "ROOM", 1));
}

// A CODE chunk after byte data still puts its bytecode on whole words, in
// both layouts.
TEST(DataWriter, BytecodeStartsOnAWordAfterByteData)
{
    for (int odd = 1; odd < 4; ++odd) {
        SCOPED_TRACE(odd);
        DataWriter writer;
        writer.BeginChunk("TXTR");
        writer.Zeros(size_t(odd));
        writer.EndChunk();
        const std::vector<uint32_t> old = writer.WriteCODE({{"a", {1, 2}}, {"b", {}}});
        // WriteCODE gives back one offset per entry, even for the empty "b", while WriteCODE15
        // gives one per block: two entries, one offset.
        const std::vector<uint32_t> blocks = writer.WriteCODE15({{"c", 0, 0, 0, 0}, {"d", 5, 0, 0, 0}}, {{3, 4}});
        const std::vector<uint8_t> image = writer.Finish();
        ASSERT_EQ(old.size(), 2u);
        ASSERT_EQ(blocks.size(), 1u);
        for (uint32_t at : {old[0], old[1], blocks[0]})
            EXPECT_EQ(at % 4, 0u) << at;
        EXPECT_EQ(Word(image, old[0]), 1u);
        EXPECT_EQ(Word(image, blocks[0]), 3u);
    }
}

// Page entries land in the loader's record field by field, negative values
// included; the page-only form leaves the region zero.
TEST(DataWriter, PageEntriesMatchTheLoadersRecord)
{
    DataWriter writer;
    // Eleven different values, so two swapped fields cannot go unnoticed.
    DataWriter::PageEntry full{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    DataWriter::PageEntry negative{-1, 0, 32767, -32768, 0, 0, 0, 0, 0, 0, -2};
    const std::vector<uint32_t> at = writer.WritePageEntries({full, negative});
    const std::vector<uint32_t> plain = writer.WriteTPAG({3});
    const std::vector<uint8_t> image = writer.Finish();
    ASSERT_EQ(at.size(), 2u);
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_EQ(at[1] - at[0], 0x18u);
    // Copies the bytes straight into the loader's own struct, so a difference in field order or
    // width shows up as a wrong value.
    auto read = [&image](uint32_t offset) {
        TexturePageEntry e;
        std::memcpy(&e, image.data() + offset, sizeof e);
        return e;
    };
    const TexturePageEntry a = read(at[0]), b = read(at[1]), c = read(plain[0]);
    EXPECT_EQ((std::vector<int>{a.x, a.y, a.sourceWidth, a.sourceHeight, a.xOffset, a.yOffset, a.cropWidth,
                                a.cropHeight, a.untrimmedWidth, a.untrimmedHeight, a.texturePage}),
              (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
    EXPECT_EQ((std::vector<int>{b.x, b.sourceWidth, b.sourceHeight, b.texturePage}),
              (std::vector<int>{-1, 32767, -32768, -2}));
    EXPECT_EQ((std::vector<int>{c.x, c.y, c.sourceWidth, c.cropWidth, c.texturePage}),
              (std::vector<int>{0, 0, 0, 0, 3}));
}

}  // namespace
