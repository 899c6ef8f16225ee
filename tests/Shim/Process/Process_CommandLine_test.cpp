// The command line: joining arguments and splitting them back as Windows
// does; the module path; full path names.
#include "Shim/Process/Process.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Goes through unsigned char so that a byte above 0x7F is not sign-extended. Each byte becomes one
// unit, with no UTF-8 decoding.
std::u16string W(const char* text)
{
    std::u16string out;
    for (const char* p = text; *p; ++p)
        out += char16_t(static_cast<unsigned char>(*p));
    return out;
}

// Copies the arguments out, since one LocalFree releases the array and its strings together. A
// null result becomes an empty list, which the callers' size checks catch.
std::vector<std::u16string> Split(const std::u16string& line)
{
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(line.c_str(), &argc);
    std::vector<std::u16string> out;
    if (argv == nullptr)
        return out;
    for (int i = 0; i < argc; ++i)
        out.emplace_back(argv[i]);
    EXPECT_EQ(argv[argc], nullptr);
    LocalFree(argv);
    return out;
}

TEST(ProcessCommandLine, SplitFollowsWindowsRules)
{
    struct Case {
        const char* line;
        std::vector<const char*> args;
    };
    const Case cases[] = {
        {"prog a b", {"prog", "a", "b"}},
        {"prog   a\tb  ", {"prog", "a", "b"}},
        {"\"C:\\Program Files\\x.exe\" -game", {"C:\\Program Files\\x.exe", "-game"}},
        // The program name takes backslashes literally, even before a quote.
        {"pro\\\"g a", {"pro\\\"g", "a"}},
        {"prog \"a b\" c", {"prog", "a b", "c"}},
        {"prog a\\\\b", {"prog", "a\\\\b"}},              // no quote follows: literal
        {"prog a\\\\\"b c\"", {"prog", "a\\b c"}},         // 2n before a quote: n, quote toggles
        {"prog a\\\"b", {"prog", "a\"b"}},                 // 2n+1: n and a literal quote
        {"prog \"a\"\"b\"", {"prog", "a\"b"}},             // "" inside quotes
        {"prog \"\"", {"prog", ""}},                       // an empty argument
        {"prog \"unterminated arg", {"prog", "unterminated arg"}},
    };
    for (const Case& c : cases) {
        std::vector<std::u16string> got = Split(W(c.line));
        // Must stop the test on a mismatch, because the loop below indexes the expected list by
        // the count received.
        ASSERT_EQ(got.size(), c.args.size()) << c.line;
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_EQ(got[i], W(c.args[i])) << c.line << " argument " << i;
    }
}

TEST(ProcessCommandLine, JoinedArgumentsSplitBackUnchanged)
{
    // Each argument strains one quoting rule: spaces, nothing at all, a tab, a quote, a trailing
    // backslash. The one ending in two backslashes also has spaces and so needs quotes; its
    // backslashes must be written as four, or the closing quote would halve them.
    const char* argv[] = {"/opt/q f/quillforge", "-game", "my game.win", "", "tab\there", "q\"uote",
                          "trail\\", "both \\\" mixed\\\\", "plain"};
    const int argc = int(sizeof(argv) / sizeof(argv[0]));
    Shim_SetCommandLineArgs(argc, argv);
    std::vector<std::u16string> got = Split(GetCommandLineW());
    ASSERT_EQ(got.size(), size_t(argc));
    for (int i = 0; i < argc; ++i)
        EXPECT_EQ(got[i], W(argv[i])) << i;
    // Plain arguments are not quoted.
    EXPECT_NE(std::u16string(GetCommandLineW()).find(u" -game "), std::u16string::npos);
}

TEST(ProcessCommandLine, EmptyLineGivesTheModulePath)
{
    char16_t path[1024];
    ASSERT_GT(GetModuleFileNameW(nullptr, path, 1024), 0u);
    std::vector<std::u16string> got = Split(u"");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], std::u16string(path));
}

TEST(ProcessModule, FileNameIsTheExecutableAndTruncates)
{
    char exe[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
    ASSERT_GT(n, 0);
    // readlink writes no terminator; the size passed above leaves room for this one.
    exe[n] = 0;
    char16_t path[1024];
    DWORD length = GetModuleFileNameW(GetModuleHandleW(nullptr), path, 1024);
    EXPECT_EQ(length, DWORD(n));
    EXPECT_EQ(std::u16string(path), W(exe));

    // Room for four characters and the terminator. A truncated name reports the full buffer size,
    // 5, and only the last error tells it from a name that fits.
    char16_t small[5];
    EXPECT_EQ(GetModuleFileNameW(nullptr, small, 5), 5u);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(std::u16string(small), W(exe).substr(0, 4));
    EXPECT_EQ(GetModuleHandleW(u"other.dll"), nullptr);
}

TEST(ProcessModule, FullPathNames)
{
    char cwd[PATH_MAX];
    ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
    const std::string here = cwd;
    struct Case {
        const char* in;
        std::string out;
    };
    // Going above the root stays at the root, a trailing slash is kept, backslashes become
    // slashes, and relative names start from the current directory.
    const Case cases[] = {
        {"/a/b/../c/./d.win", "/a/c/d.win"},
        {"/a\\b\\c.win", "/a/b/c.win"},
        {"/../..", "/"},
        {"/a/b/", "/a/b/"},
        {"data.win", here + "/data.win"},
        {"./x/../data.win", here + "/data.win"},
    };
    for (const Case& c : cases) {
        char16_t buffer[1024];
        DWORD n = GetFullPathNameW(W(c.in).c_str(), 1024, buffer, nullptr);
        // On success n leaves out the terminator, so it is the length of the text.
        EXPECT_EQ(std::u16string(buffer, n), W(c.out.c_str())) << c.in;
    }
    // Too small: the size needed, the NUL included.
    char16_t tiny[3];
    // The path has 8 characters, and the terminator makes 9.
    EXPECT_EQ(GetFullPathNameW(u"/abc/def", 3, tiny, nullptr), 9u);
    LPWSTR part = nullptr;
    char16_t buffer[64];
    // part is set to point into buffer, at the character after the last slash, so it is valid only
    // as long as buffer is.
    GetFullPathNameW(u"/abc/def.win", 64, buffer, &part);
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(std::u16string(part), u"def.win");
}

}  // namespace
