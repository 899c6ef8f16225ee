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

#define QF_STRING_BUILTIN(name) void name(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
// Characters, searching and case.
QF_STRING_BUILTIN(F_string_length);
QF_STRING_BUILTIN(F_string_byte_length);
QF_STRING_BUILTIN(F_string_char_at);
QF_STRING_BUILTIN(F_string_ord_at);
QF_STRING_BUILTIN(F_string_byte_at);
QF_STRING_BUILTIN(F_string_set_byte_at);
QF_STRING_BUILTIN(F_string_copy);
QF_STRING_BUILTIN(F_string_delete);
QF_STRING_BUILTIN(F_string_insert);
QF_STRING_BUILTIN(F_string_repeat);
QF_STRING_BUILTIN(F_string_pos);
QF_STRING_BUILTIN(F_string_pos_ext);
QF_STRING_BUILTIN(F_string_last_pos);
QF_STRING_BUILTIN(F_string_last_pos_ext);
QF_STRING_BUILTIN(F_string_count);
QF_STRING_BUILTIN(F_string_replace);
QF_STRING_BUILTIN(F_string_replace_all);
QF_STRING_BUILTIN(F_string_starts_with);
QF_STRING_BUILTIN(F_string_ends_with);
QF_STRING_BUILTIN(F_string_digits);
QF_STRING_BUILTIN(F_string_letters);
QF_STRING_BUILTIN(F_string_lettersdigits);
QF_STRING_BUILTIN(F_string_lower);
QF_STRING_BUILTIN(F_string_upper);
// Building, formatting, splitting, trimming.
QF_STRING_BUILTIN(F_string_ext);
QF_STRING_BUILTIN(F_string_format);
QF_STRING_BUILTIN(F_string_concat);
QF_STRING_BUILTIN(F_string_concat_ext);
QF_STRING_BUILTIN(F_string_join);
QF_STRING_BUILTIN(F_string_join_ext);
QF_STRING_BUILTIN(F_string_split);
QF_STRING_BUILTIN(F_string_split_ext);
QF_STRING_BUILTIN(F_string_trim);
QF_STRING_BUILTIN(F_string_trim_start);
QF_STRING_BUILTIN(F_string_trim_end);
QF_STRING_BUILTIN(F_string_hash_to_newline);
QF_STRING_BUILTIN(F_string_foreach);
// Weak references (Function_WeakRef.cpp).
QF_STRING_BUILTIN(F_weak_ref_create);
QF_STRING_BUILTIN(F_weak_ref_alive);
QF_STRING_BUILTIN(F_weak_ref_any_alive);
#undef QF_STRING_BUILTIN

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
