// Code objects, the code table, running code in its two compiled forms, the
// compiled-code link's name binding, and line tables.
#include "Code_TestSupport.h"

#include "Files/Code/Code_CCode.h"
#include "Files/Code/Code_Link.h"
#include "Files/Code/Code_Settings.h"
#include "Files/Code/VMBuffer.h"
#include "Files/Debug/Debug_LineTable.h"
#include "Platform/MemoryManager.h"

#include <vector>

namespace {

// What the fake game functions saw.
struct Seen {
    // Names the fake that ran last. It is empty while none has run since the record was reset.
    std::string form;
    CInstance* self = nullptr;
    CInstance* other = nullptr;
    int argc = -1;
    // Starts as a non-null marker, just as argc starts at -1, so finding null and 0 later proves
    // that a call really passed them.
    RValue** args = reinterpret_cast<RValue**>(1);
    int calls = 0;
};
Seen g_seen;

RValue& FakeScript(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    // The right side reads the old call count before the record is replaced, so the count carries
    // on: 0 becomes 1, then 2.
    g_seen = Seen{"script", self, other, argc, args, g_seen.calls + 1};
    result.FromReal(7.5);
    return result;
}

// Leaves argc and args at their start values, because the event form receives no arguments and has
// no result to write.
void FakeEvent(CInstance* self, CInstance* other)
{
    g_seen.form = "event";
    g_seen.self = self;
    g_seen.other = other;
    ++g_seen.calls;
}

// The entry table stores one pointer type for both forms. A pointer erased here may only be called
// after a cast back to its real type, so an entry's name must select the form its function really
// has.
template <typename F>
void (*Erase(F f))()
{
    return reinterpret_cast<void (*)()>(f);
}

// The tests pass positions in this table to Code_Add, and the first test pairs each position with
// its expected form. Keep the order, and add new entries with their form listed there.
CompiledFunctionEntry g_entries[] = {
    {"qfl_Script_calls_probe", Erase(&FakeScript), nullptr},
    {"qfl_ScriptX", Erase(&FakeScript), nullptr},  // any text after the 10 characters
    {"qfl_GlobalScript_file", Erase(&FakeScript), nullptr},
    {"qfl_Object_oProbe_Create_0", Erase(&FakeEvent), nullptr},
    {"qfl_Scrip", Erase(&FakeEvent), nullptr},  // one character short: event form
};

class CodeTest : public ValueTest {
protected:
    void SetUp() override
    {
        // Runs first because the base resets the module's state, and what is set below has to come
        // after that reset.
        ValueTest::SetUp();
        m_savedLink = g_pCompiledLink;
        m_link = CompiledLinkRecord{};
        m_link.compiledFunctionCount = static_cast<int32_t>(std::size(g_entries));
        m_link.compiledFunctions = g_entries;
        // The global link now points into this fixture object, so TearDown must put the saved
        // pointer back before the object is destroyed.
        Code_SetCompiledLink(&m_link);
        g_seen = Seen{};
        // Starts each test with an empty table, since several tests expect the first Code_Add to
        // return position 0.
        Code_FreeTable();
        Code_SetCodeEntryCount(0);
    }
    void TearDown() override
    {
        Code_FreeTable();
        Code_SetCompiledLink(m_savedLink);
        // Undoes the switch-off in the execution test even when a failed ASSERT leaves that test
        // early.
        Code_SetExecutionEnabled(true);
        Code_SetCodeEntryCount(0);
        ValueTest::TearDown();
    }

    CompiledLinkRecord m_link{};
    CompiledLinkRecord* m_savedLink = nullptr;
};

// Makes distinct addresses, 16 for Fake(1) and 32 for Fake(2), with no instance behind them. The
// fakes only store them for comparison.
CInstance* Fake(uintptr_t n) { return reinterpret_cast<CInstance*>(n * 16); }

TEST_F(CodeTest, NamesSelectTheScriptOrTheEventForm)
{
    struct Case {
        int32_t entry;
        const char* form;
    } cases[] = {{0, "script"}, {1, "script"}, {2, "script"}, {3, "event"}, {4, "event"}};
    for (const Case& c : cases) {
        // A second argument of 0 gives the code object kind 1, checked below. The constant test
        // passes 2 and gets kind 3.
        const int32_t position = Code_Add(c.entry, 0);
        CCode* code = Code_Get(position);
        ASSERT_NE(code, nullptr);
        EXPECT_STREQ(code->name, g_entries[c.entry].name);
        EXPECT_EQ(code->kind, 1);
        g_seen = Seen{};
        // Differs from the 7.5 that FakeScript writes, so a written result and an untouched one
        // can be told apart.
        RValue result = RValue::Real(1);
        EXPECT_TRUE(Code_Execute(Fake(1), Fake(2), code, &result));
        EXPECT_EQ(g_seen.form, c.form) << code->name;
        EXPECT_EQ(g_seen.self, Fake(1));
        EXPECT_EQ(g_seen.other, Fake(2));
        if (std::string(c.form) == "script") {
            EXPECT_EQ(g_seen.argc, 0);
            EXPECT_EQ(g_seen.args, nullptr);
            EXPECT_EQ(result.real, 7.5);
        } else {
            EXPECT_EQ(result.real, 1.0);  // events leave the result alone
        }
    }
}

// Under a compiled link an index with a compiled entry stays native, even
// when its code entry holds bytecode; one without a compiled entry runs its
// bytecode.
TEST_F(CodeTest, CompiledEntriesStayNativeBesideBytecode)
{
    uint32_t words[] = {0x84000001u, 0x9E020000u};  // push.i 1, popz.i
    // The count is also the first index without a compiled entry: with five entries, index 5 has
    // bytecode alone, while index 0 has both.
    const int32_t count = static_cast<int32_t>(std::size(g_entries));
    std::vector<BytecodeEntry> entries(size_t(count) + 1);
    for (BytecodeEntry& e : entries) {
        e.name = "gml_Script_bytecode";
        e.words = words;
        // The length is in bytes: two words of four bytes each.
        e.length = 8;
    }
    Code_SetBytecodeEntries(entries.data(), count + 1);
    CCode* native = Code_Get(Code_Add(0, 0));
    CCode* bytecode = Code_Get(Code_Add(count, 0));
    // Done before the assertions, so a failing ASSERT cannot leave the module pointing at the
    // destroyed vector.
    Code_SetBytecodeEntries(nullptr, 0);
    ASSERT_NE(native, nullptr);
    ASSERT_NE(bytecode, nullptr);
    EXPECT_NE(native->compiled, nullptr);
    EXPECT_EQ(native->bytecode, nullptr);
    EXPECT_STREQ(native->name, g_entries[0].name);
    EXPECT_EQ(bytecode->compiled, nullptr);
    ASSERT_NE(bytecode->bytecode, nullptr);
    // Comparing pointers shows that the buffer uses the caller's words in place.
    EXPECT_EQ(bytecode->bytecode->code, words);
    EXPECT_STREQ(bytecode->name, "gml_Script_bytecode");
}

TEST_F(CodeTest, OldExecRunsNothingAndExecutionClearsThePendingError)
{
    CCode* code = Code_Get(Code_Add(0, 0));
    Code_SetExecutionEnabled(false);
    Error_SetPending(true);
    RValue result;
    // A disabled run still returns true, so the return value does not tell whether code ran. The
    // call count does.
    EXPECT_TRUE(Code_Execute(nullptr, nullptr, code, &result));
    EXPECT_EQ(g_seen.calls, 0);
    EXPECT_TRUE(g_ErrorPending);
    Code_SetExecutionEnabled(true);
    EXPECT_TRUE(Code_Execute(nullptr, nullptr, code, &result));
    EXPECT_EQ(g_seen.calls, 1);
    EXPECT_FALSE(g_ErrorPending);
}

TEST_F(CodeTest, TableEdgesNullEntriesAndTheConstructorMark)
{
    EXPECT_EQ(Code_Get(-1), nullptr);
    EXPECT_EQ(Code_Get(0), nullptr);
    EXPECT_EQ(Code_Add(-1, 0), 0);  // a null entry still takes a position
    EXPECT_EQ(Code_Get(0), nullptr);
    // The top bit is the constructor mark and the rest is the index: 0x80000003 gives index 3. The
    // value is negative as an int32, yet unlike -1 it makes a real entry.
    const int32_t marked = Code_Add(static_cast<int32_t>(0x80000003u), 0);
    EXPECT_EQ(marked, 1);
    CCode* code = Code_Get(marked);
    ASSERT_NE(code, nullptr);
    EXPECT_EQ(code->index, 3);
    EXPECT_EQ(code->flags, CODE_FLAG_CONSTRUCTOR);
    EXPECT_STREQ(code->text, "");
    EXPECT_EQ(Code_Get(Code_Count()), nullptr);
    EXPECT_EQ(Code_Count(), 2);

    // Without a link record or code entries the game has no code.
    Code_SetCompiledLink(nullptr);
    EXPECT_EQ(Code_Get(Code_Add(0, 0)), nullptr);
}

TEST_F(CodeTest, ListOfAllCodeObjectsFollowsLifetimes)
{
    // Counts are compared with this start value, so code objects that already exist do not matter.
    const int32_t before = g_CodeObjectCount;
    auto* older = new CCode(2, 0);
    auto* newer = new CCode(3, 0);
    EXPECT_EQ(g_CodeObjectCount, before + 2);
    EXPECT_EQ(g_pFirstCode, newer);
    EXPECT_EQ(newer->next, older);
    delete older;  // from behind the head
    EXPECT_EQ(newer->next, nullptr);
    delete newer;
    EXPECT_EQ(g_CodeObjectCount, before);
}

TEST_F(CodeTest, ConstantCodeHandsOutASharedCopy)
{
    CCode* code = Code_Get(Code_Add(0, 2));
    ASSERT_NE(code, nullptr);
    EXPECT_EQ(code->kind, 3);
    code->value = Str("constant");
    RValue result = RValue::Real(3);
    EXPECT_TRUE(Code_Execute(nullptr, nullptr, code, &result));
    ASSERT_EQ(result.kind, VALUE_STRING);
    EXPECT_EQ(result.str, code->value.str);
    // One reference belongs to the code object and one to the result.
    EXPECT_EQ(code->value.str->count, 2);
    EXPECT_EQ(g_seen.calls, 0);
}

TEST_F(CodeTest, EmptyBytecodeRunsNothing)
{
    // Without the link, index 0 finds no compiled function, so the empty buffer is what gets
    // executed.
    Code_SetCompiledLink(nullptr);
    auto* code = new CCode(0, 0);
    code->bytecode = new VMBuffer();
    RValue result = RValue::Real(2);
    EXPECT_TRUE(Code_Execute(nullptr, nullptr, code, &result));
    EXPECT_TRUE(Reports().empty());
    EXPECT_EQ(result.real, 2.0);
    delete code;  // frees its buffer too
}

TEST_F(CodeTest, AddReturnsMinusOneWhenTheTableCannotGrow)
{
    // A large first growth goes to the C heap, which is made to fail.
    Code_SetCodeEntryCount(1 << 20);
    MemoryManager_FailHeapAllocs(1);
    const int32_t failed = Code_Add(0, 0);
    // Switched off before the checks, so only the one Code_Add meets the failing heap.
    MemoryManager_FailHeapAllocs(0);
    EXPECT_EQ(failed, -1);
    EXPECT_EQ(Code_Count(), 0);
    EXPECT_EQ(Code_Add(0, 0), 0);
    EXPECT_NE(Code_Get(0), nullptr);
    // Growth from a small table keeps every entry.
    Code_SetCodeEntryCount(0);
    Code_FreeTable();
    std::vector<CCode*> made;
    for (int i = 0; i < 40; ++i)
        made.push_back(Code_Get(Code_Add(i % 5, 0)));
    // Checked after all 40 additions, so that pointers stored before a later growth are compared
    // too.
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(Code_Get(i), made[static_cast<size_t>(i)]);
}

TEST(LineTableTest, FindsTheLastEntryAtOrBeforeTheOffset)
{
    // Positions 0, 2 and 5 of the text: lines 1, 2 and 4.
    const char* source = "a\nb\n\nc";
    uint32_t words[] = {0, 0, 8, 2, 20, 5};  // {offset, position} x 3
    VMBuffer table;
    table.code = words;
    table.size = sizeof words;
    struct Case {
        uint32_t offset;
        int32_t line;
    } cases[] = {{0, 1}, {4, 1}, {8, 2}, {19, 2}, {20, 4}, {1000, 4}};
    for (const Case& c : cases)
        EXPECT_EQ(DebugInfo_GetLineNumber(DebugInfo_FindLineEntry(table.code, table.size, c.offset), source), c.line) << c.offset;
    // The first entry now starts at 4, so offset 2 lies before every entry and there is nothing to
    // find.
    words[0] = 4;
    EXPECT_EQ(DebugInfo_FindLineEntry(table.code, table.size, 2), nullptr);
    EXPECT_EQ(DebugInfo_FindLineEntry(nullptr, 8, 2), nullptr);
    char* file = nullptr;
    EXPECT_EQ(DebugInfo_GetLineNumber(nullptr, source, &file), -1);
    EXPECT_EQ(file, nullptr);
    table.code = nullptr;  // not owned by the buffer
}

}  // namespace
