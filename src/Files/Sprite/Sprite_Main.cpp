#include "Files/Sprite/Sprite_Main.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "Platform/MemoryManager.h"

namespace {

// Parallel arrays: slot i holds sprite i and the name text it shares.
struct SpriteTable {
    CSprite** sprites = nullptr;
    char** names = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;
};

SpriteTable s_table;
const SkeletonServices* s_skeletons = nullptr;

bool Table_Reserve(int32_t needed)
{
    if (needed <= s_table.capacity)
        return true;
    int64_t capacity = s_table.capacity ? int64_t(s_table.capacity) * 2 : 16;
    if (capacity < needed)
        capacity = needed;
    if (capacity > INT32_MAX)
        capacity = INT32_MAX;
    auto* sprites = static_cast<CSprite**>(MEM_REALLOC(s_table.sprites, uint64_t(capacity) * sizeof(CSprite*)));
    if (!sprites)
        return false;
    s_table.sprites = sprites;
    auto* names = static_cast<char**>(MEM_REALLOC(s_table.names, uint64_t(capacity) * sizeof(char*)));
    if (!names)
        return false;
    s_table.names = names;
    s_table.capacity = int32_t(capacity);
    return true;
}

char* CopyText(const char* text)
{
    size_t length = std::strlen(text);
    char* copy = static_cast<char*>(MEM_ALLOC_NOZERO(length + 1));
    std::memcpy(copy, text, length + 1);
    return copy;
}

}  // namespace

int32_t Sprite_AddEmpty(const char* name)
{
    if (s_table.count == INT32_MAX || !Table_Reserve(s_table.count + 1))
        return -1;
    int32_t id = s_table.count;
    char generated[32];
    if (!name) {
        std::snprintf(generated, sizeof generated, "__newsprite%d", id);
        name = generated;
    }
    char* slotName = CopyText(name);
    CSprite* sprite = new CSprite();
    sprite->id = id;
    sprite->name = slotName;
    s_table.sprites[id] = sprite;
    s_table.names[id] = slotName;
    s_table.count = id + 1;
    return id;
}

CSprite* Sprite_Get(int32_t id)
{
    if (id < 0 || id >= s_table.count)
        return nullptr;
    return s_table.sprites[id];
}

bool Sprite_Exists(int32_t id) { return Sprite_Get(id) != nullptr; }

const char* Sprite_GetName(int32_t id)
{
    if (id < 0 || id >= s_table.count || !s_table.names[id])
        return "<undefined>";
    return s_table.names[id];
}

int32_t Sprite_GetCount() { return s_table.count; }

void Sprite_FreeTable()
{
    for (int32_t i = 0; i < s_table.count; ++i) {
        delete s_table.sprites[i];
        if (s_table.names[i])
            MEM_FREE(s_table.names[i]);
    }
    if (s_table.sprites)
        MEM_FREE(s_table.sprites);
    if (s_table.names)
        MEM_FREE(s_table.names);
    s_table = SpriteTable();
}

const SkeletonServices* Skeleton_SetServices(const SkeletonServices* services)
{
    const SkeletonServices* old = s_skeletons;
    s_skeletons = services;
    return old;
}

const SkeletonServices* Skeleton_GetServices() { return s_skeletons; }
