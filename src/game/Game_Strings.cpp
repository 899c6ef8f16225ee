// The constant pool's definitions: one initialiser per constant, and the
// destructor as its exit routine (the record drops one reference; the text,
// the executable's own, stays).
#include "Game_Strings.h"

namespace qfl {

namespace {

RValue Constant(const char* text)
{
    RValue v;
    Value_InitConstString(&v, text);
    return v;
}

}  // namespace

namespace str {
#define STR(file, name, text) const RValue file##_##name = Constant(text);
#include "Game_Strings.inc"
#undef STR
}  // namespace str

namespace {

const RValue* const kTable[] = {
#define STR(file, name, text) &str::file##_##name,
#include "Game_Strings.inc"
#undef STR
};

}  // namespace

int32_t Strings_Count() { return int32_t(sizeof kTable / sizeof kTable[0]); }
const RValue* Strings_At(int32_t index) { return index >= 0 && index < Strings_Count() ? kTable[index] : nullptr; }

}  // namespace qfl
