#include "Files/IO/IO_Digest.h"

#include "Files/Code/Code_Args.h"
#include "Files/Code/Code_Value.h"
#include "Files/Support/Support_Digest.h"

#include <cstring>

void F_md5_string_utf8(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const char* text = Arg_GetString(args, 0);
    if (!text)
        text = "";
    MD5Context context;
    MD5_Init(&context);
    MD5_Update(&context, text, std::strlen(text));
    uint8_t digest[16];
    MD5_Final(digest, &context);
    static const char kHex[] = "0123456789abcdef";
    char hex[33];
    for (int i = 0; i < 16; ++i) {
        hex[2 * i] = kHex[digest[i] >> 4];
        hex[2 * i + 1] = kHex[digest[i] & 15];
    }
    hex[32] = '\0';
    Value_InitString(&result, hex);
}
