// Text elements and text blocks on the OpenGL device: alignment about the
// element's position, culling against the view's rectangle, stencil clipping of overflowing wrapped text to its
// frame with the stencil left clear, fitting text drawn unclipped, and
// state blocks that leave their marked states alone.
#include "Files/Draw/Draw_Text.h"
#include "Files/Draw/Draw_Layers.h"
#include "Files/Draw/Draw_TextElement.h"
#include "Files/Font/Font_Main.h"
#include "Files/Graphics/GlFixture.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Display.h"
#include "Files/Graphics_API/DirectX11/DirectX11_DrawState.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Textures.h"
#include "Files/Graphics_API/DirectX11/DirectX11_RenderState.h"
#include "Files/Graphics_API/DirectX11/DirectX11_View.h"
#include "Files/Room/Room_Element.h"
#include "Files/Sprite/Sprite_Main.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr int kSize = 64;
// As large as the target itself, for tests in which culling must not remove anything.
constexpr GRCullRect kWholeTarget{0, 0, kSize, kSize};

// Draws into the frame texture together with a depth-stencil target of its own, which the clipping
// tests need for their stencil. TearDown undoes the steps in reverse, so the target is released
// only once it is no longer bound.
struct TextElementGl : OffscreenGl {
    void SetUp() override
    {
        Open(kSize, true);
        Font_Init();
        // The frame with a depth-stencil target of its own.
        m_depth = DeviceTexture_Create(kSize, kSize, 0, DEVICE_CREATE_DEPTH, 8);
        ASSERT_NE(m_depth, nullptr);
        // Pushed before the new targets are set, so that the pop in TearDown brings back the
        // former ones.
        ASSERT_TRUE(GR_PushRenderTarget());
        ASSERT_TRUE(GR_SetRenderTarget(0, g_FrameTexture, m_depth));
        GR_D3D_SetViewport(0, 0, kSize, kSize);
        Matrix44 view, projection;
        const float h = kSize / 2.0f;
        // The camera looks at the middle of the target and the projection spans 64 units each way,
        // so one unit is one pixel and (0, 0) is a corner. The negative height makes y grow
        // downwards. At distance 16000, depth 0 lies well between the planes at 1 and 32000.
        Matrix_BuildLookAt(&view, {h, h, -16000}, {h, h, 0}, {0, 1, 0});
        Matrix_BuildOrtho(&projection, kSize, -kSize, 1.0f, 32000.0f);
        GR_SetMatrix(GR_MATRIX_VIEW, view);
        GR_SetMatrix(GR_MATRIX_PROJECTION, projection);
        Text_InitState();
        Draw_SetColour(0xFFFFFF);
        GR_D3D_Clear(0xFF000000u, 1.0f, 0, 7);
    }
    void TearDown() override
    {
        // Vertices still waiting belong to this target and must be drawn before it is taken away.
        VertexBuilder_Flush();
        GR_PopRenderTarget();
        DeviceTexture_Free(m_depth);
        Text_FreeDebugFont();
        Font_Reset();
        OffscreenGl::TearDown();
    }
    DeviceTexture* m_depth = nullptr;
    std::vector<uint8_t> Pixels()
    {
        // Text is gathered in the vertex builder, so without this flush the copy could miss what
        // was just drawn.
        VertexBuilder_Flush();
        std::vector<uint8_t> bytes(kSize * kSize * 4);
        EXPECT_EQ(GR_D3D_Device->ShimReadPixels(g_FrameTexture->d3d->texture, 0, 0, kSize, kSize, bytes.data(),
                                                kSize * 4),
                  S_OK);
        return bytes;
    }
    struct Box {
        // The limits start inside out, so the first lit pixel sets all four. With nothing lit,
        // maxX stays at -1 and lit at 0.
        int minX = kSize, minY = kSize, maxX = -1, maxY = -1, lit = 0;
    };
    Box LitBox()
    {
        std::vector<uint8_t> p = Pixels();
        Box b;
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x)
                if (p[size_t(y * kSize + x) * 4] > 64) {
                    b.minX = std::min(b.minX, x);
                    b.maxX = std::max(b.maxX, x);
                    b.minY = std::min(b.minY, y);
                    b.maxY = std::max(b.maxY, y);
                    ++b.lit;
                }
        return b;
    }
};

TEST_F(TextElementGl, AlignmentFourCentresTheTextOnItsPosition)
{
    CLayerTextElement e;
    e.text = "HH";
    e.x = 32;
    e.y = 32;
    e.origin = 4;
    Draw_TextElement(kWholeTarget, nullptr, &e);
    const Box b = LitBox();
    // Stops here when almost nothing was drawn, since the box would then say nothing about the
    // position.
    ASSERT_GT(b.lit, 10);
    // The box covers lit pixels rather than the measured line, so its middle is only compared
    // within a few pixels.
    EXPECT_NEAR((b.minX + b.maxX) / 2.0, 32, 2.0);
    EXPECT_NEAR((b.minY + b.maxY) / 2.0, 32, 3.0);
}

// The cull rectangles are smaller than the target, which shows what falls
// outside them too, so a text drawn there is seen.
TEST_F(TextElementGl, TextWhollyOutsideTheCullRectangleIsNotDrawn)
{
    // The text at 44 lies clear of a rectangle that ends at 16. With an origin of 36 it starts at
    // 44 - 36 = 8 and lies inside, so culling has to take the origin into account. At 12 it starts
    // inside and runs over the edge, which must still draw.
    const struct {
        const char* name;
        float x, y, xorigin, yorigin;
        GRCullRect cull;
        bool spriteCull;
        bool drawn;
    } rows[] = {
        {"outside", 44, 44, 0, 0, {0, 0, 16, 16}, true, false},
        {"outside, culling off", 44, 44, 0, 0, {0, 0, 16, 16}, false, true},
        {"inside a larger rectangle", 44, 44, 0, 0, kWholeTarget, true, true},
        {"across its edge", 12, 12, 0, 0, {0, 0, 16, 16}, true, true},
        // Placed outside, drawn inside through its origin.
        {"moved in by its origin", 44, 44, 36, 36, {0, 0, 16, 16}, true, true},
        {"left of it", 4, 4, 0, 0, {48, 0, 64, 64}, true, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The rows share one target, so each starts from black.
        GR_D3D_Clear(0xFF000000u, 1.0f, 0, 7);
        Sprite_SetCull(row.spriteCull);
        CLayerTextElement e;
        e.text = "HH";
        e.x = row.x;
        e.y = row.y;
        e.xorigin = row.xorigin;
        e.yorigin = row.yorigin;
        Draw_TextElement(row.cull, nullptr, &e);
        // The culling switch is global. It goes back on before the checks, so no row or later test
        // inherits the setting.
        Sprite_SetCull(true);
        const Box b = LitBox();
        if (row.drawn)
            EXPECT_GT(b.lit, 10);
        else
            EXPECT_EQ(b.lit, 0);
    }
}

TEST_F(TextElementGl, OverflowingWrappedTextIsClippedAndTheStencilEndsClear)
{
    // A full copy of the states, compared byte for byte after the draw to show that clipping puts
    // back each render state it changes.
    const RenderStateData before = g_RenderStates;
    // The counter keeps running across draws, so only its increase is meaningful.
    const int32_t clips = Draw_TextClipsDrawn();
    CLayerTextElement e;
    e.text = "WWWW WWWW WWWW WWWW WWWW WWWW";
    e.x = 10;
    e.y = 10;
    e.frameWidth = 20;
    e.frameHeight = 12;
    e.wrap = true;
    Draw_TextElement(kWholeTarget, nullptr, &e);
    EXPECT_EQ(Draw_TextClipsDrawn(), clips + 1);
    // No clip block may stay open once the element is drawn.
    EXPECT_EQ(Draw_TextClipBlockCount(), 0);
    EXPECT_EQ(std::memcmp(before.currentRender, g_RenderStates.currentRender, sizeof before.currentRender), 0);
    const Box b = LitBox();
    ASSERT_GT(b.lit, 10);
    EXPECT_GE(b.minX, 10);
    EXPECT_GE(b.minY, 10);
    // The frame runs from 10 to 30 across and from 10 to 22 down. The limits of 31 and 23 leave a
    // little room for rounding at the far edges.
    EXPECT_LE(b.maxX, 10 + 21);
    EXPECT_LE(b.maxY, 10 + 13);

    // Stencil 0 everywhere: a quad tested for equality with 0 covers all.
    RenderStateManager::SetRenderState(RS_STENCILENABLE, 1);
    RenderStateManager::SetRenderState(RS_STENCILFUNC, 3);
    RenderStateManager::SetRenderState(RS_STENCILREF, 0);
    RenderStateManager::SetRenderState(RS_STENCILPASS, 1);
    // Four corners of the whole target as a strip without a texture. Each vertex takes 16 bytes:
    // three floats and a colour whose low byte is red.
    auto* v = static_cast<VertexPositionColour*>(VertexBuilder_Alloc(PRIMITIVE_TRIANGLESTRIP, nullptr, 16, 4));
    v[0] = {0, 0, 0, 0xFF0000FFu};
    v[1] = {kSize, 0, 0, 0xFF0000FFu};
    v[2] = {0, kSize, 0, 0xFF0000FFu};
    v[3] = {kSize, kSize, 0, 0xFF0000FFu};
    std::vector<uint8_t> p = Pixels();
    int red = 0;
    // A pixel with a stencil value other than 0 would reject the quad and keep its old colour.
    // White text has a high green value and so does not count as red, which means only a full 64 *
    // 64 = 4096 proves the stencil clear.
    for (int i = 0; i < kSize * kSize; ++i)
        red += p[size_t(i) * 4] > 200 && p[size_t(i) * 4 + 1] < 50;
    EXPECT_EQ(red, kSize * kSize);
    RenderStateManager::SetRenderState(RS_STENCILENABLE, 0);
}

TEST_F(TextElementGl, TextWithinTwoUnitsOfItsFrameIsNotClipped)
{
    float w = 0, h = 0;
    // The frames below are derived from the measured size, so the test does not depend on the
    // font's metrics.
    Text_Measure("Hi", -1, 0, 0, 0, &w, &h);
    const int32_t clips = Draw_TextClipsDrawn();
    // Two units short in both directions is still within the tolerance.
    Draw_TextBlock("Hi", -1, 0xFFFFFF, 1, w - 2, h - 2, 0, true, 0, 0, 0, 0, nullptr, false);
    EXPECT_EQ(Draw_TextClipsDrawn(), clips);
    // Three units short in width alone is enough to clip, even though the height fits.
    Draw_TextBlock("Hi", -1, 0xFFFFFF, 1, w - 3, h, 0, true, 0, 0, 0, 0, nullptr, false);
    EXPECT_EQ(Draw_TextClipsDrawn(), clips + 1);
    // Without wrap nothing is clipped.
    Draw_TextBlock("Hi", -1, 0xFFFFFF, 1, 1, 1, 0, false, 0, 0, 0, 0, nullptr, false);
    // The count stays where it was even for a frame of 1 by 1.
    EXPECT_EQ(Draw_TextClipsDrawn(), clips + 1);
}

TEST_F(TextElementGl, AStateBlockLeavesItsMarkedStatesAlone)
{
    // The order must match that of the block's values, because entry i of one is paired with entry
    // i of the other.
    const int32_t states[9] = {RS_STENCILREF, RS_STENCILENABLE, RS_STENCILFUNC, RS_STENCILPASS, RS_COLORWRITEENABLE,
                               RS_ZWRITEENABLE, RS_ALPHATESTENABLE, RS_ALPHAREF, RS_ALPHAFUNC};
    for (int i = 0; i < 9; ++i)
        RenderStateManager::SetRenderState(states[i], 100 + i);
    DrawStateBlock b;
    // Odd entries carry the mark and even ones a new value: state 3 must keep 103, while state 4
    // goes from 104 to 4.
    for (int i = 0; i < 9; ++i)
        b.values[i] = i % 2 ? DRAW_STATE_UNCHANGED : uint32_t(i);
    Draw_ApplyStateBlock(b);
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(RenderStateManager::GetRenderState(states[i]), i % 2 ? uint32_t(100 + i) : uint32_t(i)) << i;
    // The numbers written above are no usable settings, so the states are reset for whatever draws
    // next.
    RenderStateManager::Init();
}

}  // namespace
