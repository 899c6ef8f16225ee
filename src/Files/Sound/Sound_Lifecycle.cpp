#include "Files/Sound/Sound_Lifecycle.h"

#include "Files/Base/Base_CallLog.h"

void Audio_Init() { CallLog_Record("Audio_Init"); }
ZRObjectBase* AudioBus_GetMain() { return nullptr; }
void Audio_Quit() { CallLog_Record("Audio_Quit"); }
void Audio_EngineIsAvailable() { CallLog_Record("Audio_EngineIsAvailable"); }

namespace {
bool s_throwOnError = true;
}

void Audio_SetThrowOnError(bool on) { s_throwOnError = on; }
bool Audio_GetThrowOnError() { return s_throwOnError; }
