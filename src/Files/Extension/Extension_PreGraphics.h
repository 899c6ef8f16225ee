// The pre-graphics hook of options.ini: a library named by a section's
// "PreGraphicsInitFile" (a '|'-separated list; the first that is a file of
// the game folder is used) is loaded before the device starts and its
// "PreGraphicsInitialisation" runs with the section's "PreGraphicsInitArg".
// Main thread only.
#pragma once

void Extension_PreGraphicsInit(const char* files, const char* argument);
// The same with another function name.
void Extension_PreGraphicsInitFunction(const char* files, const char* function, const char* argument);
