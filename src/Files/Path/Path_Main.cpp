/*
 * Owns the game's paths in s_table, two parallel arrays of path pointers and name copies indexed
 * by path id. Loading calls Path_LoadSlots to empty and size the table, then Path_LoadSlot for
 * each path present. Path_Add and Path_Duplicate append at the end, while Path_Delete leaves an
 * empty slot, so other ids keep their meaning and freed ones are not handed out again.
 */
#include "Files/Path/Path_Main.h"

#include "Files/Base/Base_Error.h"
#include "Platform/MemoryManager.h"

#include <cstdio>
#include <cstring>

namespace {

// count includes empty slots; entries from count up to capacity are null.
struct PathTable {
    CPath** paths = nullptr;
    char** names = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;
};
PathTable s_table;

// The caller owns the copy and releases it with MEM_FREE. Null means no text or no memory.
char* CopyName(const char* text)
{
    if (!text)
        return nullptr;
    const size_t length = std::strlen(text);
    char* copy = static_cast<char*>(MEM_ALLOC_NOZERO(length + 1));
    if (copy)
        std::memcpy(copy, text, length + 1);
    return copy;
}

char* NewPathName(int32_t index)
{
    char name[32];
    std::snprintf(name, sizeof name, "__newpath%d", index);
    return CopyName(name);
}

bool Reserve(int32_t capacity)
{
    if (capacity <= s_table.capacity)
        return true;
    auto* paths = static_cast<CPath**>(MEM_REALLOC(s_table.paths, uint64_t(capacity) * sizeof(CPath*)));
    if (!paths)
        return false;
    // Stored at once, since the old block may be gone. If the names then fail to grow, capacity
    // stays put and the larger paths block does no harm.
    s_table.paths = paths;
    auto* names = static_cast<char**>(MEM_REALLOC(s_table.names, uint64_t(capacity) * sizeof(char*)));
    if (!names)
        return false;
    s_table.names = names;
    // New slots must be null, because lookups and deletes take any other value for a live path.
    for (int32_t i = s_table.capacity; i < capacity; ++i) {
        s_table.paths[i] = nullptr;
        s_table.names[i] = nullptr;
    }
    s_table.capacity = capacity;
    return true;
}

// A new slot at the end holding a new empty path; -1 when out of memory.
int32_t AppendSlot(int32_t capacity)
{
    const int32_t index = s_table.count;
    if (!Reserve(capacity))
        return -1;
    CPath* path = new CPath();
    if (!path)
        return -1;
    s_table.paths[index] = path;
    // A failed name copy leaves null here; the path still works but cannot be found by name.
    s_table.names[index] = NewPathName(index);
    s_table.count = index + 1;
    return index;
}

}  // namespace

bool Path_LoadSlots(int32_t count)
{
    Path_Free();
    if (count == 0)
        return true;
    if (!Reserve(count))
        return false;
    // All slots count from here on, and those never filled read as paths that do not exist.
    s_table.count = count;
    return true;
}

// The index must lie inside the count, as it is not checked here. The table takes over the path
// but copies the name.
void Path_LoadSlot(int32_t index, CPath* path, const char* name)
{
    if (s_table.names[index])
        MEM_FREE(s_table.names[index]);
    delete s_table.paths[index];
    s_table.paths[index] = path;
    s_table.names[index] = CopyName(name);
}

CPath* Path_Get(int32_t index) { return index >= 0 && index < s_table.count ? s_table.paths[index] : nullptr; }

bool Path_Exists(int32_t index) { return Path_Get(index) != nullptr; }

int32_t Path_Add()
{
    // Leaves room for the needed + 10 below without overflow.
    if (s_table.count >= INT32_MAX - 10)
        return -1;
    const int32_t needed = s_table.count + 1;
    int32_t capacity = s_table.capacity;
    if (needed > capacity) {
        // Grows by half, in 64 bits: 100 becomes 150. An empty table gets 11 slots.
        const int64_t grown = int64_t(capacity) * 3 / 2;
        capacity = grown < needed ? needed + 10 : int32_t(grown > INT32_MAX ? INT32_MAX : grown);
    }
    return AppendSlot(capacity);
}

int32_t Path_Duplicate(int32_t index)
{
    const CPath* source = Path_Get(index);
    if (!source || s_table.count >= INT32_MAX - 1)
        return -1;
    // The copy carries a generated name, not the source's.
    const int32_t copy = AppendSlot(s_table.count + 1);
    if (copy >= 0)
        s_table.paths[copy]->Assign(*Path_Get(index));
    return copy;
}

bool Path_Assign(int32_t target, int32_t source)
{
    const CPath* from = Path_Get(source);
    if (!from || target < 0 || target >= s_table.count)
        return false;
    if (target == source) {
        Error_Report("ERROR: Can not assign a path to itself!");
        return false;
    }
    // An emptied slot can be a target: it gets a new path but no new name.
    if (!s_table.paths[target]) {
        s_table.paths[target] = new CPath();
        if (!s_table.paths[target])
            return false;
    }
    s_table.paths[target]->Assign(*from);
    return true;
}

bool Path_Delete(int32_t index)
{
    CPath* path = Path_Get(index);
    if (!path)
        return false;
    delete path;
    s_table.paths[index] = nullptr;
    if (s_table.names[index])
        MEM_FREE(s_table.names[index]);
    s_table.names[index] = nullptr;
    return true;
}

// Linear and case-sensitive; among equal names the lowest index wins.
int32_t Path_FindByName(const char* name)
{
    if (!name)
        return -1;
    for (int32_t i = 0; i < s_table.count; ++i)
        if (s_table.paths[i] && s_table.names[i] && std::strcmp(s_table.names[i], name) == 0)
            return i;
    return -1;
}

const char* Path_GetName(int32_t index) { return Path_Get(index) ? s_table.names[index] : "<undefined>"; }

// Appends in ascending order without clearing ids first.
void Path_ListIds(std::vector<int32_t>& ids)
{
    for (int32_t i = 0; i < s_table.count; ++i)
        if (s_table.paths[i])
            ids.push_back(i);
}

int32_t Path_Count() { return s_table.count; }

int32_t Path_CountUsed()
{
    int32_t used = 0;
    for (int32_t i = 0; i < s_table.count; ++i)
        used += s_table.paths[i] != nullptr;
    return used;
}

void Path_Free()
{
    for (int32_t i = 0; i < s_table.count; ++i) {
        delete s_table.paths[i];
        if (s_table.names[i])
            MEM_FREE(s_table.names[i]);
    }
    if (s_table.paths)
        MEM_FREE(s_table.paths);
    if (s_table.names)
        MEM_FREE(s_table.names);
    // The reset makes a repeated call harmless, so the init functions can use it too.
    s_table = PathTable();
}

void Path_InitTable() { Path_Free(); }

void Path_Init() { Path_Free(); }
