// The cut region end to end on the OpenGL device: the scissor built-ins'
// top-left origin on the window and on a surface, and a struct from
// gpu_get_scissor that puts the earlier rectangle back exactly.
#include "QuiHooks.h"

#include "Files/Graphics/GlFixture.h"
#include "Files/Graphics/Graphics_Surface.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Readback.h"
#include "Platform/MemoryManager.h"

#include <cstring>

namespace quitest {
namespace {

using R = gametest::GameTest;

constexpr int kSize = 32;
constexpr uint32_t kRed = 0xFF0000FFu, kBlack = 0xFF000000u;

// The device on an offscreen window, driven by hand inside a Qui test.
struct GlHost : OffscreenGl {
    void TestBody() override {}
};

// Fills the whole target, in clip space.
RValue& FillTarget(CInstance*, CInstance*, RValue& result, int, RValue**)
{
    auto* v = static_cast<VertexPositionColour*>(VertexBuilder_Alloc(PRIMITIVE_TRIANGLESTRIP, nullptr, 16, 4));
    v[0] = {-1, -1, 0.5f, kRed};
    v[1] = {-1, 1, 0.5f, kRed};
    v[2] = {1, -1, 0.5f, kRed};
    v[3] = {1, 1, 0.5f, kRed};
    VertexBuilder_Flush();
    result = RValue::Undefined();
    return result;
}

uint32_t At(const void* rows, int x, int y)
{
    uint32_t p;
    std::memcpy(&p, static_cast<const uint8_t*>(rows) + (size_t(y) * kSize + x) * 4, 4);
    return p;
}

class QuiClipGl : public QuiTest {
protected:
    void SetUp() override
    {
        QuiTest::SetUp();
        gl.Open(kSize, true);
        root = Root();
        panel = Base();
        a = Base();
        g = Base();
        CallM(root, "addContent", {panel});
        CallM(panel, "addContent", {a});
        CallM(a, "addContent", {g});
        for (const RValue& e : {panel, a, g})
            Put(e, "is_visible_in_region", RValue::Bool(true));
        Put(panel, "x", R::R(8));
        Put(panel, "y", R::R(8));
        Put(panel, "width", R::R(16));
        Put(panel, "height", R::R(16));
        Put(panel, "draw_content_in_cutted_region", RValue::Bool(true));
        CallM(panel, "setStyle", {Style({})});  // its offset: zeros
        Put(g, "draw", qfl::MethodValue(FillTarget, g.obj));
    }
    void TearDown() override
    {
        GR_Surface_ResetState();
        gl.TearDown();
        QuiTest::TearDown();
    }
    // Inside the panel's box red, outside black, counted from the top left.
    static void ExpectSquare(const void* rows)
    {
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x) {
                const bool inside = x >= 8 && x < 24 && y >= 8 && y < 24;
                ASSERT_EQ(At(rows, x, y), inside ? kRed : kBlack) << x << "," << y;
            }
    }
    static std::vector<int> ScissorNow()
    {
        const RValue s = CallBuiltin("gpu_get_scissor", {});
        return {int(Num(Get(s, "x"))), int(Num(Get(s, "y"))), int(Num(Get(s, "w"))), int(Num(Get(s, "h")))};
    }

    GlHost gl;
    RValue root, panel, a, g;
};

TEST_F(QuiClipGl, OnTheWindow)
{
    CallBuiltin("gpu_set_scissor", {R::R(1), R::R(2), R::R(30), R::R(29)});
    const std::vector<int> before = ScissorNow();
    EXPECT_EQ(before, (std::vector<int>{1, 2, 30, 29}));
    CallBuiltin("gpu_set_scissor", {R::R(0), R::R(0), R::R(kSize), R::R(kSize)});
    GR_D3D_Clear(kBlack, 1.0f, 0, 1);
    CallM(panel, "render");
    EXPECT_EQ(ScissorNow(), (std::vector<int>{0, 0, kSize, kSize}));
    void* rows = DeviceTexture_ReadRect(g_FrameTexture, 0, 0, kSize, kSize);
    ASSERT_NE(rows, nullptr);
    ExpectSquare(rows);
    MEM_FREE(rows);

    // A kept struct puts the earlier rectangle back; one lacking a member
    // changes nothing.
    CallBuiltin("gpu_set_scissor", {Params({{"x", R::R(1)}, {"y", R::R(2)}, {"w", R::R(30)}, {"h", R::R(29)}})});
    const RValue kept = CallBuiltin("gpu_get_scissor", {});
    CallBuiltin("gpu_set_scissor", {R::R(5), R::R(6), R::R(7), R::R(8)});
    CallBuiltin("gpu_set_scissor", {kept});
    EXPECT_EQ(ScissorNow(), before);
    CallBuiltin("gpu_set_scissor", {Params({{"x", R::R(0)}, {"y", R::R(0)}, {"w", R::R(4)}})});
    EXPECT_EQ(ScissorNow(), before);
    EXPECT_TRUE(Reports().empty());
}

TEST_F(QuiClipGl, OnASurface)
{
    GR_Surface_SetDepthEnabled(false);
    const int32_t surface = GR_Surface_Create(kSize, kSize, -1, 6);
    ASSERT_TRUE(GR_Surface_SetTarget(0, surface, -1));
    Matrix44 identity;
    Matrix_BuildIdentity(&identity);
    GR_SetMatrices(&identity, &identity, &identity);
    CallBuiltin("gpu_set_scissor", {R::R(0), R::R(0), R::R(kSize), R::R(kSize)});
    GR_D3D_Clear(kBlack, 1.0f, 0, 1);
    CallM(panel, "render");
    ASSERT_TRUE(GR_Surface_ResetTarget());
    void* rows = DeviceTexture_ReadRect(GR_Surface_GetDeviceTexture(surface), 0, 0, kSize, kSize);
    ASSERT_NE(rows, nullptr);
    ExpectSquare(rows);
    MEM_FREE(rows);
    EXPECT_TRUE(Reports().empty());
}

}  // namespace
}  // namespace quitest
