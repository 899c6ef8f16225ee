// Shapes, clears and the primitive list through the recording batch: the
// kind, texture and bytes of what each drawing reserves.
#include "DeviceFixture.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Files/Base/Base_Error.h"
#include "Files/Graphics/Draw_Shape.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Colour.h"
#include "Files/Graphics_API/DirectX11/DirectX11_DrawState.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Textures.h"
#include "Files/Sprite/Sprite_TexturePage.h"

namespace {

// The list is a function static because the error hook captures nothing and so has no test object
// to write to.
std::vector<std::string>& Reported()
{
    static std::vector<std::string> texts;
    return texts;
}

// Pins the state that the expected numbers rest on: 24 circle steps, an offset of 1 on both axes,
// opaque green and depth 5. The hook found at the start is kept and put back, so that errors in
// later tests go where they went before.
struct Shapes : NullDevice {
    ErrorHook hook = nullptr;
    void SetUp() override
    {
        NullDevice::SetUp();
        Reported().clear();
        hook = Error_SetHook([](const char* t) { Reported().emplace_back(t); });
        Draw_SetCirclePrecision(24);
        Graphics_API_SetPrimitiveOffsets(1.0f, 1.0f);
        Draw_SetColour(0x00FF00);
        Draw_SetAlpha(1.0f);
        GR_SetDepth(5.0f);
    }
    void TearDown() override
    {
        Error_SetHook(hook);
        Draw_SetColour(0xFFFFFF);
        Draw_SetAlpha(1.0f);
        GR_SetDepth(0.0f);
        NullDevice::TearDown();
    }
};

// What the last reservation holds, as (x, y, z, colour) per vertex.
struct V {
    float x, y, z;
    uint32_t colour;
};
// Sees just the newest reservation: a shape drawn in several pieces shows its last piece here. The
// vertices are copied out, so the result stays valid when later drawing reuses the batch memory.
std::vector<V> Last(int32_t* layout = nullptr)
{
    int32_t count = 0;
    const auto* bytes = static_cast<const uint8_t*>(GR_GetLastVertices(&count));
    const GRDeviceCounters c = GR_GetDeviceCounters();
    if (layout)
        *layout = c.lastLayout;
    std::vector<V> out;
    for (int32_t i = 0; i < count; ++i) {
        // The layout number is also the vertex size in bytes, which is why it serves as the step
        // through the buffer. The bytes are copied into a typed vertex rather than cast, so their
        // alignment does not matter.
        if (c.lastLayout == 16) {
            VertexPositionColour p;
            std::memcpy(&p, bytes + 16 * i, 16);
            out.push_back({p.x, p.y, p.z, p.colour});
        } else {
            VertexTextured t;
            std::memcpy(&t, bytes + 24 * i, 24);
            out.push_back({t.x, t.y, t.z, t.colour});
        }
    }
    return out;
}

TEST_F(Shapes, GeometryOfEachShape)
{
    struct Case {
        const char* what;
        void (*draw)();
        int32_t kind, layout, count;  // of the last reservation
        int32_t total;                // vertices of the whole drawing
    };
    // A filled circle takes 24 triangles, 72 vertices, and its outline 24 points and the first one
    // again. A rounded rectangle adds its four straight sides to the 24 steps: 28 triangles make
    // 84 vertices, and the outline has 29 points. The rectangle outline reserves nine vertices and
    // ends with four corner points; the arrow ends with the three of its head.
    const Case cases[] = {
        {"circle", [] { Draw_Circle(50, 50, 10, false); }, PRIMITIVE_TRIANGLELIST, 16, 72, 72},
        {"circle outline", [] { Draw_Circle(50, 50, 10, true); }, PRIMITIVE_LINESTRIP, 16, 25, 25},
        {"ellipse", [] { Draw_Ellipse(0, 0, 40, 20, false); }, PRIMITIVE_TRIANGLELIST, 16, 72, 72},
        {"roundrect", [] { Draw_RoundRect(0, 0, 100, 50, 10, 10, false); }, PRIMITIVE_TRIANGLELIST, 24, 84, 84},
        {"roundrect outline", [] { Draw_RoundRect(0, 0, 100, 50, 10, 10, true); }, PRIMITIVE_LINESTRIP, 24, 29, 29},
        {"rectangle", [] { Draw_Rectangle(0, 0, 10, 10, false); }, PRIMITIVE_TRIANGLELIST, 24, 6, 6},
        {"rectangle outline", [] { Draw_Rectangle(0, 0, 10, 10, true); }, PRIMITIVE_POINTLIST, 24, 4, 9},
        {"triangle", [] { Draw_Triangle(0, 0, 10, 0, 0, 10, false); }, PRIMITIVE_TRIANGLELIST, 24, 3, 3},
        {"triangle outline", [] { Draw_Triangle(0, 0, 10, 0, 0, 10, true); }, PRIMITIVE_LINESTRIP, 24, 4, 4},
        {"point", [] { Draw_Point(3, 4); }, PRIMITIVE_POINTLIST, 16, 1, 1},
        {"line", [] { Draw_Line(0, 0, 5, 5); }, PRIMITIVE_LINELIST, 16, 2, 2},
        {"wide line", [] { Draw_LineWidth(0, 0, 10, 0, 4); }, PRIMITIVE_TRIANGLELIST, 16, 6, 6},
        {"arrow", [] { Draw_Arrow(0, 0, 10, 0, 4); }, PRIMITIVE_TRIANGLELIST, 24, 3, 5},
        {"button", [] { Draw_Button(0, 0, 20, 20, true); }, PRIMITIVE_TRIANGLELIST, 24, 6, 12},
        {"zero-length wide line", [] { Draw_LineWidth(3, 3, 3, 3, 4); }, 0, 0, 0, 0},
        {"zero-length arrow", [] { Draw_Arrow(3, 3, 3, 3, 4); }, 0, 0, 0, 0},
        {"empty healthbar", [] { Draw_Healthbar(0, 0, 10, 10, 0, 0, 0, 0, 0, 0, false, true); }, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        // The counters run on through the whole table, so the vertices of one shape are the
        // difference between two readings.
        const GRDeviceCounters before = GR_GetDeviceCounters();
        c.draw();
        const GRDeviceCounters after = GR_GetDeviceCounters();
        EXPECT_EQ(after.verticesAllocated - before.verticesAllocated, c.total) << c.what;
        // After a shape that draws nothing, the last reservation is still that of the row before,
        // so there is nothing to compare.
        if (c.total == 0)
            continue;
        int32_t layout = 0;
        const std::vector<V> v = Last(&layout);
        EXPECT_EQ(after.lastPrimitive, c.kind) << c.what;
        EXPECT_EQ(after.lastTexture, nullptr) << c.what;
        EXPECT_EQ(layout, c.layout) << c.what;
        ASSERT_EQ(int32_t(v.size()), c.count) << c.what;
        for (const V& p : v)
            EXPECT_EQ(p.z, 5.0f) << c.what;
    }
}

TEST_F(Shapes, RectangleEdgesAndOffsets)
{
    // Vertices 0 and 2 are opposite corners, so these four numbers describe the whole rectangle.
    auto box = [] {
        const std::vector<V> v = Last();
        return std::vector<float>{v[0].x, v[0].y, v[2].x, v[2].y};
    };
    Draw_Rectangle(0, 0, 10, 10, false);
    // The far edge is 10, plus the offset of 1, plus a nudge of 0.01 that whole-numbered edges
    // get.
    EXPECT_EQ(box(), (std::vector<float>{0, 0, 11.01f, 11.01f}));
    // Only the far corner is offset, so reversed corners meet it inside.
    Draw_Rectangle(10, 10, 0, 0, false);
    // The given far corner (0, 0) moves to (1, 1) first, and then the corners are sorted. The
    // nudge follows the sorting, so it lands on the larger edge: 10 becomes 10.01 while 1 stays 1.
    const std::vector<float> reversed = box();
    Draw_Rectangle(1, 1, 9, 9, false);
    EXPECT_EQ(reversed, box());
    EXPECT_EQ(reversed, (std::vector<float>{1, 1, 10.01f, 10.01f}));
    Draw_Rectangle(0, 0, 10.5f, 10, false);  // a fractional edge is not nudged
    EXPECT_EQ(box(), (std::vector<float>{0, 0, 11.5f, 11.01f}));

    // With zero offsets the nudge is gone as well: the far edge is exactly 10, not 10.01.
    Graphics_API_SetPrimitiveOffsets(0.0f, 0.0f);
    Draw_Rectangle(0, 0, 10, 10, false);
    EXPECT_EQ(box(), (std::vector<float>{0, 0, 10, 10}));

    // Corner colours take the draw alpha; the outline ends in its corners.
    Draw_SetAlpha(0.5f);
    // The colours 1 to 4 make it visible which argument reaches which corner point. Alpha 0.5 is
    // 127.5 of 255 and is cut to 0x7F in the top byte.
    Draw_RectangleColour(0, 0, 4, 4, 1, 2, 3, 4, true);
    const std::vector<V> points = Last();
    ASSERT_EQ(points.size(), 4u);
    EXPECT_EQ((std::vector<uint32_t>{points[0].colour, points[1].colour, points[2].colour, points[3].colour}),
              (std::vector<uint32_t>{0x7F000001, 0x7F000002, 0x7F000003, 0x7F000004}));
    EXPECT_EQ(points[2].x, 4.0f);
}

TEST_F(Shapes, CirclesArrowsAndBars)
{
    // The centre moves with the offset, the radius does not; P0 is at angle 0.
    Draw_Circle(50, 50, 10, false);
    std::vector<V> v = Last();
    // Vertex 0 is the centre, 50 + 1 = 51. Vertex 1 lies one radius to its right, 51 + 10 = 61, at
    // the same height.
    EXPECT_EQ(v[0].x, 51.0f);
    EXPECT_EQ(v[1].x, 61.0f);
    EXPECT_EQ(v[1].y, 51.0f);
    EXPECT_EQ(v[0].colour, 0xFF00FF00u);
    Draw_Circle(50, 50, 10, true);
    v = Last();
    // Exact equality is meant: if the last point differed from the first even slightly, the
    // outline would not close.
    EXPECT_EQ(v.front().x, v.back().x);
    EXPECT_EQ(v.front().y, v.back().y);

    // A head larger than the line is as long as the line.
    Draw_Arrow(0, 0, 10, 0, 50);
    v = Last();
    // The head size of 50 is cut to the line length of 10, so the base of the head sits at the
    // start, 0 + 1, and the tip at 10 + 1. Half the width of the head is a third of its length, 10
    // / 3.
    EXPECT_FLOAT_EQ(v[0].x, 1.0f);
    EXPECT_FLOAT_EQ(v[1].x, 11.0f);
    EXPECT_FLOAT_EQ(v[0].y, 1.0f + 10.0f / 3.0f);

    // Radii beyond the rectangle make an ellipse filling it.
    Draw_RoundRect(0, 0, 40, 20, 500, 500, true);
    v = Last();
    // The outline starts at angle 0 on the right edge, which is 40 + 1 + 0.01.
    EXPECT_FLOAT_EQ(v[0].x, 41.01f);

    struct Bar {
        float amount;
        uint32_t want;
    };
    const uint32_t minC = 0x0000FF, maxC = 0x00FF00, mid = 0x808080;
    // 150 is limited to 100 and gets the full colour, and 50 falls exactly on the middle one. 25
    // lies halfway between the lowest and the middle, hence the merge by 0.5. The bar is 100 wide,
    // so its right edge is the amount plus 1.01: 26.01 for 25.
    for (const Bar& b : {Bar{150, maxC}, Bar{50, mid}, Bar{25, Colour_Merge(minC, mid, 0.5f)}}) {
        Draw_Healthbar(0, 0, 100, 10, b.amount, 0, minC, mid, maxC, 0, false, false);
        v = Last();
        EXPECT_EQ(v[0].colour, 0xFF000000u | b.want) << b.amount;
        EXPECT_FLOAT_EQ(v[1].x, std::min(b.amount, 100.0f) + 1.01f) << b.amount;
    }
    // From the bottom: the top edge comes down.
    Draw_Healthbar(0, 0, 10, 100, 25, 0, minC, mid, maxC, 3, false, false);
    // A quarter of 100 is filled, so the top edge is at 100 - 25 = 75. It is the near edge and
    // takes no offset.
    EXPECT_FLOAT_EQ(Last()[0].y, 75.0f);
}

TEST_F(Shapes, Clears)
{
    // A colour and a depth target of the viewport's size, so both clears show.
    DeviceTexture* target = DeviceTexture_Create(64, 64, 0, DEVICE_CREATE_TARGET, 6);
    DeviceTexture* depth = DeviceTexture_Create(64, 64, 0, DEVICE_CREATE_DEPTH, 7);
    ASSERT_TRUE(DeviceTexture_EnsureCreated(target) && DeviceTexture_EnsureCreated(depth));
    ASSERT_TRUE(GR_SetRenderTarget(0, target, depth));
    GR_D3D_SetViewport(0, 0, 64, 64);
    // Drops what the setup recorded, so that the counts below come from the two clears alone.
    Take();
    Draw_Clear(0xFF0000FFu);
    EXPECT_EQ(GR_GetDeviceCounters().lastClearColour, 0xFF0000FFu);
    Draw_ClearAlpha(0x123456, 0.5f);
    EXPECT_EQ(GR_GetDeviceCounters().lastClearColour, 0x7F123456u);
    std::vector<std::string> calls = ShimD3D11Null_TakeCalls();
    EXPECT_EQ(Count(calls, "ClearRenderTargetView"), 2);
    // The numbers are the clear flags, the depth and the stencil value. Flag 1 is depth and flag 2
    // is stencil, so 3 means that a plain clear resets both, to 1 and 0.
    EXPECT_EQ(Count(calls, "ClearDepthStencilView 3 1 0"), 2);

    // Just the depth switch is on: the colour target must stay untouched and the flags must be 1.
    // Taking the calls empties the record, so earlier clears are not counted again.
    Draw_ClearExt(false, 0, true, 1.0f, false, 0);
    calls = ShimD3D11Null_TakeCalls();
    EXPECT_EQ(Count(calls, "ClearRenderTargetView"), 0);
    EXPECT_EQ(Count(calls, "ClearDepthStencilView 1 1 0"), 1);
    Draw_ClearStencil(7);
    calls = ShimD3D11Null_TakeCalls();
    EXPECT_EQ(Count(calls, "ClearDepthStencilView 2 1 7"), 1);
    // The targets are unbound before their textures are freed, so the device state does not keep
    // pointing at them.
    GR_ResetRenderTargets();
    DeviceTexture_Free(target);
    DeviceTexture_Free(depth);
}

TEST_F(Shapes, PrimitiveList)
{
    // Room for 1001 vertices; the rest are dropped without a word.
    Draw_PrimitiveBegin(PRIMITIVE_POINTLIST, -1);
    // Indices 0 to 1001 are sent, one more than fits. Vertex 1000 is checked below to show that
    // the first 1001 are kept in order and the last is the one dropped.
    for (int i = 0; i < 1002; ++i)
        Draw_Vertex(float(i), 2);
    Draw_PrimitiveEnd();
    std::vector<V> v = Last();
    ASSERT_EQ(v.size(), 1001u);
    EXPECT_EQ(v[1000].x, 1000.0f);
    EXPECT_EQ(v[0].y, 2.0f);  // no offset
    EXPECT_EQ(v[0].z, 5.0f);
    EXPECT_TRUE(Reported().empty());

    // No page 5, and a forged address, are refused; so is a negative value.
    for (int64_t bad : {int64_t(5), int64_t(0x7FFF12345678), int64_t(-7)}) {
        // Emptied on every pass, since the comparison below also demands that the message appears
        // exactly once.
        Reported().clear();
        Draw_PrimitiveBegin(PRIMITIVE_TRIANGLELIST, bad);
        EXPECT_EQ(Reported(), (std::vector<std::string>{"Illegal texture supplied."})) << bad;
    }

    // Four vertices of a triangle list: all four reach the batch, which
    // ends there so the stray one pairs with nothing drawn after.
    VertexBuilder_Flush();
    Take();
    Draw_PrimitiveBegin(PRIMITIVE_TRIANGLELIST, -1);
    for (int i = 0; i < 4; ++i)
        Draw_VertexColour(float(i), 0, 0x0000FF, 0.5f);
    Draw_PrimitiveEnd();
    EXPECT_EQ(Last().size(), 4u);
    EXPECT_EQ(Last()[0].colour, 0x7F0000FFu);
    Draw_Triangle(0, 0, 1, 0, 0, 1, false);
    // Without this flush the triangle would still wait in the batch and be missing from the
    // recorded draws.
    VertexBuilder_Flush();
    std::vector<ShimNullDraw> draws = ShimD3D11Null_TakeDraws();
    ASSERT_EQ(draws.size(), 2u);
    // The two counts stay apart, 4 and 3; a batch left open would have shown one draw of 7.
    EXPECT_EQ(draws[0].count, 4u);
    EXPECT_EQ(draws[1].count, 3u);

    // The list stays: another end draws it again. Too few for a shape: nothing.
    const int32_t before = GR_GetDeviceCounters().verticesAllocated;
    Draw_PrimitiveEnd();
    EXPECT_EQ(GR_GetDeviceCounters().verticesAllocated - before, 4);
    Draw_PrimitiveBegin(PRIMITIVE_LINESTRIP, -1);
    Draw_Vertex(0, 0);
    Draw_PrimitiveEnd();
    Draw_PrimitiveBegin(9, -1);
    Draw_Vertex(0, 0);
    Draw_PrimitiveEnd();
    // Still 4, from the repeated list alone: one vertex is too few for a line strip, and kind 9
    // adds nothing.
    EXPECT_EQ(GR_GetDeviceCounters().verticesAllocated - before, 4);
}

TEST_F(Shapes, PrimitiveListOnAnEntry)
{
    std::vector<uint8_t> pixels(16 * 16 * 4, 0xFF);
    const int32_t page = Texture_CreateFromPixels(16, 16, pixels.data(), uint32_t(pixels.size()), 6, 0);
    ASSERT_GE(page, 0);
    // The braces zero the fields that are not set below.
    TexturePageEntry entry{};
    entry.x = 2;
    entry.y = 4;
    entry.cropWidth = 8;
    entry.cropHeight = 4;
    entry.texturePage = int16_t(page);
    // An entry's address is accepted as a texture only while it is registered, so this has to come
    // before the list begins.
    Texture_RegisterEntry(&entry);
    Draw_PrimitiveBegin(PRIMITIVE_TRIANGLESTRIP, reinterpret_cast<intptr_t>(&entry));
    Draw_VertexTexture(0, 0, 0.5f, 1.0f);
    Draw_VertexTexture(1, 0, 0, 0);
    Draw_VertexTextureColour(1, 1, 1, 1, 0x00FF00, 1.0f);
    Draw_PrimitiveEnd();
    EXPECT_TRUE(Reported().empty());
    EXPECT_EQ(GR_GetDeviceCounters().lastTexture, Texture_GetDeviceTexture(page));
    int32_t count = 0;
    // Points straight into the batch, so the vertices are checked before the flush further down.
    const auto* t = static_cast<const VertexTextured*>(GR_GetLastVertices(&count));
    ASSERT_EQ(count, 3);
    // Texture coordinates run from 0 to 1 over the entry and are mapped to the page. u 0.5 gives
    // (4 + 2) / 16 = 0.375, and v 1 gives (4 + 4) / 16 = 0.5.
    EXPECT_FLOAT_EQ(t[0].u, (8 * 0.5f + 2) / 16);
    EXPECT_FLOAT_EQ(t[0].v, (4 * 1.0f + 4) / 16);
    EXPECT_FLOAT_EQ(t[1].u, 2.0f / 16);
    EXPECT_EQ(t[2].colour, 0xFF00FF00u);
    // Draws the waiting vertices while the page's texture still exists; the page is unloaded at
    // the end.
    VertexBuilder_Flush();
    // The entry lives on the stack, so its address must leave the register before the function
    // returns.
    Texture_UnregisterEntry(&entry);
    // Once unregistered the same address is refused.
    Draw_PrimitiveBegin(PRIMITIVE_TRIANGLESTRIP, reinterpret_cast<intptr_t>(&entry));
    EXPECT_EQ(Reported(), (std::vector<std::string>{"Illegal texture supplied."}));
    Texture_Unload(page);
}

}  // namespace
