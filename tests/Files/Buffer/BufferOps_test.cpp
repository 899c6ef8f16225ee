// The buffer's block operations: peek and poke at the ends, fill, copies,
// digests, Base64, compression and file loads.
#include "Files/Buffer/Buffer_IBuffer.h"
#include "Files/IO/IO_LoadSave.h"
#include "Platform/MemoryManager.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

RValue Real(double d) { return RValue::Real(d); }

// Copies the full size rather than the used size, so bytes an operation should have left alone are
// compared as well.
std::vector<uint8_t> Bytes(const IBuffer& b) { return std::vector<uint8_t>(b.data, b.data + b.size); }

// Copies the text without its closing zero and sets the used size to match. The buffer must be
// large enough, and its position stays as it was.
void Put(IBuffer& b, const char* bytes)
{
    std::memcpy(b.data, bytes, std::strlen(bytes));
    b.usedSize = static_cast<uint32_t>(std::strlen(bytes));
}

TEST(BufferOps, PeekAndPokeAtTheEnds)
{
    Buffer_Standard fixed(4, BUFFER_FIXED, 1);
    RValue v = Real(0x01020304);
    // The lowest byte is stored first, so 0x01, the highest, ends up in data[3].
    fixed.Poke(0, BUFFER_U32, &v);
    EXPECT_EQ(fixed.usedSize, 4u);
    RValue out = RValue::Undefined();
    fixed.Peek(2, BUFFER_U32, &out);  // does not fit: no value
    EXPECT_EQ(out.kind, VALUE_UNDEFINED);
    fixed.Peek(0, BUFFER_U32, &out);
    EXPECT_EQ(out.kind, VALUE_INT64);
    EXPECT_EQ(out.v64, 0x01020304);
    // Bytes 3 and 4 would be needed and only 3 exists, so nothing is written, not even the part
    // that fits.
    fixed.Poke(3, BUFFER_U16, &v);  // past the end: nothing
    EXPECT_EQ(fixed.data[3], 0x01);
    fixed.Poke(-1, BUFFER_U8, &v);
    EXPECT_EQ(fixed.position, 0u);  // the position never moves

    Buffer_Standard wrap(4, BUFFER_WRAP, 1);
    RValue w = Real(0xAABB);
    wrap.Poke(7, BUFFER_U16, &w);  // 7 mod 4 = 3, the high byte wraps to 0
    EXPECT_EQ(wrap.data[3], 0xBB);
    EXPECT_EQ(wrap.data[0], 0xAA);
    RValue back = RValue::Undefined();
    wrap.Peek(3, BUFFER_U16, &back);
    EXPECT_EQ(back.v32, 0xAABB);

    Buffer_Standard text(4, BUFFER_FIXED, 1);
    Put(text, "ab");
    RValue s = RValue::Undefined();
    text.Peek(0, BUFFER_STRING, &s);
    EXPECT_STREQ(Value_StringText(&s), "ab");
    s.FreeValue();
    RValue bad = RValue::Undefined();
    // An unknown type gives the number 0, unlike a value that doesn't fit, which leaves undefined.
    text.Peek(0, 99, &bad);
    EXPECT_EQ(bad.kind, VALUE_REAL);
    EXPECT_EQ(bad.real, 0);

    Buffer_Fast fast(4, BUFFER_FAST, 1);
    fast.data[1] = 200;
    RValue f = RValue::Undefined();
    // The fast buffer gives a byte back as a plain number, from Peek and Read alike.
    fast.Peek(1, BUFFER_U8, &f);
    EXPECT_EQ(f.kind, VALUE_REAL);
    EXPECT_EQ(f.real, 200);
    fast.position = 1;
    fast.Read(BUFFER_U8, &f);
    EXPECT_EQ(f.kind, VALUE_REAL);
    // A fast buffer refuses a two-byte value with -4.
    EXPECT_EQ(fast.Write(BUFFER_U16, &v), -4);
}

// A fill size of -1 runs to the end of the buffer. A stride of -1 places the copies by the type's
// size and the alignment: 4 apart in the first case, 2 in the second.
TEST(BufferOps, Fill)
{
    struct Case {
        int32_t size, alignment, offset, fillSize, type, stride;
        double value;
        std::vector<uint8_t> expected;
        uint32_t used;
    };
    const Case cases[] = {
        // Aligned copies: the gap 1..3 and 6..7 zeroed, copies at 4 and 8.
        {10, 4, 1, 9, BUFFER_U16, -1, 0x0201, {9, 0, 0, 0, 1, 2, 0, 0, 1, 2}, 10},
        // A copy that does not fit whole is not written.
        {7, 1, 0, -1, BUFFER_U16, -1, 0x0201, {1, 2, 1, 2, 1, 2, 9}, 6},
        // Strides cut each copy; gaps skipped without the zero flag below.
        {8, 1, 0, 8, BUFFER_U32, 3, 0x04030201, {1, 2, 3, 1, 2, 3, 9, 9}, 6},
    };
    for (const Case& c : cases) {
        Buffer_Standard b(c.size, BUFFER_FIXED, c.alignment);
        // A background of 9 tells bytes that were skipped from bytes that were zeroed.
        std::memset(b.data, 9, b.size);
        RValue v = Real(c.value);
        b.Fill(c.offset, c.fillSize, c.type, &v, c.stride, true);
        EXPECT_EQ(Bytes(b), c.expected) << c.size << "/" << c.stride;
        EXPECT_EQ(b.usedSize, c.used);
        EXPECT_EQ(b.position, 0u);
    }
    Buffer_Standard wrap(6, BUFFER_WRAP, 1);
    RValue v = Real(7);
    // -2 becomes 6 - 2 = 4, and four bytes from there are 4, 5, 0 and 1.
    wrap.Fill(-2, 4, BUFFER_U8, &v, -1, true);  // from 4, wrapping to 1
    EXPECT_EQ(Bytes(wrap), (std::vector<uint8_t>{7, 7, 0, 0, 7, 7}));
}

TEST(BufferOps, CopiesAtTheEnds)
{
    Buffer_Standard source(6, BUFFER_FIXED, 1);
    Put(source, "abcdef");
    Buffer_Standard fixed(4, BUFFER_FIXED, 1);
    // -1 takes everything from 2, "cdef", but only three bytes fit after offset 1.
    source.CopyTo(2, -1, &fixed, 1, true);  // cut at the destination's end
    EXPECT_EQ(std::string(reinterpret_cast<char*>(fixed.data), 4), std::string("\0cde", 4));
    EXPECT_EQ(fixed.usedSize, 4u);

    Buffer_Standard grow(2, BUFFER_GROW, 1);
    // The growing destination is enlarged to 3 + 6 = 9 bytes before the copy.
    source.CopyTo(0, 6, &grow, 3, true);
    EXPECT_EQ(grow.size, 9u);
    EXPECT_EQ(std::memcmp(grow.data + 3, "abcdef", 6), 0);

    Buffer_Standard wrap(4, BUFFER_WRAP, 1);
    // Offset -1 is byte 3, which takes 'a'; 'b' and 'c' continue at 0 and 1.
    source.CopyTo(0, 3, &wrap, -1, true);  // -1 counts back from the end
    EXPECT_EQ(std::memcmp(wrap.data, "bc\0a", 4), 0);

    Buffer_Standard empty(4, BUFFER_FIXED, 1);
    Buffer_Standard target(4, BUFFER_FIXED, 1);
    empty.CopyTo(0, 4, &target, 0, true);  // nothing used: skipped
    EXPECT_EQ(target.usedSize, 0u);
    // Offset 6 is already past the six source bytes. In the next call it is the destination
    // offset, 4 of 4, that is outside. Both are refused with -1.
    EXPECT_EQ(Buffer_CopyMemoryIn(&target, source.data, 6, 6, 1, 0, false, false, false), -1);
    EXPECT_EQ(Buffer_CopyMemoryIn(&target, source.data, 6, 0, 2, 4, false, false, false), -1);
    uint8_t raw[3] = {};
    EXPECT_EQ(Buffer_CopyRaw(raw, 3, source.data, 6, 9, 2, 0, false, false), 1);  // clamped to the last byte
    EXPECT_EQ(raw[0], 'f');
}

TEST(BufferOps, Digests)
{
    Buffer_Standard abc(3, BUFFER_FIXED, 1);
    Put(abc, "abc");
    RValue crc = RValue::Undefined();
    abc.CRC32(&crc, 0, -1);
    // The sum is left without CRC-32's usual final inversion: the common value for "abc" is
    // 891568578, and 4294967295 - 891568578 = 3403398717.
    EXPECT_EQ(crc.real, 3403398717.0);
    RValue md5 = RValue::Undefined();
    abc.MD5(&md5, 0, -1);
    EXPECT_STREQ(Value_StringText(&md5), "900150983cd24fb0d6963f7d28e17f72");
    RValue sha = RValue::Undefined();
    abc.SHA1(&sha, 0, -1);
    EXPECT_STREQ(Value_StringText(&sha), "a9993e364706816aba3e25717850c26c9cd0d89d");
    abc.MD5(&md5, 1, 0);  // an empty range: the digest of no bytes
    EXPECT_STREQ(Value_StringText(&md5), "d41d8cd98f00b204e9800998ecf8427e");

    Buffer_Standard wrap(3, BUFFER_WRAP, 1);
    Put(wrap, "cab");
    RValue wrapped = RValue::Undefined();
    wrap.CRC32(&wrapped, 1, 3);  // "ab" then "c" from the start
    EXPECT_EQ(wrapped.real, 3403398717.0);

    Buffer_Standard none(0, BUFFER_GROW, 1);
    RValue left = RValue::Undefined();
    // A buffer of size 0 leaves the result untouched, whereas an empty range in a buffer with
    // bytes gives a digest.
    none.MD5(&left, 0, -1);
    EXPECT_EQ(left.kind, VALUE_UNDEFINED);

    // Long input crosses the 64-byte blocks.
    Buffer_Standard longer(1000, BUFFER_FIXED, 1);
    // Filling data directly leaves the used size at 0. The digest still covers all 1000 bytes, so
    // -1 means the buffer's size here.
    std::memset(longer.data, 'a', 1000);
    longer.SHA1(&sha, 0, -1);
    EXPECT_STREQ(Value_StringText(&sha), "291e9a6c66994949b57ba5e650361e98fc36b1ba");
    md5.FreeValue();
    sha.FreeValue();
}

TEST(BufferOps, Base64)
{
    Buffer_Standard b(8, BUFFER_FIXED, 1);
    Put(b, "hello");
    RValue text = RValue::Undefined();
    // Here -1 stops at the used size: five bytes are encoded, not eight.
    b.Base64Encode(&text, 0, -1);
    EXPECT_STREQ(Value_StringText(&text), "aGVsbG8=");
    Buffer_Standard empty;
    // The default buffer has no room of its own; decoding makes it exactly five bytes long.
    EXPECT_EQ(empty.Base64Decode(Value_StringText(&text), 0, -1), 1);
    EXPECT_EQ(empty.size, 5u);
    EXPECT_EQ(std::memcmp(empty.data, "hello", 5), 0);
    EXPECT_EQ(empty.Base64Decode("=", 0, -1), 0);
    // Offset 5 is pulled back to 4, the last 'o', which encodes as "bw==".
    b.Base64Encode(&text, 5, -1);  // past the used bytes: the last one
    EXPECT_STREQ(Value_StringText(&text), "bw==");
    text.FreeValue();
}

TEST(BufferOps, CompressRoundTripAndCorruptStream)
{
    Buffer_Standard b(4096, BUFFER_GROW, 1);
    for (uint32_t i = 0; i < b.size; ++i)
        b.data[i] = static_cast<uint8_t>(i % 7);
    b.usedSize = b.size;
    uint32_t length = 0;
    // Compress and Decompress return a block that the caller owns and must give back through
    // MemoryManager_Free. Failure is a null pointer.
    uint8_t* packed = b.Compress(0, -1, &length);
    ASSERT_NE(packed, nullptr);
    EXPECT_LT(length, 4096u);
    Buffer_Standard z(0, BUFFER_GROW, 1);
    ASSERT_EQ(z.WriteArray(BUFFER_U8, packed, static_cast<int32_t>(length)), 0);
    uint32_t outLength = 0;
    uint8_t* unpacked = z.Decompress(&outLength);
    ASSERT_NE(unpacked, nullptr);
    EXPECT_EQ(outLength, 4096u);
    EXPECT_EQ(std::memcmp(unpacked, b.data, 4096), 0);
    MemoryManager_Free(unpacked);

    z.data[length / 2] ^= 0x55;
    z.data[2] ^= 0xFF;
    EXPECT_EQ(z.Decompress(&outLength), nullptr);
    // Decompress takes its input length from the used size. The copy below restores the intact
    // bytes, so the missing half is the only thing wrong.
    z.usedSize = length / 2;  // a truncated stream is refused too
    std::memcpy(z.data, packed, length);
    EXPECT_EQ(z.Decompress(&outLength), nullptr);
    MemoryManager_Free(packed);

    Buffer_Standard nothing(4, BUFFER_FIXED, 1);
    // Nothing has been used, so both directions return null although the buffer has four bytes.
    EXPECT_EQ(nothing.Compress(0, -1, &length), nullptr);
    EXPECT_EQ(nothing.Decompress(&length), nullptr);
}

TEST(BufferOps, SaveAndLoad)
{
    const std::filesystem::path root = std::filesystem::temp_directory_path() /
                                       ("qf-bufferops-" + std::to_string(std::random_device{}()));
    LoadSave_SetSaveDirectory(root.string().c_str());
    Buffer_Standard b(8, BUFFER_FIXED, 1);
    Put(b, "abcdef");
    // Writes "bcdef", and creates the "sub" directory on the way.
    ASSERT_TRUE(b.Save("sub/x.bin", 1, -1));
    Buffer_Standard fixed(4, BUFFER_FIXED, 1);
    // Skips one byte of the file and starts at 2 in the buffer, where two of the four bytes fit.
    EXPECT_EQ(fixed.Load("sub/x.bin", 1, -1, 2), 1);  // "cdef" cut at the end
    EXPECT_EQ(std::memcmp(fixed.data, "\0\0cd", 4), 0);
    EXPECT_EQ(fixed.usedSize, 4u);
    Buffer_Standard grow;
    // A default buffer grows to the length of the file, and its position stays at 0.
    EXPECT_EQ(grow.Load("sub/x.bin", 0, -1, 0), 1);
    EXPECT_EQ(grow.size, 5u);
    EXPECT_EQ(grow.position, 0u);
    // Web addresses are not fetched by Load; it returns 0, as for a missing file.
    EXPECT_EQ(grow.Load("http://example.com/x", 0, -1, 0), 0);
    EXPECT_EQ(grow.Load("https://example.com/x", 0, -1, 0), 0);
    EXPECT_EQ(grow.Load("missing.bin", 0, -1, 0), 0);
    EXPECT_EQ(grow.Load("sub/x.bin", 9, -1, 0), 1);  // past the file: nothing copied
    std::filesystem::remove_all(root);
    LoadSave_SetSaveDirectory(nullptr);
}

TEST(BufferOps, RawTransfers)
{
    Buffer_Standard wrap(4, BUFFER_WRAP, 1);
    wrap.position = 3;
    // 'x' goes to 3, then 'y' and 'z' to 0 and 1, which leaves the position at 2.
    EXPECT_EQ(wrap.WriteBytes("xyz", 1, 3), 3);
    EXPECT_EQ(std::memcmp(wrap.data, "yz\0x", 4), 0);
    EXPECT_EQ(wrap.position, 2u);
    char out[3];
    wrap.position = 3;
    EXPECT_EQ(wrap.ReadBytes(out, 1, 3), 3);
    EXPECT_EQ(std::memcmp(out, "xyz", 3), 0);
    Buffer_Standard fixed(4, BUFFER_FIXED, 1);
    fixed.position = 2;
    // Only two bytes are left after position 2, so two are written and the count says so.
    EXPECT_EQ(fixed.WriteBytes("abc", 1, 3), 2);
    EXPECT_EQ(fixed.ReadBytes(out, 1, 1), 0);  // at the end
    Buffer_Standard grow(0, BUFFER_GROW, 1);
    EXPECT_EQ(grow.WriteBytes("abc", 1, 3), 3);
    EXPECT_EQ(grow.size, 3u);
}

}  // namespace
