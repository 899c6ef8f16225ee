// The extension interface's sprite record: an extension asks for an empty
// sprite and gets back a record that later travels as user data to the
// sprite download, which decodes into that sprite.
#pragma once

#include <cstddef>
#include <cstdint>

// Layout shared with extensions: five packed signed 32-bit values.
struct ExtensionSpriteRecord {
    int32_t spriteIndex;
    int32_t frameCount;
    int32_t xOrigin;
    int32_t yOrigin;
    int32_t flags;  // bits 0..2 go to the image decoder as sprite_add's options
};
static_assert(sizeof(ExtensionSpriteRecord) == 20);
static_assert(offsetof(ExtensionSpriteRecord, spriteIndex) == 0);
static_assert(offsetof(ExtensionSpriteRecord, frameCount) == 4);
static_assert(offsetof(ExtensionSpriteRecord, xOrigin) == 8);
static_assert(offsetof(ExtensionSpriteRecord, yOrigin) == 12);
static_assert(offsetof(ExtensionSpriteRecord, flags) == 16);

// Appends an unnamed empty sprite, writes its index to outIndex (when not
// null) and returns a new record; the caller owns it and frees it with delete.
// Null when the sprite table cannot grow (outIndex then receives -1).
ExtensionSpriteRecord* Extension_NewSpriteRecord(int32_t* outIndex, int32_t xOrigin, int32_t yOrigin,
                                                 int32_t frameCount, int32_t flags);
