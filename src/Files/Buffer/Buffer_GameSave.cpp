#include "Files/Buffer/Buffer_GameSave.h"

#include "Files/Base/Base_CallLog.h"

void GameSave_ApplyPendingLoad() { CallLog_Record("GameSave_ApplyPendingLoad"); }
