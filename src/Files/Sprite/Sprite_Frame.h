// The vector render cache's frame upkeep (Sprite_VectorRender.cpp); the
// texture load manager's frame step is g_TextureLoadManager.Update.
// Main thread only.
#pragma once

#include "Files/Sprite/Sprite_TextureGroup.h"

#include "Files/Sprite/Sprite_VectorCache.h"
