// The per-line drawing of CFontQF: texture-font glyphs as quads into the
// vertex batch (each glyph's rectangle grown by one pixel on every side),
// sprite-font glyphs as sprite frames.
#include "Files/Font/Font_Class.h"

#include "Files/Graphics_API/DirectX11/DirectX11_Colour.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Device.h"
#include "Files/Graphics_API/DirectX11/DirectX11_DrawState.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Files/Sprite/Sprite_QuadMath.h"
#include "Files/Sprite/Sprite_TexturePage.h"
#include "Platform/Platform_Timing.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <cwchar>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

using namespace SpriteQuad;

namespace {

constexpr float kPi = 3.14159265358979323846f;

// The page glyph quads sample: the entry's, else the font's own.
struct GlyphPage {
    TexturePage* page = nullptr;
    float entryX = 0.0f, entryY = 0.0f;
};

GlyphPage PageOf(const TexturePageEntry* entry, int32_t ownPage)
{
    GlyphPage g;
    const int32_t index = entry ? entry->texturePage : ownPage;
    if (index < 0)
        return g;
    TexturePage* p = Texture_GetPageForDraw(index);
    if (!p || !p->texture)
        return g;
    g.page = p;
    if (entry) {
        g.entryX = entry->x;
        g.entryY = entry->y;
    }
    return g;
}

// Six vertices of one glyph: corners top-left, top-right, bottom-right,
// bottom-left as two triangles. The repeated corners are stored again from
// registers: reading a vertex just written back out of the batch stalls on
// store forwarding.
inline void StoreQuad(VertexTextured* v, float u0, float v0, float u1, float v1, float x0, float y0, float x1,
                      float y1, float x2, float y2, float x3, float y3, const uint32_t c[4], float z)
{
    const VertexTextured a{u0, v0, c[0], x0, y0, z}, b{u1, v0, c[1], x1, y1, z}, d{u1, v1, c[2], x2, y2, z},
        e{u0, v1, c[3], x3, y3, z};
    v[0] = a;
    v[1] = b;
    v[2] = d;
    v[3] = d;
    v[4] = e;
    v[5] = a;
}

// A glyph's rectangle on the page, grown by one pixel on every side.
inline void WriteQuad(VertexTextured* v, const GlyphPage& gp, const FontGlyph* g, float x0, float y0, float x1,
                      float y1, float x2, float y2, float x3, float y3, const uint32_t c[4], float z)
{
    const float tw = gp.page->texelWidth, th = gp.page->texelHeight;
    const float u0 = (gp.entryX + float(g->x) - 1.0f) * tw, v0 = (gp.entryY + float(g->y) - 1.0f) * th;
    const float u1 = u0 + float(g->width + 2) * tw, v1 = v0 + float(g->height + 2) * th;
    StoreQuad(v, u0, v0, u1, v1, x0, y0, x1, y1, x2, y2, x3, y3, c, z);
}

// Glyph quads are reserved a run of up to kRunGlyphs characters at a time
// rather than one by one; the unused tail is given back. Nothing else may
// use the batch while vertices are held: Release first.
constexpr int32_t kRunGlyphs = 256;
static_assert(sizeof(wchar_t) == sizeof(uint32_t), "code points are counted as wide characters");

class GlyphRun {
public:
    explicit GlyphRun(const uint32_t* text) : m_end(text + std::wcslen(reinterpret_cast<const wchar_t*>(text))) {}
    ~GlyphRun() { Release(); }
    GlyphRun(const GlyphRun&) = delete;
    GlyphRun& operator=(const GlyphRun&) = delete;

    // Six vertices for the glyph of the character at `at`; null when the
    // batch refuses.
    VertexTextured* Next(DeviceTexture* texture, const uint32_t* at)
    {
        if (m_left == 0) {
            const int32_t n = int32_t(std::min<ptrdiff_t>(kRunGlyphs, m_end - at));
            m_v = static_cast<VertexTextured*>(VertexBuilder_Alloc(PRIMITIVE_TRIANGLELIST, texture, 24, n * 6));
            if (!m_v)
                return nullptr;
            m_left = n;
        }
        VertexTextured* v = m_v;
        m_v += 6;
        --m_left;
        return v;
    }
    void Release()
    {
        if (m_left > 0)
            VertexBuilder_Unreserve(m_left * 6);
        m_left = 0;
    }

private:
    const uint32_t* m_end;
    VertexTextured* m_v = nullptr;
    int32_t m_left = 0;
};

// A glyph drawn as the general part routines draw a part of an entry or a
// page, with the line's sine and cosine: from an entry the part is first
// clipped to the trimmed region (the anchor moving along the turned axes);
// false when nothing is left. Their arithmetic, step for step, so that the
// vertices match theirs bit for bit.
[[gnu::always_inline]] inline bool GeneralPart(const TexturePageEntry* entry, const TexturePage& p, float left,
                                               float top, float width, float height, float x, float y,
                                               float xscale, float yscale, float angle, float s, float c,
                                               Corners* q, float uv[4])
{
    if (!entry) {
        *q = Box(x, y, 0.0f, 0.0f, width * xscale, height * yscale, angle, kRotatedGeneral, s, c);
        uv[0] = left * p.texelWidth;
        uv[1] = top * p.texelHeight;
        uv[2] = (left + width) * p.texelWidth;
        uv[3] = (top + height) * p.texelHeight;
        return true;
    }
    const TexturePageEntry& e = *entry;
    if (!ClipPart(e, left, top, width, height, x, y, xscale, yscale, s, c))
        return false;
    *q = PartCorners(x, y, width * xscale, height * yscale, angle, kRotatedGeneral, s, c);
    const float u0 = float(e.x) + left, v0 = float(e.y) + top;
    uv[0] = u0 * p.texelWidth;
    uv[1] = v0 * p.texelHeight;
    uv[2] = (u0 + width) * p.texelWidth;
    uv[3] = (v0 + height) * p.texelHeight;
    return true;
}

// The page the general routines draw a font's glyphs from: the entry's
// (a lent placeholder while its own loads), else the font's own page.
TexturePage* GeneralPage(const TexturePageEntry* entry, int32_t page)
{
    if (entry)
        return Texture_GetPageForDraw(entry->texturePage);
    return Texture_EnsureLoaded(page, false, false, false, true) ? Texture_GetPageIfInUse(page) : nullptr;
}

// A sprite frame as the sprite draws it (its origin applies); angle in
// degrees.
void DrawFrame(const CSprite* s, int32_t frame, float x, float y, float sx, float sy, float angle, uint32_t colour,
               float alpha)
{
    if (frame < 0 || frame >= s->frameCount)
        return;
    const float radians = angle * kPi / 180.0f;
    if (s->frameEntries && frame < s->frameEntryCount && s->frameEntries[frame])
        TexturePageEntry_DrawExt(s->frameEntries[frame], float(s->xOrigin), float(s->yOrigin), x, y, sx, sy,
                                 radians, colour, alpha);
    else if (s->framePages && frame < s->framePageCount)
        Texture_DrawExt(s->framePages[frame], float(s->xOrigin), float(s->yOrigin), x, y, sx, sy, radians, colour,
                        alpha);
}

// The whole frame with four corner colours at its top-left (no origin).
void DrawFrameGeneral(const CSprite* s, int32_t frame, float x, float y, float sx, float sy, float radians,
                      const uint32_t c[4], float alpha)
{
    if (frame < 0 || frame >= s->frameCount)
        return;
    if (s->frameEntries && frame < s->frameEntryCount && s->frameEntries[frame]) {
        TexturePageEntry* e = s->frameEntries[frame];
        TexturePageEntry_DrawGeneral(e, 0.0f, 0.0f, float(e->cropWidth), float(e->cropHeight),
                                     x + float(e->xOffset) * sx, y + float(e->yOffset) * sy, sx, sy, radians, c[0],
                                     c[1], c[2], c[3], alpha);
    } else if (s->framePages && frame < s->framePageCount) {
        Texture_DrawGeneral(s->framePages[frame], 0.0f, 0.0f, float(s->width), float(s->height), x, y, sx, sy,
                            radians, c[0], c[1], c[2], c[3], alpha);
    }
}

// The gradient factor u / W; a line of width 0 takes the first colours.
float Factor(float u, float W) { return W == 0.0f ? 0.0f : u / W; }

void Gradient(uint32_t out[4], uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float u, float step, float W)
{
    out[0] = Colour_Merge(c1, c2, Factor(u, W));
    out[1] = Colour_Merge(c1, c2, Factor(u + step, W));
    out[2] = Colour_Merge(c4, c3, Factor(u + step, W));
    out[3] = Colour_Merge(c4, c3, Factor(u, W));
}

// The corner colours of a line's glyphs (Gradient's words with the alpha
// byte and the corner codes). A glyph's right edge is the next one's left
// edge (the same sum u + step), so each edge's two merges are made once;
// the three channels of a merge go together, with Colour_Merge's
// arithmetic (the conversion rounds half to even as lrint does, and every
// result out of range has a low byte of 0 in both).
class GradientColours {
public:
    GradientColours(uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float W, uint32_t alpha, bool cornerId)
        : m_c1(c1), m_c2(c2), m_c3(c3), m_c4(c4), m_W(W), m_alpha(alpha << 24), m_cornerId(cornerId)
    {
#if defined(__SSE2__)
        const auto channels = [](uint32_t c) {
            return _mm_set_ps(0.0f, float((c >> 16) & 0xFF), float((c >> 8) & 0xFF), float(c & 0xFF));
        };
        m_topA = channels(c1);
        m_topB = channels(c2);
        m_bottomA = channels(c4);
        m_bottomB = channels(c3);
#endif
    }

    void Corners(uint32_t out[4], float u, float step)
    {
        const float r = u + step;
        uint32_t topLeft, bottomLeft;
        if (m_have && Same(u, m_u)) {
            topLeft = m_top;
            bottomLeft = m_bottom;
        } else {
            Edge(u, &topLeft, &bottomLeft);
        }
        Edge(r, &m_top, &m_bottom);
        m_u = r;
        m_have = true;
        out[0] = m_alpha | topLeft;
        out[1] = m_alpha | m_top;
        out[2] = m_alpha | m_bottom;
        out[3] = m_alpha | bottomLeft;
        if (m_cornerId)
            Graphics_API_ApplyCornerId(out);
    }

private:
    static bool Same(float a, float b)
    {
        uint32_t x, y;
        std::memcpy(&x, &a, sizeof x);
        std::memcpy(&y, &b, sizeof y);
        return x == y;
    }
#if defined(__SSE2__)
    static uint32_t Merge(__m128 a, __m128 b, __m128 amount, __m128 rest)
    {
        __m128i n = _mm_cvtps_epi32(_mm_add_ps(_mm_mul_ps(b, amount), _mm_mul_ps(a, rest)));
        n = _mm_and_si128(n, _mm_set1_epi32(0xFF));
        n = _mm_packs_epi32(n, n);
        n = _mm_packus_epi16(n, n);
        return uint32_t(_mm_cvtsi128_si32(n)) & 0xFFFFFFu;
    }
#endif
    void Edge(float u, uint32_t* top, uint32_t* bottom) const
    {
        const float f = Factor(u, m_W);
#if defined(__SSE2__)
        const __m128 amount = _mm_set1_ps(f), rest = _mm_set1_ps(1.0f - f);
        *top = Merge(m_topA, m_topB, amount, rest);
        *bottom = Merge(m_bottomA, m_bottomB, amount, rest);
#else
        *top = Colour_Merge(m_c1, m_c2, f);
        *bottom = Colour_Merge(m_c4, m_c3, f);
#endif
    }

    uint32_t m_c1, m_c2, m_c3, m_c4;
    float m_W;
    uint32_t m_alpha;
    bool m_cornerId;
    bool m_have = false;
    float m_u = 0.0f;
    uint32_t m_top = 0, m_bottom = 0;  // the last right edge's
#if defined(__SSE2__)
    __m128 m_topA, m_topB, m_bottomA, m_bottomB;
#endif
};

}  // namespace

// A glyph's six vertices at pen 0 and line top 0 with colour and depth 0,
// its advance, and what a use of it needs; 16-byte rows for the writes.
struct alignas(16) GlyphQuad {
    float v[36];
    const FontGlyph* glyph;  // null: the code has no glyph
    GlyphCacheCell* cell;    // stamped with the frame at each use
    float advance;
    uint32_t generation;
    bool visible;
    bool kerns;  // the glyph has kerning pairs
};

namespace {

constexpr int32_t kQuadCodes = 256;

void BuildQuad(GlyphQuad* q, const FontGlyph* g, GlyphCacheCell* cell, const GlyphQuadKey& k)
{
    std::memset(q->v, 0, sizeof q->v);
    q->glyph = g;
    q->cell = nullptr;
    q->advance = 0.0f;
    q->visible = false;
    q->kerns = false;
    if (!g)
        return;
    q->kerns = g->kerningCount > 0;
    q->advance = float(g->shift) * k.xScale;
    if (g->width * g->height <= 0)
        return;
    q->visible = true;
    q->cell = cell;
    const float x0 = (float(g->offset) - k.spread) * k.xScale - 1.0f, y0 = float(g->yOffset) - k.spread - 1.0f;
    const float x1 = x0 + float(g->width + 2) * k.xScale, y1 = y0 + float(g->height + 2) * k.yScale;
    const float u0 = (k.entryX + float(g->x) - 1.0f) * k.texelWidth;
    const float v0 = (k.entryY + float(g->y) - 1.0f) * k.texelHeight;
    const float u1 = u0 + float(g->width + 2) * k.texelWidth, v1 = v0 + float(g->height + 2) * k.texelHeight;
    // Top-left, top-right, bottom-right twice, bottom-left, top-left.
    const float corners[6][4] = {{u0, v0, x0, y0}, {u1, v0, x1, y0}, {u1, v1, x1, y1},
                                 {u1, v1, x1, y1}, {u0, v1, x0, y1}, {u0, v0, x0, y0}};
    for (int i = 0; i < 6; ++i) {
        float* o = q->v + 6 * i;
        o[0] = corners[i][0];
        o[1] = corners[i][1];
        o[3] = corners[i][2];
        o[4] = corners[i][3];
    }
}

// Writes a quad at the pen. Every float is the quad's plus the pen (x),
// the line top (y) or -0 (a sum that changes nothing); the colour and depth
// bits are then or-ed into their zero lanes, so no bit pattern of a colour
// passes through a float operation.
class QuadWriter {
public:
    QuadWriter(const uint32_t c[4], float z, float top) : m_top(top), m_z(z)
    {
        std::memcpy(m_c, c, sizeof m_c);
#if defined(__SSE2__)
        uint32_t zb;
        std::memcpy(&zb, &z, sizeof zb);
        const auto bits = [](uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
            return _mm_castsi128_ps(_mm_set_epi32(int32_t(d), int32_t(c), int32_t(b), int32_t(a)));
        };
        // Rows of the six vertices {u, v, colour, x, y, z} four floats at a
        // time: x lies in lane 3 of rows 0, 3, 6 and lane 1 of rows 2, 5, 8.
        m_or[0] = bits(0, 0, c[0], 0);
        m_or[1] = bits(0, zb, 0, 0);
        m_or[2] = bits(c[1], 0, 0, zb);
        m_or[3] = bits(0, 0, c[2], 0);
        m_or[4] = m_or[1];
        m_or[5] = bits(c[2], 0, 0, zb);
        m_or[6] = bits(0, 0, c[3], 0);
        m_or[7] = m_or[1];
        m_or[8] = bits(c[0], 0, 0, zb);
        const uint32_t n = 0x80000000u;
        m_lane3 = bits(0, 0, 0, ~0u);
        m_lane1 = bits(0, ~0u, 0, 0);
        m_rest3 = bits(n, n, n, 0);
        const __m128 t = _mm_set1_ps(top);
        m_top0 = _mm_or_ps(_mm_and_ps(t, bits(~0u, 0, 0, 0)), bits(0, n, n, n));
        m_rest1 = _mm_or_ps(_mm_and_ps(t, bits(0, 0, ~0u, 0)), bits(n, 0, 0, n));
#endif
    }

    void Write(VertexTextured* out, const GlyphQuad& q, float pen) const
    {
#if defined(__SSE2__)
        const __m128 p = _mm_set1_ps(pen);
        const __m128 a = _mm_or_ps(_mm_and_ps(p, m_lane3), m_rest3);  // (-0, -0, -0, pen)
        const __m128 c = _mm_or_ps(_mm_and_ps(p, m_lane1), m_rest1);  // (-0, pen, top, -0)
        const __m128 b = m_top0;                                       // (top, -0, -0, -0)
        float* o = &out->u;
        const float* t = q.v;
        _mm_storeu_ps(o + 0, _mm_or_ps(_mm_add_ps(_mm_load_ps(t + 0), a), m_or[0]));
        _mm_storeu_ps(o + 4, _mm_or_ps(_mm_add_ps(_mm_load_ps(t + 4), b), m_or[1]));
        _mm_storeu_ps(o + 8, _mm_or_ps(_mm_add_ps(_mm_load_ps(t + 8), c), m_or[2]));
        _mm_storeu_ps(o + 12, _mm_or_ps(_mm_add_ps(_mm_load_ps(t + 12), a), m_or[3]));
        _mm_storeu_ps(o + 16, _mm_or_ps(_mm_add_ps(_mm_load_ps(t + 16), b), m_or[4]));
        _mm_storeu_ps(o + 20, _mm_or_ps(_mm_add_ps(_mm_load_ps(t + 20), c), m_or[5]));
        _mm_storeu_ps(o + 24, _mm_or_ps(_mm_add_ps(_mm_load_ps(t + 24), a), m_or[6]));
        _mm_storeu_ps(o + 28, _mm_or_ps(_mm_add_ps(_mm_load_ps(t + 28), b), m_or[7]));
        _mm_storeu_ps(o + 32, _mm_or_ps(_mm_add_ps(_mm_load_ps(t + 32), c), m_or[8]));
#else
        static constexpr int kCorner[6] = {0, 1, 2, 2, 3, 0};
        for (int i = 0; i < 6; ++i) {
            const float* t = q.v + 6 * i;
            out[i] = VertexTextured{t[0], t[1], m_c[kCorner[i]], t[3] + pen, t[4] + m_top, m_z};
        }
#endif
    }

private:
    uint32_t m_c[4];
    float m_top, m_z;
#if defined(__SSE2__)
    __m128 m_or[9];
    __m128 m_lane3, m_lane1, m_rest3, m_rest1, m_top0;
#endif
};

}  // namespace

void CFontQF::FreeQuads()
{
    delete[] m_quads;
    m_quads = nullptr;
}

template <bool Spaced>
void CFontQF::DrawQuads(float x, float top, const uint32_t* text, const CornerColours& colours, float charSpacing,
                        float wordSpacing)
{
    const float sx = m_xScale;
    const QuadWriter writer(colours.c, Draw_Depth(), top);
    const int64_t frame = g_FrameTiming.drawnFrames;
    float pen = x;
    const FontGlyph* previous = nullptr;
    GlyphPage gp;
    // Ready once the page is known and the font's quads checked against
    // it: at the first visible glyph, and again after a cache insertion.
    bool ready = false;
    uint32_t generation = 0;
    GlyphQuad local;
    // Runs as GlyphRun's, kept in locals here for the quick loop. A run
    // ends before a glyph that must enter the cache, since that may submit
    // the batch.
    const uint32_t* end = text + std::wcslen(reinterpret_cast<const wchar_t*>(text));
    VertexTextured* v = nullptr;
    int32_t left = 0;
    for (const uint32_t* p = text; *p; ++p) {
        if (ready) {
            // The quick loop: ready-made quads while they last, without
            // calls, so that the pen and the run stay in registers.
            const GlyphQuad* quads = m_quads;
            float qPen = pen;
            VertexTextured* out = v;
            const FontGlyph* prev = previous;
            const uint32_t* s = p;
            // A character takes at most one of the run's quads: as many as
            // are left always fit. The stop lies at or before the
            // terminator, so no code before it is 0.
            const uint32_t* stop = p + std::min<ptrdiff_t>(left, end - p);
            for (; s != stop; ++s) {
                const uint32_t code = *s;
                if (code >= uint32_t(kQuadCodes))
                    break;
                const GlyphQuad& q = quads[code];
                if (q.generation != generation || (q.kerns && prev))
                    break;
                if (q.cell)
                    q.cell->frame = frame;
                if (q.visible) {
                    writer.Write(out, q, qPen);
                    out += 6;
                }
                qPen += q.advance;
                prev = q.glyph;
                if constexpr (Spaced) {
                    qPen += charSpacing;
                    if (code == 32)
                        qPen += wordSpacing;
                }
            }
            pen = qPen;
            left -= int32_t(out - v) / 6;
            v = out;
            previous = prev;
            p = s;
            if (!*p)
                break;
        }
        const uint32_t code = *p;
        const GlyphQuad* q;
        if (ready && code < uint32_t(kQuadCodes) && m_quads[code].generation == generation) {
            q = &m_quads[code];
            if (q->cell)
                q->cell->frame = frame;
        } else {
            bool inserts;
            const FontGlyph* g = GetCachedGlyph(int32_t(code), &inserts);
            if (inserts) {
                if (left > 0)
                    VertexBuilder_Unreserve(left * 6);
                left = 0;
                g = GetGlyph(int32_t(code), true);
                ready = false;
            }
            if (g && g->width * g->height > 0 && !ready) {
                if (!gp.page && !(gp = PageOf(m_entry, m_texturePage)).page)
                    return;
                const GlyphQuadKey key{sx, m_yScale, m_sdf ? float(m_sdfSpread) : 0.0f,
                                       gp.page->texelWidth, gp.page->texelHeight, gp.entryX, gp.entryY,
                                       m_tableChanges + m_cache.changes};
                if (!m_quads)
                    m_quads = new GlyphQuad[kQuadCodes]();
                if (m_quadGeneration == 0 || !(key == m_quadKey)) {
                    m_quadKey = key;
                    if (++m_quadGeneration == 0) {
                        for (int32_t i = 0; i < kQuadCodes; ++i)
                            m_quads[i].generation = 0;
                        m_quadGeneration = 1;
                    }
                }
                generation = m_quadGeneration;
                ready = true;
            }
            GlyphCacheCell* cell = nullptr;
            bool keep = ready && code < uint32_t(kQuadCodes);
            if (g && m_cellTable && g->width > 0 && g->height > 0) {
                cell = m_cellTable[FindIndex(int32_t(code))];
                // A glyph the cache could not place tries again at its next use.
                keep = keep && !(g->x == -1 && g->y == -1);
            }
            GlyphQuad* built = keep ? &m_quads[code] : &local;
            if (ready) {
                BuildQuad(built, g, cell, m_quadKey);
            } else {
                // Before the page is known only glyphs without a quad come
                // here: their advance is all they need.
                const GlyphQuadKey scale{sx, m_yScale, 0, 0, 0, 0, 0, 0};
                BuildQuad(built, g, cell, scale);
            }
            if (keep)
                built->generation = generation;
            q = built;
        }
        const FontGlyph* g = q->glyph;
        if (g) {
            if (previous && g->kerningCount > 0)
                pen += float(g->KerningAfter(previous->code)) * sx;
            if (q->visible) {
                if (left == 0) {
                    const int32_t n = int32_t(std::min<ptrdiff_t>(kRunGlyphs, end - p));
                    v = static_cast<VertexTextured*>(
                        VertexBuilder_Alloc(PRIMITIVE_TRIANGLELIST, gp.page->texture, 24, n * 6));
                    if (!v)
                        return;
                    left = n;
                }
                writer.Write(v, *q, pen);
                v += 6;
                --left;
            }
            pen += q->advance;
        }
        previous = g;
        if constexpr (Spaced) {
            pen += charSpacing;
            if (code == 32)
                pen += wordSpacing;
        }
    }
    if (left > 0)
        VertexBuilder_Unreserve(left * 6);
}

void CFontQF::DrawLine(float x, float y, const uint32_t* text, uint32_t colour, float alpha)
{
    const float sx = m_xScale, sy = m_yScale;
    if (m_spriteIndex >= 0) {
        const CSprite* s = Sprite_Get(m_spriteIndex);
        if (!s)
            return;
        float pen = x;
        for (const uint32_t* p = text; *p; ++p) {
            const FontGlyph* g = GetGlyph(int32_t(*p), true);
            if (!g)
                continue;
            if (*p != 32)
                DrawFrame(s, g->width, pen + float(g->offset) * sx, y + float(g->yOffset) * sy, sx, sy, 0.0f,
                          colour, alpha);
            pen += float(g->shift) * sx;
        }
        return;
    }
    DrawQuads<false>(x, y - float(m_ascenderOffset) * sy, text, Draw_GetCornerColours(colour, alpha), 0.0f, 0.0f);
}

void CFontQF::DrawLineColour(float x, float y, const uint32_t* text, uint32_t c1, uint32_t c2, uint32_t c3,
                             uint32_t c4, float alpha)
{
    const float sx = m_xScale, sy = m_yScale;
    const float W = float(GetLineWidth(text, 0));
    float u = 0.0f;
    uint32_t c[4];
    if (m_spriteIndex >= 0) {
        const CSprite* s = Sprite_Get(m_spriteIndex);
        if (!s)
            return;
        float pen = x - float(s->xOrigin) * sx;
        const float top = y - float(m_ascenderOffset) * sy - float(s->yOrigin) * sy;
        for (const uint32_t* p = text; *p; ++p) {
            const FontGlyph* g = GetGlyph(int32_t(*p), true);
            if (!g)
                continue;
            const float step = float(g->shift) * sx;
            if (*p != 32) {
                Gradient(c, c1, c2, c3, c4, u, step, W);
                DrawFrameGeneral(s, g->width, pen + float(g->offset) * sx, top + float(g->yOffset) * sy, sx, sy,
                                 0.0f, c, alpha);
            }
            pen += step;
            u += step;
        }
        return;
    }
    const float S = m_sdf ? float(m_sdfSpread) : 0.0f;
    float pen = x;
    const float top = y - float(m_ascenderOffset) * sy;
    const FontGlyph* previous = nullptr;
    // As TexturePageEntry_DrawGeneral (scaled) or Texture_DrawGeneral
    // (unscaled) would draw each glyph, unrotated.
    const bool entry = m_entry != nullptr;
    const float qx = entry ? sx : 1.0f, qy = entry ? sy : 1.0f;
    GradientColours gradient(c1, c2, c3, c4, W, AlphaByte(alpha, entry), Graphics_API_CornerIdEnabled());
    const float z = Draw_Depth();
    GlyphRun run(text);
    TexturePage* page = nullptr;
    bool fetched = false;  // the page, at the first visible glyph and after a cache insertion
    for (const uint32_t* p = text; *p; ++p) {
        bool inserted;
        const FontGlyph* g = RunGlyph(*p, run, &inserted);
        if (inserted)
            fetched = false;
        if (!g) {
            previous = nullptr;
            continue;
        }
        if (previous && g->kerningCount > 0)
            pen += float(g->KerningAfter(previous->code)) * sx;
        const float step = float(g->shift) * sx;
        if (g->width * g->height > 0) {
            if (!entry && m_texturePage < 0)
                return;
            if (!fetched) {
                page = GeneralPage(m_entry, m_texturePage);
                fetched = true;
            }
            Corners q;
            float uv[4];
            if (page && GeneralPart(m_entry, *page, float(g->x) - 1.0f, float(g->y) - 1.0f, float(g->width + 2),
                                    float(g->height + 2), pen + float(g->offset) - S - 1.0f,
                                    top + float(g->yOffset) - S - 1.0f, qx, qy, 0.0f, 0.0f, 1.0f, &q, uv)) {
                uint32_t c[4];
                gradient.Corners(c, u, step);
                if (VertexTextured* v = run.Next(page->texture, p))
                    StoreQuad(v, uv[0], uv[1], uv[2], uv[3], q.x[0], q.y[0], q.x[1], q.y[1], q.x[2], q.y[2], q.x[3],
                              q.y[3], c, z);
            }
        }
        pen += step;
        u += step;
        previous = g;
    }
}

void CFontQF::DrawLineSpaced(float x, float y, const uint32_t* text, uint32_t colour, float alpha, float charSpacing,
                             float wordSpacing, const FontEffects*, bool baseline)
{
    const float sx = m_xScale, sy = m_yScale;
    if (baseline)
        y += float(m_lineHeight - m_ascender - m_ascenderOffset) * sy;
    if (m_spriteIndex >= 0) {
        const CSprite* s = Sprite_Get(m_spriteIndex);
        if (!s)
            return;
        float pen = x + float(s->xOrigin) * sx;
        const float top = y + float(s->yOrigin) * sy;
        for (const uint32_t* p = text; *p; ++p) {
            const FontGlyph* g = GetGlyph(int32_t(*p), true);
            if (!g)
                continue;
            if (*p != 32)
                DrawFrame(s, g->width, pen + float(g->offset) * sx, top + float(g->yOffset) * sy, sx, sy, 0.0f,
                          colour, alpha);
            pen += float(g->shift) * sx + charSpacing;
        }
        return;
    }
    DrawQuads<true>(x, y, text, Draw_GetCornerColours(colour, alpha), charSpacing, wordSpacing);
}

void CFontQF::DrawLineTransformed(float x, float y, const uint32_t* text, float sx, float sy, float angle,
                                  uint32_t colour, float alpha)
{
    const bool rotated = std::fabs(angle) >= 0.001f;
    const float theta = angle * kPi / 180.0f;
    const float sn = rotated ? std::sin(theta) : 0.0f, cs = rotated ? std::cos(theta) : 1.0f;
    if (m_spriteIndex >= 0) {
        const CSprite* s = Sprite_Get(m_spriteIndex);
        if (!s)
            return;
        float penX = x, penY = y;
        for (const uint32_t* p = text; *p; ++p) {
            const FontGlyph* g = GetGlyph(int32_t(*p), true);
            if (!g)
                continue;
            if (*p != 32) {
                const float dx = float(g->offset) * sx, dy = float(g->yOffset) * sy;
                DrawFrame(s, g->width, penX + dx * cs + dy * sn, penY - dx * sn + dy * cs, sx, sy,
                          rotated ? angle : 0.0f, colour, alpha);
            }
            penX += float(g->shift) * sx * cs;
            penY -= float(g->shift) * sx * sn;
        }
        return;
    }
    const CornerColours c = Draw_GetCornerColours(colour, alpha);
    const float z = Draw_Depth();
    const float S = m_sdf ? float(m_sdfSpread) : 0.0f;
    const float asc = float(m_ascenderOffset) * sy;
    float penX = rotated ? x - asc * sn : x, penY = rotated ? y - asc * cs : y - asc;
    const FontGlyph* previous = nullptr;
    GlyphPage gp;  // fetched at the first visible glyph
    GlyphRun run(text);
    for (const uint32_t* p = text; *p; ++p) {
        bool inserted;
        const FontGlyph* g = RunGlyph(*p, run, &inserted);
        if (!g) {
            previous = nullptr;
            continue;
        }
        if (previous && g->kerningCount > 0) {
            const float k = float(g->KerningAfter(previous->code)) * sx;
            penX += k * cs;
            penY -= k * sn;
        }
        if (g->width * g->height > 0) {
            if (!gp.page && !(gp = PageOf(m_entry, m_texturePage)).page)
                return;
            const float dx = (float(g->offset) - S - 1.0f) * sx, dy = (float(g->yOffset) - S - 1.0f) * sy;
            const float w = float(g->width + 2) * sx, h = float(g->height + 2) * sy;
            VertexTextured* v = run.Next(gp.page->texture, p);
            if (!v)
                return;
            if (!rotated) {
                const float left = penX + dx, top = penY + dy, right = left + w, bottom = top + h;
                WriteQuad(v, gp, g, left, top, right, top, right, bottom, left, bottom, c.c, z);
            } else {
                const float x0 = penX + dx * cs + dy * sn, y0 = penY - dx * sn + dy * cs;
                WriteQuad(v, gp, g, x0, y0, x0 + w * cs, y0 - w * sn, x0 + w * cs + h * sn, y0 - w * sn + h * cs,
                          x0 + h * sn, y0 + h * cs, c.c, z);
            }
        }
        penX += float(g->shift) * sx * cs;
        penY -= float(g->shift) * sx * sn;
        previous = g;
    }
}

void CFontQF::DrawLineTransformedColour(float x, float y, const uint32_t* text, float sx, float sy, float angle,
                                        uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha)
{
    const float theta = angle * kPi / 180.0f;
    const float sn = std::sin(theta), cs = std::cos(theta);
    const float W = float(GetLineWidth(text, 0));
    float u = 0.0f;
    uint32_t c[4];
    if (m_spriteIndex >= 0) {
        const CSprite* s = Sprite_Get(m_spriteIndex);
        if (!s)
            return;
        const float ox = float(s->xOrigin) * sx, oy = float(s->yOrigin) * sy;
        float penX = x - (ox * cs + oy * sn), penY = y - (-ox * sn + oy * cs);
        for (const uint32_t* p = text; *p; ++p) {
            const FontGlyph* g = GetGlyph(int32_t(*p), true);
            if (!g)
                continue;
            const float step = float(g->shift) * sx;
            if (*p != 32) {
                Gradient(c, c1, c2, c3, c4, u, step, W);
                const float dx = float(g->offset) * sx, dy = float(g->yOffset) * sy;
                DrawFrameGeneral(s, g->width, penX + dx * cs + dy * sn, penY - dx * sn + dy * cs, sx, sy, theta, c,
                                 alpha);
            }
            penX += step * cs;
            penY -= step * sn;
            u += step;
        }
        return;
    }
    const float S = m_sdf ? float(m_sdfSpread) : 0.0f;
    const float asc = float(m_ascenderOffset) * sy;
    float penX = x - asc * sn, penY = y - asc * cs;
    const FontGlyph* previous = nullptr;
    // As TexturePageEntry_DrawGeneral or Texture_DrawGeneral would draw
    // each glyph, with the line's sine and cosine.
    const bool entry = m_entry != nullptr;
    GradientColours gradient(c1, c2, c3, c4, W, AlphaByte(alpha, entry), Graphics_API_CornerIdEnabled());
    const float z = Draw_Depth();
    GlyphRun run(text);
    TexturePage* page = nullptr;
    bool fetched = false;  // the page, at the first visible glyph and after a cache insertion
    for (const uint32_t* p = text; *p; ++p) {
        bool inserted;
        const FontGlyph* g = RunGlyph(*p, run, &inserted);
        if (inserted)
            fetched = false;
        if (!g) {
            previous = nullptr;
            continue;
        }
        if (previous && g->kerningCount > 0) {
            const float k = float(g->KerningAfter(previous->code)) * sx;
            penX += k * cs;
            penY -= k * sn;
        }
        const float step = float(g->shift) * sx;
        if (g->width * g->height > 0) {
            if (!entry && m_texturePage < 0)
                return;
            if (!fetched) {
                page = GeneralPage(m_entry, m_texturePage);
                fetched = true;
            }
            const float dx = (float(g->offset) - S - 1.0f) * sx, dy = (float(g->yOffset) - S - 1.0f) * sy;
            const float x0 = penX + dx * cs + dy * sn, y0 = penY - dx * sn + dy * cs;
            Corners q;
            float uv[4];
            if (page && GeneralPart(m_entry, *page, float(g->x) - 1.0f, float(g->y) - 1.0f, float(g->width + 2),
                                    float(g->height + 2), x0, y0, sx, sy, theta, sn, cs, &q, uv)) {
                uint32_t c[4];
                gradient.Corners(c, u, step);
                if (VertexTextured* v = run.Next(page->texture, p))
                    StoreQuad(v, uv[0], uv[1], uv[2], uv[3], q.x[0], q.y[0], q.x[1], q.y[1], q.x[2], q.y[2], q.x[3],
                              q.y[3], c, z);
            }
        }
        penX += step * cs;
        penY -= step * sn;
        u += step;
        previous = g;
    }
}
