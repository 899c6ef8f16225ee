// The non-validating UTF-8 walkers: lengths, encoding and decoding, the
// comparisons and the backward search, and texts cut short at the end.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>

#include "Files/Support/Support_Utf8Text.h"

namespace {

TEST(Utf8Text, CharLengthAndLength)
{
    struct {
        unsigned char lead;
        int length;
    } leads[] = {{0x00, 1}, {0x41, 1}, {0x7F, 1}, {0x80, 2}, {0x9F, 2}, {0xA0, 3}, {0xBF, 3}, {0xC3, 2},
                 {0xDF, 2}, {0xE2, 3}, {0xEF, 3}, {0xF0, 4}, {0xF7, 4}, {0xF8, 3}, {0xFF, 3}};
    for (auto c : leads)
        EXPECT_EQ(UTF8_CharLength(c.lead), c.length) << int(c.lead);

    struct {
        const char* text;
        int32_t length;
    } texts[] = {
        {"", 0},
        {"h\xC3\xA9llo", 5},
        {"\x80", 0},  // a lone continuation byte is no character
        {"\xE2\x82\xAC\xF0\x9F\x98\x80x", 3},
        {"\xF8\xF8", 2},
    };
    for (auto t : texts)
        EXPECT_EQ(UTF8_Length(t.text), t.length) << t.text;
}

// The word loop against a plain count, at every alignment and every place
// of the terminator, over ASCII and arbitrary bytes.
TEST(Utf8Text, LengthAgreesWithAByteCountAtEveryAlignment)
{
    std::mt19937 rng(5);
    for (int round = 0; round < 200; ++round) {
        const size_t n = rng() % 40;
        std::unique_ptr<char[]> block(new char[n + 16]);
        for (size_t offset = 0; offset < 8; ++offset) {
            char* text = block.get() + offset;
            for (size_t i = 0; i < n; ++i)
                text[i] = static_cast<char>(round % 2 ? 1 + rng() % 0x7F : 1 + rng() % 0xFF);
            text[n] = 0;
            int32_t expected = 0;
            for (size_t i = 0; i < n; ++i)
                expected += (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
            ASSERT_EQ(UTF8_Length(text), expected) << round << " " << offset;
        }
    }
}

TEST(Utf8Text, EncodeAndDecode)
{
    struct {
        uint32_t codePoint;
        const char* bytes;
    } cases[] = {
        {0x41, "A"},
        {0xE9, "\xC3\xA9"},
        {0x20AC, "\xE2\x82\xAC"},
        {0x1F600, "\xF0\x9F\x98\x80"},
        {0xD800, "\xED\xA0\x80"},  // surrogates pass unvalidated
        {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"},
        {0xFFFFFFFF, "\xF7\xBF\xBF\xBF"},  // bits above 20 dropped
    };
    for (auto c : cases) {
        char out[5] = {};
        const int n = UTF8_EncodeChar(out, c.codePoint);
        EXPECT_EQ(n, static_cast<int>(std::strlen(c.bytes))) << c.codePoint;
        EXPECT_EQ(std::string(out, static_cast<size_t>(n)), c.bytes) << c.codePoint;
        char buffer[8] = {};
        char* cursor = buffer;
        UTF8_PutChar(&cursor, c.codePoint);
        EXPECT_EQ(cursor - buffer, n);

        const char* read = c.bytes;
        const uint32_t decoded = UTF8_DecodeChar(&read);
        EXPECT_EQ(read - c.bytes, n);
        EXPECT_EQ(UTF8_PeekChar(c.bytes), decoded);
        EXPECT_EQ(decoded, c.codePoint & 0x1FFFFF) << c.codePoint;
    }
    // Following bytes give their low six bits whatever their top bits are.
    EXPECT_EQ(UTF8_PeekChar("\xC3\xE9"), 0xE9u);
    EXPECT_EQ(UTF8_PeekChar("\x80\x81"), 0x01u);
    EXPECT_EQ(UTF8_PeekChar(""), 0u);
}

TEST(Utf8Text, Comparisons)
{
    EXPECT_EQ(UTF8_CompareNoCase("Data/Save.TXT", "data/save.txt"), 0);
    EXPECT_NE(UTF8_CompareNoCase("abc", "abcd"), 0);
    EXPECT_NE(UTF8_CompareNoCase("abcd", "abc"), 0);
    EXPECT_GT(UTF8_CompareNoCase("a", "B"), 0);  // the unfolded difference, not an order
    EXPECT_EQ(UTF8_CompareNoCase("", ""), 0);

    EXPECT_EQ(UTF8_CompareN("C:/Games/x", "C:/Games", 8), 0);
    EXPECT_NE(UTF8_CompareN("C:/Games/x", "C:/Games", 9), 0);
    EXPECT_NE(UTF8_CompareN("a", "b", 0), 0);  // the first characters always count
    EXPECT_EQ(UTF8_CompareN("", "", 0), 0);
    EXPECT_NE(UTF8_CompareN("", "x", 0), 0);
    EXPECT_EQ(UTF8_CompareN("\xC3\xA9t\xC3\xA9", "\xC3\xA9tx", 2), 0);  // characters, not bytes
}

TEST(Utf8Text, FindLast)
{
    const char* path = "dir/file.name.txt";
    EXPECT_EQ(UTF8_FindLast(path, '.', '.'), path + 13);
    EXPECT_EQ(UTF8_FindLast(path, '\\', '/'), path + 3);
    EXPECT_EQ(UTF8_FindLast("nodots", '.', '.'), nullptr);
    EXPECT_EQ(UTF8_FindLast("\xD0\x80o", '/', '/'), nullptr);
    const char* text = "ab";
    EXPECT_EQ(UTF8_FindLast(text, 0, 'x'), text + 2);  // the terminator is examined
    EXPECT_EQ(UTF8_FindLast("\xC3\xA9", static_cast<char>(0xA9), static_cast<char>(0xC3)), nullptr);
    EXPECT_EQ(UTF8_FindLast("", '.', '/'), nullptr);
}

TEST(Utf8Text, WhiteSpace)
{
    for (uint32_t c : {0x09u, 0x0Au, 0x0Du, 0x20u, 0x85u, 0xA0u, 0x1680u, 0x180Eu, 0x2000u, 0x200Du, 0x2028u,
                       0x2029u, 0x202Fu, 0x205Fu, 0x2060u, 0x3000u, 0xFEFFu}) {
        char text[5] = {};
        UTF8_EncodeChar(text, c);
        EXPECT_TRUE(UTF8_IsWhiteSpace(text)) << std::hex << c;
    }
    for (uint32_t c : {0x00u, 0x08u, 0x0Eu, 0x41u, 0x200Eu, 0x2001Fu, 0x3001u, 0xFEFEu}) {
        char text[5] = {};
        UTF8_EncodeChar(text, c);
        EXPECT_FALSE(UTF8_IsWhiteSpace(text)) << std::hex << c;
    }
}

// Each text in a block of exactly its size, ending in a lead byte that
// announces more than remains: nothing reads past the terminator (the
// sanitizer build checks), decoding stops on it.
TEST(Utf8Text, CutShortTextsStopAtTheTerminator)
{
    for (const char* source : {"ab\xF0", "\xE2\x82", "x\xC3", "\xF0\x9F\x98"}) {
        const size_t n = std::strlen(source);
        std::unique_ptr<char[]> block(new char[n + 1]);
        std::memcpy(block.get(), source, n + 1);
        const char* text = block.get();

        const char* p = text;
        while (*p)
            UTF8_DecodeChar(&p);
        EXPECT_EQ(p, text + n) << source;
        for (p = text; *p;)
            p = UTF8_NextChar(p);
        EXPECT_EQ(p, text + n);
        EXPECT_EQ(UTF8_NextChar(p), p);

        EXPECT_GE(UTF8_Length(text), 1);
        EXPECT_NE(UTF8_CompareNoCase(text, "ab"), 0);
        EXPECT_EQ(UTF8_CompareNoCase(text, text), 0);
        EXPECT_EQ(UTF8_CompareN(text, text, 10), 0);
        EXPECT_EQ(UTF8_FindLast(text, '/', '/'), nullptr);
        UTF8_IsWhiteSpace(text + n - 1);
    }
    // Never 0, which would end the text early.
    EXPECT_EQ(UTF8_PeekChar("\xF0"), 0xFFFDu);
    EXPECT_EQ(UTF8_PeekChar("\xE2\x82"), 0xFFFDu);
}

}  // namespace
