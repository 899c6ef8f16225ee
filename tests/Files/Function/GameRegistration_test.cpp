// The game family's registration: names, counts and order, and a routine
// behind every entry.
#include "Function_TestSupport.h"

#include <iterator>

#include "Files/Graphics/Graphics_Frame.h"
#include "Files/Graphics_API/DirectX11/DirectX11_State.h"
#include "Files/Graphics_API/DirectX11/DirectX11_View.h"

namespace {

// Checks a family of one hundred built-in functions against a table of names and argument counts
// filled from an include file. The fixture registers the family only when its first name is not
// found, so the tests do not depend on which of them runs first. The order test takes that name's
// index as its base and compares entry by entry; the other test calls one function by name and
// checks its answers against the view frustum.
struct Row {
    const char* name;
    int32_t argc;
};
const Row kGolden[] = {
#include "Function_test_GameNames.inc"
};
static_assert(std::size(kGolden) == 100);

class GameRegistration : public BuiltinTest {
protected:
    void SetUp() override
    {
        BuiltinTest::SetUp();
        if (Index("move_random") < 0)
            Game_RegisterFunctions();
    }
};

TEST_F(GameRegistration, RegistersTheGoldenListInOrder)
{
    const int32_t start = Index("move_random");
    ASSERT_GE(start, 0);
    // Checked before the loop, so that start + i is a valid index for each of the 100 rows.
    ASSERT_GE(Code_FunctionBuiltinCount(), start + 100);
    for (int32_t i = 0; i < 100; ++i) {
        const BuiltinFunction* f = Code_FunctionGetBuiltin(start + i);
        // A wrong name stops the test, as the rows after it would be shifted too; a wrong count
        // marks only its own entry.
        ASSERT_STREQ(f->name, kGolden[i].name) << i;
        EXPECT_EQ(f->argc, kGolden[i].argc) << f->name;
        EXPECT_NE(f->routine, nullptr) << f->name;
        EXPECT_EQ(Index(f->name), start + i) << f->name << " registered once";
    }
    EXPECT_EQ(Index("rectangle_in_circle"), start + 99) << "the family's last";
    EXPECT_EQ(Code_FunctionGetBuiltin(Index("mp_grid_path"))->argc, 7);
    EXPECT_EQ(Code_FunctionGetBuiltin(Index("instance_create_depth"))->argc, -1);
    EXPECT_EQ(Code_FunctionGetBuiltin(Index("move_and_collide"))->argc, 5);
}

TEST_F(GameRegistration, SphereIsVisibleTestsTheViewFrustum)
{
    // Identity matrices: the view is the cube -1..1 on every axis.
    GR_ResetState();
    GR_MarkMatricesChanged();
    const RValue inside = Call("sphere_is_visible", {RValue::Real(0), RValue::Real(0), RValue::Real(0), RValue::Real(1)});
    // Center 3 and radius 2 reach from x = 1 to x = 5, so the sphere meets the plane x = 1 in one
    // point.
    const RValue touching =
        Call("sphere_is_visible", {RValue::Real(3), RValue::Real(0), RValue::Real(0), RValue::Real(2)});
    const RValue outside =
        Call("sphere_is_visible", {RValue::Real(1000), RValue::Real(0), RValue::Real(0), RValue::Real(1)});
    EXPECT_EQ(inside.kind, VALUE_BOOL);
    EXPECT_EQ(inside.real, 1.0);
    EXPECT_EQ(touching.real, 1.0) << "a sphere touching a plane from outside is visible";
    EXPECT_EQ(outside.real, 0.0);
    EXPECT_TRUE(Reports().empty());
}

}  // namespace
