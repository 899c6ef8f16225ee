/*
 * Only logs the call by name and releases nothing itself.
 */
#include "Files/Path/Path_Lifecycle.h"

#include "Files/Base/Base_CallLog.h"

void MPGrid_FreeAll() { CallLog_Record("MPGrid_FreeAll"); }
