// Reading a payload map in tests: an entry by key, its real or its text.
#pragma once

#include <string>

#include "Files/Code/Code_DataStructures.h"
#include "Files/Code/Code_Value.h"

inline const MapEntry* MapFind(int32_t map, const char* key)
{
    CDS_Map* m = GetDsMap(map);
    if (!m)
        return nullptr;
    RValue k;
    Value_InitString(&k, key);
    const MapEntry* e = m->Find(k);
    k.FreeValue();
    return e;
}
inline double MapReal(int32_t map, const char* key)
{
    const MapEntry* e = MapFind(map, key);
    return e && e->value.kind == VALUE_REAL ? e->value.real : -12345.0;
}
inline std::string MapText(int32_t map, const char* key)
{
    const MapEntry* e = MapFind(map, key);
    return e && e->value.kind == VALUE_STRING ? Value_StringText(&e->value) : "<none>";
}
