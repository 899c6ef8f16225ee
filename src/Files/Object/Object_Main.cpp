#include "Files/Object/Object_Main.h"

#include "Platform/NameTable.h"

namespace {
NameTable s_names;
}

const char* Object_GetName(int32_t index)
{
    const char* name = s_names.Get(index);
    return name ? name : "<undefined>";
}

int32_t Object_AddName(const char* name) { return s_names.Add(name, 64); }

int32_t Object_GetCount() { return s_names.count; }

void Object_ClearNames() { s_names.Clear(); }
