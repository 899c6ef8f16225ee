// The utility library's value helpers: zero-padded numbers, the interval
// timer, the shuffle, struct copy and merge, the four number-text tests,
// and the order of its global script's table.
#include "GameFixture.h"

#include "utilities/QuesselUsefulFunctions.h"

#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Method.h"
#include "Files/Code/Code_Object.h"

#include <set>

namespace gametest {
namespace {

using namespace qfl;

RValue NewStruct()
{
    RValue v;
    Value_MakeStruct(&v);
    return v;
}
RValue Get(const RValue& s, const char* name) { return CallBuiltin("variable_struct_get", {s, GameTest::S(name)}); }
void Put(const RValue& s, const char* name, RValue value) { CallBuiltin("variable_struct_set", {s, GameTest::S(name), value}); }
std::string Text(const RValue& v) { return v.Kind() == VALUE_STRING ? Value_StringText(&v) : "<not a string>"; }
// Builds the script array through a list of pointers to the items. The vector is taken by value
// and not resized after the pointers are gathered, so they stay valid for the call.
RValue Array(std::vector<RValue> items)
{
    std::vector<RValue*> pointers;
    for (RValue& a : items)
        pointers.push_back(&a);
    RValue v;
    ValueArray_FromValues(&v, nullptr, int32_t(items.size()), pointers.data());
    return v;
}
std::vector<double> Reals(const RValue& array)
{
    std::vector<double> out;
    // The kind is tested before the array pointer is touched; a value that is not an array gives
    // an empty list.
    for (int32_t i = 0; array.Kind() == VALUE_ARRAY && i < array.arr->Length(); ++i)
        out.push_back(array.arr->ItemAt(i)->AsReal());
    return out;
}

class UsefulValues : public GameTest {};

TEST_F(UsefulValues, StringZeroesPadsTheWholeText)
{
    // The width counts the whole text, sign and decimals included: "-5" has two characters, so
    // width 4 puts two zeros in front of the minus, and 2.5 is first written as "2.50". A width of
    // 3.9 counts as 3, and a text already longer than the width is left alone.
    const struct {
        RValue value;
        double width;
        const char* text;
    } cases[] = {
        {R(7), 3, "007"}, {R(1234), 3, "1234"}, {R(-5), 4, "00-5"}, {R(2.5), 6, "002.50"},
        {S("ab"), 4, "00ab"}, {R(7), 0, "7"}, {R(7), 3.9, "007"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Text(Run(StringZeroes, {c.value, R(c.width)})), c.text) << c.text;
}

// Called on a struct as its self, as a method of it would be.
RValue Interval(const RValue& self, std::vector<RValue> args)
{
    std::vector<RValue*> pointers;
    for (RValue& a : args)
        pointers.push_back(&a);
    RValue result;
    // The struct's object stands in for the instance, because the timer keeps its running time and
    // its length as members of self.
    IntervalUpdateFunction(reinterpret_cast<CInstance*>(self.obj), nullptr, result, int(pointers.size()),
                           pointers.data());
    return result;
}

// A global, since the callback below is a plain function that has no other way to report. Each
// part of the test sets it back to 0.
int s_fired = 0;
void Fire(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    ++s_fired;
    result = RValue::Undefined();
}

TEST_F(UsefulValues, IntervalFiresOnceReachedKeepsItsFirstLengthAndCarriesTheRest)
{
    // Registering the callback under a name gives it a function index, and that number is what the
    // timer receives as its callback.
    Function_Add("qf_test_interval_fire", Fire, 0, true);
    int32_t index = -1;
    ASSERT_TRUE(Function_Find("qf_test_interval_fire", &index));
    const RValue callback = R(index);
    SetDt(0.4);
    s_fired = 0;
    const RValue self = NewStruct();
    // With dt 0.4 and length 1, the third call reaches 1.2, fires and keeps 0.2; the fifth reaches
    // 1.0 and fires again.
    const int expected[] = {0, 0, 1, 1, 2};  // 0.4, 0.8, 1.2 -> 0.2, 0.6, 1.0 -> 0
    for (int step = 0; step < 5; ++step) {
        // Later calls name another interval: the first one stays.
        const RValue r = Interval(self, {S("shot"), R(step == 0 ? 1 : 5), callback});
        EXPECT_EQ(r.Kind(), VALUE_UNDEFINED);
        EXPECT_EQ(s_fired, expected[step]) << step;
        if (step == 2) {
            EXPECT_NEAR(Get(self, "shot_interval").AsReal(), 0.2, 1e-9);
        }
    }
    // The member name is spelled as the library spells it. It still holds 1 although the later
    // calls passed 5.
    EXPECT_EQ(Get(self, "shot_interval_lenght").AsReal(), 1);

    // A start time equal to the interval fires on the first call.
    SetDt(0);
    s_fired = 0;
    // A fresh struct has no stored time or length, so the start time passed as the fourth argument
    // takes effect: 2 reaches 2 with dt 0, fires, and leaves 0.
    const RValue other = NewStruct();
    Interval(other, {S("t"), R(2), callback, R(2)});
    EXPECT_EQ(s_fired, 1);
    EXPECT_NEAR(Get(other, "t_interval").AsReal(), 0, 1e-12);
}

TEST_F(UsefulValues, ShuffleReordersInPlaceAndReachesEveryOrder)
{
    // An empty array, a non-array and one element: nothing happens.
    for (RValue v : {Array({}), R(3), Array({R(9)})}) {
        RValue* args[] = {&v};
        RValue result;
        ArrayShuffle(nullptr, nullptr, result, 1, args);
        EXPECT_EQ(result.Kind(), VALUE_UNDEFINED);
    }
    // Seeded, so the outcome repeats. Three items have 6 orders, and 600 shuffles give each about
    // 100 chances to appear.
    CallBuiltin("random_set_seed", {R(1234)});
    std::set<std::vector<double>> orders;
    for (int i = 0; i < 600; ++i) {
        RValue a = Array({R(0), R(1), R(2)});
        // The script gets a pointer to the array value itself, and the new order is read back from
        // that same value: the shuffle returns nothing.
        RValue* args[] = {&a};
        RValue result;
        ArrayShuffle(nullptr, nullptr, result, 1, args);
        std::vector<double> order = Reals(a);
        // Sorting a copy shows that the result is a permutation, with no item lost or doubled,
        // while the unsorted order goes into the set.
        std::vector<double> sorted = order;
        std::sort(sorted.begin(), sorted.end());
        ASSERT_EQ(sorted, (std::vector<double>{0, 1, 2}));
        orders.insert(order);
    }
    EXPECT_EQ(orders.size(), 6u);
}

TEST_F(UsefulValues, MergeTakesTheOverridesAndCopiesAreShallow)
{
    RValue base = NewStruct(), over = NewStruct();
    Put(base, "a", R(1));
    Put(base, "b", R(2));
    Put(over, "b", R(3));
    Put(over, "c", R(4));
    const RValue merged = Run(struct_merge, {base, over});
    ASSERT_EQ(merged.Kind(), VALUE_OBJECT);
    // A different object than the first argument: the merge builds a new struct rather than
    // writing into base.
    EXPECT_NE(merged.obj, base.obj);
    EXPECT_EQ(Get(merged, "a").AsReal(), 1);
    EXPECT_EQ(Get(merged, "b").AsReal(), 3);
    EXPECT_EQ(Get(merged, "c").AsReal(), 4);
    // The shared member b counts once, so two structs of two members give three names.
    EXPECT_EQ(Reals(CallBuiltin("variable_struct_get_names", {merged})).size(), 3u);
    // Neither argument changes.
    EXPECT_EQ(Get(base, "b").AsReal(), 2);
    EXPECT_EQ(Get(base, "c").Kind(), VALUE_UNDEFINED);
    EXPECT_EQ(Get(over, "a").Kind(), VALUE_UNDEFINED);

    RValue holder = NewStruct();
    Put(holder, "list", Array({R(1), R(2)}));
    const RValue copy = Run(struct_copy, {holder});
    ASSERT_EQ(copy.Kind(), VALUE_OBJECT);
    EXPECT_NE(copy.obj, holder.obj);
    // The copy's member is the very same array, not an equal one, so a change to an item through
    // either struct would show in both.
    EXPECT_EQ(Get(copy, "list").arr, Get(holder, "list").arr);
}

TEST_F(UsefulValues, NumberTextsByTheCountingRule)
{
    using F = Script;
    // The order of the tests matches the four bool columns of the cases, since one index t picks
    // from both.
    const F tests[] = {string_is_uint, string_is_int, string_is_real, string_is_real_exp};
    // The rows mark the edges of each test. A point needs a digit on at least one side, and a
    // minus counts only in front. The exponent test wants a lower-case e with something before it,
    // takes "1e" and "-e5", and refuses a sign or a point after the e. Numbers are judged by their
    // text: 5 as "5", 2.5 as "2.50".
    const struct {
        RValue text;
        bool uint, int_, real, exp;
    } cases[] = {
        {S(""), false, false, false, false},      {S("007"), true, true, true, true},
        {S("-5"), false, true, true, true},       {S("1.5"), false, false, true, true},
        {S(".5"), false, false, true, true},      {S("5."), false, false, true, true},
        {S("-.5"), false, false, true, true},     {S("1.2.3"), false, false, false, false},
        {S("."), false, false, false, false},     {S("1e5"), false, false, false, true},
        {S("-1.5e3"), false, false, false, true}, {S(".5e3"), false, false, false, true},
        {S("1.e5"), false, false, false, true},   {S("1e"), false, false, false, true},
        {S("-e5"), false, false, false, true},    {S("e5"), false, false, false, false},
        {S("1E5"), false, false, false, false},   {S("1e-5"), false, false, false, false},
        {S("1e+5"), false, false, false, false},  {S("1e.5"), false, false, false, false},
        {S("12e5.2"), false, false, false, false}, {R(5), true, true, true, true},
        {R(2.5), false, false, true, true},
    };
    for (const auto& c : cases) {
        const bool want[] = {c.uint, c.int_, c.real, c.exp};
        const std::string shown = Text(CallBuiltin("string", {c.text}));
        for (int t = 0; t < 4; ++t) {
            const RValue r = Run(tests[t], {c.text});
            ASSERT_EQ(r.Kind(), VALUE_BOOL) << shown;
            EXPECT_EQ(r.AsBool(), want[t]) << "\"" << shown << "\" test " << t;
        }
    }
}

TEST_F(UsefulValues, TheGlobalScriptTableIsTheLibrarysOrder)
{
    // Written out by hand rather than generated, so adding, dropping or moving a row in the shared
    // list fails here until this copy is changed as well.
    const std::vector<std::string> golden = {
        "Approach", "ApproachDelta", "SmoothApproach", "SmoothApproachDelta", "Chance", "Wave", "DrawSetText",
        "DrawTextOutline", "DrawTextOutlineTransformed", "DrawTextOutlineTransformedExt", "DrawTextShadow",
        "DrawTextSoftShadow", "DrawRectangleWidth", "StringZeroes", "DrawCircleCurve", "DrawHealthbarCircular",
        "print_format", "print", "SaveScreenshot", "MakeScreenshot", "DrawSpriteOffset", "DrawTextSpriteShadow",
        "Range", "IntervalUpdateFunction", "ArrayShuffle", "drawSpriteRadial", "drawTextureRadial", "struct_copy",
        "struct_merge", "string_is_uint", "string_is_int", "string_is_real", "string_is_real_exp"};
    // The list file is included with a macro that turns each row into its name. It is expanded
    // again below into pairs of variable slot and function, so row i means the same helper in both
    // tables and in golden.
    const std::vector<std::string> table = {
#define QFL_USEFUL(name) #name,
#include "utilities/QuesselUsefulFunctions_Globals.inc"
#undef QFL_USEFUL
    };
    EXPECT_EQ(table, golden);
    // Each binds its own function under its own variable.
    const std::vector<std::pair<const NameSlot*, Script>> rows = {
#define QFL_USEFUL(name) {&var_##name, name},
#include "utilities/QuesselUsefulFunctions_Globals.inc"
#undef QFL_USEFUL
    };
    RValue unused;
    // Runs the library's global script with the global object as self; the loop then reads the
    // variables it has bound.
    QuesselUsefulFunctions_GlobalScript(reinterpret_cast<CInstance*>(g_pGlobalObject), nullptr, unused, 0, nullptr);
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_STREQ(rows[i].first->name, golden[i].c_str());
        const RValue v = Global(*rows[i].first);
        ASSERT_EQ(v.Kind(), VALUE_OBJECT) << golden[i];
        // Compared as plain addresses: the script value stored under the variable must lead to the
        // very function the row names, not merely to some function.
        EXPECT_EQ(reinterpret_cast<void*>(static_cast<CScriptRef*>(v.obj)->compiledFunction),
                  reinterpret_cast<void*>(rows[i].second))
            << golden[i];
    }
}

}  // namespace
}  // namespace gametest
