// The instance record: motion, paths, sprite changes, object changes, state
// copies, activation and the built-in variables.
#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_BuiltinVariables.h"
#include "Files/Code/Code_Value.h"
#include "Files/Code/Code_VariableAccess.h"
#include "Files/Object/Object_Class.h"
#include "Files/Object/Object_Collision.h"
#include "Files/Object/Object_Deferred.h"
#include "Files/Object/Object_Instance.h"
#include "Files/Object/Object_Main.h"
#include "Files/Object/Object_Table.h"
#include "Files/Path/Path_Main.h"
#include "Files/Sequence/Sequence_Record.h"
#include "Files/Sequence/Sequence_Track.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Files/Variable/Variable_Instance.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// Exercises CInstance directly: construction from an object, speed and direction arithmetic,
// clamping setters, sprite and object changes, state copies, activation, and the built-in
// variables that reach the same setters by name. The fixture empties the global tables and
// registers one object; tests add instances and sprites through its helpers. Much of what is
// checked is global state, such as the changed-instance array, the deferred sets, the collision
// lists and the dirty flags, so tests reset it midway to isolate the effect of the next call.
// Error reports arrive in this vector through a hook.
std::vector<std::string> s_reports;

class InstanceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        s_reports.clear();
        m_hook = Error_SetHook([](const char* text) { s_reports.emplace_back(text); });
        Object_FreeAll();
        Sprite_FreeTable();
        Path_Free();
        // The table has just been emptied, so this object gets index 0, which Make uses by
        // default.
        m_object = Object_Add("obj_thing");
        Collision_ClearTrees();
    }
    void TearDown() override
    {
        // Instances go before the objects, so each can still leave its object's list and counts.
        // The shared arrays and sets are emptied afterwards so that nothing carries over into the
        // next test.
        for (CInstance* instance : m_instances)
            delete instance;
        m_instances.clear();
        InstanceArray_Free(&g_ChangedInstances);
        Object_ResetDeferred();
        PendingInstances_Clear();
        InstanceMap_FreeAll();
        Object_FreeAll();
        Sprite_FreeTable();
        Path_Free();
        Object_ClearInstanceListsDirty();
        Error_SetHook(m_hook);
    }

    // The fixture owns the result: a test that deletes one itself must first take it out of
    // m_instances, or TearDown deletes it again. Ids run up from 100000 with the size of that
    // vector. The instance is not entered in the id map; add only decides whether it joins its
    // object's list.
    CInstance* Make(float x = 0.0f, float y = 0.0f, int32_t object = 0, bool add = true)
    {
        auto* instance = new CInstance(x, y, 100000 + int32_t(m_instances.size()), object, add);
        m_instances.push_back(instance);
        return instance;
    }

    // Sets nothing but the frame count, which is what image index checks depend on; tests that
    // need a size or an origin fill in the record themselves.
    int32_t AddSprite(int32_t frames)
    {
        int32_t index = Sprite_AddEmpty(nullptr);
        Sprite_Get(index)->frameCount = frames;
        return index;
    }

    // An open straight path through the points, each at normal speed.
    int32_t AddPath(std::vector<PathPoint> points)
    {
        int32_t index = Path_Add();
        CPath* path = Path_Get(index);
        path->SetClosed(false);
        for (const PathPoint& p : points)
            path->AddPoint(p.x, p.y, p.speed);
        return index;
    }

    CObject* m_object = nullptr;
    std::vector<CInstance*> m_instances;
    ErrorHook m_hook = nullptr;
};

TEST_F(InstanceTest, ConstructionTakesTheObjectsDefaults)
{
    int32_t sprite = AddSprite(4);
    m_object->m_spriteindex = sprite;
    m_object->m_depth = -7;
    m_object->m_maskindex = 3;
    m_object->m_flags = OBJECT_SOLID | OBJECT_VISIBLE | OBJECT_PERSISTENT | OBJECT_MANAGED;
    CInstance* a = Make(12.0f, 34.0f);
    EXPECT_EQ(a->pObject, m_object);
    EXPECT_EQ(a->i_spriteindex, sprite);
    EXPECT_EQ(a->i_depth, -7.0f);
    EXPECT_EQ(a->i_maskindex, 3);
    // The whole flag word is compared, so an unexpected extra bit fails too. Four bits follow the
    // object's flags; the last two are set on a new instance without any counterpart in them.
    uint32_t expected = INSTANCE_FLAG_SOLID | INSTANCE_FLAG_VISIBLE | INSTANCE_FLAG_PERSISTENT |
                        INSTANCE_FLAG_MANAGED | INSTANCE_FLAG_BBOX_DIRTY | INSTANCE_FLAG_DRAWN_BY_SEQUENCE;
    EXPECT_EQ(a->m_Instflags, expected);
    EXPECT_EQ(a->i_xstart, 12.0f);
    EXPECT_EQ(a->i_yprevious, 34.0f);
    EXPECT_EQ(a->i_gravitydir, 270.0f);
    EXPECT_EQ(a->GetAlarm(11), -1);
    EXPECT_EQ(a->objectKind, OBJECT_KIND_INSTANCE);
    EXPECT_EQ(m_object->FirstInstance(), a);
    EXPECT_EQ(m_object->m_instanceCount, 1);

    // -1 is stored as 0 without a record; an unknown index is kept.
    CInstance* none = Make(0, 0, -1);
    EXPECT_EQ(none->i_objectindex, 0);
    EXPECT_EQ(none->pObject, nullptr);
    CInstance* unknown = Make(0, 0, 55);
    EXPECT_EQ(unknown->i_objectindex, 55);
    EXPECT_EQ(unknown->pObject, nullptr);
}

TEST_F(InstanceTest, AnInstanceOutlivingItsObjectForgetsIt)
{
    CInstance* listed = Make();
    // This one is on no object list, so the id map is what still leads to it when the objects are
    // freed.
    CInstance* unlisted = Make(0, 0, 0, false);
    InstanceMap_Add(unlisted);
    // A change is requested so that the old-object pointer is checked as well as the current one;
    // either would dangle once the objects are gone.
    listed->ChangeObject(0);
    Object_FreeAll();
    EXPECT_EQ(listed->pObject, nullptr);
    EXPECT_EQ(listed->pOldObject, nullptr);
    EXPECT_EQ(unlisted->pObject, nullptr);
    EXPECT_FALSE(listed->instanceLinks[INSTANCE_LINK_OBJECT].IsLinked());
}

TEST_F(InstanceTest, FreeingThroughTheCollectorPathUnregisters)
{
    // Allocated here and not through Make, because Destroy deletes it and TearDown must not do so
    // again.
    CInstance* a = new CInstance(0, 0, 100500, 0, true);
    InstanceMap_Add(a);
    a->ChangeObject(0);
    PendingInstances_Add(a);
    a->SetRealByName("hp", 3.0, 0);
    // Having a variable has given the instance a collector slot, so the release below covers that
    // registration as well.
    EXPECT_GE(a->gcSlot, 0);
    a->Destroy(false);  // releases the variables, then deletes
    EXPECT_EQ(m_object->m_instanceCount, 0);
    EXPECT_EQ(InstanceMap_Find(100500), nullptr);
    EXPECT_EQ(g_ChangedInstances.count, 0);
    EXPECT_FALSE(PendingInstances_Contains(a));

    // Freed while a change to another object is pending: it leaves the old
    // object's list, where it still is, and its count.
    CObject* other = Object_Add("obj_other");
    CInstance* b = new CInstance(0, 0, 100501, 0, true);
    // pObject already names the new object here, so the destructor has to use the old one to find
    // the list and count that still include the instance.
    b->ChangeObject(other->m_index);
    delete b;
    EXPECT_EQ(m_object->m_instanceCount, 0);
    EXPECT_EQ(m_object->FirstInstance(), nullptr);
}

TEST_F(InstanceTest, SpeedAndDirectionFollowTheirComponents)
{
    CInstance* a = Make();
    // Directions run anticlockwise while y grows downwards, so 90 degrees at speed 3 means a
    // vertical speed of -3. The horizontal part must be exactly 0, although the cosine of 90
    // degrees in floating point is not.
    a->SetDirection(90.0f);
    a->SetSpeed(3.0f);
    EXPECT_EQ(a->i_hspeed, 0.0f);
    // Needed besides the comparison above, because -0.0 equals 0.0.
    EXPECT_FALSE(std::signbit(a->i_hspeed));
    EXPECT_EQ(a->i_vspeed, -3.0f);

    CInstance* b = Make();
    b->SetHSpeed(-1.0f);
    b->SetVSpeed(0.0f);
    EXPECT_EQ(b->i_direction, 180.0f);
    EXPECT_EQ(b->i_speed, 1.0f);

    // Both components 0: speed 0, direction kept.
    CInstance* c = Make();
    // Leaves the direction at 90. Setting the component back to 0 gives a vector without an angle,
    // so the earlier direction has to stay.
    c->SetVSpeed(-2.0f);
    c->SetVSpeed(0.0f);
    EXPECT_EQ(c->i_speed, 0.0f);
    EXPECT_EQ(c->i_direction, 90.0f);

    // The vertical component is negated for the angle: (3, -4) has length 5 and points up at about
    // 53.13 degrees, while (1, 1) points down and to the right, at 315.
    struct Case {
        float hspeed, vspeed, direction, speed;
    } cases[] = {
        {0.0f, 2.0f, 270.0f, 2.0f}, {0.0f, -2.0f, 90.0f, 2.0f}, {3.0f, -4.0f, 53.130104f, 5.0f},
        {1.0f, 1.0f, 315.0f, 1.4142135f}, {2.0f, 0.0f, 0.0f, 2.0f},
    };
    for (const Case& k : cases) {
        CInstance* d = Make();
        d->SetHSpeed(k.hspeed);
        d->SetVSpeed(k.vspeed);
        EXPECT_NEAR(d->i_direction, k.direction, 1e-4) << k.hspeed << "," << k.vspeed;
        EXPECT_FLOAT_EQ(d->i_speed, k.speed);
    }
}

TEST_F(InstanceTest, DirectionIsKeptInRange)
{
    // Stored directions lie from 0 up to, but not including, 360: 405.5 becomes 45.5, -0.5 becomes
    // 359.5, and 360 becomes 0. A floating remainder of -360 is -0.0, which the sign check below
    // rules out.
    struct Case {
        float given, stored;
    } cases[] = {{-90.0f, 270.0f}, {720.0f, 0.0f}, {360.0f, 0.0f}, {-360.0f, 0.0f}, {405.5f, 45.5f}, {-0.5f, 359.5f}};
    CInstance* a = Make();
    for (const Case& k : cases) {
        a->SetDirection(k.given);
        EXPECT_EQ(a->i_direction, k.stored) << k.given;
        EXPECT_FALSE(std::signbit(a->i_direction));
    }
}

TEST_F(InstanceTest, FrictionStopsAtZeroAndGravityPulls)
{
    // Friction works against the sign of the speed and never carries it past 0: 5 - 2 = 3 and -5 +
    // 2 = -3, but 1 - 2 ends at 0 and does not turn into -1. An instance at rest stays at rest.
    struct Case {
        float speed, friction, after;
    } cases[] = {{1.0f, 2.0f, 0.0f}, {-1.0f, 2.0f, 0.0f}, {5.0f, 2.0f, 3.0f}, {-5.0f, 2.0f, -3.0f}, {0.0f, 1.0f, 0.0f}};
    for (const Case& k : cases) {
        CInstance* a = Make();
        a->SetSpeed(k.speed);
        a->i_friction = k.friction;
        a->ApplyFrictionGravity();
        EXPECT_EQ(a->i_speed, k.after) << k.speed;
        if (k.after == 0.0f) {
            EXPECT_EQ(a->i_hspeed, 0.0f);
        }
    }
    CInstance* g = Make();
    // The direction is the default 270, so two steps of 0.5 add up to a vertical speed of 1.
    g->i_gravity = 0.5f;  // towards 270, down the screen
    g->ApplyFrictionGravity();
    g->ApplyFrictionGravity();
    // The components are not snapped, only the direction and speed.
    EXPECT_NEAR(g->i_hspeed, 0.0f, 1e-7);
    EXPECT_EQ(g->i_vspeed, 1.0f);
    EXPECT_EQ(g->i_direction, 270.0f);

    CInstance* m = Make();
    // Motions add as vectors: (2, 0) and (0, -2) give (2, -2), which has length 2.828427 and
    // points at 45 degrees.
    m->AddMotion(0.0f, 2.0f);
    m->AddMotion(90.0f, 2.0f);
    EXPECT_EQ(m->i_direction, 45.0f);
    EXPECT_FLOAT_EQ(m->i_speed, 2.828427f);
}

TEST_F(InstanceTest, SettersKeepFlagsAndRanges)
{
    CInstance* a = Make();
    // Cleared by hand so that the setters have to work it out again. A scale of 2 leaves it clear,
    // going back to 1 sets it because the other values are still neutral, and a blend colour other
    // than white clears it.
    a->m_Instflags &= ~INSTANCE_FLAG_IDENTITY_TRANSFORM;
    a->SetImageXScale(2.0f);
    EXPECT_FALSE(a->m_Instflags & INSTANCE_FLAG_IDENTITY_TRANSFORM);
    a->SetImageXScale(1.0f);
    EXPECT_TRUE(a->m_Instflags & INSTANCE_FLAG_IDENTITY_TRANSFORM);
    a->SetImageBlend(0xFF);
    EXPECT_FALSE(a->m_Instflags & INSTANCE_FLAG_IDENTITY_TRANSFORM);
    // Back to white, so that the angle alone accounts for the last flag check.
    a->SetImageBlend(0xFFFFFF);

    // The value is reported but still stored. NaN equals nothing, 0 included, so the transform
    // cannot count as the identity.
    a->SetImageAngle(std::nanf(""));
    ASSERT_EQ(s_reports.size(), 1u);
    EXPECT_EQ(s_reports[0], "Attempting to set image angle to NaN");
    EXPECT_TRUE(std::isnan(a->i_imageangle));
    EXPECT_FALSE(a->m_Instflags & INSTANCE_FLAG_IDENTITY_TRANSFORM);

    // Valid slots are 0 to 11. A write outside them is dropped and a read gives -1, the same value
    // an alarm that was never set holds.
    for (int32_t index : {-1, 12, INT32_MIN, 1000}) {
        a->SetAlarm(index, 5);
        EXPECT_EQ(a->GetAlarm(index), -1) << index;
    }
    a->SetAlarm(11, 5);
    EXPECT_EQ(a->GetAlarm(11), 5);

    a->SetPathPosition(1.5f);
    EXPECT_EQ(a->pPath->i_pathposition, 1.0f);
    a->SetPathPrevPosition(-0.5f);
    EXPECT_EQ(a->pPath->i_pathpositionprevious, 0.0f);
    // The path setters above created the record on first use; a timeline speed of 1 is its
    // starting value.
    EXPECT_EQ(a->pPath->i_timelinespeed, 1.0f);
}

TEST_F(InstanceTest, PositionMarksDirtyOnlyWhenMovedUnlessSkeletal)
{
    // The object is not solid, so without this flag its instances would stay out of the collision
    // tree and its lists.
    m_object->m_flags |= OBJECT_KEEP_IN_TREE;
    CInstance* a = Make(5.0f, 5.0f);
    // A new instance starts out dirty and may already be listed. Both are cleared so that the
    // checks see only what SetPosition does.
    a->m_Instflags &= ~INSTANCE_FLAG_BBOX_DIRTY;
    Collision_ClearTrees();
    a->SetPosition(5.0f, 5.0f);
    EXPECT_FALSE(a->m_Instflags & INSTANCE_FLAG_BBOX_DIRTY);
    EXPECT_FALSE(Collision_IsOnDirtyList(a));
    a->SetPosition(6.0f, 5.0f);
    EXPECT_TRUE(a->m_Instflags & INSTANCE_FLAG_BBOX_DIRTY);
    EXPECT_TRUE(Collision_IsOnDirtyList(a) && Collision_IsOnCheckList(a));

    // A skeletal sprite with a skeleton runtime: always dirty.
    static int s_skeletons = 0;
    static SkeletonServices services = [] {
        SkeletonServices s{};
        s.create = [](CSprite*) { ++s_skeletons; return reinterpret_cast<CSkeletonInstance*>(&s_skeletons); };
        s.free = [](CSkeletonInstance*) { --s_skeletons; };
        return s;
    }();
    // The services are global, so the previous set is put back at the end of the test.
    const SkeletonServices* old = Skeleton_SetServices(&services);
    int32_t sprite = AddSprite(1);
    Sprite_Get(sprite)->kind = SPRITE_KIND_SKELETAL;
    Sprite_Get(sprite)->skeletonData = reinterpret_cast<CSkeletonSpriteData*>(&s_skeletons);
    a->SetSpriteIndex(sprite);
    EXPECT_NE(a->pSkeleton, nullptr);
    a->m_Instflags &= ~INSTANCE_FLAG_BBOX_DIRTY;
    // The same position as before, which left the flag alone earlier; with a skeleton it must be
    // set even so.
    a->SetPosition(6.0f, 5.0f);
    EXPECT_TRUE(a->m_Instflags & INSTANCE_FLAG_BBOX_DIRTY);
    // A change to a plain sprite frees the skeleton.
    a->SetSpriteIndex(AddSprite(1));
    EXPECT_EQ(a->pSkeleton, nullptr);
    EXPECT_EQ(s_skeletons, 0);
    Skeleton_SetServices(old);
}

TEST_F(InstanceTest, SpriteChangeResetsTheImageIndexOnlyWhenOutOfRange)
{
    int32_t many = AddSprite(10);
    int32_t few = AddSprite(3);
    // The new sprite has 3 frames, so the index must stay below 3: 2.9 is kept, while 3.0 and 5.0
    // go back to 0. The pending delta is cleared in every case.
    struct Case {
        float before, after;
    } cases[] = {{5.0f, 0.0f}, {3.0f, 0.0f}, {2.9f, 2.9f}, {0.0f, 0.0f}};
    for (const Case& k : cases) {
        CInstance* a = Make();
        a->SetSpriteIndex(many);
        a->i_imageindex = k.before;
        a->i_imagedelta = 0.5f;
        a->SetSpriteIndex(few);
        EXPECT_EQ(a->i_imageindex, k.after) << k.before;
        EXPECT_EQ(a->i_imagedelta, 0.0f);
        EXPECT_EQ(a->i_lastImageNumber, -1.0f);
        EXPECT_EQ(a->GetImageNumber(), 3);
    }
    CInstance* b = Make();
    b->SetSpriteIndex(few);
    // No sprite: no frames, so any index resets.
    b->i_imageindex = 1.0f;
    b->SetSpriteIndex(-1);
    EXPECT_EQ(b->i_imageindex, 0.0f);
    EXPECT_EQ(b->GetImageNumber(), 0);
}

// A sprite driven by a sequence starts over at its first frame key, read
// from the track its frames track links to when it has a link.
TEST_F(InstanceTest, SequenceSpritesStartOverAtTheirFirstFrameKey)
{
    // Builds a frames track with one key of length 1 at each given position, holding its data in
    // channel 0. An empty list gives a track without keys.
    auto keyed = [](std::vector<float> frames) {
        CSequenceBaseTrack* track = SequenceTrack_New(SEQUENCE_TRACK_SPRITE_FRAMES);
        for (float frame : frames) {
            KeyframeChannelMap channels(1);
            channels.Insert(0, TrackKey_New(SEQUENCE_TRACK_SPRITE_FRAMES));
            track->GetKeyframeStore()->AddKeyframe(frame, 1.0f, false, false, channels);
        }
        return track;
    };
    // The linked track has no keys of its own, only a tag with the id of this one, so its sprite
    // must start at 3, the first key here.
    CSequenceBaseTrack* target = keyed({3.0f, 8.0f});
    CSequenceBaseTrack* linked = keyed({});
    linked->AddTag(new TagLink(target->trackId));
    struct Case {
        const char* what;
        CSequenceBaseTrack* first;
        float position;  // after the change; 0.5 is left alone
    } cases[] = {
        {"own keys", keyed({4.0f, 6.0f}), 4.0f},
        {"linked keys", linked, 3.0f},
        {"no keys", keyed({}), 0.5f},
        {"not a frames track", SequenceTrack_New(SEQUENCE_TRACK_GRAPHIC), 0.5f},
    };
    const int32_t many = AddSprite(10);
    for (const Case& c : cases) {
        const int32_t few = AddSprite(3);
        auto* sequence = new CSequence();
        Sequence_AttachTrackToParent(sequence, c.first, true);
        Sprite_Get(few)->sequence = sequence;
        CInstance* b = Make();
        b->SetSpriteIndex(many);
        // 7 is beyond the 3 frames of the new sprite, so the image index resets in every case. The
        // 0.5 below is no key position, which makes an untouched sequence position easy to tell
        // from a reset one.
        b->i_imageindex = 7.0f;
        b->i_sequencePos = 0.5f;
        b->SetSpriteIndex(few);
        EXPECT_EQ(b->i_imageindex, 0.0f) << c.what;
        EXPECT_EQ(b->i_sequencePos, c.position) << c.what;
        Sprite_Get(few)->sequence = nullptr;
    }
}

// A change has two stages. ChangeObject swaps the object pointer, index, mask, sprite and flags at
// once and records the instance in g_ChangedInstances; CommitObjectChange later moves it from the
// old object's list to the new one's. In between, pOldObject tells which list it is really on.
TEST_F(InstanceTest, ChangeObjectDefersTheListMove)
{
    CObject* other = Object_Add("obj_other");
    other->m_maskindex = 9;
    other->m_depth = 50;
    other->m_flags = OBJECT_SOLID;
    int32_t sprite = AddSprite(2);
    other->m_spriteindex = sprite;
    m_object->m_depth = 10;
    CInstance* a = Make();
    // Cleared so that the flag seen below comes from the change and not from construction.
    a->m_Instflags &= ~INSTANCE_FLAG_BBOX_DIRTY;

    a->ChangeObject(other->m_index);
    EXPECT_TRUE(a->m_Instflags & INSTANCE_FLAG_OBJECT_CHANGE);
    EXPECT_TRUE(a->m_Instflags & INSTANCE_FLAG_SOLID);
    // The new object carries only the solid flag, so visibility is lost: the flags are replaced,
    // not merged.
    EXPECT_FALSE(a->m_Instflags & INSTANCE_FLAG_VISIBLE);
    EXPECT_TRUE(a->m_Instflags & INSTANCE_FLAG_BBOX_DIRTY);
    EXPECT_EQ(a->pObject, other);
    EXPECT_EQ(a->pOldObject, m_object);
    EXPECT_EQ(a->i_objectindex, other->m_index);
    EXPECT_EQ(a->i_maskindex, 9);
    EXPECT_EQ(a->i_depth, 10.0f);  // the depth stays
    EXPECT_EQ(a->i_spriteindex, sprite);
    EXPECT_EQ(m_object->FirstInstance(), a);  // still on the old list
    ASSERT_EQ(g_ChangedInstances.count, 1);
    EXPECT_EQ(g_ChangedInstances.capacity, 32);

    // A second change keeps one entry and the first old object.
    a->ChangeObject(m_object->m_index);
    a->ChangeObject(other->m_index);
    EXPECT_EQ(g_ChangedInstances.count, 1);
    EXPECT_EQ(a->pOldObject, m_object);

    a->CommitObjectChange();
    EXPECT_EQ(a->pOldObject, nullptr);
    EXPECT_EQ(m_object->FirstInstance(), nullptr);
    EXPECT_EQ(m_object->m_instanceCount, 0);
    EXPECT_EQ(other->FirstInstance(), a);
    EXPECT_EQ(other->m_instanceCount, 1);

    // To an unknown object: no record.
    a->ChangeObject(77);
    EXPECT_EQ(a->pObject, nullptr);
    EXPECT_EQ(a->i_objectindex, 77);

    // The list doubles past 32 entries.
    for (int32_t i = 0; i < 32; ++i)
        Make()->ChangeObject(other->m_index);
    // One entry for the first instance and 32 from the loop make 33, one more than the initial
    // capacity.
    EXPECT_EQ(g_ChangedInstances.count, 33);
    EXPECT_EQ(g_ChangedInstances.capacity, 64);

    // A freed instance leaves the list.
    CInstance* last = m_instances.back();
    // Taken out of the fixture's vector first, since it is deleted here.
    m_instances.pop_back();
    delete last;
    EXPECT_EQ(g_ChangedInstances.count, 32);
    EXPECT_FALSE(InstanceArray_Contains(&g_ChangedInstances, last));
}

TEST_F(InstanceTest, NonSolidObjectsLeaveTheTreeUnlessKept)
{
    // Leaving the tree takes all three conditions: not solid, neither keep flag on the object, and
    // the global keep-all setting off. Only the first row meets them.
    struct Case {
        uint8_t flags;
        uint8_t keepAll;
        int32_t removes;
    } cases[] = {{0, 0, 1}, {OBJECT_SOLID, 0, 0}, {OBJECT_KEEP_IN_TREE, 0, 0}, {OBJECT_KEEP_IN_TREE_2, 0, 0}, {0, 1, 0}};
    m_object->m_spriteindex = Sprite_AddEmpty(nullptr);
    Sprite_Get(m_object->m_spriteindex)->frameCount = 1;
    for (const Case& k : cases) {
        m_object->m_flags = k.flags;
        Object_SetCollisionKeepAll(k.keepAll);
        CInstance* a = Make();
        // Entered as a solid instance first.
        a->m_Instflags |= INSTANCE_FLAG_SOLID;
        a->ComputeBoundingBox(true);
        ASSERT_TRUE(a->m_Instflags & INSTANCE_FLAG_IN_COLLISION_TREE);
        a->SetObject(m_object->m_index, false);
        const bool removed = !(a->m_Instflags & INSTANCE_FLAG_IN_COLLISION_TREE);
        EXPECT_EQ(removed, k.removes == 1) << int(k.flags) << "," << int(k.keepAll);
        // A box shrunk to the instance's own point. The search asks the tree itself, so the flag
        // and the real contents are checked against each other.
        const float min[2] = {a->i_x, a->i_y}, max[2] = {a->i_x, a->i_y};
        EXPECT_EQ(Collision_GetTree(0)->Search(min, max, nullptr, nullptr), removed ? 0 : 1);
        // All instances sit at the origin, so one left behind would be counted by the next row's
        // search.
        Collision_RemoveInstance(a);
    }
    // The setting is global and would otherwise leak into later tests.
    Object_SetCollisionKeepAll(0);
}

// The source gets distinct values in nearly every field, so a skipped or swapped copy shows up.
// The target starts on another object with a variable of its own, which shows that the copy moves
// it between lists and replaces its variables instead of adding to them.
TEST_F(InstanceTest, CopyStateCopiesTheFieldTable)
{
    CObject* other = Object_Add("obj_other");
    int32_t sprite = AddSprite(8);
    CInstance* s = Make(1.0f, 2.0f, other->m_index, true);
    // Comes before the image and sequence fields, because a sprite change clears the image delta
    // and may reset the index and sequence position.
    s->SetSpriteIndex(sprite);
    s->i_sequencePos = 1.5f;
    s->i_lastSequencePos = 1.25f;
    s->i_sequenceDir = -1.0f;
    s->i_imageindex = 3.0f;
    s->i_imagedelta = 0.25f;
    s->i_imagespeed = 0.5f;
    s->i_imagescalex = 2.0f;
    s->i_imagescaley = 3.0f;
    s->i_imageangle = 45.0f;
    s->i_imagealpha = 0.5f;
    s->i_imageblend = 0x123456;
    s->i_maskindex = 4;
    s->i_depth = -3.0f;
    s->i_xstart = 7.0f;
    s->i_ystart = 8.0f;
    s->i_xprevious = 9.0f;
    s->i_yprevious = 10.0f;
    // Components 3 and -4 make the speed 5 that is checked on the copy.
    s->SetHSpeed(3.0f);
    s->SetVSpeed(-4.0f);
    s->i_friction = 0.1f;
    s->i_gravitydir = 180.0f;
    s->i_gravity = 0.2f;
    // Bounds of 10 to 13 are unrelated to the position (1, 2), so a copy that recomputed the box
    // would be noticed.
    for (int32_t i = 0; i < 4; ++i)
        s->i_bbox[i] = float(10 + i);
    s->SetAlarm(0, 30);
    s->SetAlarm(11, 40);
    s->SetPathIndex(2);
    s->SetPathPosition(0.5f);
    s->SetPathSpeed(4.0f);
    s->SetPathScale(2.0f);
    s->SetPathOrientation(90.0f);
    s->SetPathEndAction(3);
    s->SetPathPrevPosition(0.25f);
    s->SetPathXStart(99.0f);
    s->SetTimelineIndex(1);
    s->SetTimelinePosition(6.0f);
    s->SetTimelinePrevPosition(5.0f);
    s->SetTimelineSpeed(2.0f);
    s->i_layer = 12;
    s->m_Instflags |= INSTANCE_FLAG_SOLID | INSTANCE_FLAG_ON_LAYER;
    s->SetRealByName("hp", 42.0, 0);

    CInstance* d = Make(0.0f, 0.0f, m_object->m_index, true);
    d->SetRealByName("stale", 1.0, 0);
    d->CopyState(s, true);

    EXPECT_EQ(d->i_id, s->i_id);
    EXPECT_EQ(d->i_spriteindex, sprite);
    EXPECT_EQ(d->i_sequencePos, 1.5f);
    EXPECT_EQ(d->i_lastSequencePos, 1.25f);
    EXPECT_EQ(d->i_sequenceDir, -1.0f);
    EXPECT_EQ(d->i_imageindex, 3.0f);
    EXPECT_EQ(d->i_imagedelta, 0.25f);
    EXPECT_EQ(d->i_imagespeed, 0.5f);
    EXPECT_EQ(d->i_imagescalex, 2.0f);
    EXPECT_EQ(d->i_imagescaley, 3.0f);
    EXPECT_EQ(d->i_imageangle, 45.0f);
    EXPECT_EQ(d->i_imagealpha, 0.5f);
    EXPECT_EQ(d->i_imageblend, 0x123456u);
    EXPECT_EQ(d->i_maskindex, 4);
    EXPECT_EQ(d->i_depth, -3.0f);
    EXPECT_EQ(d->i_x, 1.0f);
    EXPECT_EQ(d->i_y, 2.0f);
    EXPECT_EQ(d->i_xstart, 7.0f);
    EXPECT_EQ(d->i_ystart, 8.0f);
    EXPECT_EQ(d->i_xprevious, 9.0f);
    EXPECT_EQ(d->i_yprevious, 10.0f);
    EXPECT_EQ(d->i_direction, s->i_direction);
    EXPECT_EQ(d->i_speed, 5.0f);
    EXPECT_EQ(d->i_hspeed, 3.0f);
    EXPECT_EQ(d->i_vspeed, -4.0f);
    EXPECT_EQ(d->i_friction, 0.1f);
    EXPECT_EQ(d->i_gravitydir, 180.0f);
    EXPECT_EQ(d->i_gravity, 0.2f);
    for (int32_t i = 0; i < 4; ++i)
        EXPECT_EQ(d->i_bbox[i], float(10 + i));
    EXPECT_EQ(d->GetAlarm(0), 30);
    EXPECT_EQ(d->GetAlarm(11), 40);
    EXPECT_EQ(d->i_lastImageNumber, -1.0f);
    // The whole word is copied, the on-layer bit included. Loading from a saved record differs:
    // there that bit keeps its fresh value.
    EXPECT_EQ(d->m_Instflags, s->m_Instflags);
    EXPECT_EQ(d->i_layer, 12);

    // It left its old object's list and joined the source's.
    EXPECT_EQ(d->pObject, other);
    EXPECT_EQ(d->i_objectindex, other->m_index);
    EXPECT_EQ(m_object->m_instanceCount, 0);
    // The source and the copy are both on this list now.
    EXPECT_EQ(other->m_instanceCount, 2);

    ASSERT_NE(d->pPath, nullptr);
    EXPECT_EQ(d->pPath->i_pathindex, 2);
    EXPECT_EQ(d->pPath->i_pathposition, 0.5f);
    EXPECT_EQ(d->pPath->i_pathspeed, 4.0f);
    EXPECT_EQ(d->pPath->i_pathscale, 2.0f);
    EXPECT_EQ(d->pPath->i_pathorientation, 90.0f);
    EXPECT_EQ(d->pPath->i_pathend, 3);
    EXPECT_EQ(d->pPath->i_pathpositionprevious, 0.25f);
    EXPECT_EQ(d->pPath->i_pathxstart, 0.0f);  // the origin is not copied
    EXPECT_EQ(d->pPath->i_timelineindex, 1);
    EXPECT_EQ(d->pPath->i_timelineposition, 6.0f);
    EXPECT_EQ(d->pPath->i_timelineprevposition, 5.0f);
    EXPECT_EQ(d->pPath->i_timelinespeed, 2.0f);

    // The variables are the source's, the old ones gone.
    RValue* hp = d->FindSlotByName("hp");
    ASSERT_NE(hp, nullptr);
    EXPECT_EQ(hp->real, 42.0);
    // A separate slot: the copy has its own storage, so a later write to one does not change the
    // other.
    EXPECT_NE(hp, s->FindSlotByName("hp"));
    EXPECT_EQ(d->FindSlotByName("stale"), nullptr);
}

TEST_F(InstanceTest, ActivationTracksTheSetAndTheDirtyFlags)
{
    m_object->m_flags |= OBJECT_KEEP_IN_TREE;
    CInstance* a = Make();
    a->Deactivate();
    EXPECT_TRUE(a->IsDeactivated());
    EXPECT_TRUE(g_InstanceListDirty && g_InstanceDrawListDirty);
    EXPECT_TRUE(Object_IsQueuedDeactivated(a));

    // Applied state: now in the deactivated list.
    Object_ResetDeferred();
    a->m_Instflags |= INSTANCE_FLAG_IN_DEACTIVATED_LIST;
    Object_ClearInstanceListsDirty();
    Collision_ClearTrees();
    a->Activate();
    EXPECT_FALSE(a->IsDeactivated());
    EXPECT_TRUE(g_InstanceListDirty);
    EXPECT_TRUE(Collision_IsOnDirtyList(a));
    EXPECT_TRUE(Object_IsQueuedDeactivated(a));

    // Activating an active instance changes nothing but the set entry.
    Object_ClearInstanceListsDirty();
    a->Activate();
    EXPECT_FALSE(g_InstanceListDirty);

    // The direct form never enters the set.
    Object_ResetDeferred();
    CInstance* b = Make();
    // Changes the flag and marks the lists dirty like Deactivate, but skips the queue, whose size
    // must stay 0.
    b->SetDeactivated(true);
    EXPECT_TRUE(b->IsDeactivated());
    EXPECT_TRUE(g_InstanceListDirty);
    EXPECT_EQ(Object_DeactivatedQueueSize(), 0u);
    Collision_ClearTrees();
    b->SetDeactivated(false);
    EXPECT_TRUE(Collision_IsOnDirtyList(b));
}

TEST_F(InstanceTest, BuiltinVariablesReachTheSetters)
{
    Variable_BuiltinFreeAll();
    Variable_RegisterInstanceBuiltins();
    int32_t count = Code_VariableBuiltinCount();
    // The first global index equals the count when every registered variable belongs to instances.
    EXPECT_EQ(Code_VariableBuiltinFirstGlobal(), count);
    int32_t speed = Variable_BuiltinFind("speed");
    int32_t direction = Variable_BuiltinFind("direction");
    int32_t vspeed = Variable_BuiltinFind("vspeed");
    int32_t id = Variable_BuiltinFind("id");
    int32_t alarm = Variable_BuiltinFind("alarm");
    int32_t path = Variable_BuiltinFind("path_index");
    ASSERT_GE(speed, 0);
    ASSERT_GE(id, 0);

    CInstance* a = Make();
    RValue value = RValue::Real(90.0);
    // Direction 90 and then speed 3 must read back as a vertical speed of -3. Storing the two
    // fields without going through the setters would leave the components at 0.
    EXPECT_TRUE(Variable_SetOnObject(a, direction, ARRAY_NO_INDEX, &value));
    value = RValue::Real(3.0);
    EXPECT_TRUE(Variable_SetOnObject(a, speed, ARRAY_NO_INDEX, &value));
    RValue out;
    EXPECT_TRUE(Variable_GetOnInstance(a, vspeed, ARRAY_NO_INDEX, &out, false, 0));
    EXPECT_EQ(out.real, -3.0);
    value = RValue::Real(17.0);
    EXPECT_TRUE(Variable_SetOnObject(a, alarm, 4, &value));
    EXPECT_EQ(a->GetAlarm(4), 17);
    // No record yet: the path index reads as the "path" reference -1.
    EXPECT_TRUE(Variable_GetOnInstance(a, path, ARRAY_NO_INDEX, &out, false, 0));
    EXPECT_EQ(out.Kind(), VALUE_REF);
    // The cast keeps the low 32 bits of the reference, where the index is held.
    EXPECT_EQ(static_cast<int32_t>(out.v64), -1);

    // Read-only ones refuse.
    value = RValue::Real(5.0);
    EXPECT_FALSE(Variable_SetOnObject(a, id, ARRAY_NO_INDEX, &value));
    ASSERT_FALSE(s_reports.empty());
    EXPECT_EQ(s_reports.back(), "unable to set built in variable id\n");
    Variable_BuiltinFreeAll();
}

// depth queues the instance for the layer flush once; the sprite
// measures follow the scales and read 0 without a sprite.
TEST_F(InstanceTest, DepthLayerAndSpriteMeasureBuiltins)
{
    Variable_BuiltinFreeAll();
    Variable_RegisterInstanceBuiltins();
    auto var = [](const char* name) {
        int32_t index = Variable_BuiltinFind(name);
        EXPECT_GE(index, 0) << name;
        return index;
    };
    CInstance* a = Make();
    auto set = [&](const char* name, double v) {
        RValue value = RValue::Real(v);
        return Variable_SetOnObject(a, var(name), ARRAY_NO_INDEX, &value);
    };
    auto get = [&](const char* name) {
        RValue out;
        EXPECT_TRUE(Variable_GetOnInstance(a, var(name), ARRAY_NO_INDEX, &out, false, 0));
        return out.real;
    };
    // The queue is global. Entries are unique, so the two real depth changes below leave one
    // entry, and the last value written is the one that reads back.
    InstanceArray* queue = Object_LayerChangeList();

    // The object's default depth is 0 already, and writing an equal value must not queue the
    // instance.
    EXPECT_TRUE(set("depth", 0.0));  // its own value
    EXPECT_EQ(queue->count, 0);
    EXPECT_TRUE(set("depth", 10.0));
    EXPECT_TRUE(set("depth", -4.0));
    EXPECT_EQ(queue->count, 1);
    EXPECT_EQ(get("depth"), -4.0);
    EXPECT_TRUE(s_reports.empty());
    // With this flag set a depth write is reported, yet it returns true and the value is stored.
    a->m_Instflags |= INSTANCE_FLAG_COLLISION_SPACE_1;
    EXPECT_TRUE(set("depth", 3.0));
    ASSERT_EQ(s_reports.size(), 1u);
    EXPECT_EQ(s_reports[0], "Can't set depth on instance on ui layers");
    EXPECT_EQ(a->i_depth, 3.0f);

    // A layer write moves the instance at once (tests/Files/Variable).
    Object_ResetDeferred();

    int32_t sprite = Sprite_AddEmpty("spr_box");
    CSprite* record = Sprite_Get(sprite);
    record->frameCount = 1;
    record->width = 16;
    record->height = 24;
    record->xOrigin = 8;
    record->yOrigin = 3;
    a->SetSpriteIndex(sprite);
    a->SetImageXScale(-2.0f);
    a->SetImageYScale(0.5f);
    // Each measure is the sprite's value times the scale of its axis, sign included: 16 * -2 =
    // -32, 24 * 0.5 = 12, 8 * -2 = -16 and 3 * 0.5 = 1.5.
    const struct {
        const char* name;
        double withSprite;
    } measures[] = {{"sprite_width", -32.0}, {"sprite_height", 12.0}, {"sprite_xoffset", -16.0}, {"sprite_yoffset", 1.5}};
    for (const auto& m : measures)
        EXPECT_EQ(get(m.name), m.withSprite) << m.name;
    EXPECT_FALSE(set("sprite_width", 1.0));  // read-only
    a->SetSpriteIndex(-1);
    for (const auto& m : measures)
        EXPECT_EQ(get(m.name), 0.0) << m.name;
    Variable_BuiltinFreeAll();
}

}  // namespace
