/*
 * Only logs the call by name; all three arguments are ignored.
 */
#include "Files/Path/Path_MPGrid.h"

#include "Files/Base/Base_CallLog.h"

void MPGrid_FromDSGrid(int32_t, int32_t, RValue*) { CallLog_Record("MPGrid_FromDSGrid"); }
