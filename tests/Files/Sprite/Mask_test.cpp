// Mask lookup, generation from pixels and shapes, run-length streams, the
// box under scale and the one-point mask test with nine-slice mapping.
#include "SpriteFixture.h"

#include "Files/Code/Code_Settings.h"
#include "Files/Sprite/Sprite_NineSlice.h"

namespace {

struct MaskTest : SpriteFixture {
    uint64_t options = 0;
    void SetUp() override
    {
        SpriteFixture::SetUp();
        options = g_GameOptionFlags;
    }
    void TearDown() override
    {
        Code_SetGameOptionFlags(options);
        SpriteFixture::TearDown();
    }
};

TEST_F(MaskTest, LookupWrapsFramesAndReadsFileMasksInPlace)
{
    CSprite* s = Make(8, 8, 0, 0, 7, 7, 4);
    EXPECT_EQ(s->GetMask(0), nullptr);  // no masks: solid everywhere

    uint8_t file[3 * 8] = {};
    s->fileMasks = file;
    s->fileMaskCount = 3;
    EXPECT_EQ(s->GetMask(4), file + 8);
    EXPECT_EQ(s->GetMask(-1), file + 16);
    s->perFrameMasks = false;
    EXPECT_EQ(s->GetMask(2), file);

    AddMasks(s, 4);  // run-time masks win over the file's
    EXPECT_EQ(s->GetMask(2), s->masks[0].bits);
    s->perFrameMasks = true;
    EXPECT_EQ(s->GetMask(-1), s->masks[3].bits);
    EXPECT_EQ(s->GetMask(5), s->masks[1].bits);
    s->fileMasks = nullptr;
}

TEST_F(MaskTest, GeneratedMasks)
{
    // Precise: alpha above the tolerance (the script level shifted by 24).
    CSprite* s = Make(8, 1, 0, 0, 7, 0);
    CBitmap32 bitmap(8, 1, 0);
    const uint8_t alphas[8] = {0, 1, 2, 128, 254, 255, 0, 255};
    for (int i = 0; i < 8; ++i)
        bitmap.pixels[i] = uint32_t(alphas[i]) << 24 | 0x123456;
    uint8_t mask[1];
    s->GenerateMask(nullptr, mask, &bitmap, SPRITE_MASK_PRECISE, 0);
    EXPECT_EQ(mask[0], 0x7D);  // every alpha of at least 1
    s->GenerateMask(nullptr, mask, &bitmap, SPRITE_MASK_PRECISE, 254u << 24);
    EXPECT_EQ(mask[0], 0x05);  // only 255

    // The box offset into a wider bitmap, reading past the box edge as far
    // as the bitmap reaches and never beyond it.
    CSprite* inner = Make(4, 2, 1, 1, 2, 1);
    CBitmap32 solid(4, 2, 0);
    for (int i = 0; i < 8; ++i)
        solid.pixels[i] = 0xFF000000u;
    uint8_t one[1];
    inner->GenerateMask(nullptr, one, &solid, SPRITE_MASK_PRECISE, 0);
    EXPECT_EQ(one[0], 0xE0);  // indices 5, 6, 7 exist; 8 on do not

    // A 1-pixel-wide ellipse (half-axis 0.5) sets its whole column.
    CSprite* column = Make(8, 5, 3, 0, 3, 4);
    uint8_t rows[5];
    column->GenerateMask(nullptr, rows, nullptr, SPRITE_MASK_ELLIPSE, 0);
    for (uint8_t r : rows)
        EXPECT_EQ(r, 0x80);

    // A 5 x 5 diamond: one pixel at the tips, the full middle row.
    CSprite* diamond = Make(5, 5, 0, 0, 4, 4);
    uint8_t d[5];
    diamond->GenerateMask(nullptr, d, nullptr, SPRITE_MASK_DIAMOND, 0);
    EXPECT_EQ(d[0], 0x20);
    EXPECT_EQ(d[1], 0x70);
    EXPECT_EQ(d[2], 0xF8);
    EXPECT_EQ(d[4], 0x20);
}

// With separate masks off each later frame's mask is its own pixels ORed
// with mask 0's, and lookups still read mask n per frame.
TEST_F(MaskTest, MergedMasksKeepTheirOwnFramePlusTheFirst)
{
    CSprite* s = Make(8, 1, 0, 0, 7, 0, 3);
    CBitmap32 frames[3] = {CBitmap32(8, 1, 0), CBitmap32(8, 1, 0), CBitmap32(8, 1, 0)};
    for (auto& f : frames)
        std::memset(f.pixels, 0, 32);
    frames[0].pixels[0] = 0xFF000000u;
    frames[2].pixels[7] = 0xFF000000u;
    AddMasks(s, 3);
    s->GenerateMask(nullptr, s->masks[0].bits, &frames[0], SPRITE_MASK_PRECISE, 0);
    for (int i = 1; i < 3; ++i)
        s->GenerateMask(s->masks[0].bits, s->masks[i].bits, &frames[i], SPRITE_MASK_PRECISE, 0);
    EXPECT_EQ(s->GetMask(1)[0], 0x80);
    EXPECT_EQ(s->GetMask(2)[0], 0x81);
    EXPECT_TRUE(s->MaskHit(0.5f, 0.5f, s->GetMask(1), 1, 1, false));
    EXPECT_FALSE(s->MaskHit(7.5f, 0.5f, s->GetMask(1), 1, 1, false));
    EXPECT_TRUE(s->MaskHit(7.5f, 0.5f, s->GetMask(2), 1, 1, false));
}

TEST_F(MaskTest, RunLengthStreamsFillRowsWholeBytesLong)
{
    CSprite* s = Make(12, 2, 0, 0, 11, 1, 1);
    const uint8_t stream[] = {0x85, 0x00, 0x81, 0x8F};  // 6 set, 1 clear, 2 set, then 16 set (cut)
    const uint8_t* streams[] = {stream};
    const uint32_t lengths[] = {sizeof stream};
    s->DecodeRunLengthMasks(streams, lengths, 1);
    ASSERT_EQ(s->maskCount, 1);
    const uint8_t* m = s->GetMask(0);
    EXPECT_EQ(m[0], 0xFD);
    EXPECT_EQ(m[1], 0xFF);  // the row's padding bits count too
    EXPECT_EQ(m[2], 0xFF);
    EXPECT_EQ(m[3], 0x80);

    // Only for precise sprites; a short stream leaves the rest clear.
    const uint8_t shortStream[] = {0x80};
    const uint8_t* shortStreams[] = {shortStream};
    const uint32_t shortLengths[] = {1};
    s->DecodeRunLengthMasks(shortStreams, shortLengths, 1);
    EXPECT_EQ(s->GetMask(0)[0], 0x80);
    EXPECT_EQ(s->GetMask(0)[3], 0x00);
    s->maskKind = SPRITE_COLLISION_RECTANGLE;
    s->DecodeRunLengthMasks(streams, lengths, 1);
    EXPECT_EQ(s->maskCount, 0);
    EXPECT_EQ(s->GetMask(0), nullptr);
}

TEST_F(MaskTest, TransformedBoxes)
{
    struct Case {
        float l, t, r, b;
        int32_t ox, oy;
        float sx, sy;
        bool inclusive;
        float box[4];
    };
    const Case cases[] = {
        {0, 0, 31, 31, 0, 0, 1, 1, true, {0, 0, 31, 31}},
        {0, 0, 31, 31, 0, 0, 1, 1, false, {0, 0, 32, 32}},
        {0, 0, 31, 31, 8, 4, -1, 1, false, {-24, -4, 8, 28}},  // mirrored about the position
        {0, 0, 31, 31, 8, 4, 2, -0.5f, false, {-16, -14, 48, 2}},
        {4, 2, 9, 5, 0, 0, 1, 1, true, {4, 2, 9, 5}},
    };
    CSprite* s = Make(32, 32, 0, 0, 31, 31);
    for (const Case& c : cases) {
        s->bboxLeft = c.l;
        s->bboxTop = c.t;
        s->bboxRight = c.r;
        s->bboxBottom = c.b;
        s->xOrigin = c.ox;
        s->yOrigin = c.oy;
        if (c.inclusive)
            Code_SetGameOptionFlags(g_GameOptionFlags | GAME_OPTION_INTEGER_BOXES);
        else
            Code_SetGameOptionFlags(g_GameOptionFlags & ~GAME_OPTION_INTEGER_BOXES);
        float box[4];
        s->GetTransformedBBox(c.sx, c.sy, box);
        EXPECT_EQ(std::vector<float>(box, box + 4), std::vector<float>(c.box, c.box + 4))
            << c.l << "," << c.t << " scale " << c.sx << "," << c.sy;
    }

    // Nine-slice: the whole frame scales, a part box maps through the
    // borders (8 each, drawn 100 wide: centre 84).
    Code_SetGameOptionFlags(g_GameOptionFlags & ~GAME_OPTION_INTEGER_BOXES);
    s->xOrigin = s->yOrigin = 0;
    auto* n = new CNineSliceData();
    n->left = n->top = n->right = n->bottom = 8;
    n->enabled = true;
    s->SetNineSlice(n);
    float box[4];
    s->bboxLeft = s->bboxTop = 0;
    s->bboxRight = s->bboxBottom = 31;
    s->GetTransformedBBox(100.0f / 32.0f, 1.0f, box);
    EXPECT_EQ(std::vector<float>(box, box + 4), (std::vector<float>{0, 0, 100, 32}));
    s->bboxLeft = 4;
    s->bboxRight = 15;  // R = 16: the centre's first quarter
    s->GetTransformedBBox(100.0f / 32.0f, 1.0f, box);
    EXPECT_FLOAT_EQ(box[0], 4.0f);
    EXPECT_FLOAT_EQ(box[2], 8.0f + 8.0f / 16.0f * 84.0f);
}

TEST_F(MaskTest, MaskHitMapsNineSliceCells)
{
    // 32 x 32 frame, borders 8: source centre 16 wide, a solid stripe at
    // source column 10 only.
    CSprite* s = Make(32, 32, 0, 0, 31, 31);
    AddMasks(s, 1);
    for (int y = 0; y < 32; ++y)
        Solid(s, 0, 10, y);
    const uint8_t* m = s->GetMask(0);
    EXPECT_TRUE(s->MaskHit(10.5f, 16, m, 1, 1, false));
    EXPECT_FALSE(s->MaskHit(-0.5f + 32, 16, m, 1, 1, false));
    EXPECT_FALSE(s->MaskHit(10.5f, 32.0f, m, 1, 1, false));  // outside the box

    auto* n = new CNineSliceData();
    n->left = n->top = n->right = n->bottom = 8;
    n->enabled = true;
    s->SetNineSlice(n);
    // Drawn at xscale 2 with the centre repeating: local x 4 + (10 - 8) / 2
    // = 5 is source 10; one source centre width on (16 drawn = 8 local)
    // hits the same column.
    n->tileMode[4] = NINESLICE_REPEAT;
    EXPECT_TRUE(s->MaskHit(5.25f, 16, m, 2, 1, false));
    EXPECT_TRUE(s->MaskHit(13.25f, 16, m, 2, 1, false));
    EXPECT_FALSE(s->MaskHit(9.25f, 16, m, 2, 1, false));
    n->tileMode[4] = NINESLICE_ONCE;  // past the single copy nothing is drawn
    EXPECT_TRUE(s->MaskHit(5.25f, 16, m, 2, 1, false));
    EXPECT_FALSE(s->MaskHit(13.25f, 16, m, 2, 1, false));
    n->tileMode[4] = NINESLICE_HIDE;
    EXPECT_FALSE(s->MaskHit(5.25f, 16, m, 2, 1, false));
    // The stretched centre: local 4..28 covers source 8..24.
    n->tileMode[4] = NINESLICE_STRETCH;
    EXPECT_TRUE(s->MaskHit(4.0f + 2.0f / 16.0f * 24.0f + 0.1f, 16, m, 2, 1, false));
    // Disabled: plain frame pixels again.
    n->enabled = false;
    EXPECT_FALSE(s->MaskHit(5.25f, 16, m, 2, 1, false));
}

}  // namespace
