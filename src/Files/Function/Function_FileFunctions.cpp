#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_Json.h"
#include "Files/Function/Function_Categories.h"

void File_RegisterFunctions()
{
    // The file and directory built-ins arrive with their subsystem.
    Ini_RegisterFunctions();
    Function_Add("json_stringify", F_JsonStringify, -1, true);
    Function_Add("json_parse", F_JsonParse, 1, true);
    Function_Add("json_encode", F_JsonEncode, -1, true);
    Function_Add("json_decode", F_JsonDecode, 1, true);
}
