// The game's compiled-code link and its native event code: the demo's HUD
// draws its title and score line with the default font.
#include "DemoGame.h"
#include "Files/Code/Code_Link.h"
#include "Files/Draw/Draw_Text.h"
#include "Files/Graphics_API/DirectX11/DirectX11_DrawState.h"

namespace {

void HudDraw(CInstance*, CInstance*)
{
    using namespace DemoGame;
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

// In the order of the data file's code entries.
CompiledFunctionEntry s_functions[] = {
    {DemoGame::kHudDrawName, reinterpret_cast<void (*)()>(HudDraw), nullptr},
};

}  // namespace

bool CompiledLink_Init(CompiledLinkRecord* record)
{
    static_assert(DemoGame::kHudDrawCode == 0, "the HUD's Draw is the first native function");
    record->compiledFunctions = s_functions;
    record->compiledFunctionCount = int32_t(sizeof s_functions / sizeof s_functions[0]);
    return false;
}
