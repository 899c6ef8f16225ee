#include "Files/Buffer/Buffer_GameSave.h"

#include "Files/Base/Base_CallLog.h"

namespace {
GameChangeRequest s_lastRequest;
}  // namespace

void GameSave_ApplyPendingLoad() { CallLog_Record("GameSave_ApplyPendingLoad"); }
void GameSave_SaveFile(const char*) { CallLog_Record("GameSave_SaveFile"); }
void GameSave_LoadFile(const char*) { CallLog_Record("GameSave_LoadFile"); }
void GameSave_SaveBuffer(int32_t) { CallLog_Record("GameSave_SaveBuffer"); }
void GameSave_QueueLoadBuffer(int32_t) { CallLog_Record("GameSave_QueueLoadBuffer"); }

void GameChange_Launch(const char* executable, const char* parameters, const char* workingDirectory)
{
    CallLog_Record("GameChange_Launch");
    s_lastRequest.executable = executable ? executable : "";
    s_lastRequest.parameters = parameters ? parameters : "";
    s_lastRequest.workingDirectory = workingDirectory ? workingDirectory : "";
    s_lastRequest.made = true;
}

const GameChangeRequest& GameChange_LastRequest() { return s_lastRequest; }
void GameChange_ClearRequest() { s_lastRequest = GameChangeRequest{}; }
