// Fonts from font files: the face, its glyph table with kerning from the
// raw 'kern' table, and the glyph cache that renders glyphs on first use.
#include "Files/Base/Base_Console.h"
#include "Files/Base/Base_Error.h"
#include "Files/Font/Font_Class.h"
#include "Files/Font/Font_Internal.h"
#include "Files/Font/Font_Main.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Device.h"
#include "Files/IO/IO_LoadSave.h"
#include "Files/Sprite/Sprite_TexturePage.h"
#include "Platform/MemoryManager.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include FT_TRUETYPE_TAGS_H

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

// With no library the call does nothing: FT_Done_FreeType has by then already discarded the faces
// it owned.
void Font_DoneFace(FT_FaceRec_* face)
{
    if (face && Font_FreeTypeLibrary())
        FT_Done_Face(face);
}

namespace {

// The copy includes the terminator. Text must not be null, which is why InitFromFile passes "" in
// that case.
char* CopyName(const char* text)
{
    const size_t n = std::strlen(text) + 1;
    char* copy = static_cast<char*>(MEM_ALLOC_NOZERO(n));
    std::memcpy(copy, text, n);
    return copy;
}

// Both sides are glyph indices, not character codes, and value is in font units until it is scaled
// with x_scale.
struct KernPair {
    uint16_t right, left;
    int16_t value;
};

// Callback for Font_ParseKernTable. The user pointer is the vector to fill, and left and right
// swap places to match KernPair's field order.
void CollectPair(void* user, uint16_t left, uint16_t right, int16_t value)
{
    static_cast<std::vector<KernPair>*>(user)->push_back({right, left, value});
}

}  // namespace

// Success shows only in m_loaded. The name, size and range must be set before LoadFreeTypeFile,
// which reads them.
void CFontQF::InitFromFile(const char* fileName, float size, bool bold, bool italic, int32_t first, int32_t last)
{
    Clear();
    m_name = CopyName(fileName ? fileName : "");
    m_size = size;
    m_bold = bold;
    m_italic = italic;
    m_first = std::max(first, 0);
    // A request for -5 to 1000 becomes 0 to 255. The upper end holds only if loading stops early,
    // since LoadFreeTypeFile replaces it with the highest mapped code.
    m_last = std::min(last, 255);
    m_characterSet = 0;
    m_antialias = g_FontAddEnableAA ? 3 : 0;
    LoadFreeTypeFile();
    if (!m_entry && m_texturePage < 0 && m_spriteIndex < 0 && m_name && *m_name && m_bitmapData)
        m_texturePage = Texture_CreateForFont(m_bitmapWidth, m_bitmapHeight, m_bitmapData);
}

// Looks for the file among the saves, then in the bundle, then in the system font folder, and the
// first place that has it wins. Each failure logs a message, clears m_loaded and returns before
// any glyph is taken.
void CFontQF::LoadFreeTypeFile()
{
    const char* name = m_name;
    uint32_t length = 0;
    if (LoadSave_SaveFileExists(name))
        m_fileData = static_cast<uint8_t*>(LoadSave_ReadSaveFile(name, &length));
    else if (LoadSave_BundleFileExists(name))
        m_fileData = static_cast<uint8_t*>(LoadSave_ReadBundleFile(name, &length));
    else if (Font_SystemFontExists(name))
        m_fileData = Font_LoadSystemFontFile(name, &length);
    else {
        g_OutputConsole.Output("FreeType :: unable to find font file %s\n", name);
        m_loaded = false;
        return;
    }
    FT_Library library = Font_FreeTypeLibrary();
    if (!m_fileData || !library) {
        g_OutputConsole.Output("FreeType :: unable to find font file %s\n", name);
        m_loaded = false;
        return;
    }
    m_fileSize = length;
    FT_Face face = nullptr;
    // FreeType reads from this buffer without copying it, so m_fileData has to outlive the face.
    FT_Error e = FT_New_Memory_Face(library, m_fileData, FT_Long(length), 0, &face);
    if (e) {
        g_OutputConsole.Output("FreeType :: error = %08x(%d) :: Unable to open font file %s\n", e, e, name);
        m_loaded = false;
        return;
    }
    m_cache.face = face;
    // The size is in points as 26.6 fixed point at 96 dpi: 12 becomes 768, which gives 16 pixels
    // per em. Insert renders later from the same face at this size.
    e = FT_Set_Char_Size(face, FT_F26Dot6(m_size * 64.0f), FT_F26Dot6(m_size * 64.0f), 96, 96);
    if (e) {
        g_OutputConsole.Output("FreeType :: error = %08x(%d) :: Unable to set font pixel size\n", e, e);
        m_loaded = false;
        return;
    }
    // The walk below and FT_Get_Char_Index in Insert both pass Unicode codes, so this map has to
    // be the selected one.
    e = FT_Select_Charmap(face, FT_ENCODING_UNICODE);
    if (e) {
        g_OutputConsole.Output("FreeType :: error = %08x(%d) :: Unable to select unicode font character map\n", e,
                               e);
        m_loaded = false;
        return;
    }
    // Every mapped code below 0x10000 (with its glyph index), in map order.
    std::vector<std::pair<uint32_t, uint32_t>> codes;
    int32_t allCodes = 0;
    FT_UInt index = 0;
    // A glyph index of 0 ends the walk. Codes from 0x10000 up don't fit the 16-bit glyph code and
    // are left out, yet allCodes counts them for the texture size.
    for (FT_ULong code = FT_Get_First_Char(face, &index); index != 0; code = FT_Get_Next_Char(face, code, &index)) {
        ++allCodes;
        if (code < 0x10000)
            codes.emplace_back(uint32_t(code), uint32_t(index));
    }
    m_last = 0;
    for (const auto& c : codes)
        m_last = std::max<int32_t>(m_last, int32_t(c.first));
    const FT_Size_Metrics& metrics = face->size->metrics;
    // Slot 0 is an extra space glyph, present even if the font maps nothing, so codes[i] lands in
    // glyphs[i + 1].
    const int32_t count = 1 + int32_t(codes.size());
    std::vector<FontGlyph> glyphs(size_t(count), FontGlyph{});
    std::vector<std::vector<uint16_t>> pairs(static_cast<size_t>(count));
    FontGlyph& space = glyphs[0];
    space.code = 32;
    // FreeType metrics are in 64ths of a pixel, and adding 63 before the shift rounds up: 576
    // gives 9, 577 gives 10.
    if (FT_Load_Char(face, 32, FT_LOAD_DEFAULT) == 0)
        space.shift = int16_t((face->glyph->advance.x + 63) >> 6);

    // The left side of kerning pairs: the codes between first and last,
    // by glyph index (several codes may share a glyph).
    std::vector<std::pair<uint32_t, uint32_t>> byGlyph;
    for (const auto& c : codes)
        if (int32_t(c.first) >= m_first && int32_t(c.first) <= m_last)
            byGlyph.emplace_back(c.second, c.first);
    // Sorting by glyph and then code puts all the codes of one glyph side by side for the binary
    // search below.
    std::sort(byGlyph.begin(), byGlyph.end());
    std::vector<KernPair> kern;
    if (FT_HAS_KERNING(face)) {
        FT_ULong size = 0;
        // The first call has no buffer and only asks for the length. Tables of 64 MiB or more are
        // ignored, which leaves the font without kerning.
        if (FT_Load_Sfnt_Table(face, TTAG_kern, 0, nullptr, &size) == 0 && size > 0 && size < 0x4000000) {
            std::vector<uint8_t> table(size);
            if (FT_Load_Sfnt_Table(face, TTAG_kern, 0, table.data(), &size) == 0)
                Font_ParseKernTable(table.data(), uint32_t(size), CollectPair, &kern);
        }
        std::stable_sort(kern.begin(), kern.end(),
                         [](const KernPair& a, const KernPair& b) { return a.right < b.right; });
    }

    for (size_t i = 0; i < codes.size(); ++i) {
        FontGlyph& g = glyphs[i + 1];
        g.code = uint16_t(codes[i].first);
        // -1 means the glyph is not in the cache. The metrics below are for layout until Insert
        // replaces them with those of the rendered bitmap.
        g.x = g.y = -1;
        if (FT_Load_Glyph(face, codes[i].second, FT_LOAD_DEFAULT) == 0) {
            const FT_Glyph_Metrics& m = face->glyph->metrics;
            g.width = int16_t((m.width + 63) >> 6);
            // Height runs from the line's top to the glyph's bottom, not just over its ink:
            // ascender 1000, height 704 and bearing 640 give 1064 / 64, rounded up to 17.
            g.height = int16_t((metrics.ascender + m.height - m.horiBearingY + 63) >> 6);
            g.shift = int16_t((m.horiAdvance + 63) >> 6);
            g.offset = int16_t((m.horiBearingX + 63) >> 6);
        }
        if (kern.empty() || int32_t(g.code) < m_first || int32_t(g.code) > m_last)
            continue;
        std::vector<uint16_t>& out = pairs[i + 1];
        const uint16_t right = uint16_t(codes[i].second);
        // kern is sorted by its right glyph, so this finds the first pair in which the current
        // glyph comes second.
        auto it = std::lower_bound(kern.begin(), kern.end(), right,
                                   [](const KernPair& k, uint16_t r) { return k.right < r; });
        std::vector<std::pair<uint16_t, int16_t>> found;
        for (; it != kern.end() && it->right == right; ++it) {
            // Code 0 sorts before any other code of that glyph, so the search starts at its first
            // one. A left glyph shared by two codes yields two entries.
            auto left = std::lower_bound(byGlyph.begin(), byGlyph.end(), std::make_pair(uint32_t(it->left), 0u));
            for (; left != byGlyph.end() && left->first == it->left; ++left)
                found.emplace_back(uint16_t(left->second),
                                   int16_t((FT_MulFix(it->value, metrics.x_scale) + 32) >> 6));
        }
        // Entries end up ordered by left character code. The stable sort keeps duplicates in the
        // order they were found.
        std::stable_sort(found.begin(), found.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& f : found) {
            // Each pair takes two words, the left code and then the adjustment, whose sign
            // survives as two's complement: -2 is stored as 65534.
            out.push_back(f.first);
            out.push_back(uint16_t(f.second));
        }
        g.kerningCount = int16_t(std::min<size_t>(found.size(), 0x7FFF));
    }
    // Taken only once every list is complete, since a growing vector would move its data. The
    // pointers die with pairs when this method returns.
    std::vector<const uint16_t*> pairPointers(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i)
        pairPointers[size_t(i)] = pairs[size_t(i)].data();
    TakeGlyphs(glyphs.data(), pairPointers.data(), count);
    m_lineHeight = int32_t((metrics.height + 63) >> 6);

    const int32_t cellWidth = int32_t((metrics.max_advance + 63) >> 6) + 4;
    const int32_t cellHeight = int32_t((metrics.height + 63) >> 6) + 4;
    const int32_t side = Font_CacheTextureSize(g_FontTexturePageSize, cellWidth, cellHeight, allCodes);
    m_cache.spread = m_sdfSpread;
    // Stays in 26.6 units, because Insert subtracts the bearing from it before rounding.
    m_cache.ascender = int32_t(metrics.ascender);
    const int32_t page = Texture_CreateRenderTarget(side, side, false, 6);
    DeviceTexture* texture = page >= 0 ? Texture_GetDeviceTexture(page) : nullptr;
    if (texture && texture->pixels) {
        m_cache.texture = texture;
        m_cache.texturePage = page;
        m_cache.textureWidth = texture->width;
        m_cache.textureHeight = texture->height;
        // No cells exist yet. Any bitmap size exceeds -1, so the first glyph Insert renders makes
        // it set the cell size and call Layout.
        m_cache.cellWidth = m_cache.cellHeight = -1;
        uint32_t* pixels = reinterpret_cast<uint32_t*>(texture->pixels);
        std::fill(pixels, pixels + size_t(texture->width) * size_t(texture->height), 0x00FFFFFFu);
    } else {
        Error_Report("Couldn't initialise glyph cache due to missing texture");
    }
    m_cellTable = static_cast<GlyphCacheCell**>(MEM_ALLOC(sizeof(GlyphCacheCell*) * size_t(count)));
    m_texturePage = page;
}

// ---- The glyph cache ----

void GlyphCache::FreeCells()
{
    // Glyphs are not told that their cells are gone, so Layout marks them as uncached before it
    // calls this.
    ++changes;
    for (GlyphCacheCell* c = mostRecent; c;) {
        GlyphCacheCell* next = c->next;
        delete c;
        c = next;
    }
    mostRecent = leastRecent = nullptr;
    cellCount = 0;
}

void GlyphCache::Layout()
{
    // Quads already batched may sample the old contents.
    VertexBuilder_Flush();
    for (GlyphCacheCell* c = mostRecent; c; c = c->next)
        if (c->glyph)
            c->glyph->x = c->glyph->y = -1;
    FreeCells();
    if (cellWidth <= 0 || cellHeight <= 0)
        return;
    // A margin goes on both sides of each cell: a 256 pixel texture with 20 pixel cells and a
    // margin of 2 holds 256 / 24 = 10 across.
    const int32_t across = textureWidth / (cellWidth + 2 * marginX);
    const int32_t down = textureHeight / (cellHeight + 2 * marginY);
    // There is at least one cell even if it doesn't fit the texture. Insert then finds it out of
    // bounds and logs the error.
    cellCount = std::max(1, across * down);
    int32_t x = marginX, y = marginY;
    for (int32_t i = 0; i < cellCount; ++i) {
        // Cells are appended at the least recent end, so the last one laid out is the first that
        // Insert hands out.
        auto* c = new GlyphCacheCell{nullptr, leastRecent, nullptr, x, y, -1};
        if (leastRecent)
            leastRecent->next = c;
        else
            mostRecent = c;
        leastRecent = c;
        x += cellWidth + 2 * marginX;
        // Wraps when the next cell would cross the right margin. In the example above the tenth
        // cell is at 218, and 242 exceeds 234.
        if (textureWidth - marginX - cellWidth < x) {
            x = marginX;
            y += cellHeight + 2 * marginY;
        }
    }
}

// Renders the glyph into the least recently used cell and moves that cell to the front. The result
// is null while there are no cells, for instance when the first glyph has an empty bitmap. If the
// cell lies outside the texture it is still returned, but the glyph stays at -1.
GlyphCacheCell* GlyphCache::Insert(FontGlyph* glyph, int64_t frame, bool antialiased)
{
    ++changes;
    bool rendered = false;
    FT_GlyphSlot slot = nullptr;
    if (face) {
        const FT_UInt index = FT_Get_Char_Index(face, glyph->code);
        if (FT_Load_Glyph(face, index, FT_LOAD_DEFAULT) == 0) {
            slot = face->glyph;
            // The glyph becomes a plain bitmap first, even for SDF, so that the SDF pass works
            // from a bitmap rather than the outline.
            rendered = FT_Render_Glyph(slot, antialiased ? FT_RENDER_MODE_NORMAL : FT_RENDER_MODE_MONO) == 0;
            if (rendered && sdf)
                rendered = FT_Render_Glyph(slot, FT_RENDER_MODE_SDF) == 0;
        }
    }
    if (rendered) {
        // Distance from the line's top down to the bitmap, kept as blank rows in the cell so that
        // glyphs share one top edge.
        const int32_t gap = int32_t((ascender - slot->metrics.horiBearingY + 63) >> 6);
        const int32_t needW = int32_t(slot->bitmap.width);
        const int32_t needH = std::max(0, gap) + int32_t(slot->bitmap.rows);
        // Cells only ever grow. Layout discards every cached glyph, so this must come before a
        // cell is picked, or the pointer would dangle.
        if (needW > cellWidth || needH > cellHeight) {
            cellWidth = std::max(cellWidth, needW);
            cellHeight = std::max(cellHeight, needH);
            Layout();
        }
    }
    GlyphCacheCell* cell = leastRecent;
    if (!cell)
        return nullptr;
    // A lone cell is both ends of the list and has no previous one to become the tail, so it is
    // left in place.
    if (cell != mostRecent) {
        leastRecent = cell->previous;
        leastRecent->next = nullptr;
        cell->previous = nullptr;
        cell->next = mostRecent;
        mostRecent->previous = cell;
        mostRecent = cell;
    }
    if (cell->glyph) {
        // Quads batched this frame may still sample the old glyph, so they are drawn before its
        // pixels are overwritten.
        if (cell->frame == frame) {
            VertexBuilder_Flush();
            ++evictionFlushes;
        }
        cell->glyph->x = cell->glyph->y = -1;
    }
    cell->glyph = glyph;
    glyph->x = int16_t(cell->x);
    glyph->y = int16_t(cell->y);
    const int32_t left = cell->x - marginX, top = cell->y - marginY;
    const int32_t right = left + cellWidth + 2 * marginX, bottom = top + cellHeight + 2 * marginY;
    if (left < 0 || top < 0 || right > textureWidth || bottom > textureHeight || !texture || !texture->pixels) {
        g_OutputConsole.Output(
            "ERROR: Font cache too small for font glyph - cache size is %dx%d, glyph bounds are %d,%d to %d,%d\n",
            textureWidth, textureHeight, left, top, right, bottom);
        glyph->x = glyph->y = -1;
        return cell;
    }
    const size_t rowBytes = size_t(texture->width) * 4;
    // The margins are cleared too, so nothing of the previous glyph remains around a smaller one.
    // If rendering failed, the cell stays blank and the glyph keeps its earlier metrics.
    for (int32_t row = top; row < bottom; ++row) {
        uint32_t* p = reinterpret_cast<uint32_t*>(texture->pixels + size_t(row) * rowBytes) + left;
        std::fill(p, p + (right - left), 0x00FFFFFFu);
    }
    if (rendered) {
        const FT_Bitmap& b = slot->bitmap;
        glyph->width = int16_t(b.width);
        glyph->shift = int16_t((slot->advance.x + 63) >> 6);
        glyph->offset = int16_t((slot->metrics.horiBearingX + 63) >> 6);
        int32_t gap = int32_t((ascender - slot->metrics.horiBearingY + 63) >> 6);
        // The glyph rises above the ascender. A gap of -3 becomes a yOffset of -3, and the bitmap
        // starts at the cell's top row.
        if (gap < 0) {
            glyph->yOffset = int16_t(gap);
            gap = 0;
        }
        glyph->height = int16_t(gap + int32_t(b.rows));
        const int32_t rows = std::min<int32_t>(int32_t(b.rows), cellHeight - gap);
        const int32_t columns = std::min<int32_t>(int32_t(b.width), cellWidth);
        for (int32_t r = 0; r < rows; ++r) {
            // Pitch is signed and can be negative for bitmaps stored bottom up, so the row offset
            // has to be signed as well.
            const uint8_t* src = b.buffer + ptrdiff_t(r) * b.pitch;
            uint8_t* dst = texture->pixels + size_t(cell->y + gap + r) * rowBytes + size_t(cell->x) * 4;
            for (int32_t c = 0; c < columns; ++c) {
                uint32_t coverage;
                switch (b.pixel_mode) {
                // One bit per pixel, highest bit first: column 10 is bit 5 of byte 1.
                case FT_PIXEL_MODE_MONO: coverage = (src[c >> 3] >> (7 - (c & 7))) & 1 ? 255 : 0; break;
                case FT_PIXEL_MODE_GRAY2: coverage = ((src[c >> 2] >> (6 - 2 * (c & 3))) & 3) * 63; break;
                case FT_PIXEL_MODE_GRAY4: coverage = ((src[c >> 1] >> (4 - 4 * (c & 1))) & 15) * 7; break;
                case FT_PIXEL_MODE_GRAY:
                case FT_PIXEL_MODE_LCD:
                case FT_PIXEL_MODE_LCD_V: coverage = src[c]; break;
                default: coverage = 0; break;
                }
                dst[4 * c] = dst[4 * c + 1] = dst[4 * c + 2] = 255;
                dst[4 * c + 3] = uint8_t(coverage);
            }
        }
    }
    DeviceTexture_UploadGlyphs(texture, left, top, right - left, bottom - top);
    return cell;
}
