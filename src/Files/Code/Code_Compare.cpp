// Value_Compare for every pair of kinds but real with real: one rule per
// pair, picked through a 16 x 16 table keyed by kind(a) * 16 + kind(b);
// unset values are tested apart (their kind is out of the table's range).
#include "Files/Code/Code_Compare.h"

#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Numeric.h"
#include "Files/Code/Code_ValueConvert.h"

#include <cstring>

// failed is written only on failure, so the caller must set it to false first, as ParseBool below
// does. The parsed value goes out only when String_TryParseBool accepts the text.
bool String_ParseBool(const char* text, bool report, bool* failed)
{
    bool b = false;
    if (String_TryParseBool(text, &b))
        return b;
    *failed = true;
    if (report)
        Error_Report("unable to convert string \"%s\" to bool", text ? text : "");
    return false;
}

// Answers 0 on failure, which a text holding zero also gives, so only failed tells the two apart.
double String_ParseReal(const char* text, bool report, bool* failed)
{
    double d = 0;
    if (String_TryParseReal(text, &d))
        return d;
    *failed = true;
    if (report)
        Error_Report("unable to convert string \"%s\" to float", text ? text : "");
    return 0;
}

int64_t String_ParseInt64(const char* text, bool report, bool* failed)
{
    int64_t i = 0;
    if (String_TryParseInt64(text, &i))
        return i;
    *failed = true;
    if (report)
        Error_Report("unable to convert string \"%s\" to int64", text ? text : "");
    return 0;
}

namespace {

// Mixed pairs have a rule for each order of the operands, because the sign of the answer depends
// on which side is a. RULE_OTHER comes first and so is 0, the value the table starts out with.
enum CompareRule : uint8_t {
    RULE_OTHER,            // -1 when a is a real, else 1
    RULE_REAL_REAL,        // real or bool with real or bool
    RULE_REAL_LOW32,       // real with int32 or ref: single precision
    RULE_LOW32_REAL,
    RULE_REAL_INT64,
    RULE_INT64_REAL,
    RULE_BOOL_LOW32,
    RULE_LOW32_BOOL,
    RULE_BOOL_INT64,
    RULE_INT64_BOOL,
    RULE_LOW32_LOW32,      // int32 or ref with int32 or ref, but not ref with ref
    RULE_LOW32_INT64,
    RULE_INT64_LOW32,
    RULE_INT64_INT64,
    RULE_REF_REF,
    RULE_STRING_STRING,
    RULE_STRING_REAL,
    RULE_REAL_STRING,
    RULE_STRING_BOOL,
    RULE_BOOL_STRING,
    RULE_STRING_LOW32,
    RULE_LOW32_STRING,
    RULE_STRING_INT64,
    RULE_INT64_STRING,
    RULE_ADDRESS,          // ptr with ptr, object with object
    RULE_ARRAY_ARRAY,
    RULE_ARRAY_UNDEFINED,
    RULE_UNDEFINED_ARRAY,
    RULE_ARRAY_SCALAR,     // array with real, object, int32, int64, bool, ref
    RULE_SCALAR_ARRAY,
    RULE_UNDEFINED_SCALAR,
    RULE_SCALAR_UNDEFINED,
    RULE_UNDEFINED_UNDEFINED,
};

// A kind as a one-bit mask, so that one AND tests it against a group of kinds. The kind must be
// below 32 for the shift to be defined.
constexpr uint32_t Bit(uint32_t kind) { return 1u << kind; }
constexpr uint32_t kRealOrBool = Bit(VALUE_REAL) | Bit(VALUE_BOOL);
constexpr uint32_t kLow32 = Bit(VALUE_INT32) | Bit(VALUE_REF);
// The kinds that arrays and undefined refuse to be compared with, and that
// unset values report against (with arrays and unset added there).
constexpr uint32_t kScalar = Bit(VALUE_REAL) | Bit(VALUE_OBJECT) | Bit(VALUE_INT32) | Bit(VALUE_INT64) |
                             Bit(VALUE_BOOL) | Bit(VALUE_REF);
constexpr uint32_t kUnsetPartners = kScalar | Bit(VALUE_ARRAY);

// Picks the rule for one ordered pair; the first test that matches wins, so the order of the tests
// counts where groups overlap. It runs while the table is built, not for each comparison.
constexpr CompareRule RuleOf(uint32_t a, uint32_t b)
{
    const uint32_t ba = Bit(a);
    const uint32_t bb = Bit(b);
    if ((ba & kRealOrBool) && (bb & kRealOrBool))
        return RULE_REAL_REAL;
    if (a == VALUE_REAL && (bb & kLow32))
        return RULE_REAL_LOW32;
    if ((ba & kLow32) && b == VALUE_REAL)
        return RULE_LOW32_REAL;
    if (a == VALUE_REAL && b == VALUE_INT64)
        return RULE_REAL_INT64;
    if (a == VALUE_INT64 && b == VALUE_REAL)
        return RULE_INT64_REAL;
    if (a == VALUE_BOOL && (bb & kLow32))
        return RULE_BOOL_LOW32;
    if ((ba & kLow32) && b == VALUE_BOOL)
        return RULE_LOW32_BOOL;
    if (a == VALUE_BOOL && b == VALUE_INT64)
        return RULE_BOOL_INT64;
    if (a == VALUE_INT64 && b == VALUE_BOOL)
        return RULE_INT64_BOOL;
    // Must come before the LOW32 test, since a ref is in kLow32 as well. Two refs are compared on
    // all 64 bits, so the tag in the high half counts: list 3 (tag 0x2000001) and map 3 (tag
    // 0x2000002) differ, while each equals int32 3.
    if (a == VALUE_REF && b == VALUE_REF)
        return RULE_REF_REF;
    if ((ba & kLow32) && (bb & kLow32))
        return RULE_LOW32_LOW32;
    if ((ba & kLow32) && b == VALUE_INT64)
        return RULE_LOW32_INT64;
    if (a == VALUE_INT64 && (bb & kLow32))
        return RULE_INT64_LOW32;
    if (a == VALUE_INT64 && b == VALUE_INT64)
        return RULE_INT64_INT64;
    // A string on the left is settled here in full: against an array, undefined, a ptr or an
    // object it gets RULE_OTHER, so no array misuse is reported for it.
    if (a == VALUE_STRING) {
        switch (b) {
        case VALUE_STRING: return RULE_STRING_STRING;
        case VALUE_REAL: return RULE_STRING_REAL;
        case VALUE_BOOL: return RULE_STRING_BOOL;
        case VALUE_INT32:
        case VALUE_REF: return RULE_STRING_LOW32;
        case VALUE_INT64: return RULE_STRING_INT64;
        default: return RULE_OTHER;
        }
    }
    if (b == VALUE_STRING) {
        switch (a) {
        case VALUE_REAL: return RULE_REAL_STRING;
        case VALUE_BOOL: return RULE_BOOL_STRING;
        case VALUE_INT32:
        case VALUE_REF: return RULE_LOW32_STRING;
        case VALUE_INT64: return RULE_INT64_STRING;
        default: return RULE_OTHER;
        }
    }
    if ((a == VALUE_PTR && b == VALUE_PTR) || (a == VALUE_OBJECT && b == VALUE_OBJECT))
        return RULE_ADDRESS;
    if (a == VALUE_ARRAY && b == VALUE_ARRAY)
        return RULE_ARRAY_ARRAY;
    if (a == VALUE_ARRAY && b == VALUE_UNDEFINED)
        return RULE_ARRAY_UNDEFINED;
    if (a == VALUE_UNDEFINED && b == VALUE_ARRAY)
        return RULE_UNDEFINED_ARRAY;
    // kScalar holds neither string nor ptr, so an array against a ptr falls through to RULE_OTHER
    // and is not reported.
    if (a == VALUE_ARRAY && (bb & kScalar))
        return RULE_ARRAY_SCALAR;
    if ((ba & kScalar) && b == VALUE_ARRAY)
        return RULE_SCALAR_ARRAY;
    if (a == VALUE_UNDEFINED && (bb & kScalar))
        return RULE_UNDEFINED_SCALAR;
    if ((ba & kScalar) && b == VALUE_UNDEFINED)
        return RULE_SCALAR_UNDEFINED;
    if (a == VALUE_UNDEFINED && b == VALUE_UNDEFINED)
        return RULE_UNDEFINED_UNDEFINED;
    return RULE_OTHER;
}

// The rules laid out row by row for kinds 0 to 15. As kRules is constexpr, the table is filled at
// compile time and can be used during static initialisation too.
struct RuleTable {
    CompareRule rule[256];
    constexpr RuleTable() : rule()
    {
        for (uint32_t a = 0; a < 16; ++a)
            for (uint32_t b = 0; b < 16; ++b)
                rule[a * 16 + b] = RuleOf(a, b);
    }
};
constexpr RuleTable kRules;

// Compares instead of subtracting, as a difference of two far apart int64 values could overflow.
inline int32_t IntegerOrder(int64_t a, int64_t b) { return a < b ? -1 : (a > b ? 1 : 0); }
// Drops the high half, such as a ref's tag, and reads the rest as signed: 0xFFFFFFFF gives -1.
inline int32_t Low32(const RValue* v) { return static_cast<int32_t>(static_cast<uint32_t>(v->v64)); }

// A difference against the epsilon; a NaN difference orders after.
inline int32_t DifferenceOrder(double d, double epsilon)
{
    // A NaN fails this test and the one below, so it comes out as 1 without a test of its own.
    // Real_Compare answers -2 in that case, so the two are not interchangeable.
    if (__builtin_fabs(d) <= epsilon)
        return 0;
    return d < 0 ? -1 : 1;
}

// Equal infinities are equal; other NaN differences stay NaN.
inline double RealDifference(double a, double b)
{
    // Infinities of the same sign subtract to NaN and are turned into 0 here. Opposite ones
    // subtract to an infinity, which is not NaN and passes through, so the signs need no check.
    const double d = a - b;
    return d != d && __builtin_isinf(a) && __builtin_isinf(b) ? 0.0 : d;
}

// The subtraction is done in single precision too; only its result is widened for the epsilon
// test.
inline int32_t FloatOrder(float a, float b, double epsilon) { return DifferenceOrder(static_cast<double>(a - b), epsilon); }

// A string value's text for parsing: the empty text when it has none.
inline const char* ParseText(const RValue* v) { return v->str && v->str->text ? v->str->text : ""; }

// The comparison's parsers over the shared ones: false when the text is no
// number (reported when asked).
bool ParseReal(const RValue* v, bool report, double* out)
{
    // Has to start false, because the parser touches it only on failure. After a failure out holds
    // 0 and must not be compared.
    bool failed = false;
    *out = String_ParseReal(ParseText(v), report, &failed);
    return !failed;
}

bool ParseInt64(const RValue* v, bool report, int64_t* out)
{
    bool failed = false;
    *out = String_ParseInt64(ParseText(v), report, &failed);
    return !failed;
}

// Gives 0 or 1 so that the result can go straight into IntegerOrder against a truncated bool.
bool ParseBool(const RValue* v, bool report, int32_t* out)
{
    bool failed = false;
    *out = String_ParseBool(ParseText(v), report, &failed) ? 1 : 0;
    return !failed;
}

// Unsigned bytes up to the first difference; a text that ends first orders
// first. A side without text equals only an empty text.
int32_t TextOrder(const RValue* a, const RValue* b)
{
    // A missing string record and a record without text are treated alike from here on.
    const SharedString* ra = a->str && a->str->text ? a->str : nullptr;
    const SharedString* rb = b->str && b->str->text ? b->str : nullptr;
    if (ra && rb) {
        const uint32_t la = ra->Length();
        const uint32_t lb = rb->Length();
        // Only the shorter length is compared, which keeps the read inside both texts. "ab"
        // against "abc" matches over 2 bytes, then 2 < 3 gives -1. Bytes decide, not letters: "Z"
        // (0x5A) orders before "a" (0x61).
        const int c = std::memcmp(ra->text, rb->text, la < lb ? la : lb);
        if (c)
            return c < 0 ? -1 : 1;
        return la < lb ? -1 : (la > lb ? 1 : 0);
    }
    if (ra)
        return ra->Length() == 0 ? 0 : 1;
    if (rb)
        return rb->Length() == 0 ? 0 : 1;
    return 0;
}

// Needs at least one unset side. The other side decides: numbers, bools, refs, objects, arrays and
// a second unset are reported, while strings, ptrs and undefined get 1 silently.
int32_t CompareUnset(uint32_t ka, uint32_t kb)
{
    const bool aUnset = ka == VALUE_UNSET;
    const uint32_t other = aUnset ? kb : ka;
    // The range check has to stand before Bit, which cannot shift by a large kind.
    if (other == VALUE_UNSET || (other < 16 && (Bit(other) & kUnsetPartners))) {
        Error_Report("Cannot compare unset variables");
        return 0;
    }
    return ka == VALUE_REAL ? -1 : 1;
}

}  // namespace

int32_t Value_CompareMixed(const RValue* a, const RValue* b, double epsilon, bool report)
{
    const uint32_t ka = a->kind & KIND_MASK;
    const uint32_t kb = b->kind & KIND_MASK;
    // Has to come before the range check below, which would also catch an unset kind but answer
    // without the report.
    if (__builtin_expect(ka == VALUE_UNSET || kb == VALUE_UNSET, 0))
        return CompareUnset(ka, kb);
    // One OR checks both kinds: a bit above the lowest four in either makes it exceed 15. Past
    // this point the index is at most 15 * 16 + 15 = 255, the last entry.
    if (__builtin_expect((ka | kb) > 15, 0))
        return ka == VALUE_REAL ? -1 : 1;

    switch (kRules.rule[ka * 16 + kb]) {
    case RULE_REAL_REAL:
        // A bool keeps its value in real, so real with bool needs no conversion here. The integer
        // rules below truncate it first.
        return Real_Compare(a->real, b->real, epsilon);
    case RULE_REAL_LOW32:
        // Both sides are rounded to float before the epsilon applies: real 16777217 becomes
        // 16777216 and equals int32 16777216. Against an int64 of that value the same real differs
        // by 1.
        return FloatOrder(static_cast<float>(a->real), static_cast<float>(Low32(b)), epsilon);
    case RULE_LOW32_REAL:
        return FloatOrder(static_cast<float>(Low32(a)), static_cast<float>(b->real), epsilon);
    case RULE_REAL_INT64:
        // The int64 is rounded to double, exact only up to 2^53 in size: 9007199254740993 becomes
        // 9007199254740992 and equals that real.
        return DifferenceOrder(a->real - static_cast<double>(b->v64), epsilon);
    case RULE_INT64_REAL:
        return DifferenceOrder(static_cast<double>(a->v64) - b->real, epsilon);
    case RULE_BOOL_LOW32:
        return IntegerOrder(Real_TruncToInt32(a->real), Low32(b));
    case RULE_LOW32_BOOL:
        return IntegerOrder(Low32(a), Real_TruncToInt32(b->real));
    case RULE_BOOL_INT64:
        return IntegerOrder(Real_TruncToInt64(a->real), b->v64);
    case RULE_INT64_BOOL:
        return IntegerOrder(a->v64, Real_TruncToInt64(b->real));
    case RULE_LOW32_LOW32:
        return IntegerOrder(Low32(a), Low32(b));
    case RULE_LOW32_INT64:
        // Only the ref or int32 side is cut to 32 bits and then sign-extended; the int64 side
        // keeps all its bits.
        return IntegerOrder(Low32(a), b->v64);
    case RULE_INT64_LOW32:
        return IntegerOrder(a->v64, Low32(b));
    case RULE_INT64_INT64:
    case RULE_REF_REF:
        return IntegerOrder(a->v64, b->v64);
    case RULE_STRING_STRING:
        return TextOrder(a, b);
    case RULE_STRING_REAL: {
        double parsed;
        // Text that does not parse answers 1 whichever side it is on, so it never equals a number.
        if (!ParseReal(a, report, &parsed))
            return 1;
        return DifferenceOrder(RealDifference(parsed, b->real), epsilon);
    }
    case RULE_REAL_STRING: {
        double parsed;
        if (!ParseReal(b, report, &parsed))
            return 1;
        return DifferenceOrder(RealDifference(a->real, parsed), epsilon);
    }
    case RULE_STRING_BOOL: {
        int32_t parsed;
        if (!ParseBool(a, report, &parsed))
            return 1;
        return IntegerOrder(parsed, Real_TruncToInt32(b->real));
    }
    case RULE_BOOL_STRING: {
        int32_t parsed;
        if (!ParseBool(b, report, &parsed))
            return 1;
        return IntegerOrder(Real_TruncToInt32(a->real), parsed);
    }
    case RULE_STRING_LOW32: {
        int64_t parsed;
        if (!ParseInt64(a, report, &parsed))
            return 1;
        // The parsed number is cut to 32 bits like the other side, so a parsed 4294967299 (2^32 +
        // 3) equals int32 3. The int64 rules below keep the full value, and there it orders after
        // 3.
        return IntegerOrder(static_cast<int32_t>(static_cast<uint32_t>(parsed)), Low32(b));
    }
    case RULE_LOW32_STRING: {
        int64_t parsed;
        if (!ParseInt64(b, report, &parsed))
            return 1;
        return IntegerOrder(Low32(a), static_cast<int32_t>(static_cast<uint32_t>(parsed)));
    }
    case RULE_STRING_INT64: {
        int64_t parsed;
        if (!ParseInt64(a, report, &parsed))
            return 1;
        return IntegerOrder(parsed, b->v64);
    }
    case RULE_INT64_STRING: {
        int64_t parsed;
        if (!ParseInt64(b, report, &parsed))
            return 1;
        return IntegerOrder(a->v64, parsed);
    }
    case RULE_ADDRESS: {
        // Identity only: objects are equal when they are the same object, whatever their members.
        // The higher address gets -1, the reverse of the integer rules.
        const auto pa = reinterpret_cast<uintptr_t>(a->ptr);
        const auto pb = reinterpret_cast<uintptr_t>(b->ptr);
        if (pa == pb)
            return 0;
        return pa < pb ? 1 : -1;
    }
    case RULE_ARRAY_ARRAY:
        // Arrays are equal only when they share one record; elements are not looked at. Two arrays
        // without a record are unequal.
        return a->arr && a->arr == b->arr ? 0 : 1;
    case RULE_ARRAY_UNDEFINED:
        // An array without a record counts as undefined, so the pair is equal.
        return a->arr ? 1 : 0;
    case RULE_UNDEFINED_ARRAY:
        return b->arr ? 1 : 0;
    case RULE_ARRAY_SCALAR:
    case RULE_SCALAR_ARRAY:
        if (report)
            Error_Report("Illegal array use");
        return 1;
    case RULE_UNDEFINED_SCALAR:
    case RULE_SCALAR_UNDEFINED:
        // This is -2, so a caller that tests only for a negative answer would take it as "orders
        // before"; it has to be told apart by value.
        return COMPARE_NOT_COMPARABLE;
    case RULE_UNDEFINED_UNDEFINED:
        return 0;
    case RULE_OTHER:
        break;
    }
    // Pairs without a rule of their own: real against ptr gives -1, ptr against real gives 1, and
    // string against array gives 1.
    return ka == VALUE_REAL ? -1 : 1;
}
