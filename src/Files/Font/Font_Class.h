// One font: its glyph table (sorted by character code), the texture its
// glyphs are drawn from and, for fonts read from a font file, a FreeType
// face with a texture-backed glyph cache that renders glyphs on first use.
// Built one of four ways: from a FONT chunk record (glyphs read in place
// from the game data), from sprite frames, from a font file, or from the
// runner's default font. Character codes are 16 bits; codes of 0x10000 and
// above never have glyphs. Main thread only.
#pragma once

#include <cstdint>

struct CornerColours;
struct RValue;
class ZRObjectBase;
struct DeviceTexture;
struct FT_FaceRec_;
struct GlyphQuad;
struct TexturePageEntry;

// A glyph record, 18 bytes and then kerningCount pairs {u16 previous code,
// s16 amount}, ascending by code; the layout of the FONT chunk, whose glyphs
// are used in place (little-endian, 2-byte aligned).
struct FontGlyph {
    uint16_t code;
    int16_t x, y;       // top-left on the entry or in the cache texture (-1: not cached)
    int16_t width;      // pixels; sprite fonts: the frame to draw
    int16_t height;
    int16_t shift;      // advance to the next glyph
    int16_t offset;     // pen to the glyph's left edge
    int16_t yOffset;    // line top to the glyph's top edge
    int16_t kerningCount;
    const uint16_t* Pairs() const { return reinterpret_cast<const uint16_t*>(this + 1); }
    uint16_t* Pairs() { return reinterpret_cast<uint16_t*>(this + 1); }
    // The amount after the previous code, 0 when no pair names it.
    int32_t KerningAfter(int32_t previous) const;
};
static_assert(sizeof(FontGlyph) == 18 && alignof(FontGlyph) == 2, "glyph records are read in place");

// The SDF effect settings every font carries.
struct FontEffects {
    bool enabled = false;
    float thickness = 0.0f;
    uint32_t coreColour = 0xFFFFFFFFu;
    float coreAlpha = 1.0f;
    bool glowEnable = false;
    float glowStart = 0.0f;
    float glowEnd = 32.0f;
    uint32_t glowColour = 0xFFFFFFFFu;
    float glowAlpha = 1.0f;
    bool outlineEnable = false;
    float outlineDistance = 1.0f;
    uint32_t outlineColour = 0xFFFFFFFFu;
    float outlineAlpha = 1.0f;
    bool dropShadowEnable = false;
    float dropShadowSoftness = 0.0f;
    float dropShadowOffsetX = 0.0f;
    float dropShadowOffsetY = 0.0f;
    uint32_t dropShadowColour = 0xFF000000u;
    float dropShadowAlpha = 1.0f;
};

struct GlyphCacheCell {
    GlyphCacheCell* next;  // toward the least recently used end
    GlyphCacheCell* previous;
    FontGlyph* glyph;      // held, or null
    int32_t x, y;          // top-left of the glyph area, inside the margin
    int64_t frame;         // of last use
};

// Cells of one size laid out over one RGBA8 texture with a CPU copy; the
// cell size only grows, and growing it empties the cache.
struct GlyphCache {
    GlyphCacheCell* mostRecent = nullptr;
    GlyphCacheCell* leastRecent = nullptr;
    DeviceTexture* texture = nullptr;
    FT_FaceRec_* face = nullptr;
    int32_t texturePage = -1;
    int32_t cellCount = 0;
    int32_t cellWidth = -1, cellHeight = -1;  // -1 until the first glyph
    int32_t textureWidth = 0, textureHeight = 0;
    int32_t marginX = 2, marginY = 2;
    bool sdf = false;
    int32_t spread = 0;
    int32_t ascender = 0;  // the size's ascender, 26.6

    // Empties every cell (their glyphs become uncached) and lays the cells
    // out again for the current cell size; flushes the batch first.
    void Layout();
    // Renders the glyph into the least recently used cell, which is then
    // the most recent; the cell, whether or not the glyph fits.
    GlyphCacheCell* Insert(FontGlyph* glyph, int64_t frame, bool antialiased);
    void FreeCells();
    // Flushes of the batch an eviction of a cell used this frame caused.
    int32_t evictionFlushes = 0;
    // Counts every change of a cell's glyph or place.
    uint32_t changes = 0;
};

// What a font's ready-made glyph quads were built for.
struct GlyphQuadKey {
    float xScale, yScale, spread, texelWidth, texelHeight, entryX, entryY;
    uint32_t changes;  // of the glyph table and the cache
    bool operator==(const GlyphQuadKey&) const = default;
};

class CSprite;
class ZRObjectBase;
struct RValue;

class CFontQF {
public:
    CFontQF();
    virtual ~CFontQF();
    CFontQF(const CFontQF&) = delete;
    CFontQF& operator=(const CFontQF&) = delete;

    // ---- Building (Font_Class.cpp, Font_FreeType.cpp) ----
    // A record the table has checked against the image (Font_Main.cpp).
    void LoadFromChunk(const uint8_t* record, const uint8_t* image);
    void LoadFromChunkOld(const uint8_t* record, const uint8_t* image);
    void InitFromSprite(int32_t sprite, const char* characters, int32_t proportional, int32_t separation);
    void InitFromFile(const char* fileName, float size, bool bold, bool italic, int32_t first, int32_t last);
    // The default font's record (Font_Default.h).
    void InitFromEmbedded(const struct EmbeddedFont& font);
    // Owned glyph records from a list of records and their pairs, sorted.
    void TakeGlyphs(const FontGlyph* glyphs, const uint16_t* const* pairs, int32_t count);
    void Clear();
    void FreeTexture();

    // ---- Queries ----
    FontGlyph* GetGlyph(int32_t code, bool ensureCached);
    // GetGlyph(code, true) for a glyph that needs no cache insertion (an
    // insertion may flush the vertex batch); else null with *inserts set.
    FontGlyph* GetCachedGlyph(int32_t code, bool* inserts);
    // Halving search without caching, with the U+25AF fallback.
    const FontGlyph* FindGlyph(int32_t code) const
    {
        const int32_t i = FindIndex(code);
        return i >= 0 ? m_glyphs[i] : nullptr;
    }
    // Table index of the code's glyph (or U+25AF's), -1 for none.
    int32_t FindIndex(int32_t code) const
    {
        return code >= 0 && code < 128 ? m_asciiIndex[code] : SearchIndex(code);
    }
    // The halving search itself.
    int32_t SearchIndex(int32_t code) const;
    int32_t GetAdvance(int32_t code) const;
    int32_t GetKernedAdvance(int32_t previous, int32_t code) const;
    int32_t GetLineWidth(const uint32_t* text, int32_t extraSpacing) const;
    float GetPartialWidth(const uint32_t* text, int32_t n, int32_t extraSpacing) const;
    int32_t GetLineHeight() const { return int32_t(float(m_lineHeight) * m_yScale); }
    int32_t GetRawLineHeight() const { return m_lineHeight; }
    bool GetBold() const { return m_bold; }
    bool GetItalic() const { return m_italic; }
    int32_t GetFirst() const { return m_first; }
    int32_t GetLast() const { return m_last; }
    const char* GetFontName() const { return m_name; }
    float GetSize() const { return m_size; }
    int32_t GetSDFSpread() const { return m_sdfSpread; }
    bool IsSDF() const { return m_sdf; }
    // FreeType fonts (added from a file at run time) are the ones with a
    // glyph cache; only they switch SDF and spread.
    bool IsFreeType() const { return m_cellTable != nullptr; }
    // The entry's address when there is one, else the texture page id.
    int64_t GetTexture() const;
    bool HasGlyphCache() const { return m_cellTable != nullptr; }
    bool IsLoaded() const { return m_loaded; }
    int32_t GetSpriteIndex() const { return m_spriteIndex; }
    float GetXScale() const { return m_xScale; }
    float GetYScale() const { return m_yScale; }
    int32_t GetAscenderOffset() const { return m_ascenderOffset; }
    int32_t GetAscender() const { return m_ascender; }
    int32_t GetCharacterSet() const { return m_characterSet; }
    int32_t GetAntialias() const { return m_antialias; }
    int32_t GetGlyphCount() const { return m_glyphCount; }
    const FontGlyph* GetGlyphAt(int32_t i) const { return m_glyphs[i]; }
    const TexturePageEntry* GetTexturePageEntry() const { return m_entry; }
    int32_t GetTexturePage() const { return m_texturePage; }
    GlyphCache& Cache() { return m_cache; }
    FontEffects& Effects() { return m_effects; }
    const FontEffects& Effects() const { return m_effects; }

    // ---- SDF and effects (Font_Effects.cpp) ----
    // Fonts with a glyph cache only: a change of either empties the cache
    // (a spread change only while it renders SDF) so glyphs render anew.
    void EnableSDF(bool enable);
    void SetSDFSpread(int32_t spread);
    // The effect keys present in the struct, clamped; absent keys stay.
    void SetEffects(ZRObjectBase* settings);
    // A new struct with the 18 keys.
    void GetEffects(RValue* out) const;

    // ---- Drawing one line (Font_Draw.cpp); code points zero-terminated ----
    void DrawLine(float x, float y, const uint32_t* text, uint32_t colour, float alpha);
    void DrawLineColour(float x, float y, const uint32_t* text, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                        float alpha);
    void DrawLineSpaced(float x, float y, const uint32_t* text, uint32_t colour, float alpha, float charSpacing,
                        float wordSpacing, const FontEffects* effects, bool baseline);
    void DrawLineTransformed(float x, float y, const uint32_t* text, float xscale, float yscale, float angle,
                             uint32_t colour, float alpha);
    void DrawLineTransformedColour(float x, float y, const uint32_t* text, float xscale, float yscale, float angle,
                                   uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha);

private:
    friend struct FontBuilder;
    // The texture-font glyphs of one line as quads; the spaced form adds
    // the spacings after every code (Font_Draw.cpp).
    template <bool Spaced>
    void DrawQuads(float x, float top, const uint32_t* text, const CornerColours& colours, float charSpacing,
                   float wordSpacing);
    void FreeQuads();
    // GetCachedGlyph for the line routines: inline for fonts without a
    // glyph cache, which only look the code up.
    FontGlyph* LineGlyph(uint32_t code, bool* inserts)
    {
        if (m_cellTable)
            return GetCachedGlyph(int32_t(code), inserts);
        *inserts = false;
        const int32_t i = FindIndex(int32_t(code));
        return i >= 0 ? m_glyphs[i] : nullptr;
    }
    // LineGlyph for a line holding a run of reserved quads: a glyph the
    // cache must insert first gives the run back (the insertion may use the
    // batch); *inserted says it did.
    template <class Run>
    FontGlyph* RunGlyph(uint32_t code, Run& run, bool* inserted)
    {
        FontGlyph* g = LineGlyph(code, inserted);
        if (*inserted) {
            run.Release();
            g = GetGlyph(int32_t(code), true);
        }
        return g;
    }
    // The widths' whole-number sum of the first n codes (at most) when it
    // is exact; false otherwise.
    bool SumAdvances(const uint32_t* text, int32_t n, int32_t* sum) const;
    void LoadFreeTypeFile();
    void SortGlyphs();
    // The search's answers for codes below 128, kept after every change of
    // the table (text is mostly ASCII and drawn every frame).
    void IndexAscii();
    void TakeTallestLineHeight();
    void ReadRangeWord(uint32_t word);

    char* m_name = nullptr;
    const TexturePageEntry* m_entry = nullptr;
    uint8_t* m_bitmapData = nullptr;
    uint32_t m_bitmapLength = 0;
    FontGlyph** m_glyphs = nullptr;
    uint8_t* m_glyphStore = nullptr;  // owned records (not for chunk fonts)
    uint8_t* m_fileData = nullptr;
    GlyphCache m_cache;
    GlyphCacheCell** m_cellTable = nullptr;
    float m_size = 12.0f;
    int32_t m_ascenderOffset = 0;
    int32_t m_ascender = 0;
    int32_t m_sdfSpread = 0;
    FontEffects m_effects;
    int32_t m_characterSet = 0;
    int32_t m_antialias = 0;
    int32_t m_first = 32;
    int32_t m_last = 128;
    int32_t m_spriteIndex = -1;
    int32_t m_bitmapWidth = 0, m_bitmapHeight = 0;
    int32_t m_lineHeight = 0;
    int32_t m_texturePage = -1;
    int32_t m_glyphCount = 0;
    float m_xScale = 1.0f, m_yScale = 1.0f;
    bool m_bold = false, m_italic = false;
    bool m_loaded = true;
    bool m_sdf = false;
    uint32_t m_fileSize = 0;
    int16_t m_asciiIndex[128];
    // The page InitFromEmbedded made for its entry (freed with the font).
    TexturePageEntry* m_ownEntry = nullptr;
    // Quads of the codes below 256 as last drawn, valid while their
    // generation is the font's; a change of the key starts a new one.
    GlyphQuad* m_quads = nullptr;
    uint32_t m_quadGeneration = 0;
    uint32_t m_tableChanges = 0;
    GlyphQuadKey m_quadKey{};
};

// Parses a raw big-endian 'kern' table: every pair of the format-0
// horizontal subtables (coverage high byte 0, low two bits 01) goes to the
// sink; pair counts are cut to what fits before their subtable's end and
// subtables to the table's size. Returns the pairs reported.
using KernPairSink = void (*)(void* user, uint16_t left, uint16_t right, int16_t value);
int32_t Font_ParseKernTable(const uint8_t* table, uint32_t size, KernPairSink sink, void* user);

// The side of a FreeType font's square cache texture: the page size halved
// while size^2 / (cell width x cell height) exceeds 4 x (1 + codes).
int32_t Font_CacheTextureSize(int32_t pageSize, int32_t cellWidth, int32_t cellHeight, int32_t codes);
