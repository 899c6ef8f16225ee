// The PATH chunk read from files written by the data writer, and its
// refusals of records that run off the image.
#include "DataWriter.h"
#include "Files/Base/Base_Error.h"
#include "Files/Path/Path_Main.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Each report is its own entry here, so tests can count them as well as read them.
std::vector<std::string> s_reports;

// Builds a data image in memory and loads its PATH chunk. The path table and the error hook are
// global, so the table is freed on both sides of a test and the previous hook is put back.
class PathLoadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Path_Free();
        s_reports.clear();
        m_hook = Error_SetHook([](const char* t) { s_reports.emplace_back(t); });
    }
    void TearDown() override
    {
        Error_SetHook(m_hook);
        Path_Free();
    }
    // Returns what Path_Load returns. The image, the record offsets and the start of the chunk
    // body stay in members, because the tests work out expected error offsets from them.
    bool Load(const std::vector<DataWriter::PathEntry>& paths)
    {
        DataWriter w;
        m_records = w.WritePATH(paths);
        m_image = w.Finish();
        const uint8_t* body = nullptr;
        uint32_t length = 0;
        EXPECT_TRUE(DataWriter_FindChunk(m_image.data(), m_image.size(), "PATH", &body, &length));
        // Kept as an offset from the start of the image, which is how the error texts state
        // positions.
        m_body = static_cast<uint32_t>(body - m_image.data());
        return Path_Load(body, length, m_image.data(), m_image.size());
    }

    std::vector<uint8_t> m_image;
    std::vector<uint32_t> m_records;
    uint32_t m_body = 0;
    ErrorHook m_hook = nullptr;
};

// A missing path keeps its index: the table has 4 slots, 3 of them used, and the paths after the
// gap do not move down.
TEST_F(PathLoadTest, RecordsRoundTrip)
{
    std::vector<DataWriter::PathEntry> paths(4);
    paths[0].name = "pth_line";
    paths[0].points = {{0, 0, 100}, {10, 0, 50}};
    paths[1].missing = true;
    paths[2].name = "pth_curve";
    paths[2].kind = 1;
    // A closed value other than 0 or 1 still has to read back as true.
    paths[2].closed = 7;
    paths[2].precision = 3;
    paths[2].points = {{0, 0, 100}, {100, 0, 100}, {100, 100, 100}};
    paths[3].name = "pth_line";  // the lower index wins
    ASSERT_TRUE(Load(paths));
    EXPECT_TRUE(s_reports.empty());

    EXPECT_EQ(Path_Count(), 4);
    EXPECT_EQ(Path_CountUsed(), 3);
    EXPECT_FALSE(Path_Exists(1));
    EXPECT_STREQ(Path_GetName(1), "<undefined>");
    EXPECT_EQ(Path_FindByName("pth_line"), 0);
    EXPECT_EQ(Path_FindByName("pth_curve"), 2);

    const CPath* line = Path_Get(0);
    EXPECT_EQ(line->GetKind(), 0);
    EXPECT_FALSE(line->GetClosed());
    EXPECT_EQ(line->GetNumber(), 2);
    EXPECT_EQ(line->GetPoint(1).speed, 50.0f);
    EXPECT_EQ(line->GetLength(), 10.0f);
    const CPath* curve = Path_Get(2);
    EXPECT_EQ(curve->GetKind(), 1);
    EXPECT_TRUE(curve->GetClosed());
    EXPECT_EQ(curve->GetPrecision(), 3);
    EXPECT_EQ(curve->GetNumber(), 3);
    // Three control points at precision 3 give up to 3 x 7 + 1 = 22 positions, so a count above 3
    // shows that the curve was computed while loading.
    EXPECT_GT(curve->GetPositionCount(), 3);

    // A later chunk replaces the table.
    ASSERT_TRUE(Load({paths[2]}));
    EXPECT_EQ(Path_Count(), 1);
    EXPECT_EQ(Path_FindByName("pth_line"), -1);
}

// The loader stores the precision as it is in the file, and the limits of 0 and 8 apply only when
// the curve is computed. So -1 behaves like 0 and 10000 like 8.
TEST_F(PathLoadTest, StoredPrecisionIsKeptButTheCurveIsClampedToEight)
{
    std::vector<DataWriter::PathEntry> paths(4);
    for (auto& p : paths) {
        p.name = "p";
        p.kind = 1;
        p.closed = 1;
        // The sides are long so that pieces of the curve stay well over 4 units apart and the
        // depth limit is what ends the subdivision.
        p.points = {{0, 0, 100}, {4000, 0, 100}, {4000, 4000, 100}, {0, 4000, 100}};
    }
    paths[0].precision = -1;
    paths[1].precision = 0;
    paths[2].precision = 10000;
    paths[3].precision = 8;
    ASSERT_TRUE(Load(paths));
    EXPECT_EQ(Path_Get(0)->GetPrecision(), -1);
    EXPECT_EQ(Path_Get(2)->GetPrecision(), 10000);
    EXPECT_EQ(Path_Get(0)->GetPositionCount(), Path_Get(1)->GetPositionCount());
    // A closed smooth path at depth 0 has no positions at all.
    EXPECT_EQ(Path_Get(0)->GetPositionCount(), 0);
    EXPECT_EQ(Path_Get(2)->GetPositionCount(), Path_Get(3)->GetPositionCount());
    // Depth 8 adds at most 2^8 - 1 = 255 positions for each of the four spans, plus the one that
    // closes the loop.
    EXPECT_LE(Path_Get(2)->GetPositionCount(), 4 * 255 + 1);
}

// Each bad record must make the load fail with exactly one report that names the path and the
// offset.
TEST_F(PathLoadTest, MalformedRecordsFailWithTheOffset)
{
    struct Case {
        const char* what;
        DataWriter::PathEntry entry;
        const char* detail;
    };
    DataWriter::PathEntry far;
    far.name = "p";
    far.offsetOverride = 0x7FFFFFF0;
    DataWriter::PathEntry name;
    name.nameOverride = 0x7FFFFFF0;
    DataWriter::PathEntry huge;
    huge.name = "p";
    huge.points = {{1, 2, 3}};
    // The largest signed count: multiplied by the size of a point it no longer fits in 32 bits, so
    // the bounds check must not wrap.
    huge.pointCountOverride = 0x7FFFFFFF;
    DataWriter::PathEntry wrap;
    wrap.name = "p";
    // As a signed number this count would be -1 and could slip past a plain upper limit; the
    // report has to show it as 4294967295.
    wrap.pointCountOverride = 0xFFFFFFFF;
    const Case cases[] = {
        {"record past the image", far, "path 0 record at"},
        {"name past the image", name, "path 0 name at"},
        {"point count 0x7FFFFFFF", huge, "path 0 has 2147483647 points"},
        {"point count 0xFFFFFFFF", wrap, "path 0 has 4294967295 points"},
    };
    for (const Case& k : cases) {
        s_reports.clear();
        EXPECT_FALSE(Load({k.entry})) << k.what;
        ASSERT_EQ(s_reports.size(), 1u) << k.what;
        const std::string& text = s_reports[0];
        // Searching backwards from position 0 can only match at the very start, so this checks the
        // prefix.
        EXPECT_EQ(text.rfind("Error on load\nchunk PATH at offset ", 0), 0u) << text;
        EXPECT_NE(text.find(k.detail), std::string::npos) << text;
    }
    // The offsets: the table's slot for a record outside, the record's P.
    s_reports.clear();
    Load({far});
    // The body starts with the 4 byte path count, so the slot of path 0 is at body + 4.
    EXPECT_NE(s_reports[0].find("at offset " + std::to_string(m_body + 4) + ":"), std::string::npos) << s_reports[0];
    s_reports.clear();
    Load({huge});
    // The point count lies 16 bytes into the record, and the report points there and not at the
    // start of the record.
    EXPECT_NE(s_reports[0].find("at offset " + std::to_string(m_records[0] + 16) + ":"), std::string::npos);

    // A count beyond the body, and records sharing their points to multiply them.
    DataWriter w;
    w.BeginChunk("PATH");
    // The body holds the count and nothing else, while 1000 slots of 4 bytes would need 4000 bytes
    // more.
    w.U32(1000);
    w.EndChunk();
    std::vector<uint8_t> image = w.Finish();
    const uint8_t* body = nullptr;
    uint32_t length = 0;
    ASSERT_TRUE(DataWriter_FindChunk(image.data(), image.size(), "PATH", &body, &length));
    s_reports.clear();
    EXPECT_FALSE(Path_Load(body, length, image.data(), image.size()));
    EXPECT_NE(s_reports[0].find("1000 paths need more"), std::string::npos);

    DataWriter::PathEntry big;
    big.name = "p";
    big.points.assign(40, {1, 2, 3});
    std::vector<DataWriter::PathEntry> shared(60);
    shared[0] = big;
    for (size_t i = 1; i < shared.size(); ++i)
        shared[i].missing = true;
    // This load only serves to learn where record 0 lies in the image. The other 59 paths are
    // marked missing but keep their slots, so the table has the same size in the second load.
    ASSERT_TRUE(Load(shared));
    const uint32_t first = m_records[0];
    // Now 60 slots name one record of 40 points, which would turn 40 stored points into 60 x 40 =
    // 2400 loaded ones.
    for (size_t i = 1; i < shared.size(); ++i)
        shared[i].offsetOverride = first;
    s_reports.clear();
    EXPECT_FALSE(Load(shared));
    // Checked first, because reading entry 0 of an empty vector is undefined.
    ASSERT_FALSE(s_reports.empty());
    EXPECT_NE(s_reports[0].find("points overlap other paths"), std::string::npos) << s_reports[0];
}

}  // namespace
