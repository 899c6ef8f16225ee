#include "Files/Sound/Sound_Tick.h"

#include "Files/Base/Base_CallLog.h"

void Audio_Tick() { CallLog_Record("Audio_Tick"); }

void Audio_SubTick() { CallLog_Record("Audio_SubTick"); }
