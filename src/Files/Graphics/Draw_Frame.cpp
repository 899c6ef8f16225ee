#include "Files/Graphics/Draw_Frame.h"

#include "Files/Base/Base_CallLog.h"
#include "Files/Graphics/Graphics_Frame.h"
#include "Files/Graphics/Graphics_Window.h"
#include "Files/Support/Support_Common.h"
#include "Files/Graphics_API/DirectX11/DirectX11_StateBlock.h"

bool g_DrawEventEnabled = true;
int32_t g_ViewCurrent = 0;
int32_t g_FontTexturePageSize = 1024;
bool g_SpriteCull = true;

// Until the room draw exists, a frame is the window colour over the whole
// target (the frame texture): red is the colour's low byte, alpha opaque.
void Draw_Frame()
{
    CallLog_Record("Draw_Frame");
    GR_D3D_Clear(0xff000000u | GR_Window_GetColour(), 1.0f, 0, 7);
}

void EffectsManager::StepEffects(CRoom*) { CallLog_Record("EffectsManager::StepEffects"); }

GRCullRect g_ViewCullRect = {0.0f, 0.0f, 0.0f, 0.0f};
