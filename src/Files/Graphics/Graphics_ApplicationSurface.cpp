#include "Files/Graphics/Graphics_ApplicationSurface.h"

ApplicationSurfaceRecord g_ApplicationSurface;

void ApplicationSurface_Reset() { g_ApplicationSurface = ApplicationSurfaceRecord{}; }
