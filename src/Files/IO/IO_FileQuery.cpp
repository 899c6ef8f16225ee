/*
 * Collects the file names that match a pattern, and reads one file's attributes, over the save
 * area and the bundle. A script's pattern is mapped once for each area and the mapped paths are
 * searched in turn; names pass through one scratch buffer into the caller's list, which owns its
 * copies. The save area goes first, so a name found in both is listed once, at its save-area
 * position.
 */
#include "Files/IO/IO_FileQuery.h"

#include "Files/IO/IO_LoadSave.h"
#include "Files/Support/Support_Utf.h"
#include "Platform/MemoryManager.h"
#include "Platform/Nursery.h"
#include "Shim/Kernel/Kernel.h"
#include "Shim/Process/Process.h"

#include <cstring>

namespace {

constexpr int32_t kConversionBlock = 8192;

bool Listed(const FileFindList* list, const char* name)
{
    for (int32_t i = 0; i < list->count; ++i)
        if (std::strcmp(list->names[i], name) == 0)
            return true;
    return false;
}

// The array doubles from 16, so the 17th name brings the capacity to 32. The count rises only once
// the copy exists: when memory runs out the name is dropped and the list stays valid.
void Append(FileFindList* list, const char* name)
{
    if (list->count == list->capacity) {
        const int32_t capacity = list->capacity ? list->capacity * 2 : 16;
        auto** names = static_cast<char**>(MEM_ALLOC(sizeof(char*) * static_cast<uint64_t>(capacity)));
        if (!names)
            return;
        if (list->names) {
            std::memcpy(names, list->names, sizeof(char*) * static_cast<uint64_t>(list->count));
            MEM_FREE(list->names);
        }
        list->names = names;
        list->capacity = capacity;
    }
    const size_t length = std::strlen(name);
    auto* copy = static_cast<char*>(MEM_ALLOC(length + 1));
    if (!copy)
        return;
    std::memcpy(copy, name, length + 1);
    list->names[list->count++] = copy;
}

bool Taken(uint32_t attributes, int32_t mask)
{
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        return (mask & FILE_ATTR_DIRECTORY) != 0;
    // With mask 0x2 a file with attributes 0x22 is taken and one with 0x20 is not. With 0x12
    // directories come too, but files still need the hidden bit.
    return mask == 0 || mask == FILE_ATTR_DIRECTORY || (attributes & static_cast<uint32_t>(mask & FILE_ATTR_MASK));
}

void FindIn(FileFindList* list, const char* pattern, int32_t mask, char* scratch)
{
    if (!pattern || !*pattern)
        return;
    char16_t* wide = Utf8_ToUtf16Alloc(pattern);
    if (!wide)
        return;
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(wide, &data);
    // Freed before the result is tested, so the early return leaks nothing.
    MEM_FREE(wide);
    if (find == INVALID_HANDLE_VALUE)
        return;
    do {
        // In a do-while, continue goes to the FindNextFileW test, so a skipped entry still moves
        // the search on.
        if (!Taken(data.dwFileAttributes, mask))
            continue;
        const size_t units = Utf16_Length(data.cFileName);
        const size_t bytes = Utf16_ToUtf8(data.cFileName, units, scratch);  // MAX_PATH x 3 fits the block
        scratch[bytes] = 0;
        if (std::strcmp(scratch, ".") == 0 || std::strcmp(scratch, "..") == 0 || Listed(list, scratch))
            continue;
        Append(list, scratch);
    } while (FindNextFileW(find, &data));
    FindClose(find);
}

}  // namespace

void FileFindList_Clear(FileFindList* list)
{
    for (int32_t i = 0; i < list->count; ++i)
        MEM_FREE(list->names[i]);
    if (list->names)
        MEM_FREE(list->names);
    *list = FileFindList{};
}

void Win_FindFiles(FileFindList* list, const char* savePattern, const char* bundlePattern, int32_t mask)
{
    auto* scratch = static_cast<char*>(Nursery_Alloc(kConversionBlock));
    if (!scratch)
        return;
    FindIn(list, savePattern, mask, scratch);
    FindIn(list, bundlePattern, mask, scratch);
    Nursery_FreeLast(scratch);
}

void File_FindFiles(FileFindList* list, const char* pattern, int32_t mask)
{
    char savePath[LOADSAVE_MAX_NAME];
    char bundlePath[LOADSAVE_MAX_NAME];
    const bool save = LoadSave_SaveFileName(savePath, sizeof savePath, pattern) == 0;
    const bool bundle = LoadSave_BundleFileName(bundlePath, sizeof bundlePath, pattern) == 0;
    Win_FindFiles(list, save ? savePath : nullptr, bundle ? bundlePath : nullptr, mask);
}

int32_t Win_GetFileAttributes(const char* name)
{
    char path[LOADSAVE_MAX_NAME];
    // A refused name or a path that isn't there moves on to the bundle; the first path that exists
    // ends the loop.
    for (int area = 0; area < 2; ++area) {
        const int32_t mapped = area == 0 ? LoadSave_SaveFileName(path, sizeof path, name)
                                         : LoadSave_BundleFileName(path, sizeof path, name);
        if (mapped != 0)
            continue;
        char16_t* wide = Utf8_ToUtf16Alloc(path);
        if (!wide)
            continue;
        const DWORD attributes = GetFileAttributesW(wide);
        MEM_FREE(wide);
        // A file whose only attribute is 0x80 gives 0 after the mask, the same as a missing one.
        if (attributes != INVALID_FILE_ATTRIBUTES)
            return static_cast<int32_t>(attributes & FILE_ATTR_MASK);
    }
    return 0;
}
