// The value routines of the graphics built-ins: arrays made and appended
// to, lengths, and read-back pixels of each surface format as values.
#include "Function_TestSupport.h"

#include "Files/Buffer/Buffer_IBuffer.h"
#include "Files/Code/Code_Array.h"
#include "Files/Function/Function_Graphics.h"

#include <cstring>

namespace {

using GraphicsValues = BuiltinTest;

// Checks the value layer beneath the graphics built-ins without creating a surface. One test
// builds arrays empty, from doubles and from mixed items, then pushes onto one and reads its
// length, elements and a string's reference count back. The other hands raw pixel bytes and a
// format number to Graphics_PixelToValue and compares both the status it returns and the value it
// leaves.
TEST_F(GraphicsValues, ArraysLengthsAndPushes)
{
    RValue real = RValue::Real(3);
    // -1 means "not an array", which keeps that case apart from 0 for an empty one.
    EXPECT_EQ(Value_ArrayLength(&real), -1);
    RValue empty;
    Value_MakeArray(&empty);
    EXPECT_EQ(Value_ArrayLength(&empty), 0);

    const double reals[] = {1.5, -2, 7};
    RValue a;
    Value_MakeRealArray(&a, 3, reals);
    ASSERT_EQ(Value_ArrayLength(&a), 3);
    EXPECT_EQ(a.arr->items[2].real, 7.0);

    RValue s = Str("pushed");
    const int32_t before = s.str->count;
    Value_ArrayPush(&a, &s);
    // The array shares the string record and takes its own reference, so the count rises by one.
    EXPECT_EQ(s.str->count, before + 1);
    ASSERT_EQ(Value_ArrayLength(&a), 4);
    EXPECT_EQ(a.arr->items[3].kind, uint32_t(VALUE_STRING));
    EXPECT_EQ(a.arr->capacity, 4);  // grows by exactly one element

    RValue undef;
    undef.kind = VALUE_UNDEFINED;
    Value_ArrayPush(&a, &undef);
    EXPECT_EQ(a.arr->items[4].kind, uint32_t(VALUE_UNDEFINED));
    Value_ArrayPush(&real, &s);  // not an array: nothing
    Value_ArrayPush(&a, nullptr);
    EXPECT_EQ(Value_ArrayLength(&a), 5);

    double payload = 4.25;
    int64_t bits;
    std::memcpy(&bits, &payload, 8);
    // The first item carries the bits of a double, not a converted integer; the second has a text
    // pointer, which makes it a string.
    const MixedArrayItem items[] = {{bits, nullptr}, {0, "text"}};
    RValue m;
    Value_MakeMixedArray(&m, 2, items);
    ASSERT_EQ(Value_ArrayLength(&m), 2);
    EXPECT_EQ(m.arr->items[0].real, 4.25);
    EXPECT_STREQ(m.arr->items[1].str->text, "text");
}

TEST_F(GraphicsValues, PixelsByFormat)
{
    struct Case {
        int32_t format;
        std::vector<uint8_t> bytes;
        int32_t answer;
        std::vector<double> want;  // one real, or the four elements of an array
    };
    // Low byte first, so 0xF00F becomes 0F F0.
    auto u16 = [](uint16_t v) { return std::vector<uint8_t>{uint8_t(v), uint8_t(v >> 8)}; };
    auto f32 = [](std::initializer_list<float> fs) {
        std::vector<uint8_t> out;
        for (float f : fs) {
            uint8_t b[4];
            std::memcpy(b, &f, 4);
            out.insert(out.end(), b, b + 4);
        }
        return out;
    };
    std::vector<uint8_t> half4;
    for (float f : {0.5f, 1.0f, -2.0f, 0.25f}) {
        const std::vector<uint8_t> h = u16(Float_FloatToHalf(f));
        half4.insert(half4.end(), h.begin(), h.end());
    }
    // Format 11 packs four 4-bit fields: 0xF00F has its top and bottom fields full, and they
    // become bytes 3 and 2 of 0xFFFF0000. Format 7 is refused with -1, yet the value is still left
    // as real 0.
    const Case cases[] = {
        {6, {0x11, 0x22, 0x33, 0x44}, 1, {double(0x44332211u)}},
        {9, u16(Float_FloatToHalf(0.5)), 1, {0.5, 0, 0, 0}},
        {10, f32({-3.5f}), 1, {-3.5, 0, 0, 0}},
        {11, u16(0xF00F), 1, {double(0xFFFF0000u)}},  // alpha and blue 255
        {11, u16(0x0800), 1, {double(136)}},          // 8 / 15 * 255 = 136
        {12, {0x80}, 1, {128}},
        {13, {0x34, 0x12}, 1, {double(0x1234)}},
        {14, half4, 1, {0.5, 1, -2, 0.25}},
        {15, f32({1, 2, 3, 4}), 1, {1, 2, 3, 4}},
        {7, {1, 2, 3, 4}, -1, {0}},
    };
    for (const Case& c : cases) {
        RValue v;
        EXPECT_EQ(Graphics_PixelToValue(&v, c.bytes.data(), c.format), c.answer) << c.format;
        if (c.want.size() == 1) {
            EXPECT_EQ(v.kind, uint32_t(VALUE_REAL)) << c.format;
            EXPECT_EQ(v.real, c.want[0]) << c.format;
            continue;
        }
        ASSERT_EQ(Value_ArrayLength(&v), 4) << c.format;
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(v.arr->items[i].real, c.want[size_t(i)]) << c.format << " element " << i;
    }
    RValue v;
    // Missing pixel data answers 0, not -1, even for a format that otherwise succeeds.
    EXPECT_EQ(Graphics_PixelToValue(&v, nullptr, 6), 0);
}

}  // namespace
