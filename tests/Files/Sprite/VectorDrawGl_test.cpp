// SWF frames on OpenGL (offscreen SDL window, Mesa's llvmpipe): clip masks
// through the stencil buffer, nested masks, and the states a draw puts back.
#include <gtest/gtest.h>

#include <vector>

#include "Files/Draw/Draw_Frame.h"
#include "Files/Graphics/Draw_Gui.h"
#include "Files/Graphics/GlFixture.h"
#include "Files/Graphics_API/DirectX11/DirectX11_RenderState.h"
#include "Files/Graphics_API/DirectX11/DirectX11_StateBlock.h"
#include "Files/Sprite/Sprite_Lifecycle.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Files/Sprite/Sprite_TexturePage.h"
#include "Files/Sprite/Sprite_Vector.h"
#include "Files/Sprite/Sprite_VectorCache.h"
#include "VectorBlockWriter.h"

namespace {

// Draws one-frame SWF sprites into a 32 x 32 offscreen target and reads single pixels back to see
// where clip masks let objects through. Rect and Place describe the shapes and their depths in
// pixels, Load writes them to a block and loads it, then a test calls Clear, Draw and Pixel in
// that order. SetUp binds the frame texture together with a depth-stencil texture, and TearDown
// has to pop that binding before it frees the texture. The cache limit is global, so it is saved
// and put back.
constexpr int kSize = 32;
// Converts the pixel coordinates of the tests to shape units: the full 32 pixels are 640.
constexpr float kPx = 20.0f;  // twentieths a pixel

// A shape of one solid rectangle in pixels.
ShapeSpec Rect(float x0, float y0, float x1, float y1, uint32_t colour)
{
    ShapeSpec s;
    s.box[0] = x0 * kPx, s.box[1] = x1 * kPx, s.box[2] = y0 * kPx, s.box[3] = y1 * kPx;
    FillSpec f;
    f.colour = colour;
    s.fills = {f};
    // Square supplies the triangles and the other lists; only its points are replaced. They must
    // stay four and in the same order around the rectangle, since the triangles index them.
    SubshapeSpec r = Square(0, 0, 1);
    r.vertices = {x0 * kPx, y0 * kPx, x1 * kPx, y0 * kPx, x1 * kPx, y1 * kPx, x0 * kPx, y1 * kPx};
    s.subshapes = {r};
    return s;
}

// A clip above 0 makes the object a mask for the depths after its own up to and including clip; 0
// makes it an ordinary object.
PlacedSpec Place(int32_t entry, int32_t depth, int32_t clip)
{
    PlacedSpec p;
    p.entry = entry;
    p.depth = depth;
    p.clipDepth = clip;
    return p;
}

struct VectorDrawGl : OffscreenGl {
    CSprite* sprite = nullptr;
    int32_t savedLimit = 0;
    DeviceTexture* depth = nullptr;
    void SetUp() override
    {
        Open(kSize, true);
        // Masks need a stencil: the frame texture with a depth-stencil target.
        depth = DeviceTexture_Create(kSize, kSize, 0, DEVICE_CREATE_DEPTH, 8);
        ASSERT_TRUE(GR_PushRenderTarget());
        ASSERT_TRUE(GR_SetRenderTarget(0, g_FrameTexture, depth));
        Texture_FreeAll();
        Sprite_FreeTable();
        savedLimit = VectorSpriteCache_GetLimit();
        Sprite_SetCull(false);
        Draw_ApplySurfaceCamera(0, 0, kSize, kSize, 0);
        sprite = Sprite_Get(Sprite_AddEmpty("clip"));
    }
    void TearDown() override
    {
        // Queued vertices are drawn while their target is still bound; after the pop they would
        // land elsewhere.
        VertexBuilder_Flush();
        GR_PopRenderTarget();
        if (depth)
            DeviceTexture_Free(depth);
        Sprite_FreeTable();
        VectorSpriteCache_Reset();
        VectorSpriteCache_SetLimit(savedLimit);
        Sprite_ResetState();
        Texture_FreeAll();
        OffscreenGl::TearDown();
    }
    void Load(const std::vector<ShapeSpec>& shapes, const std::vector<PlacedSpec>& objects)
    {
        SWFSpec spec;
        spec.shapes = shapes;
        spec.box[1] = spec.box[3] = kSize * kPx;
        spec.frames = {objects};
        const VectorBlock b = WriteSWF(spec);
        ASSERT_TRUE(sprite->LoadSWF(b.data(), b.size(), 0, 0));
        sprite->kind = SPRITE_KIND_SWF_VECTOR;
    }
    // Black marks the pixels nothing has drawn on. Each draw needs a fresh clear, or colours left
    // by the one before could satisfy its checks.
    static void Clear() { GR_D3D_Clear(0xFF000000u, 1.0f, 0, 7); }
};

// Alpha is the top byte and red the lowest, so 0xFF0000FF is opaque red and 0xFFFF0000 opaque
// blue.
constexpr uint32_t kRed = 0xFF0000FFu, kGreen = 0xFF00FF00u, kBlue = 0xFFFF0000u, kWhite = 0xFFFFFFFFu,
                   kBlack = 0xFF000000u;

TEST_F(VectorDrawGl, ClipMasksShowTheirObjectsOnlyWhereTheyCover)
{
    // Depth 1 masks the left half up to depth 3: the top (2) and bottom (3)
    // halves show inside it only, the corner square (4) everywhere, and the
    // mask itself writes no colour.
    Load({Rect(0, 0, 16, 32, kRed), Rect(0, 0, 32, 16, kGreen), Rect(0, 16, 32, 32, kBlue),
          Rect(20, 20, 32, 32, kWhite)},
         {Place(0, 1, 3), Place(1, 2, 0), Place(2, 3, 0), Place(3, 4, 0)});
    // Limit 0 draws each shape directly, while 1 MB leaves room for cached renders; both paths
    // must give the same picture.
    for (int32_t limit : {0, 1 << 20}) {
        VectorSpriteCache_SetLimit(limit);
        Clear();
        sprite->Draw(0, 0, 0);
        ExpectNear(Pixel(4, 4), kGreen, "top inside the mask");
        ExpectNear(Pixel(4, 28), kBlue, "bottom inside the mask");
        ExpectNear(Pixel(24, 4), kBlack, "top outside: neither the object nor the mask");
        // Row 17 is inside the bottom half, which starts at 16, but above the white square, which
        // starts at 20, so only the mask can keep it black.
        ExpectNear(Pixel(24, 17), kBlack, "bottom outside");
        ExpectNear(Pixel(28, 28), kWhite, "after the mask ended");
    }
}

TEST_F(VectorDrawGl, NestedMasksShowWhereBothCover)
{
    // The first mask covers x below 16 for depths up to 5, the second y below 16 for depths up to
    // 4. The white square at depth 3 is under both, so only its top left 16 x 16 pixels may show.
    Load({Rect(0, 0, 16, 32, kRed), Rect(0, 0, 32, 16, kRed), Rect(0, 0, 32, 32, kWhite)},
         {Place(0, 1, 5), Place(1, 2, 4), Place(2, 3, 0)});
    // Taken before the draw and compared after it: masks change the stencil, colour write and
    // depth write states, and whatever is drawn next would inherit a value left behind.
    const uint32_t before[6] = {
        RenderStateManager::GetRenderState(RS_STENCILREF),   RenderStateManager::GetRenderState(RS_STENCILENABLE),
        RenderStateManager::GetRenderState(RS_STENCILFUNC),  RenderStateManager::GetRenderState(RS_STENCILPASS),
        RenderStateManager::GetRenderState(RS_COLORWRITEENABLE), RenderStateManager::GetRenderState(RS_ZWRITEENABLE)};
    const uint32_t u = RenderStateManager::GetSamplerState(0, SS_ADDRESSU);
    Clear();
    sprite->Draw(0, 0, 0);
    ExpectNear(Pixel(4, 4), kWhite, "inside both");
    ExpectNear(Pixel(24, 4), kBlack, "outside the first");
    ExpectNear(Pixel(4, 24), kBlack, "outside the second");
    const uint32_t after[6] = {
        RenderStateManager::GetRenderState(RS_STENCILREF),   RenderStateManager::GetRenderState(RS_STENCILENABLE),
        RenderStateManager::GetRenderState(RS_STENCILFUNC),  RenderStateManager::GetRenderState(RS_STENCILPASS),
        RenderStateManager::GetRenderState(RS_COLORWRITEENABLE), RenderStateManager::GetRenderState(RS_ZWRITEENABLE)};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(after[i], before[i]) << i;
    EXPECT_EQ(RenderStateManager::GetSamplerState(0, SS_ADDRESSU), u);
    // A draw after it is not clipped.
    sprite->vectorData->timeline->frames[0].objects[2].clipDepth = 0;
    // Edits the loaded timeline in place, turning both masks into plain red objects. The white
    // square is drawn last and now covers everything, including (24, 24), which was outside both
    // masks.
    sprite->vectorData->timeline->frames[0].objects[0].clipDepth = 0;
    sprite->vectorData->timeline->frames[0].objects[1].clipDepth = 0;
    Clear();
    sprite->Draw(0, 0, 0);
    ExpectNear(Pixel(24, 24), kWhite);
}

}  // namespace
