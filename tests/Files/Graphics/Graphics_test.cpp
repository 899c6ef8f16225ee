/*
 * Checks the matrix builders against points worked out by hand, then the renderer's stored
 * matrices and display values, the window caption and the sleep call. Points are row vectors: a
 * translation sits in elements 12 to 14, and in a product the left matrix acts first. The builders
 * write the identity for input they can't use, so those cases are compared byte for byte while
 * computed points get a tolerance. The stored state outlives a single test, so its fixture resets
 * it on both sides of each one.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <array>
#include <cstring>

#include "Files/Graphics/Graphics_Matrix.h"
#include "Files/Graphics/Graphics_State.h"
#include "Platform/Platform_Timing.h"

namespace {

// Compares bytes, so a rounding error or a negative zero in any element counts as a difference. It
// suits the builders' fallback result, not a computed matrix that merely comes close.
bool IsIdentity(const Matrix44& m)
{
    Matrix44 id;
    Matrix_BuildIdentity(&id);
    return std::memcmp(&m, &id, sizeof m) == 0;
}

void ExpectPoint(const Vector3& p, float x, float y, float z)
{
    EXPECT_NEAR(p.x, x, 1e-4f);
    EXPECT_NEAR(p.y, y, 1e-4f);
    EXPECT_NEAR(p.z, z, 1e-4f);
}

TEST(GraphicsMatrix, LookAtPutsTheEyeAtTheOriginLookingDownZ)
{
    Matrix44 m;
    Matrix_BuildLookAt(&m, {0, 0, -5}, {0, 0, 0}, {0, 1, 0});
    ExpectPoint(Matrix_TransformPoint(m, {1, 2, 0}), 1, 2, 5);  // left-handed: x right, y up

    // An oblique view: the eye goes to the origin, the target onto +z at
    // its distance, and the up direction keeps a positive y.
    const Vector3 eye = {1, 2, 3}, target = {4, 6, 3}, up = {0, 0, 1};
    // The target is (3, 4, 0) away from the eye, so its distance is 5 and it must land on (0, 0,
    // 5).
    Matrix_BuildLookAt(&m, eye, target, up);
    ExpectPoint(Matrix_TransformPoint(m, eye), 0, 0, 0);
    ExpectPoint(Matrix_TransformPoint(m, target), 0, 0, 5);
    // One unit from the eye along the up vector. Up is perpendicular to the view direction here,
    // so the point lands exactly on +y.
    Vector3 above = Matrix_TransformPoint(m, {1, 2, 4});
    ExpectPoint(above, 0, 1, 0);
    // The rotation part is orthonormal.
    for (int a = 0; a < 3; ++a) {
        for (int b = 0; b < 3; ++b) {
            // Dot product of columns a and b of the upper 3 x 3 part: 1 for a column with itself,
            // 0 for two different ones.
            float dot = 0;
            for (int k = 0; k < 3; ++k)
                dot += m.m[k * 4 + a] * m.m[k * 4 + b];
            EXPECT_NEAR(dot, a == b ? 1.0f : 0.0f, 1e-5f);
        }
    }
    // Without a basis there is no view to build.
    Matrix_BuildLookAt(&m, {1, 1, 1}, {1, 1, 1}, {0, 1, 0});
    // Eye and target coincide, so there is no view direction; in the next case up is parallel to
    // it, so their cross product is zero.
    EXPECT_TRUE(IsIdentity(m));
    Matrix_BuildLookAt(&m, {0, 0, 0}, {0, 5, 0}, {0, 1, 0});
    EXPECT_TRUE(IsIdentity(m));
}

TEST(GraphicsMatrix, OrthoMapsTheBoxOntoClipSpace)
{
    Matrix44 m;
    Matrix_BuildOrtho(&m, 200, 100, 1, 101);
    // Width 200 puts the right edge at x = 100 and depth runs from 1 to 101, so z = 51 gives (51 -
    // 1) / 100 = 0.5.
    ExpectPoint(Matrix_TransformPoint(m, {100, 50, 1}), 1, 1, 0);
    ExpectPoint(Matrix_TransformPoint(m, {-100, -50, 101}), -1, -1, 1);
    ExpectPoint(Matrix_TransformPoint(m, {0, 0, 51}), 0, 0, 0.5f);

    struct Case {
        float w, h, n, f;
    };
    // No width, no height, and near equal to far: each would make a scale factor divide by zero.
    const Case degenerate[] = {{0, 100, 1, 10}, {200, 0, 1, 10}, {200, 100, 5, 5}};
    for (const Case& c : degenerate) {
        Matrix_BuildOrtho(&m, c.w, c.h, c.n, c.f);
        EXPECT_TRUE(IsIdentity(m)) << c.w << " " << c.h << " " << c.n << " " << c.f;
    }
}

TEST(GraphicsMatrix, ProjectionsRotationAndTheSafeProduct)
{
    Matrix44 m;
    Matrix_BuildOrtho(&m, 0, 10, 1, 100);
    EXPECT_TRUE(IsIdentity(m));
    // Near 0 is a valid orthographic box.
    Matrix_BuildOrtho(&m, 2, 2, 0, 10);
    ExpectPoint(Matrix_TransformPoint(m, {1, 1, 10}), 1, 1, 1);

    Matrix_BuildRotationZ(&m, 90);
    const float* a = m.m;
    // The row vector (1, 0, 0, 1) times m.
    EXPECT_NEAR(a[0] + a[12], 0.0f, 1e-6f);
    // A turn by +90 degrees takes +x to -y, which fixes the sign convention for angles.
    EXPECT_NEAR(a[1] + a[13], -1.0f, 1e-6f);
    EXPECT_NEAR(a[3] + a[15], 1.0f, 1e-6f);

    Matrix_BuildPerspective(&m, 2, 2, 1, 11);
    ExpectPoint(Matrix_TransformPoint(m, {1, 1, 1}), 1, 1, 0);   // near plane at depth 0
    // The box is 2 wide at depth 1 and so 22 wide at depth 11, which puts x = 11 on the edge. The
    // result is 1 only after the division by w, which equals z here.
    ExpectPoint(Matrix_TransformPoint(m, {11, 11, 11}), 1, 1, 1);
    EXPECT_EQ(m.m[15], 0.0f);
    Matrix_BuildPerspectiveFov(&m, 1.5707964f, 2.0f, 1, 11);
    // The field of view is a right angle, so the y scale is 1 / tan(45 degrees) = 1, and the
    // aspect of 2 halves it for x.
    EXPECT_NEAR(m.m[0], 0.5f, 1e-6f);
    EXPECT_NEAR(m.m[5], 1.0f, 1e-6f);
    // The same four numbers serve both builders: the first is an angle for one and a width for the
    // other, the second an aspect or a height.
    for (const auto& args : {std::array<float, 4>{0, 2, 1, 11}, {1, 0, 1, 11}, {1, 2, 5, 5}}) {
        Matrix_BuildPerspectiveFov(&m, args[0], args[1], args[2], args[3]);
        EXPECT_TRUE(IsIdentity(m));
        Matrix_BuildPerspective(&m, args[0], args[1], args[2], args[3]);
        EXPECT_TRUE(IsIdentity(m));
    }

    Matrix44 x, n, want;
    Matrix_BuildRotationZ(&x, 30);
    x.m[12] = 4;
    Matrix_BuildRotationZ(&n, 45);
    n.m[13] = -2;
    Matrix_Multiply(&want, x, n);
    // The destination is also the left operand. Writing elements before all of x had been read
    // would spoil later ones, so the result must match the product made in a separate matrix.
    EXPECT_EQ(Matrix_MultiplySafe(&x, x, n), &x);
    EXPECT_EQ(std::memcmp(&x, &want, sizeof want), 0);
}

TEST(GraphicsMatrix, MultiplyAppliesTheLeftMatrixFirst)
{
    Matrix44 scale, move, both;
    Matrix_BuildIdentity(&scale);
    scale.m[0] = 2;
    Matrix_BuildIdentity(&move);
    move.m[12] = 3;
    Matrix_Multiply(&both, scale, move);
    ExpectPoint(Matrix_TransformPoint(both, {1, 0, 0}), 5, 0, 0);  // (1 * 2) + 3
    Matrix_Multiply(&both, move, scale);
    ExpectPoint(Matrix_TransformPoint(both, {1, 0, 0}), 8, 0, 0);  // (1 + 3) * 2
    Matrix_Multiply(&scale, scale, scale);                          // aliasing
    EXPECT_EQ(scale.m[0], 4.0f);
}

struct GraphicsStateTest : testing::Test {
    void SetUp() override { GR_ResetState(); }
    void TearDown() override { GR_ResetState(); }
};

TEST_F(GraphicsStateTest, MatricesAndTheirProduct)
{
    EXPECT_TRUE(IsIdentity(GR_GetCombinedMatrix()));
    Matrix44 world, view, projection;
    Matrix_BuildIdentity(&world);
    world.m[12] = 10;  // move right by 10
    Matrix_BuildLookAt(&view, {0, 0, -5}, {0, 0, 0}, {0, 1, 0});
    // With this box the point (10, 10, 1) moves to x = 20, then to z = 6 in view space, and ends
    // at 20 / 20, 10 / 10 and (6 - 1) / 10.
    Matrix_BuildOrtho(&projection, 40, 20, 1, 11);
    EXPECT_TRUE(GR_SetMatrix(GR_MATRIX_PROJECTION, projection));
    EXPECT_TRUE(GR_SetMatrix(GR_MATRIX_VIEW, view));
    EXPECT_TRUE(GR_SetMatrix(GR_MATRIX_WORLD, world));
    // world * view * projection, whatever order they were set in.
    ExpectPoint(Matrix_TransformPoint(GR_GetCombinedMatrix(), {10, 10, 1}), 1, 1, 0.5f);
    EXPECT_EQ(std::memcmp(&GR_GetMatrix(GR_MATRIX_WORLD), &world, sizeof world), 0);

    // A copy, so that a refused index that still changed the stored product would show up in the
    // comparison.
    Matrix44 before = GR_GetCombinedMatrix();
    EXPECT_FALSE(GR_SetMatrix(3, projection));
    EXPECT_FALSE(GR_SetMatrix(-1, projection));
    EXPECT_EQ(std::memcmp(&GR_GetCombinedMatrix(), &before, sizeof before), 0);
    // Reading an unknown index yields the identity, whereas the pointer form returns null for one.
    EXPECT_TRUE(IsIdentity(GR_GetMatrix(7)));
}

TEST_F(GraphicsStateTest, WorldIdentityGivesViewAndViewProjection)
{
    Matrix44 view, projection, identity, vp;
    Matrix_BuildLookAt(&view, {3, 4, -5}, {3, 4, 0}, {0, 1, 0});
    Matrix_BuildOrtho(&projection, 40, -20, 1, 100);
    Matrix_BuildIdentity(&identity);
    GR_SetMatrices(nullptr, &view, &projection);
    // Setting the world alone must refresh both derived products. An identity factor adds no
    // rounding, so they can be compared by bytes.
    GR_SetMatrix(GR_MATRIX_WORLD, identity);
    Matrix_Multiply(&vp, view, projection);
    EXPECT_EQ(std::memcmp(&GR_GetMatrix(GR_MATRIX_WORLDVIEW), &view, sizeof view), 0);
    EXPECT_EQ(std::memcmp(&GR_GetMatrix(GR_MATRIX_WORLDVIEWPROJ), &vp, sizeof vp), 0);
    float out[16];
    GR_GetMatrix(GR_MATRIX_PROJECTION, out);
    EXPECT_EQ(std::memcmp(out, &projection, sizeof out), 0);
    EXPECT_EQ(GR_GetMatrixPtr(GR_MATRIX_VIEW)->m[12], view.m[12]);
    EXPECT_EQ(GR_GetMatrixPtr(5), nullptr);
    EXPECT_EQ(GR_PostInitHook(), 0);
}

TEST_F(GraphicsStateTest, DisplayValues)
{
    EXPECT_EQ(GR_GetRenderTargetVerticalSign(), 1.0f);
    GR_SetRenderTargetVerticalSign(-1.0f);
    EXPECT_EQ(GR_GetRenderTargetVerticalSign(), -1.0f);
    EXPECT_EQ(GR_GetDepth(), 0.0f);
    GR_SetDepth(-42.5f);
    EXPECT_EQ(GR_GetDepth(), -42.5f);
    EXPECT_FALSE(GR_GetProjectionRecord().orthographic);
    GR_SetProjectionRecord(true, 1.0f, 32000.0f);
    EXPECT_TRUE(GR_GetProjectionRecord().orthographic);
    EXPECT_EQ(GR_GetProjectionRecord().zFar, 32000.0f);
    GR_Display_BeforeModalDialog();
}

TEST(GraphicsWindow, CaptionIsAnOwnedCopy)
{
    EXPECT_STREQ(GR_Window_GetCaption(), "");
    char text[] = "My Game \xE2\x80\x94 1";
    GR_Window_SetCaption(text);
    // Changing the caller's buffer must not reach the stored caption.
    text[0] = 'X';
    EXPECT_STREQ(GR_Window_GetCaption(), "My Game \xE2\x80\x94 1");
    // Releasing the old text before copying the new would read freed memory here.
    GR_Window_SetCaption(GR_Window_GetCaption());  // set from its own copy
    EXPECT_STREQ(GR_Window_GetCaption(), "My Game \xE2\x80\x94 1");
    GR_Window_SetCaption(nullptr);
    EXPECT_STREQ(GR_Window_GetCaption(), "");
}

TEST(GraphicsTiming, SleepForSleeps)
{
    Timing_Init();
    auto start = std::chrono::steady_clock::now();
    Timing_SleepFor(3000, false);
    Timing_SleepFor(2000, true);
    Timing_SleepFor(-5, true);  // nothing to sleep
    auto us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
    // The two positive requests add up to 5000 microseconds; the lower bound allows some timer
    // slack, and the upper one is wide enough for a busy machine.
    EXPECT_GE(us, 4500);
    EXPECT_LT(us, 500000);
}

}  // namespace
