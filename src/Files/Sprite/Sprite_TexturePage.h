// Texture pages: the runner's handle for one device texture (an image of
// the game file's TXTR chunk, a placeholder page of a texture group, a page
// made at run time), texture page entries (rectangles of a page, read in
// place from the game file) and the quad routines every textured draw ends
// in. Records are allocated one by one and never move: entries and scripts
// hold pages by index, and page indices are reused after a release.
// Main thread only.
#pragma once

#include <cstdint>

struct DeviceTexture;
struct RValue;
class CBitmap32;
class CInstance;

// One page. A page in use has no texture, owns its texture (borrowed 0) or
// borrows a placeholder's (borrowed 1, never freed through this page);
// texelWidth x textureWidth = 1 whenever it has a texture of its own.
struct TexturePage {
    DeviceTexture* texture;  // null while not loaded
    uint16_t width, height;  // the image's size as asked for or as stored
    float texelWidth, texelHeight;  // 1 / the device texture's size
    uint16_t textureWidth, textureHeight;  // may be below width when the device clamps
    int32_t mipLevels;       // from the TXTR entry; 0 for none
    int32_t fileIndex;       // TXTR entry number; -1 made at run time, -2 a group placeholder
    int32_t groupFileIndex;  // number of the page within its group's external files
    int32_t group;           // texture group, -1 for none
    int32_t loadError;       // 0, or -1 after a failed load
    uint8_t inUse;
    uint8_t borrowed;
    uint8_t internal;        // of an "__ZR__" group: loads even in explicit mode
    // Not a field of the record the drawing code reads: the encoded image a
    // game-file page loads (again) from, inside the game data.
    const uint8_t* data;
    uint32_t dataSize;
    uint8_t allowScaling;
};

// The game file's texture page entry, 22 bytes read in place (little-endian
// i16 each). texturePage holds the TXTR entry number in the file and the
// page index after loading.
struct TexturePageEntry {
    int16_t x, y;                    // region on the page
    int16_t sourceWidth, sourceHeight;
    int16_t xOffset, yOffset;        // first column and row within the untrimmed image
    int16_t cropWidth, cropHeight;   // what the region covers in image pixels
    int16_t untrimmedWidth, untrimmedHeight;
    int16_t texturePage;
};
static_assert(sizeof(TexturePageEntry) == 22, "texture page entries are read in place from the game file");

// ---- Creation (each returns the page index; -1 when none could be made) ----
int32_t Texture_AllocPage();
// data null: a page without texture, 1 x 1 with reciprocals 1.
int32_t Texture_CreateFromImageData(const uint8_t* data, uint32_t size, bool allowScaling);
// width/height and the texture size from the image.
int32_t Texture_CreateFromImage(const uint8_t* data, uint32_t size);
// Raw pixels when size is width x height x bytes per pixel of the format
// or flags has 0x80 (bytes copied verbatim), else an encoded image, whose
// bytes the texture takes (a memory-manager block unless inside the game
// file). width/height are as asked; the texture size comes from the device.
int32_t Texture_CreateFromPixels(int32_t width, int32_t height, const void* pixels, uint32_t size, int32_t format,
                                 uint32_t flags);
// -1 for a null bitmap; else its rgba8 pixels.
int32_t Texture_CreateFromBitmap32(CBitmap32* bitmap);
// A render target (renderTarget set) or, for the depth formats 7 and 8, a
// depth buffer; without the flag another format makes a plain texture.
int32_t Texture_CreateRenderTarget(int32_t width, int32_t height, bool renderTarget, int32_t format);
// A white rgba8 page whose alpha is the coverage byte of each pixel; -1
// (no page left behind) when the glyph pixels cannot be copied in.
int32_t Texture_CreateForFont(int32_t width, int32_t height, const uint8_t* coverage);
// Whether the device can make and render to textures of the format.
bool Texture_IsFormatSupported(int32_t format);

// ---- Access ----
// Whether the page is usable now; starts its load when it is not (see the
// texture load manager). Callers: quads (page, 0, 0, 0, 1), prefetching
// (page, 1, 1, 0, 0), glyph pages (page, 0, 1, 1, 1).
bool Texture_EnsureLoaded(int32_t page, bool accept, bool force, bool sync, bool useGroup);
// Null for a bad index or a free record; a page that is not loaded lends
// the default sprite's first frame or the "fallbacktexture" image, else null.
TexturePage* Texture_GetPage(int32_t page, bool accept, bool force, bool sync, bool useGroup);
// Never loads.
TexturePage* Texture_GetPageIfInUse(int32_t page);
// The table as the quads read it (Texture_PageCount records).
// Owner Sprite; written only there.
extern TexturePage* const* g_TexturePages;
extern int32_t g_TexturePageCount;
// The quads' fetch, Texture_GetPage(page, 0, 0, 0, 1): a page with a
// texture of its own outside any group is answered here.
inline TexturePage* Texture_GetPageForDraw(int32_t page)
{
    if (page >= 0 && page < g_TexturePageCount) {
        TexturePage* p = g_TexturePages[page];
        if (p->inUse && p->texture && !p->borrowed && p->group < 0)
            return p;
    }
    return Texture_GetPage(page, false, false, false, true);
}
// Null when missing or borrowed.
DeviceTexture* Texture_GetDeviceTexture(int32_t page);
int32_t Texture_PageCount();
// The share of the device texture the image covers; -1 and unknown
// values give 1.0. texture is a page index or an entry's address.
double Texture_GetWidth(int64_t texture);
double Texture_GetHeight(int64_t texture);
void Texture_Preload(int32_t page);
void Texture_SetPriority(int32_t page, double priority);

// ---- Release ----
// Frees the texture unless borrowed; run-time pages (fileIndex -1) free
// their record, game-file and placeholder pages keep it and load again.
void Texture_Unload(int32_t page);
// Game end: every page unloaded, every record freed. The surfaces' pages go
// with the rest: the callers empty the surface table after it
// (GR_Surface_ClearTable).
void Texture_FreeAll();
// Graphics start-up: every record freed without touching textures.
void Texture_ClearTable();
void Texture_MarkPageGroupState(int32_t page);
// Every page's device objects released (all) or those not kept resident.
void Texture_FlushAll(bool all);

// ---- Texture values from scripts ----
// Entries a script may name by address: those of the game file's TPAG
// chunk and the ones registered at run time. Anything else is refused, so
// a stray number is never read as an entry.
void Texture_RegisterEntry(const TexturePageEntry* entry);
void Texture_UnregisterEntry(const TexturePageEntry* entry);
void Texture_ClearEntries();
bool Texture_IsKnownEntry(const void* entry);
// A script's texture value: a number below the page count is a page, a
// known entry's address its page. False (page -1) for anything else.
bool Texture_FromValue(const RValue& value, int32_t* page);
// The page a script's texture value names: a known entry's page, or a
// number or pointer payload 0..count-1 (texturegroup_get_textures hands out
// pointers holding page indices); -1 for anything else, so a stray value
// never indexes the page table.
int32_t Texture_GetIdFromValue(const RValue& value);
// The known entry a value points at, else null.
const TexturePageEntry* Texture_EntryFromValue(const RValue& value);
// Whether the active camera draws in 3D (a tiled entry then draws once):
// installed by the camera table when it is first made. Until then no camera
// exists, and the answer is no.
void Texture_SetCameraIs3DQuery(bool (*query)());


// ---- Quads (false and nothing drawn for a missing page or entry) ----
// Angles are radians. Colours are 0xBBGGRR; alpha 0..1.
bool Texture_DrawGeneralOnDevice(DeviceTexture* texture, float x1, float y1, float x2, float y2, float x3, float y3,
                                 float x4, float y4, float uL, float vT, float uR, float vB, uint32_t c1, uint32_t c2,
                                 uint32_t c3, uint32_t c4);
bool Texture_Draw(int32_t page, float x, float y);
bool TexturePageEntry_Draw(TexturePageEntry* entry, float x, float y);
bool Texture_DrawExt(int32_t page, float xorigin, float yorigin, float x, float y, float xscale, float yscale,
                     float angle, uint32_t colour, float alpha);
bool TexturePageEntry_DrawExt(TexturePageEntry* entry, float xorigin, float yorigin, float x, float y, float xscale,
                              float yscale, float angle, uint32_t colour, float alpha);
bool Texture_DrawPart(int32_t page, float left, float top, float width, float height, float x, float y, float xscale,
                      float yscale, float angle, uint32_t colour, float alpha);
bool TexturePageEntry_DrawPart(TexturePageEntry* entry, float left, float top, float width, float height, float x,
                               float y, float xscale, float yscale, float angle, uint32_t colour, float alpha);
bool Texture_DrawGeneral(int32_t page, float left, float top, float width, float height, float x, float y,
                         float xscale, float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                         float alpha);
bool TexturePageEntry_DrawGeneral(TexturePageEntry* entry, float left, float top, float width, float height, float x,
                                  float y, float xscale, float yscale, float angle, uint32_t c1, uint32_t c2,
                                  uint32_t c3, uint32_t c4, float alpha);
bool TexturePageEntry_DrawPos(TexturePageEntry* entry, float x1, float y1, float x2, float y2, float x3, float y3,
                              float x4, float y4, uint32_t colour, float alpha);
bool Texture_DrawTiled(int32_t page, float xorigin, float yorigin, float x, float y, float xscale, float yscale,
                       bool htiled, bool vtiled, float areaLeft, float areaTop, float areaWidth, float areaHeight,
                       uint32_t colour, float alpha);
bool TexturePageEntry_DrawTiled(TexturePageEntry* entry, float xorigin, float yorigin, float x, float y, float xscale,
                                float yscale, bool htiled, bool vtiled, uint32_t colour, float alpha);

// An entry's texture coordinates as the uvs built-ins answer them: left,
// top, right, bottom on the page, then the trim offsets and the cropped
// share of the untrimmed image. [0, 0, 1, 1, 0, 0, 1, 1] for a null entry
// or a page that cannot be had.
void TexturePageEntry_GetUVs(const TexturePageEntry* entry, double uv[8]);
// A script's texture handle (Arg_GetPtrOrInt) as an entry: a value above
// the page count that the entry registry knows, else null. Page indices,
// -1, 0 and forged numbers all give null.
const TexturePageEntry* Texture_EntryFromHandle(intptr_t handle);

// The built-ins that take textures (registered with the graphics category).
void F_texture_get_width(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_texture_get_height(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_texture_preload(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_texture_set_priority(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_texture_get_uvs(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_texture_global_scale(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
