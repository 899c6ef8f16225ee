// Conversions of values to C types, text parsers, kind names, the reference
// type table and value hashes. Misuse is reported through Error_Report with
// short texts naming the target type; the fallback is returned when the
// reporter returns.
#pragma once

#include "Files/Code/Code_Value.h"

#include <cstdint>

// On by default; off when bit 31 of the game's option flags is set. When on,
// the real and int64 parsers refuse text left after the number.
// Owner Code; written there, and by tests through Code_SetStrictNumberParsing.
extern bool StrictNumberParsing;
inline void Code_SetStrictNumberParsing(bool on) { StrictNumberParsing = on; }

bool Value_ToBool(const RValue* value);
int32_t Value_ToInt32(const RValue* value);
int64_t Value_ToInt64(const RValue* value);
double Value_ToReal(const RValue* value);
intptr_t Value_ToPtr(const RValue* value);

const char* Value_KindName(const RValue* value);

uint64_t Value_HashKey(const RValue* value);
uint32_t Value_Hash32(const RValue* value);

// Results of JS_ToNumber and the JS_* protocol.
constexpr int JS_DONE = 0;
constexpr int JS_FAILED = 1;
constexpr int JS_EXCEPTION = 2;
// The result must hold the real 0 (or nothing) on entry.
int JS_ToNumber(RValue* result, const RValue* value, bool preferInt64);
bool JS_IsWhiteSpace(uint32_t codePoint);

// Parsers: the out-parameter is written even when they fail.
bool String_TryParseBool(const char* text, bool* out);
bool String_TryParseReal(const char* text, double* out);
bool String_TryParseInt32(const char* text, int32_t* out);
bool String_TryParseInt64(const char* text, int64_t* out);

// ---- Reference types ----
struct RefTypeEntry {
    const char* name;
    uint32_t tag;
};
constexpr int REF_TYPE_COUNT = 32;
extern const RefTypeEntry RefTypeTable[REF_TYPE_COUNT];
// The tag of the first entry named exactly so, or -1.
int64_t RefType_FromName(const char* name);
// The name of the first entry with the tag, or "unknown".
const char* RefType_Name(uint32_t tag);
