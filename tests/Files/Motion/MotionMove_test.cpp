// The motion built-ins of the calling instance: wrapping, random placement,
// paths, the reports for a self that is not an instance, and the sliding
// move with its side candidates.
#include "Files/Function/GameFixture.h"

#include "Files/Function/Function_GameCollision.h"
#include "Files/Motion/Motion_Functions.h"
#include "Files/Path/Path_Main.h"
#include "Platform/Platform_Random.h"

#include <cmath>

namespace {

// Runs the motion built-ins on placed instances, with the collision code answering whether a place
// is free. Call takes the instance as self, and nullptr plays a caller that is not an instance.
class MotionMoveTest : public GameFixture {
protected:
    void SetUp() override
    {
        GameFixture::SetUp();
        // The motion code asks about places through a query that can be set, so it has to be
        // connected before any built-in that tests for a free position runs.
        Motion_SetPlaceQuery(Collision_PlaceQuery);
    }
    void TearDown() override
    {
        Path_Free();
        GameFixture::TearDown();
    }
    using Builtin = void (*)(RValue&, CInstance*, CInstance*, int, RValue*);
    static RValue Call(Builtin f, CInstance* self, std::vector<RValue> args)
    {
        RValue result;
        f(result, self, nullptr, int(args.size()), args.data());
        return result;
    }
    // The array's items carry the instance id in the low 32 bits of v64; the mask drops what is
    // above them.
    static std::vector<int32_t> Ids(const RValue& array)
    {
        std::vector<int32_t> ids;
        for (int32_t k = 0; k < array.arr->length; ++k)
            ids.push_back(int32_t(array.arr->ItemAt(k)->v64 & 0xffffffff));
        return ids;
    }
};

TEST_F(MotionMoveTest, WrapInA640WideRoom)
{
    m_room.width = 640;
    // -1 + 640 = 639 and 641 - 640 = 1, but 640 itself stays: an instance wraps only once it is
    // past the edge, not on it.
    const float cases[][2] = {{-1, 639}, {641, 1}, {640, 640}, {320, 320}};
    CInstance* i = Place(m_a, 0, 50);
    for (const auto& c : cases) {
        i->SetPosition(c[0], 50);
        Call(F_MoveWrap, i, {Num(1), Num(0), Num(0)});
        EXPECT_EQ(i->i_x, c[1]) << c[0];
        EXPECT_EQ(i->i_y, 50);
    }
    // With margin 5 the lower limit is 480 + 5 = 485, which 500 exceeds. The instance then moves
    // back by the height and both margins, 480 + 2 * 5 = 490, and lands on 10.
    i->SetPosition(-10, 500);
    Call(F_MoveWrap, i, {Num(0), Num(1), Num(5)});
    EXPECT_EQ(i->i_x, -10) << "horizontal off";
    EXPECT_EQ(i->i_y, 500 - 480 - 10) << "past the height and margin";
}

TEST_F(MotionMoveTest, NotAnInstanceIsReported)
{
    // The arguments are ordinary ones, so the missing self is what each built-in reports. The
    // texts are compared whole, with the line break that only the first three have.
    const struct {
        Builtin f;
        std::vector<RValue> args;
        const char* text;
    } cases[] = {
        {F_MotionSet, {Num(0), Num(1)}, "motion_set() can only be called from an instance\n"},
        {F_MotionAdd, {Num(0), Num(1)}, "motion_add() can only be called from an instance\n"},
        {F_MoveRandom, {Num(0), Num(0)}, "move_random() can only be called from an instance\n"},
        {F_PathStart, {Num(0), Num(1), Num(0), Num(0)},
         "path_start :: function cannot be called from outside the scope of an instance"},
        {F_PathEnd, {}, "path_end :: function cannot be called from outside the scope of an instance"},
        {F_MoveAndCollide, {Num(1), Num(0), Num(-3)}, "Error:: move_and_collide::current self is not an instance"},
    };
    for (const auto& c : cases) {
        ClearReports();
        Call(c.f, nullptr, c.args);
        ASSERT_EQ(Reports().size(), 1u) << c.text;
        EXPECT_EQ(Reports()[0], c.text);
    }
    ClearReports();
    Call(F_MoveWrap, nullptr, {Num(1), Num(1), Num(0)});
    EXPECT_TRUE(Reports().empty()) << "move_wrap does nothing for a non-instance";
}

TEST_F(MotionMoveTest, MotionSetAndAdd)
{
    CInstance* i = Place(m_a, 0, 0);
    Call(F_MotionSet, i, {Num(90), Num(3)});
    EXPECT_EQ(i->i_direction, 90);
    EXPECT_EQ(i->i_speed, 3);
    // Two velocities of 3 in opposite directions cancel. The comparison allows a small rest
    // because the components come from rounded sines and cosines.
    Call(F_MotionAdd, i, {Num(270), Num(3)});
    EXPECT_NEAR(i->i_speed, 0, 1e-5);
}

TEST_F(MotionMoveTest, RandomPlacement)
{
    m_room.width = 320;
    m_room.height = 240;
    CInstance* i = Place(m_a, 5, 5);
    // Seeded so that the twenty draws are the same on each run.
    Random_SeedShort(7);
    for (int k = 0; k < 20; ++k) {
        Call(F_MoveRandom, i, {Num(32), Num(32)});
        EXPECT_EQ(std::fmod(i->i_x, 32.0f), 0) << i->i_x;
        EXPECT_EQ(std::fmod(i->i_y, 32.0f), 0) << i->i_y;
        // The box is 8 wide, so 320 - 8 = 312 is the last x that keeps it in the room; with a snap
        // of 32 the largest fitting position is 288.
        EXPECT_LE(i->i_x, 320 - 8);
    }
    // A room no larger than the box: the range is empty, the low bound wins.
    m_room.width = m_room.height = 8;
    Call(F_MoveRandom, i, {Num(0), Num(0)});
    EXPECT_EQ(i->i_x, 0);
    EXPECT_EQ(i->i_y, 0);
    // Nowhere free: it stays where it was.
    m_room.width = 320;
    m_room.height = 240;
    i->SetPosition(3, 4);
    CInstance* wall = Place(m_b, 0, 0);
    // Solid and at scale 100, the wall covers the whole room, so each position drawn is taken. The
    // refresh has to follow the changes, as the collision data would otherwise still describe the
    // small box.
    wall->m_Instflags |= INSTANCE_FLAG_SOLID;
    wall->SetImageXScale(100);
    wall->SetImageYScale(100);
    Collision_RefreshInstance(wall);
    Call(F_MoveRandom, i, {Num(32), Num(32)});
    EXPECT_EQ(i->i_x, 3);
    EXPECT_EQ(i->i_y, 4);
}

TEST_F(MotionMoveTest, PathStartChecksTheReference)
{
    // With no paths at all, index 3 cannot refer to one. The reference is looked up before the
    // path starts, and the test looks only for part of the message.
    Path_Free();
    CInstance* i = Place(m_a, 0, 0);
    Call(F_PathStart, i, {Num(3), Num(1), Num(0), Num(1)});
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_NE(Reports()[0].find("invalid reference"), std::string::npos) << Reports()[0];
    const int32_t p = Path_Add();
    Path_Get(p)->AddPoint(0, 0, 100);
    Path_Get(p)->AddPoint(100, 0, 100);
    ClearReports();
    Call(F_PathStart, i, {Num(p), Num(2), Num(0), Num(1)});
    EXPECT_TRUE(Reports().empty());
    // The instance's path state holds the index while a path is being followed, and -1 when there
    // is none.
    EXPECT_EQ(i->EnsurePathState()->i_pathindex, p);
    Call(F_PathEnd, i, {});
    EXPECT_EQ(i->EnsurePathState()->i_pathindex, -1);
}

TEST_F(MotionMoveTest, MoveAndCollideFreeAndStuck)
{
    CInstance* i = Place(m_a, 0, 0);
    // No m_b has been placed yet, so nothing is in the way: the full 10 are covered and the array
    // of hit instances is empty.
    RValue r = Call(F_MoveAndCollide, i, {Num(10), Num(0), Num(m_b->m_index)});
    ASSERT_EQ(r.Kind(), VALUE_ARRAY);
    EXPECT_EQ(r.arr->length, 0);
    EXPECT_EQ(i->i_x, 10);
    EXPECT_EQ(i->i_y, 0);

    // Limit 0 on x: x cannot change.
    RValue u = RValue::Undefined();
    Call(F_MoveAndCollide, i, {Num(10), Num(5), Num(m_b->m_index), u, u, u, Num(0), u});
    EXPECT_EQ(i->i_x, 10);
    EXPECT_GT(i->i_y, 0);

    // Nobody: the empty array, no move.
    i->SetPosition(0, 0);
    r = Call(F_MoveAndCollide, i, {Num(10), Num(0), Num(-4)});
    EXPECT_EQ(r.arr->length, 0);
    EXPECT_EQ(i->i_x, 0);

    // Inside a target from the start: that instance, no move.
    CInstance* b = Place(m_b, 2, 2);
    r = Call(F_MoveAndCollide, i, {Num(10), Num(0), Num(m_b->m_index)});
    EXPECT_EQ(Ids(r), std::vector<int32_t>{b->i_id});
    EXPECT_EQ(i->i_x, 0);
}

TEST_F(MotionMoveTest, MoveAndCollideSideOrder)
{
    // Straight ahead is blocked at the second step; which side is taken
    // shows the order: the first candidate turns towards -y.
    struct Case {
        // At y 0 both sides are alike and the first candidate, upwards, wins. At -6 the blocker
        // covers the upper side, so the second candidate is taken; at 6 the upper side is clear.
        float blockerY;
        bool upWins;
    } cases[] = {{0, true}, {-6, false}, {6, true}};
    for (const Case& c : cases) {
        CInstance* i = Place(m_a, 0, 0);
        // The moving box is 8 wide, so it meets x = 12.4 once its own x passes 4.4, part of the
        // way through the move of 10. Each case must therefore report the blocker.
        CInstance* b = Place(m_b, 12.4f, c.blockerY);
        RValue r = Call(F_MoveAndCollide, i, {Num(10), Num(0), Num(m_b->m_index)});
        EXPECT_EQ(Ids(r), std::vector<int32_t>{b->i_id}) << c.blockerY;
        EXPECT_EQ(i->i_y < 0, c.upWins) << c.blockerY << " y " << i->i_y << " x " << i->i_x;
        m_room.RemoveInstance(b);
        // Each case places a new pair, so the old ones are moved far away, and far from each
        // other, and their collision data refreshed. Left in place, they would block the next
        // case.
        b->i_x = 10000;
        Collision_RefreshInstance(b);
        i->i_x = 20000;
        Collision_RefreshInstance(i);
    }
}

}  // namespace
