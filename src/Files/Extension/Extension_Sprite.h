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

struct HTTP_REQ_CONTEXT;

// The download pair handed with a record (as user data) to the extension
// HTTP GET: the process routine decodes a status-200 response into the
// record's sprite and answers the image-loaded event (60) with a map
// {"filename", "id" (the sprite), "http_status", "status" (0 loaded, -1
// not)} in *map; the clean-up routine deletes the request's record.
int32_t Sprite_HttpLoaded(HTTP_REQ_CONTEXT* request, void* record, int32_t* map);
void Sprite_HttpRecordFree(HTTP_REQ_CONTEXT* request);
