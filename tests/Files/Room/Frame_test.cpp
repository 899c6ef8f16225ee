// The room's per-frame work: layers scroll, backgrounds, sprites and
// tilemaps animate, and destroys are carried out and freed.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <tuple>
#include <string>
#include <vector>

#include "Files/Background/Background_Main.h"
#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_BuiltinVariables.h"
#include "Files/Object/Object_Class.h"
#include "Files/Object/Object_Collision.h"
#include "Files/Object/Object_Deferred.h"
#include "Files/Object/Object_Instance.h"
#include "Files/Object/Object_Main.h"
#include "Files/Object/Object_Table.h"
#include "Files/Room/Room_Commands.h"
#include "Files/Room/Room_Layer.h"
#include "Files/Room/Room_Main.h"
#include "Files/Run/Run_Deferred.h"
#include "Files/Sequence/Sequence_Head.h"
#include "Files/Sequence/Sequence_Record.h"
#include "Files/Sequence/Sequence_Track.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Files/Variable/Variable_Instance.h"
#include "Platform/MemoryManager_Stats.h"
#include "Platform/Platform_Timing.h"

namespace {

// Builds a room with one layer at depth 100 and one object, lets the room run a frame's work, and
// compares the outcome with hand-worked numbers or with the same rules recomputed in the test.
// Layer tests fill the layer and call UpdateLayerAnimations, which takes no time step but reads
// the rate from the main frame clock. Destroy tests mark or schedule instances and call
// ProcessTimedDestroys, which does the freeing. The object, sprite and background tables, the
// current room, the clock, the confirmed frame and the destroy counts are process-wide, so SetUp
// and TearDown put them into a known state around every test.
struct RoomFrame : testing::Test {
    void SetUp() override
    {
        // Error messages are swallowed during a test; the hook that was there before is kept for
        // TearDown.
        m_hook = Error_SetHook([](const char*) {});
        Object_FreeAll();
        // The builtin variables outlast a test, so they are registered only when a lookup of "x"
        // comes back negative.
        if (Variable_BuiltinFind("x") < 0)
            Variable_RegisterInstanceBuiltins();
        m_object = Object_Add("obj_a");
        Sprite_FreeTable();
        Background_ClearTable();
        m_layer = Layer_Take();
        m_layer->id = Layer_NewId();
        m_layer->depth = 100;
        m_room.InsertLayer(m_layer);
        // The create and destroy commands take no room argument, so the room has to be current
        // before a test calls them.
        Room_SetCurrent(&m_room, 0);
        m_fps = g_MainFrameClock.rate;
        // At 60 frames a second a speed of 15 images per second is 0.25 an image per frame, the
        // figure many tests count on.
        g_MainFrameClock.SetFps(60.0);
        Room_SetDestroyCounts(0, 0);
    }
    // Takes things down from the users to the used: instances first, then layers, then the sprite,
    // background and object tables they refer to.
    void TearDown() override
    {
        g_MainFrameClock.SetFps(m_fps);
        Run_ResetDeferred();
        // Ends only because RemoveInstance moves the head on. The deactivated list is not drained
        // here, so a test that fills it has to empty it.
        while (CInstance* instance = m_room.active.head) {
            m_room.RemoveInstance(instance);
            Room_ReleaseInstance(instance);
        }
        m_room.ClearLayers();
        Room_SetCurrent(nullptr, -1);
        Sprite_FreeTable();
        Background_ClearTable();
        Object_FreeAll();
        Timing_SetConfirmedFrame(0);
        Room_SetDestroyCounts(0, 0);
        Error_SetHook(m_hook);
    }
    // Returns the table index, not the sprite, since elements refer to sprites by index.
    int32_t Sprite(int32_t frames)
    {
        const int32_t index = Sprite_AddEmpty(nullptr);
        Sprite_Get(index)->frameCount = frames;
        return index;
    }
    // The speed and its type belong to the background's own settings; the speed of its sprite
    // plays no part. Type 0 counts images per second, type 1 images per game frame.
    CLayerBackgroundElement* Background(int32_t sprite, float index, float speed, int32_t speedType)
    {
        CLayerBackgroundElement* e = BackgroundElementPool().Take();
        e->settings = new LayerBackgroundData();
        e->settings->SetSprite(sprite);
        e->settings->SetImageIndex(index);
        e->settings->SetImageSpeed(speed);
        e->settings->SetSpeedType(speedType);
        // The layer holds the element from here on. Tests keep only the pointer and remove the
        // element by its id.
        m_room.AddElementToLayer(m_layer, e, false);
        return e;
    }

    CRoom m_room;
    CLayer* m_layer = nullptr;
    CObject* m_object = nullptr;
    double m_fps = 0.0;
    ErrorHook m_hook = nullptr;
};

TEST_F(RoomFrame, BackgroundsAdvanceAndWrapOnceAFrame)
{
    const int32_t four = Sprite(4);
    struct Case {
        float index, speed;
        int32_t speedType;
        float first, second;
    };
    const Case cases[] = {
        {3.5f, 15.0f, 0, 3.75f, 0.0f},   // 15 per second at 60: 0.25 a frame; 4.0 - 4
        {9.5f, 0.0f, 0, 5.5f, 1.5f},     // one correction a frame, not a modulo
        {-0.5f, 0.0f, 0, 3.5f, 3.5f},    // below 0: + the frame count
        {1.0f, 1.0f, 1, 2.0f, 3.0f},     // frames per game frame
    };
    // Two frames per case: the first shows the step or the correction, the second that it goes on
    // from the stored result.
    for (const Case& c : cases) {
        CLayerBackgroundElement* e = Background(four, c.index, c.speed, c.speedType);
        m_room.UpdateLayerAnimations();
        EXPECT_FLOAT_EQ(e->settings->ImageIndex(), c.first) << c.index;
        m_room.UpdateLayerAnimations();
        EXPECT_FLOAT_EQ(e->settings->ImageIndex(), c.second) << c.index;
        // Removed so that the next case has the layer to itself.
        m_room.DestroyElement(e->id, false, false, true);
    }
    // The layer scrolls by its speeds every frame.
    m_layer->hSpeed = 1.5f;
    // The eight calls above ran before these speeds were set and left the offsets at 0, so one
    // call gives exactly one step.
    m_layer->vSpeed = -2.0f;
    m_room.UpdateLayerAnimations();
    EXPECT_FLOAT_EQ(m_layer->xOffset, 1.5f);
    EXPECT_FLOAT_EQ(m_layer->yOffset, -2.0f);
}

TEST_F(RoomFrame, ElementsAddedAndRemovedBetweenFramesAnimateFromTheNextFrame)
{
    const int32_t four = Sprite(4), two = Sprite(2);
    // With type 1 a sprite's speed is added as it is, 1.0 or 0.5 a frame, whatever the clock says.
    // The backgrounds below use the same sprites but their own type 0.
    Sprite_Get(four)->speedType = Sprite_Get(two)->speedType = 1;
    Sprite_Get(four)->speed = 1.0f;
    Sprite_Get(two)->speed = 0.5f;
    // The image speed is left at its default of 1, so the element moves by the plain speed of its
    // sprite.
    auto sprite = [&](int32_t index) {
        CLayerSpriteElement* e = SpriteElementPool().Take();
        e->SetSprite(index);
        m_room.AddElementToLayer(m_layer, e, false);
        return e;
    };
    // Neighbours of other sprites and speeds each get their own.
    CLayerBackgroundElement* slow = Background(four, 0.0f, 15.0f, 0);  // 0.25 a frame
    CLayerBackgroundElement* fast = Background(two, 0.0f, 30.0f, 0);   // 0.5
    CLayerBackgroundElement* slowAgain = Background(four, 0.0f, 15.0f, 0);
    CLayerSpriteElement* a = sprite(four);
    m_room.UpdateLayerAnimations();
    EXPECT_FLOAT_EQ(slow->settings->ImageIndex(), 0.25f);
    EXPECT_FLOAT_EQ(fast->settings->ImageIndex(), 0.5f);
    EXPECT_FLOAT_EQ(slowAgain->settings->ImageIndex(), 0.25f);
    EXPECT_FLOAT_EQ(a->ImageIndex(), 1.0f);
    // Added after a frame: animates from the next one; a removed one
    // stays as it was.
    CLayerSpriteElement* b = sprite(two);
    // The removed element sits between two that use the other sprite, so the ones after it must
    // keep their own values when it goes.
    m_room.DestroyElement(fast->id, false, false, true);
    m_room.UpdateLayerAnimations();
    EXPECT_FLOAT_EQ(slow->settings->ImageIndex(), 0.5f);
    EXPECT_FLOAT_EQ(a->ImageIndex(), 2.0f);
    EXPECT_FLOAT_EQ(b->ImageIndex(), 0.5f);
    m_room.UpdateLayerAnimations();
    EXPECT_FLOAT_EQ(b->ImageIndex(), 1.0f);
    EXPECT_FLOAT_EQ(a->ImageIndex(), 3.0f);
    m_room.UpdateLayerAnimations();
    EXPECT_FLOAT_EQ(b->ImageIndex(), 1.5f);
    EXPECT_FLOAT_EQ(a->ImageIndex(), 0.0f);  // 4 - 4
    // A sprite that changes between frames is read again.
    a->SetSprite(two);
    // The index was 0 and the new sprite moves 0.5 a frame; the old one would have given 1.0.
    m_room.UpdateLayerAnimations();
    EXPECT_FLOAT_EQ(a->ImageIndex(), 0.5f);
}

// The step takes runs of one sprite several slots at a time: runs of every
// length against the rules one element at a time, bit for bit, at 60 and
// 30 frames a second (NaN, -0, wraps either way, a missing sprite).
TEST_F(RoomFrame, RunsOfEveryLengthMatchTheRulesOneElementAtATime)
{
    // No sprite is added at 99, so that run has an index that leads nowhere.
    const int32_t four = Sprite(4), two = Sprite(2), missing = 99;
    Sprite_Get(four)->speed = 15.0f;  // frames per second
    Sprite_Get(two)->speed = 0.5f;
    Sprite_Get(two)->speedType = 1;  // frames per game frame
    // 38 elements of each kind. The short runs between the long ones make a run end at many
    // different places.
    const std::pair<int32_t, int> runs[] = {{four, 9}, {two, 1}, {four, 8}, {missing, 3}, {two, 12}, {four, 5}};
    // Nine indices against seven speeds: a pair repeats only after 63 elements, so all 38 differ.
    const float indices[] = {0.0f, 3.9f, -0.5f, 9.5f, -0.0f, NAN, 1.25f, 3.75f, -7.0f};
    const float speeds[] = {15.0f, 0.0f, -30.0f, 7.5f, 60.0f, -0.0f, 1.0f};
    struct Expected {
        float index, speed;
        int32_t sprite, speedType;
    };
    std::vector<CLayerBackgroundElement*> backgrounds;
    std::vector<CLayerSpriteElement*> sprites;
    std::vector<Expected> b, e;
    int n = 0;
    for (const auto& [sprite, length] : runs)
        for (int k = 0; k < length; ++k, ++n) {
            const Expected v{indices[n % 9], speeds[n % 7], sprite, n % 3 == 0 ? 1 : 0};
            backgrounds.push_back(Background(v.sprite, v.index, v.speed, v.speedType));
            b.push_back(v);
            CLayerSpriteElement* s = SpriteElementPool().Take();
            s->SetSprite(v.sprite);
            s->SetImageIndex(indices[(n + 4) % 9]);
            s->SetImageSpeed(speeds[(n + 2) % 7]);
            m_room.AddElementToLayer(m_layer, s, false);
            sprites.push_back(s);
            // Expected values are read back after the element has joined the layer, so this also
            // relies on joining to leave them unchanged.
            e.push_back({s->ImageIndex(), s->ImageSpeed(), v.sprite, 0});
        }
    // One correction at most: 9.5 of 4 frames gives 5.5, not 1.5. NaN fails both comparisons and
    // passes through, and a frame count of 0 leaves the value as it is.
    auto wrap = [](float index, float frames) {
        return index >= frames ? index - frames : index < 0.0f ? index + frames : index;
    };
    // Compared as bits because NaN is not equal to itself, and because -0 and 0 compare equal
    // though they differ.
    auto bits = [](float v) { return std::bit_cast<uint32_t>(v); };
    // The rate changes and changes back, so a step worked out for one rate must not be used at
    // another: 15 per second is 0.25 at 60 and 0.5 at 30.
    for (const double rate : {60.0, 60.0, 30.0, 60.0}) {
        g_MainFrameClock.SetFps(rate);
        m_room.UpdateLayerAnimations();
        const float fps = float(g_MainFrameClock.GetFps());
        for (size_t i = 0; i < b.size(); ++i) {
            Expected& v = b[i];
            float index = v.index;
            // At a rate of 0 a per-second speed adds nothing, which avoids the division, but the
            // index is still wrapped below.
            if (v.speedType == 1)
                index += v.speed;
            else if (fps != 0.0f)
                index += v.speed / fps;
            v.index = wrap(index, float(Sprite_GetFrameCount(v.sprite)));
            ASSERT_EQ(bits(backgrounds[i]->settings->ImageIndex()), bits(v.index)) << "background " << i << " " << rate;
            const CSprite* sprite = Sprite_Get(e[i].sprite);
            // Unlike a background, a sprite element without its sprite is left wholly alone, not
            // even wrapped.
            if (sprite && fps != 0.0f) {
                // The speed is divided first and then multiplied by the element's image speed;
                // another order could round differently and fail the bit comparison. Example: 15 /
                // 60 = 0.25, times 7.5 is 1.875 a frame.
                const float perStep = sprite->speed / (sprite->speedType == 1 ? 1.0f : fps);
                e[i].index = wrap(e[i].index + perStep * e[i].speed, float(sprite->frameCount));
            }
            ASSERT_EQ(bits(sprites[i]->ImageIndex()), bits(e[i].index)) << "sprite " << i << " " << rate;
        }
    }
}

// While the layer's order holds them the values live in its arrays: writes
// and copies see them, and they follow an element to another layer even
// when the first layer goes; a record back from its pool has the defaults.
TEST_F(RoomFrame, AnimatedValuesFollowTheirElement)
{
    const int32_t four = Sprite(4);
    CLayerBackgroundElement* back = Background(four, 1.0f, 15.0f, 0);
    CLayerSpriteElement* sprite = SpriteElementPool().Take();
    sprite->SetSprite(four);
    sprite->SetImageIndex(2.0f);
    // Speed 0 holds the sprite element at 2.0 through the updates below, so the value can be
    // recognised after the move.
    sprite->SetImageSpeed(0.0f);
    m_room.AddElementToLayer(m_layer, sprite, false);
    m_room.UpdateLayerAnimations();
    EXPECT_FLOAT_EQ(back->settings->ImageIndex(), 1.25f);
    // A value written between frames is where the next step starts: 3.0 + 0.25.
    back->settings->SetImageIndex(3.0f);
    m_room.UpdateLayerAnimations();
    EXPECT_FLOAT_EQ(back->settings->ImageIndex(), 3.25f);

    // The copy has values of its own, so changing its index must not reach the element it was made
    // from.
    LayerBackgroundData copy(*back->settings);
    copy.SetImageIndex(0.5f);
    EXPECT_FLOAT_EQ(back->settings->ImageIndex(), 3.25f);
    LayerBackgroundData assigned;
    assigned = *back->settings;
    EXPECT_FLOAT_EQ(assigned.ImageIndex(), 3.25f);
    EXPECT_FLOAT_EQ(assigned.ImageSpeed(), 15.0f);
    EXPECT_EQ(assigned.Sprite(), four);
    *back->settings = copy;  // stored where the element's values live
    // The copy brought index 0.5 and speed 15, so the step gives 0.5 + 0.25.
    m_room.UpdateLayerAnimations();
    EXPECT_FLOAT_EQ(back->settings->ImageIndex(), 0.75f);

    CLayer* other = Layer_Take();
    other->id = 8;
    other->depth = 200;
    m_room.InsertLayer(other);
    // Unlinked from the old layer and linked to the new one, not destroyed and made again: the
    // record and its values must survive the move.
    Layer_UnlinkElement(m_layer, sprite);
    m_room.LinkElement(other, sprite, false);
    // Written after the move but before any update of the new layer, so the value must land where
    // the element now reads it.
    sprite->SetImageSpeed(1.0f);
    // The first layer goes with the background still on it. Neither m_layer nor back may be used
    // after this.
    m_room.DestroyLayer(m_layer->id);
    EXPECT_EQ(sprite->Stride(), 1);  // back in the record
    EXPECT_FLOAT_EQ(sprite->ImageIndex(), 2.0f);
    EXPECT_FLOAT_EQ(sprite->ImageSpeed(), 1.0f);
    // Now one image per game frame: 2.0 + 1.0 * the image speed of 1.
    Sprite_Get(four)->speedType = 1;
    Sprite_Get(four)->speed = 1.0f;
    m_room.UpdateLayerAnimations();
    EXPECT_FLOAT_EQ(sprite->ImageIndex(), 3.0f);

    m_room.DestroyElement(sprite->id, false, false, true);
    // The pool hands out the record just returned, which the next check confirms, so the defaults
    // are tested on memory that held other values.
    CLayerSpriteElement* again = SpriteElementPool().Take();
    EXPECT_EQ(again, sprite);
    EXPECT_FLOAT_EQ(again->ImageIndex(), 0.0f);
    EXPECT_FLOAT_EQ(again->ImageSpeed(), 1.0f);
    EXPECT_EQ(again->Sprite(), -1);
    EXPECT_EQ(again->SpeedType(), 0);
    // This one was not put on a layer, so no layer will return it to the pool.
    SpriteElementPool().Return(again);
}

// A skeletal sprite's count comes from its animation track when both skeleton data and services
// are present, and is 1 otherwise; the stored 7 is not used.
TEST_F(RoomFrame, SkeletalFrameCountsGoThroughTheServices)
{
    const int32_t skeletal = Sprite(7);
    Sprite_Get(skeletal)->kind = SPRITE_KIND_SKELETAL;
    EXPECT_EQ(Sprite_GetFrameCount(-1), 0);
    EXPECT_EQ(Sprite_GetFrameCount(Sprite(3)), 3);
    EXPECT_EQ(Sprite_GetFrameCount(skeletal), 1);  // no skeleton data
    // Static so that the lambdas below need no capture and can be stored as plain function
    // pointers; set to 0 on every run because statics keep their values.
    static int made, freed;
    made = freed = 0;
    SkeletonServices services{};
    services.create = [](CSprite*) {
        ++made;
        // Any non-null address will do as a handle, since the services here do not look into it.
        return reinterpret_cast<CSkeletonInstance*>(&made);
    };
    services.free = [](CSkeletonInstance*) { ++freed; };
    services.trackFrameCount = [](CSkeletonInstance*, CSprite*) { return 12; };
    Sprite_Get(skeletal)->skeletonData = reinterpret_cast<CSkeletonSpriteData*>(&made);
    EXPECT_EQ(Sprite_GetFrameCount(skeletal), 1);  // data but no services
    // The services object is local, so the previous pointer has to go back before the test ends.
    const SkeletonServices* previous = Skeleton_SetServices(&services);
    EXPECT_EQ(Sprite_GetFrameCount(skeletal), 12);
    // The count was asked for once with services in place: one skeleton instance is made for the
    // question and freed again.
    EXPECT_EQ(made, 1);
    EXPECT_EQ(freed, 1);
    Skeleton_SetServices(previous);
    // The pointer leads to an int, so it is cleared before TearDown frees the sprite table.
    Sprite_Get(skeletal)->skeletonData = nullptr;
}

TEST_F(RoomFrame, TilemapsAdvanceByTheirFrameTime)
{
    struct Case {
        int32_t frames;
        int64_t microseconds;
        double fps;
        int steps;
        float expected;
    };
    // Frame time to step: 1000000 / 250000 is 4 images a second, or 1/15 a frame at 60. After 61
    // steps that is 4.067, past 4 once, leaving 0.067. The third case moves 2 / 32 = 0.0625 a
    // frame; 40 steps make 2.5, which wraps to 0.5.
    const Case cases[] = {
        {4, 250000, 60.0, 1, 1.0f / 15.0f},
        {4, 250000, 60.0, 61, std::fmod(61.0f / 15.0f, 4.0f)},
        {2, 500000, 32.0, 40, 0.5f},
        {4, 0, 60.0, 3, 0.0f},   // no frame time: no advance, never infinite
        {4, -5, 60.0, 3, 0.0f},
        {0, 250000, 60.0, 3, 0.0f},  // no animation frames
    };
    for (const Case& c : cases) {
        CBackground set;
        set.framesPerTile = c.frames;
        set.frameLengthMicroseconds = c.microseconds;
        CLayerTilemapElement* map = TilemapElementPool().Take();
        map->tileSet = Background_Add(set);
        m_room.AddElementToLayer(m_layer, map, false);
        g_MainFrameClock.SetFps(c.fps);
        // Added up frame by frame in float, so rounding gathers as it does in the tilemap. The
        // closed form in the table is only held to 1e-4.
        float expected = 0.0f;
        for (int s = 0; s < c.steps; ++s) {
            m_room.UpdateLayerAnimations();
            // Both guards matter: a frame time of 0 would divide by zero, and a wrap at 0 frames
            // would give NaN.
            if (c.microseconds > 0 && c.frames > 0)
                expected = std::fmod(expected + float(1000000.0 / double(c.microseconds) / c.fps), float(c.frames));
        }
        EXPECT_TRUE(std::isfinite(map->frame));
        EXPECT_NEAR(map->frame, c.expected, 1e-4) << c.frames << " " << c.microseconds;
        EXPECT_FLOAT_EQ(map->frame, expected);
        m_room.DestroyElement(map->id, false, false, true);
    }
}

TEST_F(RoomFrame, SequenceSpritesTakeTheImageIndexAtTheHead)
{
    const int32_t index = Sprite(4);
    CSprite* sprite = Sprite_Get(index);
    auto* sequence = new CSequence();
    sequence->length = 10.0f;
    sequence->loopMode = 1;
    // With speed type 1 and playback speed 1 the head moves one unit a frame, so the steps below
    // can be read as frames.
    sequence->playbackSpeed = 1.0f;
    sprite->speedType = 1;
    sprite->sequence = sequence;
    CSequenceBaseTrack* track = SequenceTrack_New(SEQUENCE_TRACK_SPRITE_FRAMES);
    CKeyFrameStore* store = track->GetKeyframeStore();
    Sequence_AttachTrackToParent(sequence, track, true);
    // Keys at 2 (length 2, image 3) and 6 (stretching to the end, image 1).
    for (auto [frame, length, image, stretch] : {std::tuple{2.0f, 2.0f, 3, false}, std::tuple{6.0f, 1.0f, 1, true}}) {
        auto* key = static_cast<CSpriteFramesTrackKey*>(TrackKey_New(SEQUENCE_TRACK_SPRITE_FRAMES));
        key->imageIndex = image;
        // The key goes into channel 0 of a map made for each keyframe.
        KeyframeChannelMap channels(1);
        channels.Insert(0, key);
        ASSERT_TRUE(store->AddKeyframe(frame, length, stretch, false, channels));
    }
    CLayerSpriteElement* e = SpriteElementPool().Take();
    e->SetSprite(index);
    // A starting index that is neither a key's image nor -1, so the first step shows that the
    // sequence overwrites it.
    e->SetImageIndex(2.0f);
    m_room.AddElementToLayer(m_layer, e, false);
    // The image at head 3: the first key starts at 2 with image 3, the next at 6 with image 1, so
    // a quarter of the way gives 3 - 0.25 * 2 = 2.5. The divisor is the gap between the keys, not
    // the key's length of 2. Where no key covers the head the index is -1.
    struct Step {
        float head;
        float image;
    };
    // head 0 -> 1: no key; 2 and 3: key 1, its index moving towards the
    // next key's; 4 and 5: between keys; 6 and on: the last, advancing one
    // image over its length.
    for (Step s : {Step{1, -1}, Step{2, 3}, Step{3, 2.5f}, Step{4, -1}, Step{5, -1}, Step{6, 1}, Step{7, 2}}) {
        m_room.UpdateLayerAnimations();
        EXPECT_FLOAT_EQ(e->sequenceHeadPosition, s.head);
        EXPECT_FLOAT_EQ(e->ImageIndex(), s.image) << s.head;
    }
    // Loop mode 1 wraps the head at the length.
    e->sequenceHeadPosition = 9.5f;
    // 9.5 + 1 is 10.5, less the length of 10 is 0.5, which lies before the first key.
    m_room.UpdateLayerAnimations();
    EXPECT_FLOAT_EQ(e->sequenceHeadPosition, 0.5f);
    EXPECT_FLOAT_EQ(e->ImageIndex(), -1.0f);
}

TEST_F(RoomFrame, HeadWrapByLoopMode)
{
    CSequence s;
    s.length = 10.0f;
    struct Case {
        int32_t mode;
        float head, direction;
        float outHead, outDirection;
        bool finished, wrapped;
    };
    // Mode 0 clamps, and reports finished only if the head left by the end it was moving towards:
    // 12 going backwards becomes 10 with both flags false. Mode 1 comes round, 12.5 to 2.5. Mode 2
    // reflects, 12.5 to 20 - 12.5 = 7.5 with the direction turned. Mode 7 changes nothing.
    const Case cases[] = {
        {0, -1.0f, -1.0f, 0.0f, -1.0f, true, true},  {0, 12.0f, 1.0f, 10.0f, 1.0f, true, true},
        {0, 12.0f, -1.0f, 10.0f, -1.0f, false, false}, {0, 5.0f, 1.0f, 5.0f, 1.0f, false, false},
        {1, 12.5f, 1.0f, 2.5f, 1.0f, false, true},     {1, -2.5f, -1.0f, 7.5f, -1.0f, false, true},
        {2, 12.5f, 1.0f, 7.5f, -1.0f, false, true},    {2, 22.5f, -1.0f, 2.5f, 1.0f, false, true},
        {2, -2.5f, -1.0f, 2.5f, 1.0f, false, true},    {7, 40.0f, 1.0f, 40.0f, 1.0f, false, false},
    };
    for (const Case& c : cases) {
        s.loopMode = c.mode;
        float head = c.head, direction = c.direction;
        // Both start as true, so the cases that expect false also prove that the flags are written
        // when the head stays put.
        bool finished = true, wrapped = true;
        Sequence_WrapHeadPosition(&s, &head, &direction, &finished, &wrapped);
        EXPECT_FLOAT_EQ(head, c.outHead) << c.mode << " " << c.head;
        EXPECT_FLOAT_EQ(direction, c.outDirection) << c.mode << " " << c.head;
        EXPECT_EQ(finished, c.finished) << c.mode << " " << c.head;
        EXPECT_EQ(wrapped, c.wrapped) << c.mode << " " << c.head;
    }
    // A value below 0 comes back in from the top, -1 + 4, and a range of 0 returns the value as it
    // is.
    EXPECT_FLOAT_EQ(Math_FloatWrap(-1.0f, 4.0f), 3.0f);
    EXPECT_FLOAT_EQ(Math_FloatWrap(5.0f, 0.0f), 5.0f);
}

TEST_F(RoomFrame, AnInstanceAskingForDeactivationEndsItsLayersWalk)
{
    const int32_t four = Sprite(4);
    // Made before the background, so the layer's walk comes to the instance first.
    CInstance* instance = Command_InstanceCreateLayer(m_object->m_index, 0, 0, m_layer->id, nullptr, nullptr);
    ASSERT_NE(instance, nullptr);
    CLayerBackgroundElement* after = Background(four, 0.0f, 1.0f, 1);
    m_room.UpdateLayerAnimations();
    EXPECT_FLOAT_EQ(after->settings->ImageIndex(), 1.0f);
    // The flag is set by hand and Deactivate is not called, so the instance stays on its layer.
    // The walk stops there and the background behind it keeps 1.0 instead of reaching 2.0.
    instance->m_Instflags |= INSTANCE_FLAG_DEACTIVATED;
    m_room.UpdateLayerAnimations();
    EXPECT_FLOAT_EQ(after->settings->ImageIndex(), 1.0f);
    instance->m_Instflags &= ~INSTANCE_FLAG_DEACTIVATED;
}

TEST_F(RoomFrame, ScheduledDestroysWaitForTheirFrameToBeConfirmed)
{
    CInstance* withEvent = Command_InstanceCreateDepth(m_object->m_index, 0, 0, 0, nullptr, nullptr);
    CInstance* quiet = Command_InstanceCreateDepth(m_object->m_index, 0, 0, 0, nullptr, nullptr);
    // The ids are copied now because the instances are gone by the time they are looked up.
    const int32_t ids[] = {withEvent->i_id, quiet->i_id};
    withEvent->m_Instflags |= INSTANCE_FLAG_TIMED_DESTROY | INSTANCE_FLAG_TIMED_DESTROY_EVENT;
    quiet->m_Instflags |= INSTANCE_FLAG_TIMED_DESTROY;
    withEvent->i_timedDestroyFrame = quiet->i_timedDestroyFrame = 10;
    // The flags were set directly, so the count of pending destroys has to be set to match; the
    // second argument is that count.
    Room_SetDestroyCounts(g_InstancesMarkedDestroyed, 2);
    // Confirmed up to 10 is not enough for a destroy scheduled at frame 10; the confirmed frame
    // has to be beyond it, as 11 is below.
    Timing_SetConfirmedFrame(10);
    m_room.ProcessTimedDestroys(0);
    EXPECT_EQ(m_room.active.count, 2);
    EXPECT_EQ(g_InstancesPendingDestroy, 2);
    Timing_SetConfirmedFrame(11);
    m_room.ProcessTimedDestroys(0);
    EXPECT_EQ(m_room.active.count, 0);
    EXPECT_EQ(g_InstancesPendingDestroy, 0);
    EXPECT_EQ(g_InstancesMarkedDestroyed, 0);
    for (int32_t id : ids)
        EXPECT_EQ(InstanceMap_Find(id), nullptr);
    EXPECT_EQ(m_layer->elements.count, 0);

    // After events the limit is the next frame.
    CInstance* late = Command_InstanceCreateDepth(m_object->m_index, 0, 0, 0, nullptr, nullptr);
    late->m_Instflags |= INSTANCE_FLAG_TIMED_DESTROY;
    late->i_timedDestroyFrame = Timing_GetCurrentFrame();
    Room_SetDestroyCounts(g_InstancesMarkedDestroyed, 1);
    // With the confirmed frame back at 0 it cannot let this destroy through, so only the limit
    // that goes with the argument 1 can.
    Timing_SetConfirmedFrame(0);
    m_room.ProcessTimedDestroys(1);
    EXPECT_EQ(m_room.active.count, 0);
}

// Links, count and ends of one list against a walk; the ids in order.
std::vector<int32_t> ListIds(const RoomInstanceList& list)
{
    std::vector<int32_t> ids;
    const CInstance* last = nullptr;
    for (const CInstance* i = list.head; i; i = i->m_pNext) {
        // The back link must name the instance visited just before, or null at the head.
        EXPECT_EQ(i->m_pPrev, last);
        EXPECT_TRUE(list.Contains(i));
        ids.push_back(i->i_id);
        last = i;
    }
    // For an empty list the walk leaves null here, so the tail must be null too.
    EXPECT_EQ(list.tail, last);
    EXPECT_EQ(list.count, int32_t(ids.size()));
    return ids;
}

// Both lists lose exactly the marked instances, in either order of the
// deactivated list (each freed instance takes itself off it, not a walk).
TEST_F(RoomFrame, ManyDeactivatedInstancesAreFreedWithTheActiveOnes)
{
    constexpr int32_t kMade = 240;  // within the element pool's first block
    std::vector<CInstance*> made;
    for (int32_t k = 0; k < kMade; ++k)
        made.push_back(Command_InstanceCreateDepth(m_object->m_index, float(k), 0, 0, nullptr, nullptr));
    // Two in three go to the deactivated list, the last ones first.
    for (int32_t k = kMade - 1; k >= 0; --k)
        if (k % 3 != 0)
            made[size_t(k)]->Deactivate();
    // Deactivated instances are moved to the room's other list here, and the count below depends
    // on it: 240 * 2 / 3 = 160.
    m_room.ReleaseDeactivatedInstances();
    Object_ClearDeactivatedQueue();
    ASSERT_EQ(m_room.deactivated.count, kMade * 2 / 3);
    // Every deactivated instance but each tenth goes, and each fourth active.
    std::vector<int32_t> keptActive, keptDeactivated;
    // Collected in list order before anything is freed, so the later comparison checks order as
    // well as membership.
    for (const CInstance* i = m_room.deactivated.head; i; i = i->m_pNext)
        if (i->i_id % 10 == 0)
            keptDeactivated.push_back(i->i_id);
    for (const CInstance* i = m_room.active.head; i; i = i->m_pNext)
        if (i->i_id % 4 != 0)
            keptActive.push_back(i->i_id);
    // The flag tells which list an instance is on and so which rule applies. The two conditions
    // must stay the exact opposite of those that filled the kept lists.
    for (CInstance* i : made)
        if ((i->m_Instflags & INSTANCE_FLAG_IN_DEACTIVATED_LIST) ? i->i_id % 10 != 0 : i->i_id % 4 == 0)
            Command_Destroy(i);
    // Instances marked by Command_Destroy go in this call, with no scheduled frame to wait for.
    m_room.ProcessTimedDestroys(0);
    EXPECT_EQ(g_InstancesMarkedDestroyed, 0);
    EXPECT_EQ(ListIds(m_room.active), keptActive);
    EXPECT_EQ(ListIds(m_room.deactivated), keptDeactivated);
    EXPECT_EQ(InstanceMap_Count(), int32_t(keptActive.size() + keptDeactivated.size()));
    for (int32_t id : keptDeactivated)
        EXPECT_TRUE(m_room.deactivated.Contains(InstanceMap_Find(id))) << id;
    for (int32_t id : keptActive)
        EXPECT_NE(m_room.FindInstanceElement(id), nullptr) << id;
    // TearDown empties only the active list, so the survivors of this one are released here.
    while (CInstance* instance = m_room.deactivated.head) {
        m_room.RemoveInstance(instance);
        Room_ReleaseInstance(instance);
    }
}

TEST_F(RoomFrame, ASweepTakesEachInstanceOffItsOwnLayer)
{
    // Three layers in turn: managed ones at depths 200 and 300, and the
    // fixture's unmanaged layer. All at 200 go (and the layer with them),
    // all but one at 300, all but two on the unmanaged one.
    constexpr int32_t kMade = 30;
    std::vector<CInstance*> made;
    for (int32_t k = 0; k < kMade; ++k) {
        CInstance* i = Command_InstanceCreateDepth(m_object->m_index, float(k), 0, k % 3 == 1 ? 300 : 200, nullptr,
                                                   nullptr);
        // Every third instance is first made at depth 200 and then moved, so its own layer is no
        // longer the one it was created on.
        if (k % 3 == 2) {
            m_room.RemoveInstanceFromLayer(i);
            m_room.AddInstanceToLayer(m_layer, i, 0);
        }
        made.push_back(i);
    }
    CLayer* at300 = m_room.FindLayerAtDepth(300, true);
    ASSERT_NE(at300, nullptr);
    ASSERT_NE(m_room.FindLayerAtDepth(200, true), nullptr);
    // 4 % 3 is 1, so that one is at depth 300; 5 and 29 leave 2 and are on the fixture's layer. No
    // index here divides by 3, so the layer at 200 empties.
    const std::vector<int32_t> keptIndices = {4, 5, 29};
    std::vector<int32_t> kept, goneElements;
    for (int32_t k = 0; k < kMade; ++k) {
        CInstance* i = made[size_t(k)];
        if (std::find(keptIndices.begin(), keptIndices.end(), k) != keptIndices.end()) {
            kept.push_back(i->i_id);
            continue;
        }
        // The element id is read while the instance can still be looked up; after the sweep it
        // must lead to nothing.
        goneElements.push_back(m_room.FindInstanceElement(i->i_id)->id);
        Command_Destroy(i);
    }
    m_room.ProcessTimedDestroys(0);
    EXPECT_EQ(ListIds(m_room.active), kept);
    EXPECT_EQ(m_room.FindLayerAtDepth(200, true), nullptr);
    EXPECT_EQ(m_room.FindLayerAtDepth(300, true), at300);
    EXPECT_EQ(at300->elements.count, 1);
    EXPECT_EQ(m_layer->elements.count, 2);
    EXPECT_EQ(m_room.instanceElementMap.Count(), 3);
    for (int32_t id : goneElements)
        EXPECT_EQ(m_room.GetElementById(id), nullptr) << id;
    // In the order of keptIndices.
    const CLayer* keptOn[3] = {at300, m_layer, m_layer};
    for (size_t n = 0; n < kept.size(); ++n) {
        const CInstance* i = InstanceMap_Find(kept[n]);
        const CLayerInstanceElement* e = m_room.FindInstanceElement(kept[n]);
        ASSERT_NE(e, nullptr) << kept[n];
        EXPECT_EQ(e->layer, keptOn[n]) << kept[n];
        EXPECT_EQ(i->i_layer, keptOn[n]->id) << kept[n];
    }
    std::vector<int32_t> own;
    for (const CInstance* i = m_object->FirstInstance(); i; i = m_object->NextInstance(i)) {
        // Slot and instance must still agree after the others have gone, and the walk must give
        // the survivors in the order they were made.
        EXPECT_EQ(m_object->OwnSlot(m_object->OwnSlotOf(i)), i);
        own.push_back(i->i_id);
    }
    EXPECT_EQ(own, kept);
}

TEST_F(RoomFrame, MoreThan250FreedRebuildTheTreesOnce)
{
    // One count on the limit and one just past it. The pair has to follow COLLISION_MASS_FREE if
    // that changes.
    for (int32_t doomed : {250, 251}) {
        CInstance* kept = Command_InstanceCreateDepth(m_object->m_index, 0, 0, 0, nullptr, nullptr);
        // Only a solid instance shows the rebuild, since the dirty list is how it is noticed.
        kept->m_Instflags |= INSTANCE_FLAG_SOLID;
        for (int32_t k = 0; k < doomed; ++k)
            Command_Destroy(Command_InstanceCreateDepth(m_object->m_index, float(k), 0, 0, nullptr, nullptr));
        ASSERT_EQ(g_InstancesMarkedDestroyed, doomed);
        // Emptied first, so that finding the instance on the list afterwards can only come from
        // the sweep.
        Collision_FlushDirtyBounds();
        ASSERT_FALSE(Collision_IsOnDirtyList(kept));
        m_room.ProcessTimedDestroys(0);
        EXPECT_EQ(m_room.active.count, 1);
        // A rebuild puts every solid instance of the room on the dirty list.
        EXPECT_EQ(Collision_IsOnDirtyList(kept), doomed > COLLISION_MASS_FREE) << doomed;
        // The survivor goes as well, so the second round starts with an empty room and its count
        // of 1 holds.
        Command_Destroy(kept);
        m_room.ProcessTimedDestroys(0);
    }
}

TEST_F(RoomFrame, ManyCreateDestroyCyclesLeaveNothingBehind)
{
    // All 100 are alive together before the first is destroyed, and 100 stays below the limit for
    // rebuilding the collision trees.
    auto frame = [this] {
        CInstance* made[100];
        for (CInstance*& i : made)
            i = Command_InstanceCreateDepth(m_object->m_index, 1, 2, 0, nullptr, nullptr);
        for (CInstance* i : made)
            Command_Destroy(i);
        m_room.ProcessTimedDestroys(0);
    };
    // The first round's growth is left out of the measurement, so what is compared is only what
    // later rounds add.
    frame();  // pools and maps reach their size
    int64_t before = 0, free = 0, peak = 0;
    Debug_GetMemoryStats(&before, &free, &peak);
    const int32_t instances = InstanceMap_Count();
    for (int f = 0; f < 100; ++f)
        frame();
    int64_t after = 0;
    Debug_GetMemoryStats(&after, &free, &peak);
    EXPECT_EQ(InstanceMap_Count(), instances);
    EXPECT_EQ(m_room.active.count, 0);
    EXPECT_EQ(m_layer->elements.count, 0);
    // The heap figure is the whole process's, and what earlier tests left
    // moves it by a few hundred bytes. One instance kept a frame would add
    // 100 records.
    EXPECT_LT(after - before, int64_t(sizeof(CInstance)) * 20);
}

}  // namespace
