// Readers of built-in arguments. Every refusal names the built-in being
// called (Function_CurrentName), the argument and the kind, and ends in the
// reader's tag; the reader then returns its fallback.
#pragma once

#include "Files/Code/Code_Numeric.h"
#include "Files/Code/Code_Value.h"

#include <cstdint>

struct ValueArray;

// Every kind but a plain real goes to the out-of-line half.
bool Arg_GetBoolSlow(RValue* args, int i);
float Arg_GetFloatSlow(RValue* args, int i);
double Arg_GetRealSlow(RValue* args, int i);
int32_t Arg_GetInt32Slow(RValue* args, int i);
int64_t Arg_GetInt64Slow(RValue* args, int i);

inline bool Arg_GetBool(RValue* args, int i)
{
    return args[i].kind == VALUE_REAL ? args[i].real > 0.5 : Arg_GetBoolSlow(args, i);
}
inline float Arg_GetFloat(RValue* args, int i)
{
    return args[i].kind == VALUE_REAL ? static_cast<float>(args[i].real) : Arg_GetFloatSlow(args, i);
}
inline double Arg_GetReal(RValue* args, int i)
{
    return args[i].kind == VALUE_REAL ? args[i].real : Arg_GetRealSlow(args, i);
}
// Reals: truncated to 64 bits, the low 32 bits kept.
inline int32_t Arg_GetInt32(RValue* args, int i)
{
    return args[i].kind == VALUE_REAL ? Real_TruncLow32(args[i].real) : Arg_GetInt32Slow(args, i);
}
inline int64_t Arg_GetInt64(RValue* args, int i)
{
    return args[i].kind == VALUE_REAL ? Real_TruncToInt64(args[i].real) : Arg_GetInt64Slow(args, i);
}
// Arg_GetReal of a value reached through a pointer (argument lists of
// pointers); i numbers the argument in reports.
double Arg_ValueGetReal(const RValue* value, int i);
uint32_t Arg_GetUInt32(RValue* args, int i);
intptr_t Arg_GetPtrOrInt(RValue* args, int i);
void* Arg_GetPointer(RValue* args, int i);
// A string's own text, or the text of other kinds in a nursery block.
const char* Arg_GetString(RValue* args, int i);
ZRObjectBase* Arg_GetStruct(RValue* args, int i);
ValueArray* Arg_GetArray(RValue* args, int i, bool forWrite);
// The argument itself, or a method value made in a nursery block for a
// function index.
RValue* Arg_GetMethod(RValue* args, int i, CInstance* self, CInstance* other);
void Arg_CheckInstanceSelf(CInstance* self);
int32_t Arg_GetRefIndex(RValue* args, int i, uint32_t expectedTag, bool quiet);
int32_t Arg_GetRef(RValue* args, int i, uint32_t expectedTag, int32_t count, void* const* table, bool skipRangeCheck,
                   bool quiet);
using RefValidator = bool (*)(int32_t index);
int32_t Arg_GetRefChecked(RValue* args, int i, uint32_t expectedTag, RefValidator validator, bool skipCheck,
                          bool quiet);
