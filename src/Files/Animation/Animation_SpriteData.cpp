// Skeletal sprite data: loading from files and from the game file, the page
// textures and the data-level queries. Texts and page images are outside
// input; the runtime's readers check them, and page images are checked here
// against their declared sizes before any texture is made.
#include "Files/Animation/Animation_SpriteData.h"

#include "Files/Animation/Animation_Draw.h"
#include "Files/Animation/Animation_Instance.h"
#include "Files/Animation/Animation_LoadAsync.h"

#include "Files/Base/Base_Console.h"
#include "Files/Code/Code_DataStructures.h"
#include "Files/Code/Code_Value.h"
#include "Files/Graphics_API/DirectX11/DirectX11_ImageDecode.h"
#include "Files/IO/IO_LoadSave.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Files/Sprite/Sprite_TexturePage.h"
#include "Platform/MemoryManager.h"
#include "Shim/Skeletal/Skeletal.h"

#include <algorithm>
#include <cstring>

namespace {

// The game file's page list, filled before parsing and consumed one entry
// per atlas page; empty means pages come from image files.
std::vector<SkeletonPageSource> s_pages;
size_t s_pageCursor = 0;
// Page textures are released only while data is freed, not when the
// runtime disposes an atlas of its own accord.
bool s_releaseAllowed = false;

constexpr int32_t kMaxImageSide = 16384;
constexpr uint32_t kRawMagic = 0x20574152u;  // "RAW "
constexpr uint32_t kContainerMagic = 0x5CA1AB13u;

uint32_t Word(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

void* ReadSaveOrBundle(const char* name, uint32_t* size)
{
    *size = 0;
    if (LoadSave_SaveFileExists(name))
        return LoadSave_ReadSaveFile(name, size);
    return LoadSave_ReadBundleFile(name, size);
}




}  // namespace

int32_t SkeletonPageTexture::Page() const { return entry ? int32_t(entry->texturePage) : texturePage; }


bool CSkeletonSpriteData::Load(const char* path, int32_t spriteIndex)
{
    if (!path)
        return false;
    const char* slash = nullptr;
    for (const char* p = path; *p; ++p)
        if (*p == '/' || *p == '\\')
            slash = p;
    const std::string folder = slash ? std::string(path, size_t(slash - path) + 1) : std::string();
    std::string name = slash ? slash + 1 : path;
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos)
        name.resize(dot);
    s_pages.clear();
    s_pageCursor = 0;
    if (spriteIndex == -1)
        return LoadFromFiles(name.c_str(), folder.c_str());
    return LoadAsync(name.c_str(), folder.c_str(), spriteIndex);
}

bool CSkeletonSpriteData::LoadFromFiles(const char* name, const char* folder)
{
    const std::string base = std::string(folder ? folder : "") + (name ? name : "");
    const std::string atlasPath = base + ".atlas", jsonPath = base + ".json";
    uint32_t atlasSize = 0, jsonSize = 0;
    void* atlasText = ReadSaveOrBundle(atlasPath.c_str(), &atlasSize);
    void* jsonText = ReadSaveOrBundle(jsonPath.c_str(), &jsonSize);
    bool ok = false;
    if (atlasText && jsonText)
        ok = Build(static_cast<const char*>(atlasText), atlasSize, static_cast<const char*>(jsonText), jsonSize,
                   folder ? folder : "", true, nullptr);
    else
        error = "missing " + std::string(atlasText ? jsonPath : atlasPath);
    MEM_FREE(atlasText);
    MEM_FREE(jsonText);
    return ok;
}

bool CSkeletonSpriteData::LoadFromGameFile(uint8_t* texts, uint32_t jsonLength, uint32_t atlasLength,
                                           const SkeletonPageSource* pages, int32_t pageCount)
{
    Free();
    if (!texts) {
        error = "no skeleton texts";
        return false;
    }
    Skeleton_Unscramble(texts, jsonLength);
    Skeleton_Unscramble(texts + jsonLength, atlasLength);
    s_pages.assign(pages, pages + std::max(pageCount, 0));
    s_pageCursor = 0;
    const bool ok = Build(reinterpret_cast<const char*>(texts + jsonLength), atlasLength,
                          reinterpret_cast<const char*>(texts), jsonLength, "", false, nullptr);
    s_pages.clear();
    return ok;
}

bool CSkeletonSpriteData::Build(const char* atlasText, size_t atlasLength, const char* jsonText, size_t jsonLength,
                                const char* folder, bool verbose, void* owner)
{
    Free();
    error.clear();
    atlas = spine::Atlas_Create(atlasText, atlasLength, folder, owner, &error);
    if (!atlas) {
        g_OutputConsole.Output("Error: %s\n", error.c_str());
        return false;
    }
    premultiplied = atlas->premultiplied;
    if (verbose) {
        if (!atlas->regions.empty())
            g_OutputConsole.Output("First region name: %s, x: %d, y: %d\n", atlas->regions[0]->name.c_str(),
                                   atlas->regions[0]->x, atlas->regions[0]->y);
        if (!atlas->pages.empty())
            g_OutputConsole.Output("First page name: %s, size: %d, %d\n", atlas->pages[0]->name.c_str(),
                                   atlas->pages[0]->width, atlas->pages[0]->height);
    }
    json = spine::SkeletonJson_Create(atlas);
    data = spine::SkeletonJson_ReadData(json, jsonText, jsonLength);
    if (!data) {
        error = json->error;
        g_OutputConsole.Output("Error: %s\n", error.c_str());
        return false;
    }
    if (verbose)
        g_OutputConsole.Output("Default skin name: %s\n", data->defaultSkin ? data->defaultSkin->name.c_str() : "");
    return true;
}

bool CSkeletonSpriteData::IsValid() const { return json && data && atlas; }

void CSkeletonSpriteData::Free()
{
    spine::SkeletonData_Dispose(data);
    data = nullptr;
    spine::SkeletonJson_Dispose(json);
    json = nullptr;
    spine::SkeletonClipping_Dispose(clipper);
    clipper = nullptr;
    if (atlas) {
        const bool keep = s_releaseAllowed;
        s_releaseAllowed = true;
        spine::Atlas_Dispose(atlas);
        s_releaseAllowed = keep;
        atlas = nullptr;
    }
}

void CSkeletonSpriteData::CreatePageTexture(spine::AtlasPage* page, const char* path)
{
    if (!page)
        return;
    if (page->atlas && page->atlas->rendererObject) {
        // A background load: the image is read later, the page recorded now.
        SkeletonLoad_RecordPage(page->atlas->rendererObject, page, path);
        return;
    }
    if (!s_pages.empty()) {
        const SkeletonPageSource& src = s_pages[std::min(s_pageCursor, s_pages.size() - 1)];
        page->rendererObject = new SkeletonPageTexture{src.entry, -1, false};
        page->width = src.width;
        page->height = src.height;
        if (s_pageCursor + 1 < s_pages.size())
            ++s_pageCursor;
        return;
    }
    uint32_t size = 0;
    auto* bytes = static_cast<uint8_t*>(ReadSaveOrBundle(path, &size));
    if (!bytes)
        return;
    int32_t w = -1, h = -1;
    uint8_t* pixels = nullptr;
    void (*release)(uint8_t*) = nullptr;
    bool pngHeld = false;
    if (size >= 16) {
        const uint32_t magic = Word(bytes);
        auto sideOk = [](int64_t v) { return v >= 1 && v <= kMaxImageSide; };
        if (magic == kRawMagic) {
            const int64_t rw = int32_t(Word(bytes + 4)), rh = int32_t(Word(bytes + 8));
            if (sideOk(rw) && sideOk(rh) && uint64_t(size) == 16 + uint64_t(rw) * uint64_t(rh) * 4) {
                w = int32_t(rw), h = int32_t(rh);
                pixels = bytes + 16;
            }
        } else if (magic == kContainerMagic) {
            const int64_t cw = int64_t(bytes[8]) * 256 + bytes[7];
            const int64_t ch = (int64_t(bytes[12]) * 256 + bytes[11]) * 256 + bytes[10];
            if (sideOk(cw) && sideOk(ch) && uint64_t(size) == uint64_t(cw) * uint64_t(ch) * 4) {
                w = int32_t(cw), h = int32_t(ch);
                pixels = bytes;
            }
        } else if (std::memcmp(bytes, "GIF8", 4) == 0) {
            pixels = ReadGIF(bytes, size, &w, &h, false);
            release = GIF_FreeImage;
        } else if (magic == 0x474E5089u) {
            pixels = PNG_Decode(bytes, size, &w, &h, false);
            pngHeld = pixels != nullptr;
        } else if (magic == 0x716F6966u || magic == 0x716F7A32u) {
            pixels = QOI_Decode(bytes, size, &w, &h);
            release = QOI_FreeImage;
        } else if ((magic & 0xFFFFFFu) == 0xFFD8FFu) {
            pixels = JPEG_Decode(bytes, size, &w, &h);
            release = JPEG_FreeImage;
        }
    }
    if (pixels && w >= 1 && h >= 1 && w <= kMaxImageSide && h <= kMaxImageSide) {
        // Made at the image's own size: a byte count that did not match the
        // size would be taken for encoded data and make no texture.
        const int32_t tp =
            Texture_CreateFromPixels(w, h, pixels, uint32_t(uint64_t(w) * uint64_t(h) * 4), 6, 0);
        if (tp >= 0) {
            page->rendererObject = new SkeletonPageTexture{nullptr, tp, false};
            page->width = w;
            page->height = h;
        }
    }
    if (release && pixels)
        release(pixels);
    if (pngHeld)
        PNG_FreeImage();
    MEM_FREE(bytes);
}

void CSkeletonSpriteData::DisposePageTexture(spine::AtlasPage* page)
{
    if (!s_releaseAllowed || !page || !page->rendererObject)
        return;
    auto* t = static_cast<SkeletonPageTexture*>(page->rendererObject);
    if (t->texturePage != -1 && !t->shared)
        Texture_Unload(t->texturePage);
    delete t;
    page->rendererObject = nullptr;
}

template <class T>
static std::vector<std::string> Names(const std::vector<T*>* list)
{
    std::vector<std::string> out;
    if (list)
        for (const T* item : *list)
            out.push_back(item->name);
    return out;
}

std::vector<std::string> CSkeletonSpriteData::AnimationNames() const { return Names(data ? &data->animations : nullptr); }
std::vector<std::string> CSkeletonSpriteData::SkinNames() const { return Names(data ? &data->skins : nullptr); }
std::vector<std::string> CSkeletonSpriteData::BoneNames() const { return Names(data ? &data->bones : nullptr); }
std::vector<std::string> CSkeletonSpriteData::SlotNames() const { return Names(data ? &data->slots : nullptr); }

namespace {

void AddNames(CDS_List* list, const std::vector<std::string>& names)
{
    if (!list)
        return;
    for (const std::string& n : names) {
        RValue v;
        v.MakeUnset();
        Value_MakeString(&v, n.c_str());
        list->Add(v);
        v.FreeValue();
    }
}

}  // namespace

void CSkeletonSpriteData::ListAnimations(CDS_List* list) const { AddNames(list, AnimationNames()); }
void CSkeletonSpriteData::ListSkins(CDS_List* list) const { AddNames(list, SkinNames()); }
void CSkeletonSpriteData::ListBones(CDS_List* list) const { AddNames(list, BoneNames()); }
void CSkeletonSpriteData::ListSlots(CDS_List* list) const { AddNames(list, SlotNames()); }

void CSkeletonSpriteData::GetSlotData(CDS_List* list) const
{
    if (!list || !data)
        return;
    for (const spine::SlotData* slot : data->slots) {
        const DsMapTriple entries[] = {
            {"name", 0, slot->name.c_str()},
            {"bone", 0, slot->bone ? slot->bone->name.c_str() : ""},
            {"attachment", 0, slot->attachmentName.empty() ? "(none)" : slot->attachmentName.c_str()},
        };
        RValue index;
        index.MakeUnset();
        index.AssignReal(CreateDsMap(3, entries));
        list->Add(index);
    }
}

std::vector<std::string> CSkeletonSpriteData::GetSlotAttachmentNames(const char* slot) const
{
    std::vector<std::string> out;
    const spine::SlotData* s = data && slot ? data->FindSlot(slot) : nullptr;
    if (!s)
        return out;
    for (const spine::Skin* skin : data->skins)
        for (const spine::Skin::Entry& e : skin->entries)
            if (e.slot == s->index)
                out.push_back(e.name);
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

float CSkeletonSpriteData::FirstAnimationDuration() const
{
    return data && !data->animations.empty() && data->animations[0] ? data->animations[0]->duration : 0.0f;
}

int32_t CSkeletonSpriteData::GetAtlasPageCount() const { return atlas ? int32_t(atlas->pages.size()) : 0; }

int32_t CSkeletonSpriteData::GetAtlasPageTexture(int32_t n) const
{
    if (!atlas || atlas->pages.empty())
        return -1;
    if (n <= 0 || size_t(n) >= atlas->pages.size())
        n = 0;
    const auto* t = static_cast<const SkeletonPageTexture*>(atlas->pages[size_t(n)]->rendererObject);
    return t ? t->Page() : -1;
}

namespace {

CSkeletonSpriteData* FromGameFile(const uint8_t* texts, uint32_t jsonLength, uint32_t atlasLength,
                                  TexturePageEntry* const* entries, const int32_t* sizes, int32_t count,
                                  const char** error)
{
    // Unscrambled in a copy: the game file's image is not ours to write.
    std::vector<uint8_t> copy(texts, texts + jsonLength + atlasLength);
    std::vector<SkeletonPageSource> pages;
    for (int32_t i = 0; i < count; ++i)
        pages.push_back({entries ? entries[i] : nullptr, sizes[i * 2], sizes[i * 2 + 1]});
    auto* data = new CSkeletonSpriteData();
    data->LoadFromGameFile(copy.data(), jsonLength, atlasLength, pages.data(), count);
    *error = data->error.c_str();
    return data;
}

void FreeData(CSkeletonSpriteData* data) { delete data; }

CSkeletonSpriteData* FromFile(const char* path)
{
    auto* data = new CSkeletonSpriteData();
    if (data->Load(path, -1) && data->IsValid())
        return data;
    delete data;
    return nullptr;
}

const SkeletalDataHooks kDataHooks = {&FromGameFile, &FreeData, &FromFile, &Skeleton_DrawFrame};

}  // namespace

void Animation_Init()
{
    spine::SetTextureHooks(&CSkeletonSpriteData::CreatePageTexture, &CSkeletonSpriteData::DisposePageTexture);
    Skeleton_SetDataHooks(&kDataHooks);
    Animation_InstallServices();
    Animation_InstallLoadHooks();
}
