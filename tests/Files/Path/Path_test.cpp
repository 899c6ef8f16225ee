// Path geometry, the path table and drawing.
#include "Files/Base/Base_Error.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Device.h"
#include "Files/Graphics_API/DirectX11/DirectX11_DrawState.h"
#include "Files/Graphics_API/DirectX11/DirectX11_State.h"
#include "Files/Path/Path_Main.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The unnamed namespace keeps this apart from the vector of the same name in the loading tests.
std::vector<std::string> s_reports;

// The path table and the error hook are global, so each test starts from an empty table, which
// makes the first path index 0, and hands the previous hook back at the end.
class PathTest : public ::testing::Test {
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
    // Adds a path to the table and fills it through the public setters, so precision is limited
    // here as it is for any caller. The table owns the result, and TearDown frees it.
    static CPath* Make(int32_t kind, bool closed, int32_t precision, std::vector<PathPoint> points)
    {
        CPath* path = Path_Get(Path_Add());
        path->SetKind(kind);
        path->SetClosed(closed);
        path->SetPrecision(precision);
        for (const PathPoint& p : points)
            path->AddPoint(p.x, p.y, p.speed);
        return path;
    }
    // Copies the computed positions, not the control points, into the point type so that one
    // helper can compare both.
    static std::vector<PathPoint> Positions(const CPath* path)
    {
        std::vector<PathPoint> out;
        for (int32_t i = 0; i < path->GetPositionCount(); ++i)
            out.push_back({path->GetPositions()[i].x, path->GetPositions()[i].y, path->GetPositions()[i].speed});
        return out;
    }

    ErrorHook m_hook = nullptr;
};

// The size check ends this function on a mismatch, so the loop cannot run past the shorter list;
// the calling test carries on.
void ExpectPoints(const std::vector<PathPoint>& got, const std::vector<PathPoint>& want, const char* what)
{
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_NEAR(got[i].x, want[i].x, 1e-4) << what << " " << i;
        EXPECT_NEAR(got[i].y, want[i].y, 1e-4) << what << " " << i;
        EXPECT_NEAR(got[i].speed, want[i].speed, 1e-4) << what << " " << i;
    }
}

TEST_F(PathTest, NewPathDefaults)
{
    CPath* path = Path_Get(Path_Add());
    EXPECT_EQ(path->GetKind(), 0);
    EXPECT_TRUE(path->GetClosed());
    EXPECT_EQ(path->GetPrecision(), 4);
    EXPECT_EQ(path->GetNumber(), 0);
    EXPECT_EQ(path->GetLength(), 0.0f);
    // The values start at 9 so that an output left unwritten would show.
    float x = 9, y = 9, speed = 9;
    path->GetPosition(0.5f, &x, &y, &speed);
    EXPECT_EQ(x, 0.0f);
    EXPECT_EQ(y, 0.0f);
    EXPECT_EQ(speed, 100.0f);
    // Out-of-range points are the shared fixed point.
    EXPECT_EQ(path->GetPoint(-1).x, 0.0f);
    EXPECT_EQ(path->GetPoint(-1).y, 0.0f);
    // There are two fallbacks with different speeds: a point out of range has speed 1, while a
    // position on a path without positions has speed 100.
    EXPECT_EQ(path->GetPoint(-1).speed, 1.0f);
    EXPECT_EQ(path->GetPoint(0).speed, 1.0f);
}

// Control points go in and the computed positions come out. A straight path copies its points, and
// a closed one repeats the first at the end. A smooth path with only two points is treated as
// straight.
TEST_F(PathTest, ComputedPositions)
{
    struct Case {
        const char* what;
        int32_t kind;
        bool closed;
        int32_t precision;
        std::vector<PathPoint> points;
        std::vector<PathPoint> positions;
        float length;
    } cases[] = {
        {"straight closed", 0, true, 4, {{0, 0, 100}, {10, 0, 50}}, {{0, 0, 100}, {10, 0, 50}, {0, 0, 100}}, 20},
        {"one point open", 0, false, 4, {{3, 4, 70}}, {{3, 4, 70}}, 0},
        {"one point closed", 0, true, 4, {{3, 4, 70}}, {{3, 4, 70}, {3, 4, 70}}, 0},
        {"smooth two points", 1, false, 8, {{0, 0, 100}, {50, 0, 100}}, {{0, 0, 100}, {50, 0, 100}}, 50},
        {"smooth precision 0", 1, false, 0, {{0, 0, 100}, {100, 0, 100}, {100, 100, 100}},
         {{0, 0, 100}, {100, 100, 100}}, 141.42136f},
        // The middle of the span's curve: (A + 2B + C) / 4 with A, C the midpoints.
        {"smooth precision 1", 1, false, 1, {{0, 0, 100}, {100, 0, 200}, {100, 100, 100}},
         {{0, 0, 100}, {87.5f, 12.5f, 175}, {100, 100, 100}}, 88.388347f + 88.388347f},
        // A span within 4 units adds only its middle, whatever the depth.
        {"small span", 1, false, 8, {{0, 0, 100}, {2, 0, 100}, {2, 2, 100}},
         {{0, 0, 100}, {1.75f, 0.25f, 100}, {2, 2, 100}}, 0},
        // Closed and smooth at precision 0: nothing to close the loop with.
        {"closed smooth precision 0", 1, true, 0, {{0, 0, 100}, {100, 0, 100}, {100, 100, 100}}, {}, 0},
    };
    for (const Case& k : cases) {
        CPath* path = Make(k.kind, k.closed, k.precision, k.points);
        ExpectPoints(Positions(path), k.positions, k.what);
        // A length of 0 in the table means that the length is not compared; the small span, for
        // one, has a real length above 0.
        if (k.length > 0) {
            EXPECT_NEAR(path->GetLength(), k.length, 1e-3) << k.what;
        }
    }
}

TEST_F(PathTest, SmoothPathsSubdivideFarSpans)
{
    // A closed smooth square: every span is far apart, so deeper curves
    // have 2^d - 1 points per span, plus the closing one (at depth 8 the
    // pieces near the corners come within 4 units and stop early).
    for (int32_t depth : {1, 2, 4}) {
        CPath* path = Make(1, true, depth, {{0, 0, 100}, {400, 0, 100}, {400, 400, 100}, {0, 400, 100}});
        // Depth 1 gives 4 x 1 + 1 = 5 positions, depth 2 gives 13 and depth 4 gives 61.
        EXPECT_EQ(path->GetPositionCount(), 4 * ((1 << depth) - 1) + 1) << depth;
        const PathPosition* p = path->GetPositions();
        EXPECT_EQ(p[0].x, p[path->GetPositionCount() - 1].x);
        EXPECT_EQ(p[0].y, p[path->GetPositionCount() - 1].y);
        // The curve cuts the corners, so it stays below the square's perimeter of 1600. At depth 1
        // it is the square through (350, 50) and its three mirror images, with a length of 4 x 300
        // = 1200.
        EXPECT_GT(path->GetLength(), 1100.0f);
        EXPECT_LT(path->GetLength(), 1600.0f);
    }
    CPath* deep = Make(1, true, 8, {{0, 0, 100}, {400, 0, 100}, {400, 400, 100}, {0, 400, 100}});
    // 4 x 63 + 1 is the full count for depth 6 and 4 x 255 + 1 the one for depth 8; stopping early
    // near the corners lands between them.
    EXPECT_GT(deep->GetPositionCount(), 4 * 63 + 1);
    EXPECT_LT(deep->GetPositionCount(), 4 * 255 + 1);
    CPath* empty = Make(1, true, 0, {{0, 0, 100}, {400, 0, 100}, {400, 400, 100}});
    float x = 1, y = 1, speed = 1;
    empty->GetPosition(0.5f, &x, &y, &speed);
    EXPECT_EQ(x, 0.0f);
    EXPECT_EQ(speed, 100.0f);
}

// The fraction is turned into a distance along the path, the span holding that distance is found,
// and position and speed are blended linearly within it.
TEST_F(PathTest, PositionAtAFraction)
{
    CPath* closed = Make(0, true, 4, {{0, 0, 100}, {10, 0, 50}});
    struct Case {
        // With a length of 20, t = 0.75 is 15 units along: 5 units into the way back, so x = 5 and
        // the speed is halfway from 50 to 100. Fractions below 0 or above 1 act as 0 and 1.
        float t, x, speed;
    } cases[] = {{0.75f, 5, 75}, {0.25f, 5, 75}, {0.5f, 10, 50}, {0, 0, 100}, {1, 0, 100}, {-3, 0, 100}, {7, 0, 100}};
    for (const Case& k : cases) {
        float x, y, speed;
        closed->GetPosition(k.t, &x, &y, &speed);
        EXPECT_FLOAT_EQ(x, k.x) << k.t;
        EXPECT_EQ(y, 0.0f) << k.t;
        EXPECT_FLOAT_EQ(speed, k.speed) << k.t;
        EXPECT_FLOAT_EQ(closed->GetX(k.t), k.x);
        EXPECT_FLOAT_EQ(closed->GetSpeed(k.t), k.speed);
    }
    // A repeated point: the first span whose end lies beyond L, so a
    // fraction on the pair starts from its second copy.
    CPath* repeated = Make(0, false, 4, {{0, 0, 100}, {10, 0, 50}, {10, 0, 200}, {20, 0, 100}});
    // Spans 0 and 1 both end at 10, which is not beyond 10, so span 2 is chosen. That also steps
    // over the span of length zero, where a blend would divide by zero.
    EXPECT_EQ(repeated->FindSpan(10.0f), 2);
    EXPECT_EQ(repeated->GetSpeed(0.5f), 200.0f);
    EXPECT_EQ(repeated->GetX(0.5f), 10.0f);
    // One position: every fraction is that point.
    CPath* dot = Make(0, false, 4, {{3, 4, 70}});
    EXPECT_EQ(dot->GetX(0.5f), 3.0f);
    EXPECT_EQ(dot->GetY(1.0f), 4.0f);
}

// Each edit recomputes the positions and the length at once, so the lengths can be read straight
// after it. Edits at an index out of range are ignored.
TEST_F(PathTest, SettersAndPointEdits)
{
    CPath* path = Make(0, false, 4, {});
    path->SetPrecision(12);
    // The setter limits the precision to 0 to 8 when storing it, unlike the loader, which keeps
    // the raw value.
    EXPECT_EQ(path->GetPrecision(), 8);
    path->SetPrecision(-1);
    EXPECT_EQ(path->GetPrecision(), 0);
    path->SetKind(5);
    EXPECT_EQ(path->GetKind(), 0);
    path->SetKind(1);
    EXPECT_EQ(path->GetKind(), 1);
    path->SetKind(0);

    EXPECT_EQ(path->AddPoint(0, 0, 100), 0);
    EXPECT_EQ(path->AddPoint(20, 0, 100), 1);
    path->InsertPoint(1, 10, 0, 50);
    path->InsertPoint(-1, 99, 99, 99);
    // Inserting at the count itself would append, but there are 3 points by now, so 4 lies beyond
    // the end.
    path->InsertPoint(4, 99, 99, 99);
    EXPECT_EQ(path->GetNumber(), 3);
    EXPECT_EQ(path->GetPoint(1).speed, 50.0f);
    EXPECT_EQ(path->GetLength(), 20.0f);
    path->ChangePoint(2, 30, 0, 100);
    path->ChangePoint(3, 99, 99, 99);
    // The points are now at 0, 10 and 30. Deleting the first leaves 10 and 30, hence the length of
    // 20 below.
    EXPECT_EQ(path->GetLength(), 30.0f);
    path->DeletePoint(0);
    path->DeletePoint(5);
    EXPECT_EQ(path->GetNumber(), 2);
    EXPECT_EQ(path->GetLength(), 20.0f);
    EXPECT_EQ(path->GetPoint(0).x, 10.0f);

    // Appending to itself doubles its own points.
    path->Append(path);
    ExpectPoints(Positions(path), {{10, 0, 50}, {30, 0, 100}, {10, 0, 50}, {30, 0, 100}}, "self append");
    path->Append(nullptr);
    EXPECT_EQ(path->GetNumber(), 4);

    path->Clear();
    EXPECT_EQ(path->GetNumber(), 0);
    EXPECT_EQ(path->GetPositionCount(), 0);
    EXPECT_EQ(path->GetLength(), 0.0f);
    // Clear leaves the path open, although a new path starts closed. That is why the single point
    // added next gives one position and not two.
    EXPECT_FALSE(path->GetClosed());
    path->AddPoint(1, 2, 3);
    EXPECT_EQ(path->GetPositionCount(), 1);
}

// The centre is that of the bounding box, here (5, 10) for x from 0 to 10 and y from 0 to 20. The
// average of the points would be about (6.7, 6.7) and give other results. Speeds travel with their
// points.
TEST_F(PathTest, TransformsAboutTheCentre)
{
    const std::vector<PathPoint> base = {{0, 0, 100}, {10, 0, 50}, {10, 20, 25}};
    auto points = [](const CPath* p) {
        std::vector<PathPoint> out;
        for (int32_t i = 0; i < p->GetNumber(); ++i)
            out.push_back(p->GetPoint(i));
        return out;
    };
    CPath* p = Make(0, false, 4, base);
    p->Flip();
    // Flip maps y to 20 - y, and Mirror below maps x to 10 - x.
    ExpectPoints(points(p), {{0, 20, 100}, {10, 20, 50}, {10, 0, 25}}, "flip");
    p = Make(0, false, 4, base);
    p->Mirror();
    ExpectPoints(points(p), {{10, 0, 100}, {0, 0, 50}, {0, 20, 25}}, "mirror");
    p = Make(0, false, 4, base);
    p->Rotate(90.0f);
    // The turn is anticlockwise on a screen with y down: (0, 0) lies at (-5, -10) from the centre,
    // turns to (-10, 5) and ends at (-5, 15).
    ExpectPoints(points(p), {{-5, 15, 100}, {-5, 5, 50}, {15, 5, 25}}, "rotate");
    p = Make(0, false, 4, base);
    p->Rescale(2.0f, 0.5f);
    // Offsets from the centre are scaled: (-5, -10) becomes (-10, -5), which puts the first point
    // at (-5, 5).
    ExpectPoints(points(p), {{-5, 5, 100}, {15, 5, 50}, {15, 15, 25}}, "rescale");
    p = Make(0, false, 4, base);
    p->Shift(1.0f, -1.0f);
    ExpectPoints(points(p), {{1, -1, 100}, {11, -1, 50}, {11, 19, 25}}, "shift");
    // The computed positions have moved along with the points, without a separate call.
    EXPECT_EQ(p->GetPositions()[0].x, 1.0f);
    p = Make(0, false, 4, base);
    p->Reverse();
    ExpectPoints(points(p), {{10, 20, 25}, {10, 0, 50}, {0, 0, 100}}, "reverse");
    // An even count has no middle point that stays in place, unlike the three points above.
    p = Make(0, false, 4, {{0, 0, 1}, {1, 0, 2}, {2, 0, 3}, {3, 0, 4}});
    p->Reverse();
    ExpectPoints(points(p), {{3, 0, 4}, {2, 0, 3}, {1, 0, 2}, {0, 0, 1}}, "reverse of four");
    // An empty path's centre is (0, 0); its transforms do nothing.
    p = Make(0, false, 4, {});
    p->Rotate(45.0f);
    p->Reverse();
    EXPECT_EQ(p->GetNumber(), 0);
}

// A path's index is its id. Deleting leaves a hole that Path_Add does not fill, so an old id does
// not come to mean a new path.
TEST_F(PathTest, TheTable)
{
    for (int32_t i = 0; i < 4; ++i)
        EXPECT_EQ(Path_Add(), i);
    EXPECT_STREQ(Path_GetName(1), "__newpath1");
    Path_Get(1)->AddPoint(5, 5, 100);

    EXPECT_FALSE(Path_Assign(3, 3));
    ASSERT_EQ(s_reports.size(), 1u);
    EXPECT_EQ(s_reports[0], "ERROR: Can not assign a path to itself!");
    EXPECT_FALSE(Path_Assign(9, 1));
    EXPECT_FALSE(Path_Assign(0, 9));
    EXPECT_TRUE(Path_Assign(3, 1));
    EXPECT_EQ(Path_Get(3)->GetNumber(), 1);
    // Assigning copies the contents but not the name, so names stay tied to their slots.
    EXPECT_STREQ(Path_GetName(3), "__newpath3");

    EXPECT_TRUE(Path_Delete(2));
    EXPECT_FALSE(Path_Delete(2));
    EXPECT_FALSE(Path_Exists(2));
    EXPECT_STREQ(Path_GetName(2), "<undefined>");
    EXPECT_STREQ(Path_GetName(-1), "<undefined>");
    EXPECT_EQ(Path_Count(), 4);
    EXPECT_EQ(Path_CountUsed(), 3);
    // Slot 2 is free, yet the new path goes to the end; the count includes the hole and the used
    // count does not.
    EXPECT_EQ(Path_Add(), 4);
    EXPECT_EQ(Path_FindByName("__newpath2"), -1);
    EXPECT_EQ(Path_FindByName("__newpath4"), 4);

    // An empty target slot receives a path; its (missing) name stays.
    EXPECT_TRUE(Path_Assign(2, 1));
    EXPECT_TRUE(Path_Exists(2));
    // Because the slot is in use again, the stored name is returned, and that is null and not
    // "<undefined>". Callers have to expect a null here.
    EXPECT_EQ(Path_GetName(2), nullptr);

    EXPECT_EQ(Path_Duplicate(1), 5);
    EXPECT_STREQ(Path_GetName(5), "__newpath5");
    EXPECT_EQ(Path_Get(5)->GetPoint(0).x, 5.0f);
    EXPECT_EQ(Path_Duplicate(-1), -1);
    // The duplicate took index 5, so 6 is the first index past the end.
    EXPECT_EQ(Path_Duplicate(6), -1);

    std::vector<int32_t> ids;
    Path_Delete(0);
    Path_ListIds(ids);
    // Index 2 is listed because the assignment filled it; the deleted 0 is left out.
    EXPECT_EQ(ids, (std::vector<int32_t>{1, 2, 3, 4, 5}));
}

// A path is drawn with about one vertex per 4 units of length, at evenly spaced fractions. The
// vertices are read back from the batch, so no picture is needed.
TEST_F(PathTest, DrawRecordsALineStrip)
{
    Draw_SetColour(0x123456);
    Draw_SetAlpha(0.5f);
    GR_SetDepth(7.0f);
    // Length 10: 2.5 rounds to 2, fractions 0 and 0.5.
    Make(0, false, 4, {{20, 30, 100}, {30, 30, 100}})->Draw(100, 50, false);
    int32_t count = 0;
    auto* v = static_cast<const VertexPositionColour*>(GR_GetLastVertices(&count));
    ASSERT_EQ(count, 2);
    EXPECT_EQ(GR_GetDeviceCounters().lastPrimitive, PRIMITIVE_LINESTRIP);
    EXPECT_EQ(GR_GetDeviceCounters().lastTexture, nullptr);
    // A draw that is not absolute moves the path so that its start lands on the given point: (20,
    // 30) goes to (100, 50), and the vertex 5 units along to x = 105.
    EXPECT_EQ(v[0].x, 100.0f);
    EXPECT_EQ(v[0].y, 50.0f);
    EXPECT_EQ(v[1].x, 105.0f);
    EXPECT_EQ(v[0].z, 7.0f);
    EXPECT_EQ(v[1].colour, 0x7F123456u);  // the draw alpha is held as a byte: 0.5 is 127

    // Absolute draws add (x, y); a closed path adds one vertex.
    Make(0, true, 4, {{20, 30, 100}, {25, 30, 100}})->Draw(0, 0, true);
    v = static_cast<const VertexPositionColour*>(GR_GetLastVertices(&count));
    ASSERT_EQ(count, 3);
    EXPECT_EQ(v[0].x, 20.0f);
    // There and back is 10 units, so 2 vertices plus 1 make 3, at fractions 0, 1/3 and 2/3. One
    // lies 3.33 units out and the other 1.67 units into the way back, so both have the same x.
    EXPECT_NEAR(v[1].x, 23.333333f, 1e-4);
    EXPECT_NEAR(v[2].x, 23.333333f, 1e-4);

    // Too short for a vertex: nothing is asked of the batch.
    const int32_t before = GR_GetDeviceCounters().verticesAllocated;
    // A length of 1 gives 0.25, which rounds to 0 vertices; the closed smooth path below has no
    // positions and so no length.
    Make(0, false, 4, {{0, 0, 100}, {1, 0, 100}})->Draw(0, 0, true);
    Make(1, true, 0, {{0, 0, 100}, {100, 0, 100}, {0, 100, 100}})->Draw(0, 0, true);
    EXPECT_EQ(GR_GetDeviceCounters().verticesAllocated, before);
    // Colour, alpha and depth are global draw state, so they are put back for the tests that
    // follow.
    Draw_SetAlpha(1.0f);
    Draw_SetColour(0xffffff);
    GR_SetDepth(0.0f);
}

}  // namespace
