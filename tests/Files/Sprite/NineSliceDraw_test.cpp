// Nine-slice boxes on the recording device: the stretched grid with its
// texture coordinates, mirrored and rotated boxes, trimmed frames, and the
// cached mesh of the tiled modes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <vector>

#include "Files/Graphics/DeviceFixture.h"
#include "Files/Graphics_API/DirectX11/DirectX11_DrawState.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Files/Sprite/Sprite_NineSlice.h"
#include "Files/Sprite/Sprite_TexturePage.h"
#include "Platform/MemoryManager.h"

namespace {

struct NineSliceDraw : NullDevice {
    CSprite* sprite = nullptr;
    CNineSliceData* n = nullptr;
    int32_t page = -1;
    TexturePageEntry entry{};
    TexturePageEntry* frames[1] = {&entry};

    void SetUp() override
    {
        NullDevice::SetUp();
        Texture_FreeAll();
        Sprite_FreeTable();
        std::vector<uint32_t> pixels(32 * 32, 0xFFFFFFFFu);
        page = Texture_CreateFromPixels(32, 32, pixels.data(), 32 * 32 * 4, 6, 0);
        ASSERT_GE(page, 0);
        sprite = Sprite_Get(Sprite_AddEmpty(nullptr));
        sprite->width = sprite->height = 32;
        sprite->frameCount = 1;
        entry = {0, 0, 32, 32, 0, 0, 32, 32, 32, 32, int16_t(page)};
        sprite->frameEntries = frames;
        sprite->frameEntryCount = 1;
        n = new CNineSliceData();
        n->left = n->top = n->right = n->bottom = 8;
        n->enabled = true;
        sprite->SetNineSlice(n);
    }
    void TearDown() override
    {
        sprite->frameEntries = nullptr;
        sprite->frameEntryCount = 0;
        Sprite_FreeTable();
        Texture_FreeAll();
        NullDevice::TearDown();
    }
    static std::vector<VertexTextured> Last()
    {
        int32_t count = 0;
        const auto* v = static_cast<const VertexTextured*>(GR_GetLastVertices(&count));
        return std::vector<VertexTextured>(v, v + count);
    }
    static std::set<float> Xs(const std::vector<VertexTextured>& v)
    {
        std::set<float> s;
        for (const VertexTextured& p : v)
            s.insert(p.x);
        return s;
    }
    static std::set<float> Ys(const std::vector<VertexTextured>& v)
    {
        std::set<float> s;
        for (const VertexTextured& p : v)
            s.insert(p.y);
        return s;
    }
    static float Winding(const VertexTextured* t)
    {
        return (t[1].x - t[0].x) * (t[2].y - t[0].y) - (t[1].y - t[0].y) * (t[2].x - t[0].x);
    }
};

TEST_F(NineSliceDraw, StretchedGridAndTextureCoordinates)
{
    struct Case {
        float w, h;
        std::set<float> xs, ys;
    };
    const Case cases[] = {
        // Corners 8 x 8, centre 84 x 34.
        {100, 50, {0, 8, 92, 100}, {0, 8, 42, 50}},
        // 12 wide: left 8, right 4 (its left 4 source pixels), no centre.
        {12, 50, {0, 8, 12}, {0, 8, 42, 50}},
        // 6 wide: the left 6 source pixels unscaled, nothing else.
        {6, 50, {0, 6}, {0, 8, 42, 50}},
    };
    for (const Case& c : cases) {
        n->Draw(0, 0, c.w, c.h, 0, 0xFFFFFF, 1, 0, sprite, false);
        const std::vector<VertexTextured> v = Last();
        ASSERT_EQ(v.size(), 54u) << c.w;
        EXPECT_EQ(Xs(v), c.xs) << c.w;
        EXPECT_EQ(Ys(v), c.ys) << c.w;
        // Row 0, cell 0 first: TL, TR, BL, BL, TR, BR.
        EXPECT_EQ(v[0].x, 0.0f);
        EXPECT_EQ(v[1].x, std::min(8.0f, c.w));
        EXPECT_EQ(v[5].y, 8.0f);
        EXPECT_FLOAT_EQ(v[1].u, std::min(8.0f, c.w) / 32.0f);
        for (const VertexTextured& p : v) {
            // u follows x through the source grid.
            if (p.x == 8 && c.w == 100) {
                EXPECT_FLOAT_EQ(p.u, 8.0f / 32.0f);
            }
            if (p.x == 92) {
                EXPECT_FLOAT_EQ(p.u, 24.0f / 32.0f);
            }
            if (p.x == 12) {
                EXPECT_FLOAT_EQ(p.u, 28.0f / 32.0f) << "the right column's first 4 pixels";
            }
            EXPECT_EQ(p.colour, 0xFFFFFFFFu);
        }
    }
}

TEST_F(NineSliceDraw, MirroredRotatedAndOriginBoxes)
{
    n->Draw(0, 0, 100, 50, 0, 0xFFFFFF, 1, 0, sprite, false);
    const std::vector<VertexTextured> plain = Last();
    n->Draw(0, 0, -100, 50, 0, 0xFFFFFF, 1, 0, sprite, false);
    const std::vector<VertexTextured> mirrored = Last();
    EXPECT_EQ(Xs(mirrored), (std::set<float>{-100, -92, -8, 0})) << "extends to the left";
    for (int t = 0; t < 54; t += 3)
        EXPECT_GT(Winding(&plain[t]) * Winding(&mirrored[t]), 0.0f) << "triangle " << t / 3 << " keeps its winding";
    // Both negative is the box turned by 180 degrees.
    n->Draw(0, 0, -100, -50, 0, 0xFFFFFF, 1, 0, sprite, false);
    const std::vector<VertexTextured> both = Last();
    n->Draw(0, 0, 100, 50, 180, 0xFFFFFF, 1, 0, sprite, false);
    const std::vector<VertexTextured> turned = Last();
    for (int i = 0; i < 54; ++i) {
        EXPECT_NEAR(both[i].x, turned[i].x, 1e-4f);
        EXPECT_NEAR(both[i].y, turned[i].y, 1e-4f);
        EXPECT_EQ(both[i].u, turned[i].u);
    }
    // Origin (16, 16) scaled into 100 x 50: the top-left lands at (x - 50, y - 25).
    sprite->xOrigin = sprite->yOrigin = 16;
    n->Draw(200, 100, 100, 50, 0, 0x0000FF, 0.5f, 0, sprite, false);
    std::vector<VertexTextured> v = Last();
    EXPECT_EQ(*Xs(v).begin(), 150.0f);
    EXPECT_EQ(*Ys(v).begin(), 75.0f);
    EXPECT_EQ(v[0].colour, 0x7F0000FFu);
    EXPECT_EQ(v[0].z, Draw_Depth());
    // Ignoring the origin puts the top-left on (x, y).
    n->Draw(200, 100, 100, 50, 0, 0xFFFFFF, 1, 0, sprite, true);
    v = Last();
    EXPECT_EQ(*Xs(v).begin(), 200.0f);
}

TEST_F(NineSliceDraw, TrimmedFramesAndCoveringInsets)
{
    // 24 of the 32 columns kept from x = 4: the grid lines in the border
    // collapse onto the content edge.
    entry = {0, 0, 24, 32, 4, 0, 24, 32, 32, 32, int16_t(page)};
    n->left = n->right = 2;
    n->Draw(0, 0, 32, 32, 0, 0xFFFFFF, 1, 0, sprite, false);
    std::vector<VertexTextured> v = Last();
    EXPECT_EQ(Xs(v), (std::set<float>{4, 28}));
    for (const VertexTextured& p : v) {
        if (p.x == 4) {
            EXPECT_EQ(p.u, 0.0f);
        }
        if (p.x == 28) {
            EXPECT_FLOAT_EQ(p.u, 24.0f / 32.0f);
        }
    }
    // Insets covering the whole frame: no centre to stretch, positions finite.
    entry = {0, 0, 32, 32, 0, 0, 32, 32, 32, 32, int16_t(page)};
    n->left = n->right = 16;
    n->Draw(0, 0, 100, 50, 0, 0xFFFFFF, 1, 0, sprite, false);
    v = Last();
    for (const VertexTextured& p : v)
        ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
    EXPECT_EQ(Xs(v), (std::set<float>{0, 16, 32}));
}

TEST_F(NineSliceDraw, TiledBoxesReplayTheCachedMesh)
{
    n->tileMode[4] = NINESLICE_REPEAT;
    n->Draw(0, 0, 100, 50, 0, 0xFFFFFF, 1, 0, sprite, false);
    ASSERT_GT(n->mesh.count, 54);
    const std::vector<VertexTextured> first = Last();
    EXPECT_EQ(int32_t(first.size()), n->mesh.count);
    // A mark in the cache survives a draw elsewhere: nothing was rebuilt.
    n->mesh.positions[0] = -7.0f;
    n->Draw(10, 20, 100, 50, 0, 0xFFFFFF, 1, 0, sprite, false);
    std::vector<VertexTextured> v = Last();
    EXPECT_EQ(v[0].x, 3.0f);
    EXPECT_EQ(v[1].x, first[1].x + 10.0f);
    EXPECT_EQ(v[1].y, first[1].y + 20.0f);
    // Any change of height rebuilds.
    n->Draw(10, 20, 100, 50.5f, 0, 0xFFFFFF, 1, 0, sprite, false);
    EXPECT_EQ(n->mesh.positions[0], 0.0f);
    EXPECT_EQ(n->mesh.targetHeight, 50.5f);
    // Rotated by 90 degrees about (10, 20): (a, b) -> (b, -a).
    n->Draw(10, 20, 100, 50.5f, 90, 0xFFFFFF, 1, 0, sprite, false);
    v = Last();
    EXPECT_NEAR(v[1].x, 10.0f + n->mesh.positions[3], 1e-4f);
    EXPECT_NEAR(v[1].y, 20.0f - n->mesh.positions[2], 1e-4f);
}

TEST_F(NineSliceDraw, RepeatedPlacementsDrawTheSameVertices)
{
    // Each row is drawn three times: the first writes the reservation, the
    // second keeps the placement, the third copies what was kept. Every
    // row changes one thing from the row before, so a kept placement that
    // is wrongly reused shows as the old vertices.
    struct Case {
        float x, y, angle;
        uint32_t colour;
        float alpha, depth;
        bool ignoreOrigin;
        float h;
    };
    const Case cases[] = {
        {10, 20, 0, 0xFFFFFF, 1, 0, false, 50},
        {11, 20, 0, 0xFFFFFF, 1, 0, false, 50},
        {11, 21, 0, 0xFFFFFF, 1, 0, false, 50},
        {11, 21, 0, 0x00FF00, 1, 0, false, 50},
        {11, 21, 0, 0x00FF00, 0.5f, 0, false, 50},
        {11, 21, 0, 0x00FF00, 0.5f, 0.25f, false, 50},
        {11, 21, 30, 0x00FF00, 0.5f, 0.25f, false, 50},
        {11, 21, 30, 0x00FF00, 0.5f, 0.25f, true, 50},
        {11, 21, 0, 0x00FF00, 0.5f, 0.25f, true, 50},
        {11, 21, 0, 0x00FF00, 0.5f, 0.25f, true, 60},  // rebuilt mesh
        {10, 20, 0, 0xFFFFFF, 1, 0, false, 50},
    };
    n->tileMode[4] = NINESLICE_REPEAT;
    sprite->xOrigin = sprite->yOrigin = 16;
    auto same = [](const std::vector<VertexTextured>& a, const std::vector<VertexTextured>& b) {
        return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(VertexTextured)) == 0;
    };
    std::vector<VertexTextured> before;
    for (const Case& c : cases) {
        Graphics_API_SetDepth(c.depth);
        std::vector<VertexTextured> drawn[3];
        for (std::vector<VertexTextured>& v : drawn) {
            n->Draw(c.x, c.y, 100, c.h, c.angle, c.colour, c.alpha, 0, sprite, c.ignoreOrigin);
            v = Last();
        }
        const int row = int(&c - cases);
        ASSERT_EQ(int32_t(drawn[0].size()), n->mesh.count) << row;
        EXPECT_TRUE(same(drawn[0], drawn[1])) << row;
        EXPECT_TRUE(same(drawn[0], drawn[2])) << row;
        EXPECT_FALSE(same(drawn[0], before)) << row;
        EXPECT_EQ(drawn[2][0].colour, Sprite_PackColour(c.colour, c.alpha)) << row;
        EXPECT_EQ(drawn[2][0].z, c.depth) << row;
        before = drawn[0];
    }
    Graphics_API_SetDepth(0);

    // A box of several reservations, kept whole.
    sprite->width = sprite->height = 3;
    entry = {0, 0, 3, 3, 0, 0, 3, 3, 3, 3, int16_t(page)};
    n->left = n->top = n->right = n->bottom = 1;
    n->meshDirty = true;
    std::vector<VertexTextured> last[3];
    int32_t reservations[3];
    for (int i = 0; i < 3; ++i) {
        const int32_t start = GR_GetDeviceCounters().reservations;
        n->Draw(5, 5, 100, 100, 0, 0xFFFFFF, 1, 0, sprite, true);
        reservations[i] = GR_GetDeviceCounters().reservations - start;
        last[i] = Last();
    }
    EXPECT_EQ(reservations[0], 4);
    EXPECT_EQ(reservations[2], 4);
    EXPECT_TRUE(same(last[0], last[2]));
    EXPECT_EQ(last[2].back().x, 5.0f + n->mesh.positions[2 * (n->mesh.count - 1)]);
}

TEST_F(NineSliceDraw, LargeCachesComeInSeveralReservations)
{
    // A 1-pixel centre repeated over 98 x 98: 19208 triangles, 4 batches of
    // at most 5461.
    sprite->width = sprite->height = 3;
    entry = {0, 0, 3, 3, 0, 0, 3, 3, 3, 3, int16_t(page)};
    n->left = n->top = n->right = n->bottom = 1;
    n->tileMode[4] = NINESLICE_REPEAT;
    const int32_t before = GR_GetDeviceCounters().reservations;
    n->Draw(0, 0, 100, 100, 0, 0xFFFFFF, 1, 0, sprite, false);
    const int32_t triangles = n->mesh.count / 3;
    EXPECT_EQ(triangles, (98 * 98 + 8) * 2) << "the centre's copies, four edges and four corners";
    EXPECT_EQ(GR_GetDeviceCounters().reservations - before, (triangles + 5460) / 5461);
    int32_t count = 0;
    GR_GetLastVertices(&count);
    EXPECT_EQ(count, 3 * (triangles % 5461));
}

}  // namespace
