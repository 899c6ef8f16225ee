// The texture group table with its free-id stack, group state and deletion,
// and the embedded images. The load manager is in Sprite_TextureLoad.cpp.
#include "Files/Sprite/Sprite_TextureGroup.h"

#include "Files/Base/Base_Console.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Device.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Files/Sprite/Sprite_TexturePage.h"
#include "Platform/Platform_Mutex.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

namespace {

// Keeps the table of texture groups, hands out their ids, derives a group's state and works out
// which file or buffer a page loads from. s_groups, s_freeIds and s_used change together: Add pops
// an id, growing both vectors when the table is full, Delete pushes one back, and SetTable fills
// the whole table at once. The loaded, fetched and failed flags are computed from the pages by
// UpdateLoadedState, so they are only as fresh as its last call. Fonts, tile sets and buffers are
// reached through installed hooks.
constexpr int32_t kTableGrowth = 5;

std::vector<TextureGroup> s_groups;
// Ids to hand out: positions below s_used are taken, the next new group
// takes s_freeIds[s_used].
std::vector<int32_t> s_freeIds;
// Slots below this position are leftovers, not a list of live ids. With ids 0 to 3 taken, deleting
// 1 lowers s_used to 3 and writes 1 into slot 3; slots 0 to 2 still read 0, 1, 2 while 0, 2 and 3
// are live.
int32_t s_used = 0;

std::vector<EmbeddedImage> s_embedded;
const TexturePageEntry* s_fallback = nullptr;

bool OwnsTexture(const TexturePage* p) { return p->texture && !p->borrowed; }

void ClearRecord(TextureGroup& g)
{
    // Buffer pointers in the old record are dropped without a release, so counted references have
    // to be given up first, as TextureGroup_Delete does.
    g = TextureGroup{};
    g.kind = TEXTURE_GROUP_DEFAULT;
}

TextureGroupFontHooks s_fontHooks = {nullptr, nullptr, nullptr};
TextureGroupTilesetHooks s_tilesetHooks = {nullptr, nullptr, nullptr};
TextureGroupBufferHooks s_bufferHooks = {nullptr, nullptr};

}  // namespace

TextureGroup* TextureGroup_Get(int32_t index)
{
    if (index < 0 || static_cast<size_t>(index) >= s_groups.size())
        return nullptr;
    TextureGroup& g = s_groups[static_cast<size_t>(index)];
    return g.inUse ? &g : nullptr;
}

int32_t TextureGroup_Count() { return static_cast<int32_t>(s_groups.size()); }

TextureGroup* TextureGroup_FindByName(const char* name, int32_t* index)
{
    if (!name)
        return nullptr;
    for (size_t i = 0; i < s_groups.size(); ++i)
        if (s_groups[i].inUse && strcasecmp(s_groups[i].name.c_str(), name) == 0) {
            if (index)
                *index = static_cast<int32_t>(i);
            return &s_groups[i];
        }
    return nullptr;
}

TextureGroup* TextureGroup_FindByTexture(int32_t page)
{
    for (TextureGroup& g : s_groups)
        if (g.inUse)
            for (int32_t p : g.pages)
                if (p == page)
                    return &g;
    return nullptr;
}

void TextureGroup_UpdateLoadedState(int32_t index)
{
    TextureGroup* g = TextureGroup_Get(index);
    if (!g)
        return;
    // Both flags start true and pages can only clear them, so a group with no pages counts as
    // loaded and fetched.
    g->loaded = g->fetched = true;
    g->failed = false;
    for (int32_t page : g->pages) {
        const TexturePage* p = Texture_GetPageIfInUse(page);
        if (!p || !OwnsTexture(p)) {
            g->loaded = g->fetched = false;
            if (p && p->loadError)
                g->failed = true;
            // The scan ends at the first page without a texture of its own, so failed speaks for
            // that page and those before it.
            break;
        }
        if (p->loadError)
            g->failed = true;
        if (!p->texture->d3d)
            g->fetched = false;
    }
}

TextureGroup* TextureGroup_Add(int32_t* id)
{
    // Growth happens only when no id is free, so the appended ids are the whole free part of the
    // stack. After SetTable with 3 groups, Add grows the table to 8, writes 3 to 7 into slots 3 to
    // 7, returns id 3 and leaves s_used at 4.
    if (s_used == static_cast<int32_t>(s_groups.size())) {
        const size_t old = s_groups.size();
        s_groups.resize(old + kTableGrowth);
        for (size_t i = old; i < s_groups.size(); ++i)
            ClearRecord(s_groups[i]);
        s_freeIds.resize(s_groups.size());
        for (size_t i = old; i < s_freeIds.size(); ++i)
            s_freeIds[i] = static_cast<int32_t>(i);
    }
    const int32_t index = s_freeIds[static_cast<size_t>(s_used++)];
    TextureGroup& g = s_groups[static_cast<size_t>(index)];
    if (g.inUse) {
        // The stack never hands out a live id unless the table was damaged:
        // the live group keeps its record and the new one gets a fresh id.
        g_DebugOutputConsole.Output("Trying to reuse texture group ID %d which is still in use!\n", index);
        // s_used has already moved past the bad slot, so the retry takes the next one and reaches
        // a cleared record at the latest when the table grows.
        return TextureGroup_Add(id);
    }
    ClearRecord(g);
    g.inUse = true;
    if (id)
        *id = index;
    return &g;
}

bool TextureGroup_Delete(int32_t index)
{
    TextureGroup* g = TextureGroup_Get(index);
    if (!g || g->kind != TEXTURE_GROUP_ADDED)
        return false;
    // Requests are marked before the pages go, so a pending load does not bring a texture back for
    // a page being torn down.
    g_TextureLoadManager.CancelRequests(index, true);
    VertexBuilder_Flush();
    for (size_t i = 0; i < g->pages.size(); ++i) {
        if (Texture_GetPageIfInUse(g->pages[i]))
            Texture_Unload(g->pages[i]);
        // Placeholders keep their record through an unload; the group's go with it.
        if (TexturePage* p = Texture_GetPageIfInUse(g->pages[i])) {
            p->inUse = 0;
            p->group = -1;
        }
        if (i < g->buffers.size() && g->buffers[i] && s_bufferHooks.release)
            s_bufferHooks.release(g->buffers[i]);
    }
    g->buffers.clear();
    g->files.clear();
    TextureGroup_UpdateLoadedState(index);
    MutexGuard lock(g_TextureLoadManager.mutex);
    // The id goes on top of the stack, but the record stays in use until the end because its asset
    // lists are still read below.
    s_freeIds[static_cast<size_t>(--s_used)] = index;
    // The group's assets: the game file's own come back, the rest go.
    for (int32_t sprite : g->sprites) {
        if (sprite < Sprite_GetFileCount())
            Sprite_Restore(sprite);
        else
            Sprite_Delete(sprite);
    }
    // fileFontCount stands for the whole set: once it is installed the other two are called
    // unchecked, so they must be set together. With 10 file fonts, id 4 is restored and id 12
    // deleted.
    if (s_fontHooks.fileFontCount)
        for (int32_t font : g->fonts) {
            if (font < s_fontHooks.fileFontCount())
                s_fontHooks.restoreFileFont(font);
            else
                s_fontHooks.deleteFont(font);
        }
    if (s_tilesetHooks.loadedCount)
        for (int32_t tileset : g->tilesets) {
            if (tileset < s_tilesetHooks.loadedCount())
                s_tilesetHooks.restoreLoaded(tileset);
            else
                s_tilesetHooks.deleteTileset(tileset);
        }
    ClearRecord(*g);
    return true;
}

int32_t TextureGroup_GetStatus(int32_t index)
{
    TextureGroup* g = TextureGroup_Get(index);
    if (!g || !g_TextureLoadManager.initialised)
        return -1;
    if (g->fetched)
        return 3;
    MutexGuard lock(g_TextureLoadManager.mutex);
    // HasGroupRequest locks the same mutex again, so the mutex has to be re-entrant. A group whose
    // pages are in but whose prefetch is still running reports 2, not 1.
    if (g_TextureLoadManager.HasGroupRequest(index, false))
        return g->loaded ? 2 : 1;
    return g->loaded ? 2 : 0;
}

void TextureGroup_SetFontHooks(const TextureGroupFontHooks& hooks) { s_fontHooks = hooks; }
void TextureGroup_SetTilesetHooks(const TextureGroupTilesetHooks& hooks) { s_tilesetHooks = hooks; }
void TextureGroup_SetBufferHooks(const TextureGroupBufferHooks& hooks) { s_bufferHooks = hooks; }

const uint8_t* TextureGroup_BufferBytes(const IBuffer* buffer, uint32_t* size)
{
    *size = 0;
    return buffer && s_bufferHooks.bytes ? s_bufferHooks.bytes(buffer, size) : nullptr;
}

void TextureGroup_FreeAll()
{
    s_groups.clear();
    s_freeIds.clear();
    s_used = 0;
}

void TextureGroup_SetTable(std::vector<TextureGroup>&& groups)
{
    s_groups = std::move(groups);
    s_freeIds.resize(s_groups.size());
    for (size_t i = 0; i < s_freeIds.size(); ++i)
        s_freeIds[i] = static_cast<int32_t>(i);
    // The ids count as taken whatever the records say: one that arrives without inUse is hidden by
    // TextureGroup_Get, and its id is not handed out.
    s_used = static_cast<int32_t>(s_groups.size());
}

bool TextureGroup_PageFileName(int32_t page, std::string* name, IBuffer** buffer)
{
    name->clear();
    if (buffer)
        *buffer = nullptr;
    const TexturePage* p = Texture_GetPageIfInUse(page);
    if (!p)
        return false;
    char text[260];
    const TextureGroup* g = TextureGroup_Get(p->group);
    if (!g) {
        std::snprintf(text, sizeof text, "texture_%d.zrtex", p->fileIndex);
    } else if (g->kind == TEXTURE_GROUP_ADDED) {
        // The page's position in the group picks its file and buffer. A buffer wins over a file
        // name and returns false with *buffer set, so the caller copies bytes instead of opening a
        // file.
        for (size_t i = 0; i < g->pages.size(); ++i) {
            if (g->pages[i] != page)
                continue;
            if (i < g->buffers.size() && g->buffers[i]) {
                if (buffer)
                    *buffer = g->buffers[i];
                return false;
            }
            if (i < g->files.size() && !g->files[i].empty()) {
                if (g->files[i].size() > 259)
                    return false;
                *name = g->files[i];
                return true;
            }
            return false;
        }
        return false;
    } else if (!g->directory.empty()) {
        // Directory tex, name level1, groupFileIndex 2 and extension .png give tex/level1_2.png;
        // without a directory the result is level1_2.png.
        std::snprintf(text, sizeof text, "%s/%s_%d%s", g->directory.c_str(), g->name.c_str(), p->groupFileIndex,
                      g->extension.c_str());
    } else {
        std::snprintf(text, sizeof text, "%s_%d%s", g->name.c_str(), p->groupFileIndex, g->extension.c_str());
    }
    *name = text;
    return true;
}

// ---- Embedded images ----

const EmbeddedImage* EmbeddedImage_Find(const char* name, bool substring)
{
    if (!name)
        return nullptr;
    for (const EmbeddedImage& e : s_embedded)
        if (e.name && (substring ? std::strstr(e.name, name) != nullptr : std::strcmp(e.name, name) == 0))
            return &e;
    return nullptr;
}

int32_t EmbeddedImage_Count() { return static_cast<int32_t>(s_embedded.size()); }

void EmbeddedImage_Clear()
{
    s_embedded.clear();
    s_fallback = nullptr;
}

// Stores the two pointers, not copies, so the name and the entry have to outlive the list.
void EmbeddedImage_Add(const char* name, const TexturePageEntry* entry) { s_embedded.push_back({name, entry}); }

const TexturePageEntry* EmbeddedImage_GetFallbackTexture() { return s_fallback; }
void EmbeddedImage_SetFallbackTexture(const TexturePageEntry* entry) { s_fallback = entry; }
