#include "Files/Debug/Debug_LineTable.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct NameCheck {
    char* name = nullptr;
    ~NameCheck() { std::free(name); }
};

int32_t Line(const char* text, int32_t position, std::string* file = nullptr)
{
    const DebugLineEntry entry{0, position};
    NameCheck out;
    const int32_t line = DebugInfo_GetLineNumber(&entry, text, file ? &out.name : nullptr);
    if (file)
        *file = out.name ? out.name : "";
    return line;
}

TEST(DebugInfo, LineNumbers)
{
    // Newline n (at its position) is line n + 1.
    const char* plain = "a = 1;\nb = 2;\n\nc = 3;";
    struct Case {
        int32_t position;
        int32_t line;
    } cases[] = {{0, 1}, {5, 1}, {6, 2}, {7, 2}, {13, 3}, {14, 4}, {20, 4}, {21, -1}, {-1, -1}};
    for (const Case& c : cases)
        EXPECT_EQ(Line(plain, c.position), c.line) << c.position;

    // A directive one character after the line start numbers its own line;
    // the next lines count on, all named by it. At the very start of a line
    // it is not seen.
    const char* directives = "x\n #line scripts/a.qfl 10\ny\nz\n#line b.qfl 50\nw";
    std::string file;
    EXPECT_EQ(Line(directives, 0, &file), 1);
    EXPECT_EQ(file, "");
    EXPECT_EQ(Line(directives, 3, &file), 10);
    EXPECT_EQ(file, "scripts/a.qfl");
    EXPECT_EQ(Line(directives, 26, &file), 11);
    EXPECT_EQ(file, "scripts/a.qfl");
    EXPECT_EQ(Line(directives, 28, &file), 12);
    EXPECT_EQ(Line(directives, 30, &file), 13) << "not a directive at column 0";
    EXPECT_EQ(file, "scripts/a.qfl");

    EXPECT_EQ(DebugInfo_GetLineNumber(nullptr, plain), -1);
    EXPECT_EQ(DebugInfo_GetLineNumber(nullptr, nullptr), -1);
}

TEST(DebugInfo, EntriesAndSourceLines)
{
    const DebugLineEntry table[] = {{8, 0}, {16, 7}, {24, 14}};
    // A trailing partial entry is never read.
    EXPECT_EQ(DebugInfo_FindLineEntry(table, 8 * 3 + 5, 4), nullptr) << "before the first entry";
    EXPECT_STREQ(DebugInfo_GetSourceLine(nullptr, "a"), "<unknown source line>");
    EXPECT_EQ(DebugInfo_GetLineNumber(DebugInfo_FindLineEntry(table, 24, 4), "a"), -1);
    EXPECT_EQ(DebugInfo_FindLineEntry(table, 24, 20), &table[1]);
    EXPECT_EQ(DebugInfo_FindLineEntry(table, 23, 30), &table[1]) << "only whole entries";

    const char* text = "first\nsecond\nthird";
    EXPECT_STREQ(DebugInfo_GetSourceLine(&table[0], text), "first");
    EXPECT_STREQ(DebugInfo_GetSourceLine(&table[1], text), "second");
    EXPECT_STREQ(DebugInfo_GetSourceLine(&table[2], text), "third");
    const DebugLineEntry far{0, 1000};
    EXPECT_STREQ(DebugInfo_GetSourceLine(&far, text), "third") << "past the end: the last code point";

    // A 300-byte line is cut at 255 bytes, never inside a code point: 127
    // two-byte letters fill 254 bytes and the next does not fit.
    std::string longLine;
    for (int i = 0; i < 150; ++i)
        longLine += "\xCE\xA9";  // U+03A9
    const DebugLineEntry start{0, 0};
    const std::string cut = DebugInfo_GetSourceLine(&start, longLine.c_str());
    EXPECT_EQ(cut.size(), 254u);
    EXPECT_EQ(cut, longLine.substr(0, 254));
    const std::string ascii(300, 'q');
    EXPECT_EQ(std::strlen(DebugInfo_GetSourceLine(&start, ascii.c_str())), 255u);
}

TEST(DebugInfo, PointerKeyHash)
{
    const void* p = reinterpret_cast<const void*>(uintptr_t(0x12345678));
    EXPECT_EQ(Hash_FuncPtrKey(p), 0x123457u);
    EXPECT_EQ(Hash_FuncPtrKey(reinterpret_cast<const void*>(~uintptr_t(0))) & 0x80000000u, 0u);
    EXPECT_TRUE(Hash_FuncPtrEqual(p, p));
    EXPECT_FALSE(Hash_FuncPtrEqual(p, nullptr));
}

}  // namespace
