// Text of values in two forms. The runtime form (Value_AppendText) is what
// string conversion, debug output, argument readers and error messages show:
// reals with two decimals, whole reals and integers in decimal, arrays in
// brackets, structs through their "toString". The ECMAScript form
// (JS_ToString) serves the property model and the bytecode interpreter:
// numbers as the shortest text that reads back to the same double.
#pragma once

#include "Files/Code/Code_PrintGuard.h"
#include "Files/Code/Code_Value.h"

#include <cstdint>

// A caller-owned cursor: the write position, the block start and the block's
// capacity. The text is always zero-terminated at the write position; a full
// block grows to max(2 x capacity, needed + 1) through the memory manager.
struct TextCursor {
    char* pos = nullptr;
    char* start = nullptr;
    int32_t capacity = 0;

    int32_t Used() const { return start ? static_cast<int32_t>(pos - start) : 0; }
    const char* Text() const { return start ? start : ""; }
    void Free();
};

void TextCursor_Append(char** pos, char** start, int32_t* capacity, const char* text);
void TextCursor_AppendBytes(char** pos, char** start, int32_t* capacity, const char* text, int32_t n);
inline void TextCursor_Append(TextCursor* cursor, const char* text)
{
    TextCursor_Append(&cursor->pos, &cursor->start, &cursor->capacity, text);
}

// Appends the runtime text of value. Strings are quoted while an array or
// struct is being printed; a "toString" that raises a script error unwinds
// through here with the guard and the quoting restored.
void Value_AppendText(char** pos, char** start, int32_t* capacity, const RValue* value);
inline void Value_AppendText(TextCursor* cursor, const RValue* value)
{
    Value_AppendText(&cursor->pos, &cursor->start, &cursor->capacity, value);
}

// The default "toString" of structs, installed on the shared struct
// prototype: "{ name : value, ... }" over the own variables in map order,
// then the native properties of the prototypes. result becomes a new string.
void Struct_DefaultToString(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);

// What printing objects takes from the layers above the value core. By
// default: the id of "toString" and the names of ids from the variable-name
// tables, calls through Method_Call, and for JS_ToString of an object a
// callable "toString" answering a primitive. Installed services replace what
// they set (the property model installs JS_ToPrimitive; tests fake a world).
struct ObjectTextServices {
    // Variable id of "toString"; below 0: look the name up.
    int32_t toStringId;
    // The name of a variable id, null when it has none; null: Variable_GetName.
    const char* (*variableName)(int32_t id);
    // Runs a method value with self and no arguments; result arrives
    // released. A script error unwinds as an exception. Null: Method_Call.
    void (*callMethod)(RValue* result, const RValue* method, ZRObjectBase* self);
    // JS_ToPrimitive: 0 done, 1 failed, 2 script exception pending.
    int (*toPrimitive)(RValue* result, const RValue* value, int32_t hint);
};
// Returns the previous services; null removes them.
const ObjectTextServices* ValueText_SetObjectServices(const ObjectTextServices* services);

// result (released first) becomes the ECMAScript text of value: 0 done,
// 1 failed, 2 script exception pending (JS_DONE, JS_FAILED, JS_EXCEPTION).
int JS_ToString(RValue* result, const RValue* value);

// The shortest text that reads back to x (digits 0), or x to that many
// significant digits; "NaN", "Infinity", "-0" as such. Exponential form for
// magnitudes below 1e-6 and where more than 20 zeros would follow the
// digits. Returns the end of the text (zero-terminated), or null when size
// is below digits + 10 or the text does not fit.
char* Real_ToShortestText(char* buffer, double x, int32_t digits, int32_t size);

// target holds a count (Value_ToInt32); it becomes the string value's text
// repeated count times (the empty string for a count of 0 or less, or when
// the second value is no string).
void String_Repeat(RValue* target, const RValue* stringValue);
