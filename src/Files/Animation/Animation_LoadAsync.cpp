// Background loading of skeletal sprites (sprite_add_ext of a ".json").
//
// The pending record, one per load, is found by sprite index (the sprite
// loader's key) or by its serial (the key that worker callbacks carry, so a
// late callback of a released load finds nothing). Its status is the
// request state it leads to:
//   0 texts being read, then the build job   -> 2 built, 12 nothing to fill, 13 failed
//   2 the request reads the page images      -> the wait job: 4 (prefetch) or 6
//   4 the request has the pages decoded      -> the completion job: 6
// Jobs re-queue themselves while their counter is above 0 and stop once the
// record is released. Records are shared between the registry and the jobs
// in flight; counter and status are atomic, and the main thread reads the
// data only after the status says it is ready.
#include "Files/Animation/Animation_LoadAsync.h"

#include "Files/Animation/Animation_SpriteData.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Device.h"
#include "Files/IO/IO_LoadSave.h"
#include "Files/Sprite/Sprite_LoadAsync.h"
#include "Files/Sprite/Sprite_TextureGroup.h"
#include "Files/Sprite/Sprite_TexturePage.h"
#include "Platform/JobManager.h"
#include "Platform/MemoryManager.h"
#include "Platform/Platform_Thread.h"
#include "Shim/Skeletal/Skeletal.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct SkeletonLoadRecord {
    int64_t serial = 0;
    int32_t sprite = -1;
    bool prefetch = false;
    std::string folder;
    std::string atlasText, jsonText;
    std::atomic<bool> hasAtlas{false}, hasJson{false};
    std::atomic<int32_t> pending{0};
    std::atomic<int32_t> status{0};
    std::atomic<bool> released{false};
    std::unique_ptr<CSkeletonSpriteData> data;
    // Per atlas page, recorded while parsing, then filled by the reads and
    // the decodes (memory-manager blocks, freed with the record).
    std::vector<std::string> pagePaths;
    std::vector<spine::AtlasPage*> pages;
    std::vector<uint8_t*> pageData;
    std::vector<uint32_t> pageSize;
    std::vector<uint8_t*> pixels;
    std::vector<int32_t> pixelWidth, pixelHeight;

    ~SkeletonLoadRecord()
    {
        for (uint8_t* p : pageData)
            if (p)
                MEM_FREE(p);
        for (uint8_t* p : pixels)
            if (p)
                MEM_FREE(p);
    }
    bool Build()
    {
        return data->Build(atlasText.data(), atlasText.size(), jsonText.data(), jsonText.size(), folder.c_str(), false,
                           this);
    }
};

namespace {

using RecordRef = std::shared_ptr<SkeletonLoadRecord>;

std::mutex s_lock;
std::vector<RecordRef> s_records;
int64_t s_nextSerial = 1;

constexpr int32_t kBuilt = 2, kPagesPrefetch = 4, kPagesReady = 6, kNothing = 12, kFailed = 13;
constexpr int32_t kMaxPages = 1 << 16;

RecordRef FindBySerial(int64_t serial)
{
    std::lock_guard<std::mutex> lock(s_lock);
    for (const RecordRef& r : s_records)
        if (r->serial == serial)
            return r;
    return nullptr;
}

// The newest load of the sprite.
RecordRef FindBySprite(int32_t sprite)
{
    std::lock_guard<std::mutex> lock(s_lock);
    for (size_t i = s_records.size(); i-- > 0;)
        if (s_records[i]->sprite == sprite)
            return s_records[i];
    return nullptr;
}

void Remove(SkeletonLoadRecord* record)
{
    std::lock_guard<std::mutex> lock(s_lock);
    for (size_t i = 0; i < s_records.size(); ++i)
        if (s_records[i].get() == record) {
            record->released = true;
            s_records.erase(s_records.begin() + ptrdiff_t(i));
            return;
        }
}

// A job's own reference to its record.
using JobFn = void (*)(void*);
bool Queue(JobFn fn, const RecordRef& record)
{
    if (!g_pJobManager)
        return false;
    auto* ref = new RecordRef(record);
    if (g_pJobManager->AddJob(fn, 0, ref, -1, nullptr, 0, false) >= 0)
        return true;
    delete ref;
    return false;
}

// Re-queues the job while its counter is above 0; true when it is done
// waiting. A job that cannot be re-queued fails the load.
bool WaitedFor(JobFn fn, RecordRef* ref)
{
    SkeletonLoadRecord& r = **ref;
    if (r.released) {
        delete ref;
        return false;
    }
    if (r.pending.load() <= 0)
        return true;
    Thread_Sleep(1);
    if (!g_pJobManager || g_pJobManager->AddJob(fn, 0, ref, -1, nullptr, 0, false) < 0) {
        r.status = kFailed;
        delete ref;
    }
    return false;
}

void BuildJob(void* user)
{
    auto* ref = static_cast<RecordRef*>(user);
    if (!WaitedFor(&BuildJob, ref))
        return;
    SkeletonLoadRecord& r = **ref;
    if (!r.hasAtlas || !r.hasJson)
        r.status = kFailed;
    else if (!r.data)
        r.status = kNothing;
    else
        r.status = r.Build() ? kBuilt : kFailed;
    delete ref;
}

void PagesJob(void* user)
{
    auto* ref = static_cast<RecordRef*>(user);
    if (!WaitedFor(&PagesJob, ref))
        return;
    (*ref)->status = (*ref)->prefetch ? kPagesPrefetch : kPagesReady;
    delete ref;
}

void DecodedJob(void* user)
{
    auto* ref = static_cast<RecordRef*>(user);
    if (!WaitedFor(&DecodedJob, ref))
        return;
    (*ref)->status = kPagesReady;
    delete ref;
}

// Bundle text reads: the serial and which text (0 atlas, 1 JSON).
void OnText(void* block, uint32_t size, int64_t user)
{
    const RecordRef r = FindBySerial(user >> 1);
    if (r && block) {
        const std::string text(static_cast<const char*>(block), size);
        if (user & 1) {
            r->jsonText = text;
            r->hasJson = true;
        } else {
            r->atlasText = text;
            r->hasAtlas = true;
        }
    }
    if (block)
        MEM_FREE(block);
    if (r)
        --r->pending;
}

// Decoded page pixels: the serial above 16 bits of page number.
void OnDecoded(uint8_t* pixels, int32_t width, int32_t height, void* user, uint8_t)
{
    const intptr_t key = reinterpret_cast<intptr_t>(user);
    const RecordRef r = FindBySerial(int64_t(key >> 16));
    const size_t page = size_t(key & 0xFFFF);
    if (r && pixels && page < r->pixels.size() && width > 0 && height > 0) {
        r->pixels[page] = pixels;
        r->pixelWidth[page] = width;
        r->pixelHeight[page] = height;
        pixels = nullptr;
    }
    if (pixels)
        MEM_FREE(pixels);
    if (r)
        --r->pending;
}

// ---- The loader hooks ----

SkeletonLoadRecord* AsRecord(void* loader) { return static_cast<SkeletonLoadRecord*>(loader); }

void* Start(const char* path, int32_t sprite, bool prefetch)
{
    if (!path || sprite < 0)
        return nullptr;
    auto record = std::make_shared<SkeletonLoadRecord>();
    record->sprite = sprite;
    record->prefetch = prefetch;
    record->data = std::make_unique<CSkeletonSpriteData>();
    {
        std::lock_guard<std::mutex> lock(s_lock);
        record->serial = s_nextSerial++;
        s_records.push_back(record);
    }
    if (!record->data->Load(path, sprite))
        record->status = kFailed;
    return record.get();
}

int32_t Status(void* loader) { return AsRecord(loader)->status.load(); }

int32_t PageCount(void* loader) { return int32_t(AsRecord(loader)->pages.size()); }

const char* PagePath(void* loader, int32_t page)
{
    const SkeletonLoadRecord* r = AsRecord(loader);
    return page >= 0 && size_t(page) < r->pagePaths.size() ? r->pagePaths[size_t(page)].c_str() : nullptr;
}

void ExpectPages(void* loader, int32_t count)
{
    SkeletonLoadRecord* r = AsRecord(loader);
    const size_t n = r->pages.size();
    r->pageData.assign(n, nullptr);
    r->pageSize.assign(n, 0);
    r->pixels.assign(n, nullptr);
    r->pixelWidth.assign(n, 0);
    r->pixelHeight.assign(n, 0);
    r->pending = count;
}

void PageRead(void* loader, int32_t page, uint8_t* data, uint32_t size)
{
    SkeletonLoadRecord* r = AsRecord(loader);
    if (data && size > 0 && page >= 0 && size_t(page) < r->pageData.size() && !r->pageData[size_t(page)]) {
        r->pageData[size_t(page)] = data;
        r->pageSize[size_t(page)] = size;
        data = nullptr;
    }
    if (data)
        MEM_FREE(data);
    --r->pending;
}

RecordRef Shared(void* loader)
{
    std::lock_guard<std::mutex> lock(s_lock);
    for (const RecordRef& r : s_records)
        if (r.get() == loader)
            return r;
    return nullptr;
}

bool WaitPages(void* loader)
{
    const RecordRef r = Shared(loader);
    return r && Queue(&PagesJob, r);
}

bool DecodePages(void* loader)
{
    const RecordRef r = Shared(loader);
    if (!r || r->pages.size() > size_t(kMaxPages))
        return false;
    int32_t count = 0;
    for (uint8_t* d : r->pageData)
        count += d != nullptr;
    r->pending = count;
    for (size_t i = 0; i < r->pageData.size(); ++i) {
        if (!r->pageData[i])
            continue;
        void* key = reinterpret_cast<void*>(intptr_t(r->serial << 16 | int64_t(i)));
        int32_t kind = -1;
        if (!TextureLoad_DecodeAsync(r->pageData[i], r->pageSize[i], &OnDecoded, key, &kind))
            --r->pending;
    }
    return Queue(&DecodedJob, r);
}

CSkeletonSpriteData* Finish(void* loader, int32_t sprite)
{
    const RecordRef r = Shared(loader);
    if (!r)
        return nullptr;
    CSkeletonSpriteData* made = nullptr;
    if (r->sprite == sprite && CSkeletonSpriteData::AssignPageTextures(sprite) && r->data && r->data->IsValid())
        made = r->data.release();
    Remove(r.get());
    return made;
}

void Release(void* loader) { Remove(AsRecord(loader)); }

const SkeletalLoadHooks kLoadHooks = {&Start,     &Status,   &PageCount,   &PagePath, &ExpectPages,
                                      &PageRead,  &WaitPages, &DecodePages, &Finish,   &Release};

}  // namespace

void SkeletonLoad_RecordPage(void* record, spine::AtlasPage* page, const char* path)
{
    auto* r = static_cast<SkeletonLoadRecord*>(record);
    r->pagePaths.emplace_back(path ? path : "");
    r->pages.push_back(page);
}

bool CSkeletonSpriteData::LoadAsync(const char* name, const char* folder, int32_t spriteIndex)
{
    const RecordRef r = FindBySprite(spriteIndex);
    if (!r)
        return false;
    r->folder = folder ? folder : "";
    r->pending = 2;
    const std::string base = r->folder + (name ? name : "");
    for (int which = 0; which < 2; ++which) {
        const std::string path = base + (which ? ".json" : ".atlas");
        const int64_t key = r->serial << 1 | which;
        if (LoadSave_SaveFileExists(path.c_str())) {
            uint32_t size = 0;
            OnText(LoadSave_ReadSaveFile(path.c_str(), &size), size, key);
        } else if (LoadSave_BundleFileExists(path.c_str())) {
            if (!LoadSave_ReadBundleFileAsync(path.c_str(), &OnText, key)) {
                uint32_t size = 0;
                OnText(LoadSave_ReadBundleFile(path.c_str(), &size), size, key);
            }
        } else {
            --r->pending;
        }
    }
    if (Queue(&BuildJob, r))
        return true;
    r->status = kFailed;
    return false;
}

bool CSkeletonSpriteData::AssignPageTextures(int32_t spriteIndex)
{
    const RecordRef r = FindBySprite(spriteIndex);
    if (!r || !r->data || !r->data->atlas || r->data->atlas->rendererObject != r.get())
        return false;
    for (size_t i = 0; i < r->pages.size(); ++i) {
        int32_t page = -1;
        if (i < r->pageData.size() && r->pageData[i]) {
            page = Texture_CreateFromImage(r->pageData[i], r->pageSize[i]);
            TexturePage* p = Texture_GetPageIfInUse(page);
            if (!p || !p->texture) {
                // The bytes stay the record's and go with it.
                if (p) {
                    p->data = nullptr;
                    p->dataSize = 0;
                    Texture_Unload(page);
                }
                page = -1;
            } else {
                r->pageData[i] = nullptr;  // the texture keeps the encoded bytes
                if (r->prefetch && r->pixels[i])
                    DeviceTexture_PrefetchRect(p->texture, r->pixels[i], r->pixelWidth[i], r->pixelHeight[i]);
            }
        }
        r->pages[i]->rendererObject = new SkeletonPageTexture{nullptr, page, false};
    }
    r->data->atlas->rendererObject = nullptr;
    return true;
}

void Animation_InstallLoadHooks() { Skeleton_SetLoadHooks(&kLoadHooks); }
