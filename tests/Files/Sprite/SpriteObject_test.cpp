// The sprite object: the new and freed state, copies, frames from bitmaps,
// merging, the bounding radius and the script's collision masks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Files/Base/Base_Error.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Bitmap32.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Files/Sprite/Sprite_NineSlice.h"
#include "Files/Sprite/Sprite_TexturePage.h"
#include "Platform/MemoryManager.h"
#include "Platform/TBitmap.h"

namespace {

// At file scope because the error hook is a plain function pointer: the lambda that fills this
// list cannot capture anything.
std::vector<std::string> s_errors;

// Starts each test with an empty sprite table, so the first sprite added gets id 0. The previous
// error hook is kept and put back afterwards.
struct SpriteObjectTest : testing::Test {
    ErrorHook oldHook = nullptr;
    void SetUp() override
    {
        Sprite_FreeTable();
        s_errors.clear();
        oldHook = Error_SetHook([](const char* text) { s_errors.emplace_back(text); });
    }
    void TearDown() override
    {
        Error_SetHook(oldHook);
        // Sprites go before the textures, so no sprite is left holding a page that has already
        // been freed.
        Sprite_FreeTable();
        Texture_FreeAll();
    }
    // A w x h bitmap, clear but for the solid pixels listed.
    static CBitmap32* Bitmap(int32_t w, int32_t h, std::vector<std::pair<int, int>> solid)
    {
        // The caller gets a bare pointer and nothing here deletes it; WithFrames puts it into a
        // sprite's frame list.
        auto* b = new CBitmap32(w, h, 0);
        std::memset(b->pixels, 0, size_t(b->byteSize));
        for (auto [x, y] : solid)
            b->pixels[y * w + x] = 0xFF0000FFu;
        return b;
    }
    // A run-time sprite holding the bitmaps as its frames.
    static CSprite* WithFrames(std::vector<CBitmap32*> frames)
    {
        // The frames must not be empty, since frame 0 sets the sprite's size. The pointer array
        // comes from MEM_ALLOC while the bitmaps come from new, and both pass to the sprite.
        CSprite* s = Sprite_Get(Sprite_AddEmpty(nullptr));
        s->width = frames[0]->width;
        s->height = frames[0]->height;
        s->frameCount = s->bitmapCount = int32_t(frames.size());
        s->frameBitmaps = static_cast<CBitmap32**>(MEM_ALLOC(frames.size() * sizeof(CBitmap32*)));
        for (size_t i = 0; i < frames.size(); ++i)
            s->frameBitmaps[i] = frames[i];
        // The page entries describe the local textures, so the textures are made first.
        s->CreateLocalTextures(false, false);
        s->BuildLocalTexturePageEntries();
        return s;
    }
    // Left, top, right, bottom. Right and bottom are inclusive: a lone pixel at (3, 2) gives {3,
    // 2, 3, 2}, not a box one wider.
    static std::vector<float> Box(const CSprite* s) { return {s->bboxLeft, s->bboxTop, s->bboxRight, s->bboxBottom}; }
    // A format-7 device bitmap with the given pixel words.
    static void Fill(TBitmap& t, int32_t w, int32_t h, uint32_t word, int solidX = -1)
    {
        t.SetFormat(7);
        t.SetWidth(w);
        t.SetHeight(h);
        uint8_t* row = nullptr;
        int32_t pitch = 0;
        t.Lock(0, &row, &pitch);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // A negative solidX fills the whole bitmap; otherwise only that column gets the
                // word and the rest is zero. Rows are stepped by the pitch from Lock, which is in
                // bytes and need not equal w * 4.
                const uint32_t v = solidX < 0 || x == solidX ? word : 0u;
                std::memcpy(row + y * pitch + x * 4, &v, 4);
            }
    }
};

TEST_F(SpriteObjectTest, NewAndFreedStateAndRadius)
{
    CSprite* s = Sprite_Get(Sprite_AddEmpty("spr"));
    EXPECT_EQ(s->width, 1);
    EXPECT_EQ(s->height, 1);
    EXPECT_EQ(s->speed, 30.0f);
    EXPECT_EQ(s->speedType, 0);
    EXPECT_EQ(s->maskKind, SPRITE_COLLISION_PRECISE);
    EXPECT_TRUE(s->transparent && s->preload && s->perFrameMasks);
    EXPECT_FALSE(s->smooth || s->fromGameFile || s->masksBuilt);

    struct Case {
        int32_t w, h, ox, oy, radius;
    };
    // The radius is the distance from the origin to the farthest corner, rounded up. A 10 x 10
    // sprite gives sqrt(200) = 14.1, so 15, or 8 with a centred origin (sqrt(50) = 7.1). 4 x 3
    // gives exactly 5, which shows that whole results are not bumped. An origin outside the image
    // counts too: sqrt(20 * 20 + 2 * 2) = 20.1 gives 21.
    const Case cases[] = {{10, 10, 0, 0, 15}, {10, 10, 5, 5, 8}, {4, 3, 0, 0, 5}, {10, 2, 20, 0, 21}, {1, 1, 0, 0, 2},
                          {INT32_MAX, INT32_MAX, INT32_MIN, 0, INT32_MAX}};  // held at the top
    for (const Case& c : cases) {
        s->width = c.w;
        s->height = c.h;
        s->xOrigin = c.ox;
        s->yOrigin = c.oy;
        s->UpdateBoundingRadius();
        EXPECT_EQ(s->boundingRadius, c.radius) << c.w << "x" << c.h << " " << c.ox << "," << c.oy;
    }

    // Fields are moved off their defaults first, so the checks after Free see a real reset and not
    // values that were never changed.
    s->kind = SPRITE_KIND_SVG_VECTOR;
    s->frameCount = 3;
    s->speed = 4;
    s->bboxRight = 9;
    s->SetNineSlice(new CNineSliceData());
    // Free resets the object in place without destroying it, which is why its fields can still be
    // read below.
    s->Free();
    EXPECT_EQ(s->kind, SPRITE_KIND_BITMAP);
    EXPECT_EQ(s->name, nullptr);
    EXPECT_EQ(s->id, 0);
    EXPECT_EQ(s->frameCount, 0);
    EXPECT_EQ(s->width, 1);
    EXPECT_EQ(s->speed, 30.0f);
    EXPECT_EQ(s->nineSlice, nullptr);
    EXPECT_EQ(Box(s), (std::vector<float>{0, 0, 0, 0}));
}

TEST_F(SpriteObjectTest, AssignCopiesBitmapSpritesOnly)
{
    // Two solid pixels give a box with four different edges, {2, 3, 5, 6}, so swapped or mixed-up
    // edges would show.
    CSprite* source = WithFrames({Bitmap(8, 8, {{2, 3}, {5, 6}})});
    source->xOrigin = 4;
    source->UpdateBBox();
    source->BuildDefaultMasks();
    auto* n = new CNineSliceData();
    n->left = 2;
    n->enabled = true;
    n->tileMode[4] = NINESLICE_MIRROR;
    source->SetNineSlice(n);
    EXPECT_EQ(Box(source), (std::vector<float>{2, 3, 5, 6}));

    const int32_t id = Sprite_AddEmpty("copy");
    CSprite* copy = Sprite_Get(id);
    // Only the kind changes between rounds and the source keeps its frames, so the kind alone
    // makes Assign leave the copy at its new state of no frames and width 1.
    for (SpriteKind kind : {SPRITE_KIND_SKELETAL, SPRITE_KIND_SWF_VECTOR, SPRITE_KIND_SVG_VECTOR}) {
        source->kind = kind;
        copy->Assign(source);
        EXPECT_EQ(copy->frameCount, 0) << kind;
        EXPECT_EQ(copy->width, 1) << kind;
    }
    source->kind = SPRITE_KIND_BITMAP;
    copy->Assign(source);
    // The copy keeps its own id and name; only the content comes from the source.
    EXPECT_EQ(copy->id, id);
    EXPECT_STREQ(copy->name, "copy");
    EXPECT_EQ(copy->frameCount, 1);
    EXPECT_EQ(copy->width, 8);
    EXPECT_EQ(copy->xOrigin, 4);
    EXPECT_EQ(Box(copy), Box(source));
    ASSERT_EQ(copy->bitmapCount, 1);
    // Different pointers show that the frame is duplicated, so each sprite can free its own.
    EXPECT_NE(copy->frameBitmaps[0], source->frameBitmaps[0]);
    EXPECT_TRUE(copy->ownsEntries);
    ASSERT_TRUE(copy->masksBuilt);
    // One solid pixel and its clear left neighbour: the copied mask has the source's shape and is
    // not just a filled box.
    EXPECT_TRUE(copy->MaskHit(5, 6, copy->GetMask(0), 1, 1, false));
    EXPECT_FALSE(copy->MaskHit(4, 6, copy->GetMask(0), 1, 1, false));
    ASSERT_NE(copy->nineSlice, nullptr);
    EXPECT_NE(copy->nineSlice, source->nineSlice);
    EXPECT_EQ(copy->nineSlice->left, 2);
    EXPECT_EQ(copy->nineSlice->tileMode[4], NINESLICE_MIRROR);
    // The copied nine-slice starts with its mesh marked dirty, so mesh data built for the source
    // does not count as current for the copy.
    EXPECT_TRUE(copy->nineSlice->meshDirty);
}

TEST_F(SpriteObjectTest, CollisionMaskShapesAndBoxes)
{
    // Frame 0 solid at (1, 1), frame 1 empty, frame 2 solid at (6, 6).
    CSprite* s = WithFrames({Bitmap(8, 8, {{1, 1}}), Bitmap(8, 8, {}), Bitmap(8, 8, {{6, 6}})});
    const float none[4] = {0, 0, 0, 0};

    // With false as the first argument the masks accumulate from frame to frame: mask 0 holds (1,
    // 1), mask 1 still holds (1, 1), and mask 2 holds both pixels. A union over the whole sprite
    // would also hit (6, 6) in masks 0 and 1.
    s->SetCollisionMask(false, SPRITE_BBOX_AUTOMATIC, none, SPRITE_MASK_PRECISE, 0);
    EXPECT_EQ(Box(s), (std::vector<float>{1, 1, 6, 6}));
    ASSERT_EQ(s->maskCount, 3);
    for (int f = 0; f < 3; ++f) {
        EXPECT_TRUE(s->MaskHit(1, 1, s->GetMask(f), 1, 1, false)) << f;  // frame 0's pixel everywhere
        EXPECT_EQ(s->MaskHit(6, 6, s->GetMask(f), 1, 1, false), f == 2) << f;
    }
    // Entries are trimmed to the visible pixels; the empty frame to 1 x 1.
    EXPECT_EQ(s->frameEntries[0]->xOffset, 1);
    EXPECT_EQ(s->frameEntries[0]->cropWidth, 1);
    EXPECT_EQ(s->frameEntries[1]->cropWidth, 1);
    EXPECT_EQ(s->frameEntries[1]->xOffset, 0);
    // With true each mask holds its own frame only, so frame 0's pixel is gone from mask 2. The
    // entries were already trimmed above; adding the offset again would put x at 2.
    s->SetCollisionMask(true, SPRITE_BBOX_AUTOMATIC, none, SPRITE_MASK_PRECISE, 0);
    EXPECT_EQ(s->frameEntries[0]->x, 1);  // a second trim does not drift
    EXPECT_FALSE(s->MaskHit(1, 1, s->GetMask(2), 1, 1, false));

    // Rectangles build nothing; ellipses keep a manual box unclamped.
    const float wide[4] = {-5, -5, 40, 40};
    // The requested box -5..40 is clamped to the 8 x 8 image, giving 0..7.
    s->SetCollisionMask(true, SPRITE_BBOX_MANUAL, wide, SPRITE_MASK_RECTANGLE, 0);
    EXPECT_EQ(s->maskCount, 0);
    EXPECT_EQ(s->masks, nullptr);
    EXPECT_EQ(Box(s), (std::vector<float>{0, 0, 7, 7}));
    s->SetCollisionMask(true, SPRITE_BBOX_MANUAL, wide, SPRITE_MASK_ELLIPSE, 0);
    EXPECT_EQ(Box(s), (std::vector<float>{-5, -5, 40, 40}));
    EXPECT_EQ(s->maskCount, 3);
    // The ellipse is drawn from the box and not from pixels, as frame 1 is empty. The box -5..40
    // has its centre at 17.5, so (17, 17) is inside and the corner (-5, -5) outside.
    EXPECT_TRUE(s->MaskHit(17, 17, s->GetMask(1), 1, 1, false));
    EXPECT_FALSE(s->MaskHit(-5, -5, s->GetMask(1), 1, 1, false));
    s->SetCollisionMask(true, SPRITE_BBOX_FULL_IMAGE, none, SPRITE_MASK_DIAMOND, 0);
    EXPECT_EQ(Box(s), (std::vector<float>{0, 0, 7, 7}));

    // Nothing above the tolerance: the box collapses.
    CSprite* clear = WithFrames({Bitmap(4, 4, {}), Bitmap(4, 4, {})});
    clear->SetCollisionMask(true, SPRITE_BBOX_AUTOMATIC, none, SPRITE_MASK_PRECISE, 0);
    EXPECT_EQ(Box(clear), (std::vector<float>{0, 0, 0, 0}));
    // The solid pixels have alpha 255, and a pixel must exceed the tolerance to count, so at 255
    // even they drop out.
    s->SetCollisionMask(true, SPRITE_BBOX_AUTOMATIC, none, SPRITE_MASK_PRECISE, 255);
    EXPECT_EQ(Box(s), (std::vector<float>{0, 0, 0, 0}));

    // A sprite sharing the game file's entries is left alone.
    TexturePageEntry e{};
    TexturePageEntry* list[1] = {&e};
    CSprite* file = Sprite_Get(Sprite_AddEmpty(nullptr));
    file->frameCount = 1;
    file->frameEntries = list;
    file->frameEntryCount = 1;
    // Full image was asked for, but the mode stays automatic and no mask appears: the call returns
    // before changing anything checked here.
    file->SetCollisionMask(true, SPRITE_BBOX_FULL_IMAGE, none, SPRITE_MASK_ELLIPSE, 0);
    EXPECT_EQ(file->bboxMode, SPRITE_BBOX_AUTOMATIC);
    EXPECT_EQ(file->maskCount, 0);
    // The list lives on this test's stack and is gone by the time TearDown frees the table, so the
    // sprite must let go of it now.
    file->frameEntries = nullptr;
}

TEST_F(SpriteObjectTest, FramesFromDeviceBitmapsAndMerge)
{
    TBitmap stripe;
    // Only column 2 is solid, over the full height of 4, hence the box {2, 0, 2, 3} below.
    Fill(stripe, 6, 4, 0xFF00FF00u, 2);
    CSprite* s = Sprite_Get(Sprite_AddEmpty("made"));
    s->CreateFromBitmap(&stripe, SPRITE_COLLISION_PRECISE, true, false, true, 3, 1, 0);
    EXPECT_STREQ(s->name, "made");
    EXPECT_EQ(s->frameCount, 1);
    EXPECT_EQ(s->width, 6);
    EXPECT_EQ(s->xOrigin, 3);
    EXPECT_EQ(Box(s), (std::vector<float>{2, 0, 2, 3}));
    ASSERT_TRUE(s->masksBuilt);
    EXPECT_EQ(s->framePageCount, 1);

    // A larger frame is resized to the sprite; the box grows by its pixels.
    TBitmap big;
    // Twice the sprite's size, solid in column 0, which stays column 0 at 6 x 4. The box {2, 0, 2,
    // 3} then grows to the left edge 0 and keeps its right edge 2.
    Fill(big, 12, 8, 0xFF0000FFu, 0);
    s->AddFromBitmap(&big, false, false, 0);
    EXPECT_EQ(s->frameCount, 2);
    ASSERT_EQ(s->bitmapCount, 2);
    EXPECT_EQ(s->frameBitmaps[1]->width, 6);
    EXPECT_EQ(s->framePageCount, 2);
    EXPECT_EQ(s->frameEntryCount, 2);
    EXPECT_EQ(Box(s), (std::vector<float>{0, 0, 2, 3}));
    EXPECT_EQ(s->maskCount, 2);

    // Merging appends the source's frames at the destination's size.
    CSprite* other = WithFrames({Bitmap(3, 2, {{1, 1}})});
    s->Merge(other);
    EXPECT_EQ(s->frameCount, 3);
    EXPECT_EQ(s->frameBitmaps[2]->width, 6);
    EXPECT_EQ(s->maskCount, 3);

    CSprite* file = Sprite_Get(Sprite_AddEmpty(nullptr));
    // A sprite from the game file refuses the merge: its frame count stays at 1 and the error goes
    // to the hook.
    file->fromGameFile = true;
    file->frameCount = 1;
    file->Merge(other);
    EXPECT_EQ(file->frameCount, 1);
    // Exactly one message also shows that creating, adding and merging above reported nothing. The
    // ASSERT guards the index on the next check.
    ASSERT_EQ(s_errors.size(), 1u);
    EXPECT_EQ(s_errors[0],
              "sprite_merge() requires the destination sprite to have been either duplicated or loaded dynamically");
}

TEST_F(SpriteObjectTest, BoxModesFollowTransparency)
{
    CSprite* s = WithFrames({Bitmap(8, 6, {{3, 2}})});
    s->UpdateBBox();
    EXPECT_EQ(Box(s), (std::vector<float>{3, 2, 3, 2}));
    s->transparent = false;  // opaque frames use the full image, and no masks
    s->UpdateBBox();
    EXPECT_EQ(Box(s), (std::vector<float>{0, 0, 7, 5}));
    s->BuildDefaultMasks();
    EXPECT_EQ(s->maskCount, 0);
    s->transparent = true;
    // In manual mode UpdateBBox leaves the box from the opaque case as it was; automatic mode
    // would bring back {3, 2, 3, 2}.
    s->bboxMode = SPRITE_BBOX_MANUAL;
    s->xOrigin = 8;
    s->UpdateBBox();  // the radius still follows
    EXPECT_EQ(Box(s), (std::vector<float>{0, 0, 7, 5}));
    // The origin (8, 0) is farthest from the corner (0, 6): 8 across and 6 down give 10.
    EXPECT_EQ(s->boundingRadius, 10);

    CSprite* v = Sprite_Get(Sprite_AddEmpty(nullptr));
    // Four floats per frame: {1, 2, 5, 6} and {-1, 3, 4, 9}. The sprite's box takes the smallest
    // left and top and the largest right and bottom, so each frame supplies two of its edges.
    const float bounds[8] = {1, 2, 5, 6, -1, 3, 4, 9};
    v->kind = SPRITE_KIND_SWF_VECTOR;
    v->frameCount = 2;
    v->vectorFrameBounds = bounds;
    v->UpdateBBox();
    EXPECT_EQ(Box(v), (std::vector<float>{-1, 2, 5, 9}));
    // The bounds are a local array, so the pointer is dropped before TearDown frees the sprite.
    v->vectorFrameBounds = nullptr;
}

TEST_F(SpriteObjectTest, TableDuplicateAndAssign)
{
    CSprite* s = WithFrames({Bitmap(4, 4, {{1, 2}}), Bitmap(4, 4, {{3, 3}})});
    s->UpdateBBox();
    // Returns the new sprite's id: the source took slot 0, so the copy lands in slot 1 and its
    // generated name carries that number.
    const int32_t copy = Sprite_Duplicate(s->id);
    ASSERT_EQ(copy, 1);
    CSprite* c = Sprite_Get(copy);
    EXPECT_EQ(c->frameCount, 2);
    EXPECT_EQ(c->bitmapCount, 2);
    EXPECT_EQ(c->frameEntries[0]->cropWidth, 4);  // bitmaps: no page to scale from
    EXPECT_EQ(Sprite_FindByName("__newsprite1"), 1);

    // Into a deleted slot: a new sprite under the slot's new name.
    ASSERT_TRUE(Sprite_Delete(copy));
    EXPECT_TRUE(Sprite_Assign(copy, s->id));
    EXPECT_STREQ(Sprite_GetName(copy), "__newsprite1");
    EXPECT_EQ(Sprite_Get(copy)->frameCount, 2);
    EXPECT_EQ(Sprite_Get(copy)->id, copy);
    // Id 5 was never added, so there is no slot to assign into; in the next call the source 7 is
    // missing instead.
    EXPECT_FALSE(Sprite_Assign(5, s->id));
    EXPECT_FALSE(Sprite_Assign(copy, 7));
}

}  // namespace
