/*
 * Builds a font's glyph table from a chunk record, a sprite or an embedded font, and answers glyph
 * lookups and text widths from it. Each builder starts with Clear, fills m_glyphs and sorts it by
 * code through SortGlyphs, which also refreshes the index for codes below 128. Lookups go through
 * FindIndex and depend on that order, so a change of the table must end in SortGlyphs or
 * IndexAscii. The widths add advances and kerning from the same table, and two free functions
 * parse kern tables and size the glyph cache texture.
 */
#include "Files/Font/Font_Class.h"

#include "Files/Font/Font_Default.h"
#include "Files/Font/Font_Internal.h"
#include "Files/Font/Font_Main.h"
#include "Files/Graphics/Graphics_Device.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Files/Sprite/Sprite_TexturePage.h"
#include "Files/Support/Support_Utf8Text.h"
#include "Platform/MemoryManager.h"
#include "Platform/Platform_Timing.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

// Halving search over the pairs, which must be ascending by previous code. Each pair takes two
// uint16 slots, so pair mid has its code at 2 * mid and its amount right after.
int32_t FontGlyph::KerningAfter(int32_t previous) const
{
    // Callers pass -1 as the previous code at the start of a line, which gives no kerning.
    if (kerningCount <= 0 || previous < 0)
        return 0;
    const uint16_t* pairs = Pairs();
    int32_t lo = 0, hi = kerningCount - 1;
    while (lo <= hi) {
        const int32_t mid = (lo + hi) / 2;
        const int32_t code = pairs[2 * mid];
        // The amount is stored unsigned and read back as signed: 0xFFFE means -2, pulling the
        // glyph closer.
        if (code == previous)
            return int16_t(pairs[2 * mid + 1]);
        if (code < previous)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return 0;
}

namespace {

// Copies the bytes because p need not be aligned for a 32-bit read; the value is taken in the
// machine's own byte order.
uint32_t ReadU32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

float ReadF32(const uint8_t* p)
{
    float v;
    std::memcpy(&v, p, 4);
    return v;
}

// Returns a copy the font owns and Clear frees with MEM_FREE; null stays null. The length includes
// the terminating zero.
char* CopyName(const char* text)
{
    if (!text)
        return nullptr;
    const size_t n = std::strlen(text) + 1;
    char* copy = static_cast<char*>(MEM_ALLOC_NOZERO(n));
    std::memcpy(copy, text, n);
    return copy;
}

// Offsets count from the start of the image, and 0 stands for no string.
const char* StringAt(const uint8_t* image, uint32_t offset)
{
    return offset ? reinterpret_cast<const char*>(image + offset) : nullptr;
}

}  // namespace

// m_asciiIndex has no initial values of its own; indexing the still empty table sets every slot to
// -1, so lookups work before anything is loaded.
CFontQF::CFontQF() : m_sdfSpread(Font_GetDefaultSDFSpread()) { IndexAscii(); }

CFontQF::~CFontQF()
{
    Clear();
    m_cache.FreeCells();
    FreeQuads();
}

void CFontQF::Clear()
{
    FreeTexture();
    m_cache.FreeCells();
    // The face is released before m_fileData further down, because FreeType keeps reading a face
    // opened from memory out of the caller's buffer until the face is done.
    if (m_cache.face) {
        FT_FaceRec_* face = m_cache.face;
        m_cache.face = nullptr;
        Font_DoneFace(face);
    }
    // Replaces all cache fields with their defaults, so the cells, the texture and the face must
    // have been let go before this line or their pointers would be lost.
    m_cache = GlyphCache{};
    MEM_FREE(m_name);
    m_name = nullptr;
    MEM_FREE(m_bitmapData);
    m_bitmapData = nullptr;
    m_bitmapLength = 0;
    MEM_FREE(m_glyphs);
    m_glyphs = nullptr;
    // Frees the owned glyph records. It is null for chunk fonts, whose records lie in the game
    // data; for those only the pointer table above was allocated.
    MEM_FREE(m_glyphStore);
    m_glyphStore = nullptr;
    MEM_FREE(m_fileData);
    m_fileData = nullptr;
    m_fileSize = 0;
    MEM_FREE(m_cellTable);
    m_cellTable = nullptr;
    if (m_ownEntry) {
        Texture_UnregisterEntry(m_ownEntry);
        delete m_ownEntry;
        m_ownEntry = nullptr;
    }
    // m_entry is only dropped, not deleted: it points either into the game data or at m_ownEntry,
    // which was just freed.
    m_entry = nullptr;
    m_glyphCount = 0;
    // Must follow the reset of m_glyphCount: with a count of 0 the search never touches the freed
    // table and every slot becomes -1.
    IndexAscii();
    m_size = 12.0f;
    m_xScale = m_yScale = 1.0f;
    m_ascenderOffset = m_ascender = 0;
    m_bold = m_italic = false;
    m_first = 32;
    m_last = 128;
    m_loaded = true;
    m_spriteIndex = -1;
    m_effects = FontEffects{};
}

void CFontQF::FreeTexture()
{
    if (m_texturePage >= 0)
        Texture_Unload(m_texturePage);
    // The cache's page and texture are reset along with the font's own page, so neither keeps
    // referring to an unloaded texture.
    m_texturePage = -1;
    m_cache.texturePage = -1;
    m_cache.texture = nullptr;
}

int64_t CFontQF::GetTexture() const
{
    if (m_entry)
        return int64_t(reinterpret_cast<intptr_t>(m_entry));
    return m_texturePage;
}

// Unpacks the first code from the low 16 bits, then the character set and the antialias level plus
// one from the two high bytes. A zero byte leaves its field as it was. For example 0x02010020
// gives first 32, character set 1 and antialias 1.
void CFontQF::ReadRangeWord(uint32_t word)
{
    m_first = int32_t(word & 0xFFFF);
    if ((word >> 16) & 0xFF)
        m_characterSet = int32_t((word >> 16) & 0xFF);
    if (word >> 24)
        m_antialias = int32_t(word >> 24) - 1;
}

void CFontQF::TakeTallestLineHeight()
{
    int32_t tallest = 0;
    for (int32_t i = 0; i < m_glyphCount; ++i)
        tallest = std::max<int32_t>(tallest, m_glyphs[i]->height);
    m_lineHeight = tallest;
}

// Reorders only the pointers, so records used in place are not moved. The stable sort keeps glyphs
// with equal codes in their original order.
void CFontQF::SortGlyphs()
{
    std::stable_sort(m_glyphs, m_glyphs + m_glyphCount,
                     [](const FontGlyph* a, const FontGlyph* b) { return a->code < b->code; });
    IndexAscii();
}

// Both layouts: name, typeface, size, bold, italic, range, last, entry,
// scales; the newer adds ascender offset, ascender, spread and line height.
void CFontQF::LoadFromChunk(const uint8_t* r, const uint8_t* image)
{
    Clear();
    const uint32_t entry = ReadU32(r + 28);
    // The entry is used in place, as the glyphs are, so the image must outlive the font or its
    // next Clear.
    m_entry = entry ? reinterpret_cast<const TexturePageEntry*>(image + entry) : nullptr;
    m_size = std::fabs(ReadF32(r + 8));
    m_ascenderOffset = int32_t(ReadU32(r + 40));
    m_ascender = int32_t(ReadU32(r + 44));
    m_sdfSpread = int32_t(ReadU32(r + 48));
    m_sdf = m_sdfSpread > 0;
    m_bold = ReadU32(r + 12) != 0;
    m_italic = ReadU32(r + 16) != 0;
    ReadRangeWord(ReadU32(r + 20));
    m_last = int32_t(ReadU32(r + 24));
    m_bitmapWidth = m_entry ? m_entry->sourceWidth : 0;
    m_bitmapHeight = m_entry ? m_entry->sourceHeight : 0;
    m_xScale = ReadF32(r + 32);
    m_yScale = ReadF32(r + 36);
    m_lineHeight = int32_t(ReadU32(r + 52));
    m_glyphCount = int32_t(ReadU32(r + 56));
    // Allocates at least one slot, so an empty font still has a valid table pointer.
    m_glyphs = static_cast<FontGlyph**>(MEM_ALLOC(sizeof(FontGlyph*) * size_t(std::max(1, m_glyphCount))));
    for (int32_t i = 0; i < m_glyphCount; ++i)
        m_glyphs[i] = reinterpret_cast<FontGlyph*>(const_cast<uint8_t*>(image) + ReadU32(r + 60 + 4 * i));
    SortGlyphs();
    m_name = CopyName(StringAt(image, ReadU32(r + 4)));
    // A stored line height of 0 means none was given; the tallest glyph then decides.
    if (m_lineHeight == 0 && m_glyphCount > 0)
        TakeTallestLineHeight();
}

// Differs from the newer layout in that the size is an integer, the glyph count sits at 40 and the
// offsets at 44. The spread comes from the default and the line height from the glyphs, as the
// record holds neither.
void CFontQF::LoadFromChunkOld(const uint8_t* r, const uint8_t* image)
{
    Clear();
    const uint32_t entry = ReadU32(r + 28);
    m_entry = entry ? reinterpret_cast<const TexturePageEntry*>(image + entry) : nullptr;
    m_size = std::fabs(float(int32_t(ReadU32(r + 8))));
    m_sdfSpread = Font_GetDefaultSDFSpread();
    m_bold = ReadU32(r + 12) != 0;
    m_italic = ReadU32(r + 16) != 0;
    ReadRangeWord(ReadU32(r + 20));
    m_last = int32_t(ReadU32(r + 24));
    m_bitmapWidth = m_entry ? m_entry->sourceWidth : 0;
    m_bitmapHeight = m_entry ? m_entry->sourceHeight : 0;
    m_xScale = ReadF32(r + 32);
    m_yScale = ReadF32(r + 36);
    m_glyphCount = int32_t(ReadU32(r + 40));
    m_glyphs = static_cast<FontGlyph**>(MEM_ALLOC(sizeof(FontGlyph*) * size_t(std::max(1, m_glyphCount))));
    for (int32_t i = 0; i < m_glyphCount; ++i)
        m_glyphs[i] = reinterpret_cast<FontGlyph*>(const_cast<uint8_t*>(image) + ReadU32(r + 44 + 4 * i));
    SortGlyphs();
    m_name = CopyName(StringAt(image, ReadU32(r + 4)));
    TakeTallestLineHeight();
}

// Packs copies of the records into one block, each followed directly by its pairs: a glyph with 2
// pairs takes 18 + 8 = 26 bytes. All sizes are even, which keeps the 2-byte alignment. The inputs
// may be temporary, and pairs may be null when no glyph has a positive kerningCount.
void CFontQF::TakeGlyphs(const FontGlyph* glyphs, const uint16_t* const* pairs, int32_t count)
{
    size_t bytes = 0;
    for (int32_t i = 0; i < count; ++i)
        bytes += sizeof(FontGlyph) + 4u * size_t(std::max<int16_t>(0, glyphs[i].kerningCount));
    MEM_FREE(m_glyphStore);
    MEM_FREE(m_glyphs);
    m_glyphStore = static_cast<uint8_t*>(MEM_ALLOC(std::max<size_t>(bytes, 1)));
    m_glyphs = static_cast<FontGlyph**>(MEM_ALLOC(sizeof(FontGlyph*) * size_t(std::max(1, count))));
    uint8_t* at = m_glyphStore;
    for (int32_t i = 0; i < count; ++i) {
        auto* g = reinterpret_cast<FontGlyph*>(at);
        *g = glyphs[i];
        const size_t pairBytes = 4u * size_t(std::max<int16_t>(0, g->kerningCount));
        if (pairBytes)
            std::memcpy(g->Pairs(), pairs[i], pairBytes);
        m_glyphs[i] = g;
        at += sizeof(FontGlyph) + pairBytes;
    }
    m_glyphCount = count;
    SortGlyphs();
}

// Gives the characters to the sprite's frames in order and stops at the shorter of the two. A
// missing or frameless sprite leaves the font cleared with m_loaded false.
void CFontQF::InitFromSprite(int32_t sprite, const char* characters, int32_t proportional, int32_t separation)
{
    Clear();
    const CSprite* s = Sprite_Get(sprite);
    if (!s || s->frameCount < 1) {
        m_loaded = false;
        return;
    }
    m_name = CopyName(Sprite_GetName(sprite));
    m_spriteIndex = sprite;
    std::vector<uint16_t> codes;
    bool hasSpace = false;
    // The decoder advances p itself, so the loop has no step. Codes are cut to 16 bits, the width
    // of a glyph's code.
    for (const char* p = characters ? characters : ""; *p;) {
        const uint16_t code = uint16_t(UTF8_DecodeChar(&p));
        hasSpace |= code == 32;
        codes.push_back(code);
    }
    int32_t n = std::min<int32_t>(s->frameCount, int32_t(codes.size()));
    codes.resize(size_t(n));
    const bool addSpace = !hasSpace;
    // With "AB" on a 3-frame sprite, n is 2 and becomes 3 with the added space, which sits last
    // until the sort.
    if (addSpace) {
        codes.push_back(32);
        ++n;
    }
    std::vector<FontGlyph> glyphs(static_cast<size_t>(n));
    int32_t widest = 0;
    for (int32_t j = 0; j < n; ++j) {
        FontGlyph& g = glyphs[size_t(j)];
        g = FontGlyph{};
        g.code = codes[size_t(j)];
        // Sprite fonts keep the frame number here instead of a pixel width. It is set before
        // sorting, so each code keeps its frame wherever its record ends up.
        g.width = int16_t(j);
        g.height = int16_t(s->height);
        float x0 = 0.0f, x1 = float(s->width);
        // Proportional glyphs are measured by the frame's visible part, others by the full sprite
        // width. An xOffset of 5 and a cropWidth of 10 with separation 2 give a shift of 12 and an
        // offset of -5.
        if (j < s->frameCount && proportional == 1) {
            const TexturePageEntry* e =
                (s->frameEntries && j < s->frameEntryCount) ? s->frameEntries[j] : nullptr;
            if (e && s->kind != SPRITE_KIND_SWF_VECTOR && s->kind != SPRITE_KIND_SVG_VECTOR) {
                x0 = float(e->xOffset);
                x1 = x0 + float(e->cropWidth);
            } else {
                float box[4];
                s->GetFrameRect(j, box);
                x0 = box[0];
                x1 = box[2];
            }
        }
        g.shift = int16_t(int32_t(x1 - x0 + float(separation)));
        g.offset = int16_t(int32_t(-x0));
        if (g.code != 32)
            widest = std::max<int32_t>(widest, g.shift);
    }
    // The added space advances as far as the widest other glyph, which is known only after the
    // loop. It has to be set before TakeGlyphs sorts the table.
    if (addSpace)
        glyphs[size_t(n - 1)].shift = int16_t(widest);
    TakeGlyphs(glyphs.data(), nullptr, n);
    TakeTallestLineHeight();
    m_first = m_glyphCount ? m_glyphs[0]->code : 0;
    m_last = m_first + m_glyphCount;
}

// Uploads the font's image as a texture page, makes an entry spanning the whole page, then copies
// the glyphs and their pairs. If no page results, the image copy stays in m_bitmapData and Clear
// frees it.
void CFontQF::InitFromEmbedded(const EmbeddedFont& font)
{
    Clear();
    m_bitmapData = static_cast<uint8_t*>(MEM_ALLOC_NOZERO(font.pngSize));
    std::memcpy(m_bitmapData, font.png, font.pngSize);
    m_bitmapLength = font.pngSize;
    const int32_t page = Texture_CreateFromImage(m_bitmapData, font.pngSize);
    m_texturePage = page;
    if (TexturePage* p = Texture_GetPageIfInUse(page)) {
        m_ownEntry = new TexturePageEntry{};
        m_ownEntry->sourceWidth = m_ownEntry->cropWidth = m_ownEntry->untrimmedWidth = int16_t(p->width);
        m_ownEntry->sourceHeight = m_ownEntry->cropHeight = m_ownEntry->untrimmedHeight = int16_t(p->height);
        m_ownEntry->texturePage = int16_t(page);
        // The font owns this entry; Clear unregisters it before deleting it.
        Texture_RegisterEntry(m_ownEntry);
        m_entry = m_ownEntry;
        m_bitmapWidth = p->width;
        m_bitmapHeight = p->height;
        // The page owns the image bytes from here on.
        m_bitmapData = nullptr;
        m_bitmapLength = 0;
    }
    m_size = font.size;
    m_bold = font.bold;
    m_italic = font.italic;
    ReadRangeWord(font.rangeWord);
    m_last = font.last;
    m_xScale = m_yScale = 1.0f;
    std::vector<FontGlyph> glyphs(static_cast<size_t>(font.glyphCount));
    std::vector<const uint16_t*> pairs(size_t(font.glyphCount), nullptr);
    for (int32_t i = 0; i < font.glyphCount; ++i) {
        const EmbeddedGlyph& e = font.glyphs[i];
        glyphs[size_t(i)] = FontGlyph{e.code, e.x, e.y, e.width, e.height, e.shift, e.offset, 0, e.kerningCount};
        pairs[size_t(i)] = e.pairs;
    }
    TakeGlyphs(glyphs.data(), pairs.data(), font.glyphCount);
    m_name = CopyName(font.typeface);
    TakeTallestLineHeight();
}

void CFontQF::IndexAscii()
{
    ++m_tableChanges;
    for (int32_t c = 0; c < 128; ++c)
        m_asciiIndex[c] = int16_t(SearchIndex(c));
}

// Searches for the code and, failing that, once more for 9647 (U+25AF). With codes 32, 65, 66 and
// 9647, a search for 70 misses and the second pass returns index 3. Asking for 9647 itself ends
// after the first miss, and an empty table gives -1.
int32_t CFontQF::SearchIndex(int32_t code) const
{
    for (int pass = 0; pass < 2; ++pass) {
        int32_t lo = 0, hi = m_glyphCount - 1;
        while (lo <= hi) {
            const int32_t mid = (lo + hi) / 2;
            const int32_t c = m_glyphs[mid]->code;
            if (c == code)
                return mid;
            if (c < code)
                lo = mid + 1;
            else
                hi = mid - 1;
        }
        if (code == 9647)
            return -1;
        code = 9647;
    }
    return -1;
}

FontGlyph* CFontQF::GetGlyph(int32_t code, bool ensureCached)
{
    const int32_t i = FindIndex(code);
    if (i < 0)
        return nullptr;
    FontGlyph* g = m_glyphs[i];
    // Glyphs without an area, such as a space, never take a cache cell. An x and y of -1 mark a
    // glyph that has not been rendered or has lost its cell.
    if (ensureCached && m_cellTable && g->width > 0 && g->height > 0) {
        const int64_t frame = g_FrameTiming.drawnFrames;
        if (g->x == -1 && g->y == -1)
            m_cellTable[i] = m_cache.Insert(g, frame, m_antialias > 0);
        if (m_cellTable[i])
            m_cellTable[i]->frame = frame;
    }
    return g;
}

// Null has two meanings: with *inserts false the font has no glyph for the code, with *inserts
// true the caller must use GetGlyph to render it first. A glyph already cached gets its cell
// stamped with the current frame, as in GetGlyph.
FontGlyph* CFontQF::GetCachedGlyph(int32_t code, bool* inserts)
{
    *inserts = false;
    const int32_t i = FindIndex(code);
    if (i < 0)
        return nullptr;
    FontGlyph* g = m_glyphs[i];
    if (m_cellTable && g->width > 0 && g->height > 0) {
        if (g->x == -1 && g->y == -1) {
            *inserts = true;
            return nullptr;
        }
        if (m_cellTable[i])
            m_cellTable[i]->frame = g_FrameTiming.drawnFrames;
    }
    return g;
}

int32_t CFontQF::GetAdvance(int32_t code) const
{
    const FontGlyph* g = FindGlyph(code);
    return g ? g->shift : 0;
}

int32_t CFontQF::GetKernedAdvance(int32_t previous, int32_t code) const
{
    const FontGlyph* g = FindGlyph(code);
    return g ? g->shift + g->KerningAfter(previous) : 0;
}

bool CFontQF::SumAdvances(const uint32_t* text, int32_t n, int32_t* sum) const
{
    // Without spacing at scale 1 every step of the measure is a whole
    // number: the float sum and its truncations are an integer sum while
    // it stays exact (below 2^24).
    constexpr int32_t kExact = 1 << 24;
    int32_t total = 0, previous = -1;
    for (int32_t i = 0; i < n && text[i]; ++i) {
        const int32_t code = int32_t(text[i]);
        if (const FontGlyph* g = FindGlyph(code)) {
            total += g->shift;
            if (g->kerningCount > 0)
                total += g->KerningAfter(previous);
            // Checked after each code, so the total stays far from integer overflow. On false *sum
            // is left unset and the caller measures again in floats.
            if (total >= kExact || total <= -kExact)
                return false;
        }
        // Kerning goes by the code in the text, even when that code had no glyph or was shown as
        // the fallback.
        previous = code;
    }
    *sum = total;
    return true;
}

int32_t CFontQF::GetLineWidth(const uint32_t* text, int32_t extraSpacing) const
{
    if (!text)
        return 0;
    int32_t sum;
    if (extraSpacing == 0 && m_xScale == 1.0f && SumAdvances(text, INT32_MAX, &sum))
        return sum;
    float width = 0.0f;
    int32_t previous = -1;
    for (const uint32_t* p = text; *p; ++p) {
        if (const FontGlyph* g = FindGlyph(int32_t(*p)))
            width += float(g->shift + g->KerningAfter(previous)) * m_xScale;
        previous = int32_t(*p);
        // Spacing goes between codes, not after the last, and the width is cut to a whole number
        // at each gap. Three glyphs of shift 7 at scale 1.5 without spacing run 10.5 to 10, 20.5
        // to 20, then 30.5, returned as 30.
        if (p[1])
            width = float(int32_t(float(int32_t(width)) + float(extraSpacing)));
    }
    return int32_t(width);
}

// Measures at most n codes and keeps the last fraction, unlike GetLineWidth.
float CFontQF::GetPartialWidth(const uint32_t* text, int32_t n, int32_t extraSpacing) const
{
    if (!text)
        return 0.0f;
    int32_t sum;
    if (extraSpacing == 0 && m_xScale == 1.0f && SumAdvances(text, n, &sum))
        return float(sum);
    float width = 0.0f;
    int32_t previous = -1;
    for (int32_t i = 0; i < n && text[i]; ++i) {
        if (const FontGlyph* g = FindGlyph(int32_t(text[i])))
            width += float(g->shift + g->KerningAfter(previous)) * m_xScale;
        previous = int32_t(text[i]);
        // Looks at the text itself, not at n, so spacing also follows the nth code when more text
        // comes after it. With two glyphs of shift 8 and spacing 2, n = 1 gives 10 and n = 2 gives
        // 18.
        if (text[i + 1])
            width = float(int32_t(float(int32_t(width)) + float(extraSpacing)));
    }
    return width;
}

int32_t Font_ParseKernTable(const uint8_t* t, uint32_t size, KernPairSink sink, void* user)
{
    auto u16 = [t](uint32_t at) { return uint16_t(t[at] << 8 | t[at + 1]); };
    if (!t || size < 4)
        return 0;
    const uint32_t tables = u16(2);
    uint32_t at = 4;
    int32_t reported = 0;
    for (uint32_t i = 0; i < tables && at + 6 <= size; ++i) {
        const uint32_t length = u16(at + 2);
        const uint32_t coverage = u16(at + 4);
        // A subtable runs to its length, never past the table.
        const uint32_t end = std::min<uint32_t>(size, at + std::max<uint32_t>(length, 6));
        if ((coverage >> 8) == 0 && (coverage & 3) == 1 && at + 14 <= end) {
            // Pairs start 14 bytes into the subtable and take 6 bytes each. A length of 26
            // therefore holds 2 pairs, even if the stored count says 5.
            const uint32_t fits = (end - (at + 14)) / 6;
            const uint32_t pairs = std::min<uint32_t>(u16(at + 6), fits);
            for (uint32_t k = 0; k < pairs; ++k) {
                const uint32_t p = at + 14 + 6 * k;
                sink(user, u16(p), u16(p + 2), int16_t(u16(p + 4)));
                ++reported;
            }
        }
        // A length shorter than the subtable's own header cannot lead to the next one, and a
        // length of 0 would read the same place again.
        if (length < 6)
            break;
        at += length;
    }
    return reported;
}

int32_t Font_CacheTextureSize(int32_t pageSize, int32_t cellWidth, int32_t cellHeight, int32_t codes)
{
    // The product is taken in 64 bits so large cells do not overflow, and is at least 1 so the
    // division below is defined.
    const int64_t cell = std::max<int64_t>(1, int64_t(cellWidth) * cellHeight);
    int64_t size = std::max(1, pageSize);
    // A 2048 page with 20 x 20 cells and 96 codes is compared with 4 x 97 = 388: 10485, 2621 and
    // 655 cells are too many, 163 is not, so the side becomes 256.
    while (size > 1 && size * size / cell > 4 * (1 + int64_t(codes)))
        size /= 2;
    return int32_t(size);
}
