#include "Files/Function/Function_Categories.h"

void Game_RegisterFunctions()
{
    // Its built-ins arrive with their subsystem; none are registered yet.
}
