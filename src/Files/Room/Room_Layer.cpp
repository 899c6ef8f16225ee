#include "Files/Room/Room_Layer.h"

void Layer_RegisterBuiltins()
{
    // Its built-ins arrive with their subsystem; none are registered yet.
}
