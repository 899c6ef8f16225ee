/*
 * Draws part of a tile set's image by forwarding to the texture-page code, with the angle
 * converted.
 */
#include "Files/Room/Room_Background.h"

#include "Files/Sprite/Sprite_TexturePage.h"

bool CBackground::DrawPart(float left, float top, float w, float h, float x, float y, float xscale, float yscale,
                           float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha) const
{
    // An angle of 90 becomes about 1.5708.
    const float radians = angle * 0.017453292f;
    // Index 0 counts as a page, and a page wins over pageEntry.
    if (texturePage >= 0)
        return Texture_DrawGeneral(texturePage, left, top, w, h, x, y, xscale, yscale, radians, c1, c2, c3, c4, alpha);
    if (pageEntry)
        return TexturePageEntry_DrawGeneral(pageEntry, left, top, w, h, x, y, xscale, yscale, radians, c1, c2, c3, c4,
                                            alpha);
    return false;
}
