// The function table: registration, the name map, lookups across scripts,
// extensions and built-ins and the graphics registration list (the master
// is tested at start-up).
#include "Code_TestSupport.h"

#include "Files/Base/Base_Console.h"
#include "Files/Code/Code_ExtensionTable.h"
#include "Files/Code/Code_ScriptTable.h"
#include "Files/Draw/Draw_Functions.h"

#include <climits>
#include <cstdlib>
#include <deque>
#include <set>

namespace {

// Tests how built-in functions are registered, found, replaced and described, and how names and
// indices are shared with scripts and extensions. Two empty routines serve as markers: comparing a
// record's routine with their addresses tells which registration it came from. The fixture empties
// the built-in table before each test and the script and extension tables after it, so tests take
// the current count as their starting index. The last test registers the whole graphics category
// and compares it with a stored list of names, argument counts and shared routines.
void RoutineA(RValue&, CInstance*, CInstance*, int, RValue*) {}
void RoutineB(RValue&, CInstance*, CInstance*, int, RValue*) {}

class FunctionTest : public ValueTest {
protected:
    // Each test starts from an empty table: the names it adds may be there
    // from a test run before it in the process.
    void SetUp() override
    {
        ValueTest::SetUp();
        Function_Free();
    }
    void TearDown() override
    {
        // Only scripts and extensions are cleared here; the built-ins stay until the next SetUp
        // frees them.
        Code_ScriptClear();
        Code_ExtensionClearFunctions();
        ValueTest::TearDown();
    }
};

TEST_F(FunctionTest, DuplicateAddReportsOnceAndTheLaterRecordTakesTheName)
{
    // The count before an addition is the index the new record will get, so the two records below
    // land at first and first + 1.
    const int32_t first = Code_FunctionBuiltinCount();
    Function_Add("calls_dup", RoutineA, 1, false);
    EXPECT_TRUE(Reports().empty());
    Function_Add("calls_dup", RoutineB, 2, false);
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_EQ(Reports()[0], "Function_Add being called twice for the same function name calls_dup");

    // Starts at a value no lookup returns, so the check also proves that the output was written.
    int32_t index = -7;
    ASSERT_TRUE(Function_Find("calls_dup", &index));
    EXPECT_EQ(index, first + 1);
    // The earlier record stays under its own index.
    EXPECT_EQ(Code_FunctionGetBuiltin(first)->routine, &RoutineA);
    EXPECT_EQ(Code_FunctionGetBuiltin(first + 1)->argc, 2);
}

TEST_F(FunctionTest, FindPrefersScriptThenExtensionThenBuiltin)
{
    Function_Add("calls_shadow", RoutineA, 0, false);
    const int32_t builtin = Code_FunctionFindBuiltin("calls_shadow");
    // An extra entry goes in ahead of the shadowing one here and in the script table, so the ids
    // looked up are not the first in their tables and the base plus id sum is really tested.
    Code_ExtensionAddFunction("calls_other_ext", RoutineB);
    const int32_t ext = Code_ExtensionAddFunction("calls_shadow", RoutineB);
    Code_ScriptAdd("calls_other_script", nullptr);
    const int32_t script = Code_ScriptAdd("calls_shadow", nullptr);

    int32_t index = 0;
    ASSERT_TRUE(Function_Find("calls_shadow", &index));
    EXPECT_EQ(index, FUNCTION_SCRIPT_BASE + script);
    // Emptying the tables one after the other uncovers the next match for the same name: script,
    // then extension, then built-in.
    Code_ScriptClear();
    ASSERT_TRUE(Function_Find("calls_shadow", &index));
    EXPECT_EQ(index, FUNCTION_EXTENSION_BASE + ext);
    Code_ExtensionClearFunctions();
    ASSERT_TRUE(Function_Find("calls_shadow", &index));
    EXPECT_EQ(index, builtin);

    for (const char* name : {static_cast<const char*>(nullptr), "", "calls_never_registered"}) {
        // A failed lookup overwrites the output with -1, unlike Function_GetInfo, which leaves its
        // outputs alone.
        index = 5;
        EXPECT_FALSE(Function_Find(name, &index));
        EXPECT_EQ(index, -1);
    }
}

TEST_F(FunctionTest, GrowthPast500KeepsEveryIndex)
{
    // Names are not copied: they must outlive the table.
    static std::deque<std::string> names;
    const int32_t start = Code_FunctionBuiltinCount();
    const int32_t capacityBefore = g_FunctionTable.capacity;
    std::vector<int32_t> indices;
    // Whatever the starting count, 1100 additions pass at least two multiples of 500, the unit in
    // which the capacity grows.
    for (int i = 0; i < 1100; ++i) {
        // A deque does not move its elements on push_back, so the pointers already given to the
        // table stay valid. In a vector, growth could move short strings and their characters.
        names.push_back("calls_grow_" + std::to_string(i));
        // The argument count carries i, which lets the loop below recognise each record after the
        // table has grown.
        Function_Add(names.back().c_str(), i % 2 ? RoutineA : RoutineB, i, false);
        indices.push_back(Code_FunctionBuiltinCount() - 1);
    }
    EXPECT_TRUE(Reports().empty());
    EXPECT_EQ(g_FunctionTable.capacity % 500, 0);
    EXPECT_GT(g_FunctionTable.capacity, capacityBefore);
    for (int i = 0; i < 1100; ++i) {
        EXPECT_EQ(indices[static_cast<size_t>(i)], start + i);
        // The static list still holds names from earlier runs in the same process, so this run's
        // names are the last 1100.
        EXPECT_EQ(Code_FunctionFindBuiltin(names[names.size() - 1100 + static_cast<size_t>(i)].c_str()), start + i);
        EXPECT_EQ(Code_FunctionGetBuiltin(start + i)->argc, i);
    }
}

TEST_F(FunctionTest, GetInfoOutOfRangeLeavesOutputsUntouched)
{
    Function_Add("calls_info", RoutineB, 3, false);
    const int32_t index = Code_FunctionFindBuiltin("calls_info");
    // The three outputs start with recognisable values, so any write by a failing call is noticed.
    const char* name = "sentinel";
    BuiltinRoutine routine = RoutineA;
    int32_t argc = 42;
    // The count itself is the first index past the end, and the two extremes cover arithmetic that
    // might overflow in a range check.
    for (int32_t bad : {-1, Code_FunctionBuiltinCount(), Code_FunctionBuiltinCount() + 1, INT_MIN, INT_MAX}) {
        EXPECT_FALSE(Function_GetInfo(bad, &name, &routine, &argc)) << bad;
        EXPECT_STREQ(name, "sentinel");
        EXPECT_EQ(routine, &RoutineA);
        EXPECT_EQ(argc, 42);
    }
    ASSERT_TRUE(Function_GetInfo(index, &name, &routine, &argc));
    EXPECT_STREQ(name, "calls_info");
    EXPECT_EQ(routine, &RoutineB);
    EXPECT_EQ(argc, 3);
}

TEST_F(FunctionTest, ReplaceChangesOnlyKnownNamesAndReleaseModeIsStored)
{
    Function_Add("calls_replace", RoutineA, 0, false);
    const int32_t count = Code_FunctionBuiltinCount();
    Function_Replace("calls_replace", RoutineB);
    EXPECT_EQ(Code_FunctionGetBuiltin(Code_FunctionFindBuiltin("calls_replace"))->routine, &RoutineB);
    // Neither an unknown name nor null adds a record or raises a report, as the count and the
    // empty report list show.
    Function_Replace("calls_never_registered", RoutineB);
    Function_Replace(nullptr, RoutineB);
    EXPECT_EQ(Code_FunctionBuiltinCount(), count);
    EXPECT_TRUE(Reports().empty());

    EXPECT_FALSE(Code_FunctionGetReleaseMode());
    Function_SetReleaseMode(true);
    EXPECT_TRUE(Code_FunctionGetReleaseMode());
    // The mode is global, so it is put back for the tests that follow.
    Function_SetReleaseMode(false);
}

TEST_F(FunctionTest, CallableIndicesCoverBuiltinsScriptsAndExtensionsFromIdZero)
{
    Function_Add("calls_callable", RoutineA, 0, false);
    Code_ScriptAdd("calls_s0", nullptr);
    Code_ExtensionAddFunction("calls_e0", RoutineB);
    // Taken after the addition, so count - 1 is the last valid built-in index and count the first
    // invalid one.
    const int32_t count = Code_FunctionBuiltinCount();
    // Scripts and extensions hold one entry each, so each base index is callable and base + 1 is
    // not. Real, Int32 and Int64 values are all accepted as indices. An object reference with
    // index 0 is refused although the plain number 0 names a built-in.
    struct Case {
        RValue value;
        bool callable;
    } cases[] = {
        {RValue::Real(0), true},
        {RValue::Int32(count - 1), true},
        {RValue::Real(count), false},
        {RValue::Real(-1), false},
        {RValue::Int64(FUNCTION_SCRIPT_BASE), true},
        {RValue::Real(FUNCTION_SCRIPT_BASE + 1), false},
        {RValue::Real(FUNCTION_EXTENSION_BASE), true},
        {RValue::Real(FUNCTION_EXTENSION_BASE + 1), false},
        {RValue::Ref(REF_TAG_SCRIPT, FUNCTION_SCRIPT_BASE), true},
        {RValue::Ref(REF_TAG_OBJECT, 0), false},
        {RValue::Undefined(), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Value_IsCallable(&c.value), c.callable) << c.value.kind << " " << Value_ToInt64(&c.value);
}

// The names exactly as the graphics category registers them.
const char* const kGoldenGraphicsNames[] = {
#include "Function_test_GraphicsNames.inc"
};
// The names expected to take a variable number of arguments, stored as an argument count of -1.
const char* const kVariadic[] = {
    "draw_clear_ext", "sprite_get_convex_hull", "surface_create", "surface_set_target", "ref_create", "dbg_view",
    "dbg_section", "dbg_slider", "dbg_drop_down", "dbg_watch", "dbg_button", "dbg_text_input", "dbg_checkbox",
    "dbg_colour", "dbg_color", "dbg_text_separator", "dbg_sprite", "dbg_slider_int", "dbg_add_font_glyphs",
    "dbg_sprite_button", "is_mouse_over_debug_overlay",
};

TEST_F(FunctionTest, GraphicsRegistersTheGoldenListInOrder)
{
    // Ties the included list to the number used in the loops, so that indexing it up to 330 stays
    // in range.
    static_assert(std::size(kGoldenGraphicsNames) == 331);
    const int32_t start = Code_FunctionBuiltinCount();
    Graphics_InitFunctions();
    ASSERT_EQ(Code_FunctionBuiltinCount() - start, 331);
    const std::set<std::string> variadic(std::begin(kVariadic), std::end(kVariadic));
    for (int32_t i = 0; i < 331; ++i) {
        const BuiltinFunction* f = Code_FunctionGetBuiltin(start + i);
        ASSERT_STREQ(f->name, kGoldenGraphicsNames[i]) << i;
        // Compares two truths, so it fails both when a listed name has a fixed count and when an
        // unlisted name has -1.
        EXPECT_EQ(f->argc == -1, variadic.count(f->name) == 1) << f->name;
        EXPECT_GE(f->argc, -1);
    }

    auto routineOf = [&](const char* name) { return Code_FunctionGetBuiltin(Code_FunctionFindBuiltin(name))->routine; };
    // Spelling pairs and aliases share one routine and count; others do not.
    for (auto [a, b] : {std::pair{"draw_set_color", "draw_set_colour"}, {"window_minimise", "window_minimize"},
                        {"dbg_colour", "dbg_color"}, {"skeleton_animation_get", "skeleton_animation_get_ext"},
                        {"make_color_hsv", "make_colour_hsv"}, {"skeleton_slot_colour_get", "skeleton_slot_color_get"}})
        EXPECT_EQ(routineOf(a), routineOf(b)) << a;
    EXPECT_NE(routineOf("draw_text"), routineOf("draw_text_ext"));
    std::set<BuiltinRoutine> distinct;
    for (int32_t i = 0; i < 331; ++i)
        distinct.insert(Code_FunctionGetBuiltin(start + i)->routine);
    // The 331 names lead to 296 different routines, because 35 names reuse the routine of another.
    // Adding or splitting an alias changes the 35.
    EXPECT_EQ(distinct.size(), 331u - 35u);

    // The skeleton rows whose counts the built-ins' own table gives.
    for (auto [name, argc] : {std::pair{"skeleton_skin_set", 2}, {"skeleton_skin_get", 2},
                              {"skeleton_attachment_get", 2}, {"skeleton_find_slot", 3}})
        EXPECT_EQ(Code_FunctionGetBuiltin(Code_FunctionFindBuiltin(name))->argc, argc) << name;

    // Until their subsystems exist the routines say so, under the name called
    // (no spelling pair shares a placeholder any more), else the entry's own.
    ClearReports();
    RValue result;
    {
        // The scope marks surface_exists as the function being called, which matches the routine
        // run, so the report uses that name.
        CurrentFunctionScope scope(Code_FunctionGetBuiltin(Code_FunctionFindBuiltin("surface_exists")));
        routineOf("surface_exists")(result, nullptr, nullptr, 0, nullptr);
    }
    {
        // Here the scope names draw_text while the routine of surface_free runs. The placeholder
        // does not belong to draw_text, so the report falls back to surface_free.
        CurrentFunctionScope scope(Code_FunctionGetBuiltin(Code_FunctionFindBuiltin("draw_text")));
        routineOf("surface_free")(result, nullptr, nullptr, 0, nullptr);
    }
    ASSERT_EQ(Reports().size(), 2u);
    EXPECT_EQ(Reports()[0], "surface_exists() - not available yet");
    EXPECT_EQ(Reports()[1], "surface_free() - not available yet");
}

}  // namespace
