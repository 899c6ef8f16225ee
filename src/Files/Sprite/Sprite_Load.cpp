#include "Files/Sprite/Sprite_Load.h"

#include "Files/Base/Base_ChunkLog.h"
#include "Files/Base/Base_Error.h"
#include "Files/Sprite/Sprite_TextureGroup.h"
#include "Files/Sprite/Sprite_TexturePage.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <strings.h>

namespace {

constexpr uint32_t kGroupEntrySize = 32;
constexpr uint32_t kEmbeddedEntrySize = 8;

// Checked reads of one chunk against the whole image.
struct ChunkReader {
    const char* tag;
    const uint8_t* image;
    uint64_t size;

    bool Holds(uint64_t offset, uint64_t bytes) const { return offset <= size && bytes <= size - offset; }
    uint32_t U32(uint64_t offset) const
    {
        uint32_t v;
        std::memcpy(&v, image + offset, 4);
        return v;
    }
    bool Fail(uint64_t offset, const char* what, ...) const __attribute__((format(printf, 3, 4)))
    {
        char detail[256];
        va_list args;
        va_start(args, what);
        std::vsnprintf(detail, sizeof detail, what, args);
        va_end(args);
        Error_Report("Error on load\nchunk %s at offset %llu: %s\n", tag, static_cast<unsigned long long>(offset),
                     detail);
        return false;
    }
    // A string offset: 0 is none (null), else a NUL-terminated text inside
    // the image.
    bool String(uint64_t at, const char** out) const
    {
        const uint32_t offset = U32(at);
        *out = nullptr;
        if (offset == 0)
            return true;
        if (offset >= size || !std::memchr(image + offset, 0, size - offset))
            return Fail(at, "string offset %u outside the file", offset);
        *out = reinterpret_cast<const char*>(image + offset);
        return true;
    }
    // A list offset: 0 is empty, else {u32 count, count x i32}.
    bool List(uint64_t at, std::vector<int32_t>* out) const
    {
        const uint32_t offset = U32(at);
        out->clear();
        if (offset == 0)
            return true;
        if (!Holds(offset, 4))
            return Fail(at, "list offset %u past the end of the file", offset);
        const uint32_t count = U32(offset);
        if (!Holds(offset + 4ull, 4ull * count))
            return Fail(offset, "list of %u values past the end of the file", count);
        out->resize(count);
        if (count)
            std::memcpy(out->data(), image + offset + 4, 4ull * count);
        return true;
    }
};

}  // namespace

bool Sprite_LoadChunk(const uint8_t* body, uint32_t length, const uint8_t* image)
{
    ChunkLog_Record("SPRT", body, length, image);
    return true;
}

bool EmbeddedImage_LoadChunk(const uint8_t* body, uint32_t length, const uint8_t* image, uint64_t imageSize)
{
    EmbeddedImage_Clear();
    const ChunkReader r{"EMBI", image, imageSize};
    const uint64_t start = static_cast<uint64_t>(body - image);
    if (length < 8 || !r.Holds(start, length))
        return r.Fail(start, "no version and count in a body of %u bytes", length);
    if (r.U32(start) != 1)
        return true;  // another layout: no embedded images
    const uint32_t count = r.U32(start + 4);
    if (count > (length - 8) / kEmbeddedEntrySize)
        return r.Fail(start + 4, "%u embedded images past the chunk end (length %u)", count, length);
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t at = start + 8 + uint64_t(kEmbeddedEntrySize) * i;
        const char* name = nullptr;
        if (!r.String(at, &name))
            return false;
        const uint32_t entry = r.U32(at + 4);
        if (!r.Holds(entry, sizeof(TexturePageEntry)) || entry == 0)
            return r.Fail(at + 4, "page entry offset %u past the end of the file", entry);
        // Entries are read in place as 16-bit fields.
        if (entry & 1)
            return r.Fail(at + 4, "page entry offset %u is not 2-byte aligned", entry);
        EmbeddedImage_Add(name, reinterpret_cast<const TexturePageEntry*>(image + entry));
    }
    return true;
}

bool TextureGroup_LoadChunk(const uint8_t* body, uint32_t length, const uint8_t* image, uint64_t imageSize)
{
    TextureGroup_FreeAll();
    const ChunkReader r{"TGIN", image, imageSize};
    const uint64_t start = static_cast<uint64_t>(body - image);
    if (length < 8 || !r.Holds(start, length))
        return r.Fail(start, "no version and count in a body of %u bytes", length);
    if (r.U32(start) > 1)
        return true;  // a later layout: no groups
    const uint32_t count = r.U32(start + 4);
    if (count > (length - 8) / 4)
        return r.Fail(start + 4, "%u texture groups past the chunk end (length %u)", count, length);
    std::vector<TextureGroup> groups(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t slot = start + 8 + 4ull * i;
        const uint32_t entry = r.U32(slot);
        if (!r.Holds(entry, kGroupEntrySize))
            return r.Fail(slot, "group entry offset %u past the end of the file", entry);
        const char *name, *directory, *extension;
        TextureGroup& g = groups[i];
        if (!r.String(entry, &name) || !r.String(entry + 4, &directory) || !r.String(entry + 8, &extension) ||
            !r.List(entry + 16, &g.pages) || !r.List(entry + 20, &g.sprites) || !r.List(entry + 24, &g.fonts) ||
            !r.List(entry + 28, &g.tilesets))
            return false;
        g.name = name ? name : "";
        g.directory = directory ? directory : "";
        g.extension = extension ? extension : "";
        g.kind = static_cast<int32_t>(r.U32(entry + 12));
        g.inUse = true;
        g.loaded = g.kind == TEXTURE_GROUP_DEFAULT;
    }
    TextureGroup_SetTable(std::move(groups));
    return true;
}

void EmbeddedImage_FindFallbackTexture()
{
    const EmbeddedImage* e = EmbeddedImage_Find("fallbacktexture", true);
    EmbeddedImage_SetFallbackTexture(e ? e->entry : nullptr);
}

void TextureGroup_ResolvePages(const int32_t* pageIds, size_t count)
{
    for (int32_t i = 0; i < TextureGroup_Count(); ++i)
        if (TextureGroup* g = TextureGroup_Get(i))
            for (int32_t& page : g->pages)
                if (page >= 0 && static_cast<size_t>(page) < count)
                    page = pageIds[page];
}

void TextureGroup_MarkInternal()
{
    for (int32_t i = 0; i < TextureGroup_Count(); ++i) {
        const TextureGroup* g = TextureGroup_Get(i);
        if (!g)
            continue;
        const bool internal = std::strncmp(g->name.c_str(), "__ZR__", 6) == 0;
        for (int32_t page : g->pages)
            if (TexturePage* p = Texture_GetPageIfInUse(page)) {
                p->group = i;
                p->internal = internal ? 1 : 0;
            }
    }
}
