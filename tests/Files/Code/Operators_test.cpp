// Operators of compiled code: one table over the promotion rules, the error
// texts and the cases that must not fault, then what the table cannot show
// (records shared and released, the left operand of + untouched) and the
// comparison forms.
#include "Code_TestSupport.h"

#include "Files/Code/Code_Operators.h"
#include "Files/Function/Function_Math.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

// Drives the RValue operators and checks kind, payload and reports of each result. Short helpers
// build one operand per kind and one expected result per kind, and a table pairs a captureless
// lambda with the value and the ordered report texts it must produce. The table test clears the
// report list, runs a row, then compares the result through Matches and the texts through
// ReportMatches. Tests that watch string records measure against the live count taken at their
// start, and the epsilon test puts the global setting back, because both are state shared with
// other tests.
RValue R(double d) { return RValue::Real(d); }
RValue I32(int32_t i) { return RValue::Int32(i); }
RValue I64(int64_t i) { return RValue::Int64(i); }
RValue B(bool b) { return RValue::Bool(b); }
RValue U() { return RValue::Undefined(); }
// The returned value owns a counted string record, which goes back when the value dies. The record
// test counts on this: an S("cd") written as a temporary is gone by the end of its statement.
RValue S(const char* text)
{
    RValue v;
    Value_InitString(&v, text);
    return v;
}
// Pointer operand for the rows in which the right side has no usable number. What happens depends
// on the left side: real 1 / ptr keeps 1 and reports a type error, while int32 8 / ptr reads the
// pointer as real 0, reports that reading and gives infinity.
RValue P() { return RValue::Ptr(nullptr); }

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The expected result: kind and payload, or the text of a string.
struct Want {
    // Compared before any payload, so a right number in the wrong kind still fails: a row that
    // wants real 6 does not accept int32 6.
    uint32_t kind;
    double real = 0;
    // Serves both integer kinds. An int32 widens into it without loss, and Matches compares
    // got.v32 after the same widening, so INT32_MIN needs no special handling.
    int64_t integer = 0;
    const char* text = nullptr;
};
Want WR(double d) { return {VALUE_REAL, d}; }
// The braces fill Want in declaration order: the 0 is for real and i lands in integer, just as WS
// passes two zeros to reach text. Reordering the fields of Want would break these helpers.
Want WI32(int32_t i) { return {VALUE_INT32, 0, i}; }
Want WI64(int64_t i) { return {VALUE_INT64, 0, i}; }
Want WS(const char* t) { return {VALUE_STRING, 0, 0, t}; }
// Carries no payload, because Matches settles undefined by its kind alone.
Want WU() { return {VALUE_UNDEFINED}; }

// Builds the text shown when a row fails. Naming the kind matters, because many mismatches are
// between equal numbers of different kinds, such as int32 3 and real 3.
std::string Describe(const RValue& v)
{
    switch (v.kind) {
    case VALUE_REAL: return "real " + std::to_string(v.real);
    // A bool keeps its truth value in the real field, so true prints as 1.000000.
    case VALUE_BOOL: return "bool " + std::to_string(v.real);
    case VALUE_INT32: return "int32 " + std::to_string(v.v32);
    case VALUE_INT64: return "int64 " + std::to_string(v.v64);
    case VALUE_STRING: return std::string("string '") + Value_StringText(&v) + "'";
    default: return "kind " + std::to_string(v.kind);
    }
}

::testing::AssertionResult Matches(const RValue& got, const Want& want)
{
    // Decides which field may be read below. With unequal kinds the payload is skipped, since got
    // may not have set the field that want names.
    bool ok = got.kind == want.kind;
    if (ok) {
        switch (want.kind) {
        case VALUE_REAL:
            // NaN is unequal to itself, so an expected NaN has to be tested with isnan. The sign
            // bits are compared because 0.0 == -0.0 holds: a row that wants 0, such as '5' - '5',
            // would otherwise also accept -0.
            ok = std::isnan(want.real) ? std::isnan(got.real)
                                       : got.real == want.real && std::signbit(got.real) == std::signbit(want.real);
            break;
        case VALUE_INT32: ok = got.v32 == want.integer; break;
        case VALUE_INT64: ok = got.v64 == want.integer; break;
        // Building a std::string makes this a comparison of characters instead of addresses. The
        // expected text must not be null here, which holds for wants made by WS with a literal.
        case VALUE_STRING: ok = std::string(Value_StringText(&got)) == want.text; break;
        default: break;
        }
    }
    if (ok)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got " << Describe(got);
}

struct OpCase {
    const char* name;
    // A plain function pointer, so the lambdas can capture nothing and must build their operands
    // themselves. The operator therefore runs inside the test loop, after the reports were
    // cleared, and not while the table is being built.
    RValue (*run)();
    Want want;
    // Exact report texts in order; one ending in '*' matches by prefix (a
    // value text the operators do not decide).
    std::vector<std::string> reports;
};

// Compares one report with one expected text. For "invalid type for /= lhs=1 (type=0), rhs=*" the
// star is dropped and only the characters before it have to agree, so the printed pointer is free
// to vary.
bool ReportMatches(const std::string& got, const std::string& want)
{
    // The empty check must come first, because back() on an empty string is undefined. A got text
    // shorter than the prefix is no problem: compare() clips the range and the result is simply
    // unequal.
    if (!want.empty() && want.back() == '*')
        return got.compare(0, want.size() - 1, want, 0, want.size() - 1) == 0;
    return got == want;
}

// Rows with this report also expect 'ab' back: a failed addition to a string changes nothing. The
// opposite order is legal, since a number on the left parses the string, and int32 5 + '7' gives
// int32 12.
const char* const kAddToString = "unable to add a number to string";
const char* const kDivZero = "divide by zero";
// Unlike division, the remainder reports a zero divisor for reals too. The value left behind
// differs: real 5 % real 0 becomes NaN, while int32 7 % int32 0 keeps 7.
const char* const kModZero = "unable to mod by 0";

// Returns a reference to one table built on the first call. In the rows, int32 with int32 stays
// int32, an int64 on either side widens the result, and a real makes it real. Widening keeps the
// sign: int32 -1 + 2^40 must give 2^40 - 1, where a zero-extended -1 would give 2^40 + 4294967295.
// Strings depend on the operator: int32 5 + '7' is int32 12, but int32 7 / '2' is real 3.5.
const std::vector<OpCase>& Cases()
{
    // Rows named "does not fault" cover the quotient that has no representation: the minimum
    // divided by -1 would be one above the maximum, and the expected answer is the minimum again,
    // with remainder 0. Constant forms have rows of their own because they can differ from the
    // general operators. AddInt64 on an int32 adds only the low 32 bits, so 5 plus 0x100000003 is
    // 8, and for undefined += 1 the reported type of the right side is 0 through AddAssignInt but
    // 7 through AddInt.
    static const std::vector<OpCase> cases = {
        // ---- + ----
        {"int32 3 + real 2.5", [] { RValue l = I32(3); l += R(2.5); return l; }, WR(5.5), {}},
        {"int32 max + int32 1 wraps", [] { RValue l = I32(INT32_MAX); l += I32(1); return l; }, WI32(INT32_MIN), {}},
        {"int32 5 + '7'", [] { RValue l = I32(5); l += S("7"); return l; }, WI32(12), {}},
        {"int32 1 + int64 2", [] { RValue l = I32(1); l += I64(2); return l; }, WI64(3), {}},
        {"int32 -1 + int64 is sign-extended", [] { RValue l = I32(-1); l += I64(1LL << 40); return l; }, WI64((1LL << 40) - 1), {}},
        {"int64 max + int32 1 wraps", [] { RValue l = I64(INT64_MAX); l += I32(1); return l; }, WI64(INT64_MIN), {}},
        {"int64 5 + '7'", [] { RValue l = I64(5); l += S("7"); return l; }, WI64(12), {}},
        {"real 1 + '2.5'", [] { RValue l = R(1); l += S("2.5"); return l; }, WR(3.5), {}},
        {"real 1 + int64 2", [] { RValue l = R(1); l += I64(2); return l; }, WR(3), {}},
        {"int32 1 + undefined", [] { RValue l = I32(1); l += U(); return l; }, WI32(1), {"I32 argument is undefined"}},
        {"'ab' + 'cd'", [] { RValue l = S("ab"); l += S("cd"); return l; }, WS("abcd"), {}},
        {"'ab' + 1 leaves 'ab'", [] { RValue l = S("ab"); l += R(1); return l; }, WS("ab"), {kAddToString}},
        {"'ab' + undefined leaves 'ab'", [] { RValue l = S("ab"); l += U(); return l; }, WS("ab"), {kAddToString}},
        {"bool true + real 1", [] { RValue l = B(true); l += R(1); return l; }, WR(2), {}},
        {"undefined + real 1", [] { RValue l = U(); l += R(1); return l; }, WU(),
         {"invalid type for += lhs=undefined (type=5), rhs=1 (type=0)"}},
        // ---- - ----
        {"'5' - real 2", [] { RValue l = S("5"); l -= R(2); return l; }, WR(3), {}},
        {"'5' - int32 2", [] { return S("5").SubInt(2); }, WR(3), {}},
        {"'5' - '5' (one value)", [] { RValue l = S("5"); const RValue& same = l; l -= same; return l; }, WR(0), {}},
        {"int32 5 - int64 7", [] { RValue l = I32(5); l -= I64(7); return l; }, WI64(-2), {}},
        {"int32 min - 1 wraps", [] { RValue l = I32(INT32_MIN); l -= I32(1); return l; }, WI32(INT32_MAX), {}},
        {"int64 10 - '3'", [] { RValue l = I64(10); l -= S("3"); return l; }, WI64(7), {}},
        {"int32 5 - real 0.5", [] { RValue l = I32(5); l -= R(0.5); return l; }, WR(4.5), {}},
        {"undefined - 1", [] { RValue l = U(); l -= R(1); return l; }, WU(),
         {"invalid type for -= lhs=undefined (type=5), rhs=1 (type=0)"}},
        // ---- * ----
        {"real 3 x 'ab'", [] { RValue l = R(3); l *= S("ab"); return l; }, WS("ababab"), {}},
        {"real 0 x 'ab'", [] { RValue l = R(0); l *= S("ab"); return l; }, WS(""), {}},
        {"real -1 x 'ab'", [] { RValue l = R(-1); l *= S("ab"); return l; }, WS(""), {}},
        {"int32 2 x 'ab'", [] { RValue l = I32(2); l *= S("ab"); return l; }, WS("abab"), {}},
        {"int64 2 x 'ab'", [] { RValue l = I64(2); l *= S("ab"); return l; }, WS("abab"), {}},
        {"bool true x 'ab'", [] { RValue l = B(true); l *= S("ab"); return l; }, WS("ab"), {}},
        {"'ab' x 3 is a type error", [] { RValue l = S("ab"); l *= R(3); return l; }, WS("ab"),
         {"invalid type for *= lhs=ab (type=1), rhs=3 (type=0)"}},
        {"int32 65536 x 65536 wraps", [] { RValue l = I32(65536); l *= I32(65536); return l; }, WI32(0), {}},
        {"int32 2 x int64 3", [] { RValue l = I32(2); l *= I64(3); return l; }, WI64(6), {}},
        {"int64 3 x int32 -2", [] { RValue l = I64(3); l *= I32(-2); return l; }, WI64(-6), {}},
        {"int32 3 x real 0.5", [] { RValue l = I32(3); l *= R(0.5); return l; }, WR(1.5), {}},
        {"int32 2 x bool true is real", [] { RValue l = I32(2); l *= B(true); return l; }, WR(2), {}},
        {"int64 2 x undefined is real", [] { RValue l = I64(2); l *= U(); return l; }, WR(0),
         {"REAL argument incorrect type undefined"}},
        {"undefined x 2", [] { RValue l = U(); l *= R(2); return l; }, WU(),
         {"invalid type for *= lhs=undefined (type=5), rhs=2 (type=0)"}},
        // ---- / ----
        {"int32 7 / int32 2", [] { RValue l = I32(7); l /= I32(2); return l; }, WI32(3), {}},
        {"int32 -7 / int32 2", [] { RValue l = I32(-7); l /= I32(2); return l; }, WI32(-3), {}},
        {"real 7 / int32 2", [] { RValue l = R(7); l /= I32(2); return l; }, WR(3.5), {}},
        {"int32 7 / real 2", [] { RValue l = I32(7); l /= R(2); return l; }, WR(3.5), {}},
        {"int32 7 / '2' is real", [] { RValue l = I32(7); l /= S("2"); return l; }, WR(3.5), {}},
        {"int64 -9 / int32 2", [] { RValue l = I64(-9); l /= I32(2); return l; }, WI64(-4), {}},
        {"int32 7 / int32 0", [] { RValue l = I32(7); l /= I32(0); return l; }, WI32(7), {kDivZero}},
        {"int64 7 / int64 0", [] { RValue l = I64(7); l /= I64(0); return l; }, WI64(7), {kDivZero}},
        {"int32 7 / int64 0", [] { RValue l = I32(7); l /= I64(0); return l; }, WI32(7), {kDivZero}},
        {"int32 min / -1 does not fault", [] { RValue l = I32(INT32_MIN); l /= I32(-1); return l; }, WI32(INT32_MIN), {}},
        {"int64 min / -1 does not fault", [] { RValue l = I64(INT64_MIN); l /= I64(-1); return l; }, WI64(INT64_MIN), {}},
        {"real 1 / real 0", [] { RValue l = R(1); l /= R(0); return l; }, WR(kInf), {}},
        {"real 1 / int32 0", [] { RValue l = R(1); l /= I32(0); return l; }, WR(kInf), {}},
        {"real 1 / ptr", [] { RValue l = R(1); l /= P(); return l; }, WR(1), {"invalid type for /= lhs=1 (type=0), rhs=*"}},
        {"int64 8 / ptr", [] { RValue l = I64(8); l /= P(); return l; }, WI64(8), {"invalid type for /= lhs=8 (type=10), rhs=*"}},
        {"int32 8 / ptr divides as reals", [] { RValue l = I32(8); l /= P(); return l; }, WR(kInf),
         {"REAL argument incorrect type ptr"}},
        {"'9' / int32 2", [] { RValue l = S("9"); l /= I32(2); return l; }, WR(4.5), {}},
        {"undefined / 1", [] { RValue l = U(); l /= R(1); return l; }, WU(),
         {"invalid type for /= lhs=undefined (type=5), rhs=1 (type=0)"}},
        // ---- % ----
        {"int32 -7 % int32 3", [] { RValue l = I32(-7); l %= I32(3); return l; }, WI32(-1), {}},
        {"real -7 % real 3", [] { RValue l = R(-7); l %= R(3); return l; }, WR(-1), {}},
        {"real 5 % real 0", [] { RValue l = R(5); l %= R(0); return l; }, WR(kNaN), {kModZero}},
        {"int32 5 % real 0", [] { RValue l = I32(5); l %= R(0); return l; }, WR(kNaN), {kModZero}},
        {"int32 7 % int32 0", [] { RValue l = I32(7); l %= I32(0); return l; }, WI32(7), {kModZero}},
        {"int64 7 % int64 0", [] { RValue l = I64(7); l %= I64(0); return l; }, WI64(7), {kModZero}},
        {"int64 -7 % int32 3", [] { RValue l = I64(-7); l %= I32(3); return l; }, WI64(-1), {}},
        {"int32 7 % real 2.5", [] { RValue l = I32(7); l %= R(2.5); return l; }, WR(2), {}},
        {"int32 min % -1 does not fault", [] { RValue l = I32(INT32_MIN); l %= I32(-1); return l; }, WI32(0), {}},
        {"int64 min % -1 does not fault", [] { RValue l = I64(INT64_MIN); l %= I64(-1); return l; }, WI64(0), {}},
        {"'7' % int32 4", [] { RValue l = S("7"); l %= I32(4); return l; }, WR(3), {}},
        {"real 7 % ptr", [] { RValue l = R(7); l %= P(); return l; }, WR(7), {"invalid type for %= lhs=7 (type=0), rhs=*"}},
        {"int32 7 % ptr", [] { RValue l = I32(7); l %= P(); return l; }, WI32(7), {"invalid type for %= lhs=7 (type=7), rhs=*"}},
        {"undefined % 2", [] { RValue l = U(); l %= R(2); return l; }, WU(),
         {"invalid type for %= lhs=undefined (type=5), rhs=2 (type=0)"}},
        // ---- ++ and -- ----
        {"'5'++", [] { RValue l = S("5"); ++l; return l; }, WR(6), {}},
        {"'5'--", [] { RValue l = S("5"); --l; return l; }, WR(4), {}},
        {"real 1.5++", [] { RValue l = R(1.5); ++l; return l; }, WR(2.5), {}},
        {"bool true++", [] { RValue l = B(true); ++l; return l; }, WR(2), {}},
        {"int32 max++ wraps", [] { RValue l = I32(INT32_MAX); ++l; return l; }, WI32(INT32_MIN), {}},
        {"int64 min-- wraps", [] { RValue l = I64(INT64_MIN); --l; return l; }, WI64(INT64_MAX), {}},
        {"undefined++", [] { RValue l = U(); ++l; return l; }, WU(),
         {"invalid type for ++ lhs=undefined (type=5), rhs=undefined (type=5)"}},
        {"undefined--", [] { RValue l = U(); --l; return l; }, WU(),
         {"invalid type for -- lhs=undefined (type=5), rhs=undefined (type=5)"}},
        // ---- additions of a constant ----
        {"undefined AddAssignInt 1", [] { RValue l = U(); l.AddAssignInt(1); return l; }, WU(),
         {"invalid type for += lhs=undefined (type=5), rhs=1 (type=0)"}},
        {"undefined AddAssignReal 2.5", [] { RValue l = U(); l.AddAssignReal(2.5); return l; }, WU(),
         {"invalid type for += lhs=undefined (type=5), rhs=2.50 (type=0)"}},
        {"undefined AddInt64 3", [] { return U().AddInt64(3); }, WU(),
         {"invalid type for += lhs=undefined (type=5), rhs=3 (type=10)"}},
        {"undefined AddInt 1 (general table)", [] { return U().AddInt(1); }, WU(),
         {"invalid type for += lhs=undefined (type=5), rhs=1 (type=7)"}},
        {"int32 5 AddAssignReal 0.5", [] { RValue l = I32(5); l.AddAssignReal(0.5); return l; }, WR(5.5), {}},
        {"int64 5 AddAssignReal 1", [] { RValue l = I64(5); l.AddAssignReal(1); return l; }, WR(6), {}},
        {"int32 5 AddAssignInt 1", [] { RValue l = I32(5); l.AddAssignInt(1); return l; }, WI32(6), {}},
        {"int64 5 AddAssignInt -6", [] { RValue l = I64(5); l.AddAssignInt(-6); return l; }, WI64(-1), {}},
        {"bool true AddAssignInt 1", [] { RValue l = B(true); l.AddAssignInt(1); return l; }, WR(2), {}},
        {"'ab' AddAssignInt 1", [] { RValue l = S("ab"); l.AddAssignInt(1); return l; }, WS("ab"), {kAddToString}},
        {"'ab' AddAssignReal 1", [] { RValue l = S("ab"); l.AddAssignReal(1); return l; }, WS("ab"), {kAddToString}},
        {"AddInt64 int32 5 + 3", [] { return I32(5).AddInt64(3); }, WI32(8), {}},
        {"AddInt64 real 5 + 3", [] { return R(5).AddInt64(3); }, WR(8), {}},
        {"AddInt64 int32 keeps the low 32 bits", [] { return I32(5).AddInt64(0x100000003LL); }, WI32(8), {}},
        {"AddInt64 int64", [] { return I64(1LL << 40).AddInt64(1); }, WI64((1LL << 40) + 1), {}},
        {"AddInt64 bool", [] { return B(true).AddInt64(1); }, WR(2), {}},
        {"AddInt64 'ab'", [] { return S("ab").AddInt64(1); }, WS("ab"), {kAddToString}},
        // ---- two-operand constant forms ----
        {"AddInt int32", [] { return I32(1).AddInt(2); }, WI32(3), {}},
        {"AddInt real", [] { return R(1.5).AddInt(2); }, WR(3.5), {}},
        {"MulInt int64", [] { return I64(4).MulInt(3); }, WI64(12), {}},
        {"'ab' MulInt 2 is a type error", [] { return S("ab").MulInt(2); }, WS("ab"),
         {"invalid type for *= lhs=ab (type=1), rhs=2 (type=7)"}},
        {"SubReal int32", [] { return I32(5).SubReal(0.5); }, WR(4.5), {}},
        {"MulReal int64", [] { return I64(3).MulReal(0.5); }, WR(1.5), {}},
        {"DivReal int32", [] { return I32(7).DivReal(2); }, WR(3.5), {}},
        {"DivReal by 0", [] { return R(-1).DivReal(0); }, WR(-kInf), {}},
        {"IntTimes 2 x int32 3 is real", [] { return RValue::IntTimes(2, I32(3)); }, WR(6), {}},
        {"IntTimes 3 x 'ab'", [] { return RValue::IntTimes(3, S("ab")); }, WS("ababab"), {}},
        // ---- div ----
        {"int32 -7 div 2", [] { return I32(-7).IntDiv(I32(2)); }, WI32(-3), {}},
        {"real 7.9 div 2", [] { return R(7.9).IntDiv(R(2)); }, WR(3), {}},
        {"int64 9 div 4", [] { return I64(9).IntDiv(I32(4)); }, WI64(2), {}},
        {"real -7.9 div 2", [] { return R(-7.9).IntDiv(R(2)); }, WR(-3), {}},
        {"'9' div 2", [] { return S("9").IntDiv(R(2)); }, WR(4), {}},
        {"int32 div int64 cuts to 32 bits", [] { return I32(INT32_MIN).IntDiv(I64(-1)); }, WI32(INT32_MIN), {}},
        {"int64 min div -1 does not fault", [] { return I64(INT64_MIN).IntDiv(R(-1)); }, WI64(INT64_MIN), {}},
        {"NaN div -1 does not fault", [] { return R(kNaN).IntDiv(R(-1)); }, WR(static_cast<double>(INT64_MIN)), {}},
        {"int32 7 div 0", [] { return I32(7).IntDiv(I32(0)); }, WI32(7), {kDivZero}},
        {"real 7.5 div 0.4 (d truncates to 0)", [] { return R(7.5).IntDiv(R(0.4)); }, WR(7), {kDivZero}},
        {"int32 7 div undefined", [] { return I32(7).IntDiv(U()); }, WI32(7), {"I64 argument is undefined", kDivZero}},
        {"IntDivByTwo int32 -7", [] { return I32(-7).IntDivByTwo(); }, WI32(-3), {}},
        {"IntDivByTwo real 9.5", [] { return R(9.5).IntDivByTwo(); }, WR(4), {}},
    };
    // Truncation toward zero runs through the integer rows above: -7 / 2 is -3, not -4, and -7 % 3
    // is -1. IntDiv on reals also works on whole numbers but returns a real, so -7.9 div 2 is
    // computed from -7 and 2 and gives real -3.
    return cases;
}

class OperatorsTest : public ValueTest {};

// Failures inside the loop are non-fatal, so one bad row does not hide the rows after it.
// SCOPED_TRACE adds the row's name to whatever fails.
TEST_F(OperatorsTest, Table)
{
    for (const OpCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        // Must precede run(): reports pile up across rows, and a leftover text would shift the
        // index-by-index comparison below.
        ClearReports();
        {
            // The inner block ends the result's life before the next row, so a string record held
            // by it does not outlast its own case.
            const RValue got = c.run();
            EXPECT_TRUE(Matches(got, c.want));
        }
        // An extra report fails the row as much as a missing one. The message guards front()
        // because the sizes can differ precisely when no report came in.
        EXPECT_EQ(Reports().size(), c.reports.size()) << (Reports().empty() ? "" : Reports().front());
        // Bounded by both lists, so a row with too few or too many reports still has its common
        // part compared without reading past an end.
        for (size_t i = 0; i < c.reports.size() && i < Reports().size(); ++i)
            EXPECT_TRUE(ReportMatches(Reports()[i], c.reports[i])) << Reports()[i];
    }
}

TEST_F(OperatorsTest, StringRecordsAreMadeSharedAndReleased)
{
    // Records may already exist when the test starts, so the checks below use differences from
    // this number and not fixed totals.
    const int64_t live = SharedString_LiveRecords();
    {
        // Concatenation makes a new record of the whole length.
        RValue a = S("ab");
        // Kept for its address only. Once += has replaced a's record, the old one may be gone, so
        // nothing may be read through this pointer.
        SharedString* old = a.str;
        a += S("cd");
        EXPECT_NE(a.str, old);
        EXPECT_EQ(a.str->Length(), 4u);
        // One owner, namely a. The records of 'ab' and 'cd' are no longer alive at this point,
        // which is why the total is just one above the start.
        EXPECT_EQ(a.str->count, 1);
        EXPECT_EQ(SharedString_LiveRecords(), live + 1);

        // A string turned into a number releases its record.
        RValue five = S("5");
        // The string adds a second record next to a's, and the subtraction turns the value into
        // real 3. The total has to drop back to one above the start; two would mean the old record
        // was left behind.
        five -= R(2);
        EXPECT_EQ(SharedString_LiveRecords(), live + 1);

        // The old value of a post-increment shares the record as a copy does.
        RValue v = S("5");
        SharedString* record = v.str;
        const RValue old2 = v.PostIncrement();
        EXPECT_EQ(old2.str, record);
        // The count is 1 because v gave up its share when it became real 6, leaving the returned
        // old value as the sole owner. A count of 2 here would be a record that cannot be freed.
        EXPECT_EQ(record->count, 1);
        EXPECT_TRUE(Matches(v, WR(6)));

        // The two-operand forms leave their left operand alone.
        const RValue left = S("ab");
        const RValue sum = left + S("cd");
        EXPECT_TRUE(Matches(left, WS("ab")));
        EXPECT_TRUE(Matches(sum, WS("abcd")));
        // The sum is built in a record of its own, so it holds no share of left's record. Sharing
        // would show up here as a count of 2.
        EXPECT_EQ(left.str->count, 1);
        const RValue l2 = I32(6);
        // 6 - 8 stays int32 -2, and 6 * 0.5 on the next line becomes real 3. The last check shows
        // that neither changed the kind or value of l2.
        EXPECT_TRUE(Matches(l2 - I32(8), WI32(-2)));
        EXPECT_TRUE(Matches(l2 * R(0.5), WR(3)));
        EXPECT_TRUE(Matches(l2, WI32(6)));
    }
    // Stands outside the block on purpose: the strings above must be destroyed first. Equality
    // with the starting count then proves that each record made in the test was released.
    EXPECT_EQ(SharedString_LiveRecords(), live);
    EXPECT_TRUE(Reports().empty());
}

// Ordering is not a matter of negating the opposite test. For undefined or NaN both < and >= are
// false and != is true, so rewriting a >= b as !(a < b) would change results.
TEST_F(OperatorsTest, Comparisons)
{
    struct CompareCase {
        const char* name;
        bool (*run)();
        bool want;
    };
    // The epsilon rows bracket the default setting: a difference of 0.000001 must count as equal
    // and one of 0.00002 as different. Hence 0.999999 < 1 is false and 0.999999 >= 1 is true,
    // while 1 < 1.00002 is true. They depend on the global epsilon, so a test that changes it has
    // to restore it.
    static const CompareCase cases[] = {
        // Not comparable: both orderings false, unequal.
        {"undefined < 0", [] { return U() < R(0); }, false},
        {"undefined >= 0", [] { return U() >= R(0); }, false},
        {"undefined != 0", [] { return U() != R(0); }, true},
        {"NaN < 1", [] { return R(kNaN) < R(1); }, false},
        {"NaN >= 1", [] { return R(kNaN) >= R(1); }, false},
        {"NaN != NaN", [] { return R(kNaN) != R(kNaN); }, true},
        {"undefined NotEqualsInt 0", [] { return U().NotEqualsInt(0); }, true},
        {"undefined EqualsInt 0", [] { return U().EqualsInt(0); }, false},
        {"undefined GreaterEqualInt 0", [] { return U().GreaterEqualInt(0); }, false},
        // Within the epsilon.
        {"0.1+0.2 != 0.3", [] { return R(0.1 + 0.2) != R(0.3); }, false},
        {"1.000001 EqualsInt 1", [] { return R(1.000001).EqualsInt(1); }, true},
        {"1.000001 NotEqualsInt 1", [] { return R(1.000001).NotEqualsInt(1); }, false},
        {"0.999999 < 1", [] { return R(0.999999) < R(1); }, false},
        {"0.999999 >= 1", [] { return R(0.999999) >= R(1); }, true},
        {"2 >= 1", [] { return R(2) >= R(1); }, true},
        {"1 >= 2", [] { return R(1) >= R(2); }, false},
        {"1 < 1.00002", [] { return R(1) < R(1.00002); }, true},
        // Constants as reals.
        {"2 GreaterThanInt 1", [] { return R(2).GreaterThanInt(1); }, true},
        {"1 GreaterThanInt 1", [] { return R(1).GreaterThanInt(1); }, false},
        {"int32 0 LessThanInt 1", [] { return I32(0).LessThanInt(1); }, true},
        {"int64 5 GreaterEqualInt 5", [] { return I64(5).GreaterEqualInt(5); }, true},
        {"int64 6 GreaterEqualInt 5", [] { return I64(6).GreaterEqualInt(5); }, true},
        {"int64 4 GreaterEqualInt 5", [] { return I64(4).GreaterEqualInt(5); }, false},
        {"'abc' < 'abd'", [] { return S("abc") < S("abd"); }, true},
        {"0.4 LessThanHalf", [] { return R(0.4).LessThanHalf(); }, true},
        {"0.5 LessThanHalf", [] { return R(0.5).LessThanHalf(); }, false},
        {"1 RealGreaterThan 0.5", [] { return RValue::RealGreaterThan(1, R(0.5)); }, true},
        {"0.5 RealGreaterThan int32 1", [] { return RValue::RealGreaterThan(0.5, I32(1)); }, false},
    };
    for (const CompareCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.run(), c.want);
    }
    // Checked once for the whole loop, since nothing clears the list in between. Comparing
    // undefined or NaN is therefore a quiet answer and not an error.
    EXPECT_TRUE(Reports().empty());
}

TEST_F(OperatorsTest, ComparisonsPassTheOrderingFlagAndTheCurrentEpsilon)
{
    // Equality forms do not report a failed parse; ordering forms do.
    EXPECT_TRUE(S("ten") != R(9));
    EXPECT_TRUE(Reports().empty());
    // The same unparsable string gives an answer both times, but only the ordering form leaves a
    // report. The check before this line must come first, or it would see that report.
    EXPECT_FALSE(S("ten") < R(9));
    // Fatal on purpose, because the next line indexes the list and must not run when it is empty.
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_EQ(Reports()[0], "unable to convert string \"ten\" to float");

    const double saved = MathEpsilon;
    // Widens the tolerance to 0.1, so a gap of 0.05 counts as equal: 1.05 equals 1, and 0.95 is no
    // longer less than 1. Under the default epsilon both answers would be reversed.
    Code_SetMathEpsilon(0.1);
    const bool equal = R(1.05).EqualsInt(1);
    const bool less = R(0.95) < R(1);
    // Both answers are stored and the setting is restored before they are checked, so a failed
    // check cannot leave later tests running with 0.1.
    Code_SetMathEpsilon(saved);
    EXPECT_TRUE(equal);
    EXPECT_FALSE(less);
}

}  // namespace
