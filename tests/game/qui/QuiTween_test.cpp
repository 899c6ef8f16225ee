// The thirty easing curves of Ease (their table, the epsilon branches, the
// binding to their own struct, their frames) and the tween.
#include "QuiFixture.h"

#include "Files/Code/Code_StackTrace.h"

#include <cstring>

namespace quitest {
namespace {

using R = gametest::GameTest;

// Compares the stored bytes, so -0.0 and 0.0 count as different although == calls them equal. The
// InOutSine row needs this, as it expects -0.0 at t = 0.
bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

class QuiTweenTest : public QuiTest {
protected:
    // Runs the script's init function and then returns the struct that this call left in the
    // global. Each call puts a new struct there, so a test that wants to keep using earlier curves
    // must hold on to the value it got.
    static RValue Ease()
    {
        // Through the global the file's script binds.
        RValue ignored = RValue::Undefined();
        Function_CallValue(nullptr, nullptr, ignored, 0, qfl::Global(Slot("_quiInitEaseFunctions")), nullptr);
        return qfl::Global(Slot("Ease"));
    }
    static double Curve(const RValue& ease, const char* name, double t) { return Num(CallM(ease, name, {R::R(t)})); }
    // Builds the tween through the script constructor. The start value is not a parameter: the
    // tween reads it from the target's property while it is being made, so the target must hold
    // its starting number before this call.
    static RValue Tween(const RValue& target, const char* property, double end, double duration, const RValue& curve)
    {
        const RValue constructor = qfl::Global(Slot("QuiTween"));
        // The constructor itself comes first and its arguments follow by position: target,
        // property, end, duration, curve.
        RValue list[] = {constructor, target, R::S(property), R::R(end), R::R(duration), curve};
        RValue made = RValue::Undefined();
        // The count 6 is the constructor plus its five arguments and has to change together with
        // the list.
        F_NewQFLObject(made, nullptr, nullptr, 6, list);
        return made;
    }
};

// One row of expected results. The '@' in the name matters: CurvesGolden compares the whole text
// with the binding table and cuts at the '@' to get the member to call.
struct CurveRow {
    const char* name;  // member@position
    double at[5];      // t = 0, 0.25, 0.5, 0.75, 1
};
// Row order is part of the test, because the names are joined in this order and compared as one
// string. The values are compared by bits, so an entry such as 0.9999999999999999 must not be
// tidied to 1.
const CurveRow kCurves[] = {
    {"InSine@1634", {0.0, 0.07612046748871326, 0.2928932188134524, 0.6173165676349102, 0.9999999999999999}},
    {"OutSine@1700", {0.0, 0.3826834323650898, 0.7071067811865475, 0.9238795325112867, 1.0}},
    {"InOutSine@1764", {-0.0, 0.1464466094067262, 0.49999999999999994, 0.8535533905932737, 1.0}},
    {"InQuad@1830", {0.0, 0.0625, 0.25, 0.5625, 1.0}},
    {"OutQuad@1880", {0.0, 0.4375, 0.75, 0.9375, 1.0}},
    {"InOutQuad@1948", {0.0, 0.125, 0.5, 0.875, 1.0}},
    {"InCubic@2047", {0.0, 0.015625, 0.125, 0.421875, 1.0}},
    {"OutCubic@2102", {0.0, 0.578125, 0.875, 0.984375, 1.0}},
    {"InOutCubic@2169", {0.0, 0.0625, 0.5, 0.9375, 1.0}},
    {"InQuart@2272", {0.0, 0.00390625, 0.0625, 0.31640625, 1.0}},
    {"OutQuart@2331", {0.0, 0.68359375, 0.9375, 0.99609375, 1.0}},
    {"InOutQuart@2398", {0.0, 0.03125, 0.5, 0.96875, 1.0}},
    {"InQuint@2505", {0.0, 0.0009765625, 0.03125, 0.2373046875, 1.0}},
    {"OutQuint@2568", {0.0, 0.7626953125, 0.96875, 0.9990234375, 1.0}},
    {"InOutQuint@2635", {0.0, 0.015625, 0.5, 0.984375, 1.0}},
    {"InExpo@2746", {0.0, 0.005524271728019903, 0.03125, 0.1767766952966369, 1.0}},
    {"OutExpo@2825", {0.0, 0.8232233047033631, 0.96875, 0.99447572827198, 1.0}},
    {"InOutExpo@2906", {0.0, 0.015625, 0.5, 0.984375, 1.0}},
    {"InCirc@3054", {0.0, 0.031754163448145745, 0.1339745962155614, 0.3385621722338523, 1.0}},
    {"OutCirc@3124", {0.0, 0.6614378277661477, 0.8660254037844386, 0.9682458365518543, 1.0}},
    {"InOutCirc@3196", {0.0, 0.0669872981077807, 0.5, 0.9330127018922193, 1.0}},
    {"InBack@3328", {0.0, -0.06413656250000001, -0.08769750000000004, 0.18259031249999969, 0.9999999999999998}},
    {"OutBack@3443", {2.220446049250313e-16, 0.8174096875000002, 1.0876975, 1.0641365625, 1.0}},
    {"InOutBack@3580", {-0.0, -0.09968184375, 0.5, 1.09968184375, 1.0}},
    {"InElastic@3795", {0.0, -0.005524271728019903, -0.015625000000000045, 0.08838834764831832, 1.0}},
    {"OutElastic@3953", {0.0, 0.9116116523516816, 1.015625, 1.00552427172802, 1.0}},
    {"InOutElastic@4111", {0.0, 0.011969444423734044, 0.5, 0.988030555576266, 1.0}},
    {"OutBounce@4354", {0.0, 0.47265625, 0.765625, 0.97265625, 1.0}},
    {"InBounce@4750", {0.0, 0.02734375, 0.234375, 0.52734375, 1.0}},
    {"InOutBounce@4824", {0.0, 0.1171875, 0.5, 0.8828125, 1.0}},
};

// The table in binding order, each curve through its method value, bit for
// bit.
TEST_F(QuiTweenTest, CurvesGolden)
{
    std::string order;
// The included table is a list of macro calls, so this definition turns each entry into one append
// and drops the body: member InSine at position 1634 adds "InSine@1634 ". Both macros must exist
// before the include.
#define QFL_EASE(member, position, body) order += #member "@" #position " ";
#define QFL_EASE_MEMBER(member, position, body) QFL_EASE(member, position, body)
#include "qui/QuiTween_Curves.inc"
#undef QFL_EASE
#undef QFL_EASE_MEMBER
    std::string expected;
    for (const CurveRow& row : kCurves)
        expected += std::string(row.name) + " ";
    // One string comparison catches a missing, extra, renamed or moved curve as well as a changed
    // position.
    EXPECT_EQ(order, expected);

    const RValue ease = Ease();
    std::vector<std::string> names;
    for (const CurveRow& row : kCurves) {
        const std::string name = std::string(row.name).substr(0, std::string(row.name).find('@'));
        names.push_back(name);
        // These times run parallel to CurveRow::at; changing one without the other pairs results
        // with the wrong t.
        const double ts[] = {0, 0.25, 0.5, 0.75, 1};
        for (int i = 0; i < 5; ++i) {
            const double got = Curve(ease, name.c_str(), ts[i]);
            EXPECT_TRUE(SameBits(got, row.at[i])) << name << "(" << ts[i] << ") = " << got << ", not " << row.at[i];
        }
    }
    // The literal's own members, in binding order.
    const RValue keys = CallBuiltin("variable_struct_get_names", {ease});
    EXPECT_EQ(Length(keys), 30);
    // Every member must report this very struct as its bound self, compared by object pointer.
    for (int i = 0; i < Length(keys); ++i)
        EXPECT_EQ(CallBuiltin("method_get_self", {Get(ease, Str(Item(keys, i)).c_str())}).obj, ease.obj);
}

// Near the branch points: the script's comparisons with the epsilon.
TEST_F(QuiTweenTest, EpsilonBranches)
{
    const RValue ease = Ease();
    struct Case {
        const char* curve;
        double t, expected;
    } cases[] = {
        {"InExpo", 0.00001, 0},
        {"InExpo", 0.0000100001, 0.0009766301931773162},
        {"InElastic", 0.00001, 0},
        {"OutElastic", 0.99999, 1},
        {"InOutExpo", 0.99999, 1},
        // within epsilon of 0.5: the second branch
        {"InOutQuad", 0.499995, 0.49998999994999993},
        {"InOutCubic", 0.499995, 1 - std::pow(-2 * 0.499995 + 2, 3) / 2},
        {"InOutQuint", 0.499995, 1 - std::pow(-2 * 0.499995 + 2, 5) / 2},
        {"OutBounce", 1 / 2.75, 0.9999999999999999},
        {"OutBounce", 1 / 2.75 - 1e-9, 1.00000000275},
        {"OutBounce", 2 / 2.75, 1},
        {"OutBounce", 2.5 / 2.75, 1},
        {"InSine", 1, 0.9999999999999999},
        {"InBack", 1, 0.9999999999999998},
        {"OutBack", 0, 2.220446049250313e-16},
    };
    for (const Case& c : cases) {
        const double got = Curve(ease, c.curve, c.t);
        // The limit 0.3637 lies just above 1/2.75 = 0.36363..., so only the first two OutBounce
        // rows are compared by bits. The second of them lies 1e-9 below the branch point yet
        // expects the next branch: (0.5 + 2.75e-9)² + 0.75 = 1.00000000275, where the first branch
        // would stay below 1. Other rows must match exactly if they expect 0 or 1, and within
        // 1e-15 otherwise.
        if (std::string(c.curve) == "OutBounce" && c.t < 0.3637)
            EXPECT_TRUE(SameBits(got, c.expected)) << c.curve << "(" << c.t << ") = " << got;
        else
            EXPECT_NEAR(got, c.expected, c.expected == 0 || c.expected == 1 ? 0 : 1e-15) << c.curve << "(" << c.t << ")";
    }
    // The InOut curves' first branch would give 2t^2, 4t^3, ...: not what
    // they give there.
    EXPECT_NE(Curve(ease, "InOutQuad", 0.499995), 2 * 0.499995 * 0.499995);
    // At 0.49999 the distance to 0.5 is no longer under the epsilon, so 2t² applies. At 0.499995
    // the second branch gives 1 - 1.00001²/2 = 0.49998999995, about 1e-10 less than 2t² would.
    EXPECT_EQ(Curve(ease, "InOutQuad", 0.49999), 2 * 0.49999 * 0.49999);
}

// A curve reads its own struct's OutBounce; a new Ease leaves old curves
// bound to the old struct.
TEST_F(QuiTweenTest, Binding)
{
    const RValue first = Ease();
    const RValue second = Ease();
    EXPECT_NE(first.obj, second.obj);
    EXPECT_EQ(qfl::Global(Slot("Ease")).obj, second.obj);
    // Replacing OutBounce of the first changes only the first's bounces.
    Put(first, "OutBounce", Get(second, "InQuad"));
    // InBounce is 1 - OutBounce(1 - t). With InQuad in OutBounce's place that is 1 - 0.5² = 0.75,
    // while the untouched struct still gives 1 - 0.765625 = 0.234375.
    EXPECT_EQ(Curve(first, "InBounce", 0.5), 1 - 0.25);
    // For the upper half InOutBounce takes OutBounce at 2 * 0.75 - 1 = 0.5, so the replaced member
    // gives (1 + 0.25) / 2 = 0.625 and the original (1 + 0.765625) / 2 = 0.8828125.
    EXPECT_EQ(Curve(first, "InOutBounce", 0.75), (1 + 0.25) / 2);
    EXPECT_EQ(Curve(second, "InBounce", 0.5), 0.234375);
    EXPECT_EQ(Curve(second, "InOutBounce", 0.75), 0.8828125);

    // A tween made before a second _quiInitEaseFunctions keeps its curve.
    const RValue target = Params({{"v", R::R(0)}});
    const RValue tween = Tween(target, "v", 100, 1, Get(second, "InQuad"));
    Ease();
    Put(second, "unrelated", R::R(1));
    // Half of the duration of 1 gives InQuad(0.5) = 0.25, hence 0 + 100 * 0.25 = 25.
    CallM(tween, "update", {R::R(0.5)});
    EXPECT_EQ(Num(Get(target, "v")), 25);
    // The tween stores the curve's method, not the struct of curves, so looking up InQuad on it
    // finds no object.
    EXPECT_EQ(Get(Get(tween, "easing_func"), "InQuad").obj, nullptr);
}

// A step that fails inside a curve names the curve's frame.
TEST_F(QuiTweenTest, FailingStepNamesItsFrame)
{
    const RValue ease = Ease();
    std::vector<std::string> frames;
    // The hook lambda captures nothing, so it reaches the local vector through this static
    // pointer, which must be set before the hook can run.
    static std::vector<std::string>* sink = nullptr;
    sink = &frames;
    // Records the name of the innermost frame at the moment of the error, or an empty string if
    // there is none.
    const ErrorHook saved = Error_SetHook([](const char*) {
        sink->push_back(StackTraceHead && StackTraceHead->name ? StackTraceHead->name : "");
    });
    CallM(ease, "InSine", {R::S("a")});
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames[0], "qfl_Script_anon@1634@___struct___62@_quiInitEaseFunctions@QuiTween");
    // Without this, frames[0] would still be the entry from InSine.
    frames.clear();
    // The expected frame is InBounce's own 4750, not OutBounce's 4354: the string already fails in
    // InBounce's own arithmetic.
    CallM(ease, "InBounce", {R::S("a")});
    Error_SetHook(saved);
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames[0], "qfl_Script_anon@4750@___struct___62@_quiInitEaseFunctions@QuiTween");
    // Negative square roots are the built-in's report.
    Reports().clear();
    // For t = 2 the curve takes the root of 1 - 2² = -3.
    CallM(ease, "InCirc", {R::R(2)});
    EXPECT_EQ(Reports(), (std::vector<std::string>{"Cannot apply sqrt to negative number."}));
}

// ---- The tween ----

TEST_F(QuiTweenTest, Members)
{
    const RValue ease = Ease();
    const RValue target = Params({{"v", R::R(10)}});
    const RValue tween = Tween(target, "v", 20, 0, Get(ease, "OutQuad"));
    EXPECT_EQ(Get(tween, "target").obj, target.obj);
    EXPECT_EQ(Str(Get(tween, "property")), "v");
    EXPECT_EQ(Num(Get(tween, "start_value")), 10);
    EXPECT_EQ(Num(Get(tween, "end_value")), 20);
    // The duration passed was 0; the tween stores 0.01 instead.
    EXPECT_EQ(Num(Get(tween, "duration")), 0.01);
    EXPECT_EQ(Num(Get(tween, "elapsed_time")), 0);
    EXPECT_FALSE(Truth(Get(tween, "is_finished")));
    EXPECT_EQ(Str(CallBuiltin("instanceof", {tween})), "QuiTween");
    // Comparing sets ignores the order of the members but fails on an extra one. The update method
    // is not among these names, though Get finds it.
    EXPECT_EQ(MemberNames(tween), (std::set<std::string>{"target", "property", "start_value", "end_value", "duration",
                                                          "easing_func", "elapsed_time", "is_finished"}));
    EXPECT_TRUE(Truth(CallBuiltin("is_method", {Get(tween, "update")})));
    EXPECT_EQ(Num(Get(target, "v")), 10);  // nothing written yet
}

TEST_F(QuiTweenTest, Updates)
{
    const RValue ease = Ease();
    // The three vectors are parallel: entry i of values and running is what must hold after step
    // i, so they need equal lengths.
    struct Case {
        const char* curve;
        double duration;
        std::vector<double> steps;
        std::vector<double> values;  // the member after each update
        std::vector<bool> running;
    } cases[] = {
        // A duration of 0 is 0.01: one step of 0.01 finishes on the end.
        {"OutQuad", 0, {0.01}, {20}, {false}},
        {"OutQuad", 1, {5}, {20}, {false}},
        // A step of 0 writes the start value.
        {"InSine", 1, {0}, {10}, {true}},
        {"OutBack", 1, {0}, {10 + 10 * 2.220446049250313e-16}, {true}},
        // Within 1e-5 of the end the tween is finished, on the end value.
        {"InQuad", 1, {0.999995}, {20}, {false}},
        {"InQuad", 1, {0.99998}, {10 + 10 * 0.99998 * 0.99998}, {true}},
        // InSine(1) is 0.9999999999999999; the member still ends on 20.
        {"InSine", 1, {1}, {20}, {false}},
        // After the finish: the same writes, false again.
        {"OutQuad", 1, {1, 1, 0}, {20, 20, 20}, {false, false, false}},
        // A negative step: t never below 0.
        {"InQuad", 1, {-1, 0.5}, {10, 10}, {true, true}},
    };
    for (const Case& c : cases) {
        // Each row needs a fresh target, since updates overwrite v and the next tween would take
        // the leftover as its start.
        const RValue target = Params({{"v", R::R(10)}});
        const RValue tween = Tween(target, "v", 20, c.duration, Get(ease, c.curve));
        for (size_t i = 0; i < c.steps.size(); ++i) {
            // The written value is 10 + 10 * curve(t). In the negative row the elapsed time stays
            // at -1 and then rises to -0.5, so the second value is still 10; if it had been reset
            // to 0, the step of 0.5 would give 12.5.
            const RValue running = CallM(tween, "update", {R::R(c.steps[i])});
            EXPECT_EQ(Truth(running), c.running[i]) << c.curve << " step " << i;
            // Bits are compared because the OutBack row differs from 10 only in the last place.
            EXPECT_TRUE(SameBits(Num(Get(target, "v")), c.values[i]))
                << c.curve << " step " << i << ": " << Num(Get(target, "v"));
            EXPECT_EQ(Truth(Get(tween, "is_finished")), !c.running[i]) << c.curve << " step " << i;
        }
    }
}

TEST_F(QuiTweenTest, OvershootAndTwoTweens)
{
    const RValue ease = Ease();
    const RValue target = Params({{"v", R::R(0)}});
    const RValue back = Tween(target, "v", 100, 1, Get(ease, "OutBack"));
    double highest = 0;
    // Ten additions of 0.1 come to slightly less than 1 in doubles; the finish tolerance still
    // lands the last update exactly on 100.
    for (int i = 0; i < 10; ++i) {
        CallM(back, "update", {R::R(0.1)});
        // The peak must be tracked along the way, as the final write hides it: OutBack(0.5) =
        // 1.0876975 puts v near 108.77.
        highest = std::max(highest, Num(Get(target, "v")));
    }
    EXPECT_GT(highest, 100);
    EXPECT_EQ(Num(Get(target, "v")), 100);

    // Two tweens on one member both go on writing it.
    Put(target, "v", R::R(0));
    // Both tweens are made before either is updated, so both start from 0.
    const RValue a = Tween(target, "v", 10, 1, Get(ease, "InQuad"));
    const RValue b = Tween(target, "v", -10, 1, Get(ease, "InQuad"));
    CallM(a, "update", {R::R(0.5)});
    EXPECT_EQ(Num(Get(target, "v")), 2.5);
    CallM(b, "update", {R::R(0.5)});
    EXPECT_EQ(Num(Get(target, "v")), -2.5);
    // The first tween reaches t = 0.75 and writes 10 * 0.5625 = 5.625 from its own start value,
    // ignoring the -2.5 the other one left.
    EXPECT_TRUE(Truth(CallM(a, "update", {R::R(0.25)})));
    EXPECT_EQ(Num(Get(target, "v")), 10 * 0.75 * 0.75);
}

}  // namespace
}  // namespace quitest
