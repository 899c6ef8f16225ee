// JSON conversion: markers for values JSON has no form for, cycles,
// replacer and reviver order, ds trees, strict parsing and json-c's printing.
//
// With QF_SEED_DIR set, the texts parsed here are also written there as
// seeds for the JSON fuzz target.
#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_DataStructures.h"
#include "Files/Code/Code_Json.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_Settings.h"
#include "Files/Function/Function_Resource.h"
#include "FuzzSeed.h"

#include <gtest/gtest.h>
#include <json-c/json.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

// Drives JSON writing and reading through argument arrays, as the native functions take them, and
// checks the texts, value kinds and error reports that come back. The fixture swaps in an error
// hook that appends to this vector, so a test can count reports as well as read them. Fixed tables
// pin down single rules, while seeded random trees are compared byte for byte with what json-c
// prints for the same value. Lists and maps made along the way live in global pools, so TearDown
// frees them and also restores the game option flags.
std::vector<std::string> g_Reports;
// Keys in the order Recorder received them, which shows the direction of a walk. A test that walks
// twice has to clear it in between.
std::vector<std::string> g_Keys;

void Seed(const std::string& text) { FuzzSeed_Write("json", 'j', text); }

RValue Str(const char* text)
{
    RValue v;
    Value_InitString(&v, text);
    return v;
}

// Records each key and hands the value back.
void Recorder(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    g_Keys.emplace_back(argc > 0 ? Value_StringText(&args[0]) : "?");
    result = argc > 1 ? args[1] : RValue::Undefined();
}

class JsonTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_Reports.clear();
        g_Keys.clear();
        m_hook = Error_SetHook([](const char* t) { g_Reports.emplace_back(t); });
        // References are written by asset name and read back by it.
        Asset_InstallNameProvider();
        m_flags = g_GameOptionFlags;
    }
    void TearDown() override
    {
        Code_SetGameOptionFlags(m_flags);
        DS_FreeAll();
        Error_SetHook(m_hook);
    }
    static std::string Stringify(RValue value, bool pretty = false, RValue* replacer = nullptr)
    {
        // The third element is filled even without a replacer, but the count passed is then 2, so
        // the callee sees a two-argument call. A null pointer, not an undefined value, means no
        // replacer here.
        RValue args[3] = {value, RValue::Bool(pretty), replacer ? *replacer : RValue::Undefined()};
        RValue result;
        F_JsonStringify(result, nullptr, nullptr, replacer ? 3 : 2, args);
        return Value_StringText(&result);
    }
    static RValue Parse(const std::string& text, RValue reviver = RValue::Undefined(), bool keep = false)
    {
        Seed(text);
        // The count passed is 3 in each call, so the defaults reach the parser as an explicit
        // undefined reviver and an explicit false. With keep set to true a marker such as
        // "@@nan$$" is read as plain text.
        RValue args[3] = {Str(text.c_str()), reviver, RValue::Bool(keep)};
        RValue result;
        F_JsonParse(result, nullptr, nullptr, 3, args);
        return result;
    }
    static RValue Method()
    {
        RValue m;
        m.FromObject(Function_CreateNative(Recorder, 2, false));
        return m;
    }
    ErrorHook m_hook = nullptr;
    uint64_t m_flags = 0;
};

// Values outside JSON's grammar travel as marked strings, so the output is still valid JSON. NaN
// differs from itself, hence the isnan check where infinity can be compared directly.
TEST_F(JsonTest, MarkersCarryWhatJsonCannot)
{
    EXPECT_EQ(Stringify(RValue::Real(std::nan(""))), "\"@@nan$$\"");
    EXPECT_TRUE(std::isnan(Parse("\"@@nan$$\"").real));
    const RValue kept = Parse("\"@@nan$$\"", RValue::Undefined(), true);
    EXPECT_STREQ(Value_StringText(&kept), "@@nan$$");
    EXPECT_EQ(Stringify(RValue::Real(-INFINITY)), "\"@@-infinity$$\"");
    EXPECT_EQ(Parse("\"@@infinity$$\"").real, INFINITY);

    // Doubles hold whole numbers exactly up to 2^53, so 2^53 + 1 is the first that needs the
    // 64-bit marker: 9007199254740993 is written as hex 20000000000001. Its negative is written as
    // the two's complement pattern, ffdfffffffffffff. The smaller values stay plain numbers and
    // read back as reals; 2147483647 and 2^40 gain a ".0" where 5 and -2147483647 do not.
    struct Case {
        int64_t value;
        const char* text;
        uint32_t kindBack;
    } cases[] = {
        {(1ll << 53) + 1, "\"@i64@20000000000001$i64$\"", VALUE_INT64},
        {-((1ll << 53) + 1), "\"@i64@ffdfffffffffffff$i64$\"", VALUE_INT64},
        {2147483647, "2147483647.0", VALUE_REAL},
        {5, "5", VALUE_REAL},
        {-2147483647, "-2147483647", VALUE_REAL},
        {1ll << 40, "1099511627776.0", VALUE_REAL},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Stringify(RValue::Int64(c.value)), c.text);
        RValue back = Parse(c.text);
        EXPECT_EQ(back.kind, c.kindBack) << c.text;
        EXPECT_EQ(back.kind == VALUE_INT64 ? back.v64 : int64_t(back.real), c.value) << c.text;
    }
    EXPECT_EQ(Parse("\"@i64@zz\"").Kind(), VALUE_STRING);  // not a complete marker
    EXPECT_EQ(Parse("4294967296").kind, VALUE_INT64);
    EXPECT_EQ(Stringify(RValue::Int32(-3)), "-3");
    EXPECT_EQ(Stringify(RValue::Bool(true)), "true");
    EXPECT_EQ(Stringify(RValue::Undefined()), "null");
    EXPECT_EQ(Stringify(RValue::Ptr(nullptr)), "null");
}

TEST_F(JsonTest, PrintingFollowsJsonC)
{
    RValue array;
    Value_MakeArray(&array);
    RValue items[] = {RValue::Real(5), RValue::Real(0.1), Str("a/b")};
    for (int32_t i = 0; i < 3; ++i)
        Value_SetElement(&array, &items[i], nullptr, i);
    // Reals keep a fraction even when whole, so 5 prints as 5.0, unlike the 64-bit integer 5 in
    // the test above. 0.1 is printed with 17 significant digits, enough to identify the exact
    // double, and the slash is escaped.
    EXPECT_EQ(Stringify(array), "[5.0,0.10000000000000001,\"a\\/b\"]");
    EXPECT_EQ(Stringify(array, true), "[\n  5.0,\n  0.10000000000000001,\n  \"a\\/b\"\n]");
}

TEST_F(JsonTest, CyclesWriteNullAndStructsReadBack)
{
    RValue s;
    ZRObjectBase* object = Value_MakeStruct(&s);
    object->SetRealByName("jsontest_a", 1, 7);
    object->SetObjectByName("jsontest_self", object, 7);
    RValue array;
    Value_MakeArray(&array);
    Value_SetElement(&array, &array, nullptr, 0);  // an array holding itself
    object->SetValueByName("jsontest_arr", &array, 7);
    const std::string text = Stringify(s);
    json_object* tree = json_tokener_parse(text.c_str());
    json_object* expected = json_tokener_parse("{\"jsontest_a\":1.0,\"jsontest_self\":null,\"jsontest_arr\":[null]}");
    // json_object_equal ignores member order, so the check does not depend on the order in which
    // the struct hands out its members. A container met again while it is still being written
    // becomes null: the struct in its own member, and the array in its own element 0.
    EXPECT_TRUE(json_object_equal(tree, expected)) << text;
    json_object_put(tree);
    json_object_put(expected);

    RValue back = Parse("{\"jsontest_x\":{\"jsontest_y\":[1,\"s\"]}}");
    ASSERT_EQ(back.Kind(), VALUE_OBJECT);
    EXPECT_STREQ(back.obj->className, "___struct___");
    RValue* x = back.obj->FindSlotByName("jsontest_x");
    ASSERT_NE(x, nullptr);
    ASSERT_EQ(x->Kind(), VALUE_OBJECT);
    RValue* y = x->obj->FindSlotByName("jsontest_y");
    ASSERT_EQ(y->Kind(), VALUE_ARRAY);
    EXPECT_STREQ(Value_StringText(&y->arr->items[1]), "s");
}

TEST_F(JsonTest, ReviverRunsBottomUpAndReplacerTopDown)
{
    Parse("[\"a\",\"b\",\"c\"]", Method());
    // Elements are visited from the last to the first, and the root comes at the end under an
    // empty key, after its children have been through the callback.
    EXPECT_EQ(g_Keys, (std::vector<std::string>{"2", "1", "0", ""}));
    g_Keys.clear();
    RValue array;
    Value_MakeArray(&array);
    RValue one = RValue::Real(1);
    // Storing at index 1 of an empty array makes its length 2; the skipped element 0 then prints
    // as 0.0.
    Value_SetElement(&array, &one, nullptr, 1);
    RValue replacer = Method();
    EXPECT_EQ(Stringify(array, false, &replacer), "[0.0,1.0]");
    EXPECT_EQ(g_Keys, (std::vector<std::string>{"", "0", "1"}));
}

TEST_F(JsonTest, ReferencesReadBackOnlyWhileTheyExist)
{
    const int32_t live = CreateDsMap(0, static_cast<const DsMapTriple*>(nullptr));
    const int32_t gone = CreateDsMap(0, static_cast<const DsMapTriple*>(nullptr));
    DestroyDsMap(gone, true);
    const std::string liveText = Stringify(RValue::Ref(DS_TAG_MAP, live));
    EXPECT_EQ(liveText, "\"@ref ds_map(" + std::to_string(live) + ")\"");
    // A dead or unknown target keeps its type tag and loses its index: the destroyed map and the
    // unknown sprite name come back with -1, the missing instance with -4.
    struct Case {
        std::string text;
        uint32_t tag;
        int32_t index;
    } cases[] = {
        {liveText, DS_TAG_MAP, live},
        {Stringify(RValue::Ref(DS_TAG_MAP, gone)), DS_TAG_MAP, -1},
        {Stringify(RValue::Ref(REF_TAG_INSTANCE, 2000000000)), REF_TAG_INSTANCE, -4},
        {"\"@ref sprite(no_such_sprite)\"", 0x1000001, -1},
    };
    for (const Case& c : cases) {
        RValue back = Parse(c.text);
        ASSERT_EQ(back.kind, VALUE_REF) << c.text;
        EXPECT_EQ(back.v64, RValue::Ref(c.tag, c.index).v64) << c.text;
    }
    EXPECT_EQ(Parse("\"@ref nosuchtype(1)\"").kind, VALUE_UNDEFINED);
    EXPECT_EQ(Parse("\"@ref ds_map\"").kind, VALUE_UNDEFINED);
    EXPECT_TRUE(g_Reports.empty());
}

TEST_F(JsonTest, StrictParsingAndParseErrors)
{
    EXPECT_EQ(Parse("[1] \n").Kind(), VALUE_ARRAY);
    EXPECT_TRUE(g_Reports.empty());
    // Reports are not cleared within this test, so each size check also shows that the successful
    // parses in between added none.
    EXPECT_EQ(Parse("[1],").kind, VALUE_UNDEFINED);
    ASSERT_EQ(g_Reports.size(), 1u);
    EXPECT_EQ(g_Reports[0], "JSON parse error : extra characters at the end of JSON");
    Code_SetGameOptionFlags(g_GameOptionFlags | GAME_OPTION_JSON_LAX);
    EXPECT_EQ(Parse("[1],").Kind(), VALUE_ARRAY);
    EXPECT_EQ(g_Reports.size(), 1u);

    std::string deep(129, '[');
    deep += std::string(129, ']');
    EXPECT_EQ(Parse(deep).kind, VALUE_UNDEFINED);
    ASSERT_EQ(g_Reports.size(), 2u);
    EXPECT_EQ(g_Reports[1], "JSON parse error : nesting too deep");
    std::string ok(128, '[');
    ok += std::string(128, ']');
    EXPECT_EQ(Parse(ok).Kind(), VALUE_ARRAY);
    // The text null also yields undefined, the same kind as a failed parse. The unchanged report
    // count is what tells the two apart.
    EXPECT_EQ(Parse("null").kind, VALUE_UNDEFINED);
    EXPECT_EQ(g_Reports.size(), 2u);

    RValue notText = RValue::Real(1);
    RValue result;
    F_JsonParse(result, nullptr, nullptr, 1, &notText);
    EXPECT_EQ(g_Reports.back(), "json_parse : expects a string argument");
    F_JsonStringify(result, nullptr, nullptr, 0, nullptr);
    EXPECT_EQ(g_Reports.back(), "json_stringify expects a parameter");

    RValue value;
    EXPECT_FALSE(JSON_Parse(&value, "{"));
    EXPECT_STRNE(JSON_LastError(), "");
    EXPECT_TRUE(JSON_Parse(&value, nullptr));
    EXPECT_EQ(value.kind, VALUE_UNDEFINED);
}

TEST_F(JsonTest, DecodeAndEncodeDsTrees)
{
    // Returns the map's index, the low 32 bits of the reference. The check is an EXPECT because
    // gtest's fatal ASSERT macros need a function that returns void, and this lambda returns a
    // number.
    auto decode = [](RValue arg) {
        if (arg.Kind() == VALUE_STRING)
            Seed(Value_StringText(&arg));
        RValue result;
        F_JsonDecode(result, nullptr, nullptr, 1, &arg);
        EXPECT_EQ(result.kind, VALUE_REF);
        return int32_t(uint32_t(result.v64));
    };
    auto encode = [](RValue arg) {
        RValue result;
        F_JsonEncode(result, nullptr, nullptr, 1, &arg);
        return std::string(Value_StringText(&result));
    };
    CDS_Map* m = DsMapPool.Get(decode(Str("[1,2]")));
    ASSERT_NE(m, nullptr);
    // A decoded root that is not an object is put in a map under the key "default". The list is
    // stored as its pool index in a real, with the mark bit added to the kind, so the unmasked
    // kind is compared.
    MapEntry* def = m->Find(Str("default"));
    ASSERT_NE(def, nullptr);
    EXPECT_EQ(def->value.kind, VALUE_REAL | DS_MARK_LIST);
    CDS_List* list = DsListPool.Get(int32_t(def->value.real));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->Size(), 2);

    // Even text that is not JSON gives a map: its "default" entry holds the text itself, and a
    // numeric argument is kept as the number.
    m = DsMapPool.Get(decode(Str("null")));
    EXPECT_STREQ(Value_StringText(&m->Find(Str("default"))->value), "null");
    m = DsMapPool.Get(decode(Str("not json")));
    EXPECT_STREQ(Value_StringText(&m->Find(Str("default"))->value), "not json");
    m = DsMapPool.Get(decode(RValue::Real(5)));
    EXPECT_EQ(m->Find(Str("default"))->value.real, 5.0);

    const std::string nested = "{\"a\":{\"b\":[true,null,\"x\"]},\"n\":1.5}";
    const int32_t index = decode(Str(nested.c_str()));
    json_object* again = json_tokener_parse(encode(RValue::Ref(DS_TAG_MAP, index)).c_str());
    // Booleans come back as the numbers 1 and 0 (lists hold reals).
    json_object* expected = json_tokener_parse("{\"a\":{\"b\":[1.0,null,\"x\"]},\"n\":1.5}");
    EXPECT_TRUE(json_object_equal(again, expected)) << json_object_to_json_string(again);
    json_object_put(again);
    json_object_put(expected);

    // A map that marks itself, and a mark naming a destroyed list: null.
    CDS_Map* self = new CDS_Map();
    const int32_t selfIndex = DsMap_AllocSlot(self);
    RValue mark = RValue::Real(selfIndex);
    mark.kind |= DS_MARK_MAP;
    self->Add(Str("self"), mark);
    RValue gone = RValue::Real(9999);
    gone.kind |= DS_MARK_LIST;
    self->Add(Str("gone"), gone);
    json_object* cyclic = json_tokener_parse(encode(RValue::Ref(DS_TAG_MAP, selfIndex)).c_str());
    json_object* nulls = json_tokener_parse("{\"self\":null,\"gone\":null}");
    EXPECT_TRUE(json_object_equal(cyclic, nulls));
    json_object_put(cyclic);
    json_object_put(nulls);

    CDS_Map* keys = new CDS_Map();
    keys->Add(RValue::Real(1), Str("a"));
    const int32_t k = DsMap_AllocSlot(keys);
    EXPECT_EQ(encode(RValue::Real(k)), "{\"1\":\"a\"}");
    // A bare number is accepted as a map index. An index that is out of range or already destroyed
    // encodes to an empty text and raises no report.
    EXPECT_EQ(encode(RValue::Real(-1)), "");
    EXPECT_EQ(encode(RValue::Real(10000)), "");
    DsMap_DestroyIndex(k);
    EXPECT_EQ(encode(RValue::Real(k)), "");
    EXPECT_TRUE(g_Reports.empty());

    char* text = nullptr;
    JSON_DsMapToText(index, &text);
    ASSERT_NE(text, nullptr);
    // The search covers a single member, so the order of the map's members does not matter. The
    // caller owns the text and releases it with Runtime_Free after its last use.
    EXPECT_NE(std::string(text).find("\"a\": { \"b\": [ 1.0, null, \"x\" ] }"), std::string::npos) << text;
    EXPECT_EQ(JSON_TextToDsMap(text, -1) >= 0, true);
    EXPECT_EQ(JSON_TextToDsMap("{oops", -1), -1);
    Runtime_Free(text);
}

// A seeded tree of about n values of every kind json_stringify writes: the
// numbers json-c prints in each notation, texts over all bytes, structs,
// arrays, ds lists and maps (with keys that collide as text) and cycles.
class RandomValues {
public:
    RandomValues(uint64_t seed, int n, bool stableOnly) : m_random(seed), m_left(n), m_stableOnly(stableOnly) {}
    // Adds top-level values until the budget is spent. Each Make call takes at least one from it,
    // so the loop ends. The size is approximate: a container begun near the end still fills its
    // remaining members with leaves, and leaves placed straight into lists and maps are not
    // counted.
    RValue Tree()
    {
        RValue array;
        Value_MakeArray(&array);
        for (int32_t i = 0; m_left > 0; ++i) {
            RValue v = Make(0);
            Value_SetElement(&array, &v, nullptr, i);
        }
        return array;
    }

private:
    uint64_t Pick(uint64_t n) { return m_random() % n; }
    double Real()
    {
        static const double kFixed[] = {0.0, -0.0, 1.0, -1.0, 0.5, 0.1, 1e16, 1e17, 1e-7, 1e300, -2.5e-300,
                                        9007199254740993.0, 123456789.0, 1e21, 5e-324};
        switch (Pick(5)) {
        case 0: return kFixed[Pick(sizeof kFixed / sizeof kFixed[0])];
        case 1: return double(int64_t(Pick(2000001)) - 1000000);
        case 2: return std::uniform_real_distribution<double>(-1e6, 1e6)(m_random);
        case 3: return std::ldexp(std::uniform_real_distribution<double>(-1, 1)(m_random), int(Pick(2000)) - 1000);
        default:
            if (m_stableOnly)
                return double(Pick(100)) / 8;
            static const double kSpecial[] = {std::nan(""), INFINITY, -INFINITY};
            return kSpecial[Pick(3)];
        }
    }
    std::string Text()
    {
        static const char kCommon[] = "ab/\\\"\n\t\r\b\f \x01\x1f\x7f";
        std::string t;
        for (uint64_t n = Pick(10); n > 0; --n) {
            // A third of the steps take a character from the escape list, a sixth add valid
            // multi-byte UTF-8 and half add a raw byte from 1 to 255. Zero is left out because Str
            // takes a C string, which would end there; sizeof minus 1 drops the list's own
            // terminator.
            if (Pick(3) == 0)
                t += kCommon[Pick(sizeof kCommon - 1)];
            else if (Pick(4) == 0)
                t += "\xc3\xa9\xe2\x82\xac";  // two characters past ASCII
            else
                t += char(1 + Pick(255));
        }
        return t;
    }
    RValue Leaf()
    {
        // The stable tree stops at reals, texts and booleans. Other kinds can change on the way:
        // the 64-bit integer 5 is written as 5, reads back as a real and is then written as 5.0.
        switch (Pick(m_stableOnly ? 3 : 9)) {
        case 0: return RValue::Real(Real());
        case 1: return Str(Text().c_str());
        case 2: return RValue::Bool(Pick(2) != 0);
        case 3: return RValue::Int32(int32_t(uint32_t(m_random())));
        case 4: {
            static const int64_t kEdges[] = {2147483646, 2147483647, -2147483647, -2147483648LL, 1LL << 53,
                                             (1LL << 53) + 1, INT64_MAX, INT64_MIN};
            return RValue::Int64(Pick(2) ? kEdges[Pick(8)] : int64_t(m_random()));
        }
        case 5: return RValue::Undefined();
        case 6: return RValue::Ptr(Pick(2) ? nullptr : reinterpret_cast<void*>(uintptr_t(0x1000 + Pick(100))));
        case 7: {
            RValue v;
            v.kind = VALUE_NULL;
            return v;
        }
        default: return RValue::Ref(DS_TAG_MAP, int32_t(Pick(4)));
        }
    }
    RValue Make(int depth)
    {
        --m_left;
        const uint64_t kinds = m_stableOnly ? 2 : 4;
        // Depth and budget are tested before the draw, so containers start at depth 0 to 5 and the
        // recursion ends. Otherwise two values in three are leaves. The stable form picks from
        // arrays and structs alone.
        return depth > 5 || m_left <= 0 || Pick(3) ? Leaf() : Container(Pick(kinds), depth);
    }
    // An array, a struct, a ds list or a ds map (its mark).
    RValue Container(uint64_t kind, int depth)
    {
        switch (kind) {
        case 0: {
            RValue array;
            Value_MakeArray(&array);
            for (int32_t i = 0, n = int32_t(Pick(6)); i < n; ++i) {
                RValue v = Make(depth + 1);
                Value_SetElement(&array, &v, nullptr, i);
            }
            return array;
        }
        case 1: {
            RValue s;
            ZRObjectBase* object = Value_MakeStruct(&s);
            for (uint64_t n = Pick(6); n > 0; --n) {
                const std::string name = "jsonrand_" + std::to_string(Pick(12));
                RValue v = Make(depth + 1);
                object->SetValueByName(name.c_str(), &v, 7);
            }
            if (!m_stableOnly && Pick(8) == 0)
                object->SetObjectByName("jsonrand_self", object, 7);
            return s;
        }
        case 2: {
            CDS_List* list = new CDS_List();
            for (uint64_t n = Pick(5); n > 0; --n) {
                RValue v = Pick(4) ? Leaf() : Mark(depth);
                list->Add(v);
            }
            RValue mark = RValue::Real(DsList_AllocSlot(list));
            mark.kind |= DS_MARK_LIST;
            return mark;
        }
        case 3: {
            CDS_Map* map = new CDS_Map();
            for (uint64_t n = Pick(5); n > 0; --n) {
                RValue key = Pick(2) ? Str(std::to_string(Pick(3)).c_str()) : RValue::Real(double(Pick(3)));
                RValue v = Pick(4) ? Leaf() : Mark(depth);
                map->Add(key, v);
            }
            RValue mark = RValue::Real(DsMap_AllocSlot(map));
            mark.kind |= DS_MARK_MAP;
            return mark;
        }
        default: return Leaf();
        }
    }
    // A nested ds tree as a member of a list or map.
    RValue Mark(int depth)
    {
        --m_left;
        return depth > 4 ? Leaf() : Container(2 + Pick(2), depth + 1);
    }

    std::mt19937_64 m_random;
    int m_left;
    bool m_stableOnly;
};

// The text written directly against json-c's print of the tree built for the
// same value, in both layouts.
TEST_F(JsonTest, StringifyWritesWhatJsonCPrints)
{
    for (uint64_t seed = 1; seed <= 4; ++seed) {
        RValue tree = RandomValues(seed, 2500, false).Tree();
        for (const bool pretty : {false, true}) {
            json_object* expected = JSON_FromValue(nullptr, &tree);
            // json-c owns the printed text and frees it with the object, so it is copied before
            // the put.
            const std::string want =
                json_object_to_json_string_ext(expected, pretty ? JSON_C_TO_STRING_PRETTY : JSON_C_TO_STRING_PLAIN);
            json_object_put(expected);
            const std::string got = Stringify(tree, pretty);
            ASSERT_EQ(got.size(), want.size()) << "seed " << seed;
            for (size_t i = 0; i < got.size(); ++i)
                ASSERT_EQ(got[i], want[i]) << "seed " << seed << " at " << i << ": " << want.substr(i > 40 ? i - 40 : 0, 80);
        }
        DS_FreeAll();
    }
    EXPECT_TRUE(g_Reports.empty());
}

// Integers and sixteenths below 10^12 take a short form: around its edges and
// over seeded multiples of 1/16 (and 1/32, outside it) each real prints as
// json-c prints it.
TEST_F(JsonTest, ShortFormRealsPrintAsJsonC)
{
    // 999999999999.96875 is 10^12 - 1/32 and 1.0 / 32 is 0.03125: both are below the limit yet not
    // multiples of 1/16, so they sit just outside the short form.
    std::vector<double> reals = {0.0, -0.0, 0.0625, -0.0625, 0.5, -0.5, 3.125, 15.9375, 1e12 - 1, 1e12 - 0.0625,
                                 -(1e12 - 0.0625), 1e12, 1e12 + 0.5, 1.0 / 32, 999999999999.96875, 4503599627370496.0,
                                 1e-300, 100.25, -7.0};
    std::mt19937_64 random(91);
    for (int i = 0; i < 20000; ++i) {
        // m lies between -16 * 10^15 and 16 * 10^15, so after division by 16 the magnitudes reach
        // 10^15, beyond the limit. The random shift by 0 to 39 bits spreads them down to small
        // values, and the alternating divisor mixes sixteenths with thirty-seconds.
        const int64_t m = int64_t(random() % 32000000000000000ull) - 16000000000000000ll;
        reals.push_back(double(m >> (random() % 40)) / (i % 2 ? 16 : 32));
    }
    RValue array;
    Value_MakeArray(&array);
    for (size_t i = 0; i < reals.size(); ++i) {
        RValue v = RValue::Real(reals[i]);
        Value_SetElement(&array, &v, nullptr, int32_t(i));
    }
    json_object* expected = JSON_FromValue(nullptr, &array);
    const std::string want = json_object_to_json_string_ext(expected, JSON_C_TO_STRING_PLAIN);
    json_object_put(expected);
    EXPECT_EQ(Stringify(array), want);
}

// 10,000 values of the kinds JSON carries exactly read back to the same tree.
TEST_F(JsonTest, RandomValuesRoundTrip)
{
    RValue tree = RandomValues(91, 10000, true).Tree();
    const std::string text = Stringify(tree);
    const RValue back = Parse(text);
    const std::string again = Stringify(back);
    json_object* a = json_tokener_parse(text.c_str());
    json_object* b = json_tokener_parse(again.c_str());
    ASSERT_NE(a, nullptr);
    // The tree comparison ignores member order; the length check after it catches numbers or
    // escapes rewritten in a longer or shorter form.
    EXPECT_TRUE(json_object_equal(a, b));
    EXPECT_EQ(again.size(), text.size());
    json_object_put(a);
    json_object_put(b);
    EXPECT_TRUE(g_Reports.empty());
}

}  // namespace
