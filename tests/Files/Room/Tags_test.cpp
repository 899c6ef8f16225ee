// The tag manager and its TAGS chunk, read from files the data writer makes.
#include "DataWriter.h"
#include "Files/Base/Base_Console.h"
#include "Files/Base/Base_Error.h"
#include "Files/Room/Room_Tags.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// The hook and the sink are captureless lambdas passed as plain function pointers, so what they
// receive has to land in namespace-scope variables. SetUp empties both, which keeps one test's
// messages out of the next.
std::vector<std::string> s_reports;
std::string s_console;

class TagsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TagManager_Clear();
        s_reports.clear();
        s_console.clear();
        // The value returned here is handed back to Error_SetHook in TearDown, so the hook
        // installed for these tests does not outlast them.
        m_hook = Error_SetHook([](const char* t) { s_reports.emplace_back(t); });
        // The "-output" console only, where the version notice goes.
        Console_SetSink([](unsigned char file, const char* t) {
            if (file == 0)
                s_console += t;
        });
    }
    void TearDown() override
    {
        Console_SetSink(nullptr);
        Error_SetHook(m_hook);
        TagManager_Clear();
    }
    // The image is kept in a member because loaded tags point into it. It has to live until the
    // manager is cleared, which TearDown does before the fixture is destroyed.
    bool Load(const DataWriter::TagsChunk& chunk)
    {
        DataWriter w;
        w.WriteTAGS(chunk);
        m_image = w.Finish();
        const uint8_t* body = nullptr;
        uint32_t length = 0;
        EXPECT_TRUE(DataWriter_FindChunk(m_image.data(), m_image.size(), "TAGS", &body, &length));
        return TagManager_LoadChunk(body, length, m_image.data(), m_image.size());
    }
    // Copying into std::string makes the tests compare by content, and in the order the manager
    // lists the tags.
    static std::vector<std::string> Tags(int32_t index, int32_t kind)
    {
        std::vector<const char*> tags;
        TagManager_GetTags(index, kind, tags);
        return {tags.begin(), tags.end()};
    }

    std::vector<uint8_t> m_image;
    ErrorHook m_hook = nullptr;
};

// Each asset is index, kind, tags. Index 3 of kind 1 appears twice, so the load has to choose
// between two lists, and "enemy" and "Enemy" differ only in case.
DataWriter::TagsChunk Sample()
{
    DataWriter::TagsChunk c;
    c.tags = {"enemy", "boss", "Enemy"};
    c.assets = {{3, 1, {"enemy", "boss"}}, {0, 5, {"enemy"}}, {3, 1, {"boss", "Enemy"}}, {7, 2, {}}};
    return c;
}

TEST_F(TagsTest, ChunkRoundTripsWithLaterRecordsReplacingEarlierOnes)
{
    ASSERT_TRUE(Load(Sample()));
    EXPECT_TRUE(s_reports.empty());
    EXPECT_EQ(Tags(3, 1), (std::vector<std::string>{"boss", "Enemy"}));
    EXPECT_EQ(Tags(0, 5), (std::vector<std::string>{"enemy"}));
    EXPECT_TRUE(TagManager_ClearTags(7, 2));  // an empty list is still a list
    // Tags from the file are the file's texts.
    std::vector<const char*> tags;
    TagManager_GetTags(0, 5, tags);
    // Comparing addresses rather than characters tells a pointer into the image from a copy with
    // the same text.
    const auto* text = reinterpret_cast<const uint8_t*>(tags.at(0));
    EXPECT_TRUE(text >= m_image.data() && text < m_image.data() + m_image.size());

    const char* enemy[] = {"enemy"};
    std::vector<int32_t> ids;
    // Asset 3 had "enemy" only in the record that was replaced. Its remaining list has "Enemy",
    // which is a different tag, so id 0 is the only match.
    EXPECT_TRUE(TagManager_GetAssetIds(enemy, -1, 1, ids));
    EXPECT_EQ(ids, (std::vector<int32_t>{0}));
}

TEST_F(TagsTest, OtherVersionPrintsAndLeavesTheManagerEmpty)
{
    const char* hero[] = {"hero"};
    // This tag is put in beforehand so that the checks at the end can tell a cleared manager from
    // one that was left alone.
    TagManager_AddTags(1, 1, hero, 1);
    DataWriter::TagsChunk c = Sample();
    c.version = 2;
    c.rawBody = {1, 0, 0, 0, 9, 9, 9, 9};
    // An unknown version is not a failure: the load returns true, prints to the console and sends
    // nothing to the error hook. A damaged chunk does the opposite and also keeps the old tags.
    ASSERT_TRUE(Load(c));
    EXPECT_EQ(s_console, "unknown TAGS_VERSION:2 expected:1\n");
    EXPECT_TRUE(s_reports.empty());
    EXPECT_FALSE(TagManager_ClearTags(1, 1));
    EXPECT_FALSE(TagManager_HasTag(1, 1, hero, 1, false));
}

TEST_F(TagsTest, DamagedChunksFailNamingTheChunkAndKeepTheManager)
{
    const char* hero[] = {"hero"};
    // Body offsets: version 0, T 4, tags 8..20, A 20, assets 24..40.
    struct Case {
        const char* what;
        // Changes the description before it is written; null when the case does not need it.
        void (*chunk)(DataWriter::TagsChunk&);
        // Changes the finished bytes, for damage made after the writer has laid the chunk out;
        // null when unused.
        void (*body)(std::vector<uint8_t>&);
    };
    // Index +3 is the high byte of a little-endian field, so 0x7F there pushes an offset or count
    // to 0x7F000000 or more. Setting byte 4 to 0xFF turns the count of 3 tags into 255, which
    // needs 1020 bytes of offsets in a 40-byte body. The count 1 << 30 times 4 is 2^32, which is 0
    // in 32-bit arithmetic.
    const Case cases[] = {
        {"asset tags past the image", [](auto& c) { c.assets[1].tagCountOverride = 1 << 30; }, nullptr},
        {"tag count past the body", nullptr, [](auto& body) { body[4] = 0xFF; }},
        {"asset count past the body", nullptr, [](auto& body) { body[20 + 3] = 0x7F; }},
        {"tag offset 0", nullptr, [](auto& body) { std::fill(body.begin() + 8, body.begin() + 12, 0); }},
        {"asset offset 0", nullptr, [](auto& body) { std::fill(body.begin() + 24, body.begin() + 28, 0); }},
        {"tag string outside", nullptr, [](auto& body) { body[8 + 3] = 0x7F; }},
        {"asset record outside", nullptr, [](auto& body) { body[28 + 3] = 0x7F; }},
        {"cut to the version", nullptr, [](auto& body) { body.resize(6); }},
    };
    for (const Case& c : cases) {
        TagManager_Clear();
        // Sample() has no asset 1 of kind 1, so this tag can be present after the load only if the
        // manager was left untouched.
        TagManager_AddTags(1, 1, hero, 1);
        s_reports.clear();
        DataWriter::TagsChunk chunk = Sample();
        if (c.chunk)
            c.chunk(chunk);
        DataWriter w;
        w.WriteTAGS(chunk);
        m_image = w.Finish();
        const uint8_t* body = nullptr;
        uint32_t length = 0;
        ASSERT_TRUE(DataWriter_FindChunk(m_image.data(), m_image.size(), "TAGS", &body, &length));
        // Body edits are made on the finished image, where offsets are real.
        std::vector<uint8_t> edit(body, body + length);
        if (c.body)
            c.body(edit);
        // The chunk's position is kept as an offset, from which the edited bytes are written back
        // and the body is found again.
        const size_t at = size_t(body - m_image.data());
        // The edit goes back in place and the image keeps its size, so the other offsets stay
        // right. The shortened case overwrites just its 6 remaining bytes with themselves.
        std::copy(edit.begin(), edit.end(), m_image.begin() + std::ptrdiff_t(at));
        // This length is what shortens the chunk: min(6, 40) gives 6, which ends inside the tag
        // count at bytes 4 to 7. The other edits keep their size and pass the whole body.
        const uint32_t cut = uint32_t(std::min<size_t>(edit.size(), length));
        EXPECT_FALSE(TagManager_LoadChunk(m_image.data() + at, cut, m_image.data(), m_image.size())) << c.what;
        // One fault must give one report. The ASSERT form also stops the test before s_reports[0]
        // is read from an empty vector.
        ASSERT_EQ(s_reports.size(), 1u) << c.what;
        EXPECT_NE(s_reports[0].find("chunk TAGS"), std::string::npos) << s_reports[0];
        EXPECT_TRUE(TagManager_HasTag(1, 1, hero, 1, true)) << c.what;
    }
}

TEST_F(TagsTest, ManagerAnswersAsThePartsEdgeCasesSay)
{
    const char* abc[] = {"a", "b", "c"};
    const char* twice[] = {"x", "x", "X"};
    const char* empty[] = {""};
    const char* a[] = {"a"};
    EXPECT_TRUE(TagManager_AddTags(0, 1, abc, 3));
    EXPECT_TRUE(TagManager_AddTags(1, 1, twice, 3));
    EXPECT_EQ(Tags(1, 1), (std::vector<std::string>{"x", "X"}));  // case-sensitive, once each
    // The right-hand call runs only after the first add returned true, and then it offers a tag
    // the list already holds.
    EXPECT_FALSE(TagManager_AddTags(2, 1, a, 1) && TagManager_AddTags(2, 1, a, 1));
    EXPECT_FALSE(TagManager_AddTags(3, 1, empty, 1));  // known-only or empty: false, list made
    // True here proves that the failed add above still made a list for asset 3.
    EXPECT_TRUE(TagManager_ClearTags(3, 1));
    EXPECT_FALSE(TagManager_HasTag(3, 1, empty, 1, false));
    std::vector<int32_t> ids;
    EXPECT_FALSE(TagManager_GetAssetIds(empty, -1, 1, ids));  // "" never entered
    EXPECT_FALSE(TagManager_AddTags(-1, 1, a, 1));

    struct Case {
        std::vector<const char*> texts;
        bool all, expected;
    };
    // Asset 0 holds a, b and c. With all set each text must be there, so an empty request is true;
    // without it one match is enough, so an empty request is false. "x" is known to the manager
    // but belongs to asset 1, so being known is not enough.
    const Case cases[] = {
        {{"a", "never"}, true, false}, {{"never", "a"}, false, true}, {{}, true, true},
        {{}, false, false},            {{"a", "c"}, true, true},      {{"a", "x"}, true, false},
        {{"x", "y"}, false, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TagManager_HasTag(0, 1, c.texts.data(), int32_t(c.texts.size()), c.all), c.expected)
            << c.texts.size() << c.all;
    EXPECT_FALSE(TagManager_HasTag(9, 1, a, 1, true));  // no list

    EXPECT_TRUE(TagManager_RemoveTags(0, 1, a, 1));
    // The last tag moves into the freed slot: a, b, c without a becomes c, b. Removal does not
    // keep the order.
    EXPECT_EQ(Tags(0, 1), (std::vector<std::string>{"c", "b"}));
    EXPECT_FALSE(TagManager_RemoveTags(0, 1, a, 1));

    // Texts handed out stay where they are while later tags are added.
    std::vector<const char*> held;
    TagManager_GetTags(1, 1, held);
    // The new tags go to kind 2, so the list of asset 1, kind 1 that held was read from is not
    // changed by the loop.
    for (int32_t i = 0; i < 200; ++i) {
        const std::string text = "tag_with_a_long_name_" + std::to_string(i);
        const char* one[] = {text.c_str()};
        TagManager_AddTags(i, 2, one, 1);
    }
    EXPECT_STREQ(held.at(0), "x");
    EXPECT_STREQ(held.at(1), "X");

    const char* texts[] = {"never", "b", "x"};
    // The array is rewritten in place: "never" is unknown and, with false, is not added, so "b"
    // and "x" move up and the count is 2. Comparing texts[1] with held by address shows that a
    // known text is replaced by the manager's own pointer.
    EXPECT_EQ(TagManager_InternTags(texts, 3, false), 2);
    EXPECT_STREQ(texts[0], "b");
    EXPECT_EQ(texts[1], held.at(0));
}

}  // namespace
