/*
 * Records the shutdown call by its name in the call log.
 */
#include "Files/Function/Function_Lifecycle.h"

#include "Files/Base/Base_CallLog.h"

void DS_FreeAll() { CallLog_Record("DS_FreeAll"); }
