#include "Files/Room/Room_Main.h"

#include "Platform/MemoryManager.h"

#include <cstring>

namespace {

char** s_names = nullptr;  // memory-manager blocks, one per room
int32_t s_count = 0;
int32_t s_capacity = 0;

}  // namespace

const char* Room_GetName(int32_t index)
{
    if (index < 0 || index >= s_count)
        return "<undefined>";
    return s_names[index];
}

int32_t Room_AddName(const char* name)
{
    if (s_count == s_capacity) {
        if (s_capacity > INT32_MAX / 2)
            return -1;
        const int32_t capacity = s_capacity ? s_capacity * 2 : 32;
        void* grown = MEM_REALLOC(s_names, uint64_t(capacity) * sizeof(char*));
        if (!grown)
            return -1;
        s_names = static_cast<char**>(grown);
        s_capacity = capacity;
    }
    const size_t length = name ? std::strlen(name) : 0;
    char* copy = static_cast<char*>(MEM_ALLOC_NOZERO(length + 1));
    if (!copy)
        return -1;
    if (length)
        std::memcpy(copy, name, length);
    copy[length] = '\0';
    s_names[s_count] = copy;
    return s_count++;
}

int32_t Room_GetCount() { return s_count; }

void Room_ClearNames()
{
    for (int32_t i = 0; i < s_count; ++i)
        MEM_FREE(s_names[i]);
    MEM_FREE(s_names);
    s_names = nullptr;
    s_count = 0;
    s_capacity = 0;
}
