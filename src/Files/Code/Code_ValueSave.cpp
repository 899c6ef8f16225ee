// The save form of values. Only the buffer's virtual typed Write and Read
// are used, so the value core needs the buffer's interface and not its code.
#include "Files/Code/Code_ValueSave.h"

#include "Files/Base/Base_Error.h"
#include "Files/Buffer/Buffer_IBuffer.h"
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Value.h"

namespace {

// Writes the kind word and then the payload that belongs to it, calling itself for array elements.
// Reader::Value takes the items back in the same order, so a change to one side needs the same
// change in the other.
void WriteValue(const RValue* value, IBuffer* buffer, int depth)
{
    // A copy, so that an array nested too deeply can be written as undefined without changing the
    // caller's value. The switch below uses the copy too and then writes no payload.
    uint32_t kind = value->kind;
    // The outermost array is at depth 0, so arrays at depths 0 to 63 are written and one at depth
    // 64 is replaced. Reader::Array has the same limit.
    if ((kind & KIND_MASK) == VALUE_ARRAY && depth >= VALUE_SAVE_MAX_DEPTH) {
        // A self-containing array would nest for ever; the reader refuses
        // deeper nesting anyway.
        Error_Report("Value_WriteToBuffer: arrays nested deeper than %d levels are saved as undefined",
                     VALUE_SAVE_MAX_DEPTH);
        kind = VALUE_UNDEFINED;
    }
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
        // An array value without a record is saved as an empty array, count 0.
        const int32_t count = record ? record->length : 0;
        const RValue n = RValue::Int64(count);
        buffer->Write(BUFFER_S32, &n);
        for (int32_t i = 0; i < count; ++i)
            WriteValue(&record->items[i], buffer, depth + 1);
        break;
    }
    case VALUE_PTR:
    case VALUE_INT64:
    case VALUE_REF: {
        // All 64 bits are written, because a ref keeps its tag in the upper half.
        const RValue v = RValue::Int64(value->v64);
        buffer->Write(BUFFER_U64, &v);
        break;
    }
    case VALUE_INT32: {
        const RValue v = RValue::Int64(value->v32);
        buffer->Write(BUFFER_S32, &v);
        break;
    }
    // The remaining kinds consist of the kind word alone. For an object this means its content is
    // not in the stream, and the reader makes it undefined.
    default:
        break;
    }
}

// Rebuilds values from the stream. failed, once set, stays set: it stops the element loops at
// every level and tells Value_ReadFromBuffer to throw the partial result away.
struct Reader {
    IBuffer* buffer;
    bool failed = false;

    uint32_t Offset() const { return buffer->position; }

    void Fail(const char* what, uint32_t offset)
    {
        // Only the first failure is reported, with the offset where the trouble began.
        if (!failed)
            Error_Report("Value_ReadFromBuffer: %s at offset %u", what, offset);
        failed = true;
    }

    // A nonzero answer from the buffer's Read counts as running out of data. The offset passed in
    // is the start of the whole value, so a report points at its kind word and not at the item
    // that was short.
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
        // The destination becomes a complete undefined value before anything can fail, so each
        // early return leaves it fit to be freed.
        destination->v64 = 0;
        destination->flags = 0;
        destination->kind = VALUE_UNDEFINED;
        const uint32_t at = Offset();
        RValue item;
        if (!Item(BUFFER_S32, &item, at))
            return;
        const uint32_t kind = static_cast<uint32_t>(item.v32);
        // The word comes from outside, so it is checked before it is used as a kind. As an
        // unsigned number, a negative word is very large and is refused as well, unless it is
        // VALUE_UNSET.
        if (kind > VALUE_REF && kind != VALUE_UNSET) {
            Fail("unknown value kind", at);
            return;
        }
        switch (kind) {
        case VALUE_REAL:
        case VALUE_BOOL:
            if (Item(BUFFER_F64, &item, at)) {
                destination->real = item.real;
                // The kind is set only once the payload has arrived; after a short read the
                // destination stays undefined.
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
        // Checked before the count is read, so hostile nesting cannot use up the stack through the
        // calls between Value and Array.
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
        // Stops a false count from causing a huge allocation: with 100 bytes left, at most 25
        // elements are accepted. The sign is tested first because the cast would turn -1 into
        // 4294967295.
        if (count < 0 || static_cast<uint32_t>(count) > left / 4) {
            Fail("array count larger than the saved data", at);
            return;
        }
        // Made before the test for 0, so a saved empty array comes back as an array and not as
        // undefined.
        Value_MakeArray(destination);
        ValueArray* record = destination->arr;
        if (!record || count == 0)
            return;
        // Asking for the last element first brings the array to its full length in one step, so
        // the storage need not grow while the elements are being filled.
        RValue* last = Value_ArrayForWrite(destination, count - 1);
        if (!last)
            return;
        // Fetched again in case the write access gave the destination another record.
        record = destination->arr;
        for (int32_t i = 0; i < count && !failed; ++i)
            Value(&record->items[i], depth + 1);
    }
};

}  // namespace

void Value_WriteToBuffer(const RValue* value, IBuffer* buffer) { WriteValue(value, buffer, 0); }

bool Value_ReadFromBuffer(RValue* destination, IBuffer* buffer)
{
    // Whatever the destination owned is released first, because Reader::Value overwrites the
    // fields without freeing them.
    destination->FreeValue();
    Reader reader{buffer};
    reader.Value(destination, 0);
    // Elements read before the failure are released with the rest, so the caller gets either the
    // whole value or undefined, never a part.
    if (reader.failed) {
        destination->FreeValue();
        destination->v64 = 0;
        destination->flags = 0;
        destination->kind = VALUE_UNDEFINED;
        return false;
    }
    return true;
}
