// The text conversion behind `string` and "@@string@@", the placeholder
// formatter ("{0}", "{1}", ...) that they and the debug output share, and
// the search-and-replace and list-trimming scanners of the string built-ins.
// Texts are walked by character (UTF8_CharLength), never past their
// terminator.
#pragma once

#include "Files/Code/Code_Value.h"

#include <cstdint>

struct ValueArray;

// string(value, ...): Value_ToStringFormatted with brace escapes.
void F_string(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// "@@string@@": the template-string conversion of compiled code (no brace
// escapes).
void F_string_internal(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);

// Argument 0 alone when it is not a string; a copy when it is the only
// argument; else a format whose placeholders take arguments 1.. as text.
void Value_ToStringFormatted(RValue* result, int argc, RValue* args, bool unescape);

// A new text from the memory manager (MemoryManager_Free it); "{{" and "}}"
// stand for single braces when unescape is set.
char* Text_FormatPlaceholders(const char* format, const char* const* texts, int32_t n, bool unescape);

// A new memory-manager text (MemoryManager_Free it) with the first, or every,
// occurrence of search replaced; matches do not overlap and start only at a
// character. Null for a null source; an empty search copies the source.
char* Text_Replace(const char* source, const char* search, const char* replacement, bool all);

// The list's elements (strings, in list order) stripped from the start as
// often as one matches: the bytes to remove. -1 when an element is not a
// string. Empty elements are skipped, so the scan always ends.
int32_t Text_TrimStartList(const char* text, ValueArray* list);
// The same from the end: the bytes to keep.
int32_t Text_TrimEndList(const char* text, ValueArray* list);
