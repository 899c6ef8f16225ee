// The font table: one slot per font index, filled by the game file's FONT
// chunk and grown by fonts added at run time (font files through FreeType,
// sprite frames). Slots are never reused or compacted: a deleted font
// leaves an empty slot. The file-font array owns the chunk's font objects
// for the whole run, so a slot whose live font is its file font can be
// deleted and restored any number of times. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

class CFontQF;

// ---- Lifecycle ----
// FreeType initialised (its "bsdf" spread read as the default SDF spread),
// every font deleted and the table emptied. Start-up, before the chunk.
void Font_Init();
// Each font's own texture page freed first, then as Font_Init (game end).
void Font_Reset();
// Fills the table from the FONT chunk body; the record layout follows the
// bytecode version (17 and above the newer one). Every offset, count and
// glyph is checked against the image; a bad one fails the load with
// "Error on load\nchunk FONT at offset N: ...".
bool Font_Load(const uint8_t* body, uint32_t length, const uint8_t* image, uint64_t imageSize,
               uint32_t bytecodeVersion);

// ---- Run-time fonts (index, or -1 leaving no slot behind) ----
int32_t Font_AddFile(const char* name, float size, bool bold, bool italic, int32_t first, int32_t last);
int32_t Font_AddSprite(int32_t sprite, int32_t first, int32_t proportional, int32_t separation);
int32_t Font_AddSpriteExt(int32_t sprite, const char* characters, int32_t proportional, int32_t separation);
// The slot's font rebuilt from sprite frames; its name stays. False for a
// bad index or a font that did not load (the slot unchanged).
bool Font_ReplaceSprite(int32_t index, int32_t sprite, int32_t first, int32_t proportional, int32_t separation);
bool Font_ReplaceSpriteExt(int32_t index, int32_t sprite, const char* characters, int32_t proportional,
                           int32_t separation);
// An empty slot left behind; true when something was deleted.
bool Font_Delete(int32_t index);
// The slot's file font back (texture group deletion); nothing above the
// file-font count.
void Font_RestoreFileFont(int32_t index);

// ---- Queries ----
CFontQF* Font_Get(int32_t index);
bool Font_Exists(int32_t index);
// Lowest index holding a font of that exact name; -1 when none.
int32_t Font_FindByName(const char* name);
// "<undefined>" out of range or empty.
const char* Font_GetName(int32_t index);
int32_t Font_Count();
int32_t Font_GetFileFontCount();
// The non-empty entries of the table.
int32_t Font_CountLive();
void Font_CollectIds(std::vector<int32_t>* ids);
// Hands the spread to FreeType's "bsdf" renderer (one global setting);
// false on failure, the setting then as it was.
bool Font_SetFreeTypeSpread(int32_t spread);
int32_t Font_GetDefaultSDFSpread();
void Font_SetDefaultSDFSpread(int32_t spread);

// ---- System font files ----
// The folder typeface names are looked up in (fonts-dejavu-core's by
// default); null restores the default. Names with a path separator or ".."
// are refused, and the file's canonical path must lie inside the folder.
void Font_SetSystemFontFolder(const char* folder);
const char* Font_GetSystemFontFolder();
bool Font_SystemFontExists(const char* name);
// The whole file in a new memory-manager block, or null.
uint8_t* Font_LoadSystemFontFile(const char* name, uint32_t* size);

// font_add_enable_aa: FreeType fonts added while it is on are antialiased.
// Owner Font; other modules write it only through Font_SetAddEnableAA.
extern bool g_FontAddEnableAA;
inline void Font_SetAddEnableAA(bool on) { g_FontAddEnableAA = on; }
// The side of the texture pages that fonts added at run time fill, in
// pixels (`font_texture_page_size`).
// Owner Font; other modules write it only through Font_SetTexturePageSize.
extern int32_t g_FontTexturePageSize;
inline void Font_SetTexturePageSize(int32_t size) { g_FontTexturePageSize = size; }
// Antialiasing on and 1024-pixel pages, as at start; the font table stays.
void Font_ResetState();

