// The ini built-ins: one current ini file at a time.
#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Args.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_ValueText.h"
#include "Files/Function/Function_Categories.h"
#include "Files/IO/IO_IniFile.h"
#include "Platform/MemoryManager.h"

#include <cstdio>
#include <cstdlib>

namespace {

// Not written at game end or change: only the built-ins write it back.
IniFile* s_current = nullptr;

// Null becomes "", which is how ini_close answers when no file is open.
void SetString(RValue& result, const char* text)
{
    result.FreeValue();
    Value_InitString(&result, text ? text : "");
}

void SetReal(RValue& result, double d)
{
    result.FreeValue();
    result = RValue::Real(d);
}

// Writes the current file back when changed and named, then drops it;
// the text of ToText, or null without a current file.
char* CloseCurrent()
{
    if (!s_current)
        return nullptr;
    // The text is taken while the object still exists. It passes to the caller, who must free it
    // with MemoryManager_Free.
    char* text = s_current->ToText(true);
    delete s_current;
    s_current = nullptr;
    return text;
}

void F_IniOpenFromString(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // Closing first writes back a changed, named file before its replacement takes over. The
    // returned text is not needed here and is freed at once.
    MemoryManager_Free(CloseCurrent());
    const char* text = Arg_GetString(args, 0);
    // Made without a name, so closing it writes nothing to disk; the script gets the text from
    // ini_close.
    s_current = new IniFile();
    s_current->FromText(text ? text : "");
}

void F_IniOpen(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const char* name = Arg_GetString(args, 0);
    // Leaves before CloseCurrent, so a missing or empty name keeps the current file open.
    if (!name || !*name)
        return;
    // Must come before Parse: when the same file is opened again, its changes are on disk before
    // it is read.
    MemoryManager_Free(CloseCurrent());
    s_current = new IniFile(name, false, false);
    s_current->Parse();
}

void F_IniClose(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    char* text = CloseCurrent();
    // The result is set before the text it is made from is freed.
    SetString(result, text);
    MemoryManager_Free(text);
}

void F_IniReadString(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // Without a current file the result is left as it came in, not set to the default.
    if (!s_current) {
        Error_Report("Trying to read from undefined INI file");
        return;
    }
    if (const IniEntry* e = s_current->Read(Arg_GetString(args, 0), Arg_GetString(args, 1))) {
        SetString(result, e->value.c_str());
        return;
    }
    // The default can be of another kind than string, so it is turned into text first.
    TextCursor text;
    Value_AppendText(&text, &args[2]);
    SetString(result, text.Text());
    text.Free();
}

void F_IniReadReal(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // Read first because it serves two cases: no current file and no such entry.
    const double fallback = Arg_GetReal(args, 2);
    if (!s_current) {
        Error_Report("Trying to read from undefined INI file");
        SetReal(result, fallback);
        return;
    }
    const IniEntry* e = s_current->Read(Arg_GetString(args, 0), Arg_GetString(args, 1));
    // The fallback stands in for a missing entry, not for a bad number: atof gives 0 for "abc" and
    // 12 for "12px".
    SetReal(result, e ? std::atof(e->value.c_str()) : fallback);
}

void F_IniWriteString(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (!s_current) {
        Error_Report("Trying to write to undefined INI file");
        return;
    }
    // Changes the current file's object; the write-back happens when CloseCurrent runs, through
    // ini_close or the next open.
    s_current->Write(Arg_GetString(args, 0), Arg_GetString(args, 1), Arg_GetString(args, 2));
}

void F_IniWriteReal(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (!s_current) {
        Error_Report("Trying to write to undefined INI file");
        return;
    }
    char text[256];
    // Six decimals are kept: 3 is stored as 3.000000 and 0.1234567 as 0.123457, so a value read
    // back can differ slightly.
    std::snprintf(text, sizeof text, "%f", Arg_GetReal(args, 2));
    s_current->Write(Arg_GetString(args, 0), Arg_GetString(args, 1), text);
}

void F_IniKeyExists(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    if (!s_current) {
        Error_Report("Trying to read from undefined INI file");
        return;
    }
    // The entry itself is tested, not its text, so a key with an empty value still counts.
    SetReal(result, s_current->Read(Arg_GetString(args, 0), Arg_GetString(args, 1)) ? 1 : 0);
}

void F_IniSectionExists(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    if (!s_current) {
        Error_Report("Trying to read from undefined INI file");
        return;
    }
    SetReal(result, s_current->FindSection(Arg_GetString(args, 0)) ? 1 : 0);
}

void F_IniKeyDelete(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (!s_current) {
        Error_Report("Trying to change undefined INI file");
        return;
    }
    s_current->DeleteKey(Arg_GetString(args, 0), Arg_GetString(args, 1));
}

void F_IniSectionDelete(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (!s_current) {
        Error_Report("Trying to change undefined INI file");
        return;
    }
    s_current->DeleteSection(Arg_GetString(args, 0));
}

}  // namespace

// As the built-ins do not check how many arguments they get, each count must cover the highest
// args index read: ini_read_real uses args[2] and has 3.
void Ini_RegisterFunctions()
{
    Function_Add("ini_open_from_string", F_IniOpenFromString, 1, true);
    Function_Add("ini_open", F_IniOpen, 1, true);
    Function_Add("ini_close", F_IniClose, 0, true);
    Function_Add("ini_read_string", F_IniReadString, 3, true);
    Function_Add("ini_read_real", F_IniReadReal, 3, true);
    Function_Add("ini_write_string", F_IniWriteString, 3, true);
    Function_Add("ini_write_real", F_IniWriteReal, 3, true);
    Function_Add("ini_key_exists", F_IniKeyExists, 2, true);
    Function_Add("ini_section_exists", F_IniSectionExists, 1, true);
    Function_Add("ini_key_delete", F_IniKeyDelete, 2, true);
    Function_Add("ini_section_delete", F_IniSectionDelete, 1, true);
}

void Ini_CloseWithoutWriting()
{
    // Passes over ToText, the step by which CloseCurrent writes back, so pending changes are lost.
    // Without a current file, or on a repeated call, it does nothing.
    delete s_current;
    s_current = nullptr;
}
