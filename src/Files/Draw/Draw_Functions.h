// The graphics category's registration list: the data behind
// Graphics_InitFunctions.
#pragma once

#include <cstdint>

struct GraphicsFunctionEntry {
    const char* name;
    int32_t argc;       // declared argument count, -1 any
    int32_t routineOf;  // entry whose routine this name is registered with
};

constexpr int32_t GRAPHICS_FUNCTION_COUNT = 331;

// The list in registration order (GRAPHICS_FUNCTION_COUNT entries).
const GraphicsFunctionEntry* Draw_GraphicsFunctionTable();
// Registers the 331 graphics built-ins, in their fixed order.
void Graphics_InitFunctions();
