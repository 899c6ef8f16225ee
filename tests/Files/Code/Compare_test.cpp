// Value_Compare by pair of kinds, with the epsilon, "not comparable" and the
// misuse reports.
#include "Code_TestSupport.h"

#include "Files/Code/Code_Compare.h"
#include "Files/Code/Code_Object.h"
#include "Files/Function/Function_Math.h"

#include <limits>

namespace {

class Compare : public ValueTest {
protected:
    // The epsilon is global state, and the last test leaves it at 0.5. Without this a later
    // comparison that reads MathEpsilon would use that value.
    void TearDown() override
    {
        Code_SetMathEpsilon(MATH_EPSILON_DEFAULT);
        ValueTest::TearDown();
    }
};

// A bool keeps its payload as a double, so it can hold more than 0 and 1. This builds such values,
// for example NaN or 1.9, which RValue::Bool cannot express.
RValue BoolOf(double d)
{
    RValue v = RValue::Bool(false);
    v.real = d;
    return v;
}

// Runs every row with reporting off and on. The answer must be the same both times; only the
// message may differ.
TEST_F(Compare, PairTable)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Passed explicitly, so the table does not depend on the current MathEpsilon. The rows place
    // it between 0.000009, which still counts as equal, and 0.00002, which does not.
    const double eps = MATH_EPSILON_DEFAULT;
    RValue array;
    Value_MakeArray(&array);
    RValue otherArray;
    Value_MakeArray(&otherArray);
    // An array value with a null record pointer. Two of these are not equal to each other (1),
    // although undefined against one gives 0.
    RValue noRecord;
    noRecord.v64 = 0;
    noRecord.kind = VALUE_ARRAY;
    RValue structValue;
    Value_MakeStruct(&structValue);
    // The first byte is 0xE9, 233 unsigned, which orders after z at 122. Read as signed it would
    // be -23 and order before.
    RValue highByte = Str("\xE9t\xE9");
    // A string value made from a null text. Against a real text it answers 1 from either side, so
    // swapping the operands does not flip the sign here.
    RValue nullText;
    Value_InitString(&nullText, nullptr);
    // Some rows depend on rounding. 16777217 has no exact float and becomes 16777216, so it equals
    // that real; 9007199254740993 likewise becomes 9007199254740992 as a double. Equal infinities
    // need their own rule, because their difference is NaN. The text 4294967297 is 2^32 + 1, whose
    // low 32 bits are 1. Arrays are equal by record, not by content: two separate empty arrays
    // give 1.
    const struct {
        RValue a;
        RValue b;
        // -1, 0 and 1 give the order of a against b, and -2 means not comparable. A 1 is also the
        // answer for misuse and for many mismatched kinds, so it does not prove that a is greater.
        int32_t expected;
        const char* report;  // with report on; null: nothing reported
    } cases[] = {
        // Reals and bools: a difference within the epsilon is equal.
        {RValue::Real(0.1 + 0.2), RValue::Real(0.3), 0, nullptr},
        {RValue::Real(1.0), RValue::Real(1.00002), -1, nullptr},
        {RValue::Real(1.00002), RValue::Real(1.0), 1, nullptr},
        {RValue::Real(1.0), RValue::Real(1.000009), 0, nullptr},
        {RValue::Real(inf), RValue::Real(inf), 0, nullptr},
        {RValue::Real(-inf), RValue::Real(-inf), 0, nullptr},
        {RValue::Real(inf), RValue::Real(-inf), 1, nullptr},
        {RValue::Real(-inf), RValue::Real(inf), -1, nullptr},
        {RValue::Real(nan), RValue::Real(1), -2, nullptr},
        {RValue::Real(1), RValue::Real(nan), -2, nullptr},
        {RValue::Bool(true), RValue::Real(1), 0, nullptr},
        {BoolOf(nan), RValue::Bool(true), -2, nullptr},
        // Reals against int32 and ref go through single precision.
        {RValue::Int32(16777217), RValue::Real(16777216.0), 0, nullptr},
        {RValue::Real(16777216.0), RValue::Int32(16777217), 0, nullptr},
        {RValue::Real(2.5), RValue::Int32(2), 1, nullptr},
        {RValue::Ref(0x1000001, 3), RValue::Real(3), 0, nullptr},
        {RValue::Real(nan), RValue::Int32(1), 1, nullptr},  // a NaN difference orders after here
        // Reals against int64 in double precision.
        {RValue::Real(9007199254740992.0), RValue::Int64(9007199254740993), 0, nullptr},
        {RValue::Int64(-5), RValue::Real(-4.5), -1, nullptr},
        // Integers.
        {RValue::Int32(2147483647), RValue::Int32(-1), 1, nullptr},
        {RValue::Int32(INT32_MIN), RValue::Int32(INT32_MAX), -1, nullptr},
        {RValue::Int64(INT64_MAX), RValue::Int64(-1), 1, nullptr},
        {RValue::Int64(INT64_MIN), RValue::Int64(INT64_MAX), -1, nullptr},
        {RValue::Int32(-1), RValue::Int64(INT64_MAX), -1, nullptr},
        {RValue::Int64(4294967295ll), RValue::Int32(-1), 1, nullptr},  // sign-extended, not low bits
        {RValue::Int32(7), RValue::Ref(0x2000001, 7), 0, nullptr},
        {RValue::Ref(0x1000001, 7), RValue::Ref(0x1000000, 7), 1, nullptr},  // the whole 64-bit word
        {RValue::Bool(true), RValue::Int32(1), 0, nullptr},
        {BoolOf(1.9), RValue::Int32(1), 0, nullptr},  // bools truncate
        {RValue::Int64(1), BoolOf(0.5), 1, nullptr},
        // Strings.
        {Str("abc"), Str("abd"), -1, nullptr},
        {Str("abc"), Str("abc"), 0, nullptr},
        {Str("ab"), Str("abc"), -1, nullptr},
        {highByte, Str("z"), 1, nullptr},  // bytes compare unsigned
        {nullText, Str(""), 0, nullptr},
        {nullText, Str("x"), 1, nullptr},
        {Str("x"), nullText, 1, nullptr},
        {nullText, nullText, 0, nullptr},
        // Strings against numbers parse the text.
        {Str("10"), RValue::Real(9), 1, nullptr},
        {RValue::Real(9), Str("10"), -1, nullptr},
        {Str("9.000001"), RValue::Real(9), 0, nullptr},
        {Str("ten"), RValue::Real(9), 1, "unable to convert string \"ten\" to float"},
        {RValue::Real(9), Str("ten"), 1, "unable to convert string \"ten\" to float"},
        {nullText, RValue::Real(0), 1, "unable to convert string \"\" to float"},
        {Str("true"), RValue::Bool(true), 0, nullptr},
        {RValue::Bool(false), Str("yes"), 1, "unable to convert string \"yes\" to bool"},
        {Str("4294967297"), RValue::Int32(1), 0, nullptr},  // low 32 bits of the parsed int64
        {Str("12"), RValue::Int64(13), -1, nullptr},
        {RValue::Int64(13), Str("1.5"), 1, "unable to convert string \"1.5\" to int64"},
        // Addresses: a lower address orders after.
        {RValue::Ptr(reinterpret_cast<void*>(16)), RValue::Ptr(reinterpret_cast<void*>(32)), 1, nullptr},
        {RValue::Ptr(reinterpret_cast<void*>(32)), RValue::Ptr(reinterpret_cast<void*>(16)), -1, nullptr},
        {structValue, structValue, 0, nullptr},
        // Arrays and undefined.
        {array, array, 0, nullptr},
        {array, otherArray, 1, nullptr},
        {noRecord, noRecord, 1, nullptr},
        {array, RValue::Undefined(), 1, nullptr},
        {RValue::Undefined(), noRecord, 0, nullptr},
        {array, RValue::Real(5), 1, "Illegal array use"},
        {RValue::Int32(5), array, 1, "Illegal array use"},
        {RValue::Undefined(), RValue::Real(0), -2, nullptr},
        {structValue, RValue::Undefined(), -2, nullptr},
        {RValue::Undefined(), RValue::Undefined(), 0, nullptr},
        // Everything else: -1 when a is a real, else 1.
        {RValue::Real(0), structValue, -1, nullptr},
        {structValue, RValue::Real(0), 1, nullptr},
        {RValue::Null(), RValue::Null(), 1, nullptr},
        {RValue::Real(1), RValue::Null(), -1, nullptr},
        {Str("1"), array, 1, nullptr},
    };
    for (const auto& c : cases) {
        for (bool report : {false, true}) {
            // Reports add up across calls, so each run starts from none and can demand exactly
            // one.
            ClearReports();
            EXPECT_EQ(Value_Compare(&c.a, &c.b, eps, report), c.expected)
                << "kinds " << c.a.kind << "," << c.b.kind << " report " << report;
            if (report && c.report) {
                // An ASSERT, because the next line reads element 0 and must not run on an empty
                // list.
                ASSERT_EQ(Reports().size(), 1u) << c.report;
                EXPECT_EQ(Reports()[0], c.report);
            } else {
                EXPECT_TRUE(Reports().empty()) << (Reports().empty() ? "" : Reports()[0]);
            }
        }
    }
}

TEST_F(Compare, UnsetIsReportedWhateverReportSays)
{
    // A default-constructed value is unset, which is also why the list below ends with RValue()
    // for the pair of two unset values.
    RValue unset;
    RValue array;
    Value_MakeArray(&array);
    for (const RValue& other : {RValue::Real(5), array, RValue::Int64(1), RValue::Ref(0x1000001, 0), RValue()}) {
        for (bool unsetFirst : {true, false}) {
            ClearReports();
            const RValue& a = unsetFirst ? unset : other;
            const RValue& b = unsetFirst ? other : unset;
            // Reporting is off here and the message still appears. The answer is 0, the same as
            // for equal values, so only the report tells the two apart.
            EXPECT_EQ(Value_Compare(&a, &b, MathEpsilon, false), 0);
            ASSERT_EQ(Reports().size(), 1u);
            EXPECT_EQ(Reports()[0], "Cannot compare unset variables");
        }
    }
    // Not among the reported pairs: the catch-all answer.
    ClearReports();
    RValue text = Str("a");
    // The opposite case: reporting is on, yet unset against a string or undefined stays silent and
    // answers 1 in both orders.
    EXPECT_EQ(Value_Compare(&unset, &text, MathEpsilon, true), 1);
    EXPECT_EQ(Value_Compare(&text, &unset, MathEpsilon, true), 1);
    RValue undefined = RValue::Undefined();
    EXPECT_EQ(Value_Compare(&unset, &undefined, MathEpsilon, true), 1);
    EXPECT_TRUE(Reports().empty());
}

TEST_F(Compare, EpsilonComesFromTheCaller)
{
    RValue one = RValue::Real(1.0);
    RValue near = RValue::Real(1.05);
    // The difference of 0.05 is above the default epsilon, so 1.0 orders before 1.05. With an
    // epsilon of 0.1 below, the same pair is equal.
    EXPECT_EQ(Value_Compare(&one, &near, MathEpsilon, false), -1);
    RValue arg = RValue::Real(0.1);
    RValue result;
    // Calls the script function directly, with no self or other and one argument. It changes the
    // global MathEpsilon, which reaches Value_Compare only because the caller passes it on.
    F_math_set_epsilon(result, nullptr, nullptr, 1, &arg);
    EXPECT_EQ(MathEpsilon, 0.1);
    EXPECT_EQ(Value_Compare(&one, &near, MathEpsilon, false), 0);
    // Zero epsilon: only exact equality.
    Code_SetMathEpsilon(0);
    // The next double above 1.0, the smallest difference possible there. A zero epsilon must still
    // see it, while a value compared with itself stays equal.
    RValue tiny = RValue::Real(1.0 + 2.220446049250313e-16);
    EXPECT_EQ(Value_Compare(&one, &tiny, MathEpsilon, false), -1);
    EXPECT_EQ(Value_Compare(&one, &one, MathEpsilon, false), 0);
    // The single-precision rule compares its float difference with the same epsilon.
    Code_SetMathEpsilon(0.5);
    RValue i = RValue::Int32(3);
    RValue r = RValue::Real(3.4);
    // The float difference is about 0.4, within the epsilon of 0.5.
    EXPECT_EQ(Value_Compare(&i, &r, MathEpsilon, false), 0);
}

}  // namespace
