/*
 * Draws a filled circle on a temporary surface, reads the pixels back into a bitmap and builds the
 * sprite's frame from that. The surface is the target only while this runs.
 */
#include "Files/Graphics/Graphics_SpriteFromSurface.h"

#include "Files/Graphics/Draw_Shape.h"
#include "Files/Graphics/Graphics_Surface.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Platform/TBitmap.h"

namespace {

constexpr int32_t kPlaceholderSide = 64;
constexpr int32_t kSurfaceRgba8 = 6;

}  // namespace

int32_t Sprite_CreatePlaceholder(int32_t id)
{
    const int32_t surface = GR_Surface_Create(kPlaceholderSide, kPlaceholderSide, -1, kSurfaceRgba8);
    if (surface < 0)
        return -1;
    if (!GR_Surface_SetTarget(0, surface, -1)) {
        GR_Surface_Free(surface, false);
        return -1;
    }
    Draw_Circle(32.0f, 32.0f, 32.0f, false);
    TBitmap* pixels = GR_Surface_Screenshot_Part(surface, 0, 0, kPlaceholderSide, kPlaceholderSide);
    // A missing sprite or a null bitmap skips only this step; the cleanup below still runs.
    if (CSprite* sprite = Sprite_Get(id); sprite && pixels)
        sprite->CreateFromBitmap(pixels, SPRITE_COLLISION_PRECISE, true, true, false, 0, 0, 0);
    delete pixels;
    // Popped before the free, which would otherwise have to pop a current target itself.
    GR_Surface_ResetTarget();
    GR_Surface_Free(surface, false);
    return id;
}
