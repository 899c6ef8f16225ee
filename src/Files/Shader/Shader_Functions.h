// Registration routines of the shader and vertex-format built-ins.
#pragma once

void Shader_InitFunctions();
void VertexFormat_InitFunctions();
// The format under construction dropped (tests, game end).
void VertexFormat_ResetBuilder();
