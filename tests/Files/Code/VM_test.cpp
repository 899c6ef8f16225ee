// The bytecode interpreter: preparation, the loops and frames, the stack and
// variable instructions and the compare instruction. Programs come from the
// writer's assembler.
#include "BytecodeAssembler.h"
#include "Code_TestSupport.h"

#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_CCode.h"
#include "Files/Code/Code_Compare.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_ExtensionTable.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_Instance.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_Property.h"
#include "Files/Code/Code_Settings.h"
#include "Files/Code/Code_Variable.h"
#include "Files/Code/VMBuffer.h"
#include "Files/Code/VM_Call.h"
#include "Files/Code/VM_Exec.h"
#include "Files/Code/VM_Frame.h"
#include "Files/Code/VM_Handlers.h"
#include "Files/Code/VM_Verify.h"
#include "Files/Debug/Debug_Main.h"
#include "Platform/MemoryManager.h"
#include "Platform/Platform_RunMode.h"
#include "Shim/Kernel/Kernel_Fake.h"
#include "Shim/Process/Process.h"

#include <pthread.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using A = BytecodeAssembler;

namespace {

// A code object over words the test keeps alive.
struct Program {
    // The buffer below keeps a raw pointer into this vector, so it must not be resized while the
    // code object exists. The destructor body deletes the code before this member is destroyed.
    std::vector<uint32_t> words;
    CCode* code = nullptr;

    // The words are taken by value: a caller that wants a patched program must change its vector
    // before it constructs this, since later changes don't reach the copy.
    Program(std::vector<uint32_t> w, int32_t locals = 0, int32_t args = 0, int32_t start = 0) : words(std::move(w))
    {
        code = new CCode(0x7FFFFF00, 0);
        code->name = "test_code";
        code->bytecode = new VMBuffer();
        // The size is in bytes, four to a word: a program of 7 words gets 28.
        code->bytecode->size = static_cast<int32_t>(4 * words.size());
        code->bytecode->code = words.data();
        code->bytecode->localsCount = locals;
        code->localsCount = locals;
        code->argumentCount = args;
        code->callForm = start;
    }
    ~Program()
    {
        // The static struct is detached before the delete, so the code object's destructor finds
        // no struct to deal with.
        if (code && code->staticStruct)
            code->staticStruct = nullptr;
        delete code;
    }
    // A copy would hold the same code pointer and delete it a second time.
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;
};

// Read by the report hook that SetUp installs. While it is false a report is only recorded and the
// program runs on; while true the hook also throws and so unwinds the run. RunError sets it for
// one run, a few tests set it by hand, and TearDown clears it.
bool s_throwOnReport = false;

// Gives each test a global object of its own and a hook that records reports, and puts the former
// global object, hook and exception setting back afterwards. Run executes a program for its
// result, RunError for its first report, and Global reads what a program stored.
class VMTest : public ValueTest {
protected:
    void SetUp() override
    {
        ValueTest::SetUp();
        // Reports are recorded; RunError makes the first one end the run, as
        // the error box's abort does.
        m_hook = Error_SetHook([](const char* text) {
            // The text is recorded before the throw, so RunError can still read it once the
            // exception has unwound the interpreter.
            RecordedReports().emplace_back(text);
            if (s_throwOnReport)
                throw ZRQFLException(RValue::Undefined());
        });
        // The former global object is kept for TearDown. Tests then store into an empty struct, so
        // a slot that one test writes is not found by the next.
        m_global = g_pGlobalObject;
        GC_SetGlobalObject(ZRObjectBase_New(8, VALUE_UNSET, OBJECT_KIND_STRUCT));
        Error_SetSuppressed(false);
        Error_SetPending(false);
        m_exceptions = g_ScriptExceptionsOn;
        Code_SetScriptExceptions(true);
    }
    void TearDown() override
    {
        // The settings are process-wide, so each one that a test may have changed is put back
        // here, also when an ASSERT has left the test early. The base class comes last, in the
        // reverse order of SetUp.
        Error_SetHook(m_hook);
        s_throwOnReport = false;
        GC_SetGlobalObject(m_global);
        Error_SetSuppressed(false);
        Code_SetScriptExceptions(m_exceptions);
        Code_SetVMBadRefsIgnore(false);
        ValueTest::TearDown();
    }

    // The game file's string table as the loader leaves it: entry n leads to
    // a length and the text.
    static void UseStrings(const A& a)
    {
        // Both are static because the interpreter is handed plain pointers to them and uses them
        // after this function has returned. Each call overwrites them, so just the strings of the
        // latest program are valid.
        static std::vector<uint8_t> image;
        static std::vector<uint32_t> offsets;
        // Four zero bytes and an entry 0 come first, so real strings start at entry 1 and offset
        // 4. With the strings "ab" and "c" the first takes 4 + 2 + 1 = 7 bytes, so the second lies
        // at 11 and the offsets are 0, 4 and 11.
        image.assign(4, 0);
        offsets.assign(1, 0);
        for (const std::string& text : a.OwnStrings()) {
            offsets.push_back(static_cast<uint32_t>(image.size()));
            // The stored length leaves out the zero byte that is appended after the text.
            const uint32_t length = static_cast<uint32_t>(text.size());
            image.insert(image.end(), reinterpret_cast<const uint8_t*>(&length), reinterpret_cast<const uint8_t*>(&length) + 4);
            image.insert(image.end(), text.begin(), text.end());
            image.push_back(0);
        }
        // The pointers are taken once all strings are in, because growing a vector may move its
        // storage. The count includes entry 0.
        VM_SetStringTable(image.data(), image.size(), offsets.data(), static_cast<int32_t>(offsets.size()));
    }
    // Runs and answers the result (unset when the program left none).
    static RValue Run(const A& a, int32_t locals = 0, CInstance* self = nullptr, std::vector<RValue> args = {},
                      int32_t declared = 0)
    {
        // The strings go in before the run, as a push of a string finds its text through the table
        // by index.
        UseStrings(a);
        Program p(a.Finish(), locals, declared);
        RValue result;
        // The number of arguments given comes from args, the number declared from the code object.
        // Keeping the two apart lets a test pass fewer or more than the code declares.
        VM_ExecCode(p.code, self, nullptr, &result, nullptr, static_cast<int32_t>(args.size()), args.data());
        return result;
    }
    // Runs with reports suppressed; answers the first report's text.
    static std::string RunError(const A& a, int32_t locals = 0, CInstance* self = nullptr)
    {
        // Old reports are dropped first, so the front of the list is the first report of this run.
        // An empty answer means that the program reported nothing.
        ClearReports();
        s_throwOnReport = true;
        try {
            Run(a, locals, self);
        } catch (const ZRQFLException&) {
        }
        // Cleared again so that reports made after this call are recorded without a throw.
        s_throwOnReport = false;
        return Reports().empty() ? std::string() : Reports().front();
    }

    // A slot id with its name registered, as the loader does.
    static int32_t Id(const char* name)
    {
        return BoundGlobalId(name);
    }
    // Answers null when nothing has been stored under the name, which tests use to show that a
    // store did not run. The slot is looked up anew on each call.
    static const RValue* Global(const char* name) { return g_pGlobalObject->FindSlot(Id(name)); }

private:
    // What SetUp found, kept for TearDown to put back.
    ZRObjectBase* m_global = nullptr;
    ErrorHook m_hook = nullptr;
    bool m_exceptions = false;
};

// ---- Preparation ----

TEST_F(VMTest, PreparationSharesArraysByTheWholeAddressAndMarksOperandWords)
{
    // Size 0 blocks are never read: any address can stand for one.
    auto* low = reinterpret_cast<uint32_t*>(uintptr_t(0x100001000));
    // Both addresses have 0x00001000 as their low 32 bits and differ only above them, 1 against 2.
    // A table keyed by the low half would take them for the same block.
    auto* high = reinterpret_cast<uint32_t*>(uintptr_t(0x200001000));
    auto a = std::make_unique<VMBuffer>();
    auto b = std::make_unique<VMBuffer>();
    a->code = low;
    b->code = high;
    a->Prepare();
    b->Prepare();
    ASSERT_NE(a->handlers, nullptr);
    EXPECT_NE(a->handlers, b->handlers) << "equal low 32 bits must not share";
    EXPECT_EQ(a->indexTable[0], 0);  // the one spare entry, zero-filled
    EXPECT_EQ(VMBuffer_OwnerOf(low), a.get());

    // The double push takes three words, the integer push two and each popz one: seven words
    // holding four instructions.
    std::vector<uint32_t> words = A().PushD(1.5).PushI(2).Popz(A::I).Popz(A::D).Finish();
    VMBuffer owner;
    owner.code = words.data();
    owner.size = int32_t(4 * words.size());
    auto sharer = std::make_unique<VMBuffer>();
    sharer->code = words.data();
    sharer->size = owner.size;
    owner.Prepare();
    // The second buffer over the same words gets the first one's arrays and is counted as another
    // holder, instead of decoding the block again.
    sharer->Prepare();
    EXPECT_EQ(sharer->handlers, owner.handlers);
    EXPECT_EQ(VMBuffer_HoldersOf(words.data()), 2);
    const std::vector<int32_t> index(owner.indexTable, owner.indexTable + words.size());
    // The table turns a word index into an instruction number. Words 1 and 2 hold the double and
    // word 4 the integer, so they get -1, and a jump to them can be told from a jump to an
    // instruction.
    EXPECT_EQ(index, (std::vector<int32_t>{0, -1, -1, 1, -1, 2, 3}));
    // One holder leaves and the arrays stay, since the owner still uses them.
    sharer.reset();
    EXPECT_EQ(VMBuffer_HoldersOf(words.data()), 1);
    // With the last holder gone the block is no longer registered, so the address has no owner and
    // the buffer's own pointer is null.
    owner.FreeDecoded();
    EXPECT_EQ(VMBuffer_OwnerOf(words.data()), nullptr);
    EXPECT_EQ(owner.handlers, nullptr);
}

// Needs no fixture, as nothing is executed. Each row asks which handler is chosen for the
// instruction at offset 0. For the fused forms that choice depends on the words that follow, and a
// sequence that doesn't fit falls back to the plain table entry.
TEST(VMPrepare, PreparedFormsByShape)
{
    struct Row {
        std::vector<uint32_t> words;
        VMHandler expected;
    };
    // The call rows probe the borders of the index ranges: 0 takes the built-in form, 100000 and
    // 499998 the script form, while 499999, 500000 and 500001 stay with the general handler. The
    // pop rows show that a prepared local store needs target -7.
    const Row rows[] = {
        {A().Pop(A::V, A::V, -7, A::Ref(3)).Finish(), VM_StoreLocalPrepared},
        {A().Pop(A::V, A::V, -1, A::Ref(3)).Finish(), DoPop},
        {A().Conv(A::I, A::V).Finish(), VM_ConvIntToValue},
        {A().Word(0x07520100u).Finish(), VM_Handlers[7]},
        {A().Call(0, 0).Finish(), VM_CallBuiltinFast},
        {A().Call(100000, 0).Finish(), VM_CallScriptFast},
        {A().Call(499998, 0).Finish(), VM_CallScriptFast},
        {A().Call(499999, 0).Finish(), VM_Handlers[25]},
        {A().Call(500000, 0).Finish(), VM_Handlers[25]},
        {A().Call(500001, 0).Finish(), VM_Handlers[25]},
        // The fused forms start at push.l, and only in their whole shape.
        {A().PushLocal(1).PushI(9).Set(A::I, A::V, 1).Branch("bf", "x").Label("x").Finish(), VM_LocalCompareBranch},
        {A().PushLocal(1).PushImm(9).Set(A::I, A::V, 6).Branch("bt", "x").Label("x").Finish(), VM_LocalCompareBranch},
        {A().PushLocal(1).PushI(9).Set(A::V, A::V, 1).Branch("bf", "x").Label("x").Finish(), VM_Handlers[1]},
        {A().PushLocal(1).PushI(9).Set(A::I, A::V, 1).Branch("b", "x").Label("x").Finish(), VM_Handlers[1]},
        {A().PushLocal(1).PushI(9).Arith("add", A::I, A::V).Pop(A::V, A::V, -7, A::Ref(1)).Finish(), VM_LocalStepStore},
        {A().PushLocal(1).PushImm(9).Arith("sub", A::I, A::V).Pop(A::V, A::V, -7, A::Ref(2)).Finish(), VM_LocalStepStore},
        {A().PushLocal(1).PushI(9).Arith("mul", A::I, A::V).Pop(A::V, A::V, -7, A::Ref(1)).Finish(), VM_Handlers[1]},
        {A().PushLocal(1).PushI(9).Arith("add", A::I, A::V).Pop(A::V, A::V, -1, A::Ref(1)).Finish(), VM_Handlers[1]},
        // Cut short: the store's reference is past the block.
        {[] {
             auto w = A().PushLocal(1).PushI(9).Arith("add", A::I, A::V).Pop(A::V, A::V, -7, A::Ref(1)).Finish();
             // Without its last word the block ends right after the pop's opcode. Choosing the
             // fused handler here would make it read the reference beyond the block.
             w.pop_back();
             return w;
         }(),
         VM_Handlers[1]},
    };
    for (const Row& row : rows) {
        // The row is const, so a copy supplies writable words. The size passed is in bytes.
        std::vector<uint32_t> words = row.words;
        EXPECT_EQ(VM_PreparedHandler(words.data(), 0, int32_t(4 * words.size())), row.expected) << std::hex << words[0];
    }
}

// ---- Loop and frames ----

TEST_F(VMTest, ResultIsTheTopValueOrLeftUntouched)
{
    // The program pops all that it pushed. The 42 put into the result beforehand shows that an
    // empty stack at the end doesn't overwrite it.
    Program empty(A().PushI(1).Popz(A::I).Finish());
    RValue result = RValue::Real(42);
    VM_ExecCode(empty.code, nullptr, nullptr, &result, nullptr, 0, nullptr);
    EXPECT_EQ(result.real, 42);

    RValue top = Run(A().Break("pushref", 0x05000007));
    EXPECT_EQ(top.Kind(), VALUE_REF);
    // The operand 0x05000007 is split: its top byte, 5, goes to the low byte of the upper half,
    // under a 0x01 in the topmost byte, and the low 24 bits, 7, stay in the lower half.
    EXPECT_EQ(static_cast<uint64_t>(top.v64), 0x0100000500000007ull);
}

TEST_F(VMTest, ArgumentScopeReadsTheFramesArguments)
{
    // argument 2 of 1 given with 3 declared is undefined; the count is 3.
    A a;
    // Scope -13 takes the slot number of the reference as the argument index, here 2.
    a.PushV(-13, A::Ref(2));
    // One argument is given and three are declared, so indexes 1 and 2 exist and read as undefined
    // instead of failing.
    RValue r = Run(a, 0, nullptr, {RValue::Real(7)}, 3);
    EXPECT_EQ(r.Kind(), VALUE_UNDEFINED);
    RValue first = Run(A().PushV(-13, A::Ref(0)), 0, nullptr, {RValue::Real(7)}, 3);
    EXPECT_EQ(first.real, 7);
    // three given with one declared are all kept
    RValue third = Run(A().PushV(-13, A::Ref(2)), 0, nullptr, {RValue::Real(1), RValue::Real(2), RValue::Real(3)}, 1);
    EXPECT_EQ(third.real, 3);
    // beyond the count: undefined, and a store there fails
    RValue beyond = Run(A().PushV(-13, A::Ref(3)), 0, nullptr, {RValue::Real(1), RValue::Real(2)});
    EXPECT_EQ(beyond.Kind(), VALUE_UNDEFINED);
    // RunError passes no arguments, so the report shows the count 0 and the index 5 that was asked
    // for.
    EXPECT_EQ(RunError(A().PushD(1).Pop(A::V, A::D, -13, A::Ref(5))),
              "Unable to find any instance for argument scope '0 / 5'");
}

TEST_F(VMTest, GrowingStackKeepsValuesInOrder)
{
    // 2,500 16-byte values: the 32 KB block must grow twice.
    const int32_t id = Id("grown");
    A a;
    // The operand's top byte is 0 for these small numbers, so the value's low 32 bits equal i and
    // each value can be recognised after the stack has moved.
    for (int32_t i = 0; i < 2500; ++i)
        a.Break("pushref", static_cast<uint32_t>(i));
    // The stores run backwards because the value pushed last is on top. The index goes above the
    // value it belongs to, and the first store, at 2499, already gives the array its final length
    // of 2500.
    for (int32_t i = 2499; i >= 0; --i)
        a.PushI(i).Pop(A::V, A::V, -5, A::Ref(id, A::kImmediateTarget));
    Run(a);
    const RValue* array = Global("grown");
    ASSERT_NE(array, nullptr);
    ASSERT_EQ(array->Kind(), VALUE_ARRAY);
    ASSERT_EQ(array->arr->length, 2500);
    // A value lost or shifted while the stack block was moved would show up here as an item that
    // differs from its own index.
    for (int32_t i = 0; i < 2500; ++i)
        ASSERT_EQ(array->arr->items[i].v32, i) << i;
}

TEST_F(VMTest, LocalsMadeHereAreDestroyedAndHandedInOnesSurvive)
{
    const int32_t id = Id("loc");
    ZRObjectBase* mine = VM_CreateLocals(4);
    ASSERT_NE(mine, nullptr);
    EXPECT_STREQ(mine->className, "Locals");
    EXPECT_EQ(VM_CreateLocals(0), nullptr);
    // The program stores 5 in a local and pushes it back, so both the result and the handed-in
    // object can be checked. The code declares 4 locals as well, yet must use the object it is
    // given.
    Program p(A().PushD(5).Pop(A::V, A::D, -7, A::Ref(id)).PushLocal(id).Finish(), 4);
    RValue result;
    VM_ExecCode(p.code, nullptr, nullptr, &result, mine, 0, nullptr);
    EXPECT_EQ(result.real, 5);
    // The slot can still be found after the run, so the interpreter wrote into the caller's object
    // and didn't destroy it.
    const RValue* slot = mine->FindSlot(id);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->real, 5);
    // Whoever hands in the locals still owns them and has to destroy them.
    mine->Destroy(false);
}

TEST_F(VMTest, TraceNamesTheCode)
{
    Code_SetScriptTrace(true);
    testing::internal::CaptureStdout();
    Run(A().PushI(1).Popz(A::I));
    const std::string out = testing::internal::GetCapturedStdout();
    // The flag is process-wide and is cleared before the check, so later runs don't print.
    Code_SetScriptTrace(false);
    EXPECT_NE(out.find("script = test_code\n"), std::string::npos) << out;

    // VM tracing lists the code before it runs.
    Code_SetVMTrace(true);
    testing::internal::CaptureStdout();
    Run(A().PushI(1).Popz(A::I));
    const std::string listing = testing::internal::GetCapturedStdout();
    Code_SetVMTrace(false);
    EXPECT_NE(listing.find("push"), std::string::npos) << listing;
    EXPECT_NE(listing.find("popz"), std::string::npos) << listing;
}

TEST_F(VMTest, HandlerErrorsLeaveAsExceptionsOrEndTheInvocation)
{
    A a;
    // No built-in variable has the index 9999, so the push handler reports an error before the
    // popz is reached.
    a.PushBuiltin(9999).Popz(A::V);
    s_throwOnReport = true;
    // The hook throws from inside a handler, and the exception has to pass through the interpreter
    // to the caller.
    EXPECT_THROW(Run(a), ZRQFLException);
    s_throwOnReport = false;
    // Suppressed: the invocation just ends; the store after the error never runs.
    const int32_t id = Id("after");
    A b;
    b.PushBuiltin(9999).Popz(A::V).PushD(1).Pop(A::V, A::D, -5, A::Ref(id));
    // While suppressed, the same error doesn't come out as an exception. It is marked as pending,
    // and the interpreter stops at that mark before the store to "after", so the global doesn't
    // exist.
    Error_SetSuppressed(true);
    Run(b);
    Error_SetSuppressed(false);
    EXPECT_TRUE(g_ErrorPending);
    EXPECT_EQ(Global("after"), nullptr);
}

// ---- The debug loop ----

int g_waits = 0;
// These counters are globals because the debug routines are lambdas without captures, which have
// no local variable to count in.
int g_polls = 0;

TEST_F(VMTest, DebugLoopPollsPausesAndTraps)
{
    Debug_SetConnected(true);
    DebugWaitRoutine oldWait = Debug_SetWaitRoutine([] { ++g_waits; });
    DebugPollRoutine oldPoll = Debug_SetPollRoutine([] { ++g_polls; });
    ShimFake_UseFakeClock(true);
    // One update is made under the fake clock before the counter is zeroed, so a poll from this
    // set-up is not counted below.
    Debug_NetworkUpdate();
    g_polls = 0;

    // 30,000 instructions before 500 ms have passed: no poll.
    A loop;
    for (int i = 0; i < 15000; ++i)
        loop.PushImm(1).Popz(A::I);
    // The fake clock doesn't advance by itself, so however long these instructions really take, no
    // time has passed for the loop.
    Run(loop);
    EXPECT_EQ(g_polls, 0);
    // The step is in nanoseconds: 600 times 1,000,000 is 600 ms, more than the 500 ms between
    // polls. The next run polls once and not again, because the clock then stands still.
    ShimFake_Advance(600 * 1000000ll);
    Run(loop);
    EXPECT_EQ(g_polls, 1);

    // A pause request breaks once.
    g_waits = 0;
    // The break itself clears the request, so the remaining three of the four instructions run
    // without another wait.
    Debug_SetPauseRequest(true);
    Run(A().PushImm(1).Popz(A::I).PushImm(2).Popz(A::I));
    EXPECT_EQ(g_waits, 1);
    EXPECT_FALSE(g_DebugPauseRequest);

    // A patched word traps in the debug loop and the word under it still runs.
    const int32_t id = Id("trapped");
    // The double push fills words 0 to 2, so word 3 is the opcode of the pop, the word that is
    // patched below.
    std::vector<uint32_t> words = A().PushD(3).Pop(A::V, A::D, -5, A::Ref(id)).Finish();
    // Static for the same reason as the counters: the lookup is a lambda without captures. It
    // gives the same word for any address, which is enough for a single breakpoint.
    static uint32_t s_original;
    s_original = words[3];
    words[3] = VM_BREAKPOINT_WORD;
    VMOriginalWordLookup oldLookup = VM_SetOriginalWordLookup([](const uint8_t*) { return s_original; });
    g_waits = 0;
    {
        // The program copies the words after the patch, so the trap is in the code that runs. The
        // loop waits once, gets the pop's word from the lookup and executes it, which leaves 3 in
        // the global.
        Program p(words);
        VM_ExecCode(p.code, nullptr, nullptr, nullptr, nullptr, 0, nullptr);
    }
    EXPECT_EQ(g_waits, 1);
    ASSERT_NE(Global("trapped"), nullptr);
    EXPECT_EQ(Global("trapped")->real, 3);

    // The plain loop runs the prepared handler of the word patched over.
    Debug_SetConnected(false);
    g_waits = 0;
    g_pGlobalObject->FindSlot(id)->real = 0;
    {
        std::vector<uint32_t> plain = A().PushD(4).Pop(A::V, A::D, -5, A::Ref(id)).Finish();
        Program p(plain);
        p.code->bytecode->Prepare();
        plain[3] = VM_BREAKPOINT_WORD;
        VM_ExecCode(p.code, nullptr, nullptr, nullptr, nullptr, 0, nullptr);
        EXPECT_EQ(g_waits, 0);
    }

    // These routines are process-wide and refer to state of this test, so the former ones go back.
    VM_SetOriginalWordLookup(oldLookup);
    ShimFake_UseFakeClock(false);
    Debug_SetWaitRoutine(oldWait);
    Debug_SetPollRoutine(oldPoll);
}

TEST_F(VMTest, StepIntoBreaksWhenTheLineChanges)
{
    Debug_SetConnected(true);
    DebugWaitRoutine oldWait = Debug_SetWaitRoutine([] { ++g_waits; });
    g_waits = 0;
    // The source text is the debug key; offset 0 is at position 0 (line 1),
    // offset 8 at position 2 (line 2).
    static const char* const kSource = "k\ney";
    std::vector<uint32_t> lines = {0, 0, 8, 2};
    Program p(A().PushImm(1).Popz(A::I).PushImm(2).Popz(A::I).Finish());
    p.code->lineTable = new VMBuffer();
    p.code->lineTable->code = lines.data();
    p.code->lineTable->size = int32_t(4 * lines.size());
    p.code->debugText = kSource;
    Debug_SetStep(DebugStepRequest{0, kSource, 1, nullptr, 1});
    VM_ExecCode(p.code, nullptr, nullptr, nullptr, nullptr, 0, nullptr);
    EXPECT_EQ(g_waits, 1);
    // The break uses the request up by setting its mode to -1, so the instruction at offset 12
    // doesn't stop again.
    EXPECT_EQ(g_DebugStep.mode, -1);
    Debug_SetWaitRoutine(oldWait);
    Debug_SetConnected(false);
}

// ---- Values left on the stack ----

// A block whose every end leaves whole values only (as the load-time check
// finds) releases what its code left under the result: the string's holders
// come back to the global's and the result's. A block that leaves anything
// else under its result passes the check but is not released. Under the
// sanitizer build a string big enough for the heap would be reported as a
// leak if the values stayed.
TEST_F(VMTest, ValuesLeftUnderTheResultAreReleased)
{
    const int32_t id = Id("left_text");
    RValue* slot = g_pGlobalObject->GetOrCreateSlot(id);
    slot->FreeValue();
    Value_InitString(slot, std::string(200000, 'q').c_str());
    SharedString* record = slot->str;
    // The global slot is the one holder at the start. The counts checked below are measured from
    // here.
    ASSERT_EQ(record->count, 1);
    // The verifier walks the block from the given start offsets, here from its first instruction
    // alone.
    const int32_t start = 0;
    VMVerifyContext context;
    context.starts = &start;
    context.startCount = 1;
    VMVerifyFault fault;
    bool valuesOnly = false;
    // Each push shares the string and adds a holder, so the count goes from 1 to 4 during the run.
    // At the end the top value moves to the result and the two below it are released, which leaves
    // 2.
    std::vector<uint32_t> words = A().PushGlobal(id).PushGlobal(id).PushGlobal(id).Finish();
    ASSERT_TRUE(VM_VerifyBlock(words.data(), int32_t(4 * words.size()), context, &fault, &valuesOnly)) << fault.reason;
    EXPECT_TRUE(valuesOnly);
    {
        Program p(words);
        // Program does no verification, so the verifier's finding is carried over by hand. Without
        // the flag the interpreter would not release the values under the result.
        p.code->bytecode->endsWithValues = valuesOnly;
        RValue result;
        VM_ExecCode(p.code, nullptr, nullptr, &result, nullptr, 0, nullptr);
        ASSERT_EQ(result.Kind(), uint32_t(VALUE_STRING));
        EXPECT_EQ(record->count, 2) << "the values under the result stayed held";
        // The result holds the string too and has to let go of it before the count can return to
        // 1.
        result.FreeValue();
    }
    EXPECT_EQ(record->count, 1);
    slot->FreeValue();

    // A stop request ends the code at a backward branch: a loop that holds
    // a bare number there is an end whose values are not known either.
    for (const std::vector<uint32_t>& mixed : {A().PushImm(1).PushD(2).Conv(A::D, A::V).Finish(),
                                               A().PushImm(1).PushD(2).Conv(A::D, A::V).Ret(A::V).Finish(),
                                               A().PushImm(1).Label("l").Branch("b", "l").Finish(),
                                               A().PushImm(1)
                                                   .Label("l")
                                                   .PushImm(0)
                                                   .Branch("bf", "l")
                                                   .Popz(A::I)
                                                   .PushD(2)
                                                   .Conv(A::D, A::V)
                                                   .Finish()}) {
        // Set to true beforehand, so a false afterwards must come from the verifier.
        valuesOnly = true;
        EXPECT_TRUE(VM_VerifyBlock(mixed.data(), int32_t(4 * mixed.size()), context, &fault, &valuesOnly))
            << fault.reason;
        // The last program shows why the ends alone don't decide. Its branch consumes the 0 and
        // goes back with the integer 1 still on the stack, although the normal end pops that 1 and
        // leaves just a value.
        EXPECT_FALSE(valuesOnly);
    }

    // Whole values held at the branch back are released when a stop ends it.
    words = A().PushGlobal(id).PushGlobal(id).Label("l").Branch("b", "l").Finish();
    Value_InitString(slot, std::string(200000, 'q').c_str());
    // The slot was freed above and filled again, so the earlier record pointer is out of date and
    // is fetched anew.
    record = slot->str;
    ASSERT_TRUE(VM_VerifyBlock(words.data(), int32_t(4 * words.size()), context, &fault, &valuesOnly)) << fault.reason;
    EXPECT_TRUE(valuesOnly);
    {
        Program p(words);
        p.code->bytecode->endsWithValues = valuesOnly;
        RValue result;
        // The loop has no way out of its own, so the request must be set before the run. It is
        // taken back right after, as it would end later programs at their first backward branch.
        VM_SetStopRequested(true);
        VM_ExecCode(p.code, nullptr, nullptr, &result, nullptr, 0, nullptr);
        VM_SetStopRequested(false);
        ASSERT_EQ(result.Kind(), uint32_t(VALUE_STRING));
        // Two pushes bring the count from 1 to 3. The stop hands the top value to the result and
        // releases the other, so the global and the result remain as holders.
        EXPECT_EQ(record->count, 2);
        result.FreeValue();
    }
    EXPECT_EQ(record->count, 1);
    slot->FreeValue();
}

// ---- Stack overflow ----

// Enters the interpreter at every level until the stack runs out.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winfinite-recursion"
int Recurse(int depth, CCode* code)
{
    // Takes at least 2 KB of stack at each level, so the limit is reached after fewer calls. It is
    // volatile so that the compiler can't drop it.
    volatile char pad[2048];
    pad[0] = static_cast<char>(depth);
    VM_ExecCode(code, nullptr, nullptr, nullptr, nullptr, 0, nullptr);
    // The addition after the call keeps this from being a tail call, which could reuse one frame
    // and run forever without using up the stack.
    return Recurse(depth + 1, code) + pad[0];
}
#pragma GCC diagnostic pop

TEST_F(VMTest, DeepNativeRecursionTakesTheOverflowPath)
{
    // In this style the child process runs the test binary anew up to this statement instead of
    // going on from a plain fork. The code below therefore changes the run mode and the error hook
    // in the child alone. The hook writes to stderr because that is the stream the expected text
    // is matched against.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            Program p(A().PushImm(1).Popz(A::I).Finish());
            Platform_SetHeadless(true);
            Error_SetHook([](const char* text) { std::fputs(text, stderr); });
            Recurse(0, p.code);
        },
        testing::ExitedWithCode(1), "Stack overflow detected - test_code");
}

// The last resort: a fault in the guard page below the main stack, seen by
// the crash filter while the interpreter runs, prints the line and exits 1.
TEST_F(VMTest, GuardPageFaultWhileTheInterpreterRunsEndsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The steps in the child depend on their order. The first run records the stack's bounds, and
    // dup2 sends stdout to stderr, where the text is matched. The direct call to the fault
    // function must return, as no interpreter is marked as running. After Code_SetVMExec the write
    // 64 bytes below the lowest stack address faults and must end the process with code 1.
    // Reaching exit with 3 fails the test.
    EXPECT_EXIT(
        {
            Run(A().PushImm(1).Popz(A::I));  // learns the stack's bounds
            dup2(2, 1);
            SetUnhandledExceptionFilter([](EXCEPTION_POINTERS* e) -> LONG {
                // For an access violation the second information word is the address that was
                // touched, which the function needs to compare with the stack's bounds.
                VM_StackOverflowFault(reinterpret_cast<const void*>(e->ExceptionRecord->ExceptionInformation[1]));
                // Reached when the function returns, that is, when it did not take the fault for
                // an overflow. The fault then goes on to the next handler.
                return EXCEPTION_CONTINUE_SEARCH;
            });
            pthread_attr_t attr;
            void* base = nullptr;
            size_t size = 0;
            pthread_getattr_np(pthread_self(), &attr);
            pthread_attr_getstack(&attr, &base, &size);
            pthread_attr_destroy(&attr);
            // Outside the interpreter a fault there is no overflow of ours.
            VM_StackOverflowFault(static_cast<char*>(base) - 64);
            VMExec running{};
            Code_SetVMExec(&running);
            *(static_cast<volatile char*>(base) - 64) = 1;
            std::exit(3);
        },
        testing::ExitedWithCode(1), "Stack Overflow detected!!! exiting...");
}

// ---- Variable instructions ----

TEST_F(VMTest, UnsetReadsAndOutOfRangeBuiltins)
{
    // This registers the name without storing a value, so the messages can name a variable that
    // doesn't exist.
    const int32_t id = Id("never_set");
    struct Row {
        A program;
        const char* text;
    };
    ZRObjectBase* self = ZRObjectBase_New(4, VALUE_UNSET, OBJECT_KIND_STRUCT);
    const Row rows[] = {
        {A().PushLocal(id), "local variable never_set(%d) not set before reading it."},
        {A().PushGlobal(id), "global variable name 'never_set' index (%d) not set before reading it."},
        {A().PushBuiltin(9999), "DoPushBuiltin :: variable index is out of range 9999 max is"},
        {A().PushV(-5, A::Ref(id)), "not set before reading it."},
    };
    for (const Row& row : rows) {
        char expected[200];
        // The row's text serves as the format. Rows without a %d leave the id unused, which printf
        // allows.
        std::snprintf(expected, sizeof expected, row.text, id);
        // Self and two locals are supplied, so each read has a scope to look in and what fails is
        // the lookup of the variable itself.
        const std::string text = RunError(row.program, 2, Code_ObjectAsInstance(self));
        EXPECT_NE(text.find(expected), std::string::npos) << text;
    }
    self->Destroy(false);
}

TEST_F(VMTest, PushAndPopEveryPlainTarget)
{
    const int32_t id = Id("v");
    ZRObjectBase* self = ZRObjectBase_New(4, VALUE_UNSET, OBJECT_KIND_STRUCT);
    // self, global, local; the value comes back through push.
    struct Row {
        int16_t target;
    };
    // Self, global and local get -10, -50 and -70 under the same slot id. The values differ, so a
    // store or read that went to the wrong scope would bring back a wrong number.
    for (int16_t target : {int16_t(-1), int16_t(-5), int16_t(-7)}) {
        A a;
        a.PushD(target * 10.0).Pop(A::V, A::D, target, A::Ref(id)).PushV(target, A::Ref(id));
        RValue r = Run(a, 2, Code_ObjectAsInstance(self));
        EXPECT_EQ(r.real, target * 10.0) << target;
    }
    // The later rounds stored under the same id in other scopes, and self still holds the -10 of
    // the first round.
    EXPECT_EQ(self->FindSlot(id)->real, -10);
    // pop .i layout: the value on top of its target
    A c;
    // The real target, -5, lies on the stack beneath the 9, and the instruction's own target field
    // holds 0. The global changes from the -50 of the loop to 9.
    c.PushImm(-5).PushD(9).Pop(A::I, A::D, 0, A::Ref(id, A::kNoIndex));
    Run(c);
    EXPECT_EQ(Global("v")->real, 9);
    // -16 static: made as "[[Method]]" on first use
    Program p(A().PushD(2).Pop(A::V, A::D, -16, A::Ref(id)).PushV(-16, A::Ref(id)).Finish());
    RValue r;
    VM_ExecCode(p.code, nullptr, nullptr, &r, nullptr, 0, nullptr);
    EXPECT_EQ(r.real, 2);
    // The run itself created the struct and hung it on the code object. Program's destructor
    // detaches it again.
    ASSERT_NE(p.code->staticStruct, nullptr);
    EXPECT_STREQ(p.code->staticStruct->className, "[[Method]]");
    self->Destroy(false);
}

TEST_F(VMTest, StackValueTargets)
{
    const int32_t field = Id("field");
    const int32_t holder = Id("holder");
    ZRObjectBase* object = ZRObjectBase_New(4, VALUE_UNSET, OBJECT_KIND_STRUCT);
    // The object is made extensible and gets the default getter, because the -10 store below adds
    // a property that it doesn't have yet and the check reads it back by name.
    object->objectFlags |= OBJECT_FLAG_EXTENSIBLE;
    object->getHook = JS_DefaultGet;
    *ZRObjectBase_SlotForWrite(object, field) = RValue::Real(8);
    ZRObjectBase_SlotForWrite(g_pGlobalObject, holder)->AssignObject(object);
    const uint32_t ref = A::Ref(field);
    // -9: an object value is read directly.
    RValue read = Run(A().PushGlobal(holder).PushV(-9, ref));
    EXPECT_EQ(read.real, 8);
    // -10 with key 3 on an object not named "Array" stores the property "3".
    const int32_t key = Id("key3");
    *ZRObjectBase_SlotForWrite(g_pGlobalObject, key) = RValue::Real(3);
    // From bottom to top the stack holds the value, the key and the object. The key is the number
    // 3, yet the property is found under the text "3".
    Run(A().Break("pushref", 1).PushGlobal(key).PushGlobal(holder).Pop(A::V, A::V, -10, ref));
    RValue property;
    JS_GetCallableProperty(object, &property, "3");
    EXPECT_EQ(property.Kind(), VALUE_REF) << (Reports().empty() ? "" : Reports().front());
    // A string or undefined is no target.
    Value_InitString(ZRObjectBase_SlotForWrite(g_pGlobalObject, holder), "nope");
    EXPECT_EQ(RunError(A().PushGlobal(holder).PushV(-9, ref)), "Unable to use string \"nope\" as struct");
    *ZRObjectBase_SlotForWrite(g_pGlobalObject, holder) = RValue::Undefined();
    EXPECT_NE(RunError(A().PushGlobal(holder).PushV(-9, ref)).find("field(" + std::to_string(field)),
              std::string::npos);
    // With this setting the program that has just reported an error answers undefined instead. It
    // is taken back at once because the next check expects a report.
    Code_SetVMBadRefsIgnore(true);
    EXPECT_EQ(Run(A().PushGlobal(holder).PushV(-9, ref)).Kind(), VALUE_UNDEFINED);
    Code_SetVMBadRefsIgnore(false);
    // -4 none finds no instance.
    EXPECT_NE(RunError(A().PushV(-4, ref)).find("field(" + std::to_string(field) + ", -2147483648) not set"),
              std::string::npos);
    // The global that held the object has been overwritten by now, so nothing is left pointing at
    // it.
    object->Destroy(false);
}

TEST_F(VMTest, PopMalformedAndReadOnly)
{
    // The first program has .d as its target type, the second the number 10 as its value type.
    // Each is refused with a text of its own.
    EXPECT_EQ(RunError(A().PushD(1).Pop(A::D, A::D, -5, A::Ref(1))), "Pop :: Execution Error - Instruction malformed");
    EXPECT_EQ(RunError(A().Pop(A::V, 10, -5, A::Ref(1))), "Pop :: Execution Engine");
}

TEST_F(VMTest, DeleteRequestsAnswerOnTheStack)
{
    // With DEL as the second type a pop takes no value from the stack and pushes one boolean,
    // which here becomes the result.
    const int32_t id = Id("gone");
    // A local holding undefined answers true; a missing target answers false.
    ZRObjectBase* locals = VM_CreateLocals(2);
    *ZRObjectBase_SlotForWrite(locals, id) = RValue::Undefined();
    Program p(A().Pop(A::V, A::DEL, -7, A::Ref(id)).Finish(), 2);
    RValue r;
    VM_ExecCode(p.code, nullptr, nullptr, &r, locals, 0, nullptr);
    EXPECT_EQ(r.Kind(), VALUE_BOOL);
    EXPECT_EQ(r.real, 1);
    locals->Destroy(false);
    // This run declares no locals, so there is no slot to delete and the answer is false. The
    // program is the same as above.
    RValue none = Run(A().Pop(A::V, A::DEL, -7, A::Ref(id)));
    EXPECT_EQ(none.real, 0);
    // The same question for a global that was not stored.
    RValue other = Run(A().Pop(A::V, A::DEL, -5, A::Ref(id)));
    EXPECT_EQ(other.Kind(), VALUE_BOOL);
    EXPECT_EQ(other.real, 0);
}

TEST_F(VMTest, MoveFormDupAndPopz)
{
    const int32_t a = Id("ma");
    const int32_t b = Id("mb");
    // k = s = 16: the top two values change places.
    Run(A().Break("pushref", 1).Break("pushref", 2).PopMove(A::V, 4, 0)
            .Pop(A::V, A::V, -5, A::Ref(a)).Pop(A::V, A::V, -5, A::Ref(b)));
    // Before the move the 2 was on top. Afterwards the 1 is, so the first pop, into "ma", receives
    // it.
    EXPECT_EQ(Global("ma")->v32, 1);
    EXPECT_EQ(Global("mb")->v32, 2);

    // dup .s makes a second record with the same text.
    const int64_t before = SharedString_LiveRecords();
    Run(A().PushS("t").Dup(A::S).Popz(A::S).Popz(A::S));
    // Each popz frees one of the two records. A dup that had copied just the pointer would free
    // the same record twice here.
    EXPECT_EQ(SharedString_LiveRecords(), before);
    Run(A().PushS("t").Dup(A::S).Pop(A::V, A::S, -5, A::Ref(a)).Pop(A::V, A::S, -5, A::Ref(b)));
    ASSERT_EQ(Global("ma")->Kind(), VALUE_STRING);
    // Both globals are filled from one pushed string, but each owns its record, so freeing one
    // leaves the other intact.
    EXPECT_NE(Global("ma")->str, Global("mb")->str);
    EXPECT_STREQ(Value_StringText(Global("ma")), Value_StringText(Global("mb")));

    // swap: T 5 swaps two values, 0x55 does nothing, 0 reports.
    Run(A().Break("pushref", 1).Break("pushref", 2).Swap(5, 1, 1)
            .Pop(A::V, A::V, -5, A::Ref(a)).Pop(A::V, A::V, -5, A::Ref(b)));
    // A swap happened if "ma", the first to be popped, got 1. In the next run type 0x55 leaves the
    // order alone and it gets the 2 that was pushed last.
    EXPECT_EQ(Global("ma")->v32, 1);
    Run(A().Break("pushref", 1).Break("pushref", 2).Swap(0x55, 1, 1)
            .Pop(A::V, A::V, -5, A::Ref(a)).Pop(A::V, A::V, -5, A::Ref(b)));
    EXPECT_EQ(Global("ma")->v32, 2);
    ClearReports();
    Run(A().Swap(0, 1, 1));
    EXPECT_EQ(LastReport(), "Argument type 0 currently unhandled by DoDup swap mode");

    // popz of an unset value is a reference error.
    uint8_t stack[16];
    RValue unset;
    // The handler is called directly, on a stack that holds one unset value. The value's bytes are
    // copied because a stack is plain memory and not an array of RValue.
    std::memcpy(stack, static_cast<void*>(&unset), 16);
    VMExec vm{};
    // The returned pointer has moved past the 16 bytes, so the value counts as popped even though
    // an error was raised.
    EXPECT_EQ(DoPopNull(0x9E050000u, stack, nullptr, &vm), stack + 16);
    // This error goes to the script exception state as an object with a message and is not read
    // from the report list.
    const RValue& thrown = g_ScriptException.exception;
    ASSERT_EQ(thrown.Kind(), VALUE_OBJECT);
    const RValue* message = thrown.obj->FindSlotByName("message");
    ASSERT_NE(message, nullptr);
    EXPECT_STREQ(Value_StringText(message), "DoPopNull : Could not find variable");
}

TEST_F(VMTest, BreakSubOperations)
{
    struct Row {
        A program;
        std::string error;
    };
    // 31999 is the highest index that passes and 32000 the first that is refused. An empty text
    // means the program must run without any report.
    const Row rows[] = {
        {A().PushI(31999).Break("chkindex").Popz(A::I), ""},
        {A().PushI(32000).Break("chkindex"), "Array index must be < 32000"},
        {A().PushI(-1).Break("chkindex"), "Array index must be positive"},
        {A().Break("break 7"), "Unhandled break instruction 00000007"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(RunError(row.program), row.error) << row.program.Listing();

    // isnullish: 0 -> 0, undefined and a null pointer -> 1.
    const int32_t value = Id("nullish_value");
    const int32_t answer = Id("nullish_answer");
    const RValue values[] = {RValue::Real(0), RValue::Undefined(), RValue::Ptr(nullptr)};
    const int expected[] = {0, 1, 1};
    for (int i = 0; i < 3; ++i) {
        *ZRObjectBase_SlotForWrite(g_pGlobalObject, value) = values[i];
        // The test leaves the value where it is and puts a boolean above it. The pop stores the
        // boolean, and the popz then removes the value.
        Run(A().PushGlobal(value).Break("isnullish").Pop(A::V, A::B, -5, A::Ref(answer)).Popz(A::V));
        ASSERT_NE(Global("nullish_answer"), nullptr) << (Reports().empty() ? "" : Reports().front());
        EXPECT_EQ(Global("nullish_answer")->real, expected[i]) << i;
    }

    // pushref tags
    const std::pair<uint32_t, uint64_t> refs[] = {{0x0E000009u, 0x0400000100000009ull},
                                                  {0x0F000009u, 0x0400000400000009ull},
                                                  {0x03000009u, 0x0100000300000009ull}};
    // The tag in the operand's top byte selects the upper half of the value: 0x0E gives
    // 0x04000001, 0x0F gives 0x04000004 and 3 gives 0x01000003. The low 24 bits, 9, are kept in
    // each case.
    for (const auto& [operand, expected] : refs) {
        RValue r = Run(A().Break("pushref", operand));
        EXPECT_EQ(static_cast<uint64_t>(r.v64), expected);
    }

    // setstatic then isstaticok
    Program p(A().Break("setstatic").Break("isstaticok").Finish());
    // Renamed before the run, because the static struct takes its class name from the code's name
    // when it is made.
    p.code->name = "Ctor";
    VM_ExecCode(p.code, nullptr, nullptr, nullptr, nullptr, 0, nullptr);
    ASSERT_NE(p.code->staticStruct, nullptr);
    EXPECT_STREQ(p.code->staticStruct->className, "Ctor");
    // Slot 99999 with the value 1 is the mark that the static part has been set up.
    ASSERT_NE(p.code->staticStruct->FindSlot(99999), nullptr);
    EXPECT_EQ(p.code->staticStruct->FindSlot(99999)->real, 1.0);
}

TEST_F(VMTest, OwnerAndSavedElementArray)
{
    Run(A().PushImm(5).Break("setowner"));
    EXPECT_EQ(CurrentArrayOwner, 5u);
    Run(A().PushImm(-2).Break("setowner"));
    // The immediate is sign-extended to 64 bits before it is stored, so -2 becomes
    // 0xFFFFFFFFFFFFFFFE.
    EXPECT_EQ(CurrentArrayOwner, static_cast<uint64_t>(-2));

    // savearef keeps the holder; restorearef brings it back and forgets it.
    RValue one;
    RValue two;
    Value_MakeArray(&one);
    Value_MakeArray(&two);
    VMExec vm{};
    uint8_t stack[16] = {};
    // The first array is current when it is saved. The second then replaces it, so the restore has
    // something to undo.
    Code_SetLastElementArray(one.arr->holder);
    DoBreak(0xFF0FFFF8u, stack + 8, nullptr, &vm);
    Code_SetLastElementArray(two.arr->holder);
    DoBreak(0xFF0FFFF7u, stack + 8, nullptr, &vm);
    EXPECT_EQ(LastElementArray, one.arr->holder);
    // The first restore has used up the saved holder, so a second one finds nothing and leaves
    // null.
    DoBreak(0xFF0FFFF7u, stack + 8, nullptr, &vm);
    EXPECT_EQ(LastElementArray, nullptr);
    // An invocation leaves them as it found them.
    Code_SetLastElementArray(two.arr->holder);
    const int32_t grid = Id("saved_grid");
    Value_MakeArray(ZRObjectBase_SlotForWrite(g_pGlobalObject, grid));
    // Inside this program pushac changes the last element array and savearef the saved one. Both
    // must read as before once the invocation has returned.
    Run(A().PushGlobal(grid).PushImm(0).Break("pushac").Break("savearef").Popz(A::V));
    EXPECT_EQ(LastElementArray, two.arr->holder);
    EXPECT_EQ(VM_ElementState().saved, nullptr);
    // Cleared so that the process-wide pointer doesn't go on naming an array of this test.
    Code_SetLastElementArray(nullptr);
}

TEST_F(VMTest, ElementReferences)
{
    Code_SetCurrentArrayOwner(0);
    const int32_t grid = Id("grid");
    RValue* slot = ZRObjectBase_SlotForWrite(g_pGlobalObject, grid);
    Value_MakeArray(slot);
    // grid[1][2] = 7 through pushac and popaf, then read back through pushaf.
    ClearReports();
    // The 7 lies at the bottom as a whole value. The array and index 1 become a reference to
    // grid[1], and popaf takes index 2, that reference and the 7.
    Run(A().PushImm(7).Conv(A::I, A::V).PushGlobal(grid).PushImm(1).Break("pushac").PushImm(2).Break("popaf"));
    EXPECT_TRUE(Reports().empty()) << Reports().front();
    ASSERT_EQ(slot->Kind(), VALUE_ARRAY);
    // Storing at [1][2] brings each level just up to its index: 2 rows, and 3 items in row 1.
    // pushac has turned the row into an array on the way.
    ASSERT_EQ(slot->arr->length, 2);
    const RValue& inner = slot->arr->items[1];
    ASSERT_EQ(inner.Kind(), VALUE_ARRAY);
    ASSERT_EQ(inner.arr->length, 3);
    EXPECT_EQ(inner.arr->items[2].real, 7);
    RValue read = Run(A().PushGlobal(grid).PushImm(1).Break("pushac").PushImm(2).Break("pushaf"));
    EXPECT_EQ(read.Kind(), VALUE_REAL);
    EXPECT_EQ(read.real, 7);

    // With the growth flag, pushac past the capacity grows by half.
    ValueArray* record = slot->arr;
    Array_Resize(record, 4);
    ASSERT_EQ(record->capacity, 4);
    record->flags |= ARRAY_FLAG_GROW_BY_HALF;
    // Index 4 needs a fifth item where the capacity is 4. Growth by half gives 4 + 2 = 6, while
    // the length is just 5, and the new item is made an array for the next index to use.
    Run(A().PushGlobal(grid).PushImm(4).Break("pushac").Popz(A::V));
    EXPECT_EQ(slot->arr->capacity, 6);
    EXPECT_EQ(slot->arr->length, 5);
    EXPECT_EQ(slot->arr->items[4].Kind(), VALUE_ARRAY);

    // Errors.
    *ZRObjectBase_SlotForWrite(g_pGlobalObject, Id("plain")) = RValue::Real(3);
    EXPECT_EQ(RunError(A().PushGlobal(Id("plain")).PushImm(0).Break("pushac")), "variable is not an array");
    // The range in the message is the array's length, which is 5 since the growth above.
    EXPECT_EQ(RunError(A().PushGlobal(grid).PushImm(-1).Break("pushac")), "Variable Index [-1] out of range [5]");
    EXPECT_EQ(RunError(A().PushGlobal(grid).PushImm(9).Break("pushaf")), "Variable Index [9] out of range [5]");
    // An element reference is no object: as a target it resolves to nothing.
    const std::string member = RunError(A().PushGlobal(grid).PushImm(0).Break("pushac").PushV(-9, A::Ref(Id("member"))));
    EXPECT_NE(member.find("member(" + std::to_string(Id("member")) + ", -2147483648) not set before reading it."),
              std::string::npos)
        << member;
    // A pointer that no pushac made is never followed.
    EXPECT_EQ(RunError(A().PushImm(1).Conv(A::I, A::V).Break("pushref", 1).PushImm(0).Break("popaf")),
              "Array setup incorrect");
}

TEST_F(VMTest, StaleElementReferenceIsRefused)
{
    // pushac's reference outlives a move or a shrink of its array's items:
    // popaf refuses it and never writes through it (ASan sees the freed block).
    enum Change { kMoved, kShrunk };
    // Each round makes a reference to item 1, changes the array behind it and then tries to store
    // through it.
    for (Change change : {kMoved, kShrunk}) {
        RValue array;
        Value_MakeArray(&array);
        Array_Resize(array.arr, 2);
        alignas(16) uint8_t stack[128] = {};
        VMExec vm{};
        const int32_t one = 1;
        // pushac: index 1 above the array value.
        uint8_t* p = stack + 64 - 20;
        std::memcpy(p, &one, 4);
        std::memcpy(p + 4, static_cast<const void*>(&array), sizeof(RValue));
        p = DoBreak(0xFF0FFFFCu, p, nullptr, &vm);
        // pushac has replaced the 20 bytes by a 16-byte reference, so p is now at stack + 48.
        ASSERT_EQ(reinterpret_cast<const RValue*>(p)->Kind(), VALUE_PTR);
        ValueArray* record = array.arr;
        if (change == kMoved) {
            // What a moving reallocation does.
            auto* items = static_cast<RValue*>(MemoryManager_Alloc(sizeof(RValue) * 2, __FILE__, __LINE__, true));
            std::memcpy(static_cast<void*>(items), record->items, sizeof(RValue) * 2);
            // The old block is freed and not just left behind, so a write through the old
            // reference would touch freed memory.
            MemoryManager_Free(record->items);
            record->items = items;
        } else {
            // Index 1 existed when the reference was made, and after this the array has no items.
            Array_Resize(record, 0);
        }
        // popaf: index above the reference, the value 42 beneath it.
        p -= 4;
        std::memcpy(p, &one, 4);
        const RValue value = RValue::Real(42);
        std::memcpy(p + 20, static_cast<const void*>(&value), sizeof(RValue));
        ClearReports();
        DoBreak(0xFF0FFFFDu, p, nullptr, &vm);
        ASSERT_FALSE(Reports().empty()) << change;
        EXPECT_EQ(Reports().front(), "Array setup incorrect") << change;
        if (change == kMoved) {
            ASSERT_EQ(record->items[1].Kind(), VALUE_ARRAY);
            // Item 1 is the empty array that pushac made. A length of 0 shows that the 42 did not
            // reach it.
            EXPECT_EQ(record->items[1].arr->length, 0);
        }
        // The references that pushac recorded are dropped before the array of this round goes out
        // of scope.
        VM_ForgetElementRefs();
    }
}

// ---- Compare ----

TEST_F(VMTest, SetComparesTypedOperands)
{
    const int32_t r = Id("cmp");
    struct Row {
        A program;
        int32_t expected;
    };
    // Takes a copy of the program and ends it with a store of the comparison's boolean in the
    // global "cmp".
    auto store = [r](A a) {
        a.Pop(A::V, A::B, -5, A::Ref(r));
        return a;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The operand pushed first is the left one: "abc" then "abd" with condition 1, less than,
    // gives 1. Numbers are compared with a tolerance, so 0.1 + 0.2 equals 0.3, and 3 is not less
    // than 3.000001 but is less than or equal to it. A NaN is not equal to itself, while two
    // infinities are equal although their difference is a NaN.
    const Row rows[] = {
        {store(A().PushD(0.1 + 0.2).PushD(0.3).Set(A::D, A::D, 3)), 1},
        {store(A().PushI(3).PushD(3.000001).Set(A::D, A::I, 1)), 0},
        {store(A().PushI(3).PushD(3.000001).Set(A::D, A::I, 2)), 1},
        {store(A().PushS("abc").PushS("abd").Set(A::S, A::S, 3)), 0},
        {store(A().PushS("abc").PushS("abd").Set(A::S, A::S, 1)), 1},
        {store(A().PushS("ab").PushS("abc").Set(A::S, A::S, 1)), 1},
        {store(A().PushS("12").PushI(12).Set(A::I, A::S, 3)), 1},
        {store(A().PushS("x").PushI(12).Set(A::I, A::S, 3)), 0},
        {store(A().PushS("TRUE").PushB(true).Set(A::B, A::S, 3)), 1},
        {store(A().PushD(nan).PushD(nan).Set(A::D, A::D, 4)), 1},
        {store(A().PushD(nan).PushD(nan).Set(A::D, A::D, 3)), 0},
        {store(A().PushD(inf).PushD(inf).Set(A::D, A::D, 3)), 1},
        {store(A().PushL(5).PushL(7).Set(A::L, A::L, 1)), 1},
    };
    for (const Row& row : rows) {
        ClearReports();
        Run(row.program);
        ASSERT_NE(Global("cmp"), nullptr);
        EXPECT_EQ(Global("cmp")->real, row.expected) << row.program.Listing();
        // The text "x" against the number 12 is simply unequal, without a report.
        EXPECT_TRUE(Reports().empty()) << Reports().front();
    }
    ClearReports();
    // Ordering needs a number on both sides, so the program that passed with the equal condition
    // reports a failed conversion with less than.
    Run(store(A().PushS("x").PushI(12).Set(A::I, A::S, 1)));
    EXPECT_EQ(LastReport(), "unable to convert string \"x\" to int64");
    // unset operands
    // Unset operands are malformed; the comparison then counts as not comparable.
    for (int side = 1; side <= 2; ++side) {
        uint8_t stack[32];
        RValue unset;
        RValue one = RValue::Real(1);
        // The start of the buffer is the top of the stack, so side 1 is the operand pushed last
        // and side 2 the one beneath it.
        std::memcpy(stack, static_cast<void*>(side == 1 ? &unset : &one), 16);
        std::memcpy(stack + 16, static_cast<void*>(side == 1 ? &one : &unset), 16);
        VMExec vm{};
        ClearReports();
        Error_SetSuppressed(true);
        uint8_t* sp = DoSet(0x15550400u, stack, nullptr, &vm);  // ne
        Error_SetSuppressed(false);
        // The two values took 32 bytes and the answer takes 4, so the new top is at 32 - 4 = 28.
        EXPECT_EQ(sp, stack + 28);
        int32_t answer;
        std::memcpy(&answer, sp, 4);
        // Not comparable also means not equal, so the answer for this condition is 1.
        EXPECT_EQ(answer, 1) << side;
        EXPECT_TRUE(g_ErrorPending);
        s_throwOnReport = true;
        // The first call wrote its answer into the last four bytes, which overlap the second
        // operand, so both are laid out again.
        std::memcpy(stack, static_cast<void*>(side == 1 ? &unset : &one), 16);
        std::memcpy(stack + 16, static_cast<void*>(side == 1 ? &one : &unset), 16);
        EXPECT_THROW(DoSet(0x15550300u, stack, nullptr, &vm), ZRQFLException);
        s_throwOnReport = false;
        // The second call is not suppressed, and its report names the operand that was at fault by
        // its side.
        EXPECT_EQ(Reports().back(), side == 1 ? "DoSet :1: Malformed variable" : "DoSet :2: Malformed variable");
    }
    // An array against a number, other than equal and not equal.
    const int32_t arr = Id("arr");
    Value_MakeArray(ZRObjectBase_SlotForWrite(g_pGlobalObject, arr));
    // For the condition less than, an array has no order against a number and the run ends with a
    // report.
    EXPECT_EQ(RunError(store(A().PushGlobal(arr).PushD(1).Set(A::D, A::V, 1))), "illegal array use");
    // Undefined equals undefined and not 0.
    const int32_t u = Id("undef");
    *ZRObjectBase_SlotForWrite(g_pGlobalObject, u) = RValue::Undefined();
    Run(store(A().PushGlobal(u).PushGlobal(u).Set(A::V, A::V, 3)));
    EXPECT_EQ(Global("cmp")->real, 1);
    Run(store(A().PushGlobal(u).PushD(0).Set(A::D, A::V, 3)));
    EXPECT_EQ(Global("cmp")->real, 0);
}

TEST(VMParsers, SharedStringParsers)
{
    bool failed = false;
    EXPECT_TRUE(String_ParseBool("TRUE", false, &failed));
    EXPECT_FALSE(failed);
    // A number as text is true or false by its size, with the border between 0.4 and 0.6, and not
    // by being non-zero.
    EXPECT_TRUE(String_ParseBool("0.6", false, &failed));
    EXPECT_FALSE(String_ParseBool("0.4", false, &failed));
    EXPECT_FALSE(String_ParseBool("maybe", false, &failed));
    EXPECT_TRUE(failed);
    // Set back by hand, so that the checks below show what the two numeric parsers do with it.
    failed = false;
    EXPECT_EQ(String_ParseReal("2.5", false, &failed), 2.5);
    EXPECT_EQ(String_ParseInt64("-12", false, &failed), -12);
    EXPECT_FALSE(failed);
    // Text that isn't a number gives 0, which could also be a valid answer, so the caller has to
    // look at the flag.
    EXPECT_EQ(String_ParseInt64("x", false, &failed), 0);
    EXPECT_TRUE(failed);
}

}  // namespace

// ---- Load-time verification ----

namespace {

// One block with the byte offsets it may be entered at, and the verdict expected for it.
struct VerifyRow {
    const char* what;
    std::vector<uint32_t> words;
    std::vector<int32_t> starts;
    const char* reason;  // null: passes
    // Byte offset at which the fault must be reported. It is not looked at in rows that pass.
    int32_t offset;
};

// With QF_SEED_DIR set, programs become seeds of the bytecode fuzz target:
// a u32 start offset, then the words.
void WriteSeed(const std::vector<uint32_t>& words, int32_t start)
{
    const char* dir = std::getenv("QF_SEED_DIR");
    if (!dir)
        return;
    // Counts across all tests of the process, so seeds from different tests get different names.
    static int n = 0;
    const std::string path = std::string(dir) + "/vm_seed_" + std::to_string(n++);
    // A file that can't be opened is skipped: seeds are a by-product and don't make a test fail.
    if (FILE* out = std::fopen(path.c_str(), "wb")) {
        std::fwrite(&start, 4, 1, out);
        std::fwrite(words.data(), 4, words.size(), out);
        std::fclose(out);
    }
}

TEST(VMVerify, RefusesMalformedBlocksWithTheirReason)
{
    // Lies in the range of script function numbers but names no function, so the call is refused
    // by its lookup.
    const int32_t noScript = 123456;
    // Offsets count bytes. In the branch row the double push fills bytes 0 to 11, so the branch is
    // at 12. Its 23-bit distance 0x7FFFFF is -1 word, and 12 - 4 = 8 falls inside the double. The
    // rows where the path goes on place the fault one instruction later, which shows that the
    // verifier follows the stack's effect past the break, dup or move.
    const VerifyRow rows[] = {
        {"straight line", A().PushI(1).PushD(2).Popz(A::D).Popz(A::I).Finish(), {0}, nullptr, 0},
        {"delete answers a value", A().Pop(A::V, A::DEL, -7, A::Ref(1)).Popz(A::V).Finish(), {0}, nullptr, 0},
        {"move form exchange", A().Break("pushref", 1).PushD(1).PopMove(A::D, 4, 0).Popz(A::V).Popz(A::D).Finish(), {0},
         nullptr, 0},
        {"move form across a value", A().PushD(1).PushD(2).PopMove(A::D, 1, 0).Finish(), {0}, "move form across a value", 24},
        {"unknown form", A().Word(0x005B0000u).Finish(), {0}, "push of undefined type 11", 0},
        {"operand past the end", std::vector<uint32_t>{0xC0000000u, 0}, {0}, "operand of c0000000 past the end of the block", 0},
        {"branch into an operand", A().PushD(1).Word(0xB6000000u | 0x7FFFFF).Finish(), {0},
         "branch to 8 is not an instruction start", 12},
        {"string index", A().PushStringIndex(99).Finish(), {0}, "string index 99 out of range (3 strings)", 0},
        {"unknown call", A().Call(noScript, 0).Finish(), {0}, "call to unknown function 123456", 0},
        {"start inside an operand", A().PushD(1).Popz(A::D).Finish(), {4}, "start offset 4 is not an instruction start", 4},
        {"underflow", A().Popz(A::V).Finish(), {0}, "stack underflow (.v wanted)", 0},
        {"type mismatch", A().PushD(1).Popz(A::S).Finish(), {0}, "type mismatch: .s popped where .d was pushed", 12},
        {"string popped as a value", A().PushS("x").Pop(A::V, A::V, -5, A::Ref(1)).Finish(), {0},
         "type mismatch: .v popped where .s was pushed", 8},
        {"dup copying a string as bytes", A().PushS("x").Dup(A::D).Finish(), {0}, "type mismatch: dup.d over .s", 8},
        {"trap in game code", A().Word(0xFFFF0000u).Finish(), {0}, "breakpoint trap in game code", 0},
        // Type A sizes the operand: .e gives none, yet the handler reads a reference.
        {"variable push whose type has no operand", std::vector<uint32_t>{0xFDFFF900u, 0xE29E402Eu}, {4},
         "variable push without its reference", 4},
        {"the path goes on after a break", A().Break("savearef").Popz(A::V).Finish(), {0}, "stack underflow (.v wanted)", 4},
        {"the path goes on after a dup", A().PushImm(1).Dup(A::I).Popz(A::V).Finish(), {0},
         "type mismatch: .v popped where .i was pushed", 8},
        {"the path goes on after a move", A().Break("pushref", 1).PushD(1).PopMove(A::D, 4, 0).Popz(A::D).Finish(), {0},
         "type mismatch: .d popped where .v was pushed", 24},
        {"element references", A().PushImm(7).Conv(A::I, A::V).Break("pushref", 1).PushImm(0).Break("pushac").PushImm(2)
             .Break("popaf").Break("pushref", 1).PushImm(0).Break("pushaf").Finish(), {0}, nullptr, 0},
        // The top entry at the end becomes the result: a bare number is no value.
        {"ends with a number on top", A().Break("pushref", 1).PushD(1).PushE(4).Finish(), {0},
         "code ends with .i on top of the stack", 20},
        {"pushref whose type has no operand", std::vector<uint32_t>{0xFF0FFFF5u}, {0}, "pushref without its operand", 0},
        // Arguments off 8 bytes are realigned by the call at run time.
        {"call over one 4-byte item", A().PushE(4).PushImm(7).Conv(A::I, A::V).Call(499999, 1).Popz(A::V).Popz(A::I)
             .Finish(), {0}, nullptr, 0},
        {"call over two 4-byte items", A().PushE(4).PushE(5).PushImm(7).Conv(A::I, A::V).Call(499999, 1).Popz(A::V)
             .Popz(A::I).Popz(A::I).Finish(), {0}, nullptr, 0},
    };
    for (const VerifyRow& row : rows) {
        VMVerifyContext context;
        context.starts = row.starts.data();
        context.startCount = static_cast<int32_t>(row.starts.size());
        // Three strings make 99 an index out of range, while the rows that push one string stay
        // within it.
        context.stringCount = 3;
        VMVerifyFault fault;
        const bool ok = VM_VerifyBlock(row.words.data(), int32_t(4 * row.words.size()), context, &fault);
        // Written before the verdict is looked at, so refused blocks become seeds as well.
        WriteSeed(row.words, row.starts[0]);
        if (!row.reason) {
            EXPECT_TRUE(ok) << row.what << ": " << fault.reason;
            continue;
        }
        EXPECT_FALSE(ok) << row.what;
        EXPECT_STREQ(fault.reason, row.reason) << row.what;
        EXPECT_EQ(fault.offset, row.offset) << row.what;
    }
}

// A direct call at or above 500000 names an extension function: only one in
// the extension table passes.
TEST(VMVerify, ExtensionCallsNameAFunctionOfTheTable)
{
    // The table is process-wide. Emptying it first means that the one function added here is the
    // only one in it.
    Code_ExtensionClearFunctions();
    const int32_t id = Code_ExtensionAddFunction("verify_ext", [](RValue&, CInstance*, CInstance*, int32_t, RValue*) {});
    ASSERT_GE(id, 0);
    struct Row {
        int32_t index;
        bool passes;
    };
    // The second row is one past the only entry, the third far beyond the table. Both must be
    // refused by the lookup and not just by a comparison with 500000.
    const Row rows[] = {{500000 + id, true}, {500000 + id + 1, false}, {2000000000, false}};
    for (const Row& row : rows) {
        const std::vector<uint32_t> words = A().Call(row.index, 0).Popz(A::V).Finish();
        const int32_t start = 0;
        VMVerifyContext context;
        context.starts = &start;
        context.startCount = 1;
        VMVerifyFault fault;
        const bool ok = VM_VerifyBlock(words.data(), int32_t(4 * words.size()), context, &fault);
        EXPECT_EQ(ok, row.passes) << row.index << ": " << fault.reason;
        if (!row.passes) {
            EXPECT_EQ(fault.reason, "call to unknown function " + std::to_string(row.index));
            EXPECT_EQ(fault.offset, 0);
        }
    }
    // Emptied again so that the test's function doesn't stay callable for later ones.
    Code_ExtensionClearFunctions();
}

TEST(VMVerify, PathsThatMeetMustAgree)
{
    // A start at the popz with an empty stack meets the path from 0, which
    // arrives there holding one integer.
    std::vector<uint32_t> words = A().PushImm(1).PushImm(2).PushImm(3).Popz(A::I).Finish();
    // Each push takes one word, so offset 8 is the third push. The path from 0 gets there with two
    // entries, while a start at 8 begins with none.
    const int32_t starts[] = {0, 8};
    VMVerifyContext context;
    context.starts = starts;
    context.startCount = 2;
    VMVerifyFault fault;
    EXPECT_FALSE(VM_VerifyBlock(words.data(), int32_t(4 * words.size()), context, &fault));
    EXPECT_STREQ(fault.reason, "paths meet with different stacks (0 and 2 entries)");
    // Longer accepted programs for the fuzz corpus.
    A big;
    // Each round pops all that it pushes, so the stack is empty again after it and the length of
    // the program doesn't add to its depth.
    for (int i = 0; i < 50; ++i)
        big.PushImm(static_cast<int16_t>(i)).Conv(A::I, A::V).Pop(A::V, A::V, -7, A::Ref(100001)).Break("pushref", 3)
            .Dup(A::V).Swap(5, 1, 1).PopMove(A::V, 4, 0).Popz(A::V).PushD(0.5).PushD(1.5).Set(A::D, A::D, 2).Popz(A::I)
            .Popz(A::V);
    std::vector<uint32_t> bigWords = big.Finish();
    const int32_t zero = 0;
    // The context is used again and still names the start at 8, so it is set to the single start
    // 0.
    context.starts = &zero;
    context.startCount = 1;
    EXPECT_TRUE(VM_VerifyBlock(bigWords.data(), int32_t(4 * bigWords.size()), context, &fault)) << fault.reason;
    WriteSeed(bigWords, 0);
}

// Accepted programs with arithmetic, conversions, branches, returns and
// with-blocks, for the fuzz corpus.
TEST(VMVerify, ArithmeticBranchesAndWithBlocksPass)
{
    std::vector<A> programs(4);
    // A straight run without branches that mixes operand types, so the verifier has to work out
    // the type of each result before the next instruction uses it.
    programs[0].PushD(1.5).PushI(2).Arith("add", A::I, A::D).PushL(3).Arith("mul", A::L, A::D).Conv(A::D, A::V)
        .PushS("7").Conv(A::S, A::V).Arith("sub", A::V, A::V).Arith("neg", A::V, 0).PushI(3)
        .Arith("shl", A::I, A::V).Arith("not", A::V, 0);
    // Counts down from 10: subtract 1, duplicate, and go back while the copy is greater than 0.
    // The label is reached with one integer on the stack both from above and from the branch, so
    // the paths agree.
    programs[1].PushI(10).Label("top").PushI(1).Arith("sub", A::I, A::I).Dup(A::I).PushI(0).Set(A::I, A::I, 6)
        .Branch("bt", "top").Conv(A::I, A::V).Ret(A::V);
    // A with-block inside another, with a jump from the inner body straight to the end of the
    // outer one. All paths to a label must bring the same stack.
    programs[2].PushE(-1).Branch("pushenv", "end").Label("body").PushE(-2).Branch("pushenv", "in").Label("ib")
        .Word(0xBBF00000u).Branch("b", "end").Label("in").Branch("popenv", "ib").Label("end")
        .Branch("popenv", "body");
    // The with-block's body is empty, so its two labels fall on the same instruction. The last
    // branch goes to the instruction right after it, so both of its ways meet at the exit.
    programs[3].PushD(1).Conv(A::D, A::V).PushD(2).Conv(A::D, A::V).PushD(3).Conv(A::D, A::V).Word(0x99050001u)
        .PushE(-9).Branch("pushenv", "e").Label("b").Label("e").Branch("popenv", "b").PushB(true).PushB(false)
        .Arith("xor", A::B, A::B).Branch("bf", "x").Label("x").Exit();
    const int32_t zero = 0;
    VMVerifyContext context;
    context.starts = &zero;
    context.startCount = 1;
    context.stringCount = 3;
    for (const A& a : programs) {
        const std::vector<uint32_t> words = a.Finish();
        VMVerifyFault fault;
        EXPECT_TRUE(VM_VerifyBlock(words.data(), int32_t(4 * words.size()), context, &fault))
            << fault.reason << "\n" << a.Listing();
        // The seed is written whether or not the check above has passed.
        WriteSeed(words, 0);
    }
}

}  // namespace
