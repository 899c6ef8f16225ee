#include "Files/Function/Function_Categories.h"

void DataStructures_RegisterFunctions()
{
    // Its built-ins arrive with their subsystem; none are registered yet.
}

void DsGrid_SelectAccessors(bool)
{
    // The grid accessors are not registered yet: there is nothing to switch.
}
