// The digest built-ins over the MD5 and SHA-1 routines (Support_Digest):
// a string's UTF-8 bytes, its 16-bit units, or a file's bytes, as lower-case
// hexadecimal digits. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

struct RValue;
class CInstance;

// md5_string_utf8(text): the text's UTF-8 bytes up to the first zero byte,
// as 32 lower-case hexadecimal digits.
void F_md5_string_utf8(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_md5_string_unicode(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_md5_file(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_sha1_string_utf8(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_sha1_string_unicode(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_sha1_file(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);

// The 16-bit form the unicode variants hash: each code point of the UTF-8
// text up to its end (or a zero code point) as one unit, or, above U+FFFF,
// as its low 16 bits then its bits above 16, each little-endian. Writes
// into out (2 bytes a unit; 2 * strlen(text) always suffices) and returns
// the bytes written.
size_t Digest_Utf16Bytes(const char* text, uint8_t* out);
