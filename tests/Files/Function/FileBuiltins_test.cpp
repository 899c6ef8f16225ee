// The file built-ins: registration order, the two slot tables, binary and
// text reading and writing, file and folder actions, the search, the
// file-name rules and the shutdown close.
#include "Files/Function/Function_Files.h"
#include "Files/Function/Function_TestSupport.h"
#include "Files/IO/IO_LoadSave.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <random>
#include <string>

namespace fs = std::filesystem;

namespace {

struct Row {
    const char* name;
    int32_t argc;
};
// Expected rows in registration order. The test compares row i with the built-in at start + i, so
// a row added or moved in the module must be added or moved here at the same place.
const Row kFileGolden[] = {
    {"file_bin_open", 2}, {"file_bin_rewrite", 1}, {"file_bin_close", 1}, {"file_bin_position", 1},
    {"file_bin_size", 1}, {"file_bin_seek", 2}, {"file_bin_read_byte", 1}, {"file_bin_write_byte", 2},
    {"file_text_open_from_string", 1}, {"file_text_open_read", 1}, {"file_text_open_write", 1},
    {"file_text_open_append", 1}, {"file_text_close", 1}, {"file_text_read_string", 1},
    {"file_text_read_real", 1}, {"file_text_readln", 1}, {"file_text_eof", 1}, {"file_text_eoln", 1},
    {"file_text_write_string", 2}, {"file_text_write_real", 2}, {"file_text_writeln", 1},
    {"file_exists", 1}, {"file_delete", 1}, {"file_rename", 2}, {"file_copy", 2}, {"directory_exists", 1},
    {"directory_create", 1}, {"directory_destroy", 1}, {"file_find_first", 2}, {"file_find_next", 0},
    {"file_find_close", 0}, {"file_attributes", 2},
    {"filename_name", 1}, {"filename_path", 1}, {"filename_dir", 1}, {"filename_drive", 1}, {"filename_ext", 1},
    {"filename_change_ext", 2},
    {"parameter_count", 0}, {"parameter_string", 1}, {"environment_get_variable", 1},
    {"ini_open_from_string", 1}, {"ini_open", 1}, {"ini_close", 0}, {"ini_read_string", 3}, {"ini_read_real", 3},
    {"ini_write_string", 3}, {"ini_write_real", 3}, {"ini_key_exists", 2}, {"ini_section_exists", 1},
    {"ini_key_delete", 2}, {"ini_section_delete", 1},
    {"http_get", 1}, {"http_get_file", 2}, {"http_post_string", 2}, {"http_request", 4},
    {"http_get_connect_timeout", 0}, {"http_set_connect_timeout", 1}, {"http_get_request_crossorigin", 0},
    {"http_set_request_crossorigin", 1},
    {"json_encode", -1}, {"json_decode", 1}, {"json_stringify", -1}, {"json_parse", 1},
    {"zip_unzip", 2}, {"zip_unzip_async", 2}, {"zip_create", -1}, {"zip_add_file", 3}, {"zip_save", 2},
    {"load_csv", 1},
};
// Ties the table to the 70 used as the loop bound in the registration test. When the table grows,
// change both numbers together.
static_assert(std::size(kFileGolden) == 70);

// Creates missing parent folders and writes in binary mode, so line ends reach the disk exactly as
// given. A failed ASSERT_NE leaves only this helper; the calling test goes on.
void WriteFile(const fs::path& path, const std::string& bytes)
{
    fs::create_directories(path.parent_path());
    std::FILE* f = std::fopen(path.string().c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// Returns a marker for a file that cannot be opened, so a missing file and an empty one give
// different results in a comparison.
std::string ReadFile(const fs::path& path)
{
    std::FILE* f = std::fopen(path.string().c_str(), "rb");
    if (!f)
        return "<missing>";
    std::string s;
    char chunk[256];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
        s.append(chunk, n);
    std::fclose(f);
    return s;
}

class FileBuiltins : public BuiltinTest {
protected:
    void SetUp() override
    {
        BuiltinTest::SetUp();
        // Registers only when the module's first row cannot be found. Registering again for each
        // test in the process could add the rows twice and upset lookups by index.
        if (Index("file_bin_open") < 0)
            File_RegisterFunctions();
        // Several tests expect their first open to return 1, so both slot tables must start out
        // empty.
        File_ResetTables();
        ClearReports();
        // The random suffix gives each test its own folder, so files left by another run cannot
        // change a result.
        m_root = fs::temp_directory_path() / ("qf-files-" + std::to_string(std::random_device{}()));
        fs::create_directories(m_root / "save");
        fs::create_directories(m_root / "game");
        LoadSave_SetSaveDirectory((m_root / "save").string().c_str());
        LoadSave_SetBundleDirectory((m_root / "game").string().c_str());
    }
    void TearDown() override
    {
        // Drops slots the test left open before their folder is removed, so none of them outlives
        // the files it refers to.
        File_ResetTables();
        LoadSave_SetSaveDirectory(nullptr);
        LoadSave_SetBundleDirectory(nullptr);
        fs::remove_all(m_root);
        BuiltinTest::TearDown();
    }
    // Writes go to the save folder, while reads also find files in the game folder. Placing a file
    // with Save or Game therefore decides which rule a test exercises.
    fs::path Save(const char* name) const { return m_root / "save" / name; }
    fs::path Game(const char* name) const { return m_root / "game" / name; }
    static std::string CallText(const char* name, std::vector<RValue> args)
    {
        RValue r = Call(name, std::move(args));
        // The text is copied into a std::string first, because FreeValue releases the value that
        // holds it.
        std::string s = Value_StringText(&r);
        EXPECT_EQ(r.kind & KIND_MASK, static_cast<uint32_t>(VALUE_STRING)) << name;
        r.FreeValue();
        return s;
    }
    // A bool result: kind and value.
    static bool CallBool(const char* name, std::vector<RValue> args)
    {
        RValue r = Call(name, std::move(args));
        EXPECT_EQ(r.kind, static_cast<uint32_t>(VALUE_BOOL)) << name;
        // The truth value of a bool is kept in the real field, so it is compared with 0 there.
        return r.real != 0;
    }
    fs::path m_root;
};

TEST_F(FileBuiltins, RegistersTheModuleInOrderWithLoadCsvLast)
{
    const int32_t start = Index("file_bin_open");
    ASSERT_GE(start, 0);
    for (int32_t i = 0; i < 70; ++i) {
        const BuiltinFunction* f = Code_FunctionGetBuiltin(start + i);
        ASSERT_NE(f, nullptr) << i;
        EXPECT_STREQ(f->name, kFileGolden[i].name) << i;
        EXPECT_EQ(f->argc, kFileGolden[i].argc) << kFileGolden[i].name;
    }
    // The zip rows are the zip routines themselves.
    ClearReports();
    // Unzipping a missing archive gives 0 without a report, while zip_save rejects a first
    // argument that is not a zip object. The message names zip_save itself, which shows that the
    // row leads to that routine.
    EXPECT_EQ(CallReal("zip_unzip", {Str("x"), Str("y")}), 0);
    EXPECT_TRUE(Reports().empty());
    EXPECT_EQ(CallReal("zip_save", {Str("x"), Str("y")}), -1);
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_EQ(Reports()[0], "zip_save() - first argument should be zip file object");
}

TEST_F(FileBuiltins, ThirtyOneSlotsPerTableEachApart)
{
    WriteFile(Save("f.txt"), "x");
    // The binary table stays full while the text table is tried. Text opens still run from 1 to
    // 31, so the two tables do not share numbers.
    for (const char* open : {"file_bin_open", "file_text_open_read"}) {
        for (int i = 1; i <= 31; ++i)
            ASSERT_EQ(CallReal(open, {Str("f.txt"), RValue::Real(0)}), i) << open;
        EXPECT_TRUE(Reports().empty()) << open;
        // The 32nd open finds no free slot: it returns -1 and adds exactly one report.
        EXPECT_EQ(CallReal(open, {Str("f.txt"), RValue::Real(0)}), -1) << open;
        ASSERT_EQ(Reports().size(), 1u) << open;
        EXPECT_EQ(Reports()[0], "Cannot open another file (maximum exceeded).");
        ClearReports();
    }
    // Closing one slot frees exactly that number for the next open.
    EXPECT_EQ(CallReal("file_bin_close", {RValue::Real(7)}), 0);  // read-only: nothing saved
    // With the other 30 slots still taken, 7 is the only number this open can get.
    EXPECT_EQ(CallReal("file_bin_open", {Str("f.txt"), RValue::Real(0)}), 7);
    EXPECT_EQ(CallReal("file_text_close", {RValue::Real(30)}), 0);
    EXPECT_EQ(CallReal("file_text_close", {RValue::Real(30)}), 0);  // already closed: no message
    EXPECT_TRUE(Reports().empty());
    // Slot 32 lies outside the range 1 to 31, so closing it is reported, whereas the closed slot
    // 30, inside the range, was silent.
    Call("file_text_close", {RValue::Real(32)});
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_EQ(Reports()[0], "Trying to close text file that has not been opened.");
}

TEST_F(FileBuiltins, BinaryModesAndBytes)
{
    WriteFile(Save("b.bin"), std::string("\x01\x02\x03", 3));
    // Mode 1 starts empty; 300 keeps its low byte.
    double f = CallReal("file_bin_open", {Str("b.bin"), RValue::Real(1)});
    // 300 is 0x12C, so the byte stored is 0x2C, or 44.
    Call("file_bin_write_byte", {RValue::Real(f), RValue::Real(300)});
    EXPECT_EQ(CallReal("file_bin_size", {RValue::Real(f)}), 1);
    EXPECT_EQ(ReadFile(Save("b.bin")), std::string("\x01\x02\x03", 3)) << "nothing reaches the disk before close";
    // Close returns 1 when it has written the file out, and 0 when there was nothing to save, as
    // with the read-only slots of the test before.
    EXPECT_EQ(CallReal("file_bin_close", {RValue::Real(f)}), 1);
    EXPECT_EQ(ReadFile(Save("b.bin")), "\x2C");

    // Mode 2 reads and overwrites the old bytes.
    WriteFile(Save("b.bin"), std::string("\x01\x02\x03", 3));
    f = CallReal("file_bin_open", {Str("b.bin"), RValue::Real(2)});
    EXPECT_EQ(CallReal("file_bin_read_byte", {RValue::Real(f)}), 1);
    Call("file_bin_write_byte", {RValue::Real(f), RValue::Real(9)});
    // Reading and writing share one position. The read moved it from 0 to 1, and the write
    // replaced byte 1 and moved it to 2.
    EXPECT_EQ(CallReal("file_bin_position", {RValue::Real(f)}), 2);
    Call("file_bin_seek", {RValue::Real(f), RValue::Real(0)});
    EXPECT_EQ(CallReal("file_bin_read_byte", {RValue::Real(f)}), 1);
    EXPECT_EQ(CallReal("file_bin_read_byte", {RValue::Real(f)}), 9);
    EXPECT_EQ(CallReal("file_bin_read_byte", {RValue::Real(f)}), 3);
    EXPECT_TRUE(Reports().empty());
    // A read past the last byte returns 0, which is also a valid byte value. Only the report tells
    // the two apart.
    EXPECT_EQ(CallReal("file_bin_read_byte", {RValue::Real(f)}), 0);
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_EQ(Reports()[0], "Error reading byte.");
    ClearReports();
    EXPECT_EQ(CallReal("file_bin_close", {RValue::Real(f)}), 1);
    EXPECT_EQ(ReadFile(Save("b.bin")), std::string("\x01\x09\x03", 3));

    // Mode 5 opens but neither reads nor writes; the read is reported, the write is silent.
    f = CallReal("file_bin_open", {Str("b.bin"), RValue::Real(5)});
    ASSERT_GT(f, 0);
    EXPECT_EQ(CallReal("file_bin_read_byte", {RValue::Real(f)}), 0);
    Call("file_bin_write_byte", {RValue::Real(f), RValue::Real(7)});
    // Two calls were made but just one report is expected, the one from the read.
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_EQ(Reports()[0], "Error reading byte.");
    Call("file_bin_close", {RValue::Real(f)});
    EXPECT_EQ(ReadFile(Save("b.bin")), std::string("\x01\x09\x03", 3));

    // A missing file in mode 0 gives -1 and leaves the slot free.
    ClearReports();
    EXPECT_EQ(CallReal("file_bin_open", {Str("none.bin"), RValue::Real(0)}), -1);
    EXPECT_EQ(CallReal("file_bin_open", {Str("b.bin"), RValue::Real(0)}), 1);
    for (const char* name : {"file_bin_position", "file_bin_size", "file_bin_read_byte"}) {
        ClearReports();
        // Only slot 1 is in use here, so slot 2 is a valid number with no file behind it.
        Call(name, {RValue::Real(2)});
        ASSERT_EQ(Reports().size(), 1u) << name;
        EXPECT_EQ(Reports()[0], "File is not opened.") << name;
    }
    ClearReports();
    Call("file_bin_rewrite", {RValue::Real(3)});
    // Closing an unused binary slot is reported even within the range. The text version stays
    // silent for a slot in its range that has already been closed.
    Call("file_bin_close", {RValue::Real(3)});
    ASSERT_EQ(Reports().size(), 2u);
    EXPECT_EQ(Reports()[0], "Trying to rewrite unopened file.");
    EXPECT_EQ(Reports()[1], "Trying to close unopened file.");
}

TEST_F(FileBuiltins, TextWritingConvertsLineEnds)
{
    // The folder sub does not exist yet, so saving the file has to create it.
    const double f = CallReal("file_text_open_write", {Str("sub/t.txt")});
    ASSERT_EQ(f, 1);
    // A lone \n becomes \r\n, but an existing \r\n is kept. Converting each \n without looking at
    // the byte before it would give \r\r\n after the b.
    Call("file_text_write_string", {RValue::Real(f), Str("a\nb\r\nc")});
    Call("file_text_writeln", {RValue::Real(f)});
    Call("file_text_write_real", {RValue::Real(f), RValue::Real(3.5)});
    Call("file_text_write_real", {RValue::Real(f), RValue::Real(1234567)});
    EXPECT_EQ(CallReal("file_text_close", {RValue::Real(f)}), 1);
    // Reals are written with six significant digits and a space after each. 1234567 therefore
    // loses its last digit, and the space lets file_text_read_real split the numbers again.
    EXPECT_EQ(ReadFile(m_root / "save" / "sub" / "t.txt"), "a\r\nb\r\nc\r\n3.5 1.23457e+06 ");

    // Append continues at the end; a bundle-only file is copied first.
    WriteFile(Game("g.txt"), "old");
    const double g = CallReal("file_text_open_append", {Str("g.txt")});
    Call("file_text_write_string", {RValue::Real(g), Str("+new")});
    Call("file_text_close", {RValue::Real(g)});
    // The bundle's text is carried over into a save copy and the new text goes there, which leaves
    // the bundle file untouched.
    EXPECT_EQ(ReadFile(Save("g.txt")), "old+new");
    EXPECT_EQ(ReadFile(Game("g.txt")), "old");

    ClearReports();
    // The slot was closed just above, so its old number counts as not open, and writing and
    // reading each give their own message.
    Call("file_text_write_string", {RValue::Real(g), Str("x")});
    Call("file_text_readln", {RValue::Real(g)});
    ASSERT_EQ(Reports().size(), 2u);
    EXPECT_EQ(Reports()[0], "File not opened for writing.");
    EXPECT_EQ(Reports()[1], "File is not opened for reading.");
}

TEST_F(FileBuiltins, TextReadingSequence)
{
    const double f = CallReal("file_text_open_from_string", {Str("12 abc\r\nxyz")});
    ASSERT_EQ(f, 1);
    // The number ends at the space, which stays unread. That is why the next string starts with
    // it.
    EXPECT_EQ(CallReal("file_text_read_real", {RValue::Real(f)}), 12);
    EXPECT_EQ(CallText("file_text_read_string", {RValue::Real(f)}), " abc");
    EXPECT_EQ(CallText("file_text_read_string", {RValue::Real(f)}), "") << "stays on the line end";
    EXPECT_EQ(CallReal("file_text_eoln", {RValue::Real(f)}), 1);
    // Only readln moves past a line end, and it returns the end as part of its text. Without this
    // call, read_string would keep returning an empty string.
    EXPECT_EQ(CallText("file_text_readln", {RValue::Real(f)}), "\r\n");
    EXPECT_EQ(CallText("file_text_read_string", {RValue::Real(f)}), "xyz");
    EXPECT_EQ(CallReal("file_text_eof", {RValue::Real(f)}), 1);
    // At the end of the text, readln gives an empty string and read_real gives 0, both without a
    // report, so a script has to ask file_text_eof.
    EXPECT_EQ(CallText("file_text_readln", {RValue::Real(f)}), "");
    EXPECT_EQ(CallReal("file_text_read_real", {RValue::Real(f)}), 0);
    // A slot opened from a string has no file to save to, so close returns 0.
    EXPECT_EQ(CallReal("file_text_close", {RValue::Real(f)}), 0);
    EXPECT_TRUE(Reports().empty());

    // Numbers in the forms strtod takes; a byte that starts none is left in place.
    const double n = CallReal("file_text_open_from_string", {Str("-3.5e2 0x10\tinf,7")});
    EXPECT_EQ(CallReal("file_text_read_real", {RValue::Real(n)}), -350);
    // The space in front is skipped, and the 0x prefix makes this hexadecimal: 0x10 is 16.
    EXPECT_EQ(CallReal("file_text_read_real", {RValue::Real(n)}), 16);
    EXPECT_EQ(CallReal("file_text_read_real", {RValue::Real(n)}), HUGE_VAL);
    // The comma starts no number, so the result is 0 and the position does not move, as the
    // following readln shows by returning \",7\". Repeated calls would stay stuck on it.
    EXPECT_EQ(CallReal("file_text_read_real", {RValue::Real(n)}), 0);
    EXPECT_EQ(CallText("file_text_readln", {RValue::Real(n)}), ",7");

    // The byte-order mark is skipped by open_read only.
    WriteFile(Save("bom.txt"), "\xEF\xBB\xBFhi");
    const double r = CallReal("file_text_open_read", {Str("bom.txt")});
    EXPECT_EQ(CallText("file_text_readln", {RValue::Real(r)}), "hi");
    const double s = CallReal("file_text_open_from_string", {Str("\xEF\xBB\xBFhi")});
    EXPECT_EQ(CallText("file_text_readln", {RValue::Real(s)}), "\xEF\xBB\xBFhi");
    EXPECT_EQ(CallReal("file_text_open_read", {Str("missing.txt")}), -1);
    // A number passed instead of a string is refused with -1 and not converted to text.
    EXPECT_EQ(CallReal("file_text_open_from_string", {RValue::Real(5)}), -1);
    EXPECT_TRUE(Reports().empty()) << "both are console lines";
}

TEST_F(FileBuiltins, FileNameRules)
{
    struct Case {
        const char* builtin;
        const char* name;
        // Null and the empty string differ here. Null leaves the argument out, while an empty
        // string is passed on and removes the extension.
        const char* ext;  // second argument, or null
        const char* expected;
    };
    // The dot is looked for in the whole name, folders included. For dir.old/file the extension is
    // therefore .old/file, and changing it cuts the name down to dir.txt. A new extension without
    // a dot gets one, and both slash forms separate folders.
    const Case cases[] = {
        {"filename_change_ext", "dir.old/file", ".txt", "dir.txt"},
        {"filename_change_ext", "file", "txt", "file.txt"},
        {"filename_change_ext", "file", ".txt", "file.txt"},
        {"filename_change_ext", "a.b", "", "a"},
        {"filename_change_ext", "file", "", "file"},
        {"filename_ext", "dir.old/file", nullptr, ".old/file"},
        {"filename_ext", "file", nullptr, ""},
        {"filename_path", "a/b.txt", nullptr, "a/"},
        {"filename_path", "", nullptr, ""},
        {"filename_path", "nowhere.txt", nullptr, ""},
        {"filename_dir", "a/b.txt", nullptr, "a"},
        {"filename_dir", "a\\b\\c.txt", nullptr, "a\\b"},
        {"filename_name", "a\\b/c.txt", nullptr, "c.txt"},
        {"filename_name", "plain", nullptr, "plain"},
        {"filename_drive", "a/b", nullptr, ""},
    };
    for (const Case& c : cases) {
        std::vector<RValue> args{Str(c.name)};
        if (c.ext)
            args.push_back(Str(c.ext));
        EXPECT_EQ(CallText(c.builtin, std::move(args)), c.expected) << c.builtin << " " << c.name;
    }
    // A bare name that exists takes the folder of its full path.
    WriteFile(Save("here.txt"), "x");
    const std::string folder = (m_root / "save").string();
    // The added separator is a backslash even though the folder itself is written with the
    // platform's own separators. The name nowhere.txt in the table gives an empty path because no
    // such file exists.
    EXPECT_EQ(CallText("filename_path", {Str("here.txt")}), folder + "\\");
    EXPECT_EQ(CallText("filename_dir", {Str("here.txt")}), folder);
}

TEST_F(FileBuiltins, FilesFoldersAndSearch)
{
    WriteFile(Game("both.txt"), "game");
    WriteFile(Save("both.txt"), "save");
    WriteFile(Game("only.txt"), "bundle");
    fs::create_directories(m_root / "save" / "folder");

    EXPECT_EQ(CallReal("file_exists", {Str("only.txt")}), 1);
    EXPECT_EQ(CallReal("file_exists", {Str("folder")}), 0);
    EXPECT_EQ(CallReal("directory_exists", {Str("folder")}), 1);

    // Runs one whole search: the first name comes from file_find_first and the rest from
    // file_find_next until it returns an empty string, which is then removed. With no match the
    // loop does not run and the list ends up empty.
    auto list = [&](double mask) {
        std::vector<std::string> names{CallText("file_find_first", {Str("*"), RValue::Real(mask)})};
        while (!names.back().empty())
            names.push_back(CallText("file_find_next", {}));
        names.pop_back();
        Call("file_find_close", {});
        // The order of names in a folder is not fixed, so they are sorted before the comparison.
        std::sort(names.begin(), names.end());
        return names;
    };
    // both.txt lies in both folders but is listed once. Mask 0 leaves folders out.
    EXPECT_EQ(list(0), (std::vector<std::string>{"both.txt", "only.txt"}));
    // Mask 16 adds folders to the files; it does not limit the search to folders.
    EXPECT_EQ(list(16), (std::vector<std::string>{"both.txt", "folder", "only.txt"}));
    EXPECT_EQ(CallText("file_find_next", {}), "") << "not searching after close";
    EXPECT_EQ(CallReal("file_attributes", {Str("folder"), RValue::Real(16)}), 16);

    // Copy from the bundle into the save area; a bundle file is never deleted.
    EXPECT_EQ(CallReal("file_copy", {Str("only.txt"), Str("copies/c.txt")}), 0);
    EXPECT_EQ(ReadFile(m_root / "save" / "copies" / "c.txt"), "bundle");
    EXPECT_EQ(CallReal("file_copy", {Str("none.txt"), Str("x.txt")}), -1);
    EXPECT_FALSE(CallBool("file_delete", {Str("only.txt")}));
    EXPECT_TRUE(fs::exists(Game("only.txt")));
    // This name has a copy in the save folder, so there is something to delete, unlike only.txt,
    // which exists only in the bundle.
    EXPECT_TRUE(CallBool("file_delete", {Str("both.txt")}));
    EXPECT_FALSE(fs::exists(Save("both.txt")));

    // Rename stays in the save area and never replaces a file.
    WriteFile(Save("r1.txt"), "1");
    WriteFile(Save("r2.txt"), "2");
    EXPECT_FALSE(CallBool("file_rename", {Str("r1.txt"), Str("r2.txt")}));
    // Works only if the refused rename left r1.txt in place, so it also checks that a refusal
    // changes nothing.
    EXPECT_TRUE(CallBool("file_rename", {Str("r1.txt"), Str("r3.txt")}));
    EXPECT_EQ(ReadFile(Save("r3.txt")), "1");

    // Both levels are made in one call, though d1 did not exist before.
    EXPECT_TRUE(CallBool("directory_create", {Str("d1/d2")}));
    // d1 still contains d2, so removing it has to take the content along.
    Call("directory_destroy", {Str("d1")});
    EXPECT_FALSE(fs::exists(m_root / "save" / "d1"));
}

TEST_F(FileBuiltins, ShutdownWritesBinarySlotsOnly)
{
    // Mode 1 accepts a name that does not exist yet, where mode 0 returned -1.
    const double b = CallReal("file_bin_open", {Str("kept.bin"), RValue::Real(1)});
    Call("file_bin_write_byte", {RValue::Real(b), RValue::Real(65)});
    const double t = CallReal("file_text_open_write", {Str("lost.txt")});
    Call("file_text_write_string", {RValue::Real(t), Str("never")});
    File_CloseAll();
    EXPECT_EQ(ReadFile(Save("kept.bin")), "A");
    // Text is held in memory until file_text_close, so a slot still open at shutdown leaves no
    // file at all. The binary slot was written out, and its byte 65 is the letter A.
    EXPECT_FALSE(fs::exists(Save("lost.txt")));
}

TEST_F(FileBuiltins, ParametersAndEnvironment)
{
    EXPECT_EQ(CallReal("parameter_count", {}), Parameter_Count());
    EXPECT_EQ(CallText("parameter_string", {RValue::Real(-1)}), "");
    // Together with -1 this tests the indices just outside both ends: the count itself is already
    // one too far.
    EXPECT_EQ(CallText("parameter_string", {RValue::Real(Parameter_Count())}), "");
    // The function underneath returns null for a bad index, and the built-in turns that into an
    // empty string.
    EXPECT_EQ(Parameter_GetString(-1), nullptr);
    // The last argument replaces a value already set. The two bytes C3 A9 are one UTF-8 character
    // and must come back unchanged.
    setenv("QF_FILE_TEST_VAR", "v\xC3\xA9", 1);
    EXPECT_EQ(CallText("environment_get_variable", {Str("QF_FILE_TEST_VAR")}), "v\xC3\xA9");
    EXPECT_EQ(CallText("environment_get_variable", {Str("QF_FILE_TEST_UNSET_VAR")}), "");
}

}  // namespace
