// The ini built-ins: the current file, reads with defaults, write-back at
// close and at the flush command, and the errors without a current file.
#include "Files/Function/Function_TestSupport.h"
#include "Files/IO/IO_LoadSave.h"

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

namespace fs = std::filesystem;

namespace {

// Each test gets a fresh directory with two areas: "save", where written files go, and "game",
// which stands for the bundle. Both are registered with the load and save code, so the built-ins
// find files by plain name.
class IniBuiltins : public BuiltinTest {
protected:
    void SetUp() override
    {
        BuiltinTest::SetUp();
        if (Index("ini_open") < 0)
            Ini_RegisterFunctions();
        // Drops a current file left by an earlier test without writing it, so it cannot show up in
        // the new save area.
        Ini_CloseWithoutWriting();
        m_root = fs::temp_directory_path() / ("qf-ini-" + std::to_string(std::random_device{}()));
        fs::create_directories(m_root / "save");
        fs::create_directories(m_root / "game");
        LoadSave_SetSaveDirectory((m_root / "save").string().c_str());
        LoadSave_SetBundleDirectory((m_root / "game").string().c_str());
    }
    void TearDown() override
    {
        // Has to come before the directories are unset and removed: an ini file still open here is
        // thrown away, not written back.
        Ini_CloseWithoutWriting();
        LoadSave_SetSaveDirectory(nullptr);
        LoadSave_SetBundleDirectory(nullptr);
        fs::remove_all(m_root);
        BuiltinTest::TearDown();
    }
    // Gives the exact bytes of a saved file, at most 512 of them. Binary mode keeps "\r\n" visible
    // on each platform, and the marker text tells a file that does not exist from an empty one.
    std::string Saved(const char* name) const
    {
        std::FILE* f = std::fopen((m_root / "save" / name).string().c_str(), "rb");
        if (!f)
            return "<missing>";
        char buffer[512];
        const size_t n = std::fread(buffer, 1, sizeof buffer, f);
        std::fclose(f);
        return std::string(buffer, n);
    }
    // The area is "save" or "game", whose directories SetUp has made. Binary mode leaves a plain
    // "\n" as it is.
    void Put(const char* area, const char* name, const char* text) const
    {
        std::FILE* f = std::fopen((m_root / area / name).string().c_str(), "wb");
        std::fputs(text, f);
        std::fclose(f);
    }
    fs::path m_root;
};

TEST_F(IniBuiltins, WithoutACurrentFile)
{
    struct Case {
        const char* name;
        int argc;
        const char* report;
    };
    const Case cases[] = {
        {"ini_read_string", 3, "Trying to read from undefined INI file"},
        {"ini_read_real", 3, "Trying to read from undefined INI file"},
        {"ini_key_exists", 2, "Trying to read from undefined INI file"},
        {"ini_section_exists", 1, "Trying to read from undefined INI file"},
        {"ini_write_string", 3, "Trying to write to undefined INI file"},
        {"ini_write_real", 3, "Trying to write to undefined INI file"},
        {"ini_key_delete", 2, "Trying to change undefined INI file"},
        {"ini_section_delete", 1, "Trying to change undefined INI file"},
    };
    for (const Case& c : cases) {
        ClearReports();
        std::vector<RValue> args = {Str("s"), Str("k"), RValue::Real(7)};
        // Cuts the three shared arguments to the count the built-in takes: ini_section_exists
        // keeps "s", ini_key_exists keeps "s" and "k". The 7 serves as default for the reads and
        // as value for the writes.
        args.resize(static_cast<size_t>(c.argc));
        RValue r = Call(c.name, args);
        ASSERT_EQ(Reports().size(), 1u) << c.name;
        EXPECT_EQ(Reports()[0], c.report);
        // The report does not replace the result: the default of 7 still comes back.
        if (std::string(c.name) == "ini_read_real") {
            EXPECT_EQ(r.real, 7);
        }
    }
    RValue closed = Call("ini_close", {});
    EXPECT_STREQ(Value_StringText(&closed), "");
    closed.FreeValue();
}

TEST_F(IniBuiltins, ReadsWritesAndWriteBack)
{
    Put("game", "cfg.ini", "[a]\nx=bundle\n");
    Call("ini_open", {Str("cfg.ini")});  // only the bundle has it
    RValue v = Call("ini_read_string", {Str("a"), Str("x"), Str("d")});
    EXPECT_STREQ(Value_StringText(&v), "bundle");
    v.FreeValue();
    // A number given as default is returned as text, so 3 becomes "3".
    RValue d = Call("ini_read_string", {Str("a"), Str("missing"), RValue::Real(3)});
    EXPECT_STREQ(Value_StringText(&d), "3");
    d.FreeValue();
    Call("ini_write_real", {Str("a"), Str("r"), RValue::Real(0.1)});
    Call("ini_write_string", {Str("a"), Str("n"), Str("2.5e1xyz")});
    // The reader takes the longest numeric start, 2.5e1, which is 25, and ignores "xyz". The
    // stored text keeps its tail, as the closing text shows.
    EXPECT_EQ(Call("ini_read_real", {Str("a"), Str("n"), RValue::Real(0)}).real, 25);
    EXPECT_EQ(Call("ini_key_exists", {Str("a"), Str("r")}).real, 1);
    EXPECT_EQ(Call("ini_section_exists", {Str("b")}).real, 0);
    Call("ini_open", {Str("")});  // does nothing: the file stays open
    EXPECT_EQ(Call("ini_key_exists", {Str("a"), Str("r")}).real, 1);
    EXPECT_EQ(Saved("cfg.ini"), "<missing>");  // nothing before the write-back
    RValue text = Call("ini_close", {});
    // Writing normalises the file: the bundle's bare x=bundle gains quotes, lines end in "\r\n",
    // new keys follow in the order written, and the real 0.1 carries six decimals.
    const std::string expected = "[a]\r\nx=\"bundle\"\r\nr=\"0.100000\"\r\nn=\"2.5e1xyz\"\r\n";
    EXPECT_EQ(std::string(Value_StringText(&text)), expected);
    text.FreeValue();
    EXPECT_EQ(Saved("cfg.ini"), expected);  // written to the save area

    // The save area's copy is read first now.
    Call("ini_open", {Str("cfg.ini")});
    // Only the saved copy has the key r; the bundle's file still holds nothing but x.
    EXPECT_EQ(Call("ini_key_exists", {Str("a"), Str("r")}).real, 1);
    Ini_CloseWithoutWriting();
}

TEST_F(IniBuiltins, FlushCommand)
{
    Call("ini_open", {Str("f.ini")});
    Call("ini_write_string", {Str("s"), Str("k"), Str("v")});
    Call("ini_write_string", {Str("SYSTEM_COMMAND"), Str("INI_FILE_FLUSH"), Str("NOW")});
    // The file is on disk while still open, so the write came from the command and not from a
    // close.
    EXPECT_EQ(Saved("f.ini"), "[s]\r\nk=\"v\"\r\n");
    // The flush command is acted on and not stored as a section.
    EXPECT_EQ(Call("ini_section_exists", {Str("SYSTEM_COMMAND")}).real, 0);
    // Lower case does not flush but marks the file changed.
    std::remove((m_root / "save" / "f.ini").string().c_str());
    Call("ini_write_string", {Str("SYSTEM_COMMAND"), Str("INI_FILE_FLUSH"), Str("now")});
    EXPECT_EQ(Saved("f.ini"), "<missing>");
    // The flush has already saved these keys and the copy was deleted, so the file can only return
    // because the lower-case command marked it changed.
    Call("ini_close", {}).FreeValue();
    EXPECT_EQ(Saved("f.ini"), "[s]\r\nk=\"v\"\r\n");

    // A file made from a text is never written; its close gives the text.
    Call("ini_open_from_string", {Str("[t]\nk=1")});
    Call("ini_write_string", {Str("t"), Str("j"), Str("2")});
    RValue text = Call("ini_close", {});
    // The text gets the same quotes and line ends as a written file.
    EXPECT_STREQ(Value_StringText(&text), "[t]\r\nk=\"1\"\r\nj=\"2\"\r\n");
    text.FreeValue();
}

}  // namespace
