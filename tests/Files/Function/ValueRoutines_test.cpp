// The routines the built-ins share: resizing and deep comparison of array
// records, search and replace, list trimming, and the text conversion of
// `string`.
#include "Function_TestSupport.h"

#include "Files/Code/Code_Array.h"
#include "Files/Function/Function_Array.h"
#include "Files/Function/Function_Math.h"
#include "Files/Function/Function_String.h"
#include "Platform/MemoryManager.h"

namespace {

// Exercises the shared value routines directly on array records and C strings; only the test at
// the end goes through registered built-ins and the report list. NewArray builds the records whose
// raw `arr` pointers the resize, compare and trim calls take, so the RValue must stay alive while
// its pointer is in use. Replace turns an allocated result into a std::string that compares by
// content. The math epsilon is shared state: the test that lowers it puts the default back, or
// later comparisons would use the strict value.
class ValueRoutines : public BuiltinTest {
protected:
    static RValue NewArray(std::vector<RValue> values)
    {
        RValue a;
        Value_MakeArray(&a);
        int32_t i = 0;
        for (RValue& v : values)
            ValueArray_Put(&a, &v, nullptr, i++);
        return a;
    }
    static std::string Replace(const char* source, const char* search, const char* replacement, bool all)
    {
        char* r = Text_Replace(source, search, replacement, all);
        // Null becomes a visible text, so it can't pass for an empty result. Other results belong
        // to the caller: copied first, then freed.
        if (!r)
            return "<null>";
        std::string s = r;
        MemoryManager_Free(r);
        return s;
    }
};

RValue R(double d) { return RValue::Real(d); }

TEST_F(ValueRoutines, Resize)
{
    RValue a = NewArray({R(1), R(2), Str("three"), R(4), R(5)});
    ValueArray* record = a.arr;
    SharedString* three = record->items[2].str;
    // The extra reference keeps the string readable once the array lets go: the count falls from 2
    // to 1, and the Release below gives up the last one.
    three->count++;  // watch the release
    EXPECT_TRUE(Array_Resize(record, 2));
    EXPECT_EQ(record->length, 2);
    EXPECT_EQ(three->count, 1);
    three->Release();
    EXPECT_TRUE(Array_Resize(record, 5));
    for (int i = 2; i < 5; ++i)
        EXPECT_EQ(record->items[i].kind, static_cast<uint32_t>(VALUE_UNDEFINED)) << i;
    EXPECT_EQ(record->items[1].real, 2.0);

    // A negative length counts as 0 and still succeeds.
    EXPECT_TRUE(Array_Resize(record, -5));
    EXPECT_EQ(record->length, 0);

    // Past the capacity: exactly the new length, new storage the real 0.
    RValue b = NewArray({R(1), R(2)});
    Array_Resize(b.arr, b.arr->capacity);
    const int32_t capacity = b.arr->capacity;
    EXPECT_TRUE(Array_Resize(b.arr, capacity + 2));
    EXPECT_EQ(b.arr->capacity, capacity + 2);
    for (int i = capacity; i < capacity + 2; ++i) {
        EXPECT_EQ(b.arr->items[i].kind, static_cast<uint32_t>(VALUE_REAL)) << i;
        EXPECT_EQ(b.arr->items[i].real, 0.0);
    }
}

TEST_F(ValueRoutines, CompareDeep)
{
    // inner1 and inner2 are separate records with equal items, so a result of 0 has to come from
    // descending into them, not from comparing pointers.
    RValue inner1 = NewArray({R(2), R(3)}), inner2 = NewArray({R(2), R(3)}), other = NewArray({R(2), R(4)});
    RValue a = NewArray({R(1), inner1}), b = NewArray({R(1), inner2}), c = NewArray({R(1), other});
    EXPECT_EQ(Array_CompareDeep(a.arr, b.arr), 0);
    EXPECT_NE(Array_CompareDeep(a.arr, c.arr), 0);
    RValue one = NewArray({R(1)}), two = NewArray({R(1), R(2)});
    EXPECT_NE(Array_CompareDeep(one.arr, two.arr), 0);
    EXPECT_NE(Array_CompareDeep(two.arr, one.arr), 0);
    // The values differ by 0.000001: equal under the default epsilon, different under 1e-11.
    RValue p = NewArray({R(0.1)}), q = NewArray({R(0.100001)});
    EXPECT_EQ(Array_CompareDeep(p.arr, q.arr), 0);
    Code_SetMathEpsilon(1e-11);
    EXPECT_NE(Array_CompareDeep(p.arr, q.arr), 0);
    Code_SetMathEpsilon(MATH_EPSILON_DEFAULT);
    RValue s1 = NewArray({Str("x")}), s2 = NewArray({Str("x")}), s3 = NewArray({R(1)});
    EXPECT_EQ(Array_CompareDeep(s1.arr, s2.arr), 0);
    EXPECT_NE(Array_CompareDeep(s1.arr, s3.arr), 0);
}

TEST_F(ValueRoutines, CompareDeepEndsOnArraysThatContainThemselves)
{
    // x = [1, x]; y = [1, z], z = [1, y]: each contains itself, one directly.
    RValue x = NewArray({R(1), R(0)});
    ValueArray_Put(&x, &x, nullptr, 1);
    RValue y = NewArray({R(1), R(0)});
    RValue z = NewArray({R(1), y});
    ValueArray_Put(&y, &z, nullptr, 1);
    EXPECT_EQ(Array_CompareDeep(x.arr, x.arr), 0);
    // Unrolled, both sides read 1, 1, 1 without end. The depth bound answers unequal, so the 0
    // expected here must come from recognising the cycle.
    EXPECT_EQ(Array_CompareDeep(x.arr, y.arr), 0);
    RValue w = NewArray({R(2), R(0)});
    ValueArray_Put(&w, &w, nullptr, 1);
    EXPECT_NE(Array_CompareDeep(x.arr, w.arr), 0);

    // Deep but not cyclic: past the bound it answers unequal, without
    // running out of stack.
    RValue deep = NewArray({R(1)});
    RValue deep2 = NewArray({R(1)});
    // Both sides hold the same 1 at the same depth, so only the bound can make them unequal.
    for (int i = 0; i < ARRAY_COMPARE_MAX_DEPTH + 10; ++i) {
        deep = NewArray({deep});
        deep2 = NewArray({deep2});
    }
    EXPECT_NE(Array_CompareDeep(deep.arr, deep2.arr), 0);
}

TEST_F(ValueRoutines, Replace)
{
    EXPECT_EQ(Replace("aaaa", "aa", "b", true), "bb");
    // Matches are taken from the left without overlap; with `all` false the first pair becomes b
    // and the remaining aa is copied.
    EXPECT_EQ(Replace("aaaa", "aa", "b", false), "baa");
    EXPECT_EQ(Replace("", "aa", "b", true), "");
    EXPECT_EQ(Replace(nullptr, "aa", "b", true), "<null>");
    EXPECT_EQ(Replace("abc", "", "x", true), "abc");
    EXPECT_EQ(Replace("a.b.c", ".", "", true), "abc");
    EXPECT_EQ(Replace("x", "x", "yyyy", true), "yyyy");
    EXPECT_EQ(Replace("caf\xC3\xA9 caf\xC3\xA9", "\xC3\xA9", "e", true), "cafe cafe");
    // Matches start only at a character: the A9 inside the E9 is never one.
    EXPECT_EQ(Replace("\xC3\xA9", "\xA9", "!", true), "\xC3\xA9");
    // Many replacements grow the output well past its first block.
    std::string many(3000, 'a'), expected;
    for (int i = 0; i < 3000; ++i)
        expected += "bc";
    EXPECT_EQ(Replace(many.c_str(), "a", "bc", true), expected);
    // A cut-short character at the end stops at the terminator.
    EXPECT_EQ(Replace("ab\xE2", "b", "B", true), "aB\xE2");
}

TEST_F(ValueRoutines, TrimLists)
{
    RValue xy = NewArray({Str("xy")});
    // The start trim returns the bytes to skip, the end trim the length to keep: xy comes off the
    // front twice, giving 4, while the final z keeps all 5.
    EXPECT_EQ(Text_TrimStartList("xyxyz", xy.arr), 4);
    EXPECT_EQ(Text_TrimEndList("xyxyz", xy.arr), 5);
    RValue cbc = NewArray({Str("c"), Str("bc")});
    // List order decides: c is tried first, so abcc shrinks to abc and then ab. With bc first, abc
    // would have become a.
    EXPECT_EQ(Text_TrimEndList("abcc", cbc.arr), 2);
    RValue bcc = NewArray({Str("bc"), Str("c")});
    EXPECT_EQ(Text_TrimEndList("abcbc", bcc.arr), 1);
    EXPECT_EQ(Text_TrimEndList("cbc", bcc.arr), 0);
    EXPECT_EQ(Text_TrimStartList("", bcc.arr), 0);
    // Empty strings are skipped, so trimming ends.
    RValue withEmpty = NewArray({Str(""), Str("a")});
    EXPECT_EQ(Text_TrimStartList("aab", withEmpty.arr), 2);
    EXPECT_EQ(Text_TrimEndList("baa", withEmpty.arr), 1);
    // One item that is not a string refuses the whole list with -1, even where another item would
    // match.
    RValue notStrings = NewArray({Str("a"), R(1)});
    EXPECT_EQ(Text_TrimStartList("aab", notStrings.arr), -1);
    EXPECT_EQ(Text_TrimEndList("aab", notStrings.arr), -1);
}

TEST_F(ValueRoutines, StringBuiltinUnescapesBraces)
{
    RValue r = Call("string", {Str("{0}{{}}"), R(4)});
    EXPECT_STREQ(Value_StringText(&r), "4{}");
    // Both names fill in {0}, but this one leaves doubled braces as they are.
    r = Call("@@string@@", {Str("{0}{{}}"), R(4)});
    EXPECT_STREQ(Value_StringText(&r), "4{{}}");
    r = Call("string", {R(5), Str("x")});
    EXPECT_STREQ(Value_StringText(&r), "5");
    EXPECT_TRUE(Reports().empty());
}

}  // namespace
