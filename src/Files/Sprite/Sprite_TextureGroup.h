// Texture groups, the texture load manager and the game file's embedded
// images.
//
// The group table is a contiguous array of records whose index is the
// group's id; a free-id stack beside it hands out ids (a deleted group's id
// is the next one taken). Pointers from TextureGroup_Get are valid until
// the next TextureGroup_Add.
//
// The load manager runs every load as a small state machine: at once
// (async false: the step loops until the request is finished) or one state
// per Update on the main thread, with file reads on job-manager workers.
// "TextureLoadMutex" guards the three request lists and the fields workers
// write; pages, groups and the device are touched on the main thread only.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

class IBuffer;
class Mutex;
struct TexturePage;
struct TexturePageEntry;

enum TextureGroupKind : int32_t {
    TEXTURE_GROUP_DEFAULT = 0,  // in the game file, always loaded
    TEXTURE_GROUP_DYNAMIC = 1,  // pages in external files, loaded by group
    TEXTURE_GROUP_ADDED = 3,    // added by script: a file or a buffer per page
};

struct TextureGroup {
    std::string name;
    std::string directory;           // kinds 0/1: directory of the external files
    std::vector<std::string> files;  // kind 3: one full path per page, "" for a buffer page
    std::vector<IBuffer*> buffers;   // kind 3: one counted reference per page, null for a file page
    std::string extension;           // with its dot
    int32_t kind;
    bool inUse;
    bool loaded;   // every page has a texture of its own
    bool fetched;  // every page's texture exists on the device
    bool failed;   // some page has loadError set
    // Game-file entry numbers until resolved, then page-table indices.
    std::vector<int32_t> pages;
    std::vector<int32_t> sprites, fonts, tilesets;
};

// Null outside the table or for a record not in use.
TextureGroup* TextureGroup_Get(int32_t index);
int32_t TextureGroup_Count();
// Names compare without regard to case; null gives null.
TextureGroup* TextureGroup_FindByName(const char* name, int32_t* index = nullptr);
TextureGroup* TextureGroup_FindByTexture(int32_t page);
void TextureGroup_UpdateLoadedState(int32_t index);
// A fresh record (inUse, everything else cleared) and its id.
TextureGroup* TextureGroup_Add(int32_t* id);
// Only groups added by script (kind 3) can be deleted.
bool TextureGroup_Delete(int32_t index);
// -1 unknown, 0 "Unloaded", 1 "Loading", 2 "Loaded", 3 "Fetched".
int32_t TextureGroup_GetStatus(int32_t index);
void TextureGroup_FreeAll();
// The game file's groups: ids 0..n-1, all taken.
void TextureGroup_SetTable(std::vector<TextureGroup>&& groups);
// The external file a page loads from (at most 259 characters); false when
// the page comes from a buffer or from nowhere (*buffer set for a buffer).
bool TextureGroup_PageFileName(int32_t page, std::string* name, IBuffer** buffer);

// How a deleted group gives its fonts back: a font of the game file is
// restored, any other deleted. Font installs them in Font_Init; until then
// no font exists, and a group's font ids are left alone.
struct TextureGroupFontHooks {
    int32_t (*fileFontCount)();
    void (*restoreFileFont)(int32_t font);
    bool (*deleteFont)(int32_t font);
};
void TextureGroup_SetFontHooks(const TextureGroupFontHooks& hooks);
// The same for tile sets: one of the game file is restored, any other
// deleted. Installed by the tile set table when it is cleared or loaded.
struct TextureGroupTilesetHooks {
    int32_t (*loadedCount)();
    void (*restoreLoaded)(int32_t tileset);
    bool (*deleteTileset)(int32_t tileset);
};
void TextureGroup_SetTilesetHooks(const TextureGroupTilesetHooks& hooks);
// How a group reaches the script buffers its pages load from: the counted
// reference it lets go of when deleted, and the bytes a page reads when it
// loads. texturegroup_add's module installs them at start-up; until then a
// buffer page has no data and its reference is kept.
struct TextureGroupBufferHooks {
    void (*release)(IBuffer* buffer);
    const uint8_t* (*bytes)(const IBuffer* buffer, uint32_t* size);
};
void TextureGroup_SetBufferHooks(const TextureGroupBufferHooks& hooks);
// The page's buffer bytes through the hook (null without one).
const uint8_t* TextureGroup_BufferBytes(const IBuffer* buffer, uint32_t* size);

// ---- Load manager ----

// Page-request states; see LoadPageStep.
enum PageLoadState : int32_t {
    PAGE_LOAD_START = 0,
    PAGE_LOAD_LOCATE = 1,
    PAGE_LOAD_READING = 2,
    PAGE_LOAD_DECODE = 3,
    PAGE_LOAD_DECODING = 4,
    PAGE_LOAD_CREATE = 5,
    PAGE_LOAD_DECODED = 6,
    PAGE_LOAD_PREFETCH = 7,
    PAGE_LOAD_DONE = 8,
    PAGE_LOAD_CANCELLED = 9,
    PAGE_LOAD_FINISHED = 10,
    PAGE_LOAD_NO_PAGE = 11,
    PAGE_LOAD_NO_DATA = 12,
    PAGE_LOAD_DECODE_FAILED = 13,
};

enum GroupLoadState : int32_t {
    GROUP_LOAD_START = 0,
    GROUP_LOAD_WAITING = 1,
    GROUP_LOAD_LOADED = 2,
    GROUP_LOAD_CANCELLED = 3,
    GROUP_LOAD_FINISHED = 4,
    GROUP_LOAD_INVALID = 5,
    GROUP_LOAD_FAILED = 6,
};

struct PageLoadRequest {
    int32_t id;
    int32_t page;
    bool prefetch;  // create the device texture at once after loading
    std::string fileName;
    uint8_t* data;  // memory-manager block, owned
    int32_t dataSize;
    uint8_t* pixels;  // decoded rgba from a worker, owned
    int32_t pixelWidth, pixelHeight;
    std::atomic<int32_t> state;
    bool cancelled;
    TexturePage* pageRecord;
    bool fromGameFile;  // data points into the game image: never freed
    PageLoadRequest* next;
    PageLoadRequest* previous;
};

struct GroupLoadRequest {
    int32_t id;
    int32_t group;
    bool prefetch;
    std::atomic<int32_t> state;
    bool cancelled;
    GroupLoadRequest* next;
    GroupLoadRequest* previous;
};

// One sprite_add_ext load (the sprite loader's, Sprite_LoadAsync.cpp); the
// manager keeps the list and steps it. Workers write data, dataSize, the
// decoded pixels, frames and bounds and the state, under the mutex.
struct SpriteAddRequest {
    int32_t id = 0;
    int32_t sprite = -1;
    int32_t frameCount = 1;  // never below 1
    int32_t xOrigin = 0, yOrigin = 0;
    bool prefetch = false;  // keep the decoded pixels so the frames upload at once
    std::string source;     // file name or URL
    std::atomic<uint8_t*> data{nullptr};  // encoded bytes, memory manager
    std::atomic<int32_t> dataSize{0};
    uint8_t* pixels = nullptr;  // decoded RGBA, memory manager
    int32_t pixelWidth = 0, pixelHeight = 0;
    int32_t httpStatus = 200;
    TexturePageEntry** frames = nullptr;  // frameCount owned entries
    // Union of the frames' opaque boxes, relative to each frame.
    int32_t boundLeft = 0, boundRight = 0, boundTop = 0, boundBottom = 0;
    void* skeletonLoader = nullptr;  // ".json" sources; none without a skeletal runtime
    std::atomic<int32_t> pending{0};  // atlas pages still loading
    std::atomic<int32_t> state{0};
    bool cancelled = false;
    bool handedOver = false;  // the sprite took data and frames
    SpriteAddRequest* next = nullptr;
    SpriteAddRequest* previous = nullptr;

    SpriteAddRequest() = default;
    ~SpriteAddRequest();
    SpriteAddRequest(const SpriteAddRequest&) = delete;
    SpriteAddRequest& operator=(const SpriteAddRequest&) = delete;
};

class TextureLoadManager {
public:
    TextureLoadManager() = default;
    void Init();

    bool LoadGroup(int32_t group, bool prefetch, bool async);
    bool UnloadGroup(int32_t group);
    void Update();
    void CancelRequests(int32_t group, bool alsoPages);
    void FlushPage(int32_t page, bool alsoGroups);
    void CancelSpriteRequests(int32_t sprite);
    // ---- Sprite-add requests (Sprite_LoadAsync.cpp); list changes under the mutex ----
    // One transition; true when finished (the caller unlinks and deletes).
    bool LoadSpriteStep(SpriteAddRequest* request);
    int32_t NextSpriteRequestId();
    void AddSpriteRequest(SpriteAddRequest* request);
    void RemoveSpriteRequest(SpriteAddRequest* request);
    // The listed request of that id (the caller holds the mutex), or null.
    SpriteAddRequest* FindSpriteRequest(int32_t id);
    bool LoadPageStep(PageLoadRequest* request, bool async);
    bool LoadGroupStep(GroupLoadRequest* request, bool async);
    // New requests (not listed, state 0) with the next id.
    PageLoadRequest* NewPageRequest(int32_t page, bool prefetch);
    static void FreePageRequest(PageLoadRequest* request);
    // A demand load (prefetch set) of the page or the dynamic group, unless
    // a prefetching request for it is listed: run at once when sync or the
    // manager is not asynchronous, else queued.
    void DemandPage(int32_t page, bool sync);
    void DemandGroup(int32_t group, bool sync);
    bool HasPageRequest(int32_t page, bool prefetchOnly);
    // Whether a group request for the group is listed (with prefetch set:
    // only a prefetching one counts).
    bool HasGroupRequest(int32_t group, bool prefetchOnly);

    static void OnTextureFileRead(uint8_t* data, int32_t size, int32_t requestId);
    static void OnTextureDecoded(uint8_t* pixels, int32_t width, int32_t height, int32_t requestId);

    PageLoadRequest* pageHead = nullptr;
    PageLoadRequest* pageTail = nullptr;
    int32_t pageCount = 0;
    SpriteAddRequest* spriteHead = nullptr;
    SpriteAddRequest* spriteTail = nullptr;
    int32_t spriteCount = 0;
    GroupLoadRequest* groupHead = nullptr;
    GroupLoadRequest* groupTail = nullptr;
    int32_t groupCount = 0;
    bool autoLoad = true;  // pages of any group load on demand; false is explicit mode
    bool debug = false;
    bool async = true;
    int32_t defaultSprite = -1;  // its first frame stands in for pages not loaded yet
    Mutex* mutex = nullptr;      // "TextureLoadMutex"
    bool initialised = false;
    // Page requests taken off the list while a decode job still reads their
    // bytes: the job's callback frees them. Under the mutex.
    PageLoadRequest* orphanHead = nullptr;
    PageLoadRequest* orphanTail = nullptr;
    int32_t orphanCount = 0;

    // Frees every request (game end, tests); the switches stay. A request
    // whose bytes a decode job reads is freed by the job's callback.
    void Clear();
};
// Owner Sprite; other modules write its switches only through the setters
// below (texturegroup_set_mode, the debug overlay's texture group window).
extern TextureLoadManager g_TextureLoadManager;
inline void TextureLoad_SetAutoLoad(bool on) { g_TextureLoadManager.autoLoad = on; }
inline void TextureLoad_SetAsync(bool on) { g_TextureLoadManager.async = on; }
inline void TextureLoad_SetDebug(bool on) { g_TextureLoadManager.debug = on; }
inline void TextureLoad_SetDefaultSprite(int32_t sprite) { g_TextureLoadManager.defaultSprite = sprite; }
// Gives the device-texture log the texture groups' names (the texture
// loading's start-up step calls it).
void TextureGroup_InstallServices();

// Queues the decoder that the first bytes name on a job worker: *kind 0
// GIF ("GIF8"), 1 PNG, 2 QOI ("fioq", "2zoq"), 3 JPEG (FF D8 FF), -1 other
// data. False when nothing was queued. The bytes must live until the
// callback has run.
bool TextureLoad_DecodeAsync(const uint8_t* data, uint32_t size,
                             void (*callback)(uint8_t* pixels, int32_t width, int32_t height, void* user, uint8_t flag),
                             void* user, int32_t* kind);

// ---- Embedded images ----

struct EmbeddedImage {
    const char* name;                // in the game file
    const TexturePageEntry* entry;   // in place in the game file
};
// Null name gives null. With substring, the first whose name contains the
// text, else the first whose name equals it.
const EmbeddedImage* EmbeddedImage_Find(const char* name, bool substring);
int32_t EmbeddedImage_Count();
void EmbeddedImage_Add(const char* name, const TexturePageEntry* entry);
void EmbeddedImage_Clear();
// The embedded image named "...fallbacktexture...", null when none.
const TexturePageEntry* EmbeddedImage_GetFallbackTexture();
void EmbeddedImage_SetFallbackTexture(const TexturePageEntry* entry);
