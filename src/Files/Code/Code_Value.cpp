// The out-of-line half of the value type: release, the owned-part copy,
// assignment, string records and makers, method and struct makers.
#include "Files/Code/Code_Value.h"

#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_CCode.h"
#include "Files/Code/Code_ContextStack.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_Instance.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_ScriptTable.h"
#include "Files/Code/Code_StringMake.h"
#include "Files/Code/Code_TextBuilder.h"
#include "Files/Code/Code_ValueConvert.h"
#include "Platform/MemoryManager.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

constexpr const char* kStringTag = "Files/Code/VM_Exec";
constexpr const char* kRuntimeTag = "Files/Code/Code_Main";

// Live string records, read by the statistics and the tests: records made
// minus records freed, counted per thread so that neither costs a locked
// instruction (a record is made and freed far more often than counted).
// Each thread adds into a cell of its own with a plain load and store; the
// reader sums the cells. Cells are never freed: the count of a thread that
// has ended stays in the sum.
struct alignas(64) LiveCell {
    std::atomic<int64_t> count{0};
    LiveCell* next = nullptr;
};
std::atomic<LiveCell*> s_liveCells{nullptr};
thread_local LiveCell* t_liveCell = nullptr;

[[gnu::noinline]] LiveCell* NewLiveCell()
{
    // Outside the memory manager: counting must not allocate through it.
    void* block = std::aligned_alloc(alignof(LiveCell), sizeof(LiveCell));
    if (!block)
        std::abort();
    auto* cell = new (block) LiveCell;
    cell->next = s_liveCells.load(std::memory_order_relaxed);
    while (!s_liveCells.compare_exchange_weak(cell->next, cell, std::memory_order_release, std::memory_order_relaxed)) {
    }
    t_liveCell = cell;
    return cell;
}

inline void CountLiveRecords(int64_t delta)
{
    LiveCell* cell = t_liveCell;
    if (!cell) [[unlikely]]
        cell = NewLiveCell();
    cell->count.store(cell->count.load(std::memory_order_relaxed) + delta, std::memory_order_relaxed);
}

// A record and its text made together share one block, the text just past
// the record; a record that adopts an outside text has a block of its own.
// Every record block is at least one byte longer than the record, so the
// byte past a record always lies in its own block: text == InlineText(record)
// tells the two apart, as no other block can start there.
char* InlineText(SharedString* record) { return reinterpret_cast<char*>(record + 1); }

SharedString* NewRecord(char* text, uint32_t length)
{
    auto* record =
        static_cast<SharedString*>(MemoryManager_Alloc(sizeof(SharedString) + 1, kStringTag, __LINE__, false));
    if (!record)
        return nullptr;
    record->text = text;
    record->count = 1;
    record->length = length;
    CountLiveRecords(1);
    return record;
}

// A record holding a copy of n bytes of text (or of two pieces, a then b)
// in its own block; a record without text when the block cannot be had.
SharedString* NewRecordCopy(const char* a, uint32_t na, const char* b = nullptr, uint32_t nb = 0)
{
    const uint32_t length = na + nb;
    auto* record = static_cast<SharedString*>(
        MemoryManager_Alloc(sizeof(SharedString) + uint64_t(length) + 1, kStringTag, __LINE__, false));
    if (!record)
        return NewRecord(nullptr, 0);
    char* text = InlineText(record);
    if (na)
        std::memcpy(text, a, na);
    if (nb)
        std::memcpy(text + na, b, nb);
    text[length] = 0;
    record->text = text;
    record->count = 1;
    record->length = length;
    CountLiveRecords(1);
    return record;
}

// Frees the record's text unless it is constant or shares the record's block.
void FreeText(SharedString* record)
{
    if (!(record->length & SharedString::kConstant) && record->text && record->text != InlineText(record))
        MemoryManager_Free(record->text);
    record->text = nullptr;
    record->length = 0;
}

void FreeRecord(SharedString* record)
{
    FreeText(record);
    MemoryManager_Free(record);
    CountLiveRecords(-1);
}

// Byte length of a text as a record stores it (31 bits).
uint32_t TextLength(const char* text)
{
    if (!text)
        return 0;
    size_t n = std::strlen(text);
    return n > 0x7FFFFFFEu ? 0x7FFFFFFEu : static_cast<uint32_t>(n);
}

}  // namespace

int64_t SharedString_LiveRecords()
{
    int64_t n = 0;
    for (LiveCell* c = s_liveCells.load(std::memory_order_acquire); c; c = c->next)
        n += c->count.load(std::memory_order_relaxed);
    return n;
}

// ---- SharedString ----

void SharedString::Release()
{
    // The drop and the free hold the manager's (recursive) lock: a record's
    // last holder may be released on another thread than the main one.
    Mem_MutexEnter();
    if (--count <= 0)
        FreeRecord(this);
    Mem_MutexLeave();
}

void SharedString::Destroy(SharedString* record, int flag)
{
    if (!record)
        return;
    if (flag & 1)
        FreeRecord(record);
    else
        FreeText(record);
}

// ---- Release, copy, assignment ----

void Value_Release(RValue* value)
{
    switch (value->kind & KIND_MASK) {
    case VALUE_STRING:
        if (value->str)
            value->str->Release();
        value->v64 = 0;
        break;
    case VALUE_ARRAY:
        // Counts only drive copying; the collector frees the record with its holder.
        if (CopyOnWriteArrays && value->arr) {
            ValueArray* record = value->arr;
            --record->references;
            if (record->owner == 0)
                record->owner = CurrentArrayOwner;
        }
        break;
    case VALUE_PTR:
        // Element references carry the stamp in the flags word, which is never
        // a plain flag set (it stays above 0xF): only plain flag words own.
        if ((value->flags & VALUE_FLAG_OWNS_POINTER) && (value->flags & ~0xFu) == 0 && value->ptr) {
            delete static_cast<IValueOwned*>(value->ptr);
            value->ptr = nullptr;
        }
        break;
    default:
        break;
    }
}

void Value_CopyRefPayload(RValue* destination, const RValue* source)
{
    switch (source->kind & 31) {
    case VALUE_STRING:
        destination->str = source->str;
        if (destination->str)
            ++destination->str->count;
        break;
    case VALUE_ARRAY: {
        ValueArray* record = source->arr;
        destination->arr = record;
        if (!record)
            break;
        if (CopyOnWriteArrays) {
            ++record->references;
            if (record->owner == 0)
                record->owner = CurrentArrayOwner;
        }
        GC_WriteBarrier(ContextStack_Top(), reinterpret_cast<ZRObjectBase*>(record->holder));
        break;
    }
    case VALUE_OBJECT:
        destination->obj = source->obj;
        if (destination->obj)
            GC_WriteBarrier(ContextStack_Top(), destination->obj);
        break;
    default:
        destination->v64 = source->v64;
        break;
    }
}

namespace {

// The end of an assignment: note what undefined drops, then the payload.
inline void FinishAssign(RValue* destination, const RValue& snapshot, uint32_t oldKind, int64_t oldPayload)
{
    if ((snapshot.kind & KIND_MASK) == VALUE_UNDEFINED && oldPayload != 0) {
        switch (oldKind & KIND_MASK) {
        case VALUE_ARRAY:
            GC_NoteGeneration(reinterpret_cast<ZRObjectBase*>(reinterpret_cast<ValueArray*>(oldPayload)->holder));
            break;
        case VALUE_OBJECT:
        case VALUE_ACCESSOR:
            GC_NoteGeneration(reinterpret_cast<ZRObjectBase*>(oldPayload));
            break;
        default:
            break;
        }
    }
    destination->v64 = snapshot.v64;
}

}  // namespace

void Value_Assign(RValue* destination, const RValue* source)
{
    if (destination == source)
        return;
    // The source may live inside what the release frees.
    RValue snapshot;
    std::memcpy(static_cast<void*>(&snapshot), source, sizeof(RValue));
    const uint32_t oldKind = destination->kind;
    const int64_t oldPayload = destination->v64;
    if (Kind_OwnsReference(oldKind))
        Value_Release(destination);
    destination->flags = snapshot.flags;
    destination->kind = snapshot.kind;
    if (Kind_OwnsReference(snapshot.kind))
        Value_CopyRefPayload(destination, &snapshot);
    else
        FinishAssign(destination, snapshot, oldKind, oldPayload);
    snapshot.kind = VALUE_UNSET;  // borrowed bits: nothing to release
}

void RValue::AssignNoRelease(const RValue& source)
{
    if (this == &source)
        return;
    RValue snapshot;
    std::memcpy(static_cast<void*>(&snapshot), &source, sizeof(RValue));
    const uint32_t oldKind = kind;
    const int64_t oldPayload = v64;
    flags = snapshot.flags;
    kind = snapshot.kind;
    if (Kind_OwnsReference(snapshot.kind))
        Value_CopyRefPayload(this, &snapshot);
    else
        FinishAssign(this, snapshot, oldKind, oldPayload);
    snapshot.kind = VALUE_UNSET;
}

void RValue::AssignObject(ZRObjectBase* object)
{
    FreeValue();
    obj = object;
    kind = VALUE_OBJECT;
    if (object)
        GC_WriteBarrier(ContextStack_Top(), object);
}

void RValue::FromMethod(CompiledScriptFunction function, ZRObjectBase* boundSelf) { Method_Create(this, function, boundSelf); }

void RValue::FromAssetRef(int32_t packed)
{
    const uint32_t type = static_cast<uint32_t>(packed) >> 24;
    const uint32_t index = static_cast<uint32_t>(packed) & 0xFFFFFFu;
    uint32_t tag;
    if (type == 14)
        tag = REF_TAG_INSTANCE;
    else if (type == 15)
        tag = 0x4000004;
    else
        tag = REF_TAG_OBJECT + type;
    v64 = static_cast<int64_t>((static_cast<uint64_t>(tag) << 32) | index);
    kind = VALUE_REF;
}

ZRObjectBase* RValue::AsInstance() const
{
    switch (kind) {  // the whole word: upper bits must be 0
    case VALUE_OBJECT:
        return obj;
    case VALUE_REAL:
    case VALUE_INT32:
    case VALUE_INT64:
    case VALUE_BOOL:
        return Instance_FindByObjectOrId(Value_ToInt64(this));
    case VALUE_REF: {
        const uint32_t tag = static_cast<uint32_t>(static_cast<uint64_t>(v64) >> 32);
        if (tag == REF_TAG_OBJECT || tag == REF_TAG_INSTANCE)
            return Instance_FindByObjectOrId(Value_ToInt64(this));
        return nullptr;
    }
    default:
        return nullptr;
    }
}

// ---- String makers ----

void Value_InitConstString(RValue* value, const char* text)
{
    const uint32_t length = text ? (TextLength(text) | SharedString::kConstant) : 0;
    value->str = NewRecord(const_cast<char*>(text), length);
    value->kind = VALUE_STRING;
}

void Value_InitString(RValue* value, const char* text)
{
    value->str = text ? NewRecordCopy(text, TextLength(text)) : NewRecord(nullptr, 0);
    value->kind = VALUE_STRING;
}

void Value_MakeStringBytes(RValue* value, const char* bytes, uint32_t length)
{
    value->FreeValue();
    value->v64 = 0;
    value->flags = 0;
    value->str = NewRecordCopy(bytes, length > 0x7FFFFFFEu ? 0x7FFFFFFEu : length);
    value->kind = VALUE_STRING;
}

void Value_MakeStringAdopt(RValue* value, char* text, uint32_t length)
{
    value->FreeValue();
    value->v64 = 0;
    value->flags = 0;
    value->str = NewRecord(text, length);
    if (!value->str && text)
        MemoryManager_Free(text);
    value->kind = VALUE_STRING;
}

void Value_MakeString(RValue* value, const char* text)
{
    value->FreeValue();
    value->v64 = 0;
    value->flags = 0;
    value->kind = VALUE_UNDEFINED;
    Value_InitString(value, text);
}

void Value_MakeStringFromRecord(RValue* value, SharedString* record)
{
    // Take the reference first: the value may hold this very record.
    if (record)
        ++record->count;
    value->FreeValue();
    value->flags = 0;
    value->kind = VALUE_STRING;
    value->str = record;
}

void Value_AppendString(RValue* value, const SharedString* other)
{
    if ((value->kind & KIND_MASK) != VALUE_STRING) {
        value->FreeValue();
        value->v64 = 0;
        value->kind = VALUE_STRING;
    }
    SharedString* old = value->str;
    const uint32_t l1 = old ? old->Length() : 0;
    const uint32_t l2 = other ? other->Length() : 0;
    if (uint64_t(l1) + l2 > 0x7FFFFFFEu) {
        Error_Report("string concatenation too long (%u + %u bytes)", l1, l2);
        return;
    }
    value->str = NewRecordCopy(old && old->text ? old->text : nullptr, old && old->text ? l1 : 0,
                               other && other->text ? other->text : nullptr, other && other->text ? l2 : 0);
    if (old)
        old->Release();
}

char* String_Duplicate(const char* text)
{
    if (!text)
        return nullptr;
    const size_t n = std::strlen(text);
    auto* copy = static_cast<char*>(MemoryManager_Alloc(n + 1, kStringTag, __LINE__, false));
    if (copy)
        std::memcpy(copy, text, n + 1);
    return copy;
}

int32_t String_LengthBounded(const char* text, int32_t n)
{
    if (!text || n <= 0)
        return 0;
    const void* zero = std::memchr(text, 0, static_cast<size_t>(n));
    return zero ? static_cast<int32_t>(static_cast<const char*>(zero) - text) : n;
}

const char* String_Empty() { return ""; }

char* String_FromInt(int32_t value, char* buffer, int radix)
{
    // The C runtime's _itoa: a sign only in radix 10; other radices print the
    // two's-complement bits as unsigned.
    if (radix < 2 || radix > 36) {
        buffer[0] = 0;
        return buffer;
    }
    char digits[40];
    int n = 0;
    bool negative = radix == 10 && value < 0;
    uint32_t u = negative ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    do {
        const uint32_t d = u % static_cast<uint32_t>(radix);
        digits[n++] = static_cast<char>(d < 10 ? '0' + d : 'a' + d - 10);
        u /= static_cast<uint32_t>(radix);
    } while (u);
    char* out = buffer;
    if (negative)
        *out++ = '-';
    while (n)
        *out++ = digits[--n];
    *out = 0;
    return buffer;
}

void String_FromValues(CInstance* self, CInstance* other, RValue* result, int32_t n, RValue** values)
{
    // The values are borrowed: bitwise copies, no counts change.
    constexpr int32_t kInline = 16;
    RValue inlineValues[kInline];
    RValue* temporaries = inlineValues;
    if (n > kInline)
        temporaries = static_cast<RValue*>(Runtime_Alloc(sizeof(RValue) * static_cast<uint64_t>(n)));
    const int32_t count = temporaries ? (n > 0 ? n : 0) : 0;
    for (int32_t i = 0; i < count; ++i)
        std::memcpy(static_cast<void*>(&temporaries[i]), values[i], sizeof(RValue));

    result->FreeValue();
    result->v64 = 0;
    result->kind = VALUE_UNDEFINED;

    static int32_t s_index = -1;
    const BuiltinFunction* record = Code_FunctionGetBuiltin(s_index);
    if (!record || std::strcmp(record->name, "@@string@@") != 0) {
        s_index = Code_FunctionFindBuiltin("@@string@@");
        record = Code_FunctionGetBuiltin(s_index);
    }
    if (record && record->routine) {
        CurrentFunctionScope scope(record);
        record->routine(*result, self, other, count, temporaries);
    } else {
        Error_Report("String_FromValues: the built-in @@string@@ is not registered");
    }

    // Forget the borrowed bits without releasing them.
    for (int32_t i = 0; i < count; ++i)
        temporaries[i].kind = VALUE_UNSET;
    if (temporaries != inlineValues)
        Runtime_Free(temporaries);
}

// ---- Structs and methods ----

ZRObjectBase* Value_MakeStruct(RValue* value)
{
    ZRObjectBase* object = ZRObjectBase_New(g_InitialVariableCount, VALUE_UNSET, OBJECT_KIND_STRUCT);
    value->obj = object;
    value->kind = VALUE_OBJECT;
    return object;
}

void Value_MakeMethod(RValue* value)
{
    CScriptRef* method = new CScriptRef(g_InitialVariableCount, VALUE_UNSET);
    value->obj = method;
    value->kind = VALUE_OBJECT;
}

void Method_Create(RValue* value, CompiledScriptFunction function, ZRObjectBase* boundSelf)
{
    CScriptRef* method = new CScriptRef(g_InitialVariableCount, VALUE_UNSET);
    value->obj = method;
    value->kind = VALUE_OBJECT;
    if (!method)
        return;
    if (boundSelf) {
        method->boundSelf.v64 = 0;
        method->boundSelf.obj = boundSelf;
        method->boundSelf.flags = 0;
        method->boundSelf.kind = VALUE_OBJECT;
        GC_WriteBarrier(method, boundSelf);
    }
    method->compiledFunction = function;
    // The function's script record says whether it constructs (its code
    // index word's top bit) and carries the method object, made once.
    CScript* script = function ? Script_FindByFunction(reinterpret_cast<const void*>(function)) : nullptr;
    if (!script)
        return;
    // -1 is a record that has no index word (one added from the manifest).
    if (script->codeIndex < 0 && script->codeIndex != -1)
        method->objectFlags |= OBJECT_FLAG_CONSTRUCTOR;
    if (!script->staticStruct) {
        script->staticStruct = Method_CreatePrototypeObject();
        if (script->staticStruct)
            script->staticStruct->className = script->name;
    }
    if (script->staticStruct) {
        method->methodObject = script->staticStruct;
        GC_WriteBarrier(method, script->staticStruct);
    }
}

// ---- Errors ----

void Value_OperatorTypeError(const char* op, const RValue* left, const RValue* right)
{
    TextBuilder l;
    TextBuilder r;
    l.AppendValue(left);
    r.AppendValue(right);
    Error_Report("invalid type for %s lhs=%s (type=%d), rhs=%s (type=%d)", op, l.data ? l.data : "",
                 static_cast<int>(left->kind & KIND_MASK), r.data ? r.data : "",
                 static_cast<int>(right->kind & KIND_MASK));
    l.Free();
    r.Free();
}

// ---- Allocation ----

void* Runtime_Alloc(uint64_t size) { return MemoryManager_Alloc(size, kRuntimeTag, __LINE__, false); }
void* Runtime_Realloc(void* block, uint64_t size) { return MemoryManager_Realloc(block, size, kRuntimeTag, __LINE__, false); }
void Runtime_Free(void* block) { MemoryManager_Free(block); }
