#include "Files/Room/Room_Main.h"

#include "Platform/NameTable.h"

namespace {
NameTable s_names;
}

const char* Room_GetName(int32_t index)
{
    const char* name = s_names.Get(index);
    return name ? name : "<undefined>";
}

int32_t Room_AddName(const char* name) { return s_names.Add(name, 32); }

int32_t Room_GetCount() { return s_names.count; }

void Room_ClearNames() { s_names.Clear(); }
