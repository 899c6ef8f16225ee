// The ACRV chunk: written by the data writer, read back into the curve
// table; malformed bodies fail the load with the chunk and the offset.
#include "DataWriter.h"
#include "Files/Base/Base_Error.h"
#include "Files/Base/Base_Console.h"
#include "Files/Sequence/Sequence_Curve.h"
#include "Files/Sequence/Sequence_Load.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<std::string>& Reports()
{
    static std::vector<std::string> reports;
    return reports;
}

// Starts and ends each test with an empty curve table, since the table is global. Load goes
// through the data writer, so the bytes match the real format until a test damages them.
class Acrv : public ::testing::Test {
protected:
    void SetUp() override
    {
        AnimCurveManager::FreeAll();
        Reports().clear();
        // The previous hook is kept for TearDown.
        m_hook = Error_SetHook([](const char* t) { Reports().emplace_back(t); });
    }
    void TearDown() override
    {
        Error_SetHook(m_hook);
        AnimCurveManager::FreeAll();
    }
    // Writes the curves and loads the chunk, after `damage` edits the image.
    bool Load(const std::vector<DataWriter::CurveEntry>& curves,
              void (*damage)(std::vector<uint8_t>& image, uint32_t body) = nullptr)
    {
        DataWriter w;
        w.WriteACRV(curves);
        m_image = w.Finish();
        const uint8_t* body = nullptr;
        uint32_t length = 0;
        EXPECT_TRUE(DataWriter_FindChunk(m_image.data(), m_image.size(), "ACRV", &body, &length));
        // An offset survives a change to the vector, a pointer may not: `damage` is allowed to
        // resize the image, so the body pointer is worked out again afterwards.
        const uint32_t at = uint32_t(body - m_image.data());
        if (damage)
            damage(m_image, at);
        body = m_image.data() + at;
        // The chunk length sits in the four bytes before the body. It is read again because
        // `damage` may have changed it, as the "no count" case does.
        std::memcpy(&length, m_image.data() + at - 4, 4);
        return AnimCurve_LoadACRVChunk(body, length, m_image.data(), m_image.size());
    }
    // Copies bytes, so `at` need not be aligned. There is no bounds check: at + 4 must stay within
    // the image.
    static void Put(std::vector<uint8_t>& image, uint64_t at, uint32_t v) { std::memcpy(image.data() + at, &v, 4); }
    static uint32_t Get(const std::vector<uint8_t>& image, uint64_t at)
    {
        uint32_t v;
        std::memcpy(&v, image.data() + at, 4);
        return v;
    }

    std::vector<uint8_t> m_image;
    ErrorHook m_hook = nullptr;
};

// Three slots with a missing one in the middle, to prove that gaps keep their position. The values
// include ones with no exact binary form, such as 0.1f, and an unnamed curve with an unnamed
// channel.
std::vector<DataWriter::CurveEntry> Sample()
{
    std::vector<DataWriter::CurveEntry> curves(3);
    curves[0].name = "ac_fade";
    curves[0].channels = {{"alpha", 0, 16, {{0, 0}, {1, 1}}},
                          {"scale", 1, 8, {{0, 1, 0.25f, -0.5f, 1e-7f, -3.5f}, {0.5f, 2}, {1, 1}}}};
    curves[1].missing = true;
    curves[2].channels = {{"", 2, 4, {{0, 0, 0, 0, 0.1f, 0.2f}}}};
    return curves;
}

// The missing entry counts as a slot but not as a live curve, hence 3 slots and 2 live.
TEST_F(Acrv, CurvesReadBackBitForBitInTheirSlots)
{
    const auto written = Sample();
    ASSERT_TRUE(Load(written));
    EXPECT_TRUE(Reports().empty());
    EXPECT_EQ(AnimCurveManager::SlotCount(), 3);
    EXPECT_EQ(AnimCurveManager::LiveCount(), 2);
    EXPECT_EQ(AnimCurveManager::Get(1), nullptr);
    for (int32_t i : {0, 2}) {
        CAnimCurve* c = AnimCurveManager::Get(i);
        ASSERT_NE(c, nullptr) << i;
        EXPECT_EQ(c->index, i);
        EXPECT_TRUE(c->loadedFromFile);
        EXPECT_EQ(c->name, written[size_t(i)].name);
        ASSERT_EQ(c->channels.size(), written[size_t(i)].channels.size());
        for (size_t k = 0; k < c->channels.size(); ++k) {
            const CAnimCurveChannel* ch = c->channels[k];
            const DataWriter::CurveChannelEntry& w = written[size_t(i)].channels[k];
            EXPECT_EQ(ch->name, w.name);
            EXPECT_EQ(ch->type, w.type);
            EXPECT_EQ(ch->iterations, w.iterations);
            ASSERT_EQ(ch->points.size(), w.points.size());
            for (size_t p = 0; p < w.points.size(); ++p) {
                const CCurvePoint* got = ch->points[p];
                const float read[] = {got->posx, got->value, got->inX, got->inY, got->outX, got->outY};
                const float want[] = {w.points[p].posx, w.points[p].value, w.points[p].inX,
                                      w.points[p].inY,  w.points[p].outX,  w.points[p].outY};
                // Compares the bytes, which is stricter than comparing floats: 0 and -0 would be
                // equal as numbers but differ here.
                EXPECT_EQ(std::memcmp(read, want, sizeof read), 0) << i << " " << k << " " << p;
            }
        }
    }
}

// A curve created first sits in slot 0. The chunk's indices are fixed by the file, so its three
// curves take slots 0 to 2 and the earlier one moves to 3; its `index` must follow, and the object
// itself stays the same.
TEST_F(Acrv, CurvesEnteredBeforeTheChunkMoveAfterIt)
{
    CAnimCurve* early = AnimCurveManager::Create();
    early->name = "script_curve";
    ASSERT_TRUE(Load(Sample()));
    EXPECT_EQ(early->index, 3);
    EXPECT_EQ(AnimCurveManager::Get(3), early);
    EXPECT_FALSE(early->loadedFromFile);
    EXPECT_EQ(AnimCurveManager::FindByName("script_curve"), 3);
    EXPECT_EQ(AnimCurveManager::FindByName("ac_fade"), 0);
    EXPECT_EQ(AnimCurveManager::LiveCount(), 3);
}

TEST_F(Acrv, MalformedBodiesFailTheLoad)
{
    struct Case {
        const char* what;
        void (*damage)(std::vector<uint8_t>& image, uint32_t body);
        const char* report;
    };
    // Offsets used by the edits: the length is at b - 4, the curve count at b + 4, and the first
    // curve's record offset at b + 8. Within that record the name offset comes first, the channel
    // count is at 8, and the first channel starts at 12 with its point count 12 bytes further on.
    // A length of 4 thus ends just before the count. "truncated" cuts the image but leaves the
    // stored length alone, so the body claims more bytes than exist.
    const Case cases[] = {
        {"no count", [](std::vector<uint8_t>& im, uint32_t b) { Put(im, b - 4, 4); }, "has no curve count"},
        {"table past the body", [](std::vector<uint8_t>& im, uint32_t b) { Put(im, b + 4, 1000); },
         "curves need more than"},
        {"huge count", [](std::vector<uint8_t>& im, uint32_t b) { Put(im, b + 4, 0x7FFFFFFF); },
         "curves need more than"},
        {"negative count", [](std::vector<uint8_t>& im, uint32_t b) { Put(im, b + 4, 0xFFFFFFFF); },
         "curves need more than"},
        {"record past the image", [](std::vector<uint8_t>& im, uint32_t b) { Put(im, b + 8, uint32_t(im.size()) - 4); },
         "record lies outside"},
        {"name past the image",
         [](std::vector<uint8_t>& im, uint32_t b) { Put(im, Get(im, b + 8), uint32_t(im.size()) + 10); },
         "string offset"},
        {"name without its NUL",
         [](std::vector<uint8_t>& im, uint32_t b) {
             // The name offset is then pointed at this byte, so the string begins on the last byte
             // and reaches the end of the image without a NUL.
             im.back() = 'x';  // the last byte of the file
             Put(im, Get(im, b + 8), uint32_t(im.size()) - 1);
         },
         "string offset"},
        {"huge channel count",
         [](std::vector<uint8_t>& im, uint32_t b) { Put(im, Get(im, b + 8) + 8, 0x40000000); }, "channels, more than"},
        {"huge point count",
         [](std::vector<uint8_t>& im, uint32_t b) { Put(im, Get(im, b + 8) + 12 + 12, 0x10000000); },
         "points, more than"},
        {"truncated", [](std::vector<uint8_t>& im, uint32_t b) { im.resize(b + 12); }, "outside the game data"},
    };
    for (const Case& c : cases) {
        // The framework calls SetUp once per test, not per case. Calling it here empties the
        // reports and the curve table, so the counts below apply to one case.
        SetUp();
        // Placed in slot 0 before the load. A successful load would move it, so finding it still
        // there shows that a failed one backs out before touching the table.
        CAnimCurve* kept = AnimCurveManager::Create();
        EXPECT_FALSE(Load(Sample(), c.damage)) << c.what;
        ASSERT_EQ(Reports().size(), 1u) << c.what;
        EXPECT_NE(Reports()[0].find("chunk ACRV at offset"), std::string::npos) << Reports()[0];
        // Two checks on one report: the chunk and offset are always named, and the case's own
        // fragment shows that the intended check refused the body.
        EXPECT_NE(Reports()[0].find(c.report), std::string::npos) << c.what << ": " << Reports()[0];
        EXPECT_EQ(AnimCurveManager::SlotCount(), 1) << c.what << ": the table is unchanged";
        EXPECT_EQ(AnimCurveManager::Get(0), kept);
        TearDown();
    }
}

}  // namespace
