// The array built-ins through the function table: creation and editing,
// ranges and callbacks, sorting and sets, and the guard points where a
// callback or comparator changes the array under the walk.
#include "Function_TestSupport.h"

#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_ContextStack.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_Settings.h"
#include "Files/Function/Function_Array.h"
#include "Files/Function/Function_Math.h"

#include <cstdio>
#include <random>
#include <stdexcept>

namespace {

RValue R(double d) { return RValue::Real(d); }
RValue Fn(BuiltinRoutine routine)
{
    RValue f;
    f.FromObject(Function_CreateNative(routine, -1, false));
    return f;
}
// Calls a built-in by name with null for both instance arguments. The vector is taken by value,
// yet edits to an array argument reach the caller, because copies of an array value refer to the
// same record. Being a free function, it also serves callbacks such as NestedSort.
RValue CallBuiltin(const char* name, std::vector<RValue> args)
{
    std::vector<RValue*> pointers;
    // The pointers lead into args, which must keep its size from here until the call returns.
    for (RValue& a : args)
        pointers.push_back(&a);
    RValue result;
    Function_CallByIndex(nullptr, nullptr, result, static_cast<int>(args.size()), Code_FunctionFindBuiltin(name),
                         pointers.data());
    return result;
}

class ArrayBuiltins : public BuiltinTest {
protected:
    void SetUp() override
    {
        BuiltinTest::SetUp();
        Code_SetErrorOnWarning(true);  // warnings arrive as reports
        // EpsilonInEquals and SearchesAndCallbacks set a coarser epsilon, so each test starts from
        // this one and TearDown puts it back.
        Code_SetMathEpsilon(0.00001);
    }
    void TearDown() override
    {
        // Both settings outlive the fixture object; without this reset they would carry over into
        // later tests of the process.
        Code_SetErrorOnWarning(false);
        Code_SetMathEpsilon(0.00001);
        BuiltinTest::TearDown();
    }
};

// Compact text of a value: numbers %g, strings 'x', arrays [a,b].
std::string Show(const RValue& v)
{
    char buffer[64];
    switch (v.kind & KIND_MASK) {
    case VALUE_REAL: std::snprintf(buffer, sizeof buffer, "%g", v.real); return buffer;
    case VALUE_BOOL: return v.real != 0 ? "true" : "false";
    case VALUE_STRING: return std::string("'") + Value_StringText(&v) + "'";
    case VALUE_UNDEFINED: return "undefined";
    case VALUE_UNSET: return "unset";
    case VALUE_ARRAY: {
        std::string s = "[";
        // Nested arrays are shown by recursion, so [1,[2,3]] prints in full; the value must not
        // contain itself, or the recursion would not end. A null record prints as [].
        for (int32_t i = 0; v.arr && i < v.arr->length; ++i)
            s += (i ? "," : "") + Show(v.arr->items[i]);
        return s + "]";
    }
    default: return "kind" + std::to_string(v.kind & KIND_MASK);
    }
}

// Builds one string value for each character: "abc" gives 'a', 'b', 'c', and an empty text gives
// an empty list. Distinct letters make a misplaced element visible in the Show text.
std::vector<RValue> Letters(const char* letters)
{
    std::vector<RValue> v;
    for (const char* p = letters; *p; ++p) {
        const char t[2] = {*p, 0};
        RValue s;
        Value_InitString(&s, t);
        v.push_back(s);
    }
    return v;
}

// ---- Creation, access, editing ----

TEST_F(ArrayBuiltins, CreateInsertDeleteCopyConcatEquals)
{
    RValue inner = A({R(1)});
    RValue undef = RValue::Undefined();
    // One call and what it must leave behind. An empty text switches its check off, so an empty
    // array has to be expected as "[]".
    struct Case {
        const char* name;
        std::vector<RValue> args;
        std::string array;   // argument 0 afterwards, "" not checked
        std::string result;  // "" not checked
        size_t reports;
    };
    // Negative positions count from the end: inserting at -1 into three letters lands at index 2,
    // and -10 stops at 0. Inserting at 5 fills indices 3 and 4 with 0 first. A negative count
    // walks backwards: deleting from 2 with count -2 removes indices 2 and 1, leaving a and d, and
    // copying from 3 with -2 takes d, then c.
    std::vector<Case> cases = {
        {"array_create", {R(3)}, "", "[0,0,0]", 0},
        {"array_create", {R(0), R(5)}, "", "[]", 0},
        {"array_create", {R(-2)}, "", "[]", 0},
        {"array_create", {R(2), inner}, "", "[[1],[1]]", 0},
        {"array_insert", {A(Letters("abc")), R(-1), R(9)}, "['a','b',9,'c']", "", 0},
        {"array_insert", {A(Letters("abc")), R(-10), R(9)}, "[9,'a','b','c']", "", 0},
        {"array_insert", {A(Letters("abc")), R(5), R(9)}, "['a','b','c',0,0,9]", "", 0},
        {"array_insert", {A(Letters("abc")), R(1), R(8), R(9)}, "['a',8,9,'b','c']", "", 0},
        {"array_insert", {A(Letters("abc")), R(1)}, "['a','b','c']", "", 1},
        {"array_delete", {A(Letters("abcd")), R(1), R(2)}, "['a','d']", "", 0},
        {"array_delete", {A(Letters("abcd")), R(2), R(-2)}, "['a','d']", "", 0},
        {"array_delete", {A(Letters("abcd")), R(-1), R(5)}, "['a','b','c']", "", 0},
        {"array_delete", {A({}), R(0), R(1)}, "[]", "", 1},
        {"array_copy", {A({}), R(0), A(Letters("abcd")), R(3), R(-2)}, "['d','c']", "", 0},
        {"array_copy", {A(Letters("xy")), R(-1), A(Letters("ab")), R(0), R(2)}, "['x','a','b']", "", 0},
        {"array_copy", {A({}), R(0)}, "[]", "", 1},
        {"array_concat", {A({R(1)}), A({}), A({R(2), R(3)})}, "", "[1,2,3]", 0},
        {"array_concat", {A({R(1)})}, "", "undefined", 1},
        {"array_concat", {A({R(1)}), R(4)}, "", "[]", 1},
        {"array_equals", {A({R(1), A({R(2), R(3)})}), A({R(1), A({R(2), R(3)})})}, "", "true", 0},
        {"array_equals", {A({R(1)}), A({R(1), R(2)})}, "", "false", 0},
        {"array_pop", {A({})}, "[]", "undefined", 0},
        {"array_shift", {A({})}, "[]", "undefined", 0},
        {"array_shift", {A(Letters("xy"))}, "['y']", "'x'", 0},
        {"array_pop", {A(Letters("xy"))}, "['x']", "'y'", 0},
        {"array_push", {A({R(1)}), R(2), R(3)}, "[1,2,3]", "undefined", 0},
        {"array_resize", {A({R(1), R(2)}), R(-4)}, "[]", "", 0},
        {"array_length", {Str("abc")}, "", "0", 0},
        {"array_length_2d", {A({A({R(1), R(2)})}), R(0)}, "", "2", 0},
        {"array_length_2d", {A({A({R(1), R(2)})}), R(-1)}, "", "0", 0},
        {"array_height_2d", {A({R(1), R(2)}), R(0)}, "", "0", 0},
        {"array_first", {A({})}, "", "undefined", 0},
        {"array_last", {A({R(1), R(2)})}, "", "2", 0},
        {"array_set", {A({R(1), R(2), R(3)}), R(5), R(7)}, "[1,2,3,0,0,7]", "undefined", 0},
        {"array_set", {A({R(1), R(2), R(3)}), R(-1), R(7)}, "[1,2,3]", "", 1},
        {"array_set_post", {A({R(1), R(2), R(3)}), R(3), R(7)}, "[1,2,3]", "", 1},
        {"array_set_post", {A({R(1), R(2), R(3)}), R(1), R(7)}, "[1,7,3]", "2", 0},
        {"array_set_pre", {A({R(1), R(2), R(3)}), R(1), R(7)}, "[1,7,3]", "7", 0},
        {"array_get", {A({R(1), R(2), R(3)}), R(2)}, "", "3", 0},
    };
    (void)undef;
    for (Case& c : cases) {
        ClearReports();
        RValue r = Call(c.name, c.args);
        SCOPED_TRACE(c.name + (" -> " + Show(r)));
        if (!c.array.empty()) {
            EXPECT_EQ(Show(c.args[0]), c.array);
        }
        if (!c.result.empty()) {
            EXPECT_EQ(Show(r), c.result);
        }
        EXPECT_EQ(Reports().size(), c.reports);
    }
    // Elements made by array_create(n, value) share the value.
    RValue shared = Call("array_create", {R(2), inner});
    EXPECT_EQ(shared.arr->items[0].arr, shared.arr->items[1].arr);
}

// Moving the first element to the end in place against deleting it and
// pushing it again: the same elements in the same order after every step of
// a mixed run, reads of the unused entries (a resize up) included.
TEST_F(ArrayBuiltins, MovingTheFirstToTheEndInPlaceMatchesDeleteThenPush)
{
    std::mt19937 random(11);
    RValue moved = CallBuiltin("array_create", {R(0)}), plain = CallBuiltin("array_create", {R(0)});
    // Each new string gets its own number, so no two of them look alike and a swap shows in the
    // text.
    int made = 0;
    // Applies one edit to both arrays with the same arguments. The list is copied before either
    // array is put in front, so each call gets its own target.
    auto both = [&](const char* name, std::vector<RValue> args) {
        std::vector<RValue> other = args;
        args.insert(args.begin(), moved);
        other.insert(other.begin(), plain);
        CallBuiltin(name, args);
        CallBuiltin(name, other);
    };
    auto fresh = [&] {
        RValue s;
        Value_InitString(&s, ("e" + std::to_string(made++)).c_str());
        return s;
    };
    auto moveFirst = [](const RValue& a) {
        const RValue first = CallBuiltin("array_get", {a, R(0)});
        CallBuiltin("array_delete", {a, R(0), R(1)});
        CallBuiltin("array_push", {a, first});
    };
    for (int i = 0; i < 40; ++i)
        both("array_push", {fresh()});
    int inPlace = 0;
    for (int step = 0; step < 4000; ++step) {
        // Values 0 to 17 of 24 ask for a move, about 3000 of the 4000 steps. The others change the
        // length by +1, +1, -1, -1, +3 and -2, so the array gains about one element in 24 steps
        // and drifts slowly upwards instead of running dry.
        const int op = int(random() % 24), length = moved.arr->length;
        const RValue at = R(length ? double(random() % uint32_t(length)) : 0);
        // On an empty array a move or a delete fails its length test and falls through to the last
        // branch, a resize to 0.
        if (op < 18 && length > 0) {
            // A false return means the move was not done in place, so it is made by delete and
            // push, and both arrays still end the step alike.
            if (ValueArray_MoveFirstToEnd(moved.arr))
                ++inPlace;
            else
                moveFirst(moved);
            moveFirst(plain);
        } else if (op == 18) {
            both("array_push", {fresh()});
        } else if (op == 19) {
            both("array_insert", {at, fresh()});
        } else if (op == 20 && length > 0) {
            both("array_delete", {at, R(1)});
        } else if (op == 21) {
            both("array_pop", {});
        } else if (op == 22) {
            both("array_resize", {R(length + 3)});
        } else {
            both("array_resize", {R(length > 2 ? length - 2 : 0)});
        }
        // Stops at the first difference, because later steps use the length of moved for both
        // arrays.
        ASSERT_EQ(Show(moved), Show(plain)) << "step " << step << " op " << op;
    }
    // Most moves were made in place; a copy reads the same.
    EXPECT_GT(inPlace, 500);
    RValue copy = CallBuiltin("array_create", {R(0)});
    CallBuiltin("array_copy", {copy, R(0), moved, R(0), R(moved.arr->length)});
    EXPECT_EQ(Show(copy), Show(plain));
    EXPECT_TRUE(Reports().empty());
}

TEST_F(ArrayBuiltins, ErrorTextsOfElementAccess)
{
    RValue three = A({R(1), R(2), R(3)});
    Call("array_get", {three, R(-1)});
    Call("@@array_get@@", {R(4), R(0)});
    Call("array_set", {three, R(1)});
    Call("array_set", {R(1), R(1), R(1)});
    RValue rows = A({A({R(1), R(2), R(3)})});
    RValue r = Call("array_set_2D_post", {rows, R(0), R(3), R(9)});
    Call("@@array_get_2D@@", {rows, R(0)});
    Call("@@array_get_2D@@", {A({R(5)}), R(0), R(0)});
    Call("array_set_2D", {rows, R(0)});
    // Each of the eight calls gives one report, and the comparison also fixes their order. The
    // texts do not always echo the call: index -1 shows up as 2147483647, and array_set_2D is
    // reported as array_set_2d.
    EXPECT_EQ(Reports(), (std::vector<std::string>{
                             "array_get :: Index [2147483647] out of range [3]",
                             "array_get :: argument 0 is not an array 0(00000000)",
                             "array_set :: takes 3 arguments",
                             "array_set :: argument 0 is not an array",
                             "array_set_2d_post :: variable Index [3] out of range [3]",
                             "array_get_2D :: takes 3 arguments",
                             "array_get_2D :: first referenced entry is not an array",
                             "array_set_2d :: takes 4 arguments",
                         }));
    // The 2D post-assignment stored before it raised.
    EXPECT_EQ(Show(rows), "[[1,2,3,9]]");
    EXPECT_EQ(Show(r), "0");
    // A 2D write grows the outer array and makes the missing row.
    ClearReports();
    Call("array_set_2D", {rows, R(2), R(1), R(5)});
    // Row 1, which the write jumped over, is filled with the number 0 and not with an empty array.
    EXPECT_EQ(Show(rows), "[[1,2,3,9],0,[0,5]]");
    EXPECT_EQ(Show(Call("@@array_get_2D@@", {rows, R(2), R(1)})), "5");
    EXPECT_TRUE(Reports().empty());
}

// 1.0004 and 1 differ by 0.0004, inside the 0.001 set here but far outside the fixture's 0.00001,
// so the answer is true only if the comparison uses the current setting.
TEST_F(ArrayBuiltins, EpsilonInEquals)
{
    Code_SetMathEpsilon(0.001);
    EXPECT_EQ(Show(Call("array_equals", {A({R(1.0004)}), A({R(1)})})), "true");
}

// Copy within one record: memmove semantics in both directions of overlap.
TEST_F(ArrayBuiltins, CopyWithinOneArray)
{
    RValue a = A({R(0), R(1), R(2), R(3), R(4), R(5)});
    Call("array_copy", {a, R(0), a, R(2), R(4)});  // destination below the source
    EXPECT_EQ(Show(a), "[2,3,4,5,4,5]");
    RValue b = A({R(0), R(1), R(2), R(3), R(4), R(5)});
    // A plain ascending copy would read entries it had already overwritten and give [0,1,0,1,0,1].
    Call("array_copy", {b, R(2), b, R(0), R(4)});  // destination above the source
    EXPECT_EQ(Show(b), "[0,1,0,1,2,3]");
    RValue c = A({R(0), R(1), R(2), R(3)});
    // The source runs 3, 2, 1, 0 while the target runs 0 to 3. Reading each entry only when its
    // turn came would give [3,2,2,3].
    Call("array_copy", {c, R(0), c, R(3), R(-4)});  // backward run onto itself
    EXPECT_EQ(Show(c), "[3,2,1,0]");
}

TEST_F(ArrayBuiltins, OwnerTokenComesBack)
{
    Code_SetCurrentArrayOwner(77);
    RValue a = A({R(1)});
    // The array's own token differs from the current one, so a call that switched the current
    // token and failed to switch it back would show in the check for 77.
    a.arr->owner = 5;
    Call("array_push", {a, R(2)});
    Call("array_insert", {a, R(0), R(0)});
    EXPECT_EQ(CurrentArrayOwner, 77u);
    EXPECT_EQ(Show(a), "[0,1,2]");
    Code_SetCurrentArrayOwner(0);
}

// ---- Ranges and callbacks ----

std::vector<std::string> g_seen;
// Logs each visit as value@index, for instance 'b'@1, and leaves the index out when the caller
// passes the value alone.
void Record(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    g_seen.push_back(Show(args[0]) + "@" + (argc > 1 ? Show(args[1]) : ""));
    result.FromBool(true);
}
void IsEven(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    result.FromBool(static_cast<int>(args[0].real) % 2 == 0);
}
void Add(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    result.FromReal(args[0].AsReal() + args[1].AsReal());
}
void Twice(RValue& result, CInstance*, CInstance*, int, RValue* args) { result.FromReal(args[0].AsReal() * 2); }

TEST_F(ArrayBuiltins, RangesVisitTheRightElements)
{
    RValue f = Fn(Record);
    RValue five = A(Letters("abcde"));
    struct Case {
        std::vector<RValue> range;
        std::string visited;
        size_t reports;
    };
    // With five elements, start -1 is index 4, and a count of -2 from there visits 4, then 3.
    // Start 3 with count -10 stops after index 0. A start of 4.9 is cut to 4. Starts 5 and -6 lie
    // outside, so they give a report and no visit, while a count of 0 visits nothing and reports
    // nothing.
    const std::vector<Case> cases = {
        {{R(1), R(2)}, "'b'@1 'c'@2 ", 0},     {{R(-1)}, "'e'@4 ", 0},
        {{R(-1), R(-2)}, "'e'@4 'd'@3 ", 0},   {{R(3), R(-10)}, "'d'@3 'c'@2 'b'@1 'a'@0 ", 0},
        {{R(4.9)}, "'e'@4 ", 0},               {{R(5)}, "", 1},
        {{R(-6)}, "", 1},                      {{R(0), R(0)}, "", 0},
    };
    for (const Case& c : cases) {
        g_seen.clear();
        ClearReports();
        std::vector<RValue> args = {five, f};
        args.insert(args.end(), c.range.begin(), c.range.end());
        Call("array_foreach", args);
        std::string s;
        for (auto& v : g_seen)
            s += v + " ";
        EXPECT_EQ(s, c.visited) << Show(c.range[0]);
        EXPECT_EQ(Reports().size(), c.reports);
        if (c.reports) {
            EXPECT_EQ(Reports()[0], "array_for_each :: index is not within the array bounds.\n");
        }
    }
}

TEST_F(ArrayBuiltins, SearchesAndCallbacks)
{
    RValue even = Fn(IsEven);
    RValue add = Fn(Add);
    RValue five = Str("5");
    struct Case {
        const char* name;
        std::vector<RValue> args;
        std::string result;
        std::string array;
        size_t reports;
    };
    // The _ext forms of filter, map and reverse work in place and return a count: filtering
    // [1,2,3,4] for even values writes 2 and 4 to the front and leaves the rest, giving [2,4,3,4].
    // For array_contains_ext the flag true asks for every wanted value instead of one. Reducing
    // [1,2,3] from 0 with start -1 and count -2 adds 3, then 2, and gives 5; an empty array with
    // no initial value is reported.
    std::vector<Case> cases = {
        {"array_all", {A({}), even}, "true", "", 0},
        {"array_any", {A({}), even}, "false", "", 0},
        {"array_any", {A({R(1), R(4)}), even}, "true", "", 0},
        {"array_find_index", {A({R(1), R(3), R(4)}), even}, "2", "", 0},
        {"array_contains_ext", {A({R(1), R(1)}), A({R(1), R(2)}), RValue::Bool(true)}, "false", "", 0},
        {"array_contains_ext", {A({R(3), R(1), R(2)}), A({R(1), R(2)}), RValue::Bool(true)}, "true", "", 0},
        {"array_contains_ext", {A({}), A({})}, "true", "", 0},
        {"array_contains_ext", {A({R(3)}), A({R(1), R(3)})}, "true", "", 0},
        {"array_get_index", {A({R(1), R(2), R(3)}), R(2)}, "1", "", 0},
        {"array_get_index", {A({R(1), R(2), R(3)}), R(9)}, "-1", "", 0},
        {"array_contains", {A({five}), R(5)}, "true", "", 0},
        {"array_filter", {A({R(1), R(2), R(3), R(4)}), even}, "[2,4]", "", 0},
        {"array_filter_ext", {A({R(1), R(2), R(3), R(4)}), even}, "2", "[2,4,3,4]", 0},
        {"array_map", {A({R(1), R(2)}), Fn(Twice)}, "[2,4]", "", 0},
        {"array_map", {A({R(1), R(2)})}, "[]", "", 1},
        {"array_map_ext", {A({R(1), R(2)}), Fn(Twice)}, "2", "[2,4]", 0},
        {"array_copy_while", {A({R(2), R(4), R(5), R(6)}), even}, "[2,4]", "", 0},
        {"array_reduce", {A({R(1), R(2), R(3)}), add}, "6", "", 0},
        {"array_reduce", {A({}), add}, "undefined", "", 1},
        {"array_reduce", {A({}), add, R(10)}, "10", "", 0},
        {"array_reduce", {A({R(7)}), add}, "7", "", 0},
        {"array_reduce", {A({R(1), R(2), R(3)}), add, R(0), R(-1), R(-2)}, "5", "", 0},
        {"array_reverse", {A(Letters("abcd")), R(3), R(-2)}, "['c','d']", "", 0},
        {"array_reverse", {A(Letters("abc"))}, "['c','b','a']", "", 0},
        {"array_reverse_ext", {A(Letters("abcd"))}, "4", "['d','c','b','a']", 0},
        {"array_all", {A({R(1)}), Str("f")}, "true", "", 1},
    };
    for (Case& c : cases) {
        ClearReports();
        RValue r = Call(c.name, c.args);
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Show(r), c.result);
        if (!c.array.empty()) {
            EXPECT_EQ(Show(c.args[0]), c.array);
        }
        EXPECT_EQ(Reports().size(), c.reports);
    }
    // 1.005 lies 0.005 from 1, within 0.01, so the search finds index 0; with the fixture's
    // epsilon it would not.
    Code_SetMathEpsilon(0.01);
    EXPECT_EQ(Show(Call("array_get_index", {A({R(1.005)}), R(1)})), "0");
}

TEST_F(ArrayBuiltins, ShuffleIsAPermutationAndFollowsTheSeed)
{
    RValue r1, r2;
    Call("random_set_seed", {R(42)});
    r1 = Call("array_shuffle", {A({R(1), R(2), R(3), R(4), R(5), R(6)})});
    Call("random_set_seed", {R(42)});
    r2 = Call("array_shuffle", {A({R(1), R(2), R(3), R(4), R(5), R(6)})});
    EXPECT_EQ(Show(r1), Show(r2));
    // Start 3 with count -2 picks the last two letters; either order is a valid shuffle, so both
    // are accepted.
    RValue part = Call("array_shuffle", {A(Letters("abcd")), R(3), R(-2)});
    const std::string s = Show(part);
    EXPECT_TRUE(s == "['c','d']" || s == "['d','c']") << s;
    RValue in = A({R(1), R(2), R(3), R(4)});
    // Shuffling in place from offset 1 must not touch entry 0. Sorting afterwards and finding 1 to
    // 4 again shows that no element was lost or doubled.
    Call("array_shuffle_ext", {in, R(1)});
    EXPECT_EQ(in.arr->items[0].real, 1.0);
    EXPECT_EQ(Show(Call("array_sort", {in, RValue::Bool(true)})), "undefined");
    EXPECT_EQ(Show(in), "[1,2,3,4]");
    EXPECT_EQ(Show(Call("array_shuffle", {A({})})), "[]");
}

// A callback that shortens the array, one that pushes to it (growing the
// storage), and one that throws.
RValue* g_target = nullptr;
// Cuts the target to one element on the first call and leaves it alone after that. g_target has to
// point at a live array before this routine is used.
void Shorten(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    if (g_target->arr->length > 1)
        Array_Resize(g_target->arr, 1);
    g_seen.push_back(Show(args[0]));
    result.FromBool(true);
}
void PushMany(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    for (int i = 0; i < 64; ++i) {
        RValue v = R(100 + i);
        ValueArray_Put(g_target, &v, nullptr, g_target->arr->length);
    }
    g_seen.push_back(Show(args[0]));
    result.FromBool(true);
}
void Throw(RValue&, CInstance*, CInstance*, int, RValue*) { throw std::runtime_error("script error"); }

TEST_F(ArrayBuiltins, CallbacksThatChangeTheArray)
{
    RValue a = A({R(1), R(2), R(3), R(4)});
    g_target = &a;
    g_seen.clear();
    Call("array_foreach", {a, Fn(Shorten)});
    // The walk makes four calls, the length it began with. After the first one, entries 1 to 3 are
    // gone and arrive as undefined.
    EXPECT_EQ(g_seen, (std::vector<std::string>{"1", "undefined", "undefined", "undefined"}));
    RValue b = A({R(1), R(2), R(3)});
    g_target = &b;
    g_seen.clear();
    RValue kept = Call("array_filter", {b, Fn(PushMany)});
    EXPECT_EQ(Show(kept), "[1,2,3]");
    // Three calls, for the three elements present at the start, add 64 each: 3 + 192 = 195. The
    // appended entries are neither visited nor kept.
    EXPECT_EQ(b.arr->length, 3 + 3 * 64);

    // Taken before the two throwing calls, which leave array_map and array_sort in the middle of
    // their work; both values must be back to these afterwards.
    const uint64_t owner = CurrentArrayOwner;
    const int32_t depth = g_ContextStack.count;
    EXPECT_THROW(Call("array_map", {A({R(1)}), Fn(Throw)}), std::runtime_error);
    EXPECT_THROW(Call("array_sort", {A({R(1), R(2)}), Fn(Throw)}), std::runtime_error);
    EXPECT_EQ(CurrentArrayOwner, owner);
    EXPECT_EQ(g_ContextStack.count, depth);
    // The sort context was popped: a plain comparator sort works again.
    RValue c = A({R(2), R(1)});
    Call("array_sort", {c, Fn([](RValue& r, CInstance*, CInstance*, int, RValue* args) {
                            r.FromReal(args[0].real - args[1].real);
                        })});
    EXPECT_EQ(Show(c), "[1,2]");
    g_target = nullptr;
}

// ---- Sorting and sets ----

void Minus(RValue& result, CInstance*, CInstance*, int, RValue* args) { result.FromReal(args[0].real - args[1].real); }
void Seven(RValue& result, CInstance*, CInstance*, int, RValue*) { result.FromReal(0.7); }
std::mt19937 g_random(1);
// Answers -1, 0 or 1 with no regard to the arguments, so the comparisons contradict one another.
// The cast comes before the subtraction because the generator's type is unsigned, where 0 - 1
// would wrap.
void Coin(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    result.FromReal(static_cast<double>(g_random() % 3) - 1);
}
int g_calls = 0;
// Throws on the 50th call, counted from the last time g_calls was set to 0. Sorting 200 entries
// takes at least 199 comparisons, so the throw lands in the middle of the sort.
void CoinThenThrow(RValue& result, CInstance* s, CInstance* o, int n, RValue* a)
{
    if (++g_calls == 50)
        throw std::runtime_error("comparator");
    Coin(result, s, o, n, a);
}
RValue* g_inner = nullptr;
// Enters array_sort again from inside a comparator: each call sorts the inner array downwards,
// then compares the outer pair upwards. The outer sort has to keep its own comparator across the
// nested one.
void NestedSort(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    CallBuiltin("array_sort", {*g_inner, Fn([](RValue& r, CInstance*, CInstance*, int, RValue* x) {
                            r.FromReal(x[1].real - x[0].real);
                        })});
    result.FromReal(args[0].real - args[1].real);
}
// Writes 16 places past the end, then cuts 8 off: a length of 4 becomes 21, then 13, so each call
// adds 9 in all.
void Grow(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    RValue v = R(0);
    ValueArray_Put(g_target, &v, nullptr, g_target->arr->length + 16);
    Array_Resize(g_target->arr, g_target->arr->length - 8);
    result.FromReal(args[0].AsReal() - args[1].AsReal());
}

TEST_F(ArrayBuiltins, Sorting)
{
    RValue a = A({R(3), R(1), R(2)});
    Call("array_sort", {a, RValue::Bool(true)});
    EXPECT_EQ(Show(a), "[1,2,3]");
    Call("array_sort", {a, RValue::Bool(false)});
    EXPECT_EQ(Show(a), "[3,2,1]");
    RValue s = A(Letters("bac"));
    Call("array_sort", {s, RValue::Bool(true)});
    EXPECT_EQ(Show(s), "['a','b','c']");
    RValue m = A({R(5), R(3), R(9), R(1), R(7), R(2), R(8), R(4), R(6), R(0), R(11), R(10)});
    Call("array_sort", {m, Fn(Minus)});
    EXPECT_EQ(Show(m), "[0,1,2,3,4,5,6,7,8,9,10,11]");
    // 0.7 truncates to 0: every pair equal, a stable merge leaves the order.
    RValue e = A({R(3), R(1), R(2)});
    Call("array_sort", {e, Fn(Seven)});
    EXPECT_EQ(Show(e), "[3,1,2]");
    RValue inner = A({R(1), R(3), R(2)});
    g_inner = &inner;
    RValue outer = A({R(2), R(1)});
    Call("array_sort", {outer, Fn(NestedSort)});
    // The outer comparator sorts upwards and the inner one downwards, so [1,2] next to [3,2,1]
    // shows that each sort followed its own.
    EXPECT_EQ(Show(outer), "[1,2]");
    EXPECT_EQ(Show(inner), "[3,2,1]");
    g_inner = nullptr;
}

TEST_F(ArrayBuiltins, InconsistentThrowingAndResizingComparators)
{
    // Gives the values in ascending order as text, whatever order the array has, without changing
    // the array. Two equal texts therefore mean the same elements, each as often as before.
    auto sortedText = [](RValue v) {
        std::vector<double> x;
        for (int32_t i = 0; i < v.arr->length; ++i)
            x.push_back(v.arr->items[i].real);
        std::sort(x.begin(), x.end());
        std::string s;
        for (double d : x)
            s += std::to_string(d) + ",";
        return s;
    };
    std::vector<RValue> values;
    for (int i = 0; i < 200; ++i)
        values.push_back(R(i));
    RValue a = A(values);
    const std::string before = sortedText(a);
    // No order can be expected from random answers; what must hold is that the 200 values are
    // still there, each once.
    Call("array_sort", {a, Fn(Coin)});
    EXPECT_EQ(sortedText(a), before);
    g_calls = 0;
    EXPECT_THROW(Call("array_sort", {a, Fn(CoinThenThrow)}), std::runtime_error);
    EXPECT_EQ(sortedText(a), before);
    // A comparator that grows (reallocating) and shrinks the array under the
    // sort: nothing released is read (the sanitizer build checks).
    RValue g = A({R(4), R(3), R(2), R(1)});
    g_target = &g;
    Call("array_sort", {g, Fn(Grow)});
    EXPECT_GT(g.arr->length, 4);
    g_target = nullptr;
}

TEST_F(ArrayBuiltins, Sets)
{
    RValue u = RValue::Undefined();
    struct Case {
        const char* name;
        std::vector<RValue> args;
        std::string result;
        std::string array;
        size_t reports;
    };
    // The first occurrence decides the order. array_unique over [2,1,2,3] from -1 with count -4
    // walks 3, 2, 1, 2 and so returns [3,2,1]. The _ext form packs the three distinct values of
    // [1,2,1,3] at the front and leaves the last entry, giving [1,2,3,3]. An intersection follows
    // its first array and drops duplicates. Union and intersection given a single array return
    // undefined with a report.
    std::vector<Case> cases = {
        {"array_unique", {A({R(1), R(1.0), Str("a"), Str("a"), u})}, "[1,'a',undefined]", "", 0},
        {"array_unique", {A({R(2), R(1), R(2), R(3)}), R(-1), R(-4)}, "[3,2,1]", "", 0},
        {"array_unique", {A({R(1)}), R(3)}, "[]", "", 1},
        {"array_unique_ext", {A({R(1), R(2), R(1), R(3)})}, "3", "[1,2,3,3]", 0},
        {"array_union", {A({R(1), R(2)}), A({R(2), R(3)}), A({R(3), R(4)})}, "[1,2,3,4]", "", 0},
        {"array_union", {A({R(1)})}, "undefined", "", 1},
        {"array_union", {A({R(1)}), R(2)}, "[]", "", 1},
        {"array_intersection", {A({R(1), R(2), R(2), R(3)}), A({R(2), R(3), R(4)}), A({R(3), R(2)})}, "[2,3]", "", 0},
        {"array_intersection", {A({R(1), R(2)}), A({})}, "[]", "", 0},
        {"array_intersection", {A({R(1), R(2)})}, "undefined", "", 1},
    };
    for (Case& c : cases) {
        ClearReports();
        RValue r = Call(c.name, c.args);
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Show(r), c.result);
        if (!c.array.empty()) {
            EXPECT_EQ(Show(c.args[0]), c.array);
        }
        EXPECT_EQ(Reports().size(), c.reports);
    }
}

}  // namespace
