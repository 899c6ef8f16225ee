// The ds built-ins through the function table: registration, the container
// rules and messages, release mode, the direct grid accessors and the
// machine-bound map save and load.
#include "Function_TestSupport.h"

#include "Files/Base/Base_CallLog.h"
#include "Files/Base/Base_Console.h"
#include "Files/Buffer/Buffer_IBuffer.h"
#include "Files/Buffer/Buffer_Table.h"
#include "Files/Code/Code_DataStructures.h"
#include "Files/Function/Function_DsBuiltins.h"
#include "Files/Function/Function_Platform.h"
#include "Files/IO/IO_LoadSave.h"
#include "Files/Input/Input_SystemInfo.h"
#include "Files/Motion/Motion_Grid.h"
#include "FuzzSeed.h"
#include "Platform/MemoryManager.h"
#include "Platform/Platform_RunMode.h"
#include "Shim/Process/Process.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// One expected table entry. The order of the entries matters as much as their content, since the
// registration test compares them position by position.
struct NameCount {
    const char* name;
    int32_t argc;
};
constexpr NameCount kDsNames[] = {
#include "DsBuiltins_test_Names.inc"
};
// The loop in the registration test repeats 137 as a literal, so both places have to change when a
// built-in is added or removed.
static_assert(sizeof(kDsNames) / sizeof(kDsNames[0]) == 137);

// The sink captures nothing, so it reaches the collected text through this function. The text
// lives for the whole run, and SetUp empties it before each test.
std::string& Console()
{
    static std::string text;
    return text;
}

// The tests call the built-ins through the function table and watch two separate channels: console
// warnings, collected in Console(), and errors, collected in Reports(). Which channel a failure
// uses is part of what is checked. SetUp starts each test with empty pools, and TearDown switches
// release mode and the accessors back.
class DsBuiltinsTest : public BuiltinTest {
protected:
    void SetUp() override
    {
        BuiltinTest::SetUp();
        Console().clear();
        Console_SetSink([](unsigned char, const char* t) { Console() += t; });
        if (Code_FunctionFindBuiltin("ds_exists") < 0)
            DataStructures_RegisterFunctions();
        if (Code_FunctionFindBuiltin("qfl_release_mode") < 0)
            PlatformMisc_RegisterFunctions();
        // Indices have to start again from 0 for each test: many cases pass a plain 0 as the
        // handle or expect texts such as "Grid 0" and "max is 1".
        DS_FreeAll();
        Code_EmptyDsPools();
    }
    void TearDown() override
    {
        Function_SetReleaseMode(false);
        // Reset apart from release mode, because one test selects the direct accessors without
        // going through the mode.
        DsGrid_SelectAccessors(false);
        DS_FreeAll();
        Console_SetSink(nullptr);
        BuiltinTest::TearDown();
    }
    static RValue Ref(uint32_t tag, int32_t index) { return RValue::Ref(tag, index); }
    // Keeps the lower 32 bits as a signed number, so the handle of a failed call reads as -1.
    static int32_t IndexOf(const RValue& handle) { return static_cast<int32_t>(handle.v64 & 0xFFFFFFFF); }
    // The record is used without a null check, so the name must already be registered.
    static BuiltinRoutine RoutineOf(const char* name) { return Code_FunctionGetBuiltin(Index(name))->routine; }
};

// ---- Registration ----

TEST_F(DsBuiltinsTest, RegistrationFollowsTheTableWithItsArgumentCounts)
{
    // The built-ins must sit in one unbroken run starting here, since every later entry is found
    // as an offset from this one.
    const int32_t first = Index("ds_set_precision");
    ASSERT_GE(first, 0);
    for (int32_t i = 0; i < 137; ++i) {
        const BuiltinFunction* record = Code_FunctionGetBuiltin(first + i);
        ASSERT_NE(record, nullptr) << i;
        EXPECT_STREQ(record->name, kDsNames[i].name) << i;
        EXPECT_EQ(record->argc, kDsNames[i].argc) << kDsNames[i].name;
        // Looking the name up must lead back to this same entry, so a second entry found in its
        // place would show.
        EXPECT_EQ(Index(kDsNames[i].name), first + i) << "registered once";
    }
    // The checked forms are the ones registered.
    EXPECT_EQ(RoutineOf("ds_grid_get"), &F_ds_grid_get);
    EXPECT_EQ(RoutineOf("ds_grid_set"), &F_ds_grid_set);
    EXPECT_EQ(Code_FunctionGetBuiltin(Index("qfl_release_mode"))->argc, 1);
}

// ---- The Part's cases ----

TEST_F(DsBuiltinsTest, ExistsTellsKindsApart)
{
    // Each kind has its own pool, so the first list and the first map both have index 0. The loop
    // below adds three more lists, which leaves indices 0 to 3 live.
    RValue list = Call("ds_list_create", {});
    RValue map = Call("ds_map_create", {});
    for (int i = 0; i < 3; ++i)
        Call("ds_list_create", {});
    ASSERT_EQ(IndexOf(list), 0);
    ASSERT_EQ(IndexOf(map), 0);
    struct Case {
        RValue handle;
        int32_t code;
        bool exists;
    };
    // The second argument names the kind, with 1 for maps, 2 for lists and 5 for grids. A tagged
    // handle must match that kind, while a plain real is taken as a bare index: 3 is the last of
    // the four lists and 4 is past the end. None of the misses counts as an error.
    const Case cases[] = {
        {RValue::Undefined(), 2, false},
        {list, 2, true},
        {list, 1, false},  // the map slot 0 is live, but a list handle is no map
        {map, 1, true},
        {RValue::Real(3), 2, true},
        {RValue::Real(4), 2, false},
        {RValue::Real(0), 7, false},
        {RValue::Real(-1), 2, false},
        {Ref(DS_TAG_GRID, 0), 5, false},
    };
    for (const Case& c : cases) {
        RValue r = Call("ds_exists", {c.handle, RValue::Real(c.code)});
        EXPECT_EQ(r.kind, uint32_t(VALUE_BOOL));
        EXPECT_EQ(r.real != 0, c.exists) << c.code;
    }
    EXPECT_TRUE(Reports().empty());
}

// The three kinds answer a second destroy differently: a map warns on the console, a list says
// nothing, and a grid reports an error.
TEST_F(DsBuiltinsTest, DestroyingTwiceWarnsForMapsIsSilentForListsAndRaisesForGrids)
{
    RValue map = Call("ds_map_create", {});
    RValue list = Call("ds_list_create", {});
    RValue grid = Call("ds_grid_create", {RValue::Real(2), RValue::Real(2)});
    Call("ds_map_create", {});  // keeps index 0 below the pool count
    Call("ds_map_destroy", {map});
    Call("ds_list_destroy", {list});
    Call("ds_grid_destroy", {grid});
    // Drops whatever the first, valid destroys may have printed, so the checks below see only the
    // second ones.
    Console().clear();

    Call("ds_map_destroy", {map});
    EXPECT_NE(Console().find("ds_map_destroy::Attempting to destroy a dsmap that is already null at index 0\n"),
              std::string::npos);
    Console().clear();
    Call("ds_list_destroy", {list});
    EXPECT_TRUE(Console().empty());
    EXPECT_TRUE(Reports().empty());
    Call("ds_grid_destroy", {grid});
    ASSERT_EQ(Reports().size(), 1u);
    // Index 0 is below the pool count of 1, yet it is refused because its slot is empty. The
    // maximum in the text is the pool count, not the number of live grids.
    EXPECT_EQ(Reports()[0], "ds_grid_destroy argument 1 invalid reference to (ds_grid) - requested 0 max is 1");
}

TEST_F(DsBuiltinsTest, ContainerArgumentsReportWrongKindsAndStaleIndices)
{
    // One live list makes the pool count 1, which is the maximum quoted in the messages.
    Call("ds_list_create", {});
    struct Case {
        RValue arg;
        const char* report;
    };
    // The kind of a tagged handle is judged before its index: no map exists here, and the message
    // is still about the type.
    const Case cases[] = {
        {Ref(DS_TAG_MAP, 0), "ds_list_size argument 1 incorrect type (ds_map) expecting a ds_list"},
        {RValue::Real(5), "ds_list_size argument 1 invalid reference to (ds_list) - requested 5 max is 1"},
        {RValue::Real(-1), "ds_list_size argument 1 invalid reference to (ds_list) - requested -1 max is 1"},
    };
    for (const Case& c : cases) {
        ClearReports();
        RValue r = Call("ds_list_size", {c.arg});
        ASSERT_EQ(Reports().size(), 1u);
        EXPECT_EQ(Reports()[0], c.report);
        EXPECT_EQ(r.kind, uint32_t(VALUE_UNDEFINED)) << "the result stays as the caller set it";
    }
    ClearReports();
    Call("ds_list_size", {RValue::Undefined()});
    ASSERT_EQ(Reports().size(), 1u);
    // Only the start of this message is checked, so its ending is free to change.
    EXPECT_NE(Reports()[0].find("ds_list_size argument 1 incorrect type (undefined)"), std::string::npos);
}

TEST_F(DsBuiltinsTest, GridSizesAreRefusedWhenNegativeOrTooManyCells)
{
    struct Case {
        int32_t w, h;
        const char* report;
    };
    // 65536 * 65536 is 2^32, which wraps to 0 in 32 bits, so a narrow product would let this size
    // through as an empty grid. Zero in either direction is a legal size and makes a live grid
    // without cells.
    const Case cases[] = {
        {-1, 5, "ds_grid_create :: invalid ds_grid size (-1, 5)"},
        {65536, 65536, "ds_grid_create :: invalid ds_grid size (65536, 65536)"},
        {0, 0, nullptr},
        {3, 0, nullptr},
    };
    for (const Case& c : cases) {
        ClearReports();
        RValue g = Call("ds_grid_create", {RValue::Real(c.w), RValue::Real(c.h)});
        ASSERT_EQ(g.kind, uint32_t(VALUE_REF));
        EXPECT_EQ(uint32_t(uint64_t(g.v64) >> 32), DS_TAG_GRID);
        if (c.report) {
            ASSERT_EQ(Reports().size(), 1u);
            EXPECT_EQ(Reports()[0], c.report);
            // A refused grid still comes back as a grid reference, with -1 as its index.
            EXPECT_EQ(IndexOf(g), -1);
        } else {
            EXPECT_TRUE(Reports().empty());
            ASSERT_TRUE(DsGridPool.Exists(IndexOf(g)));
            EXPECT_EQ(CallReal("ds_grid_width", {g}), c.w);
        }
    }
}

TEST_F(DsBuiltinsTest, GridReadsAndWritesOutsideWarn)
{
    RValue g = Call("ds_grid_create", {RValue::Real(2), RValue::Real(2)});
    // A read outside gives undefined and a console warning, but no error report.
    RValue r = Call("ds_grid_get", {g, RValue::Real(-1), RValue::Real(0)});
    EXPECT_EQ(r.kind, uint32_t(VALUE_UNDEFINED));
    EXPECT_NE(Console().find("Grid 0, index out of bounds reading [-1,0] - size is [2,2]\n"), std::string::npos);

    Call("ds_grid_set", {g, RValue::Real(1), RValue::Real(1), Str("x")});
    // Reads the cell straight from the pool, so the write is checked without relying on
    // ds_grid_get.
    EXPECT_STREQ(Value_StringText(DsGridPool.slots[0]->Cell(1, 1)), "x");
    // The post form returns what the cell held before the write, while the pre form below returns
    // the value just written.
    RValue post = Call("ds_grid_set_post", {g, RValue::Real(1), RValue::Real(1), RValue::Real(7)});
    EXPECT_STREQ(Value_StringText(&post), "x");
    RValue pre = Call("ds_grid_set_pre", {g, RValue::Real(0), RValue::Real(1), RValue::Real(8)});
    EXPECT_EQ(pre.real, 8);

    // set_pre keeps its checks in release mode.
    Call("qfl_release_mode", {RValue::Real(1)});
    Console().clear();
    // Column 2 is the first one outside a grid two wide.
    Call("ds_grid_set_pre", {g, RValue::Real(2), RValue::Real(0), RValue::Real(1)});
    EXPECT_NE(Console().find("Grid 0, index out of bounds writing [2,0] - size is [2,2]\n"), std::string::npos);
    EXPECT_TRUE(Reports().empty());
}

TEST_F(DsBuiltinsTest, ListMarksAndSets)
{
    RValue l = Call("ds_list_create", {});
    Call("ds_list_add", {l, RValue::Real(4), Str("b"), RValue::Real(6)});
    // An index past the end marks nothing and gives -1 instead of a report.
    EXPECT_EQ(CallReal("ds_list_mark_as_map", {l, RValue::Real(99)}), -1);
    RValue copy = Call("ds_list_mark_as_map", {l, RValue::Real(0)});
    // The raw kind field is compared here, not Kind(), so that a mark left on the copy would show
    // up.
    EXPECT_EQ(copy.kind, uint32_t(VALUE_REAL)) << "the copy carries no mark";
    EXPECT_EQ(copy.real, 4);
    RValue isMap = Call("ds_list_is_map", {l, RValue::Real(0)});
    EXPECT_EQ(isMap.kind, uint32_t(VALUE_BOOL));
    EXPECT_EQ(isMap.real, 1);
    EXPECT_EQ(Call("ds_list_is_list", {l, RValue::Real(0)}).real, 0);
    // Outside the list the answer is undefined and not false, so a caller can tell a missing item
    // from an unmarked one.
    EXPECT_EQ(Call("ds_list_is_map", {l, RValue::Real(5)}).kind, uint32_t(VALUE_UNDEFINED));
    RValue found = Call("ds_list_find_value", {l, RValue::Real(0)});
    EXPECT_EQ(found.kind, uint32_t(VALUE_REAL));

    // A negative index warns and changes nothing, while one past the end makes the list grow.
    Call("ds_list_set", {l, RValue::Real(-2), RValue::Real(1)});
    EXPECT_NE(Console().find("LIST 0 index is negative (-2)\n"), std::string::npos);
    EXPECT_EQ(CallReal("ds_list_size", {l}), 3);
    RValue old = Call("ds_list_set_post", {l, RValue::Real(1), RValue::Real(9)});
    EXPECT_STREQ(Value_StringText(&old), "b");
    // Writing index 4 of a three-item list creates index 3 as well, which gives the size of 5
    // checked next.
    EXPECT_EQ(Call("ds_list_set_pre", {l, RValue::Real(4), Str("z")}).Kind(), uint32_t(VALUE_STRING));
    EXPECT_EQ(CallReal("ds_list_size", {l}), 5);
}

TEST_F(DsBuiltinsTest, MapAddReplaceAndNesting)
{
    RValue m = Call("ds_map_create", {});
    // Adding never overwrites: it returns 1 for a new key and 0 for one already there. Replacing
    // always stores, and returns 1 only if the key existed, so the 0 for "b" still leaves a second
    // entry with the value 3.
    EXPECT_EQ(CallReal("ds_map_add", {m, Str("a"), RValue::Real(1)}), 1);
    EXPECT_EQ(CallReal("ds_map_add", {m, Str("a"), RValue::Real(1)}), 0);
    EXPECT_EQ(CallReal("ds_map_replace", {m, Str("a"), RValue::Real(2)}), 1);
    EXPECT_EQ(CallReal("ds_map_replace", {m, Str("b"), RValue::Real(3)}), 0);
    EXPECT_EQ(CallReal("ds_map_size", {m}), 2);
    EXPECT_EQ(CallReal("ds_map_find_value", {m, Str("b")}), 3);

    // The plain 0 is the index of this very map, and replacing refuses to nest a map in itself.
    // Adding, further down, does not refuse it.
    RValue same = Call("ds_map_replace_map", {m, Str("self"), RValue::Real(0)});
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_EQ(Reports()[0], "Unable to use same map for replace");
    EXPECT_EQ(same.real, 0);
    ClearReports();
    Call("ds_map_replace_map", {m, Str("x"), RValue::Real(5)});
    Call("ds_map_replace_list", {m, Str("x"), RValue::Real(5)});
    ASSERT_EQ(Reports().size(), 2u);
    EXPECT_EQ(Reports()[0], "Invalid map index for value");
    EXPECT_EQ(Reports()[1], "Invalid list index for value");
    ClearReports();
    EXPECT_EQ(CallReal("ds_map_add_map", {m, Str("me"), m}), 1) << "adding a map to itself is accepted";
    EXPECT_TRUE(Reports().empty());
    EXPECT_EQ(Call("ds_map_is_map", {m, Str("me")}).real, 1);
    RValue l = Call("ds_list_create", {});
    EXPECT_EQ(CallReal("ds_map_add_list", {m, Str("l"), l}), 1);
    EXPECT_EQ(Call("ds_map_is_list", {m, Str("l")}).real, 1);
    // The mark that makes ds_map_is_list answer 1 is removed from the value handed out, so its raw
    // kind is a plain reference.
    RValue unmarked = Call("ds_map_find_value", {m, Str("l")});
    EXPECT_EQ(unmarked.kind, uint32_t(VALUE_REF));

    // The usual result is the old value, as the second call shows. With no old value the new one
    // is returned, so the result alone does not tell whether the key existed.
    RValue post = Call("ds_map_set_post", {m, Str("n"), RValue::Real(4)});
    EXPECT_EQ(post.real, 4) << "an absent key gives the new value";
    post = Call("ds_map_set_post", {m, Str("n"), RValue::Real(5)});
    EXPECT_EQ(post.real, 4);
    EXPECT_EQ(Call("ds_map_find_value", {m, Str("none")}).kind, uint32_t(VALUE_UNDEFINED));
}

TEST_F(DsBuiltinsTest, KeysAndValuesToArray)
{
    RValue m = Call("ds_map_create", {});
    // An empty map gives an empty array, not undefined.
    RValue empty = Call("ds_map_keys_to_array", {m});
    ASSERT_EQ(empty.Kind(), uint32_t(VALUE_ARRAY));
    EXPECT_EQ(empty.arr->length, 0);

    Call("ds_map_add", {m, Str("k1"), RValue::Real(1)});
    Call("ds_map_add", {m, Str("k2"), RValue::Real(2)});
    std::vector<std::string> order;
    // The map's own walk supplies the expected order, so the test does not depend on how keys are
    // spread over the table.
    DsMapPool.slots[0]->ForEach([&](MapEntry* e) { order.emplace_back(Value_StringText(&e->key)); });
    // With an array as second argument the result keeps its items in front and puts the keys after
    // them: 2 + 2 = 4 items.
    RValue keys = Call("ds_map_keys_to_array", {m, A({RValue::Real(10), RValue::Real(20)})});
    ASSERT_EQ(keys.Kind(), uint32_t(VALUE_ARRAY));
    ASSERT_EQ(keys.arr->length, 4);
    EXPECT_EQ(keys.arr->items[0].real, 10);
    EXPECT_EQ(keys.arr->items[1].real, 20);
    EXPECT_EQ(Value_StringText(&keys.arr->items[2]), order[0]);
    EXPECT_EQ(Value_StringText(&keys.arr->items[3]), order[1]);
    RValue values = Call("ds_map_values_to_array", {m});
    ASSERT_EQ(values.arr->length, 2);
    // Keys and values must come out in the same order, so that item i of one array belongs to item
    // i of the other.
    EXPECT_EQ(values.arr->items[0].real, order[0] == "k1" ? 1 : 2);

    RValue bad = Call("ds_map_keys_to_array", {m, RValue::Real(5)});
    ASSERT_EQ(Reports().size(), 1u);
    // The message ends in a line feed, unlike the other reports in this test class.
    EXPECT_EQ(Reports()[0], "expected array got number\n");
    EXPECT_EQ(bad.kind, uint32_t(VALUE_UNDEFINED));
}

TEST_F(DsBuiltinsTest, StacksQueuesPrioritiesAndPrecision)
{
    RValue s = Call("ds_stack_create", {});
    // Pushing with no values is accepted and leaves the stack as it was.
    Call("ds_stack_push", {s});
    EXPECT_EQ(CallReal("ds_stack_size", {s}), 0);
    // Several values are pushed from left to right, so the last one ends on top.
    Call("ds_stack_push", {s, RValue::Real(1), Str("two")});
    RValue top = Call("ds_stack_top", {s});
    EXPECT_STREQ(Value_StringText(&top), "two");
    RValue popped = Call("ds_stack_pop", {s});
    EXPECT_STREQ(Value_StringText(&popped), "two");
    Call("ds_stack_pop", {s});
    // The two pops before this emptied the stack. An empty stack gives undefined, whereas an empty
    // priority queue below gives the real 0.
    EXPECT_EQ(Call("ds_stack_pop", {s}).kind, uint32_t(VALUE_UNDEFINED));

    RValue q = Call("ds_queue_create", {});
    Call("ds_queue_enqueue", {q, RValue::Real(1), RValue::Real(2), RValue::Real(3)});
    EXPECT_EQ(CallReal("ds_queue_dequeue", {q}), 1);
    EXPECT_EQ(CallReal("ds_queue_tail", {q}), 3);
    RValue text = Call("ds_queue_write", {q});
    RValue q2 = Call("ds_queue_create", {});
    Call("ds_queue_read", {q2, text});
    // The 1 was taken out before the queue was written, so two of the three items arrive.
    EXPECT_EQ(CallReal("ds_queue_size", {q2}), 2);

    RValue p = Call("ds_priority_create", {});
    EXPECT_EQ(CallReal("ds_priority_delete_min", {p}), 0) << "empty gives the real 0";
    Call("ds_priority_add", {p, Str("lo"), RValue::Real(1)});
    Call("ds_priority_add", {p, Str("hi"), RValue::Real(9)});
    RValue max = Call("ds_priority_delete_max", {p});
    EXPECT_STREQ(Value_StringText(&max), "hi");

    Call("ds_set_precision", {RValue::Real(-0.5)});
    // A negative precision is stored as its absolute value.
    EXPECT_EQ(g_DsPrecision, 0.5);
    // The precision is a global that the fixture does not set itself, so the coarse 0.5 is
    // replaced here before later tests compare keys or values.
    Call("ds_set_precision", {RValue::Real(0.00000001)});
}

// ---- Release mode and the direct accessors ----

TEST_F(DsBuiltinsTest, ReleaseModeSwapsTheGridAccessorsBothWays)
{
    RValue g = Call("ds_grid_create", {RValue::Real(2), RValue::Real(2)});
    Platform_SetWallpaper(true);  // a live wallpaper keeps its mode
    // This request is ignored because the wallpaper flag is set, which the check after the flag is
    // cleared confirms.
    Call("qfl_release_mode", {RValue::Real(1)});
    Platform_SetWallpaper(false);
    EXPECT_FALSE(Code_FunctionGetReleaseMode());
    // The argument switches at one half: 0.5 turns release mode on, and 0.4 further down turns it
    // off.
    Call("qfl_release_mode", {RValue::Real(0.5)});
    EXPECT_TRUE(Code_FunctionGetReleaseMode());
    // The switch replaces the routine pointers in the function table itself, so later calls by
    // name reach the other version. Only get and set are exchanged.
    EXPECT_EQ(RoutineOf("ds_grid_get"), &DsGrid_GetUnchecked);
    EXPECT_EQ(RoutineOf("ds_grid_set"), &DsGrid_SetUnchecked);
    EXPECT_EQ(RoutineOf("ds_grid_set_pre"), &F_ds_grid_set_pre);
    Console().clear();
    Call("ds_grid_set", {g, RValue::Real(1), RValue::Real(0), RValue::Real(5)});
    // Column 9 lies far outside the grid. In this mode such calls print no warning, and a read
    // outside still gives undefined.
    Call("ds_grid_set", {g, RValue::Real(9), RValue::Real(0), RValue::Real(5)});
    EXPECT_EQ(CallReal("ds_grid_get", {g, RValue::Real(1), RValue::Real(0)}), 5);
    EXPECT_EQ(Call("ds_grid_get", {g, RValue::Real(-1), RValue::Real(0)}).kind, uint32_t(VALUE_UNDEFINED));
    EXPECT_TRUE(Console().empty()) << Console();

    Call("qfl_release_mode", {RValue::Real(0.4)});
    EXPECT_FALSE(Code_FunctionGetReleaseMode());
    EXPECT_EQ(RoutineOf("ds_grid_get"), &F_ds_grid_get);
    EXPECT_EQ(RoutineOf("ds_grid_set"), &F_ds_grid_set);
}

// These are the C++ entry points beside the script built-ins. The test puts bad indices through
// them first with the checks on and then with them off: the results agree, and only the messages
// disappear.
TEST_F(DsBuiltinsTest, DirectAccessorsFollowTheChecksFlag)
{
    RValue g = DsGrid_Create(3, 2);
    const int32_t index = IndexOf(g);
    ASSERT_GE(index, 0);
    const RValue seven = RValue::Real(7);
    DsGrid_SetCell(index, 2, 1, &seven);
    RValue out;
    DsGrid_GetCell(&out, index, 2, 1);
    EXPECT_EQ(out.real, 7);

    // Columns run from 0 to 2, so 3 is the first one outside. The earlier 7 in out must be
    // overwritten, not left in place.
    DsGrid_GetCell(&out, index, 3, 0);
    EXPECT_EQ(out.kind, uint32_t(VALUE_UNDEFINED));
    DsGrid_SetCell(index, 0, -1, &seven);
    EXPECT_NE(Console().find("Grid 0, index out of bounds reading [3,0] - size is [3,2]\n"), std::string::npos);
    EXPECT_NE(Console().find("Grid 0, index out of bounds writing [0,-1] - size is [3,2]\n"), std::string::npos);
    // Preloading a real makes the next check meaningful, since out already holds undefined from
    // the read before.
    out = RValue::Real(1);
    DsGrid_GetCell(&out, 5, 0, 0);
    EXPECT_EQ(out.kind, uint32_t(VALUE_UNDEFINED));
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_EQ(Reports()[0], "Data structure with index does not exist.");

    // Selects the direct accessors alone, without touching release mode.
    DsGrid_SelectAccessors(true);
    ClearReports();
    Console().clear();
    out = RValue::Real(1);
    DsGrid_GetCell(&out, index, -1, 0);
    EXPECT_EQ(out.kind, uint32_t(VALUE_UNDEFINED));
    DsGrid_SetCell(index, 3, 0, &seven);
    // A missing grid is silent now, although the same call reported an error above.
    DsGrid_GetCell(&out, 5, 0, 0);
    EXPECT_TRUE(Console().empty());
    EXPECT_TRUE(Reports().empty());

    RValue refused = DsGrid_Create(-1, 1);
    EXPECT_EQ(IndexOf(refused), -1);
}

TEST_F(DsBuiltinsTest, ServicesForOtherSubsystems)
{
    // An index without a list gives null and an error report, not just null.
    EXPECT_EQ(GetDsList(0), nullptr);
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_EQ(Reports()[0], "Data structure with index does not exist.");
    RValue l = Call("ds_list_create", {});
    // The pointer is the pool's own object and not a copy, so it goes stale when the list is
    // destroyed.
    EXPECT_EQ(GetDsList(0), DsListPool.slots[0]);

    RValue m = Call("ds_map_create", {});
    // The result tells whether the key was new, as with the ds_map_add built-in. The repeated "s"
    // fails, which leaves the three entries counted below.
    EXPECT_TRUE(DsMap_AddString(0, "s", "text"));
    EXPECT_FALSE(DsMap_AddString(0, "s", "again"));
    EXPECT_TRUE(DsMap_AddReal(0, "r", 2.5));
    // 2^40 does not fit in 32 bits, so the wide integer path is really used.
    EXPECT_TRUE(DsMap_AddInt64(0, "i", int64_t(1) << 40));
    EXPECT_FALSE(DsMap_AddReal(9, "r", 1)) << "no map there: passed over";
    EXPECT_EQ(CallReal("ds_map_size", {m}), 3);

    Call("ds_grid_create", {RValue::Real(1), RValue::Real(1)});
    int32_t count = 0;
    CDS_Grid** grids = DsGrid_GetPool(&count);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(grids[0], DsGridPool.slots[0]);

    // The built-in hands both indices to the motion grids.
    grids[0]->Cell(0, 0)->FromReal(5);
    const int32_t mp = MPGrid_Create(0, 0, 1, 1, 8, 8);
    Call("ds_grid_to_mp_grid", {RValue::Real(0), RValue::Real(mp)});
    // The cell value 5 is not copied: the motion grid holds -1 there after the call.
    EXPECT_EQ(*MPGrid_Get(mp)->Cell(0, 0), -1);
    // The fixture frees only the ds containers, so the motion grids are released here.
    MPGrid_FreeAll();
}

// ---- Secure save and load ----

// With QF_SEED_DIR set, seeds for the secure load of the text fuzz target:
// 'S' and what follows the tag, 'B' and the whole bytes.
void SecureSeed(char reader, const std::string& bytes) { FuzzSeed_Write("secure", reader, bytes); }

// A secure save depends on the save directory and on the machine id, so each test gets a temporary
// directory holding both. The id is read from a file the test can rewrite, which lets one test act
// as two machines.
class DsSecureTest : public DsBuiltinsTest {
protected:
    void SetUp() override
    {
        DsBuiltinsTest::SetUp();
        m_root = fs::temp_directory_path() /
                 ("qf-dssecure-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
                  "-" + std::to_string(std::random_device{}()));
        fs::create_directories(m_root / "save");
        LoadSave_SetSaveDirectory((m_root / "save").string().c_str());
        SetMachineId("0123456789abcdef0123456789abcdef");
    }
    void TearDown() override
    {
        // Both paths into the temporary directory are reset before it is removed, so no later test
        // is left pointing at a deleted file.
        Shim_SetMachineIdPath(nullptr);
        LoadSave_SetSaveDirectory(nullptr);
        fs::remove_all(m_root);
        DsBuiltinsTest::TearDown();
    }
    void SetMachineId(const std::string& id)
    {
        // The temporary stream closes at the end of this statement, so the id is on disk before
        // its path is handed over.
        std::ofstream((m_root / "machine-id").string()) << id << "\n";
        Shim_SetMachineIdPath((m_root / "machine-id").string().c_str());
    }
    std::string ReadSaved(const char* name)
    {
        std::ifstream f((m_root / "save" / name).string(), std::ios::binary);
        // The buffer iterator keeps white space and line ends, which formatted reading would skip.
        // A file that cannot be opened gives an empty string.
        return std::string(std::istreambuf_iterator<char>(f), {});
    }
    void WriteSaved(const char* name, const std::string& bytes)
    {
        std::ofstream((m_root / "save" / name).string(), std::ios::binary) << bytes;
    }
    // Holds one text and one number, so a round trip covers both kinds of value. ExpectSample must
    // be changed together with it.
    RValue SampleMap()
    {
        RValue m = Call("ds_map_create", {});
        Call("ds_map_add", {m, Str("name"), Str("Quill")});
        Call("ds_map_add", {m, Str("score"), RValue::Real(1234)});
        return m;
    }
    void ExpectSample(const RValue& loaded)
    {
        // Stops before a failed load's -1 reaches the map built-ins, where it would add reports of
        // its own.
        ASSERT_GE(IndexOf(loaded), 0);
        EXPECT_EQ(CallReal("ds_map_size", {loaded}), 2);
        RValue name = Call("ds_map_find_value", {loaded, Str("name")});
        EXPECT_STREQ(Value_StringText(&name), "Quill");
        EXPECT_EQ(CallReal("ds_map_find_value", {loaded, Str("score")}), 1234);
    }
    fs::path m_root;
};

TEST_F(DsSecureTest, MachineTagIsEightyHexDigitsBoundToTheId)
{
    char* tag = DsMap_MachineTag();
    ASSERT_NE(tag, nullptr);
    const std::string first(tag);
    // The tag belongs to the caller, who frees it through the memory manager. The same holds for
    // the machine GUID below.
    MemoryManager_Free(tag);
    ASSERT_EQ(first.size(), 80u);
    EXPECT_EQ(first.find_first_not_of("0123456789abcdef"), std::string::npos);
    tag = DsMap_MachineTag();
    EXPECT_EQ(first, tag) << "rebuilt the same on every call";
    MemoryManager_Free(tag);

    char* guid = OS_GetMachineGuid();
    // The 32 digits of the id are regrouped as 8-4-4-4-12 with dashes.
    EXPECT_STREQ(guid, "01234567-89ab-cdef-0123-456789abcdef");
    MemoryManager_Free(guid);
    // The id need not be hexadecimal: any other content still gives a tag, only a different one.
    SetMachineId("another machine");
    tag = DsMap_MachineTag();
    EXPECT_NE(first, tag);
    MemoryManager_Free(tag);
    Shim_SetMachineIdPath((m_root / "missing").string().c_str());
    guid = OS_GetMachineGuid();
    // A missing id file gives this fixed text instead of null, so the result can still be freed in
    // the same way.
    EXPECT_STREQ(guid, "NOT SUPPORTED");
    MemoryManager_Free(guid);
}

TEST_F(DsSecureTest, FileRoundTripAndItsLayout)
{
    RValue m = SampleMap();
    // Here 0 means success, unlike ds_map_add, where 1 does.
    EXPECT_EQ(CallReal("ds_map_secure_save", {m, Str("secure.dat")}), 0);
    const std::string bytes = ReadSaved("secure.dat");
    ASSERT_GT(bytes.size(), 80u);
    char* tag = DsMap_MachineTag();
    // The tag stands in the file as plain text in front of the encoded map.
    EXPECT_EQ(bytes.substr(0, 80), tag);
    MemoryManager_Free(tag);
    // Nothing but base64 follows the tag: 80 + n bytes.
    const std::string b64 = bytes.substr(80);
    EXPECT_EQ(b64.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
              std::string::npos);
    // Base64 is written in groups of four characters, padded with = at the end.
    EXPECT_EQ(b64.size() % 4, 0u);
    ExpectSample(Call("ds_map_secure_load", {Str("secure.dat")}));
    EXPECT_TRUE(Reports().empty());
}

TEST_F(DsSecureTest, AlteredCutOrForeignFilesGiveNoMap)
{
    RValue m = SampleMap();
    Call("ds_map_secure_save", {m, Str("secure.dat")});
    const std::string good = ReadSaved("secure.dat");
    SecureSeed('S', good.substr(80));
    SecureSeed('B', good);
    SecureSeed('B', good.substr(0, 79));
    struct Case {
        const char* what;
        std::string bytes;
    };
    // Swaps in another hexadecimal digit, so the file is refused because the tag differs and not
    // because of a strange character.
    auto flipped = [&](size_t at) {
        std::string b = good;
        b[at] = b[at] == '0' ? '1' : '0';
        return b;
    };
    // The changed bytes are the first, a middle and the last of the 80, so a comparison that stops
    // early would let one through. 79 bytes is one short of a whole tag.
    const Case cases[] = {
        {"first byte", flipped(0)},  {"byte 40", flipped(40)},        {"byte 79", flipped(79)},
        {"cut to 79", good.substr(0, 79)}, {"cut to 10", good.substr(0, 10)}, {"empty", ""},
    };
    for (const Case& c : cases) {
        WriteSaved("bad.dat", c.bytes);
        RValue r = Call("ds_map_secure_load", {Str("bad.dat")});
        // A failed load gives a map reference with index -1, in the same form as a good one.
        EXPECT_EQ(r.kind, uint32_t(VALUE_REF)) << c.what;
        EXPECT_EQ(IndexOf(r), -1) << c.what;
    }
    EXPECT_EQ(IndexOf(Call("ds_map_secure_load", {Str("missing.dat")})), -1);
    SetMachineId("fedcba9876543210fedcba9876543210");
    // The file itself is intact; only the machine id changed since it was saved.
    EXPECT_EQ(IndexOf(Call("ds_map_secure_load", {Str("secure.dat")})), -1);
    EXPECT_TRUE(Reports().empty());
}

TEST_F(DsSecureTest, BufferRoundTripAndShortBuffers)
{
    RValue m = SampleMap();
    // 16 bytes cannot even hold the tag, so the save relies on the buffer growing.
    const int32_t b = Buffer_Create(16, BUFFER_GROW, 1);
    ASSERT_GE(b, 0);
    EXPECT_EQ(CallReal("ds_map_secure_save_buffer", {m, RValue::Real(b)}), 0);
    IBuffer* buffer = Buffer_Get(b);
    // Loading reads from the current position, so the buffer is rewound after the save.
    buffer->Seek(0, 0);
    // The buffer is passed as a tagged reference here and as a plain index in the save, and both
    // are accepted.
    ExpectSample(Call("ds_map_secure_load_buffer", {RValue::Ref(BUFFER_REF_TAG, b)}));

    // Fewer than 80 bytes: only what was read is compared, and it is no tag.
    const int32_t small = Buffer_Create(40, BUFFER_GROW, 1);
    char* tag = DsMap_MachineTag();
    // These 40 bytes are the true first half of the tag, which shows that a matching start is not
    // enough.
    Buffer_Get(small)->WriteBytes(tag, 1, 40);
    MemoryManager_Free(tag);
    Buffer_Get(small)->Seek(0, 0);
    EXPECT_EQ(IndexOf(Call("ds_map_secure_load_buffer", {RValue::Real(small)})), -1);
    EXPECT_EQ(IndexOf(Call("ds_map_secure_load_buffer", {RValue::Real(99)})), -1);
    EXPECT_TRUE(Reports().empty()) << "an unknown buffer is no error for the load";
    // Saving to an unknown buffer fails with -1 and one report, while loading from it above stayed
    // silent.
    EXPECT_EQ(CallReal("ds_map_secure_save_buffer", {m, RValue::Real(99)}), -1);
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_EQ(Reports()[0], "Illegal Buffer Index 99");
    // Buffers are outside the ds pools that the fixture empties, so they are freed by hand.
    Buffer_Free(b);
    Buffer_Free(small);
}

}  // namespace
