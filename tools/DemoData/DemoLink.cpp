// The demo's native code and its own compiled-code link: the HUD's two
// events, Draw, which writes the title and the score line in the default
// font, and Create, which plays the chime once.
#include "DemoGame.h"

#include "Files/Code/Code_Link.h"
#include "Files/Code/Code_StackTrace.h"
#include "Files/Draw/Draw_Text.h"
#include "Files/Graphics_API/DirectX11/DirectX11_DrawState.h"
#include "Files/Sound/Sound_Interface.h"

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

void HudCreate(CInstance*, CInstance*)
{
    StackTraceScope frame(kHudCreateName, 1);
    AudioPlaySoundParams params;
    Audio_InitPlaySoundParams(&params);
    params.sound = kChimeSound;
    Audio_SoundPlay(&params);
}

NameSlot* s_noSlots[] = {nullptr};
CompiledFunctionEntry s_functions[] = {
    {kHudDrawName, reinterpret_cast<void (*)()>(HudDraw), nullptr},
    {kHudCreateName, reinterpret_cast<void (*)()>(HudCreate), nullptr},
};
static_assert(kHudDrawCode == 0 && kHudCreateCode == 1, "the HUD's Draw and Create are the demo's native functions");

}  // namespace

bool LinkInit(CompiledLinkRecord* record)
{
    record->compiledFunctions = s_functions;
    record->compiledFunctionCount = int32_t(sizeof s_functions / sizeof s_functions[0]);
    record->variableSlots = s_noSlots;
    record->functionSlots = s_noSlots;
    record->stackTraceHead = &StackTraceHead;
    return false;
}

}  // namespace DemoGame
