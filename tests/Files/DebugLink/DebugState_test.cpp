// The debugger's state replies, data-structure views and edits, its code
// buffers and breakpoint conditions, and debug_get_callstack.
#include "BytecodeAssembler.h"
#include "Files/Code/Code_TestSupport.h"

#include "Files/Buffer/Buffer_IBuffer.h"
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_DataStructures.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_StackTrace.h"
#include "Files/Code/Code_Variable.h"
#include "Files/Code/VM_DebugCode.h"
#include "Files/Code/VM_Exec.h"
#include "Files/Code/VM_Frame.h"
#include "Files/Code/VMBuffer.h"
#include "Files/Debug/Debug_Breakpoint.h"
#include "Files/Debug/Debug_Main.h"
#include "Files/DebugLink/Debug_Writers.h"
#include "Files/Object/Object_Instance.h"
#include "Files/Object/Object_Main.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using A = BytecodeAssembler;

namespace {

// A reply buffer and a cursor over what was written.
struct Reply {
    // Get steps through the data by exact field sizes, so the replies have to be packed with no
    // padding between fields.
    IBuffer buffer{1024, BUFFER_GROW, 1};
    size_t at = 0;
    // The copy goes through memcpy because fields are not aligned: a double that follows a
    // four-byte kind starts at offset 4. A read past the end records a failure and yields zero,
    // yet the cursor still advances, so AtEnd fails later as well.
    template <typename T>
    T Get()
    {
        T v{};
        EXPECT_LE(at + sizeof(T), buffer.usedSize);
        if (at + sizeof(T) <= buffer.usedSize)
            std::memcpy(&v, buffer.data + at, sizeof(T));
        at += sizeof(T);
        return v;
    }
    uint32_t U32() { return Get<uint32_t>(); }
    // The stored length counts the NUL, so "hi" comes as 3 and three bytes. The string drops the
    // NUL while the cursor skips it. A length of 0 gives an empty string and moves only past the
    // length itself.
    std::string Text()
    {
        const uint32_t n = U32();
        std::string s(reinterpret_cast<const char*>(buffer.data + at), n ? n - 1 : 0);
        at += n;
        return s;
    }
    // Checking this last makes a test fail on surplus bytes that field-by-field reads would never
    // notice.
    bool AtEnd() const { return at == buffer.usedSize; }
};

// A debug code buffer as the debugger sends it.
struct CodeBytes {
    std::vector<uint8_t> bytes;
    // Appends the four bytes in the host's own order, as Reply reads them.
    void U32(uint32_t v)
    {
        const auto* p = reinterpret_cast<const uint8_t*>(&v);
        bytes.insert(bytes.end(), p, p + 4);
    }
    // Mirrors Reply::Text: "expr" becomes the length 5, four letters and a NUL.
    void Text(const std::string& s)
    {
        U32(uint32_t(s.size() + 1));
        bytes.insert(bytes.end(), s.begin(), s.end());
        bytes.push_back(0);
    }
    // Lays out one complete buffer in a fixed order: name, code, variable uses, functions,
    // strings, string uses. A section without entries still needs its zero count, because the
    // reader finds each section only by walking over the one before it. Each variable entry ends
    // with the byte offset of its use in the code.
    static CodeBytes Of(const std::vector<uint32_t>& words, std::vector<std::string> strings = {},
                        std::vector<std::pair<std::string, uint32_t>> variables = {})
    {
        CodeBytes c;
        c.Text("expr");
        // The length is in bytes, not words: four words are announced as 16.
        c.U32(uint32_t(words.size() * 4));
        for (uint32_t w : words)
            c.U32(w);
        c.U32(uint32_t(variables.size()));
        for (const auto& [name, offset] : variables) {
            c.Text(name);
            c.U32(1);
            c.U32(0);
            c.U32(offset);
        }
        c.U32(0);  // functions
        c.U32(uint32_t(strings.size()));
        for (const std::string& s : strings)
            c.Text(s);
        c.U32(0);  // string uses
        return c;
    }
};

// Gives each test a global object of its own, so exact counts of globals can be asserted and
// nothing a test stores there reaches the program's real one.
class DebugState : public ValueTest {
protected:
    void SetUp() override
    {
        ValueTest::SetUp();
        // The old object has to be saved before the next line replaces it, or TearDown would have
        // nothing to put back.
        m_global = g_pGlobalObject;
        GC_SetGlobalObject(ZRObjectBase_New(8, VALUE_UNSET, OBJECT_KIND_STRUCT));
        // Tests assert that this flag is clear after a good evaluation, so one left set by earlier
        // code would fail them.
        Code_DebugSetEvaluationFailed(false);
    }
    void TearDown() override
    {
        GC_SetGlobalObject(m_global);
        Code_DebugSetEvaluationFailed(false);
        // Some cases raise errors on purpose. Clearing the pending state keeps a failed assertion
        // here from affecting later tests.
        Error_SetPending(false);
        ValueTest::TearDown();
    }

    // For well-formed buffers only: it also expects the reader to consume every byte, which shows
    // that the layout of CodeBytes::Of and the reader agree. The malformed cases call
    // Debug_ReadCodeBuffer directly instead.
    static RValue Evaluate(const CodeBytes& c)
    {
        RValue result;
        size_t used = 0;
        Debug_ReadCodeBuffer(c.bytes.data(), c.bytes.size(), &used, &result, true);
        EXPECT_EQ(used, c.bytes.size());
        return result;
    }

private:
    ZRObjectBase* m_global = nullptr;
};

// Anything that is not a string with text gives "", so a wrong result shows up as a failed
// comparison rather than a null read.
std::string TextOf(const RValue& v) { return v.Kind() == VALUE_STRING && v.str && v.str->text ? v.str->text : ""; }

// ---- Code buffers ----

TEST_F(DebugState, CodeBuffersEvaluateOrAreUnableTo)
{
    // The code leaves one converted value on the stack, and that value is the result of the
    // evaluation.
    EXPECT_DOUBLE_EQ(Evaluate(CodeBytes::Of(A().PushD(0.6).Conv(A::D, A::V).Finish())).real, 0.6);
    EXPECT_FALSE(g_DebugEvaluationFailed);
    // Its own strings are the .ds table while it runs.
    EXPECT_EQ(TextOf(Evaluate(CodeBytes::Of(A().PushDS(1).Conv(A::S, A::V).Finish(), {"a", "bc"}))), "bc");

    struct Case {
        const char* what;
        CodeBytes code;
    };
    // The name is registered up front so that the "use outside" case below can fail only on its
    // offset and not on an unresolved name.
    const int32_t known = Variable_Instance_FindOrAdd("debug_known");
    (void)known;
    std::vector<Case> cases;
    // 'a' + 1 raises: no report, the failed flag, the text.
    cases.push_back({"raises", CodeBytes::Of(A().PushDS(0).Conv(A::S, A::V).PushD(1).Conv(A::D, A::V).Arith("add", A::V, A::V).Finish(),
                                              {"a"})});
    // A name that does not resolve.
    cases.push_back({"unresolved", CodeBytes::Of(A().PushV(-1, 0).Finish(), {}, {{"no_such_name_here", 0}})});
    // A use whose patched word would lie outside the code.
    cases.push_back({"use outside", CodeBytes::Of(A().PushD(1).Conv(A::D, A::V).Finish(), {}, {{"debug_known", 12}})});
    // Code that fails the load-time check (pops what was never pushed).
    cases.push_back({"unchecked code", CodeBytes::Of(A().Popz(A::V).Finish())});
    // The buffer ends with a four-byte string-use count. Removing three bytes leaves everything
    // before it whole and one byte of that count, so the cut is only found at the very last field.
    CodeBytes cut = CodeBytes::Of(A().PushD(1).Conv(A::D, A::V).Finish());
    cut.bytes.resize(cut.bytes.size() - 3);
    cases.push_back({"cut short", cut});
    CodeBytes huge;
    huge.Text("x");
    // The name takes six bytes and this length four, so the buffer ends right where almost 4 GiB
    // of code should begin. The reader has to compare the length with what is left before it
    // touches the code.
    huge.U32(0xFFFFFFF0u);
    cases.push_back({"length past the bytes", huge});
    // The raising one passes the check: it fails by running.
    EXPECT_TRUE(DebugCode_Read(cases[0].code.bytes.data(), cases[0].code.bytes.size(), nullptr));
    for (const Case& c : cases) {
        // Reports and the flag are cleared for each case, so none can pass on what the previous
        // failure left behind.
        ClearReports();
        Code_DebugSetEvaluationFailed(false);
        RValue result;
        // All the failures look the same to the debugger: a fixed text and the failed flag, with
        // no report and no error left pending for the running program.
        Debug_ReadCodeBuffer(c.code.bytes.data(), c.code.bytes.size(), nullptr, &result, true);
        EXPECT_EQ(TextOf(result), "Unable to evaluate") << c.what;
        EXPECT_TRUE(g_DebugEvaluationFailed) << c.what;
        EXPECT_TRUE(Reports().empty()) << c.what;
        EXPECT_FALSE(g_ErrorPending) << c.what;
    }
}

// Kept at namespace scope so that the lambda given to Debug_SetWaitRoutine can count without
// capturing anything.
int g_waits = 0;

TEST_F(DebugState, ConditionsDecideWhetherABreakpointFires)
{
    // The program lives in a debug code block, so its words are a known block.
    std::vector<uint32_t> words = A().PushD(2).Conv(A::D, A::V).Popz(A::V).PushD(3).Conv(A::D, A::V).Finish();
    CodeBytes program = CodeBytes::Of(words);
    std::unique_ptr<DebugCodeBlock> block = DebugCode_Read(program.bytes.data(), program.bytes.size(), nullptr);
    ASSERT_TRUE(block);
    // Points at the words that will really run, so what a breakpoint writes can be read back
    // through it.
    auto* code = reinterpret_cast<uint8_t*>(block->words.data());

    // Inside an operand, or outside every block: refused.
    EXPECT_EQ(VMBreakpoint_Add(code + 4, 0, nullptr), 0u);
    // Ordinary memory that belongs to no code block.
    uint32_t stray[4] = {};
    EXPECT_EQ(VMBreakpoint_Add(reinterpret_cast<uint8_t*>(stray), 0, nullptr), 0u);
    EXPECT_EQ(VMBreakpoint_Count(), 0);

    Debug_SetConnected(true);
    // The former routine is kept and put back at the end, together with the connection state, so
    // later tests do not stop in this counter.
    DebugWaitRoutine oldWait = Debug_SetWaitRoutine([] { ++g_waits; });
    struct Case {
        const char* what;
        CodeBytes condition;
        int waits;
    };
    // A condition lets the program run on only when it evaluates to false. As a truth value 0.4 is
    // false and 0.6 is true, so they expect 0 and 1 waits. A condition that raises stops as if it
    // were true, and so does a breakpoint with no condition.
    const Case cases[] = {
        {"0.4", CodeBytes::Of(A().PushD(0.4).Conv(A::D, A::V).Finish()), 0},
        {"0.6", CodeBytes::Of(A().PushD(0.6).Conv(A::D, A::V).Finish()), 1},
        {"raises", CodeBytes::Of(A().PushDS(0).Conv(A::S, A::V).PushD(1).Conv(A::D, A::V).Arith("add", A::V, A::V).Finish(), {"a"}), 1},
        {"none", CodeBytes{}, 1},
    };
    for (const Case& c : cases) {
        // Adding to a word that already has a breakpoint is refused with 0, so the one from the
        // previous case must go first.
        VMBreakpoint_RemoveAll();
        // A successful add returns the instruction word the breakpoint stands in for, while 0
        // means it was refused.
        const uint32_t original = words[0];
        EXPECT_EQ(VMBreakpoint_Add(code, uint32_t(c.condition.bytes.size()),
                                   c.condition.bytes.empty() ? nullptr : c.condition.bytes.data()),
                  original)
            << c.what;
        // A second add on the same word changes nothing.
        EXPECT_EQ(VMBreakpoint_Add(code, 0, nullptr), 0u);
        VMBreakpoint_ArmAll();
        // The counter and the pending error start clean, so both checks after the run speak for
        // this case alone.
        g_waits = 0;
        Error_SetPending(false);
        RValue result;
        // The breakpoint sits on the first instruction. A result of 3 shows that this instruction
        // was still carried out after the stop and that execution went on to the end.
        ASSERT_TRUE(Debug_EvaluateCode(block.get(), &result)) << c.what;
        EXPECT_DOUBLE_EQ(result.real, 3) << c.what;
        EXPECT_EQ(g_waits, c.waits) << c.what;
        EXPECT_FALSE(g_ErrorPending) << c.what;
        // Armed again after the stop.
        uint32_t now;
        std::memcpy(&now, code, 4);
        EXPECT_EQ(now, VM_BREAKPOINT_WORD) << c.what;
        // Puts the original word back, which the next case and the re-arming check below compare
        // with words[0].
        VMBreakpoint_DisarmAll();
    }
    // Suspended re-arming leaves the word as it was.
    VMBreakpoint_SetRearmSuspended(true);
    VMBreakpoint_ArmAll();
    uint32_t now;
    std::memcpy(&now, code, 4);
    EXPECT_EQ(now, words[0]);
    VMBreakpoint_SetRearmSuspended(false);
    // The block going takes its breakpoints with it.
    block.reset();
    EXPECT_EQ(VMBreakpoint_Count(), 0);
    Debug_SetWaitRoutine(oldWait);
    Debug_SetConnected(false);
}

// ---- Writers ----

TEST_F(DebugState, ValuesAreWrittenByKind)
{
    ZRObjectBase* object = ZRObjectBase_New(4, VALUE_UNSET, OBJECT_KIND_STRUCT);
    // Built by hand to get a string value with no text record behind it. The writer has to answer
    // it with the text "<null>".
    RValue noRecord;
    noRecord.str = nullptr;
    noRecord.kind = VALUE_STRING;
    RValue text;
    Value_MakeString(&text, "hi");
    RValue obj;
    obj.FromObject(object);
    RValue nullObject;
    nullObject.FromObject(nullptr);
    // The payload is what follows the four-byte kind, which is checked separately for every case.
    struct Case {
        RValue value;
        std::vector<uint8_t> payload;
    };
    // Takes the size from the argument's type, so the width of each expected field is set by the
    // casts in the table: uint32_t(3) gives four bytes, 1.5 gives eight.
    auto bytes = [](const auto& v) {
        const auto* p = reinterpret_cast<const uint8_t*>(&v);
        return std::vector<uint8_t>(p, p + sizeof v);
    };
    auto join = [](std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const uint64_t address = reinterpret_cast<uintptr_t>(object);
    // Several kinds are not written as they might be expected. A bool goes out as the double 1.0.
    // A reference packs its first number into the high half: 0x10 and 5 become 0x1000000005. An
    // object is its address followed by its object kind, both zero for a null object. Undefined
    // and unset values have no payload at all.
    const std::vector<Case> cases = {
        {RValue::Real(1.5), bytes(1.5)},
        {RValue::Bool(true), bytes(1.0)},
        {text, join(bytes(uint32_t(3)), {'h', 'i', 0})},
        {noRecord, join(bytes(uint32_t(7)), {'<', 'n', 'u', 'l', 'l', '>', 0})},
        {RValue::Int64(-2), bytes(int64_t(-2))},
        {RValue::Ptr(reinterpret_cast<void*>(0x1234)), bytes(uint64_t(0x1234))},
        {RValue::Ref(0x10, 5), bytes(uint64_t(0x1000000005ull))},
        {obj, join(bytes(address), bytes(int32_t(OBJECT_KIND_STRUCT)))},
        {nullObject, join(bytes(uint64_t(0)), bytes(int32_t(0)))},
        {RValue::Int32(-7), bytes(int32_t(-7))},
        {RValue::Undefined(), {}},
        {RValue(), {}},
    };
    for (const Case& c : cases) {
        Reply r;
        Value_WriteDebug(&r.buffer, &c.value);
        EXPECT_EQ(r.U32(), c.value.kind);
        // This has to stop the test on a mismatch, since the memcmp below reads as many bytes as
        // the expected payload has.
        ASSERT_EQ(r.buffer.usedSize - 4, c.payload.size()) << c.value.kind;
        // An empty vector may hand out a null pointer, which memcmp must not be given even for
        // zero bytes.
        if (!c.payload.empty()) {
            EXPECT_EQ(std::memcmp(r.buffer.data + 4, c.payload.data(), c.payload.size()), 0) << c.value.kind;
        }
    }
    noRecord.MakeUnset();
    object->Destroy(false);
}

TEST_F(DebugState, StateWithoutAnInterpreterAndTheGlobals)
{
    const int32_t named = Variable_Instance_FindOrAdd("dbg_named_global");
    const int32_t unnamed = Variable_Instance_FindOrAdd("dbg_unnamed_global");
    // The boundary set next only separates the two variables if the second one got the higher id.
    ASSERT_LT(named, unnamed);
    // The count ends just before the unnamed variable: indices below it are sent as numbers, and
    // from it upwards the name itself is sent.
    DebugLink_SetNamedVariableCount(unnamed - VARIABLE_ID_BASE);
    g_pGlobalObject->GetOrCreateSlot(named)->FromReal(4);
    g_pGlobalObject->GetOrCreateSlot(unnamed)->FromReal(5);
    // Method and container objects are left out.
    ZRObjectBase* method = ZRObjectBase_New(1, VALUE_UNSET, OBJECT_KIND_METHOD);
    g_pGlobalObject->GetOrCreateSlot(Variable_Instance_FindOrAdd("dbg_method_global"))->FromObject(method);

    Reply globals;
    Debug_WriteGlobals(&globals.buffer, true);
    // Three globals were set and the method is skipped. The exact number can be expected because
    // SetUp installed an empty global object.
    EXPECT_EQ(globals.U32(), 2u);
    bool sawNamed = false, sawUnnamed = false;
    // The order of the entries is left open, so the loop notes which of the two it met. Each entry
    // is an id, then a name only if the id is -1, then the kind and the value.
    for (int i = 0; i < 2; ++i) {
        const int32_t id = globals.Get<int32_t>();
        if (id == -1) {
            EXPECT_EQ(globals.Text(), "dbg_unnamed_global");
            sawUnnamed = true;
        } else {
            EXPECT_EQ(id, named - VARIABLE_ID_BASE);
            sawNamed = true;
        }
        globals.U32();
        // Both variables hold reals, so every value is eight bytes long. Another kind would need a
        // different read here.
        globals.Get<double>();
    }
    EXPECT_TRUE(sawNamed && sawUnnamed);
    EXPECT_TRUE(globals.AtEnd());

    // No interpreter: all ones, then the blocks each with their switch clear.
    ClearReports();
    Reply state;
    Debug_WriteVMState(&state.buffer, 0);
    EXPECT_EQ(state.Get<uint64_t>(), ~uint64_t(0));
    EXPECT_EQ(state.U32(), 0u);  // globals off
    EXPECT_EQ(state.U32(), 1u);  // console: the NUL alone
    // Skips the single console byte so that the cursor stands at the counts.
    state.Get<uint8_t>();
    for (int i = 0; i < 6; ++i)
        state.U32();             // data-structure counts
    EXPECT_EQ(state.U32(), 0u);  // room instances off
    EXPECT_EQ(state.U32(), 0u);  // render states off
    EXPECT_EQ(state.U32(), 0u);  // texture pages
    EXPECT_EQ(state.U32(), 0u);  // surfaces
    EXPECT_EQ(state.Text(), "");  // no pending message
    EXPECT_TRUE(state.AtEnd());
    EXPECT_TRUE(Reports().empty());
    // The boundary outlives the test, so it is set back for those that follow.
    DebugLink_SetNamedVariableCount(0);
}

// Builds two linked invocations by hand. The reply starts with the arguments of the current one,
// then lists frames from the nearest outwards. The inner invocation adds no frame of its own, so
// there are two: the outer one and the caller recorded in its stack.
TEST_F(DebugState, CallStackOverTwoInvocations)
{
    // The outer invocation is inside a called script: its frame header names
    // the caller's code, pc and one argument, found from its offset.
    alignas(16) uint8_t outerStack[512] = {};
    alignas(16) uint8_t innerStack[256] = {};
    uint32_t callerWords[4] = {};
    VMBuffer callerBuffer;
    callerBuffer.code = callerWords;
    callerBuffer.size = 16;
    // Sits 16 bytes before the end of the stack, which is the distance callerArgumentsFromEnd
    // gives below. The two must change together.
    auto* callerArg = reinterpret_cast<RValue*>(outerStack + 512 - 16);
    *callerArg = RValue::Real(42);
    // Another 16 bytes are left free between the header and the argument. The argument is
    // therefore found only if the offset from the end is used, not by looking right behind the
    // header.
    auto* header = reinterpret_cast<VMFrameHeader*>(outerStack + 512 - 16 - 16 - sizeof(VMFrameHeader));
    header->magic = VM_FRAME_MAGIC;
    header->callerPc = 8;
    header->callerArgumentCount = 1;
    // Ends the chain: there is no further caller beyond this one.
    header->callerHeaderFromEnd = VM_NO_OFFSET;
    header->callerArgumentsFromEnd = 16;
    header->callerBuffer = &callerBuffer;
    // This header records no caller. With the call depth left at zero, the inner stack contributes
    // nothing to the frame list.
    auto* innerHeader = reinterpret_cast<VMFrameHeader*>(innerStack + 256 - sizeof(VMFrameHeader));
    innerHeader->magic = VM_FRAME_MAGIC;
    innerHeader->callerHeaderFromEnd = VM_NO_OFFSET;

    RValue outerArgs[1] = {RValue::Real(5)};
    RValue innerArgs[2] = {RValue::Real(1), RValue::Int32(2)};
    uint32_t outerWords[4] = {};
    // The empty braces zero the members not set below. That leaves self and other without an
    // object, which the reply shows as all ones and an unset kind.
    VMExec outer{};
    outer.stackBlock = outerStack;
    outer.stackSize = 512;
    outer.frame = header;
    outer.callDepth = 1;
    outer.codeBytes = reinterpret_cast<const uint8_t*>(outerWords);
    // Comes back as the position of the outer frame, while its caller reports the 8 stored in the
    // header.
    outer.currentOffset = 4;
    outer.arguments = outerArgs;
    outer.argumentCount = 1;
    VMExec inner{};
    inner.stackBlock = innerStack;
    inner.stackSize = 256;
    inner.frame = innerHeader;
    // This link is how the writer gets from the current invocation to the one that started it.
    inner.outer = &outer;
    inner.arguments = innerArgs;
    inner.argumentCount = 2;

    Reply r;
    Debug_WriteCallStack(&r.buffer, &inner, true);
    EXPECT_EQ(r.U32(), 2u);  // the current arguments
    EXPECT_EQ(r.U32(), uint32_t(VALUE_REAL));
    EXPECT_EQ(r.Get<double>(), 1.0);
    EXPECT_EQ(r.U32(), uint32_t(VALUE_INT32));
    EXPECT_EQ(r.Get<int32_t>(), 2);
    EXPECT_EQ(r.U32(), 2u);  // frames: the outer's own and its caller
    // The outer invocation's own frame.
    EXPECT_EQ(r.Get<uint64_t>(), uint64_t(reinterpret_cast<uintptr_t>(outerWords)));
    EXPECT_EQ(r.U32(), 4u);
    for (int i = 0; i < 2; ++i) {  // self and other: no object
        EXPECT_EQ(r.U32(), 0xFFFFFFFFu);
        EXPECT_EQ(r.U32(), uint32_t(VALUE_UNSET));
    }
    EXPECT_EQ(r.U32(), 1u);
    EXPECT_EQ(r.U32(), uint32_t(VALUE_REAL));
    EXPECT_EQ(r.Get<double>(), 5.0);
    EXPECT_EQ(r.U32(), 0u);  // no locals
    // Its caller, from the frame header.
    EXPECT_EQ(r.Get<uint64_t>(), uint64_t(reinterpret_cast<uintptr_t>(callerWords)));
    EXPECT_EQ(r.U32(), 8u);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(r.U32(), 0xFFFFFFFFu);
        EXPECT_EQ(r.U32(), uint32_t(VALUE_UNSET));
    }
    EXPECT_EQ(r.U32(), 1u);
    EXPECT_EQ(r.U32(), uint32_t(VALUE_REAL));
    EXPECT_EQ(r.Get<double>(), 42.0);
    EXPECT_EQ(r.U32(), 0u);
    EXPECT_TRUE(r.AtEnd());
    // The words are a local array, so the buffer has to let go of them before its destructor runs.
    callerBuffer.code = nullptr;

    // With the switch off the whole reply is one word of all ones, which cannot be mistaken for an
    // empty argument list.
    Reply off;
    Debug_WriteCallStack(&off.buffer, &inner, false);
    EXPECT_EQ(off.U32(), 0xFFFFFFFFu);
    EXPECT_TRUE(off.AtEnd());
}

TEST_F(DebugState, AnInstanceWithoutSpritePathTimelineOrBody)
{
    // Starting from an empty table lets the object index 0 passed to the instance stand for
    // obj_plain.
    Object_FreeAll();
    Object_Add("obj_plain");
    auto* in = new CInstance(1.5f, 2.5f, 100777, 0, false);
    // With the flag left set, the box could be worked out afresh and the four values below would
    // be lost.
    in->m_Instflags &= ~INSTANCE_FLAG_BBOX_DIRTY;
    in->i_bbox[0] = 1;  // left, top, right, bottom
    in->i_bbox[1] = 2;
    in->i_bbox[2] = 3;
    in->i_bbox[3] = 4;
    in->SetAlarm(3, 9);
    Reply r;
    Debug_WriteInstance(&r.buffer, in);
    EXPECT_EQ(r.U32(), 100777u);
    EXPECT_EQ(r.U32(), 0u);
    EXPECT_EQ(r.Get<float>(), 1.5f);
    EXPECT_EQ(r.Get<float>(), 2.5f);
    // From here on the test jumps to fixed byte offsets instead of reading in sequence, so a field
    // that is added, removed or resized in the writer shifts every later check.
    r.at = 52;
    EXPECT_EQ(r.U32(), 0xFFFFFFFFu);  // no sprite
    // The alarms start at byte 88 with four bytes each, so alarm 3 is at byte 100.
    r.at = 88 + 3 * 4;
    EXPECT_EQ(r.U32(), 9u);  // alarm 3
    // Expected values are kept as raw bits, so one four-byte read serves integers and floats alike
    // and floats are compared exactly.
    struct Field {
        size_t at;
        uint32_t bits;
    };
    auto f = [](float v) {
        uint32_t b;
        std::memcpy(&b, &v, 4);
        return b;
    };
    // The box is sent in another order than it is stored: 1, 2, 3, 4 as left, top, right, bottom
    // goes out as 2, 4, 1, 3.
    const Field fields[] = {
        {136, 0xFFFFFFFFu}, {140, 0}, {144, 0}, {148, 0}, {152, f(1.0f)}, {156, 0}, {160, 0},  // path
        {184, 0xFFFFFFFFu},                                                                   // mask
        {192, f(2)}, {196, f(4)}, {200, f(1)}, {204, f(3)},                                   // top, bottom, left, right
        {208, 0}, {212, 0}, {216, 0}, {220, 0},                                               // no sprite
        {224, 0}, {260, 0}, {292, 0},                                                         // no body
        {296, 0xFFFFFFFFu}, {300, 0}, {304, f(-1.0f)}, {308, f(-1.0f)}, {312, 0},             // no timeline
    };
    for (const Field& field : fields) {
        r.at = field.at;
        EXPECT_EQ(r.U32(), field.bits) << "offset " << field.at;
    }
    // The instance goes before the object table it refers to is emptied.
    delete in;
    Object_FreeAll();
}

// ---- Data structures ----

TEST_F(DebugState, DataStructureViewsPageAndMissOnce)
{
    // 120 elements are enough for two full pages of 50 and a partial one.
    auto* list = new CDS_List();
    for (int i = 0; i < 120; ++i)
        list->Add(RValue::Real(i));
    const int32_t l = DsList_AllocSlot(list);
    struct Case {
        int32_t start;
        uint32_t total, n;
        double first;
    };
    // The total is reported whatever the start is. From 0 a page holds 50 elements, and from 100
    // only the remaining 20. A start of 130 lies past the end and gives none, and for a list of
    // this size so does -1.
    for (const Case& c : {Case{-1, 120, 0, 0}, Case{100, 120, 20, 100}, Case{0, 120, 50, 0}, Case{130, 120, 0, 0}}) {
        Reply r;
        Debug_WriteDSList(&r.buffer, l, c.start);
        EXPECT_EQ(r.U32(), c.total);
        EXPECT_EQ(r.U32(), c.n) << c.start;
        if (c.n) {
            EXPECT_EQ(r.U32(), uint32_t(VALUE_REAL));
            EXPECT_EQ(r.Get<double>(), c.first);
        }
    }
    // The size always comes first. With a start of -1 the 10 by 10 grid sends all of its 10
    // columns, but the 30 by 30 grid sends none.
    for (auto [w, columns] : {std::pair{10, 10u}, std::pair{30, 0u}}) {
        auto* grid = DsGrid_Init(w, w);
        const int32_t g = DsGrid_AllocSlot(grid);
        Reply r;
        Debug_WriteDSGrid(&r.buffer, g, -1);
        EXPECT_EQ(r.U32(), uint32_t(w));
        EXPECT_EQ(r.U32(), uint32_t(w));
        EXPECT_EQ(r.U32(), columns);
        // A grid edit with an array value makes its proxy.
        RValue array;
        Value_MakeArrayOfLength(&array, 1);
        EXPECT_TRUE(Debug_SetDSGridValue(g, 1, 2, &array));
        // Columns run from 0 to w - 1, so w is the first one refused.
        EXPECT_FALSE(Debug_SetDSGridValue(g, w, 0, &array));
        ASSERT_NE(grid->proxy, nullptr);
        EXPECT_EQ(grid->proxy->containerKind, 5);
        EXPECT_EQ(grid->Cell(1, 2)->Kind(), uint32_t(VALUE_ARRAY));
    }
    // Missing handles answer all ones.
    for (auto* view : {Debug_WriteDSList, Debug_WriteDSMap, Debug_WriteDSGrid, Debug_WriteDSQueue, Debug_WriteDSStack,
                       Debug_WriteDSPriority}) {
        // A miss is one word in total, not one for each count that a view normally opens with.
        Reply r;
        view(&r.buffer, 99999, 0);
        EXPECT_EQ(r.U32(), 0xFFFFFFFFu);
        EXPECT_TRUE(r.AtEnd());
    }
    // The counts: lists, stacks, maps, queues, priorities, grids.
    Reply counts;
    Debug_WriteDSCounts(&counts.buffer);
    // The expected numbers come from the pools themselves, because containers made by other tests
    // may still be in them.
    for (int32_t expected : {DsListPool.count, DsStackPool.count, DsMapPool.count, DsQueuePool.count,
                             DsPriorityPool.count, DsGridPool.count})
        EXPECT_EQ(counts.U32(), uint32_t(expected));
}

TEST_F(DebugState, DataStructureEditsTouchOnlyExistingElements)
{
    auto* queue = new CDS_Queue();
    auto* stack = new CDS_Stack();
    auto* map = new CDS_Map();
    for (int i = 0; i < 3; ++i) {
        queue->Enqueue(RValue::Real(i));
        stack->Push(RValue::Real(i));
        map->Add(RValue::Real(i), RValue::Real(10 + i));
    }
    // Leaves 1 and 2 in the queue, so the edits below show that index 0 means the current head and
    // not the first element ever added.
    queue->Dequeue();
    const int32_t q = DsQueue_AllocSlot(queue), s = DsStack_AllocSlot(stack), m = DsMap_AllocSlot(map);
    const RValue seven = RValue::Real(7);
    // The difference between tail and head is the number of queued elements, here 2, and thus the
    // first index past the end.
    EXPECT_FALSE(Debug_SetDSQueueValue(q, queue->tail - queue->head, &seven));
    EXPECT_TRUE(Debug_SetDSQueueValue(q, 0, &seven));
    EXPECT_EQ(queue->Head()->real, 7);
    // Index 0 is the top of the stack, so this replaces the 2 pushed last. Index 3 is refused
    // below because only 0 to 2 exist.
    EXPECT_TRUE(Debug_SetDSStackValue(s, 0, &seven));
    EXPECT_EQ(stack->Top()->real, 7);
    EXPECT_FALSE(Debug_SetDSStackValue(s, 3, &seven));
    EXPECT_FALSE(Debug_SetDSListValue(123456, 0, &seven));

    // The map view and edit follow the iteration order.
    std::vector<double> keys;
    for (MapEntry* e = map->FindFirst(); e; e = map->FindNext(e->key))
        keys.push_back(e->key.real);
    Reply r;
    // A start of -1 still returns all three entries here, unlike the list of 120 above.
    Debug_WriteDSMap(&r.buffer, m, -1);
    EXPECT_EQ(r.U32(), 3u);
    EXPECT_EQ(r.U32(), 3u);
    std::vector<double> viewed;
    for (int i = 0; i < 3; ++i) {
        // Each entry is the key's kind and value followed by the kind and value of what it maps
        // to. Only the keys are kept.
        r.U32();
        viewed.push_back(r.Get<double>());
        r.U32();
        r.Get<double>();
    }
    EXPECT_EQ(viewed, keys);
    // Position 2 is the third entry as viewed, whichever key that is, so the check looks it up
    // through viewed[2]. The edit replaces the value and leaves the key alone.
    EXPECT_TRUE(Debug_SetDSMapValue(m, 2, &seven));
    EXPECT_EQ(map->Find(RValue::Real(viewed[2]))->value.real, 7);
    EXPECT_FALSE(Debug_SetDSMapValue(m, 3, &seven));
}

// ---- debug_get_callstack ----

TEST(DebugCallStack, FrameTexts)
{
    // The stored line counts from zero and is printed from one, so 4 becomes ":5". The -1 in the
    // next frame means there is no line, and the suffix is left out rather than printed as ":0".
    StackTraceFrame named{nullptr, "gml_Script_a", 4};
    StackTraceFrame bare{nullptr, "gml_Object_b", -1};
    char text[64];
    StackTrace_FrameText(&named, text, sizeof text);
    EXPECT_STREQ(text, "gml_Script_a:5");
    StackTrace_FrameText(&bare, text, sizeof text);
    EXPECT_STREQ(text, "gml_Object_b");
}

}  // namespace
