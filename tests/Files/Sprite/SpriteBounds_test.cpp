// Skeletal bounds through a fake skeleton runtime, and the box modes with
// the masks they rebuild.
#include "SpriteFixture.h"

namespace {

// Slots of (x, y) vertex lists per skin; the runtime poses nothing.
struct FakeSkeleton {
    std::vector<std::vector<std::vector<float>>> skins;  // skin -> slot -> vertices
    int32_t skin = -1;  // -1: no skin set (nothing shows)
    int32_t updates = 0;
};

FakeSkeleton* Fake(CSkeletonInstance* s) { return reinterpret_cast<FakeSkeleton*>(s); }

const SkeletonServices& Services()
{
    static const SkeletonServices services = [] {
        SkeletonServices s{};
        s.updateWorldTransform = [](CSkeletonInstance* k) { ++Fake(k)->updates; };
        s.slotCount = [](CSkeletonInstance* k) {
            FakeSkeleton* f = Fake(k);
            return f->skin < 0 ? int32_t(0) : int32_t(f->skins[size_t(f->skin)].size());
        };
        s.attachmentVertices = [](CSkeletonInstance* k, int32_t slot, float* out, int32_t capacity) {
            const std::vector<float>& v = Fake(k)->skins[size_t(Fake(k)->skin)][size_t(slot)];
            const int32_t count = int32_t(v.size() / 2);
            if (count > 0)
                std::memcpy(out, v.data(), size_t(std::min(count, capacity)) * 2 * sizeof(float));
            return count;
        };
        s.skinCount = [](CSkeletonInstance* k) { return int32_t(Fake(k)->skins.size()); };
        s.setSkin = [](CSkeletonInstance* k, int32_t skin) { Fake(k)->skin = skin; };
        return s;
    }();
    return services;
}

struct BoundsTest : SpriteFixture {
    const SkeletonServices* old = nullptr;
    void SetUp() override
    {
        SpriteFixture::SetUp();
        old = Skeleton_SetServices(&Services());
    }
    void TearDown() override
    {
        Skeleton_SetServices(old);
        SpriteFixture::TearDown();
    }
};

TEST_F(BoundsTest, SkeletonBoundsTruncateAndTryTheSkins)
{
    CSprite* s = Make(1, 1, 0, 0, 0, 0);
    s->kind = SPRITE_KIND_SKELETAL;
    // Skin 0 shows nothing; skin 1 has a region (4 vertices), an empty slot
    // and a mesh of six vertices.
    FakeSkeleton fake;
    fake.skins = {{{}, {}},
                  {{-3.7f, 2.2f, 10.9f, 2.2f, 10.9f, 8.6f, -3.7f, 8.6f},
                   {},
                   {0, 0, 1, -5.5f, 2, 1, 3, 1, 4, 1, 20.2f, 1}}};
    auto* skeleton = reinterpret_cast<CSkeletonInstance*>(&fake);
    float box[4] = {};
    EXPECT_FALSE(s->GetSkeletonAttachmentBounds(skeleton, box));
    ASSERT_TRUE(s->GetSkeletonBBox(skeleton, box));
    EXPECT_EQ(std::vector<float>(box, box + 4), (std::vector<float>{-3, -5, 20, 8}));
    EXPECT_EQ(fake.skin, 1);
    EXPECT_EQ(fake.updates, 3);  // once, then once per skin tried
    int32_t w = 0, h = 0;
    ASSERT_TRUE(s->GetSkeletonSize(skeleton, &w, &h));
    EXPECT_EQ(w, 23);
    EXPECT_EQ(h, 13);

    FakeSkeleton bare;
    bare.skins = {{{}}};
    EXPECT_FALSE(s->GetSkeletonBBox(reinterpret_cast<CSkeletonInstance*>(&bare), box));
    Skeleton_SetServices(nullptr);
    EXPECT_FALSE(s->GetSkeletonBBox(skeleton, box));
}

TEST_F(BoundsTest, BoxModesRebuildMasks)
{
    // Two 8 x 4 frames: pixel (2, 1) opaque in frame 0, (5, 2) in frame 1.
    CSprite* s = Make(8, 4, 0, 0, 7, 3, 2);
    s->frameBitmaps = static_cast<CBitmap32**>(MEM_ALLOC(2 * sizeof(CBitmap32*)));
    for (int f = 0; f < 2; ++f) {
        s->frameBitmaps[f] = new CBitmap32(8, 4, 0);
        std::memset(s->frameBitmaps[f]->pixels, 0, 8 * 4 * 4);
    }
    s->frameBitmaps[0]->pixels[1 * 8 + 2] = 0xFF000000u;
    s->frameBitmaps[1]->pixels[2 * 8 + 5] = 0x01000000u;
    s->bitmapCount = 2;

    s->SetBBoxMode(SPRITE_BBOX_FULL_IMAGE);
    s->SetBBoxMode(SPRITE_BBOX_AUTOMATIC);
    EXPECT_EQ((std::vector<float>{s->bboxLeft, s->bboxTop, s->bboxRight, s->bboxBottom}),
              (std::vector<float>{2, 1, 5, 2}));
    ASSERT_EQ(s->maskCount, 2);
    EXPECT_TRUE(Bit(s, s->GetMask(0), 2, 1));
    EXPECT_FALSE(Bit(s, s->GetMask(0), 5, 2));
    EXPECT_TRUE(Bit(s, s->GetMask(1), 5, 2));
    s->SetBBoxMode(7);  // ignored
    EXPECT_EQ(s->bboxMode, SPRITE_BBOX_AUTOMATIC);

    const float manual[4] = {0, 0, 3, 3};
    s->SetBBox(manual);  // only in manual mode
    EXPECT_EQ(s->bboxRight, 5);
    s->SetBBoxMode(SPRITE_BBOX_MANUAL);
    s->SetBBox(manual);
    EXPECT_EQ(s->bboxRight, 3);
    EXPECT_EQ(s->MaskSize(), 4);
    EXPECT_TRUE(Bit(s, s->GetMask(0), 2, 1));
    EXPECT_FALSE(s->MaskHit(5, 2, s->GetMask(1), 1, 1, false));  // now outside the box

    // Frame rectangles: the opaque bounds of bitmap frames.
    float rect[4];
    s->GetFrameRect(1, rect);
    EXPECT_EQ(std::vector<float>(rect, rect + 4), (std::vector<float>{5, 2, 5, 2}));
    s->GetFrameRect(2, rect);
    EXPECT_EQ(std::vector<float>(rect, rect + 4), (std::vector<float>{0, 0, 0, 0}));
    EXPECT_EQ(s->GetTexturePageEntry(0), -1);  // no entries, no pages
}

}  // namespace
