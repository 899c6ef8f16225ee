/*
 * Checks conversion between UTF-8 and UTF-16, with U+FFFD standing in for whatever is ill-formed.
 * Two helpers convert into worst-case buffers, trim them to the returned size and compare that
 * size with the separate counting function, so each table row and random text tests both. The
 * allocating forms are tested apart, because their results must be freed.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "Files/Support/Support_Utf.h"
#include "Platform/MemoryManager.h"

namespace {

std::u16string ToUtf16(const std::string& s)
{
    // One unit per byte is enough: sequences of one to three bytes give one unit, and four bytes
    // give two.
    std::u16string out(s.size(), u'\0');
    out.resize(Utf8_ToUtf16(s.data(), s.size(), out.data()));
    EXPECT_EQ(out.size(), Utf8_CountUtf16(s.data(), s.size()));
    return out;
}

std::string ToUtf8(const std::u16string& s)
{
    // A unit needs at most three bytes, U+FFFD for an unpaired surrogate included; a pair takes
    // four bytes for its two units.
    std::string out(s.size() * 3, '\0');
    out.resize(Utf16_ToUtf8(s.data(), s.size(), out.data()));
    EXPECT_EQ(out.size(), Utf16_CountUtf8(s.data(), s.size()));
    return out;
}

TEST(Utf, WellFormedBothWays)
{
    struct Case {
        std::string utf8;
        std::u16string utf16;
    };
    // Texts with embedded NULs carry an explicit length, since building them from a bare literal
    // would stop at the first NUL.
    const Case cases[] = {
        {"", u""},
        {std::string("\0", 1), std::u16string(1, u'\0')},
        {std::string("a\0\0b", 4), std::u16string(u"a\0\0b", 4)},  // empty texts packed together
        {"plain ASCII", u"plain ASCII"},
        {"\x7F", u"\x7F"},
        {"\xC2\x80", u"\x0080"},
        {"\xC3\xA9t\xC3\xA9", u"\u00E9t\u00E9"},
        {"\xDF\xBF", u"\u07FF"},
        {"\xE0\xA0\x80", u"\u0800"},
        {"\xE2\x82\xAC", u"\u20AC"},
        {"\xED\x9F\xBF", u"\uD7FF"},   // last before the surrogates
        {"\xEE\x80\x80", u"\uE000"},   // first after them
        {"\xEF\xBF\xBD", u"\uFFFD"},
        {"\xEF\xBF\xBF", u"\uFFFF"},
        {"\xF0\x90\x80\x80", u"\U00010000"},
        {"\xF0\x9F\x98\x80!", u"\U0001F600!"},  // surrogate pair D83D DE00
        {"\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ToUtf16(c.utf8), c.utf16) << c.utf8;
        EXPECT_EQ(ToUtf8(c.utf16), c.utf8) << c.utf8;
    }
    // 0x1F600 - 0x10000 = 0xF600; its top ten bits, 0x3D, give D83D and its low ten, 0x200, give
    // DE00.
    EXPECT_EQ(ToUtf16("\xF0\x9F\x98\x80"), (std::u16string{char16_t(0xD83D), char16_t(0xDE00)}));
}

TEST(Utf, IllFormedUtf8BecomesReplacements)
{
    const char16_t R = 0xFFFD;
    struct Case {
        std::string utf8;
        std::u16string utf16;
    };
    // One replacement covers the longest run that could still begin a valid sequence. E2 82 could,
    // so it gives one; E0 must be followed by A0 to BF, so in E0 80 AF each byte gives its own.
    const Case cases[] = {
        {"\x80", {R}},                                   // stray continuation
        {"\xBF\x80", {R, R}},
        {"\xC0\xAF", {R, R}},                            // overlong '/'
        {"\xC1\xBF", {R, R}},
        {"\xE0\x80\xAF", {R, R, R}},                     // overlong three-byte
        {"\xED\xA0\x80", {R, R, R}},                     // encoded surrogate D800
        {"\xF0\x80\x80\xAF", {R, R, R, R}},              // overlong four-byte
        {"\xF4\x90\x80\x80", {R, R, R, R}},              // past U+10FFFF
        {"\xF5\x80", {R, R}},
        {"\xFF\xFE", {R, R}},
        {"\xE2\x82", {R}},                               // cut short at the end
        {"\xF0\x9F\x98", {R}},
        {"\xE2\x82" "A", {R, u'A'}},                     // the breaking byte starts anew
        {"\xC3" "\xC3\xA9", {R, 0x00E9}},
        {std::string("\xE2\0x", 3), {R, 0, u'x'}},
        // The standard example of maximal subparts.
        {"\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64", {u'a', R, R, R, u'b', R, u'c', R, R, u'd'}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ToUtf16(c.utf8), c.utf16) << testing::PrintToString(c.utf8);
}

TEST(Utf, UnpairedSurrogatesBecomeReplacements)
{
    const std::string R = "\xEF\xBF\xBD";
    struct Case {
        std::u16string utf16;
        std::string utf8;
    };
    // An unpaired high surrogate uses up only itself: in D83D D83D DE00 the second unit still
    // pairs with the third.
    const Case cases[] = {
        {{char16_t(0xD800)}, R},
        {{char16_t(0xDFFF)}, R},
        {{char16_t(0xD83D), u'A'}, R + "A"},
        {{char16_t(0xDE00), char16_t(0xD83D)}, R + R},  // pair in the wrong order
        {{char16_t(0xD83D), char16_t(0xD83D), char16_t(0xDE00)}, R + "\xF0\x9F\x98\x80"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ToUtf8(c.utf16), c.utf8);

    char out[4];
    // Values that cannot be encoded are written as U+FFFD, hence three bytes even for 0x110000.
    EXPECT_EQ(Utf8_Encode(0xD800, out), 3);
    EXPECT_EQ(std::string(out, 3), R);
    EXPECT_EQ(Utf8_Encode(0x110000, out), 3);
    EXPECT_EQ(std::string(out, 3), R);
}

TEST(Utf, AllocatingForms)
{
    // Starts at a value no call here should return, so a length left unwritten shows up.
    size_t length = 99;
    char16_t* wide = Utf8_ToUtf16Alloc("\xC3\xA9\xF0\x9F\x98\x80", &length);
    EXPECT_EQ(length, 3u);
    EXPECT_EQ(std::u16string(wide), u"\u00E9\U0001F600");
    char* narrow = Utf16_ToUtf8Alloc(wide, &length);
    EXPECT_EQ(length, 6u);
    EXPECT_STREQ(narrow, "\xC3\xA9\xF0\x9F\x98\x80");
    MEM_FREE(narrow);
    MEM_FREE(wide);

    // Null counts as empty text but still yields a terminated block, which has to be freed.
    wide = Utf8_ToUtf16Alloc(nullptr, &length);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(wide[0], 0);
    narrow = Utf16_ToUtf8Alloc(nullptr, &length);
    EXPECT_EQ(length, 0u);
    EXPECT_STREQ(narrow, "");
    MEM_FREE(narrow);
    MEM_FREE(wide);
    EXPECT_EQ(Utf16_Length(u"abc"), 3u);
    EXPECT_EQ(Utf16_Length(nullptr), 0u);
}

// Random bytes: never more units than bytes, counts agree with the output,
// and once converted the text is well formed and goes round unchanged.
TEST(Utf, RandomBytesStayInBoundsAndSettle)
{
    // The fixed seed repeats the same texts on every run, so a failure can be reproduced.
    std::mt19937 rng(11);
    for (int n = 0; n < 2000; ++n) {
        std::string bytes(rng() % 24, '\0');
        for (char& b : bytes) {
            // Lean towards the lead and continuation ranges.
            uint32_t r = rng();
            // An odd r forces the top bit on; an even one takes any byte, so about three quarters
            // are non-ASCII.
            b = char((r & 1) ? 0x80 | (r >> 8 & 0x7F) : r >> 8);
        }
        std::u16string wide = ToUtf16(bytes);
        ASSERT_LE(wide.size(), bytes.size());
        std::string settled = ToUtf8(wide);
        // settled may differ from bytes, as a stray 80 comes back as EF BF BD, but a second pass
        // must change nothing.
        ASSERT_EQ(ToUtf16(settled), wide);
        ASSERT_EQ(ToUtf8(ToUtf16(settled)), settled);
    }
}

}  // namespace
