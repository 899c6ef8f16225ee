// Sprite frames drawn on a surface: the placeholder frame, a filled circle
// drawn with the primitives and read back. Main thread only.
#pragma once

#include <cstdint>

// A 64 x 64 frame of a filled circle in the current colour for the sprite
// id; -1 when the surface cannot be the target.
int32_t Sprite_CreatePlaceholder(int32_t id);
