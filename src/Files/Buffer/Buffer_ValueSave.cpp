// The save form of values and of the globals. Only the buffer's virtual
// typed Write and Read are used.
#include "Files/Buffer/Buffer_ValueSave.h"

#include "Files/Base/Base_Error.h"
#include "Files/Buffer/Buffer_IBuffer.h"
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_ContextStack.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_Instance.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_Value.h"
#include "Files/Code/Code_ValueConvert.h"
#include "Files/Code/Code_Variable.h"
#include "Files/Code/Code_VariableAccess.h"
#include "Files/Code/Code_VariableMap.h"
#include "Platform/MemoryManager.h"

namespace {

// Turns a value into a depth-first stream of buffer items and rebuilds it, and builds the save
// form of the global object's flags and slots on top of that. Writing recurses straight through
// arrays. Reading goes through a small helper whose failure flag, once raised, ends the element
// loops, so the outer call can discard a half-built value. Both sides must agree item by item on
// type and order, because the stream carries no lengths that would let a reader skip something. A
// globals load without apply walks the same items first and changes nothing, while an applying
// load that fails midway keeps what it has already set.
void WriteValue(const RValue* value, IBuffer* buffer, int depth)
{
    uint32_t kind = value->kind;
    // The outermost value has depth 0, so 64 arrays inside one another are kept (depths 0 to 63)
    // and a 65th becomes undefined. Reader::Array uses the same comparison, so both limits must
    // change together.
    if ((kind & KIND_MASK) == VALUE_ARRAY && depth >= VALUE_SAVE_MAX_DEPTH) {
        // A self-containing array would nest for ever; the reader refuses
        // deeper nesting anyway.
        Error_Report("Value_WriteToBuffer: arrays nested deeper than %d levels are saved as undefined",
                     VALUE_SAVE_MAX_DEPTH);
        kind = VALUE_UNDEFINED;
    }
    // The kind word must come first, since the reader chooses the payload items by it. Only the
    // local copy was changed above, so the value being saved stays as it was.
    const RValue kindItem = RValue::Int64(kind);
    buffer->Write(BUFFER_U32, &kindItem);
    switch (kind & KIND_MASK) {
    case VALUE_REAL:
    case VALUE_BOOL: {
        const RValue v = RValue::Real(value->real);
        buffer->Write(BUFFER_F64, &v);
        break;
    }
    case VALUE_STRING: {
        // A record without text is saved as the empty text, so the stream
        // keeps its item.
        RValue text;
        Value_InitConstString(&text, Value_StringText(value));
        buffer->Write(BUFFER_STRING, &text);
        break;
    }
    case VALUE_ARRAY: {
        ValueArray* record = value->arr;
        // A null record is saved as an array of length 0 and comes back as an empty array.
        const int32_t count = record ? record->length : 0;
        const RValue n = RValue::Int64(count);
        buffer->Write(BUFFER_S32, &n);
        for (int32_t i = 0; i < count; ++i)
            WriteValue(&record->items[i], buffer, depth + 1);
        break;
    }
    // The payload of a VALUE_PTR is written although the reader drops it; the reader still
    // consumes these eight bytes to stay in step.
    case VALUE_PTR:
    case VALUE_INT64:
    case VALUE_REF: {
        const RValue v = RValue::Int64(value->v64);
        buffer->Write(BUFFER_U64, &v);
        break;
    }
    case VALUE_INT32: {
        const RValue v = RValue::Int64(value->v32);
        buffer->Write(BUFFER_S32, &v);
        break;
    }
    // Nothing follows the kind word here, so the reader must not expect a payload for these kinds
    // either.
    default:
        break;
    }
}

// Lives for one Value_ReadFromBuffer call. Value and Array call each other for nested arrays and
// share the failed flag, which is never lowered again.
struct Reader {
    IBuffer* buffer;
    bool failed = false;

    uint32_t Offset() const { return buffer->position; }

    void Fail(const char* what, uint32_t offset)
    {
        // Only the first failure is reported, as later ones would merely follow from it.
        if (!failed)
            Error_Report("Value_ReadFromBuffer: %s at offset %u", what, offset);
        failed = true;
    }

    bool Item(int32_t type, RValue* out, uint32_t offset)
    {
        if (buffer->Read(type, out) != 0) {
            Fail("the saved data ends early", offset);
            return false;
        }
        return true;
    }

    // Reads one value into destination (which holds nothing that owns).
    void Value(RValue* destination, int depth)
    {
        // Undefined is set before anything is read, so each early return leaves a value that can
        // be freed. Old contents are overwritten without being freed, which is why the caller has
        // to release them first.
        destination->v64 = 0;
        destination->flags = 0;
        destination->kind = VALUE_UNDEFINED;
        // Errors in the payload are reported at the kind word too: for a real whose kind lies at
        // 100 and whose number lies at 104, the message says 100.
        const uint32_t at = Offset();
        RValue item;
        if (!Item(BUFFER_S32, &item, at))
            return;
        // As an unsigned number a negative word becomes very large, so the single upper comparison
        // below refuses it as well, unless it is VALUE_UNSET.
        const uint32_t kind = static_cast<uint32_t>(item.v32);
        if (kind > VALUE_REF && kind != VALUE_UNSET) {
            Fail("unknown value kind", at);
            return;
        }
        switch (kind) {
        case VALUE_REAL:
        case VALUE_BOOL:
            if (Item(BUFFER_F64, &item, at)) {
                destination->real = item.real;
                destination->kind = kind;
            }
            break;
        case VALUE_STRING:
            if (Item(BUFFER_STRING, &item, at))
                *destination = item;
            break;
        case VALUE_ARRAY:
            Array(destination, depth, at);
            break;
        case VALUE_PTR:
            // Never a pointer from a file: the payload is skipped.
            Item(BUFFER_U64, &item, at);
            break;
        case VALUE_INT64:
        case VALUE_REF:
            if (Item(BUFFER_U64, &item, at)) {
                destination->v64 = item.v64;
                destination->kind = kind;
            }
            break;
        case VALUE_INT32:
            if (Item(BUFFER_S32, &item, at)) {
                destination->v32 = item.v32;
                destination->kind = kind;
            }
            break;
        case VALUE_OBJECT:
        case VALUE_ACCESSOR:
            break;  // objects are not saved in this form: undefined
        default:
            destination->kind = kind;  // kinds without a payload, and unset
            break;
        }
    }

    void Array(RValue* destination, int depth, uint32_t at)
    {
        if (depth >= VALUE_SAVE_MAX_DEPTH) {
            Fail("arrays nested too deeply", at);
            return;
        }
        RValue item;
        if (!Item(BUFFER_S32, &item, at))
            return;
        const int32_t count = item.v32;
        // Every element takes at least its 4-byte kind item.
        const uint32_t left = buffer->size > buffer->position ? buffer->size - buffer->position : 0;
        // With 40 bytes left, a count of 10 passes and 11 is refused. This keeps a few damaged
        // bytes from asking for a huge array.
        if (count < 0 || static_cast<uint32_t>(count) > left / 4) {
            Fail("array count larger than the saved data", at);
            return;
        }
        Value_MakeArray(destination);
        ValueArray* record = destination->arr;
        if (!record || count == 0)
            return;
        // Asking for the last element first makes the array long enough in one step; the loop then
        // fills items in place. The record pointer is fetched again afterwards instead of relying
        // on the one from before.
        RValue* last = Value_ArrayForWrite(destination, count - 1);
        if (!last)
            return;
        record = destination->arr;
        for (int32_t i = 0; i < count && !failed; ++i)
            Value(&record->items[i], depth + 1);
    }
};

}  // namespace

void Value_WriteToBuffer(const RValue* value, IBuffer* buffer) { WriteValue(value, buffer, 0); }

bool Value_ReadFromBuffer(RValue* destination, IBuffer* buffer)
{
    destination->FreeValue();
    Reader reader{buffer};
    reader.Value(destination, 0);
    if (reader.failed) {
        destination->FreeValue();
        destination->v64 = 0;
        destination->flags = 0;
        destination->kind = VALUE_UNDEFINED;
        return false;
    }
    return true;
}

// ---- The globals of a saved game ----

namespace {

bool ReadInt(IBuffer* buffer, int32_t* n)
{
    RValue v;
    if (buffer->Read(BUFFER_S32, &v) != 0)
        return false;
    *n = Value_ToInt32(&v);
    return true;
}

void WriteInt(IBuffer* buffer, int32_t n)
{
    // A double holds every 32-bit integer exactly, so passing through a real loses nothing.
    RValue v = RValue::Real(n);
    buffer->Write(BUFFER_S32, &v);
}

bool FormatChanged()
{
    Error_Report("Save game format has changed");
    return false;
}

}  // namespace

bool Variable_SaveGlobalsToBuffer(IBuffer* buffer)
{
    if (!buffer)
        return false;
    WriteInt(buffer, Code_VariableGlobalNameCount());
    const int32_t flagCount = Code_VariableGlobalFlagCount();
    WriteInt(buffer, flagCount);
    for (int32_t i = 0; i < flagCount; ++i)
        WriteInt(buffer, Variable_GlobalVarFlag(i));
    ZRObjectBase* global = g_pGlobalObject;
    VariableMap* map = global ? global->varMap : nullptr;
    // The loader reads exactly this many id and value pairs, so the number must match the buckets
    // that pass the test in the loop below.
    WriteInt(buffer, map ? map->used : 0);
    if (!map)
        return true;
    for (int32_t i = 0; i < map->bucketCount; ++i) {
        const VariableMapBucket& bucket = map->buckets[i];
        if (bucket.hash == 0 || !bucket.slot)
            continue;
        RValue* slot = bucket.slot;
        // The function is stored into the slot itself, so saving also changes the live global
        // object. The scope keeps the global object on the context stack just for that store.
        if (slot->Kind() == VALUE_UNSET) {
            RValue function;
            if (Code_VariableGlobalFunctionForName(bucket.key, &function)) {
                ContextStackScope scope(global);
                Value_SetElement(slot, &function, Code_ObjectAsInstance(global), ARRAY_NO_INDEX);
            }
        }
        WriteInt(buffer, bucket.key);
        Value_WriteToBuffer(slot, buffer);
    }
    return true;
}

bool Variable_LoadGlobalsFromBuffer(IBuffer* buffer, bool includeObjects, bool apply)
{
    if (!buffer)
        return false;
    int32_t count = 0;
    if (!ReadInt(buffer, &count) || count != Code_VariableGlobalNameCount())
        return FormatChanged();
    int32_t flagCount = 0;
    // Each flag takes four bytes: more than the buffer holds is malformed.
    if (!ReadInt(buffer, &flagCount) || flagCount < 0 || int64_t(flagCount) * 4 > int64_t(buffer->size))
        return FormatChanged();
    uint8_t* flags = nullptr;
    // The check pass reads the flags only to move the position on to the slot count, and needs no
    // memory for them.
    if (flagCount > 0 && !apply) {
        for (int32_t i = 0; i < flagCount; ++i) {
            int32_t byte = 0;
            if (!ReadInt(buffer, &byte))
                return FormatChanged();
        }
    } else if (flagCount > 0) {
        flags = static_cast<uint8_t*>(MemoryManager_Alloc(static_cast<uint64_t>(flagCount), __FILE__, __LINE__, true));
        if (!flags)
            return FormatChanged();
        for (int32_t i = 0; i < flagCount; ++i) {
            int32_t byte = 0;
            if (!ReadInt(buffer, &byte)) {
                MemoryManager_Free(flags);
                return FormatChanged();
            }
            flags[i] = static_cast<uint8_t>(byte);
        }
    }
    // The array is handed over here and not freed afterwards. With no flags saved, a null pointer
    // and 0 are passed.
    if (apply)
        Code_VariableGlobalAdoptFlags(flags, flagCount);
    int32_t slotCount = 0;
    if (!ReadInt(buffer, &slotCount) || slotCount < 0)
        return FormatChanged();
    ZRObjectBase* global = g_pGlobalObject;
    const int32_t current = global && global->varMap ? global->varMap->used : 0;
    // A different slot count is reported but does not stop the load: slots are set by id, not by
    // position.
    if (apply && slotCount != current)
        Error_Report("Save game format has changed");
    for (int32_t i = 0; i < slotCount; ++i) {
        int32_t id = 0;
        if (!ReadInt(buffer, &id))
            return FormatChanged();
        RValue value;
        // The value reader has already reported the reason, so no second message is added.
        if (!Value_ReadFromBuffer(&value, buffer))
            return false;
        const uint32_t kind = value.Kind();
        if (!apply) {
            value.FreeValue();
            continue;
        }
        if (!includeObjects && (kind == VALUE_OBJECT || kind == VALUE_ACCESSOR))
            continue;
        Variable_GlobalSet(id, ARRAY_NO_INDEX, &value);
    }
    return true;
}
