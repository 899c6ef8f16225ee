// Texture pages (TXTR with the TPAG page remap) and the language table.
#include "Files/Runner/Runner_FormInternal.h"

#include "Files/Base/Base_Console.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Device.h"
#include "Files/Sprite/Sprite_Load.h"
#include "Files/Sprite/Sprite_TexturePage.h"

namespace {

// Seven 32-bit words, the last at 0x18, so one bounds check on an entry covers each field the
// loader reads from it.
constexpr uint32_t kTxtrEntrySize = 0x1C;
// Byte offset of the 16-bit page field inside a page entry; it is read as a table position and
// written back as a page id.
constexpr uint32_t kTpagPageField = 0x14;

// TPAG entries name their page by TXTR position; they take the page's id.
bool RemapTexturePages(const std::vector<int32_t>& pageIds)
{
    const uint8_t* body = g_FormState.tpagBody;
    // A null body counts as success, since there is nothing to remap.
    if (!body)
        return true;
    const FormView& v = g_FormView;
    const uint64_t start = Form_OffsetOf(body);
    // Five bytes copy the four letters and the terminator. The tag changes here because this walk
    // runs inside the TXTR load but reads the TPAG body.
    std::memcpy(g_ChunkContext.tag, "TPAG", 5);
    const uint32_t length = g_FormState.tpagLength;
    uint64_t count = 0;
    if (!Form_CountedTable(start, length, "page entries", &count))
        return false;
    for (uint64_t i = 0; i < count; ++i) {
        const uint32_t entry = v.U32(start + 4 + 4 * i);
        // A zero offset marks an empty slot and is passed over without a report.
        if (entry == 0)
            continue;
        if (!v.Holds(entry, sizeof(TexturePageEntry)))
            return Form_Malformed(start + 4 + 4 * i, "page entry offset %u past the end of the file", entry);
        // Entries are read in place as 16-bit fields.
        if (entry & 1)
            return Form_Malformed(start + 4 + 4 * i, "page entry offset %u is not 2-byte aligned", entry);
        // The entry is handed over by its address in the image, while its page field still holds
        // the TXTR position.
        Texture_RegisterEntry(reinterpret_cast<const TexturePageEntry*>(v.image + entry));
        int16_t page;
        // The field is read as signed, so a negative page fails the range test below. With pageIds
        // {7, 9}, a page of 1 is overwritten in the image with 9. From then on the field is an id,
        // so the walk must not run again over the same image.
        std::memcpy(&page, v.image + entry + kTpagPageField, 2);
        if (page >= 0 && static_cast<size_t>(page) < pageIds.size()) {
            const auto id = static_cast<uint16_t>(pageIds[static_cast<size_t>(page)] & 0xFFFF);
            std::memcpy(v.image + entry + kTpagPageField, &id, 2);
        } else {
            g_DebugOutputConsole.Output("what!!!!\n");
        }
    }
    return true;
}

}  // namespace

// Creates a page for each table entry, records its id by table position, then rewrites the TPAG
// entries with those ids. A malformed texture entry returns at once, before the remap and the
// group calls.
bool Texture_LoadTXTRChunk(const uint8_t* body, uint32_t length, uint8_t* image)
{
    const FormView& v = g_FormView;
    const uint64_t start = static_cast<uint64_t>(body - image);
    uint64_t count = 0;
    if (!Form_CountedTable(start, length, "texture entries", &count))
        return false;
    std::vector<int32_t>& ids = g_FormState.texturePageIds;
    // One slot per table position, so that RemapTexturePages can index it with the page number of
    // a TPAG entry.
    ids.assign(count, -1);
    for (uint64_t i = 0; i < count; ++i) {
        const uint32_t entry = v.U32(start + 4 + 4 * i);
        if (!v.Holds(entry, kTxtrEntrySize))
            return Form_Malformed(start + 4 + 4 * i, "texture entry offset %u past the end of the file", entry);
        const uint32_t flags = v.U32(entry);
        const uint32_t mipLevels = v.U32(entry + 0x04);
        const uint32_t dataSize = v.U32(entry + 0x08);
        const uint32_t width = v.U32(entry + 0x0C) & 0xFFFF;
        const uint32_t height = v.U32(entry + 0x10) & 0xFFFF;
        const uint32_t groupFileIndex = v.U32(entry + 0x14);
        const uint32_t dataOffset = v.U32(entry + 0x18);
        // A zero data offset means the entry carries no image data here, so its size is not
        // checked and the page is created from a null pointer.
        if (dataOffset && !v.Holds(dataOffset, dataSize))
            return Form_Malformed(entry + 0x18, "image data of %u bytes at offset %u past the end of the file", dataSize,
                                  dataOffset);
        const int32_t id = Texture_CreateFromImageData(dataOffset ? image + dataOffset : nullptr, dataSize, flags & 1);
        ids[i] = id;
        TexturePage* page = Texture_GetPageIfInUse(id);
        if (!page)
            continue;
        page->fileIndex = static_cast<int32_t>(i);
        page->groupFileIndex = static_cast<int32_t>(groupFileIndex);
        page->mipLevels = static_cast<int32_t>(mipLevels);
        // A level count of zero leaves the texture's own count as it is.
        if (page->texture && mipLevels)
            page->texture->mipLevels = static_cast<int32_t>(mipLevels);
        if (!dataOffset) {
            // Loaded later from the group's external file: the entry's size.
            page->width = static_cast<uint16_t>(width);
            page->height = static_cast<uint16_t>(height);
        }
    }
    // The remap needs the complete id list, so it follows the loop. Its failure is held back until
    // the groups have been resolved and marked.
    const bool ok = RemapTexturePages(ids);
    TextureGroup_ResolvePages(ids.data(), ids.size());
    TextureGroup_MarkInternal();
    return ok;
}

bool Language_LoadLANGChunk(const uint8_t* body, uint32_t length)
{
    const FormView& v = g_FormView;
    const uint64_t start = Form_OffsetOf(body);
    // The table is emptied before anything is checked, so a refused chunk leaves no language
    // current and both counts at zero.
    g_FormState.currentLanguage = -1;
    g_FormState.languageCount = g_FormState.languageEntries = 0;
    g_FormState.languageKeys.clear();
    g_FormState.languageTexts.clear();
    if (length < 12)
        return Form_Malformed(start, "no counts in a body of %u bytes", length);
    const auto languages = static_cast<int32_t>(v.U32(start + 4));
    const auto entries = static_cast<int32_t>(v.U32(start + 8));
    if (languages <= 0 || entries <= 0)
        return true;  // an empty table
    // One word per key, then for each language a name, a region and its texts: 2 languages of 3
    // entries take 3 + 2 * 5 = 13 words. The sum is done in 64 bits, and the limit is divided by 4
    // because multiplying the words could overflow.
    const uint64_t words = static_cast<uint64_t>(entries) + static_cast<uint64_t>(languages) * (entries + 2ull);
    if (words > (length - 12) / 4)
        return Form_Malformed(start, "%d languages of %d entries past the chunk end (length %u)", languages, entries,
                              length);
    // Filled locally first, so a bad string offset cannot leave half a table behind.
    std::vector<const char*> texts(words, nullptr);
    for (uint64_t i = 0; i < words; ++i) {
        const uint32_t offset = v.U32(start + 12 + 4 * i);
        if (!v.String(offset, &texts[i]))
            return Form_Malformed(start + 12 + 4 * i, "string offset %u outside the file", offset);
    }
    g_FormState.languageKeys.assign(texts.begin(), texts.begin() + entries);
    g_FormState.languageTexts.assign(texts.begin() + entries, texts.end());
    g_FormState.languageCount = languages;
    g_FormState.languageEntries = entries;
    g_FormState.currentLanguage = 0;
    return true;
}

int32_t Language_GetCurrent() { return g_FormState.currentLanguage; }
int32_t Language_GetCount() { return g_FormState.languageCount; }
int32_t Language_GetEntryCount() { return g_FormState.languageEntries; }

namespace {

const char* LanguageWord(int32_t language, int64_t word)
{
    if (language < 0 || language >= g_FormState.languageCount)
        return nullptr;
    // Each language's row is entries + 2 words long. With 3 entries, word 2 of language 1 is at 1
    // * 5 + 2 = 7, its first text.
    return g_FormState.languageTexts[static_cast<size_t>(language) * (g_FormState.languageEntries + 2) +
                                     static_cast<size_t>(word)];
}

}  // namespace

const char* Language_GetName(int32_t language) { return LanguageWord(language, 0); }
const char* Language_GetRegion(int32_t language) { return LanguageWord(language, 1); }

const char* Language_GetKey(int32_t entry)
{
    return entry >= 0 && entry < g_FormState.languageEntries ? g_FormState.languageKeys[static_cast<size_t>(entry)]
                                                              : nullptr;
}

const char* Language_GetText(int32_t language, int32_t entry)
{
    // The entry is checked here because LanguageWord checks the language alone; the 2 skips name
    // and region.
    return entry >= 0 && entry < g_FormState.languageEntries ? LanguageWord(language, 2 + entry) : nullptr;
}
