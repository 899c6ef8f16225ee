// The string digest built-ins over the MD5 routines (Support_Digest).
#pragma once

struct RValue;
class CInstance;

// md5_string_utf8(text): the text's UTF-8 bytes up to the first zero byte,
// as 32 lower-case hexadecimal digits.
void F_md5_string_utf8(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
