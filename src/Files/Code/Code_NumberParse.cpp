// Text to number: binary and hexadecimal literals with "_" groups, the C
// library's decimal forms, and strict mode (nothing may follow the number).
#include "Files/Code/Code_Numeric.h"
#include "Files/Code/Code_ValueConvert.h"

#include <cerrno>
#include <climits>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <strings.h>

bool StrictNumberParsing = true;

namespace {

// Numbers are read in the "C" locale whatever the process locale is.
locale_t CLocale()
{
    static locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return locale;
}

inline int DigitValue(char c, int base, bool upperOnly)
{
    int d;
    if (c >= '0' && c <= '9')
        d = c - '0';
    else if (c >= 'A' && c <= 'F')
        d = c - 'A' + 10;
    else if (!upperOnly && c >= 'a' && c <= 'f')
        d = c - 'a' + 10;
    else
        return -1;
    return d < base ? d : -1;
}

// One run of digits; wraps on overflow like an unsigned accumulator.
const char* ScanRun(const char* p, int base, uint64_t* value, int* digits)
{
    uint64_t v = 0;
    int n = 0;
    int d;
    while ((d = DigitValue(*p, base, false)) >= 0) {
        v = v * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
        ++p;
        ++n;
    }
    *value = v;
    *digits = n;
    return p;
}

uint64_t PowerU64(int base, int digits)
{
    uint64_t r = 1;
    for (int i = 0; i < digits; ++i)
        r *= static_cast<uint64_t>(base);
    return r;
}

// Whether a group after "_" may start at c: binary 0/1, hexadecimal 0-9 or
// upper-case A-F, decimal 0-9.
bool GroupStarts(char c, int base)
{
    if (base == 16)
        return DigitValue(c, 16, true) >= 0;
    return DigitValue(c, base, false) >= 0;
}

// "0b..."/"0x..." with groups, combined in 64-bit unsigned arithmetic (or in
// double when asDouble). Returns the end of the scan; *ok is false when no
// digit followed the prefix.
const char* ScanPrefixed(const char* text, int base, bool asDouble, uint64_t* integer, double* real, bool* ok)
{
    uint64_t v;
    int n;
    const char* p = ScanRun(text + 2, base, &v, &n);
    *ok = n > 0;
    double dv = static_cast<double>(v);
    while (*ok && *p == '_') {
        while (*p == '_')
            ++p;
        if (!GroupStarts(*p, base))
            break;
        uint64_t g;
        int gn;
        p = ScanRun(p, base, &g, &gn);
        if (asDouble)
            dv = dv * static_cast<double>(PowerU64(base, gn)) + static_cast<double>(g);
        v = v * PowerU64(base, gn) + g;  // wraps like the 64-bit accumulator it is
    }
    *integer = v;
    *real = asDouble ? dv : static_cast<double>(v);
    return p;
}

inline bool IsPrefixed(const char* text, char letter) { return text[0] == '0' && text[1] == letter; }

// Decimal groups after the first, for the integer parsers.
const char* ScanDecimalGroups(const char* p, uint64_t* v, double* dv)
{
    while (*p == '_') {
        while (*p == '_')
            ++p;
        if (!GroupStarts(*p, 10))
            break;
        uint64_t g;
        int gn;
        p = ScanRun(p, 10, &g, &gn);
        *v = *v * PowerU64(10, gn) + g;
        *dv = *dv * static_cast<double>(PowerU64(10, gn)) + static_cast<double>(g);
    }
    return p;
}

}  // namespace

double Number_StrtodC(const char* text, char** end) { return strtod_l(text, end, CLocale()); }

bool String_TryParseReal(const char* text, double* out)
{
    *out = 0.0;
    if (!text)
        return false;
    const char* end;
    if (IsPrefixed(text, 'b') || IsPrefixed(text, 'x')) {
        uint64_t integer;
        bool ok;
        end = ScanPrefixed(text, text[1] == 'b' ? 2 : 16, false, &integer, out, &ok);
        if (!ok)
            return false;
    } else {
        char* e;
        *out = strtod_l(text, &e, CLocale());
        end = e;
        if (end == text) {
            if (std::strncmp(text, "ref ", 4) != 0)
                return false;
            *out = strtod_l(text + 4, &e, CLocale());
            if (e == text + 4)
                return false;
            end = e;
        }
    }
    return !(StrictNumberParsing && *end != 0);
}

bool String_TryParseInt64(const char* text, int64_t* out)
{
    *out = 0;
    if (!text)
        return false;
    const char* end;
    uint64_t v;
    if (IsPrefixed(text, 'b') || IsPrefixed(text, 'x')) {
        double unused;
        bool ok;
        end = ScanPrefixed(text, text[1] == 'b' ? 2 : 16, false, &v, &unused, &ok);
        *out = static_cast<int64_t>(v);
        if (!ok)
            return false;
    } else {
        char* e;
        v = strtoull_l(text, &e, 10, CLocale());
        if (e == text)
            return false;
        double unused = 0;
        end = ScanDecimalGroups(e, &v, &unused);
        *out = static_cast<int64_t>(v);
    }
    return !(StrictNumberParsing && *end != 0);
}

bool String_TryParseInt32(const char* text, int32_t* out)
{
    *out = 0;
    if (!text)
        return false;
    const char* end;
    double combined;
    if (IsPrefixed(text, 'b') || IsPrefixed(text, 'x')) {
        uint64_t v;
        bool ok;
        end = ScanPrefixed(text, text[1] == 'b' ? 2 : 16, true, &v, &combined, &ok);
        *out = Real_TruncToInt32(combined);
        if (!ok)
            return false;
    } else {
        // A 32-bit strtol: saturates at the int32 limits.
        char* e;
        long long first = strtoll_l(text, &e, 10, CLocale());
        if (e == text)
            return false;
        if (first > INT32_MAX)
            first = INT32_MAX;
        if (first < INT32_MIN)
            first = INT32_MIN;
        uint64_t v = static_cast<uint64_t>(first);
        combined = static_cast<double>(first);
        end = ScanDecimalGroups(e, &v, &combined);
        *out = Real_TruncToInt32(combined);
    }
    // Trailing text always fails here, strict mode or not.
    return *end == 0;
}

bool String_TryParseBool(const char* text, bool* out)
{
    *out = false;
    if (!text)
        return false;
    double d;
    if (String_TryParseReal(text, &d)) {
        *out = d > 0.5;
        return true;
    }
    if (strcasecmp(text, "true") == 0) {
        *out = true;
        return true;
    }
    return strcasecmp(text, "false") == 0;
}
