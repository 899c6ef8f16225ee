// Small value routines the graphics built-ins (and others) hand results
// back with: arrays of reals or of reals and strings, appending, lengths,
// and one read-back pixel of a surface format as a script value.
// Main thread only.
#pragma once

#include <cstdint>

#include "Files/Code/Code_Array.h"           // Value_MakeRealArray
#include "Files/Graphics/Graphics_Surface.h"  // Graphics_PixelToValue

struct RValue;
struct ValueArray;
// Element i: a string of text i when it is not null, else a real whose
// bytes are payload i.
struct MixedArrayItem {
    int64_t payload;
    const char* text;
};
void Value_MakeMixedArray(RValue* result, int32_t n, const MixedArrayItem* items);
// Appends a copy of item (assignment rules); nothing when either is
// missing or the value holds no array. Storage grows by one element.
void Value_ArrayPush(RValue* array, const RValue* item);
void Array_PushValue(ValueArray* record, const RValue* item);
// -1 when the value is not an array or holds no record.
int32_t Value_ArrayLength(const RValue* value);
// The sharing step of an assignment for strings, arrays and objects.
void Value_ShareRef(RValue* destination, const RValue* source);
