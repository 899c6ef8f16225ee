// The drawing side of room changes. Recorded calls (Base_CallLog.h) until
// UI layers and sequence elements draw.
#include "Files/Base/Base_CallLog.h"
#include "Files/Draw/Draw_Frame.h"
#include "Files/Draw/Draw_Layers.h"
#include "Files/Graphics/Graphics_Frame.h"

void UILayer_CreateAll() { CallLog_Record("UILayer_CreateAll"); }
void UILayer_UpdateLayouts() { CallLog_Record("UILayer_UpdateLayouts"); }
void UILayer_FreeAll() { CallLog_Record("UILayer_FreeAll"); }
void UILayer_LayoutAllForTarget(float, float, float, float, int32_t) {}
qf::uilayer::UILayer* UILayer_FindByRoomLayer(const CLayer*) { return nullptr; }
qf::uilayer::UILayer* UILayer_FindByName(const char*) { return nullptr; }
float UILayer_GetX(const qf::uilayer::UILayer*) { return 0.0f; }
float UILayer_GetY(const qf::uilayer::UILayer*) { return 0.0f; }
void UILayer_SetX(qf::uilayer::UILayer*, float) {}
void UILayer_SetY(qf::uilayer::UILayer*, float) {}
void UILayer_Relayout(qf::uilayer::UILayer*, float, float, float, float, int32_t) {}
int32_t UILayer_GetFlexNodeIndex(const qf::uilayer::UILayer*) { return -1; }
void Draw_SequenceElement(CLayer*, CLayerSequenceElement*) { CallLog_Record("Draw_SequenceElement"); }
