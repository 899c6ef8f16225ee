// The drawing side of room changes. Recorded calls (Base_CallLog.h) until
// effects, text and UI layers exist.
#include "Files/Base/Base_CallLog.h"
#include "Files/Graphics/Draw_Frame.h"
#include "Files/Graphics/Graphics_Frame.h"

void EffectsManager::CallLayerEvent(CRoom*, const char* event)
{
    (void)event;
    CallLog_Record("EffectsManager::CallLayerEvent");
}
void EffectsManager::RoomStart(CRoom*) { CallLog_Record("EffectsManager::RoomStart"); }
void EffectsManager::ClearRoomEffects() { CallLog_Record("EffectsManager::ClearRoomEffects"); }
void Draw_FitScreenToRoom(CRoom*) { CallLog_Record("Draw_FitScreenToRoom"); }
void UILayer_CreateAll() { CallLog_Record("UILayer_CreateAll"); }
void UILayer_UpdateLayouts() { CallLog_Record("UILayer_UpdateLayouts"); }
void UILayer_FreeAll() { CallLog_Record("UILayer_FreeAll"); }
