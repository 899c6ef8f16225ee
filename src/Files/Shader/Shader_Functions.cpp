#include "Files/Shader/Shader_Functions.h"

void Shader_InitFunctions()
{
    // Its built-ins arrive with their subsystem; none are registered yet.
}
