#include "Files/Sprite/Sprite_TextureGroup.h"

#include "Files/Sprite/Sprite_TexturePage.h"

#include <cstring>
#include <vector>

TextureLoadManager g_TextureLoadManager;

namespace {

struct GroupRecord {
    TextureGroup group;
    std::vector<int32_t> pages;
};
std::vector<GroupRecord> s_groups;
const TexturePageEntry* s_fallback = nullptr;

}  // namespace

int32_t TextureGroup_Add(const char* name, int32_t kind, const int32_t* pages, int32_t count)
{
    const auto index = static_cast<int32_t>(s_groups.size());
    GroupRecord r{{name, kind, kind != TEXTURE_GROUP_DYNAMIC, false}, {}};
    const bool internal = name && std::strncmp(name, "__ZR__", 6) == 0;
    for (int32_t i = 0; pages && i < count; ++i) {
        TexturePage* p = Texture_GetPageIfInUse(pages[i]);
        if (!p)
            continue;
        p->group = index;
        p->internal = internal ? 1 : 0;
        r.pages.push_back(pages[i]);
    }
    s_groups.push_back(std::move(r));
    TextureGroup_UpdateLoaded(index);
    return index;
}

TextureGroup* TextureGroup_Get(int32_t group)
{
    return group >= 0 && static_cast<size_t>(group) < s_groups.size() ? &s_groups[size_t(group)].group : nullptr;
}

void TextureGroup_FreeAll() { s_groups.clear(); }

void TextureGroup_UpdateLoaded(int32_t group)
{
    if (!TextureGroup_Get(group))
        return;
    GroupRecord& r = s_groups[size_t(group)];
    bool all = true;
    for (int32_t page : r.pages) {
        const TexturePage* p = Texture_GetPageIfInUse(page);
        all = all && p && p->texture && !p->borrowed;
    }
    r.group.loaded = all;
}

void TextureGroup_MarkNotLoaded(int32_t group)
{
    if (TextureGroup* g = TextureGroup_Get(group))
        g->loaded = false;
}

bool TextureGroup_LoadNow(int32_t group)
{
    if (!TextureGroup_Get(group))
        return false;
    // A copy: loading a page recomputes the group's state through the list.
    const std::vector<int32_t> pages = s_groups[size_t(group)].pages;
    bool all = true;
    for (int32_t page : pages)
        all = TextureLoad_PageNow(page) && all;
    TextureGroup_UpdateLoaded(group);
    return all;
}

const TexturePageEntry* EmbeddedImage_GetFallbackTexture() { return s_fallback; }
void EmbeddedImage_SetFallbackTexture(const TexturePageEntry* entry) { s_fallback = entry; }
