#include "Files/Extension/Extension_Sprite.h"

#include "Files/Sprite/Sprite_Main.h"

ExtensionSpriteRecord* Extension_NewSpriteRecord(int32_t* outIndex, int32_t xOrigin, int32_t yOrigin,
                                                 int32_t frameCount, int32_t flags)
{
    int32_t index = Sprite_AddEmpty(nullptr);
    if (outIndex)
        *outIndex = index;
    if (index < 0)
        return nullptr;
    return new ExtensionSpriteRecord{index, frameCount, xOrigin, yOrigin, flags};
}
