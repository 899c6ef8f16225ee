// The font class: sprite fonts, fonts from a font file (DejaVu Sans of
// fonts-dejavu-core), the 'kern' parser and the glyph cache.
#include "Files/Graphics/DeviceFixture.h"
#include "Files/Font/Font_Class.h"
#include "Files/Font/Font_Main.h"
#include "Files/Draw/Draw_Frame.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Files/Sprite/Sprite_TexturePage.h"
#include "Platform/Platform_Timing.h"

#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstring>
#include <tuple>
#include <utility>
#include <vector>

namespace {

constexpr const char* kFolder = "/usr/share/fonts/truetype/dejavu";
constexpr const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

class FontClassTest : public NullDevice {
protected:
    void SetUp() override
    {
        NullDevice::SetUp();
        Font_Init();
        Sprite_FreeTable();
        Font_SetSystemFontFolder(kFolder);
        m_pageSize = g_FontTexturePageSize;
    }
    void TearDown() override
    {
        Font_SetTexturePageSize(m_pageSize);
        if (CSprite* s = Sprite_Get(m_sprite)) {
            s->frameEntries = nullptr;
            s->frameEntryCount = 0;
        }
        Font_Reset();
        Sprite_FreeTable();
        Font_SetSystemFontFolder(nullptr);
        NullDevice::TearDown();
    }
    // A 5-frame sprite 12 x 9 whose frames' content is 3, 5, 7, 4, 6
    // pixels wide from x 1.
    int32_t Sprite()
    {
        m_sprite = Sprite_AddEmpty("spr_letters");
        CSprite* s = Sprite_Get(m_sprite);
        s->frameCount = 5;
        s->width = 12;
        s->height = 9;
        const int16_t widths[5] = {3, 5, 7, 4, 6};
        for (int i = 0; i < 5; ++i) {
            m_entries[i] = TexturePageEntry{};
            m_entries[i].xOffset = 1;
            m_entries[i].cropWidth = widths[i];
            m_entryPointers[i] = &m_entries[i];
        }
        s->frameEntries = m_entryPointers;
        s->frameEntryCount = 5;
        return m_sprite;
    }

    int32_t m_pageSize = 1024;
    int32_t m_sprite = -1;
    TexturePageEntry m_entries[5];
    TexturePageEntry* m_entryPointers[5];
};

TEST_F(FontClassTest, SpriteFonts)
{
    const int32_t sprite = Sprite();
    struct Case {
        const char* characters;
        int32_t proportional, separation;
        std::vector<std::tuple<int, int, int, int>> glyphs;  // code, frame, shift, offset
    } cases[] = {
        // An added space takes the widest shift (its offset is frame 3's).
        {"ABC", 1, 0, {{' ', 3, 7, -1}, {'A', 0, 3, -1}, {'B', 1, 5, -1}, {'C', 2, 7, -1}}},
        {"ABC", 1, 2, {{' ', 3, 9, -1}, {'A', 0, 5, -1}, {'B', 1, 7, -1}, {'C', 2, 9, -1}}},
        // Only flag 1 is proportional: 2 takes the full width.
        {"ABC", 2, 0, {{' ', 3, 12, 0}, {'A', 0, 12, 0}, {'B', 1, 12, 0}, {'C', 2, 12, 0}}},
        // More characters than frames: the frames decide; a space present is kept.
        {"a bcdefg", 1, 0, {{' ', 1, 5, -1}, {'a', 0, 3, -1}, {'b', 2, 7, -1}, {'c', 3, 4, -1}, {'d', 4, 6, -1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.characters + std::to_string(c.proportional));
        CFontQF f;
        f.InitFromSprite(sprite, c.characters, c.proportional, c.separation);
        ASSERT_TRUE(f.IsLoaded());
        ASSERT_EQ(f.GetGlyphCount(), int32_t(c.glyphs.size()));
        for (size_t i = 0; i < c.glyphs.size(); ++i) {
            const FontGlyph* g = f.GetGlyphAt(int32_t(i));
            EXPECT_EQ(std::make_tuple(int(g->code), int(g->width), int(g->shift), int(g->offset)), c.glyphs[i]);
            EXPECT_EQ(g->height, 9);
        }
        EXPECT_EQ(f.GetFirst(), ' ');
        EXPECT_EQ(f.GetLast(), ' ' + int32_t(c.glyphs.size()));
        EXPECT_EQ(f.GetRawLineHeight(), 9);
        EXPECT_STREQ(f.GetFontName(), "spr_letters");
    }
    CFontQF missing;
    missing.InitFromSprite(sprite + 1, "ABC", 1, 0);
    EXPECT_FALSE(missing.IsLoaded());
    // The table's add: the codes first, first + 1, ... one per frame.
    const int32_t index = Font_AddSprite(sprite, 'A', 1, 0);
    ASSERT_GE(index, 0);
    EXPECT_EQ(Font_Get(index)->GetGlyphCount(), 6);
    EXPECT_EQ(Font_Get(index)->GetLast(), ' ' + 6);
}

TEST_F(FontClassTest, FontFileGlyphTable)
{
    const int32_t index = Font_AddFile("DejaVuSans", 12, false, false, -5, 300);
    ASSERT_GE(index, 0);
    CFontQF* f = Font_Get(index);
    EXPECT_TRUE(f->HasGlyphCache());
    EXPECT_EQ(f->GetFirst(), 0);
    EXPECT_EQ(f->GetAntialias(), 3);
    // The last code is the highest the file maps below 0x10000.
    FT_Library library;
    FT_Face face;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    ASSERT_EQ(FT_New_Face(library, kDejaVu, 0, &face), 0);
    FT_ULong highest = 0;
    int32_t below = 0;
    FT_UInt gi = 0;
    for (FT_ULong c = FT_Get_First_Char(face, &gi); gi != 0; c = FT_Get_Next_Char(face, c, &gi))
        if (c < 0x10000) {
            highest = std::max(highest, c);
            ++below;
        }
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    EXPECT_EQ(f->GetLast(), int32_t(highest));
    EXPECT_EQ(f->GetGlyphCount(), below + 1);
    // Code 32 twice, with one shift.
    ASSERT_EQ(f->GetGlyphAt(0)->code, 32u);
    int32_t spaces = 0;
    for (int32_t i = 0; i < f->GetGlyphCount(); ++i)
        if (f->GetGlyphAt(i)->code == 32) {
            ++spaces;
            EXPECT_EQ(f->GetGlyphAt(i)->shift, f->GetGlyphAt(0)->shift);
            EXPECT_GT(f->GetGlyphAt(i)->shift, 0);
        }
    EXPECT_EQ(spaces, 2);
    // A code the file lacks stands in as U+25AF.
    const FontGlyph* fallback = f->GetGlyph(0xE123, false);
    ASSERT_NE(fallback, nullptr);
    EXPECT_EQ(fallback->code, 9647u);
    const uint32_t line[] = {0xE123, 0};
    EXPECT_EQ(f->GetLineWidth(line, 0), f->GetAdvance(9647));
    EXPECT_GT(f->GetLineHeight(), 0);
}

TEST_F(FontClassTest, KernTableParser)
{
    // Big-endian: version 0, three subtables; the second is vertical, the
    // third claims 10 pairs in room for one.
    std::vector<uint8_t> t = {0, 0, 0, 3};
    auto u16 = [&t](int v) {
        t.push_back(uint8_t(v >> 8));
        t.push_back(uint8_t(v));
    };
    auto subtable = [&](int coverage, int count, const std::vector<std::array<int, 3>>& pairs, int length) {
        u16(0);
        u16(length);
        u16(coverage);
        u16(count);
        u16(0);
        u16(0);
        u16(0);
        for (const auto& p : pairs) {
            u16(p[0]);
            u16(p[1]);
            u16(p[2] & 0xFFFF);
        }
    };
    subtable(0x0001, 2, {{1, 2, -50}, {3, 4, 70}}, 14 + 12);
    subtable(0x0002, 1, {{5, 6, 10}}, 14 + 6);
    subtable(0x0001, 10, {{7, 8, -1}}, 14 + 6);
    std::vector<std::tuple<int, int, int>> got;
    const int32_t n = Font_ParseKernTable(
        t.data(), uint32_t(t.size()),
        [](void* user, uint16_t l, uint16_t r, int16_t v) {
            static_cast<std::vector<std::tuple<int, int, int>>*>(user)->emplace_back(l, r, v);
        },
        &got);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(got, (std::vector<std::tuple<int, int, int>>{{1, 2, -50}, {3, 4, 70}, {7, 8, -1}}));
    // Cut short: nothing past the table is read.
    got.clear();
    Font_ParseKernTable(t.data(), 4 + 14 + 6, [](void* user, uint16_t l, uint16_t r, int16_t v) {
        static_cast<std::vector<std::tuple<int, int, int>>*>(user)->emplace_back(l, r, v);
    }, &got);
    EXPECT_EQ(got.size(), 1u);
    EXPECT_EQ(Font_ParseKernTable(t.data(), 3, nullptr, nullptr), 0);
}

TEST_F(FontClassTest, KerningMatchesFreeType)
{
    // 24 points at 96 dpi is 32 pixels a em, where FreeType's grid-fitted
    // kerning is the plain rounded value.
    const int32_t index = Font_AddFile("DejaVuSans.ttf", 24, false, false, 32, 127);
    ASSERT_GE(index, 0);
    const CFontQF* f = Font_Get(index);
    FT_Library library;
    FT_Face face;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    ASSERT_EQ(FT_New_Face(library, kDejaVu, 0, &face), 0);
    ASSERT_EQ(FT_Set_Char_Size(face, 24 * 64, 24 * 64, 96, 96), 0);
    ASSERT_TRUE(FT_HAS_KERNING(face));
    int32_t kerned = 0;
    for (uint32_t left = 33; left < 127; ++left)
        for (uint32_t right = 33; right < 127; ++right) {
            FT_Vector k;
            FT_Get_Kerning(face, FT_Get_Char_Index(face, left), FT_Get_Char_Index(face, right), FT_KERNING_DEFAULT,
                           &k);
            const int32_t ours = f->GetKernedAdvance(int32_t(left), int32_t(right)) - f->GetAdvance(int32_t(right));
            ASSERT_EQ(ours, int32_t(k.x >> 6)) << char(left) << char(right);
            kerned += ours != 0;
        }
    EXPECT_GT(kerned, 50);
    FT_Done_Face(face);
    FT_Done_FreeType(library);

    // Line widths carry the pairs; a glyph-less code adds nothing and
    // parts the codes around it.
    for (const std::vector<uint32_t>& line : {std::vector<uint32_t>{'A', 'V', 'A', 'W', 'T', 'o', '.', 0},
                                              std::vector<uint32_t>{'L', 'T', 0x2603, 'Y', 'o', 0}}) {
        int32_t sum = 0, previous = -1;
        for (size_t i = 0; line[i]; ++i) {
            sum += f->GetKernedAdvance(previous, int32_t(line[i]));
            previous = int32_t(line[i]);
        }
        EXPECT_EQ(f->GetLineWidth(line.data(), 0), sum);
        EXPECT_EQ(f->GetPartialWidth(line.data(), 99, 0), float(sum));
        EXPECT_LT(sum, f->GetLineWidth(line.data(), 1));
    }
}

TEST_F(FontClassTest, CacheSizeRule)
{
    // 1024^2 / 600 and 512^2 / 600 exceed 4 x 100; 256^2 / 600 does not.
    EXPECT_EQ(Font_CacheTextureSize(1024, 20, 30, 99), 256);
    EXPECT_EQ(Font_CacheTextureSize(1024, 20, 30, 100000), 1024);
    EXPECT_EQ(Font_CacheTextureSize(64, 1000, 1000, 0), 64);
}

TEST_F(FontClassTest, GlyphCacheEvictsAndGrows)
{
    Font_SetTexturePageSize(128);
    const int32_t index = Font_AddFile("DejaVuSans", 12, false, false, 32, 127);
    ASSERT_GE(index, 0);
    CFontQF* f = Font_Get(index);
    GlyphCache& cache = f->Cache();
    EXPECT_EQ(cache.textureWidth, 128);
    EXPECT_EQ(cache.cellWidth, -1);

    // A taller glyph grows the cells and empties the cache.
    const FontGlyph* dot = f->GetGlyph('.', true);
    EXPECT_NE(dot->x, -1);
    const int32_t shortCells = cache.cellHeight;
    f->GetGlyph('g', true);
    f->GetGlyph('|', true);
    EXPECT_GT(cache.cellHeight, shortCells);
    EXPECT_EQ(dot->x, -1);
    EXPECT_EQ(dot->y, -1);

    // Every printable glyph once, so the cells reach their final size.
    for (int c = 33; c < 127; ++c)
        f->GetGlyph(c, true);
    const int32_t cells = cache.cellCount;
    ASSERT_LT(cells, 94);
    // Two frames of the same 94 glyphs: in the second every insertion
    // misses, and each past the cell count evicts a cell of this frame.
    for (int frame = 0; frame < 2; ++frame) {
        ++g_FrameTiming.drawnFrames;
        cache.evictionFlushes = 0;
        for (int c = 33; c < 127; ++c)
            f->GetGlyph(c, true);
    }
    EXPECT_EQ(cache.cellCount, cells);
    EXPECT_EQ(cache.evictionFlushes, 94 - cells);
    // A glyph in the cache shows white with its coverage as alpha.
    const FontGlyph* w = f->GetGlyph('W', true);
    ASSERT_NE(w->x, -1);
    const uint8_t* pixels = cache.texture->pixels;
    int32_t covered = 0;
    for (int y = 0; y < w->height; ++y)
        for (int x = 0; x < w->width; ++x) {
            const uint8_t* p = pixels + (size_t(w->y + y) * 128 + size_t(w->x + x)) * 4;
            EXPECT_EQ(p[0], 255);
            covered += p[3] > 0;
        }
    EXPECT_GT(covered, 10);
}

TEST_F(FontClassTest, QuadsSampleTheCellsTheGlyphsHoldWhenDrawn)
{
    // Lines drawn again reuse the glyphs' quads until the cache changes:
    // emptied and filled in another order, the glyphs sit in other cells.
    const int32_t index = Font_AddFile("DejaVuSans", 12, false, false, 32, 127);
    ASSERT_GE(index, 0);
    CFontQF* f = Font_Get(index);
    const float texel = 1.0f / float(f->Cache().textureWidth);
    const auto draw = [&](const std::vector<uint32_t>& line) {
        VertexBuilder_Flush();
        ShimD3D11Null_TakeDraws();
        f->DrawLine(0, 20, line.data(), 0xFFFFFF, 1.0f);
        VertexBuilder_Flush();
        std::vector<float> us;
        for (const ShimNullDraw& d : ShimD3D11Null_TakeDraws())
            for (size_t at = 0; at + 6 * 24 <= d.bytes.size(); at += 6 * 24) {
                VertexTextured v;
                std::memcpy(&v, &d.bytes[at], sizeof v);
                us.push_back(v.u);
            }
        return us;
    };
    const std::vector<uint32_t> ab = {'a', 'b', 0}, ba = {'b', 'a', 0};
    const std::vector<float> first = draw(ab);
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(draw(ab), first);
    f->Cache().Layout();
    const std::vector<float> second = draw(ba);
    ASSERT_EQ(second.size(), 2u);
    EXPECT_NE(second[1], first[0]);
    EXPECT_FLOAT_EQ(second[0], float(f->FindGlyph('b')->x - 1) * texel);
    EXPECT_FLOAT_EQ(second[1], float(f->FindGlyph('a')->x - 1) * texel);
    const std::vector<float> third = draw(ab);
    EXPECT_EQ(third[0], second[1]);
    EXPECT_EQ(third[1], second[0]);
}

TEST_F(FontClassTest, LineDrawnWhileTheCacheEvictsSubmitsOnlyWrittenQuads)
{
    // Each insertion past the cell count flushes the batch in the middle of
    // the line: what reaches the device is whole quads, one a glyph, from
    // every routine that reserves a run of glyphs at a time.
    Font_SetTexturePageSize(128);
    const int32_t index = Font_AddFile("DejaVuSans", 12, false, false, 32, 127);
    ASSERT_GE(index, 0);
    CFontQF* f = Font_Get(index);
    std::vector<uint32_t> line;
    for (int round = 0; round < 2; ++round)
        for (uint32_t c = 32; c < 127; ++c)
            line.push_back(c);
    line.push_back(0);
    const std::vector<std::pair<const char*, void (*)(CFontQF*, const uint32_t*)>> draws = {
        {"line", [](CFontQF* font, const uint32_t* text) { font->DrawLine(0, 20, text, 0xFFFFFF, 1.0f); }},
        {"gradient",
         [](CFontQF* font, const uint32_t* text) {
             font->DrawLineColour(0, 20, text, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 1.0f);
         }},
        {"transformed",
         [](CFontQF* font, const uint32_t* text) {
             font->DrawLineTransformed(0, 20, text, 1.5f, 2.0f, 0.0f, 0xFFFFFF, 1.0f);
         }},
        {"transformed gradient", [](CFontQF* font, const uint32_t* text) {
             font->DrawLineTransformedColour(0, 20, text, 1.5f, 2.0f, 0.0f, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF,
                                             1.0f);
         }}};
    for (const auto& [name, draw] : draws) {
        SCOPED_TRACE(name);
        for (int frame = 0; frame < 2; ++frame) {
            const int32_t flushes = f->Cache().evictionFlushes;
            ++g_FrameTiming.drawnFrames;
            VertexBuilder_Flush();
            ShimD3D11Null_TakeDraws();
            draw(f, line.data());
            VertexBuilder_Flush();
            size_t bytes = 0;
            std::vector<float> xs;
            for (const ShimNullDraw& d : ShimD3D11Null_TakeDraws()) {
                ASSERT_EQ(d.stride, 24u);
                ASSERT_EQ(d.bytes.size() % (6 * 24), 0u);
                bytes += d.bytes.size();
                for (size_t at = 0; at < d.bytes.size(); at += 6 * 24) {
                    VertexTextured v[6];
                    std::memcpy(v, &d.bytes[at], sizeof v);
                    EXPECT_EQ(std::memcmp(&v[3], &v[2], sizeof v[0]), 0);
                    EXPECT_EQ(std::memcmp(&v[5], &v[0], sizeof v[0]), 0);
                    EXPECT_FLOAT_EQ(v[0].y, v[1].y);
                    xs.push_back(v[0].x);
                }
            }
            EXPECT_EQ(bytes, size_t(2 * 94 * 6 * 24)) << "frame " << frame;
            EXPECT_TRUE(std::is_sorted(xs.begin(), xs.end()));
            EXPECT_GT(f->Cache().evictionFlushes, flushes);
        }
    }
}

}  // namespace
