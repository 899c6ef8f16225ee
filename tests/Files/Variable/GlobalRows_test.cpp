// The global built-in variables through the table: room and views with and
// without a current room, the script arguments (writes past the arguments
// passed are ignored), constants, folders, the instances by position, the
// current date on an injected clock, errors, score, input and cursor.
#include "Files/Base/Base_Console.h"
#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_BuiltinVariables.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_GlobalState.h"
#include "Files/Code/Code_ScriptTable.h"
#include "Files/Code/Code_Value.h"
#include "Files/Function/Function_Time.h"
#include "Files/IO/IO_Directory.h"
#include "Files/Input/Input_Frame.h"
#include "Files/Input/Input_State.h"
#include "Files/Object/EventFixture.h"
#include "Files/Object/Object_Class.h"
#include "Files/Object/Object_Instance.h"
#include "Files/Object/Object_Main.h"
#include "Files/Option/Option_Header.h"
#include "Files/Option/Option_Main.h"
#include "Files/Room/Room_Main.h"
#include "Files/Sound/Sound_Lifecycle.h"
#include "Files/Support/Support_Date.h"
#include "Files/Variable/Variable_Global.h"
#include "Files/Variable/Variable_Lifecycle.h"
#include "Platform/Platform_Timing.h"
#include "Shim/Kernel/Kernel_Fake.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

// Filled by the error hook that SetUp installs. SetUp empties it first, so a test can compare the
// whole vector with the reports it expects, in order.
std::vector<std::string> s_reports;
std::vector<int32_t> s_events;  // subtypes of the other events run

// Each handler pushes the subtype it is registered under in ScoreLivesAndHealth, so the entries of
// s_events show both which event ran and how often.
void OnNoMoreLives(CInstance*, CInstance*) { s_events.push_back(6); }
void OnNoMoreHealth(CInstance*, CInstance*) { s_events.push_back(9); }

// A console that keeps what it is given. One call of Output makes one entry, with its line break
// still inside, so a test can check how the text was split over calls.
struct RecordingConsole : tagIConsole {
    void Output(const char* format, ...) override
    {
        // vsnprintf stops at the size of the buffer, so an entry holds at most 511 characters.
        char text[512];
        va_list args;
        va_start(args, format);
        std::vsnprintf(text, sizeof text, format, args);
        va_end(args);
        lines.emplace_back(text);
    }
    std::vector<std::string> lines;
};

// The static helpers look a built-in up by name and then read or write it through its row with no
// self instance. A test that needs a self calls Variable_BuiltinGet directly. The room, the object
// and the instances belong to the fixture, while the current room, the arguments and the clock are
// global state that TearDown has to put back.
struct GlobalRows : testing::Test {
    void SetUp() override
    {
        // The date rows are tested in local time, so the zone must be fixed. tzset makes the C
        // library take up the new value.
        setenv("TZ", "UTC", 1);
        tzset();
        s_reports.clear();
        s_events.clear();
        // The hook is a plain function pointer, so the lambda can capture nothing and writes to a
        // file-level vector. The hook that was there before is kept for TearDown.
        m_hook = Error_SetHook([](const char* text) { s_reports.emplace_back(text); });
        // The table has to be filled before Row can find a name in it.
        Variable_BuiltIn_Init();
        Object_FreeAll();
        m_object = Object_Add("obj_globals");
        Object_RoomSetChangeCode(ROOM_CHANGE_NONE);
    }
    void TearDown() override
    {
        // The fixture owns these instances. They leave the room before they are deleted, so the
        // room is not left with pointers to freed memory.
        for (CInstance* instance : m_instances) {
            m_room.RemoveInstance(instance);
            delete instance;
        }
        // m_room dies with the fixture, so it must not stay the current room for the next test.
        Room_SetCurrent(nullptr, -1);
        Object_RoomSetChangeCode(ROOM_CHANGE_NONE);
        Code_ScriptSetArguments(nullptr, 0);
        ShimFake_ClearCurrentTime();
        Object_FreeAll();
        m_store.Clear();
        Variable_BuiltinFreeAll();
        Error_SetHook(m_hook);
    }
    // A missing name fails the test but does not stop it, because ASSERT cannot be used in a
    // function that returns a value. The caller then goes on with the negative row.
    static int32_t Row(const char* name)
    {
        const int32_t row = Variable_BuiltinFind(name);
        EXPECT_GE(row, 0) << name;
        return row;
    }
    // The value is taken by copy, so the setter gets the address of a local and cannot change the
    // caller's value. The result is the setter path's own answer; several rows answer true for a
    // value they ignore.
    static bool Set(const char* name, RValue value, int32_t index = ARRAY_NO_INDEX)
    {
        return Variable_BuiltinSet(nullptr, Row(name), index, &value);
    }
    static bool Set(const char* name, double value, int32_t index = ARRAY_NO_INDEX)
    {
        return Set(name, RValue::Real(value), index);
    }
    // A failed read is a test failure here, so reads that are meant to fail must call
    // Variable_BuiltinGet themselves.
    static RValue Get(const char* name, int32_t index = ARRAY_NO_INDEX)
    {
        RValue out;
        EXPECT_TRUE(Variable_BuiltinGet(nullptr, Row(name), index, &out)) << name;
        return out;
    }
    static double Real(const char* name, int32_t index = ARRAY_NO_INDEX)
    {
        const RValue out = Get(name, index);
        EXPECT_EQ(out.Kind(), VALUE_REAL) << name;
        return out.real;
    }
    // The value must be a string even when it has no text. A null text is returned as "", so a
    // caption that was never set and an empty one compare equal.
    static std::string Text(const char* name)
    {
        const RValue out = Get(name);
        EXPECT_EQ(out.Kind(), VALUE_STRING) << name;
        const char* text = Value_StringText(&out);
        return text ? text : "";
    }
    static RValue Str(const char* text)
    {
        RValue v;
        Value_InitString(&v, text);
        return v;
    }
    // Splits a reference into its tag, the upper 32 bits, and its signed id, the lower 32. For
    // example 0x04000001FFFFFFFC gives {0x4000001, -4}.
    static std::pair<uint32_t, int32_t> Ref(const RValue& value)
    {
        EXPECT_EQ(value.Kind(), VALUE_REF);
        return {static_cast<uint32_t>(static_cast<uint64_t>(value.v64) >> 32), static_cast<int32_t>(value.v64)};
    }
    // Makes an active instance of obj_globals and puts it in m_room. The instance is also kept in
    // m_instances, through which TearDown removes and deletes it.
    CInstance* AddInstance(int32_t id)
    {
        CInstance* instance = new CInstance(0.0f, 0.0f, id, m_object->m_index, false);
        instance->m_Instflags |= INSTANCE_FLAG_ACTIVE;
        m_room.AddInstance(instance);
        m_instances.push_back(instance);
        return instance;
    }

    ErrorHook m_hook = nullptr;
    CObject* m_object = nullptr;
    CRoom m_room;
    std::vector<CInstance*> m_instances;
    NativeEventStore m_store;
};

TEST_F(GlobalRows, WithoutARoom)
{
    Room_SetCurrent(nullptr, -1);
    // Most room and view rows read -1 here. The camera is the exception with 0, and the surface
    // and instance rows still give a reference, with id -1 or -4.
    EXPECT_EQ(Real("room_width"), -1.0);
    EXPECT_EQ(Real("room_persistent"), -1.0);
    EXPECT_EQ(Real("view_enabled"), -1.0);
    EXPECT_EQ(Real("view_current"), -1.0);
    EXPECT_EQ(Real("view_xview", 3), -1.0);
    EXPECT_EQ(Real("view_camera"), 0.0);
    EXPECT_EQ(Ref(Get("view_surface_id")), std::make_pair(0x8000004u, -1));
    EXPECT_EQ(Text("room_caption"), "");
    EXPECT_EQ(Real("instance_count"), -1.0);
    EXPECT_EQ(Ref(Get("instance_id", 0)), std::make_pair(0x4000001u, -4));
    // Writes are accepted and go nowhere.
    for (const char* name : {"room_width", "room_caption", "view_xview", "view_surface_id", "view_camera"})
        EXPECT_TRUE(Set(name, 7.0)) << name;
    // The loop above wrote 7 to this row. The write returned true, yet the value is unchanged and
    // nothing was reported.
    EXPECT_EQ(Real("view_camera"), 0.0);
    EXPECT_TRUE(s_reports.empty());
}

TEST_F(GlobalRows, RoomAndViews)
{
    Room_SetCurrent(&m_room, 0);
    // The view index: 9 and no index both name view 0.
    EXPECT_TRUE(Set("view_xview", 100.0, 9));
    // The field is read straight from the room, so a setter and getter that agreed on the wrong
    // view would still be caught.
    EXPECT_EQ(m_room.views[0].x, 100.0f);
    EXPECT_TRUE(Set("view_xview", 50.0));
    EXPECT_EQ(m_room.views[0].x, 50.0f);
    EXPECT_TRUE(Set("view_xview", 25.0, 7));
    EXPECT_EQ(Real("view_xview", 7), 25.0);
    EXPECT_TRUE(Set("view_wport", 2.5, 2));
    // The port width is a whole number: 2.5 is stored as 2.
    EXPECT_EQ(m_room.views[2].portWidth, 2);
    EXPECT_TRUE(Set("view_angle", 0.1, 1));
    // The angle is stored as a float. The double 0.1 loses digits on the way in, so the check is
    // against 0.1f.
    EXPECT_EQ(m_room.views[1].angle, 0.1f);
    // 0.6 counts as true and reads back as exactly 1. Compare view_enabled below, where 0.5 still
    // counts as false.
    EXPECT_TRUE(Set("view_visible", 0.6, 4));
    EXPECT_EQ(Real("view_visible", 4), 1.0);
    EXPECT_TRUE(Set("view_camera", 3.0, 5));
    EXPECT_EQ(Real("view_camera", 5), 3.0);
    EXPECT_TRUE(Set("view_surface_id", RValue::Ref(0x8000004, 12), 6));
    EXPECT_EQ(Ref(Get("view_surface_id", 6)), std::make_pair(0x8000004u, 12));
    // view_current follows the draw pass with a room.
    EXPECT_EQ(Real("view_current"), 0.0);

    EXPECT_TRUE(Set("room_width", 800.5));
    EXPECT_EQ(Real("room_width"), 800.0);
    // Turned on first, so that the following write of 0.5 is seen to turn it off.
    EXPECT_TRUE(Set("view_enabled", 1.0));
    EXPECT_TRUE(Set("view_enabled", 0.5));
    EXPECT_EQ(Real("view_enabled"), 0.0);
    EXPECT_TRUE(Set("room_persistent", 1.5));
    EXPECT_TRUE(m_room.persistent);

    EXPECT_TRUE(Set("room_caption", Str("Arena")));
    EXPECT_EQ(Text("room_caption"), "Arena");
    // A value that is not a string drops the caption: the pointer becomes null, and the row still
    // reads as a string with no characters.
    EXPECT_TRUE(Set("room_caption", 5.0));
    EXPECT_EQ(m_room.caption, nullptr);
    EXPECT_EQ(Text("room_caption"), "");

    // Transitions are not supported.
    testing::internal::CaptureStdout();
    EXPECT_TRUE(Set("transition_kind", 3.0));
    const std::string printed = testing::internal::GetCapturedStdout();
    // Only searched for, so other output around the message does no harm. The write itself
    // succeeds and the stored kind is 0, whatever was asked for.
    EXPECT_NE(printed.find("BUG: Room transitions don't function well - setting to 0 - look at Variable_BuiltIn "
                           "SV_TransitionKind() .\n"),
              std::string::npos);
    EXPECT_EQ(Real("transition_kind"), 0.0);
    EXPECT_TRUE(Set("transition_steps", 9.0));
    EXPECT_EQ(Real("transition_steps"), 0.0);

    // room hands the room to the room change; one that does not exist is
    // reported there.
    EXPECT_EQ(Ref(Get("room")), std::make_pair(0x1000003u, 0));
    // The string is converted to a number, 4. The write returns true even though the room does not
    // exist; the failure shows up only in the report.
    EXPECT_TRUE(Set("room", Str("4")));
    EXPECT_EQ(s_reports, std::vector<std::string>{"Unexisting room number: 4"});
}

TEST_F(GlobalRows, RoomSpeedOnTheFixedClock)
{
    // The frame clock is global, so its rate and mode are kept here and put back at the end.
    // Otherwise later tests would run with a rate of 0.6.
    const double savedRate = g_MainFrameClock.rate;
    const uint8_t savedFixed = g_MainFrameClock.fixed;
    Platform_SetMainClockFixed(true);
    EXPECT_TRUE(Set("room_speed", 30.5));
    EXPECT_EQ(Real("room_speed"), 30.5);
    // Too small, although it is above 0: the write fails and the old speed stays. 0.6 passes below
    // and is kept unrounded, so the limit lies between the two.
    EXPECT_FALSE(Set("room_speed", 0.4));
    EXPECT_EQ(s_reports, std::vector<std::string>{"Trying to set the room speed to a value <= 0."});
    EXPECT_EQ(Real("room_speed"), 30.5);
    EXPECT_TRUE(Set("room_speed", 0.6));
    EXPECT_EQ(Real("room_speed"), 0.6);
    Platform_SetMainClockFixed(savedFixed);
    g_MainFrameClock.SetFps(savedRate);
}

TEST_F(GlobalRows, ScriptArguments)
{
    RValue array;
    Value_MakeArray(&array);
    // Builds the array 10, 11, 12, which becomes argument 0. That is why argument0 with index 2
    // reads 12 further down.
    for (int32_t i = 0; i < 3; ++i) {
        RValue v = RValue::Real(10 + i);
        ValueArray_Put(&array, &v, nullptr, i);
    }
    // Exactly two values: ASan sees any write past them.
    RValue* args = new RValue[2];
    args[0] = array;
    args[1] = Str("second");
    Code_ScriptSetArguments(args, 2);

    EXPECT_EQ(Real("argument_count"), 2.0);
    // A named argument past the count reads as undefined without a report. The general row,
    // argument with an index, fails and reports instead, and it does the same when it gets no
    // index.
    EXPECT_EQ(Get("argument2").Kind(), VALUE_UNDEFINED);
    RValue out;
    EXPECT_FALSE(Variable_BuiltinGet(nullptr, Row("argument"), 2, &out));
    EXPECT_FALSE(Variable_BuiltinGet(nullptr, Row("argument"), ARRAY_NO_INDEX, &out));
    // Exactly two entries: one for index 2 and one for the missing index. The read of argument2
    // before them added none.
    EXPECT_EQ(s_reports, std::vector<std::string>(2, "illegal access of argument, argument is not provided to script"));
    const RValue byIndex = Get("argument", 1);
    const RValue byName = Get("argument1");
    EXPECT_STREQ(Value_StringText(&byIndex), "second");
    EXPECT_STREQ(Value_StringText(&byName), "second");
    // An index on a named argument reaches into the array it holds; without one the whole array
    // comes back.
    EXPECT_EQ(Real("argument0", 2), 12.0);
    EXPECT_EQ(Get("argument0").Kind(), VALUE_ARRAY);

    // Writes past the arguments passed are ignored.
    EXPECT_TRUE(Set("argument5", 1.0));
    EXPECT_TRUE(Set("argument", 1.0, 4));
    // An element write does not create the missing argument either, so the count stays 2.
    EXPECT_TRUE(Set("argument2", 1.0, 0));
    EXPECT_EQ(Get("argument2").Kind(), VALUE_UNDEFINED);
    EXPECT_EQ(Real("argument_count"), 2.0);
    // An element write of a passed argument; index 16 writes argument 0.
    EXPECT_TRUE(Set("argument1", 7.0));
    EXPECT_EQ(Real("argument1"), 7.0);
    EXPECT_TRUE(Set("argument", 5.0, 16));
    // The number has replaced the whole array that argument 0 held until now.
    EXPECT_EQ(Real("argument0"), 5.0);
    EXPECT_EQ(Real("argument_relative"), 0.0);
    // Detached before the delete, so that the script state does not keep a pointer to the freed
    // array.
    Code_ScriptSetArguments(nullptr, 0);
    delete[] args;
}

TEST_F(GlobalRows, ConstantsAndIdentity)
{
    const RValue nan = Get("NaN");
    EXPECT_EQ(nan.Kind(), VALUE_REAL);
    // NaN is unequal to itself, so an ordinary comparison would fail even for the right value. The
    // bits are compared instead, which also pins the sign and the payload.
    EXPECT_EQ(static_cast<uint64_t>(nan.v64), 0x7FF8000000000000u);
    const RValue invalid = Get("pointer_invalid");
    EXPECT_EQ(invalid.Kind(), VALUE_PTR);
    EXPECT_EQ(static_cast<uint64_t>(invalid.v64), ~uint64_t(0));
    const RValue null = Get("pointer_null");
    EXPECT_EQ(null.Kind(), VALUE_PTR);
    EXPECT_EQ(null.v64, 0);
    EXPECT_EQ(Get("undefined").Kind(), VALUE_UNDEFINED);
    EXPECT_TRUE(std::isinf(Real("infinity")));
    const RValue page = Get("font_texture_page_size");
    EXPECT_EQ(page.Kind(), VALUE_INT64);
    EXPECT_EQ(page.v64, 1024);
    // The size is truncated to an integer: rounding would have given 2049. It is set back to 1024
    // afterwards because the value outlives this test.
    EXPECT_TRUE(Set("font_texture_page_size", 2048.9));
    EXPECT_EQ(Get("font_texture_page_size").v64, 2048);
    EXPECT_TRUE(Set("font_texture_page_size", 1024.0));

    // A copy of the whole header, put back in one step after the names and the debug flag have
    // been changed.
    const GameHeader saved = g_GameHeader;
    Option_SetHeaderDisplayName(nullptr);
    Option_SetHeaderProjectName(nullptr);
    // The header stores the opposite of the row: debug off set to 1 reads as debug_mode 0. Without
    // a display name a fixed text is used, while a missing project name reads as "".
    Option_SetHeaderDebugOff(1);
    EXPECT_EQ(Text("game_display_name"), "Made with Quillforge");
    EXPECT_EQ(Text("game_project_name"), "");
    EXPECT_EQ(Real("debug_mode"), 0.0);
    Option_SetHeaderDisplayName("Arena");
    Option_SetHeaderDebugOff(0);
    EXPECT_EQ(Text("game_display_name"), "Arena");
    EXPECT_EQ(Real("debug_mode"), 1.0);
    Option_SetGameHeader(saved);

    // Only the tag is checked here, not the id.
    EXPECT_EQ(Ref(Get("event_object")).first, 0x1000000u);
    EXPECT_EQ(Ref(Get("async_load")), std::make_pair(0x2000002u, -1));
    EXPECT_EQ(Real("event_action"), 0.0);
    // The main bus lives from the first audio start to the end of the process.
    if (ZRObjectBase* bus = AudioBus_GetMain())
        EXPECT_EQ(Get("audio_bus_main").obj, bus);
    else
        EXPECT_EQ(Get("audio_bus_main").Kind(), VALUE_UNDEFINED);
}

TEST_F(GlobalRows, Errors)
{
    Error_SetOccurred(false);
    // Here 0.5 already counts as true and 0.4 does not, unlike view_enabled and show_score, where
    // 0.5 is false.
    EXPECT_TRUE(Set("error_occurred", 0.5));
    EXPECT_EQ(Real("error_occurred"), 1.0);
    EXPECT_TRUE(Set("error_occurred", 0.4));
    EXPECT_FALSE(g_ErrorOccurred);
    EXPECT_TRUE(Set("error_occurred", RValue::Bool(true)));
    EXPECT_TRUE(g_ErrorOccurred);
    Error_SetOccurred(false);

    EXPECT_TRUE(Set("error_last", Str("boom")));
    EXPECT_EQ(Text("error_last"), "boom");
    // Anything but a string leaves the text.
    EXPECT_TRUE(Set("error_last", 5.0));
    EXPECT_TRUE(Set("error_last", RValue()));
    EXPECT_EQ(Text("error_last"), "boom");
}

TEST_F(GlobalRows, Folders)
{
    RecordingConsole console;
    tagIConsole* saved = g_pStartupConsole;
    Console_SetStartupConsole(&console);
    // Since only the first call of the init acts, the directory must be reset before each path
    // that is tried.
    IO_ResetWorkingDirectory();
    IO_InitWorkingDirectory("/g/data.win");
    IO_InitWorkingDirectory("/h/data.win");  // only the first call acts
    EXPECT_EQ(Text("working_directory"), "/g/");
    // The startup log is three separate outputs: a line of 73 signs, the directory, and the same
    // line again.
    const std::string rule(73, '#');
    EXPECT_EQ(console.lines, (std::vector<std::string>{rule + "\n", "####!!!!$$$$$$ pwd - /g/\n", rule + "\n"}));

    // "\" when there is no "/"; nothing at all gives the empty text, which
    // stays empty (never a bare separator) and writes no lines.
    IO_ResetWorkingDirectory();
    IO_InitWorkingDirectory("C:\\g\\data.win");
    EXPECT_EQ(Text("working_directory"), "C:\\g\\");
    console.lines.clear();
    IO_ResetWorkingDirectory();
    IO_InitWorkingDirectory("data.win");
    EXPECT_EQ(Text("working_directory"), "");
    EXPECT_TRUE(console.lines.empty());
    IO_ResetWorkingDirectory();
    // The recording console is a local, so the earlier one must be back before this function ends.
    Console_SetStartupConsole(saved);

    RValue folder;
    Variable_MakeDirectoryValue(&folder, "/a/b");
    // A backslash is appended even to a path written with forward slashes.
    EXPECT_STREQ(Value_StringText(&folder), "/a/b\\");
    const std::string program = Text("program_directory");
    // Must stop the test on failure, because back() on an empty string is undefined.
    ASSERT_FALSE(program.empty());
    EXPECT_EQ(program.back(), '/');
    EXPECT_EQ(Get("temp_directory").Kind(), VALUE_UNDEFINED);
}

TEST_F(GlobalRows, InstancesByPosition)
{
    Room_SetCurrent(&m_room, 0);
    for (int32_t id : {100001, 100002, 100003})
        AddInstance(id);
    EXPECT_EQ(Real("instance_count"), 3.0);
    EXPECT_EQ(Ref(Get("instance_id", 0)), std::make_pair(0x4000001u, 100001));
    EXPECT_EQ(Ref(Get("instance_id", 2)).second, 100003);
    // One past the last position, like a negative or missing index, gives -4. There is no fallback
    // to the first entry as there is for views.
    EXPECT_EQ(Ref(Get("instance_id", 3)).second, -4);
    EXPECT_EQ(Ref(Get("instance_id", -1)).second, -4);
    EXPECT_EQ(Ref(Get("instance_id")).second, -4);
}

TEST_F(GlobalRows, CurrentDateOnTheInjectedClock)
{
    // Local time is the mode under test; SetUp has made it equal to UTC, so the hour is 13 on
    // every machine.
    Date_SetLocalTime(true);
    ShimFake_SetCurrentTime(1736082000);  // Sunday 5 January 2025, 13:00:00 UTC
    EXPECT_EQ(Real("current_year"), 2025.0);
    EXPECT_EQ(Real("current_month"), 1.0);
    EXPECT_EQ(Real("current_day"), 5.0);
    EXPECT_EQ(Real("current_weekday"), 0.0);
    EXPECT_EQ(Real("current_hour"), 13.0);
    EXPECT_EQ(Real("current_minute"), 0.0);
    EXPECT_EQ(Real("current_second"), 0.0);
    // Checked only for not being negative; the injected date does not pin this value.
    EXPECT_GE(Real("current_time"), 0.0);
}

TEST_F(GlobalRows, ScoreLivesAndHealth)
{
    // Handlers for event type 7, subtypes 6 and 9. With a single instance in the room, one run of
    // an event leaves one entry in s_events.
    m_store.Add(m_object, 7, 6, OnNoMoreLives, m_object->m_index, "qfl_Object_obj_globals_Other_6");
    m_store.Add(m_object, 7, 9, OnNoMoreHealth, m_object->m_index, "qfl_Object_obj_globals_Other_9");
    Room_SetCurrent(&m_room, 0);
    AddInstance(100001);

    GameState_SetLives(-1);
    EXPECT_TRUE(Set("lives", 0.0));  // -1 at start: not above 0
    EXPECT_TRUE(s_events.empty());
    // The event runs when the value goes from above 0 to 0 or below. 3 to 0 runs it; 0 to -1 does
    // not, so the list holds a single 6.
    EXPECT_TRUE(Set("lives", 3.0));
    EXPECT_TRUE(Set("lives", 0.0));
    EXPECT_TRUE(Set("lives", -1.0));
    EXPECT_EQ(s_events, std::vector<int32_t>{6});
    EXPECT_EQ(Real("lives"), -1.0);

    s_events.clear();
    EXPECT_TRUE(Set("health", 0.5));
    // 0.5 is above 0, so this step down runs the event once. Health keeps its fraction: 0.4 reads
    // back as 0.4.
    EXPECT_TRUE(Set("health", 0.0));
    EXPECT_EQ(s_events, std::vector<int32_t>{9});
    EXPECT_TRUE(Set("health", 0.4));
    EXPECT_EQ(Real("health"), 0.4);
    GameState_SetHealth(100.0);

    // Halves go to the even neighbour: 2.5 becomes 2 and 3.5 becomes 4.
    EXPECT_TRUE(Set("score", 2.5));
    EXPECT_EQ(Real("score"), 2.0);
    EXPECT_TRUE(Set("score", 3.5));
    EXPECT_EQ(Real("score"), 4.0);
    GameState_SetScore(0);

    GameState_SetShowScoreSet(false);
    // Any write marks the setting as chosen, even one that turns it off. 0.5 and -1 both count as
    // false.
    EXPECT_TRUE(Set("show_score", 0.5));
    EXPECT_EQ(Real("show_score"), 0.0);
    EXPECT_TRUE(g_ShowScoreSet);
    EXPECT_TRUE(Set("show_score", 1.0));
    EXPECT_TRUE(Set("show_score", -1.0));
    EXPECT_FALSE(g_ShowScore);
    GameState_SetShowScore(true);
    GameState_SetShowScoreSet(false);

    // Captions: a string is stored, anything else leaves no text, read "".
    EXPECT_TRUE(Set("caption_lives", Str("Hearts: ")));
    EXPECT_EQ(Text("caption_lives"), "Hearts: ");
    EXPECT_TRUE(Set("caption_lives", 3.0));
    EXPECT_EQ(Text("caption_lives"), "");
    GameState_SetCaption(CAPTION_LIVES, RValue());
}

TEST_F(GlobalRows, InputAndCursor)
{
    IO_ClearKeyboardState();
    // Only the first character of a string is kept. A number is accepted but ignored, so 66 does
    // not turn the A into a B.
    EXPECT_TRUE(Set("keyboard_lastchar", Str("Abc")));
    EXPECT_EQ(Text("keyboard_lastchar"), "A");
    EXPECT_TRUE(Set("keyboard_lastchar", 65.0 + 1));
    EXPECT_EQ(Text("keyboard_lastchar"), "A");
    Input_SetLastChar(0x20AC);  // typed, not assigned: one byte at most
    EXPECT_EQ(Text("keyboard_lastchar"), "\xE2\x82\xAC");

    EXPECT_TRUE(Set("keyboard_string", Str("h\xC3\xA9llo")));
    EXPECT_EQ(Text("keyboard_string"), "h\xC3\xA9llo");
    // A number empties this text, whereas keyboard_lastchar keeps its old value.
    EXPECT_TRUE(Set("keyboard_string", 12.0));
    EXPECT_EQ(Text("keyboard_string"), "");

    EXPECT_TRUE(Set("keyboard_key", 65.0));
    EXPECT_EQ(Real("keyboard_key"), 65.0);
    EXPECT_TRUE(Set("keyboard_key", 300.0));  // 256 and above ignored
    EXPECT_EQ(Real("keyboard_key"), 65.0);
    EXPECT_TRUE(Set("keyboard_lastkey", 66.0));
    EXPECT_EQ(Real("keyboard_lastkey"), 66.0);
    IO_ClearKeyboardState();

    EXPECT_TRUE(Set("mouse_button", 2.0));
    EXPECT_EQ(Real("mouse_button"), 2.0);
    // Button 9 is ignored and the old 2 stays. In the same way mouse_lastbutton ignores 0 and
    // keeps 3.
    EXPECT_TRUE(Set("mouse_button", 9.0));
    EXPECT_EQ(Real("mouse_button"), 2.0);
    EXPECT_TRUE(Set("mouse_lastbutton", 3.0));
    EXPECT_TRUE(Set("mouse_lastbutton", 0.0));
    EXPECT_EQ(Real("mouse_lastbutton"), 3.0);
    IO_Update();  // the first commit's copy of the frame state, done
    // The press and the release are seen by mouse_button after the next IO_Update.
    IO_OnMouseDown(1, 0, 0);
    IO_Update();
    EXPECT_EQ(Real("mouse_button"), 1.0);
    IO_OnMouseUp(1, 0, 0);
    IO_Update();
    EXPECT_EQ(Real("mouse_button"), 0.0);

    // Through the views for everyone but an instance on a GUI-space UI
    // layer, which reads the window position.
    Input_ResetLiveInput();
    // Two different positions, so the result shows which one was read: 30, 40 for the window and
    // 7, 8 for the device.
    Input_SetMousePosition(30, 40);
    Input_SetDevicePosition(0, 7, 8);
    EXPECT_EQ(Real("mouse_x"), 7.0);
    EXPECT_EQ(Real("mouse_y"), 8.0);
    // Lives on the stack and is never added to the room; passing it as self with the flag set is
    // enough to switch the source.
    CInstance gui(0.0f, 0.0f, 100009, m_object->m_index, false);
    gui.m_Instflags |= INSTANCE_FLAG_COLLISION_SPACE_2;
    RValue out;
    EXPECT_TRUE(Variable_BuiltinGet(&gui, Row("mouse_x"), ARRAY_NO_INDEX, &out));
    EXPECT_EQ(out.real, 30.0);
    EXPECT_TRUE(Variable_BuiltinGet(&gui, Row("mouse_y"), ARRAY_NO_INDEX, &out));
    EXPECT_EQ(out.real, 40.0);
    Input_ResetLiveInput();

    EXPECT_EQ(Real("cursor_sprite"), -1.0);
    // The tag is dropped and just the id is stored, so the row reads back as the plain number 4.
    EXPECT_TRUE(Set("cursor_sprite", RValue::Ref(0x1000001, 4)));
    const RValue cursor = Get("cursor_sprite");
    EXPECT_EQ(cursor.Kind(), VALUE_REAL);
    EXPECT_EQ(cursor.real, 4.0);
    GameState_SetCursorSprite(-1);
}

}  // namespace
