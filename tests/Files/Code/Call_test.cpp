// The calling interface: built-ins by index, callable values, bound methods,
// script and extension indices, and the stacks kept balanced when a callee
// throws.
#include "Code_TestSupport.h"

#include "Files/Code/Code_Call.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_ExtensionTable.h"
#include "Files/Code/Code_Method.h"
#include "Files/Code/Code_Property.h"
#include "Files/Code/Code_ScriptTable.h"
#include "Files/Code/Code_Instance.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_VariableAccess.h"

namespace {

// Holds what the callees of these tests saw. The two vectors and the counter add up over calls
// until a test assigns a fresh Seen, while the scalar fields keep the latest call. The -1 in argc
// marks "not called", since a call without arguments stores 0.
struct Seen {
    int calls = 0;
    CInstance* self = nullptr;
    CInstance* other = nullptr;
    int argc = -1;
    // These pointers are compared and not dereferenced: equality with the caller's addresses shows
    // that arguments were passed through, inequality that they were copied.
    std::vector<RValue*> argAddresses;
    // Built-ins skip strings here, so positions need not match argAddresses: a call with 1.5 and
    // "shared" gives two addresses but one real.
    std::vector<double> reals;
    int32_t stringCount = 0;  // count of a string argument during the call
    ZRObjectBase* contextTop = nullptr;
    std::string current;
};
Seen g_seen;

// Runs inside the callee because the context top and current function name hold for the duration
// of the call; reading them after it returns would show the restored state.
void Record(CInstance* self, CInstance* other, int argc, RValue* args)
{
    ++g_seen.calls;
    g_seen.self = self;
    g_seen.other = other;
    g_seen.argc = argc;
    g_seen.contextTop = ContextStack_Top();
    g_seen.current = Function_CurrentName();
    for (int i = 0; i < argc; ++i) {
        g_seen.argAddresses.push_back(&args[i]);
        if (args[i].kind == VALUE_STRING)
            g_seen.stringCount = args[i].str->count;
        else
            g_seen.reals.push_back(args[i].real);
    }
}

// Answers the argument count, so a test can tell from the result that the call arrived and how
// many arguments it carried: two arguments give 2.0.
void Builtin(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    Record(self, other, argc, args);
    result.FromReal(argc);
}

// Scripts receive an array of pointers, where built-ins receive one contiguous block. The fixed
// result -1 cannot be mistaken for Builtin's, which is a count. It reads real without checking the
// kind, so tests should pass it numbers, and it leaves current and stringCount untouched.
RValue& Script(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    ++g_seen.calls;
    g_seen.self = self;
    g_seen.other = other;
    g_seen.argc = argc;
    g_seen.contextTop = ContextStack_Top();
    for (int i = 0; i < argc; ++i) {
        g_seen.argAddresses.push_back(args[i]);
        g_seen.reals.push_back(args[i]->real);
    }
    result.FromReal(-1);
    return result;
}

// A type of its own lets EXPECT_THROW prove that the callee's exception came through unchanged,
// and not some other error.
struct ScriptThrow {};
void Throwing(RValue&, CInstance*, CInstance*, int, RValue*) { throw ScriptThrow{}; }
RValue& ThrowingScript(CInstance*, CInstance*, RValue&, int, RValue**) { throw ScriptThrow{}; }

class CallTest : public ValueTest {
protected:
    // Built-ins stay registered from one test to the next, so they are added once, when the lookup
    // answers a negative index. Scripts and extensions are cleared instead, which makes the first
    // one a test adds get index 0.
    void SetUp() override
    {
        ValueTest::SetUp();
        g_seen = Seen{};
        if (Code_FunctionFindBuiltin("calls_builtin") < 0) {
            Function_Add("calls_builtin", Builtin, -1, false);
            Function_Add("calls_throwing", Throwing, 0, false);
        }
        m_builtin = Code_FunctionFindBuiltin("calls_builtin");
        Code_ScriptClear();
        Code_ExtensionClearFunctions();
        MethodCache_Clear();
    }
    void TearDown() override
    {
        Code_ScriptClear();
        Code_ExtensionClearFunctions();
        MethodCache_Clear();
        ValueTest::TearDown();
    }

    // Builds a method value through the built-in F_method, as a script would. An undefined self
    // gives an unbound method, a struct gives a bound one. The index travels as a real, which
    // holds every int32 exactly.
    static RValue Method(RValue self, int32_t index)
    {
        RValue args[2] = {self, RValue::Real(index)};
        RValue method = RValue::Undefined();
        F_method(method, nullptr, nullptr, 2, args);
        return method;
    }
    static CInstance* AsSelf(ZRObjectBase* object) { return Code_ObjectAsInstance(object); }

    int32_t m_builtin = -1;
};

// Arguments are copied without raising counts, so the call must not release them either; the
// result's previous value, by contrast, must be released before it is overwritten.
TEST_F(CallTest, CallByIndexCopiesBitForBitAndReleasesTheOldResult)
{
    RValue a = RValue::Real(1.5);
    RValue s = Str("shared");
    RValue* args[] = {&a, &s};
    RValue result = Str("old result");
    SharedString* old = result.str;
    old->count++;  // keep the old record alive to watch its count
    Function_CallByIndex(AsSelf(nullptr), nullptr, result, 2, m_builtin, args);
    EXPECT_EQ(g_seen.calls, 1);
    EXPECT_EQ(g_seen.argc, 2);
    EXPECT_EQ(g_seen.reals, std::vector<double>{1.5});
    EXPECT_EQ(g_seen.stringCount, 1);  // no count raised for the copy
    EXPECT_NE(g_seen.argAddresses[0], &a);  // a contiguous copy, not the caller's values
    EXPECT_EQ(g_seen.current, "calls_builtin");
    EXPECT_EQ(g_pCurrentFunction, nullptr);  // restored after the call
    // Str gives the record one reference and the test adds a second. The call drops the one held
    // by result, leaving the test's own, which the next line releases.
    EXPECT_EQ(old->count, 1);
    old->Release();
    EXPECT_EQ(result.kind, VALUE_REAL);
    EXPECT_EQ(result.real, 2.0);
    // Still 1 after the call: releasing the uncounted copy would have dropped the caller's only
    // reference and freed the string under it.
    EXPECT_EQ(s.str->count, 1);
}

// The indices probe both edges of the built-in table: -1 lies just before it and the built-in
// count is one past its last entry. The script and extension bases belong to other tables, and
// INT32_MIN is the extreme.
TEST_F(CallTest, CallByIndexNeverIndexesOutsideTheTable)
{
    for (int index : {-1, Code_FunctionBuiltinCount(), FUNCTION_SCRIPT_BASE, FUNCTION_EXTENSION_BASE, INT32_MIN}) {
        ClearReports();
        RValue result = RValue::Real(4);
        Function_CallByIndex(nullptr, nullptr, result, 0, index, nullptr);
        ASSERT_EQ(Reports().size(), 1u);
        EXPECT_EQ(Reports()[0], "attempting to call invalid function with script index " + std::to_string(index));
        // Unlike Function_CallValue, which leaves result alone for an invalid callee, a call by
        // index overwrites it: the 4 stored above becomes undefined.
        EXPECT_EQ(result.kind, VALUE_UNDEFINED);
    }
    EXPECT_EQ(g_seen.calls, 0);
}

// Reads its registered three slots whatever the count, as fixed-count
// built-ins do.
struct Slots {
    int argc = -1;
    uint32_t kinds[3] = {};
    double first = 0;
};
Slots g_slots;
// Reads args[2] even when argc is 0, so without padding it would run past the block, or through a
// null pointer when the caller passes no arguments at all.
void ReadsThree(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    g_slots.argc = argc;
    for (int i = 0; i < 3; ++i)
        g_slots.kinds[i] = args[i].kind;
    g_slots.first = args[0].real;
}

// Passing just 7 must give argc 1, slot 0 holding 7 and slots 1 and 2 undefined. Passing nothing
// must give argc 0 and an undefined slot 0. The same holds whether the callee is reached by index
// or through a method value.
TEST_F(CallTest, ShortCallsArePaddedWithUndefinedUpToTheRegisteredCount)
{
    // Both names are registered together, so looking up the first is enough to know that the
    // second exists.
    if (Code_FunctionFindBuiltin("calls_reads_three") < 0) {
        Function_Add("calls_reads_three", ReadsThree, 3, false);
        Function_Add("calls_reads_twelve", ReadsThree, 12, false);  // past the inline block
    }
    RValue x = RValue::Real(7);
    RValue* args[] = {&x};
    const uint32_t U = VALUE_UNDEFINED;
    for (const char* name : {"calls_reads_three", "calls_reads_twelve"}) {
        const int32_t index = Code_FunctionFindBuiltin(name);
        RValue result;
        g_slots = Slots{};
        Function_CallByIndex(nullptr, nullptr, result, 1, index, args);
        EXPECT_EQ(g_slots.argc, 1) << name;  // the count passed, not the padded one
        EXPECT_EQ(g_slots.first, 7.0);
        EXPECT_EQ(g_slots.kinds[1], U);
        EXPECT_EQ(g_slots.kinds[2], U);
        // Clearing the record before each call keeps a callee that was not reached from passing on
        // the values of the previous one.
        g_slots = Slots{};
        Function_CallByIndex(nullptr, nullptr, result, 0, index, nullptr);
        EXPECT_EQ(g_slots.argc, 0);
        EXPECT_EQ(g_slots.kinds[0], U);

        // Method values of the built-in: through Function_CallValue and directly.
        RValue method = Method(RValue::Undefined(), index);
        g_slots = Slots{};
        Function_CallValue(nullptr, nullptr, result, 1, method, args);
        EXPECT_EQ(g_slots.argc, 1);
        EXPECT_EQ(g_slots.first, 7.0);
        EXPECT_EQ(g_slots.kinds[2], U);
        g_slots = Slots{};
        // This entry takes a contiguous block of values where Function_CallValue takes pointers,
        // so padding is checked here separately, with a null block.
        Method_CallScriptRef(nullptr, nullptr, result, static_cast<CScriptRef*>(method.obj), 0, nullptr);
        EXPECT_EQ(g_slots.argc, 0);
        EXPECT_EQ(g_slots.kinds[0], U);
    }
    EXPECT_TRUE(Reports().empty());
}

// Three distinct structs make any mix-up visible. The bound struct becomes self, the calling self
// moves to other, and the caller's own other is dropped.
TEST_F(CallTest, BoundMethodRunsWithItsStructAsSelf)
{
    ZRObjectBase* target = ZRObjectBase_New(4, VALUE_UNSET, OBJECT_KIND_STRUCT);
    ZRObjectBase* caller = ZRObjectBase_New(4, VALUE_UNSET, OBJECT_KIND_STRUCT);
    ZRObjectBase* callerOther = ZRObjectBase_New(4, VALUE_UNSET, OBJECT_KIND_STRUCT);
    RValue structValue;
    structValue.FromObject(target);
    RValue bound = Method(structValue, m_builtin);
    ASSERT_TRUE(Value_IsCallable(&bound));
    RValue x = RValue::Real(9);
    RValue* args[] = {&x};
    RValue result;

    Function_CallValue(AsSelf(caller), AsSelf(callerOther), result, 1, bound, args);
    EXPECT_EQ(g_seen.self, AsSelf(target));
    EXPECT_EQ(g_seen.other, AsSelf(caller));
    EXPECT_EQ(g_seen.contextTop, target);  // the struct is the store target while it runs
    EXPECT_EQ(g_seen.reals, std::vector<double>{9});
    EXPECT_EQ(result.real, 1.0);

    // Both direct entries answer 0 when they called the method and 1 when the value was not a
    // method. For a bound method they agree on self and other, so the expectations repeat.
    EXPECT_EQ(Method_Call(AsSelf(caller), result, bound, 1, &x), 0);
    EXPECT_EQ(g_seen.self, AsSelf(target));
    EXPECT_EQ(g_seen.other, AsSelf(caller));
    EXPECT_EQ(Method_CallBound(AsSelf(caller), AsSelf(callerOther), result, bound, 1, &x), 0);
    EXPECT_EQ(g_seen.self, AsSelf(target));
    EXPECT_EQ(g_seen.other, AsSelf(caller));

    // Unbound: Method_Call makes the caller both; Method_CallBound passes through.
    RValue unbound = Method(RValue::Undefined(), m_builtin);
    EXPECT_EQ(Method_Call(AsSelf(caller), result, unbound, 0, nullptr), 0);
    EXPECT_EQ(g_seen.self, AsSelf(caller));
    EXPECT_EQ(g_seen.other, AsSelf(caller));
    EXPECT_EQ(Method_CallBound(AsSelf(caller), AsSelf(callerOther), result, unbound, 0, nullptr), 0);
    // Only here do the two entries differ: with nothing bound, Method_Call reported the caller as
    // other, while Method_CallBound hands on callerOther.
    EXPECT_EQ(g_seen.other, AsSelf(callerOther));
    // Not a method: 1 and nothing called.
    const int calls = g_seen.calls;
    // The number is a valid built-in index that Function_CallValue would accept; these entries
    // take method values and do not resolve numbers.
    EXPECT_EQ(Method_Call(AsSelf(caller), result, RValue::Real(m_builtin), 0, nullptr), 1);
    EXPECT_EQ(Method_CallBound(nullptr, nullptr, result, RValue::Undefined(), 0, nullptr), 1);
    EXPECT_EQ(g_seen.calls, calls);
    EXPECT_TRUE(Reports().empty());
}

// One number space covers three tables: plain indices are built-ins, and the script and extension
// bases are added to table indices that start at 0. A base by itself therefore names the first
// entry, which must not be taken for "none".
TEST_F(CallTest, NumbersNameBuiltinsScriptsAndExtensionsFromIdZero)
{
    const int32_t script = Code_ScriptAdd("qfl_Script_calls", Script);
    ASSERT_EQ(script, 0);
    ASSERT_EQ(Code_ExtensionAddFunction("calls_ext0", Builtin), 0);
    RValue a = RValue::Real(3);
    RValue b = RValue::Real(4);
    RValue* args[] = {&a, &b};
    RValue result;

    Function_CallValue(nullptr, nullptr, result, 2, RValue::Real(FUNCTION_SCRIPT_BASE + script), args);
    EXPECT_EQ(g_seen.calls, 1);
    EXPECT_EQ(g_seen.argAddresses, (std::vector<RValue*>{&a, &b}));  // pointers passed unchanged
    EXPECT_EQ(result.real, -1.0);

    g_seen = Seen{};
    Function_CallValue(nullptr, nullptr, result, 2, RValue::Int32(FUNCTION_EXTENSION_BASE), args);
    EXPECT_EQ(g_seen.calls, 1);
    // Extensions share the built-in signature, so the two pointers arrive as one contiguous block,
    // 3 then 4, and the result is the count, 2.
    EXPECT_EQ(g_seen.reals, (std::vector<double>{3, 4}));
    EXPECT_EQ(result.real, 2.0);

    g_seen = Seen{};
    // A reference tagged as a script may carry a built-in's index; the tag says it is callable and
    // the index picks the table.
    Function_CallValue(nullptr, nullptr, result, 1, RValue::Ref(REF_TAG_SCRIPT, m_builtin), args);
    EXPECT_EQ(g_seen.calls, 1);
    EXPECT_TRUE(Reports().empty());
}

// A bad number gives two reports, one from resolving the index and one from the call itself.
// Values that are not numbers give just the second, and a string is not looked up even when it
// spells a registered built-in.
TEST_F(CallTest, InvalidCalleesReportAndCallNothing)
{
    // With one script present, base + 0 is valid and base + 1 is the first bad script index. No
    // extension is added, so the extension base itself is already out of range.
    Code_ScriptAdd("qfl_Script_only", Script);
    struct Case {
        RValue callee;
        std::vector<std::string> reports;
    } cases[] = {
        {RValue::Real(-1),
         {"attempting to call invalid function with script index -1", "argument is not a method, unable to call"}},
        {RValue::Real(FUNCTION_SCRIPT_BASE + 1),
         {"attempting to call invalid function with script index 100001", "argument is not a method, unable to call"}},
        {RValue::Real(FUNCTION_EXTENSION_BASE),
         {"attempting to call invalid function with script index 500000", "argument is not a method, unable to call"}},
        {RValue::Ref(REF_TAG_OBJECT, 0), {"argument is not a method, unable to call"}},
        {Str("calls_builtin"), {"argument is not a method, unable to call"}},
        {RValue::Undefined(), {"argument is not a method, unable to call"}},
    };
    for (const Case& c : cases) {
        ClearReports();
        RValue result = RValue::Real(5);
        Function_CallValue(nullptr, nullptr, result, 0, c.callee, nullptr);
        EXPECT_EQ(Reports(), c.reports);
        EXPECT_EQ(result.real, 5.0);  // left alone when nothing is called
    }
    EXPECT_EQ(g_seen.calls, 0);
}

// Each way of calling pushes or sets shared state that must be undone while the exception unwinds;
// otherwise later calls would run with a stale self or function name. The depth taken at the start
// is the reference for the checks.
TEST_F(CallTest, StacksStayBalancedWhenACalleeThrows)
{
    ZRObjectBase* self = ZRObjectBase_New(4, VALUE_UNSET, OBJECT_KIND_STRUCT);
    const int32_t depth = g_ContextStack.count;
    RValue result;
    EXPECT_THROW(Function_CallByIndex(AsSelf(self), nullptr, result, 0, Code_FunctionFindBuiltin("calls_throwing"), nullptr),
                 ScriptThrow);
    EXPECT_EQ(g_pCurrentFunction, nullptr);

    RValue method = Method(RValue::Undefined(), Code_FunctionFindBuiltin("calls_throwing"));
    EXPECT_THROW(Method_CallScriptRef(AsSelf(self), nullptr, result, static_cast<CScriptRef*>(method.obj), 0, nullptr),
                 ScriptThrow);
    EXPECT_EQ(g_ContextStack.count, depth);

    Code_ScriptAdd("qfl_Script_throws", ThrowingScript);
    RValue s = Str("counted");
    RValue* args[] = {&s};
    EXPECT_THROW(Function_CallValue(AsSelf(self), nullptr, result, 1, RValue::Real(FUNCTION_SCRIPT_BASE), args),
                 ScriptThrow);
    RValue scriptMethod = Method(RValue::Undefined(), FUNCTION_SCRIPT_BASE);
    EXPECT_THROW(Method_CallScriptRef(AsSelf(self), nullptr, result, static_cast<CScriptRef*>(scriptMethod.obj), 1, &s),
                 ScriptThrow);
    EXPECT_EQ(g_ContextStack.count, depth);

    // The counted copies of an extension call are released on the way out.
    Code_ExtensionAddFunction("calls_ext_throws", Throwing);
    EXPECT_THROW(Function_CallValue(nullptr, nullptr, result, 1, RValue::Real(FUNCTION_EXTENSION_BASE), args),
                 ScriptThrow);
    // The extension call raises the count to 2 for its copy, and unwinding must bring it back to
    // 1. A 2 here would mean a leaked string.
    EXPECT_EQ(s.str->count, 1);
}

// The callees return normally here. The in-flight flag alone turns the answer from 0 into 2, for
// built-in and script methods alike.
TEST_F(CallTest, ScriptRefAnswersTwoWhileAnExceptionUnwinds)
{
    Code_ScriptAdd("qfl_Script_plain", Script);
    RValue builtin = Method(RValue::Undefined(), m_builtin);
    RValue script = Method(RValue::Undefined(), FUNCTION_SCRIPT_BASE);
    for (const RValue* method : {&builtin, &script}) {
        for (const bool unwinding : {false, true}) {
            Code_SetScriptExceptionInFlight(unwinding);
            RValue result;
            EXPECT_EQ(Method_CallScriptRef(nullptr, nullptr, result, static_cast<CScriptRef*>(method->obj), 0, nullptr),
                      unwinding ? 2 : 0);
        }
    }
    // The flag is global, so leaving it set would change the answers in tests that run later.
    Code_SetScriptExceptionInFlight(false);
}

// A method of a script shows the script's name, while one of a built-in gives the bare word, even
// though the built-in was registered under a name.
TEST_F(CallTest, MethodTextNamesTheFunction)
{
    Code_ScriptAdd("qfl_Script_named", Script);
    RValue named = Method(RValue::Undefined(), FUNCTION_SCRIPT_BASE);
    RValue anonymous = Method(RValue::Undefined(), m_builtin);
    RValue result;
    Method_ToString(result, AsSelf(named.obj), nullptr, 0, nullptr);
    ASSERT_EQ(result.kind, VALUE_STRING);
    EXPECT_STREQ(result.str->text, "function qfl_Script_named");
    Method_ToString(result, AsSelf(anonymous.obj), nullptr, 0, nullptr);
    EXPECT_STREQ(result.str->text, "function");
}

}  // namespace

// ---- Accessors, arguments objects, failed reads, the exception handler ----

namespace {

struct CppSeen {
    int calls = 0;
    CInstance* target = nullptr;
    // A non-null start value that is not dereferenced: finding null afterwards proves that the
    // routine ran and was handed null.
    CInstance* other = reinterpret_cast<CInstance*>(1);
    double value = 0;
};
CppSeen g_cpp;

// One routine serves as getter and setter and tells them apart by the incoming kind: a real is a
// value being set and is recorded, anything else is taken as an empty result and filled with 77.
void CppAccessor(CInstance* target, CInstance* other, RValue* value)
{
    ++g_cpp.calls;
    g_cpp.target = target;
    g_cpp.other = other;
    if (value->kind == VALUE_REAL)
        g_cpp.value = value->real;
    else
        value->FromReal(77);
}

class AccessorTest : public CallTest {
protected:
    void SetUp() override
    {
        CallTest::SetUp();
        g_cpp = CppSeen{};
    }
    // An accessor pair with the given getter and setter (either may be null).
    static RValue Pair(ZRObjectBase* getter, ZRObjectBase* setter)
    {
        ZRObjectBase* pair = ZRObjectBase_New(2, VALUE_UNSET, OBJECT_KIND_ACCESSOR_PAIR);
        // Slot 0 is the getter and slot 1 the setter. A null argument leaves its slot uncreated,
        // which is how the tests make half-empty or empty pairs.
        if (getter)
            pair->GetOrCreateSlot(0)->FromObject(getter);
        if (setter)
            pair->GetOrCreateSlot(1)->FromObject(setter);
        RValue value;
        value.FromObject(pair);
        return value;
    }
    // A method with no code of its own, its routine in "[[Call_Cpp_Builtin]]".
    static ZRObjectBase* CppMethod()
    {
        RValue method;
        Value_MakeMethod(&method);
        RValue routine = RValue::Ptr(reinterpret_cast<void*>(&CppAccessor));
        // The routine is found by this exact property name, so the text must match what the
        // accessor calls look up.
        JS_DefineOwnProperty(method.obj, "[[Call_Cpp_Builtin]]", &routine, false);
        return method.obj;
    }
};

}  // namespace

TEST_F(AccessorTest, GetterAndSetterRunWithTheTargetAsSelfAndOther)
{
    ZRObjectBase* target = ZRObjectBase_New(4, VALUE_UNSET, OBJECT_KIND_STRUCT);
    ZRObjectBase* native = Function_CreateNative(Builtin, 1, false);
    RValue pair = Pair(native, native);

    RValue result = Str("old");  // released by the getter call
    EXPECT_EQ(Method_CallGetter(AsSelf(target), result, pair), 0);
    EXPECT_EQ(g_seen.self, AsSelf(target));
    EXPECT_EQ(g_seen.other, AsSelf(target));
    EXPECT_EQ(g_seen.argc, 0);
    EXPECT_EQ(result.kind, VALUE_REAL);

    RValue value = RValue::Real(5);
    EXPECT_EQ(Method_CallSetter(AsSelf(target), &value, pair), 0);
    EXPECT_EQ(g_seen.argc, 1);
    EXPECT_EQ(g_seen.reals.back(), 5.0);
    // The setter hands on the caller's own value and not a copy, so the addresses are equal.
    EXPECT_EQ(g_seen.argAddresses.back(), &value);
    EXPECT_EQ(g_seen.calls, 2);

    // The pointer-property path: (target, null, result) and (target, null, value).
    RValue cpp = Pair(CppMethod(), CppMethod());
    // On entry result is still the real 0 from the native getter. CppAccessor would take a real
    // for a set, so 77 can appear only if the getter call clears result first.
    EXPECT_EQ(Method_CallGetter(AsSelf(target), result, cpp), 0);
    EXPECT_EQ(result.real, 77.0);
    EXPECT_EQ(Method_CallSetter(AsSelf(target), &value, cpp), 0);
    EXPECT_EQ(g_cpp.calls, 2);
    EXPECT_EQ(g_cpp.target, AsSelf(target));
    EXPECT_EQ(g_cpp.other, nullptr);
    EXPECT_EQ(g_cpp.value, 5.0);
    EXPECT_TRUE(Reports().empty());
}

// A missing accessor is not an error: all these calls answer 0 and report nothing. A getter turns
// the old 3 into undefined, so no stale value survives, and a setter leaves its value as it was.
TEST_F(AccessorTest, UnsetSlotsGiveUndefinedOrDoNothing)
{
    ZRObjectBase* target = ZRObjectBase_New(4, VALUE_UNSET, OBJECT_KIND_STRUCT);
    RValue result = RValue::Real(3);
    RValue value = RValue::Real(1);
    RValue empty = Pair(nullptr, nullptr);
    EXPECT_EQ(Method_CallGetter(AsSelf(target), result, empty), 0);
    EXPECT_EQ(result.kind, VALUE_UNDEFINED);
    EXPECT_EQ(Method_CallSetter(AsSelf(target), &value, empty), 0);
    // Not an accessor pair at all, and a method without any routine.
    result = RValue::Real(3);
    EXPECT_EQ(Method_CallGetter(AsSelf(target), result, RValue::Real(1)), 0);
    EXPECT_EQ(result.kind, VALUE_UNDEFINED);
    RValue bare;
    Value_MakeMethod(&bare);
    EXPECT_EQ(Method_CallGetter(AsSelf(target), result, Pair(bare.obj, bare.obj)), 0);
    EXPECT_EQ(Method_CallSetter(AsSelf(target), &value, Pair(bare.obj, bare.obj)), 0);
    EXPECT_EQ(g_seen.calls, 0);
    EXPECT_EQ(g_cpp.calls, 0);
    EXPECT_EQ(value.real, 1.0);
    EXPECT_TRUE(Reports().empty());
}

// The native method declares four parameters but gets two arguments, which separates what depends
// on the declaration from what depends on the call: length is 2, the holder's hint is 4.
TEST_F(CallTest, ArgumentsObjectHoldsCountedCopiesAndTheCallee)
{
    ZRObjectBase* method = Function_CreateNative(Builtin, 4, false);  // declared length 4
    RValue args[2] = {RValue::Real(8), Str("text")};
    const int32_t before = args[1].str->count;
    const int32_t depth = g_ContextStack.count;

    for (const bool omitCallee : {false, true}) {
        RValue out;
        Method_MakeArguments(&out, static_cast<CScriptRef*>(method), 2, args, omitCallee);
        EXPECT_EQ(g_ContextStack.count, depth);
        ASSERT_EQ(out.kind, VALUE_OBJECT);
        ZRObjectBase* arguments = out.obj;
        EXPECT_STREQ(arguments->className, "Arguments");
        EXPECT_EQ(arguments->getHook, &JS_ArgumentsGet);
        EXPECT_TRUE(arguments->objectFlags & OBJECT_FLAG_EXTENSIBLE);

        RValue view;
        JS_DefaultGet(arguments, &view, "length");
        EXPECT_EQ(view.kind, VALUE_REAL);
        EXPECT_EQ(view.real, 2.0);
        JS_DefaultGet(arguments, &view, "callee");
        if (omitCallee)
            EXPECT_EQ(view.kind, VALUE_UNSET);
        else
            EXPECT_EQ(view.obj, method);

        const RValue* holderSlot = arguments->FindSlot(1);
        ASSERT_TRUE(holderSlot && holderSlot->kind == VALUE_OBJECT);
        ZRObjectBase* holder = holderSlot->obj;
        EXPECT_EQ(holder->varCountHint, 4);  // max(declared length, count)
        RValue element;
        JS_ArgumentsGet(arguments, &element, "1");
        ASSERT_EQ(element.kind, VALUE_STRING);
        EXPECT_STREQ(element.str->text, "text");
        // The read returned a counted copy, which has to go before the count is checked below, or
        // the count would be one too high.
        element.FreeValue();
        // Index 3 lies within the declared length of 4 but past the two arguments passed, so it
        // reads as undefined.
        JS_ArgumentsGet(arguments, &element, "3");
        EXPECT_EQ(element.kind, VALUE_UNDEFINED);
        EXPECT_EQ(holder->FindSlot(0)->real, 8.0);
        EXPECT_EQ(holder->FindSlot(0)->flags, 7u);
        EXPECT_EQ(args[1].str->count, before + 1);  // the copy holds its own reference
        // Drops the holder's reference by hand so that the second pass starts from the same count,
        // and marks the slot unset so that the released string is not reached through it again.
        holder->FindSlot(1)->FreeValue();
        holder->FindSlot(1)->MakeUnset();
    }
    args[1].FreeValue();
}

// The two global error states choose the text. With an index error set, 7 and 3 come from the
// record; with no instance found, the target is named; with neither, the message is built from the
// target and the two numbers passed.
TEST_F(CallTest, FailedReadsReportWhy)
{
    struct Case {
        bool indexError;
        bool noInstance;
        int32_t target;
        const char* text;
    };
    const Case cases[] = {
        {true, false, 100004, "Variable Index [7] out of range [3] - 100004.12(12,7)"},
        {false, true, 4, "Unable to find any instance for object index '4' name '<undefined>'"},
        {false, true, 100009, "Unable to find any instance for object index '100009' name '(null)'"},
        {false, false, -5, "Variable Get -5 (12, 7)"},
    };
    for (const Case& c : cases) {
        ClearReports();
        Code_SetArrayIndexError({c.indexError, 7, 0, 3, -1});
        Code_SetVariableNoInstance(c.noInstance);
        Code_VariableReportGetFailure(c.target, 12, 7);
        ASSERT_EQ(Reports().size(), 1u);
        EXPECT_EQ(Reports()[0], c.text);
    }
    // A read on an object index without instances fails and says so.
    ClearReports();
    ArrayIndexErrorRecord stale = ArrayIndexError;
    stale.set = true;  // stale state from an earlier read must not leak in
    Code_SetArrayIndexError(stale);
    RValue out = RValue::Real(1);
    // This call performs the read itself, so it has to reset the index error first. If the stale
    // record survived, the report would be about a range and not about the missing instance.
    Variable_ReportGetError(4, 12, 0, &out);
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_EQ(Reports()[0], "Unable to find any instance for object index '4' name '<undefined>'");
    Code_SetVariableNoInstance(false);
}

// Each accepted value replaces the handler and answers the one before it, so the sequence runs
// undefined, installed, method, undefined. The handler is global, hence the saved copy that is put
// back at the end.
TEST_F(CallTest, UnhandledHandlerSwapsAndAnswersThePrevious)
{
    const RValue saved = g_UnhandledExceptionHandler;
    Code_SetUnhandledExceptionHandler(RValue::Undefined());
    RValue result = RValue::Real(1);

    RValue index = RValue::Real(m_builtin);
    F_exception_unhandled_handler(result, nullptr, nullptr, 1, &index);
    EXPECT_EQ(result.kind, VALUE_UNDEFINED);
    // The index was passed as a number but is stored as a method object, so the handler is kept in
    // callable form.
    ASSERT_EQ(g_UnhandledExceptionHandler.kind, VALUE_OBJECT);
    EXPECT_TRUE(Value_IsCallable(&g_UnhandledExceptionHandler));
    const ZRObjectBase* installed = g_UnhandledExceptionHandler.obj;

    // Invalid values leave the handler alone.
    RValue invalid = RValue::Real(-1);
    RValue text = Str("no");
    F_exception_unhandled_handler(result, nullptr, nullptr, 1, &invalid);
    F_exception_unhandled_handler(result, nullptr, nullptr, 1, &text);
    EXPECT_EQ(Reports(), (std::vector<std::string>{"attempting to call invalid function with script index -1",
                                                   "argument needs to be callable"}));
    EXPECT_EQ(g_UnhandledExceptionHandler.obj, installed);
    text.FreeValue();

    RValue method = Method(RValue::Undefined(), m_builtin);
    F_exception_unhandled_handler(result, nullptr, nullptr, 1, &method);
    EXPECT_EQ(result.obj, installed);
    RValue none = RValue::Undefined();
    // Undefined is accepted, unlike the number -1 or the string, and removes the handler while
    // still answering the method it replaces.
    F_exception_unhandled_handler(result, nullptr, nullptr, 1, &none);
    EXPECT_EQ(result.obj, method.obj);
    EXPECT_EQ(g_UnhandledExceptionHandler.kind, VALUE_UNDEFINED);
    Code_SetUnhandledExceptionHandler(saved);
}
