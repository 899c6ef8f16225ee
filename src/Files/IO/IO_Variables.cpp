/*
 * Variable registration is empty here: calling either function changes nothing.
 */
#include "Files/IO/IO_Variables.h"

void OS_RegisterVariables() {}

void Wallpaper_RegisterVariables() {}
