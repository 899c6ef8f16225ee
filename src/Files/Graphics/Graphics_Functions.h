// Registration routines of the drawing built-ins that live in this module.
#pragma once

void GPU_InitFunctions();
void VertexBuffer_InitFunctions();

// Release mode: the vertex writers switch to their unchecked routines
// (through Function_Replace).
void VertexBuffer_SelectWriters(bool releaseMode);
