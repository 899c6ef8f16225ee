#include "Files/Function/Function_Resource.h"

#include "Files/Function/Function_DataStructures.h"
#include "Files/Object/Object_Main.h"
#include "Files/Room/Room_Load.h"
#include "Files/Sprite/Sprite_Main.h"

#include <cstring>

const char* Asset_GetName(int32_t index, int32_t kind)
{
    if (index < 0)
        return nullptr;
    switch (kind) {
    case ASSET_OBJECT:
        return index < Object_GetCount() ? Object_GetName(index) : nullptr;
    case ASSET_SPRITE:
        return Sprite_Exists(index) ? Sprite_GetName(index) : nullptr;
    default:
        // No other asset table is part of the runner yet.
        return nullptr;
    }
}

int32_t Asset_FindByName(const char* name, int32_t* kind)
{
    *kind = -1;
    if (!name)
        return -1;
    for (int32_t i = 0; i < Object_GetCount(); ++i)
        if (const char* n = Object_GetName(i); n && std::strcmp(n, name) == 0) {
            *kind = ASSET_OBJECT;
            return i;
        }
    for (int32_t i = 0; i < Sprite_GetCount(); ++i)
        if (const char* n = Sprite_Exists(i) ? Sprite_GetName(i) : nullptr; n && std::strcmp(n, name) == 0) {
            *kind = ASSET_SPRITE;
            return i;
        }
    return -1;
}

bool Handle_Exists(uint32_t tag, int32_t index)
{
    switch (tag >> 24) {
    case 0x01:
        return Asset_GetName(index, int32_t(tag & 0xFFFFFF)) != nullptr;
    case 0x02:
        // What ds_exists answers for the kind the tag names.
        switch (tag) {
        case DS_TAG_MAP: return DsMapPool.Exists(index);
        case DS_TAG_LIST: return DsListPool.Exists(index);
        case DS_TAG_STACK: return DsStackPool.Exists(index);
        case DS_TAG_QUEUE: return DsQueuePool.Exists(index);
        case DS_TAG_GRID: return DsGridPool.Exists(index);
        case DS_TAG_PRIORITY: return DsPriorityPool.Exists(index);
        default: return false;
        }
    default:
        break;
    }
    if (tag == REF_TAG_INSTANCE)
        return index == -4 || (index >= 100000 && int64_t(index) <= int64_t(Room_InstanceIdCounter()));
    // Buffers, surfaces, vertex buffers and the other counted kinds are not
    // part of the runner yet; every remaining tag exists.
    return true;
}
