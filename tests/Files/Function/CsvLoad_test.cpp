// CSV files into grids: the line rule, the field rule, ragged lines, the
// byte-order mark and where the file is looked for.
#include "Files/Function/Function_Csv.h"
#include "Files/Code/Code_DataStructures.h"
#include "Files/Function/Function_TestSupport.h"
#include "Files/IO/IO_LoadSave.h"
#include "Platform/MemoryManager.h"
#include "FuzzSeed.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

namespace fs = std::filesystem;

namespace {

// With QF_SEED_DIR set, a seed for the save-data fuzz target: the reader's
// byte, then the bytes.
void Seed(char reader, const std::string& bytes) { FuzzSeed_Write("csv", reader, bytes); }

// Each test gets its own temporary directory with a save and a game folder, which SetUp installs
// as the save and bundle directories. Grids made by a test go into m_grids by index, and TearDown
// frees them, so test bodies never delete one.
class CsvLoad : public BuiltinTest {
protected:
    void SetUp() override
    {
        BuiltinTest::SetUp();
        // SetUp runs for every test, so the built-ins are registered only when the lookup finds
        // nothing.
        if (Index("load_csv") < 0)
            File_RegisterFunctions();
        ClearReports();
        // The random suffix keeps test runs that overlap from sharing files.
        m_root = fs::temp_directory_path() / ("qf-csv-" + std::to_string(std::random_device{}()));
        fs::create_directories(m_root / "save");
        fs::create_directories(m_root / "game");
        LoadSave_SetSaveDirectory((m_root / "save").string().c_str());
        LoadSave_SetBundleDirectory((m_root / "game").string().c_str());
    }
    void TearDown() override
    {
        for (int32_t i : m_grids)
            if (DsGridPool.Exists(i)) {
                // The grid is deleted through its slot first, because the pointer is gone once the
                // slot is forgotten.
                delete DsGridPool.slots[i];
                Code_ForgetDsSlot(DsGridPool, i);
            }
        LoadSave_SetSaveDirectory(nullptr);
        LoadSave_SetBundleDirectory(nullptr);
        fs::remove_all(m_root);
        BuiltinTest::TearDown();
    }
    void Write(const char* area, const char* name, const std::string& bytes)
    {
        // Binary mode matters: the cases hold exact CR and LF bytes that text mode could translate
        // on some platforms.
        std::FILE* f = std::fopen((m_root / area / name).string().c_str(), "wb");
        // A failed ASSERT leaves only this helper, so the calling test carries on.
        ASSERT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    // Each call overwrites the same t.csv. The grid returned stays owned by the pool until
    // TearDown, and a negative index from the loader becomes nullptr.
    CDS_Grid* Load(const std::string& bytes)
    {
        Write("save", "t.csv", bytes);
        const int32_t index = Csv_LoadToGrid("t.csv");
        if (index < 0)
            return nullptr;
        m_grids.push_back(index);
        return DsGridPool.Get(index);
    }
    // The grid as text: rows by "|", cells by ",", strings quoted by '', reals bare.
    static std::string Dump(CDS_Grid* g)
    {
        std::string s;
        for (int32_t y = 0; y < g->height; ++y) {
            if (y)
                s += '|';
            for (int32_t x = 0; x < g->width; ++x) {
                if (x)
                    s += ',';
                const RValue* c = g->Cell(x, y);
                if ((c->kind & KIND_MASK) == VALUE_STRING)
                    s += "'" + std::string(Value_StringText(c)) + "'";
                else
                    s += std::to_string(static_cast<int>(c->real));
            }
        }
        return s;
    }
    fs::path m_root;
    std::vector<int32_t> m_grids;
};

TEST_F(CsvLoad, LinesAndFields)
{
    struct Case {
        const char* what;
        std::string bytes;
        const char* grid;
    };
    // The first line sets the width: "a,b,c" gives three columns, so "1,2" is filled up with a 0
    // and the w of "x,y,z,w" is dropped. The byte-order mark is a separate literal because the a
    // and b after it would be read as more hex digits of the escape. The zero-byte case passes its
    // length, 9, since a plain literal would stop at the zero.
    const Case cases[] = {
        {"ragged lines", "a,b,c\n1,2\nx,y,z,w\n", "'a','b','c'|'1','2',0|'x','y','z'"},
        {"CRLF and a blank line", "a,b\r\n\r\nc,d\r\n", "'a','b'|'c','d'"},
        {"no final line end", "a\nb", "'a'|'b'"},
        {"a quote-only line is a row", "a\n\"\"\nb", "'a'|''|'b'"},
        {"doubled quotes", "\"say \"\"hi\"\"\",x", "'say \"hi\"','x'"},
        {"quoted comma", "\"a,b\",c", "'a,b','c'"},
        {"quoted line end", "\"l1\nl2\",x\ny,z", "'l1\nl2','x'|'y','z'"},
        {"quotes inside a field", "a\"b,c\"d,e", "'ab,cd','e'"},
        {"spaces stay", " a , b ", "' a ',' b '"},
        {"empty fields", ",,\n,", "'','',''|'','',0"},
        {"byte-order mark", "\xEF\xBB\xBF" "a,b", "'a','b'"},
        {"a zero byte ends the text", std::string("a,b\nc\0d\ne", 9), "'a','b'|'c',0"},
        {"unclosed quote runs to the end", "a\n\"b\nc", "'a'|'b\nc'"},
    };
    for (const Case& c : cases) {
        Seed('c', c.bytes);
        CDS_Grid* g = Load(c.bytes);
        ASSERT_NE(g, nullptr) << c.what;
        EXPECT_EQ(Dump(g), c.grid) << c.what;
    }
    CDS_Grid* g = Load("a,b,c\n1,2\nx,y,z,w\n");
    ASSERT_NE(g, nullptr);
    // Dump would print 0 for other kinds as well, so the filler cell is checked here to be a true
    // real.
    EXPECT_EQ(g->Cell(2, 1)->kind, static_cast<uint32_t>(VALUE_REAL));
    EXPECT_EQ(g->Cell(2, 1)->real, 0.0);
}

TEST_F(CsvLoad, NothingToLoadGivesMinusOne)
{
    for (const char* bytes : {"", "\r\n\n\r", "\xEF\xBB\xBF", "\xEF\xBB\xBF\n"})
        EXPECT_EQ(Load(bytes), nullptr) << "'" << bytes << "'";
    EXPECT_EQ(Csv_LoadToGrid("missing.csv"), -1);
    EXPECT_EQ(Csv_SplitLines(nullptr, 1, 0), nullptr);
    char text[] = "a";
    EXPECT_EQ(Csv_SplitLines(text, 0, 1), nullptr);
    // Three lines: a, then b with a quoted line end inside it, then c. The blank line is not
    // counted.
    EXPECT_EQ(Csv_CountLines("a\n\nb\"\n\"\nc", 9), 3);
    Csv_SetCell(nullptr, 0, 0, "x");  // nothing, no crash
}

TEST_F(CsvLoad, SaveAreaBeforeBundleAndTheBuiltin)
{
    // The same name holds different text in each area, so the cell shows which file was read.
    Write("game", "both.csv", "bundle");
    Write("save", "both.csv", "save");
    Write("game", "only.csv", "g1,g2");
    RValue r = Call("load_csv", {Str("both.csv")});
    ASSERT_EQ(r.kind, static_cast<uint32_t>(VALUE_REF));
    // A handle carries its container tag in the upper 32 bits and the index in the lower 32.
    EXPECT_EQ(static_cast<uint32_t>(r.v64 >> 32), DS_TAG_GRID);
    const int32_t index = static_cast<int32_t>(r.v64 & 0xFFFFFFFF);
    m_grids.push_back(index);
    EXPECT_EQ(Dump(DsGridPool.Get(index)), "'save'");
    const int32_t only = Csv_LoadToGrid("only.csv");
    m_grids.push_back(only);
    EXPECT_EQ(Dump(DsGridPool.Get(only)), "'g1','g2'");

    // A failed load still returns a reference, with index -1, so scripts must test the index and
    // not the kind.
    RValue bad = Call("load_csv", {RValue::Real(3)});
    EXPECT_EQ(bad.kind, static_cast<uint32_t>(VALUE_REF));
    EXPECT_EQ(static_cast<int32_t>(bad.v64 & 0xFFFFFFFF), -1);
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_EQ(Reports()[0], "load_csv - parameter should be a filename");
}

}  // namespace
