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

// What gpu_get_blendenable, gpu_get_blendmode and
// gpu_get_blendequation_sepalpha would answer through the function indices
// given (in that order), read in place: *normalAdd is true exactly when
// blending is on, the mode is bm_normal and both equations add. False
// (nothing read) when an index does not call this module's routine.
bool GPU_ReadBlendInPlace(const int32_t getters[3], bool* normalAdd);
// What surface_exists, surface_get_width and surface_get_height would
// answer for a surface reference through the function indices given (in
// that order), read in place. False (outputs untouched) for any other value
// or when an index does not call this module's routine.
bool Surface_ReadSize(const RValue& surface, const int32_t builtins[3], bool* exists, int32_t* width,
                      int32_t* height);

// Release mode: the vertex writers switch to their unchecked routines
// (through Function_Replace).
void VertexBuffer_SelectWriters(bool releaseMode);
