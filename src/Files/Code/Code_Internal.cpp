/*
 * Implements the built-ins behind literals, new, typeof, instanceof, statics and
 * try/catch/finally, together with the search for an exception handler. The routines reach the
 * function table through kRows, which Code_RegisterInternalFunctions walks. F_TryHook links a
 * record of the resume state to the current frame and F_TryUnhook takes it off again. A throw
 * stores its value in g_ScriptException and calls Exception_Dispatch, which walks frames and
 * interpreters outward to the nearest record, moves that interpreter to the catch or finally
 * target and returns normally. The pending flag there tells F_FinishFinally whether the exception
 * must travel on.
 */
#include "Files/Code/Code_Internal.h"

#include "Files/Base/Base_Console.h"
#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Args.h"
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_CCode.h"
#include "Files/Code/Code_Call.h"
#include "Files/Code/Code_ContextStack.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_Instance.h"
#include "Files/Code/Code_Method.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_Property.h"
#include "Files/Code/Code_ScriptTable.h"
#include "Files/Code/Code_Struct.h"
#include "Files/Code/Code_ValueText.h"
#include "Files/Code/Code_Variable.h"
#include "Files/Code/VMBuffer.h"
#include "Files/Code/VM_Frame.h"
#include "Platform/MemoryManager.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr uint32_t kMemberFlags = VALUE_FLAG_ENUMERABLE | VALUE_FLAG_CONFIGURABLE | VALUE_FLAG_WRITABLE;

void SetUndefined(RValue& value)
{
    value.FreeValue();
    value.v64 = 0;
    value.flags = 0;
    value.kind = VALUE_UNDEFINED;
}

// A null object still gives a value of kind object with a null pointer, which differs from both
// undefined and VALUE_NULL. F_NullObject and a failed F_GetInstance rely on that.
void SetObjectValue(RValue& result, ZRObjectBase* object)
{
    result.FreeValue();
    result.v64 = 0;
    result.obj = object;
    result.flags = 0;
    result.kind = VALUE_OBJECT;
}

bool IsMethodObject(const RValue& value)
{
    return value.Kind() == VALUE_OBJECT && value.obj && value.obj->objectKind == OBJECT_KIND_METHOD;
}

// ---- Literals and the scope values ----

void F_This(RValue& result, CInstance* self, CInstance*, int, RValue*)
{
    SetObjectValue(result, reinterpret_cast<ZRObjectBase*>(self));
}

void F_Other(RValue& result, CInstance*, CInstance* other, int, RValue*)
{
    SetObjectValue(result, reinterpret_cast<ZRObjectBase*>(other));
}

void F_Global(RValue& result, CInstance*, CInstance*, int, RValue*) { SetObjectValue(result, g_pGlobalObject); }

void F_Null(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    result.FreeValue();
    result.v64 = 0;
    result.flags = 0;
    result.kind = VALUE_NULL;
}

void F_NullObject(RValue& result, CInstance*, CInstance*, int, RValue*) { SetObjectValue(result, nullptr); }

void F_GetInstance(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    CInstance* found = argc >= 1 ? Instance_IterateFirst(Arg_GetInt32(args, 0), self, other) : nullptr;
    SetObjectValue(result, reinterpret_cast<ZRObjectBase*>(found));
}

void F_Delete(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // Only the argument cell passed in is cleared; its reference is released at once rather than
    // when the caller drops its arguments.
    if (argc >= 1)
        SetUndefined(args[0]);
    SetUndefined(result);
}

void F_NewProperty(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ZRObjectBase* pair = ZRObjectBase_New(2, VALUE_UNSET, OBJECT_KIND_ACCESSOR_PAIR);
    SetObjectValue(result, pair);
    if (!pair)
        return;
    // Slot 0 the getter, slot 1 the setter, both of kind accessor.
    for (int32_t slot = 0; slot < 2; ++slot) {
        // The arguments arrive setter first, so slot 0 reads args[1] and slot 1 reads args[0].
        // With a single argument only the setter slot is filled, and an argument that is not an
        // object leaves its slot as it was created.
        const int32_t from = slot == 0 ? 1 : 0;
        if (from >= argc || args[from].Kind() != VALUE_OBJECT)
            continue;
        RValue* cell = pair->GetOrCreateSlot(slot);
        cell->FreeValue();
        cell->v64 = 0;
        cell->obj = args[from].obj;
        cell->flags = 0;
        cell->kind = VALUE_ACCESSOR;
        GC_WriteBarrier(pair, args[from].obj);
    }
}

// ---- Test hooks ----

void F_Print(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    const char* text = argc >= 1 ? Arg_GetString(args, 0) : "";
    // The text goes through "%s", so a percent sign in a script's string is printed and not read
    // as a format.
    g_DebugOutputConsole.Output("%s", text ? text : "");
}

void F_Fail(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    const char* text = argc >= 1 ? Arg_GetString(args, 0) : "";
    Error_ReportText(text ? text : "");
}

// ---- Try, catch, finally and throw ----

VMFrameHeader* CurrentFrame()
{
    // Null means that no interpreter or no frame is active, and the try hooks then do nothing. A
    // wrong magic number ends the process, because every later step would follow pointers out of
    // that header.
    if (!g_pVMExec || !g_pVMExec->frame)
        return nullptr;
    if (g_pVMExec->frame->magic != VM_FRAME_MAGIC) {
        std::fputs("interpreter frame header corrupted\n", stderr);
        std::fflush(stderr);
        std::abort();
    }
    return g_pVMExec->frame;
}

void F_TryHook(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    VMFrameHeader* frame = CurrentFrame();
    if (!frame || argc < 2)
        return;
    VMExec* vm = g_pVMExec;
    auto* record = static_cast<VM_TryRecord*>(MEM_ALLOC(sizeof(VM_TryRecord)));
    if (!record)
        return;
    // The stack position just above the hook's two arguments; a call that
    // did not pass them on the interpreter's stack resumes at the frame.
    const auto* at = reinterpret_cast<const uint8_t*>(args) + 2 * sizeof(RValue);
    if (at < vm->stackBlock || at > vm->StackEnd())
        at = reinterpret_cast<const uint8_t*>(frame);
    // The new record goes in front of the frame's list, so the innermost try is found first and
    // F_TryUnhook uncovers the enclosing one. Stack positions are stored as distances from the
    // stack's end, which Exception_Dispatch turns back into pointers with AtFromEnd.
    record->next = frame->tryRecord;
    record->self = vm->self;
    record->other = vm->other;
    record->stackFromEnd = vm->FromEnd(at);
    record->catchTarget = Arg_GetInt32(args, 0);
    record->finallyTarget = Arg_GetInt32(args, 1);
    record->argumentCount = vm->argumentCount;
    record->argumentsFromEnd = vm->FromEnd(vm->arguments);
    // One less than the current count; the dispatch adds the one back. With 5 entries here the
    // depth is 4, and a throw at 8 entries pops 8 - (4 + 1) = 3.
    record->contextDepth = g_ContextStack.count - 1;
    frame->tryRecord = record;
}

void F_TryUnhook(RValue&, CInstance*, CInstance*, int, RValue*)
{
    VMFrameHeader* frame = CurrentFrame();
    if (!frame || !frame->tryRecord)
        return;
    // Exception_Dispatch leaves the record linked when it picks a handler, so this call is what
    // ends the try. It must unlink before freeing, and it restores the self and other that were
    // current when the try began.
    VM_TryRecord* record = frame->tryRecord;
    frame->tryRecord = record->next;
    g_pVMExec->self = record->self;
    g_pVMExec->other = record->other;
    MemoryManager_Free(record);
}

void SetCurrentException(const RValue* value)
{
    // The stored exception is released before the copy is taken, so value must not point at
    // g_ScriptException.exception itself.
    g_ScriptException.exception.FreeValue();
    g_ScriptException.exception.InitCopy(*value);
    g_ScriptException.pending = true;
}

void F_Throw(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    const RValue undefined = RValue::Undefined();
    // A throw without an argument throws undefined. When a handler is found the dispatch only
    // records where to resume, so this routine still returns to its caller in the ordinary way.
    SetCurrentException(argc >= 1 ? &args[0] : &undefined);
    Exception_Dispatch();
}

void F_FinishCatch(RValue&, CInstance*, CInstance*, int, RValue*)
{
    // Once pending is off, a finally block that runs after the catch finds nothing to pass on in
    // F_FinishFinally.
    g_ScriptException.pending = false;
    g_ScriptException.handler = nullptr;
}

void F_FinishFinally(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    // Still pending means that the finally block was entered without a catch having finished, so
    // the search goes on outward from here. The finished try's record has to be off the frame by
    // now, or the dispatch would choose the same target again.
    if (!g_ScriptException.pending)
        return;
    Exception_Dispatch();
    // A counted copy: the exception state keeps its own reference, so the
    // caller releasing the result never frees what the state still holds.
    result.FreeValue();
    result.InitCopy(g_ScriptException.exception);
}

// ---- new ----

// The static struct a constructor method makes its structs inherit from.
ZRObjectBase* StaticStructOf(CScriptRef* method, int32_t* scriptPosition)
{
    *scriptPosition = -1;
    // The script's index is found by scanning the table for the matching record, since Construct
    // needs the index for the class name as well. A method without a compiled function keeps -1,
    // so it gets a prototype only from its own methodObject and no class name from the script
    // table.
    if (method->compiledFunction) {
        if (CScript* script = Script_FindByFunction(reinterpret_cast<const void*>(method->compiledFunction))) {
            for (int32_t i = 0; i < Script_Count(); ++i)
                if (Script_GetByIndex(i) == script) {
                    *scriptPosition = i;
                    break;
                }
        }
    }
    // The method's own object wins over the script's static struct, yet the position found above
    // still reaches the caller.
    if (method->methodObject)
        return method->methodObject;
    if (*scriptPosition >= 0)
        return Function_GetStaticStruct(FUNCTION_SCRIPT_BASE + *scriptPosition);
    return nullptr;
}

// The pending-new counter for the scope of one constructor call.
class PendingNewScope {
public:
    // The counter is set to 1, not raised, so a constructor that runs inside another starts from
    // the same value. The destructor gives the outer call its count back, also when a native
    // exception leaves the constructor.
    PendingNewScope() : m_saved(g_PendingNewCount) { g_PendingNewCount = 1; }
    ~PendingNewScope() { g_PendingNewCount = m_saved; }
    PendingNewScope(const PendingNewScope&) = delete;
    PendingNewScope& operator=(const PendingNewScope&) = delete;

private:
    int32_t m_saved;
};

void Construct(RValue& result, CInstance* self, CScriptRef* method, int argc, RValue* args)
{
    // The struct to fill must already be in result, as F_NewQFLObject leaves it. The prototype is
    // linked before the constructor runs, so the constructor's code can already reach inherited
    // members.
    ZRObjectBase* made = result.obj;
    if (!(method->objectFlags & OBJECT_FLAG_CONSTRUCTOR))
        Error_Report("target function for 'new' must be a constructor");
    int32_t position = -1;
    ZRObjectBase* staticStruct = StaticStructOf(method, &position);
    made->protoObject = staticStruct;
    if (staticStruct)
        GC_WriteBarrier(made, staticStruct);
    ContextStackScope onStack(made);
    // Inside the constructor, other is the caller's self, unless the method is bound to an object,
    // which then takes its place.
    CInstance* callOther = self;
    if (method->boundSelf.Kind() == VALUE_OBJECT && method->boundSelf.obj)
        callOther = reinterpret_cast<CInstance*>(method->boundSelf.obj);
    if (position >= 0) {
        const char* name = Script_GetByIndex(position)->name;
        made->className = name;
        if (made->protoObject)
            made->protoObject->className = name;
    }
    PendingNewScope pending;
    RValue scratch = RValue::Undefined();
    // args[0] is the constructor itself: with argc 3 the constructor receives two arguments,
    // args[1] and args[2].
    const int n = argc - 1;
    if (method->compiledFunction) {
        RValue* pointers[16];
        // Compiled functions take a list of pointers to the caller's own cells. Up to 16 fit the
        // local array; a 17th argument moves the list to allocated memory, which the pointer
        // comparison after the call recognises and frees.
        RValue** list = n <= 16 ? pointers : static_cast<RValue**>(MEM_ALLOC(sizeof(RValue*) * n));
        for (int i = 0; i < n; ++i)
            list[i] = &args[i + 1];
        method->compiledFunction(reinterpret_cast<CInstance*>(made), callOther, scratch, n, n > 0 ? list : nullptr);
        if (list != pointers)
            MemoryManager_Free(list);
    } else {
        // Method_CallScriptRef takes the arguments as one array of values, so each is copied into
        // a block with its own reference, and those references are released after the call.
        RValue* copies = n > 0 ? static_cast<RValue*>(MEM_ALLOC(sizeof(RValue) * n)) : nullptr;
        for (int i = 0; i < n; ++i)
            copies[i].InitCopy(args[i + 1]);
        Method_CallScriptRef(reinterpret_cast<CInstance*>(made), callOther, scratch, method, n, copies);
        for (int i = 0; i < n; ++i)
            copies[i].FreeValue();
        if (copies)
            MemoryManager_Free(copies);
    }
    // Whatever the constructor returned is dropped; result keeps the struct made for it.
    scratch.FreeValue();
}

// The constructor value a script index names: the global variable of its
// short name, made from a method value when missing.
const RValue* ScriptConstructor(int32_t index)
{
    const char* name = Script_GetName(index);
    if (!g_pGlobalObject || !name)
        return nullptr;
    // A global of that name that is set is returned whatever its kind, and the caller checks that
    // it is a method. Only a missing or unset one leads to a new method value, made with undefined
    // as its self and the script index as a real.
    if (const RValue* slot = g_pGlobalObject->FindSlotByName(name))
        if (slot->Kind() != VALUE_UNSET)
            return slot;
    RValue arguments[2];
    arguments[0] = RValue::Undefined();
    arguments[1] = RValue::Real(index);
    RValue method = RValue::Undefined();
    F_method(method, nullptr, nullptr, 2, arguments);
    const RValue* stored = g_pGlobalObject->SetValueByName(name, &method, kMemberFlags);
    method.FreeValue();
    return stored;
}

void F_New(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    if (argc > 0 && args[0].Kind() == VALUE_OBJECT) {
        ZRObjectBase* object = args[0].obj;
        if (!object || object->objectKind != OBJECT_KIND_METHOD) {
            Error_Report("Trying to construct something that isn't a function");
            return;
        }
        auto* method = static_cast<CScriptRef*>(object);
        if (!method->constructRoutine) {
            Error_Report("Trying to construct something that does not have a constructor");
            return;
        }
        // The function object stays on the context stack while its routine runs. That routine
        // receives only the result cell, so constructor arguments after args[0] are not passed on.
        ContextStackScope onStack(object);
        (void)self;
        (void)other;
        // The only hook function objects carry makes a plain struct.
        result.FreeValue();
        reinterpret_cast<void (*)(RValue*)>(method->constructRoutine)(&result);
        return;
    }
    // An unset value raises a ReferenceError that a script's catch can take, while other kinds,
    // and a call without arguments, go to Error_Report.
    if (argc > 0 && args[0].Kind() == VALUE_UNSET)
        JS_ThrowReferenceError("Trying to find a constructor which does not exist");
    else
        Error_Report("Trying to construct something which isn't an object");
}

// The literal's items copied from the last index down, each passing the
// barrier it needs. Out of line, so that the usual literal, copied as one
// block, saves no registers for it.
[[gnu::noinline]] void CopyItemsOneByOne(ValueArray* record, int32_t argc, const RValue* args)
{
    RValue* items = record->items;
    // The holder is collected: its items read as reals until filled.
    std::memset(static_cast<void*>(items), 0, sizeof(RValue) * static_cast<size_t>(argc));
    // InitCopy is given no container, so the holder goes on the context stack before the first
    // copy is made. Accessor items get an explicit barrier below.
    auto* holder = reinterpret_cast<ZRObjectBase*>(record->holder);
    ContextStackScope onStack(holder);
    for (int32_t i = argc - 1; i >= 0; --i) {
        items[i].InitCopy(args[i]);
        if (items[i].Kind() == VALUE_ACCESSOR && items[i].obj)
            GC_WriteBarrier(holder, items[i].obj);
    }
}

}  // namespace

// ---- Routines other modules call ----

void F_NewQFLObject(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    // The struct is made before the constructor is checked, so a call without arguments yields a
    // plain empty struct and a failed check leaves that struct in result.
    result.FreeValue();
    Struct_New(&result);
    if (argc <= 0 || result.Kind() != VALUE_OBJECT || !result.obj)
        return;

    const RValue* constructor = &args[0];
    if (args[0].Kind() == VALUE_UNSET) {
        JS_ThrowReferenceError("Trying to find a constructor which does not exist");
        return;
    }
    // A value that is not an object may name a script by number. Below FUNCTION_SCRIPT_BASE no
    // lookup is made, so constructor still points at args[0] and fails the method test that
    // follows.
    if (args[0].Kind() != VALUE_OBJECT) {
        const int32_t c = Arg_GetInt32(args, 0);
        if (c >= FUNCTION_SCRIPT_BASE) {
            constructor = ScriptConstructor(c);
            if (!constructor) {
                Error_Report("Trying to construct something that isn't a function");
                return;
            }
        }
    }
    if (!IsMethodObject(*constructor)) {
        Error_Report("Trying to construct something that isn't a function");
        return;
    }
    // The global slot may move while the constructor adds globals: hold the
    // method itself.
    Construct(result, self, static_cast<CScriptRef*>(constructor->obj), argc, args);
}

void F_NewQFLArray(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result.FreeValue();
    // The array is built with owner 0, and the caller's owner is put back at the end, after every
    // copy has been made.
    const uint64_t savedOwner = CurrentArrayOwner;
    CurrentArrayOwner = 0;
    // Holder, record and items in one block of the final length, filled
    // from the last index down; the holder is the container the copies'
    // write barrier sees.
    ValueArray* record = ValueArray_NewWithItems(argc);
    result.v64 = 0;
    result.arr = record;
    result.kind = VALUE_ARRAY;
    if (record && argc > 0) {
        RValue* items = record->items;
        // Numbers and other values without a reference or a barrier to pass
        // are copied as one block: the usual literal. Strings take their
        // count and pass no barrier, so a literal of strings and plain
        // values is copied the same way.
        // One pass gathers the kinds by their low five bits, as the owning
        // test reads them; a word whose low bits only read as an accessor
        // takes the general path, which copies every kind.
        uint32_t seen = 0;
#pragma GCC unroll 4
        // Each kind sets one bit, so repeats cost nothing: a real, a string and another real leave
        // two bits set, and the tests below need only one mask each.
        for (int32_t i = 0; i < argc; ++i)
            seen |= 1u << (args[i].kind & 31);
        // Every plain literal also passes the texts test, which merely allows strings in addition.
        // A real with a string gives plain false and texts true, so it is block copied and then
        // counted; any other owning or collected kind makes both false.
        constexpr uint32_t kNotPlain = KIND_OWNING_SET | KIND_COLLECTED_SET;
        const bool plain = (seen & kNotPlain) == 0;
        const bool texts = (seen & (kNotPlain & ~(1u << VALUE_STRING))) == 0;
        if (texts) {
            std::memcpy(static_cast<void*>(items), args, sizeof(RValue) * static_cast<size_t>(argc));
            // The block copy duplicated string pointers without counting them, so each string item
            // adds one reference. The same string record listed twice is raised by two, matching
            // the two cells that will later release it.
            if (!plain)
                for (int32_t i = 0; i < argc; ++i)
                    if ((items[i].kind & 31) == VALUE_STRING && items[i].str)
                        ++items[i].str->count;
        } else {
            CopyItemsOneByOne(record, argc, args);
        }
    }
    if (record && CopyOnWriteArrays)
        ++record->references;
    CurrentArrayOwner = savedOwner;
}

void F_NewObject(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result.FreeValue();
    Struct_New(&result);
    if (result.Kind() != VALUE_OBJECT || !result.obj)
        return;
    ZRObjectBase* object = result.obj;
    ContextStackScope onStack(object);
    // Pairs of name and value; an odd last name gets undefined rather than
    // a read past the list.
    for (int i = 0; i < argc; i += 2) {
        // A name that yields no text skips its whole pair, so the later pairs stay aligned. A name
        // given twice finds the same slot, and the later value wins.
        const char* name = Arg_GetString(args, i);
        if (!name)
            continue;
        const int32_t id = Variable_Instance_FindOrAdd(name);
        const RValue undefined = RValue::Undefined();
        const RValue* value = i + 1 < argc ? &args[i + 1] : &undefined;
        RValue* slot = object->GetOrCreateSlot(id);
        *slot = *value;
        // The flags are written after the assignment, so the member ends with the
        // script-assignable set whatever flags the source value carried.
        slot->flags = kMemberFlags;
    }
}

void F_TypeOf(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    const char* text = "undefined";
    if (argc >= 1) {
        switch (args[0].Kind()) {
        case VALUE_REAL:
        case VALUE_INT32:
        case VALUE_INT64:
        case VALUE_REF: text = "number"; break;
        case VALUE_STRING: text = "string"; break;
        case VALUE_UNDEFINED:
        case VALUE_UNSET: text = "undefined"; break;
        // A null object pointer fails the method test and reads as "object". Arrays have no case
        // of their own here and reach the default text.
        case VALUE_OBJECT: text = IsMethodObject(args[0]) ? "function" : "object"; break;
        case VALUE_NULL: text = "object"; break;
        case VALUE_BOOL: text = "boolean"; break;
        default: text = "[[unknown]]"; break;
        }
    }
    Value_MakeString(&result, text);
}

void F_InstanceOf(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc < 2)
        return;
    // The operands come right side first: args[0] is the function and args[1] the value being
    // tested.
    const RValue& function = args[0];
    const RValue& value = args[1];
    if (value.Kind() == VALUE_UNSET) {
        JS_ThrowReferenceError("lhs of instanceof does not exist");
        return;
    }
    if (function.Kind() == VALUE_UNSET) {
        JS_ThrowReferenceError("rhs of instanceof does not exist");
        return;
    }
    // False is stored before the remaining checks, so each of their error exits leaves a boolean.
    // The two unset operands above return earlier and leave result untouched.
    result.AssignBool(false);
    if (function.Kind() != VALUE_OBJECT) {
        Error_Report("Trying to look for instances of something which isn't an object");
        return;
    }
    if (!function.obj)
        return;
    if (function.obj->objectKind != OBJECT_KIND_METHOD) {
        Error_Report("Trying to find instances of something which isn't a function (2)");
        return;
    }
    auto* method = static_cast<CScriptRef*>(function.obj);
    if (!method->hasInstanceRoutine) {
        Error_Report("Trying to find instances of something which isn't a function (1)");
        return;
    }
    using HasInstance = int (*)(ZRObjectBase*, const RValue*);
    // The routine answers 1 for an instance and 2 for a left side that is not an object; other
    // answers keep the false already stored.
    const int answer = reinterpret_cast<HasInstance>(method->hasInstanceRoutine)(method, &value);
    if (answer == 2)
        Error_Report("Left-hand side of instanceof is not an object");
    else if (answer == 1)
        result.AssignBool(true);
}

namespace {

void F_SetStatic(RValue&, CInstance* self, CInstance*, int, RValue*)
{
    CCode* code = g_pVMExec ? g_pVMExec->code : nullptr;
    auto* object = reinterpret_cast<ZRObjectBase*>(self);
    if (!code || !object)
        return;
    // The static struct is made once per code entry and then reused, so structs set up by the same
    // constructor share one prototype. The script record receives the same pointer, which keeps
    // both views of the statics identical.
    if (!code->staticStruct) {
        code->staticStruct = Method_CreatePrototypeObject();
        if (code->staticStruct)
            code->staticStruct->className = code->name;
        if (CScript* record = Script_GetByIndex(code->index))
            record->staticStruct = code->staticStruct;
    }
    object->protoObject = code->staticStruct;
    if (code->staticStruct)
        GC_WriteBarrier(object, code->staticStruct);
}

constexpr InternalFunctionRow kRows[] = {
#include "Files/Code/Code_InternalFunctions.inc"
};

}  // namespace

const InternalFunctionRow* Code_InternalFunctionRows(int32_t* count)
{
    *count = static_cast<int32_t>(sizeof kRows / sizeof kRows[0]);
    return kRows;
}

void Code_RegisterInternalFunctions()
{
    for (const InternalFunctionRow& row : kRows)
        Function_Add(row.name, row.routine, row.argc, true);
}

// ---- Error objects and the handler search ----

void JS_ThrowReferenceError(const char* message)
{
    // The error travels the same way as a script's throw, so a catch block can take it. If the
    // object cannot be made, undefined is thrown instead. The call returns once a handler has been
    // chosen, so a caller must stop its own work afterwards.
    ZRObjectBase* error = ZRObjectBase_New(g_InitialVariableCount, VALUE_UNSET, OBJECT_KIND_STRUCT);
    RValue value = RValue::Undefined();
    if (error) {
        error->protoObject = nullptr;
        error->objectFlags |= OBJECT_FLAG_EXTENSIBLE;
        error->className = "Error";
        error->getHook = JS_DefaultGet;
        error->deleteHook = JS_DeleteProperty;
        error->putHook = JS_DefineOwnProperty;
        error->SetStringByName("message", message, kMemberFlags);
        error->SetStringByName("name", "ReferenceError", kMemberFlags);
        error->SetStringByName("callstack", "", kMemberFlags);
        ZRObjectBase* prototype = ZRObjectBase_New(g_InitialVariableCount, VALUE_UNSET, OBJECT_KIND_STRUCT);
        if (prototype) {
            prototype->getHook = JS_DefaultGet;
            prototype->className = "struct";
            prototype->protoObject = Object_InitFunctionPrototype();
            GC_WriteBarrier(prototype, prototype->protoObject);
            // The prototype's constructor member points back at the error, and the error holds the
            // prototype in slot 0, so the two refer to each other.
            prototype->SetObjectByName("constructor", error, VALUE_FLAG_CONFIGURABLE | VALUE_FLAG_WRITABLE);
            error->SetObject(0, prototype, 0);
        }
        value.FromObject(error);
        value.flags = 0;
    }
    SetCurrentException(&value);
    Exception_Dispatch();
}

void Exception_StoreCaught(const RValue* value)
{
    SetCurrentException(value);
    // The index error flag is cleared before the search, so it does not stay set into the handler
    // that resumes.
    ArrayIndexError.set = false;
    Exception_Dispatch();
}

void Exception_Dispatch()
{
    VMExec* const savedExec = g_pVMExec;
    RValue* const savedArguments = g_pScriptArguments;
    const int32_t savedCount = g_ScriptArgumentCount;

    for (VMExec* vm = g_pVMExec; vm; vm = vm->outer) {
        // Frames without a try record are dropped until one has a record or the interpreter's call
        // depth reaches 0. The outermost frame is not popped, and without a record there the
        // search moves to the outer interpreter.
        while (vm->frame && !vm->frame->tryRecord && vm->callDepth > 0) {
            VM_PopFrame(vm);
            g_ScriptException.unwinding = true;
        }
        VM_TryRecord* record = vm->frame ? vm->frame->tryRecord : nullptr;
        if (!record)
            continue;
        // The catch target comes first and -1 means absent: catch -1 with finally 120 resumes at
        // 120. If both are -1 the search goes on in the outer interpreter.
        const int32_t target = record->catchTarget != -1 ? record->catchTarget : record->finallyTarget;
        if (target == -1)
            continue;
        vm->pc = target;
        // Targets are byte positions and the table has one entry per four bytes, so target 120
        // reads entry 30. The bound is compared in the same units, and nextInstruction is kept in
        // step with pc.
        if (vm->indexTable && vm->buffer && target >= 0 && target / 4 < vm->buffer->size / 4)
            vm->nextInstruction = vm->indexTable[target / 4];
        g_ScriptException.catchStack = vm->AtFromEnd(record->stackFromEnd);
        g_ScriptException.argumentCount = record->argumentCount;
        g_ScriptException.arguments = reinterpret_cast<RValue*>(vm->AtFromEnd(record->argumentsFromEnd));
        vm->argumentCount = record->argumentCount;
        vm->arguments = g_ScriptException.arguments;
        if (g_ContextStack.count > record->contextDepth + 1)
            ContextStack_Pop(g_ContextStack.count - (record->contextDepth + 1));
        // The chosen interpreter may be an outer one, so it is named in handler. Pending stays set
        // until F_FinishCatch clears it or a finally passes the exception on.
        g_ScriptException.handler = vm;
        return;
    }

    // Without a handler the globals go back to their values at entry, so the report below runs in
    // the context that raised the exception.
    g_pVMExec = savedExec;
    g_pScriptArguments = savedArguments;
    g_ScriptArgumentCount = savedCount;
    g_ScriptException.unwinding = false;
    // No handler will take it: nothing is pending any more.
    g_ScriptException.pending = false;
    g_ScriptException.handler = nullptr;

    RValue exception;
    exception.InitCopy(g_ScriptException.exception);
    ZRObjectBase* object = exception.Kind() == VALUE_OBJECT ? exception.obj : nullptr;
    // An exception object of this class becomes a C++ exception again, so this function can also
    // leave by throwing. The local copy is released first, because the throw skips the cleanup at
    // the end.
    if (object && object->className && std::strcmp(object->className, "ZRQFLException") == 0) {
        ZRQFLException native(exception);
        exception.FreeValue();
        throw native;
    }
    RValue text;
    JS_ToString(&text, &exception);
    const char* t = Value_StringText(&text);
    if (text.Kind() == VALUE_STRING && t) {
        // A set callstack adds a second line even when it is empty: an error from
        // JS_ThrowReferenceError is reported with a blank line after its text. A thrown value that
        // is not an object gets the single line form.
        const RValue* callstack = object ? object->FindSlotByName("callstack") : nullptr;
        if (callstack && callstack->Kind() != VALUE_UNSET) {
            RValue stackText;
            JS_ToString(&stackText, callstack);
            const char* s = Value_StringText(&stackText);
            Error_Report("Unable to find a handler for exception %s\n%s\n", t, s ? s : "");
            stackText.FreeValue();
        } else {
            Error_Report("Unable to find a handler for exception %s\n", t);
        }
    }
    text.FreeValue();
    exception.FreeValue();
}

int Error_ReportForwarder(const char* format, ...)
{
    char text[1024];
    va_list list;
    va_start(list, format);
    // At most 1023 characters are kept, and the rest is cut off. The finished text goes on as
    // plain text, so percent signs that came in through the arguments are not expanded a second
    // time.
    std::vsnprintf(text, sizeof text, format, list);
    va_end(list);
    Error_ReportText(text);
    return 0;
}
