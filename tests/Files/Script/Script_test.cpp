/*
 * Checks the script table from loading to release: SCPT chunks are parsed, scripts are found by
 * position, id, name or function, then bound to code and run. The fixture routes error reports and
 * console text into two strings stores, so a test can compare exact messages. Tests build their
 * table through the data writer, by adding a script directly or from hand-made bytes.
 * Script_Prepare then binds entries either to bytecode or to a compiled link record, depending on
 * which link is installed. Link, hooks and argument list are global state, so whatever a test
 * installs has to be taken out again before its locals die.
 */
#include "DataWriter.h"
#include "Files/Base/Base_Console.h"
#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_ArgList.h"
#include "Files/Code/Code_CCode.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_Link.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_Property.h"
#include "Files/Code/Code_ScriptTable.h"
#include "Files/Script/Script_Main.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// The hook lambda captures nothing, so it cannot reach fixture members; a function with a local
// static gives it a place to write. The same list serves every test, which is why SetUp empties
// it.
std::vector<std::string>& Reports()
{
    static std::vector<std::string> reports;
    return reports;
}

std::string& ConsoleText()
{
    static std::string text;
    return text;
}

// Swaps the global error hook, console sink and compiled link for test versions and puts them back
// afterwards. Each test starts with an empty script table and no compiled link.
class ScriptTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Reports().clear();
        ConsoleText().clear();
        // Error_SetHook hands back the hook it replaces; TearDown needs that value to restore it.
        m_hook = Error_SetHook([](const char* text) { Reports().emplace_back(text); });
        Console_SetSink([](unsigned char, const char* text) { ConsoleText() += text; });
        m_link = g_pCompiledLink;
        // Without a link record scripts bind to bytecode. Tests of the compiled form install their
        // own record later.
        Code_SetCompiledLink(nullptr);
        // With the flag off, Script_Prepare fails for a script that needs code, as the compilation
        // error test shows.
        Code_ScriptSetCodeChunkPresent(true);
        Code_ScriptClear();
    }
    void TearDown() override
    {
        // Runs while the sink and the hook are still installed, so the line it logs goes to
        // ConsoleText and not to the real console.
        Script_Free();
        Code_ScriptSetCodeChunkPresent(false);
        Code_SetCompiledLink(m_link);
        Console_SetSink(nullptr);
        Error_SetHook(m_hook);
    }

    // Builds a file with the scripts and loads its SCPT chunk.
    bool Load(const std::vector<DataWriter::ScriptRecord>& scripts)
    {
        DataWriter writer;
        writer.WriteSCPT(scripts);
        // Kept in a member so that the bytes outlive this call; the body handed to Script_Load
        // points into them.
        m_image = writer.Finish();
        const uint8_t* body = nullptr;
        uint32_t length = 0;
        // EXPECT and not ASSERT, because the fatal form returns without a value and so cannot be
        // used in a function returning bool.
        EXPECT_TRUE(DataWriter_FindChunk(m_image.data(), m_image.size(), "SCPT", &body, &length));
        return Script_Load(body, length, m_image.data(), m_image.size());
    }

    std::vector<uint8_t> m_image;
    ErrorHook m_hook = nullptr;
    CompiledLinkRecord* m_link = nullptr;
};

// An id is 100000 plus the position, so the missing second entry is position 1 and id 100001. It
// keeps its slot: the count stays 4, "beta" stays at position 2, and the id list still contains
// 100001.
TEST_F(ScriptTest, ChunkFromTheWriterLoadsWithMissingEntries)
{
    ASSERT_TRUE(Load({{"qfl_Script_alpha", 7}, {"", 0, true}, {"beta", 9}, {"qfl_Script_gamma", 0x80000004u}}));
    EXPECT_TRUE(Reports().empty());
    ASSERT_EQ(Script_Count(), 4);
    EXPECT_EQ(Script_GetByIndex(1), nullptr);
    EXPECT_FALSE(Script_Exists(100001));
    EXPECT_TRUE(Script_Exists(100002));
    EXPECT_STREQ(Code_ScriptGetFullName(1), "Missing Func");
    EXPECT_STREQ(Script_GetName(1), "<undefined>");
    EXPECT_STREQ(Script_GetName(0), "alpha");
    EXPECT_STREQ(Script_GetName(2), "beta");
    EXPECT_STREQ(Script_GetName(100003), Script_GetName(3));
    EXPECT_STREQ(Script_GetName(3), "gamma");
    // Both ends of the range: -1 lies before the table, and 100004 means position 4, one past the
    // last of four entries.
    EXPECT_STREQ(Script_GetName(-1), "<undefined>");
    EXPECT_STREQ(Script_GetName(100004), "<undefined>");
    EXPECT_EQ(Script_GetByIndex(0)->codeIndex, 7);
    EXPECT_EQ(Script_FindIndex("beta"), 2);
    // The placeholder is only handed out for display; a search by that text must not land on the
    // empty slot.
    EXPECT_EQ(Script_FindIndex("Missing Func"), -1);
    std::vector<int32_t> ids;
    Script_ListIds(ids);
    EXPECT_EQ(ids, (std::vector<int32_t>{100000, 100001, 100002, 100003}));
}

// The lookup accepts a name with or without the prefix and returns an id, whereas Script_FindIndex
// returns a position. "run" matches plain at position 2 and prefixed at 3, so 100003 comes back.
// Null and empty names give -1.
TEST_F(ScriptTest, ShortNameLookup)
{
    ASSERT_TRUE(Load({{"qfl_Script_walk", 0}, {"walk", 1}, {"run", 2}, {"qfl_Script_run", 3}, {"jump", 4}}));
    const struct {
        const char* name;
        int32_t expected;
    } cases[] = {
        {"walk", 100001},  // both forms: the higher position wins
        {"run", 100003},
        {"jump", 100004},
        {"qfl_Script_walk", 100000},
        {"fly", -1},
        {"", -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Script_FindByShortName(c.name), c.expected) << c.name;
    EXPECT_EQ(Script_FindByShortName(nullptr), -1);
}

// Written by RecordingScript so that a test can see which argument list was installed while the
// script ran.
RValue* s_seenArgs = nullptr;
int32_t s_seenCount = -1;

// Reads args[1] unconditionally, so each call that reaches it must pass at least two arguments.
// The result mixes count and value: two arguments with 40 in the second give 42.
RValue& RecordingScript(CInstance*, CInstance*, RValue& result, int argc, RValue** args)
{
    s_seenArgs = g_pScriptArguments;
    s_seenCount = g_ScriptArgumentCount;
    result = RValue::Real(static_cast<double>(argc) + args[1]->real);
    return result;
}

TEST_F(ScriptTest, PerformInstallsAndRestoresTheArgumentList)
{
    // Plays the part of an enclosing script's arguments. Script_Perform has to leave this list
    // installed whether the call fails or succeeds.
    RValue outer[1];
    Code_ScriptSetArguments(outer, 1);
    RValue args[2] = {RValue::Real(1.0), RValue::Real(40.0)};
    RValue result;

    EXPECT_FALSE(Script_Perform(100000, nullptr, nullptr, 2, &result, args));  // empty table
    EXPECT_FALSE(Script_Perform(Code_FunctionBuiltinCount() + 10, nullptr, nullptr, 2, &result, args));
    EXPECT_FALSE(Script_Perform(-5, nullptr, nullptr, 2, &result, args));
    EXPECT_EQ(g_pScriptArguments, outer);
    EXPECT_EQ(g_ScriptArgumentCount, 1);

    const int32_t position = Code_ScriptAdd("qfl_Script_sum", RecordingScript);
    ASSERT_TRUE(Script_Perform(FUNCTION_SCRIPT_BASE + position, nullptr, nullptr, 2, &result, args));
    // Pointer equality: the script sees the caller's own array through the global, not a copy of
    // it.
    EXPECT_EQ(s_seenArgs, args);
    EXPECT_EQ(s_seenCount, 2);
    EXPECT_EQ(result.real, 42.0);
    EXPECT_EQ(g_pScriptArguments, outer);
    EXPECT_EQ(g_ScriptArgumentCount, 1);
    // Argument lists too long for the pointer array on the stack.
    for (int32_t count : {16, 17, 40}) {
        // Only the second value matters to the result, so a count of 17 must give 17 + 2 = 19. A
        // wrong count or a shifted pointer would change the sum.
        std::vector<RValue> many(static_cast<size_t>(count), RValue::Real(0.0));
        many[1] = RValue::Real(2.0);
        ASSERT_TRUE(Script_Perform(FUNCTION_SCRIPT_BASE + position, nullptr, nullptr, count, &result, many.data()));
        EXPECT_EQ(result.real, count + 2.0) << count;
    }

    ArgList holder;
    ArgList_Build(&holder, 0, 2, nullptr);
    holder.Values()[1] = RValue::Real(5.0);
    // Same script through an ArgList: two values, the second 5, hence 7.
    ASSERT_TRUE(Script_PerformArgs(FUNCTION_SCRIPT_BASE + position, nullptr, nullptr, &result, &holder));
    EXPECT_EQ(result.real, 7.0);
    ArgList_Release(&holder);
    EXPECT_FALSE(Script_PerformArgs(FUNCTION_SCRIPT_BASE + 77, nullptr, nullptr, &result, nullptr));
    // `outer` is a local array, so the global pointer must be cleared before the test returns.
    Code_ScriptSetArguments(nullptr, 0);
}

// The same loaded table is prepared twice. The first attempt has no code chunk and fails with one
// report naming the script; the second succeeds, so a failed binding can be tried again without
// reloading.
TEST_F(ScriptTest, CompilationErrorTextAndBytecodeBinding)
{
    ASSERT_TRUE(Load({{"qfl_Script_bad", 3}}));
    Code_ScriptSetCodeChunkPresent(false);
    EXPECT_FALSE(Script_Prepare());
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_EQ(Reports()[0], "COMPILATION ERROR in Script: qfl_Script_bad\nthe game data has no code");

    Reports().clear();
    Code_ScriptSetCodeChunkPresent(true);
    EXPECT_TRUE(Script_Prepare());
    EXPECT_TRUE(Reports().empty());
    CScript* script = Script_GetByIndex(0);
    ASSERT_NE(script->GetCode(), nullptr);
    EXPECT_EQ(script->GetCode()->index, 3);
    EXPECT_EQ(Script_FindByCodeIndex(3), script);
    EXPECT_EQ(Script_FindByCodeIndex(4), nullptr);
    EXPECT_EQ(Script_FindByCodeIndex(4), nullptr);  // cached absent
    // An empty instruction block runs nothing and succeeds.
    RValue result;
    EXPECT_TRUE(Script_Perform(100000, nullptr, nullptr, 0, &result, nullptr));
}

// The link offers two functions. The first script binds to entries[0], while code index 5 is
// beyond the count of 2 and is reported by number. One failure makes Script_Prepare return false
// but does not undo the binding already made.
TEST_F(ScriptTest, CompiledFormBindsEntriesAndLooksUpByFunction)
{
    CompiledFunctionEntry entries[2] = {
        {"qfl_Script_one", reinterpret_cast<void (*)()>(&RecordingScript), nullptr},
        {"qfl_Script_two", nullptr, nullptr},
    };
    CompiledLinkRecord link{};
    link.compiledFunctionCount = 2;
    link.compiledFunctions = entries;
    ASSERT_TRUE(Load({{"qfl_Script_one", 0x80000000u}, {"qfl_Script_far", 5}}));
    Code_SetCompiledLink(&link);
    EXPECT_FALSE(Script_Prepare());
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_EQ(Reports()[0], "COMPILATION ERROR in Script: qfl_Script_far\nno compiled function 5");
    EXPECT_EQ(Script_GetByIndex(0)->compiled, &entries[0]);
    EXPECT_EQ(Script_FindByFunction(reinterpret_cast<const void*>(&RecordingScript)), Script_GetByIndex(0));
    EXPECT_EQ(Script_FindByFunction(&link), nullptr);
    // The record lives on this stack frame, and TearDown calls Script_Free before it restores the
    // old link, so the global must let go of it here.
    Code_SetCompiledLink(nullptr);
}

// The pointer is taken after the first Script_Prepare and compared after the second; equality
// shows that the object is reused.
TEST_F(ScriptTest, PrepareMakesTheSharedMethodPrototypeOnce)
{
    ASSERT_TRUE(Script_Prepare());
    ZRObjectBase* prototype = g_pMethodPrototype;
    ASSERT_NE(prototype, nullptr);
    EXPECT_EQ(prototype->objectKind, OBJECT_KIND_SHARED_PROTOTYPE);
    EXPECT_STREQ(prototype->className, "[[Method]]");
    ASSERT_NE(prototype->FindSlot(g_ToStringId), nullptr);
    ASSERT_TRUE(Script_Prepare());
    EXPECT_EQ(g_pMethodPrototype, prototype);
}

std::vector<int> s_initialisersRun;
int32_t s_pendingRoom = -1;

RValue& FirstInitialiser(CInstance*, CInstance*, RValue& result, int, RValue**)
{
    s_initialisersRun.push_back(1);
    return result;
}

// Changes the pending room to the value that must stop the run, so any initialiser listed after
// this one should stay uncalled.
RValue& EndingInitialiser(CInstance*, CInstance*, RValue& result, int, RValue**)
{
    s_initialisersRun.push_back(2);
    s_pendingRoom = -100;
    return result;
}

TEST_F(ScriptTest, GlobalInitialisersRunUntilTheGameEnds)
{
    CompiledFunctionEntry entries[3] = {
        {"qfl_GlobalScript_a", reinterpret_cast<void (*)()>(&FirstInitialiser), nullptr},
        {"qfl_GlobalScript_b", reinterpret_cast<void (*)()>(&EndingInitialiser), nullptr},
        {"qfl_GlobalScript_c", reinterpret_cast<void (*)()>(&FirstInitialiser), nullptr},
    };
    CompiledLinkRecord link{};
    link.compiledFunctionCount = 3;
    link.compiledFunctions = entries;
    Code_SetCompiledLink(&link);
    s_initialisersRun.clear();
    s_pendingRoom = -1;
    // The query has no captures and reads the file-level variable, so a change made inside an
    // initialiser is seen at the next check.
    Script_SetPendingRoomQuery([] { return s_pendingRoom; });
    const uint32_t list[] = {0, 1, 2};
    Script_SetGlobalInitList(list, 3);
    EXPECT_TRUE(Script_Prepare());
    // The third entry would have added another 1. The list {1, 2} proves both the order and the
    // early stop.
    EXPECT_EQ(s_initialisersRun, (std::vector<int>{1, 2}));
    ConsoleText().clear();
    Script_Free();
    // The logged figure is 2 although three initialisers were listed, which matches the number
    // that ran.
    EXPECT_NE(ConsoleText().find("Script_Free called with 0 and global 2\n"), std::string::npos);
    // The query and the link are global and would otherwise carry over; the link also points at
    // locals.
    Script_SetPendingRoomQuery(nullptr);
    Code_SetCompiledLink(nullptr);
}

// Script_Init empties an existing table and logs the size it had, here 2. Script_Free afterwards
// therefore logs 0.
TEST_F(ScriptTest, InitAndFreeLog)
{
    Script_Init();  // no table yet: nothing to empty, nothing logged
    EXPECT_EQ(ConsoleText(), "");
    ASSERT_TRUE(Load({{"a", 0}, {"b", 1}}));
    Script_Init();
    EXPECT_NE(ConsoleText().find("Script_Init called with Script_Main_number 2\n"), std::string::npos);
    EXPECT_EQ(Script_Count(), 0);
    ConsoleText().clear();
    Script_Free();
    EXPECT_NE(ConsoleText().find("Script_Free called with 0 and global 0\n"), std::string::npos);
}

// Hand-built images: {body offset, body length} inside the image.
struct BadCase {
    const char* what;
    std::vector<uint32_t> words;  // the image, as u32 words
    // Index into `words`, not a byte offset: 2 means byte 8 of the image.
    uint32_t bodyWord;
    // In bytes, and free to disagree with the image, which several cases rely on.
    uint32_t length;
};

TEST_F(ScriptTest, RefusesBadBodiesAndOffsets)
{
    // With the body at byte 8, the count sits there, the first record offset at 12 and the first
    // record at 16. Three entries need 4 + 3 * 4 = 16 bytes, more than the 8 given. A count of
    // 0xFFFFFFFF would need 2^34 bytes, which wraps to 0 in 32 bits, so the size check must be
    // wider. The name at 23 starts on the last of 24 bytes and finds no NUL.
    const BadCase cases[] = {
        {"no count", {0, 0, 1}, 2, 2},
        {"truncated table", {0, 0, 3, 16}, 2, 8},
        {"count past the body", {0, 0, 0xFFFFFFFFu, 16}, 2, 8},
        {"record off the end", {0, 0, 1, 20}, 2, 8},
        {"record straddles the end", {0, 0, 1, 14}, 2, 8},
        {"name off the end", {0, 0, 1, 16, 999, 0}, 2, 8},
        {"name not terminated", {0, 0, 1, 16, 23, 0x41414141}, 2, 8},
        {"over-long body", {0, 0, 1, 16}, 2, 64},
    };
    for (const BadCase& c : cases) {
        Code_ScriptClear();
        Reports().clear();
        std::vector<uint8_t> image(c.words.size() * 4);
        std::memcpy(image.data(), c.words.data(), image.size());
        EXPECT_FALSE(Script_Load(image.data() + 4 * c.bodyWord, c.length, image.data(), image.size())) << c.what;
        ASSERT_EQ(Reports().size(), 1u) << c.what;
        // rfind limited to position 0 is a prefix test: the report has to begin with the chunk's
        // name.
        EXPECT_EQ(Reports()[0].rfind("SCPT chunk", 0), 0u) << c.what << ": " << Reports()[0];
    }
}

}  // namespace
