// Registration routines of the drawing built-ins that live in this module.
#pragma once

void GPU_InitFunctions();
// The surface built-ins over the graphics category's placeholders (runs
// after that category is registered).
void Surface_InitFunctions();
void VertexBuffer_InitFunctions();

// Release mode: the vertex writers switch to their unchecked routines
// (through Function_Replace).
void VertexBuffer_SelectWriters(bool releaseMode);
