#include "Files/Function/Function_Graphics.h"

#include "Files/Buffer/Buffer_IBuffer.h"
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_ContextStack.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_Value.h"

#include <cstring>


namespace {

// A new array of n elements, each the real 0; null when none could be made.
ValueArray* NewArray(RValue* result, int32_t n)
{
    Value_Release(result);
    Value_MakeArray(result);
    ValueArray* record = result->arr;
    if (!record || n <= 0)
        return record;
    if (!ValueArray_GrowItems(record, n))
        return nullptr;
    record->length = n;
    return record;
}

}  // namespace

void Value_MakeMixedArray(RValue* result, int32_t n, const MixedArrayItem* items)
{
    ValueArray* record = NewArray(result, n);
    if (!record)
        return;
    for (int32_t i = 0; i < record->length; ++i) {
        if (items[i].text)
            Value_InitString(&record->items[i], items[i].text);
        else {
            record->items[i].v64 = items[i].payload;
            record->items[i].kind = VALUE_REAL;
        }
    }
}

void Array_PushValue(ValueArray* record, const RValue* item)
{
    const int32_t length = record->length + 1;
    if (length > record->capacity && !ValueArray_GrowItems(record, length))
        return;
    record->length = length;
    RValue* last = &record->items[length - 1];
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

int32_t Graphics_PixelToValue(RValue* result, const void* pixel, int32_t format)
{
    Value_Release(result);
    result->FromReal(0.0);
    if (!pixel)
        return 0;
    const auto* p = static_cast<const uint8_t*>(pixel);
    auto u16 = [p](int i) {
        uint16_t v;
        std::memcpy(&v, p + 2 * i, 2);
        return v;
    };
    auto f32 = [p](int i) {
        float v;
        std::memcpy(&v, p + 4 * i, 4);
        return v;
    };
    switch (format) {
    case 6: {
        uint32_t word;
        std::memcpy(&word, p, 4);
        result->FromReal(word);
        return 1;
    }
    case 9: {
        const double v[4] = {Float_HalfToFloat(u16(0)), 0, 0, 0};
        Value_MakeRealArray(result, 4, v);
        return 1;
    }
    case 10: {
        const double v[4] = {f32(0), 0, 0, 0};
        Value_MakeRealArray(result, 4, v);
        return 1;
    }
    case 11: {
        const uint16_t bits = u16(0);
        // A 4-bit field n becomes truncate(n / 15 * 255).
        auto expand = [bits](int shift) {
            const uint32_t n = (bits >> shift) & 0xF;
            const double v = static_cast<double>(n) / 15.0 * 255.0;
            return v >= 255.0 ? 255u : static_cast<uint32_t>(v);
        };
        result->FromReal(expand(8) | expand(4) << 8 | expand(0) << 16 | expand(12) << 24);
        return 1;
    }
    case 12:
        result->FromReal(p[0]);
        return 1;
    case 13:
        result->FromReal(u16(0));
        return 1;
    case 14: {
        const double v[4] = {Float_HalfToFloat(u16(0)), Float_HalfToFloat(u16(1)), Float_HalfToFloat(u16(2)),
                             Float_HalfToFloat(u16(3))};
        Value_MakeRealArray(result, 4, v);
        return 1;
    }
    case 15: {
        const double v[4] = {f32(0), f32(1), f32(2), f32(3)};
        Value_MakeRealArray(result, 4, v);
        return 1;
    }
    default:
        return -1;
    }
}
