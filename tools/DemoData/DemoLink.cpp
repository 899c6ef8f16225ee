// The demo's native code and its own compiled-code link: one event, the
// HUD's Draw, which writes the title and the score line in the default font.
#include "DemoGame.h"

#include "Files/Code/Code_Link.h"
#include "Files/Code/Code_StackTrace.h"
#include "Files/Draw/Draw_Text.h"
#include "Files/Graphics_API/DirectX11/DirectX11_DrawState.h"

namespace DemoGame {

namespace {

void HudDraw(CInstance*, CInstance*)
{
    StackTraceScope frame(kHudDrawName, 1);
    // The draw state belongs to the whole frame: put back what was set.
    const uint32_t colour = Draw_GetColour();
    const float alpha = Draw_GetAlpha();
    const int32_t halign = Text_GetHAlign(), valign = Text_GetVAlign();
    Text_SetFont(-1);
    Text_SetHAlign(0);
    Text_SetVAlign(0);
    Draw_SetColour(kTextColour);
    Draw_SetAlpha(1.0f);
    Text_Draw(float(kTitleX), float(kTitleY), kTitle, -1, -1);
    Text_Draw(float(kScoreX), float(kScoreY), kScore, -1, -1);
    Draw_SetColour(colour);
    Draw_SetAlpha(alpha);
    Text_SetHAlign(halign);
    Text_SetVAlign(valign);
}

NameSlot* s_noSlots[] = {nullptr};
CompiledFunctionEntry s_functions[] = {
    {kHudDrawName, reinterpret_cast<void (*)()>(HudDraw), nullptr},
};
static_assert(kHudDrawCode == 0, "the HUD's Draw is the demo's only native function");

}  // namespace

bool LinkInit(CompiledLinkRecord* record)
{
    record->compiledFunctions = s_functions;
    record->compiledFunctionCount = 1;
    record->variableSlots = s_noSlots;
    record->functionSlots = s_noSlots;
    record->stackTraceHead = &StackTraceHead;
    return false;
}

}  // namespace DemoGame
