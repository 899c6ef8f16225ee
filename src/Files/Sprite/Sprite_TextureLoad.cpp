// The texture load manager: page and group requests as state machines,
// file reads on job-manager workers, and the per-frame Update.
//
// Page request (LoadPageStep):
//   0 start -> 1 locate -> 2 reading (worker) -> 3 decode -> 5 create -> 7 prefetch -> 8 done -> 10
//   any step: cancelled -> 9; no page -> 11; no bytes -> 12; decode failed -> 13 (each -> 10)
// Decoding on a worker (3 -> 4 -> 6) is for prefetching loads of images the
// decoders know; other bytes go from 3 to 5, where the device makes the
// texture from the encoded bytes by their magic.
//
// Group request (LoadGroupStep):
//   0 start (page requests made) -> 1 waiting -> 2 loaded | 3 cancelled | 5 invalid | 6 failed -> 4
#include "Files/Sprite/Sprite_TextureGroup.h"

#include "Files/Base/Base_CallLog.h"
#include "Files/Base/Base_Console.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Device.h"
#include "Files/Graphics_API/DirectX11/DirectX11_ImageDecode.h"
#include "Files/IO/IO_LoadSave.h"
#include "Files/Sprite/Sprite_TexturePage.h"
#include "Platform/JobManager.h"
#include "Platform/MemoryManager.h"
#include "Platform/Platform_Mutex.h"

#include <cstring>

// Loads texture pages through one request per page, and whole groups through a request that makes
// the page requests and then waits for them. A synchronous caller steps its request to the end and
// frees it; an asynchronous one has the first step append it to a list, which Update walks: pages,
// then sprites, then groups. Worker callbacks find a request again by its id under the mutex and
// write only to the request, while pages and groups change on the main thread. Page steps report
// through TextureGroup_UpdateLoadedState, and group steps poll the flags it sets.
TextureLoadManager g_TextureLoadManager;
namespace {

const char* GroupNameOf(int32_t page)
{
    // The returned pointer leads into the group's own string, so it lasts only as long as that
    // record stays put; a page of no group gives null.
    const TextureGroup* group = TextureGroup_FindByTexture(page);
    return group ? group->name.c_str() : nullptr;
}

}  // namespace

void TextureGroup_InstallServices() { DeviceTexture_SetGroupNameQuery(GroupNameOf); }

namespace {

int32_t s_pageIds = 0;
int32_t s_groupIds = 0;
int32_t s_spriteIds = 0;

// Request ids never go negative: past INT32_MAX they start again at 0.
int32_t NextId(int32_t& counter)
{
    const int32_t id = counter;
    // Tested before the addition, because overflowing a signed int is undefined: INT32_MAX is
    // handed out, then 0.
    counter = counter == INT32_MAX ? 0 : counter + 1;
    return id;
}

template <class R>
void Append(R*& head, R*& tail, int32_t& count, R* r)
{
    // Both links are overwritten, so r must be in no list at this point. Callers hold the mutex.
    r->next = nullptr;
    r->previous = tail;
    if (tail)
        tail->next = r;
    else
        head = r;
    tail = r;
    ++count;
}

template <class R>
void Unlink(R*& head, R*& tail, int32_t& count, R* r)
{
    // r must be on this very list: for a stranger with null links, head and tail would both become
    // null and the listed requests would be lost. The links of r are cleared, so a loop that
    // unlinks has to read next beforehand.
    if (r->previous)
        r->previous->next = r->next;
    else
        head = r->next;
    if (r->next)
        r->next->previous = r->previous;
    else
        tail = r->previous;
    r->next = r->previous = nullptr;
    --count;
}

bool OwnsTexture(const TexturePage* p) { return p && p->texture && !p->borrowed; }

void FreeData(PageLoadRequest* r)
{
    // Bytes inside the game image are only let go of, not freed. Clearing the pointer lets a
    // second call do nothing.
    if (r->data && !r->fromGameFile)
        MEM_FREE(r->data);
    r->data = nullptr;
    r->dataSize = 0;
}

void FreePixels(PageLoadRequest* r)
{
    if (r->pixels)
        MEM_FREE(r->pixels);
    r->pixels = nullptr;
}

// The request's page, or null when it left the table or was reused.
TexturePage* PageOf(const PageLoadRequest* r)
{
    TexturePage* p = Texture_GetPageIfInUse(r->page);
    return p && p == r->pageRecord ? p : nullptr;
}

// The device texture from the request's bytes; false when refused.
bool CreateTexture(PageLoadRequest* r, TexturePage* p)
{
    if (g_TextureDebugLevel > 0)
        g_DebugOutputConsole.Output("Loaded texture - %s - %d(%08x)\n", r->fileName.c_str(), r->dataSize,
                                    static_cast<uint32_t>(r->dataSize));
    DeviceTextureInfo info{};
    const bool scaling = r->fromGameFile && p->allowScaling;
    DeviceTexture* t = DeviceTexture_CreateFromImage(r->data, static_cast<uint32_t>(r->dataSize), &info, scaling);
    // On refusal the bytes are still the request's and are freed here, so the caller has only the
    // decoded pixels left to clean up.
    if (!t) {
        FreeData(r);
        return false;
    }
    // The texture keeps the encoded bytes.
    r->data = nullptr;
    r->dataSize = 0;
    t->pageIndex = r->page;
    // The page keeps two sizes, the one reported in info and that of the texture made, which need
    // not agree. Texel sizes follow the texture: 1024 across gives 1/1024, and a zero size gives 1
    // instead of a division by zero.
    p->width = static_cast<uint16_t>(info.width);
    p->height = static_cast<uint16_t>(info.height);
    p->textureWidth = static_cast<uint16_t>(t->width);
    p->textureHeight = static_cast<uint16_t>(t->height);
    p->texelWidth = t->width > 0 ? 1.0f / static_cast<float>(t->width) : 1.0f;
    p->texelHeight = t->height > 0 ? 1.0f / static_cast<float>(t->height) : 1.0f;
    p->texture = t;
    p->borrowed = 0;
    p->loadError = 0;
    if (p->mipLevels != 0) {
        t->mipLevels = p->mipLevels;
        t->flags |= DEVICE_TEXTURE_MIPS_WANTED;
    }
    return true;
}

// Holds a copy of the path and the request's id, not a pointer to the request: Clear may free the
// request while the file is being read, and the id then finds nothing.
struct FileReadJob {
    std::string path;
    int32_t requestId;
};

void ReadFileJob(void* userData)
{
    auto* job = static_cast<FileReadJob*>(userData);
    uint32_t size = 0;
    void* data = LoadSave_ReadBundleFile(job->path.c_str(), &size);
    // A size beyond int32_t counts as empty, so its block is freed below and the callback sees
    // either null or a block with a positive size.
    const int32_t n = size > INT32_MAX ? 0 : static_cast<int32_t>(size);
    if (data && n == 0) {
        MEM_FREE(data);
        data = nullptr;
    }
    TextureLoadManager::OnTextureFileRead(static_cast<uint8_t*>(data), n, job->requestId);
    delete job;
}

void PageDecoded(uint8_t* pixels, int32_t width, int32_t height, void* user, uint8_t)
{
    // The id travels in the pointer-sized user value that LoadPageStep packed, so no request
    // memory is touched before the lookup under the mutex.
    TextureLoadManager::OnTextureDecoded(pixels, width, height, int32_t(reinterpret_cast<intptr_t>(user)));
}

}  // namespace

bool TextureLoad_DecodeAsync(const uint8_t* data, uint32_t size, ImageDecodeCallback callback, void* user,
                             int32_t* kind)
{
    *kind = -1;
    if (!data || size < 4)
        return false;
    if (std::memcmp(data, "GIF8", 4) == 0) {
        *kind = 0;
        // *kind is already set, so false with a kind other than -1 means the format was recognised
        // but its decoder queued nothing.
        return GIF_DecodeAsync(data, size, callback, user, false, false);
    }
    if (data[0] == 0x89 && std::memcmp(data + 1, "PNG", 3) == 0) {
        *kind = 1;
        return PNG_DecodeAsync(data, size, callback, user, false, false);
    }
    if (std::memcmp(data, "fioq", 4) == 0 || std::memcmp(data, "2zoq", 4) == 0) {
        *kind = 2;
        return QOI_DecodeAsync(data, size, callback, user, false, false);
    }
    if (data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF) {
        *kind = 3;
        return JPEG_DecodeAsync(data, size, callback, user, false, false);
    }
    return false;
}

void TextureLoadManager::Init()
{
    if (!mutex)
        mutex = Mutex::Create("TextureLoadMutex");
    initialised = true;
}

void TextureLoadManager_Init()
{
    TextureGroup_InstallServices();
    g_TextureLoadManager.Init();
}

PageLoadRequest* TextureLoadManager::NewPageRequest(int32_t page, bool prefetch)
{
    auto* r = new PageLoadRequest{};
    r->id = NextId(s_pageIds);
    r->page = page;
    r->prefetch = prefetch;
    r->state = PAGE_LOAD_START;
    return r;
}

void TextureLoadManager::FreePageRequest(PageLoadRequest* r)
{
    FreeData(r);
    FreePixels(r);
    delete r;
}

bool TextureLoadManager::LoadPageStep(PageLoadRequest* r, bool async)
{
    // Synchronous calls go round until the request is finished; asynchronous ones leave after one
    // transition. A bundle file with prefetch runs through states 0, 1, 5, 7, 8, 10 when
    // synchronous, and 0, 1, 2, 3, 4, 6, 8, 10 when workers read and decode it.
    for (;;) {
        TexturePage* p = nullptr;
        switch (static_cast<PageLoadState>(r->state.load())) {
        case PAGE_LOAD_START:
            r->pageRecord = Texture_GetPageIfInUse(r->page);
            r->state = r->pageRecord ? PAGE_LOAD_LOCATE : PAGE_LOAD_NO_PAGE;
            // Even a request that found no page is listed, so Update takes it to its end and frees
            // it. From here on the list owns it.
            if (async) {
                MutexGuard lock(mutex);
                Append(pageHead, pageTail, pageCount, r);
                return true;
            }
            break;
        case PAGE_LOAD_LOCATE: {
            if (r->cancelled) {
                r->state = PAGE_LOAD_CANCELLED;
                break;
            }
            if (!(p = PageOf(r))) {
                r->state = PAGE_LOAD_NO_PAGE;
                break;
            }
            // Another request may have loaded the page since this one was made; only the prefetch
            // is then left to do.
            if (OwnsTexture(p)) {
                r->state = r->prefetch ? PAGE_LOAD_PREFETCH : PAGE_LOAD_DONE;
                break;
            }
            IBuffer* buffer = nullptr;
            if (p->data && p->dataSize) {
                // A page whose image is inside the game file.
                r->data = const_cast<uint8_t*>(p->data);
                r->dataSize = static_cast<int32_t>(p->dataSize);
                r->fromGameFile = true;
            } else if (TextureGroup_PageFileName(r->page, &r->fileName, &buffer)) {
                uint32_t size = 0;
                void* bytes = nullptr;
                // A save file comes before a bundle file of the same name and is read right here,
                // even in an asynchronous step; only bundle reads go to a worker.
                if (LoadSave_SaveFileExists(r->fileName.c_str())) {
                    bytes = LoadSave_ReadSaveFile(r->fileName.c_str(), &size);
                } else if (async) {
                    JobManager* jobs = g_pJobManager;
                    auto* job = new FileReadJob{r->fileName, r->id};
                    // Set before queuing, because from then on the next transition belongs to the
                    // job's callback.
                    r->state = PAGE_LOAD_READING;
                    // No worker took the job, so it is deleted here. This is the main thread, so
                    // the page can be marked at once, unlike in OnTextureFileRead.
                    if (!jobs || jobs->AddJob(ReadFileJob, 0, job, -1, nullptr, 0, false) < 0) {
                        delete job;
                        p->loadError = -1;
                        r->state = PAGE_LOAD_NO_DATA;
                    }
                    return true;
                } else {
                    bytes = LoadSave_ReadBundleFile(r->fileName.c_str(), &size);
                }
                if (bytes && size > 0 && size <= INT32_MAX) {
                    r->data = static_cast<uint8_t*>(bytes);
                    r->dataSize = static_cast<int32_t>(size);
                } else if (bytes) {
                    MEM_FREE(bytes);
                }
            } else if (buffer) {
                uint32_t size = 0;
                const uint8_t* bytes = TextureGroup_BufferBytes(buffer, &size);
                // Copied, because FreeData and the finished texture treat r->data as a block
                // handed over to them, while these bytes still belong to the buffer. A failed
                // allocation leaves r->data null and ends in NO_DATA.
                if (bytes && size > 0 && size <= INT32_MAX && (r->data = static_cast<uint8_t*>(MEM_ALLOC(size)))) {
                    std::memcpy(r->data, bytes, size);
                    r->dataSize = static_cast<int32_t>(size);
                }
            }
            if (r->data) {
                r->state = async && r->prefetch ? PAGE_LOAD_DECODE : PAGE_LOAD_CREATE;
            } else {
                p->loadError = -1;
                r->state = PAGE_LOAD_NO_DATA;
            }
            break;
        }
        case PAGE_LOAD_READING:
        case PAGE_LOAD_DECODING:
            // A worker owns the next transition (only async steps queue).
            return true;
        case PAGE_LOAD_DECODE:
        case PAGE_LOAD_CREATE:
        case PAGE_LOAD_DECODED: {
            // Kept because r->state is overwritten below while the outcome still depends on which
            // of the three states came in.
            const int32_t state = r->state;
            if (r->cancelled) {
                FreeData(r);
                FreePixels(r);
                r->state = PAGE_LOAD_CANCELLED;
                break;
            }
            if (!(p = PageOf(r))) {
                FreeData(r);
                FreePixels(r);
                r->state = PAGE_LOAD_NO_PAGE;
                break;
            }
            if (OwnsTexture(p)) {
                FreeData(r);
                FreePixels(r);
                r->state = r->prefetch && state != PAGE_LOAD_DECODED ? PAGE_LOAD_PREFETCH : PAGE_LOAD_DONE;
                break;
            }
            if (!r->data) {
                FreePixels(r);
                p->loadError = -1;
                r->state = PAGE_LOAD_NO_DATA;
                break;
            }
            if (state == PAGE_LOAD_DECODE) {
                int32_t kind = -1;
                // Until the callback the request stays listed in state 4,
                // so its bytes outlive the decode.
                r->state = PAGE_LOAD_DECODING;
                if (TextureLoad_DecodeAsync(r->data, uint32_t(r->dataSize), PageDecoded,
                                            reinterpret_cast<void*>(intptr_t(r->id)), &kind))
                    return true;
                // Nothing was queued, so the device gets the encoded bytes instead. If a callback
                // has already moved the state on, that result stands.
                if (r->state == PAGE_LOAD_DECODING)
                    r->state = PAGE_LOAD_CREATE;
                break;
            }
            // Decoded requests come through here too: the texture is made from the encoded bytes,
            // which it keeps, and the decoded pixels are then uploaded to it.
            if (!CreateTexture(r, p)) {
                FreePixels(r);
                p->loadError = -1;
                r->state = state == PAGE_LOAD_DECODED ? PAGE_LOAD_DECODE_FAILED : PAGE_LOAD_NO_DATA;
                break;
            }
            if (state == PAGE_LOAD_DECODED) {
                DeviceTexture_PrefetchRect(p->texture, r->pixels, r->pixelWidth, r->pixelHeight);
                FreePixels(r);
                r->state = PAGE_LOAD_DONE;
            } else {
                r->state = r->prefetch ? PAGE_LOAD_PREFETCH : PAGE_LOAD_DONE;
            }
            break;
        }
        case PAGE_LOAD_PREFETCH:
            // Cancelling this late skips only the device prefetch; the page keeps its texture.
            if (r->cancelled) {
                r->state = PAGE_LOAD_CANCELLED;
                break;
            }
            p = PageOf(r);
            if (OwnsTexture(p))
                DeviceTexture_Prefetch(p->texture);
            r->state = PAGE_LOAD_DONE;
            break;
        case PAGE_LOAD_DONE:
        case PAGE_LOAD_CANCELLED:
        case PAGE_LOAD_NO_PAGE:
        case PAGE_LOAD_NO_DATA:
        case PAGE_LOAD_DECODE_FAILED: {
            const int32_t state = r->state;
            // The group's flags are recomputed here, after failures as well, so a waiting group
            // request can see the outcome. A page that has gone has no group to tell.
            if ((p = PageOf(r)))
                TextureGroup_UpdateLoadedState(p->group);
            r->state = PAGE_LOAD_FINISHED;
            return state == PAGE_LOAD_DONE || state == PAGE_LOAD_CANCELLED;
        }
        case PAGE_LOAD_FINISHED: return true;
        }
        if (async)
            return true;
    }
}

bool TextureLoadManager::LoadGroupStep(GroupLoadRequest* r, bool async)
{
    for (;;) {
        switch (static_cast<GroupLoadState>(r->state.load())) {
        case GROUP_LOAD_START: {
            TextureGroup* g = TextureGroup_Get(r->group);
            if (!g) {
                r->state = GROUP_LOAD_INVALID;
                break;
            }
            // A copy: page steps recompute the group through its list.
            const std::vector<int32_t> pages = g->pages;
            for (int32_t page : pages) {
                if (!Texture_GetPageIfInUse(page))
                    continue;
                PageLoadRequest* pr = NewPageRequest(page, r->prefetch);
                LoadPageStep(pr, async);
                // A synchronous request is finished and was not listed, so it is freed here; its
                // outcome is read from the group's flags.
                if (!async)
                    FreePageRequest(pr);
            }
            r->state = GROUP_LOAD_WAITING;
            if (async) {
                MutexGuard lock(mutex);
                Append(groupHead, groupTail, groupCount, r);
                return true;
            }
            break;
        }
        case GROUP_LOAD_WAITING: {
            TextureGroup* g = TextureGroup_Get(r->group);
            // The order matters: a deleted group's request was marked cancelled first, so it ends
            // as cancelled, not invalid, and a failed page can end the wait while others are still
            // loading. A prefetching request waits for fetched as well as loaded.
            if (r->cancelled)
                r->state = GROUP_LOAD_CANCELLED;
            else if (!g)
                r->state = GROUP_LOAD_INVALID;
            else if (g->failed)
                r->state = GROUP_LOAD_FAILED;
            else if (g->loaded && (!r->prefetch || g->fetched))
                r->state = GROUP_LOAD_LOADED;
            else if (!async)
                // Every page request has finished and the group is neither
                // loaded nor failed (a page outside the table): waiting
                // would never end.
                r->state = GROUP_LOAD_FAILED;
            else
                return true;
            break;
        }
        case GROUP_LOAD_LOADED:
        case GROUP_LOAD_CANCELLED: r->state = GROUP_LOAD_FINISHED; return true;
        case GROUP_LOAD_INVALID:
        case GROUP_LOAD_FAILED: r->state = GROUP_LOAD_FINISHED; return false;
        case GROUP_LOAD_FINISHED: return true;
        }
        if (async)
            return true;
    }
}

bool TextureLoadManager::HasGroupRequest(int32_t group, bool prefetchOnly)
{
    MutexGuard lock(mutex);
    for (GroupLoadRequest* r = groupHead; r; r = r->next)
        if (r->group == group && (!prefetchOnly || r->prefetch))
            return true;
    return false;
}

bool TextureLoadManager::HasPageRequest(int32_t page, bool prefetchOnly)
{
    MutexGuard lock(mutex);
    for (PageLoadRequest* r = pageHead; r; r = r->next)
        if (r->page == page && (!prefetchOnly || r->prefetch))
            return true;
    return false;
}

void TextureLoadManager::DemandPage(int32_t page, bool sync)
{
    // Held across the test and the step, both of which can lock it again, so the mutex has to be
    // re-entrant.
    MutexGuard lock(mutex);
    // A listed request without prefetch does not count, since it would end without asking for the
    // device texture.
    if (HasPageRequest(page, true))
        return;
    const bool runAsync = !sync && async;
    PageLoadRequest* r = NewPageRequest(page, true);
    LoadPageStep(r, runAsync);
    if (!runAsync)
        FreePageRequest(r);
}

void TextureLoadManager::DemandGroup(int32_t group, bool sync)
{
    MutexGuard lock(mutex);
    if (HasGroupRequest(group, true))
        return;
    const bool runAsync = !sync && async;
    auto* r = new GroupLoadRequest{};
    r->id = NextId(s_groupIds);
    r->group = group;
    r->prefetch = true;
    r->state = GROUP_LOAD_START;
    LoadGroupStep(r, runAsync);
    if (!runAsync)
        delete r;
}

bool TextureLoadManager::LoadGroup(int32_t group, bool prefetch, bool asyncLoad)
{
    TextureGroup* g = TextureGroup_Get(group);
    if (!g) {
        g_DebugOutputConsole.Output("TextureLoadManager::LoadGroup(): Texture group with index %d not found\n", group);
        return false;
    }
    if (g->kind == TEXTURE_GROUP_DEFAULT) {
        g_DebugOutputConsole.Output("TextureLoadManager::LoadGroup(): Only dynamic groups can be loaded with "
                                    "texturegroup_load() - \"%s\" is of type Default\n",
                                    g->name.c_str());
        return true;
    }
    if (g->loaded && (!prefetch || g->fetched))
        return true;
    // The caller gets false although a load is on its way. A plain load is satisfied by any listed
    // request for the group, a prefetching one only by another that prefetches.
    if (HasGroupRequest(group, prefetch))
        return false;
    auto* r = new GroupLoadRequest{};
    r->id = NextId(s_groupIds);
    r->group = group;
    r->prefetch = prefetch;
    r->state = GROUP_LOAD_START;
    const bool result = LoadGroupStep(r, asyncLoad);
    if (asyncLoad)
        return result;
    delete r;
    // Judged by the group's flags, not by the step's result, which is also true for a cancelled
    // request. The group is looked up again in case it went during the load.
    g = TextureGroup_Get(group);
    return g && !g->failed && g->loaded && (!prefetch || g->fetched);
}

bool TextureLoadManager::UnloadGroup(int32_t group)
{
    TextureGroup* g = TextureGroup_Get(group);
    if (!g) {
        g_DebugOutputConsole.Output("TextureLoadManager::UnloadGroup(): Texture group with index %d not found\n",
                                    group);
        return false;
    }
    if (g->kind == TEXTURE_GROUP_DEFAULT) {
        g_DebugOutputConsole.Output(
            "TextureLoadManager::UnloadGroup(): Texture group %s is in WAD and can't be unloaded\n", g->name.c_str());
        return false;
    }
    // The order is the one TextureGroup_Delete uses: cancel, draw what is batched, then unload.
    // The page list stays in the group, so the group can be loaded again.
    CancelRequests(group, true);
    VertexBuilder_Flush();
    const std::vector<int32_t> pages = g->pages;
    for (int32_t page : pages)
        if (Texture_GetPageIfInUse(page))
            Texture_Unload(page);
    TextureGroup_UpdateLoadedState(group);
    return true;
}

void TextureLoadManager::CancelRequests(int32_t group, bool alsoPages)
{
    MutexGuard lock(mutex);
    // Marking is all that happens here: a request ends at its next step that tests the flag, and
    // one in the hands of a worker not before the callback has moved it on.
    for (GroupLoadRequest* r = groupHead; r; r = r->next)
        if (r->group == group)
            r->cancelled = true;
    const TextureGroup* g = TextureGroup_Get(group);
    if (!alsoPages || !g)
        return;
    for (PageLoadRequest* r = pageHead; r; r = r->next)
        for (int32_t page : g->pages)
            if (r->page == page)
                r->cancelled = true;
}

void TextureLoadManager::FlushPage(int32_t page, bool alsoGroups)
{
    MutexGuard lock(mutex);
    for (PageLoadRequest* r = pageHead; r; r = r->next) {
        if (r->page != page)
            continue;
        r->cancelled = true;
        // The group is read only through a record that still belongs to the page. Requests for the
        // whole group are cancelled, not just the flushed page's.
        if (alsoGroups && r->pageRecord && PageOf(r))
            for (GroupLoadRequest* gr = groupHead; gr; gr = gr->next)
                if (gr->group == r->pageRecord->group)
                    gr->cancelled = true;
    }
}

void TextureLoadManager::CancelSpriteRequests(int32_t sprite)
{
    MutexGuard lock(mutex);
    for (SpriteAddRequest* r = spriteHead; r; r = r->next)
        if (r->sprite == sprite)
            r->cancelled = true;
}

int32_t TextureLoadManager::NextSpriteRequestId()
{
    MutexGuard lock(mutex);
    return NextId(s_spriteIds);
}

void TextureLoadManager::AddSpriteRequest(SpriteAddRequest* r)
{
    MutexGuard lock(mutex);
    Append(spriteHead, spriteTail, spriteCount, r);
}

void TextureLoadManager::RemoveSpriteRequest(SpriteAddRequest* r)
{
    MutexGuard lock(mutex);
    // Unlink would damage the list if r were not on it, so r is looked for first; a request that
    // is not listed is left alone.
    for (SpriteAddRequest* listed = spriteHead; listed; listed = listed->next)
        if (listed == r) {
            Unlink(spriteHead, spriteTail, spriteCount, r);
            return;
        }
}

SpriteAddRequest* TextureLoadManager::FindSpriteRequest(int32_t id)
{
    for (SpriteAddRequest* r = spriteHead; r; r = r->next)
        if (r->id == id)
            return r;
    return nullptr;
}

void TextureLoadManager::OnTextureFileRead(uint8_t* data, int32_t size, int32_t requestId)
{
    TextureLoadManager& m = g_TextureLoadManager;
    MutexGuard lock(m.mutex);
    for (PageLoadRequest* r = m.pageHead; r; r = r->next) {
        if (r->id != requestId)
            continue;
        // ReadFileJob has already turned an empty read into null, so the other branch has nothing
        // to free.
        if (data && size > 0) {
            r->data = data;
            r->dataSize = size;
            r->state.exchange(r->prefetch ? PAGE_LOAD_DECODE : PAGE_LOAD_CREATE);
        } else {
            r->state.exchange(PAGE_LOAD_NO_DATA);
        }
        return;
    }
    // The request has gone in the meantime, so the block has no other owner.
    if (data)
        MEM_FREE(data);
}

void TextureLoadManager::OnTextureDecoded(uint8_t* pixels, int32_t width, int32_t height, int32_t requestId)
{
    TextureLoadManager& m = g_TextureLoadManager;
    MutexGuard lock(m.mutex);
    // Requests that Clear set aside are looked at first: the decoder is done with their bytes, so
    // bytes and request can go now, and the pixels have no taker.
    for (PageLoadRequest* r = m.orphanHead; r; r = r->next) {
        if (r->id != requestId)
            continue;
        Unlink(m.orphanHead, m.orphanTail, m.orphanCount, r);
        FreePageRequest(r);
        if (pixels)
            MEM_FREE(pixels);
        return;
    }
    for (PageLoadRequest* r = m.pageHead; r; r = r->next) {
        if (r->id != requestId)
            continue;
        if (pixels) {
            r->pixels = pixels;
            r->pixelWidth = width;
            r->pixelHeight = height;
            r->state.exchange(PAGE_LOAD_DECODED);
        } else {
            r->state.exchange(PAGE_LOAD_DECODE_FAILED);
        }
        return;
    }
    if (pixels)
        MEM_FREE(pixels);
}

void TextureLoadManager::Update()
{
    CallLog_Record("TextureLoadManager::Update");
    // Held for the whole pass, so worker callbacks wait and cannot change a request between the
    // loops.
    MutexGuard lock(mutex);
    // A failed read leaves NO_DATA without the page's mark: set it here,
    // on the main thread.
    for (PageLoadRequest* r = pageHead; r; r = r->next)
        if (r->state == PAGE_LOAD_NO_DATA)
            if (TexturePage* p = PageOf(r))
                p->loadError = -1;
    // Stepping and removing are separate passes, so the list keeps its shape while steps run. A
    // plain load of a page found as a save file takes three updates after queuing: state 1 to 5, 5
    // to 8, then 8 to 10, when it is removed.
    for (PageLoadRequest* r = pageHead; r; r = r->next)
        LoadPageStep(r, true);
    for (PageLoadRequest* r = pageHead; r;) {
        PageLoadRequest* next = r->next;
        if (r->state == PAGE_LOAD_FINISHED) {
            Unlink(pageHead, pageTail, pageCount, r);
            FreePageRequest(r);
        }
        r = next;
    }
    for (SpriteAddRequest* r = spriteHead; r;) {
        SpriteAddRequest* next = r->next;
        if (LoadSpriteStep(r)) {
            Unlink(spriteHead, spriteTail, spriteCount, r);
            delete r;
        }
        r = next;
    }
    // Groups come after pages, so a group request sees in the same update that its last page is
    // in. It then needs one more update to go from LOADED to FINISHED.
    for (GroupLoadRequest* r = groupHead; r; r = r->next)
        LoadGroupStep(r, true);
    for (GroupLoadRequest* r = groupHead; r;) {
        GroupLoadRequest* next = r->next;
        if (r->state == GROUP_LOAD_FINISHED) {
            Unlink(groupHead, groupTail, groupCount, r);
            delete r;
        }
        r = next;
    }
}

void TextureLoadManager::Clear()
{
    MutexGuard lock(mutex);
    // Requests are dropped where they stand, without a last step, so pages and group flags are not
    // updated here.
    while (PageLoadRequest* r = pageHead) {
        Unlink(pageHead, pageTail, pageCount, r);
        // The decode reads the bytes until its callback, which takes the
        // mutex: the request waits for it there. A read job holds a copy of
        // the name only; its callback frees bytes no request asks for.
        if (r->state == PAGE_LOAD_DECODING)
            Append(orphanHead, orphanTail, orphanCount, r);
        else
            FreePageRequest(r);
    }
    while (SpriteAddRequest* r = spriteHead) {
        Unlink(spriteHead, spriteTail, spriteCount, r);
        delete r;
    }
    while (GroupLoadRequest* r = groupHead) {
        Unlink(groupHead, groupTail, groupCount, r);
        delete r;
    }
}
