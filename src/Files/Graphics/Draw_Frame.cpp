#include "Files/Graphics/Draw_Frame.h"

#include "Files/Base/Base_CallLog.h"

bool g_DrawEventEnabled = true;

void Draw_Frame() { CallLog_Record("Draw_Frame"); }

void EffectsManager::StepEffects(CRoom*) { CallLog_Record("EffectsManager::StepEffects"); }
