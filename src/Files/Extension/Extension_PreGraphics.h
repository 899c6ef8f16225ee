// The pre-graphics hook of options.ini: a library named by a section's
// "PreGraphicsInitFile" is loaded before the device starts and its
// "PreGraphicsInitialisation" runs with the section's "PreGraphicsInitArg".
// A recorded call (Base_CallLog.h) until native extension libraries load.
// Main thread only.
#pragma once

void Extension_PreGraphicsInit(const char* file, const char* argument);
