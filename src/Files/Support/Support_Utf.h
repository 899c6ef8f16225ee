// UTF-8 <-> UTF-16 (char16_t) conversion. Lengths are explicit, so embedded
// zeros pass through. Ill-formed input never fails: each maximal ill-formed
// UTF-8 subpart, and each unpaired UTF-16 surrogate, becomes U+FFFD.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint32_t UTF_REPLACEMENT = 0xFFFD;

// Decodes one code point from [*cursor, end), which must not be empty, and
// moves *cursor past it (at least one byte).
uint32_t Utf8_DecodeNext(const char** cursor, const char* end);
// Writes 1..4 bytes; surrogates and values past U+10FFFF encode U+FFFD.
int Utf8_Encode(uint32_t codePoint, char* out);

// Units (bytes) the conversion of the input gives, without a terminator.
size_t Utf8_CountUtf16(const char* utf8, size_t length);
size_t Utf16_CountUtf8(const char16_t* utf16, size_t length);

// dst must hold Utf8_CountUtf16 units (length units always suffice); no
// terminator is written. Returns the units written.
size_t Utf8_ToUtf16(const char* utf8, size_t length, char16_t* dst);
// dst must hold Utf16_CountUtf8 bytes (3 * length always suffices); no
// terminator is written. Returns the bytes written.
size_t Utf16_ToUtf8(const char16_t* utf16, size_t length, char* dst);

// New zero-terminated memory-manager blocks (free with MEM_FREE); the text
// runs to its terminator and null counts as empty. outLength, when given,
// receives the units written without the terminator.
char16_t* Utf8_ToUtf16Alloc(const char* text, size_t* outLength = nullptr);
char* Utf16_ToUtf8Alloc(const char16_t* text, size_t* outLength = nullptr);

// Units before the terminator; 0 for null.
size_t Utf16_Length(const char16_t* text);
