// The ECMAScript text of values: numbers as the shortest decimal text that
// reads back to the same double, laid out with this runtime's own exponent
// rule (fixed notation up to 20 places past the significant digits).
#include "Files/Code/Code_ValueText.h"
#include "Files/Code/Code_ValueText_Internal.h"

#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_ValueConvert.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

// ---- ECMAScript text ----

namespace {

// Ample for the shortest form: a double needs at most 17 digits there, so the longest fixed text
// is a minus, 17 digits and 20 zeros, 38 characters and the terminator.
constexpr int32_t kShortestBufferSize = 256;

int32_t DecimalWidth(int32_t n)
{
    int32_t width = 1;
    while (n >= 10) {
        n /= 10;
        ++width;
    }
    return width;
}

void SetText(RValue* result, const char* text)
{
    result->flags = 0;
    Value_InitString(result, text);
}

// The special values are answered here and not left to Real_ToShortestText, because that routine
// keeps the sign of zero and writes "-0" where a string conversion needs "0".
int SetNumberText(RValue* result, double x)
{
    if (std::isnan(x)) {
        SetText(result, "NaN");
    } else if (std::isinf(x)) {
        SetText(result, x < 0 ? "-Infinity" : "Infinity");
    } else if (x == 0) {
        SetText(result, "0");  // negative zero too
    } else {
        char text[kShortestBufferSize];
        if (!Real_ToShortestText(text, x, 0, sizeof text))
            return JS_FAILED;
        SetText(result, text);
    }
    return JS_DONE;
}

// A null object reads as "null". Otherwise the object is first turned into a primitive, by the
// registered service if there is one and by its toString if not, and that primitive goes through
// JS_ToString.
int ObjectToString(RValue* result, const RValue* value)
{
    if (!value->obj) {
        SetText(result, "null");
        return JS_DONE;
    }
    RValue primitive;
    const ObjectTextServices* services = ValueText_Services();
    if (services && services->toPrimitive) {
        const int r = services->toPrimitive(&primitive, value, VALUE_STRING);
        // JS_EXCEPTION is passed up unchanged so the caller can tell it from a plain failure;
        // other answers that are not JS_DONE become JS_FAILED.
        if (r == JS_EXCEPTION)
            return JS_EXCEPTION;
        if (r != JS_DONE)
            return JS_FAILED;
    } else if (!ValueText_CallToString(value->obj, &primitive)) {
        return JS_FAILED;
    }
    // Only a primitive may go on: an object handed to JS_ToString would come straight back here
    // and could recurse without end.
    if (!Value_IsPrimitiveKind(primitive.kind))
        return JS_FAILED;
    return JS_ToString(result, &primitive);
}

}  // namespace

// Zero digits asks for the shortest text that reads back; a positive count rounds to that many
// significant digits. The answer points at the terminating zero, or is null when the arguments or
// the space do not suffice.
char* Real_ToShortestText(char* buffer, double x, int32_t digits, int32_t size)
{
    // At least 10 bytes are required even for zero digits, which is what "-Infinity" and its
    // terminator take, so the special texts are copied without a further size test.
    if (!buffer || digits < 0 || size < digits + 10)
        return nullptr;
    const char* special = nullptr;
    if (std::isnan(x))
        special = "NaN";
    else if (std::isinf(x))
        special = x < 0 ? "-Infinity" : "Infinity";
    else if (x == 0)
        special = std::signbit(x) ? "-0" : "0";
    if (special) {
        const size_t n = std::strlen(special);
        std::memcpy(buffer, special, n + 1);
        return buffer + n;
    }

    // Shortest (or correctly rounded) digits in scientific form, "d.ddde+XX":
    // d1..dk and the decimal point position p, x = 0.d1..dk x 10^p.
    char sci[800];
    const double magnitude = std::fabs(x);
    // The precision counts digits after the point, hence digits - 1. It is capped at 766, since no
    // double has more than 767 significant digits and both local buffers are sized for that.
    const std::to_chars_result r =
        digits == 0 ? std::to_chars(sci, sci + sizeof sci, magnitude, std::chars_format::scientific)
                    : std::to_chars(sci, sci + sizeof sci, magnitude, std::chars_format::scientific,
                                    digits > 767 ? 766 : digits - 1);
    if (r.ec != std::errc())
        return nullptr;
    char d[780];
    int32_t k = 0;
    const char* s = sci;
    for (; s < r.ptr && *s != 'e'; ++s)
        if (*s != '.')
            d[k++] = *s;
    // std::from_chars accepts a minus but no plus, so a plus is stepped over.
    int32_t exponent = 0;
    if (s < r.ptr)
        std::from_chars(s + (s[1] == '+' ? 2 : 1), r.ptr, exponent);
    while (k > 1 && d[k - 1] == '0')  // a fixed count of digits keeps no trailing zeros
        --k;
    // For 123.5 the scientific text is "1.235e+02": the digits are 1235, k is 4 and p is 3, the
    // point standing after the third digit.
    const int32_t p = exponent + 1;

    const bool negative = x < 0;
    // 1e-6 has p = -5 and stays "0.000001", while 1e-7 has p = -6 and becomes "1e-7". With one
    // digit, 1e20 has p = 21 and is written out, 1e21 has p = 22 and becomes "1e+21".
    const bool exponential = p < -5 || p > k + 20;
    // The exact length is worked out before a byte is written, so a buffer that is too small is
    // refused untouched. It leaves out the terminator, which is why a length equal to size fails
    // too.
    int32_t length = negative ? 1 : 0;
    if (exponential)
        length += 1 + (k > 1 ? k : 0) + 2 + DecimalWidth(std::abs(p - 1));
    else if (p > 0)
        length += k + (k > p ? 1 : 0) + (p > k ? p - k : 0);
    else
        length += 2 - p + k;
    if (length >= size)
        return nullptr;

    char* out = buffer;
    if (negative)
        *out++ = '-';
    if (exponential) {
        *out++ = d[0];
        if (k > 1) {
            *out++ = '.';
            std::memcpy(out, d + 1, static_cast<size_t>(k - 1));
            out += k - 1;
        }
        *out++ = 'e';
        *out++ = p - 1 < 0 ? '-' : '+';
        out = std::to_chars(out, buffer + size, std::abs(p - 1)).ptr;
    } else if (p > 0) {
        // With digits 1235 and p = 3 this gives "123", then "." and "5". When the digits run out
        // first, as in 1000 with k = 1 and p = 4, zeros fill the gap instead.
        const int32_t whole = p < k ? p : k;
        std::memcpy(out, d, static_cast<size_t>(whole));
        out += whole;
        if (k > p) {
            *out++ = '.';
            std::memcpy(out, d + p, static_cast<size_t>(k - p));
            out += k - p;
        } else {
            std::memset(out, '0', static_cast<size_t>(p - k));
            out += p - k;
        }
    } else {
        *out++ = '0';
        *out++ = '.';
        std::memset(out, '0', static_cast<size_t>(-p));
        out += -p;
        std::memcpy(out, d, static_cast<size_t>(k));
        out += k;
    }
    *out = 0;
    return out;
}

int JS_ToString(RValue* result, const RValue* value)
{
    // When both pointers name the same slot the input is copied first, because result is released
    // before value is read.
    RValue keep;
    if (result == value) {
        keep = *value;
        value = &keep;
    }
    result->FreeValue();
    result->MakeUnset();
    switch (value->kind & KIND_MASK) {
    case VALUE_REAL:
        return SetNumberText(result, value->real);
    case VALUE_INT32:
    case VALUE_REF:
        // Only the low 32 bits count, read as signed, so a reference gives its bare index without
        // the tag.
        return SetNumberText(result, static_cast<int32_t>(static_cast<uint32_t>(value->v64)));
    case VALUE_INT64:
        // The integer goes through a double, so beyond 2^53 it may be rounded: 9007199254740993
        // reads "9007199254740992".
        return SetNumberText(result, static_cast<double>(value->v64));
    case VALUE_STRING:
        result->InitCopy(*value);
        return JS_DONE;
    case VALUE_UNDEFINED:
        SetText(result, "undefined");
        return JS_DONE;
    case VALUE_NULL:
        SetText(result, "null");
        return JS_DONE;
    case VALUE_BOOL:
        SetText(result, value->real != 0.0 ? "true" : "false");
        return JS_DONE;
    case VALUE_OBJECT:
        return ObjectToString(result, value);
    default:
        SetText(result, "[[unknown]]");
        return JS_DONE;
    }
}

