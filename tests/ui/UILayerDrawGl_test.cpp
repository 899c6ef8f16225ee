// A UI layer drawn on the OpenGL device (offscreen SDL window, Mesa's
// llvmpipe): a sprite stretched over its box is drawn only inside the box
// of the clipContent panel above it.
#include "DataWriter.h"
#include "Files/Draw/Draw_Layers.h"
#include "Files/Graphics/GlFixture.h"
#include "Files/Graphics_API/DirectX11/DirectX11_DrawState.h"
#include "Files/Graphics_API/DirectX11/DirectX11_View.h"
#include "Files/Room/Room_Element.h"
#include "Files/Room/Room_Layer.h"
#include "Files/Room/Room_Main.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Files/Sprite/Sprite_TexturePage.h"
#include "ui/UILayer.h"
#include "ui/UILayer_Load.h"
#include "ui/UILayer_Records.h"

#include <algorithm>
#include <vector>

using namespace qf::uilayer;
using Node = DataWriter::UILRNode;

namespace {

// Side in pixels of the square target; view size, cull rectangle, layout rectangle and pixel
// buffer are all taken from it, so the test can read layout units as pixels.
constexpr int kSize = 64;

// SetUp opens a 64 x 64 target and makes a one-frame red sprite and a camera that maps one unit to
// one pixel. The test draws through the room's layers, and Lit reads the target back as the bounds
// and number of red pixels.
struct UILayerDrawGl : OffscreenGl {
    void SetUp() override
    {
        Open(kSize, true);
        LayerPools_Init();
        Texture_FreeAll();
        Sprite_FreeTable();
        // On a little-endian machine the lowest byte, 0xFF, comes first in memory; that is the
        // byte Lit looks at.
        std::vector<uint32_t> red(16 * 16, 0xFF0000FFu);
        const int32_t page = Texture_CreateFromPixels(16, 16, red.data(), 16 * 16 * 4, 6, 0);
        ASSERT_GE(page, 0);
        m_entry = {0, 0, 16, 16, 0, 0, 16, 16, 16, 16, 0};
        m_entry.texturePage = int16_t(page);
        m_entries[0] = &m_entry;
        m_sprite = Sprite_AddEmpty("spr_red");
        CSprite* s = Sprite_Get(m_sprite);
        s->width = s->height = 16;
        s->frameCount = 1;
        // The sprite is lent the fixture's own array, so TearDown has to take it back before the
        // sprite table is freed.
        s->frameEntries = m_entries;
        s->frameEntryCount = 1;

        Matrix44 view, projection;
        // Looking at (32, 32) with a 64 x 64 orthographic box shows 0 to 64 on both axes, and z 0
        // lies well between the planes at 1 and 32000.
        const float h = kSize / 2.0f;
        Matrix_BuildLookAt(&view, {h, h, -16000}, {h, h, 0}, {0, 1, 0});
        Matrix_BuildOrtho(&projection, kSize, -kSize, 1.0f, 32000.0f);
        GR_SetMatrix(GR_MATRIX_VIEW, view);
        GR_SetMatrix(GR_MATRIX_PROJECTION, projection);
        GR_D3D_Clear(0xFF000000u, 1.0f, 0, 7);
    }
    void TearDown() override
    {
        // The layers go first, while the room that holds their elements still exists.
        UILayer_FreeAll();
        UILayer_DeleteLoaded();
        Room_SetCurrentPointer(nullptr);
        delete m_room;
        CSprite* s = Sprite_Get(m_sprite);
        if (s)
            s->frameEntries = nullptr, s->frameEntryCount = 0;
        Sprite_FreeTable();
        Texture_FreeAll();
        VertexBuilder_Flush();
        OffscreenGl::TearDown();
    }
    struct Box {
        // Starts inside out, so the first lit pixel sets all four edges; with none lit it stays at
        // 64 and -1 and the edge checks fail.
        int minX = kSize, minY = kSize, maxX = -1, maxY = -1, lit = 0;
    };
    Box Lit()
    {
        // Vertices still queued would be missing from the pixels read below.
        VertexBuilder_Flush();
        std::vector<uint8_t> p(kSize * kSize * 4);
        EXPECT_EQ(GR_D3D_Device->ShimReadPixels(g_FrameTexture->d3d->texture, 0, 0, kSize, kSize, p.data(), kSize * 4),
                  S_OK);
        Box b;
        // Only the first byte of a pixel counts: 0 in the clear colour, 255 in the sprite.
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x)
                if (p[size_t(y * kSize + x) * 4] > 128) {
                    b.minX = std::min(b.minX, x), b.maxX = std::max(b.maxX, x);
                    b.minY = std::min(b.minY, y), b.maxY = std::max(b.maxY, y);
                    ++b.lit;
                }
        return b;
    }

    CRoom* m_room = nullptr;
    TexturePageEntry m_entry{};
    TexturePageEntry* m_entries[1] = {};
    int32_t m_sprite = -1;
    // A member, so the bytes outlive the load; it is replaced only after UILayer_DeleteLoaded has
    // run.
    std::vector<uint8_t> m_image;
};

TEST_F(UILayerDrawGl, AClipContentPanelClipsTheStretchedSpriteBelowIt)
{
    // The unclipped round is the control: it shows that the sprite really reaches beyond the outer
    // panel.
    for (bool clip : {true, false}) {
        SCOPED_TRACE(clip ? "clipped" : "unclipped");
        Node sprite;
        sprite.type = UILR_SPRITE;
        sprite.graphic.assetIndex = m_sprite;
        sprite.graphic.scaleX = sprite.graphic.scaleY = 1;
        sprite.graphic.colour = 0xFFFFFFFFu;
        // Stretching both ways makes the 16 x 16 sprite fill the 40 x 40 inner panel.
        sprite.graphic.flex.stretchWidth = sprite.graphic.flex.stretchHeight = 1;
        Node inner;
        inner.type = UILR_PANEL;
        inner.panel.width = inner.panel.height = {40, YGUnitPoint};
        inner.panel.positionType = YGPositionTypeAbsolute;
        inner.children = {sprite};
        Node outer;
        outer.type = UILR_PANEL;
        outer.panel.width = outer.panel.height = {20, YGUnitPoint};
        outer.panel.left = outer.panel.top = {10, YGUnitPoint};
        outer.panel.positionType = YGPositionTypeAbsolute;
        outer.panel.clipContent = clip;
        outer.children = {inner};
        Node layer;
        layer.type = UILR_LAYER;
        layer.name = "hud";
        layer.layer.kind = UILAYER_KIND_GUI;
        layer.layer.visible = 1;
        layer.children = {outer};

        DataWriter w;
        w.WriteUILR({layer});
        m_image = w.Finish();
        const uint8_t* body = nullptr;
        uint32_t length = 0;
        ASSERT_TRUE(DataWriter_FindChunk(m_image.data(), m_image.size(), "UILR", &body, &length));
        ASSERT_TRUE(UILayer_LoadUILRChunk(body, length, m_image.data(), m_image.size()));
        // The second round uses the same room again; TearDown deletes it once.
        if (!m_room) {
            m_room = new CRoom();
            Room_SetCurrentPointer(m_room);
        }
        UILayer_UpdateLayouts();
        UILayer_LayoutAllForTarget({0, 0, kSize, kSize}, 4);

        // Wipes the previous round's pixels, which Lit would count as well.
        GR_D3D_Clear(0xFF000000u, 1.0f, 0, 7);
        const GRCullRect cull{0, 0, kSize, kSize};
        Draw_Layers(cull, DRAW_PASS_GUI);
        const Box b = Lit();
        EXPECT_EQ(b.minX, 10);
        EXPECT_EQ(b.minY, 10);
        // Edges are inclusive: 10 + 20 - 1 = 29 when clipped, 10 + 40 - 1 = 49 when not. The lit
        // areas are 20 * 20 = 400 and 40 * 40 = 1600.
        EXPECT_EQ(b.maxX, clip ? 29 : 49);
        EXPECT_EQ(b.maxY, clip ? 29 : 49);
        EXPECT_EQ(b.lit, clip ? 400 : 1600);
        UILayer_FreeAll();
        UILayer_DeleteLoaded();
    }
}

}  // namespace
