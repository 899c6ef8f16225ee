#include "Files/Extension/Extension_PreGraphics.h"

#include "Files/Base/Base_CallLog.h"

void Extension_PreGraphicsInit(const char*, const char*) { CallLog_Record("Extension_PreGraphicsInit"); }
