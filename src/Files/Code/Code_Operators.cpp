// The out-of-line operators of compiled code: every pair of kinds but real
// with real, integer division and the comparisons.
//
// Each dispatcher switches once on the left kind and tests the right kind at
// most once. Conversions of the right operand (and of a string left operand)
// run before the left value is written, so a report that throws leaves the
// left value as it was. Integer arithmetic wraps: it is done on the unsigned
// types of the same width.
#include "Files/Code/Code_Operators.h"

#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Compare.h"
#include "Files/Code/Code_Numeric.h"
#include "Files/Code/Code_ValueConvert.h"
#include "Files/Code/Code_ValueText.h"

#include <cmath>

// The comparisons at the end read this global on each call, so a change takes effect from the next
// comparison on. Arithmetic and the tests for a zero divisor do not use it: those compare with
// exactly 0.
double MathEpsilon = MATH_EPSILON_DEFAULT;

namespace {

// These texts are passed as the argument of a "%s" format, not as the format itself, so a percent
// sign added to one would still print as written.
constexpr const char* kAddToString = "unable to add a number to string";
constexpr const char* kDivideByZero = "divide by zero";
constexpr const char* kModByZero = "unable to mod by 0";

// Signed overflow is undefined in C++, hence the detour through unsigned: 2147483647 + 1 gives
// -2147483648.
inline int32_t Add32(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)); }
inline int32_t Sub32(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b)); }
// Only the low 32 bits of the product survive: 65536 * 65536 is 2^32 and gives 0.
inline int32_t Mul32(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b)); }
inline int64_t Add64(int64_t a, int64_t b) { return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b)); }
inline int64_t Sub64(int64_t a, int64_t b) { return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b)); }
inline int64_t Mul64(int64_t a, int64_t b) { return static_cast<int64_t>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b)); }

// Truncated quotient and remainder for a non-zero divisor. The most negative
// value by -1 does not fit and would trap: it wraps to itself, remainder 0.
inline int32_t Div32(int32_t a, int32_t b) { return b == -1 ? Sub32(0, a) : a / b; }
// The remainder takes the sign of the dividend: -7 by 3 gives -1 and 7 by -3 gives 1.
inline int32_t Rem32(int32_t a, int32_t b) { return b == -1 ? 0 : a % b; }
inline int64_t Div64(int64_t a, int64_t b) { return b == -1 ? Sub64(0, a) : a / b; }
inline int64_t Rem64(int64_t a, int64_t b) { return b == -1 ? 0 : a % b; }

// Writers of the left value. SetReal releases what it held (a string left
// operand that became a number); the integer writers only ever replace
// numbers, which own nothing.
inline void SetReal(RValue* v, double d)
{
    // The release has to come before the two writes, since it needs the string that the value
    // still holds. Callers must therefore have finished reading a string operand before they call
    // this.
    v->FreeValue();
    v->real = d;
    v->kind = VALUE_REAL;
}
inline void SetInt32(RValue* v, int32_t i)
{
    // The whole 64-bit payload is written with the upper half cleared, so -1 is stored as
    // 0x00000000FFFFFFFF. An int32 must be read back through v32: v64 would give 4294967295.
    v->v64 = static_cast<int64_t>(static_cast<uint32_t>(i));
    v->kind = VALUE_INT32;
}
inline void SetInt64(RValue* v, int64_t i)
{
    // There is no release here, so this must not be called on a value that still holds a string.
    v->v64 = i;
    v->kind = VALUE_INT64;
}

// A bool left operand counts as a real: its payload is already 0.0 or 1.0.
inline uint32_t LeftKind(RValue* left)
{
    // Besides returning the masked kind, this retags a bool in place. The dispatchers can then do
    // without a bool case, and the result of arithmetic on a bool is a real.
    uint32_t k = left->kind & KIND_MASK;
    if (k == VALUE_BOOL) {
        left->kind = VALUE_REAL;
        k = VALUE_REAL;
    }
    return k;
}

// The right operand's real value: the payload of a real, else ToReal.
inline double RightReal(const RValue* right, uint32_t rk) { return rk == VALUE_REAL ? right->real : Value_ToReal(right); }
// This only reads the text. The left value still owns its string afterwards, and the release
// happens later in SetReal.
inline double LeftRealOfString(const RValue* left) { return Value_ToReal(left); }

// fmod with the zero-divisor report first; the report returning leaves the
// remainder IEEE's (NaN).
inline double ModReal(double a, double d)
{
    // The test is exact and also catches -0.0, while a tiny divisor such as 1e-12 passes. The
    // result has the sign of the dividend: -7 by 3 gives -1, and 5.5 by 2 gives 1.5.
    if (d == 0)
        Error_Report("%s", kModByZero);
    return std::fmod(a, d);
}

}  // namespace

// ---- Addition ----

void Operator_AddAssign(RValue* left, const RValue* right)
{
    const uint32_t lk = LeftKind(left);
    // This is read after LeftKind on purpose of order: if left and right are one bool value, the
    // retag already shows here and the right side counts as a real too.
    const uint32_t rk = right->kind & KIND_MASK;
    switch (lk) {
    case VALUE_REAL: {
        const double x = RightReal(right, rk);
        left->real += x;
        return;
    }
    case VALUE_INT32:
        switch (rk) {
        // A real on either side makes the result a real: int32 3 plus 0.5 gives 3.5.
        case VALUE_REAL: SetReal(left, static_cast<double>(left->v32) + right->real); return;
        case VALUE_INT32: SetInt32(left, Add32(left->v32, right->v32)); return;
        // An int64 on the right widens the result, so int32 2147483647 plus int64 1 gives
        // 2147483648 and does not wrap at 32 bits.
        case VALUE_INT64: SetInt64(left, Add64(left->v32, right->v64)); return;
        // The remaining right kinds, bool and string among them, are converted to the width of the
        // left value, and the result keeps the left kind. Multiplication differs here: it goes to
        // real.
        default: {
            const int32_t x = Value_ToInt32(right);
            SetInt32(left, Add32(left->v32, x));
            return;
        }
        }
    case VALUE_INT64:
        switch (rk) {
        // A double holds integers exactly only up to 2^53, so a larger int64 may lose its low bits
        // on the way to a real.
        case VALUE_REAL: SetReal(left, static_cast<double>(left->v64) + right->real); return;
        case VALUE_INT32: SetInt64(left, Add64(left->v64, right->v32)); return;
        case VALUE_INT64: SetInt64(left, Add64(left->v64, right->v64)); return;
        default: {
            const int64_t x = Value_ToInt64(right);
            SetInt64(left, Add64(left->v64, x));
            return;
        }
        }
    // Text is only ever joined to text. With another kind on the right the error is reported and,
    // if the report returns, the left string is unchanged.
    case VALUE_STRING:
        if (rk == VALUE_STRING)
            Value_AppendString(left, right->str);
        else
            Error_Report("%s", kAddToString);
        return;
    default:
        Value_OperatorTypeError("+=", left, right);
        return;
    }
}

// ---- Subtraction ----

void Operator_SubAssign(RValue* left, const RValue* right)
{
    const uint32_t lk = LeftKind(left);
    const uint32_t rk = right->kind & KIND_MASK;
    switch (lk) {
    case VALUE_REAL: {
        const double x = RightReal(right, rk);
        left->real -= x;
        return;
    }
    case VALUE_INT32:
        switch (rk) {
        case VALUE_REAL: SetReal(left, static_cast<double>(left->v32) - right->real); return;
        case VALUE_INT32: SetInt32(left, Sub32(left->v32, right->v32)); return;
        // The int32 is sign-extended before the subtraction, so int32 -1 minus int64 1 gives int64
        // -2.
        case VALUE_INT64: SetInt64(left, Sub64(left->v32, right->v64)); return;
        default: {
            const int32_t x = Value_ToInt32(right);
            SetInt32(left, Sub32(left->v32, x));
            return;
        }
        }
    case VALUE_INT64:
        switch (rk) {
        case VALUE_REAL: SetReal(left, static_cast<double>(left->v64) - right->real); return;
        case VALUE_INT32: SetInt64(left, Sub64(left->v64, right->v32)); return;
        case VALUE_INT64: SetInt64(left, Sub64(left->v64, right->v64)); return;
        default: {
            const int64_t x = Value_ToInt64(right);
            SetInt64(left, Sub64(left->v64, x));
            return;
        }
        }
    // Unlike addition, subtraction turns a string on the left into a number, and the left value
    // ends as a real whatever kind the right side has.
    case VALUE_STRING: {
        // Both conversions before the release: left and right may be one value.
        const double a = LeftRealOfString(left);
        const double b = RightReal(right, rk);
        // If left and right are one string, a and b come from the same text and the text is
        // released only now, when neither is needed any more.
        SetReal(left, a - b);
        return;
    }
    default:
        Value_OperatorTypeError("-=", left, right);
        return;
    }
}

// ---- Multiplication ----

void Operator_MulAssign(RValue* left, const RValue* right)
{
    // Left's kind word must still be untouched for the string test below, so LeftKind is called
    // only after it. A bool left operand thus reaches String_Repeat still tagged as a bool.
    const uint32_t rk = right->kind & KIND_MASK;
    // A number times a string repeats the text; the whole kind word decides.
    if (rk == VALUE_STRING) {
        const uint32_t w = left->kind;
        if (w == VALUE_REAL || w == VALUE_INT32 || w == VALUE_INT64 || w == VALUE_BOOL) {
            String_Repeat(left, right);
            return;
        }
    }
    const uint32_t lk = LeftKind(left);
    switch (lk) {
    case VALUE_REAL:
        if (rk == VALUE_STRING) {
            String_Repeat(left, right);
        } else {
            const double x = RightReal(right, rk);
            left->real *= x;
        }
        return;
    case VALUE_INT32:
        switch (rk) {
        case VALUE_REAL: SetReal(left, static_cast<double>(left->v32) * right->real); return;
        case VALUE_INT32: SetInt32(left, Mul32(left->v32, right->v32)); return;
        case VALUE_INT64: SetInt64(left, Mul64(left->v32, right->v64)); return;
        case VALUE_STRING: String_Repeat(left, right); return;
        // Addition and subtraction would keep an int32 here; multiplication converts the right
        // side to a real and the result is a real, so int32 3 times a bool is a real.
        default: {
            const double x = Value_ToReal(right);
            SetReal(left, static_cast<double>(left->v32) * x);
            return;
        }
        }
    case VALUE_INT64:
        switch (rk) {
        case VALUE_REAL: SetReal(left, static_cast<double>(left->v64) * right->real); return;
        case VALUE_INT32: SetInt64(left, Mul64(left->v64, right->v32)); return;
        case VALUE_INT64: SetInt64(left, Mul64(left->v64, right->v64)); return;
        case VALUE_STRING: String_Repeat(left, right); return;
        // As in the int32 case, the product becomes a real, with the rounding above 2^53 that this
        // brings for a large left value.
        default: {
            const double x = Value_ToReal(right);
            SetReal(left, static_cast<double>(left->v64) * x);
            return;
        }
        }
    default:  // a string on the left never repeats
        Value_OperatorTypeError("*=", left, right);
        return;
    }
}

// ---- Division ----

void Operator_DivAssign(RValue* left, const RValue* right)
{
    const uint32_t lk = LeftKind(left);
    const uint32_t rk = right->kind & KIND_MASK;
    switch (lk) {
    case VALUE_REAL: {
        // The ptr test stands before the conversion, so left keeps its number when the pair is
        // refused.
        if (rk == VALUE_PTR) {
            Value_OperatorTypeError("/=", left, right);
            return;
        }
        const double x = RightReal(right, rk);
        // A zero divisor of any accepted kind is not reported when left is a real: 5.0 by int32 0
        // gives infinity, in line with the inline real by real path.
        left->real /= x;
        return;
    }
    case VALUE_INT32:
        switch (rk) {
        // Division by a real zero gives an infinity or NaN without a report; only an integer
        // divided by an integer zero is reported.
        case VALUE_REAL: SetReal(left, static_cast<double>(left->v32) / right->real); return;
        // Integer by integer stays an integer and truncates toward zero: 7 by 2 gives 3 and -7 by
        // 2 gives -3. After a report that returns, left keeps the dividend.
        case VALUE_INT32:
            if (right->v32 == 0)
                Error_Report("%s", kDivideByZero);
            else
                SetInt32(left, Div32(left->v32, right->v32));
            return;
        case VALUE_INT64:
            if (right->v64 == 0)
                Error_Report("%s", kDivideByZero);
            else
                SetInt64(left, Div64(left->v32, right->v64));
            return;
        default: {  // string, ptr and the rest divide as reals
            const double x = Value_ToReal(right);
            SetReal(left, static_cast<double>(left->v32) / x);
            return;
        }
        }
    case VALUE_INT64:
        switch (rk) {
        case VALUE_REAL: SetReal(left, static_cast<double>(left->v64) / right->real); return;
        // The result keeps the wider left kind, although the divisor is only 32 bits wide.
        case VALUE_INT32:
            if (right->v32 == 0)
                Error_Report("%s", kDivideByZero);
            else
                SetInt64(left, Div64(left->v64, right->v32));
            return;
        case VALUE_INT64:
            if (right->v64 == 0)
                Error_Report("%s", kDivideByZero);
            else
                SetInt64(left, Div64(left->v64, right->v64));
            return;
        // An int64 refuses a ptr divisor as a real does, while an int32 on the left divides by it
        // as reals. The three left kinds each have their own rule, so the cases cannot simply be
        // merged.
        case VALUE_PTR:
            Value_OperatorTypeError("/=", left, right);
            return;
        default: {
            const double x = Value_ToReal(right);
            SetReal(left, static_cast<double>(left->v64) / x);
            return;
        }
        }
    case VALUE_STRING: {
        const double a = LeftRealOfString(left);
        const double b = RightReal(right, rk);
        // The string has become a real by now, so a zero divisor follows the real rule: an
        // infinity or NaN, and no report.
        SetReal(left, a / b);
        return;
    }
    default:
        Value_OperatorTypeError("/=", left, right);
        return;
    }
}

// ---- Remainder ----

void Operator_ModAssign(RValue* left, const RValue* right)
{
    const uint32_t lk = LeftKind(left);
    const uint32_t rk = right->kind & KIND_MASK;
    switch (lk) {
    case VALUE_REAL: {
        if (rk == VALUE_PTR) {
            Value_OperatorTypeError("%=", left, right);
            return;
        }
        const double d = RightReal(right, rk);
        // If the zero-divisor report returns, left becomes NaN. The integer pairs below behave
        // differently and leave left as it was.
        left->real = ModReal(left->real, d);
        return;
    }
    case VALUE_INT32:
        switch (rk) {
        case VALUE_INT32:
            if (right->v32 == 0)
                Error_Report("%s", kModByZero);
            else
                SetInt32(left, Rem32(left->v32, right->v32));
            return;
        case VALUE_INT64:
            if (right->v64 == 0)
                Error_Report("%s", kModByZero);
            else
                SetInt64(left, Rem64(left->v32, right->v64));
            return;
        case VALUE_PTR:
            Value_OperatorTypeError("%=", left, right);
            return;
        // A real on the right has no case of its own and lands here with the strings and bools:
        // int32 7 by 2.5 gives the real 2.0. RightReal takes the payload of a real directly.
        default: {
            const double d = RightReal(right, rk);
            SetReal(left, ModReal(static_cast<double>(left->v32), d));
            return;
        }
        }
    case VALUE_INT64:
        switch (rk) {
        case VALUE_INT32:
            if (right->v32 == 0)
                Error_Report("%s", kModByZero);
            else
                SetInt64(left, Rem64(left->v64, right->v32));
            return;
        case VALUE_INT64:
            if (right->v64 == 0)
                Error_Report("%s", kModByZero);
            else
                SetInt64(left, Rem64(left->v64, right->v64));
            return;
        case VALUE_PTR:
            Value_OperatorTypeError("%=", left, right);
            return;
        // Same as for int32: the remainder is taken on doubles and stored as a real, so an int64
        // above 2^53 may be rounded before fmod sees it.
        default: {
            const double d = RightReal(right, rk);
            SetReal(left, ModReal(static_cast<double>(left->v64), d));
            return;
        }
        }
    case VALUE_STRING: {
        const double a = LeftRealOfString(left);
        const double d = RightReal(right, rk);
        SetReal(left, ModReal(a, d));
        return;
    }
    default:
        Value_OperatorTypeError("%=", left, right);
        return;
    }
}

// There is no inline shortcut for two reals here. They go through the dispatcher as well, where
// ModReal reports a zero divisor, which real division does not do.
RValue& RValue::operator%=(const RValue& right)
{
    Operator_ModAssign(this, &right);
    return *this;
}

// ---- Increment and decrement ----

void Operator_Step(RValue* value, int32_t delta)
{
    // The inline ++ and -- handle a plain real themselves, so the real case here serves bools that
    // LeftKind has just retagged: true plus 1 gives the real 2.
    switch (LeftKind(value)) {
    case VALUE_REAL:
        value->real += static_cast<double>(delta);
        return;
    case VALUE_STRING:
        // The argument is computed before SetReal is entered, so the text has been read by the
        // time the string is released.
        SetReal(value, LeftRealOfString(value) + static_cast<double>(delta));
        return;
    case VALUE_INT32:
        // An int32 wraps within its kind: 2147483647 stepped by 1 becomes -2147483648.
        SetInt32(value, Add32(value->v32, delta));
        return;
    case VALUE_INT64:
        SetInt64(value, Add64(value->v64, delta));
        return;
    default:
        // A step has no right operand, so the value is passed for both sides, and the sign of
        // delta picks the operator named in the report.
        Value_OperatorTypeError(delta > 0 ? "++" : "--", value, value);
        return;
    }
}

RValue RValue::PostIncrement()
{
    // The copy must be taken before the step. A string shows why: the value itself turns into a
    // real, while the caller still gets the old text.
    RValue old(*this);
    ++*this;
    return old;
}

// ---- Additions of a constant: their own tables, on the whole kind word ----

void Operator_AddAssignReal(RValue* left, double x)
{
    // The kind word is not masked and LeftKind is not used, so bool needs its own label here and
    // the retag to real is done by hand.
    switch (left->kind) {
    case VALUE_REAL:
    case VALUE_BOOL:
        left->real += x;
        left->kind = VALUE_REAL;
        return;
    case VALUE_INT32:
        SetReal(left, static_cast<double>(left->v32) + x);
        return;
    case VALUE_INT64:
        SetReal(left, static_cast<double>(left->v64) + x);
        return;
    case VALUE_STRING:
        Error_Report("%s", kAddToString);
        return;
    default: {
        const RValue right = RValue::Real(x);
        Value_OperatorTypeError("+=", left, &right);
        return;
    }
    }
}

void Operator_AddAssignInt(RValue* left, int32_t n)
{
    // The integer constant keeps integers as integers, where AddAssignReal would turn them into
    // reals: int32 5 plus 2 stays int32 7. Both integer widths wrap.
    switch (left->kind) {
    case VALUE_REAL:
    case VALUE_BOOL:
        left->real += static_cast<double>(n);
        left->kind = VALUE_REAL;
        return;
    case VALUE_INT32:
        SetInt32(left, Add32(left->v32, n));
        return;
    case VALUE_INT64:
        SetInt64(left, Add64(left->v64, n));
        return;
    case VALUE_STRING:
        Error_Report("%s", kAddToString);
        return;
    default: {
        // The constant is shown as a real, as compiled code would hold it.
        const RValue right = RValue::Real(static_cast<double>(n));
        Value_OperatorTypeError("+=", left, &right);
        return;
    }
    }
}

RValue RValue::AddInt64(int64_t n) const
{
    // All changes go to this copy, so *this stays as it was. After a report that returns, the
    // caller gets the unchanged copy.
    RValue result(*this);
    switch (result.kind) {
    case VALUE_REAL:
    case VALUE_BOOL:
        result.real += static_cast<double>(n);
        result.kind = VALUE_REAL;
        break;
    case VALUE_INT32:  // an int32 stays one: only the low 32 bits of n count
        // With n = 4294967297, which is 2^32 + 1, the cast leaves 1, so int32 5 becomes 6.
        SetInt32(&result, Add32(result.v32, static_cast<int32_t>(static_cast<uint32_t>(n))));
        break;
    case VALUE_INT64:
        SetInt64(&result, Add64(result.v64, n));
        break;
    case VALUE_STRING:
        Error_Report("%s", kAddToString);
        break;
    default: {
        const RValue right = RValue::Int64(n);
        Value_OperatorTypeError("+=", &result, &right);
        break;
    }
    }
    return result;
}

RValue RValue::IntTimes(int32_t n, const RValue& right)
{
    // The integer constant on the left counts as a real.
    RValue result = RValue::Real(static_cast<double>(n));
    // With a real on the left, a number gives a real product (3 times int32 4 is 12.0) and a
    // string on the right is repeated by the multiplication dispatcher.
    result *= right;
    return result;
}

// ---- Integer division ----

namespace {

// l div d on the whole kind word of l. By zero: reported, and the result is
// the dividend in the result's kind (what l div 1 gives).
RValue IntDivBy(const RValue& left, int64_t d)
{
    RValue result;
    switch (left.kind) {
    case VALUE_INT32: {
        int64_t q = left.v32;
        if (d == 0)
            Error_Report("%s", kDivideByZero);
        else
            q = Div64(q, d);
        // The division ran on 64 bits, so -2147483648 by -1 first gives 2147483648; keeping the
        // low 32 bits wraps that back to -2147483648.
        SetInt32(&result, static_cast<int32_t>(static_cast<uint32_t>(q)));
        break;
    }
    case VALUE_INT64: {
        int64_t q = left.v64;
        if (d == 0)
            Error_Report("%s", kDivideByZero);
        else
            q = Div64(q, d);
        SetInt64(&result, q);
        break;
    }
    default: {
        // NaN and reals beyond 64 bits truncate to the processor's
        // failed-conversion value (the most negative int64).
        const double x = left.kind == VALUE_REAL ? left.real : Value_ToReal(&left);
        // The dividend is truncated before the division, not the quotient after it: 7.9 div 2 is 7
        // div 2, which gives 3. Bools and strings also come this way, through Value_ToReal.
        int64_t q = Real_TruncToInt64(x);
        if (d == 0)
            Error_Report("%s", kDivideByZero);
        else
            q = Div64(q, d);
        result.FromReal(static_cast<double>(q));
        break;
    }
    }
    return result;
}

}  // namespace

RValue RValue::IntDiv(const RValue& right) const
{
    // The divisor becomes an int64 before the dividend is looked at, so a zero test in IntDivBy
    // sees the converted integer and not the original value.
    const int64_t d = Value_ToInt64(&right);
    return IntDivBy(*this, d);
}

// The constant divisor needs no conversion and can reach neither the zero report nor the wrap for
// -1.
RValue RValue::IntDivByTwo() const { return IntDivBy(*this, 2); }

// ---- Comparisons: Value_Compare with the current epsilon ----
// Equality forms do not report conversion failures; ordering forms do, and
// are false for operands that are not comparable (-2).

bool RValue::operator!=(const RValue& right) const { return Value_Compare(this, &right, MathEpsilon, false) != 0; }

bool RValue::operator>=(const RValue& right) const
{
    const int32_t c = Value_Compare(this, &right, MathEpsilon, true);
    // The two accepted results are listed because "not less than" would also let the
    // not-comparable result -2 through as true.
    return c == 0 || c == 1;
}

// The test is for exactly -1; a test for any negative result would count -2 as less.
bool RValue::operator<(const RValue& right) const { return Value_Compare(this, &right, MathEpsilon, true) == -1; }

bool RValue::EqualsInt(int32_t n) const
{
    // Every int32 fits a double exactly, so building the constant as a real loses nothing.
    const RValue right = RValue::Real(static_cast<double>(n));
    return Value_Compare(this, &right, MathEpsilon, false) == 0;
}

bool RValue::NotEqualsInt(int32_t n) const
{
    const RValue right = RValue::Real(static_cast<double>(n));
    // Any result but 0 counts as not equal, -2 included, so this stays the exact opposite of
    // EqualsInt for the same operands.
    return Value_Compare(this, &right, MathEpsilon, false) != 0;
}

bool RValue::LessThanInt(int32_t n) const
{
    const RValue right = RValue::Real(static_cast<double>(n));
    return Value_Compare(this, &right, MathEpsilon, true) == -1;
}

bool RValue::GreaterThanInt(int32_t n) const
{
    const RValue right = RValue::Real(static_cast<double>(n));
    // Only 1 means greater; equal (0) and not comparable (-2) both give false.
    return Value_Compare(this, &right, MathEpsilon, true) == 1;
}

bool RValue::GreaterEqualInt(int32_t n) const
{
    const RValue right = RValue::Real(static_cast<double>(n));
    const int32_t c = Value_Compare(this, &right, MathEpsilon, true);
    return c == 0 || c == 1;
}

bool RValue::LessThanHalf() const
{
    const RValue half = RValue::Real(0.5);
    return Value_Compare(this, &half, MathEpsilon, true) == -1;
}

// The plain double is the left operand here, so the result 1 means that x is the greater one. If
// the operands were swapped, the test would have to be for -1.
bool RValue::RealGreaterThan(double x, const RValue& value)
{
    const RValue left = RValue::Real(x);
    return Value_Compare(&left, &value, MathEpsilon, true) == 1;
}
