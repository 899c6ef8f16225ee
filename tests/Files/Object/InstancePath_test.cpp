// Paths and the instances that follow them.
#include "Files/Object/Object_Class.h"
#include "Files/Object/Object_Instance.h"
#include "Files/Object/Object_Main.h"
#include "Files/Path/Path_Main.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// An open straight path through the points.
void SetPoints(CPath* path, const PathPoint* points, int32_t count)
{
    // Left open, the path has no segment from the last point back to the first, so its length is
    // just the sum of the given legs.
    path->SetClosed(false);
    for (int32_t i = 0; i < count; ++i)
        path->AddPoint(points[i].x, points[i].y, points[i].speed);
}

// A walker at (0, 0) and a straight path 100 long, so path speeds read as percentages: speed 25
// covers a quarter of the path per step.
class InstancePathTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Object_FreeAll();
        Path_Free();
        Object_Add("obj_walker");
        // Along x from 0 to 100; the second half at double speed.
        PathPoint line[] = {{0.0f, 0.0f, 100.0f}, {100.0f, 0.0f, 100.0f}};
        m_path = Path_Add();
        SetPoints(Path_Get(m_path), line, 2);
        // The instance names object index 0, so obj_walker must already be in the freshly emptied
        // table.
        m_instance = new CInstance(0.0f, 0.0f, 100000, 0, true);
    }
    void TearDown() override
    {
        delete m_instance;
        Object_FreeAll();
        Path_Free();
    }

    int32_t m_path = -1;
    CInstance* m_instance = nullptr;
};

TEST(PathTest, LengthAndPositions)
{
    Path_Free();
    // Two legs of 10 with different point speeds, so position and speed can be checked at the same
    // fractions.
    PathPoint square[] = {{0, 0, 100}, {10, 0, 50}, {10, 10, 100}};
    int32_t index = Path_Add();
    CPath* path = Path_Get(index);
    EXPECT_STREQ(Path_GetName(index), "__newpath0");
    SetPoints(path, square, 3);
    EXPECT_EQ(path->GetLength(), 20.0f);
    struct Case {
        float fraction, x, y, speed;
    } cases[] = {{0.0f, 0, 0, 100}, {0.25f, 5, 0, 75}, {0.5f, 10, 0, 50}, {0.75f, 10, 5, 75},
                 {1.0f, 10, 10, 100}, {-1.0f, 0, 0, 100}, {2.0f, 10, 10, 100}};
    for (const Case& k : cases) {
        float x, y, speed;
        path->GetPosition(k.fraction, &x, &y, &speed);
        EXPECT_EQ(x, k.x) << k.fraction;
        EXPECT_EQ(y, k.y) << k.fraction;
        EXPECT_EQ(speed, k.speed) << k.fraction;
    }
    path->SetClosed(true);
    // Closing adds the diagonal from (10, 10) to (0, 0), the root of 200, and fraction 1 is then
    // the start again.
    EXPECT_FLOAT_EQ(path->GetLength(), 20.0f + 14.142136f);
    EXPECT_EQ(path->GetX(1.0f), 0.0f);

    // A smooth path starts and ends on its end points and is shorter than the corners.
    path->SetClosed(false);
    path->SetKind(1);
    EXPECT_EQ(path->GetX(0.0f), 0.0f);
    EXPECT_EQ(path->GetY(1.0f), 10.0f);
    EXPECT_LT(path->GetLength(), 20.0f);
    // The straight line between the ends is about 14.14, so no curve joining them can be shorter.
    EXPECT_GT(path->GetLength(), 14.0f);

    // Empty and one-point paths: no length.
    CPath* empty = Path_Get(Path_Add());
    EXPECT_EQ(empty->GetLength(), 0.0f);
    // x and y start at 1 so that the 0 found afterwards must have been written by the call.
    float x = 1, y = 1, speed = 0;
    empty->GetPosition(0.5f, &x, &y, &speed);
    EXPECT_EQ(x, 0.0f);
    EXPECT_EQ(speed, 100.0f);
    EXPECT_EQ(Path_Get(-1), nullptr);
    EXPECT_EQ(Path_Get(99), nullptr);
    Path_Free();
}

TEST_F(InstancePathTest, StartPathPlacesTheInstanceOrRefuses)
{
    // In relative mode the current position becomes the path's origin and progress starts at 0.
    m_instance->SetPosition(30.0f, 40.0f);
    m_instance->StartPath(m_path, 10.0f, 1.0f, 0.0f, true, 0);
    EXPECT_EQ(m_instance->pPath->i_pathindex, m_path);
    EXPECT_EQ(m_instance->pPath->i_pathxstart, 30.0f);
    EXPECT_EQ(m_instance->pPath->i_pathystart, 40.0f);
    EXPECT_EQ(m_instance->pPath->i_pathposition, 0.0f);

    // Absolute with a negative speed: placed at the end, going back.
    m_instance->StartPath(m_path, -10.0f, 1.0f, 0.0f, false, 0);
    EXPECT_EQ(m_instance->i_x, 100.0f);
    EXPECT_EQ(m_instance->pPath->i_pathposition, 1.0f);
    EXPECT_EQ(m_instance->pPath->i_pathxstart, 0.0f);

    // A negative scale and an unknown path index are both refused, leaving index -1, which means
    // no path.
    struct Case {
        int32_t path;
        float scale;
    } refused[] = {{m_path, -1.0f}, {42, 1.0f}};
    for (const Case& k : refused) {
        m_instance->StartPath(k.path, 10.0f, k.scale, 0.0f, true, 0);
        EXPECT_EQ(m_instance->pPath->i_pathindex, -1);
    }
    // A single point makes a path of length 0, which cannot be followed and is refused as well.
    int32_t dot = Path_Add();
    PathPoint one = {5, 5, 100};
    SetPoints(Path_Get(dot), &one, 1);
    m_instance->StartPath(dot, 10.0f, 1.0f, 0.0f, true, 0);
    EXPECT_EQ(m_instance->pPath->i_pathindex, -1);
    m_instance->StartPath(-1, 0, 0, 0, true, 0);  // path_end
    EXPECT_EQ(m_instance->pPath->i_pathindex, -1);
    EXPECT_FALSE(m_instance->AdvancePath());
}

TEST_F(InstancePathTest, AStepMovesAlongAndLeavesTheSpeedAtZero)
{
    // 25 of 100 is position 0.25, so x is 25. The step moves the instance itself and leaves no
    // speed behind in any of the speed fields.
    m_instance->StartPath(m_path, 25.0f, 1.0f, 0.0f, false, 0);
    EXPECT_FALSE(m_instance->AdvancePath());
    EXPECT_EQ(m_instance->i_x, 25.0f);
    EXPECT_EQ(m_instance->i_y, 0.0f);
    EXPECT_EQ(m_instance->i_speed, 0.0f);
    EXPECT_EQ(m_instance->i_hspeed, 0.0f);
    EXPECT_EQ(m_instance->i_vspeed, 0.0f);
    EXPECT_EQ(m_instance->i_direction, 0.0f);

    // Rotated by 90 degrees and scaled by 2, relative to (10, 10): up the screen.
    m_instance->SetPosition(10.0f, 10.0f);
    // Scaling makes the path 200 long on screen, so speed 50 still moves 50 pixels: y goes from 10
    // to -40.
    m_instance->StartPath(m_path, 50.0f, 2.0f, 90.0f, true, 0);
    m_instance->AdvancePath();
    EXPECT_NEAR(m_instance->i_x, 10.0f, 1e-4);
    EXPECT_NEAR(m_instance->i_y, -40.0f, 1e-4);
    EXPECT_EQ(m_instance->i_direction, 90.0f);
}

TEST_F(InstancePathTest, EndActions)
{
    // Each row is one end action at speed 60: the first step reaches 0.6, the second would reach
    // 1.2 and so hits the end, where AdvancePath returns true. Action 0 ends the path, 1 jumps to
    // its start, 2 begins again from where the instance stands, moving the origin to 100, and 3
    // turns the speed round. Action 7 ends it like 0.
    struct Case {
        int32_t action;
        float x;          // after the step that reaches the end
        float position;
        float speed;      // path speed after
        int32_t index;    // -2: the path still set
        float originX;
    } cases[] = {
        {0, 100.0f, 1.0f, 60.0f, -1, 0.0f},
        {1, 0.0f, 0.0f, 60.0f, -2, 0.0f},
        {2, 100.0f, 0.0f, 60.0f, -2, 100.0f},
        {3, 100.0f, 1.0f, -60.0f, -2, 0.0f},
        {7, 100.0f, 1.0f, 60.0f, -1, 0.0f},
    };
    for (const Case& k : cases) {
        // Undoes the move of the previous case, so every row starts from the same place.
        m_instance->SetPosition(0.0f, 0.0f);
        m_instance->StartPath(m_path, 60.0f, 1.0f, 0.0f, false, k.action);
        EXPECT_FALSE(m_instance->AdvancePath());
        EXPECT_TRUE(m_instance->AdvancePath()) << k.action;
        EXPECT_EQ(m_instance->i_x, k.x) << k.action;
        EXPECT_EQ(m_instance->pPath->i_pathposition, k.position) << k.action;
        EXPECT_EQ(m_instance->pPath->i_pathspeed, k.speed) << k.action;
        EXPECT_EQ(m_instance->pPath->i_pathindex, k.index == -2 ? m_path : -1) << k.action;
        EXPECT_EQ(m_instance->pPath->i_pathxstart, k.originX) << k.action;
    }
    // Reversing: the next step goes back from the end point.
    m_instance->SetPosition(0.0f, 0.0f);
    m_instance->StartPath(m_path, 60.0f, 1.0f, 0.0f, false, 3);
    m_instance->AdvancePath();
    m_instance->AdvancePath();
    EXPECT_FALSE(m_instance->AdvancePath());
    // From position 1 back by 0.6 is 0.4, so x is 40 and the direction points left.
    EXPECT_FLOAT_EQ(m_instance->i_x, 40.0f);
    EXPECT_EQ(m_instance->i_direction, 180.0f);
}

}  // namespace
