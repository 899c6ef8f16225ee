// The built-in variable rows through the table: the registration order and
// can-set flags, the setters' conversions and truth tests, and each group's
// accessors on a live instance.
#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_BuiltinVariables.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_Value.h"
#include "Files/Code/Code_VariableAccess.h"
#include "Files/Code/Code_VariableConvert.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Display.h"
#include "Files/Object/Object_Class.h"
#include "Files/Object/Object_Collision.h"
#include "Files/Object/Object_Deferred.h"
#include "Files/Object/Object_Instance.h"
#include "Files/Object/Object_Main.h"
#include "Files/Object/Object_Table.h"
#include "Files/Physics/Physics_Object.h"
#include "Files/Physics/Physics_World.h"
#include "Files/Room/Room_ElementRemovals.h"
#include "Files/Room/Room_Layer.h"
#include "Files/Room/Room_Main.h"
#include "Files/Sound/Sound_Lifecycle.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Files/Variable/Variable_Instance.h"
#include "Files/Variable/Variable_Lifecycle.h"
#include "Platform/Platform_Timing.h"

#include "Shim/LiquidFun/LiquidFun.h"

#include <box2d/b2_circle_shape.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <vector>

namespace {

// Drives the table of built-in variables by name, checking which row a name has, whether it can be
// written, and what a write does to a live instance, a room, a Box2D body or the audio bus. Values
// go in through Set and come back through Get, Real or Ref, which look the row up by name and call
// the table's setter or getter, while other checks read the instance's fields directly. The hook
// put in place by SetUp gathers error texts in s_reports, so a test can check both the refusal and
// its wording. The tests share process-wide tables, the current room and the deferred lists, so
// TearDown must undo what a test touched before the instance is deleted. PhysicsRows adds a world
// and a body on top of the same fixture, and its tests attach them to the instance and the room
// themselves.
const char* const kInstanceNames[] = {
    "x", "y", "xprevious", "yprevious", "xstart", "ystart", "hspeed", "vspeed", "direction", "speed", "friction",
    "gravity", "gravity_direction", "in_collision_tree", "object_index", "id", "alarm", "solid", "visible",
    "managed", "collision_space", "persistent", "depth", "bbox_left", "bbox_right", "bbox_top", "bbox_bottom",
    "sprite_index", "image_index", "image_single", "image_number", "sprite_width", "sprite_height",
    "sprite_xoffset", "sprite_yoffset", "image_xscale", "image_yscale", "image_angle", "image_alpha", "image_blend",
    "image_speed", "mask_index", "path_index", "path_position", "path_positionprevious", "path_speed", "path_scale",
    "path_orientation", "path_endaction", "timeline_index", "timeline_position", "timeline_speed",
    "timeline_running", "timeline_loop", "async_load", "event_data", "phy_rotation", "phy_position_x",
    "phy_position_y", "phy_angular_velocity", "phy_linear_velocity_x", "phy_linear_velocity_y", "phy_speed_x",
    "phy_speed_y", "phy_angular_damping", "phy_linear_damping", "phy_bullet", "phy_fixed_rotation", "phy_active",
    "phy_mass", "phy_inertia", "phy_com_x", "phy_com_y", "phy_speed", "phy_dynamic", "phy_kinematic",
    "phy_sleeping", "phy_position_xprevious", "phy_position_yprevious", "phy_collision_points", "phy_collision_x",
    "phy_collision_y", "phy_col_normal_x", "phy_col_normal_y", "display_aa", "delta_time", "webgl_enabled", "layer",
    "on_ui_layer", "in_sequence", "sequence_instance", "drawn_by_sequence",
};
// Follows kInstanceNames in row order, so entry n here is row 92 + n: "argument_relative" is row
// 92 and "audio_bus_main", entry 100, is row 192. A row added or moved in the table must be moved
// here at the same place.
const char* const kGlobalNames[] = {
    "argument_relative", "argument", "argument0", "argument1", "argument2", "argument3", "argument4", "argument5",
    "argument6", "argument7", "argument8", "argument9", "argument10", "argument11", "argument12", "argument13",
    "argument14", "argument15", "argument_count", "debug_mode", "pointer_invalid", "pointer_null", "undefined",
    "NaN", "infinity", "room", "room_first", "room_last", "transition_kind", "transition_steps", "score", "lives",
    "health", "game_id", "game_display_name", "game_project_name", "game_save_id", "working_directory",
    "temp_directory", "cache_directory", "program_directory", "instance_count", "instance_id", "room_width",
    "room_height", "room_caption", "room_speed", "room_persistent", "view_enabled", "view_current", "view_visible",
    "view_xview", "view_yview", "view_wview", "view_hview", "view_xport", "view_yport", "view_wport", "view_hport",
    "view_angle", "view_hborder", "view_vborder", "view_hspeed", "view_vspeed", "view_object", "view_surface_id",
    "view_camera", "mouse_x", "mouse_y", "mouse_button", "mouse_lastbutton", "keyboard_key", "keyboard_lastkey",
    "keyboard_lastchar", "keyboard_string", "cursor_sprite", "show_score", "show_lives", "show_health",
    "caption_score", "caption_lives", "caption_health", "fps", "fps_real", "current_time", "current_year",
    "current_month", "current_day", "current_weekday", "current_hour", "current_minute", "current_second",
    "event_type", "event_number", "event_object", "event_action", "error_occurred", "error_last",
    "application_surface", "font_texture_page_size", "audio_bus_main",
};
// Membership decides and order does not matter, because the test loads these names into a set. A
// row whose name is not listed is expected to have no setter and a false can-set flag.
const char* const kWritable[] = {
    "x", "y", "xprevious", "yprevious", "xstart", "ystart", "hspeed", "vspeed", "direction", "speed", "friction",
    "gravity", "gravity_direction", "alarm", "solid", "visible", "persistent", "depth", "sprite_index",
    "image_index", "image_single", "image_xscale", "image_yscale", "image_angle", "image_alpha", "image_blend",
    "image_speed", "mask_index", "path_position", "path_positionprevious", "path_speed", "path_scale",
    "path_orientation", "path_endaction", "timeline_index", "timeline_position", "timeline_speed",
    "timeline_running", "timeline_loop", "phy_rotation", "phy_position_x", "phy_position_y", "phy_angular_velocity",
    "phy_linear_velocity_x", "phy_linear_velocity_y", "phy_speed_x", "phy_speed_y", "phy_angular_damping",
    "phy_linear_damping", "phy_bullet", "phy_fixed_rotation", "phy_active", "layer", "drawn_by_sequence",
    "argument", "argument0", "argument1", "argument2", "argument3", "argument4", "argument5", "argument6",
    "argument7", "argument8", "argument9", "argument10", "argument11", "argument12", "argument13", "argument14",
    "argument15", "room", "transition_kind", "transition_steps", "score", "lives", "health", "room_width",
    "room_height", "room_caption", "room_speed", "room_persistent", "view_enabled", "view_visible", "view_xview",
    "view_yview", "view_wview", "view_hview", "view_xport", "view_yport", "view_wport", "view_hport", "view_angle",
    "view_hborder", "view_vborder", "view_hspeed", "view_vspeed", "view_object", "view_surface_id", "view_camera",
    "mouse_button", "mouse_lastbutton", "keyboard_key", "keyboard_lastkey", "keyboard_lastchar", "keyboard_string",
    "cursor_sprite", "show_score", "show_lives", "show_health", "caption_score", "caption_lives", "caption_health",
    "error_occurred", "error_last", "font_texture_page_size",
};

// Sits outside the fixture because the hook lambda captures nothing and so cannot reach a fixture
// member. SetUp empties it; a test that counts reports must allow for the ones it caused earlier.
std::vector<std::string> s_reports;

struct BuiltinRows : testing::Test {
    // The object and sprite tables are emptied before anything is added, so leftovers of an
    // earlier test cannot shift the indices. The object has to exist before the instance, which is
    // built with its index. The instance stands at (10, 20) with id 100001, numbers the tests rely
    // on.
    void SetUp() override
    {
        s_reports.clear();
        m_hook = Error_SetHook([](const char* text) { s_reports.emplace_back(text); });
        Variable_BuiltIn_Init();
        Object_FreeAll();
        Sprite_FreeTable();
        m_object = Object_Add("obj_vars");
        m_self = new CInstance(10.0f, 20.0f, 100001, m_object->m_index, true);
        m_self->m_Instflags |= INSTANCE_FLAG_ACTIVE;
    }
    // Order matters here: the deferred list, the room's layer and the collision tree can still
    // refer to m_self, so it is taken out of them before the delete. The current room is a fixture
    // member and must stop being current before the fixture goes away. The old error hook returns
    // last, so reports raised during the clean-up still land in s_reports.
    void TearDown() override
    {
        Object_ResetDeferred();
        Room_ElementRemovals().Clear();
        if (g_pCurrentRoom == &m_room) {
            m_room.RemoveInstanceFromLayer(m_self);
            Room_SetCurrent(nullptr, -1);
        }
        Collision_RemoveInstance(m_self);
        delete m_self;
        Object_FreeAll();
        Sprite_FreeTable();
        Variable_BuiltinFreeAll();
        Error_SetHook(m_hook);
    }
    // A missing name fails the test but does not stop it, since a gtest ASSERT cannot be used in a
    // function that returns a value. The negative row is then handed on to the caller.
    static int32_t Row(const char* name)
    {
        const int32_t row = Variable_BuiltinFind(name);
        EXPECT_GE(row, 0) << name;
        return row;
    }
    // The result tells whether the table accepted the write; many callers drop it and check the
    // effect instead. Without an index the row receives ARRAY_NO_INDEX, which counts as a negative
    // index.
    bool Set(const char* name, RValue value, int32_t index = ARRAY_NO_INDEX)
    {
        return Variable_BuiltinSet(m_self, Row(name), index, &value);
    }
    // Integer arguments also come here, because int to double is a standard conversion and wins
    // over one through a class. Set("direction", 90) therefore writes the real 90.
    bool Set(const char* name, double value, int32_t index = ARRAY_NO_INDEX)
    {
        return Set(name, RValue::Real(value), index);
    }
    RValue Get(const char* name, int32_t index = ARRAY_NO_INDEX)
    {
        RValue out;
        EXPECT_TRUE(Variable_BuiltinGet(m_self, Row(name), index, &out)) << name;
        return out;
    }
    // The kind check does not stop the test, so after a mismatch the number returned is only
    // whatever the value's storage holds.
    double Real(const char* name, int32_t index = ARRAY_NO_INDEX)
    {
        const RValue out = Get(name, index);
        EXPECT_EQ(out.Kind(), VALUE_REAL) << name;
        return out.real;
    }
    // A reference's tag and index.
    static std::pair<uint32_t, int32_t> Ref(const RValue& value)
    {
        EXPECT_EQ(value.Kind(), VALUE_REF);
        // The tag is the upper 32 bits and the index the lower 32, read as signed. A lower half of
        // 0xFFFFFFFF therefore comes out as -1, the answer the tests expect where there is no
        // path, timeline or named layer.
        return {static_cast<uint32_t>(static_cast<uint64_t>(value.v64) >> 32), static_cast<int32_t>(value.v64)};
    }
    // Makes a square sprite whose box edges are inclusive: a width of 16 gives a right and bottom
    // edge of 15. The frame count is only a number here, as no images are added.
    static int32_t AddSprite(int32_t width, int32_t frames)
    {
        const int32_t index = Sprite_AddEmpty(nullptr);
        CSprite* sprite = Sprite_Get(index);
        sprite->frameCount = frames;
        sprite->width = width;
        sprite->height = width;
        sprite->bboxRight = static_cast<float>(width - 1);
        sprite->bboxBottom = static_cast<float>(width - 1);
        return index;
    }

    // The hook that was active before the test, kept so that TearDown can put it back.
    ErrorHook m_hook = nullptr;
    CObject* m_object = nullptr;
    CInstance* m_self = nullptr;
    // Becomes the current room only when a test asks for it; TearDown compares addresses to find
    // out whether it has to be undone.
    CRoom m_room;
};

TEST_F(BuiltinRows, RegistrationOrderAndCanSetFlags)
{
    constexpr int32_t kInstances = static_cast<int32_t>(std::size(kInstanceNames));
    ASSERT_EQ(kInstances, 92);
    ASSERT_EQ(std::size(kGlobalNames), 101u);
    EXPECT_EQ(Code_VariableBuiltinFirstGlobal(), kInstances);
    // The first global row equals the number of instance rows, so one comparison with that number
    // tells the two groups apart.
    EXPECT_EQ(Variable_BuiltinFind("argument_relative"), 92);
    // The global rows, then the OS hook's six read-only rows in order, the
    // rollback hook's six and the wallpaper's two.
    static const char* const kOsNames[] = {"os_type",
                                           "os_device",
                                           "os_version",
                                           "os_browser",
                                           "browser_width",
                                           "browser_height",
                                           "rollback_current_frame",
                                           "rollback_confirmed_frame",
                                           "rollback_event_id",
                                           "rollback_event_param",
                                           "rollback_game_running",
                                           "rollback_api_server",
                                           "wallpaper_config",
                                           "wallpaper_subscription_data"};
    // 92 + 101 = 193 rows come from the two name lists and 14 from the three hooks, 207 in all.
    // Row 193 is therefore "os_type" and row 206 "wallpaper_subscription_data".
    EXPECT_EQ(Code_VariableBuiltinCount(), 193 + 6 + 6 + 2);
    EXPECT_STREQ(Variable_BuiltinName(192), "audio_bus_main");
    const std::set<std::string> writable(std::begin(kWritable), std::end(kWritable));
    for (int32_t i = 0; i < Code_VariableBuiltinCount(); ++i) {
        const char* expected = i < kInstances ? kInstanceNames[i]
                               : i < 193      ? kGlobalNames[i - kInstances]
                                              : kOsNames[i - 193];
        const BuiltinVariable* row = Code_VariableBuiltinEntry(i);
        ASSERT_NE(row, nullptr);
        EXPECT_STREQ(row->name, expected) << i;
        EXPECT_NE(row->getter, nullptr) << expected;
        // The flag is checked twice, against the expected list and against the setter pointer, so
        // a row cannot claim to be writable without having a setter, or have a setter its flag
        // hides.
        EXPECT_EQ(row->canSet, writable.count(expected) == 1) << expected;
        EXPECT_EQ(row->canSet, row->setter != nullptr) << expected;
    }

    // A global row without a setter is refused by its flag.
    RValue five = RValue::Real(5);
    EXPECT_FALSE(Variable_BuiltinSet(nullptr, Row("fps"), ARRAY_NO_INDEX, &five));

    // On a struct an instance row's name is an ordinary member.
    ZRObjectBase* strukt = ZRObjectBase_New(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
    EXPECT_TRUE(Variable_SetOnObject(strukt, Row("x"), ARRAY_NO_INDEX, &five));
    ASSERT_NE(strukt->FindSlot(Row("x")), nullptr);
    EXPECT_EQ(strukt->FindSlot(Row("x"))->real, 5.0);
    EXPECT_EQ(m_self->i_x, 10.0f);
    // id read with a plain struct as self.
    RValue out;
    // Calls the getter directly with a struct in place of an instance. The answer has to be the
    // plain real -1, not the instance reference that a live instance gives.
    EXPECT_TRUE(Variable_Get_id(reinterpret_cast<CInstance*>(strukt), ARRAY_NO_INDEX, &out));
    EXPECT_EQ(out.Kind(), VALUE_REAL);
    EXPECT_EQ(out.real, -1.0);
    // The struct was made by hand for this test and is destroyed by hand as well.
    strukt->Destroy(false);
}

TEST_F(BuiltinRows, ConversionsAndTruthTests)
{
    // The table of the five tests over -1, 0.4, 0.5, 0.6, 1.5.
    const double inputs[] = {-1, 0.4, 0.5, 0.6, 1.5};
    struct Test {
        const char* name;
        bool (*test)(const RValue*);
        bool answers[5];
    };
    // The inputs are chosen to part the tests: -1 passes only the first, and 0.5 passes only the
    // fourth. The first goes by the rounded value, so 0.5 becomes 0 and fails while -1 stays
    // nonzero. The other three agree on all five inputs.
    const Test tests[] = {
        {"nonzero", Code_VariableTestNonzero, {true, false, false, true, true}},
        {"rounded at least 1", Code_VariableTestRoundedAtLeast1, {false, false, false, true, true}},
        {"above half", Code_VariableTestAboveHalf, {false, false, false, true, true}},
        {"at least half", Code_VariableTestAtLeastHalf, {false, false, true, true, true}},
        {"boolean", Code_VariableTestBoolean, {false, false, false, true, true}},
    };
    for (const Test& t : tests)
        for (int i = 0; i < 5; ++i) {
            const RValue v = RValue::Real(inputs[i]);
            EXPECT_EQ(t.test(&v), t.answers[i]) << t.name << " " << inputs[i];
        }
    // Rounding takes a half to the even neighbour, so 0.5 gives 0 and both 1.5 and 2.5 give 2.
    // Truncation drops the fraction towards zero, so -2.9 gives -2 where rounding gives -3.
    for (auto [in, rounded, truncated] : {std::tuple{0.5, 0, 0}, {1.5, 2, 1}, {2.5, 2, 2}, {-2.9, -3, -2}, {2.9, 3, 2}}) {
        EXPECT_EQ(Code_VariableRounded(in), rounded) << in;
        EXPECT_EQ(Code_VariableTruncated(in), truncated) << in;
    }
    // One flag row per test kind.
    struct Flag {
        const char* name;
        uint32_t bit;
        double value;
        bool set;
    };
    // The pairs sit on each side of the limit. For "visible" -1 counts as true, which a plain
    // "above one half" test would refuse.
    const Flag flags[] = {
        {"visible", INSTANCE_FLAG_VISIBLE, -1, true},
        {"visible", INSTANCE_FLAG_VISIBLE, 0.5, false},
        {"timeline_running", INSTANCE_FLAG_TIMELINE_RUNNING, 0.6, true},
        {"timeline_running", INSTANCE_FLAG_TIMELINE_RUNNING, 0.5, false},
        {"drawn_by_sequence", INSTANCE_FLAG_DRAWN_BY_SEQUENCE, 0.5, false},
        {"drawn_by_sequence", INSTANCE_FLAG_DRAWN_BY_SEQUENCE, 0.6, true},
    };
    for (const Flag& f : flags) {
        EXPECT_TRUE(Set(f.name, f.value));
        EXPECT_EQ((m_self->m_Instflags & f.bit) != 0, f.set) << f.name << " " << f.value;
        // The getter answers 1 or 0 from the flag bit and not the number written, so 0.6 reads
        // back as 1.
        EXPECT_EQ(Real(f.name), f.set ? 1.0 : 0.0) << f.name;
    }
    // The timeline_running bit lives in the instance's own flags, so writing it must not allocate
    // the path and timeline record.
    EXPECT_EQ(m_self->pPath, nullptr) << "the timeline flags do not make the record";

    RValue folder;
    // A backslash is added only when the text ends in neither kind of slash. "a/b" gains one,
    // while "a/b/" keeps its forward slash and gets no second separator.
    for (auto [text, expected] : {std::pair{"a/b", "a/b\\"}, {"a/b/", "a/b/"}, {"a\\b\\", "a\\b\\"}}) {
        Variable_MakeDirectoryValue(&folder, text);
        ASSERT_EQ(folder.Kind(), VALUE_STRING);
        EXPECT_STREQ(Value_StringText(&folder), expected) << text;
        // The same value is filled again on the next pass, so its string is released first.
        folder.FreeValue();
    }
}

TEST_F(BuiltinRows, MotionThroughTheTable)
{
    // The written angle is brought into the range from 0 up to but not including 360: -90 + 360 =
    // 270, 450 - 360 = 90, and 720 comes down to 0.
    for (auto [written, read] : {std::pair{-90.0, 270.0}, {450.0, 90.0}, {720.0, 0.0}}) {
        Set("direction", written);
        EXPECT_EQ(Real("direction"), read) << written;
    }
    // Angles run anticlockwise while y grows downwards, so speed 2 at 90 degrees is a vspeed of
    // -2. The hspeed must be exactly 0; the tiny remainder that a floating-point cosine of 90
    // degrees leaves would fail the comparison.
    Set("speed", 2);
    Set("direction", 90);
    EXPECT_EQ(Real("hspeed"), 0.0);
    EXPECT_EQ(Real("vspeed"), -2.0);
    // Writing a component works the other way and derives speed and direction: sqrt(9 + 16) = 5,
    // and a downward 4 with a rightward 3 is 360 - 53.1301 = 306.8699 degrees.
    Set("hspeed", 3);
    Set("vspeed", 4);
    EXPECT_EQ(Real("speed"), 5.0);
    EXPECT_NEAR(Real("direction"), 306.8699, 1e-3);
    // A negative speed is kept with its sign and the direction stays at 0. Writing a component
    // afterwards derives the pair afresh, so an hspeed of -4 with no vspeed becomes speed 4 at 180
    // degrees.
    Set("direction", 0);
    Set("speed", -3);
    EXPECT_EQ(Real("hspeed"), -3.0);
    EXPECT_EQ(Real("speed"), -3.0);
    Set("hspeed", -4);
    EXPECT_EQ(Real("speed"), 4.0);
    EXPECT_EQ(Real("direction"), 180.0);
    // Unlike direction, the gravity direction is not wrapped, and a negative friction is not
    // clamped.
    Set("gravity_direction", 720);
    Set("friction", -1);
    EXPECT_EQ(Real("gravity_direction"), 720.0);
    EXPECT_EQ(Real("friction"), -1.0);

    // An unchanged x does not mark the box; a moved one does.
    m_self->m_Instflags &= ~INSTANCE_FLAG_BBOX_DIRTY;
    Set("x", 10);
    EXPECT_EQ(m_self->m_Instflags & INSTANCE_FLAG_BBOX_DIRTY, 0u);
    RValue text;
    // A numeric string is converted on the way in, so "12" moves the instance to 12. The string is
    // freed by the test once the write is over.
    Value_InitString(&text, "12");
    Set("x", text);
    text.FreeValue();
    EXPECT_EQ(m_self->i_x, 12.0f);
    EXPECT_NE(m_self->m_Instflags & INSTANCE_FLAG_BBOX_DIRTY, 0u);
    EXPECT_TRUE(s_reports.empty());
}

TEST_F(BuiltinRows, SpriteImageAndBounds)
{
    const int32_t four = AddSprite(16, 4);
    Set("sprite_index", RValue::Ref(VARIABLE_REF_SPRITE, four));
    EXPECT_EQ(Ref(Get("sprite_index")), (std::pair{VARIABLE_REF_SPRITE, four}));
    // Given a value by hand so that the next write can be seen to reset it: setting image_index
    // also drops the animation progress collected so far.
    m_self->i_imagedelta = 3.0f;
    Set("image_index", 7);
    EXPECT_EQ(Real("image_index"), 7.0) << "not wrapped by the write";
    EXPECT_EQ(m_self->i_imagedelta, 0.0f);
    // The same sprite keeps the frame.
    Set("sprite_index", four);
    EXPECT_EQ(m_self->i_imageindex, 7.0f);

    // image_single stands for a frozen frame: it reads -1 while image_speed is not 0, and the
    // frame once it is. Writing -1 sets the speed to 1 and leaves the frame alone; writing 2
    // selects frame 2 and sets the speed to 0.
    Set("image_speed", 0.5);
    EXPECT_EQ(Real("image_single"), -1.0);
    Set("image_single", -1);
    EXPECT_EQ(Real("image_speed"), 1.0);
    EXPECT_EQ(m_self->i_imageindex, 7.0f);
    Set("image_single", 2);
    EXPECT_EQ(Real("image_index"), 2.0);
    EXPECT_EQ(Real("image_speed"), 0.0);
    EXPECT_EQ(Real("image_single"), 2.0);

    // The measure is the sprite's width times the scale with its sign kept, so 16 * -2 reads as
    // -32.
    Set("image_xscale", -2);
    EXPECT_EQ(Real("sprite_width"), -32.0);
    Set("image_angle", 360);
    EXPECT_EQ(Real("image_angle"), 360.0);
    // NaN is reported but still stored, so the read after it returns NaN. The angle has to be set
    // back to 0 before the identity flag can be tested below.
    Set("image_angle", std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(s_reports, std::vector<std::string>{"Attempting to set image angle to NaN"});
    EXPECT_TRUE(std::isnan(Real("image_angle")));

    // The identity-transform flag follows scale, angle, blend and alpha.
    Set("image_xscale", 1);
    Set("image_angle", 0);
    Set("image_blend", 0xFFFFFF);
    EXPECT_NE(m_self->m_Instflags & INSTANCE_FLAG_IDENTITY_TRANSFORM, 0u);
    Set("image_alpha", 0.99);
    EXPECT_EQ(m_self->m_Instflags & INSTANCE_FLAG_IDENTITY_TRANSFORM, 0u);

    // A missing sprite is taken; its measures read 0.
    Set("sprite_index", -1);
    EXPECT_EQ(Real("sprite_width"), 0.0);
    Set("sprite_index", 99);
    EXPECT_EQ(Ref(Get("sprite_index")).second, 99);
    // The single report is still the one for the NaN angle, so neither -1 nor 99 was reported as a
    // sprite.
    EXPECT_EQ(s_reports.size(), 1u);

    // The box is brought up to date before an edge is read.
    Set("sprite_index", four);
    // This first read also updates the box, which gives a settled value to compare with. Moving x
    // only marks the box dirty; the next read recomputes it, answers 10 more and clears the mark.
    const double left = Real("bbox_left");
    Set("x", Real("x") + 10);
    EXPECT_NE(m_self->m_Instflags & INSTANCE_FLAG_BBOX_DIRTY, 0u);
    EXPECT_EQ(Real("bbox_left"), left + 10);
    EXPECT_EQ(m_self->m_Instflags & INSTANCE_FLAG_BBOX_DIRTY, 0u);
}

TEST_F(BuiltinRows, IdentityAlarmsDepthAndLayers)
{
    // An index past the end, a negative one and none at all fall back to alarm 0, for reading as
    // well as writing.
    for (int32_t index : {12, -1, ARRAY_NO_INDEX}) {
        // Resets the alarm so that the 5 left by the previous pass cannot satisfy this one.
        m_self->timer[0] = -1;
        Set("alarm", 5, index);
        EXPECT_EQ(m_self->timer[0], 5) << index;
        EXPECT_EQ(Real("alarm", index), 5.0) << index;
    }
    // Alarm values are truncated towards zero, not rounded: 2.9 becomes 2 and -2.9 becomes -2.
    Set("alarm", 2.9, 3);
    EXPECT_EQ(m_self->timer[3], 2);
    Set("alarm", -2.9, 3);
    EXPECT_EQ(m_self->timer[3], -2);

    EXPECT_EQ(Ref(Get("id")), (std::pair{REF_TAG_INSTANCE, 100001}));
    EXPECT_EQ(Ref(Get("object_index")), (std::pair{REF_TAG_OBJECT, m_object->m_index}));
    for (auto [flags, space] : {std::pair{0u, 0.0}, {INSTANCE_FLAG_ON_UI_LAYER, 1.0},
                                {INSTANCE_FLAG_ON_UI_LAYER | INSTANCE_FLAG_ON_UI_LAYER_4, 2.0}}) {
        // Both UI bits are cleared before the case's own are added, so no pass inherits a bit from
        // the one before. The answer is 0 with neither bit, 1 with the first and 2 with both.
        m_self->m_Instflags = (m_self->m_Instflags & ~(INSTANCE_FLAG_ON_UI_LAYER | INSTANCE_FLAG_ON_UI_LAYER_4)) | flags;
        EXPECT_EQ(Real("collision_space"), space);
    }

    // Depth: listed once however often it changes, not for its own value.
    InstanceArray* list = Object_LayerChangeList();
    // The loop above ends with both UI bits set, and in that state a depth write is reported.
    m_self->m_Instflags &= ~(INSTANCE_FLAG_ON_UI_LAYER | INSTANCE_FLAG_ON_UI_LAYER_4);
    Set("depth", m_self->i_depth);
    EXPECT_EQ(list->count, 0);
    Set("depth", 10);
    Set("depth", -4);
    EXPECT_EQ(list->count, 1);
    EXPECT_EQ(Real("depth"), -4.0);
    // On a UI layer: reported, and the write still goes on.
    m_self->m_Instflags |= INSTANCE_FLAG_ON_UI_LAYER;
    Set("depth", 3);
    EXPECT_EQ(s_reports, std::vector<std::string>{"Can't set depth on instance on ui layers"});
    EXPECT_EQ(m_self->i_depth, 3.0f);
    m_self->m_Instflags &= ~(INSTANCE_FLAG_ON_UI_LAYER | INSTANCE_FLAG_ON_UI_LAYER_4);
    // Empties the list that the depth writes filled; otherwise the count of 0 expected after the
    // layer write could not show that the move was immediate.
    Object_ResetDeferred();
    Room_ElementRemovals().Clear();

    // Layers: a write moves at once; a dynamic layer and an unknown id read -1.
    Room_SetCurrent(&m_room, 0);
    CLayer* named = m_room.CreateLayer(100, "Instances");
    CLayer* ui = m_room.CreateLayer(0, "Hud", LAYER_KIND_UI_GUI);
    CLayer* dynamic = m_room.GetOrCreateLayerAtDepth(50);
    ASSERT_NE(named, nullptr);
    ASSERT_NE(ui, nullptr);
    ASSERT_NE(dynamic, nullptr);
    Set("layer", RValue::Ref(VARIABLE_REF_LAYER, named->id));
    EXPECT_EQ(m_self->i_layer, named->id);
    EXPECT_NE(m_self->m_Instflags & INSTANCE_FLAG_ON_LAYER, 0u);
    EXPECT_EQ(Ref(Get("layer")), (std::pair{VARIABLE_REF_LAYER, named->id}));
    EXPECT_EQ(Real("on_ui_layer"), 0.0);
    EXPECT_EQ(Object_LayerChangeList()->count, 0) << "not deferred";
    // Moving to the UI layer sets both UI bits, as collision_space 2 shows, and leaving for an
    // ordinary layer must clear them again.
    Set("layer", ui->id);
    EXPECT_EQ(Real("on_ui_layer"), 1.0);
    EXPECT_EQ(Real("collision_space"), 2.0);
    Set("layer", dynamic->id);
    EXPECT_EQ(Ref(Get("layer")).second, -1) << "a layer made for a depth";
    EXPECT_EQ(m_self->m_Instflags & INSTANCE_FLAG_ON_UI_LAYER, 0u);
    // The unknown id is stored as written, but the on-layer flag goes off and the getter answers
    // -1, so the raw field and the variable differ here on purpose.
    Set("layer", 4242);
    EXPECT_EQ(m_self->i_layer, 4242);
    EXPECT_EQ(m_self->m_Instflags & INSTANCE_FLAG_ON_LAYER, 0u);
    EXPECT_EQ(Ref(Get("layer")).second, -1);
    EXPECT_EQ(s_reports.size(), 1u);

    // Solid: cleared, an object with collision events keeps its instance in
    // the tree; an untracked one leaves it.
    Set("solid", 1);
    EXPECT_NE(m_self->m_Instflags & INSTANCE_FLAG_SOLID, 0u);
    Collision_EnterInstance(m_self);
    ASSERT_NE(m_self->m_Instflags & INSTANCE_FLAG_IN_COLLISION_TREE, 0u);
    // With this flag the object still takes part in collisions when it is not solid, so clearing
    // solid must leave the instance in the tree.
    m_object->m_flags |= OBJECT_KEEP_IN_TREE;
    Set("solid", 0);
    EXPECT_EQ(m_self->m_Instflags & INSTANCE_FLAG_SOLID, 0u);
    EXPECT_EQ(Real("in_collision_tree"), 1.0);
    m_object->m_flags &= ~(OBJECT_KEEP_IN_TREE | OBJECT_KEEP_IN_TREE_2);
    // Solid was cleared above, so it is set again and the instance entered again, to make the next
    // write of 0 a real change from solid to not solid.
    Set("solid", 1);
    Collision_EnterInstance(m_self);
    Set("solid", 0);
    EXPECT_EQ(Real("in_collision_tree"), 0.0);
}

TEST_F(BuiltinRows, PathAndTimelineRecord)
{
    // No record: fixed answers, and reading makes none.
    EXPECT_EQ(Ref(Get("path_index")), (std::pair{VARIABLE_REF_PATH, -1}));
    EXPECT_EQ(Real("path_scale"), 1.0);
    EXPECT_EQ(Ref(Get("timeline_index")), (std::pair{VARIABLE_REF_TIMELINE, -1}));
    EXPECT_EQ(Real("timeline_position"), -1.0);
    EXPECT_EQ(Real("timeline_speed"), -1.0);
    EXPECT_EQ(m_self->pPath, nullptr);
    // The first write makes the record with its fresh values.
    Set("timeline_index", 99);
    ASSERT_NE(m_self->pPath, nullptr);
    EXPECT_EQ(Ref(Get("timeline_index")).second, 99) << "not checked against the timelines";
    EXPECT_EQ(Real("timeline_speed"), 1.0);
    EXPECT_EQ(Real("timeline_position"), 0.0);
    EXPECT_EQ(Real("path_scale"), 0.0);
    // A path position is clamped to the range 0 to 1 and is not wrapped, so 1.5 reads as 1 and -3
    // as 0.
    for (auto [written, read] : {std::pair{1.5, 1.0}, {-3.0, 0.0}}) {
        Set("path_position", written);
        EXPECT_EQ(Real("path_position"), read);
    }
    // The end action is rounded with halves going to the even number: 2.5 becomes 2 and 3.5
    // becomes 4.
    for (auto [written, read] : {std::pair{2.5, 2.0}, {3.5, 4.0}}) {
        Set("path_endaction", written);
        EXPECT_EQ(Real("path_endaction"), read);
    }
}

// display_aa answers the device's mask of multisample levels as it stands.
TEST_F(BuiltinRows, DisplayAAReadsTheDeviceMask)
{
    EXPECT_EQ(Real("display_aa"), 0.0) << "no device";
    // The three bits add up to 14, which is answered whole and not as the highest level. The mask
    // outlives the test, so it is set back to 0 at the end.
    GR_Display_SetSupportedAAMask(2 | 4 | 8);
    EXPECT_EQ(Real("display_aa"), 14.0);
    GR_Display_SetSupportedAAMask(0);
}

// audio_bus_main: undefined before audio starts, then the main bus object,
// which a full collection leaves alone.
TEST_F(BuiltinRows, AudioBusMainIsTheRootedBusObject)
{
    // Audio may already be running in this process, so the undefined answer is checked only when
    // there is no main bus yet.
    if (AudioBus_GetMain() == nullptr) {
        EXPECT_EQ(Get("audio_bus_main").Kind(), VALUE_UNDEFINED);
    }
    Audio_Init();
    RValue bus = Get("audio_bus_main");
    ASSERT_EQ(bus.Kind(), VALUE_OBJECT);
    EXPECT_EQ(bus.obj->objectKind, OBJECT_KIND_AUDIO_BUS);
    // Pins the number itself, so that reordering the object kinds shows up here.
    EXPECT_EQ(bus.obj->objectKind, 26);
    // The local value alone must not be what keeps the bus alive. After the collection the
    // variable is read afresh and its kind checked through the new value, and the pointer must be
    // the same one.
    GC_CollectFull();
    RValue again = Get("audio_bus_main");
    ASSERT_EQ(again.Kind(), VALUE_OBJECT);
    EXPECT_EQ(again.obj, bus.obj);
    EXPECT_EQ(again.obj->objectKind, OBJECT_KIND_AUDIO_BUS);
    Audio_Quit();
}

// The getters that read the body alone, and those that also need the room's
// world.
const char* const kBodyGetters[] = {
    "phy_active", "phy_rotation", "phy_angular_velocity", "phy_angular_damping", "phy_linear_damping", "phy_mass",
    "phy_inertia", "phy_dynamic", "phy_kinematic", "phy_sleeping", "phy_bullet", "phy_fixed_rotation",
};
// Positions and linear speeds are answered in pixels, so these need the world's scale as well as
// the body.
const char* const kWorldGetters[] = {
    "phy_position_x", "phy_position_y", "phy_position_xprevious", "phy_position_yprevious", "phy_com_x",
    "phy_com_y", "phy_linear_velocity_x", "phy_linear_velocity_y", "phy_speed_x", "phy_speed_y", "phy_speed",
};
// The quoted name is the object's, as given by SetUp, not the variable's.
constexpr const char* kNoPhysicsObject =
    "Can not set the physics property for object \"obj_vars\", as physics have not been enabled for this object.";

// A room with a Box2D world at 0.1 metres per pixel and 60 steps a second,
// and a body for the instance to use.
struct PhysicsRows : BuiltinRows {
    // The body starts at (1, 2) metres, which at 0.1 metres a pixel is the instance's own (10,
    // 20). The body is not yet attached to the instance, nor the world to the room, so each test
    // can pick which of them is missing.
    void SetUp() override
    {
        BuiltinRows::SetUp();
        g_MainFrameClock.SetFps(60.0);
        m_world.Init(0.1f, 60);
        b2BodyDef def;
        def.type = b2_dynamicBody;
        def.position.Set(1.0f, 2.0f);
        m_body = m_world.m_pWorld->CreateBody(&def);
        m_physics = new CPhysicsObject(m_body, &m_world);
    }
    // The links are cut before anything is destroyed. The base TearDown deletes the instance,
    // which must not see a deleted physics object. The world is a member of this derived fixture
    // and is destroyed before the base's room, which must not keep pointing at it.
    void TearDown() override
    {
        m_self->pPhysicsObject = nullptr;
        m_room.physicsWorld = nullptr;
        delete m_physics;
        g_MainFrameClock.SetFps(0.0);
        BuiltinRows::TearDown();
    }
    void EnterWorld()
    {
        m_room.physicsWorld = &m_world;
        Room_SetCurrent(&m_room, 0);
    }

    CPhysicsWorld m_world;
    b2Body* m_body = nullptr;
    CPhysicsObject* m_physics = nullptr;
};

TEST_F(PhysicsRows, MissingBodyRoomOrWorld)
{
    // No body and no room: the room's setters still do nothing and succeed.
    EXPECT_TRUE(Set("phy_position_x", 64));
    EXPECT_TRUE(s_reports.empty());
    // No body: every getter undefined, whatever the room holds.
    EnterWorld();
    for (const char* name : kBodyGetters)
        EXPECT_EQ(Get(name).Kind(), VALUE_UNDEFINED) << name;
    for (const char* name : kWorldGetters)
        EXPECT_EQ(Get(name).Kind(), VALUE_UNDEFINED) << name;
    EXPECT_FALSE(Set("phy_active", 0.5));
    EXPECT_EQ(s_reports.back(), kNoPhysicsObject);
    EXPECT_FALSE(Set("phy_position_y", 3));
    EXPECT_EQ(s_reports.back(), kNoPhysicsObject);

    // A body but no room: the body's own getters answer, the others do not,
    // and the room's setters do nothing at all.
    m_self->pPhysicsObject = m_physics;
    // Undoes EnterWorld, so the body is present but there is no scale to convert with.
    Room_SetCurrent(nullptr, -1);
    for (const char* name : kBodyGetters)
        EXPECT_EQ(Get(name).Kind(), VALUE_REAL) << name;
    for (const char* name : kWorldGetters)
        EXPECT_EQ(Get(name).Kind(), VALUE_UNDEFINED) << name;
    for (const char* name : {"phy_collision_points", "phy_collision_x", "phy_col_normal_y"})
        EXPECT_EQ(Get(name, 0).Kind(), VALUE_UNDEFINED) << name;
    // Drops the two refusals from above so that the emptiness check covers only the writes that
    // follow.
    s_reports.clear();
    for (const char* name : {"phy_position_x", "phy_linear_velocity_y", "phy_speed_x"})
        EXPECT_TRUE(Set(name, 64)) << name;
    EXPECT_TRUE(s_reports.empty());
    EXPECT_EQ(m_body->GetPosition().x, 1.0f);
    EXPECT_EQ(m_body->GetLinearVelocity().y, 0.0f);

    // A room without a world.
    m_room.physicsWorld = nullptr;
    Room_SetCurrent(&m_room, 0);
    EXPECT_EQ(Get("phy_position_x").Kind(), VALUE_UNDEFINED);
    EXPECT_EQ(Get("phy_collision_points").Kind(), VALUE_UNDEFINED);
    EXPECT_FALSE(Set("phy_speed_x", 2));
    EXPECT_EQ(s_reports.back(), "Can not set any physics properties as physics has not been in this room.");
    EXPECT_EQ(m_body->GetLinearVelocity().x, 0.0f);
}

TEST_F(PhysicsRows, PixelsStepsAndDegrees)
{
    EnterWorld();
    m_self->pPhysicsObject = m_physics;
    EXPECT_EQ(Real("phy_position_xprevious"), 10.0) << "1 m at 0.1 m a pixel";
    EXPECT_EQ(Real("phy_position_yprevious"), 20.0);
    // 64 pixels * 0.1 = 6.4 metres. Each axis is written alone, so y must stay at 2 here, and x at
    // 6.4 when y is written below.
    EXPECT_TRUE(Set("phy_position_x", 64));
    EXPECT_EQ(m_body->GetPosition().x, 6.4f);
    EXPECT_EQ(m_body->GetPosition().y, 2.0f);
    EXPECT_EQ(Real("phy_position_x"), 64.0);
    EXPECT_TRUE(Set("phy_position_y", 5));
    EXPECT_EQ(m_body->GetPosition().x, 6.4f);
    EXPECT_FLOAT_EQ(static_cast<float>(Real("phy_com_y")), 5.0f);

    // 2 pixels a step * 0.1 metres * 60 steps = 12 metres a second, which the linear velocity
    // shows as 120 pixels a second.
    EXPECT_TRUE(Set("phy_speed_x", 2));
    EXPECT_EQ(m_body->GetLinearVelocity().x, 12.0f) << "2 pixels a step at 60 steps";
    EXPECT_EQ(Real("phy_linear_velocity_x"), 120.0);
    EXPECT_FLOAT_EQ(static_cast<float>(Real("phy_speed_x")), 2.0f);
    // -90 pixels a second is -9 metres a second, or -1.5 pixels a step. Together with the 2 on x
    // the speed is sqrt(4 + 2.25) = 2.5, also per step.
    EXPECT_TRUE(Set("phy_linear_velocity_y", -90));
    EXPECT_EQ(m_body->GetLinearVelocity().x, 12.0f);
    EXPECT_FLOAT_EQ(static_cast<float>(Real("phy_speed_y")), -1.5f);
    EXPECT_FLOAT_EQ(static_cast<float>(Real("phy_speed")), 2.5f);

    // Degrees become radians with no change of sign. Position and angle are set together in Box2D,
    // so a write to one has to carry the other over unchanged.
    EXPECT_TRUE(Set("phy_rotation", 90));
    EXPECT_FLOAT_EQ(m_body->GetAngle(), 3.1415927f / 2.0f);
    EXPECT_FLOAT_EQ(static_cast<float>(Real("phy_rotation")), 90.0f);
    EXPECT_EQ(m_body->GetPosition().x, 6.4f) << "the position is kept";
    Set("phy_position_x", 32);
    EXPECT_FLOAT_EQ(m_body->GetAngle(), 3.1415927f / 2.0f) << "the angle is kept";
    EXPECT_TRUE(Set("phy_angular_velocity", 180));
    EXPECT_FLOAT_EQ(m_body->GetAngularVelocity(), 3.1415927f);
    EXPECT_FLOAT_EQ(static_cast<float>(Real("phy_angular_velocity")), 180.0f);
}

TEST_F(PhysicsRows, BodyFlagsAndSettings)
{
    m_self->pPhysicsObject = m_physics;
    // Written and read differ for flags, which come back as 0 or 1, and for the damping of 0.1:
    // the body stores a float, so the getter returns 0.1f widened to double, which is not equal to
    // the double 0.1.
    struct Case {
        const char* name;
        double written;
        double read;
    };
    // Flags are set above one half.
    for (const Case& c : {Case{"phy_active", 0.5, 0.0}, {"phy_active", 0.6, 1.0}, {"phy_bullet", 0.6, 1.0},
                          {"phy_bullet", 0.5, 0.0}, {"phy_fixed_rotation", 1.0, 1.0},
                          {"phy_fixed_rotation", 0.5, 0.0}, {"phy_angular_damping", 0.25, 0.25},
                          {"phy_linear_damping", 0.1, 0.1f}}) {
        EXPECT_TRUE(Set(c.name, c.written)) << c.name;
        EXPECT_EQ(Real(c.name), c.read) << c.name << " " << c.written;
    }
    // Checks that the flag reaches Box2D itself and not only the getter, then enables the body
    // again for the steps below.
    Set("phy_active", 0.5);
    EXPECT_FALSE(m_body->IsEnabled());
    Set("phy_active", 1);
    EXPECT_EQ(Real("phy_dynamic"), 1.0);
    EXPECT_EQ(Real("phy_kinematic"), 0.0);
    m_body->SetAwake(false);
    EXPECT_EQ(Real("phy_sleeping"), 1.0);
    Set("phy_rotation", 0);
    EXPECT_EQ(Real("phy_sleeping"), 0.0) << "a setter wakes the body";

    // A static body turns kinematic to carry a velocity and keeps no spin.
    EnterWorld();
    m_body->SetType(b2_staticBody);
    // Box2D ignores a velocity set on a static body, so the write succeeds and the spin stays at
    // 0. A linear velocity other than zero first turns the body kinematic, and then 30 pixels a
    // second is carried as 3 metres a second.
    EXPECT_TRUE(Set("phy_angular_velocity", 90));
    EXPECT_EQ(m_body->GetAngularVelocity(), 0.0f);
    EXPECT_TRUE(Set("phy_linear_velocity_x", 0));
    EXPECT_EQ(m_body->GetType(), b2_staticBody) << "a zero velocity keeps it static";
    EXPECT_TRUE(Set("phy_linear_velocity_x", 30));
    EXPECT_EQ(Real("phy_kinematic"), 1.0);
    EXPECT_FLOAT_EQ(m_body->GetLinearVelocity().x, 3.0f);
}

// A circle of radius 1 and density 1 two metres from the body's origin: the
// inertia about the origin is m (r^2 / 2 + d^2), counted once.
TEST_F(PhysicsRows, InertiaOfAnOffCentreBody)
{
    m_self->pPhysicsObject = m_physics;
    b2CircleShape circle;
    circle.m_radius = 1.0f;
    circle.m_p.Set(2.0f, 0.0f);
    m_body->CreateFixture(&circle, 1.0f);
    const float mass = m_body->GetMass();
    EXPECT_FLOAT_EQ(static_cast<float>(Real("phy_mass")), 3.1415927f);
    // Box2D's GetInertia already answers about the body's origin, so adding the mass times the
    // squared distance again would count the offset twice. Here it is pi * (0.5 + 4), about 14.14.
    EXPECT_EQ(Real("phy_inertia"), m_body->GetInertia());
    EXPECT_FLOAT_EQ(static_cast<float>(Real("phy_inertia")), mass * (0.5f + 4.0f));
    // Mass and inertia were read without a room; the centre of mass is a position in pixels and
    // needs the world's scale. The body's origin at 1 metre plus the circle's offset of 2 gives 3
    // metres.
    EnterWorld();
    EXPECT_FLOAT_EQ(static_cast<float>(Real("phy_com_x")), 30.0f) << "the centre, 3 m, in pixels";
}

TEST_F(PhysicsRows, ContactsOfTheCollisionBeingHandled)
{
    EnterWorld();
    CInstance other(0.0f, 0.0f, 100002, m_self->i_objectindex, true);
    b2BodyDef def;
    def.userData.pointer = reinterpret_cast<uintptr_t>(&other);
    b2Body* otherBody = m_world.m_pWorld->CreateBody(&def);
    // The instance has no physics object in this test, so the body's user pointer is what ties a
    // fixture in the contact to the instance.
    m_body->GetUserData().pointer = reinterpret_cast<uintptr_t>(m_self);
    b2CircleShape circle;
    circle.m_radius = 1.0f;
    PhysicsContactRecord record{};
    // The other body is A and the instance's is B, so the normals, stored from A's side, must be
    // turned round when this instance reads them.
    record.fixtureA = otherBody->CreateFixture(&circle, 0.0f);
    record.fixtureB = m_body->CreateFixture(&circle, 1.0f);
    // Two manifolds of one point each: index 1 is the second one's first.
    record.manifoldCount = 2;
    record.manifolds[0].pointCount = 1;
    record.manifolds[1].pointCount = 1;
    // Points are in metres and come back in pixels, so 0.2 reads as 2 and 0.3 as 3. Normals are
    // only negated: (0, -1) gives a y of 1 and (1, 0) an x of -1.
    record.worldManifolds[0] = {{0.0f, -1.0f}, {{0.1f, 0.2f}, {0.0f, 0.0f}}};
    record.worldManifolds[1] = {{1.0f, 0.0f}, {{0.3f, 0.4f}, {0.0f, 0.0f}}};
    EXPECT_EQ(Real("phy_collision_points"), 0.0) << "outside an event";
    // The world now holds the address of a local record, which has to be taken back before the
    // test returns.
    m_world.currentContact = &record;

    // The contact getters ask about the instance, with or without a body.
    EXPECT_EQ(Real("phy_collision_points"), 2.0);
    EXPECT_FLOAT_EQ(static_cast<float>(Real("phy_collision_x", 1)), 3.0f);
    EXPECT_FLOAT_EQ(static_cast<float>(Real("phy_collision_y", 0)), 2.0f);
    EXPECT_EQ(Real("phy_col_normal_x", 1), -1.0) << "B's normal is A's negated";
    EXPECT_EQ(Real("phy_col_normal_y", 0), 1.0) << "not scaled";
    for (const char* name : {"phy_collision_x", "phy_collision_y", "phy_col_normal_x", "phy_col_normal_y"}) {
        // An index past the last contact is a successful read that leaves the value unset; a
        // negative one makes the read fail with a report.
        EXPECT_EQ(Get(name, 5).Kind(), VALUE_UNSET) << name << ": no contact 5 of 2";
        RValue out;
        // Cleared on each pass because the read without an index, at the end of the pass before,
        // may have added a report of its own.
        s_reports.clear();
        EXPECT_FALSE(Variable_BuiltinGet(m_self, Row(name), -1, &out)) << name;
        ASSERT_EQ(s_reports.size(), 1u);
        EXPECT_EQ(s_reports[0], std::string("Invalid index passed to ") + name + " -1");
        EXPECT_FALSE(Variable_BuiltinGet(m_self, Row(name), ARRAY_NO_INDEX, &out)) << "no index is negative";
    }
    // A forgotten fixture (its body destroyed in the pair's first event)
    // leaves nothing to read.
    m_world.ForgetFixtureContacts(record.fixtureA);
    EXPECT_EQ(Real("phy_collision_points"), 0.0);
    EXPECT_EQ(Get("phy_collision_x", 0).Kind(), VALUE_UNSET);
    m_world.currentContact = nullptr;
}

}  // namespace
