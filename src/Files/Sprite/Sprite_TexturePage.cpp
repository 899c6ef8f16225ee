// The texture page table, loading decisions, placeholder lending, release
// and texture values from scripts. The quads are in Sprite_TexturePageDraw.cpp.
#include "Files/Sprite/Sprite_TexturePage.h"

#include "Files/Code/Code_Args.h"
#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Value.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Bitmap32.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Device.h"
#include "Files/Graphics_API/DirectX11/DirectX11_ImageDecode.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Readback.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Files/Sprite/Sprite_TextureGroup.h"
#include "Platform/MemoryManager.h"

#include <algorithm>
#include <new>
#include <unordered_set>
#include <vector>

namespace {

// Pointers to separately allocated records: a record never moves when the
// table grows, so pointers handed out stay valid for the page's life. The
// records go with the table at exit.
struct PageTable : std::vector<TexturePage*> {
    ~PageTable()
    {
        for (TexturePage* p : *this)
            delete p;
    }
};
PageTable s_pages;
// Holds the addresses of registered entries. Membership is tested by address alone, so a number
// from a script can be checked here before it is cast and read as an entry.
std::unordered_set<const void*> s_entries;

// The inline fetch's view of the table, kept after every change of size.
void Publish()
{
    // Growing the vector can move its array of pointers even though the records stay put, so the
    // view must be renewed or inline fetches would read freed storage.
    g_TexturePages = s_pages.data();
    g_TexturePageCount = static_cast<int32_t>(s_pages.size());
}

// Gives null for an index outside the table and for a released slot. The sign is tested before the
// cast, since a negative index would turn into a huge size.
TexturePage* PageAt(int32_t page)
{
    if (page < 0 || static_cast<size_t>(page) >= s_pages.size())
        return nullptr;
    TexturePage* p = s_pages[static_cast<size_t>(page)];
    return p && p->inUse ? p : nullptr;
}

// A lent texture belongs to another page. Counting it as not owned keeps the loading code asking
// for the real one and keeps the release code from freeing it.
bool OwnsTexture(const TexturePage& p) { return p.texture && !p.borrowed; }

void ResetRecord(TexturePage* p)
{
    *p = TexturePage{};
    // With -1 here Texture_Unload gives the slot back for reuse; a page with any other file index
    // keeps its slot after unloading.
    p->fileIndex = -1;
    p->group = -1;
}

// Reciprocals and texture size from what the device layer read.
void TakeTextureSize(TexturePage* p, int32_t width, int32_t height)
{
    p->textureWidth = static_cast<uint16_t>(width);
    p->textureHeight = static_cast<uint16_t>(height);
    // A size of zero or less gives 1.0, which avoids a division by zero. A width of 256 gives
    // 1/256, or 0.00390625.
    p->texelWidth = width > 0 ? 1.0f / static_cast<float>(width) : 1.0f;
    p->texelHeight = height > 0 ? 1.0f / static_cast<float>(height) : 1.0f;
}

// The page a placeholder sprite lends: its first frame's page.
int32_t DefaultSpritePage()
{
    const int32_t id = g_TextureLoadManager.defaultSprite;
    const CSprite* sprite = id >= 0 ? Sprite_Get(id) : nullptr;
    if (!sprite)
        return -1;
    // Frame entries are preferred, and the plain page list is used only when the first entry is
    // missing. A result of -1 tells Texture_GetPage to go on to the embedded fallback.
    if (sprite->frameEntries && sprite->frameEntryCount > 0 && sprite->frameEntries[0])
        return sprite->frameEntries[0]->texturePage;
    if (sprite->framePages && sprite->framePageCount > 0)
        return sprite->framePages[0];
    return -1;
}

bool Lend(TexturePage* to, int32_t from)
{
    const TexturePage* lender = PageAt(from);
    // The lender must own its texture, so a borrowed one is never passed on and a page cannot lend
    // to itself. This keeps a single owner behind each loan.
    if (!lender || !OwnsTexture(*lender) || lender == to)
        return false;
    // Only the pointer is shared; the borrower keeps its own sizes, so texture coordinates still
    // follow its real image. The old pointer is overwritten without a release, so the borrower
    // must not own a texture at this point.
    to->texture = lender->texture;
    to->borrowed = 1;
    return true;
}

}  // namespace

TexturePage* const* g_TexturePages = nullptr;
int32_t g_TexturePageCount = 0;

// ---- Creation ----

int32_t Texture_AllocPage()
{
    // The first released slot is taken before the table grows, so an index kept after
    // Texture_Unload may later name a different page.
    for (size_t i = 0; i < s_pages.size(); ++i) {
        if (!s_pages[i]->inUse) {
            ResetRecord(s_pages[i]);
            s_pages[i]->inUse = 1;
            return static_cast<int32_t>(i);
        }
    }
    // Indices are signed 32-bit and -1 means failure, so the table stops before an index could
    // overflow.
    if (s_pages.size() >= 0x7fffffff)
        return -1;
    TexturePage* p = new (std::nothrow) TexturePage;
    if (!p)
        return -1;
    ResetRecord(p);
    p->inUse = 1;
    s_pages.push_back(p);
    // Needed only on this path: reusing a slot changes neither the array nor its size.
    Publish();
    return static_cast<int32_t>(s_pages.size() - 1);
}

int32_t Texture_CreateFromImageData(const uint8_t* data, uint32_t size, bool allowScaling)
{
    const int32_t index = Texture_AllocPage();
    if (index < 0)
        return -1;
    TexturePage* p = s_pages[static_cast<size_t>(index)];
    p->inUse = 1;
    // The record keeps the caller's pointer and makes no copy, so the bytes must outlive any use
    // of them through the page.
    p->data = data;
    p->dataSize = data ? size : 0;
    p->allowScaling = allowScaling ? 1 : 0;
    // Without data the page still counts as created, as a 1 by 1 page with no texture.
    if (!data) {
        p->width = p->height = 1;
        p->textureWidth = p->textureHeight = 1;
        p->texelWidth = p->texelHeight = 1.0f;
        return index;
    }
    DeviceTextureInfo info{};
    p->texture = DeviceTexture_CreateFromImage(data, size, &info, allowScaling);
    // A failed decode still returns the index of a page with a null texture, so a result of 0 or
    // more does not prove that a texture exists.
    if (p->texture)
        p->texture->pageIndex = index;
    p->width = static_cast<uint16_t>(info.width);
    p->height = static_cast<uint16_t>(info.height);
    TakeTextureSize(p, info.width, info.height);
    return index;
}

int32_t Texture_CreateFromImage(const uint8_t* data, uint32_t size)
{
    // Null is refused here, whereas Texture_CreateFromImageData would make a 1 by 1 page from it.
    return data ? Texture_CreateFromImageData(data, size, true) : -1;
}

int32_t Texture_CreateFromPixels(int32_t w, int32_t h, const void* pixels, uint32_t size, int32_t format,
                                 uint32_t flags)
{
    // The record stores sizes in 16 bits, so anything above 65535 is refused before a slot is
    // taken.
    if (w < 0 || h < 0 || w > 0xFFFF || h > 0xFFFF)
        return -1;
    const int32_t index = Texture_AllocPage();
    if (index < 0)
        return -1;
    TexturePage* p = s_pages[static_cast<size_t>(index)];
    DeviceTextureInfo info{};
    // Worked out in 64 bits because the largest size at 4 bytes per pixel, 65535 by 65535, needs
    // 17179344900 bytes, too many for 32 bits.
    const uint64_t rawBytes = uint64_t(w) * uint64_t(h) * uint64_t(DeviceTexture_BytesPerPixel(format));
    // The byte count decides how the buffer is read. For 64 by 64 at 4 bytes per pixel, exactly
    // 16384 bytes are raw pixels; another count is decoded as an image file, unless the verbatim
    // flag forces the raw path.
    if (uint64_t(size) == rawBytes || (flags & DEVICE_CREATE_VERBATIM))
        p->texture = DeviceTexture_CreateFromPixels(pixels, size, w, h, &info, format, flags);
    else
        p->texture = DeviceTexture_CreateFromImage(pixels, size, &info, false);
    if (p->texture)
        p->texture->pageIndex = index;
    // The page size comes from the caller and the texture size from the device layer. They can
    // differ, and Texture_GetWidth reports their ratio.
    p->width = static_cast<uint16_t>(w);
    p->height = static_cast<uint16_t>(h);
    TakeTextureSize(p, info.width, info.height);
    return index;
}

int32_t Texture_CreateFromBitmap32(CBitmap32* bitmap)
{
    if (!bitmap)
        return -1;
    return Texture_CreateFromPixels(bitmap->width, bitmap->height, bitmap->pixels,
                                    uint32_t(bitmap->width) * uint32_t(bitmap->height) * 4u, 6, 0);
}

int32_t Texture_CreateRenderTarget(int32_t w, int32_t h, bool renderTarget, int32_t format)
{
    if (w < 0 || h < 0 || w > 0xFFFF || h > 0xFFFF)
        return -1;
    uint32_t createFlags = renderTarget ? DEVICE_CREATE_TARGET : 0u;
    // These two formats get the depth flag whether or not a render target was asked for.
    if (format == 7 || format == 8)
        createFlags |= DEVICE_CREATE_DEPTH;
    // The texture is made before the slot is taken, so a failure here leaves the table untouched;
    // if no slot can be had, the texture is freed again.
    DeviceTexture* texture = DeviceTexture_Create(w, h, 0, createFlags, format);
    if (!texture)
        return -1;
    const int32_t index = Texture_AllocPage();
    if (index < 0) {
        DeviceTexture_Free(texture);
        return -1;
    }
    TexturePage* p = s_pages[static_cast<size_t>(index)];
    texture->pageIndex = index;
    p->texture = texture;
    p->width = static_cast<uint16_t>(w);
    p->height = static_cast<uint16_t>(h);
    TakeTextureSize(p, texture->width, texture->height);
    return index;
}

int32_t Texture_CreateForFont(int32_t w, int32_t h, const uint8_t* coverage)
{
    if (w < 1 || h < 1 || w > 0xFFFF || h > 0xFFFF || !coverage)
        return -1;
    const size_t n = size_t(w) * size_t(h);
    uint32_t* pixels = static_cast<uint32_t*>(MEM_ALLOC_NOZERO(n * 4));
    if (!pixels)
        return -1;
    // Coverage becomes the alpha byte over white: 0x80 gives 0x80FFFFFF.
    for (size_t i = 0; i < n; ++i)
        pixels[i] = uint32_t(coverage[i]) << 24 | 0xFFFFFFu;
    int32_t index = -1;
    if (DeviceTexture* texture = DeviceTexture_Create(w, h, 0, 0, 6)) {
        index = Texture_AllocPage();
        if (index < 0) {
            DeviceTexture_Free(texture);
        } else {
            TexturePage* p = s_pages[static_cast<size_t>(index)];
            texture->pageIndex = index;
            p->texture = texture;
            p->width = static_cast<uint16_t>(w);
            p->height = static_cast<uint16_t>(h);
            TakeTextureSize(p, texture->width, texture->height);
            const TexturePage* fetched = Texture_GetPage(index, false, true, true, true);
            // The ownership test matters because Texture_GetPage may lend a placeholder, and
            // copying glyphs into that would overwrite another page's texture.
            if (!fetched || !OwnsTexture(*fetched) ||
                !Graphics_API_CopySurface(fetched->texture, w, h, pixels, uint32_t(n * 4), 6)) {
                // Frees the texture and also the slot, since a fresh page has file index -1.
                Texture_Unload(index);
                index = -1;
            }
        }
    }
    MEM_FREE(pixels);
    return index;
}

bool Texture_IsFormatSupported(int32_t format) { return GR_D3D_IsFormatSupported(format); }

// ---- Loading ----

bool Texture_EnsureLoaded(int32_t page, bool accept, bool force, bool sync, bool useGroup)
{
    TexturePage* p = PageAt(page);
    if (!p)
        return false;
    bool loaded = OwnsTexture(*p);
    if (!force && !p->internal && !g_TextureLoadManager.autoLoad)
        return accept || loaded;
    // Dynamic groups load whole; either kind of load runs at once when sync
    // (or the manager is not asynchronous), else it is queued once.
    TextureGroup* group = useGroup && p->group >= 0 ? TextureGroup_Get(p->group) : nullptr;
    if (group && group->kind == TEXTURE_GROUP_DYNAMIC) {
        // A loaded group vouches for its pages, so the page's own texture is not looked at again.
        if (group->loaded)
            loaded = true;
        else {
            g_TextureLoadManager.DemandGroup(p->group, sync);
            loaded = OwnsTexture(*p);
        }
    } else if (!loaded) {
        g_TextureLoadManager.DemandPage(page, sync);
        // Ownership is read again after the request: a load that finished at once counts now,
        // while a queued one still answers false.
        loaded = OwnsTexture(*p);
    }
    return accept || loaded;
}

// With accept set, the page can come back with a null texture and no placeholder is tried. Without
// it, a page that is not ready is lent the default sprite's texture, then the embedded fallback's,
// and null is returned if both fail.
TexturePage* Texture_GetPage(int32_t page, bool accept, bool force, bool sync, bool useGroup)
{
    TexturePage* p = PageAt(page);
    if (!p)
        return nullptr;
    if (Texture_EnsureLoaded(page, accept, force, sync, useGroup))
        return p;
    // Not usable now: lend a placeholder, refreshed on every call.
    const int32_t sprite = DefaultSpritePage();
    // Accepting an unloaded sprite page only lets the test go on; Lend then refuses if that page
    // owns no texture yet. The load is not forced to finish here, so drawing need not wait for it.
    if (sprite >= 0 && Texture_EnsureLoaded(sprite, true, true, false, false) && Lend(p, sprite))
        return p;
    const TexturePageEntry* fallback = EmbeddedImage_GetFallbackTexture();
    if (!fallback)
        return nullptr;
    const int32_t from = fallback->texturePage;
    if (Texture_EnsureLoaded(from, false, true, false, false) && Lend(p, from))
        return p;
    return nullptr;
}

TexturePage* Texture_GetPageIfInUse(int32_t page) { return PageAt(page); }

DeviceTexture* Texture_GetDeviceTexture(int32_t page)
{
    const TexturePage* p = Texture_GetPage(page, false, false, false, true);
    // A lent placeholder is reported as null, so callers get only the page's own texture.
    return p && !p->borrowed ? p->texture : nullptr;
}

int32_t Texture_PageCount() { return static_cast<int32_t>(s_pages.size()); }

namespace {

// The page a texture value names (see Texture_GetWidth), or -1.
int32_t PageOfTexture(int64_t texture)
{
    // Accept is set, so a page in use counts even before its texture is loaded.
    if (texture >= 0 && texture < 0x7fffffff && Texture_EnsureLoaded(int32_t(texture), true, false, false, true))
        return int32_t(texture);
    // A number inside the table range whose slot is released ends here and is not tried as an
    // address.
    if (texture >= 0 && texture < Texture_PageCount())
        return -1;
    const void* entry = reinterpret_cast<const void*>(static_cast<intptr_t>(texture));
    return Texture_IsKnownEntry(entry) ? static_cast<const TexturePageEntry*>(entry)->texturePage : -1;
}

}  // namespace

double Texture_GetWidth(int64_t texture)
{
    if (texture == -1)
        return 1.0;
    const TexturePage* p = Texture_GetPage(PageOfTexture(texture), true, false, false, true);
    // This is the share of the texture the image covers: 300 pixels in a 512 wide texture give
    // 0.5859375. An unknown texture resolves to page -1, gets no page and answers 1.0.
    return p ? double(p->width) * double(p->texelWidth) : 1.0;
}

double Texture_GetHeight(int64_t texture)
{
    if (texture == -1)
        return 1.0;
    const TexturePage* p = Texture_GetPage(PageOfTexture(texture), true, false, false, true);
    return p ? double(p->height) * double(p->texelHeight) : 1.0;
}

// The device's preload and priority steps do nothing on this device.
void Texture_Preload(int32_t page)
{
    // This first call is not forced, so with automatic loading off an unloaded page is requested
    // only if it is internal.
    if (Texture_EnsureLoaded(page, false, false, false, true))
        Texture_GetPage(page, false, true, false, true);
}

// The priority value is ignored, but the fetch can still start a load or lend a placeholder.
void Texture_SetPriority(int32_t page, double) { Texture_GetPage(page, false, false, false, true); }

// ---- Release ----

void Texture_Unload(int32_t page)
{
    TexturePage* p = PageAt(page);
    if (!p)
        return;
    // A borrowed texture is only forgotten; freeing it would pull it from under its lender.
    if (p->texture && !p->borrowed)
        DeviceTexture_Free(p->texture);
    p->texture = nullptr;
    p->borrowed = 0;
    // Runs after the texture is cleared, so the group's state is worked out with this page already
    // unloaded.
    TextureGroup_UpdateLoadedState(p->group);
    if (p->fileIndex == -1)
        p->inUse = 0;
}

void Texture_FreeAll()
{
    // Must come before the table is cleared, because Texture_ClearTable deletes records without
    // freeing their device textures.
    for (size_t i = 0; i < s_pages.size(); ++i)
        Texture_Unload(static_cast<int32_t>(i));
    Texture_ClearTable();
}

// Every page index, record pointer and registered entry is void after this call.
void Texture_ClearTable()
{
    for (TexturePage* p : s_pages)
        delete p;
    s_pages.clear();
    s_pages.shrink_to_fit();
    s_entries.clear();
    Publish();
}

void Texture_MarkPageGroupState(int32_t page)
{
    if (const TexturePage* p = PageAt(page))
        TextureGroup_UpdateLoadedState(p->group);
}

void Texture_FlushAll(bool)
{
    // No texture is marked to stay resident yet: every page's objects go.
    for (TexturePage* p : s_pages)
        if (p->inUse && OwnsTexture(*p))
            DeviceTexture_Flush(p->texture);
}

// ---- Texture values from scripts ----

void Texture_RegisterEntry(const TexturePageEntry* entry)
{
    if (entry)
        s_entries.insert(entry);
}
// Call this before an entry's memory goes away, or its address would still pass as known and be
// read. Removing an unregistered address does nothing.
void Texture_UnregisterEntry(const TexturePageEntry* entry) { s_entries.erase(entry); }
void Texture_ClearEntries() { s_entries.clear(); }
bool Texture_IsKnownEntry(const void* entry) { return entry && s_entries.count(entry) != 0; }

const TexturePageEntry* Texture_EntryFromValue(const RValue& value)
{
    const uint32_t kind = value.Kind();
    if (kind != VALUE_PTR && kind != VALUE_INT64)
        return nullptr;
    const void* p = kind == VALUE_PTR ? value.ptr : reinterpret_cast<const void*>(static_cast<intptr_t>(value.v64));
    return Texture_IsKnownEntry(p) ? static_cast<const TexturePageEntry*>(p) : nullptr;
}

bool Texture_FromValue(const RValue& value, int32_t* page)
{
    *page = -1;
    if (const TexturePageEntry* entry = Texture_EntryFromValue(value)) {
        *page = entry->texturePage;
        return true;
    }
    // A pointer that reaches this test is not a known entry, so it is refused here and not read as
    // a page number.
    const uint32_t kind = value.Kind();
    if (kind == VALUE_PTR || kind == VALUE_REF || kind == VALUE_STRING || kind == VALUE_ARRAY ||
        kind == VALUE_OBJECT || kind == VALUE_UNDEFINED || kind == VALUE_UNSET)
        return false;
    const double n = value.AsReal();
    // Written as a negated comparison so that NaN is refused too. Fractions are cut off, so 2.7
    // names page 2. A released slot still passes, and PageAt rejects it later.
    if (!(n >= 0.0) || n >= double(Texture_PageCount()))
        return false;
    *page = static_cast<int32_t>(n);
    return true;
}

int32_t Texture_GetIdFromValue(const RValue& value)
{
    if (const TexturePageEntry* entry = Texture_EntryFromValue(value))
        return entry->texturePage;
    int64_t n = -1;
    switch (value.Kind()) {
    case VALUE_PTR:
        // Unlike Texture_FromValue, an unregistered pointer is taken as a number here: with 10
        // pages, a pointer value of 5 gives page 5. The range test at the end turns real addresses
        // into -1.
        n = static_cast<int64_t>(reinterpret_cast<intptr_t>(value.ptr));
        break;
    case VALUE_REAL:
    case VALUE_INT32:
    case VALUE_INT64:
    case VALUE_BOOL: {
        const double d = value.AsReal();
        if (d >= 0.0 && d < double(Texture_PageCount()))
            n = static_cast<int64_t>(d);
        break;
    }
    default:
        break;
    }
    return n >= 0 && n < Texture_PageCount() ? static_cast<int32_t>(n) : -1;
}

// ---- Built-ins ----

namespace {

// -1 stays -1 (the whole texture, 1.0); anything not a page or a known
// entry is taken as no texture and answers 1.0 as well.
int64_t TextureArgument(const RValue& value)
{
    // The entry goes back as its address, which PageOfTexture looks up again to find the page.
    if (const TexturePageEntry* entry = Texture_EntryFromValue(value))
        return static_cast<int64_t>(reinterpret_cast<intptr_t>(entry));
    int32_t page = -1;
    return Texture_FromValue(value, &page) ? page : -1;
}

}  // namespace

void F_texture_get_width(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    result.AssignReal(Texture_GetWidth(TextureArgument(args[0])));
}

void F_texture_get_height(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    result.AssignReal(Texture_GetHeight(TextureArgument(args[0])));
}

void F_texture_preload(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    int32_t page = -1;
    if (Texture_FromValue(args[0], &page))
        Texture_Preload(page);
    result.AssignReal(0.0);
}

void F_texture_set_priority(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    int32_t page = -1;
    if (Texture_FromValue(args[0], &page))
        Texture_SetPriority(page, Arg_GetReal(args, 1));
    result.AssignReal(0.0);
}

void TexturePageEntry_GetUVs(const TexturePageEntry* e, double uv[8])
{
    static constexpr double kWhole[8] = {0, 0, 1, 1, 0, 0, 1, 1};
    // The defaults are written first, so each early return leaves a complete result: whole
    // texture, no offset, nothing trimmed.
    std::copy(kWhole, kWhole + 8, uv);
    const TexturePage* page = e ? Texture_GetPage(e->texturePage, false, false, false, true) : nullptr;
    const int16_t W = page ? int16_t(page->textureWidth) : 0, H = page ? int16_t(page->textureHeight) : 0;
    if (!page || W <= 0 || H <= 0)
        return;
    // Single precision, as the quads compute them.
    const float rw = 1.0f / float(W), rh = 1.0f / float(H);
    // For x 64 and source width 32 in a 256 wide texture, the left edge is 0.25 and the right edge
    // 0.375.
    uv[0] = float(e->x) * rw;
    uv[1] = float(e->y) * rh;
    uv[2] = float(e->x + e->sourceWidth) * rw;
    uv[3] = float(e->y + e->sourceHeight) * rh;
    uv[4] = e->xOffset;
    uv[5] = e->yOffset;
    // The share of the untrimmed image that was kept: 24 of 32 pixels give 0.75. A zero untrimmed
    // size gives 1.0 and avoids the division.
    uv[6] = e->untrimmedWidth ? double(e->cropWidth) / double(e->untrimmedWidth) : 1.0;
    uv[7] = e->untrimmedHeight ? double(e->cropHeight) / double(e->untrimmedHeight) : 1.0;
}

const TexturePageEntry* Texture_EntryFromHandle(intptr_t handle)
{
    // Small values are page numbers, not addresses, and give null, so texture_get_uvs answers them
    // with the defaults.
    if (handle == -1 || handle == 0 || uintptr_t(handle) <= uintptr_t(Texture_PageCount()))
        return nullptr;
    const void* p = reinterpret_cast<const void*>(handle);
    return Texture_IsKnownEntry(p) ? static_cast<const TexturePageEntry*>(p) : nullptr;
}

void F_texture_get_uvs(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    double uv[8];
    TexturePageEntry_GetUVs(Texture_EntryFromHandle(Arg_GetPtrOrInt(args, 0)), uv);
    Value_MakeRealArray(&result, 8, uv);
}

void F_texture_global_scale(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t factor = Arg_GetInt32(args, 0);
    // A power of two shares no bit with the number below it: 8 & 7 is 0, while 6 & 5 is 4. Zero
    // would pass that test, so it is ruled out first.
    if (factor <= 0 || (factor & (factor - 1)) != 0) {
        Error_Report("texture global scale needs to be a positive power of 2 integer (i.e. 1, 2, 4, 8....)");
        return;
    }
    GR_Texture_SetGlobalScale(factor);
}
