/*
 * Each entry point only records its own name in the call log; file names and buffer numbers are
 * ignored and no state changes.
 */
#include "Files/Buffer/Buffer_GameSave.h"

#include "Files/Base/Base_CallLog.h"

void GameSave_ApplyPendingLoad() { CallLog_Record("GameSave_ApplyPendingLoad"); }
void GameSave_SaveFile(const char*) { CallLog_Record("GameSave_SaveFile"); }
void GameSave_LoadFile(const char*) { CallLog_Record("GameSave_LoadFile"); }
void GameSave_SaveBuffer(int32_t) { CallLog_Record("GameSave_SaveBuffer"); }
void GameSave_QueueLoadBuffer(int32_t) { CallLog_Record("GameSave_QueueLoadBuffer"); }

