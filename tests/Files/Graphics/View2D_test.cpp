// The device layer's 2D helpers: the clamped depth, the orthographic room
// view and the message box under the window caption.
#include <gtest/gtest.h>

#include <cmath>

#include "Files/Graphics/Graphics_Matrix.h"
#include "Files/Graphics/Graphics_State.h"
#include "Files/Graphics_API/DirectX11/DirectX11_MessageBox.h"
#include "Files/Graphics_API/DirectX11/DirectX11_StateBlock.h"
#include "Shim/User/null/User_Null.h"

namespace {

TEST(View2D, SetDepthStoresTheClampedDepth)
{
    GR_SetClampedDepth(20000.0f);
    EXPECT_EQ(GR_GetDepth(), 16000.0f);
    GR_SetClampedDepth(-250.5f);
    EXPECT_EQ(GR_GetDepth(), -250.5f);
    GR_SetClampedDepth(std::nanf(""));
    EXPECT_EQ(GR_GetDepth(), 0.0f);
}

struct OrthoViewTest : testing::Test {
    void SetUp() override { GR_ResetState(); }
    void TearDown() override { GR_ResetState(); }

    static void ExpectClip(float x, float y, float z, float cx, float cy, float cz)
    {
        Vector3 p = Matrix_TransformPoint(GR_GetCombinedMatrix(), {x, y, z});
        EXPECT_NEAR(p.x, cx, 1e-5f) << x << "," << y << "," << z;
        EXPECT_NEAR(p.y, cy, 1e-5f) << x << "," << y << "," << z;
        EXPECT_NEAR(p.z, cz, 1e-5f) << x << "," << y << "," << z;
    }
};

TEST_F(OrthoViewTest, MapsTheAreaOntoClipSpace)
{
    GR_SetOrthoView(100.0f, 50.0f, 640.0f, 480.0f, 0.0f);
    // Depth: z = 0 lies 16000 in front of the eye, between near 1 and far 32000.
    const float z0 = 15999.0f / 31999.0f;
    ExpectClip(420.0f, 290.0f, 0.0f, 0.0f, 0.0f, z0);   // the view centre
    ExpectClip(100.0f, 50.0f, 0.0f, -1.0f, 1.0f, z0);   // top-left: room y runs down
    ExpectClip(740.0f, 530.0f, 0.0f, 1.0f, -1.0f, z0);  // bottom-right
    ExpectClip(420.0f, 290.0f, -15999.0f, 0.0f, 0.0f, 0.0f);  // the near plane
    ExpectClip(420.0f, 290.0f, 16000.0f, 0.0f, 0.0f, 1.0f);   // the far plane

    GRProjectionRecord record = GR_GetProjectionRecord();
    EXPECT_TRUE(record.orthographic);
    EXPECT_EQ(record.zNear, 1.0f);
    EXPECT_EQ(record.zFar, 32000.0f);

    // The two matrices are stored separately; the world stays as it was.
    Matrix44 view;
    Matrix_BuildLookAt(&view, {420.0f, 290.0f, -16000.0f}, {420.0f, 290.0f, 0.0f}, {0.0f, 1.0f, 0.0f});
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(GR_GetMatrix(GR_MATRIX_VIEW).m[i], view.m[i]) << i;
    Matrix44 projection;
    Matrix_BuildOrtho(&projection, 640.0f, -480.0f, 1.0f, 32000.0f);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(GR_GetMatrix(GR_MATRIX_PROJECTION).m[i], projection.m[i]) << i;
}

TEST_F(OrthoViewTest, AngleAndVerticalSign)
{
    // Turned by 90 degrees, the point right of the centre comes out at the top.
    GR_SetOrthoView(0.0f, 0.0f, 200.0f, 200.0f, 90.0f);
    ExpectClip(100.0f, 100.0f, 0.0f, 0.0f, 0.0f, 15999.0f / 31999.0f);
    ExpectClip(200.0f, 100.0f, 0.0f, 0.0f, 1.0f, 15999.0f / 31999.0f);
    ExpectClip(100.0f, 0.0f, 0.0f, -1.0f, 0.0f, 15999.0f / 31999.0f);

    // A target stored upside down flips the view back.
    GR_SetRenderTargetVerticalSign(-1.0f);
    GR_SetOrthoView(0.0f, 0.0f, 200.0f, 100.0f, 0.0f);
    ExpectClip(0.0f, 0.0f, 0.0f, -1.0f, -1.0f, 15999.0f / 31999.0f);
    ExpectClip(200.0f, 100.0f, 0.0f, 1.0f, 1.0f, 15999.0f / 31999.0f);
}

TEST(View2D, MessageBoxGoesToTheHeadlessBox)
{
    ShimUser_ForceBackend("null");
    ShimUser_TakeMessageBoxCalls();
    GR_Window_SetCaption("Caf\xC3\xA9 \xF0\x9F\x8E\xAE");

    EXPECT_EQ(GR_MessageBoxUTF8("h\xC3\xA9llo\nworld"), IDOK);
    ShimUser_SetMessageBoxAnswer(IDCANCEL);
    EXPECT_EQ(GR_MessageBoxUTF8(nullptr), IDCANCEL);
    ShimUser_SetMessageBoxAnswer(0);

    auto calls = ShimUser_TakeMessageBoxCalls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].text, u"h\u00E9llo\nworld");
    EXPECT_EQ(calls[0].caption, u"Caf\u00E9 \U0001F3AE");
    EXPECT_EQ(calls[0].type & MB_TOPMOST, MB_TOPMOST);
    EXPECT_EQ(calls[0].type & MB_TYPEMASK, MB_OK);
    EXPECT_EQ(calls[0].owner, nullptr);
    EXPECT_EQ(calls[1].text, u"");

    GR_Window_SetCaption(nullptr);
    ShimUser_ForceBackend(nullptr);
}

}  // namespace
