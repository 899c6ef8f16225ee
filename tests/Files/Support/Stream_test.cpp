// The in-memory byte stream: growth, numbers, strings, hex text and zlib
// inflation.
#include "Files/Base/Base_Console.h"
#include "Files/Support/Support_Stream.h"
#include "Platform/MemoryManager.h"
#include "FuzzSeed.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::string Hex(const ByteStream& s)
{
    char* text = nullptr;
    s.ToHex(&text);
    std::string out = text ? text : "(null)";
    MemoryManager_Free(text);
    return out;
}

std::vector<uint8_t> Compress(const std::string& text)
{
    uLongf size = compressBound(text.size());
    std::vector<uint8_t> out(size);
    compress(out.data(), &size, reinterpret_cast<const Bytef*>(text.data()), text.size());
    out.resize(size);
    return out;
}

// With QF_SEED_DIR set, a seed for the inflater's fuzz target: 'z', then the
// stream's bytes.
void Seed(const ByteStream& s) { FuzzSeed_Write("zlib", 'z', s.data, size_t(s.capacity)); }

// A stream holding the length and the compressed bytes, at position 0.
ByteStream* Prefixed(const std::vector<uint8_t>& bytes, int32_t stated)
{
    auto* s = new ByteStream(int64_t(bytes.size()) + 4);
    s->WriteInt(stated);
    s->WriteBytes(bytes.data(), int32_t(bytes.size()));
    s->Seek(0, 0);
    return s;
}

TEST(ByteStream, HexTextBothWays)
{
    ByteStream s;
    s.FromHex("0a1B2");
    EXPECT_EQ(s.capacity, 2);
    EXPECT_EQ(s.position, 0);
    EXPECT_EQ(s.data[0], 0x0A);
    EXPECT_EQ(s.data[1], 0x1B);
    s.FromHex("XY");
    EXPECT_EQ(s.capacity, 0);
    s.FromHex("");  // changes nothing
    EXPECT_EQ(s.capacity, 0);

    ByteStream w;
    EXPECT_EQ(Hex(w), "(null)");
    w.WriteInt(1);
    EXPECT_EQ(Hex(w), "01000000");
    w.Seek(100, 0);  // a position past the block prints only the block
    EXPECT_EQ(Hex(w), "01000000");
}

TEST(ByteStream, GrowthDoublesFromNothing)
{
    ByteStream s(0);
    std::vector<int64_t> sizes;
    for (int i = 0; i < 3; ++i) {
        s.WriteInt(i);
        sizes.push_back(s.capacity);
    }
    EXPECT_EQ(sizes, (std::vector<int64_t>{4, 8, 16}));
    s.WriteInt64(-2);
    s.WriteDouble(0.5);
    s.WriteString("ab");
    s.WriteString("");
    s.Seek(0, 0);
    EXPECT_EQ(s.ReadInt(), 0);
    EXPECT_EQ(s.ReadInt(), 1);
    EXPECT_EQ(s.ReadInt(), 2);
    EXPECT_EQ(s.ReadInt64(), -2);
    EXPECT_EQ(s.ReadDouble(), 0.5);
    char* text = nullptr;
    s.ReadString(&text);
    EXPECT_STREQ(text, "ab");
    MemoryManager_Free(text);
    s.ReadString(&text);
    EXPECT_EQ(text, nullptr);
    s.Seek(0, 2);
    const int64_t end = s.position;
    EXPECT_EQ(s.ReadInt(), 0);
    EXPECT_EQ(s.position, end);
    uint8_t byte = 0;
    EXPECT_EQ(s.Read(&byte, 1), 0);
    s.Seek(-4, 1);
    EXPECT_EQ(s.Seek(0, 7), end - 4);  // an unknown origin leaves the position
}

TEST(ByteStream, StringsNeverReadPastTheBlock)
{
    struct Case {
        const char* hex;
        const char* text;  // null: no text
    } cases[] = {
        {"05000000616263", "abc"},       // cut short by the end
        {"FFFFFF7F61", "a"},             // a huge length allocates only what is there
        {"FEFFFFFF6162", nullptr},       // negative: none
        {"0200", ""},                    // the length itself cut short: 2, nothing left
        {"00000000", nullptr},
    };
    for (const Case& c : cases) {
        ByteStream s;
        s.FromHex(c.hex);
        char* text = nullptr;
        s.ReadString(&text);
        if (c.text)
            EXPECT_STREQ(text, c.text) << c.hex;
        else
            EXPECT_EQ(text, nullptr) << c.hex;
        MemoryManager_Free(text);
    }
}

TEST(ByteStream, InflatesValidDataAndRefusesBadData)
{
    std::string console;
    static std::string* sink = &console;
    Console_SetSink([](unsigned char, const char* t) { *sink += t; });
    const std::string text(40000, 'q');
    const std::vector<uint8_t> packed = Compress(text + "end");

    ByteStream* source = Prefixed(packed, int32_t(packed.size()));
    Seed(*source);
    ByteStream* out = ZDecompressStream(source);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->position, 0);
    ASSERT_GE(out->capacity, int64_t(text.size() + 3));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out->data), text.size() + 3), text + "end");
    EXPECT_EQ(source->position, source->capacity);
    EXPECT_EQ(console, "ZDecompressStream " + std::to_string(packed.size()) + "\nDone ZDecompressStream\n");
    delete out;
    delete source;

    std::vector<uint8_t> corrupt = packed;
    corrupt[5] ^= 0xFF;
    std::vector<uint8_t> cut(packed.begin(), packed.begin() + packed.size() / 2);
    struct Case {
        std::vector<uint8_t> bytes;
        int32_t stated;
    } cases[] = {{corrupt, int32_t(corrupt.size())},
                 {cut, int32_t(cut.size())},
                 {packed, int32_t(packed.size()) + 1},  // beyond the block
                 {packed, -5}};
    for (const Case& c : cases) {
        ByteStream* s = Prefixed(c.bytes, c.stated);
        Seed(*s);
        EXPECT_EQ(ZDecompressStream(s), nullptr) << c.stated;
        delete s;
    }
    // Length 0: the whole block, length word included, is inflated (and is no zlib stream).
    ByteStream* s = Prefixed(packed, 0);
    EXPECT_EQ(ZDecompressStream(s), nullptr);
    delete s;
    Console_SetSink(nullptr);
}

}  // namespace
