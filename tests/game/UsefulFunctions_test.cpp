// The utility library's numeric helpers and its debug log.
#include "GameFixture.h"

#include "utilities/QuesselUsefulFunctions.h"

#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Call.h"

#include <cmath>

namespace gametest {
namespace {

using namespace qfl;

// Gives each test a struct of its own, so members set in one test cannot show up in another.
RValue NewStruct()
{
    RValue v;
    Value_MakeStruct(&v);
    return v;
}

// The struct is copied into the argument list, yet the caller's own value gains the member,
// because both values refer to one object. The tests below rely on that when they change a struct
// and format it again.
void SetMember(RValue& s, const char* name, RValue value) { CallBuiltin("variable_struct_set", {s, GameTest::S(name), value}); }

// The marker text makes a result of the wrong kind fail the string comparison instead of being
// read as a string.
std::string Text(const RValue& v) { return v.Kind() == VALUE_STRING ? Value_StringText(&v) : "<not a string>"; }

class UsefulFunctions : public GameTest {};

TEST_F(UsefulFunctions, ApproachesAndRange)
{
    struct Case {
        const char* what;
        Script f;
        std::vector<RValue> args;
        double dt;
        double expected;
    };
    // Each row is what, script, arguments, dt, expected. ApproachDelta multiplies its step by dt,
    // so 5 + 2 * 0.5 = 6, and with dt 0 it stays at 5. SmoothApproach covers the distance divided
    // by its third argument, 10 / 4 = 2.5. SmoothApproachDelta halves what is left per half-life,
    // 10 to 5 to 2.5, so two of them reach 7.5. Range does not clamp: 15 in 0..10 maps to 150.
    const Case cases[] = {
        {"Approach up by the step", Approach, {R(5), R(10), R(2)}, 0, 7},
        {"Approach lands on the target", Approach, {R(5), R(6), R(2)}, 0, 6},
        {"Approach with a negative step", Approach, {R(5), R(10), R(-1)}, 0, 4},
        {"ApproachDelta without time", ApproachDelta, {R(5), R(10), R(100)}, 0, 5},
        {"ApproachDelta scales the step", ApproachDelta, {R(5), R(10), R(2)}, 0.5, 6},
        {"SmoothApproach snaps within the default threshold", SmoothApproach, {R(0), R(0.005), R(10)}, 0, 0.005},
        {"SmoothApproach a quarter of the way", SmoothApproach, {R(0), R(10), R(4)}, 0, 2.5},
        {"SmoothApproach undefined threshold", SmoothApproach, {R(0), R(0.005), R(10), U()}, 0, 0.005},
        {"SmoothApproachDelta one half-life", SmoothApproachDelta, {R(0), R(10), R(1)}, 1, 5},
        {"SmoothApproachDelta two half-lives", SmoothApproachDelta, {R(0), R(10), R(1)}, 2, 7.5},
        {"Range past the input", Range, {R(15), R(0), R(10), R(0), R(100)}, 0, 150},
        {"Range inside", Range, {R(5), R(0), R(10), R(0), R(100)}, 0, 50},
    };
    for (const Case& c : cases) {
        // Set for each row, zeros included, so a row never runs with the dt of the one before it.
        SetDt(c.dt);
        const RValue r = Run(c.f, c.args);
        EXPECT_EQ(r.Kind(), VALUE_REAL) << c.what;
        EXPECT_DOUBLE_EQ(r.AsReal(), c.expected) << c.what;
    }
}

TEST_F(UsefulFunctions, RangeOfAnEmptyInputSpanIsNotANumberWithoutAReport)
{
    // Static because the hook is a plain function pointer: its lambda can capture nothing. It
    // outlives the test, hence the reset on the next line.
    static int reports;
    reports = 0;
    Error_SetHook([](const char*) { ++reports; });
    // With both input bounds at 3 the division is by zero: 5 gives 2 / 0, infinity, and 3 gives 0
    // / 0, not a number.
    const RValue a = Run(Range, {R(5), R(3), R(3), R(0), R(100)});
    const RValue b = Run(Range, {R(3), R(3), R(3), R(0), R(100)});
    Error_SetHook(nullptr);
    EXPECT_TRUE(std::isinf(a.AsReal()));
    EXPECT_TRUE(std::isnan(b.AsReal()));
    EXPECT_EQ(reports, 0);
}

TEST_F(UsefulFunctions, WaveFollowsTheClock)
{
    // The clock counts milliseconds and the wave runs 0..10 over a period of 2 seconds. Time 0 is
    // the midpoint 5; 500 is a quarter period, the peak 10. An offset of 0.25 is a quarter of the
    // period too, which brings the same moment back to the midpoint.
    Clock().time = 0;
    EXPECT_NEAR(Run(Wave, {R(0), R(10), R(2), R(0)}).AsReal(), 5, 1e-9);
    Clock().time = 500;
    EXPECT_NEAR(Run(Wave, {R(0), R(10), R(2), R(0)}).AsReal(), 10, 1e-9);
    EXPECT_NEAR(Run(Wave, {R(0), R(10), R(2), R(0.25)}).AsReal(), 5, 1e-9);
}

TEST_F(UsefulFunctions, ChanceIsABoolNeverAtZeroAlwaysAboveOne)
{
    // A fixed seed makes the 1000 draws the same on each run.
    CallBuiltin("random_set_seed", {R(77)});
    int never = 0, always = 0;
    for (int i = 0; i < 1000; ++i) {
        const RValue zero = Run(Chance, {R(0)});
        const RValue two = Run(Chance, {R(2)});
        ASSERT_EQ(zero.Kind(), VALUE_BOOL);
        ASSERT_EQ(two.Kind(), VALUE_BOOL);
        never += zero.AsBool();
        always += two.AsBool();
    }
    EXPECT_EQ(never, 0);
    EXPECT_EQ(always, 1000);
}

TEST_F(UsefulFunctions, PrintFormatReplacesMembers)
{
    RValue hp = NewStruct();
    SetMember(hp, "hp", R(5));
    SetMember(hp, "max", R(10));
    EXPECT_EQ(Text(Run(print_format, {S("HP: ${hp}/${max}"), hp})), "HP: 5/10");
    // The same struct is formatted again with a fraction: 2.5 prints with two decimals, while the
    // whole number 10 prints none. A placeholder without a member stays as it was written.
    SetMember(hp, "hp", R(2.5));
    EXPECT_EQ(Text(Run(print_format, {S("HP: ${hp}/${max} ${missing}"), hp})), "HP: 2.50/10 ${missing}");

    RValue a = NewStruct();
    SetMember(a, "a", S("x"));
    EXPECT_EQ(Text(Run(print_format, {S("${a}${a}"), a})), "xx");

    // Only a replacement makes a string of the text.
    const RValue same = Run(print_format, {R(5), NewStruct()});
    // An empty struct has nothing to replace, so the number comes back as a number. With one
    // member, as in the last check, the result is text even though the number contains no
    // placeholder.
    EXPECT_EQ(same.Kind(), VALUE_REAL);
    EXPECT_EQ(same.AsReal(), 5);
    EXPECT_EQ(Text(Run(print_format, {R(5), a})), "5");
}

TEST_F(UsefulFunctions, PrintWritesTheTimeTheCallerAndTheValues)
{
    struct Case {
        std::vector<RValue> args;
        const char* line;
    };
    // The first argument is the caller's name and reads as undefined when there is none. Each
    // further value is followed by a space, so the lines end in one, and the parts of the time are
    // not zero-padded.
    const Case cases[] = {
        {{S("oPlayer"), S("hp"), R(42)}, "[14:7:9][oPlayer]: hp 42 "},
        {{}, "[14:7:9][undefined]: "},
        {{S("A"), R(1.5), U()}, "[14:7:9][A]: 1.50 undefined "},
    };
    for (const Case& c : cases) {
        DebugLines().clear();
        const RValue r = Run(print, c.args);
        EXPECT_EQ(r.Kind(), VALUE_UNDEFINED);
        ASSERT_EQ(DebugLines().size(), 1u) << c.line;
        EXPECT_EQ(DebugLines()[0], c.line);
    }
    // The struct literals' constructors sit in their numbered globals.
    EXPECT_EQ(Global(var____struct___3).Kind(), VALUE_OBJECT);
    EXPECT_EQ(Global(var____struct___4).Kind(), VALUE_OBJECT);
}

TEST_F(UsefulFunctions, ManifestSlotsResolveInTheFunctionTable)
{
    // The slot list ends with a null pointer, so it needs no count. A slot passes when its name is
    // found and the index is not negative.
    for (NameSlot** slot = Manifest_FunctionSlots(); *slot; ++slot) {
        int32_t index = -1;
        EXPECT_TRUE(Function_Find((*slot)->name, &index) && index >= 0) << (*slot)->name;
    }
}

}  // namespace
}  // namespace gametest
