// The linear and potential-field planners: directions, settings, steps,
// the path planners' restore and their failures.
#include "Files/Function/GameFixture.h"

#include "Files/Motion/Motion_Functions.h"
#include "Files/Motion/Motion_Plan.h"
#include "Files/Path/Path_Main.h"

namespace {

// Runs the linear and potential planners on placed instances, with one path ready in m_path for
// those that record their route.
class MotionPlanTest : public GameFixture {
protected:
    void SetUp() override
    {
        GameFixture::SetUp();
        Path_Free();
        m_path = Path_Add();
    }
    void TearDown() override
    {
        // The potential settings are shared by all callers, and two tests change them. They go
        // back to 30, 10, 3 and on-spot turning, which PotentialStepBlockedEverywhere counts on in
        // its first part.
        MotionPlan_SetPotentialSettings(30, 10, 3, true);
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
    // Places a blocker that the planners see when they look at solid instances only. The refresh
    // comes after the flag so that the collision data matches the instance.
    CInstance* Solid(float x, float y)
    {
        CInstance* b = Place(m_b, x, y);
        b->m_Instflags |= INSTANCE_FLAG_SOLID;
        Collision_RefreshInstance(b);
        return b;
    }
    int32_t m_path = -1;
};

TEST_F(MotionPlanTest, PointDirectionAndSettings)
{
    // Each row is a target x, a target y and the angle from (0, 0). Angles run counter-clockwise
    // while y grows downwards, so (0, 10) is 270 and (10, -10) is 45. Two equal points give 0.
    const float cases[][3] = {{0, 10, 270}, {0, -10, 90}, {0, 0, 0}, {10, 0, 0}, {-10, 0, 180}, {10, -10, 45}};
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(MotionPlan_PointDirection(0, 0, c[0], c[1]), c[2]) << c[0] << "," << c[1];

    // The three numbers are raised to at least 1, so 0 for each gives 1; the flag alone can really
    // become 0.
    Call(F_MpPotentialSettings, nullptr, {Num(0), Num(0), Num(0), Num(0)});
    const PotentialSettings& s = MotionPlan_GetPotentialSettings();
    EXPECT_EQ(s.maxRotation, 1);
    EXPECT_EQ(s.rotateStep, 1);
    EXPECT_EQ(s.ahead, 1);
    EXPECT_FALSE(s.onSpot);
}

TEST_F(MotionPlanTest, LinearStep)
{
    CInstance* i = Place(m_a, 0, 0);
    // The result says whether the goal has been reached: after 4 of 10 it has not.
    EXPECT_EQ(Call(F_MpLinearStep, i, {Num(10), Num(0), Num(4), Num(0)}).real, 0);
    EXPECT_EQ(i->i_x, 4);
    // Only 2 are left and the step is 4, so the instance is put exactly on the goal instead of
    // overshooting to 12.
    i->SetPosition(8, 0);
    EXPECT_EQ(Call(F_MpLinearStep, i, {Num(10), Num(0), Num(4), Num(0)}).real, 1);
    EXPECT_EQ(i->i_x, 10);
    EXPECT_EQ(Call(F_MpLinearStep, i, {Num(10), Num(0), Num(4), Num(0)}).real, 1) << "at the goal";

    // The goal within reach but occupied: 1, no move.
    i->SetPosition(0, 0);
    // At the goal the 8 wide box would span 10 to 18 and overlap the blocker at 13.
    Place(m_b, 13, 0);
    EXPECT_EQ(Call(F_MpLinearStepObject, i, {Num(10), Num(0), Num(20), Num(m_b->m_index)}).real, 1);
    EXPECT_EQ(i->i_x, 0);
    EXPECT_EQ(Call(F_MpLinearStep, nullptr, {Num(10), Num(0), Num(20), Num(0)}).real, 0) << "not an instance";
}

TEST_F(MotionPlanTest, LinearPathRestoresAndRecords)
{
    CInstance* i = Place(m_a, 0, 0);
    // A direction the route along x would not leave behind, so that the restored value can be told
    // from one set by the steps.
    i->SetDirection(33);
    EXPECT_EQ(Call(F_MpLinearPath, i, {Num(m_path), Num(10), Num(0), Num(4), Num(0)}).real, 1);
    const CPath* p = Path_Get(m_path);
    ASSERT_EQ(p->GetNumber(), 4);
    // The start, two full steps of 4, then the goal, since the last step has only 2 to go.
    const float xs[] = {0, 4, 8, 10};
    for (int n = 0; n < 4; ++n)
        EXPECT_EQ(p->GetPoint(n).x, xs[n]);
    EXPECT_EQ(i->i_x, 0);
    EXPECT_EQ(i->i_direction, 33);

    // Blocked at the first step: 0, only the start point, still restored.
    Solid(10, 0);
    EXPECT_EQ(Call(F_MpLinearPath, i, {Num(m_path), Num(20), Num(0), Num(4), Num(0)}).real, 0);
    EXPECT_EQ(p->GetNumber(), 1);
    EXPECT_EQ(i->i_x, 0);
    EXPECT_EQ(i->i_direction, 33);

    // A missing path is reported; no result.
    RValue r = Call(F_MpPotentialPath, i, {Num(m_path + 1), Num(20), Num(0), Num(4), Num(2), Num(0)});
    EXPECT_EQ(r.kind, VALUE_UNSET);
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_EQ(Reports()[0], "Trying to assign to a non-existing path.");
}

TEST_F(MotionPlanTest, PotentialStepAndPath)
{
    CInstance* i = Place(m_a, 0, 0);
    EXPECT_EQ(Call(F_MpPotentialStep, i, {Num(100), Num(0), Num(4), Num(0)}).real, 0);
    EXPECT_FLOAT_EQ(i->i_x, 4);
    EXPECT_NEAR(i->i_y, 0, 1e-5);

    // Factor below 1: 0, the path untouched.
    Path_Get(m_path)->AddPoint(5, 5, 100);
    EXPECT_EQ(Call(F_MpPotentialPath, i, {Num(m_path), Num(100), Num(0), Num(4), Num(0.5), Num(0)}).real, 0);
    EXPECT_EQ(Path_Get(m_path)->GetNumber(), 1);

    // Around a blocker and back where it started.
    i->SetPosition(0, 0);
    i->SetDirection(0);
    // It lies across the straight line at y 0, so the instance has to steer round it.
    Solid(30, -2);
    EXPECT_EQ(Call(F_MpPotentialPath, i, {Num(m_path), Num(80), Num(0), Num(4), Num(3), Num(0)}).real, 1);
    const CPath* p = Path_Get(m_path);
    // The last point is the goal itself, not the nearest full step, while the instance is back at
    // its start with its old direction.
    EXPECT_EQ(p->GetPoint(p->GetNumber() - 1).x, 80);
    EXPECT_EQ(i->i_x, 0);
    EXPECT_EQ(i->i_direction, 0);
}

TEST_F(MotionPlanTest, PotentialStepBlockedEverywhere)
{
    // Boxed in on every side: no direction works, the on-spot turn is 30.
    CInstance* i = Place(m_a, 0, 0);
    // Eight blockers at a spacing of 8 touch the instance's 8 x 8 box without overlapping it, so
    // it stands free but cannot move a step in any direction.
    for (int dx = -1; dx <= 1; ++dx)
        for (int dy = -1; dy <= 1; ++dy)
            if (dx || dy)
                Solid(dx * 8.0f, dy * 8.0f);
    EXPECT_EQ(Call(F_MpPotentialStep, i, {Num(100), Num(0), Num(4), Num(0)}).real, 0);
    EXPECT_EQ(i->i_x, 0);
    // The goal direction is 0 and each deviation fails, so the instance turns on the spot by the
    // maximum rotation, 30 by default.
    EXPECT_EQ(i->i_direction, 30);

    // Open only behind: with rotate step 45 the deviations stop at 135, so
    // 180 is never tried and the instance only turns.
    Call(F_MpPotentialSettings, nullptr, {Num(180), Num(45), Num(1), Num(1)});
    i->SetDirection(0);
    // Moves only the blocker at (-8, 0) away, which leaves one opening, directly to the left. The
    // refresh makes the collision code see the gap.
    for (CInstance* b : m_instances)
        if (b != i && b->i_x < 0 && b->i_y == 0) {
            b->SetPosition(5000, 5000);
            Collision_RefreshInstance(b);
        }
    EXPECT_EQ(Call(F_MpPotentialStep, i, {Num(100), Num(0), Num(8), Num(0)}).real, 0);
    EXPECT_EQ(i->i_x, 0);
    EXPECT_EQ(i->i_direction, 180) << "turned by the maximum rotation";
    // The goal behind: direction 180 is the goal direction and works.
    i->SetDirection(0);
    // The same opening serves now: the step of 8 at 180 degrees ends at x = -8. The result is
    // still 0 because the goal at -100 has not been reached.
    EXPECT_EQ(Call(F_MpPotentialStep, i, {Num(-100), Num(0), Num(8), Num(0)}).real, 0);
    EXPECT_EQ(i->i_x, -8);
}

}  // namespace
