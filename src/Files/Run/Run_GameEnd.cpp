#include "Files/Run/Run_GameEnd.h"

#include "Files/Base/Base_CallLog.h"

void Run_GameEnd() { CallLog_Record("Run_GameEnd"); }
