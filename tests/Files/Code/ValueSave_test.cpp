// The value save form: round trips of every kind, and crafted saves.
#include "Code_TestSupport.h"

#include "Files/Buffer/Buffer_IBuffer.h"
#include "Files/Buffer/Buffer_ValueSave.h"
#include "Files/Code/Code_Object.h"

#include <cstring>
#include <functional>
#include <vector>

namespace {

// Tests how values are written to a byte buffer and read back. A test either sends a value through
// RoundTrip, which writes it to a growing buffer, rewinds and reads it again, or builds the bytes
// by hand in Crafted and gives them straight to the reader. The crafted saves use a four byte kind
// followed by a payload; the payload of an array is a four byte count and then its elements. A
// refused save must leave the result undefined and give one report that names an offset.
class ValueSave : public ValueTest {
protected:
    // A buffer over the bytes of a crafted save.
    struct Crafted {
        // Wrap passes the address of this storage on, so the object must live as long as the
        // buffer is read, and nothing may be appended after Wrap: growth can move the bytes, and
        // the size was taken at the call.
        std::vector<uint8_t> bytes;
        Buffer_Standard buffer;

        void U32(uint32_t v) { Append(&v, 4); }
        void F64(double v) { Append(&v, 8); }
        void U64(uint64_t v) { Append(&v, 8); }
        void Text(const char* t) { Append(t, std::strlen(t) + 1); }
        void Append(const void* p, size_t n)
        {
            const auto* b = static_cast<const uint8_t*>(p);
            bytes.insert(bytes.end(), b, b + n);
        }
        IBuffer* Wrap()
        {
            buffer.ConstructWrap(bytes.data(), static_cast<int32_t>(bytes.size()), BUFFER_FIXED, 1, false);
            return &buffer;
        }
    };

    static bool RoundTrip(const RValue& in, RValue* out, int32_t alignment = 1)
    {
        Buffer_Standard buffer(0, BUFFER_GROW, alignment);
        Value_WriteToBuffer(&in, &buffer);
        buffer.Seek(0, 0);
        return Value_ReadFromBuffer(out, &buffer);
    }
};

TEST_F(ValueSave, RoundTripsEveryKind)
{
    struct Case {
        const char* label;
        RValue value;
    };
    const Case cases[] = {
        {"real", RValue::Real(-2.75)},
        {"bool", RValue::Bool(true)},
        {"string", Str("saved text")},
        {"empty string", Str("")},
        {"int32", RValue::Int32(-123456)},
        {"int64", RValue::Int64(-(1ll << 50))},
        {"ref", RValue::Ref(0x2000002, 17)},
        {"undefined", RValue::Undefined()},
        {"null", RValue::Null()},
        {"unset", RValue()},
    };
    for (int32_t alignment : {1, 8}) {
        for (const Case& c : cases) {
            // Starting from a string shows that the reader replaces the old value; in the unset
            // case a reader that left the result untouched would fail on the kind.
            RValue out = Str("previous");
            ASSERT_TRUE(RoundTrip(c.value, &out, alignment)) << c.label;
            EXPECT_EQ(out.kind, c.value.kind) << c.label;
            // Strings are compared by their text; for the other kinds the whole 64 bit payload has
            // to match, not just the part an int32 uses.
            if (c.value.kind == VALUE_STRING)
                EXPECT_STREQ(Value_StringText(&out), Value_StringText(&c.value)) << c.label;
            else
                EXPECT_EQ(out.v64, c.value.v64) << c.label;
        }
    }
    EXPECT_TRUE(Reports().empty()) << LastReport();
}

TEST_F(ValueSave, NestedArrays)
{
    RValue inner;
    Value_MakeArray(&inner);
    RValue s = Str("deep");
    RValue i = RValue::Int32(4);
    ValueArray_Put(&inner, &s, nullptr, 0);
    ValueArray_Put(&inner, &i, nullptr, 1);
    RValue outer;
    Value_MakeArray(&outer);
    RValue one = RValue::Real(1);
    RValue empty;
    Value_MakeArray(&empty);
    ValueArray_Put(&outer, &one, nullptr, 0);
    ValueArray_Put(&outer, &inner, nullptr, 1);
    ValueArray_Put(&outer, &empty, nullptr, 2);

    RValue out;
    ASSERT_TRUE(RoundTrip(outer, &out, 4));
    ASSERT_EQ(out.kind, static_cast<uint32_t>(VALUE_ARRAY));
    ASSERT_EQ(out.arr->length, 3);
    // The count is known before the elements are read, so the array gets room for exactly three
    // and does not grow by steps.
    EXPECT_EQ(out.arr->capacity, 3);
    EXPECT_EQ(out.arr->items[0].real, 1.0);
    const RValue& row = out.arr->items[1];
    ASSERT_EQ(row.kind, static_cast<uint32_t>(VALUE_ARRAY));
    ASSERT_EQ(row.arr->length, 2);
    EXPECT_STREQ(Value_StringText(&row.arr->items[0]), "deep");
    EXPECT_EQ(row.arr->items[1].kind, static_cast<uint32_t>(VALUE_INT32));
    EXPECT_EQ(row.arr->items[1].v32, 4);
    EXPECT_EQ(out.arr->items[2].arr->length, 0);
    EXPECT_NE(out.arr, outer.arr);
}

TEST_F(ValueSave, PointersAndObjectsComeBackUndefined)
{
    int x = 0;
    RValue p = RValue::Ptr(&x);
    RValue out;
    ASSERT_TRUE(RoundTrip(p, &out));
    EXPECT_EQ(out.kind, static_cast<uint32_t>(VALUE_UNDEFINED));
    EXPECT_EQ(out.ptr, nullptr);

    RValue s;
    ZRObjectBase* object = Value_MakeStruct(&s);
    ASSERT_TRUE(RoundTrip(s, &out));
    EXPECT_EQ(out.kind, static_cast<uint32_t>(VALUE_UNDEFINED));
    delete object;

    // A crafted save that names a pointer: the payload is skipped, never used.
    Crafted c;
    c.U32(VALUE_PTR);
    c.U64(0xDEADBEEFull);
    c.U32(VALUE_REAL);
    c.F64(5);
    IBuffer* b = c.Wrap();
    ASSERT_TRUE(Value_ReadFromBuffer(&out, b));
    EXPECT_EQ(out.kind, static_cast<uint32_t>(VALUE_UNDEFINED));
    // This read finds the real just if the first one consumed the pointer's kind and its payload,
    // 4 + 8 = 12 bytes.
    ASSERT_TRUE(Value_ReadFromBuffer(&out, b));
    EXPECT_EQ(out.real, 5.0);
}

TEST_F(ValueSave, CraftedSavesAreRefused)
{
    struct Case {
        const char* label;
        std::function<void(Crafted&)> build;
        const char* report;
    };
    const Case cases[] = {
        {"kind 16", [](Crafted& c) { c.U32(16); }, "Value_ReadFromBuffer: unknown value kind at offset 0"},
        {"kind 0x1000000", [](Crafted& c) { c.U32(0x1000000); }, "Value_ReadFromBuffer: unknown value kind at offset 0"},
        {"huge count",
         [](Crafted& c) {
             c.U32(VALUE_ARRAY);
             // At four bytes for each element this count stands for 0x1FFFFFFFC bytes, more than
             // 32 bits hold, so it must be refused without a product that wraps.
             c.U32(0x7FFFFFFF);
             c.U32(VALUE_REAL);
         },
         "Value_ReadFromBuffer: array count larger than the saved data at offset 0"},
        {"negative count",
         [](Crafted& c) {
             c.U32(VALUE_ARRAY);
             c.U32(0xFFFFFFFF);
         },
         "Value_ReadFromBuffer: array count larger than the saved data at offset 0"},
        {"count beyond the bytes",
         [](Crafted& c) {
             c.U32(VALUE_ARRAY);
             // An element needs at least its four byte kind, so three need 12 bytes and 8 are
             // left. The refusal comes before the first element is read, hence offset 0, where the
             // kind of the array stands.
             c.U32(3);
             c.U32(VALUE_UNDEFINED);
             c.U32(VALUE_UNDEFINED);
         },
         "Value_ReadFromBuffer: array count larger than the saved data at offset 0"},
        {"too deep",
         [](Crafted& c) {
             // A level takes 8 bytes, kind and count, so offset 512 is the start of the array
             // inside 64 others, the first that goes past the limit.
             for (int i = 0; i < VALUE_SAVE_MAX_DEPTH + 1; ++i) {
                 c.U32(VALUE_ARRAY);
                 c.U32(1);
             }
             c.U32(VALUE_UNDEFINED);
         },
         "Value_ReadFromBuffer: arrays nested too deeply at offset 512"},
        {"truncated real",
         [](Crafted& c) {
             c.U32(VALUE_REAL);
             c.U32(0);
         },
         "Value_ReadFromBuffer: the saved data ends early at offset 0"},
        {"empty", [](Crafted&) {}, "Value_ReadFromBuffer: the saved data ends early at offset 0"},
        {"bad element",
         [](Crafted& c) {
             c.U32(VALUE_ARRAY);
             c.U32(2);
             c.U32(VALUE_REAL);
             c.F64(1);
             // Follows 4 + 4 bytes of array header and 4 + 8 bytes of the real, hence offset 20:
             // the report points at the element, not at the array.
             c.U32(99);
         },
         "Value_ReadFromBuffer: unknown value kind at offset 20"},
    };
    for (const Case& k : cases) {
        ClearReports();
        Crafted c;
        k.build(c);
        RValue out = Str("previous");
        EXPECT_FALSE(Value_ReadFromBuffer(&out, c.Wrap())) << k.label;
        EXPECT_EQ(out.kind, static_cast<uint32_t>(VALUE_UNDEFINED)) << k.label;
        ASSERT_EQ(Reports().size(), 1u) << k.label;
        EXPECT_EQ(Reports()[0], k.report) << k.label;
    }
}

TEST_F(ValueSave, UnterminatedTextIsBounded)
{
    Crafted c;
    c.U32(VALUE_STRING);
    c.Append("abc", 3);  // no terminator: the text ends with the buffer
    RValue out;
    // Unlike a real cut short, which is refused, text without its terminator is accepted and ends
    // at the seventh and last byte.
    ASSERT_TRUE(Value_ReadFromBuffer(&out, c.Wrap()));
    EXPECT_STREQ(Value_StringText(&out), "abc");
}

TEST_F(ValueSave, SelfContainingArrayIsCutOff)
{
    RValue a;
    Value_MakeArray(&a);
    Value_SetElement(&a, &a, nullptr, 0);
    Buffer_Standard buffer(0, BUFFER_GROW, 1);
    Value_WriteToBuffer(&a, &buffer);
    EXPECT_EQ(LastReport(), "Value_WriteToBuffer: arrays nested deeper than 64 levels are saved as undefined");
    buffer.Seek(0, 0);
    RValue out;
    ClearReports();
    // The depth at which the writer cuts off must still be within the reader's limit, or such a
    // save could not be loaded again.
    EXPECT_TRUE(Value_ReadFromBuffer(&out, &buffer)) << LastReport();
}

}  // namespace
