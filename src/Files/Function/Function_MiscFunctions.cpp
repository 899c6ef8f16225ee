#include "Files/Code/Code_Call.h"
#include "Files/Code/Code_Function.h"
#include "Files/Function/Function_Categories.h"
#include "Files/Function/Function_Time.h"

void MiscVariables_RegisterFunctions();  // Function_Misc.cpp

void Misc_RegisterFunctions()
{
    // "exception_unhandled_handler" is registered with the internal list.
    // The event, extension, debug, gif and alarm built-ins that come before
    // the struct and variable rows, the collector and clipboard rows between
    // them and the date rows, the rest after them and the flex-panel
    // built-ins arrive with their subsystems.
    MiscVariables_RegisterFunctions();
    Date_RegisterFunctions();
}
