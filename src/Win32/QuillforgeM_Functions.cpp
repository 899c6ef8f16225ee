/*
 * Registers the families of built-in functions in one fixed sequence and, along the way, hands
 * other modules the callbacks they take from here: the refresh rate query, the highscore text
 * routine and the gamepad event hook. A flag kept with the function table guards the whole pass,
 * so a repeated call returns before it logs or registers anything. Each category's name goes to
 * the console ahead of its routines, so the last name logged shows how far start-up got.
 */
#include "Win32/QuillforgeM_Functions.h"

#include "Win32/QuillforgeM.h"

#include "Files/Base/Base_Console.h"
#include "Files/Buffer/Buffer_Functions.h"
#include "Files/Code/Code_Function.h"
#include "Files/Draw/Draw_Builtins.h"
#include "Files/Draw/Draw_Functions.h"
#include "Files/Function/Function_Categories.h"
#include "Files/Function/Function_Layer.h"
#include "Files/Function/Function_Platform.h"
#include "Files/Input/Input_Gamepad.h"
#include "Files/Graphics/Graphics_Functions.h"
#include "Files/Input/Input_Functions.h"
#include "Files/Networking/Networking_Functions.h"
#include "multiplayer/Rollback_Register.h"
#include "Files/Option/Option_Main.h"
#include "Files/Particle/Particle_Functions.h"
#include "Files/Physics/Physics_Functions.h"
#include "Files/Room/Room_Layer.h"
#include "Files/Shader/Shader_Functions.h"
#include "Files/Function/Function_Sound.h"
#include "Files/Draw/Draw_Text.h"
#include "Files/Input/Input_Dialog.h"

namespace {

// A highscore row's text in the current font and colour, the alignment put
// back afterwards.
void DrawHighscoreText(float x, float y, const char* text, bool alignRight)
{
    // Read before the change: the alignment is a shared setting, and later text draws would
    // otherwise inherit the highscore table's.
    const int32_t saved = Text_GetHAlign();
    Text_SetHAlign(alignRight ? 2 : 0);
    Text_Draw(x, y, text, -1, -1);
    Text_SetHAlign(saved);
}

}  // namespace

void InitQFLFunctions()
{
    // Once per table: the table's size says nothing, since start-up
    // registers the camera built-ins before the first game file is read.
    if (Code_FunctionBuiltinsRegistered())
        return;
    // Marked before the first registration, not after the last, so a call that arrives during the
    // pass already returns early.
    Code_FunctionMarkBuiltinsRegistered();
    // The dummy console stands in when there is no start-up console, so log is never null below.
    tagIConsole* log = g_pStartupConsole ? g_pStartupConsole : &g_DummyConsole;
    log->Output("%s", "Game..");
    // From here on order matters: a family moved or inserted shifts the index of every function
    // registered after it.
    Game_RegisterFunctions();
    log->Output("%s", "Math..");
    Math_RegisterFunctions();
    log->Output("%s", "Graphic..");
    Graphics_InitFunctions();
    Display_SetRefreshRateQuery(Win_GetRefreshRate);
    log->Output("%s", "File..");
    File_RegisterFunctions();
    log->Output("%s", "Resource..");
    Resource_RegisterFunctions();
    log->Output("%s", "Interaction..");
    Highscore_SetTextRoutine(DrawHighscoreText);
    Interaction_RegisterFunctions();
    log->Output("%s", "3D..");
    GPU_InitFunctions();
    log->Output("%s", "Particle..");
    Particle_RegisterFunctions();
    log->Output("%s", "Misc..");
    Misc_RegisterFunctions();
    log->Output("%s", "Time..");
    TimeSource_RegisterFunctions();
    log->Output("%s", "DS..");
    DataStructures_RegisterFunctions();
    log->Output("%s", "Sound..");
    Sound_RegisterFunctions();
    log->Output("%s", "Physics..");
    Physics_RegisterFunctions();
    log->Output("%s", "Gamepad..");
    Gamepad_SetEventHook(Async_PostGamepadEvent);
    Gamepad_RegisterFunctions();
    log->Output("%s", "Buffers..");
    Buffer_RegisterFunctions();
    VertexBuffer_InitFunctions();
    log->Output("%s", "Networking..");
    Network_RegisterFunctions();
    log->Output("%s", "Shaders..");
    Shader_InitFunctions();
    VertexFormat_InitFunctions();
    log->Output("%s", "Zorrel..");
    PlatformMisc_RegisterFunctions();
    Win8_RegisterFunctions();
    Layer_RegisterBuiltins();
    log->Output("%s", "Multiplayer..");
    Rollback_RegisterFunctions();
    Wallpaper_RegisterFunctions();
    log->Output("%s", "Fini\n");
}
