// The number, angle and vector built-ins through the function table, and
// their fast paths against them bit for bit.
#include "Function_TestSupport.h"

#include "Files/Function/Function_Math.h"

#include <cfenv>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Bit for bit, but any NaN matches any NaN: which operand's NaN a product
// passes on depends on the operand order the compiler picks where the fast
// path is inlined.
bool SameBits(double a, double b) { return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof a) == 0; }

// Runs the math built-ins by name through Call() and CallReal(), and sets the inline Math_
// versions against them. The comparison epsilon is shared by the whole process and two tests
// change it, so it goes back to the default both before and after each test.
class MathBuiltins : public BuiltinTest {
protected:
    void SetUp() override
    {
        BuiltinTest::SetUp();
        // Set here as well as in TearDown, so a test doesn't depend on what ran before it.
        Code_SetMathEpsilon(MATH_EPSILON_DEFAULT);
    }
    void TearDown() override
    {
        Code_SetMathEpsilon(MATH_EPSILON_DEFAULT);
        BuiltinTest::TearDown();
    }
};

// Keeps the tables below short; a script number is a real by default.
RValue R(double d) { return RValue::Real(d); }

// One row per rule or edge. Halves round to the even neighbour (2.5 to 2, 3.5 to 4), and 1e30, too
// large for a 64-bit integer, gives 0 while infinity passes through. The median of 1, 2, 3, 4 is
// 3, the upper middle. Clamp raises before it lowers, so 5 with the bounds 10 and 0 goes to 10 and
// ends at 0. Angles run anticlockwise with y pointing down, so a target below is at 270.
TEST_F(MathBuiltins, NumbersTable)
{
    struct Case {
        const char* name;
        std::vector<RValue> args;
        double expected;  // NaN: a NaN result
    } cases[] = {
        {"round", {R(2.5)}, 2},
        {"round", {R(3.5)}, 4},
        {"round", {R(-2.5)}, -2},
        {"round", {R(0.5)}, 0},
        {"round", {R(-0.5)}, 0},
        {"round", {R(-1.5)}, -2},
        {"round", {R(1e30)}, 0},
        {"round", {R(-9.3e18)}, 0},
        {"round", {R(kInf)}, kInf},
        {"round", {R(-kInf)}, -kInf},
        {"round", {R(kNaN)}, kNaN},
        {"sign", {R(kNaN)}, -1},
        {"sign", {R(-0.0)}, 0},
        {"sign", {R(7)}, 1},
        {"sign", {R(-7)}, -1},
        {"abs", {R(-3), Str("x"), R(5)}, 3},  // extra arguments ignored
        {"frac", {R(-1.25)}, -0.25},
        {"floor", {R(-1.5)}, -2},
        {"ceil", {R(-1.5)}, -1},
        {"sqrt", {R(-0.000001)}, 0},
        {"sqrt", {R(6.25)}, 2.5},
        {"sqr", {R(-3)}, 9},
        {"exp", {R(0)}, 1},
        {"ln", {R(1)}, 0},
        {"log2", {R(8)}, std::log(8.0) / std::log(2.0)},
        {"log10", {R(1000)}, 3},
        {"logn", {R(2), R(8)}, std::log(8.0) / std::log(2.0)},
        {"power", {R(2), R(10)}, 1024},
        {"arccos", {R(1.000001)}, 0},
        {"arccos", {R(-1)}, std::acos(-1.0)},
        {"arcsin", {R(0.5)}, std::asin(static_cast<double>(0.5f))},
        {"darccos", {R(-1)}, 180},
        {"darcsin", {R(1.000001)}, 90},
        {"arctan2", {R(1), R(0)}, std::atan2(1.0, 0.0)},
        {"darctan2", {R(-1), R(0)}, -90},
        {"dsin", {R(90)}, 1},
        {"dcos", {R(180)}, -1},
        {"degtorad", {R(180)}, 3.141592653589793},
        {"radtodeg", {R(3.141592653589793)}, 180},
        {"median", {R(3), R(1), R(4), R(2)}, 3},
        {"median", {R(5)}, 5},
        {"median", {}, 0},
        {"mean", {}, 0},
        {"mean", {R(1), R(2)}, 1.5},
        {"min", {}, 0},
        {"max", {}, 0},
        {"min", {R(3), R(kNaN), R(1)}, 1},  // a NaN never replaces the choice
        {"max", {R(kNaN), R(5)}, kNaN},     // nor is a NaN first ever replaced
        {"clamp", {R(5), R(10), R(0)}, 0},
        {"clamp", {R(5), R(0), R(10)}, 5},
        {"clamp", {R(kNaN), R(0), R(1)}, kNaN},
        {"lerp", {R(0), R(10), R(1.5)}, 15},
        {"point_direction", {R(0), R(0), R(0), R(0)}, 0},
        {"point_direction", {R(0), R(0), R(0), R(5)}, 270},
        {"point_direction", {R(0), R(0), R(0), R(-5)}, 90},
        {"point_direction", {R(0), R(0), R(-1), R(0)}, 180},
        {"point_direction", {R(0), R(0), R(1), R(-1)}, 45},
        {"point_direction", {R(0), R(0), R(5), R(0)}, 0},
        {"lengthdir_x", {R(10), R(90)}, 0},
        {"lengthdir_y", {R(10), R(90)}, -10},
        {"lengthdir_x", {R(10), R(180)}, -10},
        {"angle_difference", {R(0), R(180)}, -180},
        {"angle_difference", {R(180), R(0)}, -180},
        {"angle_difference", {R(10), R(350)}, 20},
        {"point_distance", {R(0), R(0), R(3), R(4)}, 5},
        {"point_distance_3d", {R(0), R(0), R(0), R(1), R(2), R(2)}, 3},
        {"dot_product", {R(1), R(2), R(3), R(4)}, 11},
        {"dot_product_3d", {R(1), R(2), R(3), R(4), R(5), R(6)}, 32},
        {"dot_product_normalised", {R(0), R(0), R(1), R(0)}, kNaN},
        {"dot_product_normalized", {R(2), R(0), R(0), R(3)}, 0},
        {"dot_product_3d_normalized", {R(0), R(0), R(2), R(0), R(0), R(5)}, 1},
        {"ord", {Str("\xE2\x82\xAC!")}, 0x20AC},
        {"ord", {Str("")}, 0},
    };
    // An angle difference lies from -180 up to but not including 180: 10 and 350 differ by -340,
    // which becomes 20, while 0 and 180 give -180 in either order. The ord row reads only the
    // first character, whose three bytes E2 82 AC decode to 0x20AC.
    for (Case& c : cases) {
        RValue r = Call(c.name, c.args);
        ASSERT_EQ(r.kind, static_cast<uint32_t>(VALUE_REAL)) << c.name;
        // NaN equals nothing, itself included, so these rows need their own check.
        if (std::isnan(c.expected)) {
            EXPECT_TRUE(std::isnan(r.real)) << c.name << " " << r.real;
        } else {
            EXPECT_DOUBLE_EQ(r.real, c.expected) << c.name << "(" << (c.args.empty() ? 0 : c.args[0].real) << ")";
        }
        // Zero results are +0: round of -0.5, point_direction to the right, tiny lengthdir products.
        if (c.expected == 0 && r.real == 0) {
            // The comparison above treats -0 and +0 as equal, so the sign bit has to be tested
            // separately.
            EXPECT_FALSE(std::signbit(r.real)) << c.name;
        }
    }
    // The message is evaluated only when the check fails, so indexing the first report is fine
    // when the list is empty.
    EXPECT_TRUE(Reports().empty()) << Reports()[0];
}

// Inputs clearly outside a domain raise one report. The square root leaves its result undefined,
// while the inverse functions leave a real 0. The degree versions report under the radian names,
// so darccos shows up as arccos.
TEST_F(MathBuiltins, DomainErrors)
{
    struct Case {
        const char* name;
        double x;
        const char* report;
        uint32_t kind;  // what the result is left as
    } cases[] = {
        {"sqrt", -0.1, "Cannot apply sqrt to negative number.", VALUE_UNDEFINED},
        {"sqrt", kNaN, "Cannot apply sqrt to NaN", VALUE_UNDEFINED},
        {"arccos", 1.1, "Error in function arccos().", VALUE_REAL},
        {"arccos", kNaN, "Error in function arccos().", VALUE_REAL},
        {"arcsin", -1.1, "Error in function arcsin().", VALUE_REAL},
        {"darccos", 2, "Error in function arccos().", VALUE_REAL},
        {"darcsin", -2, "Error in function arcsin().", VALUE_REAL},
    };
    for (const Case& c : cases) {
        ClearReports();
        RValue r = Call(c.name, {R(c.x)});
        ASSERT_EQ(Reports().size(), 1u) << c.name;
        EXPECT_EQ(Reports()[0], c.report);
        EXPECT_EQ(r.kind, c.kind) << c.name;
        if (c.kind == VALUE_REAL) {
            EXPECT_EQ(r.real, 0.0);
        }
    }
    // A wider epsilon widens the domains.
    Code_SetMathEpsilon(0.2);
    // Drops the report left by the last row, so the final check covers only the two calls made
    // with the wider epsilon.
    ClearReports();
    // With an epsilon of 0.2, -0.1 counts as 0 and 1.1 as 1, so both results are exactly 0.
    EXPECT_EQ(CallReal("sqrt", {R(-0.1)}), 0.0);
    EXPECT_EQ(CallReal("arccos", {R(1.1)}), 0.0);
    EXPECT_TRUE(Reports().empty());
}

// Arguments are compared as numbers, but the winner is returned as it was passed, with its own
// kind.
TEST_F(MathBuiltins, MinMaxKeepTheChosenArgument)
{
    RValue r = Call("max", {RValue::Int64(2), R(2.0)});
    EXPECT_EQ(r.kind, static_cast<uint32_t>(VALUE_INT64));  // a tie keeps argument 0
    // The string "5" beats 1 by its numeric value and is still a string in the result.
    r = Call("max", {R(1), Str("5")});
    ASSERT_EQ(r.kind, static_cast<uint32_t>(VALUE_STRING));
    EXPECT_STREQ(Value_StringText(&r), "5");
    r = Call("min", {Str("9"), R(3), RValue::Int32(-4)});
    EXPECT_EQ(r.kind, static_cast<uint32_t>(VALUE_INT32));
    EXPECT_EQ(r.v32, -4);
    EXPECT_TRUE(Reports().empty());
    r = Call("max", {R(1), Str("x")});
    ASSERT_EQ(Reports().size(), 1u);
    // Arguments are counted from one in the message, so the bad value at index 1 is named argument
    // 2.
    EXPECT_EQ(Reports()[0], "max argument 2 incorrect type (string) expecting a Number (ZRGR)");
}

// chr writes UTF-8, so 0xE9 becomes the two bytes C3 A9, whereas ansi_char keeps just the low
// byte: 321 is 256 + 65 and gives "A", and 256 leaves a zero byte, which reads as an empty string.
// chr of -1 fills all 21 payload bits of the four-byte form.
TEST_F(MathBuiltins, CharacterCodes)
{
    struct Case {
        const char* name;
        double n;
        const char* bytes;
    } cases[] = {
        {"chr", 0x20AC, "\xE2\x82\xAC"}, {"chr", 0, ""},   {"chr", 65, "A"},       {"chr", 0xE9, "\xC3\xA9"},
        {"chr", -1, "\xF7\xBF\xBF\xBF"}, {"ansi_char", 321, "A"}, {"ansi_char", 256, ""}, {"ansi_char", 0xE9, "\xE9"},
    };
    for (const Case& c : cases) {
        RValue r = Call(c.name, {R(c.n)});
        ASSERT_EQ(r.kind, static_cast<uint32_t>(VALUE_STRING)) << c.name;
        EXPECT_STREQ(Value_StringText(&r), c.bytes) << c.name << " " << c.n;
    }
}

// The rows build on each other and must stay in order: a refused value keeps the last accepted
// one, so infinity still shows the 0.5 from the row before. Refusal is silent, as the last check
// confirms.
TEST_F(MathBuiltins, EpsilonAcceptsOnlyZeroUpToOne)
{
    struct Case {
        double e;
        double stored;
    } cases[] = {{0, 1e-11}, {1, 1e-11}, {-1, 1e-11}, {kNaN, 1e-11}, {0.5, 0.5}, {kInf, 0.5}, {0.999, 0.999}};
    for (const Case& c : cases) {
        RValue r = Call("math_set_epsilon", {R(c.e)});
        EXPECT_EQ(r.kind, static_cast<uint32_t>(VALUE_UNDEFINED));
        EXPECT_EQ(MathEpsilon, c.stored) << c.e;
        EXPECT_EQ(CallReal("math_get_epsilon", {}), c.stored);
    }
    EXPECT_TRUE(Reports().empty());
}

TEST_F(MathBuiltins, RoundFollowsTheRoundingMode)
{
    // The rounding mode belongs to the whole thread, so it is put back before any check runs;
    // otherwise a failing check or a later test would work under upward rounding.
    const int saved = std::fegetround();
    std::fesetround(FE_UPWARD);
    const double up = CallReal("round", {R(2.1)});
    std::fesetround(saved);
    EXPECT_EQ(up, 3.0);
    EXPECT_EQ(CallReal("round", {R(2.1)}), 2.0);
}

// Every fast path against its built-in over a grid with the awkward values.
TEST_F(MathBuiltins, FastPathsMatchTheirBuiltinsBitForBit)
{
    // Sixteen values: both zeros, halves, a value just above a whole number, right angles,
    // magnitudes beyond the 64-bit integers, the infinities and NaN.
    const double grid[] = {0, -0.0, 1, -1, 0.5, -2.5, 3.00005, 90, 180, -270, 359.9, 1e30, -1e30, kInf, -kInf, kNaN};
    auto builtin = [](const char* name, std::vector<RValue> args) { return CallReal(name, std::move(args)); };
    for (double x : grid) {
        EXPECT_TRUE(SameBits(Math_Abs(x), builtin("abs", {R(x)}))) << x;
        EXPECT_TRUE(SameBits(Math_Sign(x), builtin("sign", {R(x)}))) << x;
        EXPECT_TRUE(SameBits(Math_Sin(x), builtin("sin", {R(x)}))) << x;
        EXPECT_TRUE(SameBits(Math_Cos(x), builtin("cos", {R(x)}))) << x;
        EXPECT_TRUE(SameBits(Math_DegToRad(x), builtin("degtorad", {R(x)}))) << x;
        for (double y : grid) {
            // The direction functions take floats, so the grid value is narrowed here, while the
            // built-in gets the double and has to narrow it the same way to match.
            const float fx = static_cast<float>(x), fy = static_cast<float>(y);
            EXPECT_TRUE(SameBits(Math_LengthDirX(fx, fy), builtin("lengthdir_x", {R(x), R(y)}))) << x << " " << y;
            EXPECT_TRUE(SameBits(Math_LengthDirY(fx, fy), builtin("lengthdir_y", {R(x), R(y)}))) << x << " " << y;
            for (double z : grid) {
                EXPECT_TRUE(SameBits(Math_Clamp(x, y, z), builtin("clamp", {R(x), R(y), R(z)})));
                // Five values instead of the full grid keep the innermost loop to 16 * 16 * 16 * 5
                // = 20480 comparisons.
                for (double w : {0.0, -0.0, 1.0, kNaN, -kInf}) {
                    const float fz = static_cast<float>(z), fw = static_cast<float>(w);
                    EXPECT_TRUE(SameBits(Math_PointDirection(fx, fy, fz, fw),
                                         builtin("point_direction", {R(x), R(y), R(z), R(w)})));
                }
                // Converting NaN, an infinity or 1e30 to an integer is undefined, so only values
                // between 0 and 1e18 are converted (359.9 becomes 359) and the others turn into 2.
                // The middle argument is an integer so that mixed kinds are compared too.
                RValue a = R(x), b = RValue::Int64(static_cast<int64_t>(y > 0 && y < 1e18 ? y : 2)), c = R(z);
                RValue* values[] = {&a, &b, &c};
                for (bool greatest : {true, false}) {
                    RValue fast;
                    RValue& chosen = greatest ? Math_Max(fast, 3, values) : Math_Min(fast, 3, values);
                    // The returned reference must be the result slot itself, not the winning
                    // argument.
                    EXPECT_EQ(&chosen, &fast);
                    RValue slow = Call(greatest ? "max" : "min", {a, b, c});
                    EXPECT_EQ(fast.kind, slow.kind);
                    // The raw 64 bits are compared, so a chosen NaN must be passed on unchanged
                    // and the two zeros count as different.
                    EXPECT_EQ(fast.v64, slow.v64);
                }
            }
        }
    }
    // The result may be one of the values.
    RValue p = R(1), q = R(5);
    RValue* pq[] = {&p, &q};
    // The result slot q is also an input here, so clearing it before the arguments are read would
    // lose the 5.
    Math_Max(q, 2, pq);
    EXPECT_EQ(q.real, 5.0);
    Math_Min(p, 2, pq);
    EXPECT_EQ(p.real, 1.0);
    // Starting from a string shows that an empty argument list still overwrites the result, with a
    // real 0.
    RValue none = Str("left");
    Math_Max(none, 0, nullptr);
    EXPECT_EQ(none.kind, static_cast<uint32_t>(VALUE_REAL));
    EXPECT_EQ(none.real, 0.0);
    EXPECT_TRUE(Reports().empty());
}

// The fraction test against modff itself, over values near whole numbers
// and the awkward ones.
TEST_F(MathBuiltins, LengthDirDropsOnlyTinyFractionsTowardZero)
{
    // Splits off the fraction and drops it when it is under 0.0001, so 3.00005 becomes 3 but
    // 2.99995 stays, as its fraction is 0.99995. Adding 0.0f turns a whole part of -0 into +0,
    // which matters for -1e-5. NaN fails the comparison and comes back as it was.
    auto reference = [](float v) {
        float whole;
        const float f = std::modf(v, &whole);
        return std::fabs(f) < 1e-4f ? whole + 0.0f : v;
    };
    // Includes the edges of the float format: 8388607.5 is the last float with a fraction, since
    // from 2^23 on they are all whole, and 9.2233720e18 rounds to 2^63, one past the largest
    // 64-bit integer.
    std::vector<float> values = {0.0f, -0.0f, 3.00005f, -2.00003f, 2.99995f, 1e-5f, -1e-5f, 0.5f, 8388607.5f,
                                 8388608.0f, 16777217.0f, 1e30f, -1e30f, std::numeric_limits<float>::infinity(),
                                 -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN(),
                                 9.2233720e18f, -9.2233720e18f, std::numeric_limits<float>::denorm_min()};
    // Steps of 7.25 give whole numbers and quarters up to 21750 on both sides of zero. The small
    // offset is added away from zero, to land just on either side of the 0.0001 limit.
    for (int k = -3000; k <= 3000; ++k)
        for (float d : {0.0f, 0.00002f, 0.00009f, 0.0001f, 0.00011f, 0.25f, 0.99999f})
            values.push_back(static_cast<float>(k) * 7.25f + (k < 0 ? -d : d));
    for (float v : values) {
        // lengthdir_x of (v, 0) is v * cos(0) = v.
        const float fast = Math_LengthDirX(v, 0);
        const float expected = reference(v);
        EXPECT_TRUE(SameBits(fast, expected)) << v << " " << fast << " " << expected;
    }
    // Fixed results, so the rule is also pinned without relying on the reference above.
    EXPECT_EQ(Math_LengthDirX(3.00005f, 0), 3.0f);
    EXPECT_EQ(Math_LengthDirX(-2.00003f, 0), -2.0f);
    EXPECT_EQ(Math_LengthDirX(2.99995f, 0), 2.99995f);
}

// A NaN on either side gives 1, so swapping the operands doesn't flip the sign and the result is
// no proper ordering. A sort using this comparison has to stay within its list even so.
TEST_F(MathBuiltins, CompareDoubles)
{
    const double one = 1, two = 2, nan = kNaN;
    EXPECT_EQ(Compare_Doubles(&one, &two), -1);
    EXPECT_EQ(Compare_Doubles(&two, &one), 1);
    EXPECT_EQ(Compare_Doubles(&one, &one), 0);
    EXPECT_EQ(Compare_Doubles(&nan, &one), 1);
    EXPECT_EQ(Compare_Doubles(&one, &nan), 1);
    // median of a list with NaNs sorts without leaving the list.
    std::vector<RValue> many;
    // Every seventh entry from 0 to 98 is NaN, 15 of the 100, spread so that the sort meets them
    // throughout.
    for (int i = 0; i < 100; ++i)
        many.push_back(R(i % 7 == 0 ? kNaN : i));
    // The median itself isn't checked, because the position of the NaNs is not fixed; what counts
    // is that the call returns without reading outside the list.
    Call("median", many);
}

}  // namespace
