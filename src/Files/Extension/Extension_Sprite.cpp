/*
 * Brings an image fetched over HTTP into a sprite reserved beforehand. Extension_NewSpriteRecord
 * reserves the sprite and notes how to build it, Sprite_HttpLoaded reads that record to fill the
 * sprite and describes the outcome in a map, and Sprite_HttpRecordFree deletes the record, so it
 * must come last.
 */
#include "Files/Extension/Extension_Sprite.h"

#include "Files/Code/Code_DataStructures.h"
#include "Files/IO/IO_Http.h"
#include "Files/Sprite/Sprite_Main.h"

namespace {

constexpr int32_t kImageLoadedEvent = 60;
// Record flag bits, as sprite_add takes them.
constexpr int32_t kFlagRemoveBack = 1;
constexpr int32_t kFlagSmooth = 2;
constexpr int32_t kFlagKeepAlpha = 4;

}  // namespace

ExtensionSpriteRecord* Extension_NewSpriteRecord(int32_t* outIndex, int32_t xOrigin, int32_t yOrigin,
                                                 int32_t frameCount, int32_t flags)
{
    int32_t index = Sprite_AddEmpty(nullptr);
    if (outIndex)
        *outIndex = index;
    // The caller still receives the negative index through outIndex, but no record is allocated.
    if (index < 0)
        return nullptr;
    return new ExtensionSpriteRecord{index, frameCount, xOrigin, yOrigin, flags};
}

int32_t Sprite_HttpLoaded(HTTP_REQ_CONTEXT* request, void* user, int32_t* map)
{
    const auto* record = static_cast<const ExtensionSpriteRecord*>(user);
    if (!request || !record)
        return 0;
    const int32_t status = request->httpStatus.load();
    const int64_t received = request->received.load();
    bool loaded = false;
    CSprite* sprite = Sprite_Get(record->spriteIndex);
    // A failed request, an empty body or a sprite that no longer exists leaves loaded false. The
    // upper limit keeps the cast to 32 bits exact.
    if (status == 200 && request->buffer && received > 0 && received <= INT32_MAX && sprite) {
        loaded = sprite->LoadFromImageData(request->buffer, static_cast<uint32_t>(received),
                                           record->frameCount < 1 ? 1 : record->frameCount, 0,
                                           (record->flags & kFlagRemoveBack) != 0, (record->flags & kFlagSmooth) != 0,
                                           record->xOrigin, record->yOrigin, (record->flags & kFlagKeepAlpha) != 0);
    }
    const int32_t m = CreateDsMap(0, static_cast<const DsMapTriple*>(nullptr));
    DsMap_AddString(m, "filename", request->url ? request->url : "");
    DsMap_AddReal(m, "id", record->spriteIndex);
    DsMap_AddReal(m, "http_status", status);
    // The map is filled on failure too, with -1 here beside the HTTP status.
    DsMap_AddReal(m, "status", loaded ? 0 : -1);
    if (map)
        *map = m;
    return kImageLoadedEvent;
}

void Sprite_HttpRecordFree(HTTP_REQ_CONTEXT* request)
{
    if (!request)
        return;
    delete static_cast<ExtensionSpriteRecord*>(request->userData);
    // Cleared so that a repeated call deletes null, which does nothing.
    request->userData = nullptr;
}
