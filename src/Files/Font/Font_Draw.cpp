// The per-line drawing of CFontQF: texture-font glyphs as quads into the
// vertex batch (each glyph's rectangle grown by one pixel on every side),
// sprite-font glyphs as sprite frames.
#include "Files/Font/Font_Class.h"

#include "Files/Graphics/Graphics_Colour.h"
#include "Files/Graphics/Graphics_Device.h"
#include "Files/Graphics/Graphics_DrawState.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Files/Sprite/Sprite_TexturePage.h"

#include <cmath>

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
inline bool WriteQuad(const GlyphPage& gp, const FontGlyph* g, float x0, float y0, float x1, float y1, float x2,
                      float y2, float x3, float y3, const uint32_t c[4], float z)
{
    auto* v = static_cast<VertexTextured*>(VertexBuilder_Alloc(PRIMITIVE_TRIANGLELIST, gp.page->texture, 24, 6));
    if (!v)
        return false;
    const float tw = gp.page->texelWidth, th = gp.page->texelHeight;
    const float u0 = (gp.entryX + float(g->x) - 1.0f) * tw, v0 = (gp.entryY + float(g->y) - 1.0f) * th;
    const float u1 = u0 + float(g->width + 2) * tw, v1 = v0 + float(g->height + 2) * th;
    const VertexTextured a{u0, v0, c[0], x0, y0, z}, b{u1, v0, c[1], x1, y1, z}, d{u1, v1, c[2], x2, y2, z},
        e{u0, v1, c[3], x3, y3, z};
    v[0] = a;
    v[1] = b;
    v[2] = d;
    v[3] = d;
    v[4] = e;
    v[5] = a;
    return true;
}

bool EmitGlyph(const GlyphPage& gp, const FontGlyph* g, const float x[4], const float y[4], const uint32_t c[4])
{
    return WriteQuad(gp, g, x[0], y[0], x[1], y[1], x[2], y[2], x[3], y[3], c, Draw_Depth());
}

// The depth is the caller's, read once a line.
inline bool AxisQuad(const GlyphPage& gp, const FontGlyph* g, float left, float top, float w, float h,
                     const uint32_t c[4], float z)
{
    const float right = left + w, bottom = top + h;
    return WriteQuad(gp, g, left, top, right, top, right, bottom, left, bottom, c, z);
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

}  // namespace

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
    const CornerColours c = Draw_GetCornerColours(colour, alpha);
    const float z = Draw_Depth();
    const float S = m_sdf ? float(m_sdfSpread) : 0.0f;
    float pen = x;
    const float top = y - float(m_ascenderOffset) * sy;
    const FontGlyph* previous = nullptr;
    GlyphPage gp;  // fetched at the first visible glyph
    // Glyphs are written into one reservation a run of up to kRunGlyphs
    // characters; the unused tail is given back. A run ends before a glyph
    // that must enter the cache, since that may submit the batch.
    constexpr int32_t kRunGlyphs = 64;
    VertexTextured* v = nullptr;
    int32_t left = 0;
    for (const uint32_t* p = text; *p; ++p) {
        bool inserts;
        const FontGlyph* g = GetCachedGlyph(int32_t(*p), &inserts);
        if (inserts) {
            if (left > 0)
                VertexBuilder_Unreserve(left * 6);
            left = 0;
            g = GetGlyph(int32_t(*p), true);
        }
        if (!g) {
            previous = nullptr;
            continue;
        }
        if (previous && g->kerningCount > 0)
            pen += float(g->KerningAfter(previous->code)) * sx;
        if (g->width * g->height > 0) {
            if (!gp.page && !(gp = PageOf(m_entry, m_texturePage)).page)
                return;
            if (left == 0) {
                int32_t n = 1;
                while (n < kRunGlyphs && p[n])
                    ++n;
                v = static_cast<VertexTextured*>(
                    VertexBuilder_Alloc(PRIMITIVE_TRIANGLELIST, gp.page->texture, 24, n * 6));
                if (!v)
                    return;
                left = n;
            }
            const float x0 = pen + (float(g->offset) - S) * sx - 1.0f, y0 = top + float(g->yOffset) - S - 1.0f;
            const float x1 = x0 + float(g->width + 2) * sx, y1 = y0 + float(g->height + 2) * sy;
            const float tw = gp.page->texelWidth, th = gp.page->texelHeight;
            const float u0 = (gp.entryX + float(g->x) - 1.0f) * tw, v0 = (gp.entryY + float(g->y) - 1.0f) * th;
            const float u1 = u0 + float(g->width + 2) * tw, v1 = v0 + float(g->height + 2) * th;
            const VertexTextured a{u0, v0, c.c[0], x0, y0, z}, b{u1, v0, c.c[1], x1, y0, z},
                d{u1, v1, c.c[2], x1, y1, z}, e{u0, v1, c.c[3], x0, y1, z};
            v[0] = a;
            v[1] = b;
            v[2] = d;
            v[3] = d;
            v[4] = e;
            v[5] = a;
            v += 6;
            --left;
        }
        pen += float(g->shift) * sx;
        previous = g;
    }
    if (left > 0)
        VertexBuilder_Unreserve(left * 6);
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
    GlyphPage gp;  // fetched at the first visible glyph
    for (const uint32_t* p = text; *p; ++p) {
        const FontGlyph* g = GetGlyph(int32_t(*p), true);
        if (!g) {
            previous = nullptr;
            continue;
        }
        if (previous && g->kerningCount > 0)
            pen += float(g->KerningAfter(previous->code)) * sx;
        const float step = float(g->shift) * sx;
        if (g->width * g->height > 0) {
            Gradient(c, c1, c2, c3, c4, u, step, W);
            const float left = pen + float(g->offset) - S - 1.0f, gy = top + float(g->yOffset) - S - 1.0f;
            const float w = float(g->width + 2), h = float(g->height + 2);
            if (m_entry)
                TexturePageEntry_DrawGeneral(const_cast<TexturePageEntry*>(m_entry), float(g->x) - 1.0f,
                                             float(g->y) - 1.0f, w, h, left, gy, sx, sy, 0.0f, c[0], c[1], c[2], c[3],
                                             alpha);
            else if (m_texturePage >= 0)
                Texture_DrawGeneral(m_texturePage, float(g->x) - 1.0f, float(g->y) - 1.0f, w, h, left, gy, 1.0f,
                                    1.0f, 0.0f, c[0], c[1], c[2], c[3], alpha);
            else
                return;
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
    const CornerColours c = Draw_GetCornerColours(colour, alpha);
    const float z = Draw_Depth();
    const float S = m_sdf ? float(m_sdfSpread) : 0.0f;
    float pen = x;
    const FontGlyph* previous = nullptr;
    GlyphPage gp;  // fetched at the first visible glyph
    for (const uint32_t* p = text; *p; ++p) {
        const FontGlyph* g = GetGlyph(int32_t(*p), true);
        if (g) {
            if (previous && g->kerningCount > 0)
                pen += float(g->KerningAfter(previous->code)) * sx;
            if (g->width * g->height > 0) {
                if (!gp.page && !(gp = PageOf(m_entry, m_texturePage)).page)
                    return;
                if (!AxisQuad(gp, g, pen + (float(g->offset) - S) * sx - 1.0f, y + float(g->yOffset) - S - 1.0f,
                              float(g->width + 2) * sx, float(g->height + 2) * sy, c.c, z))
                    return;
            }
            pen += float(g->shift) * sx;
        }
        previous = g;
        pen += charSpacing;
        if (*p == 32)
            pen += wordSpacing;
    }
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
    for (const uint32_t* p = text; *p; ++p) {
        const FontGlyph* g = GetGlyph(int32_t(*p), true);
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
            bool ok;
            if (!rotated) {
                ok = AxisQuad(gp, g, penX + dx, penY + dy, w, h, c.c, z);
            } else {
                const float x0 = penX + dx * cs + dy * sn, y0 = penY - dx * sn + dy * cs;
                const float xs[4] = {x0, x0 + w * cs, x0 + w * cs + h * sn, x0 + h * sn};
                const float ys[4] = {y0, y0 - w * sn, y0 - w * sn + h * cs, y0 + h * cs};
                ok = EmitGlyph(gp, g, xs, ys, c.c);
            }
            if (!ok)
                return;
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
    GlyphPage gp;  // fetched at the first visible glyph
    for (const uint32_t* p = text; *p; ++p) {
        const FontGlyph* g = GetGlyph(int32_t(*p), true);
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
            Gradient(c, c1, c2, c3, c4, u, step, W);
            const float dx = (float(g->offset) - S - 1.0f) * sx, dy = (float(g->yOffset) - S - 1.0f) * sy;
            const float x0 = penX + dx * cs + dy * sn, y0 = penY - dx * sn + dy * cs;
            const float w = float(g->width + 2), h = float(g->height + 2);
            if (m_entry)
                TexturePageEntry_DrawGeneral(const_cast<TexturePageEntry*>(m_entry), float(g->x) - 1.0f,
                                             float(g->y) - 1.0f, w, h, x0, y0, sx, sy, theta, c[0], c[1], c[2], c[3],
                                             alpha);
            else if (m_texturePage >= 0)
                Texture_DrawGeneral(m_texturePage, float(g->x) - 1.0f, float(g->y) - 1.0f, w, h, x0, y0, sx, sy,
                                    theta, c[0], c[1], c[2], c[3], alpha);
            else
                return;
        }
        penX += step * cs;
        penY -= step * sn;
        u += step;
        previous = g;
    }
}
