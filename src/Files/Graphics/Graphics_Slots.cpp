/*
 * Defines two counters that start at zero, read through inline getters.
 */
#include "Files/Graphics/Graphics_Slots.h"

int32_t g_SurfaceNextId = 0;
int32_t g_VertexFormatCount = 0;
