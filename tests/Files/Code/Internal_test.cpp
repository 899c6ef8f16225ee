// The internal built-ins, the runtime's Error objects and the handler search
// over a small interpreter frame harness.
#include "Code_TestSupport.h"

#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_CCode.h"
#include "Files/Code/Code_Call.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_Internal.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_Property.h"
#include "Files/Code/Code_ScriptTable.h"
#include "Files/Code/Code_Struct.h"
#include "Files/Code/VMBuffer.h"
#include "Files/Code/VM_Frame.h"
#include "Platform/MemoryManager.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// Finds the routine by comparing names from the first row on. A name that is not in the table
// records a test failure and gives null, and the helpers below call the answer at once, so they
// need a name that exists.
BuiltinRoutine Internal(const char* name)
{
    int32_t count = 0;
    const InternalFunctionRow* rows = Code_InternalFunctionRows(&count);
    for (int32_t i = 0; i < count; ++i)
        if (std::strcmp(rows[i].name, name) == 0)
            return rows[i].routine;
    ADD_FAILURE() << name;
    return nullptr;
}

// Runs a built-in on arguments held in a local vector. The result starts as undefined, so a
// built-in that writes nothing reads as undefined, and an empty list is passed as a null pointer
// with a count of 0. Changes a built-in makes to its arguments are lost to the test, and the
// arguments do not lie on the harness stack.
RValue Call(const char* name, std::vector<RValue> args = {}, CInstance* self = nullptr)
{
    RValue result = RValue::Undefined();
    Internal(name)(result, self, nullptr, static_cast<int>(args.size()), args.empty() ? nullptr : args.data());
    return result;
}

// The two arguments must be the slots that HookArguments returns, because the tests compare the
// recorded resume position with a place on the frame stack. Going through Call would copy them
// into a vector outside that block.
void Hook(RValue* args)
{
    RValue scratch = RValue::Undefined();
    Internal("@@try_hook@@")(scratch, nullptr, nullptr, 2, args);
}

const char* Text(const RValue& v) { return Value_StringText(&v); }

// One interpreter invocation on a heap block: the base frame, frames pushed
// above it, and the block's growth as the interpreter does it.
class FrameHarness {
public:
    // The order matters: StackEnd needs the block address and the size, the base header needs the
    // stack pointer, and the harness becomes the current VM only when its base frame is complete.
    explicit FrameHarness(int32_t size = 4096) : m_block(size)
    {
        m_buffer.code = m_words;
        m_buffer.size = sizeof m_words;
        std::memset(&m_vm, 0, sizeof m_vm);
        m_vm.stackBlock = m_block.data();
        m_vm.stackSize = size;
        m_vm.callDepth = 0;
        // Keeps one 16-byte slot free at the top. In a block of 4096 bytes the base frame's empty
        // argument list then starts at offset 4080, inside the block and not at its end.
        m_sp = m_vm.StackEnd() - 16;
        PushHeader(0, true);
        // The previous VM is remembered before it is replaced, so that the destructor can put it
        // back for the next test.
        m_saved = g_pVMExec;
        Code_SetVMExec(&m_vm);
    }
    // Pushed frames go first, and the loop ends when callDepth is back at 0. The base frame is not
    // counted in callDepth and is never popped, so try records still hanging on it are freed by
    // hand.
    ~FrameHarness()
    {
        while (m_vm.callDepth > 0)
            VM_PopFrame(&m_vm);
        for (VM_TryRecord* r = m_vm.frame ? m_vm.frame->tryRecord : nullptr; r;) {
            // The link is read before its record is freed.
            VM_TryRecord* next = r->next;
            MemoryManager_Free(r);
            r = next;
        }
        Code_SetVMExec(m_saved);
    }
    // m_vm points into m_block and at m_buffer, and the global VM pointer holds the address of
    // m_vm. A copy would carry pointers into the first harness.
    FrameHarness(const FrameHarness&) = delete;
    FrameHarness& operator=(const FrameHarness&) = delete;

    void PushFrame(int32_t argc) { PushHeader(argc, false); }

    // Two argument slots on the stack for a hook call; answers their address.
    RValue* HookArguments(int32_t catchTarget, int32_t finallyTarget)
    {
        // The slots take the 32 bytes just below the stack pointer, which itself does not move.
        // sp() therefore stays the address right above the arguments, the position where the stack
        // resumes once they are popped, and the next PushFrame reuses the space.
        auto* args = reinterpret_cast<RValue*>(m_sp - 32);
        args[0] = RValue::Real(catchTarget);
        args[1] = RValue::Real(finallyTarget);
        return args;
    }

    // The interpreter's growth: the contents go to the top of a larger block.
    void Grow(int32_t more)
    {
        // The old contents land at offset `more`, so each byte keeps its distance from the end of
        // the block. When 2048 bytes grow by 16384, offset 2032 becomes 18416 in a block of 18432,
        // and both are 16 from the end.
        std::vector<uint8_t> bigger(m_block.size() + more);
        std::memcpy(bigger.data() + more, m_block.data(), m_block.size());
        // The shift has to be worked out before the swap, while m_block still names the old
        // memory. Only the three raw pointers need it; positions stored as distances from the end
        // stay valid as they are.
        const std::ptrdiff_t delta = (bigger.data() + more) - m_block.data();
        m_sp += delta;
        m_vm.frame = reinterpret_cast<VMFrameHeader*>(reinterpret_cast<uint8_t*>(m_vm.frame) + delta);
        m_vm.arguments = reinterpret_cast<RValue*>(reinterpret_cast<uint8_t*>(m_vm.arguments) + delta);
        // After the swap the old block belongs to the local vector and is freed on return, so a
        // pointer into the stack taken before Grow must not be used after it.
        m_block.swap(bigger);
        m_vm.stackBlock = m_block.data();
        m_vm.stackSize = static_cast<int32_t>(m_block.size());
    }

    VMExec& vm() { return m_vm; }
    uint8_t* sp() const { return m_sp; }

private:
    // Builds a frame downwards: arguments first, the header directly below them, and the stack
    // pointer on the header. The caller's state is copied from m_vm into the header before m_vm is
    // switched to the new frame, so the two groups of assignments must not change places.
    void PushHeader(int32_t argc, bool base)
    {
        auto* args = reinterpret_cast<RValue*>(m_sp - 16 * argc);
        // The slots are raw bytes of the block, so placement new turns them into proper undefined
        // values.
        for (int32_t i = 0; i < argc; ++i)
            new (&args[i]) RValue(RValue::Undefined());
        auto* header = reinterpret_cast<VMFrameHeader*>(reinterpret_cast<uint8_t*>(args) - sizeof(VMFrameHeader));
        std::memset(header, 0, sizeof *header);
        header->magic = VM_FRAME_MAGIC;
        header->callerArgumentCount = base ? argc : m_vm.argumentCount;
        // Caller positions are kept as distances from the end of the stack, which lets them
        // survive Grow. The base frame has no caller and says so with VM_NO_OFFSET.
        header->callerHeaderFromEnd = base ? VM_NO_OFFSET : m_vm.FromEnd(m_vm.frame);
        header->callerArgumentsFromEnd = base ? 0 : m_vm.FromEnd(m_vm.arguments);
        header->callerBuffer = base ? nullptr : &m_buffer;
        header->callerLocalsOwned = 1;
        m_vm.frame = header;
        m_vm.arguments = args;
        m_vm.argumentCount = argc;
        m_vm.buffer = &m_buffer;
        m_vm.localsOwned = 1;
        // Leaving out the base frame makes callDepth the number of frames above it: 0 after
        // construction, 2 after two calls of PushFrame.
        if (!base)
            ++m_vm.callDepth;
        m_sp = reinterpret_cast<uint8_t*>(header);
    }

    std::vector<uint8_t> m_block;
    // Nothing executes these zeroed words; they give the buffer a real address and a size of 256
    // bytes. The jump targets 40, 64 and 100 used with the harness are below that size.
    uint32_t m_words[64] = {};
    VMBuffer m_buffer;
    VMExec m_vm;
    uint8_t* m_sp;
    VMExec* m_saved;
};

// The script exception state is global, so it is cleared both before and after a test; a failed
// test then cannot leave a pending exception to the next one.
class InternalTest : public ValueTest {
protected:
    void SetUp() override
    {
        ValueTest::SetUp();
        ResetException();
    }
    void TearDown() override
    {
        ResetException();
        ValueTest::TearDown();
    }
    // The value is released before it is marked unset, since the mark would lose the reference.
    // Tests also call this between two throws, so that the second check cannot read the first
    // error.
    static void ResetException()
    {
        g_ScriptException.exception.FreeValue();
        g_ScriptException.exception.MakeUnset();
        Code_SetScriptExceptionFlags(false, false, nullptr);
    }
    static std::string Member(const RValue& object, const char* name)
    {
        const RValue* slot = object.obj ? object.obj->FindSlotByName(name) : nullptr;
        return slot && Value_StringText(slot) ? Value_StringText(slot) : std::string("<none>");
    }
};

// Pins the names, the argument counts and the order of the table. Adding or moving a row means
// changing both lists here, the count of 28 and the index 17 used at the end.
TEST(InternalList, GoldenNamesAndCountsInOrder)
{
    const char* const names[] = {
        "@@NewQFLObject@@", "@@NewQFLArray@@", "@@This@@", "@@Global@@", "@@try_hook@@", "@@try_unhook@@",
        "@@throw@@", "@@finish_catch@@", "@@finish_finally@@", "$PRINT", "$FAIL", "$ERROR", "ERROR", "testFailed",
        "@@typeof@@", "@@new@@", "@@delete@@", "exception_unhandled_handler", "@@instanceof@@", "@@Null@@",
        "@@NullObject@@", "@@Other@@", "@@GetInstance@@", "@@GlobalScope@@", "@@NewObject@@", "@@NewProperty@@",
        "@@CopyStatic@@", "@@SetStatic@@"};
    const int32_t argcs[] = {0, 0, 0, 0, 2, 0, 1, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 0, 0, 0, 1, 0, 0, 0, 1, 1};
    int32_t count = 0;
    const InternalFunctionRow* rows = Code_InternalFunctionRows(&count);
    // Must be an ASSERT: a longer table would send the loop past the end of the two lists.
    ASSERT_EQ(count, 28);
    for (int32_t i = 0; i < count; ++i) {
        EXPECT_STREQ(rows[i].name, names[i]) << i;
        EXPECT_EQ(rows[i].argc, argcs[i]) << names[i];
    }
    EXPECT_EQ(rows[17].routine, &F_exception_unhandled_handler);
}

TEST_F(InternalTest, LiteralsAndScopeValues)
{
    RValue literal = Call("@@NewQFLObject@@");
    ASSERT_EQ(literal.Kind(), VALUE_OBJECT);
    EXPECT_EQ(literal.obj->protoObject, g_pStructPrototype);
    // FindSlot looks at the object's own slots and finds nothing, while JS_GetProperty below also
    // reaches the prototype. Together they show that toString is inherited and not copied into
    // each literal.
    EXPECT_EQ(literal.obj->FindSlot(g_ToStringId), nullptr);  // toString is the prototype's
    RValue found;
    JS_GetProperty(literal.obj, &found, "toString");
    EXPECT_EQ(found.Kind(), VALUE_OBJECT);

    RValue array = Call("@@NewQFLArray@@", {RValue::Real(1), Str("two"), RValue::Real(3)});
    ASSERT_EQ(array.Kind(), VALUE_ARRAY);
    ASSERT_EQ(array.arr->length, 3);
    EXPECT_EQ(array.arr->capacity, 3);  // one allocation, sized by the last index
    EXPECT_STREQ(Text(array.arr->items[1]), "two");

    EXPECT_EQ(Call("@@Null@@").Kind(), VALUE_NULL);
    // Unlike @@Null@@, this gives a value of object kind whose pointer is null, so code that tests
    // only the kind can still meet a null object.
    RValue none = Call("@@NullObject@@");
    EXPECT_EQ(none.Kind(), VALUE_OBJECT);
    EXPECT_EQ(none.obj, nullptr);
    RValue self = Call("@@This@@", {}, reinterpret_cast<CInstance*>(literal.obj));
    EXPECT_EQ(self.obj, literal.obj);

    // Called directly because the built-in changes its argument in place, and Call would pass a
    // copy. The result starts as 1 to show that it is overwritten with undefined.
    RValue victim = Str("gone");
    RValue result = RValue::Real(1);
    Internal("@@delete@@")(result, nullptr, nullptr, 1, &victim);
    EXPECT_EQ(victim.Kind(), VALUE_UNDEFINED);
    EXPECT_EQ(result.Kind(), VALUE_UNDEFINED);
}

TEST_F(InternalTest, ArrayLiteralItemsLeaveTheHolderBlockWhenTheyGrow)
{
    // The literal's items share its holder's block; a write past the end
    // moves them into a block of their own (the old one is never freed or
    // reallocated on its own: ASan).
    RValue array = Call("@@NewQFLArray@@", {RValue::Real(1), Str("two"), RValue::Real(3)});
    ASSERT_EQ(array.Kind(), VALUE_ARRAY);
    EXPECT_NE(array.arr->flags & ARRAY_FLAG_ITEMS_IN_HOLDER, 0u);
    // Writing index 5 into three items makes the length 6. The skipped indexes 3 and 4 are filled,
    // and item 4 is checked to be the number 0, not undefined.
    RValue* slot = Value_ArrayForWrite(&array, 5);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(array.arr->flags & ARRAY_FLAG_ITEMS_IN_HOLDER, 0u);
    ASSERT_EQ(array.arr->length, 6);
    EXPECT_EQ(array.arr->items[0].real, 1.0);
    EXPECT_STREQ(Text(array.arr->items[1]), "two");
    EXPECT_EQ(array.arr->items[4].Kind(), VALUE_REAL);
    EXPECT_EQ(array.arr->items[4].real, 0.0);
    // A second growth starts from the items' own block, the other case from the first move out of
    // the holder.
    ASSERT_TRUE(ValueArray_GrowItems(array.arr, 40));
    EXPECT_STREQ(Text(array.arr->items[1]), "two");

    // A literal that never grows frees with its holder.
    RValue kept = Call("@@NewQFLArray@@", {Str("a"), Str("b")});
    // The source still has its items in the holder's block, but the copy must own a separate one,
    // so the flag may not be copied along.
    ValueArray* copy = ValueArray_Copy(kept.arr, 7, 0, ARRAY_WHOLE_RECORD);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->flags & ARRAY_FLAG_ITEMS_IN_HOLDER, 0u);
    EXPECT_STREQ(Text(copy->items[1]), "b");
}

TEST_F(InternalTest, ArrayLiteralOfPlainValuesCopiesEveryWordInOrder)
{
    // Numbers, booleans, undefined and int64 take the block copy: kinds,
    // flags and payloads arrive as given.
    RValue flagged = RValue::Real(2.5);
    // Unusual flags on one value let the byte comparison below notice a copy that keeps kind and
    // payload but drops the flags.
    flagged.flags = 7;
    const RValue values[] = {RValue::Real(1), flagged, RValue::Bool(true), RValue::Undefined(), RValue::Int64(-9)};
    RValue array = Call("@@NewQFLArray@@", {values[0], values[1], values[2], values[3], values[4]});
    ASSERT_EQ(array.Kind(), VALUE_ARRAY);
    ASSERT_EQ(array.arr->length, 5);
    EXPECT_EQ(std::memcmp(array.arr->items, values, sizeof(values)), 0);

    // Strings among them are shared, not moved: each item takes one count
    // (the same string twice takes two), and each is freed once with the
    // holder (ASan). With an array item the literal takes the copying path,
    // and the counts are the same.
    RValue text = Str("kept");
    // Counts are checked against this baseline: two items in mixed make it before + 2, and the one
    // in nested makes it before + 3.
    const int32_t before = text.str->count;
    RValue mixed = Call("@@NewQFLArray@@", {RValue::Real(1), text, RValue::Bool(false), text});
    ASSERT_EQ(mixed.Kind(), VALUE_ARRAY);
    EXPECT_EQ(mixed.arr->items[1].str, text.str);
    EXPECT_EQ(mixed.arr->items[3].str, text.str);
    EXPECT_EQ(mixed.arr->items[2].Kind(), VALUE_BOOL);
    EXPECT_EQ(text.str->count, before + 2);
    RValue inner = Call("@@NewQFLArray@@", {RValue::Real(4)});
    RValue nested = Call("@@NewQFLArray@@", {text, inner});
    ASSERT_EQ(nested.Kind(), VALUE_ARRAY);
    EXPECT_EQ(nested.arr->items[0].str, text.str);
    EXPECT_EQ(nested.arr->items[1].arr, inner.arr);
    EXPECT_EQ(text.str->count, before + 3);
    EXPECT_STREQ(Text(text), "kept");

    // The holder of strings among plain values gives their counts back when
    // it goes.
    GCArrayThing* holder = mixed.arr->holder;
    // The holder was fetched first because mixed no longer leads to it once unset. Destroying it
    // returns the two counts of mixed, from before + 3 to before + 1; the one left belongs to
    // nested.
    mixed.FreeValue();
    mixed.MakeUnset();
    holder->Destroy(false);
    EXPECT_EQ(text.str->count, before + 1);
}

// Three arguments form one full pair, a = 1, and a last name without a value. That name still gets
// a slot, holding undefined, and is not dropped.
TEST_F(InternalTest, NewObjectTakesPairsAndAnOddNameGetsUndefined)
{
    RValue made = Call("@@NewObject@@", {Str("a"), RValue::Real(1), Str("b")});
    ASSERT_EQ(made.Kind(), VALUE_OBJECT);
    const RValue* a = made.obj->FindSlotByName("a");
    const RValue* b = made.obj->FindSlotByName("b");
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->real, 1.0);
    EXPECT_EQ(a->flags, 7u);
    EXPECT_EQ(b->Kind(), VALUE_UNDEFINED);
}

// The less obvious rows are null, which answers "object", unset, which answers the same as
// undefined, and arrays and raw pointers, which answer "[[unknown]]". An object reference held as
// a tagged number counts as a number.
TEST_F(InternalTest, TypeOfTable)
{
    CScriptRef* method = Function_CreateNative(nullptr, 0, false);
    RValue methodValue;
    methodValue.FromObject(method);
    methodValue.flags = 0;
    RValue array = Call("@@NewQFLArray@@");
    RValue literal = Call("@@NewQFLObject@@");
    const struct {
        RValue value;
        const char* text;
    } rows[] = {
        {RValue::Real(1), "number"},    {RValue::Int32(1), "number"},      {RValue::Int64(1), "number"},
        {RValue::Ref(REF_TAG_OBJECT, 1), "number"}, {Str("x"), "string"}, {RValue::Undefined(), "undefined"},
        {RValue(), "undefined"},        {methodValue, "function"},         {literal, "object"},
        {RValue::Null(), "object"},     {RValue::Bool(true), "boolean"},   {array, "[[unknown]]"},
        {RValue::Ptr(nullptr), "[[unknown]]"},
    };
    for (const auto& row : rows) {
        RValue argument = row.value;
        RValue result = Call("@@typeof@@", {argument});
        EXPECT_STREQ(Text(result), row.text) << row.value.Kind();
    }
}

TEST_F(InternalTest, InstanceOfWithUnsetSidesThrowsReferenceErrors)
{
    RValue result;
    // The first argument is the right-hand side, which is why an unset first value gives the "rhs"
    // message. The temporary vector lives until the end of the statement, so its data stays valid
    // during the call.
    Internal("@@instanceof@@")(result, nullptr, nullptr, 2, std::vector<RValue>{RValue(), RValue::Real(1)}.data());
    ASSERT_EQ(g_ScriptException.exception.Kind(), VALUE_OBJECT);
    const RValue& error = g_ScriptException.exception;
    EXPECT_STREQ(error.obj->className, "Error");
    EXPECT_EQ(error.obj->protoObject, nullptr);
    EXPECT_EQ(Member(error, "message"), "rhs of instanceof does not exist");
    EXPECT_EQ(Member(error, "name"), "ReferenceError");
    EXPECT_EQ(Member(error, "callstack"), "");
    // Slot 0 of the error holds an object whose constructor member points back at the error
    // itself, so the two refer to each other.
    const RValue* slot0 = error.obj->FindSlot(0);
    ASSERT_TRUE(slot0 && slot0->Kind() == VALUE_OBJECT);
    const RValue* constructor = slot0->obj->FindSlotByName("constructor");
    ASSERT_TRUE(constructor);
    EXPECT_EQ(constructor->obj, error.obj);

    ResetException();
    Internal("@@instanceof@@")(result, nullptr, nullptr, 2, std::vector<RValue>{RValue::Real(1), RValue()}.data());
    EXPECT_EQ(Member(g_ScriptException.exception, "message"), "lhs of instanceof does not exist");

    // A function object answers through its instance test.
    CScriptRef* function = Function_CreateNative(nullptr, 0, true);
    RValue f;
    f.FromObject(function);
    f.flags = 0;
    ClearReports();
    Internal("@@instanceof@@")(result, nullptr, nullptr, 2, std::vector<RValue>{f, RValue::Real(3)}.data());
    EXPECT_EQ(result.Kind(), VALUE_BOOL);
    EXPECT_EQ(result.real, 0.0);
    // With the sides swapped, the number 3 is on the right. That goes out as a report, whereas an
    // unset side raises a script exception.
    Internal("@@instanceof@@")(result, nullptr, nullptr, 2, std::vector<RValue>{RValue::Real(3), f}.data());
    EXPECT_EQ(LastReport(), "Trying to look for instances of something which isn't an object");
}

// Plays the part of a compiled script constructor. It stores its first argument as "given", so a
// test can see that arguments arrive, and then announces itself through Struct_ConstructorEnter,
// which tells a call made by new from a direct one. With argc 0 the argument array is not read.
RValue& ConstructorBody(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    auto* made = reinterpret_cast<ZRObjectBase*>(self);
    if (argc > 0)
        made->SetValueByName("given", args[0], 7);
    Struct_ConstructorEnter(made, made->protoObject);
    return result;
}

TEST_F(InternalTest, NewOfAScriptConstructorMakesItsGlobalAndConstructs)
{
    // A fresh global object ensures that the "Point" found later was made by this construction.
    // The saved one is put back at the end.
    ZRObjectBase* savedGlobal = g_pGlobalObject;
    GC_SetGlobalObject(ZRObjectBase_New(8, VALUE_UNSET, OBJECT_KIND_STRUCT));
    Code_ScriptClear();
    const int32_t position = Code_ScriptAdd("qfl_Script_Point", ConstructorBody);
    // Sets only the top bit, which marks the script as a constructor here; the later case of a
    // target without the mark first sets the field back to 0.
    Script_GetByIndex(position)->codeIndex = static_cast<int32_t>(0x80000000u);

    RValue made = Call("@@NewQFLObject@@", {RValue::Real(FUNCTION_SCRIPT_BASE + position), RValue::Real(42)});
    EXPECT_TRUE(Reports().empty()) << LastReport();
    // The global is named without the script prefix, while the made object's className below keeps
    // the full "qfl_Script_Point".
    const RValue* global = g_pGlobalObject->FindSlotByName("Point");
    ASSERT_TRUE(global && global->Kind() == VALUE_OBJECT);
    ASSERT_EQ(made.Kind(), VALUE_OBJECT);
    EXPECT_STREQ(made.obj->className, "qfl_Script_Point");
    EXPECT_EQ(made.obj->protoObject, Function_GetStaticStruct(FUNCTION_SCRIPT_BASE + position));
    const RValue* given = made.obj->FindSlotByName("given");
    ASSERT_TRUE(given);
    EXPECT_EQ(given->real, 42.0);
    // The count of pending constructions must be back at 0 after new. A leftover would let a later
    // direct call pass as a construction.
    EXPECT_EQ(g_PendingNewCount, 0);

    // A direct call of the constructor reports, once per call.
    RValue scratch;
    RValue* none = nullptr;
    ConstructorBody(reinterpret_cast<CInstance*>(made.obj), nullptr, scratch, 0, &none);
    ConstructorBody(reinterpret_cast<CInstance*>(made.obj), nullptr, scratch, 0, &none);
    ASSERT_EQ(Reports().size(), 2u);
    EXPECT_EQ(Reports()[0], "calling a constructor directly - constructors should only be called using new\n");

    // A method without the constructor mark is reported and still called.
    ClearReports();
    Script_GetByIndex(position)->codeIndex = 0;
    CScriptRef* plain = Function_CreateNative(nullptr, 0, false);
    plain->compiledFunction = ConstructorBody;
    RValue plainValue;
    plainValue.FromObject(plain);
    plainValue.flags = 0;
    Call("@@NewQFLObject@@", {plainValue});
    // Looks at the first report and not the last, because the target still runs afterwards and can
    // add reports of its own.
    EXPECT_EQ(Reports().at(0), "target function for 'new' must be a constructor");

    ClearReports();
    Call("@@NewQFLObject@@", {RValue::Real(7)});
    EXPECT_EQ(LastReport(), "Trying to construct something that isn't a function");
    Code_ScriptClear();
    GC_SetGlobalObject(savedGlobal);
}

// @@new@@ fails in two ways: a function without a constructor and a plain number are reported,
// while an unset value raises a script exception, so that last check reads the exception's message
// and not the report.
TEST_F(InternalTest, NewOfFunctionObjects)
{
    CScriptRef* constructing = Function_CreateNative(nullptr, 0, true);
    RValue c;
    c.FromObject(constructing);
    c.flags = 0;
    RValue made = Call("@@new@@", {c});
    ASSERT_EQ(made.Kind(), VALUE_OBJECT);
    EXPECT_EQ(made.obj->protoObject, g_pStructPrototype);
    CScriptRef* plain = Function_CreateNative(nullptr, 0, false);
    RValue p;
    p.FromObject(plain);
    p.flags = 0;
    Call("@@new@@", {p});
    EXPECT_EQ(LastReport(), "Trying to construct something that does not have a constructor");
    Call("@@new@@", {RValue::Real(1)});
    EXPECT_EQ(LastReport(), "Trying to construct something which isn't an object");
    Call("@@new@@", {RValue()});
    EXPECT_EQ(Member(g_ScriptException.exception, "message"), "Trying to find a constructor which does not exist");
}

TEST_F(InternalTest, ExceptionsWithoutAHandler)
{
    Call("@@throw@@", {RValue::Real(5)});
    EXPECT_EQ(LastReport(), "Unable to find a handler for exception 5\n");
    EXPECT_FALSE(g_ScriptException.pending);

    // The class name alone decides this case: an object called "ZRQFLException" leaves the script
    // world as a C++ exception instead of being reported as unhandled.
    RValue native;
    Struct_New(&native);
    native.obj->className = "ZRQFLException";
    EXPECT_THROW(Call("@@throw@@", {native}), ZRQFLException);

    ClearReports();
    // The percent signs must come out unchanged, which shows that the message is not used as a
    // format string.
    Call("$FAIL", {Str("100% sure %s %d")});
    EXPECT_EQ(LastReport(), "100% sure %s %d");
    Call("testFailed", {Str("t")});
    EXPECT_EQ(LastReport(), "t");
}

TEST_F(InternalTest, HooksDoNothingWithoutAFrame)
{
    // No harness exists in this test, so there is no frame to hold a try record. Call is good
    // enough here because no stack position is recorded.
    Call("@@try_hook@@", {RValue::Real(8), RValue::Real(-1)});
    Call("@@try_unhook@@");
    EXPECT_TRUE(Reports().empty());
}

TEST_F(InternalTest, ThrowInATryWithOnlyFinallyAndTheReRaise)
{
    FrameHarness h;
    // A target of -1 means that the block is absent: this try has a catch at 100 and no finally,
    // and the inner one has a finally at 40 and no catch.
    h.PushFrame(1);  // the outer script, with a catch
    Hook(h.HookArguments(100, -1));
    uint8_t* outerResume = h.sp();
    h.PushFrame(2);  // the inner script, with only a finally
    Hook(h.HookArguments(-1, 40));
    uint8_t* innerResume = h.sp();

    RValue thrown = Str("boom");
    Call("@@throw@@", {thrown});
    EXPECT_TRUE(g_ScriptException.pending);
    EXPECT_EQ(g_ScriptException.handler, &h.vm());
    // The nearest try wins even without a catch. Control goes to its finally at 40 with both
    // frames still in place, and the exception stays pending.
    EXPECT_EQ(h.vm().pc, 40);
    EXPECT_EQ(h.vm().callDepth, 2);
    EXPECT_EQ(g_ScriptException.catchStack, innerResume);

    // The finally block ends: the exception goes on to the outer catch.
    Call("@@try_unhook@@");
    // Re-raising leaves the inner frame, so the depth drops from 2 to 1, and control arrives at
    // the outer catch at 100 with the outer stack position.
    RValue reraised = Call("@@finish_finally@@");
    EXPECT_STREQ(Text(reraised), "boom");
    EXPECT_EQ(h.vm().pc, 100);
    EXPECT_EQ(h.vm().callDepth, 1);
    EXPECT_EQ(g_ScriptException.catchStack, outerResume);
    reraised.FreeValue();  // the state keeps its own count (ASan: no double release)
    Call("@@finish_catch@@");
    EXPECT_FALSE(g_ScriptException.pending);
    EXPECT_TRUE(Reports().empty()) << LastReport();
}

TEST_F(InternalTest, StackGrowthBetweenHookAndThrowKeepsTheTryPositions)
{
    FrameHarness h(2048);
    h.PushFrame(1);
    RValue* args = h.HookArguments(64, -1);
    // Both positions are noted as distances from the end before the block moves. Their addresses
    // change with Grow, so only the distances can be compared after the throw.
    const int32_t resumeFromEnd = h.vm().FromEnd(h.sp());
    const int32_t argsFromEnd = h.vm().FromEnd(h.vm().arguments);
    Hook(args);
    h.Grow(16384);
    Call("@@throw@@", {RValue::Real(1)});
    EXPECT_EQ(h.vm().pc, 64);
    EXPECT_EQ(g_ScriptException.catchStack, h.vm().AtFromEnd(resumeFromEnd));
    EXPECT_EQ(reinterpret_cast<uint8_t*>(g_ScriptException.arguments), h.vm().AtFromEnd(argsFromEnd));
    // The moved contents start 16384 bytes into the new block, so a resume position above that
    // point lies in the live stack and not in the new free space.
    EXPECT_TRUE(g_ScriptException.catchStack > h.vm().stackBlock + 16384);
}

TEST_F(InternalTest, StaticStructsAndCopyStatic)
{
    EXPECT_EQ(Function_GetStaticStruct(12), nullptr);
    Code_ScriptClear();
    // Static structs are cached by function, and script positions are reused after a clear.
    // Without this an earlier test's struct could be returned for the same position.
    Code_FunctionClearStaticStructCache();
    const int32_t parent = Code_ScriptAdd("qfl_Script_Parent", ConstructorBody);
    const int32_t child = Code_ScriptAdd("qfl_Script_Child", ConstructorBody);
    ZRObjectBase* parentStatic = Function_GetStaticStruct(FUNCTION_SCRIPT_BASE + parent);
    ASSERT_NE(parentStatic, nullptr);
    // Asking twice must give the same object, because children are linked to it as their prototype
    // and compared by address.
    EXPECT_EQ(Function_GetStaticStruct(FUNCTION_SCRIPT_BASE + parent), parentStatic);
    EXPECT_STREQ(parentStatic->className, "[[Method]]");
    EXPECT_EQ(Function_GetStaticStruct(FUNCTION_SCRIPT_BASE + 999), nullptr);

    FrameHarness h;
    CCode code(child, 0);
    code.name = "Child";
    // @@CopyStatic@@ takes the child from the VM's current code and only the parent from its
    // argument, so the code has to be set before the call.
    h.vm().code = &code;
    Call("@@CopyStatic@@", {RValue::Real(FUNCTION_SCRIPT_BASE + parent)});
    ASSERT_NE(code.staticStruct, nullptr);
    EXPECT_STREQ(code.staticStruct->className, "Child");
    EXPECT_EQ(code.staticStruct->protoObject, parentStatic);
    // The script entry and the running code must share one static struct; otherwise a lookup
    // through the script would miss the link to the parent.
    EXPECT_EQ(Script_GetByIndex(child)->staticStruct, code.staticStruct);

    RValue target;
    Struct_New(&target);
    // Gives the self object the current code's static struct as prototype. The chain is then
    // target, Child, Parent.
    Call("@@SetStatic@@", {RValue::Real(0)}, reinterpret_cast<CInstance*>(target.obj));
    EXPECT_EQ(target.obj->protoObject, code.staticStruct);
    Code_ScriptClear();

    // The first name stays: a second call with another name has no effect on an object that is
    // already named.
    Struct_SetClassName(target.obj, "First");
    Struct_SetClassName(target.obj, "Second");
    EXPECT_STREQ(target.obj->className, "First");
}

}  // namespace
