/*
 * Keeps sprite pointers and name texts in two arrays indexed by sprite id and grown together, with
 * a hash map from name to id beside them. Appending a sprite fills both arrays before the count
 * goes up, and lookups by id accept only slots below the count. The game file's sprites are
 * recorded a second time with copies of their names, so that one displaced from its slot can be
 * put back. Slot, sprite and map can share one name text, so a name has to leave the map before
 * its text is freed. The skeletal services and hooks installed here are read back by the loaders
 * and the frame count.
 */
#include "Files/Sprite/Sprite_Main.h"
#include "Shim/Skeletal/Skeletal.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "Files/Sprite/Sprite_TextureGroup.h"
#include "Files/Sprite/Sprite_TexturePage.h"
#include "Platform/Hash.h"
#include "Platform/MemoryManager.h"

SpriteSlots g_SpriteSlots;

namespace {

// Parallel to the slots: the name text slot i shares with its sprite.
struct SpriteTable {
    // Owned texts; an entry is null for a slot without a name.
    char** names = nullptr;
    int32_t capacity = 0;
    // The game file's sprites by id, kept to restore a sprite a deleted
    // script texture group replaced.
    CSprite** fileSprites = nullptr;
    // Copies of the file's names, for a restore into a slot whose name went.
    char** fileNames = nullptr;
    // Length of both file arrays. It stays 0 until they exist, so the loops over them can rely on
    // it.
    int32_t fileCount = 0;
};

using NameMap = HashMap<const char*, int32_t, StringKeyHash, StringKeyEqual>;

SpriteTable s_table;
// Keys are the table's own name texts.
NameMap* s_names = nullptr;

// Made on first use, so a sprite can be added before a table was ever loaded or cleared.
NameMap& Names()
{
    if (!s_names)
        s_names = new NameMap();
    return *s_names;
}

// The first sprite of a name keeps it.
void RegisterName(int32_t id)
{
    const char* name = s_table.names[id];
    if (name && !Names().Find(name))
        Names().Insert(name, id);
}

// Removes the name only when it maps to this id. If ids 3 and 7 share a name, the map holds 3, and
// unregistering 7 leaves that entry alone. Call it while the text still exists, as it is both the
// search key and possibly the stored one.
void UnregisterName(int32_t id)
{
    const char* name = s_table.names[id];
    if (!name)
        return;
    const int32_t* mapped = Names().FindValue(name);
    if (mapped && *mapped == id)
        Names().Delete(name);
}
const SkeletonServices* s_skeletons = nullptr;

// Doubles from 16, or goes straight to the needed size when that is larger: 17 slots give 32,
// while 100 from an empty table give 100. The sum is done in 64 bits so that doubling cannot
// overflow before the clamp.
bool Table_Reserve(int32_t needed)
{
    if (needed <= s_table.capacity)
        return true;
    int64_t capacity = s_table.capacity ? int64_t(s_table.capacity) * 2 : 16;
    if (capacity < needed)
        capacity = needed;
    if (capacity > INT32_MAX)
        capacity = INT32_MAX;
    auto* sprites = static_cast<CSprite**>(MEM_REALLOC(g_SpriteSlots.sprites, uint64_t(capacity) * sizeof(CSprite*)));
    if (!sprites)
        return false;
    // Stored at once, because the old block may be gone after the reallocation. If the names then
    // fail to grow, the capacity keeps its old value, which both arrays still cover.
    g_SpriteSlots.sprites = sprites;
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
    // No zeroing is needed, as the copy below writes the whole block including the terminator.
    char* copy = static_cast<char*>(MEM_ALLOC_NOZERO(length + 1));
    std::memcpy(copy, text, length + 1);
    return copy;
}

}  // namespace

int32_t Sprite_AddEmpty(const char* name)
{
    // The first test keeps count + 1 from overflowing.
    if (g_SpriteSlots.count == INT32_MAX || !Table_Reserve(g_SpriteSlots.count + 1))
        return -1;
    int32_t id = g_SpriteSlots.count;
    char generated[32];
    if (!name) {
        std::snprintf(generated, sizeof generated, "__newsprite%d", id);
        name = generated;
    }
    // Copied because the given name may be the local buffer above. Slot and sprite then share this
    // one text, which the table frees.
    char* slotName = CopyText(name);
    CSprite* sprite = new CSprite();
    sprite->id = id;
    sprite->name = slotName;
    g_SpriteSlots.sprites[id] = sprite;
    s_table.names[id] = slotName;
    g_SpriteSlots.count = id + 1;
    RegisterName(id);
    return id;
}

// Unlike Sprite_AddEmpty this leaves the name out of the map, so the new sprite cannot be found by
// name until Sprite_KeepSlot registers it. A load that fails gives the slot back through
// Sprite_RemoveLastSlot.
int32_t Sprite_AppendSlot()
{
    if (g_SpriteSlots.count == INT32_MAX || !Table_Reserve(g_SpriteSlots.count + 1))
        return -1;
    const int32_t id = g_SpriteSlots.count;
    char generated[32];
    std::snprintf(generated, sizeof generated, "__newsprite%d", id);
    s_table.names[id] = CopyText(generated);
    CSprite* sprite = new CSprite();
    sprite->id = id;
    sprite->name = s_table.names[id];
    g_SpriteSlots.sprites[id] = sprite;
    g_SpriteSlots.count = id + 1;
    return id;
}

void Sprite_RemoveLastSlot(int32_t id)
{
    // Only the end of the table can shrink without moving other ids, and slots of the game file
    // stay. With 8 slots, id 7 is accepted and the count becomes 7.
    if (id < 0 || id != g_SpriteSlots.count - 1 || id < s_table.fileCount)
        return;
    // Cancelled before the sprite goes, since requests refer to it by id and the next append hands
    // out the same id.
    g_TextureLoadManager.CancelSpriteRequests(id);
    UnregisterName(id);
    delete g_SpriteSlots.sprites[id];
    if (s_table.names[id])
        MEM_FREE(s_table.names[id]);
    g_SpriteSlots.sprites[id] = nullptr;
    s_table.names[id] = nullptr;
    g_SpriteSlots.count = id;
}

void Sprite_KeepSlot(int32_t id)
{
    CSprite* sprite = Sprite_Get(id);
    if (!sprite)
        return;
    if (!s_table.names[id]) {
        char generated[32];
        std::snprintf(generated, sizeof generated, "__newsprite%d", id);
        s_table.names[id] = CopyText(generated);
    }
    // Written again because a plain Free during a load resets both. Registering a second time
    // changes nothing when the name is already mapped.
    sprite->id = id;
    sprite->name = s_table.names[id];
    RegisterName(id);
}

CSprite* Sprite_EnsureSprite(int32_t id)
{
    if (id < 0 || id >= g_SpriteSlots.count)
        return nullptr;
    // The fresh sprite has no id or name yet; Sprite_KeepSlot supplies both, making up a name if
    // the slot has none.
    if (!g_SpriteSlots.sprites[id])
        g_SpriteSlots.sprites[id] = new CSprite();
    Sprite_KeepSlot(id);
    return g_SpriteSlots.sprites[id];
}

// Works on the pointer kept in fileSprites. Say a script's sprite replaced file sprite 4 and was
// then removed by Sprite_Delete: slot 4 and its name are null, and both are filled again from the
// file's records.
bool Sprite_Restore(int32_t id)
{
    CSprite* file = Sprite_GetFileSprite(id);
    if (!file)
        return false;
    CSprite* current = g_SpriteSlots.sprites[id];
    if (current != file) {
        if (current) {
            // Pending requests were meant for the replacement and go by id, so left alone they
            // could land on the restored sprite.
            g_TextureLoadManager.CancelSpriteRequests(id);
            delete current;
        }
        g_SpriteSlots.sprites[id] = file;
    }
    if (!s_table.names[id])
        s_table.names[id] = CopyText(s_table.fileNames[id] ? s_table.fileNames[id] : "");
    file->id = id;
    file->name = s_table.names[id];
    RegisterName(id);
    return true;
}

void Sprite_ClearTable()
{
    Sprite_FreeTable();
    // The skeletal runtime allocates through the memory manager, so its
    // blocks are counted and checked with the rest.
    spine::SetAllocator([](size_t size) { return MEM_ALLOC_NOZERO(size ? size : 1); },
                        [](void* p) { MEM_FREE(p); });
    // Makes the new, empty map right away.
    Names();
}

void Sprite_InitTextures()
{
    for (int32_t i = 0; i < g_SpriteSlots.count; ++i) {
        CSprite* s = g_SpriteSlots.sprites[i];
        // Frames made from bitmaps only: game-file frames live on pages.
        if (!s || s->bitmapCount <= 0 || (s->frameEntries && !s->ownsEntries) || s->localTextureFormat != 6)
            continue;
        // The pages are made from the CPU bitmaps first, as the entries built next refer to them.
        s->CreateLocalTextures(false, false);
        s->BuildLocalTexturePageEntries();
    }
}

// On failure the counts remain 0, so a later Sprite_FreeTable releases the arrays without reading
// their entries. A count of 0 succeeds and leaves both file arrays null.
bool Sprite_LoadTableBegin(int32_t count)
{
    Sprite_ClearTable();
    if (count < 0 || !Table_Reserve(count))
        return false;
    if (count > 0) {
        s_table.fileSprites = static_cast<CSprite**>(MEM_ALLOC(size_t(count) * sizeof(CSprite*)));
        s_table.fileNames = static_cast<char**>(MEM_ALLOC(size_t(count) * sizeof(char*)));
        if (!s_table.fileSprites || !s_table.fileNames)
            return false;
    }
    for (int32_t i = 0; i < count; ++i) {
        g_SpriteSlots.sprites[i] = nullptr;
        s_table.names[i] = nullptr;
    }
    // Published after the slots are cleared, as Sprite_LoadTableSet takes a null slot for one
    // still to be filled.
    g_SpriteSlots.count = count;
    s_table.fileCount = count;
    return true;
}

void Sprite_LoadTableSet(int32_t id, CSprite* sprite, const char* name)
{
    // The first sprite set for an id stays; for a repeated or outside id the call returns without
    // taking the sprite. Otherwise sprite must not be null: an empty entry is one for which no
    // call is made.
    if (id < 0 || id >= s_table.fileCount || g_SpriteSlots.sprites[id])
        return;
    char* slotName = CopyText(name ? name : "");
    sprite->id = id;
    sprite->name = slotName;
    sprite->fromGameFile = true;
    g_SpriteSlots.sprites[id] = sprite;
    s_table.names[id] = slotName;
    s_table.fileSprites[id] = sprite;
    // A second copy, because Sprite_Delete frees the slot's text while a restore may still need
    // the name.
    s_table.fileNames[id] = CopyText(slotName);
    RegisterName(id);
}

int32_t Sprite_GetFileCount() { return s_table.fileCount; }

CSprite* Sprite_GetFileSprite(int32_t id)
{
    return id >= 0 && id < s_table.fileCount && s_table.fileSprites ? s_table.fileSprites[id] : nullptr;
}

int32_t Sprite_FindByName(const char* name)
{
    if (!name || !s_names)
        return -1;
    // Reads the map directly, so a lookup before any table exists does not create one.
    const int32_t* id = s_names->FindValue(name);
    return id ? *id : -1;
}

int32_t Sprite_CountLive()
{
    int32_t live = 0;
    for (int32_t i = 0; i < g_SpriteSlots.count; ++i)
        live += g_SpriteSlots.sprites[i] != nullptr;
    return live;
}

void Sprite_CollectIds(std::vector<int32_t>* ids)
{
    for (int32_t i = 0; i < g_SpriteSlots.count; ++i)
        if (g_SpriteSlots.sprites[i])
            ids->push_back(i);
}

int32_t Sprite_Duplicate(int32_t id)
{
    const CSprite* source = Sprite_Get(id);
    if (!source)
        return -1;
    const int32_t copyId = Sprite_AddEmpty(nullptr);
    CSprite* copy = Sprite_Get(copyId);
    if (!copy)
        return -1;
    copy->Assign(source);
    if (copy->bitmapCount == 0 && copy->frameCount > 0 && copy->frameEntries) {
        // Frames only on pages: the copy gets bitmaps of its own, and its
        // new entries keep the content scale of the page they came from.
        std::vector<TexturePageEntry> remembered;
        // Copied by value, since the entries themselves are replaced below. A missing one becomes
        // a default entry, which keeps the indices in step.
        for (int32_t i = 0; i < copy->frameEntryCount; ++i)
            remembered.push_back(copy->frameEntries[i] ? *copy->frameEntries[i] : TexturePageEntry{});
        if (copy->EnsureBitmapData()) {
            // Entries shared with the game data are only let go here, so that the rebuild gives
            // the copy its own and does not write to the source's.
            if (!copy->ownsEntries) {
                copy->FreeOwnedEntries();
                copy->frameEntries = nullptr;
                copy->frameEntryCount = 0;
            }
            copy->CreateLocalTextures(false, false);
            copy->BuildLocalTexturePageEntries();
            for (int32_t i = 0; i < copy->frameEntryCount && i < int32_t(remembered.size()); ++i) {
                const TexturePageEntry& e = remembered[size_t(i)];
                TexturePageEntry* n = copy->frameEntries[i];
                if (!n)
                    continue;
                // At least 1: a page stored larger than its content would
                // otherwise give empty frames.
                const int32_t k = e.sourceWidth > 0 ? std::max(1, e.cropWidth / e.sourceWidth) : 1;
                n->cropWidth = int16_t(k * n->cropWidth);
                n->cropHeight = int16_t(k * n->cropHeight);
                n->untrimmedWidth = n->cropWidth;
                n->untrimmedHeight = n->cropHeight;
            }
        } else {
            copy->FreeBitmaps();
        }
    }
    copy->id = copyId;
    copy->name = s_table.names[copyId];
    return copyId;
}

bool Sprite_Assign(int32_t destination, int32_t source)
{
    if (destination < 0 || destination >= g_SpriteSlots.count || !Sprite_Get(source))
        return false;
    // An empty destination gets a sprite first, and a generated name only when the slot has none.
    if (!g_SpriteSlots.sprites[destination]) {
        g_SpriteSlots.sprites[destination] = new CSprite();
        if (!s_table.names[destination]) {
            char generated[32];
            std::snprintf(generated, sizeof generated, "__newsprite%d", destination);
            s_table.names[destination] = CopyText(generated);
            RegisterName(destination);
        }
    }
    CSprite* to = g_SpriteSlots.sprites[destination];
    to->Assign(Sprite_Get(source));
    to->id = destination;
    to->name = s_table.names[destination];
    return true;
}

bool Sprite_Delete(int32_t id)
{
    CSprite* sprite = Sprite_Get(id);
    if (!sprite)
        return false;
    g_TextureLoadManager.CancelSpriteRequests(id);
    // The file record must be cleared too, or Sprite_Restore would return a deleted sprite and
    // Sprite_FreeTable would delete it again. A script's replacement matches no record, so the
    // file's sprite survives its deletion.
    for (int32_t i = 0; i < s_table.fileCount; ++i)
        if (s_table.fileSprites[i] == sprite)
            s_table.fileSprites[i] = nullptr;
    delete sprite;
    g_SpriteSlots.sprites[id] = nullptr;
    // Before the text is freed, because the map may use it as its key.
    UnregisterName(id);
    MEM_FREE(s_table.names[id]);
    s_table.names[id] = nullptr;
    return true;
}

bool Sprite_Exists(int32_t id) { return Sprite_Get(id) != nullptr; }

const char* Sprite_GetName(int32_t id)
{
    if (id < 0 || id >= g_SpriteSlots.count || !s_table.names[id])
        return "<undefined>";
    return s_table.names[id];
}

int32_t Sprite_GetCount() { return g_SpriteSlots.count; }

CSprite* const* Sprite_GetSlots() { return g_SpriteSlots.sprites; }

void Sprite_FreeTable()
{
    // Goes first, as its keys are the name texts freed below.
    delete s_names;
    s_names = nullptr;
    if (s_table.fileSprites) {
        // A file sprite out of its slot (replaced by a script group's) is
        // only here.
        for (int32_t i = 0; i < s_table.fileCount; ++i)
            if (s_table.fileSprites[i] && s_table.fileSprites[i] != g_SpriteSlots.sprites[i])
                delete s_table.fileSprites[i];
        MEM_FREE(s_table.fileSprites);
    }
    if (s_table.fileNames) {
        for (int32_t i = 0; i < s_table.fileCount; ++i)
            if (s_table.fileNames[i])
                MEM_FREE(s_table.fileNames[i]);
        MEM_FREE(s_table.fileNames);
    }
    for (int32_t i = 0; i < g_SpriteSlots.count; ++i) {
        delete g_SpriteSlots.sprites[i];
        if (s_table.names[i])
            MEM_FREE(s_table.names[i]);
    }
    if (g_SpriteSlots.sprites)
        MEM_FREE(g_SpriteSlots.sprites);
    if (s_table.names)
        MEM_FREE(s_table.names);
    // Back to null arrays and zero counts, so a second call finds nothing to free.
    s_table = SpriteTable();
    g_SpriteSlots = SpriteSlots();
}

const SkeletonServices* Skeleton_SetServices(const SkeletonServices* services)
{
    const SkeletonServices* old = s_skeletons;
    // Only the pointer is kept, so the services must outlive their installation. The previous
    // pointer is returned so that a caller can put it back.
    s_skeletons = services;
    return old;
}

const SkeletonServices* Skeleton_GetServices() { return s_skeletons; }

namespace {
const SkeletalDataHooks* s_dataHooks = nullptr;
}

const SkeletalDataHooks* Skeleton_SetDataHooks(const SkeletalDataHooks* hooks)
{
    const SkeletalDataHooks* old = s_dataHooks;
    s_dataHooks = hooks;
    return old;
}

const SkeletalDataHooks* Skeleton_GetDataHooks() { return s_dataHooks; }

int32_t Sprite_GetFrameCount(int32_t id)
{
    CSprite* sprite = Sprite_Get(id);
    if (!sprite)
        return 0;
    if (sprite->kind != SPRITE_KIND_SKELETAL)
        return sprite->frameCount;
    const SkeletonServices* s = s_skeletons;
    // A skeletal sprite that cannot be measured counts as one frame, not as the INT32_MAX stored
    // in frameCount.
    if (!sprite->skeletonData || !s || !s->create || !s->trackFrameCount)
        return 1;
    // Made and freed on every call, as the frame count of a skeleton lives
    // in its animation state.
    CSkeletonInstance* skeleton = s->create(sprite);
    if (!skeleton)
        return 1;
    const int32_t frames = s->trackFrameCount(skeleton, sprite);
    if (s->free)
        s->free(skeleton);
    return frames;
}
