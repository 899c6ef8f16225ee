// The skeletal stand-in: its two readers on hand-written texts, posing,
// animation state, bounds and clipping.
#include "Shim/Skeletal/Skeletal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace spine;

namespace {

// A page line gives name, width, height and an optional flag; a region line gives name, x, y,
// width, height and optionally "rotate". A region belongs to the page line above it, so "hat" lies
// on the second page.
const char kAtlas[] =
    "# hero\n"
    "page hero.png 64 32 pma\n"
    "region body 0 0 32 32\n"
    "region head 32 0 16 16 rotate\n"
    "page hero2.png 16 16\n"
    "region hat 0 0 16 16\n";

// One skeleton shared by most tests below. The "body" attachment of the default skin names no path
// and so uses the atlas region of its own name, while skin "red" sends the same attachment to
// "hat". The second "step" event overrides the default integer 3 with 7.
const char kJson[] = R"({
 "skeleton": {"width": 40, "height": 60},
 "bones": [{"name": "root"},
           {"name": "arm", "parent": "root", "x": 10, "rotation": 90, "length": 5, "transform": "noScale"}],
 "slots": [{"name": "body", "bone": "root", "attachment": "body"},
           {"name": "hand", "bone": "arm", "attachment": "box", "color": "ff000080", "dark": "102030",
            "blend": "additive"}],
 "skins": [{"name": "default", "attachments": {
             "body": {"body": {"width": 32, "height": 32}},
             "hand": {"box": {"type": "boundingbox", "vertices": [0, 0, 4, 0, 4, 2, 0, 2]}}}},
           {"name": "red", "attachments": {"body": {"body": {"path": "hat", "width": 16, "height": 16}}}}],
 "events": {"step": {"int": 3, "string": "s"}},
 "animations": {
   "walk": {"bones": {"arm": {"rotate": [{"time": 0, "angle": 0}, {"time": 1, "angle": 90}]}},
            "events": [{"time": 0.5, "name": "step"}, {"time": 1.0, "name": "step", "int": 7}]},
   "idle": {"slots": {"body": {"attachment": [{"time": 0, "name": null}]}}}
 }
})";

// Owns the atlas, the reader and the skeleton data of one test. They are released in reverse order
// of creation, because the data's attachments point at regions inside the atlas. After a failed
// Load some pointers are still null and are passed to the dispose calls as they are.
struct Loaded {
    std::string error;
    Atlas* atlas = nullptr;
    SkeletonJson* json = nullptr;
    SkeletonData* data = nullptr;
    ~Loaded()
    {
        SkeletonData_Dispose(data);
        SkeletonJson_Dispose(json);
        Atlas_Dispose(atlas);
    }
    bool Load(const char* atlasText, const char* jsonText)
    {
        // The atlas reader reports through the string it is given, whereas the skeleton reader
        // keeps its message in itself.
        atlas = Atlas_Create(atlasText, std::strlen(atlasText), "dir/", nullptr, &error);
        if (!atlas)
            return false;
        json = SkeletonJson_Create(atlas);
        data = SkeletonJson_ReadData(json, jsonText, std::strlen(jsonText));
        // Copied out here so a test can print the message whichever of the two readers failed.
        if (!data)
            error = json->error;
        return data != nullptr;
    }
};

// The texture hooks are lambdas without captures, so what they see has to be recorded in a global.
std::vector<std::string> g_hookPaths;

}  // namespace

TEST(SkeletalAtlas, PagesRegionsAndHooks)
{
    g_hookPaths.clear();
    SetTextureHooks([](AtlasPage*, const char* path) { g_hookPaths.push_back(path); },
                    [](AtlasPage*) { g_hookPaths.push_back("dispose"); });
    std::string error;
    Atlas* atlas = Atlas_Create(kAtlas, std::strlen(kAtlas), "dir/", nullptr, &error);
    ASSERT_NE(atlas, nullptr) << error;
    ASSERT_EQ(atlas->pages.size(), 2u);
    // One page with the "pma" flag is enough to set it for the whole atlas; the second page has no
    // such flag and stays false.
    EXPECT_TRUE(atlas->premultiplied);
    EXPECT_FALSE(atlas->pages[1]->pma);
    ASSERT_EQ(atlas->regions.size(), 3u);
    const AtlasRegion* head = atlas->FindRegion("head");
    ASSERT_NE(head, nullptr);
    EXPECT_TRUE(head->rotate);
    // Texture coordinates are pixels divided by the page size: x 32 of 64 gives u 0.5, and y 0
    // plus height 16 of 32 gives v2 0.5.
    EXPECT_FLOAT_EQ(head->u, 0.5f);
    EXPECT_FLOAT_EQ(head->v2, 0.5f);
    EXPECT_EQ(atlas->FindRegion("hat")->page, atlas->pages[1]);
    // The folder passed to Atlas_Create is put before each page name, and the pages load in file
    // order.
    EXPECT_EQ(g_hookPaths, (std::vector<std::string>{"dir/hero.png", "dir/hero2.png"}));
    Atlas_Dispose(atlas);
    // The two loads are followed by one dispose call per page, which makes four entries.
    EXPECT_EQ(g_hookPaths.size(), 4u);
    // The hooks are global, so they are removed before another test creates an atlas.
    SetTextureHooks(nullptr, nullptr);
}

TEST(SkeletalAtlas, BadTextsFailWithTheirLine)
{
    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {"region a 0 0 1 1\n", "line 1: region before any page"},
        {"page p 0 4\n", "line 1: bad page"},
        {"page p 16385 4\n", "line 1: bad page"},
        {"page p 8 8 xx\n", "bad page flag"},
        {"page p 8 8\nregion a 4 4 5 1\n", "line 2: bad region"},
        {"page p 8 8\nregion a -1 0 1 1\n", "bad region"},
        {"page p 8 8\nregion a 0 0 1 99999999999\n", "bad region"},
        {"page p 8 8\nframe a\n", "unknown record"},
    };
    // The expected texts are searched for as parts of the message, so some cases can leave out the
    // line number. The region at 4 4 with width 5 fails because it ends at 9 on a page 8 wide; the
    // eleven-digit height does not fit in 32 bits.
    for (const Case& c : cases) {
        std::string error;
        Atlas* atlas = Atlas_Create(c.text, std::strlen(c.text), "", nullptr, &error);
        EXPECT_EQ(atlas, nullptr) << c.text;
        EXPECT_NE(error.find(c.error), std::string::npos) << c.text << " -> " << error;
        Atlas_Dispose(atlas);
    }
    // No page at all is an empty atlas, not an error.
    std::string error;
    // The length is passed separately and has to match the text: these are 10 characters with the
    // newline.
    Atlas* empty = Atlas_Create("# nothing\n", 10, "", nullptr, &error);
    ASSERT_NE(empty, nullptr) << error;
    EXPECT_TRUE(empty->pages.empty());
    Atlas_Dispose(empty);
}

TEST(SkeletalJson, ReadsEveryPart)
{
    Loaded l;
    ASSERT_TRUE(l.Load(kAtlas, kJson)) << l.error;
    const SkeletonData& d = *l.data;
    ASSERT_EQ(d.bones.size(), 2u);
    // Parent names are turned into pointers to the bones in the same list.
    EXPECT_EQ(d.bones[1]->parent, d.bones[0]);
    EXPECT_EQ(d.bones[1]->transformMode, TransformMode::NoScale);
    EXPECT_FLOAT_EQ(d.bones[1]->length, 5);
    ASSERT_EQ(d.slots.size(), 2u);
    EXPECT_EQ(d.slots[1]->blendMode, BlendMode::Additive);
    EXPECT_TRUE(d.slots[1]->hasDark);
    // The last two hex digits are the alpha: 80 is 128, so about 0.502 of full.
    EXPECT_NEAR(d.slots[1]->color.a, 128 / 255.0f, 1e-6);
    ASSERT_EQ(d.skins.size(), 2u);
    // The default skin is another pointer to an entry of the list, not a separate skin.
    EXPECT_EQ(d.defaultSkin, d.skins[0]);
    auto* body = static_cast<RegionAttachment*>(d.skins[1]->GetAttachment(0, "body"));
    ASSERT_NE(body, nullptr);
    // The attachment is looked up by its key "body", but its region follows the path "hat".
    EXPECT_EQ(body->region, l.atlas->FindRegion("hat"));
    ASSERT_EQ(d.animations.size(), 2u);
    const Animation* walk = d.FindAnimation("walk");
    ASSERT_NE(walk, nullptr);
    // The duration is not written in the JSON. It comes from the latest key, here the rotation key
    // and the event at time 1.
    EXPECT_FLOAT_EQ(walk->duration, 1.0f);
    ASSERT_NE(d.FindEvent("step"), nullptr);
    // This is the default from the event's definition; the 7 belongs to one key of "walk" alone.
    EXPECT_EQ(d.FindEvent("step")->intValue, 3);
}

TEST(SkeletalJson, BadSkeletonsFailWithText)
{
    // Each text is well formed up to the one fault it is meant to show, so the reader gets as far
    // as the check in question. The mesh index 3, for instance, points past three vertices
    // numbered 0 to 2, and the three numbers of the bounding box are only one and a half points.
    struct Case {
        const char* json;
        const char* error;
    } cases[] = {
        {"", "no skeleton text"},
        {"{", "skeleton JSON"},
        {"[1]", "not an object"},
        {R"({"bones": []})", "no bones"},
        {R"({"bones": [{"name": "a"}, {"name": "b", "parent": "c"}]})", "parent bone not found"},
        {R"({"bones": [{"name": "a"}, {"name": "b"}]})", "bone without parent"},
        {R"({"bones": [{"name": "a"}, {"name": "a", "parent": "a"}]})", "duplicate bone"},
        {R"({"bones": [{"name": "a", "x": "1"}]})", "'x' is not a number"},
        {R"({"bones": [{"name": "a", "x": 1e300}]})", "out of range"},
        {R"({"bones": [{"name": "a", "transform": "odd"}]})", "unknown transform mode"},
        {R"({"bones": [{"name": "a"}], "slots": [{"name": "s", "bone": "x"}]})", "slot bone not found"},
        {R"({"bones": [{"name": "a"}], "slots": [{"name": "s", "bone": "a", "color": "fff"}]})", "bad colour"},
        {R"({"bones": [{"name": "a"}], "slots": [{"name": "s", "bone": "a", "blend": "odd"}]})", "unknown blend"},
        {R"({"bones": [{"name": "a"}], "skins": [{"name": "d", "attachments": {"s": {}}}]})", "skin slot not found"},
        {R"({"bones": [{"name": "a"}], "slots": [{"name": "s", "bone": "a"}],
             "skins": [{"name": "d", "attachments": {"s": {"x": {"type": "region", "path": "nothere"}}}}]})",
         "region not found in atlas: nothere"},
        {R"({"bones": [{"name": "a"}], "slots": [{"name": "s", "bone": "a"}],
             "skins": [{"name": "d", "attachments": {"s": {"m": {"type": "mesh", "path": "body",
               "vertices": [0,0,1,0,1,1], "uvs": [0,0,1,0,1,1], "triangles": [0,1,3]}}}}]})",
         "mesh triangle index out of range"},
        {R"({"bones": [{"name": "a"}], "slots": [{"name": "s", "bone": "a"}],
             "skins": [{"name": "d", "attachments": {"s": {"m": {"type": "mesh", "path": "body",
               "vertices": [0,0,1,0,1,1], "uvs": [0,0], "triangles": [0,1,2]}}}}]})",
         "mesh uvs do not match"},
        {R"({"bones": [{"name": "a"}], "slots": [{"name": "s", "bone": "a"}],
             "skins": [{"name": "d", "attachments": {"s": {"b": {"type": "boundingbox", "vertices": [0,0,1]}}}}]})",
         "three or more vertex pairs"},
        {R"({"bones": [{"name": "a"}], "slots": [{"name": "s", "bone": "a"}],
             "skins": [{"name": "d", "attachments": {"s": {"c": {"type": "clipping", "end": "zz",
               "vertices": [0,0,1,0,1,1]}}}}]})",
         "clipping end slot not found"},
        {R"({"bones": [{"name": "a"}], "animations": {"w": {"bones": {"a": {"rotate":
             [{"time": 1}, {"time": 0.5}]}}}}})",
         "not ascending"},
        {R"({"bones": [{"name": "a"}], "animations": {"w": {"events": [{"time": 0, "name": "x"}]}}})",
         "event not found"},
        {R"({"bones": [{"name": "a"}], "animations": {"w": {"bones": {"a": {"bend": [{"time": 0}]}}}}})",
         "unknown bone timeline"},
    };
    for (const Case& c : cases) {
        // Built anew for each case, so no message or pointer carries over. The atlas text is the
        // good one, which leaves the skeleton reader as the source of the error.
        Loaded l;
        EXPECT_FALSE(l.Load(kAtlas, c.json)) << c.json;
        EXPECT_NE(l.error.find(c.error), std::string::npos) << c.json << " -> " << l.error;
    }
}

TEST(SkeletalPose, WorldTransformsAndYDown)
{
    Loaded l;
    ASSERT_TRUE(l.Load(kAtlas, kJson)) << l.error;
    Skeleton* sk = Skeleton_Create(l.data);
    struct Case {
        bool yDown;
        float armWorldY, armRotX;
    } cases[] = {{false, 0, 90}, {true, 0, -90}};
    for (const Case& c : cases) {
        // The direction of y is a global switch, not part of the skeleton. It therefore has to be
        // set before the transforms are computed, and it is set back to false after the loop.
        SetYDown(c.yDown);
        sk->x = 100;
        sk->y = 50;
        sk->UpdateWorldTransform();
        const Bone* arm = sk->FindBone("arm");
        // The skeleton stands at x 100 and the arm sits 10 along the root, which gives 110 in both
        // directions of y.
        EXPECT_FLOAT_EQ(arm->worldX, 110);
        EXPECT_FLOAT_EQ(arm->worldY, 50 + c.armWorldY);
        EXPECT_NEAR(arm->WorldRotationX(), c.armRotX, 1e-4);
        float lx, ly;
        // The arm is turned by 90 degrees, so its own x axis runs along world y. A point 3 away in
        // that direction, with the sign flipped when y points down, is therefore (3, 0) in the
        // arm's space.
        arm->WorldToLocal(110, 50 + (c.yDown ? -3.0f : 3.0f), &lx, &ly);
        EXPECT_NEAR(lx, 3, 1e-4);
        EXPECT_NEAR(ly, 0, 1e-4);
    }
    SetYDown(false);
    // Setup attachments; a new skin replaces those shown from the default.
    EXPECT_EQ(sk->slots[0].attachment, l.data->defaultSkin->GetAttachment(0, "body"));
    sk->SetSkin(l.data->FindSkin("red"));
    EXPECT_EQ(sk->slots[0].attachment, l.data->skins[1]->GetAttachment(0, "body"));
    // A name that no skin knows is reported with false.
    EXPECT_FALSE(sk->SetAttachment("body", "nothing"));
    EXPECT_TRUE(sk->SetAttachment("body", ""));
    EXPECT_EQ(sk->slots[0].attachment, nullptr);
    Skeleton_Dispose(sk);
}

TEST(SkeletalState, TracksMixesAndEvents)
{
    Loaded l;
    ASSERT_TRUE(l.Load(kAtlas, kJson)) << l.error;
    Skeleton* sk = Skeleton_Create(l.data);
    AnimationStateData* sd = AnimationStateData_Create(l.data);
    AnimationState* st = AnimationState_Create(sd);
    // Static, because the listener has no captures and can reach nothing local. It is cleared in
    // case the test runs more than once in a process.
    static std::vector<int32_t> events;
    events.clear();
    st->listener = [](AnimationState*, EventType type, TrackEntry*, const Event* e) {
        // The listener is called for other kinds of notice too, and the event pointer is used only
        // for this kind.
        if (type == EventType::Event)
            events.push_back(e->intValue);
    };
    ASSERT_TRUE(st->SetAnimationByName(0, "walk", true));
    st->Apply(*sk);
    // At time 0 no event key has been reached; the first one lies at 0.5.
    EXPECT_TRUE(events.empty());
    st->Update(0.5f);
    st->Apply(*sk);
    // A key lying exactly at the new time fires, with the default value 3 since it has none of its
    // own.
    EXPECT_EQ(events, (std::vector<int32_t>{3}));
    // Timeline angles are added to the setup pose: 90 from the bone plus half of the way from 0 to
    // 90.
    EXPECT_NEAR(sk->FindBone("arm")->rotation, 90 + 45, 1e-3);
    st->Update(0.75f);  // past 1.0 and wrapped to 0.25
    st->Apply(*sk);
    // Going from 0.5 to 1.25 passes the key at 1.0, which brings the 7. The key at 0.5 does not
    // fire again, because the wrapped time is only 0.25.
    EXPECT_EQ(events, (std::vector<int32_t>{3, 7}));
    EXPECT_NEAR(st->GetCurrent(0)->AnimationTime(), 0.25f, 1e-5);

    ASSERT_TRUE(sd->SetMixByName("walk", "idle", 0.5f));
    EXPECT_FALSE(sd->SetMixByName("walk", "nope", 0.5f));
    // The pair with the unknown name was refused and left no entry behind.
    ASSERT_EQ(sd->mixes.size(), 1u);
    TrackEntry* idle = st->SetAnimation(0, l.data->FindAnimation("idle"), false);
    // With a mix time set for this pair, the old entry stays linked to the new one while the two
    // blend.
    ASSERT_NE(idle->mixingFrom, nullptr);
    EXPECT_FLOAT_EQ(idle->mixDuration, 0.5f);
    // 0.6 is longer than the mix of 0.5, so the link to the old entry is dropped in this update.
    st->Update(0.6f);
    EXPECT_EQ(idle->mixingFrom, nullptr);
    st->Apply(*sk);
    // The null name in the attachment key of "idle" empties the slot.
    EXPECT_EQ(sk->slots[0].attachment, nullptr);
    st->ClearTrack(0);
    EXPECT_EQ(st->GetCurrent(0), nullptr);
    // Neither -1 nor kMaxTracks, the numbers just outside 0 to kMaxTracks - 1, gives an entry.
    EXPECT_EQ(st->SetAnimation(-1, nullptr, false), nullptr);
    EXPECT_EQ(st->SetAnimation(kMaxTracks, nullptr, false), nullptr);
    // The state was made from the mix data, so it is released before it.
    AnimationState_Dispose(st);
    AnimationStateData_Dispose(sd);
    Skeleton_Dispose(sk);
}

TEST(SkeletalBounds, PointAndSegment)
{
    Loaded l;
    ASSERT_TRUE(l.Load(kAtlas, kJson)) << l.error;
    Skeleton* sk = Skeleton_Create(l.data);
    // Without the turn of 90 degrees the box keeps its sides parallel to the axes, and its corners
    // 0 to 4 move by the arm's x of 10.
    sk->bones[1].rotation = 0;  // the box at x 10..14, y 0..2
    // The bounds are built from the world transforms, so these must be brought up to date first.
    sk->UpdateWorldTransform();
    SkeletonBounds* b = SkeletonBounds_Create();
    b->Update(*sk, true);
    // The hand's bounding box is the only one counted; the region shown in the body slot adds
    // none.
    ASSERT_EQ(b->boxes.size(), 1u);
    EXPECT_FLOAT_EQ(b->minX, 10);
    EXPECT_FLOAT_EQ(b->maxX, 14);
    EXPECT_NE(b->ContainsPoint(12, 1), nullptr);
    EXPECT_EQ(b->ContainsPoint(15, 1), nullptr);
    // The line at y 1 crosses the left side at x 10 and the right side at x 14, while the one at y
    // 5 passes above the top at 2.
    EXPECT_NE(b->IntersectsSegment(0, 1, 20, 1), nullptr);
    EXPECT_EQ(b->IntersectsSegment(11, 0.5f, 13, 1.5f), nullptr);  // inside, crossing no edge
    EXPECT_EQ(b->IntersectsSegment(0, 5, 20, 5), nullptr);
    SkeletonBounds_Dispose(b);
    Skeleton_Dispose(sk);
}

TEST(SkeletalClipping, TrianglesAgainstPolygon)
{
    ClippingAttachment clip;
    clip.vertices = {0, 0, 0, 10, 10, 10, 10, 0};  // clockwise; the clipper turns it
    // The slot, its bone and their data are put together by hand, without a skeleton. The bone
    // keeps its default values, and the limits checked below expect the polygon to stay at 0 to
    // 10.
    BoneData bd;
    Bone bone;
    bone.data = &bd;
    SlotData sd;
    Slot slot;
    slot.data = &sd;
    slot.bone = &bone;
    // Clipping lasts until ClipEnd is called with the slot whose data is named here, which is this
    // same slot.
    clip.endSlot = &sd;
    SkeletonClipping* c = SkeletonClipping_Create();
    // The result is the number of corners: 8 floats make 4.
    EXPECT_EQ(c->ClipStart(slot, &clip), 4);
    EXPECT_TRUE(c->IsClipping());
    // The triangle (-10,5), (5,5), (5,20) sticks out on the left and at the top, so both sides
    // have to be cut.
    const float verts[] = {-10, 5, 5, 5, 5, 20};
    const float uvs[] = {0, 0, 1, 0, 1, 1};
    // The index 7 is beyond the three vertices, so that triangle must be dropped without reading
    // its corners.
    const uint16_t tris[] = {0, 1, 2, 0, 1, 7};  // the second names no vertex
    c->ClipTriangles(verts, 3, tris, 6, uvs);
    // Six floats are three points, the least that a visible triangle can leave.
    ASSERT_GE(c->clippedVertices.size(), 6u);
    for (size_t i = 0; i < c->clippedVertices.size(); ++i)
        EXPECT_TRUE(c->clippedVertices[i] >= -1e-4f && c->clippedVertices[i] <= 10 + 1e-4f);
    EXPECT_EQ(c->clippedTriangles.size() % 3, 0u);
    // Both lists hold two floats per point, so equal sizes mean that each point made by a cut also
    // got its texture coordinates.
    EXPECT_EQ(c->clippedUVs.size(), c->clippedVertices.size());
    c->ClipEnd(slot);
    EXPECT_FALSE(c->IsClipping());
    SkeletonClipping_Dispose(c);
}

TEST(SkeletalMemory, AllocatorHookSeesObjects)
{
    // Static, since the allocator lambdas capture nothing and need somewhere to count.
    static int allocs = 0, frees = 0;
    SetAllocator([](size_t n) { ++allocs; return std::malloc(n); }, [](void* p) { ++frees; std::free(p); });
    {
        // The inner block ends the life of this object while the counting hooks are still in
        // place. If it lived longer, its frees would bypass the counter and the totals would
        // differ.
        Loaded l;
        ASSERT_TRUE(l.Load(kAtlas, kJson));
    }
    SetAllocator(nullptr, nullptr);
    EXPECT_GT(allocs, 10);
    EXPECT_EQ(allocs, frees);
}
