// The gesture recognisers over a scripted pointer timeline: the test sets
// button 1 and the window position of each device, calls the step with its
// own clock at 96 DPI, and reads what the global gesture events saw.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "Files/Code/Code_DataStructures.h"
#include "Files/Function/MapLookup.h"
#include "Files/Input/Input_Gesture.h"
#include "Files/Input/Input_State.h"
#include "Files/Object/EventFixture.h"
#include "Files/Object/Object_Class.h"
#include "Files/Object/Object_Lists.h"
#include "Files/Object/Object_Main.h"
#include "Files/Object/Object_Table.h"
#include "Files/Room/Room_Main.h"
#include "Files/Run/Run_Gesture.h"
#include "Files/Sequence/Sequence_Frame.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Window.h"
#include "Shim/User/User_Shell.h"

namespace {

// What one event saw: its kind and the map's reals.
struct Seen {
    int32_t kind;
    std::map<std::string, double> values;
    // Counts the whole map, including entries that are not real numbers and so are missing from
    // values; a size check therefore also notices keys nobody looks up.
    int32_t size;
};
std::vector<Seen> s_seen;

// Copies the data out while the event is still running, because g_EventDataMap is -1 again once
// the step returns. If there is no map, the record has only its kind and a size of 0.
void Record(int32_t kind)
{
    Seen seen{kind, {}, 0};
    if (CDS_Map* map = GetDsMap(g_EventDataMap)) {
        seen.size = map->Size();
        map->ForEach([&seen](const MapEntry* e) {
            if (e->key.kind == VALUE_STRING && e->value.kind == VALUE_REAL)
                seen.values[Value_StringText(&e->key)] = e->value.real;
        });
    }
    s_seen.push_back(std::move(seen));
}

// An event routine receives two instances and no kind, so the kind is compiled in as K: one
// function per kind.
template <int K>
void Global(CInstance*, CInstance*)
{
    Record(K);
}

template <int... K>
constexpr NativeEventStore::Routine kRoutines[] = {Global<K>...};
// Slot k holds Global<k>. Handlers indexes this with every k below GESTURE_KINDS, so a new gesture
// kind needs a new number here.
constexpr auto& kGlobals = kRoutines<0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12>;

// The step's clock counts microseconds, so 50 * kMs passes 50000 for 50 ms.
constexpr int64_t kMs = 1000;

struct GestureTest : testing::Test {
    void SetUp() override
    {
        s_seen.clear();
        Object_FreeAll();
        Gesture_FreeAll();
        // Default settings put back every threshold, which the times and distances in the tests
        // are chosen against.
        Input_SetGestureSettings(GestureSettings{});
        ShimShell_SetDisplayDpi(96.0f, 96.0f);
        m_object = Object_Add("obj_gestures");
        // Window pixels are room pixels: no views, the room as large as the
        // back buffer.
        m_room.width = 640;
        m_room.height = 480;
        // The runner block outlives the test, so its size is kept here and put back in TearDown.
        m_savedWidth = g_pSharedRunnerBlock->backBufferWidth;
        m_savedHeight = g_pSharedRunnerBlock->backBufferHeight;
        SharedRunnerBlock_SetBackBufferSize(640, 480);
        Room_SetCurrent(&m_room, 0);
        for (int32_t d = 0; d < IO_MOUSE_DEVICES; ++d)
            IO_ClearMouseDevice(d);
    }
    void TearDown() override
    {
        Gesture_FreeAll();
        for (CInstance* instance : m_instances) {
            // The instance leaves the id map and the room before it is deleted, so that neither is
            // left pointing at freed memory.
            InstanceMap_Remove(instance);
            m_room.RemoveInstance(instance);
            delete instance;
        }
        // m_room is a member of the fixture and goes away with it, so it must not stay the current
        // room.
        Room_SetCurrent(nullptr, -1);
        ObjectLists_Free();
        Object_FreeAll();
        Sprite_FreeTable();
        m_events.Clear();
        SharedRunnerBlock_SetBackBufferSize(m_savedWidth, m_savedHeight);
        ShimShell_ResetDisplayDpi();
        Input_SetGestureSettings(GestureSettings{});
        for (int32_t d = 0; d < IO_MOUSE_DEVICES; ++d) {
            IO_ClearMouseDevice(d);
            Input_SetDevicePosition(d, 0, 0);
        }
    }
    // The object gets every global gesture event; one instance of it.
    void Handlers()
    {
        // The subtype is offset by GESTURE_GLOBAL_SUBTYPE but the recorded kind is plain k, so the
        // tests can compare it with GESTURE_TAP and the other constants directly.
        for (int32_t k = 0; k < GESTURE_KINDS; ++k)
            m_events.Add(m_object, EVENT_GESTURE, GESTURE_GLOBAL_SUBTYPE + k, kGlobals[k], m_object->m_index,
                         "qfl_Object_gesture_Event");
        // Must come after the events are added; the same order is kept in each test that registers
        // its own.
        ObjectLists_Build();
        auto* instance = new CInstance(0.0f, 0.0f, 100000, m_object->m_index, true);
        instance->m_Instflags = INSTANCE_FLAG_ACTIVE;
        m_room.AddInstance(instance);
        m_instances.push_back(instance);
    }
    // Sets the first button of the device, at index device * IO_MOUSE_BUTTONS. A release ignores x
    // and y and leaves the position where the last press or move put it, so a finger lifts where
    // it was. Nothing is recognised until the next Gesture_Step.
    static void Touch(int32_t device, bool down, float x = 0, float y = 0)
    {
        Input_SetButtonDown(device * IO_MOUSE_BUTTONS, down ? 1 : 0);
        if (down) {
            // Positions are cut to whole pixels: 104.8 is set as 104.
            Input_SetDevicePosition(device, int32_t(x), int32_t(y));
        }
    }
    static std::vector<int32_t> Kinds()
    {
        std::vector<int32_t> kinds;
        for (const Seen& s : s_seen)
            kinds.push_back(s.kind);
        return kinds;
    }
    // Both ends are included. This relies on the constants of one gesture being consecutive, and
    // it lets the two-finger tests ignore the single-finger events the same touches may raise.
    static std::vector<int32_t> KindsIn(int32_t from, int32_t to)
    {
        std::vector<int32_t> kinds;
        for (const Seen& s : s_seen)
            if (s.kind >= from && s.kind <= to)
                kinds.push_back(s.kind);
        return kinds;
    }

    CRoom m_room;
    CObject* m_object = nullptr;
    std::vector<CInstance*> m_instances;
    NativeEventStore m_events;
    int32_t m_savedWidth = 0, m_savedHeight = 0;
};

std::vector<std::string> s_targets;

// Logs "K:id" for the instance the event ran on. K is only a label given at registration; it is
// not read from the event.
template <int K>
void Targeted(CInstance* self, CInstance*)
{
    s_targets.push_back(std::to_string(K) + ":" + std::to_string(self->i_id));
}

TEST_F(GestureTest, InstanceEventsGoToTheInstancesUnderTheGesture)
{
    s_targets.clear();
    m_events.Add(m_object, EVENT_GESTURE, GESTURE_TAP, Targeted<0>, m_object->m_index, "qfl_Object_gesture_Event");
    m_events.Add(m_object, EVENT_GESTURE, GESTURE_FLICK, Targeted<5>, m_object->m_index, "qfl_Object_gesture_Event");
    ObjectLists_Build();
    // A 32-pixel square sprite with its origin at the top left.
    const int32_t sprite = Sprite_AddEmpty(nullptr);
    CSprite* s = Sprite_Get(sprite);
    s->frameCount = 1;
    s->bboxLeft = s->bboxTop = 0;
    // The right and bottom edges are inclusive, so 0 to 31 makes 32 pixels. The instances below
    // then cover x 0 to 31, 100 to 131 and 200 to 231, with gaps between them.
    s->bboxRight = s->bboxBottom = 31;
    s->maskKind = SPRITE_COLLISION_RECTANGLE;
    // The ids follow the order of creation: 100000 at x 0, 100001 at 100 and 100002 at 200.
    for (const float x : {0.0f, 100.0f, 200.0f}) {
        auto* instance = new CInstance(x, 0.0f, 100000 + int32_t(m_instances.size()), m_object->m_index, true);
        // The dirty flag has the bounding box worked out from the sprite when it is needed, as
        // none is set here.
        instance->m_Instflags = INSTANCE_FLAG_ACTIVE | INSTANCE_FLAG_BBOX_DIRTY;
        instance->i_spriteindex = sprite;
        InstanceMap_Add(instance);
        m_room.AddInstance(instance);
        m_instances.push_back(instance);
    }
    // x 110 lies only in the second box, so the tap must reach 100001 alone.
    Touch(0, true, 110, 10);
    Gesture_Step(0);
    Touch(0, false);
    Gesture_Step(50 * kMs);
    EXPECT_EQ(s_targets, std::vector<std::string>{"0:100001"});

    // A flick goes to those under its start (the drag's) and its end.
    s_targets.clear();
    Touch(0, true, 10, 10);
    // Pressed at 400 ms and still held at 600, the touch has become a drag. The 200 pixel move and
    // the release then follow within 32 ms, fast enough for a flick.
    Gesture_Step(400 * kMs);
    Gesture_Step(600 * kMs);
    Touch(0, true, 210, 10);
    Gesture_Step(616 * kMs);
    Touch(0, false);
    Gesture_Step(632 * kMs);
    // The start at x 10 gives 100000 and the end at 210 gives 100002. The box at 100 was crossed
    // on the way but gets nothing, and a drag leaves no tap entry.
    EXPECT_EQ(s_targets, (std::vector<std::string>{"5:100000", "5:100002"}));
}

// Two fingers held for nearly half a second would give both a single touch and a pair something to
// follow. With no gesture event on any object, neither may be created.
TEST_F(GestureTest, NoHandlersMakeNothing)
{
    ObjectLists_Build();
    Touch(0, true, 10, 10);
    Touch(1, true, 50, 10);
    for (int64_t t = 0; t < 500; t += 16)
        Gesture_Step(t * kMs);
    EXPECT_EQ(Gesture_RecogniserCount(), 0);
    EXPECT_EQ(Gesture_TrackerCount(), 0);
}

TEST_F(GestureTest, TapInTheFrameOfTheRelease)
{
    Handlers();
    Touch(0, true, 40, 30);
    Gesture_Step(0);
    Gesture_Step(50 * kMs);
    EXPECT_TRUE(s_seen.empty());
    Touch(0, false);
    Gesture_Step(100 * kMs);
    ASSERT_EQ(Kinds(), std::vector<int32_t>{GESTURE_TAP});
    // This refers into s_seen, and another recorded event could move the vector's storage, so it
    // is last read before the next step.
    const Seen& tap = s_seen[0];
    EXPECT_EQ(tap.values.at("tapcount"), 1.0);
    EXPECT_EQ(tap.values.at("rawposX"), 40.0);
    EXPECT_EQ(tap.values.at("rawstartposY"), 30.0);
    EXPECT_EQ(tap.values.at("touch"), 0.0);
    // The 20 keys and the tap count.
    EXPECT_EQ(tap.size, 21);
    // These 16 keys and the four read above are 20 of the 21 entries. Since values keeps only
    // reals, finding a key here also shows that its value is a number.
    for (const char* key : {"gesture", "posX", "posY", "guiposX", "guiposY", "diffX", "diffY", "rawdiffX", "rawdiffY",
                            "guidiffX", "guidiffY", "rawstartposX", "guistartposX", "guistartposY", "viewstartposX",
                            "viewstartposY"})
        EXPECT_EQ(tap.values.count(key), 1u) << key;
    EXPECT_EQ(g_EventDataMap, -1);
    // The maps live until the next step.
    Gesture_Step(116 * kMs);
    EXPECT_EQ(Kinds().size(), 1u);
}

TEST_F(GestureTest, DoubleTapWithAndWithoutTapCounting)
{
    for (const bool counting : {true, false}) {
        // Each round needs a clean start because Handlers adds its events and its instance again.
        // m_instances must be emptied after the deletes, or TearDown would delete the same
        // instances a second time.
        s_seen.clear();
        Gesture_FreeAll();
        m_events.Clear();
        for (CInstance* instance : m_instances) {
            m_room.RemoveInstance(instance);
            delete instance;
        }
        m_instances.clear();
        Handlers();
        // Starts from the settings in force and changes one field, so the time and distance limits
        // stay the same in both rounds.
        GestureSettings settings = g_GestureSettings;
        settings.tapCounting = counting;
        Input_SetGestureSettings(settings);
        Touch(0, true, 100, 100);
        Gesture_Step(0);
        Touch(0, false);
        Gesture_Step(50 * kMs);
        // 4.8 pixels at 96 DPI: 0.05 inch from the first.
        Touch(0, true, 104.8f, 100);
        Gesture_Step(80 * kMs);
        Touch(0, false);
        Gesture_Step(110 * kMs);
        // Gives a tap that was held back the time to appear, and the recogniser the time to
        // finish, before the events are counted.
        Gesture_Step(300 * kMs);
        // With counting, each release reports a tap at once, numbered 1 and 2, and the double tap
        // comes in addition. Without it the first tap has to wait for a possible second one, so
        // only the double tap is seen.
        if (counting) {
            ASSERT_EQ(Kinds(), (std::vector<int32_t>{GESTURE_TAP, GESTURE_TAP, GESTURE_DOUBLE_TAP}));
            EXPECT_EQ(s_seen[0].values.at("tapcount"), 1.0);
            EXPECT_EQ(s_seen[1].values.at("tapcount"), 2.0);
        } else {
            EXPECT_EQ(Kinds(), std::vector<int32_t>{GESTURE_DOUBLE_TAP});
        }
        EXPECT_EQ(Gesture_RecogniserCount(), 0);
    }
}

TEST_F(GestureTest, HeldStillBecomesADragAndAFastReleaseFlicks)
{
    Handlers();
    Touch(0, true, 100, 100);
    Gesture_Step(0);
    // 100 ms is still too short for a drag and 200 ms is enough, so the default drag time lies
    // between the two.
    Gesture_Step(100 * kMs);
    EXPECT_TRUE(s_seen.empty());
    Gesture_Step(200 * kMs);
    ASSERT_EQ(Kinds(), std::vector<int32_t>{GESTURE_DRAG_START});
    EXPECT_EQ(s_seen[0].values.at("rawposX"), 100.0);
    EXPECT_EQ(s_seen[0].values.at("rawdiffX"), 0.0);
    Gesture_Step(216 * kMs);
    EXPECT_EQ(Kinds().size(), 1u) << "not moved, no dragging";
    Touch(0, true, 130, 100);
    Gesture_Step(232 * kMs);
    ASSERT_EQ(Kinds().back(), GESTURE_DRAGGING);
    // The difference is taken from the previous position: 130 - 100 = 30.
    EXPECT_EQ(s_seen.back().values.at("rawdiffX"), 30.0);
    // The finger moved 30 pixels, 0.3125 inch at 96 DPI, between the steps at 216 and 248 ms,
    // which is fast enough. The drag end comes first and announces the flick with isflick 1.
    Touch(0, false);
    Gesture_Step(248 * kMs);
    ASSERT_EQ(Kinds(), (std::vector<int32_t>{GESTURE_DRAG_START, GESTURE_DRAGGING, GESTURE_DRAG_END, GESTURE_FLICK}));
    EXPECT_EQ(s_seen[2].values.at("isflick"), 1.0);
    EXPECT_EQ(s_seen[2].size, 21);
}

TEST_F(GestureTest, AReleaseOverNoElapsedTimeHasNoSpeed)
{
    Handlers();
    Touch(0, true, 100, 100);
    Gesture_Step(0);
    Gesture_Step(200 * kMs);
    Touch(0, true, 160, 100);
    Gesture_Step(216 * kMs);
    Touch(0, false);
    // The same clock value as the step before, so the time to divide by is 0. Despite the 60 pixel
    // move the speed must count as none, giving neither isflick nor a flick event.
    Gesture_Step(216 * kMs);
    ASSERT_EQ(Kinds(), (std::vector<int32_t>{GESTURE_DRAG_START, GESTURE_DRAGGING, GESTURE_DRAG_END}));
    EXPECT_EQ(s_seen[2].values.at("isflick"), 0.0);
}

TEST_F(GestureTest, PinchOutAndItsEnd)
{
    Handlers();
    Touch(0, true, 100, 100);
    Touch(1, true, 200, 100);
    for (int64_t t = 0; t <= 300; t += 20)
        Gesture_Step(t * kMs);
    EXPECT_TRUE(KindsIn(GESTURE_PINCH_START, GESTURE_ROTATE_END).empty()) << "held still";
    int64_t t = 320;
    // Each finger moves 4 pixels outwards per step, so the distance grows from 100 to 108, 116 and
    // so on up to 140. Both stay on one horizontal line, hence no rotation.
    for (int32_t step = 1; step <= 5; ++step, t += 20) {
        Touch(0, true, 100.0f - 4 * step, 100);
        Touch(1, true, 200.0f + 4 * step, 100);
        Gesture_Step(t * kMs);
    }
    const std::vector<int32_t> pinch = KindsIn(GESTURE_PINCH_START, GESTURE_PINCH_END);
    // Only a minimum is asked for, since the movement threshold decides in which step the pinch
    // starts and so how many pinch-out events follow.
    ASSERT_GE(pinch.size(), 2u);
    EXPECT_EQ(pinch[0], GESTURE_PINCH_START);
    for (size_t i = 1; i < pinch.size(); ++i)
        EXPECT_EQ(pinch[i], GESTURE_PINCH_OUT);
    for (const Seen& s : s_seen) {
        if (s.kind == GESTURE_PINCH_OUT) {
            EXPECT_GT(s.values.at("relativescale"), 1.0);
            EXPECT_GT(s.values.at("absolutescale"), 1.0);
            EXPECT_EQ(s.size, 23);
        }
    }
    EXPECT_TRUE(KindsIn(GESTURE_ROTATE_START, GESTURE_ROTATE_END).empty());

    // One finger up: the pinch ends in the next step with both scales 1.
    s_seen.clear();
    Touch(1, false);
    // t is 420 here, carried on from the loop, so the clock does not run backwards.
    Gesture_Step(t * kMs);
    Gesture_Step((t + 20) * kMs);
    const std::vector<int32_t> end = KindsIn(GESTURE_PINCH_START, GESTURE_PINCH_END);
    ASSERT_EQ(end, std::vector<int32_t>{GESTURE_PINCH_END});
    for (const Seen& s : s_seen)
        if (s.kind == GESTURE_PINCH_END) {
            EXPECT_EQ(s.values.at("relativescale"), 1.0);
            EXPECT_EQ(s.values.at("absolutescale"), 1.0);
            EXPECT_EQ(s.values.at("touch1"), 0.0);
        }
}

TEST_F(GestureTest, StartingPinchesNeedsAFreePairAndRealMovement)
{
    Handlers();
    // A still finger beside one that moved 0.05 inch.
    Touch(0, true, 100, 100);
    Touch(1, true, 200, 100);
    Gesture_Step(0);
    Touch(1, true, 204.8f, 100);
    for (int64_t t = 20; t <= 200; t += 20)
        Gesture_Step(t * kMs);
    EXPECT_TRUE(KindsIn(GESTURE_PINCH_START, GESTURE_PINCH_END).empty());

    // A third finger: the pair it makes with one of a running pinch starts
    // nothing.
    Touch(1, true, 230, 100);
    // The second finger is now 30 pixels from where it began, which starts a pinch even though the
    // first has not moved.
    Gesture_Step(220 * kMs);
    Gesture_Step(240 * kMs);
    ASSERT_EQ(KindsIn(GESTURE_PINCH_START, GESTURE_PINCH_START).size(), 1u);
    Touch(2, true, 100, 300);
    Gesture_Step(260 * kMs);
    // Fingers 0 and 2 move 40 pixels apart from each other, from 200 to 280, which would be a
    // clear pinch for a free pair. Finger 0 already belongs to the pinch with finger 1, so the
    // count stays at 1.
    Touch(2, true, 100, 340);
    Touch(0, true, 100, 60);
    for (int64_t t = 280; t <= 400; t += 20)
        Gesture_Step(t * kMs);
    EXPECT_EQ(KindsIn(GESTURE_PINCH_START, GESTURE_PINCH_START).size(), 1u);
}

TEST_F(GestureTest, RotatingAcrossTheWrapGivesSmallSteps)
{
    Handlers();
    // The second finger circles the first through the angle 0 (straight
    // down), where the measured angle wraps from 2 pi to 0.
    auto place = [](float degrees) {
        const float r = degrees * 3.14159265f / 180.0f;
        Touch(1, true, 100.0f + 100.0f * std::sin(r), 100.0f + 100.0f * std::cos(r));
    };
    Touch(0, true, 100, 100);
    place(-20.0f);
    int64_t t = 0;
    // Goes from -20 to 20 degrees in steps of 2 and crosses 0 at step 10. The radius stays about
    // 100 pixels, so no pinch may start.
    for (int32_t step = 0; step <= 20; ++step, t += 20) {
        place(-20.0f + 2.0f * step);
        Gesture_Step(t * kMs);
    }
    const std::vector<int32_t> rotate = KindsIn(GESTURE_ROTATE_START, GESTURE_ROTATE_END);
    ASSERT_GE(rotate.size(), 2u);
    EXPECT_EQ(rotate[0], GESTURE_ROTATE_START);
    int32_t rotating = 0;
    for (const Seen& s : s_seen) {
        if (s.kind != GESTURE_ROTATING)
            continue;
        ++rotating;
        // A wrap taken at face value would show up as a step of nearly 360 degrees. The bounds are
        // loose around 2 because positions are whole pixels, and one pixel at this radius is about
        // 0.57 degrees. The sign is left open.
        EXPECT_LT(std::fabs(s.values.at("relativeangle")), 5.0);
        EXPECT_GT(std::fabs(s.values.at("relativeangle")), 0.5);
    }
    EXPECT_GE(rotating, 1);
    EXPECT_TRUE(KindsIn(GESTURE_PINCH_START, GESTURE_PINCH_END).empty());
}

TEST_F(GestureTest, SettingsRoundTrip)
{
    RValue r, a = RValue::Real(0.25);
    F_gesture_drag_time(r, nullptr, nullptr, 1, &a);
    // Scripts use seconds and the settings microseconds: 0.25 becomes 250000 and reads back as
    // 0.25.
    EXPECT_EQ(g_GestureSettings.dragTime, 250000);
    F_gesture_get_drag_time(r, nullptr, nullptr, 0, nullptr);
    EXPECT_EQ(r.real, 0.25);
    a = RValue::Real(0);
    F_gesture_tap_count(r, nullptr, nullptr, 1, &a);
    F_gesture_get_tap_count(r, nullptr, nullptr, 0, nullptr);
    EXPECT_EQ(r.real, 0.0);
    F_gesture_get_pinch_angle_away(r, nullptr, nullptr, 0, nullptr);
    // Nothing here sets this one; it is the default that SetUp restored.
    EXPECT_EQ(r.real, 45.0);
}

}  // namespace
