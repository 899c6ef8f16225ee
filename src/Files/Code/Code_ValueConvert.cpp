// Conversions of values to C types, kind names, hashes and JS_ToNumber.
#include "Files/Code/Code_ValueConvert.h"

#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Instance.h"
#include "Files/Code/Code_Numeric.h"
#include "Files/Code/Code_Object.h"
#include "Platform/Platform_Crc32.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

// obj is read without looking at the kind, so callers must have matched VALUE_OBJECT first. A null
// object gives false.
inline bool IsInstanceObject(const RValue* v) { return v->obj && v->obj->objectKind == OBJECT_KIND_INSTANCE; }
// Both the string record and its text pointer may be null. The conversions below test this first
// and answer 0 or false without a report, so a missing text is not treated as a parse error.
inline bool HasText(const RValue* v) { return v->str && v->str->text; }
// Takes the low half of the 64-bit payload and lets it wrap to signed: 0x100000005 gives 5 and
// 0xFFFFFFFF gives -1. The upper half is ignored, which for a ref drops the tag and keeps the
// index.
inline int32_t Low32(const RValue* v) { return static_cast<int32_t>(static_cast<uint32_t>(v->v64)); }
inline int KindNumber(const RValue* v) { return static_cast<int>(v->kind & KIND_MASK); }

}  // namespace

// The returned texts are literals, so callers must not free them. KIND_MASK removes the other bits
// of the kind word before the choice, and an unset value falls to "unknown". An object with a null
// pointer is named "struct", because IsMethod is asked only of a real object.
const char* Value_KindName(const RValue* value)
{
    switch (value->kind & KIND_MASK) {
    case VALUE_REAL: return "number";
    case VALUE_STRING: return "string";
    case VALUE_ARRAY: return "array";
    case VALUE_PTR: return "ptr";
    case VALUE_VEC3: return "vec3";
    case VALUE_UNDEFINED: return "undefined";
    case VALUE_OBJECT: return value->obj && value->obj->IsMethod() ? "method" : "struct";
    case VALUE_INT32: return "int32";
    case VALUE_VEC4: return "vec4";
    case VALUE_VEC44: return "vec44";
    case VALUE_INT64: return "int64";
    case VALUE_ACCESSOR: return "accessor";
    case VALUE_NULL: return "null";
    case VALUE_BOOL: return "bool";
    case VALUE_ITERATOR: return "iterator";
    case VALUE_REF: return "ref";
    default: return "unknown";
    }
}

bool Value_ToBool(const RValue* value)
{
    switch (value->kind & KIND_MASK) {
    case VALUE_REAL:
    case VALUE_BOOL:
        // The limit is one half and not zero: 0.5 is false, 0.6 is true, and negative numbers and
        // NaN are false because the comparison fails.
        return value->real > 0.5;
    case VALUE_STRING: {
        if (!HasText(value))
            return false;
        // Left without a value here because the parser writes it even on failure; the return below
        // relies on that when Error_Report comes back.
        bool b;
        if (!String_TryParseBool(value->str->text, &b))
            Error_Report("unable to convert string \"%s\" to bool", value->str->text);
        return b;
    }
    case VALUE_ARRAY:
        Error_Report("bool argument is array");
        return false;
    case VALUE_PTR:
        return value->ptr != nullptr;
    case VALUE_UNDEFINED:
        return false;
    case VALUE_OBJECT:
        return value->obj != nullptr;
    case VALUE_INT32:
    case VALUE_REF:
        // Only positive integers are true, so -1 is false, in line with the test on reals.
        return Low32(value) > 0;
    case VALUE_INT64:
        return value->v64 > 0;
    case VALUE_UNSET:
        Error_Report("bool argument is unset");
        return false;
    default:
        Error_Report("bool argument incorrect type %d", KindNumber(value));
        return false;
    }
}

int32_t Value_ToInt32(const RValue* value)
{
    switch (value->kind & KIND_MASK) {
    case VALUE_REAL:
    case VALUE_BOOL:
        return Real_TruncToInt32(value->real);
    case VALUE_STRING: {
        if (!HasText(value))
            return 0;
        int32_t i;
        if (!String_TryParseInt32(value->str->text, &i))
            Error_Report("unable to convert string \"%s\" to integer", value->str->text);
        return i;
    }
    case VALUE_ARRAY:
        Error_Report("I32 argument is array");
        return 0;
    case VALUE_PTR:
    case VALUE_INT32:
    case VALUE_REF:
    case VALUE_INT64:
        // Wider payloads are cut to 32 bits without a report, so an int64 outside the int32 range
        // changes its value here.
        return Low32(value);
    case VALUE_UNDEFINED:
        Error_Report("I32 argument is undefined");
        return 0;
    case VALUE_OBJECT:
        // An instance stands for its id wherever a number is wanted; other objects have no number
        // and are reported.
        if (IsInstanceObject(value))
            return Instance_GetId(value->obj);
        Error_Report("I32 argument incorrect type %d", KindNumber(value));
        return 0;
    case VALUE_UNSET:
        Error_Report("I32 argument is unset");
        return 0;
    default:
        Error_Report("I32 argument incorrect type %d", KindNumber(value));
        return 0;
    }
}

int64_t Value_ToInt64(const RValue* value)
{
    switch (value->kind & KIND_MASK) {
    case VALUE_REAL:
    case VALUE_BOOL: {
        const double x = value->real;
        // NaN and the infinities are settled before the truncation: NaN becomes 0 and an infinity
        // becomes the end of the int64 range with the same sign.
        if (std::isnan(x))
            return 0;
        if (std::isinf(x))
            return x > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
        return Real_TruncToInt64(x);
    }
    case VALUE_STRING: {
        if (!HasText(value))
            return 0;
        int64_t i;
        if (!String_TryParseInt64(value->str->text, &i))
            Error_Report("unable to convert string \"%s\" to int64", value->str->text);
        return i;
    }
    case VALUE_ARRAY:
        Error_Report("INT64 argument is array");
        return 0;
    case VALUE_PTR:
    case VALUE_INT64:
        return value->v64;
    case VALUE_UNDEFINED:
        Error_Report("I64 argument is undefined");
        return 0;
    case VALUE_OBJECT:
        if (IsInstanceObject(value))
            return Instance_GetId(value->obj);
        Error_Report("I64 argument incorrect type %d", KindNumber(value));
        return 0;
    case VALUE_INT32:
    case VALUE_REF:
        // The signed 32-bit result is widened with its sign, so an int32 of -1 stays -1 and does
        // not become 4294967295.
        return Low32(value);
    case VALUE_UNSET:
        Error_Report("I64 argument is unset");
        return 0;
    default:
        Error_Report("I64 argument incorrect type %d", KindNumber(value));
        return 0;
    }
}

double Value_ToReal(const RValue* value)
{
    switch (value->kind & KIND_MASK) {
    case VALUE_REAL:
    case VALUE_BOOL:
        return value->real;
    case VALUE_STRING: {
        if (!HasText(value))
            return 0;
        double d;
        if (!String_TryParseReal(value->str->text, &d))
            Error_Report("unable to convert string \"%s\" to number", value->str->text);
        return d;
    }
    case VALUE_OBJECT:
        if (IsInstanceObject(value))
            return Instance_GetId(value->obj);
        Error_Report("REAL argument incorrect type %s", Value_KindName(value));
        return 0;
    case VALUE_INT32:
    case VALUE_REF:
        return Low32(value);
    case VALUE_INT64:
        // A double holds whole numbers exactly only up to 2^53, so 9007199254740993 comes back as
        // 9007199254740992.
        return static_cast<double>(value->v64);
    case VALUE_UNSET:
        Error_Report("REAL argument is unset");
        return 0;
    default:  // array, ptr, undefined and the kinds without a number
        Error_Report("REAL argument incorrect type %s", Value_KindName(value));
        return 0;
    }
}

intptr_t Value_ToPtr(const RValue* value)
{
    switch (value->kind & KIND_MASK) {
    case VALUE_REAL:
    case VALUE_BOOL:
        return static_cast<intptr_t>(Real_TruncToInt64(value->real));
    // Unlike the other conversions this one does not report text it can't parse: "ff" gives 255,
    // "10" gives 16, and text with no hex digits gives 0.
    case VALUE_STRING:
        // Base 16, C library rules: optional spaces, sign and 0x; saturating.
        return HasText(value) ? static_cast<intptr_t>(std::strtoll(value->str->text, nullptr, 16)) : 0;
    case VALUE_ARRAY:
        // The address of the array record is handed out as a plain number without taking a
        // reference, so it is of use only while something else keeps the array alive. The object
        // case below works the same way.
        return reinterpret_cast<intptr_t>(value->arr);
    case VALUE_PTR:
    case VALUE_INT64:
        return static_cast<intptr_t>(value->v64);
    case VALUE_UNDEFINED:
        Error_Report("PTR argument is undefined");
        return 0;
    case VALUE_OBJECT:
        return reinterpret_cast<intptr_t>(value->obj);
    case VALUE_INT32:
    case VALUE_REF:
        return Low32(value);
    case VALUE_UNSET:
        Error_Report("PTR argument is unset");
        return 0;
    default:
        Error_Report("PTR argument incorrect type %d", KindNumber(value));
        return 0;
    }
}

// ---- Hashes ----

uint64_t Value_HashKey(const RValue* value)
{
    // Kinds without a case of their own use the raw 64 payload bits. The real 1.0 therefore hashes
    // to 0x3FF0000000000000 while the int32 1 hashes to 1, so a key must be looked up with the
    // kind it was stored with.
    switch (value->kind & KIND_MASK) {
    case VALUE_STRING:
        return value->str ? Crc32_String(value->str->text) : 0;
    case VALUE_UNDEFINED:
        // A fixed number keeps the leftover payload of an undefined value out of the hash. The
        // int32 1 hashes to 1 as well, so equal hashes do not prove equal values.
        return 1;
    case VALUE_INT32:
        // Reads only v32 and widens it with its sign, so bits left in the upper half cannot matter
        // and an int32 of -1 hashes like an int64 of -1.
        return static_cast<uint64_t>(static_cast<int64_t>(value->v32));
    case VALUE_UNSET:
        Error_Report("HASH argument is unset");
        return static_cast<uint64_t>(value->v64);
    default:
        return static_cast<uint64_t>(value->v64);
    }
}

uint32_t Value_Hash32(const RValue* value)
{
    switch (value->kind & KIND_MASK) {
    case VALUE_REAL:
        // Reals are hashed by their whole part, so 3.2 and 3.9 both give 3, the same as the int32
        // 3. Value_HashKey keeps such values apart.
        return static_cast<uint32_t>(Real_TruncToInt32(value->real));
    case VALUE_STRING:
        return value->str ? Crc32_String(value->str->text) : 0;
    case VALUE_ARRAY:
        // Uses the address of the element storage, not the elements. Two arrays with equal
        // contents but separate storage are hashed from different addresses, and the hash changes
        // if the storage moves.
        return value->arr ? static_cast<uint32_t>(reinterpret_cast<uintptr_t>(value->arr->items)) : 0;
    case VALUE_UNDEFINED:
        return 1;
    case VALUE_UNSET:
        Error_Report("HASH argument is unset");
        return static_cast<uint32_t>(value->v64);
    default:
        return static_cast<uint32_t>(value->v64);
    }
}

// ---- JS_ToNumber ----

namespace {

// Both ends belong to the range, so a single code point has first equal to last.
struct WhiteSpaceRange {
    uint32_t first;
    uint32_t last;
};
// The ranges must be in ascending order and must not overlap, because JS_IsWhiteSpace searches
// them by halving.
constexpr WhiteSpaceRange kWhiteSpace[] = {
#include "Files/Code/Code_JSWhiteSpace.inc"
};

// Lies above 0x10FFFF, the last Unicode code point, so JS_IsWhiteSpace turns it down before
// looking at the table.
constexpr uint32_t kBadCodePoint = 0xFFFFFFFFu;

// One UTF-8 sequence at p; advances p. Malformed bytes decode as kBadCodePoint
// (one byte consumed), which is never white space.
uint32_t DecodeUtf8(const unsigned char*& p)
{
    const unsigned char b = *p;
    if (b < 0x80) {
        ++p;
        return b;
    }
    int n;
    uint32_t cp;
    // The high bits of the first byte tell how many continuation bytes follow (n), and the
    // remaining bits start the code point.
    if ((b & 0xE0) == 0xC0) {
        n = 1;
        cp = b & 0x1F;
    } else if ((b & 0xF0) == 0xE0) {
        n = 2;
        cp = b & 0x0F;
    } else if ((b & 0xF8) == 0xF0) {
        n = 3;
        cp = b & 0x07;
    } else {
        // Reached for a stray continuation byte (0x80 to 0xBF) or a byte from 0xF8 up. Stepping
        // over it keeps the caller moving forward.
        ++p;
        return kBadCodePoint;
    }
    for (int i = 1; i <= n; ++i) {
        // The terminating zero is not a continuation byte, so a sequence cut off by the end of the
        // text stops here and nothing past the terminator is read.
        if ((p[i] & 0xC0) != 0x80) {
            ++p;
            return kBadCodePoint;
        }
        // Each continuation byte adds six bits. For C2 A0 the start is 0x02, and (0x02 << 6) |
        // 0x20 gives 0xA0, the no-break space.
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    p += n + 1;
    return cp;
}

// Skips white space; returns the first other byte.
const unsigned char* SkipWhiteSpace(const unsigned char* p)
{
    while (*p) {
        const unsigned char* q = p;
        // Decodes through the copy q, so when the character is not white space p still points at
        // its first byte and not behind it.
        if (!JS_IsWhiteSpace(DecodeUtf8(q)))
            break;
        p = q;
    }
    return p;
}

// Gives 0 to 15, or -1 for any other byte. The terminating zero also gives -1, which ends the
// digit loop in StringToNumber.
inline int HexDigit(unsigned char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

void SetReal(RValue* result, double d)
{
    // The old content is released before the payload and kind are overwritten, since afterwards
    // nothing would point to it. The number arrives by value, so result may be the very value it
    // was computed from.
    result->FreeValue();
    result->real = d;
    result->kind = VALUE_REAL;
}

// Turns a whole text into a number, allowing white space on both sides; anything else left over
// gives NaN. It returns JS_DONE even then, because NaN is an answer and not a failure. The text is
// fully parsed before result is released, so it may belong to result.
int StringToNumber(RValue* result, const char* text, bool preferInt64)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const auto* p = SkipWhiteSpace(reinterpret_cast<const unsigned char*>(text));
    // Text that is empty or all white space counts as 0, not as NaN.
    if (!*p) {
        SetReal(result, 0);
        return JS_DONE;
    }
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        p += 2;
        // A prefix without a digit after it, such as "0x" or "0xg", is not a number.
        if (HexDigit(*p) < 0) {
            SetReal(result, nan);
            return JS_DONE;
        }
        // Unsigned, so that a long run of digits wraps instead of overflowing a signed type. "ff"
        // goes 15, then 15 * 16 + 15 = 255.
        uint64_t v = 0;
        for (int d; (d = HexDigit(*p)) >= 0; ++p)
            v = v * 16 + static_cast<uint64_t>(d);
        if (*SkipWhiteSpace(p)) {
            SetReal(result, nan);
            return JS_DONE;
        }
        const auto sv = static_cast<int64_t>(v);
        // Values that fit an int32 come back as a real unless the caller prefers int64: 0x7FFFFFFF
        // gives the real 2147483647, and 0x80000000 gives the int64 2147483648.
        if (preferInt64 || sv < INT32_MIN || sv > INT32_MAX) {
            result->FreeValue();
            result->v64 = sv;
            result->kind = VALUE_INT64;
        } else {
            SetReal(result, static_cast<double>(sv));
        }
        return JS_DONE;
    }
    const char* s = reinterpret_cast<const char*>(p);
    // NaN together with end == s means that no number was recognised; text that matches no branch
    // below keeps this state.
    double d = nan;
    const char* end = s;
    if (std::strncmp(s, "+Infinity", 9) == 0) {
        d = std::numeric_limits<double>::infinity();
        end = s + 9;
    } else if (std::strncmp(s, "-Infinity", 9) == 0) {
        d = -std::numeric_limits<double>::infinity();
        end = s + 9;
    } else if (std::strncmp(s, "Infinity", 8) == 0) {
        d = std::numeric_limits<double>::infinity();
        end = s + 8;
    } else if (*s == '.' || (*s >= '0' && *s <= '9') || *s == '+' || *s == '-') {
        char* e;
        d = Number_StrtodC(s, &e);
        end = e;
        if (end == s)
            d = nan;
    }
    // The number must reach to the end of the text apart from white space: "12 " gives 12 and
    // "12px" gives NaN.
    if (end == s || *SkipWhiteSpace(reinterpret_cast<const unsigned char*>(end)))
        d = nan;
    SetReal(result, d);
    return JS_DONE;
}

}  // namespace

bool JS_IsWhiteSpace(uint32_t c)
{
    // The common characters are answered without a search.
    if (c == 0x20 || (c >= 0x09 && c <= 0x0D) || c == 0xA0 || c == 0x2028)
        return true;
    // Whatever is left up to 0xA0 is not white space, and values past the Unicode range,
    // kBadCodePoint among them, stop here too.
    if (c <= 0xA0 || c > 0x10FFFF)
        return false;
    int lo = 0;
    int hi = static_cast<int>(sizeof kWhiteSpace / sizeof kWhiteSpace[0]) - 1;
    // Each pass drops the half that cannot hold c; lo passing hi means that c falls between two
    // ranges.
    while (lo <= hi) {
        const int mid = (lo + hi) / 2;
        if (c < kWhiteSpace[mid].first)
            hi = mid - 1;
        else if (c > kWhiteSpace[mid].last)
            lo = mid + 1;
        else
            return true;
    }
    return false;
}

// Arrays, pointers and the other kinds without a case leave result untouched, which is why it must
// hold a real 0 or nothing on entry. preferInt64 matters only for hex text.
int JS_ToNumber(RValue* result, const RValue* value, bool preferInt64)
{
    switch (value->kind & KIND_MASK) {
    case VALUE_REAL:
    case VALUE_BOOL:
        SetReal(result, value->real);
        return JS_DONE;
    case VALUE_INT32:
    case VALUE_REF:
        SetReal(result, Low32(value));
        return JS_DONE;
    case VALUE_INT64:
        SetReal(result, static_cast<double>(value->v64));
        return JS_DONE;
    case VALUE_NULL:
    // Null and undefined both count as 0 here, while Value_ToReal reports undefined as an error.
    case VALUE_UNDEFINED:
        SetReal(result, 0);
        return JS_DONE;
    case VALUE_OBJECT:
        if (IsInstanceObject(value)) {
            SetReal(result, Instance_GetId(value->obj));
            return JS_DONE;
        }
        // A struct's primitive comes from its callable "valueOf", which the
        // property model provides; a struct without one is NaN.
        SetReal(result, std::numeric_limits<double>::quiet_NaN());
        return JS_DONE;
    case VALUE_STRING:
        if (!HasText(value) || !*value->str->text) {
            SetReal(result, 0);
            return JS_DONE;
        }
        return StringToNumber(result, value->str->text, preferInt64);
    default:
        return JS_DONE;  // the result stays as the caller set it
    }
}
