#include "Files/Code/VM_Exec.h"

#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_CCode.h"

// This runner is built for the native-compiled game: bytecode reaches the
// interpreter only from a debugger evaluation or a game data file with a
// code chunk, and neither is read yet. Such code fails with a clear report.
bool VM_ExecCode(CInstance*, CInstance*, CCode* code, RValue*, RValue*, int32_t)
{
    Error_Report("VM_ExecCode: no bytecode interpreter for %s", code && code->name ? code->name : "<unnamed code>");
    return false;
}
