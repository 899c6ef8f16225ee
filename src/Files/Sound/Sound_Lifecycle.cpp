#include "Files/Sound/Sound_Lifecycle.h"

#include "Files/Base/Base_CallLog.h"

void Audio_Init() { CallLog_Record("Audio_Init"); }
void Audio_Quit() { CallLog_Record("Audio_Quit"); }
void Audio_EngineIsAvailable() { CallLog_Record("Audio_EngineIsAvailable"); }
