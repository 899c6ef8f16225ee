#include "Files/Background/Background_Class.h"

#include "Files/Graphics_API/DirectX11/DirectX11_Bitmap32.h"
#include "Files/Sprite/Sprite_TexturePage.h"

#include <cstring>

namespace {

uint32_t ReadU32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

}  // namespace

void CBackground::FreeOwned()
{
    delete bitmap;
    bitmap = nullptr;
    if (entryOwned) {
        Texture_UnregisterEntry(pageEntry);
        delete pageEntry;
    }
    pageEntry = nullptr;
    entryOwned = false;
}

void CBackground::UnloadTexture()
{
    if (texturePage != -1)
        Texture_Unload(texturePage);
    texturePage = -1;
}

void CBackground::Clear()
{
    FreeOwned();
    UnloadTexture();
    width = height = 0;
    transparent = smooth = preload = false;
    tileWidth = tileHeight = 0;
    separatorX = separatorY = 0;
    borderX = borderY = 0;
    columns = 0;
    sprite = -1;
}

void CBackground::Load(const uint8_t* image, uint32_t record)
{
    Clear();
    const uint8_t* r = image + record;
    const uint32_t entry = ReadU32(r + 16);
    if (entry != 0) {
        // Read in place as 16-bit fields (the reader checked the alignment).
        pageEntry = reinterpret_cast<TexturePageEntry*>(const_cast<uint8_t*>(image + entry));
        width = pageEntry->untrimmedWidth;
        height = pageEntry->untrimmedHeight;
    }
    transparent = ReadU32(r + 4) != 0;
    smooth = ReadU32(r + 8) != 0;
    preload = ReadU32(r + 12) != 0;
    int32_t version;
    std::memcpy(&version, r + 20, 4);
    if (version < 2) {
        framesPerTile = 0;
        tileCount = 0;
        frameLengthMicroseconds = 0;
        animation = nullptr;
        return;
    }
    int32_t* fields[] = {&tileWidth, &tileHeight, &separatorX, &separatorY, &borderX,
                         &borderY,   &columns,    &framesPerTile, &tileCount, &sprite};
    for (size_t i = 0; i < sizeof(fields) / sizeof(fields[0]); ++i)
        std::memcpy(fields[i], r + 24 + 4 * i, 4);
    std::memcpy(&frameLengthMicroseconds, r + 64, 8);
    animation = reinterpret_cast<const uint32_t*>(r + 72);
}

void CBackground::MakeTexture()
{
    UnloadTexture();
    texturePage = Texture_CreateFromBitmap32(bitmap);
    if (preload && texturePage != -1)
        Texture_Preload(texturePage);
}

void CBackground::MakeEntry()
{
    if (pageEntry && !entryOwned)
        return;
    if (entryOwned) {
        Texture_UnregisterEntry(pageEntry);
        delete pageEntry;
    }
    pageEntry = nullptr;
    entryOwned = false;
    if (!bitmap)
        return;
    auto* e = new TexturePageEntry{};
    const int16_t w = int16_t(bitmap->GetWidth()), h = int16_t(bitmap->GetHeight());
    e->sourceWidth = e->cropWidth = e->untrimmedWidth = w;
    e->sourceHeight = e->cropHeight = e->untrimmedHeight = h;
    e->texturePage = int16_t(texturePage);
    pageEntry = e;
    entryOwned = true;
    // Scripts get it back through tileset_get_texture.
    Texture_RegisterEntry(e);
}

int64_t CBackground::GetTexturePageEntry() const
{
    return pageEntry ? int64_t(reinterpret_cast<intptr_t>(pageEntry)) : texturePage;
}

bool CBackground::DrawPart(float left, float top, float w, float h, float x, float y, float xscale, float yscale,
                           float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha) const
{
    const float radians = angle * (3.1415927f / 180.0f);
    if (pageEntry)
        return TexturePageEntry_DrawGeneral(pageEntry, left, top, w, h, x, y, xscale, yscale, radians, c1, c2, c3, c4,
                                            alpha);
    if (texturePage >= 0)
        return Texture_DrawGeneral(texturePage, left, top, w, h, x, y, xscale, yscale, radians, c1, c2, c3, c4, alpha);
    return false;
}
