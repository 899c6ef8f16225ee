// The matrix, matrix-stack and light built-ins through the call layer:
// results, result arrays written in place, and the misuse reports. Headless.
#include "Files/Function/Function_TestSupport.h"

#include "Files/Graphics/Graphics_Functions.h"
#include "Files/Graphics/Graphics_GPUInternal.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Light.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Matrix.h"
#include "Files/Graphics_API/DirectX11/DirectX11_State.h"
#include "Files/Graphics_API/DirectX11/DirectX11_View.h"

#include <cmath>

namespace {

// Drives the built-ins by name through Call with script values and checks the returned value, the
// array written in place and the reports. Matrices, the matrix stack and lights live in state that
// outlasts a single test, so SetUp resets it and clears the reports last, and TearDown puts the
// lights back. R, M, Identity and Zeros build arguments; Reals and ExpectNear unpack and compare
// results. Expected vectors follow from two rules the tests rely on: a built matrix scales before
// it translates, and a product applies its first operand first.
class MatrixFunctions : public BuiltinTest {
protected:
    void SetUp() override
    {
        BuiltinTest::SetUp();
        // Registration is skipped when the name is already found, so the second and later tests in
        // one process do not register the functions again.
        if (Index("matrix_build") < 0)
            GPU_InitFunctions();
        GR_ResetState();
        // The stack is cleared through the call layer too, so this has to come before
        // ClearReports; a report raised during setup would otherwise count against the test.
        Call("matrix_stack_clear", {});
        ClearReports();
    }
    void TearDown() override
    {
        // The lights the tests defined, for the device tests after them.
        Light_ResetAll();
        Lights_ResetScriptState();
        BuiltinTest::TearDown();
    }
    static RValue R(double d) { return RValue::Real(d); }
    static RValue M(std::initializer_list<double> e)
    {
        std::vector<RValue> v;
        for (double d : e)
            v.push_back(RValue::Real(d));
        return A(v);
    }
    static RValue Identity() { return M({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}); }
    // With 16 elements this is the singular matrix; with other lengths it serves as an array of
    // the wrong size.
    static RValue Zeros(int n) { return A(std::vector<RValue>(size_t(n), RValue::Real(0))); }
    // A value that is not an array gives an empty vector, so a call that returned undefined shows
    // up in ExpectNear as a size mismatch instead of a bad dereference.
    static std::vector<double> Reals(const RValue& v)
    {
        std::vector<double> out;
        if (v.Kind() == VALUE_ARRAY && v.arr)
            for (int32_t i = 0; i < v.arr->Length(); ++i)
                out.push_back(v.arr->items[i].AsReal());
        return out;
    }
    static void ExpectNear(const std::vector<double>& got, const std::vector<double>& want, const char* what)
    {
        // The size check must come first because the loop indexes got by the length of want.
        // ASSERT leaves this helper alone, and the calling test carries on with its next line.
        ASSERT_EQ(got.size(), want.size()) << what;
        for (size_t i = 0; i < want.size(); ++i)
            EXPECT_NEAR(got[i], want[i], 1e-5) << what << " element " << i;
    }
};

TEST_F(MatrixFunctions, BuildersAndTransforms)
{
    // Angles are negated: 90 degrees about z takes x to -y.
    RValue m = Call("matrix_build", {R(0), R(0), R(0), R(0), R(0), R(90), R(1), R(1), R(1)});
    ExpectNear(Reals(Call("matrix_transform_vertex", {m, R(1), R(0), R(0)})), {0, -1, 0}, "rotation");

    RValue t = Call("matrix_build", {R(5), R(6), R(7), R(0), R(0), R(0), R(2), R(2), R(2)});
    // Scale comes before translation: 1 * 2 + 5 = 7, 1 * 2 + 6 = 8, 1 * 2 + 7 = 9. Without a w
    // argument the result has three elements.
    ExpectNear(Reals(Call("matrix_transform_vertex", {t, R(1), R(1), R(1)})), {7, 8, 9}, "3 components");
    // w scales the translation; undefined w reads 1.
    ExpectNear(Reals(Call("matrix_transform_vertex", {t, R(1), R(1), R(1), R(0)})), {2, 2, 2, 0}, "w 0");
    // Passing w at all, even as undefined, makes the result four elements long, with the w that
    // was used at the end.
    ExpectNear(Reals(Call("matrix_transform_vertex", {t, R(1), R(1), R(1), RValue::Undefined()})), {7, 8, 9, 1},
               "w undefined");
    RValue out = Zeros(4);
    // With w = 2 the translation counts twice: 2 + 5 * 2 = 12, 2 + 6 * 2 = 14, 2 + 7 * 2 = 16. The
    // answer goes into out, and the call itself returns undefined.
    RValue r = Call("matrix_transform_vertex", {t, R(1), R(1), R(1), R(2), out});
    EXPECT_EQ(r.Kind(), VALUE_UNDEFINED);
    ExpectNear(Reals(out), {12, 14, 16, 2}, "into array");
    // Too few or too many arguments: nothing at all.
    EXPECT_EQ(Call("matrix_transform_vertex", {t, R(1), R(1)}).Kind(), VALUE_UNDEFINED);
    EXPECT_EQ(Call("matrix_transform_vertex", {t, R(1), R(1), R(1), R(1), out, R(0)}).Kind(), VALUE_UNDEFINED);
    // Unlike the wrong counts in the misuse table, these two calls return undefined without a
    // report.
    EXPECT_TRUE(Reports().empty());

    // A multiply applies a first; with a result array it writes in place.
    RValue product = Zeros(16);
    Call("matrix_multiply", {m, t, product});
    // Rotation first takes (1, 0, 0) to (0, -1, 0), then scale and translation give (0 + 5, -2 +
    // 6, 0 + 7). The other order would give (6, -7, 7), so the operands cannot be swapped
    // unnoticed.
    ExpectNear(Reals(Call("matrix_transform_vertex", {product, R(1), R(0), R(0)})), {5, 4, 7}, "a then b");
    ExpectNear(Reals(Call("matrix_build_identity", {})), Reals(Identity()), "identity");

    // The singular matrix has no inverse and leaves the result alone.
    RValue untouched = Identity();
    // The result array starts as identity rather than zeros, so a partial or zero-filled write
    // would be visible.
    EXPECT_EQ(Call("matrix_inverse", {Zeros(16), untouched}).Kind(), VALUE_UNDEFINED);
    ExpectNear(Reals(untouched), Reals(Identity()), "untouched");
    RValue inverse = Call("matrix_inverse", {t});
    // Undoes the earlier example: (7 - 5) / 2, (8 - 6) / 2 and (9 - 7) / 2 are all 1.
    ExpectNear(Reals(Call("matrix_transform_vertex", {inverse, R(7), R(8), R(9)})), {1, 1, 1}, "inverse");
}

TEST_F(MatrixFunctions, MisuseReportsItsText)
{
    RValue m = Identity();
    // One misuse per row: the built-in, its arguments and the exact report text. The prefixes and
    // punctuation differ between functions and are compared as whole strings, so changing a
    // message means changing its row.
    struct Case {
        const char* name;
        std::vector<RValue> args;
        const char* report;
    } cases[] = {
        {"matrix_build", {R(0), R(0), R(0)}, "matrix_build::Illegal argument count expected 9 or 10 got 3"},
        {"matrix_build", {R(0), R(0), R(0), R(0), R(0), R(0), R(1), R(1), R(1), Zeros(3)},
         "matrix_build::Illegal result matrix, expecting an array with 16 elements"},
        {"matrix_build_lookat", {R(0)}, "matrix_build_lookat::Illegal argument count expected 9 or 10 got 1"},
        {"matrix_build_projection_ortho", {R(1), R(1)},
         "matrix_build_projection_ortho::Illegal argument count expected 4 or 5 got 2"},
        {"matrix_build_projection_perspective", {R(0), R(1), R(1), R(10)},
         "matrix_build_projection_perspective() - can't have width or height of zero"},
        {"matrix_build_projection_perspective_fov", {R(60), R(0), R(1), R(10)},
         "matrix_build_projection_perspective_fov() - can't have fov or aspect of zero"},
        {"matrix_build_projection_perspective_fov", {R(60), R(1), R(1), R(10), R(3)},
         "matrix_build_projection_perspective_fov::Illegal result matrix, expecting an array with 16 elements"},
        {"matrix_get", {R(0), m, R(0)}, "matrix_get::Illegal argument count expected 1 or 2 got 3"},
        {"matrix_get", {R(3)}, "Illegal matrix type"},
        {"matrix_set", {R(3), m}, "Illegal matrix type"},
        {"matrix_set", {R(0), R(1)}, "Illegal argument type, expecting matrix"},
        {"matrix_set", {R(0), Zeros(15)}, "Illegal matrix"},
        {"matrix_multiply", {m}, "Illegal argument count expected 2 or 3 got 1"},
        {"matrix_multiply", {m, R(1)}, "Illegal argument type expected array"},
        {"matrix_multiply", {m, Zeros(9)}, "Illegal matrix expected array with 16 elements"},
        {"matrix_multiply", {m, m, Zeros(4)}, "matrix_multiply::Illegal result matrix, expecting an array with 16 elements"},
        {"matrix_inverse", {}, "matrix_inverse: Illegal argument count expected 1 got 0"},
        {"matrix_inverse", {R(1)}, "matrix_inverse: Illegal argument type expected array"},
        {"matrix_inverse", {Zeros(4)}, "matrix_inverse: Illegal matrix expected array with 16 elements"},
        {"matrix_transform_vertex", {R(1), R(0), R(0), R(0)}, "Illegal argument type"},
        // Refused rather than read past its end.
        {"matrix_transform_vertex", {Zeros(3), R(0), R(0), R(0)}, "Illegal matrix expected array with 16 elements"},
        {"matrix_transform_vertex", {m, R(0), R(0), R(0), R(1), Zeros(3)},
         "matrix_transform_vertex::Illegal result matrix, expecting an array with 4 elements"},
        {"matrix_stack_push", {R(2)}, "matrix_stack_push() - argument must be matrix"},
        {"matrix_stack_push", {Zeros(2)}, "matrix_stack_push() - matrix not valid"},
        {"matrix_stack_set", {R(2)}, "matrix_stack_set() - expects matrix"},
        {"matrix_stack_set", {Zeros(2)}, "matrix_stack_set() - Illegal matrix"},
        {"draw_light_define_direction", {R(8), R(0), R(0), R(1), R(0)},
         "Light index out of range - must be between 0 and 7 (inclusive)"},
        {"draw_light_define_point", {R(-1), R(0), R(0), R(1), R(0), R(0)},
         "Light index out of range - must be between 0 and 7 (inclusive)"},
        {"draw_light_enable", {R(8), R(1)}, "Light index out of range - must be between 0 and 7 (inclusive)"},
        {"draw_light_get", {R(8)}, "draw_light_get() - light index out of range"},
        {"draw_light_get", {R(1), R(2)}, "draw_light_get() - wrong number of arguments - should take light index"},
    };
    for (Case& c : cases) {
        // Clearing per row makes the count below belong to this call alone.
        ClearReports();
        RValue r = Call(c.name, c.args);
        // Exactly one report is required, which also guards the index into Reports() on the next
        // line.
        ASSERT_EQ(Reports().size(), 1u) << c.name << " / " << c.report;
        EXPECT_EQ(Reports()[0], c.report);
        // A refused call must not hand back a matrix that a script could go on using.
        EXPECT_NE(r.Kind(), VALUE_ARRAY) << c.report;
    }
    // The refused matrix_stack_push and matrix_stack_set rows must not have left an entry behind.
    EXPECT_EQ(Call("matrix_stack_is_empty", {}).AsReal(), 1);
}

TEST_F(MatrixFunctions, StackHoldsFiftyAndMultipliesPushes)
{
    RValue translate = Call("matrix_build", {R(10), R(0), R(0), R(0), R(0), R(0), R(1), R(1), R(1)});
    RValue scale = Call("matrix_build", {R(0), R(0), R(0), R(0), R(0), R(0), R(3), R(3), R(3)});
    // Set gives the stack a known top without multiplying, so the push after it has exactly one
    // matrix to combine with.
    Call("matrix_stack_set", {translate});
    Call("matrix_stack_push", {scale});
    // The pushed matrix applies first, then the old top.
    ExpectNear(Reals(Call("matrix_transform_vertex", {Call("matrix_stack_top", {}), R(1), R(0), R(0)})),
               {13, 0, 0}, "scale then translate");
    EXPECT_EQ(Call("matrix_stack_is_empty", {}).AsReal(), 0);
    Call("matrix_stack_pop", {});
    // The old top returns unchanged, so a push stores its product in a new entry and does not
    // overwrite the one below.
    ExpectNear(Reals(Call("matrix_stack_top", {})), Reals(translate), "popped");
    // Popping an empty stack leaves identity.
    Call("matrix_stack_pop", {});
    Call("matrix_stack_pop", {});
    ExpectNear(Reals(Call("matrix_stack_top", {})), Reals(Identity()), "empty pop");

    // A push without arguments is accepted, and the identity on top stays identity however often
    // it is repeated.
    for (int i = 0; i < 50; ++i)
        Call("matrix_stack_push", {});
    EXPECT_TRUE(Reports().empty());
    // The 51st push uses scale on purpose: if it were accepted, the top would no longer read as
    // identity.
    Call("matrix_stack_push", {scale});
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_EQ(Reports()[0], "matrix_stack_push() - stack is full");
    ExpectNear(Reals(Call("matrix_stack_top", {})), Reals(Identity()), "full stack unchanged");
    // One clear empties the full stack, with no need for fifty pops.
    Call("matrix_stack_clear", {});
    EXPECT_EQ(Call("matrix_stack_is_empty", {}).AsReal(), 1);
}

TEST_F(MatrixFunctions, DeviceMatricesAndTheViewArea)
{
    RValue world = Call("matrix_build", {R(1), R(2), R(3), R(0), R(0), R(0), R(1), R(1), R(1)});
    // Matrix types run from 0 to 2, and 3 is refused in the misuse table. Type 2 is the world
    // matrix here, 0 the view and 1 the projection.
    Call("matrix_set", {R(2), world});
    ExpectNear(Reals(Call("matrix_get", {R(2)})), Reals(world), "world");
    RValue into = Zeros(16);
    // The same read with a result array fills the caller's array.
    Call("matrix_get", {R(2), into});
    ExpectNear(Reals(into), Reals(world), "world into array");

    // A new projection takes the view area from it and the current view.
    Call("matrix_set", {R(0), Identity()});
    Call("matrix_set", {R(1), Call("matrix_build_projection_ortho", {R(200), R(100), R(1), R(1000)})});
    // With an identity view the area is centred on the origin, so a 200 by 100 projection starts
    // at -200 / 2 = -100 and -100 / 2 = -50.
    const GRViewArea area = GR_GetViewArea();
    EXPECT_NEAR(area.width, 200, 1e-3);
    EXPECT_NEAR(area.height, 100, 1e-3);
    EXPECT_NEAR(area.x, -100, 1e-3);
    EXPECT_NEAR(area.y, -50, 1e-3);
    EXPECT_TRUE(Reports().empty());
}

TEST_F(MatrixFunctions, LightsReadBackWhatWasDefined)
{
    // The direction is normalised on definition: (0, 0, -5) has length 5 and becomes (0, 0, -1).
    Call("draw_light_define_direction", {R(2), R(0), R(0), R(-5), R(0x00336699)});
    Call("draw_light_enable", {R(2), R(1)});
    // The first element is the enabled flag and the second is 0 for a directional light. The
    // colour comes back with its top byte set to FF and must be exact: a 32-bit float would round
    // 0xFF336699 to 0xFF336700, far outside the tolerance.
    ExpectNear(Reals(Call("draw_light_get", {R(2)})), {1, 0, 0, 0, -1, 1, double(0xFF336699u)}, "directional");
    // The slot keeps a directional light's unit direction in its position field.
    EXPECT_NEAR(g_Lights.slots[2].position[2], -1, 1e-6);

    Call("draw_light_define_point", {R(3), R(10), R(20), R(30), R(40), R(0x000000FF)});
    // This light was defined but not enabled, so it reads 0 first; the 1 after it marks a point
    // light. Position and the value 40 come back as given, without normalising.
    ExpectNear(Reals(Call("draw_light_get", {R(3)})), {0, 1, 10, 20, 30, 40, double(0xFF0000FFu)}, "point");

    // A zero direction stays zero rather than NaN.
    Call("draw_light_define_direction", {R(4), R(0), R(0), R(0), R(0)});
    for (double v : Reals(Call("draw_light_get", {R(4)})))
        EXPECT_FALSE(std::isnan(v));
    // Checks the stored slot as well, since the value read back could differ from what is kept.
    EXPECT_FALSE(std::isnan(g_Lights.slots[4].position[0]));

    Call("draw_light_define_ambient", {R(0x00102030)});
    // The ambient colour comes back as it was passed, without the FF top byte that the defined
    // lights gain.
    EXPECT_EQ(Call("draw_light_get_ambient", {}).AsReal(), double(0x00102030));
    // Both states are set and read, so a getter with a fixed answer would fail one of them.
    Call("draw_set_lighting", {R(1)});
    EXPECT_EQ(Call("draw_get_lighting", {}).AsReal(), 1);
    Call("draw_set_lighting", {R(0)});
    EXPECT_EQ(Call("draw_get_lighting", {}).AsReal(), 0);
    EXPECT_TRUE(Reports().empty());
}

}  // namespace
