// The least of texture groups and the texture load manager that texture
// pages need: a group record (kind, pages, loaded state), the manager's
// switches and its placeholder sprite, and loading done at once on the main
// thread. Group loading by request, external files and the group built-ins
// grow here. Main thread only.
#pragma once

#include <cstdint>

struct TexturePageEntry;

enum TextureGroupKind : int32_t {
    TEXTURE_GROUP_DEFAULT = 0,  // pages are made loaded
    TEXTURE_GROUP_DYNAMIC = 1,  // pages load on first use or by group request
};

struct TextureGroup {
    const char* name;  // not owned
    int32_t kind;
    bool loaded;
    bool failed;
};

struct TextureLoadManager {
    bool automaticLoading = true;  // off: explicit mode, pages load only when forced
    bool asyncLoading = false;
    int32_t defaultSprite = -1;    // the sprite whose first frame stands in while loading
};
extern TextureLoadManager g_TextureLoadManager;

// A group over the pages (their group field is set; a name beginning
// "__ZR__" marks them internal). Its index.
int32_t TextureGroup_Add(const char* name, int32_t kind, const int32_t* pages, int32_t count);
TextureGroup* TextureGroup_Get(int32_t group);
void TextureGroup_FreeAll();
// Loaded when every page of the group has a texture of its own.
void TextureGroup_UpdateLoaded(int32_t group);
void TextureGroup_MarkNotLoaded(int32_t group);
// Loads every page of the group; true when all loaded.
bool TextureGroup_LoadNow(int32_t group);
// One page's load step: its device texture from the image it keeps. False
// (loadError -1) when it has none or the image is refused.
bool TextureLoad_PageNow(int32_t page);

// The embedded image named "...fallbacktexture...", null when none.
const TexturePageEntry* EmbeddedImage_GetFallbackTexture();
void EmbeddedImage_SetFallbackTexture(const TexturePageEntry* entry);
