// Typed buffer access: alignment, growth, wrapping, fixed-size refusals and
// the element conversions.
#include "Files/Buffer/Buffer_IBuffer.h"

#include "Platform/MemoryManager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

// Numbers reach the writers as doubles, the way a script value would, so each typed write below
// also goes through the conversion from a real.
RValue Real(double d) { return RValue::Real(d); }

TEST(IBuffer, AlignmentAppliesToEveryTypedAccess)
{
    Buffer_Standard b(16, BUFFER_FIXED, 4);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b.data) % 4, 0u);
    // The cursor starts at 1 on purpose. The write first rounds it up to 4, then stores two bytes,
    // which leaves it at 6.
    b.Seek(0, 1);
    RValue v = Real(0x1234);
    ASSERT_EQ(b.Write(BUFFER_U16, &v), 0);
    EXPECT_EQ(b.position, 6u);  // landed at 4
    EXPECT_EQ(b.data[4], 0x34);
    // From 6 the cursor rounds up to 8 even for a single byte, so the used size becomes 8 + 1 = 9
    // and the padding counts as used.
    RValue one = Real(7);
    ASSERT_EQ(b.Write(BUFFER_U8, &one), 0);
    EXPECT_EQ(b.data[8], 7);
    EXPECT_EQ(b.usedSize, 9u);
}

TEST(IBuffer, FixedBufferRefusesWritesPastTheEnd)
{
    // Position 3 rounds up to 4, and four bytes from there would end at 8 in a 4-byte buffer. The
    // write fails with -2, but the rounding has already happened.
    Buffer_Standard aligned(4, BUFFER_FIXED, 4);
    aligned.position = 3;
    RValue v = Real(1);
    EXPECT_EQ(aligned.Write(BUFFER_S32, &v), -2);
    EXPECT_EQ(aligned.position, 4u);  // the aligned position stays
    Buffer_Standard unaligned(4, BUFFER_FIXED, 1);
    unaligned.position = 3;
    EXPECT_EQ(unaligned.Write(BUFFER_S32, &v), -2);
    EXPECT_EQ(unaligned.position, 3u);
    // A failed read still sets its output: the return value is -1 and the result holds the real
    // -3.
    RValue out;
    EXPECT_EQ(unaligned.Read(BUFFER_S32, &out), -1);
    EXPECT_EQ(out.real, -3.0);
}

TEST(IBuffer, GrowBufferDoubles)
{
    // Doubling a size of zero would stay at zero, so an empty growing buffer has to start from a
    // minimum, here 4 bytes.
    Buffer_Standard empty(0, BUFFER_GROW, 1);
    RValue v = Real(1);
    ASSERT_EQ(empty.Write(BUFFER_U8, &v), 0);
    EXPECT_EQ(empty.size, 4u);
    // The text needs five bytes with its terminator, one more than the block holds, so 4 doubles
    // to 8. Comparing five bytes checks the terminator too.
    Buffer_Standard four(4, BUFFER_GROW, 1);
    RValue text;
    Value_InitString(&text, "abcd");
    ASSERT_EQ(four.Write(BUFFER_STRING, &text), 0);
    EXPECT_EQ(four.size, 8u);
    EXPECT_EQ(std::memcmp(four.data, "abcd", 5), 0);
}

TEST(IBuffer, WrapBufferKeepsTheAlignmentGrid)
{
    Buffer_Standard b(6, BUFFER_WRAP, 4);
    RValue v = Real(0x11223344);
    ASSERT_EQ(b.Write(BUFFER_U32, &v), 0);  // 0..3
    ASSERT_EQ(b.Write(BUFFER_U32, &v), 0);  // aligned to 4: bytes 4, 5, then 0, 1
    // The two writes cover 8 bytes, which is one lap of 6 plus 2. The offset carries that
    // remainder, so position 2 counts as aligned; without it the next write would be rounded up to
    // 4.
    EXPECT_EQ(b.alignOffset, 2);
    EXPECT_EQ(b.position, 2u);
    ASSERT_EQ(b.Write(BUFFER_U8, &v), 0);  // next aligned position is 2
    EXPECT_EQ(b.data[2], 0x44);
}

TEST(IBuffer, ElementConversions)
{
    Buffer_Standard b(64, BUFFER_FIXED, 1);
    const uint8_t ff[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    std::memcpy(b.data, ff, 4);
    RValue out;
    // An unsigned 32-bit element can exceed a signed 32-bit value, so it comes back as a 64-bit
    // integer. The same four bytes read as signed fit 32 bits and give -1.
    ASSERT_EQ(b.Read(BUFFER_U32, &out), 0);
    EXPECT_EQ(out.kind, static_cast<uint32_t>(VALUE_INT64));
    EXPECT_EQ(out.v64, 4294967295ll);
    b.Seek(0, 0);
    ASSERT_EQ(b.Read(BUFFER_S32, &out), 0);
    EXPECT_EQ(out.kind, static_cast<uint32_t>(VALUE_INT32));
    EXPECT_EQ(out.v32, -1);

    struct Half {
        double value;
        uint16_t bits;
    };
    // The rows sit at the limits of the half format: 65504 is its largest finite value, 0x0400 its
    // smallest normal and 0x0001 its smallest subnormal. 70000 overflows to infinity and 1e-14
    // underflows to zero.
    for (const Half& h : {Half{1.0, 0x3C00}, Half{70000, 0x7C00}, Half{1e-14, 0x0000}, Half{-2.0, 0xC000},
                          Half{65504, 0x7BFF}, Half{6.103515625e-05, 0x0400}, Half{5.960464477539063e-08, 0x0001}}) {
        EXPECT_EQ(Float_FloatToHalf(h.value), h.bits) << h.value;
        // Overflow and underflow lose the input, so these two results can't be converted back to
        // it and are left out of the round trip.
        if (h.bits != 0x7C00 && h.bits != 0) {
            EXPECT_EQ(Float_HalfToFloat(h.bits), static_cast<float>(h.value)) << h.value;
        }
    }
    // 1.0 is 0x3C00 as a half, stored low byte first, so the bytes are 00 and then 3C.
    b.Seek(0, 0);
    RValue one = Real(1.0);
    ASSERT_EQ(b.Write(BUFFER_F16, &one), 0);
    EXPECT_EQ(b.data[0], 0x00);
    EXPECT_EQ(b.data[1], 0x3C);

    b.Seek(0, 0);
    // 200 has its top bit set as a byte. It must come back as 200 rather than -56, and as a 32-bit
    // integer although a real was written.
    RValue byte = Real(200);
    b.Write(BUFFER_U8, &byte);
    b.Seek(0, 0);
    b.Read(BUFFER_U8, &out);
    EXPECT_EQ(out.kind, static_cast<uint32_t>(VALUE_INT32));
    EXPECT_EQ(out.v32, 200);
}

TEST(IBuffer, StringsAndTexts)
{
    Buffer_Standard b(16, BUFFER_FIXED, 1);
    RValue ab;
    Value_InitString(&ab, "ab");
    // The string type stores its terminator and the text type doesn't: 2 + 1 bytes bring the
    // cursor to 3, and 2 more bring it to 5.
    ASSERT_EQ(b.Write(BUFFER_STRING, &ab), 0);
    EXPECT_EQ(b.position, 3u);
    ASSERT_EQ(b.Write(BUFFER_TEXT, &ab), 0);
    EXPECT_EQ(b.position, 5u);
    b.Seek(0, 0);
    // The returned copy belongs to the caller and is released through the memory manager. Reading
    // it leaves the cursor at 3, so the next write lands on the text bytes.
    char* text = b.ReadString();
    EXPECT_STREQ(text, "ab");
    MemoryManager_Free(text);
    EXPECT_EQ(b.WriteString(nullptr), 0);
    EXPECT_EQ(b.data[3], 4);  // a missing text is the text "\x04"
    EXPECT_EQ(b.data[4], 0);
}

TEST(IBuffer, Seek)
{
    Buffer_Standard b(10, BUFFER_FIXED, 1);
    // Base 2 counts back from the end, 10 - 3 = 7. A fixed buffer accepts a position past its end
    // but clamps a negative one to 0.
    EXPECT_EQ(b.Seek(2, 3), 7);
    EXPECT_EQ(b.Seek(0, 50), 50);
    EXPECT_EQ(b.Seek(0, -4), 0);
    EXPECT_EQ(b.Seek(1, -3), 0);
    Buffer_Standard w(10, BUFFER_WRAP, 1);
    // A wrapping buffer takes the position modulo its size: 0 + 23 gives 3, then 3 - 5 = -2 gives
    // 8.
    EXPECT_EQ(w.Seek(1, 23), 3);
    EXPECT_EQ(w.Seek(1, -5), 8);
}

// The built-ins' entry against the class's own routine, called without the
// inline case: seeded runs over every type code, value kind, buffer kind,
// alignment and position, including writes that grow, wrap or fail.
TEST(IBuffer, WriteValueMatchesTheClassRoutine)
{
    // A fixed seed makes a failing round repeatable. The generator returns its upper bits because
    // the low bits of such a sequence repeat after short periods.
    uint32_t seed = 91;
    auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
    RValue text;
    Value_InitString(&text, "xyz");
    for (int round = 0; round < 300; ++round) {
        const int32_t kinds[] = {BUFFER_FIXED, BUFFER_GROW, BUFFER_WRAP, BUFFER_FAST, BUFFER_VBUFFER};
        const int32_t kind = kinds[next() % 5];
        const int32_t size = int32_t(next() % 24);
        const int32_t alignment = 1 << (next() % 4);
        const int form = int(next() % 3);  // the base class, the standard class, the fast class
        auto make = [&]() -> std::unique_ptr<IBuffer> {
            if (form == 2)
                return std::make_unique<Buffer_Fast>(size, kind, alignment);
            if (form == 1)
                return std::make_unique<Buffer_Standard>(size, kind, alignment);
            return std::make_unique<IBuffer>(size, kind, alignment);
        };
        // The factory draws no random numbers itself, so both calls build the same class with the
        // same size, kind and alignment.
        std::unique_ptr<IBuffer> fast = make(), plain = make();
        const uint32_t start = next() % 8;
        fast->position = plain->position = start;
        fast->alignOffset = plain->alignOffset = int32_t(next() % 3);
        for (int k = 0; k < 40; ++k) {
            const int32_t type = int32_t(next() % 15);
            RValue v;
            switch (next() % 6) {
            case 0: v = RValue::Undefined(); break;
            case 1: v = text; break;
            case 2: v = RValue::Int32(int32_t(next()) - 30000); break;
            default: v = RValue::Real((double(next()) - 30000.0) / double(1 + next() % 7)); break;
            }
            // The routine of the class, without the inline case.
            const int32_t want = form == 2 ? static_cast<Buffer_Fast*>(plain.get())->Buffer_Fast::Write(type, &v)
                                           : plain->IBuffer::Write(type, &v);
            // State carries over from write to write, so the first difference stops the test;
            // later ones would just be its consequences. The printed round and step locate it.
            ASSERT_EQ(fast->WriteValue(type, &v), want) << round << " " << k;
            ASSERT_EQ(fast->position, plain->position) << round << " " << k;
            ASSERT_EQ(fast->usedSize, plain->usedSize) << round << " " << k;
            ASSERT_EQ(fast->size, plain->size) << round << " " << k;
            // An empty buffer may have no block to compare. Otherwise the whole block is compared,
            // not just the used part, so a stray byte shows as well.
            if (plain->size > 0) {
                ASSERT_EQ(std::memcmp(fast->data, plain->data, plain->size), 0) << round << " " << k;
            }
        }
    }
    text.FreeValue();
}

}  // namespace
