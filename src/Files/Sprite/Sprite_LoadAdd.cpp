// Sprites added and replaced by script from files, "data:" URIs and the
// web. Web loads answer at once; their outcome arrives as the async event
// of kind 60 (image loaded), built in the async pass on the main thread.
// Main thread only.
#include <cstdint>
#include <cstring>
#include <strings.h>

#include "Files/Base/Base_CallLog.h"
#include "Files/Base/Base_Console.h"
#include "Files/Function/Function_DataStructures.h"
#include "Files/IO/IO_Http.h"
#include "Files/IO/IO_LoadSave.h"
#include "Files/Sprite/Sprite_Main.h"

namespace {

using ReplacedHook = void (*)(int32_t);
// Null until a hook is set, and Sprite_NotifyReplaced tests it on each call, so sprites can be
// loaded with no hook in place.
constinit ReplacedHook s_replacedHook = nullptr;

constexpr int32_t kImageLoadedEvent = 60;

// Bits packed into WebAdd::flags so the request carries one integer: mask bit 1, removeBack and no
// smoothing give 1 | 2 = 3, and OnWebAddDone tests the bits apart again.
enum WebAddFlags : int32_t { WEB_ADD_MASK = 1, WEB_ADD_REMOVE_BACK = 2, WEB_ADD_SMOOTH = 4 };

// What the completion of a web sprite_add or sprite_replace needs.
struct WebAdd {
    int32_t sprite;
    int32_t frames;
    int32_t xOrigin, yOrigin;
    int32_t flags;
};

bool IsWebSource(const char* source)
{
    return std::strncmp(source, "http://", 7) == 0 || std::strncmp(source, "https://", 8) == 0;
}

// The length test comes first so that the pointer never steps before the start of a source shorter
// than the extension. Case is ignored, so "A.ZRS" matches ".zrs".
bool HasExtension(const char* source, const char* extension)
{
    const size_t length = std::strlen(source), ext = std::strlen(extension);
    return length >= ext && strcasecmp(source + length - ext, extension) == 0;
}

// The file layer maps the name (and refuses names that leave their area).
bool SourceExists(const char* source)
{
    return std::strncmp(source, "data:", 5) == 0 || LoadSave_SaveFileExists(source) ||
           LoadSave_BundleFileExists(source);
}

// Runs when the download has ended, well or badly. The map is filled before the sprite is touched,
// so the script gets its event even when nothing could be decoded.
int32_t OnWebAddDone(HTTP_REQ_CONTEXT* r, void* userData, int32_t* asyncLoad)
{
    const auto* add = static_cast<const WebAdd*>(userData);
    const int64_t received = r->received.load();
    const int32_t status = r->httpStatus.load();
    const int32_t map = CreateDsMap(0, static_cast<const DsMapTriple*>(nullptr));
    DsMap_AddString(map, "filename", r->url ? r->url : "");
    DsMap_AddReal(map, "id", add->sprite);
    DsMap_AddReal(map, "http_status", status);
    // This value says only whether bytes came, not whether they were an image: a 404 with a page
    // body gives status 0 beside http_status 404, and an empty answer gives -1.
    DsMap_AddReal(map, "status", received > 0 ? 0 : -1);
    *asyncLoad = map;
    // Looked up again by id because the sprite may have been deleted while the download ran; a
    // null here leaves just the event.
    CSprite* sprite = Sprite_Get(add->sprite);
    if (status == 200 && received > 0 && r->buffer && sprite) {
        const bool removeBack = (add->flags & WEB_ADD_REMOVE_BACK) != 0;
        if (!sprite->LoadFromImageData(r->buffer, uint32_t(received), add->frames, add->flags & WEB_ADD_MASK,
                                       removeBack, (add->flags & WEB_ADD_SMOOTH) != 0, add->xOrigin, add->yOrigin,
                                       !removeBack))
            g_OutputConsole.Output("Failed to decode data in Sprite_Add %s\n", r->url ? r->url : "");
        // Done after a failed decode too, since the slot's id was given to the script when the
        // load began.
        Sprite_KeepSlot(add->sprite);
        Sprite_NotifyReplaced(add->sprite);
    }
    return kImageLoadedEvent;
}

// Frees the WebAdd made in StartWebAdd. Clearing userData keeps a second call harmless, as
// deleting null does nothing.
void FreeWebAdd(HTTP_REQ_CONTEXT* r)
{
    delete static_cast<WebAdd*>(r->userData);
    r->userData = nullptr;
}

void StartWebAdd(const char* url, int32_t sprite, int32_t frames, int32_t maskKind, bool removeBack, bool smooth,
                 int32_t xOrigin, int32_t yOrigin)
{
    // Only the lowest bit of maskKind travels with a web load: 3 & 1 gives 1, and 2 & 1 gives 0.
    // The HTTP request holds the struct until FreeWebAdd deletes it.
    auto* add = new WebAdd{sprite, frames, xOrigin, yOrigin,
                           (maskKind & 1) | (removeBack ? WEB_ADD_REMOVE_BACK : 0) | (smooth ? WEB_ADD_SMOOTH : 0)};
    HTTP_Get(url, OnWebAddDone, FreeWebAdd, add, uint32_t(g_HttpConnectTimeout));
}

}  // namespace

void Sprite_SetReplacedHook(void (*hook)(int32_t id)) { s_replacedHook = hook; }

void Sprite_NotifyReplaced(int32_t id)
{
    if (s_replacedHook)
        s_replacedHook(id);
}

// The slot is appended before the source is tried, because loading needs a sprite to load into.
// Each failure after that must take the slot back with Sprite_RemoveLastSlot, while success ends
// in Sprite_KeepSlot.
int32_t Sprite_Add(const char* source, int32_t frames, int32_t maskKind, bool removeBack, bool smooth, int32_t xOrigin,
                   int32_t yOrigin)
{
    if (!source)
        return -1;
    const int32_t id = Sprite_AppendSlot();
    if (id < 0)
        return -1;
    if (IsWebSource(source)) {
        // The slot is the script's from now on, whatever arrives.
        Sprite_KeepSlot(id);
        StartWebAdd(source, id, frames, maskKind, removeBack, smooth, xOrigin, yOrigin);
        return id;
    }
    if (!SourceExists(source)) {
        Sprite_RemoveLastSlot(id);
        return -1;
    }
    // The vector loader takes only the origin; frame count, mask kind, background removal and
    // smoothing do not reach a ".zrs" file.
    CSprite* sprite = Sprite_Get(id);
    const bool ok = HasExtension(source, ".zrs")
                        ? sprite->LoadVectorFile(source, xOrigin, yOrigin)
                        : sprite->LoadFromFile(source, frames, maskKind, removeBack, smooth, xOrigin, yOrigin,
                                               !removeBack);
    if (!ok) {
        Sprite_RemoveLastSlot(id);
        return -1;
    }
    Sprite_KeepSlot(id);
    return id;
}

// False has two meanings for the caller: the replacement failed, or it is a web load that has only
// been started and reports through the async event.
bool Sprite_Replace(int32_t id, const char* source, int32_t frames, int32_t maskKind, bool removeBack, bool smooth,
                    int32_t xOrigin, int32_t yOrigin)
{
    if (id < 0 || id >= Sprite_GetCount() || !source)
        return false;
    if (IsWebSource(source)) {
        Sprite_EnsureSprite(id);
        StartWebAdd(source, id, frames, maskKind, removeBack, smooth, xOrigin, yOrigin);
        return false;
    }
    if (!SourceExists(source))
        return false;
    // The id may name an empty slot, which gets a sprite here. From this point the slot is kept
    // and the hook told whatever the load returns, because the old content may already be gone.
    CSprite* sprite = Sprite_EnsureSprite(id);
    const bool ok =
        sprite->LoadFromFile(source, frames, maskKind, removeBack, smooth, xOrigin, yOrigin, !removeBack);
    Sprite_KeepSlot(id);
    Sprite_NotifyReplaced(id);
    return ok;
}
