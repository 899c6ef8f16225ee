#include "Files/Sprite/Sprite_Load.h"

#include "Files/Base/Base_CallLog.h"
#include "Files/Base/Base_ChunkLog.h"

#include <vector>

namespace {

std::vector<TexturePage>& Pages()
{
    static std::vector<TexturePage> pages;
    return pages;
}

}  // namespace

bool Sprite_LoadChunk(const uint8_t* body, uint32_t length, const uint8_t* image)
{
    ChunkLog_Record("SPRT", body, length, image);
    return true;
}

bool EmbeddedImage_LoadChunk(const uint8_t* body, uint32_t length, const uint8_t* image)
{
    ChunkLog_Record("EMBI", body, length, image);
    return true;
}

bool TextureGroup_LoadChunk(const uint8_t* body, uint32_t length, const uint8_t* image)
{
    ChunkLog_Record("TGIN", body, length, image);
    return true;
}

void EmbeddedImage_FindFallbackTexture() { CallLog_Record("EmbeddedImage_FindFallbackTexture"); }
void TextureGroup_ResolvePages() { CallLog_Record("TextureGroup_ResolvePages"); }
void TextureGroup_MarkInternal() { CallLog_Record("TextureGroup_MarkInternal"); }

int32_t Texture_CreateFromImageData(const uint8_t* data, uint32_t size, uint32_t flags)
{
    std::vector<TexturePage>& pages = Pages();
    if (pages.size() >= 0x7fffffff)
        return -1;
    TexturePage page{};
    page.data = data;
    page.dataSize = data ? size : 0;
    page.decodeFlags = flags & 1;
    page.txtrIndex = -1;
    pages.push_back(page);
    return static_cast<int32_t>(pages.size() - 1);
}

TexturePage* Texture_GetPage(int32_t id)
{
    std::vector<TexturePage>& pages = Pages();
    return id >= 0 && static_cast<size_t>(id) < pages.size() ? &pages[static_cast<size_t>(id)] : nullptr;
}

int32_t Texture_PageCount() { return static_cast<int32_t>(Pages().size()); }

void Texture_FreePages()
{
    Pages().clear();
    Pages().shrink_to_fit();
}
