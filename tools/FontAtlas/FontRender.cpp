/*
 * Renders a range of characters with FreeType into one RGBA atlas, in two passes. The first gives
 * each glyph a cell and keeps a copy of its bitmap; the second, once the last row is known, sizes
 * the image and writes the bitmaps into its alpha. The glyph list, bitmaps, tops and row counts
 * share one index, so the caller must pass an empty glyph list.
 */
#include "FontRender.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstring>

// The size is in 1/64 point, so 12 points is 768. On failure it returns false with the error set,
// and the glyph list may already hold earlier characters.
bool FontRender_Atlas(const char* fontFile, long size26_6, unsigned dpi, int first, int last, int atlasWidth,
                      RenderedFont* out, std::string* error)
{
    FT_Library library;
    if (FT_Init_FreeType(&library)) {
        *error = "FreeType did not start";
        return false;
    }
    FT_Face face;
    if (FT_New_Face(library, fontFile, 0, &face)) {
        FT_Done_FreeType(library);
        *error = std::string("cannot open ") + fontFile;
        return false;
    }
    bool ok = true;
    if (FT_Set_Char_Size(face, size26_6, size26_6, dpi, dpi)) {
        *error = std::string("cannot size ") + fontFile;
        ok = false;
    }
    // Rounds 1/64 pixels up to whole ones: 830 gives 13.
    const int ascender = ok ? int((face->size->metrics.ascender + 63) >> 6) : 0;
    const int lineHeight = ok ? int((face->size->metrics.height + 63) >> 6) : 0;
    std::vector<std::vector<unsigned char>> bitmaps;
    std::vector<int> tops, rows;
    int x = 2, y = 2;
    for (int code = first; ok && code <= last; ++code) {
        if (FT_Load_Char(face, FT_ULong(code), FT_LOAD_RENDER)) {
            *error = "cannot render character " + std::to_string(code);
            ok = false;
            break;
        }
        const FT_GlyphSlot s = face->glyph;
        const int w = int(s->bitmap.width);
        // Leaves 2 pixels on both sides, so a glyph that passes fits on a fresh row.
        if (w + 4 > atlasWidth) {
            *error = "character " + std::to_string(code) + " is wider than the atlas";
            ok = false;
            break;
        }
        // With a 64 pixel atlas, a 10 pixel glyph still fits at x = 52 but wraps at 53.
        if (x + w + 2 > atlasWidth) {
            x = 2;
            y += lineHeight + 2;
        }
        out->glyphs.push_back({code, x, y, w, lineHeight, int((s->advance.x + 63) >> 6), s->bitmap_left});
        std::vector<unsigned char> b(size_t(w) * s->bitmap.rows);
        // Copied row by row because the pitch can differ from the width, and the next load reuses
        // the slot's bitmap.
        for (unsigned r = 0; r < s->bitmap.rows; ++r)
            std::memcpy(&b[size_t(r) * size_t(w)], s->bitmap.buffer + ptrdiff_t(r) * s->bitmap.pitch, size_t(w));
        bitmaps.push_back(std::move(b));
        tops.push_back(ascender - s->bitmap_top);
        rows.push_back(int(s->bitmap.rows));
        x += w + 2;
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    if (!ok)
        return false;
    int atlasHeight = 1;
    // Smallest power of two that holds the last row and its margin: 48 pixels needed gives 64.
    while (atlasHeight < y + lineHeight + 2)
        atlasHeight *= 2;
    out->width = atlasWidth;
    out->height = atlasHeight;
    out->ascender = ascender;
    out->lineHeight = lineHeight;
    std::vector<uint8_t>& rgba = out->rgba;
    rgba.assign(size_t(atlasWidth) * size_t(atlasHeight) * 4, 0);
    for (size_t i = 0; i < rgba.size(); i += 4)
        rgba[i] = rgba[i + 1] = rgba[i + 2] = 255;
    for (size_t i = 0; i < out->glyphs.size(); ++i) {
        const RenderedGlyph& g = out->glyphs[i];
        for (int r = 0; r < rows[i]; ++r) {
            const int ty = g.y + tops[i] + r;
            // Rows outside the line's cell are dropped, or they would spill into the cells above
            // or below.
            if (ty < g.y || ty >= g.y + lineHeight)
                continue;
            for (int c = 0; c < g.width; ++c)
                rgba[(size_t(ty) * size_t(atlasWidth) + size_t(g.x + c)) * 4 + 3] =
                    bitmaps[i][size_t(r) * size_t(g.width) + size_t(c)];
        }
    }
    return true;
}
