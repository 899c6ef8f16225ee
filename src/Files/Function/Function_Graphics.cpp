/*
 * Fills script arrays for built-ins and appends to them; Value_ArrayPush checks its arguments and
 * leaves the storage work to Array_PushValue, which checks none.
 */
#include "Files/Function/Function_Graphics.h"

#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_ContextStack.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_Value.h"

#include <cstring>

void Value_MakeMixedArray(RValue* result, int32_t n, const MixedArrayItem* items)
{
    ValueArray* record = Value_MakeArrayOfLength(result, n);
    if (!record)
        return;
    for (int32_t i = 0; i < record->length; ++i) {
        if (items[i].text)
            Value_InitString(&record->items[i], items[i].text);
        else {
            // The bits are copied, not converted: a caller passes 1.0 as 0x3FF0000000000000, not
            // as the integer 1.
            record->items[i].v64 = items[i].payload;
            record->items[i].kind = VALUE_REAL;
        }
    }
}

void Array_PushValue(ValueArray* record, const RValue* item)
{
    const int32_t length = record->length + 1;
    // When growing fails the array keeps its old length and the item is not added.
    if (length > record->capacity && !ValueArray_GrowItems(record, length))
        return;
    record->length = length;
    RValue* last = &record->items[length - 1];
    // A slot past the old length may still hold a reference; it is released and reset to undefined
    // so that Value_Assign starts from an empty destination.
    if (Kind_OwnsReference(last->kind))
        Value_Release(last);
    last->v64 = 0;
    last->flags = 0;
    last->kind = VALUE_UNDEFINED;
    ContextStackScope scope(record->holder);
    Value_Assign(last, item);
}

void Value_ArrayPush(RValue* array, const RValue* item)
{
    if (!array || !item || (array->kind & KIND_MASK) != VALUE_ARRAY || !array->arr)
        return;
    Array_PushValue(array->arr, item);
}

int32_t Value_ArrayLength(const RValue* value)
{
    if (!value || (value->kind & KIND_MASK) != VALUE_ARRAY || !value->arr)
        return -1;
    return value->arr->length;
}

void Value_ShareRef(RValue* destination, const RValue* source) { Value_CopyRefPayload(destination, source); }

