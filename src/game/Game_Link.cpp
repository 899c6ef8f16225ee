// The game's compiled-code link, made from the script manifest, and its
// native event code: the demo's HUD plays its chime once when created and
// draws its title and score line with the default font.
#include "DemoGame.h"
#include "Game_Manifest.h"

#include "Files/Code/Code_Link.h"
#include "Files/Draw/Draw_Text.h"
#include "Files/Graphics_API/DirectX11/DirectX11_DrawState.h"
#include "Files/Sound/Sound_Interface.h"

namespace qfl {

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

void HudCreate(CInstance*, CInstance*)
{
    AudioPlaySoundParams params;
    Audio_InitPlaySoundParams(&params);
    params.sound = DemoGame::kChimeSound;
    Audio_SoundPlay(&params);
}

}  // namespace qfl

namespace {

// The link's entry table, in the manifest's (the data file's) code order;
// script entries carry a slot for their function-table index.
constexpr int32_t kMaxEntries = 1024;
CompiledFunctionEntry s_functions[kMaxEntries];
NameSlot s_scriptSlots[kMaxEntries];

}  // namespace

bool CompiledLink_Init(CompiledLinkRecord* record)
{
    static_assert(DemoGame::kHudDrawCode == 0 && DemoGame::kHudCreateCode == 1,
                  "the HUD's Draw and Create are the first native functions");
    int32_t count = 0;
    const qfl::ManifestEntry* entries = qfl::Manifest_Entries(&count);
    if (count > kMaxEntries)
        count = kMaxEntries;
    for (int32_t i = 0; i < count; ++i) {
        const bool script = entries[i].kind != qfl::EntryKind::Event;
        s_scriptSlots[i] = {entries[i].name, -1};
        s_functions[i] = {entries[i].name, entries[i].function, script ? &s_scriptSlots[i] : nullptr};
    }
    record->compiledFunctions = s_functions;
    record->compiledFunctionCount = count;
    record->instanceVariableCount = qfl::Manifest_NameCount();
    record->variableSlots = qfl::Manifest_VariableSlots();
    record->functionSlots = qfl::Manifest_FunctionSlots();
    return false;
}
