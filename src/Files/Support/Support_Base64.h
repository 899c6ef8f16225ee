// Base64 (standard alphabet, "=" fill, no line breaks), as the buffer and
// sprite built-ins and the secure containers use it.
#pragma once

#include <cstdint>

// Encodes count bytes and a NUL; the buffer must hold 4 * ceil(count / 3) + 1
// bytes, otherwise an error is reported and nothing but an empty text is
// written. Answers the text's length, -1 when it did not fit.
int32_t Base64_EncodeToBuffer(const uint8_t* bytes, int32_t count, char* out, int32_t size);
// The byte count the text decodes to (see the routine for its rounding).
int32_t Base64_DecodedLength(const char* text);
// Decodes up to the first "=" or character outside the alphabet, writing at
// most size bytes, then a NUL with terminate when there is room for it.
// Answers the bytes written (without the NUL).
int32_t Base64_DecodeToBuffer(const char* text, int32_t size, uint8_t* out, bool terminate);
