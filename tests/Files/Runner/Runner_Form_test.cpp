/*
 * Builds game data images in memory with DataWriter, loads them through the runner, and checks
 * what the load leaves behind: header fields, name tables, rooms, texture pages and the words
 * patched inside the kept image. The Loader fixture routes error reports, console text and exit
 * statuses into file-level variables, which a test reads after its load; a test that loads more
 * than once clears what it is about to check. LoaderFiles adds a temporary directory and goes
 * through RunnerLoadGame, so that options and debug data come from disk. The later tests assemble
 * bytecode, load it and inspect or run the resulting code objects.
 */
#include "BytecodeAssembler.h"
#include "DataWriter.h"
#include "Files/Base/Base_CallLog.h"
#include "Files/Base/Base_ChunkLog.h"
#include "Files/Base/Base_Console.h"
#include "Files/Base/Base_Error.h"
#include "Files/Base/Base_ImageRead.h"
#include "Files/Code/Code_CCode.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_Link.h"
#include "Files/Code/Code_Object.h"
#include "Files/Extension/Extension_Package.h"
#include "Files/Code/Code_ScriptTable.h"
#include "Files/Code/Code_Variable.h"
#include "Files/Code/VMBuffer.h"
#include "Files/Debug/Debug_LineTable.h"
#include "Files/IO/IO_LoadSave.h"
#include "Files/Object/Object_Main.h"
#include "Files/Option/Option_Header.h"
#include "Files/Option/Option_Main.h"
#include "Files/Room/Room_Chunk.h"
#include "Files/Room/Room_Definition.h"
#include "Files/Room/Room_Load.h"
#include "Files/Room/Room_Main.h"
#include "Files/Runner/Runner_Form.h"
#include "Files/Script/Script_Main.h"
#include "Files/Sprite/Sprite_Load.h"
#include "Files/Sprite/Sprite_TexturePage.h"
#include "Platform/Platform_RunMode.h"
#include "Platform/Platform_Thread.h"
#include "Platform/Platform_Timing.h"

#include <gtest/gtest.h>


#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// The hooks installed in SetUp are lambdas that capture nothing, so what they write to must have
// static storage and cannot be a fixture member.
std::vector<std::string> g_reports;
std::string g_output;       // "-output" console
std::string g_debugOutput;  // "-debugoutput" console
// Statuses passed to the exit hook, in order. An empty list means that the load did not try to end
// the game.
std::vector<int> g_exits;

// Word patterns of instructions that carry a reference: a call with its
// function operand (FUNC patches it; older files spell the call 0xDA), and a
// push with a 4-byte operand (VARI patches it).
constexpr uint32_t kCallWord = 0xD9020000;
constexpr uint32_t kOldCallWord = 0xDA020000;
constexpr uint32_t kPushWord = 0xC0020000;
// popz.i: what a push leaves is taken off again.
constexpr uint32_t kPopzWord = 0x9E020000;
// conv.i.v in the layout older than version 15.
constexpr uint32_t kOldConvIntToValue = 0x03520000;
// pushref: its operand may name a function.
constexpr uint32_t kPushRefWord = 0xFF02FFF5;

// One code entry over words in the layout of the format version.
std::vector<uint32_t> WriteCode(DataWriter& w, bool newLayout, const std::vector<uint32_t>& words)
{
    // The numbers after an entry's name are its block index, locals count, argument word and start
    // offset. Blocks are passed separately because several entries may share one. Both layouts
    // return the file offset of each block's first word, so code[0] + 4 is the second word.
    if (newLayout)
        return w.WriteCODE15({{"c", 0, 0, 0, 0}}, {words});
    return w.WriteCODE({{"c", words}});
}

// Reads a word from the image as it was built, before the load; ImageWord reads the loaded one.
// There is no bounds check, so at + 4 must not exceed the size. The memcpy allows offsets that are
// not aligned.
uint32_t Word(const std::vector<uint8_t>& image, size_t at)
{
    uint32_t v;
    std::memcpy(&v, image.data() + at, 4);
    return v;
}

// Gives each test empty captures, hooks in place and a small table of known functions, and puts
// the process-wide state back afterwards, since the runner's globals outlive a single test.
class Loader : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_reports.clear();
        g_output.clear();
        g_debugOutput.clear();
        g_exits.clear();
        // Comes before any load in the test body.
        Thread_SetMain();  // loads run on the main thread, as start-up marks it
        // The previous hook is kept so that TearDown can put it back; the same goes for the exit
        // hook below.
        m_hook = Error_SetHook([](const char* text) { g_reports.emplace_back(text); });
        // Text is appended rather than stored per call, so a test can search for a line even when
        // it was printed in several pieces. A nonzero file number selects the debug console.
        Console_SetSink([](unsigned char file, const char* text) { (file ? g_debugOutput : g_output) += text; });
        // Records the status and returns, so a load that ends the game comes back to the test,
        // which can then check both the false result and the status.
        m_exit = Runner_SetExitHook([](int status) { g_exits.push_back(status); });
        // The names below stand in for the built-ins: the header registers nothing.
        Runner_SetBuiltinRegistrar([] {});
        // No collector thread for these loads.
        m_gcEnabled = g_GCSettings.enabled;
        GC_SetEnabled(false);
        // The function table may still be filled from an earlier test, and adding the names again
        // would give duplicates, so they are added only when it is empty.
        if (Code_FunctionBuiltinCount() == 0) {
            // Index 0 is never bound to a compiled slot: keep it a filler.
            Function_Add("loader_test_filler", nullptr, 0, true);
            Function_Add("draw_thing", nullptr, 1, true);
            Function_Add("play_thing", nullptr, 2, true);
        }
        // The log is process-wide; a test that expects no chunk to have been read needs it empty
        // at the start.
        ChunkLog_Clear();
        Option_SetInAWindow(false);
    }
    void TearDown() override
    {
        // The game is released first, while the hooks are still installed, so anything the release
        // reports or prints still lands in the captures.
        Game_FreeData();
        Script_Free();
        // Only tests that bind compiled slots create a link record. Left in place, it would make
        // the next test's load try to bind this test's slots.
        if (g_pCompiledLink)
            CompiledLink_Free();
        Option_SetInAWindow(false);
        // A header of version 14 or later sets the frame clock, which would otherwise carry its
        // rate into the next test.
        g_MainFrameClock.SetFps(0.0);
        GC_SetEnabled(m_gcEnabled);
        Runner_SetExitHook(m_exit);
        Console_SetSink(nullptr);
        Error_SetHook(m_hook);
    }
    // Loads and keeps the image in g_GameDataImage for inspection.
    bool Load(const std::vector<uint8_t>& image) { return Runner_GameLoadFromMemory(image.data(), image.size(), true); }
    // Points into the loaded image. Many tests pass a temporary vector to Load and read here
    // afterwards, so g_GameDataImage has to hold its own copy of the bytes.
    const uint8_t* Image() const { return g_GameDataImage.data; }
    uint32_t ImageWord(size_t at) const
    {
        uint32_t v;
        std::memcpy(&v, Image() + at, 4);
        return v;
    }
    // Looks for a part of the text in each report, because one failing load may report several
    // times and the full text often carries offsets that the test does not want to compute.
    bool Reported(const std::string& part) const
    {
        for (const std::string& r : g_reports)
            if (r.find(part) != std::string::npos)
                return true;
        return false;
    }

    // State found by SetUp and restored by TearDown; the initial values here are overwritten
    // before a test body runs.
    ErrorHook m_hook = nullptr;
    RunnerExitHook m_exit = nullptr;
    bool m_gcEnabled = true;
};

TEST_F(Loader, AGameWithTheCommonChunksLoads)
{
    DataWriter w;
    DataWriter::Header header;
    header.version = 15;
    header.windowWidth = 800;
    header.windowHeight = 600;
    header.projectName = "Quill";
    // The order is deliberately not ascending, so a loader that sorted or renumbered the rooms
    // would be noticed.
    header.roomOrder = {3, 1};
    w.WriteGEN8(header);
    DataWriter::Options options;
    options.constants = {{"answer", "42"}};
    w.WriteOPTN(options);
    // Five words: call at offset 0, its operand at 4, push at 8, its operand at 12, and the popz
    // at 16 that takes the pushed value off again.
    const std::vector<uint32_t> code = w.WriteCODE15({{"gml_Script_a", 0, 0, 0, 0}}, {{kCallWord, 0, kPushWord, 0, kPopzWord}});
    // In version 15 a FUNC reference is the offset of the operand itself, here code[0] + 4.
    w.WriteFUNC({{"draw_thing", {code[0] + 4}}});
    // A VARI reference is the offset of the instruction, here code[0] + 8, and the word patched is
    // the one after it, at code[0] + 12. This is the difference from FUNC to keep in mind when
    // editing these lists.
    w.WriteVARI({{"score", -1, -1, {code[0] + 4 * 2}}}, 1, 1);
    w.WriteSCPT({{"qfl_Script_a", 0}});
    w.WriteIndexList("GLOB", {0});
    // Two equal entries are both kept, which the count of 2 further down confirms.
    w.WriteIndexList("QFEN", {0, 0});
    w.WriteStringList("FEAT", {"one", "two"});
    w.WriteEXTN({"ext"});
    DataWriter::ObjectEntry object;
    object.name = "obj_one";
    w.WriteOBJT({object}, 15);
    const std::vector<uint8_t> image = w.Finish();

    ASSERT_TRUE(Load(image)) << (g_reports.empty() ? "" : g_reports[0]);
    EXPECT_STREQ(Object_GetName(0), "obj_one");
    // The file holds a single object, yet index 1 has a name too: the load adds an object of its
    // own after those of the file.
    EXPECT_STREQ(Object_GetName(1), "__ZRInternalObject__1");
    EXPECT_TRUE(g_reports.empty());
    EXPECT_EQ(g_GameHeader.windowWidth, 800u);
    EXPECT_EQ(g_GameHeader.windowHeight, 600u);
    EXPECT_STREQ(g_GameHeader.projectName, "Quill");
    // The config name and the game id are not set above, so these are the writer's default values
    // read back.
    EXPECT_STREQ(g_GameHeader.configName, "Default");
    EXPECT_EQ(g_GameHeader.gameId[0], 1234u);
    EXPECT_TRUE(g_FormatVersion15);
    ASSERT_EQ(Runner_GameRoomOrderCount(), 2);
    EXPECT_EQ(Runner_GameRoomOrder()[0], 3);
    EXPECT_EQ(g_OptionConstantCount, 1);
    EXPECT_EQ(Script_Count(), 1);
    EXPECT_EQ(Option_GameEndScriptCount(), 2);
    ASSERT_EQ(Runner_GameFeatureCount(), 2);
    EXPECT_STREQ(Runner_GameGetFeature(1), "two");
    EXPECT_EQ(Extension_FindPackage("ext"), 0);
    // The references were patched: the call's argument takes the index, the
    // push's operand the variable id.
    int32_t draw = -1;
    Function_Find("draw_thing", &draw);
    EXPECT_EQ(ImageWord(code[0] + 4), static_cast<uint32_t>(draw));
    // Only the low 27 bits of the operand take the id; the top five belong to the instruction and
    // are masked out of the comparison.
    EXPECT_EQ(ImageWord(code[0] + 12) & 0x07FFFFFF, static_cast<uint32_t>(Variable_FindId("score")) & 0x07FFFFFF);
    EXPECT_NE(g_output.find("Get Header Information\n"), std::string::npos);
    EXPECT_NE(g_output.find("Process Chunk: GEN8   "), std::string::npos);
    EXPECT_STREQ(Runner_GameGetString(0), "game");
}

TEST_F(Loader, HeaderLayoutsFollowTheFormatVersion)
{
    // What a header of one version is expected to hold. roomOrderAt is the offset, within the GEN8
    // body, of the room order's count; the flags say which optional fields that version carries.
    struct Case {
        uint8_t version;
        uint32_t roomOrderAt;
        bool hasWindow, hasDisplayName, hasFeatures, setsClock;
    };
    // The count moves back as versions add fields: 0x64 in version 8, 0x68 once the display name
    // is there in 10, 0x80 from 14 on. Version 16 shares the offset of 14, so the change at 15
    // lies outside this part of the header.
    const Case cases[] = {
        {7, 0x2C, false, false, false, false}, {8, 0x64, true, false, false, false},
        {10, 0x68, true, true, false, false},  {11, 0x70, true, true, false, false},
        {12, 0x78, true, true, true, false},   {13, 0x7C, true, true, true, false},
        {14, 0x80, true, true, true, true},    {16, 0x80, true, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.version));
        // Without the reset, version 16 would pass on the rate of 45 left by version 14, and a
        // load that wrongly set nothing would go unnoticed.
        g_MainFrameClock.SetFps(0.0);
        DataWriter w;
        DataWriter::Header header;
        header.version = c.version;
        header.configName = "Release";
        header.featureFlags = 0x4;
        header.roomOrder = {7, 8, 9};
        header.gameSpeed = 45.0f;
        w.WriteGEN8(header);
        ASSERT_TRUE(Load(w.Finish()));
        // The count sits where the version puts it (the writer shares the
        // loader's table, so the place is checked against the bytes).
        uint32_t count;
        // Reads the count straight from the body at the tabled offset, independent of how the
        // loader found it.
        std::memcpy(&count, g_GameHeader.body + c.roomOrderAt, 4);
        EXPECT_EQ(count, 3u);
        ASSERT_EQ(Runner_GameRoomOrderCount(), 3);
        EXPECT_EQ(Runner_GameRoomOrder()[0], 7);
        EXPECT_EQ(Runner_GameRoomOrder()[2], 9);
        EXPECT_STREQ(g_GameHeader.configName, "Release");
        EXPECT_EQ(g_GameHeader.windowWidth, c.hasWindow ? 640u : 0u);
        EXPECT_EQ(g_GameHeader.displayName != nullptr, c.hasDisplayName);
        // A header too old to have feature flags reads as all bits set, so a test of a single flag
        // comes out true for such games.
        EXPECT_EQ(g_GameHeader.featureFlags, c.hasFeatures ? 0x4ull : ~0ull);
        // The exact comparison is sound because 45 has an exact form both as the float in the
        // header and as the double in the clock.
        EXPECT_EQ(g_MainFrameClock.rate, c.setsClock ? 45.0 : 0.0);
        EXPECT_EQ(g_FormatVersion15, c.version >= 15);
    }
}

TEST_F(Loader, InAWindowClearsFullScreenInBothPasses)
{
    DataWriter w;
    DataWriter::Header header;
    // Bit 0 is the full-screen flag and 0x2000 an unrelated bit that must survive, so 0x2001
    // becomes 0x2000 while the in-a-window option is on.
    header.optionFlags = 0x2001;
    w.WriteGEN8(header);
    std::vector<uint8_t> image = w.Finish();
    Option_SetInAWindow(true);
    ASSERT_TRUE(Game_ScanHeader(image.data(), image.size()));
    EXPECT_EQ(g_GameHeader.optionFlags, 0x2000u);
    // Wipes the result of the scan, so the value checked next has to come from Game_ProcessChunks
    // and not from the pass before it.
    Option_SetHeaderOptionFlags(0);
    ASSERT_TRUE(Game_ProcessChunks(image.data(), image.size()));
    EXPECT_EQ(g_GameHeader.optionFlags, 0x2000u);
    // With the option off, the same bytes give 0x2001 again. The bit is therefore cleared in the
    // header fields and not in the image.
    Option_SetInAWindow(false);
    ASSERT_TRUE(Game_ScanHeader(image.data(), image.size()));
    EXPECT_EQ(g_GameHeader.optionFlags, 0x2001u);
}

TEST_F(Loader, AFileOfTheWrongSizeIsNotRead)
{
    DataWriter w;
    w.WriteGEN8({});
    w.WriteIndexList("SOND", {1});
    std::vector<uint8_t> image = w.Finish();
    // The word at offset 4 is the container's length, which leaves out the 8 bytes of the
    // container's own tag and length.
    const uint32_t szFORM = Word(image, 4);
    // One extra byte is enough: the file size no longer agrees with the container's length.
    DataWriter::AppendBytes(image, 1);
    EXPECT_FALSE(Load(image));
    ASSERT_EQ(g_reports.size(), 1u);
    EXPECT_EQ(g_reports[0], "Error attempting to load wad file with unexpected size " + std::to_string(image.size()) +
                                " szFORM " + std::to_string(szFORM) + "\n");
    // The size is checked before any chunk is looked at, so neither the chunk log nor the console
    // mentions one.
    EXPECT_EQ(ChunkLog_Count(), 0u);
    EXPECT_EQ(g_output.find("Process Chunk"), std::string::npos);
}

// The header asks the installed master to register the built-ins; without
// one the load fails rather than leave every built-in name unknown.
TEST_F(Loader, AHeaderWithoutARegistrarFailsTheLoad)
{
    int registrations = 0;
    // The registrar captures nothing and so cannot reach the local counter directly; a static
    // pointer can be named inside it without a capture. It points at a local, so the lambda must
    // be replaced before the test returns.
    static int* s_count = nullptr;
    s_count = &registrations;
    Runner_SetBuiltinRegistrar([] { ++*s_count; });
    DataWriter w;
    w.WriteGEN8({});
    const std::vector<uint8_t> image = w.Finish();
    EXPECT_TRUE(Load(image));
    Game_FreeData();
    // Once per load, although the header is read both in the scan and in the pass over the chunks.
    EXPECT_EQ(registrations, 1);

    g_reports.clear();
    Runner_SetBuiltinRegistrar(nullptr);
    EXPECT_FALSE(Load(image));
    ASSERT_EQ(g_reports.size(), 1u);
    EXPECT_EQ(g_reports[0], "Error on load\nno registrar of the built-in functions is installed\n");
    // Leaves an empty registrar instead of none, as SetUp does.
    Runner_SetBuiltinRegistrar([] {});
}

TEST_F(Loader, AnUnknownTagFailsTheLoadButLaterChunksAreRead)
{
    DataWriter w;
    w.WriteGEN8({});
    // The unknown chunk stands between two known ones, so the test can tell a load that goes on
    // and then fails from one that stops at the bad tag.
    w.WriteIndexList("ZZZZ", {1});
    w.WriteEXTN({"ext"});
    EXPECT_FALSE(Load(w.Finish()));
    // The tag is printed as text and as a signed number: 0x5A5A5A5A is 1515870810. Its four bytes
    // are equal, so byte order does not matter here.
    EXPECT_NE(g_debugOutput.find("unknown Chunk ZZZZ:" + std::to_string(static_cast<int32_t>(0x5A5A5A5A)) + "\n"),
              std::string::npos);
    // EXTN comes after the unknown tag, and its package is registered even though the load as a
    // whole returned false.
    EXPECT_EQ(Extension_FindPackage("ext"), 0);
}

TEST_F(Loader, ZeroLengthChunksAreSkippedInBothPasses)
{
    DataWriter w;
    w.WriteGEN8({});
    // The list mixes an unknown tag, a second GEN8 and chunks whose readers would expect at least
    // a count. With length 0, none of them may reach a reader or the unknown-tag message.
    for (const char* tag : {"ZZZZ", "VARI", "GEN8", "SEQN", "FUNC", "LANG"}) {
        w.BeginChunk(tag);
        w.EndChunk();
    }
    ASSERT_TRUE(Load(w.Finish()));
    EXPECT_TRUE(g_reports.empty());
    EXPECT_EQ(g_debugOutput.find("unknown Chunk"), std::string::npos);
    // Skipped chunks are not logged either, so a lookup cannot find an entry with an empty body.
    EXPECT_EQ(ChunkLog_Find("SEQN"), nullptr);
    EXPECT_EQ(g_output.find("VARI_Load()"), std::string::npos);
    EXPECT_EQ(g_GameHeader.windowWidth, 640u);  // the empty GEN8 left the first one's fields
}

TEST_F(Loader, FunctionReferencesArePatched)
{
    for (bool newLayout : {true, false}) {
        SCOPED_TRACE(newLayout);
        DataWriter w;
        DataWriter::Header header;
        header.version = newLayout ? 15 : 14;
        w.WriteGEN8(header);
        // The second reference is a pushref's operand, marked by the 0xFFF5 half word before it.
        const uint32_t call = newLayout ? kCallWord : kOldCallWord;
        const std::vector<uint32_t> code = WriteCode(w, newLayout, {call, 0, kPushRefWord, 0, call, 0});
        // The newer layout refers to the operand, offsets 4 and 12; the older one refers to the
        // instruction, offsets 0 and 8. Adding 4 to the older references below gives the same two
        // patched words.
        const uint32_t first = newLayout ? code[0] + 4 : code[0];
        const uint32_t second = newLayout ? code[0] + 12 : code[0] + 8;
        w.WriteFUNC({{"play_thing", {first, second}}}, newLayout);
        ASSERT_TRUE(Load(w.Finish())) << (g_reports.empty() ? "" : g_reports[0]);
        int32_t play = -1;
        Function_Find("play_thing", &play);
        const uint32_t patchedFirst = newLayout ? first : first + 4;
        const uint32_t patchedSecond = newLayout ? second : second + 4;
        EXPECT_EQ(ImageWord(patchedFirst), static_cast<uint32_t>(play));
        // In the newer layout a pushref operand also carries a type mark above the index: with
        // play_thing at index 2 the word becomes 0x05000002. The older layout gets the plain
        // index.
        EXPECT_EQ(ImageWord(patchedSecond), newLayout ? (static_cast<uint32_t>(play) | 0x5000000u) : uint32_t(play));
    }
}

TEST_F(Loader, AnUnknownFunctionEndsTheGame)
{
    DataWriter w;
    w.WriteGEN8({});
    // The record has no references, so nothing would need patching; the name is still looked up,
    // and failing to find it ends the game with status 1.
    w.WriteFUNC({{"no_such_function", {}}});
    EXPECT_FALSE(Load(w.Finish()));
    ASSERT_FALSE(g_reports.empty());
    EXPECT_EQ(g_reports[0], "Error on load\nUnable to find function no_such_function\n");
    EXPECT_EQ(g_exits, std::vector<int>{1});
}

TEST_F(Loader, VariableReferencesKeepTheirTopBits)
{
    for (bool newLayout : {true, false}) {
        SCOPED_TRACE(newLayout);
        DataWriter w;
        DataWriter::Header header;
        header.version = newLayout ? 15 : 14;
        w.WriteGEN8(header);
        // References in reverse order: the chain walks backwards.
        // Older files have no popz (0x9E is their exit): the top becomes a value instead.
        const std::vector<uint32_t> tail = newLayout ? std::vector<uint32_t>{kPopzWord, kPopzWord} : std::vector<uint32_t>{kOldConvIntToValue};
        // The operands start with different top bits, five set in one and one set in the other, to
        // show that patching keeps them. With an id of 0x186A3 the first operand would become
        // 0xF80186A3 and the second 0x400186A3.
        std::vector<uint32_t> words = {kPushWord, 0xF8000000u, kPushWord, 0x40000000u};
        words.insert(words.end(), tail.begin(), tail.end());
        const std::vector<uint32_t> code = WriteCode(w, newLayout, words);
        // Bodies under 32 bytes are only a reset: the older layout needs three records.
        w.WriteVARI({{"lives", 0, 3, {code[0] + 8, code[0]}}, {"a", 0, 0, {}}, {"b", 0, 0, {}}}, 4, 0, newLayout);
        const std::vector<uint8_t> image = w.Finish();
        ASSERT_TRUE(Load(image)) << (g_reports.empty() ? "" : g_reports[0]);
        // The older layout takes its ids from the global-name table. The lookup there adds a
        // missing name, so a valid id proves little by itself; the comparison with the patched
        // words below is the real check.
        const int32_t id = newLayout ? Variable_FindId("lives") : Variable_Global_FindOrAdd("lives");
        ASSERT_GE(id, 0);
        // Each reference names a push, at 0 and 8, and the patched word follows it, at 4 and 12.
        for (uint32_t at : {code[0] + 4, code[0] + 12})
            EXPECT_EQ(ImageWord(at), (Word(image, at) & 0xF8000000u) | (static_cast<uint32_t>(id) & 0x07FFFFFF));
        if (newLayout) {
            EXPECT_EQ(Runner_GameVariInstanceCount(), 3);  // cut to the records the body holds
        }
    }
}

// Chains are walked side by side: more of them than the walker has lanes,
// some without references, all end up patched.
TEST_F(Loader, ManyChainsAreAllPatched)
{
    DataWriter w;
    w.WriteGEN8({});
    // Room for 40 variables with two pushes each: variable n owns the 16 bytes from 16 * n, with
    // its pushes at +0 and +8 and their operands at +4 and +12.
    std::vector<uint32_t> words(4 * 40, 0);
    for (size_t i = 0; i < words.size(); i += 2)
        words[i] = kPushWord;
    // One popz for each of the 80 pushes, so the block leaves nothing on the stack and passes the
    // check made after the load.
    words.insert(words.end(), words.size() / 2, kPopzWord);
    const std::vector<uint32_t> code = WriteCode(w, true, words);
    std::vector<DataWriter::VariableRecord> variables;
    for (uint32_t n = 0; n < 40; ++n) {
        DataWriter::VariableRecord v{"many_" + std::to_string(n), -1, -1, {}};
        // Variables 3, 10, 17, 24, 31 and 38 get no reference, which scatters empty chains among
        // the full ones. Their pushes keep operand 0 and are left out of the final comparison.
        if (n % 7 != 3)
            v.references = {code[0] + 16 * n, code[0] + 16 * n + 8};
        variables.push_back(v);
    }
    w.WriteVARI(variables, 0, 0);
    std::vector<DataWriter::FunctionRecord> functions;
    for (uint32_t n = 0; n < 40; ++n)
        functions.push_back({n % 2 ? "draw_thing" : "play_thing", {}});
    w.WriteFUNC(functions);
    const std::vector<uint8_t> image = w.Finish();
    ASSERT_TRUE(Load(image)) << (g_reports.empty() ? "" : g_reports[0]);
    for (uint32_t n = 0; n < 40; ++n) {
        if (n % 7 == 3)
            continue;
        const auto id = static_cast<uint32_t>(Variable_FindId(("many_" + std::to_string(n)).c_str()));
        EXPECT_EQ(ImageWord(code[0] + 16 * n + 4) & 0x07FFFFFF, id & 0x07FFFFFF) << n;
        EXPECT_EQ(ImageWord(code[0] + 16 * n + 12) & 0x07FFFFFF, id & 0x07FFFFFF) << n;
    }
}

TEST_F(Loader, CompiledBuiltinSlotsMustResolve)
{
    NameSlot known{"draw_thing", 0};
    NameSlot unknown{"not_a_builtin", 0};
    // Both slot lists end with a null pointer and carry no count. The test later shortens the list
    // by overwriting its second element.
    NameSlot* slots[] = {&known, &unknown, nullptr};
    NameSlot* variables[] = {nullptr};
    // The load picks up the record by itself, so it has to be filled in before Load is called.
    CompiledLinkRecord* link = CompiledLink_Create();
    link->functionSlots = slots;
    link->variableSlots = variables;
    DataWriter w;
    w.WriteGEN8({});
    EXPECT_FALSE(Load(w.Finish()));
    EXPECT_TRUE(Reported("Error on load\nUnable to find function not_a_builtin\n"));
    EXPECT_EQ(g_exits, std::vector<int>{1});
    // The slot of an unknown name must not be left holding the not-found value, which compiled
    // code would then use as an index.
    EXPECT_NE(unknown.id, -1);
    int32_t draw = -1;
    Function_Find("draw_thing", &draw);
    // The known slot is bound although a later one in the list fails.
    EXPECT_EQ(known.id, draw);

    // With every name known the binding logs its timing line.
    slots[1] = nullptr;
    // The first load left its status 1 here, which would hide whether the second one tries to
    // exit.
    g_exits.clear();
    DataWriter again;
    again.WriteGEN8({});
    EXPECT_TRUE(Load(again.Finish()));
    EXPECT_TRUE(g_exits.empty());
    EXPECT_NE(g_output.find("patched funcs"), std::string::npos);
}

TEST_F(Loader, TheHeaderSetsTheIdCountersAndTheRoomOrder)
{
    DataWriter w;
    DataWriter::Header header;
    header.firstInstanceId = 100123;
    header.secondIdCounter = 10000456;
    // No ROOM chunk is written, so the order checked below comes from GEN8 alone, without the
    // rooms it names.
    header.roomOrder = {4, 2};
    w.WriteGEN8(header);
    ASSERT_TRUE(Load(w.Finish()));
    EXPECT_EQ(Room_InstanceIdCounter(), 100123u);
    EXPECT_EQ(Room_SecondIdCounter(), 10000456u);
    EXPECT_EQ(RoomOrder_First(), 4);
    EXPECT_EQ(RoomOrder_Next(4), 2);
}

TEST_F(Loader, RoomsAndTheirOrderComeFromGen8AndRoom)
{
    // Three versions whose room order sits at different offsets in the header, 0x64, 0x78 and
    // 0x80, so the order and the counters are read correctly in each layout.
    for (uint8_t version : {8, 12, 14}) {
        SCOPED_TRACE(static_cast<int>(version));
        DataWriter w;
        DataWriter::Header header;
        header.version = version;
        header.firstInstanceId = 1000;
        header.secondIdCounter = 2000;
        header.roomOrder = {4, 2, 7};
        w.WriteGEN8(header);
        std::vector<DataWriter::RoomEntry> rooms(8);
        for (size_t i = 0; i < rooms.size(); ++i)
            rooms[i].name = "rm_" + std::to_string(i);
        // A missing entry keeps its index: room 3 does not exist, while room 7 is still rm_7 and
        // is not moved down to 6.
        rooms[3].missing = true;
        w.WriteROOM(rooms);
        ASSERT_TRUE(Load(w.Finish())) << (g_reports.empty() ? "" : g_reports[0]);
        EXPECT_EQ(Room_InstanceIdCounter(), 1000u);
        EXPECT_EQ(Room_SecondIdCounter(), 2000u);
        // With the order 4, 2, 7 the neighbours follow the list and not the indices: after 4 comes
        // 2, after 2 comes 7, and nothing comes before 4.
        EXPECT_EQ(RoomOrder_Next(4), 2);
        EXPECT_EQ(RoomOrder_Next(2), 7);
        EXPECT_EQ(RoomOrder_Previous(7), 2);
        EXPECT_EQ(RoomOrder_Previous(4), -1);
        EXPECT_EQ(RoomOrder_First(), 4);
        EXPECT_EQ(RoomOrder_Last(), 7);
        EXPECT_FALSE(Room_Exists(3));
        EXPECT_STREQ(Room_GetName(3), "<undefined>");
        EXPECT_STREQ(Room_GetName(7), "rm_7");
        // A room made at run time is in no order.
        const int32_t added = Room_Add();
        // New rooms go after the last index, 8 here; the gap left at 3 is not reused.
        EXPECT_EQ(added, 8);
        EXPECT_EQ(RoomOrder_Next(added), -1);
        EXPECT_EQ(RoomOrder_Previous(added), -1);
    }
    // Loading an empty order replaces the previous one, and both ends then answer -1.
    RoomOrder_Load(nullptr, 0);
    EXPECT_EQ(RoomOrder_First(), -1);
    EXPECT_EQ(RoomOrder_Last(), -1);
}

TEST_F(Loader, CompiledInstanceSlotsNameTheirIds)
{
    // An id below VARIABLE_ID_BASE marks the slot as a global, and the load replaces it. The two
    // slots at or above the base are instance variables, whose ids are already fixed, so the load
    // only attaches their names.
    NameSlot global{"loader_global", 3};
    NameSlot first{"loader_slot_a", VARIABLE_ID_BASE + 2};
    NameSlot second{"loader_slot_b", VARIABLE_ID_BASE + 5};
    NameSlot* variables[] = {&global, &first, &second, nullptr};
    NameSlot* functions[] = {nullptr};
    CompiledLinkRecord* link = CompiledLink_Create();
    link->variableSlots = variables;
    link->functionSlots = functions;
    // Smaller than needed on purpose: the slot at base + 5 lies beyond four variables.
    link->instanceVariableCount = 4;
    DataWriter w;
    w.WriteGEN8({});
    ASSERT_TRUE(Load(w.Finish()));
    EXPECT_STREQ(Variable_GetName(VARIABLE_ID_BASE + 2), "loader_slot_a");
    EXPECT_STREQ(Variable_GetName(VARIABLE_ID_BASE + 5), "loader_slot_b");
    EXPECT_EQ(Variable_FindId("loader_slot_b"), VARIABLE_ID_BASE + 5);
    // The id base + 5 needs places 0 to 5, so at least six names must fit although the record
    // announced four variables.
    EXPECT_GE(Code_VariableInstanceNameCount(), 6);
    EXPECT_GE(Code_VariableGlobalNameCount(), 6);
    // A global slot takes the id of its name in the global-name table.
    EXPECT_GE(global.id, VARIABLE_ID_BASE);
    EXPECT_EQ(global.id, Variable_Global_FindOrAdd("loader_global"));
}

TEST_F(Loader, TexturePagesAreRemapped)
{
    DataWriter w;
    w.WriteGEN8({});
    // Page numbers as the file counts them: two valid ones in swapped order and two that no page
    // has, 5 and -1.
    const std::vector<uint32_t> entries = w.WriteTPAG({1, 0, 5, -1});
    w.WriteTXTR({{0, 0, 16, 8, 77, {1, 2, 3}}, {1, 9, 32, 32, 0, {}}});
    ASSERT_TRUE(Load(w.Finish())) << (g_reports.empty() ? "" : g_reports[0]);
    ASSERT_EQ(Runner_GameTexturePageCount(), 2);
    const int32_t* ids = Runner_GameTexturePageIds();
    // The page number is the 16-bit field at 0x14 of an entry. It is read from the loaded image,
    // where the remapping is written.
    auto page = [&](size_t entry) {
        int16_t p;
        std::memcpy(&p, Image() + entries[entry] + 0x14, 2);
        return p;
    };
    // Entry 0 named file page 1, so it now holds the runtime id of the second page; entry 1 named
    // page 0 and holds the id of the first.
    EXPECT_EQ(page(0), static_cast<int16_t>(ids[1]));
    EXPECT_EQ(page(1), static_cast<int16_t>(ids[0]));
    EXPECT_EQ(page(2), 5);  // out of range: left alone
    EXPECT_EQ(page(3), -1);
    size_t whats = 0;
    for (size_t at = g_debugOutput.find("what!!!!\n"); at != std::string::npos; at = g_debugOutput.find("what!!!!\n", at + 1))
        ++whats;
    // One message for each page number out of range, the 5 and the -1.
    EXPECT_EQ(whats, 2u);
    const TexturePage* first = Texture_GetPageIfInUse(ids[0]);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->fileIndex, 0);
    EXPECT_EQ(first->groupFileIndex, 77);
    EXPECT_EQ(first->dataSize, 3u);
    EXPECT_EQ(first->texture, nullptr);  // three bytes are no image
    const TexturePage* second = Texture_GetPageIfInUse(ids[1]);
    EXPECT_EQ(second->data, nullptr);
    EXPECT_EQ(second->fileIndex, 1);
    EXPECT_EQ(second->width, 32);
    EXPECT_EQ(second->mipLevels, 9);
    // The entries are texture values scripts may pass; nothing else is.
    EXPECT_TRUE(Texture_IsKnownEntry(Image() + entries[0]));
    // An address is recognised only if it is the exact start of an entry, so two bytes into the
    // first one does not count.
    EXPECT_FALSE(Texture_IsKnownEntry(Image() + entries[0] + 2));
}

// A file without rooms still marks its image as the game file, so textures
// made from its pages never free bytes inside it (the sanitizer build sees a
// bad free at the fixture's release otherwise).
TEST_F(Loader, PageBytesAreKnownAsTheGameFileWithoutRooms)
{
    std::vector<uint8_t> raw = {'R', 'A', 'W', ' ', 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 255, 255, 255, 255};
    DataWriter w;
    w.WriteGEN8({});
    w.WriteTXTR({{0, 0, 1, 1, 0, raw}});
    ASSERT_TRUE(Load(w.Finish()));
    const TexturePage* page = Texture_GetPageIfInUse(Runner_GameTexturePageIds()[0]);
    ASSERT_NE(page, nullptr);
    ASSERT_NE(page->data, nullptr);
    // The page's data points into the loaded image and is not a separate allocation; this is the
    // test by which other code can tell that the bytes are not its own to free.
    EXPECT_TRUE(WAD_ContainsPointer(page->data));
    EXPECT_TRUE(Texture_EnsureLoaded(Runner_GameTexturePageIds()[0], false, true, true, false));
}

TEST_F(Loader, APageEntryMustLieWhollyInTheFile)
{
    DataWriter w;
    w.WriteGEN8({});
    w.BeginChunk("TPAG");
    w.U32(1);
    // A placeholder for the entry's offset. It can be filled in only after Finish, when the size
    // of the file is known.
    w.U32(0);
    w.EndChunk();
    w.WriteTXTR({{0, 0, 4, 4, 0, {}}});
    std::vector<uint8_t> file = w.Finish();
    // The slot points 12 bytes before the end: the 22-byte entry runs past it.
    const uint8_t* body = nullptr;
    uint32_t length = 0;
    ASSERT_TRUE(DataWriter_FindChunk(file.data(), file.size(), "TPAG", &body, &length));
    const uint32_t near = uint32_t(file.size() - 12);
    // The slot follows the 4-byte count. FindChunk returns a const pointer into the same buffer,
    // so its distance from the start is used to reach the bytes through the writable one.
    std::memcpy(file.data() + (body - file.data()) + 4, &near, 4);
    EXPECT_FALSE(Load(file));
    EXPECT_TRUE(Reported("chunk TPAG at offset"));
    EXPECT_TRUE(Reported("past the end of the file"));
}

TEST_F(Loader, LanguagesAndTheEmptyTable)
{
    DataWriter w;
    w.WriteGEN8({});
    w.WriteLANG({"hello", "bye"}, {{"English", "GB", {"Hello", "Bye"}}, {"Deutsch", "DE", {"Hallo", "Tschuess"}}});
    ASSERT_TRUE(Load(w.Finish()));
    EXPECT_EQ(Language_GetCurrent(), 0);
    EXPECT_EQ(Language_GetCount(), 2);
    EXPECT_STREQ(Language_GetKey(1), "bye");
    EXPECT_STREQ(Language_GetName(1), "Deutsch");
    EXPECT_STREQ(Language_GetRegion(0), "GB");
    // The language index comes first and the key index second: language 1 is Deutsch and key 0 is
    // hello.
    EXPECT_STREQ(Language_GetText(1, 0), "Hallo");
    EXPECT_EQ(Language_GetText(2, 0), nullptr);

    // A table with a key but no languages, loaded over the previous game. The current language
    // must go to -1 instead of staying at 0 from the load before.
    DataWriter none;
    none.WriteGEN8({});
    none.WriteLANG({"hello"}, {});
    ASSERT_TRUE(Load(none.Finish()));
    EXPECT_EQ(Language_GetCurrent(), -1);
    EXPECT_EQ(Language_GetCount(), 0);
}

TEST_F(Loader, OldBytecodeIsRemapped)
{
    DataWriter w;
    DataWriter::Header header;
    header.version = 14;
    w.WriteGEN8(header);
    // 0x41: old opcode 1 (a store) with an extended operand of type 5 (4
    // bytes, whose top byte would be remapped were it not skipped); 0x13: an
    // old comparison; 0x1F stays 31.
    const std::vector<uint32_t> code = w.WriteCODE(
        {{"c", {kPushWord, 7, 0x4125FFFBu, 0xB0000001u, 0xC0000000u, 0, 0, 0xC0000000u, 0, 0, 0x13000000u, 0x1F020000u}}});
    // Offsets in the block: a push with operand at 0, the old store at 8 with its operand at 12,
    // pushes with 8-byte operands at 16 and 28, the old comparison at 40 and the last word at 44.
    // A wrong operand size anywhere would put the later checks off.
    ASSERT_TRUE(Load(w.Finish())) << (g_reports.empty() ? "" : g_reports[0]);
    EXPECT_EQ(ImageWord(code[0]), kPushWord);
    // The low five bits of the top byte are the opcode: 0x41 becomes 0x45, so opcode 1 turns into
    // 5 while the upper three bits and the lower 24 stay.
    EXPECT_EQ(ImageWord(code[0] + 8), 0x4525FFFBu);
    EXPECT_EQ(ImageWord(code[0] + 12), 0xB0000001u);  // the operand is skipped
    // Here the opcode changes to 0x15, and the kind of comparison, once part of the opcode, moves
    // into the second-lowest byte as 3.
    EXPECT_EQ(ImageWord(code[0] + 40), 0x15000300u);
    EXPECT_EQ(ImageWord(code[0] + 44), 0x1F020000u);
}

// Every malformed file fails with a report naming the chunk and the offset.
TEST_F(Loader, MalformedFilesFailCleanly)
{
    // One broken file and the part of the report that identifies its fault. The images are
    // collected first and loaded in one loop, so each goes through the same checks.
    struct Case {
        const char* what;
        std::vector<uint8_t> image;
        std::string expected;  // part of the report
    };
    std::vector<Case> cases;
    {
        DataWriter w;
        w.WriteGEN8({});
        w.WriteIndexList("GLOB", {1, 2});
        std::vector<uint8_t> image = w.Finish();
        // The chunk really holds 12 bytes, a count and two entries; only its length field is
        // changed to claim 0x10000.
        DataWriter::SetChunkLength(image, "GLOB", 0x10000);
        cases.push_back({"chunk length past the end", image, "chunk GLOB at offset"});
    }
    {
        DataWriter w;
        w.WriteGEN8({});
        w.WriteFUNCRaw({{"draw_thing", 2, 0xFFFFFF00u}});
        cases.push_back({"reference past the end", w.Finish(), "past the end of the file"});
    }
    {
        DataWriter w;
        w.WriteGEN8({});
        const std::vector<uint32_t> code = WriteCode(w, true, {kPushWord, 0, kPushWord, 0});
        // The last field makes the writer close the chain on itself, so walking it would never
        // reach an end unless the loader notices that an offset comes back.
        DataWriter::VariableRecord v{"loop", -1, -1, {code[0], code[0] + 8}, true};
        w.WriteVARI({v}, 1, 1);
        cases.push_back({"cyclic chain", w.Finish(), "comes back to offset"});
    }
    {
        DataWriter w;
        w.WriteGEN8({});
        w.WriteIndexList("FEAT", {0x7FFFFFF0u});
        cases.push_back({"string offset past the end", w.Finish(), "chunk FEAT at offset"});
    }
    {
        DataWriter w;
        w.WriteIndexList("GEN8", {0x0F00});  // a header far too short for its version
        cases.push_back({"short header", w.Finish(), "chunk GEN8 at offset"});
    }
    // Two sides that would be negative as signed numbers and one just over the limit: 16385 fails,
    // 16384 is the largest accepted. The report prints them unsigned, 0xFFFFFFFF as 4294967295.
    for (const auto& [width, height] : {std::pair{0xFFFFFFFFu, 480u}, std::pair{640u, 0x80000000u}, std::pair{16385u, 1u}}) {
        // A side that reads as negative (or wider than any back buffer).
        DataWriter w;
        DataWriter::Header header;
        header.windowWidth = width;
        header.windowHeight = height;
        w.WriteGEN8(header);
        cases.push_back({"window size", w.Finish(),
                         "window size " + std::to_string(width) + " x " + std::to_string(height) + " is larger than 16384"});
    }
    {
        // A first reference of 0: the word it patches is the container's size.
        DataWriter w;
        w.WriteGEN8({});
        WriteCode(w, true, {kPushWord, 0, kPopzWord});
        w.WriteVARI({{"size", -1, -1, {0}}, {"a", -1, -1, {}}}, 1, 1);
        cases.push_back({"variable reference at the size", w.Finish(),
                         "reference of variable size at offset 4 is not an instruction operand in a code block"});
    }
    for (const bool newLayout : {true, false}) {
        // Function references outside code, at an instruction word, after
        // an instruction without an operand.
        DataWriter w;
        DataWriter::Header header;
        header.version = newLayout ? 15 : 14;
        w.WriteGEN8(header);
        const uint32_t call = newLayout ? kCallWord : kOldCallWord;
        const uint32_t code = WriteCode(w, newLayout, {call, 0, kPopzWord, 0x1F020000u, call, 0})[0];
        // Both layouts should be tested on the same patched words, so the older references are
        // moved back by 4 and the expected report adds the 4 again.
        const uint32_t skip = newLayout ? 0 : 4;  // the older layout patches the word after the reference
        // The patched words are the one at the file's start, the first call itself at code, and
        // the word at code + 12, which follows a popz that has no operand.
        for (const uint32_t at : {uint32_t(0), code - skip, code + 12 - skip}) {
            // Copying the unfinished writer gives each bad reference its own file with the same
            // header and code before it.
            DataWriter copy = w;
            copy.WriteFUNCRaw({{"draw_thing", 1, at}}, newLayout);
            cases.push_back({"function reference off an operand", copy.Finish(),
                             "reference of function draw_thing at offset " + std::to_string(at + skip) +
                                 " is not an instruction operand in a code block"});
        }
    }
    {
        DataWriter w;
        w.WriteGEN8({});
        // Entry 0 has offset 0 and is not what gets reported; the message names string 1 and its
        // offset, 0x7FFFFFF0 or 2147483632.
        w.WriteIndexList("STRG", {0, 0x7FFFFFF0u});
        cases.push_back({"string entry past the end", w.Finish(), "string 1 at offset 2147483632 runs past the end"});
    }
    {
        DataWriter w;
        w.WriteGEN8({});
        w.WriteIndexList("TXTR", {1, 0xFFFFFFF0u});
        cases.push_back({"texture entry past the end", w.Finish(), "chunk TXTR at offset"});
    }
    {
        DataWriter w;
        w.WriteGEN8({});
        DataWriter::ObjectEntry object;
        object.offsetOverride = 0x7FFFFFF0;
        w.WriteOBJT({object}, 15);
        cases.push_back({"object entry past the end", w.Finish(), "chunk OBJT at offset 2147483632: object 0 entry"});
    }
    {
        DataWriter w;
        w.WriteGEN8({});
        // The body reads as 2, 0x40000000, 0x40000000. Four bytes times 0x40000000 is 2 to the
        // 32nd, which is 0 in 32-bit arithmetic, so a size worked out in 32 bits would look small
        // enough to fit.
        w.WriteIndexList("LANG", {0x40000000u, 0x40000000u});
        cases.push_back({"language counts too large", w.Finish(), "chunk LANG at offset"});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Reported searches the whole list, so reports of the previous case could satisfy this
        // one.
        g_reports.clear();
        EXPECT_FALSE(Load(c.image));
        EXPECT_TRUE(Reported(c.expected)) << (g_reports.empty() ? "no report" : g_reports[0]);
        EXPECT_TRUE(Reported("Error on load\nchunk "));
        // A malformed file makes the load return false but does not end the game, unlike an
        // unknown function name, which exits with status 1.
        EXPECT_TRUE(g_exits.empty());
    }
}

}  // namespace

namespace {

// The assertion returns from this helper only; the calling test carries on after a failed open,
// with the failure recorded.
void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// For loads that start from a path. Each test gets its own directory with a minimal data.win and
// adds the options or debug file it needs.
class LoaderFiles : public Loader {
protected:
    void SetUp() override
    {
        // The base class comes first, since its hooks must be in place before anything here can
        // report.
        Loader::SetUp();
        // mkdtemp replaces the trailing X characters in place, so the template has to be a
        // writable array and not a string constant.
        char pattern[] = "/tmp/quillforge_loaderXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
        m_headless = g_Headless;
        Platform_SetHeadless(true);
        DataWriter w;
        w.WriteGEN8({});
        WriteFile(m_dir + "/data.win", w.Finish());
    }
    void TearDown() override
    {
        std::filesystem::remove_all(m_dir);
        // The directory has just been deleted, so later file lookups must not go there.
        LoadSave_SetBundleDirectory(nullptr);
        Platform_SetHeadless(m_headless);
        // The options file of one test turns debug mode on, which would stay on for the tests
        // after it.
        Option_SetDebugMode(false);
        // Runs last, mirroring SetUp: the hooks stay until the work of this class is undone.
        Loader::TearDown();
    }
    // A debug file with one DBGI chunk: code 0 -> record 1, code 1 -> record 5 (none).
    std::vector<uint8_t> DebugFile()
    {
        DataWriter w;
        // Two tables, each with its count first: for each code its record number, then for each
        // record its file offset. Code 0 leads to record 1 and from there to the INFO body; code 1
        // names record 5, but there are only two.
        w.BeginChunk("DBGI");
        w.U32(2);
        w.U32(1);
        w.U32(5);
        w.U32(2);
        w.U32(0);
        // The offset of the INFO body is not known yet; Patch fills it in once that chunk has been
        // started.
        const size_t record = w.Placeholder();
        w.EndChunk();
        w.BeginChunk("INFO");
        w.Patch(record, w.Position());
        // An arbitrary recognisable word, which the test reads back through Code_GetDebugInfo.
        w.U32(0xDEB06);
        w.EndChunk();
        return w.Finish();
    }

    std::string m_dir;
    bool m_headless = false;
};

TEST_F(LoaderFiles, TheGameFileItsOptionsAndItsDebugData)
{
    // Spells out a DEFAULT section with Debug=1, which is what the g_DebugMode check below depends
    // on.
    WriteFile(m_dir + "/options.ini", {'[', 'D', 'E', 'F', 'A', 'U', 'L', 'T', ']', '\n', 'D', 'e', 'b', 'u', 'g', '=', '1', '\n'});
    WriteFile(m_dir + "/data.zrdebug", DebugFile());
    ASSERT_TRUE(RunnerLoadGame((m_dir + "/data.win").c_str()));
    EXPECT_TRUE(g_exits.empty());
    ASSERT_NE(g_GameDataImage.data, nullptr);
    EXPECT_EQ(std::memcmp(g_GameDataImage.data, "FORM", 4), 0);
    EXPECT_NE(g_output.find("Checking if INIFile exists at " + m_dir + "/options.ini\n"), std::string::npos);
    EXPECT_NE(g_output.find("INIFile " + m_dir + "/options.ini Exists, loading....\n"), std::string::npos);
    EXPECT_NE(g_output.find("Loaded File "), std::string::npos);
    EXPECT_TRUE(g_DebugMode);
    const uint8_t* info = Code_GetDebugInfo(0);
    ASSERT_NE(info, nullptr);
    uint32_t word;
    std::memcpy(&word, info, 4);
    EXPECT_EQ(word, 0xDEB06u);
    EXPECT_EQ(Code_GetDebugInfo(1), nullptr);  // its record number is out of range
    EXPECT_EQ(Code_GetDebugInfo(2), nullptr);
    EXPECT_EQ(Code_GetDebugInfo(-1), nullptr);
}

// A code entry's debug record carries its line table: a bytecode code
// object gets it as its second buffer; one whose count runs past the debug
// data gets none.
TEST_F(LoaderFiles, BytecodeEntriesTakeTheirLineTables)
{
    // The count is in words: 4 matches the two pairs written below, while 400 would reach beyond
    // the end of the debug file.
    for (const uint32_t count : {4u, 400u}) {
        DataWriter d;
        d.BeginChunk("DBGI");
        d.U32(1);  // one code entry -> record 0
        d.U32(0);
        d.U32(1);
        const size_t record = d.Placeholder();
        d.EndChunk();
        d.BeginChunk("INFO");
        d.Patch(record, d.Position());
        d.U32(count);
        for (const uint32_t word : {0u, 10u, 8u, 20u})
            d.U32(word);
        d.EndChunk();
        WriteFile(m_dir + "/data.zrdebug", d.Finish());
        // Brings in the debug data. The game with bytecode is then loaded from memory over this
        // one, and the debug data stays available to it.
        ASSERT_TRUE(RunnerLoadGame((m_dir + "/data.win").c_str()));

        DataWriter w;
        DataWriter::Header header;
        header.version = 15;
        w.WriteGEN8(header);
        w.WriteCODE15({{"gml_Script_lines", 0, 0, 0, 0}}, {BytecodeAssembler().PushImm(1).Popz(BytecodeAssembler::I).PushImm(2).Popz(BytecodeAssembler::I).Finish()});
        ASSERT_TRUE(Load(w.Finish())) << (g_reports.empty() ? "" : g_reports.front());
        // Takes entry 0, and with it the debug record of code 0.
        CCode code(0, 0);
        ASSERT_NE(code.bytecode, nullptr);
        if (count == 400) {
            EXPECT_EQ(code.lineTable, nullptr);
            continue;
        }
        ASSERT_NE(code.lineTable, nullptr);
        // Four words of 4 bytes, holding the pairs (0, 10) and (8, 20) of code offset and text
        // position.
        ASSERT_EQ(code.lineTable->size, 16);
        // Offset 12 has no pair of its own. The search gives the last one that starts at or before
        // it, the pair for offset 8.
        const DebugLineEntry* entry = DebugInfo_FindLineEntry(code.lineTable->code, code.lineTable->size, 12);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->codeOffset, 8u);
        EXPECT_EQ(entry->position, 20);
    }
}

// The writer's debug file read back: a code entry takes its line table and
// its source text, so an offset maps to its line; a text whose offset lies
// outside the file is none.
TEST_F(LoaderFiles, BytecodeEntriesTakeTheirSourceTexts)
{
    std::vector<uint8_t> debug = DataWriter::DebugFile(
        {{{{0, 0}, {8, 7}}, "x = 1;\ny = 2;\n"}, {{}, ""}, {{{0, 0}}, "z"}}, {"inst_a"});
    WriteFile(m_dir + "/data.zrdebug", debug);
    ASSERT_TRUE(RunnerLoadGame((m_dir + "/data.win").c_str()));
    EXPECT_STREQ(Runner_GetSourceText(0), "x = 1;\ny = 2;\n");
    // The second entry was written with an empty text, which reads back as no text at all and not
    // as an empty string.
    EXPECT_EQ(Runner_GetSourceText(1), nullptr);
    EXPECT_STREQ(Runner_GetSourceText(2), "z");
    EXPECT_EQ(Runner_GetSourceText(3), nullptr);
    EXPECT_EQ(Runner_GetSourceText(-1), nullptr);
    EXPECT_STREQ(Runner_GetInstanceName(0), "inst_a");

    DataWriter w;
    DataWriter::Header header;
    header.version = 15;
    w.WriteGEN8(header);
    using A = BytecodeAssembler;
    w.WriteCODE15({{"gml_Script_lines", 0, 0, 0, 0}},
                  {A().PushImm(1).Popz(A::I).PushImm(2).Popz(A::I).Finish()});
    ASSERT_TRUE(Load(w.Finish())) << (g_reports.empty() ? "" : g_reports.front());
    CCode code(0, 0);
    ASSERT_NE(code.lineTable, nullptr);
    EXPECT_TRUE(code.bytecode->endsWithValues) << "the check found only values at its end";
    EXPECT_STREQ(code.text, "x = 1;\ny = 2;\n");
    // Compares the pointers: both fields refer to the same text, not to two equal copies.
    EXPECT_EQ(code.debugText, code.text);
    const DebugLineEntry* entry = DebugInfo_FindLineEntry(code.lineTable->code, code.lineTable->size, 12);
    EXPECT_EQ(DebugInfo_GetLineNumber(entry, code.debugText), 2);
    EXPECT_STREQ(DebugInfo_GetSourceLine(entry, code.debugText), "y = 2;");

    // An offset past the end of the file gives no text.
    uint32_t count;
    // Stays 0 if the chunk is not found, which the assertion after the loop relies on; a real body
    // can never start at 0.
    size_t scpt = 0;
    // Walks the chunks of the finished file: 8 bytes of container header, then for each chunk 4
    // bytes of tag, 4 of length and the body.
    for (size_t at = 8; at + 8 <= debug.size();) {
        uint32_t length;
        std::memcpy(&length, debug.data() + at + 4, 4);
        if (std::memcmp(debug.data() + at, "SCPT", 4) == 0)
            scpt = at + 8;
        at += 8 + length;
    }
    ASSERT_NE(scpt, 0u);
    std::memcpy(&count, debug.data() + scpt, 4);
    ASSERT_EQ(count, 3u);
    const uint32_t past = uint32_t(debug.size() + 4);
    // The offsets follow the count, so this overwrites the one of text 0. The value lies 4 bytes
    // beyond the end of the file.
    std::memcpy(debug.data() + scpt + 4, &past, 4);
    WriteFile(m_dir + "/data.zrdebug", debug);
    ASSERT_TRUE(RunnerLoadGame((m_dir + "/data.win").c_str()));
    EXPECT_EQ(Runner_GetSourceText(0), nullptr);
}

TEST_F(LoaderFiles, ADebugFileOfTheWrongSizeIsIgnored)
{
    std::vector<uint8_t> debug = DebugFile();
    // One byte more than the container's length allows for. The game still loads and nothing is
    // reported; it just has no debug data.
    debug.push_back(0);
    WriteFile(m_dir + "/data.zrdebug", debug);
    ASSERT_TRUE(RunnerLoadGame((m_dir + "/data.win").c_str()));
    EXPECT_EQ(Code_GetDebugInfo(0), nullptr);
    EXPECT_TRUE(g_reports.empty());
}

TEST_F(LoaderFiles, APathWithoutSeparatorReadsNoOptionsAndAMissingGameExits)
{
    // With no separator there is no directory to look for options.ini in, so the console must not
    // mention a check for it.
    EXPECT_FALSE(RunnerLoadGame("no_such_game.win"));
    EXPECT_EQ(g_output.find("Checking if INIFile"), std::string::npos);
    EXPECT_NE(g_output.find("Unable to find game!!: "), std::string::npos);
    EXPECT_EQ(g_exits, std::vector<int>{1});
    g_exits.clear();
    // An empty path takes the same way out as a missing file: false, and one exit with status 1.
    EXPECT_FALSE(RunnerLoadGame(""));
    EXPECT_EQ(g_exits, std::vector<int>{1});
}

}  // namespace

namespace {

using Asm = BytecodeAssembler;

// Two format-15 entries over one block give two code objects, each with its
// own start, locals and argument word.
TEST_F(Loader, BytecodeEntriesShareOneBlock)
{
    DataWriter w;
    DataWriter::Header header;
    header.version = 15;
    w.WriteGEN8(header);
    // Four words, 16 bytes; the second push starts at offset 8, which is where the inner entry
    // begins.
    const std::vector<uint32_t> words = Asm().PushImm(1).Popz(Asm::I).PushImm(2).Popz(Asm::I).Finish();
    const uint32_t before = w.Position();
    // The inner entry's argument word 0x2001 packs two things: the count 1 in its low bits and a
    // flag from bit 13 up.
    const std::vector<uint32_t> blocks =
        w.WriteCODE15({{"gml_Script_outer", 0, 3, 2, 0}, {"gml_Script_inner", 0, 1, 0x2000 | 1, 8}}, {words});
    ASSERT_TRUE(Load(w.Finish())) << (g_reports.empty() ? "" : g_reports.front());
    ASSERT_EQ(Code_BytecodeEntryCount(), 2);
    const BytecodeEntry* outer = Code_BytecodeEntry(0);
    const BytecodeEntry* inner = Code_BytecodeEntry(1);
    EXPECT_STREQ(outer->name, "gml_Script_outer");
    EXPECT_STREQ(inner->name, "gml_Script_inner");
    // Both entries point at the start of the shared block; only their start offsets tell them
    // apart.
    EXPECT_EQ(outer->words, inner->words);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(outer->words), Image() + blocks[0]);
    EXPECT_EQ(outer->length, 16);
    EXPECT_EQ(inner->start, 8);

    CCode a(0, 0);
    // Index 1 with the top bit set as the constructor mark. The bit must not take part in the
    // lookup, as the name checked below shows, but it does appear in the flags.
    CCode b(1 | static_cast<int32_t>(0x80000000u), 0);
    ASSERT_NE(a.bytecode, nullptr);
    ASSERT_NE(b.bytecode, nullptr);
    EXPECT_STREQ(b.name, "gml_Script_inner");
    EXPECT_EQ(a.localsCount, 3);
    EXPECT_EQ(a.argumentCount, 2);
    EXPECT_EQ(b.argumentCount, 1);
    EXPECT_EQ(b.flags, 0x80000001u);  // the argument word's top bits, and the constructor mark
    EXPECT_EQ(a.callForm, 0);
    EXPECT_EQ(b.callForm, 8);
    (void)before;
}

// End to end: a room whose creation code is bytecode. It stores "hello" in
// global.greeting and copies global.source through a local into
// global.copy; the format-14 twin (old pop opcode, no locals below format
// 15) copies it directly.
TEST_F(Loader, BytecodeRoomCreationCodeRuns)
{
    for (const bool newLayout : {true, false}) {
        SCOPED_TRACE(newLayout);
        DataWriter w;
        DataWriter::Header header;
        header.version = newLayout ? 15 : 14;
        header.roomOrder = {0};
        w.WriteGEN8(header);
        // String pushes need an index into the writer's string table, so the assembler asks the
        // writer to intern the text. The writer is captured by reference and has to outlive the
        // assembler.
        Asm a([&w](const std::string& text) { return w.Intern(text); });
        std::vector<int32_t> at;  // offsets of the words VARI patches
        a.PushS("hello");
        // Taken before the instruction is emitted, so it is the offset of the instruction itself,
        // which is what a VARI reference names.
        at.push_back(a.Offset());
        a.Pop(Asm::V, Asm::S, -5, Asm::Ref(0));  // greeting
        at.push_back(a.Offset());
        a.PushV(-5, Asm::Ref(0));  // source
        if (newLayout) {
            at.push_back(a.Offset());
            // Scope -7 is a local and -5 a global. The local is stored and read back, which gives
            // this variable two references.
            a.Pop(Asm::V, Asm::V, -7, Asm::Ref(0));  // tmp
            at.push_back(a.Offset());
            a.PushV(-7, Asm::Ref(0));  // tmp
        }
        at.push_back(a.Offset());
        a.Pop(Asm::V, Asm::V, -5, Asm::Ref(0));  // copy
        std::vector<uint32_t> words = a.Finish();
        // In the shorter version the offsets are pop, push, pop, so 0 and 2 are the stores. The
        // mask keeps the upper three bits of the top byte and replaces the opcode: 0x45 becomes
        // 0x41.
        if (!newLayout)
            for (const int32_t o : {at[0], at[2]})
                words[size_t(o / 4)] = (words[size_t(o / 4)] & 0xE0FFFFFFu) | (1u << 24);  // old pop
        const uint32_t code =
            newLayout ? w.WriteCODE15({{"gml_RoomCC_rm_0_Create", 0, 1, 0, 0}}, {words})[0]
                      : w.WriteCODE({{"gml_RoomCC_rm_0_Create", words}})[0];
        // Turns positions in the list of offsets into file offsets, which are known only after the
        // code chunk has been written.
        auto refs = [&](std::initializer_list<int> which) {
            std::vector<uint32_t> out;
            for (int i : which)
                out.push_back(code + uint32_t(at[size_t(i)]));
            return out;
        };
        // Entries below format 15 have no locals: the copy goes directly.
        if (newLayout)
            w.WriteVARI({{"greeting", -1, -1, refs({0})},
                         {"source", -1, -1, refs({1})},
                         {"tmp", -7, 0, refs({2, 3})},
                         {"copy", -1, -1, refs({4})}},
                        0, 1, newLayout);
        else
            w.WriteVARI({{"greeting", -1, -1, refs({0})}, {"source", -1, -1, refs({1})}, {"copy", -1, -1, refs({2})}},
                        0, 0, newLayout);
        DataWriter::RoomEntry room;
        room.name = "rm_0";
        // Index of the code entry that the room runs on creation, the only one in the file.
        room.creationCode = 0;
        w.WriteROOM({room});
        ASSERT_TRUE(Load(w.Finish())) << (g_reports.empty() ? "" : g_reports.front());
        CRoom* loaded = Room_Get(0);
        ASSERT_NE(loaded, nullptr);
        ASSERT_NE(loaded->creationCode, nullptr);
        ASSERT_NE(loaded->creationCode->bytecode, nullptr);
        // The two formats keep their global names in different tables, so the id must come from
        // the one that the load patched with.
        auto id = [&](const char* name) {
            return newLayout ? Variable_FindId(name) : Variable_Global_FindOrAdd(name);
        };
        ASSERT_NE(g_pGlobalObject, nullptr);
        *ZRObjectBase_SlotForWrite(g_pGlobalObject, id("source")) = RValue::Real(42);
        RValue result;
        // Runs the code directly instead of entering the room. A failure at run time shows up as a
        // report, which the next line looks for.
        Code_ExecuteOrReport(nullptr, nullptr, loaded->creationCode, &result);
        EXPECT_TRUE(g_reports.empty()) << g_reports.front();
        const RValue* greeting = g_pGlobalObject->FindSlot(id("greeting"));
        ASSERT_NE(greeting, nullptr);
        ASSERT_EQ(greeting->Kind(), VALUE_STRING);
        EXPECT_STREQ(Value_StringText(greeting), "hello");
        const RValue* copy = g_pGlobalObject->FindSlot(id("copy"));
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->real, 42);
        // Released inside the loop so that the second format starts without globals left by the
        // first, which could make its checks pass by themselves.
        Game_FreeData();
        Script_Free();
    }
}

// The format-14 twin is rewritten in place and gives the same words.
TEST_F(Loader, OldFormatTwinGivesTheSameCode)
{
    const int32_t id = 100003;
    // The operand already holds a final id, so no VARI chunk is needed. The push of a double takes
    // three words, which puts the pop at index 3 and its operand at index 4.
    const std::vector<uint32_t> modern = Asm().PushD(1.5).Pop(Asm::V, Asm::D, -5, Asm::Ref(id)).Finish();
    std::vector<uint32_t> old = modern;
    old[3] = (old[3] & 0x00FFFFFFu) | 0x41000000u;  // old pop (opcode 1)
    DataWriter w;
    DataWriter::Header header;
    header.version = 14;
    w.WriteGEN8(header);
    const std::vector<uint32_t> code = w.WriteCODE({{"gml_Script_twin", old}});
    ASSERT_TRUE(Load(w.Finish())) << (g_reports.empty() ? "" : g_reports.front());
    // Compares the operands as well as the instructions, so an operand mistaken for an old opcode
    // would show up as a changed word.
    for (size_t i = 0; i < modern.size(); ++i)
        EXPECT_EQ(ImageWord(code[0] + 4 * i), modern[i]) << i;
    ASSERT_EQ(Code_BytecodeEntryCount(), 1);
    EXPECT_EQ(Code_BytecodeEntry(0)->length, int32_t(4 * modern.size()));
}

TEST_F(Loader, BytecodeLoadChecks)
{
    {
        // The block's offset leads past the file.
        DataWriter w;
        DataWriter::Header header;
        header.version = 15;
        w.WriteGEN8(header);
        const uint32_t at = w.Position();
        w.WriteCODE15({{"c", 0, 0, 0, 0}}, {Asm().PushImm(1).Popz(Asm::I).Finish()});
        std::vector<uint8_t> image = w.Finish();
        const uint32_t relative = 0x7FFF0000u;
        // Finds the offset field of the first entry: 8 bytes of chunk header, 4 for the count, 4
        // for the entry's pointer, then 12 into the entry.
        std::memcpy(image.data() + at + 8 + 4 + 4 + 12, &relative, 4);
        g_reports.clear();
        EXPECT_FALSE(Load(image));
        EXPECT_TRUE(Reported("past the end of the file")) << (g_reports.empty() ? "" : g_reports.front());
    }
    {
        // Code that pops what it never pushed is refused after the load.
        DataWriter w;
        DataWriter::Header header;
        header.version = 15;
        w.WriteGEN8(header);
        // The push leaves a .i and the popz takes a .v, so the types do not agree even though the
        // numbers of pushes and pops do.
        w.WriteCODE15({{"c", 0, 0, 0, 0}}, {Asm().PushImm(1).Popz(Asm::V).Finish()});
        g_reports.clear();
        EXPECT_FALSE(Load(w.Finish()));
        EXPECT_TRUE(Reported("Error on load\nchunk CODE at offset")) << (g_reports.empty() ? "" : g_reports.front());
        EXPECT_TRUE(Reported("type mismatch: .v popped where .i was pushed"));
    }
    {
        // A direct call of an extension function the game does not have.
        DataWriter w;
        DataWriter::Header header;
        header.version = 15;
        w.WriteGEN8(header);
        // The function number is assembled straight into the call, with no FUNC record, so the
        // code check after the load is what has to find that it does not exist.
        w.WriteCODE15({{"c", 0, 0, 0, 0}}, {Asm().Call(500123, 0).Popz(Asm::V).Finish()});
        g_reports.clear();
        EXPECT_FALSE(Load(w.Finish()));
        EXPECT_TRUE(Reported("call to unknown function 500123")) << (g_reports.empty() ? "" : g_reports.front());
    }
}

}  // namespace
