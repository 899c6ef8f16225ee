// File listing and attributes over both file areas (the save area first,
// then the bundle), for the file built-ins. Names are bare file names.
#pragma once

#include <cstdint>

// The names a find made, in the order first seen; the cursor is the
// built-ins' (file_find_next).
struct FileFindList {
    int32_t cursor = 0;
    int32_t count = 0;
    int32_t capacity = 0;
    char** names = nullptr;  // memory-manager copies
};
void FileFindList_Clear(FileFindList* list);

// Attribute bits as the built-ins see them.
constexpr int32_t FILE_ATTR_READONLY = 0x1;
constexpr int32_t FILE_ATTR_HIDDEN = 0x2;
constexpr int32_t FILE_ATTR_SYSTEM = 0x4;
constexpr int32_t FILE_ATTR_DIRECTORY = 0x10;
constexpr int32_t FILE_ATTR_ARCHIVE = 0x20;
constexpr int32_t FILE_ATTR_MASK = 0x37;

// Adds the matches of the mapped save-area pattern, then of the mapped
// bundle pattern (either may be null: skipped). A directory is taken only
// with 0x10 in the mask; anything else when the mask is 0 or 0x10, or when
// its attributes share a bit with mask & 0x37. "." and ".." and names
// already listed are left out.
void Win_FindFiles(FileFindList* list, const char* savePattern, const char* bundlePattern, int32_t mask);
// A script's pattern through both areas' name mapping; a refused pattern
// lists nothing in that area.
void File_FindFiles(FileFindList* list, const char* pattern, int32_t mask);
// The attributes of a script's name in the save area, else in the bundle,
// masked with 0x37; 0 when neither has it or the name is refused.
int32_t Win_GetFileAttributes(const char* name);
