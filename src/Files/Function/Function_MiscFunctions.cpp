#include "Files/Function/Function_Categories.h"

void Misc_RegisterFunctions()
{
    // Its built-ins and the flex-panel built-ins arrive with their subsystems;
    // none are registered yet.
}
