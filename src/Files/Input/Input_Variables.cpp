#include "Files/Input/Input_Variables.h"

void OS_RegisterVariables() {}

void Wallpaper_RegisterVariables() {}
