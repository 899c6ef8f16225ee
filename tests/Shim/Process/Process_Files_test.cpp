// The data folder, environment expansion, listing with attributes and moves
// that never replace a file.
#include "Shim/Process/Process.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Cuts each UTF-16 unit down to one char, so the result is right for ASCII text alone. The loop
// ends at the first NUL, so the buffer must be terminated.
std::string Narrow(const char16_t* text)
{
    std::string out;
    for (; *text; ++text)
        out += char(*text);
    return out;
}

// A fresh folder under the temporary directory, removed afterwards.
class TempDir : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the chosen name over the X characters, so the pattern has to be a
        // writable array rather than a pointer to a literal.
        char pattern[] = "/tmp/qf_process_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        // Reached only when the folder exists: a failed ASSERT leaves SetUp at once and dir stays
        // empty.
        dir = pattern;
    }
    void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }
    void Touch(const std::string& name, const char* text = "x")
    {
        // The unnamed stream is closed at the end of this statement, so the text has been handed
        // to the system before the test goes on to list or move the file.
        std::ofstream(dir + "/" + name) << text;
    }
    std::string Read(const std::string& name)
    {
        std::ifstream in(dir + "/" + name);
        // A file that can't be opened reads as an empty string, and only the first line is
        // compared.
        std::string s;
        std::getline(in, s);
        return s;
    }
    std::string dir;
};

// Sets one environment variable for the length of a block, or removes it when the value is null,
// then puts back what was there. The name is kept as a pointer, so it has to outlive the object;
// the tests pass literals.
class EnvScope {
public:
    EnvScope(const char* name, const char* value) : m_name(name)
    {
        const char* old = std::getenv(name);
        // Remembered apart from the text, so that a variable set to nothing is not confused with
        // one that was not set.
        m_had = old != nullptr;
        // The old value is copied before setenv runs, because the pointer from getenv may not
        // survive a change to the environment.
        if (m_had)
            m_old = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~EnvScope()
    {
        if (m_had)
            setenv(m_name, m_old.c_str(), 1);
        else
            unsetenv(m_name);
    }

private:
    const char* m_name;
    bool m_had = false;
    std::string m_old;
};

TEST(ProcessFolders, DataFolderFromXdgOrHome)
{
    char16_t path[MAX_PATH];
    {
        // The trailing slash is dropped from the answer, and both folder ids lead to this one
        // folder.
        EnvScope xdg("XDG_DATA_HOME", "/srv/data/");
        ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, path), 0);
        EXPECT_EQ(Narrow(path), "/srv/data");
        ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, path), 0);
        EXPECT_EQ(Narrow(path), "/srv/data");
    }
    {
        // A relative XDG_DATA_HOME is ignored, as the desktop rules say.
        EnvScope xdg("XDG_DATA_HOME", "relative");
        // HOME is fixed as well, so the expected fallback path does not depend on the account that
        // runs the test.
        EnvScope home("HOME", "/home/tester");
        ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, path), 0);
        EXPECT_EQ(Narrow(path), "/home/tester/.local/share");
    }
    // A folder id other than the two above is refused. Failure is a negative HRESULT, hence the
    // comparison with zero instead of one exact code.
    EXPECT_LT(SHGetFolderPathW(nullptr, 0x0005, nullptr, SHGFP_TYPE_CURRENT, path), 0);
}

TEST(ProcessFolders, ExpandKeepsUnknownVariables)
{
    EnvScope set("QF_TEST_VAR", "/x/y");
    EnvScope unset("QF_TEST_UNSET", nullptr);
    struct Case {
        const char16_t* in;
        const char* out;
    };
    // A known name is replaced without touching the backslash after it. An unknown name keeps both
    // its percent signs, and a percent sign that encloses no name is plain text.
    const Case cases[] = {
        {u"%QF_TEST_VAR%\\save", "/x/y\\save"},
        {u"%QF_TEST_UNSET%", "%QF_TEST_UNSET%"},
        {u"100% sure", "100% sure"},
        {u"%%", "%%"},
    };
    for (const Case& c : cases) {
        char16_t out[MAX_PATH];
        DWORD n = ExpandEnvironmentStringsW(c.in, out, MAX_PATH);
        EXPECT_EQ(Narrow(out), c.out);
        // The count includes the closing NUL: "100% sure" has 9 characters, so the call returns
        // 10.
        EXPECT_EQ(n, std::string(c.out).size() + 1);
    }
}

TEST_F(TempDir, ListingGivesAttributes)
{
    Touch("plain.txt");
    Touch(".hidden");
    Touch("locked");
    // Done after Touch has written the file, since mode 0444 has no write bit left; that missing
    // bit is what should show up as the read-only attribute.
    chmod((dir + "/locked").c_str(), 0444);
    mkdir((dir + "/folder").c_str(), 0755);
    Touch("noext");

    WIN32_FIND_DATAA data;
    // As on Windows, "*.*" matches names without a dot too, which is why "noext" and "folder" are
    // expected below. The backslash is accepted as a separator.
    HANDLE find = FindFirstFileA((dir + "\\*.*").c_str(), &data);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    std::set<std::string> seen;
    // The first call has already filled in one entry, so the body runs before FindNextFileA is
    // asked for another.
    do {
        seen.insert(data.cFileName);
        std::string name = data.cFileName;
        DWORD a = data.dwFileAttributes;
        if (name == "plain.txt" || name == "noext") {
            // Compared as a whole value, so an ordinary file may carry no other bit; the checks
            // below test a single bit each.
            EXPECT_EQ(a, FILE_ATTRIBUTE_ARCHIVE) << name;
        }
        if (name == ".hidden") {
            EXPECT_TRUE(a & FILE_ATTRIBUTE_HIDDEN);
        }
        if (name == "locked") {
            EXPECT_TRUE(a & FILE_ATTRIBUTE_READONLY);
        }
        if (name == "folder") {
            EXPECT_TRUE(a & FILE_ATTRIBUTE_DIRECTORY);
        }
    } while (FindNextFileA(find, &data));
    // Read before FindClose, which could change the last error. It tells a finished listing from
    // one that broke off.
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
    EXPECT_TRUE(FindClose(find));
    // The set makes the order of the listing irrelevant. An exact match also means that "." and
    // ".." must not be reported.
    EXPECT_EQ(seen, (std::set<std::string>{"plain.txt", ".hidden", "locked", "folder", "noext"}));

    EXPECT_EQ(FindFirstFileA((dir + "/*.none").c_str(), &data), INVALID_HANDLE_VALUE);
    EXPECT_EQ(FindFirstFileA((dir + "/missing/*").c_str(), &data), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

TEST_F(TempDir, MoveNeverReplaces)
{
    Touch("a", "first");
    Touch("b", "second");
    // A plain POSIX rename would silently replace "b", so the refusal and the untouched content
    // are both checked.
    EXPECT_FALSE(MoveFileA((dir + "/a").c_str(), (dir + "/b").c_str()));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(Read("b"), "second");
    EXPECT_TRUE(CreateDirectoryA((dir + "\\sub").c_str(), nullptr));
    // The same folder spelled with the other separator already exists, which shows that both
    // spellings reach one path.
    EXPECT_FALSE(CreateDirectoryA((dir + "/sub").c_str(), nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    // This works only because the refused move above left "a" where it was.
    EXPECT_TRUE(MoveFileA((dir + "/a").c_str(), (dir + "\\sub\\a").c_str()));
    EXPECT_EQ(Read("sub/a"), "first");
    EXPECT_FALSE(MoveFileA((dir + "/missing").c_str(), (dir + "/c").c_str()));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(TempDir, FinalPathResolvesLinks)
{
    mkdir((dir + "/real").c_str(), 0755);
    ASSERT_EQ(symlink((dir + "/real").c_str(), (dir + "/link").c_str()), 0);
    char out[4096];
    char expected[4096];
    // The expected path comes from realpath, because the temporary folder may itself lie behind a
    // link.
    ASSERT_NE(realpath((dir + "/real").c_str(), expected), nullptr);
    // The returned length leaves out the NUL.
    EXPECT_EQ(Shim_GetFinalPathName((dir + "\\link").c_str(), out, sizeof(out)), std::string(expected).size());
    EXPECT_STREQ(out, expected);
    EXPECT_EQ(Shim_GetFinalPathName((dir + "/missing").c_str(), out, sizeof(out)), 0u);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    // The folder path has 22 characters, so four bytes can't hold it. The answer is then 0, not
    // the size that would be needed.
    char tiny[4];
    EXPECT_EQ(Shim_GetFinalPathName(dir.c_str(), tiny, sizeof(tiny)), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
}

}  // namespace
