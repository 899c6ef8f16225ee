// sprite_add_ext: the load request from the file or the web to the frames.
//
// Request states (one transition per manager Update):
//   0 new -> 1 listed, waiting: the file read or the download, then the
//     decoder on a worker, end in 6 (decoded) or 13 (read failed) / 14
//     (decode failed)
//   1 for ".json" sources: the skeletal loader reads and builds the data on
//     workers and leads to 2 (built), 12 or 13
//   2 no loader or no atlas page -> 12; else the page images are read and
//     the loader waits for them -> 3, waiting -> 4 (prefetch) or 6
//   4 the pages decoded on workers -> 5, waiting -> 6
//   6 cancelled -> 8; sprite gone -> 12; applied -> 7, refused -> 15
//   7 posts status 0, 8 status -2, 12..15 status -3..-6 (then 10) -> 11 done
// Every outcome reaches the script as the async event of kind 60.
#include "Files/Sprite/Sprite_LoadAsync.h"

#include <algorithm>
#include <cstring>
#include <strings.h>
#include <vector>

#include "Files/Base/Base_Console.h"
#include "Files/Code/Code_DataStructures.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Device.h"
#include "Files/IO/IO_Http.h"
#include "Files/IO/IO_LoadSave.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Files/Sprite/Sprite_TextureGroup.h"
#include "Files/Sprite/Sprite_TexturePage.h"
#include "Platform/MemoryManager.h"
#include "Platform/Platform_Mutex.h"

namespace {

constexpr int32_t kImageLoadedEvent = 60;

const SkeletalLoadHooks* s_loadHooks = nullptr;

// The order of the values matters: a skeletal loader's status moves a request only when it is
// greater than the current state, and the failures from 12 on are turned into script statuses by
// subtraction.
enum SpriteAddState : int32_t {
    SPRITE_ADD_NEW = 0,
    SPRITE_ADD_WAITING = 1,
    SPRITE_ADD_SKELETON = 2,
    SPRITE_ADD_SKELETON_PAGES = 3,
    SPRITE_ADD_SKELETON_DECODE = 4,
    SPRITE_ADD_SKELETON_WAIT = 5,
    SPRITE_ADD_DECODED = 6,
    SPRITE_ADD_APPLIED = 7,
    SPRITE_ADD_CANCELLED = 8,
    SPRITE_ADD_POSTED = 10,
    SPRITE_ADD_DONE = 11,
    SPRITE_ADD_NOTHING = 12,      // -3
    SPRITE_ADD_READ_FAILED = 13,  // -4
    SPRITE_ADD_DECODE_FAILED = 14,  // -5
    SPRITE_ADD_APPLY_FAILED = 15,   // -6
};

// Takes null for the whole list and for single entries, so a list whose allocation stopped halfway
// can be passed as it is.
void FreeFrames(TexturePageEntry** frames, int32_t count)
{
    if (!frames)
        return;
    for (int32_t i = 0; i < count; ++i)
        if (frames[i])
            MEM_FREE(frames[i]);
    MEM_FREE(frames);
}

void PostResult(const char* source, int32_t sprite, int32_t httpStatus, int32_t status)
{
    const int32_t map = CreateDsMap(0, static_cast<const DsMapTriple*>(nullptr));
    DsMap_AddString(map, "filename", source);
    DsMap_AddReal(map, "id", sprite);
    DsMap_AddReal(map, "http_status", httpStatus);
    DsMap_AddReal(map, "status", status);
    Async_PostEvent(map, kImageLoadedEvent);
}

// Makes the request and steps it once, which takes it from new to waiting and lists it under its
// id. This has to happen before a read or download starts, since the callbacks find the request
// only through that id.
SpriteAddRequest* NewRequest(int32_t sprite, const char* source, int32_t frames, int32_t xOrigin, int32_t yOrigin,
                             bool prefetch)
{
    auto* r = new SpriteAddRequest();
    r->id = g_TextureLoadManager.NextSpriteRequestId();
    r->sprite = sprite;
    // At least one frame, because the decoder callback and CompleteAsyncLoad divide the image
    // width by this count.
    r->frameCount = frames < 1 ? 1 : frames;
    r->xOrigin = xOrigin;
    r->yOrigin = yOrigin;
    r->prefetch = prefetch;
    r->source = source;
    // 0 -> 1: the request joins the manager's list.
    g_TextureLoadManager.LoadSpriteStep(r);
    return r;
}

// Under the mutex: the decoder by the first bytes.
void StartDecoding(SpriteAddRequest* r)
{
    // Stays -1 if the decoder reports no format, and then no message is printed; otherwise it
    // picks the name below.
    int32_t kind = -1;
    // The request id travels in the user pointer instead of the request's address. A request
    // deleted while a worker decodes is then simply not found, where a pointer would dangle.
    if (TextureLoad_DecodeAsync(r->data.load(), uint32_t(r->dataSize.load()), [](uint8_t* pixels, int32_t w,
                                int32_t h, void* user, uint8_t) {
            OnSpriteDecoded(pixels, w, h, int32_t(reinterpret_cast<intptr_t>(user)));
        }, reinterpret_cast<void*>(intptr_t(r->id)), &kind))
        return;
    static const char* const kNames[] = {"GIF", "PNG", "QIOF", "JPEG"};
    if (kind >= 0)
        g_OutputConsole.Output("sprite_add_ext() - couldn't decompress %s\n", kNames[kind]);
    r->state.exchange(SPRITE_ADD_DECODE_FAILED);
}

void OnBundleRead(void* block, uint32_t size, int64_t requestId)
{
    // The size is narrowed to int32_t below, so a block over INT32_MAX is dropped here. An empty
    // block counts as a failed read and ends in status -4.
    if (block && (size == 0 || size > INT32_MAX)) {
        MEM_FREE(block);
        block = nullptr;
    }
    OnSpriteFileRead(static_cast<uint8_t*>(block), block ? int32_t(size) : 0, int32_t(requestId));
}

// The request made and fed: a bundle file read on a worker, a save-area
// file at once. False (the request taken back) when the read cannot be
// queued.
bool RequestAsyncLoad(int32_t sprite, const char* name, int32_t frames, int32_t xOrigin, int32_t yOrigin,
                      bool prefetch, bool inBundle)
{
    SpriteAddRequest* r = NewRequest(sprite, name, frames, xOrigin, yOrigin, prefetch);
    const size_t length = std::strlen(name);
    // The strict comparison lets through lengths of 5 and more, so stepping back 5 characters
    // stays inside the name; ".json" alone has length 5 and matches.
    if (length > 4 && strcasecmp(name + length - 5, ".json") == 0) {
        const SkeletalLoadHooks* h = s_loadHooks;
        // With no loader the state is set to 2 by hand. The next step finds no pages, goes to 12
        // and posts -3, so the script hears of it the same way as of other failures.
        r->skeletonLoader = h ? h->start(name, sprite, prefetch) : nullptr;
        // Without a loader the skeleton step finds nothing to load.
        if (!r->skeletonLoader)
            r->state.exchange(SPRITE_ADD_SKELETON);
        return true;
    }
    const int32_t id = r->id;
    if (inBundle) {
        if (LoadSave_ReadBundleFileAsync(name, OnBundleRead, id))
            return true;
        // Taken off the manager's list before the delete, or the list would keep a dangling
        // pointer. No event is posted for this request; Sprite_AddExt posts the failure itself.
        g_TextureLoadManager.RemoveSpriteRequest(r);
        delete r;
        return false;
    }
    uint32_t size = 0;
    void* bytes = LoadSave_ReadSaveFile(name, &size);
    // A save-area file takes the same route as a bundle read, so its size checks and failure
    // states are the same. A null block becomes the read-failed state.
    OnBundleRead(bytes, size, id);
    return true;
}

}  // namespace

// Returns the previous hooks so that a caller can put them back. Requests under way read the
// pointer afresh at each step, so a change reaches them too.
const SkeletalLoadHooks* Skeleton_SetLoadHooks(const SkeletalLoadHooks* hooks)
{
    const SkeletalLoadHooks* old = s_loadHooks;
    s_loadHooks = hooks;
    return old;
}

const SkeletalLoadHooks* Skeleton_GetLoadHooks() { return s_loadHooks; }

SpriteAddRequest::~SpriteAddRequest()
{
    // A loader still here was never finished: CompleteAsyncLoad clears the field before it calls
    // finish, which keeps a finished loader from being released again.
    if (skeletonLoader && s_loadHooks)
        s_loadHooks->release(skeletonLoader);
    if (pixels)
        MEM_FREE(pixels);
    // Once handed over, the encoded bytes belong to the texture and the entries to the sprite, and
    // freeing them here would pull them from under a live sprite. Before that they are the
    // request's own.
    if (!handedOver) {
        if (uint8_t* bytes = data.exchange(nullptr))
            MEM_FREE(bytes);
        FreeFrames(frames, frameCount);
    }
}

// Finds each frame's opaque box in a horizontal strip and writes one entry per frame. The bounds
// come back as left, right, top, bottom, inclusive, in coordinates of a single frame, and cover
// the boxes of all frames together. Needs frames of at least 1 and 32-bit pixels with alpha in the
// top byte.
void Sprite_ScanFrameBoxes(const uint8_t* pixels, int32_t width, int32_t height, int32_t frames,
                           TexturePageEntry* entries, int32_t bounds[4])
{
    // Rounds down, so leftover columns belong to no frame: 10 pixels in 3 frames give 3 each, and
    // column 9 is not scanned.
    const int32_t fw = width / frames;
    struct Box {
        int32_t minC = INT32_MAX, maxC = -1, minR = -1, maxR = -1;
    };
    std::vector<Box> boxes(size_t(frames > 0 ? frames : 0));
    const auto* words = reinterpret_cast<const uint32_t*>(pixels);
    // Rows outside, frames inside: the strip is read once, in order.
    for (int32_t y = 0; y < height; ++y) {
        const uint32_t* line = words + int64_t(y) * width;
        for (int32_t i = 0; i < frames; ++i) {
            const uint32_t* row = line + int64_t(i) * fw;
            // An OR over the row first: it vectorises, and most rows of a
            // sparse strip end here.
            uint32_t any = 0;
            for (int32_t x = 0; x < fw; ++x)
                any |= row[x];
            // The OR mixes colour bits as well, so only its top byte is tested. A row that passes
            // has at least one pixel with alpha, which is what stops the two searches below inside
            // the row.
            if ((any & 0xFF000000u) == 0)
                continue;
            Box& b = boxes[size_t(i)];
            int32_t first = 0;
            // Columns from the known left edge on cannot widen the box, so the search ends there.
            // With minC at 3, only columns 0 to 2 are looked at; the search from the right stops
            // at maxC in the same way.
            while (first < b.minC && (row[first] & 0xFF000000u) == 0)
                ++first;
            int32_t last = fw - 1;
            while (last > b.maxC && (row[last] & 0xFF000000u) == 0)
                --last;
            b.minC = std::min(b.minC, first);
            b.maxC = std::max(b.maxC, last);
            // Rows arrive from top to bottom, so the first hit is the top edge and the latest hit
            // is the bottom edge.
            if (b.minR < 0)
                b.minR = y;
            b.maxR = y;
        }
    }
    int32_t left = INT32_MAX, right = INT32_MIN, top = INT32_MAX, bottom = INT32_MIN;
    for (int32_t i = 0; i < frames; ++i) {
        const Box& b = boxes[size_t(i)];
        TexturePageEntry& e = entries[i];
        const int16_t frameX = int16_t(i * fw);
        if (b.maxR < 0) {
            // No opaque pixel: an empty region at the frame's origin keeps
            // the entry sound.
            e = TexturePageEntry{frameX, 0, 1, 1, 0, 0, 1, 1, int16_t(fw), int16_t(height), -1};
            continue;
        }
        // Both edges are inclusive, hence the + 1: columns 1 to 2 are 2 wide. For frame 1 of an
        // 8-pixel strip with 2 frames, frameX is 4, so the region starts at column 4 + 1 = 5 of
        // the strip while its offset inside the frame stays 1.
        const int16_t w = int16_t(b.maxC - b.minC + 1), h = int16_t(b.maxR - b.minR + 1);
        e = TexturePageEntry{int16_t(frameX + b.minC), int16_t(b.minR), w, h, int16_t(b.minC), int16_t(b.minR),
                             w, h, int16_t(fw), int16_t(height), -1};
        left = std::min(left, b.minC);
        right = std::max(right, b.maxC);
        top = std::min(top, b.minR);
        bottom = std::max(bottom, b.maxR);
    }
    // A frame with pixels gives a right edge of 0 or more, so a negative value means that no frame
    // had any. Zeros replace the INT32 extremes, which would make no usable box.
    if (right < 0) {
        left = right = top = bottom = 0;
    }
    bounds[0] = left;
    bounds[1] = right;
    bounds[2] = top;
    bounds[3] = bottom;
}

// Takes ownership of data on every path: it goes to the request, or is freed when the request is
// gone or the size is not positive. The lock covers both the lookup and the use, so the request
// cannot be taken off the list in between.
void OnSpriteFileRead(uint8_t* data, int32_t size, int32_t requestId)
{
    TextureLoadManager& m = g_TextureLoadManager;
    MutexGuard lock(m.mutex);
    SpriteAddRequest* r = m.FindSpriteRequest(requestId);
    if (!r) {
        if (data)
            MEM_FREE(data);
        return;
    }
    if (data && size > 0) {
        r->data.exchange(data);
        r->dataSize.exchange(size);
        StartDecoding(r);
    } else {
        if (data)
            MEM_FREE(data);
        r->state.exchange(SPRITE_ADD_READ_FAILED);
    }
}

// Returns 0 and leaves the map argument alone, since the script's event is posted by
// LoadSpriteStep once the request reaches an end state.
int32_t OnSpriteHttpDone(HTTP_REQ_CONTEXT* response, void* requestId, int32_t*)
{
    TextureLoadManager& m = g_TextureLoadManager;
    MutexGuard lock(m.mutex);
    SpriteAddRequest* r = m.FindSpriteRequest(int32_t(reinterpret_cast<intptr_t>(requestId)));
    if (!r)
        return 0;
    const int32_t status = response->httpStatus.load();
    const int64_t received = response->received.load();
    // Stored before the checks so that a failure event carries it too, for instance 404 next to
    // status -4.
    r->httpStatus = status;
    if (r->cancelled) {
        // Deleted before the image arrived: reported as cancelled, like a
        // file load deleted while decoding.
        r->state.exchange(SPRITE_ADD_CANCELLED);
        return 0;
    }
    if (status != 200 || received <= 0 || received > INT32_MAX || !response->buffer || !Sprite_Exists(r->sprite)) {
        r->state.exchange(SPRITE_ADD_READ_FAILED);
        return 0;
    }
    // The response keeps its own buffer, so the request needs a copy that can outlast it and be
    // freed with MEM_FREE or passed to the texture.
    auto* copy = static_cast<uint8_t*>(MEM_ALLOC_NOZERO(size_t(received)));
    if (!copy) {
        r->state.exchange(SPRITE_ADD_READ_FAILED);
        return 0;
    }
    std::memcpy(copy, response->buffer, size_t(received));
    r->data.exchange(copy);
    r->dataSize.exchange(int32_t(received));
    StartDecoding(r);
    return 0;
}

// Owns pixels from the start. The work is split in three: checks under the lock, the scan without
// it, and storing the result under it again, so a large image does not hold up the manager while
// it is scanned.
void OnSpriteDecoded(uint8_t* pixels, int32_t width, int32_t height, int32_t requestId)
{
    TextureLoadManager& m = g_TextureLoadManager;
    int32_t frames;
    {
        MutexGuard lock(m.mutex);
        SpriteAddRequest* r = m.FindSpriteRequest(requestId);
        if (!r) {
            if (pixels)
                MEM_FREE(pixels);
            return;
        }
        if (!pixels || width <= 0 || height <= 0) {
            if (pixels)
                MEM_FREE(pixels);
            r->state.exchange(SPRITE_ADD_DECODE_FAILED);
            return;
        }
        // Copied while locked, because the request may be deleted during the scan and must not be
        // read there.
        frames = r->frameCount;
        if (width / frames <= 0) {
            // Narrower than its frame count: no frame to cut.
            MEM_FREE(pixels);
            r->state.exchange(SPRITE_ADD_DECODE_FAILED);
            return;
        }
    }
    // The boxes on the worker's own data, outside the lock.
    auto* scanned = static_cast<TexturePageEntry*>(MEM_ALLOC(size_t(frames) * sizeof(TexturePageEntry)));
    // One allocation per entry, because the sprite takes over a list of separately owned entries;
    // the flat array only serves the scan.
    auto** entries = static_cast<TexturePageEntry**>(MEM_ALLOC(size_t(frames) * sizeof(TexturePageEntry*)));
    int32_t bounds[4] = {0, 0, 0, 0};
    bool ok = scanned && entries;
    if (ok) {
        Sprite_ScanFrameBoxes(pixels, width, height, frames, scanned, bounds);
        for (int32_t i = 0; i < frames && ok; ++i) {
            entries[i] = static_cast<TexturePageEntry*>(MEM_ALLOC(sizeof(TexturePageEntry)));
            ok = entries[i] != nullptr;
            if (ok)
                *entries[i] = scanned[i];
        }
    }
    if (scanned)
        MEM_FREE(scanned);
    MutexGuard lock(m.mutex);
    // The earlier pointer is stale once the lock was released, so the request is looked up again.
    // If it has gone, the pixels and entries are freed here, as nothing else knows of them.
    SpriteAddRequest* r = m.FindSpriteRequest(requestId);
    if (!r || !ok) {
        MEM_FREE(pixels);
        FreeFrames(entries, frames);
        if (r)
            r->state.exchange(SPRITE_ADD_DECODE_FAILED);
        return;
    }
    r->frames = entries;
    r->boundLeft = bounds[0];
    r->boundRight = bounds[1];
    r->boundTop = bounds[2];
    r->boundBottom = bounds[3];
    r->pixelWidth = width;
    r->pixelHeight = height;
    // Decoded pixels are kept only for the upload in CompleteAsyncLoad; without prefetch the
    // encoded bytes are enough, and the large buffer is freed now.
    if (r->prefetch) {
        r->pixels = pixels;
    } else {
        MEM_FREE(pixels);
    }
    // Last, after the results are stored: this state is what lets the main thread apply them.
    r->state.exchange(SPRITE_ADD_DECODED);
}

namespace {

// Bundle page reads carry the request id and the page number.
void OnSkeletonPageRead(void* block, uint32_t size, int64_t key)
{
    TextureLoadManager& m = g_TextureLoadManager;
    MutexGuard lock(m.mutex);
    // Takes apart the key made in SkeletonReadPages: request 5, page 2 was sent as 0x500000002, so
    // the shift gives 5 and the mask gives 2. The block goes to the loader if it still exists, and
    // is freed otherwise.
    SpriteAddRequest* r = m.FindSpriteRequest(int32_t(key >> 32));
    if (r && r->skeletonLoader && s_loadHooks) {
        s_loadHooks->pageRead(r->skeletonLoader, int32_t(key & 0xFFFFFFFF), static_cast<uint8_t*>(block), size);
        return;
    }
    if (block)
        MEM_FREE(block);
}

// State 2, under the mutex: every atlas page's image read (save-area pages
// at once, bundle pages on a worker or at once when none takes the read),
// then the loader's wait job.
void SkeletonReadPages(SpriteAddRequest* r)
{
    const SkeletalLoadHooks* h = s_loadHooks;
    if (r->cancelled) {
        r->state.exchange(SPRITE_ADD_CANCELLED);
        return;
    }
    const int32_t pages = h && r->skeletonLoader ? h->pageCount(r->skeletonLoader) : 0;
    if (pages <= 0) {
        r->state.exchange(SPRITE_ADD_NOTHING);
        return;
    }
    // The loader is told the number of pages before the first pageRead, since save-area and
    // missing pages are delivered inside the loop.
    h->expectPages(r->skeletonLoader, pages);
    r->pending.exchange(pages);
    for (int32_t i = 0; i < pages; ++i) {
        const char* path = h->pagePath(r->skeletonLoader, i);
        const int64_t key = int64_t(r->id) << 32 | int64_t(i);
        uint32_t size = 0;
        // The save area is asked first, so a file there wins over a bundle file of the same name.
        // A page found nowhere is still reported, with null, because the loader has been told to
        // expect it.
        if (path && LoadSave_SaveFileExists(path))
            h->pageRead(r->skeletonLoader, i, static_cast<uint8_t*>(LoadSave_ReadSaveFile(path, &size)), size);
        else if (!path || !LoadSave_BundleFileExists(path))
            h->pageRead(r->skeletonLoader, i, nullptr, 0);
        else if (!LoadSave_ReadBundleFileAsync(path, OnSkeletonPageRead, key))
            h->pageRead(r->skeletonLoader, i, static_cast<uint8_t*>(LoadSave_ReadBundleFile(path, &size)), size);
    }
    // Queued only after each page was read, requested or reported missing. If the wait job cannot
    // be started, the load ends as a failed read, status -4.
    r->state.exchange(h->waitPages(r->skeletonLoader) ? SPRITE_ADD_SKELETON_PAGES : SPRITE_ADD_READ_FAILED);
}

}  // namespace

// Makes at most one transition per call and returns true only in the done state. The mutex is held
// throughout, because workers and the download callback change the state under the same lock.
bool TextureLoadManager::LoadSpriteStep(SpriteAddRequest* r)
{
    MutexGuard lock(mutex);
    auto post = [r](int32_t status) { PostResult(r->source.c_str(), r->sprite, r->httpStatus, status); };
    switch (r->state.load()) {
    case SPRITE_ADD_NEW:
        r->state.exchange(SPRITE_ADD_WAITING);
        AddSpriteRequest(r);
        return false;
    case SPRITE_ADD_WAITING:
    case SPRITE_ADD_SKELETON_PAGES:
    case SPRITE_ADD_SKELETON_WAIT:
        // A skeletal load moves on when its loader says so.
        if (r->skeletonLoader && s_loadHooks)
            if (const int32_t next = s_loadHooks->status(r->skeletonLoader); next > r->state.load())
                r->state.exchange(next);
        return false;
    case SPRITE_ADD_SKELETON:
        SkeletonReadPages(r);
        return false;
    case SPRITE_ADD_SKELETON_DECODE:
        if (r->cancelled)
            r->state.exchange(SPRITE_ADD_CANCELLED);
        else
            r->state.exchange(s_loadHooks && r->skeletonLoader && s_loadHooks->decodePages(r->skeletonLoader)
                                  ? SPRITE_ADD_SKELETON_WAIT
                                  : SPRITE_ADD_DECODE_FAILED);
        return false;
    case SPRITE_ADD_DECODED: {
        // Checked before the sprite is touched, so a cancelled load ends with -2 and its decoded
        // data is freed with the request.
        if (r->cancelled) {
            r->state.exchange(SPRITE_ADD_CANCELLED);
            return false;
        }
        CSprite* sprite = Sprite_Get(r->sprite);
        if (!sprite)
            r->state.exchange(SPRITE_ADD_NOTHING);
        else
            r->state.exchange(sprite->CompleteAsyncLoad(r) ? SPRITE_ADD_APPLIED : SPRITE_ADD_APPLY_FAILED);
        return false;
    }
    case SPRITE_ADD_APPLIED:
        post(0);
        r->handedOver = true;
        r->state.exchange(SPRITE_ADD_DONE);
        return false;
    case SPRITE_ADD_CANCELLED:
        post(-2);
        r->state.exchange(SPRITE_ADD_DONE);
        return false;
    case SPRITE_ADD_NOTHING:
    case SPRITE_ADD_READ_FAILED:
    case SPRITE_ADD_DECODE_FAILED:
    case SPRITE_ADD_APPLY_FAILED:
        // Maps 12..15 to -3..-6: a decode failure is 14, and -3 - (14 - 12) gives -5. The state
        // must be read before the exchange on the next line.
        post(-3 - (r->state.load() - SPRITE_ADD_NOTHING));
        r->state.exchange(SPRITE_ADD_POSTED);
        return false;
    case SPRITE_ADD_POSTED:
        r->state.exchange(SPRITE_ADD_DONE);
        return false;
    case SPRITE_ADD_DONE:
        return true;
    default:
        // Waiting for a worker or the download.
        return false;
    }
}

// Builds the texture and allocates the page list before the sprite's old content is freed, so a
// refusal leaves the sprite as it was. On success the bytes and entries change owner; on failure
// they stay with the request.
bool CSprite::CompleteAsyncLoad(SpriteAddRequest* r)
{
    if (r->skeletonLoader) {
        void* loader = r->skeletonLoader;
        // Cleared first because finish takes the loader whatever it returns, and the request's
        // destructor would otherwise release it again.
        r->skeletonLoader = nullptr;
        CSkeletonSpriteData* data = s_loadHooks ? s_loadHooks->finish(loader, r->sprite) : nullptr;
        if (!data)
            return false;
        Sprite_AdoptSkeleton(this, data);
        return true;
    }
    uint8_t* data = r->data.load();
    const int32_t size = r->dataSize.load();
    if (!data || size <= 0 || !r->frames || r->frameCount < 1)
        return false;
    const int32_t page = Texture_CreateFromImage(data, uint32_t(size));
    TexturePage* p = Texture_GetPageIfInUse(page);
    if (!p || !p->texture) {
        // The bytes stay the request's.
        if (p) {
            // The page points at the request's bytes. Detaching them before the unload keeps them
            // from being freed there and once more by the request.
            p->data = nullptr;
            p->dataSize = 0;
            Texture_Unload(page);
        }
        return false;
    }
    auto* pages = static_cast<int32_t*>(MEM_ALLOC(sizeof(int32_t)));
    if (!pages) {
        Texture_Unload(page);
        return false;
    }
    // Free resets the sprite, so its identity is carried across by hand; the hook call at the end
    // needs the id.
    const char* keepName = name;
    const int32_t keepId = id;
    Free();
    name = keepName;
    id = keepId;
    transparent = false;
    smooth = false;
    frameCount = r->frameCount;
    // The same rounding as in Sprite_ScanFrameBoxes, so that entries and frame width agree: 130
    // pixels in 4 frames give 32.
    width = r->pixelWidth / r->frameCount;
    height = r->pixelHeight;
    bboxMode = SPRITE_BBOX_AUTOMATIC;
    preload = true;
    maskKind = SPRITE_COLLISION_RECTANGLE;
    xOrigin = r->xOrigin;
    yOrigin = r->yOrigin;
    pages[0] = page;
    framePages = pages;
    framePageCount = 1;
    if (r->prefetch && r->pixels) {
        DeviceTexture_PrefetchRect(p->texture, r->pixels, r->pixelWidth, r->pixelHeight);
        MEM_FREE(r->pixels);
        r->pixels = nullptr;
    }
    for (int32_t i = 0; i < r->frameCount; ++i)
        r->frames[i]->texturePage = int16_t(page);
    frameEntries = r->frames;
    frameEntryCount = ownedEntryCount = r->frameCount;
    ownsEntries = true;
    // Both pointers are cleared because the sprite and the texture own these blocks now.
    r->frames = nullptr;
    r->data.exchange(nullptr);  // the texture keeps the encoded bytes
    r->handedOver = true;
    UpdateBoundingRadius();
    // The bounds found by the scan, already relative to one frame, become the automatic bounding
    // box as they are.
    bboxLeft = float(r->boundLeft);
    bboxRight = float(r->boundRight);
    bboxTop = float(r->boundTop);
    bboxBottom = float(r->boundBottom);
    Sprite_NotifyReplaced(id);
    return true;
}

// Returns the new id before a web or file load has finished; the sprite is filled when a later
// manager step applies the request. A ".zrs" file is the exception and is loaded before the
// return.
int32_t Sprite_AddExt(const char* source, int32_t frames, int32_t xOrigin, int32_t yOrigin, bool prefetch)
{
    if (!source)
        return -1;
    const int32_t id = Sprite_AppendSlot();
    if (id < 0)
        return -1;
    if (std::strncmp(source, "http://", 7) == 0 || std::strncmp(source, "https://", 8) == 0) {
        SpriteAddRequest* r = NewRequest(id, source, frames, xOrigin, yOrigin, prefetch);
        // No cleanup callback is given because the user data is just the request id in a pointer,
        // with nothing to free.
        HTTP_Get(source, OnSpriteHttpDone, nullptr, reinterpret_cast<void*>(intptr_t(r->id)),
                 uint32_t(g_HttpConnectTimeout));
        Sprite_KeepSlot(id);
        return id;
    }
    const bool inSave = LoadSave_SaveFileExists(source);
    if (!inSave && !LoadSave_BundleFileExists(source)) {
        // The event carries -1 as its id, matching the return value, since the appended slot is
        // removed right after.
        PostResult(source, -1, 0, -3);
        Sprite_RemoveLastSlot(id);
        return -1;
    }
    const size_t length = std::strlen(source);
    if (length >= 4 && strcasecmp(source + length - 4, ".zrs") == 0) {
        if (!Sprite_Get(id)->LoadVectorFile(source, xOrigin, yOrigin)) {
            Sprite_RemoveLastSlot(id);
            return -1;
        }
    } else if (!RequestAsyncLoad(id, source, frames, xOrigin, yOrigin, prefetch, !inSave)) {
        // RequestAsyncLoad has already deleted its request when it returns false, so this is the
        // only event for the failure; -4 is the status of a failed read.
        PostResult(source, -1, 0, -4);
        Sprite_RemoveLastSlot(id);
        return -1;
    }
    Sprite_KeepSlot(id);
    return id;
}
