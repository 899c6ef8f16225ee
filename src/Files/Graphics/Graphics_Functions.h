// Registration routines of the drawing built-ins that live in this module.
#pragma once

#include <cstdint>

#include "Files/Code/Code_Value.h"

// The GPU-state, matrix and light built-ins (127 rows), then the surface
// built-ins over their placeholders.
void GPU_InitFunctions();
// That registration list, for checks: row i, false outside it.
int32_t GPU_FunctionCount();
bool GPU_FunctionInfo(int32_t row, const char** name, int32_t* argc, BuiltinRoutine* routine);
// The surface built-ins over the graphics category's placeholders (runs
// after that category is registered).
void Surface_InitFunctions();
void VertexBuffer_InitFunctions();
// The vertex-buffer registration list, for checks: name and argument count
// of row i, false outside it.
int32_t VertexBuffer_FunctionCount();
bool VertexBuffer_FunctionInfo(int32_t row, const char** name, int32_t* argc);

// Release mode: the vertex writers switch to their unchecked routines
// (through Function_Replace).
void VertexBuffer_SelectWriters(bool releaseMode);
