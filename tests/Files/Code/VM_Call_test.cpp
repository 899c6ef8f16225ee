// Calls, returns and branches of the bytecode interpreter: built-ins,
// extension functions, scripts (direct, by value and through method values),
// the target rules, the failures and the message pump. Every program also
// passes the load-time check.
#include "BytecodeAssembler.h"
#include "Code_TestSupport.h"

#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_CCode.h"
#include "Files/Code/Code_ContextStack.h"
#include "Files/Code/Code_Internal.h"
#include "Files/Code/Code_Call.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_ExtensionTable.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_Instance.h"
#include "Files/Code/Code_Variable.h"
#include "Files/Code/Code_Method.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_ScriptTable.h"
#include "Files/Code/Code_Settings.h"
#include "Files/Code/Code_Struct.h"
#include "Files/Code/VMBuffer.h"
#include "Files/Code/VM_Call.h"
#include "Files/Code/VM_Exec.h"
#include "Files/Code/VM_Frame.h"
#include "Files/Code/VM_Handlers.h"
#include "Files/Code/VM_Verify.h"
#include "Files/Debug/Debug_Breakpoint.h"
#include "Files/Debug/Debug_Main.h"
#include "Files/Function/Function_Resource.h"
#include "Platform/Platform_RunMode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <memory>
#include <string>
#include <vector>

using A = BytecodeAssembler;

namespace {

// Filled by Record on a call. argc starts at -1, so a built-in that was not reached can be told
// from one called with 0 arguments.
struct Seen {
    CInstance* self = nullptr;
    CInstance* other = nullptr;
    int argc = -1;
    int calls = 0;
};
// A built-in is a plain function without captured state, so what it saw goes through this global.
// SetUp clears it, and tests that check the targets clear it again just before the call.
Seen g_seen;

// The answer depends on the arguments, so a wrong count or a shifted argument shows in the result:
// no arguments give 7, and a first argument of 5 gives 5 + 100 = 105. Only args[0] is read, and it
// is read as a real, so programs must push a number last.
void Record(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    g_seen.self = self;
    g_seen.other = other;
    g_seen.argc = argc;
    ++g_seen.calls;
    result = RValue::Real(argc > 0 ? args[0].real + 100 : 7);
}

// Counted by the pump that SetUp installs. Tests that check it set it to 0 themselves, since SetUp
// leaves it alone.
int g_pumps = 0;

// While set, the error hook throws after recording the text, so a reported error ends the run
// there instead of letting the interpreter go on. RunError sets it around one run; TearDown clears
// it as well.
bool s_throwOnReport = false;

// Programs are built with the assembler, wrapped by MakeCode and run through VM_ExecCode. The
// script table, extension functions, global object, error hook and pump are process-wide, so SetUp
// puts known values in place and TearDown gives the saved ones back.
class VMCallTest : public ValueTest {
protected:
    void SetUp() override
    {
        ValueTest::SetUp();
        // The text is stored before the throw, so RunError can still read it after the exception
        // has unwound the run.
        m_hook = Error_SetHook([](const char* text) {
            RecordedReports().emplace_back(text);
            if (s_throwOnReport)
                throw ZRQFLException(RValue::Undefined());
        });
        // Each on its own: another test of this process may have registered "method".
        if (Code_FunctionFindBuiltin("vm_call_record") < 0)
            Function_Add("vm_call_record", Record, -1, false);
        if (Code_FunctionFindBuiltin("method") < 0)
            Function_Add("method", F_method, 2, false);
        // Looked up anew for each test because the fixture object is new, while the registration
        // itself stays for the whole process.
        m_record = Code_FunctionFindBuiltin("vm_call_record");
        // With an empty script table the first AddScript of a test answers 100000 again, whatever
        // earlier tests appended.
        Code_ScriptClear();
        Code_ExtensionClearFunctions();
        MethodCache_Clear();
        g_seen = Seen{};
        Error_SetSuppressed(false);
        Error_SetPending(false);
        m_pump = VM_SetMessagePump([] { ++g_pumps; });
        m_global = g_pGlobalObject;
        // A fresh global object keeps slots written by one test out of the next. It is put among
        // the roots because no script or instance of the test holds it.
        GC_SetGlobalObject(ZRObjectBase_New(8, VALUE_UNSET, OBJECT_KIND_STRUCT));
        GC_AddToRootContainer(g_pGlobalObject);
    }
    void TearDown() override
    {
        VM_SetMessagePump(m_pump);
        // This must come before the next line: g_pGlobalObject still names the test's own object
        // here, and afterwards it names the saved one.
        GC_RemoveFromContainer(g_pGlobalObject);
        GC_SetGlobalObject(m_global);
        Error_SetHook(m_hook);
        s_throwOnReport = false;
        Code_SetVMBadRefsIgnore(false);
        Code_ScriptClear();
        Code_ExtensionClearFunctions();
        MethodCache_Clear();
        // The codes built by MakeCode point into these words without owning them, so the words go
        // after the script table has been cleared.
        m_words.clear();
        ValueTest::TearDown();
    }

    // The load-time check's verdict on words, with one start at 0.
    static std::string Verify(const std::vector<uint32_t>& words, int32_t strings = 0)
    {
        // The context takes the address of this local, so it has to live until VM_VerifyBlock
        // returns. An accepted block gives an empty string, which lets callers compare the verdict
        // with "" and see the reason when it differs.
        const int32_t start = 0;
        VMVerifyContext context;
        context.stringCount = strings;
        context.starts = &start;
        context.startCount = 1;
        VMVerifyFault fault;
        return VM_VerifyBlock(words.data(), int32_t(4 * words.size()), context, &fault) ? std::string() : fault.reason;
    }

    // The caller gets the new CCode: Run holds it in a unique_ptr, AddScript hands it to a script.
    // The instruction words stay in m_words and outlive it until TearDown.
    CCode* MakeCode(const A& a, int32_t args = 0, int32_t locals = 0)
    {
        // m_words is a deque because push_back leaves references to its existing elements valid.
        // The code pointers given to earlier scripts therefore still hold after further programs
        // are added.
        m_words.push_back(a.Finish());
        std::vector<uint32_t>& words = m_words.back();
        auto* code = new CCode(-1, 0);
        code->name = "vm_call_code";
        code->bytecode = new VMBuffer();
        // The size is in bytes, while the vector counts 4-byte words: 10 words give 40.
        code->bytecode->size = int32_t(4 * words.size());
        code->bytecode->code = words.data();
        code->bytecode->localsCount = locals;
        code->localsCount = locals;
        code->argumentCount = args;
        return code;
    }
    // Appends a script of bytecode; answers its function id.
    int32_t AddScript(const A& a, int32_t args = 0, const char* name = "vm_script")
    {
        // The load is begun once, for the first script of a test; later scripts are appended to
        // the same table.
        if (Script_Count() == 0)
            Code_ScriptBeginLoad(8);
        auto* script = new CScript(name);
        script->code = MakeCode(a, args);
        Code_ScriptAppendLoaded(script);
        // Function ids of scripts are 100000 plus the table index, so the third script appended
        // has index 2 and id 100002. Tests go back to the index by subtracting 100000.
        return 100000 + Script_Count() - 1;
    }
    // The id the next AddScript gives.
    static int32_t NextScriptId() { return 100000 + Script_Count(); }

    // The game file's string table as the loader leaves it.
    static void UseStrings(const A& a)
    {
        // Static, because VM_SetStringTable is given pointers into both vectors and the run
        // happens after this function has returned. The next call overwrites them.
        static std::vector<uint8_t> image;
        static std::vector<uint32_t> offsets;
        // Entry 0 is reserved as four zero bytes, so the program's own strings start at index 1.
        // This is why Run passes the number of strings plus 1 to the check.
        image.assign(4, 0);
        offsets.assign(1, 0);
        for (const std::string& text : a.OwnStrings()) {
            // The offset names the length word, not the text. For a single string "x" it is 4; the
            // record is the length 1, the letter and a closing zero, so the image ends at 10 bytes
            // and a second string would start there.
            offsets.push_back(static_cast<uint32_t>(image.size()));
            const uint32_t length = static_cast<uint32_t>(text.size());
            // The length is copied byte by byte because a record may start at an offset that is
            // not a multiple of 4.
            image.insert(image.end(), reinterpret_cast<const uint8_t*>(&length), reinterpret_cast<const uint8_t*>(&length) + 4);
            image.insert(image.end(), text.begin(), text.end());
            image.push_back(0);
        }
        VM_SetStringTable(image.data(), image.size(), offsets.data(), static_cast<int32_t>(offsets.size()));
    }

    // The verdict is an EXPECT, so a program the check refuses is listed and still executed. The
    // code runs at call depth 0, without arguments and without locals; its top value becomes the
    // result.
    RValue Run(const A& a, CInstance* self = nullptr, CInstance* other = nullptr)
    {
        UseStrings(a);
        const std::string verdict = Verify(a.Finish(), int32_t(a.OwnStrings().size()) + 1);
        EXPECT_EQ(verdict, "") << a.Listing();
        std::unique_ptr<CCode> code(MakeCode(a));
        RValue result;
        VM_ExecCode(code.get(), self, other, &result, nullptr, 0, nullptr);
        return result;
    }
    // Unlike Run this skips the load-time check, since some of its programs, such as the call of
    // type .d, are ones the check refuses. It answers the first report of the run, or an empty
    // string when nothing was reported.
    std::string RunError(const A& a, CInstance* self = nullptr)
    {
        ClearReports();
        s_throwOnReport = true;
        UseStrings(a);
        try {
            // The code is owned inside the try block, so the exception thrown by the hook releases
            // it on the way out.
            std::unique_ptr<CCode> code(MakeCode(a));
            RValue result;
            VM_ExecCode(code.get(), self, nullptr, &result, nullptr, 0, nullptr);
        } catch (const ZRQFLException&) {
        }
        s_throwOnReport = false;
        return Reports().empty() ? std::string() : Reports().front();
    }

    // Lets a plain struct object stand as self or other. The tests compare the resulting pointers
    // and read no instance fields through them.
    static CInstance* Fake(ZRObjectBase* o) { return Code_ObjectAsInstance(o); }
    static int32_t Id(const char* name)
    {
        return BoundGlobalId(name);
    }

    int32_t m_record = -1;
    std::deque<std::vector<uint32_t>> m_words;

private:
    ErrorHook m_hook = nullptr;
    VMMessagePump m_pump = nullptr;
    ZRObjectBase* m_global = nullptr;
};

// A script that returns its argument 0 plus 1 (argument scope reads).
A AddOne()
{
    A a;
    // The type pair of Arith names the top of the stack first: the integer 1 is on top (.i) and
    // the argument lies beneath it (.v). An argument of 41 answers 42.
    a.PushV(-13, A::Ref(0)).PushI(1).Arith("add", A::I, A::V).Ret(A::V);
    return a;
}

TEST_F(VMCallTest, BuiltinsExtensionsAndScriptsLeaveOneValue)
{
    // n = 0: the result sits one slot below the stack pointer.
    RValue r = Run(A().Call(m_record, 0));
    EXPECT_EQ(r.real, 7);
    EXPECT_EQ(g_seen.argc, 0);
    // The conversion matters: call arguments are .v values, and the load-time check refuses a .d
    // where an argument is taken.
    r = Run(A().PushD(5).Conv(A::D, A::V).Call(m_record, 1));
    EXPECT_EQ(r.real, 105);
    // Arguments are released: a string argument leaves no record behind.
    const int64_t live = SharedString_LiveRecords();
    // The last value pushed is argument 0. Record therefore reads the number 1, and the string is
    // argument 1, which it does not touch; the call has to release it all the same.
    Run(A().PushS("x").Conv(A::S, A::V).PushD(1).Conv(A::D, A::V).Call(m_record, 2).Popz(A::V));
    EXPECT_EQ(SharedString_LiveRecords(), live);

    // Extension id 0 is function 500000.
    Code_ExtensionAddFunction("vm_ext0", [](RValue& result, CInstance*, CInstance*, int argc, RValue*) {
        result = RValue::Real(40 + argc);
    });
    // The result carries the count: 40 + 2 arguments = 42.
    EXPECT_EQ(Run(A().PushD(1).Conv(A::D, A::V).PushD(1).Conv(A::D, A::V).Call(500000, 2)).real, 42);

    // A direct script call, and call by value (the id in argument 0).
    const int32_t addOne = AddScript(AddOne(), 1);
    EXPECT_EQ(Run(A().PushD(41).Conv(A::D, A::V).Call(addOne, 1)).real, 42);
    // Function 499999 takes the id to call as argument 0, so it is pushed last and counted: two
    // arguments here. The script then sees 9 as its own argument 0 and answers 10.
    EXPECT_EQ(Run(A().PushD(9).Conv(A::D, A::V).PushI(addOne).Conv(A::I, A::V).Call(499999, 2)).real, 10);
    // Off the end of a called script: 0. ret 0x0F: undefined; exit: undefined.
    const int32_t offEnd = AddScript(A().PushD(3).Popz(A::D));
    EXPECT_EQ(Run(A().Call(offEnd, 0)).Kind(), VALUE_REAL);
    EXPECT_EQ(Run(A().Call(offEnd, 0)).real, 0);
    // The 3 on the stack is there to show that this form of ret ignores the top value.
    const int32_t undef = AddScript(A().PushD(3).Conv(A::D, A::V).Ret(A::E));
    EXPECT_EQ(Run(A().Call(undef, 0)).Kind(), VALUE_UNDEFINED);
    const int32_t exits = AddScript(A().Exit());
    EXPECT_EQ(Run(A().PushD(1).Conv(A::D, A::V).Call(exits, 1)).Kind(), VALUE_UNDEFINED);
    // ret at call depth 0 ends the code with the top as the result.
    EXPECT_EQ(Run(A().PushD(8).Conv(A::D, A::V).Ret(A::V).PushD(9).Conv(A::D, A::V)).real, 8);
}

// PushE(40) puts one 4-byte item beneath the 8-byte-aligned argument values, which shifts them.
// Adding the call's result to that 40 afterwards proves two things at once: the arguments were
// read correctly, and the stack pointer came back to the item beneath.
TEST_F(VMCallTest, CallsOverAnOddNumberOf4ByteItemsRealignTheirArguments)
{
    // Code_ExtensionAddFunction answers the index in the table; the callable id is that index plus
    // 500000.
    const int32_t ext = 500000 + Code_ExtensionAddFunction("vm_ext_realign", [](RValue& result, CInstance*, CInstance*,
                                                                                int argc, RValue* args) {
        result = RValue::Real(argc > 0 ? args[0].real * 10 : -1);
    });
    const int32_t addOne = AddScript(AddOne(), 1);
    const int32_t exits = AddScript(A().Exit(), 1);
    struct Case {
        const char* what;
        int32_t id;
        double expected;  // 40 beneath + the call's result
    };
    // The argument is 2 in each row: Record answers 2 + 100, the extension 2 * 10, and the script
    // 2 + 1, whether called directly or by value.
    const Case cases[] = {
        {"built-in", m_record, 40 + 102},
        {"extension", ext, 40 + 20},
        {"script", addOne, 40 + 3},
        {"by value", 499999, 40 + 3},
    };
    // The plain and the debug loop must both realign, so every program runs under each.
    // Debug_SetConnected picks the loop.
    for (bool debugLoop : {false, true}) {
        Debug_SetConnected(debugLoop);
        for (const Case& c : cases) {
            A a;
            a.PushE(40).PushD(2).Conv(A::D, A::V);
            // The id goes on top as argument 0, which raises the count to 2; the other forms carry
            // the id in the instruction.
            if (c.id == 499999)
                a.PushI(addOne).Conv(A::I, A::V).Call(c.id, 2);
            else
                a.Call(c.id, 1);
            a.Arith("add", A::V, A::I);
            EXPECT_EQ(Run(a).real, c.expected) << c.what << (debugLoop ? " (debug loop)" : "");
        }
        // A script leaving by exit, and a call through a value.
        A e;
        // The undefined left by exit is dropped, so the result can be 40 only if the stack pointer
        // lands exactly on the item pushed first.
        e.PushE(40).PushD(2).Conv(A::D, A::V).Call(exits, 1).Popz(A::V).Conv(A::I, A::V);
        EXPECT_EQ(Run(e).real, 40);
        A v;
        // From the bottom up: the 4-byte 40, argument 5, target 3, then the callee. call.v takes
        // callee and target off the top before its one argument, so the script answers 5 + 1 = 6
        // and the sum is 46.
        v.PushE(40).PushD(5).Conv(A::D, A::V).PushD(3).Conv(A::D, A::V).PushD(addOne).Conv(A::D, A::V);
        v.Word(0x99050001u).Arith("add", A::V, A::I);
        EXPECT_EQ(Run(v).real, 46);
    }
    Debug_SetConnected(false);
}

TEST_F(VMCallTest, RecursionAndDeepCalls)
{
    // fib(n) = n < 2 ? n : fib(n - 1) + fib(n - 2)
    const int32_t fib = NextScriptId();
    A f;
    f.PushV(-13, A::Ref(0)).PushI(2).Set(A::I, A::V, 1).Branch("bf", "rec").PushV(-13, A::Ref(0)).Ret(A::V);
    // The result of fib(n - 1) waits on the caller's stack while fib(n - 2) is called, so a call
    // must leave everything below its own arguments alone.
    f.Label("rec").PushV(-13, A::Ref(0)).PushI(1).Arith("sub", A::I, A::V).Call(fib, 1);
    f.PushV(-13, A::Ref(0)).PushI(2).Arith("sub", A::I, A::V).Call(fib, 1).Arith("add", A::V, A::V).Ret(A::V);
    ASSERT_EQ(AddScript(f, 1, "fib"), fib);
    // Run checks just the outer program it is given, so the script's own words are put through the
    // load-time check here.
    EXPECT_EQ(Verify(f.Finish()), "");
    EXPECT_EQ(Run(A().PushD(20).Conv(A::D, A::V).Call(fib, 1)).real, 6765);

    // 10,000 nested calls: the stack grows and every frame keeps its value.
    const int32_t deep = NextScriptId();
    A d;
    // deep(n) is n + deep(n - 1) for n above 0, and 0 otherwise: deep(3) = 3 + 2 + 1 + 0 = 6.
    // Argument 0 is read again after the nested call, which fails if growing the stack lost a
    // caller's frame.
    d.PushV(-13, A::Ref(0)).PushI(0).Set(A::I, A::V, 6).Branch("bt", "go").PushD(0).Conv(A::D, A::V).Ret(A::V);
    d.Label("go").PushV(-13, A::Ref(0)).PushI(1).Arith("sub", A::I, A::V).Call(deep, 1);
    d.PushV(-13, A::Ref(0)).Arith("add", A::V, A::V).Ret(A::V);
    ASSERT_EQ(AddScript(d, 1, "deep"), deep);
    EXPECT_EQ(Run(A().PushD(10000).Conv(A::D, A::V).Call(deep, 1)).real, 10000.0 * 10001 / 2);
}

TEST_F(VMCallTest, CallsThroughValuesAndTheirTargets)
{
    ZRObjectBase* me = ZRObjectBase_New(4, VALUE_UNSET, OBJECT_KIND_STRUCT);
    ZRObjectBase* you = ZRObjectBase_New(4, VALUE_UNSET, OBJECT_KIND_STRUCT);
    ZRObjectBase* target = ZRObjectBase_New(4, VALUE_UNSET, OBJECT_KIND_STRUCT);
    // Rooted because bytecode reaches it through a global slot for the whole test. The other two
    // objects are passed in directly and destroyed by hand at the end.
    GC_AddToRootContainer(target);
    const int32_t slot = Id("vm_call_target");
    ZRObjectBase_SlotForWrite(g_pGlobalObject, slot)->FromObject(target);
    // callee number, target 3: a built-in keeps self; other becomes self.
    g_seen = Seen{};
    A byNumber;
    // call.v expects the target beneath the callee, and any arguments beneath both. The low half
    // of the instruction word is the argument count.
    byNumber.PushD(3).Conv(A::D, A::V).PushD(m_record).Conv(A::D, A::V);
    byNumber.Word(0x99050000u);  // call.v with 0 arguments
    // The run is given a different object as other, so finding the first object in both fields
    // shows that the call replaced other.
    Run(byNumber, Fake(me), Fake(you));
    EXPECT_EQ(g_seen.self, Fake(me));
    EXPECT_EQ(g_seen.other, Fake(me));
    // An object target: self is the target, other the current self.
    g_seen = Seen{};
    A byObject;
    byObject.PushGlobal(slot).PushD(m_record).Conv(A::D, A::V).Word(0x99050000u);
    Run(byObject, Fake(me), Fake(you));
    EXPECT_EQ(g_seen.self, Fake(target));
    EXPECT_EQ(g_seen.other, Fake(me));
    // A script through a method value with fewer arguments than its count:
    // the rest are undefined.
    const int32_t second = AddScript(A().PushV(-13, A::Ref(1)).Ret(A::V), 2);
    A pad;
    pad.PushD(1).Conv(A::D, A::V).PushGlobal(slot).PushD(second).Conv(A::D, A::V).Word(0x99050001u);
    EXPECT_EQ(Run(pad, Fake(me), Fake(you)).Kind(), VALUE_UNDEFINED);
    GC_RemoveFromContainer(target);
    me->Destroy(false);
    you->Destroy(false);
}

TEST_F(VMCallTest, FailuresReportTheirTexts)
{
    // The script table is empty at this point, so index 77 does not exist.
    EXPECT_EQ(RunError(A().Call(100077, 0)), "call to non-existent script\n");
    EXPECT_EQ(RunError(A().Word(0x99000000u)), "DoCall :: Execution Engine type error");  // call.d
    // A number that fits no known function range or entry is quoted in the report; the 1 beneath
    // it is the target.
    EXPECT_EQ(RunError(A().PushD(1).Conv(A::D, A::V).PushD(4444444).Conv(A::D, A::V).Word(0x99050000u)),
              "attempting to call invalid function with script index 4444444");
    // A string callee is neither a number nor an object and gets target error #2, whereas a method
    // object without anything to run gets #1 further down.
    EXPECT_EQ(RunError(A().PushD(1).Conv(A::D, A::V).PushS("f").Conv(A::S, A::V).Word(0x99050000u)),
              "Invalid callv target #2");
    // A method with neither routine nor function id.
    auto* empty = new CScriptRef(0, VALUE_UNSET);
    GC_AddToRootContainer(empty);
    const int32_t slot = Id("vm_call_empty");
    ZRObjectBase_SlotForWrite(g_pGlobalObject, slot)->FromObject(empty);
    EXPECT_EQ(RunError(A().PushD(1).Conv(A::D, A::V).PushGlobal(slot).Word(0x99050000u)), "Invalid callv target #1");
    // Skipped when bad references are ignored: undefined comes back.
    Code_SetVMBadRefsIgnore(true);
    ClearReports();
    EXPECT_EQ(Run(A().PushD(1).Conv(A::D, A::V).PushS("f").Conv(A::S, A::V).Word(0x99050000u)).Kind(), VALUE_UNDEFINED);
    EXPECT_TRUE(Reports().empty());
    Code_SetVMBadRefsIgnore(false);
    GC_RemoveFromContainer(empty);
    // A constructor entered without new: reported, the counter unchanged.
    const int32_t ctor = AddScript(A().PushD(1).Conv(A::D, A::V).Ret(A::V));
    // AddScript has no parameter for flags, so the mark is set on the stored code after it was
    // appended and before the call.
    Script_GetByIndex(ctor - 100000)->code->flags |= CODE_FLAG_CONSTRUCTOR;
    const int32_t pending = g_PendingNewCount;
    EXPECT_EQ(RunError(A().Call(ctor, 0)), "calling a constructor directly - constructors should only be called using new");
    EXPECT_EQ(g_PendingNewCount, pending);
}

TEST_F(VMCallTest, BranchesPumpEvery4096)
{
    A loop;
    // Counts 4096 down to 0. The comparison consumes its operands, so the counter is duplicated
    // first. The branch is taken 4095 times and falls through once, and the fall-through counts
    // too: 4096 branches.
    loop.PushI(4096).Label("top").PushI(1).Arith("sub", A::I, A::I).Dup(A::I).PushI(0).Set(A::I, A::I, 6);
    loop.Branch("bt", "top").Popz(A::I);
    g_pumps = 0;
    const uint32_t before = VM_BranchCount();
    Run(loop);
    // The difference is taken in unsigned arithmetic, so it is right even if the counter wraps.
    // Any stretch of 4096 branches holds one pump, wherever the counter stood before the run.
    EXPECT_EQ(VM_BranchCount() - before, 4096u);
    EXPECT_EQ(g_pumps, 1);
    // bf takes its 4 bytes and falls through on true.
    EXPECT_EQ(Run(A().PushB(true).Branch("bf", "no").PushD(1).Conv(A::D, A::V).Ret(A::V).Label("no")
                      .PushD(2).Conv(A::D, A::V)).real, 1);
}

// The plain loop runs `push.l; push.i; set.i.v; bf|bt` and `push.l; push.i;
// add|sub.i.v; pop.v.v` as one prepared form each; the debug loop runs every
// instruction alone. Both give the same locals and count the same branches.
TEST_F(VMCallTest, FusedLoopFormsMatchTheInstructionsOneByOne)
{
    ClearReports();
    constexpr int32_t i = 100001, j = 100002;
    const double nan = std::nan("");
    struct Case {
        const char* what;
        A program;  // leaves its answer on top
        double expected;
    };
    // Builds a loop that starts at from, runs while i stands in relation kind to bound, adds 1 per
    // round, and leaves the final i on top. immediate picks the short push, whose operand is 16
    // bits, so bound must fit in that.
    auto counting = [&](A& a, double from, int32_t bound, int32_t kind, bool immediate) -> A& {
        a.PushD(from).Conv(A::D, A::V).Pop(A::V, A::V, -7, A::Ref(i));
        a.Label("top").PushLocal(i);
        if (immediate)
            a.PushImm(int16_t(bound));
        else
            a.PushI(bound);
        a.Set(A::I, A::V, kind).Branch("bf", "done");
        a.PushLocal(i).PushI(1).Arith("add", A::I, A::V).Pop(A::V, A::V, -7, A::Ref(i)).Branch("b", "top");
        return a.Label("done").PushLocal(i);
    };
    std::vector<Case> cases;
    // The last value tested is 1000 itself, which fails i < 1000, so 1000 is the answer.
    cases.push_back({"i < 1000 by push.i", A(), 1000});
    counting(cases.back().program, 0, 1000, 1, false);
    // 2.5 rises to 6.5, which still passes, then to 7.5, which does not. A fused form that
    // truncated the local to an integer would give another answer.
    cases.push_back({"i <= 7 by the immediate form, from 2.5", A(), 7.5});
    counting(cases.back().program, 2.5, 7, 2, true);
    // The comparison is false at the first test, so bf leaves at once and the untouched NaN is the
    // answer.
    cases.push_back({"i != 3 from NaN: never equal, so never run", A(), nan});
    counting(cases.back().program, nan, 3, 3, false);
    {
        // do { i = i - 3; j = i + 2 } while (i >= 0) by bt; answer i * 100 + j.
        A a;
        // Starting at 10, the pairs of i and j are 7 and 9, 4 and 6, 1 and 3, then -2 and 0, where
        // the test fails. The answer is -2 * 100 + 0 = -200; joining both locals in one number
        // catches a store into the wrong one.
        a.PushD(10).Conv(A::D, A::V).Pop(A::V, A::V, -7, A::Ref(i));
        a.PushD(0).Conv(A::D, A::V).Pop(A::V, A::V, -7, A::Ref(j));
        a.Label("top").PushLocal(i).PushImm(3).Arith("sub", A::I, A::V).Pop(A::V, A::V, -7, A::Ref(i));
        a.PushLocal(i).PushI(2).Arith("add", A::I, A::V).Pop(A::V, A::V, -7, A::Ref(j));
        a.PushLocal(i).PushI(0).Set(A::I, A::V, 5).Branch("bt", "top");
        a.PushLocal(i).PushI(100).Arith("mul", A::I, A::V).PushLocal(j).Arith("add", A::V, A::V);
        cases.push_back({"bt, sub and a store into another local", a, -2 * 100 + 0});
    }
    {
        // An int64 local takes the instructions one by one: 5 + 1 + 1 as int64.
        A a;
        a.PushL(5).Conv(A::L, A::V).Pop(A::V, A::V, -7, A::Ref(i));
        a.Label("top").PushLocal(i).PushI(7).Set(A::I, A::V, 1).Branch("bf", "done");
        a.PushLocal(i).PushI(1).Arith("add", A::I, A::V).Pop(A::V, A::V, -7, A::Ref(i)).Branch("b", "top");
        // The way through .d turns the int64 into a real, because the comparison loop below
        // accepts just real results.
        a.Label("done").PushLocal(i).Conv(A::V, A::D).Conv(A::D, A::V);
        cases.push_back({"an int64 local", a, 7});
    }
    for (const Case& c : cases) {
        // Indexed by debugLoop: element 0 is the plain loop, element 1 the debug loop.
        double answers[2];
        uint32_t branches[2];
        for (bool debugLoop : {false, true}) {
            Debug_SetConnected(debugLoop);
            // Built anew for each run, with room for locals, so neither loop can see what the
            // other may have prepared from the words.
            std::unique_ptr<CCode> code(MakeCode(c.program, 0, 4));
            RValue result;
            const uint32_t before = VM_BranchCount();
            VM_ExecCode(code.get(), nullptr, nullptr, &result, nullptr, 0, nullptr);
            branches[debugLoop] = VM_BranchCount() - before;
            // A result of another kind becomes -1e9, a value no case expects, so it fails instead
            // of passing by a stray bit pattern.
            answers[debugLoop] = result.Kind() == VALUE_REAL ? result.real : -1e9;
        }
        Debug_SetConnected(false);
        // NaN is not equal to itself, so an equality check would fail even for the right answer.
        if (std::isnan(c.expected)) {
            EXPECT_TRUE(std::isnan(answers[0]) && std::isnan(answers[1])) << c.what;
        } else {
            EXPECT_EQ(answers[0], c.expected) << c.what;
            EXPECT_EQ(answers[1], c.expected) << c.what << " (debug loop)";
        }
        // The message pump goes by the branch count, so a fused form that skipped counting would
        // change when messages are handled.
        EXPECT_EQ(branches[0], branches[1]) << c.what;
    }
    // The streamed text is evaluated just when the expectation fails, so front() is not called on
    // an empty list.
    EXPECT_TRUE(Reports().empty()) << Reports().front();
}

TEST_F(VMCallTest, MethodValuesOfBytecodeScriptsRunInTheInterpreter)
{
    const int32_t addOne = AddScript(AddOne(), 1);
    const int32_t second = AddScript(A().PushV(-13, A::Ref(1)).Ret(A::V), 2);
    // The flags change how the call sets up its arguments and treats its locals; the result must
    // be 42 under each of them.
    for (const uint32_t flags : {0u, CODE_FLAG_USES_ARGUMENTS, CODE_FLAG_KEEPS_LOCALS}) {
        Script_GetByIndex(addOne - 100000)->code->flags = flags;
        // The arguments of method: an undefined self and the function id to bind.
        RValue methodArgs[2] = {RValue::Undefined(), RValue::Real(addOne)};
        RValue method;
        F_method(method, nullptr, nullptr, 2, methodArgs);
        ASSERT_EQ(method.Kind(), VALUE_OBJECT);
        auto* m = static_cast<CScriptRef*>(method.obj);
        RValue arg = RValue::Real(41);
        RValue result;
        EXPECT_EQ(Method_CallScriptRef(nullptr, nullptr, result, m, 1, &arg), 0);
        EXPECT_EQ(result.real, 42) << flags;
    }
    RValue methodArgs[2] = {RValue::Undefined(), RValue::Real(second)};
    RValue method;
    F_method(method, nullptr, nullptr, 2, methodArgs);
    RValue arg = RValue::Real(1);
    // Starts as 5 so that the undefined checked below must have been written by the call.
    RValue result = RValue::Real(5);
    Method_CallScriptRef(nullptr, nullptr, result, static_cast<CScriptRef*>(method.obj), 1, &arg);
    EXPECT_EQ(result.Kind(), VALUE_UNDEFINED) << "the missing argument is undefined";
    EXPECT_TRUE(Reports().empty()) << Reports().front();
}

// Here the recursion goes through a built-in at every level instead of a direct script call, and
// it must still end in exit code 1.
TEST_F(VMCallTest, ScriptExecuteRecursingOnItselfEndsInTheOverflowPath)
{
    if (Code_FunctionFindBuiltin("script_execute") < 0)
        Function_Add("script_execute", F_script_execute, -1, false);
    const int32_t exec = Code_FunctionFindBuiltin("script_execute");
    const int32_t self = NextScriptId();
    ASSERT_EQ(AddScript(A().PushI(self).Conv(A::I, A::V).Call(exec, 1).Ret(A::V)), self);
    // In this style the child process starts the test binary again and runs this test from its
    // beginning, so everything set up above is rebuilt there.
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_EXIT(Run(A().Call(self, 0)), testing::ExitedWithCode(1), "");
}

// A script that calls itself without end fills the operand stack up to its
// limit, which is the stack overflow (headless: reported, then exit 1).
TEST_F(VMCallTest, RunawayScriptRecursionEndsInTheOverflowPath)
{
    const int32_t self = NextScriptId();
    // The ret is not reached; each call starts another one until the operand stack is full.
    ASSERT_EQ(AddScript(A().Call(self, 0).Ret(A::V)), self);
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    // The statement runs in a child process, so the headless switch, the hook and the redirected
    // output do not touch this one. A death test matches standard error only, which is why dup2
    // sends standard output there. The name in the text is the one MakeCode gives its codes, not
    // the script's name.
    EXPECT_EXIT(
        {
            Platform_SetHeadless(true);
            Error_SetHook([](const char* text) { std::fputs(text, stderr); });
            dup2(2, 1);
            Run(A().Call(self, 0));
        },
        testing::ExitedWithCode(1), "Stack Overflow detected!!! exiting\\.\\.\\..*Stack overflow detected - vm_call_code");
    // With a window the box names the code instead.
    EXPECT_EXIT(
        {
            Platform_SetHeadless(false);
            VM_SetOverflowBox([](const char* name) { std::fprintf(stderr, "box: %s\n", name); });
            Run(A().Call(self, 0));
        },
        testing::ExitedWithCode(1), "box: vm_call_code");
}

// A quit that arrives while scripts run (through the pump, as a pumped
// WM_QUIT brings it) ends each loop at its branch back; the code after a
// stopped call and forward branches still run.
TEST_F(VMCallTest, AStopRequestEndsLoopsAtTheirBranchBack)
{
    // The request is a process-wide flag. Clearing it in a destructor also covers the early return
    // of a failed ASSERT, after which later tests would otherwise find their loops cut short.
    struct ClearStop {
        ~ClearStop() { VM_SetStopRequested(false); }
    } clear;
    VM_SetMessagePump([] { VM_SetStopRequested(true); });
    const int32_t stuck = NextScriptId();
    // The loop has no exit of its own. Its branches bring the pump round, the pump makes the
    // request, and the next branch back ends it.
    ASSERT_EQ(AddScript(A().Label("top").Branch("b", "top")), stuck);
    // The stopped call still leaves one value, which is dropped, and the caller goes on to push
    // its 5.
    EXPECT_EQ(Run(A().Call(stuck, 0).Popz(A::V).PushD(5).Conv(A::D, A::V)).real, 5);
    ASSERT_TRUE(g_VMStopRequested);
    // With the request still set, a taken forward branch must reach its label: the result is 2,
    // and 1 would mean that the branch was not taken.
    EXPECT_EQ(Run(A().PushB(true).Branch("bt", "yes").PushD(1).Conv(A::D, A::V).Ret(A::V).Label("yes")
                      .PushD(2).Conv(A::D, A::V)).real, 2);
    // Without the request a loop runs to its end.
    VM_SetStopRequested(false);
    // 10000 rounds pass a pump point, and the pump installed above would make the request again,
    // so it is taken out first.
    VM_SetMessagePump(nullptr);
    A count;
    count.PushI(10000).Label("top").PushI(1).Arith("sub", A::I, A::I).Dup(A::I).PushI(0).Set(A::I, A::I, 6);
    count.Branch("bt", "top").Popz(A::I).PushD(7).Conv(A::D, A::V);
    EXPECT_EQ(Run(count).real, 7);
}

int g_trapWaits = 0;

// The table patches words in place, so it must refuse every address that is not the start of an
// instruction in a registered block. A refused add answers 0; an accepted one answers the word it
// will replace.
TEST_F(VMCallTest, BreakpointTableAcceptsOnlyInstructionStartsOfCheckedBlocks)
{
    A a;
    // 300 one-word instructions, more than the table's 256 entries, so that it can be filled to
    // its limit.
    for (int i = 0; i < 150; ++i)
        a.PushImm(int16_t(i)).Popz(A::I);
    a.PushD(1).Popz(A::D);
    std::vector<uint32_t> words = a.Finish();
    // This local is what the registration refers to, so the registration is undone at the end of
    // the test before the entry goes away.
    BytecodeEntry entry{"bp_code", words.data(), int32_t(4 * words.size()), 0, 0, 0};
    Code_SetBytecodeEntries(&entry, 1);
    auto* base = reinterpret_cast<uint8_t*>(words.data());
    VMBreakpoint_ClearAll();
    EXPECT_EQ(VMBreakpoint_Add(base + 4, 0, nullptr), words[1]);
    EXPECT_EQ(VMBreakpoint_Add(base + 4, 0, nullptr), 0u) << "a second add on one word changes nothing";
    EXPECT_EQ(VMBreakpoint_Count(), 1);
    const size_t pushD = words.size() - 4;  // push.d: word, 8-byte operand, then popz
    EXPECT_EQ(VMBreakpoint_Add(base + 4 * (pushD + 1), 0, nullptr), 0u) << "inside an operand";
    // These words are valid instructions in themselves; they are refused because their address
    // lies in no registered block.
    uint32_t elsewhere[4] = {0x84000001u, 0x9E020000u, 0, 0};
    EXPECT_EQ(VMBreakpoint_Add(reinterpret_cast<uint8_t*>(elsewhere), 0, nullptr), 0u) << "outside any known block";
    EXPECT_EQ(VMBreakpoint_Count(), 1);
    // Full: 256 entries, the 257th is ignored.
    for (int32_t w = 2; VMBreakpoint_Count() < VM_BREAKPOINT_COUNT; ++w)
        VMBreakpoint_Add(base + 4 * w, 0, nullptr);
    EXPECT_EQ(VMBreakpoint_Add(base + 4 * 290, 0, nullptr), 0u);
    EXPECT_EQ(VMBreakpoint_Find(base + 4 * 290), nullptr);
    // Arm and disarm.
    const std::vector<uint32_t> original = words;
    // Adding an entry leaves the code as it is; arming writes the breakpoint word over each
    // recorded address, and disarming puts the saved words back.
    VMBreakpoint_ArmAll();
    EXPECT_EQ(words[1], VM_BREAKPOINT_WORD);
    EXPECT_EQ(words[0], original[0]);
    VMBreakpoint_DisarmAll();
    EXPECT_EQ(words, original);
    VMBreakpoint_Remove(base + 4);
    EXPECT_EQ(VMBreakpoint_Find(base + 4), nullptr);
    VMBreakpoint_RemoveAll();
    EXPECT_EQ(VMBreakpoint_Count(), 0);
    // A non-zero value first, to show that VMBreakpoint_ClearAll resets the poll counter along
    // with the entries.
    Debug_SetPollCount(1234);
    VMBreakpoint_ClearAll();
    EXPECT_EQ(g_DebugPollCount, 0);
    Code_SetBytecodeEntries(nullptr, 0);
}

TEST_F(VMCallTest, AFiredBreakpointRunsItsWordAndIsArmedAgain)
{
    const int32_t id = Id("bp_result");
    A a;
    a.PushD(1).Conv(A::D, A::V).PushD(2).Conv(A::D, A::V).Arith("add", A::V, A::V).Pop(A::V, A::V, -5, A::Ref(id));
    std::unique_ptr<CCode> code(MakeCode(a));
    // The reference must be to the words the code executes, not to a copy, since arming patches
    // that memory. The add is word 8: each push.d takes 3 words and each conv 1, so 2 * (3 + 1)
    // come before it.
    std::vector<uint32_t>& words = m_words.back();
    BytecodeEntry entry{"bp_code", words.data(), int32_t(4 * words.size()), 0, 0, 0};
    Code_SetBytecodeEntries(&entry, 1);
    auto* add = reinterpret_cast<uint8_t*>(words.data()) + 4 * 8;  // the add
    VMBreakpoint_ClearAll();
    const uint32_t addWord = words[8];
    ASSERT_EQ(VMBreakpoint_Add(add, 0, nullptr), addWord);
    Debug_SetConnected(true);
    // The replacement counts the stop and returns, so the run carries on at once instead of
    // waiting for a debugger.
    DebugWaitRoutine oldWait = Debug_SetWaitRoutine([] { ++g_trapWaits; });
    for (const bool suspended : {false, true}) {
        // Suspension is lifted before arming and set to the round's value afterwards, so both
        // rounds start with the breakpoint in place and differ just in what happens after it
        // fires.
        VMBreakpoint_SetRearmSuspended(false);
        VMBreakpoint_ArmAll();
        VMBreakpoint_SetRearmSuspended(suspended);
        g_trapWaits = 0;
        RValue result;
        VM_ExecCode(code.get(), nullptr, nullptr, &result, nullptr, 0, nullptr);
        EXPECT_EQ(g_trapWaits, 1);
        ASSERT_NE(g_pGlobalObject->FindSlot(id), nullptr);
        EXPECT_EQ(g_pGlobalObject->FindSlot(id)->real, 3) << "the patched word ran";
        // After the stop the breakpoint word is back for the next pass, unless re-arming is
        // suspended; then the original add stays.
        EXPECT_EQ(words[8], suspended ? addWord : VM_BREAKPOINT_WORD) << suspended;
    }
    VMBreakpoint_SetRearmSuspended(false);
    VMBreakpoint_DisarmAll();
    Debug_SetWaitRoutine(oldWait);
    Debug_SetConnected(false);
    VMBreakpoint_ClearAll();
    Code_SetBytecodeEntries(nullptr, 0);
}

// Where the debug loop stops for each step kind. The caller's line 1 calls
// a script whose line 1 calls step_here (which makes the request there when
// asked, as the debugger's step command does while the script runs) and whose
// line 2 follows. Into from the caller stops in the script, over from the
// caller at its next line; from inside the script into and over stop at its
// next line, out back in the caller.
struct StepStop {
    const char* key = nullptr;
    int32_t offset = -1;
    int32_t depth = 0;
    int32_t stops = 0;
};
StepStop g_stop;
// step_here makes this request from inside the running script. A mode below 0 means none, which is
// the default.
DebugStepRequest g_stepInScript;

TEST_F(VMCallTest, SteppingIntoOverAndOutFollowLinesAndTheCallDepth)
{
    static const char* const kCaller = "call();\nafter();\n";
    static const char* const kScript = "step_here();\ntwo();\n";
    if (Code_FunctionFindBuiltin("step_here") < 0)
        Function_Add("step_here",
                     [](RValue&, CInstance*, CInstance*, int, RValue*) {
                         if (g_stepInScript.mode >= 0)
                             Debug_SetStep(g_stepInScript);
                     },
                     0, false);
    // Attaches a line table and its source text to a code. The buffer points into the caller's
    // vector, which must outlive the runs.
    auto lined = [](CCode* code, std::vector<uint32_t>& lines, const char* text) {
        code->lineTable = new VMBuffer();
        code->lineTable->code = lines.data();
        code->lineTable->size = int32_t(4 * lines.size());
        code->debugText = text;
    };
    // Both: offsets 0 and 8 on line 1, 12 on line 2.
    std::vector<uint32_t> scriptLines = {0, 0, 12, 13};
    std::vector<uint32_t> callerLines = {0, 0, 12, 8};
    const int32_t script = AddScript(A().Call(Code_FunctionFindBuiltin("step_here"), 0).Popz(A::V).PushImm(2).Popz(A::I)
                                         .PushD(0).Conv(A::D, A::V).Ret(A::V));
    lined(Script_GetByIndex(script - 100000)->code, scriptLines, kScript);
    std::unique_ptr<CCode> caller(MakeCode(A().Call(script, 0).Popz(A::V).PushImm(5).Popz(A::I)));
    lined(caller.get(), callerLines, kCaller);

    Debug_SetConnected(true);
    DebugWaitRoutine oldWait = Debug_SetWaitRoutine([] {
        ++g_stop.stops;
        g_stop.key = g_pVMExec->debugKey;
        g_stop.offset = g_pVMExec->currentOffset;
        g_stop.depth = g_pVMExec->callDepth;
    });
    struct Case {
        const char* name;
        DebugStepRequest before;  // made before the run, in the caller
        DebugStepRequest inside;  // made inside the script (mode -1: none)
        const char* key;          // where it stops
        int32_t offset;
        int32_t depth;
    };
    const DebugStepRequest none{};
    const Case cases[] = {
        {"into from the caller", {0, kCaller, 1, nullptr, 1}, none, kScript, 0, 1},
        {"over from the caller", {1, kCaller, 1, nullptr, 1}, none, kCaller, 12, 0},
        {"into in the script", none, {0, kScript, 1, nullptr, 2}, kScript, 12, 1},
        {"over in the script", none, {1, kScript, 1, nullptr, 2}, kScript, 12, 1},
        {"out of the script", none, {2, kScript, 1, nullptr, 2}, kCaller, 8, 0},
    };
    for (const Case& c : cases) {
        g_stop = StepStop{};
        // Passing an empty request for the cases that step inside the script also removes anything
        // left from the case before.
        Debug_SetStep(c.before);
        g_stepInScript = c.inside;
        RValue result;
        VM_ExecCode(caller.get(), nullptr, nullptr, &result, nullptr, 0, nullptr);
        EXPECT_EQ(g_stop.stops, 1) << c.name;
        EXPECT_EQ(g_stop.key, c.key) << c.name;
        EXPECT_EQ(g_stop.offset, c.offset) << c.name;
        EXPECT_EQ(g_stop.depth, c.depth) << c.name;
        // A step is used up by its stop; if it stayed active, the run would stop again at a later
        // line.
        EXPECT_EQ(g_DebugStep.mode, -1) << c.name;
    }
    g_stepInScript = DebugStepRequest{};
    Debug_SetStep(DebugStepRequest{});
    Debug_SetWaitRoutine(oldWait);
    Debug_SetConnected(false);
}

// What a bytecode method sees of its call, from inside.
struct MethodProbe {
    ZRObjectBase* locals = nullptr;
    ZRObjectBase* localsProto = nullptr;
    ZRObjectBase* contextTop = nullptr;
    CInstance* self = nullptr;
    CInstance* other = nullptr;
};
MethodProbe g_probe;
// -1 says that the built-in did not get an answer; Method_CallScriptRef gives 0 after a normal
// call and 2 when an exception unwinds.
int32_t g_callAnswer = -1;
RValue g_methodToCall;

// Method_CallScriptRef over bytecode: the function's static value stands
// behind the call's Locals object; code that uses its arguments finds the
// Arguments object on the context stack and keeps its locals, other code's
// locals go at the end; an accessor runs with its target as self and other
// (and on the context stack), keeping its locals only when its code keeps
// them; and a call that a script exception unwinds answers 2.
TEST_F(VMCallTest, MethodCallsOfBytecodeFunctions)
{
    if (Code_FunctionFindBuiltin("method_probe") < 0) {
        Function_Add("method_probe",
                     [](RValue&, CInstance* self, CInstance* other, int, RValue*) {
                         g_probe.locals = g_pVMExec->locals;
                         g_probe.localsProto = g_pVMExec->locals ? g_pVMExec->locals->protoObject : nullptr;
                         // The call form pushes a null entry around a built-in.
                         for (int32_t i = g_ContextStack.count; i-- > 0 && !g_probe.contextTop;)
                             g_probe.contextTop = g_ContextStack.items[i];
                         g_probe.self = self;
                         g_probe.other = other;
                     },
                     0, false);
        Function_Add("method_call_answer",
                     [](RValue&, CInstance*, CInstance*, int, RValue*) {
                         RValue result;
                         g_callAnswer = Method_CallScriptRef(nullptr, nullptr, result,
                                                             static_cast<CScriptRef*>(g_methodToCall.obj), 0, nullptr);
                         result.FreeValue();
                     },
                     0, false);
    }
    Code_SetCopyOnWriteArrays(true);  // the context stack takes pushes
    int32_t internalCount = 0;
    const InternalFunctionRow* rows = Code_InternalFunctionRows(&internalCount);
    // The programs below look up the throw, try and catch built-ins by name, so the internal
    // functions are registered unless an earlier test already did it.
    for (int32_t i = 0; i < internalCount; ++i)
        if (Code_FunctionFindBuiltin(rows[i].name) < 0)
            Function_Add(rows[i].name, rows[i].routine, rows[i].argc, false);
    const int32_t probe = AddScript(A().Call(Code_FunctionFindBuiltin("method_probe"), 0).Popz(A::V).PushD(4)
                                        .Conv(A::D, A::V).Ret(A::V));
    CCode* code = Script_GetByIndex(probe - 100000)->code;
    code->localsCount = 2;
    auto methodOf = [](int32_t id) {
        RValue args[2] = {RValue::Undefined(), RValue::Real(id)};
        RValue method;
        F_method(method, nullptr, nullptr, 2, args);
        return method;
    };
    RValue method = methodOf(probe);
    auto* m = static_cast<CScriptRef*>(method.obj);
    ZRObjectBase* statics = ZRObjectBase_New(2, VALUE_UNSET, OBJECT_KIND_STRUCT);
    m->methodObject = statics;

    // Plain code: statics behind the locals, which go with the call.
    g_probe = MethodProbe{};
    RValue result;
    EXPECT_EQ(Method_CallScriptRef(nullptr, nullptr, result, m, 0, nullptr), 0);
    EXPECT_EQ(result.real, 4);
    ASSERT_NE(g_probe.locals, nullptr);
    EXPECT_EQ(g_probe.localsProto, statics);
    // A destroyed object goes to the head of its kind's pool, so finding the pointer there shows
    // that the call released its locals. The object itself is not read.
    EXPECT_EQ(g_ObjectPools[OBJECT_KIND_STRUCT], g_probe.locals) << "the locals were not destroyed";

    // Code that uses its arguments: the Arguments object, and the locals stay.
    code->flags = CODE_FLAG_USES_ARGUMENTS;
    g_probe = MethodProbe{};
    RValue args[2] = {RValue::Real(1), RValue::Real(2)};
    EXPECT_EQ(Method_CallScriptRef(nullptr, nullptr, result, m, 2, args), 0);
    ASSERT_NE(g_probe.contextTop, nullptr);
    EXPECT_STREQ(g_probe.contextTop->className, "Arguments");
    ASSERT_NE(g_probe.contextTop->FindSlotByName("length"), nullptr);
    EXPECT_EQ(g_probe.contextTop->FindSlotByName("length")->real, 2);
    ASSERT_NE(g_probe.locals, nullptr);
    EXPECT_STREQ(g_probe.locals->className, "Locals") << "kept locals were destroyed";
    // The call left these locals alive, so the test has to destroy them.
    g_probe.locals->Destroy(false);

    // An accessor's getter: the target is self, other and the context top;
    // using its arguments does not keep an accessor's locals, keeping them does.
    ZRObjectBase* target = ZRObjectBase_New(2, VALUE_UNSET, OBJECT_KIND_STRUCT);
    ZRObjectBase* pair = ZRObjectBase_New(2, VALUE_UNSET, OBJECT_KIND_ACCESSOR_PAIR);
    // Slot 0 of an accessor pair holds the getter.
    pair->GetOrCreateSlot(0)->FromObject(method.obj);
    RValue accessor;
    accessor.FromObject(pair);
    // The first flag kept the locals in the direct call above, but must not do so for an accessor;
    // the second one does.
    for (const uint32_t flags : {CODE_FLAG_USES_ARGUMENTS, CODE_FLAG_KEEPS_LOCALS}) {
        code->flags = flags;
        g_probe = MethodProbe{};
        EXPECT_EQ(Method_CallGetter(reinterpret_cast<CInstance*>(target), result, accessor), 0);
        EXPECT_EQ(result.real, 4);
        EXPECT_EQ(g_probe.self, reinterpret_cast<CInstance*>(target)) << flags;
        EXPECT_EQ(g_probe.other, reinterpret_cast<CInstance*>(target)) << flags;
        EXPECT_EQ(g_probe.contextTop, target) << flags;
        if (flags == CODE_FLAG_KEEPS_LOCALS) {
            EXPECT_STREQ(g_probe.locals->className, "Locals");
            g_probe.locals->Destroy(false);
        } else {
            EXPECT_EQ(g_ObjectPools[OBJECT_KIND_STRUCT], g_probe.locals) << "an accessor kept its locals";
        }
    }
    code->flags = 0;

    // Unwinding: the method's code throws to a try in the bytecode that
    // called the built-in that called the method.
    const int32_t throws = AddScript(A().PushD(9).Conv(A::D, A::V).Call(Code_FunctionFindBuiltin("@@throw@@"), 1)
                                         .Popz(A::V).PushD(0).Conv(A::D, A::V).Ret(A::V));
    g_methodToCall = methodOf(throws);
    // Builds the try block for a given catch offset and answers the offset where the catch part
    // begins. The offset is an operand in front of the part it names, so the program is built
    // twice: once with 0 to measure, then with the measured value. The operand's size does not
    // depend on its value, so both have the same layout.
    auto caller = [&](int32_t catchAt) {
        A a;
        a.PushI(-1).Conv(A::I, A::V).PushI(catchAt).Conv(A::I, A::V).Call(Code_FunctionFindBuiltin("@@try_hook@@"), 2)
            .Popz(A::V).Call(Code_FunctionFindBuiltin("method_call_answer"), 0).Popz(A::V);
        // A caught exception continues here, directly after the call that raised it has been
        // dropped.
        const int32_t at = a.Offset();
        a.Call(Code_FunctionFindBuiltin("@@finish_catch@@"), 0).Popz(A::V).Call(Code_FunctionFindBuiltin("@@try_unhook@@"), 0)
            .Popz(A::V);
        return std::make_pair(a, at);
    };
    const int32_t catchAt = caller(0).second;
    std::unique_ptr<CCode> outer(MakeCode(caller(catchAt).first));
    g_callAnswer = -1;
    VM_ExecCode(outer.get(), nullptr, nullptr, &result, nullptr, 0, nullptr);
    EXPECT_EQ(g_callAnswer, 2) << "the call did not say an exception unwinds through it";
    // The flag must be clear again once the catch part has finished, or the next call would be
    // taken as unwinding.
    EXPECT_FALSE(g_ScriptException.pending);

    result.FreeValue();
    g_methodToCall.FreeValue();
    accessor.FreeValue();
    m->methodObject = nullptr;
    method.FreeValue();
}

TEST(VMCallVerify, CallAndReturnForms)
{
    // Built-in 0 must exist for the direct call forms.
    if (Code_FunctionBuiltinCount() == 0)
        Function_Add("vm_verify_stub", [](RValue&, CInstance*, CInstance*, int, RValue*) {}, 0, false);
    // A null reason means that the block must be accepted.
    struct Case {
        std::vector<uint32_t> words;
        const char* reason;
    };
    // The last row shows that the check follows the flow of control: the push of a double after
    // the plain branch is jumped over, so the label is reached with the integer on top and popping
    // .i is right.
    const Case cases[] = {
        {A().Call(0, 0).Popz(A::V).Finish(), nullptr},
        {A().PushD(1).Call(0, 1).Finish(), "type mismatch: .v popped where .d was pushed"},
        {A().Call(499999, 0).Finish(), "call by value without its function id"},
        {A().Word(0x99000000u).Finish(), "call of undefined type 0"},
        {A().Word(0x990500FFu).Finish(), "stack underflow (.v wanted)"},
        {A().PushD(1).Ret(A::D).Finish(), "code ends with .d on top of the stack"},
        {A().Ret(A::V).Finish(), "stack underflow (.v wanted)"},
        {A().PushB(true).Branch("bt", "x").Label("x").Finish(), nullptr},
        {A().Branch("bt", "x").Label("x").Finish(), "stack underflow (.i wanted)"},
        {A().PushI(1).Branch("b", "x").PushD(1).Label("x").Popz(A::I).Finish(), nullptr},
    };
    for (const Case& c : cases) {
        const int32_t start = 0;
        VMVerifyContext context;
        // The context keeps the address of the local above, so both live in the same loop round.
        context.starts = &start;
        context.startCount = 1;
        VMVerifyFault fault;
        const bool ok = VM_VerifyBlock(c.words.data(), int32_t(4 * c.words.size()), context, &fault);
        if (!c.reason) {
            EXPECT_TRUE(ok) << fault.reason;
        } else {
            EXPECT_STREQ(fault.reason, c.reason);
        }
    }
}

}  // namespace
