#include "Files/Function/Function_Categories.h"
#include "Files/Function/Function_DataStructures.h"

void DataStructures_RegisterFunctions()
{
    // Its built-ins arrive with their subsystem; none are registered yet.
}

void DsGrid_SelectAccessors(bool releaseMode)
{
    // The grid accessors are not registered yet; the grid's own checks (the
    // mixed-kind warning of its extremes) follow the mode already.
    g_DsGridChecks = !releaseMode;
}
