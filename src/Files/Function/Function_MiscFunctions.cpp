#include "Files/Code/Code_Call.h"
#include "Files/Code/Code_Function.h"
#include "Files/Function/Function_Categories.h"
#include "Files/Function/Function_Time.h"

void Misc_RegisterFunctions()
{
    // "exception_unhandled_handler" is registered with the internal list.
    // The rest of its built-ins and the flex-panel built-ins arrive with
    // their subsystems.
    Date_RegisterFunctions();
}
