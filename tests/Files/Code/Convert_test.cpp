// Conversions, parsers, JS_ToNumber, kind names, the reference-type table
// and hashes.
#include "Code_TestSupport.h"

#include "Files/Code/Code_Object.h"
#include "Platform/Platform_Crc32.h"

#include <cmath>
#include <functional>
#include <limits>

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

class Convert : public ValueTest {};

// Builds a value of the given kind with a zero payload. The payload is cleared first, so pointer
// kinds hold null and number kinds hold zero.
RValue Kind(uint32_t kind)
{
    RValue v;
    v.v64 = 0;
    v.kind = kind;
    return v;
}

// A string value with no record at all, unlike Str(""), which is made from a text. The conversions
// treat them differently: to real, this one gives 0 silently while the empty text is reported. It
// takes no arguments, so it can serve directly as a maker in the conversion table.
RValue NullRecordString()
{
    RValue v;
    v.v64 = 0;
    v.kind = VALUE_STRING;
    return v;
}

enum Converter { TO_BOOL, TO_I32, TO_I64, TO_REAL, TO_PTR };

struct ConversionCase {
    const char* label;
    // Builds the value when its row runs instead of when the table is set up, so each row gets a
    // fresh one after the parsing mode is set and the reports are cleared.
    std::function<RValue()> make;
    Converter converter;
    long double expected;  // holds every int64 exactly
    const char* report;    // "" when nothing is reported
    // Rows that leave this out run with strict parsing; only the lax rows spell out false.
    bool strict = true;
};

// Brings the five return types to one, so a single comparison serves every row. A bool becomes 1
// or 0.
long double Apply(Converter c, const RValue& v)
{
    switch (c) {
    case TO_BOOL: return Value_ToBool(&v) ? 1 : 0;
    case TO_I32: return Value_ToInt32(&v);
    case TO_I64: return static_cast<long double>(Value_ToInt64(&v));
    case TO_REAL: return Value_ToReal(&v);
    case TO_PTR: return static_cast<long double>(Value_ToPtr(&v));
    }
    // Reached only with a value outside the enum, since the switch returns for each of the five
    // converters.
    return 0;
}

TEST_F(Convert, KindByConverterTable)
{
    // These helpers return makers, not values: real(0.5) gives a function that creates the value
    // when the loop calls it.
    auto real = [](double d) { return [d] { return RValue::Real(d); }; };
    auto str = [](const char* t) { return [t] { return Str(t); }; };
    auto kind = [](uint32_t k) { return [k] { return Kind(k); }; };
    const auto array = [] {
        RValue a;
        Value_MakeArray(&a);
        return a;
    };
    // Static, so the lambda below can use it without a capture and each call wraps the same
    // object. The address check at the end of the test relies on that.
    static ZRObjectBase* s_struct = ZRObjectBase_New(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
    const auto object = [] {
        RValue v;
        v.FromObject(s_struct);
        return v;
    };
    // A number is true only above 0.5, so 0.5 and -1 are false. To int32, an int64 keeps its low
    // 32 bits (0x100000005 gives 5), while a real out of range, such as 3e9, or NaN gives
    // INT32_MIN. To int64, infinities go to the matching limit, NaN gives 0, and the finite but
    // too large 1e19 gives INT64_MIN. Text converted to ptr is read as hexadecimal even without a
    // prefix: ff gives 255.
    const ConversionCase cases[] = {
        {"bool 0.5", real(0.5), TO_BOOL, 0, ""},
        {"bool 0.5000001", real(0.5000001), TO_BOOL, 1, ""},
        {"bool TRUE", str("TRUE"), TO_BOOL, 1, ""},
        {"bool false", str("False"), TO_BOOL, 0, ""},
        {"bool 0.7 text", str("0.7"), TO_BOOL, 1, ""},
        {"bool yes", str("yes"), TO_BOOL, 0, "unable to convert string \"yes\" to bool"},
        {"bool no text", NullRecordString, TO_BOOL, 0, ""},
        {"bool array", array, TO_BOOL, 0, "bool argument is array"},
        {"bool ptr", [] { return RValue::Ptr(reinterpret_cast<void*>(8)); }, TO_BOOL, 1, ""},
        {"bool undefined", kind(VALUE_UNDEFINED), TO_BOOL, 0, ""},
        {"bool struct", object, TO_BOOL, 1, ""},
        {"bool int32 -1", [] { return RValue::Int32(-1); }, TO_BOOL, 0, ""},
        {"bool int64 5", [] { return RValue::Int64(5); }, TO_BOOL, 1, ""},
        {"bool unset", kind(VALUE_UNSET), TO_BOOL, 0, "bool argument is unset"},
        {"bool null", kind(VALUE_NULL), TO_BOOL, 0, "bool argument incorrect type 12"},

        {"i32 0x1F", str("0x1F"), TO_I32, 31, ""},
        {"i32 0b101_1", str("0b101_1"), TO_I32, 11, ""},
        {"i32 12abc", str("12abc"), TO_I32, 12, "unable to convert string \"12abc\" to integer"},
        {"i32 12abc lax", str("12abc"), TO_I32, 12, "unable to convert string \"12abc\" to integer", false},
        {"i32 3.9", real(3.9), TO_I32, 3, ""},
        {"i32 -3.9", real(-3.9), TO_I32, -3, ""},
        {"i32 3e9", real(3e9), TO_I32, INT32_MIN, ""},
        {"i32 NaN", real(kNaN), TO_I32, INT32_MIN, ""},
        {"i32 int64", [] { return RValue::Int64(0x100000005ll); }, TO_I32, 5, ""},
        {"i32 array", array, TO_I32, 0, "I32 argument is array"},
        {"i32 undefined", kind(VALUE_UNDEFINED), TO_I32, 0, "I32 argument is undefined"},
        {"i32 struct", object, TO_I32, 0, "I32 argument incorrect type 6"},
        {"i32 unset", kind(VALUE_UNSET), TO_I32, 0, "I32 argument is unset"},
        {"i32 null", kind(VALUE_NULL), TO_I32, 0, "I32 argument incorrect type 12"},

        {"i64 +inf", real(kInf), TO_I64, INT64_MAX, ""},
        {"i64 -inf", real(-kInf), TO_I64, INT64_MIN, ""},
        {"i64 NaN", real(kNaN), TO_I64, 0, ""},
        {"i64 1e19", real(1e19), TO_I64, INT64_MIN, ""},
        {"i64 -5 text", str("-5"), TO_I64, -5, ""},
        {"i64 0xff_FF", str("0xff_FF"), TO_I64, 65535, ""},
        {"i64 1_000", str("1_000"), TO_I64, 1000, ""},
        {"i64 int32", [] { return RValue::Int32(-7); }, TO_I64, -7, ""},
        {"i64 ref", [] { return RValue::Ref(0x2000001, -2); }, TO_I64, -2, ""},
        {"i64 array", array, TO_I64, 0, "INT64 argument is array"},
        {"i64 undefined", kind(VALUE_UNDEFINED), TO_I64, 0, "I64 argument is undefined"},
        {"i64 unset", kind(VALUE_UNSET), TO_I64, 0, "I64 argument is unset"},
        {"i64 vec3", kind(VALUE_VEC3), TO_I64, 0, "I64 argument incorrect type 4"},

        {"real 3.5kg strict", str("3.5kg"), TO_REAL, 3.5, "unable to convert string \"3.5kg\" to number"},
        {"real 3.5kg lax", str("3.5kg"), TO_REAL, 3.5, "", false},
        {"real ref 12", str("ref 12"), TO_REAL, 12, ""},
        {"real 0xff_ff strict", str("0xff_ff"), TO_REAL, 255, "unable to convert string \"0xff_ff\" to number"},
        {"real 0xff_ff lax", str("0xff_ff"), TO_REAL, 255, "", false},
        {"real empty text", str(""), TO_REAL, 0, "unable to convert string \"\" to number"},
        {"real no text", NullRecordString, TO_REAL, 0, ""},
        {"real int64", [] { return RValue::Int64(1ll << 40); }, TO_REAL, 1099511627776.0L, ""},
        {"real array", array, TO_REAL, 0, "REAL argument incorrect type array"},
        {"real undefined", kind(VALUE_UNDEFINED), TO_REAL, 0, "REAL argument incorrect type undefined"},
        {"real struct", object, TO_REAL, 0, "REAL argument incorrect type struct"},
        {"real unset", kind(VALUE_UNSET), TO_REAL, 0, "REAL argument is unset"},

        {"ptr ff", str("ff"), TO_PTR, 255, ""},
        {"ptr -0x10", str("-0x10"), TO_PTR, -16, ""},
        {"ptr 2.9", real(2.9), TO_PTR, 2, ""},
        {"ptr int32", [] { return RValue::Int32(-1); }, TO_PTR, -1, ""},
        {"ptr undefined", kind(VALUE_UNDEFINED), TO_PTR, 0, "PTR argument is undefined"},
        {"ptr unset", kind(VALUE_UNSET), TO_PTR, 0, "PTR argument is unset"},
        {"ptr null", kind(VALUE_NULL), TO_PTR, 0, "PTR argument incorrect type 12"},
    };
    for (const ConversionCase& c : cases) {
        // Set for every row, so no row inherits the mode of the one before. The mode decides
        // whether 3.5kg is reported when converted to real; 12abc to int32 is reported either way.
        Code_SetStrictNumberParsing(c.strict);
        ClearReports();
        RValue v = c.make();
        const long double got = Apply(c.converter, v);
        // Checked even when a report is expected, because a failed parse still returns the number
        // it read: 12abc gives 12 along with its message.
        EXPECT_EQ(got, c.expected) << c.label;
        if (*c.report) {
            ASSERT_EQ(Reports().size(), 1u) << c.label;
            EXPECT_EQ(Reports()[0], c.report) << c.label;
        } else {
            EXPECT_TRUE(Reports().empty()) << c.label << ": " << LastReport();
        }
    }
    // The array and object conversions to ptr give their addresses.
    RValue a = array();
    // The expected address is known only at run time, so these two cases cannot be rows of the
    // table.
    EXPECT_EQ(Value_ToPtr(&a), reinterpret_cast<intptr_t>(a.arr));
    RValue o = object();
    EXPECT_EQ(Value_ToPtr(&o), reinterpret_cast<intptr_t>(s_struct));
}

// Tests the parsers without the converters around them. They return success or failure and write
// the number through the pointer, and the tables pin both.
TEST_F(Convert, Parsers)
{
    struct RealCase {
        const char* text;
        bool strict;
        bool ok;
        // What the output holds afterwards, also on failure: the number read up to the point where
        // parsing stopped, or 0 when there were no digits.
        double value;
    };
    // Underscores between digits are skipped, so 0b1__0_1 is binary 101, or 5. Directly after an
    // underscore only an upper-case hex letter continues the number: 0xff_FF gives 65535, while
    // 0xff_ff stops at 255 and fails in strict mode. Lax mode accepts leftover text but still
    // needs at least one digit, so 0xg and abc fail there too.
    const RealCase reals[] = {
        {"0b", true, false, 0},         {"0x", true, false, 0},          {"0xg", false, false, 0},
        {"0b11", true, true, 3},        {"0x10", true, true, 16},        {"0b1__0_1", true, true, 5},
        {"0xff_FF", true, true, 65535}, {"0xff_ff", true, false, 255},   {"0xff_ff", false, true, 255},
        {"0x1_Af", true, true, 0x1Af},  {"1e3", true, true, 1000},       {"  7", true, true, 7},
        {"7 ", true, false, 7},         {"7 ", false, true, 7},          {"ref 12", true, true, 12},
        {"ref x", true, false, 0},      {"abc", false, false, 0},        {"", true, false, 0},
        {"-2.5", true, true, -2.5},     {"0b101_", true, true, 5},
    };
    for (const RealCase& c : reals) {
        Code_SetStrictNumberParsing(c.strict);
        // No row expects -1, so a parser that left the output unwritten would be noticed.
        double d = -1;
        EXPECT_EQ(String_TryParseReal(c.text, &d), c.ok) << c.text << " strict " << c.strict;
        EXPECT_EQ(d, c.value) << c.text;
    }

    struct IntCase {
        const char* text;
        bool strict;
        bool ok;
        int64_t value;
    };
    // Strict mode rejects 12abc and lax mode accepts it, with 12 written both times. The ref
    // prefix that the real parser takes is refused here.
    const IntCase int64s[] = {
        {"9223372036854775807", true, true, INT64_MAX}, {"-1", true, true, -1},
        {"1_000_000", true, true, 1000000},             {"0x7FFFFFFFFFFFFFFF", true, true, INT64_MAX},
        {"0b1_1", true, true, 3},                       {"12abc", true, false, 12},
        {"12abc", false, true, 12},                     {"abc", false, false, 0},
        {"ref 3", true, false, 0},
    };
    for (const IntCase& c : int64s) {
        Code_SetStrictNumberParsing(c.strict);
        int64_t v = -1;
        EXPECT_EQ(String_TryParseInt64(c.text, &v), c.ok) << c.text;
        EXPECT_EQ(v, c.value) << c.text;
    }
    // Two differences from the int64 parser: 12abc fails even in lax mode, and a number out of
    // range is clamped yet still succeeds, so 2147483648 gives 2147483647 and true.
    const IntCase int32s[] = {
        {"2147483648", true, true, INT32_MAX}, {"-2147483649", true, true, INT32_MIN},
        {"12abc", false, false, 12},           {"1_5", true, true, 15},
        {"0x1F", true, true, 31},              {"0b101_1", true, true, 11},
        {"  -8", true, true, -8},              {"x", true, false, 0},
    };
    for (const IntCase& c : int32s) {
        Code_SetStrictNumberParsing(c.strict);
        int32_t v = -1;
        EXPECT_EQ(String_TryParseInt32(c.text, &v), c.ok) << c.text;
        EXPECT_EQ(v, c.value) << c.text;
    }
    Code_SetStrictNumberParsing(true);
    bool b = true;
    // The && reads b only after the call has written it and returned true.
    EXPECT_TRUE(String_TryParseBool("TrUe", &b) && b);
    EXPECT_TRUE(String_TryParseBool("0.6", &b) && b);
    // Parsing succeeds, but the value is false because 0.5 is not above one half.
    EXPECT_TRUE(String_TryParseBool("0.5", &b) && !b);
    EXPECT_FALSE(String_TryParseBool("yes", &b));
    EXPECT_FALSE(b);
}

TEST_F(Convert, JSToNumberTable)
{
    struct Case {
        const char* label;
        RValue value;
        bool preferInt64;
        uint32_t kind;
        // An int64 result is converted to double for the comparison, which is exact for the values
        // used here, such as 4294967296.
        double real;  // or the int64 value for kind int64
    };
    RValue s;
    Value_MakeStruct(&s);
    // Unlike the parsers above, JS_ToNumber keeps no partial number: 12px is NaN, not 12. White
    // space around the text is dropped first, and nothing left means 0. Hex text gives a real
    // unless it exceeds int32 or the caller prefers int64, so 0x100000000 becomes an int64. Some
    // literals are split in two because a hex escape swallows every hex digit after it: without
    // the split, the 5 would join the last escape.
    const Case cases[] = {
        {"spaces around 0x10", Str("  0x10  "), false, VALUE_REAL, 16},
        {"0x then g", Str("0xg"), false, VALUE_REAL, kNaN},
        {"0x alone", Str("0x"), false, VALUE_REAL, kNaN},
        {"0X1f", Str("0X1f"), false, VALUE_REAL, 31},
        {"hex beyond int32", Str("0x100000000"), false, VALUE_INT64, 4294967296.0},
        {"hex preferring int64", Str("0x10"), true, VALUE_INT64, 16},
        {"Infinity", Str("Infinity"), false, VALUE_REAL, kInf},
        {"+Infinity", Str("+Infinity"), false, VALUE_REAL, kInf},
        {"-Infinity", Str(" -Infinity "), false, VALUE_REAL, -kInf},
        {"Infinity then x", Str("Infinityx"), false, VALUE_REAL, kNaN},
        {"empty", Str(""), false, VALUE_REAL, 0},
        {"only spaces", Str(" \t\r\n"), false, VALUE_REAL, 0},
        {"unicode spaces", Str("\xC2\xA0 12 \xE2\x80\xA8"), false, VALUE_REAL, 12},
        {"ideographic space", Str("\xE3\x80\x80" "5"), false, VALUE_REAL, 5},
        {"byte order mark", Str("\xEF\xBB\xBF" "7"), false, VALUE_REAL, 7},
        {"NEL is not space", Str("\xC2\x85" "7"), false, VALUE_REAL, kNaN},
        {"bad utf-8", Str("\xFF" "5"), false, VALUE_REAL, kNaN},
        {"12px", Str("12px"), false, VALUE_REAL, kNaN},
        {".5", Str(".5"), false, VALUE_REAL, 0.5},
        {"-.5e1", Str("-.5e1"), false, VALUE_REAL, -5},
        {"sign alone", Str("+"), false, VALUE_REAL, kNaN},
        {"word", Str("abc"), false, VALUE_REAL, kNaN},
        {"no text", NullRecordString(), false, VALUE_REAL, 0},
        {"undefined", RValue::Undefined(), false, VALUE_REAL, 0},
        {"null", RValue::Null(), false, VALUE_REAL, 0},
        {"bool", RValue::Bool(true), false, VALUE_REAL, 1},
        {"int32", RValue::Int32(-2), false, VALUE_REAL, -2},
        {"int64", RValue::Int64(1ll << 40), false, VALUE_REAL, 1099511627776.0},
        {"ref", RValue::Ref(0x2000002, 9), false, VALUE_REAL, 9},
        {"struct", s, false, VALUE_REAL, kNaN},
    };
    for (const Case& c : cases) {
        RValue result = RValue::Real(0);
        // JS_DONE is expected for text that is not a number too; the failure shows only as NaN in
        // the result.
        EXPECT_EQ(JS_ToNumber(&result, &c.value, c.preferInt64), JS_DONE) << c.label;
        // Has to hold before the next line, which picks the payload member to read by the expected
        // kind.
        ASSERT_EQ(result.kind, c.kind) << c.label;
        const double got = c.kind == VALUE_INT64 ? static_cast<double>(result.v64) : result.real;
        // NaN is not equal even to itself, so EXPECT_EQ could never pass for these rows.
        if (std::isnan(c.real))
            EXPECT_TRUE(std::isnan(got)) << c.label << " gave " << got;
        else
            EXPECT_EQ(got, c.real) << c.label;
    }
    // Kinds without a number leave the caller's real 0.
    RValue result = RValue::Real(0);
    // The return value is JS_DONE here as well, so a caller must set its result beforehand to have
    // a defined number for such kinds.
    RValue vec = Kind(VALUE_VEC3);
    EXPECT_EQ(JS_ToNumber(&result, &vec, false), JS_DONE);
    EXPECT_EQ(result.real, 0.0);
    // Deleted by hand, and only here, because the struct row uses the object until the loop has
    // finished.
    delete s.obj;
}

TEST_F(Convert, JSWhiteSpace)
{
    // The accepted set is wider than the usual spaces: it includes the private-use points 0xE000
    // and 0x10FFFD and the surrogate 0xD800.
    for (uint32_t c : {0x20u, 0x09u, 0x0Du, 0xA0u, 0x2028u, 0x2029u, 0x3000u, 0xFEFFu, 0x1680u, 0x0903u, 0xE000u,
                       0x10FFFDu, 0xD800u})
        EXPECT_TRUE(JS_IsWhiteSpace(c)) << std::hex << c;
    // 0x85 is the NEL character that makes the text above NaN. 0x110000 is one past the last
    // Unicode code point, and 0x0900 is refused although 0x0903 is accepted.
    for (uint32_t c : {0x41u, 0x85u, 0x1Fu, 0x0900u, 0x30u, 0x110000u, 0xFFFFFFFFu})
        EXPECT_FALSE(JS_IsWhiteSpace(c)) << std::hex << c;
}

TEST_F(Convert, KindNames)
{
    struct Row {
        uint32_t kind;
        const char* name;
    };
    // Pins the numeric value of each kind from 0 to 15 together with its name. The unset kind and
    // 16, the first number after them, both give unknown.
    const Row rows[] = {
        {0, "number"},  {1, "string"},  {2, "array"},  {3, "ptr"},     {4, "vec3"},     {5, "undefined"},
        {6, "struct"},  {7, "int32"},   {8, "vec4"},   {9, "vec44"},   {10, "int64"},   {11, "accessor"},
        {12, "null"},   {13, "bool"},   {14, "iterator"}, {15, "ref"}, {VALUE_UNSET, "unknown"}, {16, "unknown"},
    };
    for (const Row& r : rows) {
        // The payload is zero, so the name has to come from the kind alone; string, array and
        // struct values hold null pointers here.
        RValue v = Kind(r.kind);
        EXPECT_STREQ(Value_KindName(&v), r.name) << r.kind;
    }
}

TEST_F(Convert, RefTypeTableGolden)
{
    // Order counts as well as content, since rows are compared by index. The array bound makes a
    // surplus row fail to compile, and a missing one leaves a null name that cannot match. The
    // tags are what RValue::Ref takes first: 0x2000001 in the conversion table is ds_list.
    const RefTypeEntry expected[REF_TYPE_COUNT] = {
        {"instance", 0x4000001},  {"ds_list", 0x2000001},  {"ds_map", 0x2000002},
        {"ds_grid", 0x2000004},   {"ds_queue", 0x2000008}, {"ds_stack", 0x2000010},
        {"ds_priority", 0x2000020}, {"object", 0x1000000}, {"sprite", 0x1000001},
        {"sound", 0x1000002},     {"room", 0x1000003},     {"path", 0x1000004},
        {"script", 0x1000005},    {"font", 0x1000006},     {"timeline", 0x1000007},
        {"shader", 0x1000008},    {"sequence", 0x1000009}, {"animcurve", 0x100000A},
        {"particle_system_resource", 0x100000B}, {"dbgref", 0x4000002},
        {"particle_system_instance", 0x4000004}, {"particle_emitter", 0x4000008},
        {"particle_type", 0x4000010}, {"buffer", 0x8000001}, {"vertex_buffer", 0x8000002},
        {"vertex_format", 0x8000003}, {"surface", 0x8000004}, {"time_source", 0x8000005},
        {"layer", 0x8000006},     {"flexpanel", 0x8000007}, {"tilemap", 0x100000C},
        {"tileset", 0x100000D},
    };
    for (int i = 0; i < REF_TYPE_COUNT; ++i) {
        EXPECT_STREQ(RefTypeTable[i].name, expected[i].name) << i;
        EXPECT_EQ(RefTypeTable[i].tag, expected[i].tag) << i;
    }
    // The lookup returns the tag, not the position in the table, and -1 when there is no match.
    EXPECT_EQ(RefType_FromName("ds_map"), 0x2000002);
    EXPECT_EQ(RefType_FromName("DS_MAP"), -1);  // case matters
    EXPECT_EQ(RefType_FromName(nullptr), -1);
    EXPECT_STREQ(RefType_Name(0x8000007), "flexpanel");
    // An unlisted tag still yields a printable text instead of null.
    EXPECT_STREQ(RefType_Name(0x1234), "unknown");
}

TEST_F(Convert, Hashes)
{
    RValue abc = Str("abc");
    EXPECT_EQ(Value_HashKey(&abc), 0xCADBBE3Du);
    EXPECT_EQ(Value_Hash32(&abc), 0xCADBBE3Du);
    RValue noRecord = NullRecordString();
    EXPECT_EQ(Value_HashKey(&noRecord), 0u);
    EXPECT_EQ(Value_Hash32(&noRecord), 0u);
    RValue u = RValue::Undefined();
    // Undefined hashes to 1, which keeps it apart from a string without a record at 0.
    EXPECT_EQ(Value_HashKey(&u), 1u);
    EXPECT_EQ(Value_Hash32(&u), 1u);
    RValue i = RValue::Int32(-1);
    // The int32 is sign-extended to 64 bits, so -1 becomes all ones and not 0xFFFFFFFF.
    EXPECT_EQ(Value_HashKey(&i), ~0ull);
    RValue one = RValue::Real(1.0);
    // The key of a real is its bit pattern: 1.0 has sign 0, exponent field 0x3FF and an empty
    // fraction.
    EXPECT_EQ(Value_HashKey(&one), 0x3FF0000000000000ull);
    RValue r = RValue::Real(3.7);
    // The 32-bit hash truncates a real to an integer, so 3.7 gives 3 and reals that share a whole
    // part can collide.
    EXPECT_EQ(Value_Hash32(&r), 3u);
    RValue a;
    Value_MakeArray(&a);
    EXPECT_EQ(Value_Hash32(&a), 0u);  // no items yet
    // Checked before the unset case, so it covers every kind hashed above, including the string
    // without a record.
    EXPECT_TRUE(Reports().empty());
    RValue unset = Kind(VALUE_UNSET);
    // The returned key is ignored; this call is made for its report.
    Value_HashKey(&unset);
    EXPECT_EQ(LastReport(), "HASH argument is unset");
}

}  // namespace
