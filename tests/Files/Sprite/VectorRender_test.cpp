// Vector shape rendering on the recording device: the colour transform,
// the render cache's reuse band, variants and limits, oversized subshapes,
// and the placement of SWF copies by the sprite draw methods.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "Files/Base/Base_Console.h"
#include "Files/Graphics/DeviceFixture.h"
#include "Files/Draw/Draw_Frame.h"
#include "Files/Graphics/Draw_Gui.h"
#include "Files/Graphics_API/DirectX11/DirectX11_DrawState.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Matrix.h"
#include "Files/Graphics_API/DirectX11/DirectX11_RenderState.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Files/Sprite/Sprite_TexturePage.h"
#include "Files/Sprite/Sprite_Vector.h"
#include "Files/Sprite/Sprite_VectorCache.h"
#include "Platform/Platform_Timing.h"
#include "Shim/D3D11/D3D11_Null.h"
#include "VectorBlockWriter.h"

namespace {

// Renders small vector shapes on a null device and compares the returned triangle counts, the
// recorded vertices and the cache's entry and byte counts with values worked out by hand. Most
// tests call Load and then Render, which goes straight to VectorShape_Render; the last ones go
// through the sprite's DrawSWF, DrawTiled and DrawSVG. A cache limit of 0 forces the direct path,
// whose vertices Last can read. Console text with flag 0 collects in one static string, which
// SetUp clears because it outlives each test. The cache, frame counter and culling switch are
// global too, so the fixture resets them.
std::string& Output()
{
    static std::string o;
    return o;
}

// Colour multipliers are fixed point with 256 as one, in the order red, green, blue, alpha; the
// offsets use the same order and are added in steps of a colour channel.
constexpr int32_t kSame[4] = {256, 256, 256, 256};
constexpr int32_t kZero[4] = {0, 0, 0, 0};

struct VectorRender : NullDevice {
    CSprite* sprite = nullptr;
    Matrix44 identity;
    void SetUp() override
    {
        NullDevice::SetUp();
        Texture_FreeAll();
        Sprite_FreeTable();
        Matrix_BuildIdentity(&identity);
        sprite = Sprite_Get(Sprite_AddEmpty("vec"));
        VectorSpriteCache_Reset();
        Timing_SetCurrentFrame(0);
        Output().clear();
        Console_SetSink([](unsigned char flag, const char* text) {
            if (flag == 0)
                Output() += text;
        });
    }
    void TearDown() override
    {
        Console_SetSink(nullptr);
        Sprite_FreeTable();
        VectorSpriteCache_Reset();
        Timing_SetCurrentFrame(0);
        Texture_FreeAll();
        // Culling is a global switch that the tiling test turns off, so it goes back on for
        // whatever runs next.
        Sprite_SetCull(true);
        NullDevice::TearDown();
    }
    // An SVG sprite of one shape (subshapes given) with solid red fill 0.
    VectorShape* Load(const std::vector<SubshapeSpec>& subshapes, std::vector<FillSpec> fills = {FillSpec{}})
    {
        ShapeSpec s;
        s.box[1] = s.box[3] = 10;
        s.fills = fills;
        s.subshapes = subshapes;
        const VectorBlock b = WriteSVG({s}, {0}, 4);
        // The result points into the sprite's own vectorData, so a test that loads again has to
        // use the new pointer. It is null if nothing was loaded.
        EXPECT_TRUE(sprite->LoadSVG(b.data(), b.size(), 0, 0, 4));
        sprite->kind = SPRITE_KIND_SVG_VECTOR;
        return sprite->vectorData ? sprite->vectorData->shapes[0] : nullptr;
    }
    // Returns the number of triangles drawn: a square gives 2, and its fringe adds 2 for each of
    // its 4 edges, hence the 2 + 8 seen in the tests. w is the fringe width in shape units.
    int32_t Render(VectorShape* shape, float w, bool fringe, uint32_t colour = 0xFFFFFFFFu,
                   const int32_t* multipliers = kSame, const int32_t* offsets = kZero)
    {
        return VectorShape_Render(sprite, shape, identity, w, fringe, false, identity, colour, multipliers, offsets,
                                  nullptr, 0, 0);
    }
    // Copies the vertices of the latest reservation only. They are read as VertexPositionColour,
    // so this is no use after a textured draw, whose vertices have another layout.
    static std::vector<VertexPositionColour> Last()
    {
        int32_t count = 0;
        const auto* v = static_cast<const VertexPositionColour*>(GR_GetLastVertices(&count));
        return std::vector<VertexPositionColour>(v, v + count);
    }
};

TEST_F(VectorRender, CachedRendersAreReusedWithinTheirBand)
{
    VectorShape* shape = Load({Square(0, 0, 10)});
    ASSERT_NE(shape, nullptr);
    const int32_t before = VectorSpriteCache_EntryCount();
    struct Step {
        float w;
        bool fringe;
        int32_t entries;
    };
    // Width 1.2 is close enough to reuse the render made for 1.0, while 1.3 is not and adds a
    // second. Without the fringe a third is made, and then the width no longer matters: 5.0 reuses
    // the one made at 1.0.
    const Step steps[] = {{1.0f, true, 1}, {1.2f, true, 1}, {1.3f, true, 2}, {1.0f, false, 3}, {5.0f, false, 3}};
    for (const Step& s : steps) {
        EXPECT_EQ(Render(shape, s.w, s.fringe), s.fringe ? 2 + 8 : 2) << s.w;
        EXPECT_EQ(VectorSpriteCache_EntryCount() - before, s.entries) << s.w << (s.fringe ? " fringe" : "");
    }
    // A render is charged 16 bytes a vertex plus 72. With the fringe that is 30 vertices, or 552
    // bytes, twice; without it 6 vertices, or 168. The total is 1272.
    EXPECT_EQ(VectorSpriteCache_UsedBytes(), (30 * 16 + 72) * 2 + 6 * 16 + 72);
    // Another draw colour is another variant with entries of its own.
    Render(shape, 1.0f, true, 0xFF00FF00u);
    EXPECT_EQ(VectorSpriteCache_EntryCount() - before, 4);
    Render(shape, 1.0f, true, 0xFF00FF00u);
    EXPECT_EQ(VectorSpriteCache_EntryCount() - before, 4);
    // Freeing the sprite orphans its renders; pruning by age gives the
    // budget back.
    Sprite_Delete(sprite->id);
    EXPECT_EQ(VectorSpriteCache_EntryCount() - before, 4);
    ASSERT_NE(VectorSpriteCache_Oldest(), nullptr);
    EXPECT_EQ(VectorSpriteCache_Oldest()->key, nullptr);
    // The renders were last used at frame 0, so this is the first frame at which they are old
    // enough to go.
    Timing_SetCurrentFrame(VectorSpriteCache_GetPruneAge());
    VectorSpriteCache_Update();
    EXPECT_EQ(VectorSpriteCache_EntryCount(), before);
    EXPECT_EQ(VectorSpriteCache_UsedBytes(), 0);
}

TEST_F(VectorRender, ColourTransformOnTheDirectPath)
{
    // With no room for renders each call writes its vertices directly, which lets Last read the
    // transformed colours.
    VectorSpriteCache_SetLimit(0);
    VectorShape* shape = Load({Square(0, 0, 10)});
    struct Case {
        const char* what;
        uint32_t colour;
        int32_t multipliers[4];
        int32_t offsets[4];
        uint32_t expect;
    };
    // Each channel is scaled, offset and then held to 0..255. Red 255 - 100 is 155, or 0x9B; green
    // 0 + 300 stops at 255; a red multiplier of 0 is made up again by +300. The draw alpha 0x7F
    // scales the opaque fill to 0x7F.
    const Case cases[] = {
        {"white and 256 leave the colour", 0xFFFFFFFFu, {256, 256, 256, 256}, {0, 0, 0, 0}, 0xFF0000FFu},
        {"+300 on red clamps it", 0xFFFFFFFFu, {0, 256, 256, 256}, {300, 0, 0, 0}, 0xFF0000FFu},
        {"+300 on green", 0xFFFFFFFFu, {256, 256, 256, 256}, {0, 300, 0, 0}, 0xFF00FFFFu},
        {"alpha multiplier 0", 0xFFFFFFFFu, {256, 256, 256, 0}, {0, 0, 0, 0}, 0x000000FFu},
        {"a half draw alpha", 0x7FFFFFFFu, {256, 256, 256, 256}, {0, 0, 0, 0}, 0x7F0000FFu},
        {"a negative offset", 0xFFFFFFFFu, {256, 256, 256, 256}, {-100, 0, 0, 0}, 0xFF00009Bu},
    };
    const int32_t before = GR_GetDeviceCounters().reservations;
    for (const Case& c : cases) {
        EXPECT_EQ(Render(shape, 1.0f, false, c.colour, c.multipliers, c.offsets), 2) << c.what;
        const std::vector<VertexPositionColour> v = Last();
        ASSERT_EQ(v.size(), 6u) << c.what;
        EXPECT_EQ(v[0].colour, c.expect) << c.what;
        EXPECT_EQ(v[2].x, 10.0f);
    }
    // One reservation for each draw shows that nothing was replayed from a cached render.
    EXPECT_EQ(GR_GetDeviceCounters().reservations - before, int32_t(std::size(cases)));
    EXPECT_EQ(VectorSpriteCache_EntryCount(), 0) << "limit 0: never cached";
    // With the fringe: inner vertices opaque, outer ones transparent and
    // pushed out by the offsets times the width.
    Render(shape, 2.0f, true);
    int32_t count = 0;
    GR_GetLastVertices(&count);
    EXPECT_EQ(count, 6) << "the triangles come after the fringe reservation";
}

TEST_F(VectorRender, DirectVerticesOfEachFillAndLayout)
{
    // A square through x' = 2x + 5, y' = 3y + 7 with the fringe 2 wide: each
    // edge (i, j) is inner i, inner j, outer i, outer i, inner j, outer j,
    // then the two triangles; an outer point is pushed out by its offset
    // times the width through the matrix, and its colour is transparent.
    VectorSpriteCache_SetLimit(0);
    std::vector<uint32_t> pixels(32 * 32, 0xFFFFFFFFu);
    const int32_t page = Texture_CreateFromPixels(32, 32, pixels.data(), 32 * 32 * 4, 6, 0);
    ASSERT_GE(page, 0);
    // The entry covers only part of the 32 x 32 page and does not start at its corner, so
    // coordinates that ignored it would come out different. The page is all white, which also
    // suits the gradient case, whose vertices stay white.
    TexturePageEntry entry{8, 4, 16, 16, 0, 0, 16, 16, 16, 16, int16_t(page)};
    TexturePageEntry* frames[1] = {&entry};
    // The entry must be in place before Load, as one of the fills below names it. Both it and the
    // array are locals, so the sprite gives them up at the end of the test.
    sprite->frameEntries = frames;
    sprite->frameEntryCount = 1;
    Matrix44 m = identity;
    m.m[0] = 2, m.m[5] = 3, m.m[12] = 5, m.m[13] = 7;
    const uint32_t pointColours[4] = {0xFF0000FFu, 0x8000FF00u, 0x40FF0000u, 0xFFFFFFFFu};

    // A gradient without a texture entry takes its colours from the points of the subshape, so the
    // cases that use it also set colours.
    FillSpec perPoint;
    perPoint.type = 2;
    perPoint.stops = {{0, 0xFF0000FFu}};
    FillSpec entryGradient = perPoint;
    entryGradient.textureEntry = 0;
    // kNone vertices carry no texture coordinates, kFixed ones all repeat the pair passed to the
    // render call, and kMapped ones follow the position of the point within the page entry.
    enum Uv { kNone, kFixed, kMapped };
    struct Case {
        const char* what;
        FillSpec fill;
        bool colours;       // per-point colours
        bool textured;      // colour fills as textured vertices
        uint32_t expect[4];  // the inner colour of each point
        Uv uv;
    };
    const Case cases[] = {
        {"solid", FillSpec{}, false, false, {0xFF0000FFu, 0xFF0000FFu, 0xFF0000FFu, 0xFF0000FFu}, kNone},
        {"colour per point", perPoint, true, false,
         {pointColours[0], pointColours[1], pointColours[2], pointColours[3]}, kNone},
        {"solid, textured at one texel", FillSpec{}, false, true,
         {0xFF0000FFu, 0xFF0000FFu, 0xFF0000FFu, 0xFF0000FFu}, kFixed},
        {"colour per point, textured", perPoint, true, true,
         {pointColours[0], pointColours[1], pointColours[2], pointColours[3]}, kFixed},
        {"gradient from a page entry", entryGradient, false, false,
         {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu}, kMapped},
    };
    struct Vertex {
        float x, y, u, v;
        uint32_t colour;
    };
    for (const Case& c : cases) {
        SubshapeSpec square = Square(0, 0, 10);
        if (c.colours)
            square.colours.assign(pointColours, pointColours + 4);
        VectorShape* shape = Load({square}, {c.fill});
        ASSERT_NE(shape, nullptr) << c.what;
        // Sends off what is still queued and empties the record, so that the list read after the
        // render holds its draws alone.
        VertexBuilder_Flush();
        ShimD3D11Null_TakeDraws();
        EXPECT_EQ(VectorShape_Render(sprite, shape, m, 2.0f, true, c.textured, identity, 0xFFFFFFFFu, kSame, kZero,
                                     nullptr, 0.25f, 0.75f),
                  2 + 8)
            << c.what;
        // The render only queues its vertices; without this flush no draw would have been recorded
        // yet.
        VertexBuilder_Flush();
        const std::vector<ShimNullDraw> draws = ShimD3D11Null_TakeDraws();
        // Fringe and triangles are reserved separately but share their state, so they go out as
        // one draw: 24 vertices, then 6.
        ASSERT_EQ(draws.size(), 1u) << c.what;
        const ShimNullDraw& d = draws[0];
        ASSERT_EQ(d.count, 30u) << c.what;
        ASSERT_EQ(d.stride, c.uv == kNone ? 16u : 24u) << c.what;
        std::vector<Vertex> v(30);
        for (size_t k = 0; k < 30; ++k) {
            const uint8_t* at = d.bytes.data() + k * d.stride;
            // Both layouts are unpacked into one struct so that the checks below need not care
            // which was used. The 16-byte one has no texture coordinates and gets zeros.
            if (d.stride == 16) {
                VertexPositionColour p;
                std::memcpy(&p, at, sizeof p);
                v[k] = {p.x, p.y, 0, 0, p.colour};
            } else {
                VertexTextured t;
                std::memcpy(&t, at, sizeof t);
                v[k] = {t.x, t.y, t.u, t.v, t.colour};
            }
        }
        // The points of Square(0, 0, 10) and the directions in which its fringe offsets push them,
        // in point order.
        const float sx[4] = {0, 10, 10, 0}, sy[4] = {0, 0, 10, 10};
        const float ox[4] = {-1, 1, 1, -1}, oy[4] = {-1, -1, 1, 1};
        // Texture coordinates are affine in the shape point: u(p) from the
        // inner vertices of points 0, 1 and 3 of the triangles.
        const Vertex& t0 = v[24];
        const Vertex& t1 = v[25];
        const Vertex& t3 = v[29];
        auto uvAt = [&](float x, float y, float* u, float* w) {
            *u = t0.u + (t1.u - t0.u) * x / 10 + (t3.u - t0.u) * y / 10;
            *w = t0.v + (t1.v - t0.v) * x / 10 + (t3.v - t0.v) * y / 10;
        };
        auto check = [&](size_t k, int i, bool outer) {
            // Point 0 pushed out is (0 - 2, 0 - 2), which the matrix takes to x = -2 x 2 + 5 = 1
            // and y = -2 x 3 + 7 = 1. The push happens in shape units, before the matrix.
            const float px = sx[i] + (outer ? ox[i] * 2 : 0), py = sy[i] + (outer ? oy[i] * 2 : 0);
            EXPECT_FLOAT_EQ(v[k].x, px * 2 + 5) << c.what << " vertex " << k;
            EXPECT_FLOAT_EQ(v[k].y, py * 3 + 7) << c.what << " vertex " << k;
            // An outer vertex keeps the colour of its point and loses only the alpha byte:
            // 0x8000FF00 becomes 0x0000FF00, so the fringe fades out without changing hue.
            EXPECT_EQ(v[k].colour, outer ? c.expect[i] & 0xFFFFFFu : c.expect[i]) << c.what << " vertex " << k;
            if (c.uv == kFixed) {
                EXPECT_EQ(v[k].u, 0.25f) << c.what << " vertex " << k;
                EXPECT_EQ(v[k].v, 0.75f) << c.what << " vertex " << k;
            } else if (c.uv == kMapped) {
                float u, w;
                // Outer points lie beyond the square, so their coordinates are extrapolated: at x
                // = -2 u is a fifth of the square's u span before that of point 0.
                uvAt(px, py, &u, &w);
                EXPECT_NEAR(v[k].u, u, 1e-5f) << c.what << " vertex " << k;
                EXPECT_NEAR(v[k].v, w, 1e-5f) << c.what << " vertex " << k;
            }
        };
        for (int e = 0; e < 4; ++e) {
            // The last edge wraps round: for e = 3 it joins point 3 to point 0 and fills vertices
            // 18 to 23.
            const int i = e, j = (e + 1) % 4;
            const std::pair<int, bool> order[6] = {{i, false}, {j, false}, {i, true},
                                                   {i, true},  {j, false}, {j, true}};
            for (size_t k = 0; k < 6; ++k)
                check(size_t(6 * e) + k, order[k].first, order[k].second);
        }
        const int triangles[6] = {0, 1, 2, 0, 2, 3};
        for (size_t k = 0; k < 6; ++k)
            check(24 + k, triangles[k], false);
        if (c.uv == kMapped) {
            // Guards the affine check, which would hold trivially if all the coordinates were
            // equal.
            EXPECT_NE(t1.u, t0.u) << "the page entry's texels span the square";
        }
    }
    sprite->frameEntries = nullptr;
    sprite->frameEntryCount = 0;
}

TEST_F(VectorRender, OversizedSubshapesAreSkipped)
{
    VectorSpriteCache_SetLimit(0);
    SubshapeSpec big = Square(0, 0, 10);
    // 65537 points, one more than 65536. The fringe lists are cleared below so that the point
    // count is the only thing that can rule the subshape out.
    big.vertices.resize(2 * 65537, 0.0f);
    big.aaOffsets.clear();
    big.aaEdges.clear();
    VectorShape* shape = Load({big, Square(20, 0, 10)});
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(Render(shape, 1.0f, true), 2 + 8) << "the second subshape draws";
    // The text must match in full, so the message comes once for one render.
    EXPECT_EQ(Output(), "SWF/Vector subshape has too many verts!!");
    // Cached, the build leaves the subshape out: not kept, drawn directly.
    VectorSpriteCache_SetLimit(1 << 20);
    Output().clear();
    EXPECT_EQ(Render(shape, 1.0f, true), 2 + 8);
    EXPECT_EQ(VectorSpriteCache_EntryCount(), 0);
    // Still a single message, though the attempt to build a render is followed by a direct draw of
    // the same shape.
    EXPECT_EQ(Output(), "SWF/Vector subshape has too many verts!!");
}

TEST_F(VectorRender, TooManyFringeOffsetsIsNeverCached)
{
    SubshapeSpec wide = Square(0, 0, 10);
    // Only the offsets are too many; the points, triangles and edges are still those of a plain
    // square.
    wide.aaOffsets.resize(2 * 65537, 0.0f);
    VectorShape* shape = Load({wide, Square(20, 0, 10)});
    ASSERT_NE(shape, nullptr);
    // The wide subshape is dropped whole: had just its fringe been left out, its own 2 triangles
    // would make this 12.
    EXPECT_EQ(Render(shape, 1.0f, true), 2 + 8);
    EXPECT_EQ(VectorSpriteCache_EntryCount(), 0);
    EXPECT_EQ(Output(), "SWF/Vector subshape has too many aa verts!!");
    // Without the fringe the offsets are not read: cached as usual.
    EXPECT_EQ(Render(shape, 1.0f, false), 4);
    EXPECT_EQ(VectorSpriteCache_EntryCount(), 1);
}

TEST_F(VectorRender, TexturedShapesAndSmallLimitsDrawDirectly)
{
    FillSpec gradient;
    gradient.type = 2;
    gradient.textureEntry = -1;
    gradient.stops = {{0, 0xFF0000FFu}};
    VectorShape* shape = Load({Square(0, 0, 10)}, {gradient});
    ASSERT_NE(shape, nullptr);
    // The shape counts as textured because of its fill type, even though there is no texture entry
    // behind it.
    ASSERT_EQ(shape->textured, 1);
    // An SVG gradient has no texture of its own: nothing to draw with.
    EXPECT_EQ(Render(shape, 1.0f, false), 0);
    EXPECT_EQ(VectorSpriteCache_EntryCount(), 0);
    // A limit below one render (6 x 16 + 72 bytes) draws directly.
    VectorShape* plain = Load({Square(0, 0, 10)});
    // One byte short of the 168 that this render is charged, so it cannot be kept.
    VectorSpriteCache_SetLimit(6 * 16 + 71);
    const int32_t before = GR_GetDeviceCounters().reservations;
    EXPECT_EQ(Render(plain, 1.0f, false), 2);
    EXPECT_EQ(VectorSpriteCache_EntryCount(), 0);
    EXPECT_EQ(GR_GetDeviceCounters().reservations, before + 1);
    // A limit of exactly 168 is enough: a render may fill the cache to its last byte.
    VectorSpriteCache_SetLimit(6 * 16 + 72);
    EXPECT_EQ(Render(plain, 1.0f, false), 2);
    EXPECT_EQ(VectorSpriteCache_EntryCount(), 1);
    // Lowering the limit detaches the render drawn this frame; it goes once
    // it is three frames old.
    VectorSpriteCache_SetLimit(10);
    EXPECT_EQ(VectorSpriteCache_EntryCount(), 1);
    EXPECT_EQ(VectorSpriteCache_Oldest()->key, nullptr);
    EXPECT_EQ(Render(plain, 1.0f, false), 2) << "drawn directly, as the limit holds no render";
    // The one entry is still the detached render; the direct draw added none.
    EXPECT_EQ(VectorSpriteCache_EntryCount(), 1);
    // The render was last used at frame 0, so this is the first frame at which pruning over the
    // limit may free it.
    Timing_SetCurrentFrame(3);
    VectorSpriteCache_Update();
    EXPECT_EQ(VectorSpriteCache_EntryCount(), 0);
    EXPECT_EQ(VectorSpriteCache_UsedBytes(), 0);
    EXPECT_EQ(VectorSpriteCache_GetOldestEntryAge(), -1);
}

TEST_F(VectorRender, SWFCopiesAcrossATiledArea)
{
    VectorSpriteCache_SetLimit(0);
    // Copies outside the view must still be drawn, since the test counts them.
    Sprite_SetCull(false);
    SWFSpec spec;
    ShapeSpec shape;
    shape.fills = {FillSpec{}};
    shape.subshapes = {Square(0, 0, 640)};  // 32 pixels
    spec.shapes.push_back(shape);
    spec.frames = {{PlacedSpec{0}}};
    const VectorBlock b = WriteSWF(spec);
    ASSERT_TRUE(sprite->LoadSWF(b.data(), b.size(), 0, 0));
    sprite->kind = SPRITE_KIND_SWF_VECTOR;
    ASSERT_EQ(sprite->width, 32);
    // Origin 0 over an area 0..100 from x = 70: copies at -26, 6, 38, 70, 102.
    std::vector<float> lefts;
    // Draws each expected copy by hand first, which shows that the left edge of the square lands
    // on the x passed in, so the positions can be compared with those of DrawTiled.
    for (float x : {-26.0f, 6.0f, 38.0f, 70.0f, 102.0f}) {
        sprite->DrawSWF(0, 0, 0, x, 0, 1, 1, 0, 0xFFFFFF, 1);
        lefts.push_back(Last()[0].x);
    }
    EXPECT_EQ(lefts, (std::vector<float>{-26, 6, 38, 70, 102}));
    int32_t before = GR_GetDeviceCounters().reservations;
    sprite->DrawTiled(0, 70, 0, 1, 1, true, false, 0, 0, 100, 100, 0xFFFFFF, 1);
    // Direct draws make one reservation for each copy. From 70 in steps of 32 the copies go back
    // to -26, which still reaches 6, and on to 102.
    EXPECT_EQ(GR_GetDeviceCounters().reservations - before, 5);
    EXPECT_EQ(Last()[0].x, 102.0f) << "the last copy";
    before = GR_GetDeviceCounters().reservations;
    // With tiling off in both directions only the copy at the given position is drawn, and the
    // area no longer matters.
    sprite->DrawTiled(0, 70, 0, 1, 1, false, false, 0, 0, 100, 100, 0xFFFFFF, 1);
    EXPECT_EQ(GR_GetDeviceCounters().reservations - before, 1);
    EXPECT_EQ(Last()[0].x, 70.0f);
    // Origin (32, 32) at (100, 100): the shape point (640, 640) lands there.
    sprite->DrawSWF(0, 32, 32, 100, 100, 1, 1, 0, 0xFFFFFF, 1);
    const std::vector<VertexPositionColour> v = Last();
    // Point 2 of the square is (640, 640), or (32, 32) in pixels. Taking the origin away leaves
    // (0, 0), so it falls exactly on the draw position.
    EXPECT_FLOAT_EQ(v[2].x, 100.0f);
    EXPECT_FLOAT_EQ(v[2].y, 100.0f);
    // The draw puts its stencil and sampler states back.
    EXPECT_EQ(RenderStateManager::GetRenderState(RS_STENCILENABLE), 0u);
}

}  // namespace

namespace {

TEST_F(VectorRender, TheFringeKeepsItsScreenWidthAcrossZoom)
{
    // The fringe width is a screen pixel in shape units: doubling the scale
    // halves it, out of the cached render's band; 1.1 stays within it.
    Draw_ApplySurfaceCamera(0, 0, 64, 64, 0);
    // The fringe switch is global as well; it is on for the steps and turned off again for the
    // last draw.
    Graphics_API_SetSVGAA(true);
    Load({Square(0, 0, 10)});
    const int32_t before = VectorSpriteCache_EntryCount();
    struct Step {
        float scale;
        int32_t entries;
    };
    // The widths are 1, 1, 0.5, 0.91, 0.625 and 0.25. Going back to 1.1 finds the render made at
    // scale 1 still held, and 1.6 also reuses one of the two; 4 fits neither and adds a third.
    for (const Step& s : {Step{1.0f, 1}, Step{1.0f, 1}, Step{2.0f, 2}, Step{1.1f, 2}, Step{1.6f, 2}, Step{4.0f, 3}}) {
        sprite->DrawSVG(0, 0, 0, 10, 10, s.scale, s.scale, 0, 0xFFFFFF, 1);
        EXPECT_EQ(VectorSpriteCache_EntryCount() - before, s.entries) << s.scale;
    }
    Graphics_API_SetSVGAA(false);
    sprite->DrawSVG(0, 0, 0, 10, 10, 1, 1, 0, 0xFFFFFF, 1);
    EXPECT_EQ(VectorSpriteCache_EntryCount() - before, 4) << "no fringe: width 0";
}

}  // namespace
