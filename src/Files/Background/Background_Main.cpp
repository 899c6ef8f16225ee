// The tile set table and the BGND reader.
//
// BGND body: u32 n, then n u32 record offsets (0: empty slot). A record:
// name offset, transparent, smooth, preload, page-entry offset (0: none),
// i32 version; from version 2 on ten u32 tile fields (tile width, height,
// horizontal and vertical separator, border x and y, columns, frames per
// tile, tile count, i32 sprite), an i64 frame length in microseconds and
// the frame table of tile count x frames words, used in place.
//
// Checks, all made before the table changes: the slot list lies in the
// chunk; every record lies in the file and is 4-byte aligned (its frame
// table is read as words in place); the name is a NUL-terminated text in
// the file (offset 0 gives an empty name); the page entry lies in the file
// and is 2-byte aligned; the tile fields fit an int32; the frame table
// (computed in 64 bits) lies in the file.
//
// Ownership: the table owns every tile set of either array (a loaded one
// that is no longer current included) and the names.
#include "Files/Background/Background_Main.h"

#include "Files/Base/Base_ChunkRead.h"
#include "Files/Sprite/Sprite_TextureGroup.h"
#include "Files/Sprite/Sprite_TexturePage.h"

#include <cstring>
#include <string>

uint32_t g_TileGlobalMask = TILE_GLOBAL_MASK_DEFAULT;

namespace {

constexpr uint32_t kRecordV1Size = 24;
constexpr uint32_t kRecordV2Size = 72;

std::vector<CBackground*> s_current;
std::vector<CBackground*> s_loaded;
std::vector<std::string> s_names;
int32_t s_loadedCount = 0;

bool InCurrent(const CBackground* b)
{
    for (const CBackground* c : s_current)
        if (c == b)
            return true;
    return false;
}

void FreeSet(CBackground* b)
{
    if (!b)
        return;
    b->FreeOwned();
    delete b;
}

// Frees every distinct tile set of both arrays and empties the table.
void FreeAll()
{
    for (size_t i = 0; i < s_loaded.size(); ++i)
        if (s_loaded[i] && !InCurrent(s_loaded[i]))
            FreeSet(s_loaded[i]);
    for (CBackground* b : s_current)
        FreeSet(b);
    s_current.clear();
    s_loaded.clear();
    s_names.clear();
    s_loadedCount = 0;
}

void InstallHooks()
{
    TextureGroup_SetTilesetHooks({Background_GetLoadedCount, Background_RestoreLoaded, Background_Delete});
}

bool CheckRecord(const ChunkReader& r, uint64_t slotAt, uint32_t record)
{
    if (record & 3)
        return r.Fail(slotAt, "tile set record offset %u is not 4-byte aligned", record);
    if (!r.Holds(record, kRecordV1Size))
        return r.Fail(slotAt, "tile set record offset %u past the end of the file", record);
    const char* name = nullptr;
    if (!r.String(record, &name))
        return false;
    const uint32_t entry = r.U32(record + 16);
    if (entry != 0) {
        if (!r.Holds(entry, sizeof(TexturePageEntry)))
            return r.Fail(record + 16, "page entry offset %u past the end of the file", entry);
        if (entry & 1)
            return r.Fail(record + 16, "page entry offset %u is not 2-byte aligned", entry);
    }
    if (int32_t(r.U32(record + 20)) < 2)
        return true;
    if (!r.Holds(record, kRecordV2Size))
        return r.Fail(record, "tile set record of version 2 past the end of the file");
    for (uint32_t f = 24; f < 60; f += 4)
        if (r.U32(record + f) > uint32_t(INT32_MAX))
            return r.Fail(record + f, "tile field %u too large", r.U32(record + f));
    const uint64_t words = uint64_t(r.U32(record + 52)) * r.U32(record + 56);
    if (!r.Holds(uint64_t(record) + kRecordV2Size, words * 4))
        return r.Fail(record + 52, "frame table of %llu words past the end of the file",
                      static_cast<unsigned long long>(words));
    return true;
}

}  // namespace

void Background_ClearTable()
{
    FreeAll();
    g_TileGlobalMask = TILE_GLOBAL_MASK_DEFAULT;
    InstallHooks();
}

bool Background_LoadChunk(const uint8_t* body, uint32_t length, const uint8_t* image, uint64_t imageSize)
{
    const ChunkReader r{"BGND", image, imageSize};
    const uint64_t start = static_cast<uint64_t>(body - image);
    if (length < 4 || !r.Holds(start, length))
        return r.Fail(start, "no slot count in a body of %u bytes", length);
    const uint32_t n = r.U32(start);
    if (n > (length - 4) / 4)
        return r.Fail(start, "%u slots past the chunk end (length %u)", n, length);
    for (uint32_t i = 0; i < n; ++i) {
        const uint64_t at = start + 4 + 4ull * i;
        const uint32_t record = r.U32(at);
        if (record != 0 && !CheckRecord(r, at, record))
            return false;
    }
    FreeAll();
    s_current.assign(n, nullptr);
    s_loaded.assign(n, nullptr);
    s_names.assign(n, std::string());
    s_loadedCount = int32_t(n);
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t record = r.U32(start + 4 + 4ull * i);
        if (record == 0)
            continue;
        auto* b = new CBackground();
        b->Load(image, record);
        const char* name = nullptr;
        r.String(record, &name);
        s_names[i] = name ? name : "";
        s_current[i] = s_loaded[i] = b;
    }
    InstallHooks();
    return true;
}

CBackground* Background_Get(int32_t index)
{
    if (index < 0 || static_cast<size_t>(index) >= s_current.size())
        return nullptr;
    return s_current[static_cast<size_t>(index)];
}

bool Background_Exists(int32_t index) { return Background_Get(index) != nullptr; }

int32_t Background_GetCount() { return int32_t(s_current.size()); }

const char* Background_GetName(int32_t index)
{
    return Background_Get(index) ? s_names[static_cast<size_t>(index)].c_str() : "<undefined>";
}

int32_t Background_FindByName(const char* name)
{
    if (!name)
        return -1;
    for (size_t i = 0; i < s_current.size(); ++i)
        if (s_current[i] && s_names[i] == name)
            return int32_t(i);
    return -1;
}

void Background_CollectIds(std::vector<int32_t>* ids)
{
    for (size_t i = 0; i < s_current.size(); ++i)
        if (s_current[i])
            ids->push_back(int32_t(i));
}

int32_t Background_GetLoadedCount() { return s_loadedCount; }

void Background_RestoreLoaded(int32_t index)
{
    if (index < 0 || index >= s_loadedCount || size_t(index) >= s_current.size())
        return;
    const size_t i = size_t(index);
    if (s_current[i] != s_loaded[i]) {
        CBackground* replaced = s_current[i];
        s_current[i] = s_loaded[i];
        bool loadedElsewhere = false;
        for (const CBackground* l : s_loaded)
            loadedElsewhere |= l == replaced;
        if (!loadedElsewhere && !InCurrent(replaced))
            FreeSet(replaced);
    }
}

bool Background_Delete(int32_t index)
{
    CBackground* b = Background_Get(index);
    if (!b)
        return false;
    const size_t i = size_t(index);
    s_current[i] = nullptr;
    s_names[i].clear();
    // A freed tile set must not come back through RestoreLoaded.
    for (CBackground*& l : s_loaded)
        if (l == b)
            l = nullptr;
    FreeSet(b);
    return true;
}

int32_t Background_Add(const CBackground& background, const char* name)
{
    auto* b = new CBackground(background);
    // The copy shares nothing it would free twice.
    b->bitmap = nullptr;
    if (b->entryOwned)
        b->pageEntry = nullptr;
    b->entryOwned = false;
    s_current.push_back(b);
    s_names.emplace_back(name ? name : "");
    return int32_t(s_current.size()) - 1;
}

void Tileset_InitTextures()
{
    for (CBackground* b : s_current)
        if (b) {
            b->MakeTexture();
            b->MakeEntry();
        }
}

void Background_FreeTable()
{
    for (CBackground* b : s_current)
        if (b)
            b->UnloadTexture();
    FreeAll();
}
