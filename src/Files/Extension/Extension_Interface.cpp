/*
 * Builds the table of pointers through which extension libraries call back into the runner, and
 * holds adapters for its slots. One slot list is expanded twice, once into names and once into
 * addresses, so both follow the same order. The table is filled on the first request for it, and
 * later requests get the same table without refilling it. The adapters put arguments into the
 * order the runner's routines take, supply settings such as the HTTP timeout, or check a value
 * before it is used. Those that look up a map, list or buffer by index hold the matching lock
 * across both the lookup and the use.
 */
#include "Files/Extension/Extension_Interface.h"

#include "Files/Base/Base_Console.h"
#include "Files/Base/Base_Error.h"
#include "Files/Buffer/Buffer_IBuffer.h"
#include "Files/Buffer/Buffer_Lock.h"
#include "Files/Buffer/Buffer_Table.h"
#include "Files/Code/Code_Args.h"
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_DataStructures.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_ScriptTable.h"
#include "Files/Code/Code_StructPrototype.h"
#include "Files/Code/Code_ValueConvert.h"
#include "Files/Code/Code_Variable.h"
#include "Files/Extension/Extension_Package.h"
#include "Files/Extension/Extension_Sprite.h"
#include "Files/Graphics_API/DirectX11/DirectX11_MessageBox.h"
#include "Files/IO/IO_Directory.h"
#include "Files/IO/IO_Http.h"
#include "Files/IO/IO_LoadSave.h"
#include "Files/Option/Option_Header.h"
#include "Files/Script/Script_Main.h"
#include "Files/Support/Support_Base64.h"
#include "Platform/MemoryManager.h"
#include "Platform/Platform_Mutex.h"
#include "Platform/Platform_Timing.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace {

// Carried by every member the struct slots add, whatever its value type, so that all of them
// behave alike.
constexpr uint32_t kMemberFlags = VALUE_FLAG_ENUMERABLE | VALUE_FLAG_CONFIGURABLE | VALUE_FLAG_WRITABLE;
// The header's option bit that slot 97 answers.
constexpr uint32_t kHeaderFlag16 = 0x10000;
// Slot 40 sleeps at most this long.
constexpr int64_t kMaxSleepMicroseconds = 3000000;

// Slot 54: a word that is zero and that the runner never reads.
int32_t s_zeroWord = 0;

void Extension_ConsoleOutput(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    va_list again;
    // The measuring pass below uses up args, so the second pass needs its own copy, taken before
    // the first one runs.
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    if (length >= 0) {
        // vsnprintf's length leaves out the terminator, hence the extra byte: "abc" measures 3 and
        // needs 4.
        char* text = static_cast<char*>(Runtime_Alloc(static_cast<uint64_t>(length) + 1));
        if (text) {
            std::vsnprintf(text, static_cast<size_t>(length) + 1, format, again);
            // The finished text goes through "%s" so that a percent sign in it is not taken as a
            // format again.
            g_OutputConsole.Output("%s", text);
            Runtime_Free(text);
        }
    }
    va_end(again);
}

void Extension_MessageBox(const char* text) { GR_MessageBoxUTF8(text); }

double Extension_AsReal(const RValue* value) { return value->AsReal(); }

int32_t Extension_ValueKind(const RValue* value) { return static_cast<int32_t>(Value_Kind(value)); }

// Resetting the payload and kind after the release leaves a plain undefined value, so a later
// release or read does not meet the old contents.
void Extension_FreeValue(RValue* value)
{
    value->FreeValue();
    value->v64 = 0;
    value->kind = VALUE_UNDEFINED;
}

// The old contents are released first, so value must be initialised before the call. A null reals
// or a count of 0 or less gives an empty array.
void Extension_MakeRealArray(RValue* value, int32_t count, const double* reals)
{
    value->FreeValue();
    Value_MakeArray(value);
    for (int32_t i = 0; i < count && reals; ++i) {
        RValue real = RValue::Real(reals[i]);
        ValueArray_Put(value, &real, nullptr, i);
    }
}

// The three HTTP adapters read the connect timeout at each call, so a changed setting applies to
// requests started afterwards.
int32_t Extension_HttpGet(const char* url, HttpProcessRoutine process, HttpRequestRoutine cleanUp, void* user)
{
    return HTTP_Get(url, process, cleanUp, user, static_cast<uint32_t>(g_HttpConnectTimeout));
}

int32_t Extension_HttpPost(const char* url, const char* body, HttpProcessRoutine process, HttpRequestRoutine cleanUp,
                           void* user)
{
    return HTTP_Post(url, body, process, cleanUp, user, static_cast<uint32_t>(g_HttpConnectTimeout));
}

int32_t Extension_HttpRequest(const char* url, const char* method, const char* headers, const void* body,
                              HttpProcessRoutine process, HttpRequestRoutine cleanUp, void* user, int32_t bodyLength)
{
    return HTTP_Request(url, method, headers, body, process, cleanUp, user, static_cast<uint32_t>(g_HttpConnectTimeout),
                        bodyLength, false);
}

void Extension_Sleep(int64_t microseconds)
{
    // Only the upper end is limited: a request for 5000000 microseconds sleeps for 3000000.
    Timing_Sleep(microseconds > kMaxSleepMicroseconds ? kMaxSleepMicroseconds : microseconds, false);
}

Mutex* Extension_MutexCreate(const char* name) { return Mutex::Create(name ? name : ""); }

void Extension_MutexDestroy(Mutex* mutex)
{
    if (!mutex)
        return;
    // The destructor is run by hand because the memory goes back through MemoryManager_Free and
    // not through delete.
    mutex->~Mutex();
    MemoryManager_Free(mutex);
}

bool Extension_MutexLock(Mutex* mutex)
{
    if (mutex)
        mutex->Lock();
    // The answer is true for a null mutex too, so it does not show that a lock is held.
    return true;
}

void Extension_MutexUnlock(Mutex* mutex)
{
    if (mutex)
        mutex->Unlock();
}

// Slots 45 and 46 take the kind first; the runner's posting routines the map.
void Extension_PostEvent(int32_t kind, int32_t map) { Async_PostEvent(map, kind); }

void Extension_PostEventWithBuffer(int32_t kind, int32_t buffer, int32_t map)
{
    // Buffer_Free is handed over together with the buffer index, so the caller should not count on
    // the buffer after posting.
    Async_PostEventWithPayload(map, buffer, &Buffer_Free, kind);
}

void Extension_DsListAddReal(int32_t list, int32_t value)
{
    // Held from the lookup to the end of the add, so that other code taking this lock cannot
    // remove the list in between.
    DsMutexScope lock;
    if (CDS_List* l = DsListPool.Get(list))
        l->Add(RValue::Real(value));
}

void Extension_DsMapClear(int32_t map)
{
    DsMutexScope lock;
    DsMap_ClearByIndex(map);
}

void Extension_DsListClear(int32_t list)
{
    DsMutexScope lock;
    DsList_ClearByIndex(list);
}

bool Extension_BundleFileName(char* out, int32_t size, const char* name)
{
    // The runner's routine answers 0 for success, which becomes true here; Extension_SaveFileName
    // does the same.
    return LoadSave_BundleFileName(out, size, name) == 0;
}

bool Extension_SaveFileName(char* out, int32_t size, const char* name)
{
    return LoadSave_SaveFileName(out, size, name) == 0;
}

bool Extension_DsMapAddBool(int32_t map, const char* key, bool value)
{
    DsMutexScope lock;
    return DsMap_TryAddBool(map, key, value);
}

void Extension_DsMapAddValue(int32_t map, const char* key, const RValue* value)
{
    if (!key || !value)
        return;
    DsMutexScope lock;
    // An index with no map behind it is ignored, and the caller gets no sign of it.
    if (GetDsMap(map))
        DsMap_AddValue(map, key, value);
}

void Extension_DsMapDestroy(int32_t map)
{
    DsMutexScope lock;
    DestroyDsMap(map, true);
}

// The mask strips any extra bits from the kind before the comparison. The struct slots all go
// through this check, so adding to a null or non-struct value does nothing.
ZRObjectBase* StructOf(RValue* value)
{
    return value && (value->kind & KIND_MASK) == VALUE_OBJECT ? static_cast<ZRObjectBase*>(value->obj) : nullptr;
}

void Extension_StructCreate(RValue* value)
{
    value->FreeValue();
    if (!Value_MakeStruct(value)) {
        // After a failed creation the value must not keep a half-made state, so it is left
        // undefined.
        value->v64 = 0;
        value->kind = VALUE_UNDEFINED;
        return;
    }
    value->flags = 0;
    Struct_GenericConstructor(*value, nullptr, nullptr, 0, nullptr);
}

void Extension_StructAddBool(RValue* s, const char* name, bool value)
{
    if (ZRObjectBase* o = StructOf(s)) {
        RValue v = RValue::Bool(value);
        o->SetValueByName(name, &v, kMemberFlags);
    }
}

void Extension_StructAddReal(RValue* s, const char* name, double value)
{
    if (ZRObjectBase* o = StructOf(s))
        o->SetRealByName(name, value, kMemberFlags);
}

void Extension_StructAddInt(RValue* s, const char* name, int32_t value)
{
    if (ZRObjectBase* o = StructOf(s))
        o->SetRealByName(name, value, kMemberFlags);
}

// Kept as a 64-bit integer because a double holds whole numbers exactly only up to 2^53; the
// 32-bit form above can go through a real without loss.
void Extension_StructAddInt64(RValue* s, const char* name, int64_t value)
{
    if (ZRObjectBase* o = StructOf(s))
        o->SetInt64ByName(name, value, kMemberFlags);
}

void Extension_StructAddValue(RValue* s, const char* name, const RValue* value)
{
    if (ZRObjectBase* o = StructOf(s); o && value)
        o->SetValueByName(name, value, kMemberFlags);
}

void Extension_StructAddString(RValue* s, const char* name, const char* text)
{
    // A null text still creates the member, with an empty string as its value.
    if (ZRObjectBase* o = StructOf(s))
        o->SetStringByName(name, text ? text : "", kMemberFlags);
}

RValue* Extension_StructGetMember(RValue* s, const char* name)
{
    ZRObjectBase* o = StructOf(s);
    return o && name ? o->FindSlotByName(name) : nullptr;
}

bool Extension_ReadAllowedPrefix(const char* path) { return path && FileAllowList_MatchPrefix(FILE_ALLOW_BUNDLE, path); }

bool Extension_WriteAllowed(const char* path) { return path && FileAllowList_Match(FILE_ALLOW_SAVE, path); }

void Extension_AllowReadFlagged(const char* path, int32_t prefix)
{
    if (path)
        FileAllowList_Add(FILE_ALLOW_BUNDLE, path, prefix != 0);
}

int32_t Extension_BufferPosition(const IBuffer* buffer) { return buffer ? static_cast<int32_t>(buffer->position) : 0; }

// Gives the buffer's own storage, so the caller must not free it; Extension_BufferGetContent is
// the form that hands out a copy.
void* Extension_BufferData(const IBuffer* buffer) { return buffer ? buffer->data : nullptr; }

// The test must give 1 or 0 explicitly: 0x10000 cut down to eight bits would be 0 even with the
// bit set.
uint8_t Extension_GetHeaderFlag16() { return (g_GameHeader.optionFlags & kHeaderFlag16) ? 1 : 0; }

// Answers -1 for anything that is not an array, which keeps it apart from an empty array's 0.
int32_t Extension_ArrayLength(const RValue* value)
{
    if (!value || (value->kind & KIND_MASK) != VALUE_ARRAY || !value->arr)
        return -1;
    return value->arr->Length();
}

// Copies the bits of a function pointer into a void pointer; the assertion stops the build on a
// platform where the two differ in size.
template <class F>
void* Address(F function)
{
    void* pointer;
    static_assert(sizeof function == sizeof pointer);
    std::memcpy(&pointer, &function, sizeof pointer);
    return pointer;
}
// Chosen over the template for the slot that points at data, since a plain function wins when both
// match equally well.
void* Address(int32_t* data) { return data; }

#define SLOT(index, name, target) #name,
constexpr const char* kSlotNames[] = {
#include "Files/Extension/Extension_InterfaceSlots.inc"
};
#undef SLOT
// Fill expands the same list, so this count also proves that its running index ends exactly at the
// table's end.
static_assert(sizeof kSlotNames / sizeof kSlotNames[0] == EXTENSION_INTERFACE_SLOTS);

ZRRunnerInterface s_interface;

void Fill()
{
    int32_t next = 0;
#define SLOT(index, name, target)    \
    static_assert(index >= 0 && index < EXTENSION_INTERFACE_SLOTS); \
    s_interface.slots[next++] = Address(target);
#include "Files/Extension/Extension_InterfaceSlots.inc"
#undef SLOT
}

}  // namespace

const ZRRunnerInterface* Extension_GetRunnerInterface()
{
    static std::once_flag filled;
    // Threads that arrive during the first call wait here until Fill is done, so none sees a
    // partly filled table.
    std::call_once(filled, &Fill);
    return &s_interface;
}

const char* Extension_GetInterfaceSlotName(int32_t slot)
{
    // Valid slots run from 0 to 99; -1 or 100 gives null. The names are constants, so this works
    // before the table is filled.
    return slot >= 0 && slot < EXTENSION_INTERFACE_SLOTS ? kSlotNames[slot] : nullptr;
}

bool Extension_BufferGetContent(int32_t buffer, void** data, int32_t* size)
{
    // Held through the copy as well, so that code taking this lock cannot free or resize the
    // buffer while its bytes are read.
    MutexGuard lock(g_pBufferMutex);
    IBuffer* b = Buffer_Get(buffer);
    if (!b)
        return false;
    if (b->usedSize == 0) {
        *data = nullptr;
        *size = 0;
        return true;
    }
    // If this fails the answer is false with data and size untouched, just as for an unknown
    // buffer.
    void* copy = Runtime_Alloc(b->usedSize);
    if (!copy)
        return false;
    std::memcpy(copy, b->data, b->usedSize);
    *data = copy;
    *size = static_cast<int32_t>(b->usedSize);
    return true;
}

int32_t Extension_BufferWrite(int32_t buffer, int32_t offset, const void* source, int32_t size, bool grow, bool wrap)
{
    MutexGuard lock(g_pBufferMutex);
    IBuffer* b = Buffer_Get(buffer);
    if (!b)
        return -1;
    return Buffer_CopyMemoryIn(b, static_cast<const uint8_t*>(source), size, 0, size, offset,
                               grow, wrap, false);
}

bool Extension_Base64Encode(const void* source, int32_t length, char* destination, int32_t size)
{
    // For 10 bytes, (10 + 2) / 3 gives 4 groups, or 16 characters. A size of 20 passes since 20 /
    // 4 - 1 is 4, while 19 gives 3 and is refused.
    if (size < 4 || length < 0 || size / 4 - 1 < (length + 2) / 3)
        return false;
    return Base64_EncodeToBuffer(static_cast<const uint8_t*>(source), length, destination, size) >= 0;
}

int32_t Extension_StructGetKeys(RValue* structValue, const char** names, int32_t* count)
{
    // count is both input and output, so the capacity must be read before it is overwritten.
    const int32_t capacity = count ? *count : 0;
    ZRObjectBase* o = StructOf(structValue);
    int32_t stored = 0;
    if (!o || !o->varMap) {
        if (count)
            *count = 0;
        return 0;
    }
    const VariableMap* map = o->varMap;
    for (int32_t i = 0; i < map->bucketCount; ++i) {
        const VariableMapBucket& bucket = map->buckets[i];
        // A zero hash marks an unused bucket, which holds no member.
        if (bucket.hash == 0)
            continue;
        if (stored < capacity && names)
            names[stored++] = Variable_GetName(bucket.key);
    }
    if (count)
        *count = stored;
    // The full member count lets a caller notice a short array: with 5 members and room for 3,
    // three names are stored, *count is 3 and the answer is 5. Passing null names just asks for
    // the number.
    return map->used;
}

// i is not checked against the number of arguments, so the caller must know that args[i] exists.
RValue* Extension_ArgGetStruct(RValue* args, int32_t i)
{
    if ((args[i].kind & KIND_MASK) == VALUE_OBJECT)
        return &args[i];
    const char* function = Function_CurrentName();
    // The message counts arguments from 1, so a fault in args[0] is reported as argument 1.
    Error_Report("%s argument %d incorrect type (%s) expecting a struct (object)", function ? function : "", i + 1,
                 Value_KindName(&args[i]));
    return nullptr;
}

bool Extension_AllowReadPrefix(const char* path)
{
    if (!path)
        return false;
    // The lookup keeps repeated calls from piling up entries for a path already covered. The
    // result is true whether or not an entry was added, and false only for a null path.
    if (!FileAllowList_MatchPrefix(FILE_ALLOW_BUNDLE, path))
        FileAllowList_Add(FILE_ALLOW_BUNDLE, path, true);
    return true;
}

bool Extension_AllowRead(const char* path)
{
    if (!path)
        return false;
    if (!FileAllowList_Match(FILE_ALLOW_BUNDLE, path))
        FileAllowList_Add(FILE_ALLOW_BUNDLE, path, false);
    return true;
}

bool Extension_AllowWritePrefix(const char* path)
{
    if (!path)
        return false;
    // Writing has its own list, so allowing a path here adds nothing to the read list.
    if (!FileAllowList_MatchPrefix(FILE_ALLOW_SAVE, path))
        FileAllowList_Add(FILE_ALLOW_SAVE, path, true);
    return true;
}

bool Extension_AllowWrite(const char* path)
{
    if (!path)
        return false;
    if (!FileAllowList_Match(FILE_ALLOW_SAVE, path))
        FileAllowList_Add(FILE_ALLOW_SAVE, path, false);
    return true;
}
