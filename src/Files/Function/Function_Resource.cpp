#include "Files/Function/Function_Resource.h"

#include "Files/Object/Object_Main.h"
#include "Files/Sprite/Sprite_Main.h"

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
