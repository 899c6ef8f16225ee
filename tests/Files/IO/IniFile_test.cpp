// The ini parser's edge cases and the write-back.
#include "Files/Base/Base_Console.h"
#include "Files/IO/IO_IniFile.h"
#include "Platform/MemoryManager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Checks what the ini parser accepts, drops or merges, and the exact bytes it writes back. The
// parser cases are rows of one table, each pairing a text with the section count and lookups it
// must give. The later tests change a parsed file through writes and deletions, then compare the
// whole text, so order, quoting and CR LF line ends all count.
struct Lookup {
    const char* section;
    const char* key;
    const char* value;  // null: missing
};

TEST(IniParse, EdgeCases)
{
    struct Case {
        const char* name;
        std::string text;
        int32_t sections;
        std::vector<Lookup> lookups;
    };
    // Some rows pin down surprising results. "k=" just before a line end leaves the key missing,
    // yet at the very end of the text it gives an empty value. A key runs on until "=", across
    // line ends, so "junk", "[t]" and "k" become one key and section t never starts. A repeated
    // header is dropped with its pairs: the second [s] loses c=3, leaving the three sections s, t
    // and u.
    const Case cases[] = {
        {"pairs before the first header", "a=1\n[s]\nb=2", 1, {{"s", "b", "2"}, {"", "a", nullptr}}},
        {"no header at all", "a=1\nb=2\n", 0, {}},
        {"inline comment", "[s]\r\nk = v ; note\r\n", 1, {{"s", "k", "v"}}},
        {"quoted value", "[s]\nk=\" v ; x \" junk\nn=1", 1, {{"s", "k", " v ; x "}, {"s", "n", "1"}}},
        {"apostrophes", "[s]\nk='a\"b'\n", 1, {{"s", "k", "a\"b"}}},
        {"k= before a line end", "[s]\nk=\nn=2", 1, {{"s", "k", nullptr}, {"s", "n", "2"}}},
        {"k= at the end", "[s]\nk=", 1, {{"s", "k", ""}}},
        {"a value that is a comment", "[s]\nk=  # c\nj=;x\nm=1", 1,
         {{"s", "k", nullptr}, {"s", "j", nullptr}, {"s", "m", "1"}}},
        {"the empty key", "[s]\n=v\n", 1, {{"s", "", "v"}}},
        {"= on the next line", "[s]\nkey\n=1\n", 1, {{"s", "key", "1"}}},
        {"comment line, LF", "[s]\n;c\nkey=1", 1, {{"s", "key", "1"}}},
        {"comment line, CR LF", "[s]\r\n;c\r\nkey=1\r\n", 1, {{"s", "key", "1"}}},
        {"first key wins", "[s]\nk=1\nk=2\n", 1, {{"s", "k", "1"}}},
        {"repeated header", "[s]\na=1\n[t]\nb=2\n[s]\nc=3\n[u]\nd=4", 3,
         {{"s", "a", "1"}, {"s", "c", nullptr}, {"t", "b", "2"}, {"u", "d", "4"}}},
        {"junk, [t], k=1 merge", "[s]\njunk\n[t]\nk=1\n", 1, {{"s", "junk\n[t]\nk", "1"}, {"t", "k", nullptr}}},
        {"byte-order mark", "\xEF\xBB\xBF[s]\nk=1", 1, {{"s", "k", "1"}}},
        {"case counts", "[S]\nKey=1", 1, {{"S", "key", nullptr}, {"s", "Key", nullptr}, {"S", "Key", "1"}}},
        {"header without ]", "[s]\na=1\n[t\nb=2", 1, {{"s", "a", "1"}}},
        {"spaces inside a header", "[ s ]\na=1", 1, {{" s ", "a", "1"}}},
    };
    for (const Case& c : cases) {
        IniFile ini;
        ASSERT_TRUE(ini.FromText(c.text.c_str())) << c.name;
        EXPECT_EQ(ini.SectionCount(), c.sections) << c.name;
        for (const Lookup& l : c.lookups) {
            const IniEntry* e = ini.Read(l.section, l.key);
            if (l.value) {
                // An ASSERT, because the next line reads through the pointer.
                ASSERT_NE(e, nullptr) << c.name << ": " << l.key;
                EXPECT_EQ(e->value, l.value) << c.name;
            } else {
                EXPECT_EQ(e, nullptr) << c.name << ": " << l.key;
            }
        }
    }
}

// Passing true keeps the held order. ToText allocates its result, so the text is copied before the
// buffer is released.
std::string Text(IniFile& ini)
{
    char* text = ini.ToText(true);
    std::string out = text;
    MemoryManager_Free(text);
    return out;
}

// A second text keeps the sections already held and adds only new ones; the
// unordered write-back goes by name and key bytes.
TEST(IniParse, SecondTextAddsOnlyNewSections)
{
    IniFile ini;
    ini.FromText("[b]\nk=1\nk=2\n[a]\nz=1\nA=2\n");
    // Section a is already held, so z stays 1. Section c is new, but its second header in the same
    // text is ignored, so q is 1.
    ini.FromText("[a]\nz=9\n[c]\nq=1\n[c]\nq=2\n");
    EXPECT_EQ(ini.Read("a", "z")->value, "1");
    EXPECT_EQ(ini.Read("b", "k")->value, "1");
    EXPECT_EQ(ini.Read("c", "q")->value, "1");
    char* text = ini.ToText(false);
    // Sections were read in the order b, a, c but come out sorted. "A" precedes "z" because
    // capital letters have lower byte values.
    EXPECT_STREQ(text, "[a]\r\nA=\"2\"\r\nz=\"1\"\r\n[b]\r\nk=\"1\"\r\n[c]\r\nq=\"1\"\r\n");
    MemoryManager_Free(text);
}

TEST(IniWrite, ByteExactWriteBack)
{
    IniFile ini;
    ini.FromText("[s]\nb = 2\na=1\n[r]\nx=y\n");
    EXPECT_EQ(Text(ini), "[s]\r\nb=\"2\"\r\na=\"1\"\r\n[r]\r\nx=\"y\"\r\n");
    EXPECT_TRUE(ini.DeleteKey("s", "b"));
    EXPECT_FALSE(ini.DeleteKey("s", "missing"));
    // The key was deleted above, so this write adds it afresh behind a.
    ini.Write("s", "b", "3");       // moves to the end of its section
    // A null value is stored as an empty string.
    ini.Write("new", "k", nullptr);  // a new section after the others
    EXPECT_EQ(Text(ini), "[s]\r\na=\"1\"\r\nb=\"3\"\r\n[r]\r\nx=\"y\"\r\n[new]\r\nk=\"\"\r\n");
    EXPECT_TRUE(ini.DeleteSection("r"));
    EXPECT_FALSE(ini.DeleteSection("r"));
    EXPECT_EQ(Text(ini), "[s]\r\na=\"1\"\r\nb=\"3\"\r\n[new]\r\nk=\"\"\r\n");
}

TEST(IniWrite, QuotesAndLineEnds)
{
    IniFile ini;
    ini.FromText("");
    // A value holding double quotes is written between apostrophes. Between double quotes, reading
    // would stop at the quote before "hi".
    ASSERT_TRUE(ini.Write("s", "k", "say \"hi\""));
    const std::string text = Text(ini);
    EXPECT_EQ(text, "[s]\r\nk='say \"hi\"'\r\n");
    IniFile back;
    back.FromText(text.c_str());
    ASSERT_NE(back.Read("s", "k"), nullptr);
    EXPECT_EQ(back.Read("s", "k")->value, "say \"hi\"");  // whole

    std::string console;
    static std::string* s_console = &console;
    Console_SetSink([](unsigned char, const char* t) { *s_console += t; });
    // A line end in a value or a key is refused: Write returns false, reports it on the console
    // and stores nothing.
    EXPECT_FALSE(ini.Write("s", "k2", "a\nb=1"));
    EXPECT_FALSE(ini.Write("s", "k\r", "v"));
    // Removed before the local string goes out of scope, as the sink writes into it.
    Console_SetSink(nullptr);
    EXPECT_NE(console.find("line end"), std::string::npos);
    EXPECT_EQ(ini.Read("s", "k2"), nullptr);
}

}  // namespace
