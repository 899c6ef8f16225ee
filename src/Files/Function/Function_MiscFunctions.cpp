#include "Files/Code/Code_Call.h"
#include "Files/Code/Code_Function.h"
#include "Files/Function/Function_Categories.h"

void Misc_RegisterFunctions()
{
    Function_Add("exception_unhandled_handler", F_exception_unhandled_handler, 1, true);
    // The rest of its built-ins and the flex-panel built-ins arrive with
    // their subsystems.
}
