// Instance geometry over sprite fakes: boxes in both box modes, the shape
// and instance tests with their rejections, rotated rectangles against a
// brute-force polygon test, and physics fixtures in the recording world.
#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Settings.h"
#include "Files/Object/Object_Class.h"
#include "Files/Object/Object_Collision.h"
#include "Files/Object/Object_Geometry.h"
#include "Files/Object/Object_Instance.h"
#include "Files/Object/Object_Main.h"
#include "Files/Object/Object_Table.h"
#include "Files/Physics/Physics_Object.h"
#include "Files/Physics/Physics_World.h"
#include "Files/Run/Run_Physics.h"
#include "Shim/LiquidFun/LiquidFun.h"
#include "Files/Room/Room_Main.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Platform/MemoryManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

// The error hook is a lambda without captures, so the messages it collects need a place outside
// the fixture. SetUp empties the list; a test that compares the whole list clears it again between
// steps.
std::vector<std::string> s_reports;

// Each test starts from an object table holding just obj_geo, whose sprite covers pixels 0 to 15
// on both axes. Instances come from Make and belong to the fixture. Tests change fields, flags or
// the sprite directly, then ask for a box, a hit or a fixture and compare with values worked out
// by hand.
class GeometryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        s_reports.clear();
        m_hook = Error_SetHook([](const char* text) { s_reports.emplace_back(text); });
        // Emptying the table first gives obj_geo index 0, which the expected text of the
        // invalid-box report contains.
        Object_FreeAll();
        Sprite_FreeTable();
        m_object = Object_Add("obj_geo");
        m_sprite = AddSprite(0, 0, 15, 15);
        m_object->m_spriteindex = m_sprite;
        // The invalid-box test looks at the shared tree and counts its hits, so entries from an
        // earlier test could spoil it.
        Collision_ClearTrees();
        // Integer() edits these global flags, so the value found here is put back in TearDown and
        // the box mode does not leak into the next test.
        m_options = g_GameOptionFlags;
    }
    void TearDown() override
    {
        // Instances go first, while the object and sprite tables they refer to by index still
        // exist.
        for (CInstance* instance : m_instances)
            delete instance;
        m_instances.clear();
        InstanceMap_FreeAll();
        Object_FreeAll();
        Sprite_FreeTable();
        Code_SetGameOptionFlags(m_options);
        Error_SetHook(m_hook);
    }
    // Edges are the first and last pixel covered, so 0 to 15 means 16 pixels. Passing 0 frames
    // makes a sprite that has a box but cannot collide.
    static int32_t AddSprite(float l, float t, float r, float b, int32_t frames = 1)
    {
        const int32_t index = Sprite_AddEmpty(nullptr);
        CSprite* s = Sprite_Get(index);
        s->frameCount = frames;
        s->maskKind = SPRITE_COLLISION_RECTANGLE;  // box tests unless a case asks for masks
        s->bboxLeft = l;
        s->bboxTop = t;
        s->bboxRight = r;
        s->bboxBottom = b;
        return index;
    }
    CInstance* Make(float x, float y)
    {
        // Ids count up from 100000 by the number already made, so the first instance of a test is
        // 100000 and no id repeats within it. TearDown deletes the instance, so a test must not.
        auto* instance = new CInstance(x, y, 100000 + int32_t(m_instances.size()), m_object->m_index, false);
        m_instances.push_back(instance);
        return instance;
    }
    // Changes the one flag bit and leaves the rest alone. It does not touch existing instances: a
    // box computed under the other mode stays until something marks it dirty, which is why the
    // tests set INSTANCE_FLAG_BBOX_DIRTY after switching.
    static void Integer(bool on)
    {
        if (on)
            Code_SetGameOptionFlags(g_GameOptionFlags | GAME_OPTION_INTEGER_BOXES);
        else
            Code_SetGameOptionFlags(g_GameOptionFlags & ~GAME_OPTION_INTEGER_BOXES);
    }
    // Order is left, top, right, bottom; as a vector the four values compare in one EXPECT_EQ.
    static std::vector<float> Box(const CInstance* i) { return {i->i_bbox[0], i->i_bbox[1], i->i_bbox[2], i->i_bbox[3]}; }

    CObject* m_object = nullptr;
    int32_t m_sprite = -1;
    // Owned here, and its size also supplies the next id in Make.
    std::vector<CInstance*> m_instances;
    uint64_t m_options = 0;
    ErrorHook m_hook = nullptr;
};

TEST_F(GeometryTest, BoundingBoxes)
{
    struct Case {
        bool integer;
        float scaleX, scaleY, angle;
        std::vector<float> box;
    };
    // Without integer boxes the right edge is the last pixel plus one: 10 + (15 + 1) = 26; with
    // them it is the last pixel itself, 25. Scale -1 spans 10 - 16 = -6 to 10, and the sides are
    // swapped to keep left the smaller. Scale (2, -0.5) gives 10 + 32 = 42 across, and 20 - 8 = 12
    // up to 20.
    const Case cases[] = {
        {false, 1, 1, 0, {10, 20, 26, 36}},
        {true, 1, 1, 0, {10, 20, 25, 35}},
        {false, -1, 1, 0, {-6, 20, 10, 36}},   // flipped, still left <= right
        {false, 2, -0.5f, 0, {10, 12, 42, 20}},
        {true, -1, 1, 0, {-6, 20, 9, 35}},
        // 90 degrees turns the 16x16 box up from the origin.
        {false, 1, 1, 90, {10, 4, 26, 20}},
        {true, 1, 1, 90, {10, 4, 25, 19}},
    };
    for (const Case& c : cases) {
        Integer(c.integer);
        CInstance* i = Make(10, 20);
        i->i_imagescalex = c.scaleX;
        i->i_imagescaley = c.scaleY;
        i->i_imageangle = c.angle;
        // The scale and angle fields are written directly, so the box has to be marked stale by
        // hand before RefreshBoundingBox. The flag must be gone afterwards.
        i->m_Instflags |= INSTANCE_FLAG_BBOX_DIRTY;
        i->RefreshBoundingBox(true);
        // The 90 degree cases go through sine and cosine, hence a tolerance instead of equality.
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(i->i_bbox[k], c.box[k], 1e-4) << c.integer << " " << c.scaleX << " " << c.angle << " " << k;
        EXPECT_FALSE(i->m_Instflags & INSTANCE_FLAG_BBOX_DIRTY);
    }
    // A precise mask sets 0x200; no sprite gives the point.
    Sprite_Get(m_sprite)->maskKind = SPRITE_COLLISION_PRECISE;
    CInstance* precise = Make(0, 0);
    precise->ComputeBoundingBox(false);
    EXPECT_TRUE(precise->m_Instflags & INSTANCE_FLAG_PRECISE);
    // Without a sprite the box shrinks to the position, here (0, 0). The precise flag set a moment
    // ago must also be cleared, so recomputing has to write that flag both ways.
    precise->i_spriteindex = -1;
    precise->ComputeBoundingBox(true);
    EXPECT_EQ(Box(precise), (std::vector<float>{0, 0, 0, 0}));
    EXPECT_FALSE(precise->m_Instflags & INSTANCE_FLAG_PRECISE);
}

TEST_F(GeometryTest, InvalidBoxIsReportedAndKeptOutOfTheTrees)
{
    // The object asks for its instances to be kept in the tree, so a missing entry after the first
    // computation means the box was refused.
    m_object->m_flags |= OBJECT_KEEP_IN_TREE;
    // A NaN x spoils left and right only; top and bottom stay 20 and 20 + 16 = 36, as the report
    // shows.
    CInstance* i = Make(NAN, 20);
    i->ComputeBoundingBox(true);
    ASSERT_EQ(s_reports.size(), 1u);
    const std::string expected = "Attempting to set Instance id 100000 with Object Index 0 (obj_geo) with invalid bound "
                                 "top 20.000000 bottom 36.000000 left nan right nan\n";
    std::string got = s_reports[0];
    // Platforms differ in printing NaN with or without a minus sign. Each pass erases one minus in
    // front of "nan", so the loop ends once none is left.
    for (size_t p; (p = got.find("-nan")) != std::string::npos;)
        got.erase(p, 1);
    EXPECT_EQ(got, expected);
    EXPECT_FALSE(i->m_Instflags & INSTANCE_FLAG_IN_COLLISION_TREE);
    EXPECT_TRUE(Collision_GetTree(0)->IsEmpty());
    // A valid x afterwards must bring the instance into the tree: one refused box does not shut it
    // out for good.
    i->i_x = 10;
    i->ComputeBoundingBox(true);
    EXPECT_TRUE(i->m_Instflags & INSTANCE_FLAG_IN_COLLISION_TREE);
    // The same point serves as both corners of the search area. It lies inside 10..26 by 20..36,
    // so exactly this one instance is found.
    const float p[2] = {12, 22};
    EXPECT_EQ(Collision_GetTree(0)->Search(p, p, nullptr, nullptr), 1);
}

TEST_F(GeometryTest, ShapeTests)
{
    CInstance* i = Make(10, 20);  // box (10, 20) - (26, 36)
    // Points use only a and b; the other shapes take two corners or end points.
    struct Case {
        bool integer;
        int shape;  // 0 point, 1 rectangle, 2 line, 3 ellipse
        float a, b, c, d;
        bool hit;
    };
    // Float boxes leave out their right edge, so x = 26 misses, while integer boxes include
    // theirs, so x = 25 hits. The line to (40, 50) enters the box at (16, 20); the one to (40, 10)
    // is only at y 6.5 when x is 26. For the ellipse from (-10, -10) to (11, 21), centre (0.5,
    // 5.5) and radii 10.5 and 15.5, the box corner (10, 20) gives about 0.82 + 0.88, over 1 and so
    // outside. For the last ellipse it gives 0.04 + 0.04.
    const Case cases[] = {
        {false, 0, 26, 25, 0, 0, false},  // on the right edge
        {true, 0, 25, 25, 0, 0, true},
        {false, 0, 25.9f, 35.9f, 0, 0, true},
        {false, 0, 9.99f, 25, 0, 0, false},
        {false, 1, 26, 0, 40, 50, false},  // touching from the right
        {false, 1, 0, 0, 10.2f, 50, false},  // overlap thinner than half a pixel
        {false, 1, 0, 0, 11, 50, true},
        {true, 1, 0, 0, 10, 50, true},
        {false, 2, 0, 0, 40, 50, true},
        {false, 2, 0, 0, 40, 10, false},  // passes above
        {false, 2, 26, 0, 26, 50, false},
        {true, 2, 25, 0, 25, 50, true},
        {false, 3, 0, 0, 20, 30, true},
        {false, 3, -10, -10, 11, 21, false},  // off the corner, the corner outside the ellipse
        {false, 3, 4, 14, 14, 24, true},     // off the corner, the corner inside
    };
    for (const Case& c : cases) {
        Integer(c.integer);
        // One instance serves all cases, so its box must be rebuilt whenever the mode may have
        // changed.
        i->m_Instflags |= INSTANCE_FLAG_BBOX_DIRTY;
        bool hit = false;
        switch (c.shape) {
        case 0: hit = i->CollisionPoint(c.a, c.b, true); break;
        case 1: hit = i->CollisionRectangle(c.a, c.b, c.c, c.d, true); break;
        case 2: hit = i->CollisionLine(c.a, c.b, c.c, c.d, true); break;
        default: hit = i->CollisionEllipse(c.a, c.b, c.c, c.d, true); break;
        }
        EXPECT_EQ(hit, c.hit) << c.integer << " shape " << c.shape << " " << c.a << " " << c.b;
    }
    // A flat ellipse is its rectangle, in both modes.
    for (bool integer : {false, true}) {
        Integer(integer);
        // With no width one radius is 0 and the ellipse equation cannot be used. Only agreement
        // with the rectangle test is asked for, hit or miss: 15 and 15.4 lie within the box, 30
        // beyond it.
        for (float x : {15.0f, 15.4f, 30.0f})
            EXPECT_EQ(i->CollisionEllipse(x, 0, x, 50, true), i->CollisionRectangle(x, 0, x, 50, true)) << x;
        EXPECT_EQ(i->CollisionEllipse(0, 25, 50, 25, false), i->CollisionRectangle(0, 25, 50, 25, false));
    }
}

TEST_F(GeometryTest, NothingCollidesWithoutAMask)
{
    CInstance* a = Make(10, 20);
    CInstance* b = Make(20, 30);
    // The boxes 10..26 by 20..36 and 20..36 by 30..46 overlap, so this hit shows that the misses
    // below come from the changed flag or mask, not from the positions.
    EXPECT_TRUE(a->CollisionInstance(b, true));
    struct Case {
        uint32_t flags;
        int32_t mask;  // -2: the sprite without frames
    };
    const int32_t empty = AddSprite(0, 0, 15, 15, 0);
    // Four separate reasons for refusal: destroyed, waiting for a timed destroy, a mask index with
    // no sprite behind it, and a mask sprite with zero frames.
    const Case cases[] = {{INSTANCE_FLAG_DESTROYED, -1}, {INSTANCE_FLAG_TIMED_DESTROY, -1}, {0, 9999}, {0, empty}};
    for (const Case& c : cases) {
        // The flags of the case before are cleared first, so that each reason is tested alone.
        a->m_Instflags = (a->m_Instflags & ~(INSTANCE_FLAG_DESTROYED | INSTANCE_FLAG_TIMED_DESTROY)) | c.flags;
        a->i_maskindex = c.mask;
        a->m_Instflags |= INSTANCE_FLAG_BBOX_DIRTY;
        if (c.mask == 9999) {  // no mask sprite: the box is the point, so test at it
            EXPECT_FALSE(a->CollisionPoint(10, 20, false));
        } else {
            EXPECT_FALSE(a->CollisionPoint(15, 25, false)) << c.flags << " " << c.mask;
            EXPECT_FALSE(a->CollisionRectangle(0, 0, 100, 100, false)) << c.flags << " " << c.mask;
            EXPECT_FALSE(a->CollisionLine(0, 0, 100, 100, false)) << c.flags << " " << c.mask;
            EXPECT_FALSE(a->CollisionEllipse(0, 0, 100, 100, false)) << c.flags << " " << c.mask;
        }
        EXPECT_FALSE(a->CollisionInstance(b, true)) << c.flags << " " << c.mask;
        // Asked from the other side too: the refusal must hold whether the unusable instance is
        // the caller or the argument.
        EXPECT_FALSE(b->CollisionInstance(a, true)) << c.flags << " " << c.mask;
    }
}

TEST_F(GeometryTest, InstancePairsAndMasks)
{
    CInstance* a = Make(10, 20);
    // Boxes 10..26 and 26..42 share only the edge, which does not count in float mode.
    CInstance* b = Make(26, 20);  // touching on the right
    EXPECT_FALSE(a->CollisionInstance(b, true));
    // An instance never hits itself, although its box overlaps itself completely.
    EXPECT_FALSE(a->CollisionInstance(a, true));
    Integer(true);
    a->m_Instflags |= INSTANCE_FLAG_BBOX_DIRTY;
    b->m_Instflags |= INSTANCE_FLAG_BBOX_DIRTY;
    EXPECT_FALSE(a->CollisionInstance(b, true));  // 10..25 and 26..41
    // Now 10..25 meets 25..40 in one shared pixel column, which counts in integer mode.
    // SetPosition needs no dirty flag set by hand.
    b->SetPosition(25, 20);
    EXPECT_TRUE(a->CollisionInstance(b, true));
    Integer(false);

    // Rotated rectangles: inside each other's boxes but not touching.
    Sprite_Get(m_sprite)->maskKind = SPRITE_COLLISION_ROTATED_RECTANGLE;
    // A strip 100 long and 2 thick: turned by 45 degrees it fills only a sliver of its bounding
    // box, so box overlap and real overlap come apart.
    const int32_t thin = AddSprite(0, 0, 99, 1);
    Sprite_Get(thin)->maskKind = SPRITE_COLLISION_ROTATED_RECTANGLE;
    a->i_maskindex = thin;
    b->i_maskindex = thin;
    a->SetPosition(0, 0);
    a->SetImageAngle(-45);  // down and right
    // Both strips run down and right in parallel, each box about 71 wide, so the boxes overlap
    // from x = 60 on. The strips themselves are 60 / 1.414, about 42, apart.
    b->SetPosition(60, 0);
    b->SetImageAngle(-45);
    EXPECT_FALSE(a->CollisionInstance(b, true));
    // A shift of 2 downwards is only about 1.4 across the strip, less than its thickness of 2, so
    // they overlap.
    b->SetPosition(0, 2);
    EXPECT_TRUE(a->CollisionInstance(b, true));
    EXPECT_TRUE(a->CollisionPoint(30, 30, false));
    EXPECT_FALSE(a->CollisionPoint(60, 10, false));  // in the box, off the rectangle

    // Precise masks answer through the sprite's tests, in both box modes:
    // one solid pixel at (5, 5) of the 16 x 16 box.
    CSprite* precise = Sprite_Get(m_sprite);
    precise->maskKind = SPRITE_COLLISION_PRECISE;
    precise->masks = static_cast<FrameMask*>(MEM_ALLOC(sizeof(FrameMask)));
    precise->masks[0].size = precise->MaskSize();
    precise->masks[0].bits = static_cast<uint8_t*>(MEM_ALLOC(size_t(precise->MaskSize())));
    // Rows start every MaskRowBytes bytes and the highest bit is the leftmost pixel, so row 5 with
    // 0x80 >> 5 = 0x04 is the pixel (5, 5).
    precise->masks[0].bits[5 * precise->MaskRowBytes()] = 0x80 >> 5;
    precise->maskCount = 1;
    precise->masksBuilt = true;
    CInstance* c = Make(10, 20);
    CInstance* d = Make(12, 22);
    // The last argument chooses between box and mask. From position (10, 20) the solid pixel sits
    // at (15, 25), so (16, 25) is inside the box but off the mask.
    EXPECT_TRUE(c->CollisionPoint(16, 25, false));  // box only
    EXPECT_FALSE(c->CollisionPoint(16, 25, true));
    EXPECT_TRUE(c->CollisionPoint(15, 25, true));
    EXPECT_FALSE(c->CollisionInstance(d, true));  // solid pixels at (15, 25) and (17, 27)
    // At equal positions the two solid pixels coincide, the only placement at which these masks
    // can meet.
    d->SetPosition(10, 20);
    EXPECT_TRUE(c->CollisionInstance(d, true));
    Integer(true);
    c->m_Instflags |= INSTANCE_FLAG_BBOX_DIRTY;
    d->m_Instflags |= INSTANCE_FLAG_BBOX_DIRTY;
    EXPECT_FALSE(c->CollisionPoint(16, 25, true));
    EXPECT_TRUE(c->CollisionPoint(15, 25, true));
    EXPECT_TRUE(c->CollisionInstance(d, true));
    d->SetPosition(12, 22);
    EXPECT_FALSE(c->CollisionInstance(d, true));
}

TEST_F(GeometryTest, SkeletonDrivenMasks)
{
    // A skeleton runtime whose posed box is 8x8 around the position and whose
    // skeletons collide when asked.
    static int s_live = 0;
    // Only the address is used, as the skeleton and as its source data; the functions below never
    // read through it.
    static int s_data = 0;
    static std::vector<float> s_frames;
    static CInstance* s_current = nullptr;
    s_live = 0;  // the test may run again in one process
    s_frames.clear();
    // Filled by a lambda that is called at once. It is static so that the pointer handed to
    // Skeleton_SetServices stays valid.
    static SkeletonServices services = [] {
        SkeletonServices s{};
        // Creation and release move one counter, so a skeleton left over or freed twice shows up
        // as a count other than 0 at the end.
        s.create = [](CSprite*) { ++s_live; return reinterpret_cast<CSkeletonInstance*>(&s_data); };
        s.free = [](CSkeletonInstance*) { --s_live; };
        s.sourceData = [](const CSkeletonInstance*) -> const void* { return &s_data; };
        // Records the frame and the current draw instance at the moment of the call, because the
        // latter is put back before the caller returns.
        s.computeBBox = [](CSkeletonInstance*, float box[4], float frame, float x, float y, float, float, float) {
            s_frames.push_back(frame);
            s_current = g_SkeletonDrawInstance;
            box[0] = x - 4;
            box[1] = y - 4;
            box[2] = x + 4;
            box[3] = y + 4;
            return true;
        };
        // Narrower than the posed box on purpose: with the box at 6..14, x = 13 is inside the box
        // but refused here, which tells the two levels of test apart.
        s.collidePoint = [](CSkeletonInstance*, const SkeletonPlace&, float px, float) { return px < 12; };
        // Agrees every time, so a miss between two instances must come from a check made before
        // this call.
        s.collideSkeleton = [](CSkeletonInstance*, const SkeletonPlace&, CSkeletonInstance*, const SkeletonPlace&) {
            return true;
        };
        return s;
    }();
    // The previous services are kept so that they can be put back at the end.
    const SkeletonServices* old = Skeleton_SetServices(&services);
    const int32_t mask = AddSprite(0, 0, 15, 15);
    Sprite_Get(mask)->maskKind = SPRITE_COLLISION_SKELETON;
    Sprite_Get(mask)->skeletonData = reinterpret_cast<CSkeletonSpriteData*>(&s_data);

    CInstance* a = Make(10, 20);
    // A frame other than 0, to show that the mask skeleton ignores the image index when measuring.
    a->i_imageindex = 3;
    a->SetMaskIndex(mask);
    EXPECT_NE(a->pMaskSkeleton, nullptr);
    EXPECT_TRUE(a->UsesSkeletonMask());
    a->RefreshBoundingBox(true);
    // Four either side of (10, 20). The sprite's own 0..15 box plays no part.
    EXPECT_EQ(Box(a), (std::vector<float>{6, 16, 14, 24}));
    EXPECT_EQ(s_frames, std::vector<float>{0.0f});  // a skeleton-driven mask measures frame 0
    EXPECT_EQ(s_current, nullptr);  // no current skeleton instance for a mask skeleton
    EXPECT_TRUE(a->m_Instflags & INSTANCE_FLAG_PRECISE);
    EXPECT_TRUE(a->CollisionPoint(11, 20, true));
    EXPECT_FALSE(a->CollisionPoint(13, 20, true));  // the skeleton says no
    EXPECT_TRUE(a->CollisionPoint(13, 20, false));

    // Against a plain instance the pair test answers; the other way round too.
    CInstance* b = Make(16, 20);  // box 16..32: apart from 6..14 by the +1 rule too
    EXPECT_FALSE(a->CollisionInstance(b, true));
    // Box 12..28 now overlaps 6..14, so the pair gets past the boxes.
    b->SetPosition(12, 20);
    EXPECT_TRUE(a->CollisionInstance(b, true));
    EXPECT_TRUE(b->CollisionInstance(a, true));
    CInstance* c = Make(10, 20);
    c->SetMaskIndex(mask);
    EXPECT_TRUE(a->CollisionInstance(c, true));

    // An instance's own skeleton measures with the instance current, and the
    // one before it is back afterwards.
    Sprite_Get(mask)->kind = SPRITE_KIND_SKELETAL;
    // With the mask sprite's kind now skeletal, an instance using it as its own sprite gets a
    // skeleton of its own, separate from any mask skeleton.
    CInstance* d = Make(30, 20);
    d->i_spriteindex = mask;
    ASSERT_NE(d->EnsureSkeleton(), nullptr);
    d->RefreshBoundingBox(true);
    // The value noted during the call is d, while the global is null again afterwards: the current
    // instance is set only around the measurement.
    EXPECT_EQ(s_current, d);
    EXPECT_EQ(g_SkeletonDrawInstance, nullptr);
    d->i_spriteindex = -1;
    // Called for its effect, not its result: with the sprite gone, d's own skeleton is released,
    // which the zero count below depends on.
    d->SkeletonIsValid();
    Sprite_Get(mask)->kind = SPRITE_KIND_BITMAP;

    // A mask that stops being skeletal frees its skeleton.
    a->SetMaskIndex(-1);
    c->SetMaskIndex(-1);
    EXPECT_EQ(a->pMaskSkeleton, nullptr);
    // Covers the mask skeletons of a and c as well as d's own. They have to be gone before the old
    // services return, since TearDown deletes the instances only after that.
    EXPECT_EQ(s_live, 0);
    Skeleton_SetServices(old);
}

// Brute force: two convex quadrilaterals meet when an edge of one crosses
// or touches an edge of the other, or one holds a corner of the other.
bool SegmentsMeet(double ax, double ay, double bx, double by, double cx, double cy, double dx, double dy)
{
    // The sign tells on which side of the line from o to p the point q lies; 0 means on the line.
    auto cross = [](double ox, double oy, double px, double py, double qx, double qy) {
        return (px - ox) * (qy - oy) - (py - oy) * (qx - ox);
    };
    const double d1 = cross(cx, cy, dx, dy, ax, ay), d2 = cross(cx, cy, dx, dy, bx, by);
    const double d3 = cross(ax, ay, bx, by, cx, cy), d4 = cross(ax, ay, bx, by, dx, dy);
    // Each segment's ends must lie on opposite sides of the other's line, with 0 fitting either
    // side, so touching counts. For (0, 0)-(10, 0) and (5, -5)-(5, 5) the four values are 50, -50,
    // -50 and 50, which is a crossing.
    return ((d1 <= 0 && d2 >= 0) || (d1 >= 0 && d2 <= 0)) && ((d3 <= 0 && d4 >= 0) || (d3 >= 0 && d4 <= 0));
}

// A point is inside a convex shape when it lies on the same side of all four edges. No fixed
// winding is assumed: the first non-zero sign sets the side. Zeros are skipped, so a point on an
// edge is held.
bool Holds(const OrientedBox& box, double px, double py)
{
    int sign = 0;
    for (int i = 0; i < 4; ++i) {
        const int j = (i + 1) % 4;
        const double c = (box.x[j] - box.x[i]) * (py - box.y[i]) - (box.y[j] - box.y[i]) * (px - box.x[i]);
        const int s = c > 0 ? 1 : c < 0 ? -1 : 0;
        if (s != 0 && sign != 0 && s != sign)
            return false;
        if (s != 0)
            sign = s;
    }
    return true;
}

bool BruteOverlap(const OrientedBox& a, const OrientedBox& b)
{
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            if (SegmentsMeet(a.x[i], a.y[i], a.x[(i + 1) % 4], a.y[(i + 1) % 4], b.x[j], b.y[j], b.x[(j + 1) % 4],
                             b.y[(j + 1) % 4]))
                return true;
    // If no edges meet, the boxes are either apart or one lies wholly within the other, so testing
    // a single corner each way is enough.
    return Holds(a, b.x[0], b.y[0]) || Holds(b, a.x[0], a.y[0]);
}

// The smallest distance of a's corners from b's edge lines: pairs this
// close are left out, where float and double may disagree.
double Margin(const OrientedBox& a, const OrientedBox& b)
{
    double m = 1e30;
    // The second pass swaps the roles, so corners of both boxes are measured against the edges of
    // the other.
    for (int k = 0; k < 2; ++k) {
        const OrientedBox& p = k ? b : a;
        const OrientedBox& q = k ? a : b;
        for (int i = 0; i < 4; ++i) {
            const int j = (i + 1) % 4;
            const double ex = q.x[j] - q.x[i], ey = q.y[j] - q.y[i];
            const double length = std::sqrt(ex * ex + ey * ey);
            // The cross product divided by the edge length is the distance from the edge's line.
            // Edges in the random pairs are at least 2 long, so the division is sound there.
            for (int c = 0; c < 4; ++c)
                m = std::min(m, std::fabs(ex * (p.y[c] - q.y[i]) - ey * (p.x[c] - q.x[i])) / length);
        }
    }
    return m;
}

TEST(OrientedBoxTest, AgreesWithBruteForceOnRandomPairs)
{
    // A fixed seed makes a failing n repeatable with the same standard library.
    std::mt19937 rng(20261215);
    std::uniform_real_distribution<float> pos(-50, 50), size(1, 40), angle(0, 6.2831853f);
    auto make = [&] {
        // w and h are half sizes, so the sides are twice as long.
        const float w = size(rng), h = size(rng), a = angle(rng), cx = pos(rng), cy = pos(rng);
        const float c = std::cos(a), s = std::sin(a);
        // The corners go round the box in order. The edge loops above join corner i to (i + 1) % 4
        // and would draw diagonals otherwise.
        const float us[4] = {-w, w, w, -w}, vs[4] = {-h, -h, h, h};
        OrientedBox box;
        for (int i = 0; i < 4; ++i) {
            box.x[i] = cx + us[i] * c + vs[i] * s;
            // With y pointing down, a positive angle turns upwards: at 90 degrees the offset (w,
            // 0) becomes (0, -w).
            box.y[i] = cy + vs[i] * c - us[i] * s;
        }
        return box;
    };
    int compared = 0, overlapping = 0;
    for (int n = 0; n < 10000; ++n) {
        const OrientedBox a = make(), b = make();
        if (Margin(a, b) < 1e-3)
            continue;
        ++compared;
        const bool brute = BruteOverlap(a, b);
        overlapping += brute;
        ASSERT_EQ(a.Overlaps(b), brute) << n;
        // Swapping the boxes must not change the answer.
        ASSERT_EQ(b.Overlaps(a), brute) << n;
    }
    // Bounds instead of exact counts, since the distribution's output may differ between
    // libraries. They make sure that few pairs were skipped and that both answers came up often.
    EXPECT_GT(compared, 9900);
    EXPECT_GT(overlapping, 1000);
    EXPECT_LT(overlapping, compared - 1000);
    // Touching counts: a shared edge, a shared corner.
    EXPECT_TRUE(OrientedBox::FromRectangle(0, 0, 10, 10).Overlaps(OrientedBox::FromRectangle(10, 0, 20, 10)));
    EXPECT_TRUE(OrientedBox::FromRectangle(0, 0, 10, 10).Overlaps(OrientedBox::FromRectangle(10, 10, 20, 20)));
    EXPECT_FALSE(OrientedBox::FromRectangle(0, 0, 10, 10).Overlaps(OrientedBox::FromRectangle(10.01f, 0, 20, 10)));
}

TEST_F(GeometryTest, PhysicsFixtures)
{
    Run_InstallPhysicsHost();
    CRoom room;
    CPhysicsWorld world;
    // The first value is the scale from room pixels to world units; the expected radius and
    // positions below are multiplied by 0.1.
    world.Init(0.1f, 60);
    room.physicsWorld = &world;
    m_object->m_physics.usesPhysics = 1;
    // Replaces the object's vertex array, releasing the old one with the matching MEM_FREE. The
    // count is in x, y pairs, so {4, 6} is one vertex, and an empty list leaves a null pointer and
    // a count of 0.
    auto setVertices = [&](std::vector<float> values) {
        if (m_object->m_physics.vertices)
            MEM_FREE(m_object->m_physics.vertices);
        m_object->m_physics.vertices = nullptr;
        m_object->m_physics.vertexCount = int32_t(values.size() / 2);
        if (!values.empty()) {
            m_object->m_physics.vertices = static_cast<float*>(MEM_ALLOC(values.size() * sizeof(float)));
            for (size_t k = 0; k < values.size(); ++k)
                m_object->m_physics.vertices[k] = values[k];
        }
    };
    CInstance* i = Make(0, 0);
    i->SetObject(m_object->m_index, false);

    // No vertices: the console says so.
    setVertices({});
    // This message goes to standard output, not through the error hook, so it has to be captured
    // there.
    testing::internal::CaptureStdout();
    i->CreatePhysicsFixture(room.physicsWorld);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Physics data with no vertices found, ignoring\n");
    EXPECT_EQ(i->pPhysicsObject, nullptr);

    m_object->m_physics.shape = OBJECT_SHAPE_CIRCLE;
    // A circle needs two vertices: the centre, then a pair whose first number is the radius. One
    // alone is reported as corrupt.
    setVertices({4, 6});
    i->CreatePhysicsFixture(room.physicsWorld);
    EXPECT_EQ(s_reports, std::vector<std::string>{"Corrupt shape data for obj_geo\n"});
    setVertices({4, 6, 10, 0});
    // Only x is scaled so far, which would turn the circle into an ellipse; the fixture is refused
    // and no body is made.
    i->i_imagescalex = 2;
    s_reports.clear();
    i->CreatePhysicsFixture(room.physicsWorld);
    EXPECT_EQ(s_reports, std::vector<std::string>{
                             "Image scale for physics object using circle collision should not vary across axes: obj_geo\n"});
    EXPECT_EQ(i->pPhysicsObject, nullptr);
    // A circle in origin mode: the body on the circle's centre, the
    // instance kept where it is through the offset.
    i->i_imagescaley = 2;
    i->CreatePhysicsFixture(room.physicsWorld);
    ASSERT_NE(i->pPhysicsObject, nullptr);
    b2Body* body = i->pPhysicsObject->m_pBody;
    EXPECT_FLOAT_EQ(body->GetFixtureList()->GetShape()->m_radius, 2.0f);  // 0.1 x 10 x 2
    // The centre (4, 6) scaled by 2 is (8, 12), and the offset back to the instance is its
    // negative. In world units the body sits at 0.8, 1.2.
    EXPECT_FLOAT_EQ(i->pPhysicsObject->m_originX, -8.0f);
    EXPECT_FLOAT_EQ(i->pPhysicsObject->m_originY, -12.0f);
    EXPECT_FLOAT_EQ(body->GetPosition().x, 0.8f);
    EXPECT_FLOAT_EQ(body->GetPosition().y, 1.2f);
    // No density has been set yet, and the body is static; with 0.5 set further down it becomes
    // dynamic.
    EXPECT_EQ(body->GetType(), b2_staticBody);
    i->DestroyPhysicsBody(room.physicsWorld);
    EXPECT_EQ(world.m_pWorld->GetBodyCount(), 0);

    // Polygons: scaled points, reversed for a mirrored instance.
    m_object->m_physics.shape = OBJECT_SHAPE_POLYGON;
    m_object->m_physics.density = 0.5f;
    // Mirroring turns the winding round, and a polygon needs a consistent one, hence the reversed
    // order. The point (10, 20) becomes (-10, 20), in world units (-1, 2).
    setVertices({0, 0, 10, 0, 10, 20});
    i->i_imagescalex = -1;
    i->i_imagescaley = 1;
    s_reports.clear();
    i->CreatePhysicsFixture(room.physicsWorld);
    // The message part is evaluated only on failure, so front() is not called on an empty list.
    EXPECT_TRUE(s_reports.empty()) << s_reports.front();
    ASSERT_NE(i->pPhysicsObject, nullptr);
    body = i->pPhysicsObject->m_pBody;
    EXPECT_EQ(body->GetType(), b2_dynamicBody);
    const LiquidFunShape* shape = LiquidFun_GetShape(body->GetFixtureList());
    ASSERT_NE(shape, nullptr);
    ASSERT_EQ(shape->count, 3);
    // Looks through all three vertices because their order in the shape is not fixed by this test.
    bool mirrored = false;
    for (int32_t k = 0; k < 3; ++k)
        mirrored |= shape->vertices[k].x == -1.0f && shape->vertices[k].y == 2.0f;
    EXPECT_TRUE(mirrored);
    EXPECT_FLOAT_EQ(body->GetFixtureList()->GetDensity(), 0.5f);
    EXPECT_FLOAT_EQ(i->pPhysicsObject->m_originX, 0.0f);
    // No world, no fixture.
    i->DestroyPhysicsBody(room.physicsWorld);
    room.physicsWorld = nullptr;
    i->CreatePhysicsFixture(room.physicsWorld);
    EXPECT_EQ(i->pPhysicsObject, nullptr);
    // Frees the last vertex array.
    setVertices({});
}

}  // namespace
