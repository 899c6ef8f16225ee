// The text conversion behind `string` and "@@string@@", and the placeholder
// formatter ("{0}", "{1}", ...) that they and the debug output share.
#pragma once

#include "Files/Code/Code_Value.h"

#include <cstdint>

// "@@string@@": the template-string conversion of compiled code (no brace
// escapes).
void F_string_internal(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);

// Argument 0 alone when it is not a string; a copy when it is the only
// argument; else a format whose placeholders take arguments 1.. as text.
void Value_ToStringFormatted(RValue* result, int argc, RValue* args, bool unescape);

// A new text from the memory manager (MemoryManager_Free it); "{{" and "}}"
// stand for single braces when unescape is set.
char* Text_FormatPlaceholders(const char* format, const char* const* texts, int32_t n, bool unescape);
