// The registration master: its categories in order on the start-up
// console, one registration per table, and each name once.
#include "Files/Base/Base_Console.h"
#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Function.h"
#include "Files/Option/Option_Main.h"
#include "Win32/QuillforgeM_Functions.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::string& Captured()
{
    static std::string text;
    return text;
}

TEST(RegistrationMaster, LogsTheCategoriesInOrder)
{
    tagIConsole* saved = g_pStartupConsole;
    Console_SetStartupConsole(&g_DebugOutputConsole);
    Captured().clear();
    Console_SetSink([](unsigned char, const char* text) { Captured() += text; });
    // The master runs once per table: an empty one, whatever ran before.
    Function_Free();
    InitQFLFunctions();
    Console_SetSink(nullptr);
    Console_SetStartupConsole(saved);
    EXPECT_EQ(Captured(),
              "Game..Math..Graphic..File..Resource..Interaction..3D..Particle..Misc..Time..DS..Sound..Physics.."
              "Gamepad..Buffers..Networking..Shaders..Zorrel..Multiplayer..Fini\n");
    int32_t index = -1;
    EXPECT_TRUE(Function_Find("is_mouse_over_debug_overlay", &index));
}

TEST(FunctionTableDeathTest, ShutdownThenStartUpRegistersAgainWithoutDuplicates)
{
    // A child process: the table of this one is shared with the other tests.
    EXPECT_EXIT(
        {
            static int reports = 0;
            Error_SetHook([](const char*) { ++reports; });
            Function_Free();
            InitQFLFunctions();
            const int32_t count = Code_FunctionBuiltinCount();
            Function_Free();
            const bool empty = Code_FunctionBuiltinCount() == 0 && g_FunctionTable.capacity == 0 &&
                               Code_FunctionFindBuiltin("draw_text") == -1;
            reports = 0;
            InitQFLFunctions();
            // the math, graphics, JSON and time-source tables, the collector's six and the
            // internal list, the ini built-ins, the vertex-format built-ins, the script execution and asset queries, the struct and variable rows, the date built-ins, the shader built-ins, the buffer built-ins, the ds built-ins and qfl_release_mode, the rest of the file module (70 rows less its ini and JSON ones), the interaction family, the vertex-buffer built-ins, the resource family's room, sequence and curve rows, the sound family and display_set_gui_size's placeholder, the gamepad built-ins, the flexpanel built-ins, the layer family, md5_string_utf8, the physics family, the mouse-to-GUI built-ins, the GPU-state, matrix and light family, the particle family, the rest of the platform family (138 rows less the five above), the network built-ins, the 54 app-platform names, the twenty rollback built-ins, the two wallpaper built-ins
            std::exit(empty && reports == 0 && Code_FunctionBuiltinCount() == count && count == 100 + 180 + 331 + 11 + 4 + 6 + 21 + 53 + 28 + 13 + 7 + 31 + 43 + 18 + 45 + 137 + 1 + 55 + 39 + 58 + 35 + 69 + 27 + 36 + 117 + 1 + 30 + 70 + 253 + 1 + 100 + 2 + 127 + 80 + 133 + 17 + 54 + 20 + 2 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(InternalListDeathTest, TheFullRegistrationHasEachNameOnce)
{
    EXPECT_EXIT(
        {
            static int reports = 0;
            Error_SetHook([](const char*) { ++reports; });
            Function_Free();
            InitQFLFunctions();
            int handlers = 0;
            for (int32_t i = 0; i < Code_FunctionBuiltinCount(); ++i)
                handlers += std::strcmp(Code_FunctionGetBuiltin(i)->name, "exception_unhandled_handler") == 0;
            const int32_t at = Code_FunctionFindBuiltin("@@NewQFLObject@@");
            const bool ordered = at >= 0 && Code_FunctionFindBuiltin("@@SetStatic@@") == at + 27 &&
                                 Code_FunctionFindBuiltin("exception_unhandled_handler") == at + 17;
            std::exit(handlers == 1 && reports == 0 && ordered ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
