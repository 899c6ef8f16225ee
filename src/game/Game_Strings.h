// The game's string constants. Each is a string value over its literal's
// text (not copied; the record's length carries the constant bit, so the
// text is never freed), made before main and released at exit. Code uses a
// constant by copying it: the copy shares the record and counts one more.
#pragma once

#include "Files/Code/Code_Value.h"

#include <cstdint>

namespace qfl {

namespace str {
#define STR(file, name, text) extern const RValue file##_##name;
#include "Game_Strings.inc"
#undef STR
}  // namespace str

// The pool's size and its constants in table order (tests, the manifest's counts).
int32_t Strings_Count();
const RValue* Strings_At(int32_t index);

}  // namespace qfl
