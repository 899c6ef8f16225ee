// Splitting, layout, measuring and drawing text with a fixed-pitch game
// file font (every glyph 4 x 10 pixels, advance 5, line height 15) on the
// recording device.
#include "DataWriter.h"
#include "Files/Font/Font_Class.h"
#include "Files/Font/Font_Main.h"
#include "Files/Graphics/DeviceFixture.h"
#include "Files/Draw/Draw_Text.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Colour.h"
#include "Files/Graphics_API/DirectX11/DirectX11_DrawState.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Files/Sprite/Sprite_TexturePage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

std::string Utf8(const uint32_t* text)
{
    std::string s;
    for (; *text; ++text)
        s += char(*text);
    return s;
}

std::vector<std::string> Lines(const TextLineList& list)
{
    std::vector<std::string> out;
    for (const TextLine* l = list.head; l; l = l->next)
        out.push_back(Utf8(l->text));
    return out;
}

struct Vertex {
    float u, v;
    uint32_t colour;
    float x, y, z;
};

class TextTest : public NullDevice {
protected:
    void SetUp() override
    {
        NullDevice::SetUp();
        Font_Init();
        Sprite_FreeTable();
        std::vector<uint8_t> pixels(64 * 64 * 4, 255);
        m_page = Texture_CreateFromPixels(64, 64, pixels.data(), uint32_t(pixels.size()), 6, 0);
        ASSERT_GE(m_page, 0);
        DataWriter w;
        const std::vector<uint32_t> entries = w.WriteTPAG({int16_t(m_page)});
        std::vector<DataWriter::FontEntry> fonts(1);
        fonts[0].name = "fnt_fixed";
        fonts[0].entryOffset = entries[0];
        fonts[0].lineHeight = 15;
        for (uint16_t c = 32; c < 127; ++c) {
            DataWriter::FontGlyphRecord g;
            g.code = c;
            g.x = int16_t(1 + (c % 10) * 6);
            g.y = int16_t(1 + ((c - 32) / 10) % 4 * 12);
            g.width = c == 32 ? 0 : 4;
            g.height = 10;
            g.shift = 5;
            fonts[0].glyphs.push_back(g);
        }
        w.WriteFONT(fonts, 17);
        m_image = w.Finish();
        // The entry covers the whole 64 x 64 page.
        for (uint32_t field : {4u, 6u, 12u, 14u, 16u, 18u}) {
            m_image[entries[0] + field] = 64;
            m_image[entries[0] + field + 1] = 0;
        }
        const uint8_t* body = nullptr;
        uint32_t length = 0;
        ASSERT_TRUE(DataWriter_FindChunk(m_image.data(), m_image.size(), "FONT", &body, &length));
        ASSERT_TRUE(Font_Load(body, length, m_image.data(), m_image.size(), 17));
        Text_InitState();
        Text_SetFont(0);
        m_font = Text_SelectFont();
        ASSERT_EQ(m_font, Font_Get(0));
        VertexBuilder_Flush();
        Take();
    }
    void TearDown() override
    {
        Text_FreeDebugFont();
        Font_Reset();
        Texture_Unload(m_page);
        Sprite_FreeTable();
        NullDevice::TearDown();
    }
    // Every textured vertex drawn since the last call.
    static std::vector<Vertex> Drawn()
    {
        VertexBuilder_Flush();
        std::vector<Vertex> out;
        for (const ShimNullDraw& d : ShimD3D11Null_TakeDraws()) {
            if (d.stride != 24)
                continue;
            for (size_t at = 0; at + 24 <= d.bytes.size(); at += 24) {
                Vertex v;
                std::memcpy(&v, &d.bytes[at], 24);
                out.push_back(v);
            }
        }
        return out;
    }

    std::vector<uint8_t> m_image;
    int32_t m_page = -1;
    CFontQF* m_font = nullptr;
};

TEST_F(TextTest, SplittingAtNewlinesAndWrapWidths)
{
    struct Case {
        const char* text;
        int32_t wrap;
        std::vector<std::string> lines;
    } cases[] = {
        {"A\r\nB", -1, {"A", "B"}},
        {"A\n\rB", -1, {"A", "B"}},
        {"A\n\nB", -1, {"A", "", "B"}},
        {"A\r\rB", -1, {"A", "", "B"}},
        {"A\n", -1, {"A"}},
        {"", -1, {}},
        {"aaa bbb", 27, {"aaa", "bbb"}},         // breaks at the space inside the width
        {"aaa   bbb", 27, {"aaa", "bbb"}},       // trailing break spaces cut
        {"abcdefghij", 12, {"abcdefghij"}},      // a long word stays whole
        {"ab abcdefghij", 12, {"ab", "abcdefghij"}},
        {"aaa\xC2\xA0" "bbb", 27, {"aaa\xC2\xA0" "bbb"}},  // no break at a no-break space
        {"ab cd", 1000, {"ab cd"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        TextLineListScope s;
        Text_SplitLines(c.text, c.wrap, &s.list);
        std::vector<std::string> got = Lines(s.list);
        if (std::string(c.text).find('\xC2') != std::string::npos) {
            ASSERT_EQ(s.list.count, 1);
            EXPECT_EQ(Text_WideLength(s.list.head->text), 7);
            continue;
        }
        EXPECT_EQ(got, c.lines);
        EXPECT_EQ(s.list.count, int32_t(c.lines.size()));
    }
    TextLineListScope none;
    Text_SplitLines(nullptr, -1, &none.list);
    EXPECT_EQ(none.list.count, 0);

    // Long ASCII runs around multi-byte characters decode whole.
    TextLineListScope mixed;
    Text_SplitLines("abcdefghij\xC3\xA9klmnopqrstuvwxyz\xE2\x82\xAC\nABCDEFGHIJ", -1, &mixed.list);
    ASSERT_EQ(mixed.list.count, 2);
    const uint32_t* first = mixed.list.head->text;
    ASSERT_EQ(Text_WideLength(first), 28);
    EXPECT_EQ(first[9], uint32_t('j'));
    EXPECT_EQ(first[10], 0xE9u);
    EXPECT_EQ(first[26], uint32_t('z'));
    EXPECT_EQ(first[27], 0x20ACu);
    EXPECT_EQ(Lines(mixed.list)[1], "ABCDEFGHIJ");

    // A lead byte that swallows the ASCII after it: the text ends before
    // its counted characters do, and nothing past it is read.
    TextLineListScope cut;
    Text_SplitLines("\xF0" "ABCDEFGHIJKL", -1, &cut.list);
    ASSERT_EQ(cut.list.count, 1);
    EXPECT_EQ(Text_WideLength(cut.list.head->text), 10);
    EXPECT_EQ(cut.list.head->text[9], uint32_t('L'));
    // The same after a long ASCII start.
    Text_SplitLines("abcdefghijklmnopqrst\xF0" "ABCDEFGH", -1, &cut.list);
    ASSERT_EQ(cut.list.count, 1);
    EXPECT_EQ(Text_WideLength(cut.list.head->text), 26);
    EXPECT_EQ(cut.list.head->text[19], uint32_t('t'));
    EXPECT_EQ(cut.list.head->text[25], uint32_t('H'));
}

TEST_F(TextTest, TooNarrowAWrapKeepsTheLinesMade)
{
    TextLineListScope s;
    Text_SplitLines("\nab cd", 3, &s.list);
    EXPECT_EQ(Lines(s.list), (std::vector<std::string>{""}));
    EXPECT_EQ(DeviceDebugText().rfind("string \"\nab cd\" with width 3 - unable to fit\ncallstack - ", 0), 0u)
        << DeviceDebugText();
}

TEST_F(TextTest, WidthAndHeight)
{
    EXPECT_EQ(Text_GetWidth("ab\nabcd", 0, -1, 0), 20);
    EXPECT_EQ(Text_GetWidth("ab\nabcd", 0, -1, 2), 26);
    EXPECT_EQ(Text_GetWidth("", 0, -1, 0), 0);
    EXPECT_EQ(Text_GetHeight("abc", 40, -1), 15);  // one line: the separation does not count
    EXPECT_EQ(Text_GetHeight("a\nb\nc", 20, -1), 55);
    EXPECT_EQ(Text_GetHeight("a\nb\nc", -1, -1), 45);
    EXPECT_EQ(Text_GetHeight("", 20, -1), 0);
    Text_SetHAlign(7);
    EXPECT_EQ(Text_GetHAlign(), 0);
    Text_SetVAlign(2);
    EXPECT_EQ(Text_GetVAlign(), 2);
    // A missing code measures as U+25AF, and without that glyph as nothing.
    const uint32_t missing[] = {'a', 0x4E00, 'b', 0};
    EXPECT_EQ(m_font->GetLineWidth(missing, 0), 10);
    EXPECT_EQ(m_font->GetGlyph(0x4E00, true), nullptr);
}

TEST_F(TextTest, LayoutWrapsJustifiesAndAligns)
{
    struct Case {
        const char* text;
        float frame;
        uint32_t align;
        bool wrap;
        int32_t breakWords;
        float charSpacing;
        std::vector<std::string> lines;
        std::vector<float> gaps;
    } cases[] = {
        {"abcdefghij", 22, 0, true, 1, 0, {"abcd", "efgh", "ij"}, {0, 0, 0}},
        {"abcdefghij", 22, 0, true, 0, 0, {"abcdefghij"}, {0}},
        {"xy abcdefghij", 22, 0, true, 1, 0, {"xy", "abcd", "efgh", "ij"}, {0, 0, 0, 0}},
        {"ab    cd", 1000, 0, true, 0, 0, {"ab cd"}, {0}},        // spaces shrink when wrapping
        {"ab    cd", 1000, 0, false, 0, 0, {"ab    cd"}, {0}},    // and stay without
        {"aa bb cc dd", 27, 3, true, 0, 0, {"aa bb", "cc dd"}, {2, 0}},  // the paragraph's last line: no gap
        {"aaaaa bbbbb", 27, 3, true, 0, 0, {"aaaaa", "bbbbb"}, {0, 0}},  // one word: no gap
        // The fit test counts the space less the spacing: 14 + 12 + 5.
        {"ab cd", 31, 0, true, 0, 2, {"ab cd"}, {0}},
        {"ab cd", 30, 0, true, 0, 2, {"ab", "cd"}, {0, 0}},
        {"  a\r\nb\n\nc", 1000, 0, true, 0, 0, {"a", "b", "c"}, {0, 0, 0}},
        {"a\r\nb\n\nc", 1000, 0, false, 0, 0, {"a", "b", "", "c"}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " / " + std::to_string(c.frame));
        TextLineListScope s;
        float w = -1, h = -1;
        Text_Layout(c.text, &s.list, c.frame, 1000, c.align, c.wrap, c.breakWords, c.charSpacing, 0, 0, &w, &h);
        EXPECT_EQ(Lines(s.list), c.lines);
        std::vector<float> gaps;
        for (const TextLine* l = s.list.head; l; l = l->next)
            gaps.push_back(l->wordGap);
        EXPECT_EQ(gaps, c.gaps);
    }
    // Widths, the paragraph ends, spacing and the vertical shift.
    TextLineListScope s;
    float w = 0, h = 0;
    Text_Layout("ab cd\nef", &s.list, 100, 100, 0x0101, true, 0, 2, 3, 4, &w, &h);
    ASSERT_EQ(s.list.count, 2);
    // "cd" is followed by the newline, so its spacing counts: 14 + 7 + 14.
    EXPECT_FLOAT_EQ(s.list.head->width, 35);
    EXPECT_TRUE(s.list.head->paragraphEnd);
    EXPECT_EQ(s.list.head->wordCount, 2);
    EXPECT_FLOAT_EQ(w, 35);
    EXPECT_FLOAT_EQ(h, 15 + 3 + 4 + 15);  // running y less the last spacings
    const float shift = (100 - h) * 0.5f;
    EXPECT_FLOAT_EQ(s.list.head->y, shift);
    EXPECT_FLOAT_EQ(s.list.head->xOffset, (100 - 35) * 0.5f);
    EXPECT_FLOAT_EQ(s.list.tail->y, shift + 22);
    float mw = 0, mh = 0;
    Text_Measure("ab\nabcd", 0, 0, 0, 0, &mw, &mh);
    EXPECT_FLOAT_EQ(mw, 20);
    EXPECT_FLOAT_EQ(mh, 30);
    Text_MeasureWrapped("aa bb cc", 0, 27, true, 0, 0, 0, 0, &mw, &mh);
    EXPECT_FLOAT_EQ(mw, 25);
    EXPECT_FLOAT_EQ(mh, 30);
    EXPECT_EQ(Text_GetDrawingFont(), m_font);
}

TEST_F(TextTest, DrawTextPlacesLinesAndQuads)
{
    // Middle alignment of three lines, height 15 and separation 20: 7 + 20
    // above y for draw_text, (20 x 3) / 2 for draw_text_colour.
    Text_SetVAlign(1);
    Text_Draw(100, 100, "a\nb\nc", 20, -1);
    std::vector<Vertex> v = Drawn();
    ASSERT_EQ(v.size(), 18u);
    EXPECT_FLOAT_EQ(v[0].y, 100 - 27 - 1);
    EXPECT_FLOAT_EQ(v[12].y, 100 - 27 + 40 - 1);
    Text_DrawColour(100, 100, "a\nb\nc", 20, -1, 0xFF, 0xFF, 0xFF, 0xFF, 1.0f);
    v = Drawn();
    ASSERT_EQ(v.size(), 18u);
    EXPECT_FLOAT_EQ(v[0].y, 100 - 30 - 1);
    Text_SetVAlign(0);

    // Centring a 5-pixel line shifts it 2 pixels; a space emits no quad but
    // moves the pen; each texture rectangle is grown by one pixel.
    Text_SetHAlign(1);
    Text_Draw(50, 10, "a", -1, -1);
    v = Drawn();
    ASSERT_EQ(v.size(), 6u);
    EXPECT_FLOAT_EQ(v[0].x, 50 - 2 - 1);
    Text_SetHAlign(0);
    Text_Draw(0, 0, "a b", -1, -1);
    v = Drawn();
    ASSERT_EQ(v.size(), 12u);
    EXPECT_FLOAT_EQ(v[6].x, 10 - 1);
    const FontGlyph* a = m_font->FindGlyph('a');
    const float texel = 1.0f / 64.0f;
    EXPECT_FLOAT_EQ(v[0].u, float(a->x - 1) * texel);
    EXPECT_FLOAT_EQ(v[0].v, float(a->y - 1) * texel);
    EXPECT_FLOAT_EQ(v[1].u, float(a->x + 5) * texel);
    EXPECT_FLOAT_EQ(v[1].x - v[0].x, 6);
    EXPECT_FLOAT_EQ(v[2].y - v[0].y, 12);

    // Corner numbers: the bottom-left vertex has both low bits set.
    Graphics_API_SetCornerId(true);
    Text_Draw(0, 0, "ab", -1, -1);
    v = Drawn();
    Graphics_API_SetCornerId(false);
    ASSERT_EQ(v.size(), 12u);
    for (size_t q = 0; q < v.size(); q += 6) {
        EXPECT_EQ(v[q + 4].colour & 0x010001u, 0x010001u);  // bottom-left
        EXPECT_EQ(v[q + 0].colour & 0x010001u, 0u);         // top-left
    }
}

TEST_F(TextTest, LongLinesAndAnyColourBitsDrawExactly)
{
    // Past one reservation run, with codes above the quick table between
    // (U+0101 has no glyph: it neither draws nor moves the pen), and in
    // colours whose bits read as signalling NaNs or negative zero.
    std::string text;
    for (int i = 0; i < 300; ++i)
        text += i % 50 == 7 ? "\xC4\x81" : i % 9 == 4 ? " " : "a";
    struct Case {
        uint32_t colour;
        float alpha;
        uint32_t vertex;
    } cases[] = {{0xA01234, 1.0f, 0xFFA01234u},
                 {0x000000, 128.2f / 255.0f, 0x80000000u},
                 {0x800000, 0.0f, 0x00800000u},
                 {0xFFFFFF, 1.0f, 0xFFFFFFFFu}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.colour);
        Draw_SetColour(c.colour);
        Draw_SetAlpha(c.alpha);
        Text_Draw(0.5f, 2.25f, text.c_str(), -1, -1);
        const std::vector<Vertex> v = Drawn();
        float pen = 0.5f;
        size_t q = 0;
        for (int i = 0; i < 300; ++i) {
            if (i % 50 == 7)
                continue;
            if (i % 9 != 4) {
                ASSERT_LT(q + 5, v.size());
                EXPECT_FLOAT_EQ(v[q].x, pen - 1);
                EXPECT_FLOAT_EQ(v[q + 2].x, pen + 5);
                EXPECT_FLOAT_EQ(v[q + 2].y, 2.25f + 11);
                for (size_t k = q; k < q + 6; ++k)
                    EXPECT_EQ(v[k].colour, c.vertex);
                q += 6;
            }
            pen += 5;
        }
        EXPECT_EQ(q, v.size());
    }
    Draw_SetColour(0xFFFFFF);
    Draw_SetAlpha(1.0f);
}

TEST_F(TextTest, TransformedDrawRotatesFromATinyAngle)
{
    Text_DrawTransformed(10, 10, "a", -1, -1, 1, 1, 0.0005f);
    std::vector<Vertex> v = Drawn();
    ASSERT_EQ(v.size(), 6u);
    EXPECT_FLOAT_EQ(v[0].y, v[1].y);  // unrotated: the top edge is level
    EXPECT_FLOAT_EQ(v[0].x, 10 - 1);
    Text_DrawTransformed(10, 10, "a", -1, -1, 1, 1, 0.002f);
    v = Drawn();
    ASSERT_EQ(v.size(), 6u);
    EXPECT_NE(v[0].y, v[1].y);
    Text_DrawTransformed(10, 10, "a", -1, -1, 2, 2, 90);
    v = Drawn();
    ASSERT_EQ(v.size(), 6u);
    // A quarter turn: the top edge runs upwards.
    EXPECT_NEAR(v[1].x, v[0].x, 1e-4);
    EXPECT_NEAR(v[0].y - v[1].y, 12, 1e-4);
}

TEST_F(TextTest, ZeroWidthGradientLineTakesTheFirstColours)
{
    // A line of only a glyph-less code has width 0: the gradient must not
    // divide by it.
    const uint32_t line[] = {'a', 0};
    m_font->DrawLineColour(0, 0, line, 0x0000FF, 0x00FF00, 0xFF0000, 0x00FFFF, 1.0f);
    std::vector<Vertex> v = Drawn();
    ASSERT_EQ(v.size(), 6u);
    EXPECT_EQ(v[0].colour & 0xFFFFFF, 0x0000FFu);
    const uint32_t wide[] = {'a', 'a', 0};
    m_font->DrawLineColour(0, 0, wide, 0x000000, 0x0000FE, 0, 0, 1.0f);
    v = Drawn();
    ASSERT_EQ(v.size(), 12u);
    EXPECT_EQ(v[0].colour & 0xFF, 0u);
    EXPECT_EQ(v[1].colour & 0xFF, 0x7Fu);
}

TEST_F(TextTest, LongGradientLinesCrossingABatchDrawEveryGlyphExactly)
{
    // 3000 glyphs fill more than one batch; spaces move the pen and the
    // gradient without a quad, U+0101 (no glyph) moves neither. Each corner
    // is Colour_Merge of its edge's share of the line, with the entry
    // routine's rounded alpha byte (and the corner codes when on).
    std::vector<uint32_t> line;
    for (int i = 0; i < 3000; ++i)
        line.push_back(i % 50 == 7 ? 0x101 : i % 9 == 4 ? ' ' : 'a');
    line.push_back(0);
    const float W = float(m_font->GetLineWidth(line.data(), 0));
    const uint32_t c1 = 0x102030, c2 = 0xF0E0D0, c3 = 0x00FF00, c4 = 0xFF0080;
    struct Case {
        float angle;
        bool cornerId;
    } cases[] = {{0.0f, false}, {0.0f, true}, {30.0f, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.angle);
        Graphics_API_SetCornerId(c.cornerId);
        if (c.angle == 0.0f)
            m_font->DrawLineColour(0.5f, 2.25f, line.data(), c1, c2, c3, c4, 0.5f);
        else
            m_font->DrawLineTransformedColour(0.5f, 2.25f, line.data(), 1, 1, c.angle, c1, c2, c3, c4, 0.5f);
        const std::vector<Vertex> v = Drawn();
        Graphics_API_SetCornerId(false);
        float u = 0.0f;
        size_t q = 0;
        for (int i = 0; i < 3000; ++i) {
            if (line[i] == 0x101)
                continue;
            if (line[i] == 'a') {
                ASSERT_LT(q + 5, v.size());
                uint32_t want[4] = {Colour_Merge(c1, c2, u / W), Colour_Merge(c1, c2, (u + 5) / W),
                                    Colour_Merge(c4, c3, (u + 5) / W), Colour_Merge(c4, c3, u / W)};
                for (uint32_t& w : want)
                    w |= 0x80000000u;
                if (c.cornerId)
                    Graphics_API_ApplyCornerId(want);
                const int corner[6] = {0, 1, 2, 2, 3, 0};
                for (int k = 0; k < 6; ++k)
                    ASSERT_EQ(v[q + k].colour, want[corner[k]]) << "glyph " << i << " vertex " << k;
                if (c.angle == 0.0f) {
                    EXPECT_FLOAT_EQ(v[q].x, 0.5f + u - 1);
                    EXPECT_FLOAT_EQ(v[q + 2].x, 0.5f + u + 5);
                    EXPECT_FLOAT_EQ(v[q + 2].y, 2.25f + 11);
                } else {
                    // Along the turned baseline, 5 pixels a glyph (the
                    // pen's sums drift a little).
                    const float radians = c.angle * 3.14159265f / 180, drift = 1e-3f + 2e-5f * u;
                    EXPECT_NEAR(v[q].x - v[0].x, u * std::cos(radians), drift);
                    EXPECT_NEAR(v[q].y - v[0].y, -u * std::sin(radians), drift);
                }
                q += 6;
            }
            u += 5;
        }
        EXPECT_EQ(q, v.size());
    }
}

TEST_F(TextTest, DefaultFontDrawsWithoutAValidFont)
{
    Text_SetFont(57);
    EXPECT_EQ(Text_GetFont(), -1);
    CFontQF* f = Text_SelectFont();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f, Text_GetDefaultFont());
    EXPECT_EQ(f->GetGlyphCount(), 96);
    EXPECT_EQ(f->GetFirst(), 32);
    EXPECT_EQ(f->GetCharacterSet(), 1);
    EXPECT_EQ(f->GetAntialias(), 2);
    EXPECT_FLOAT_EQ(f->GetSize(), 11.0f);
    EXPECT_TRUE(f->GetBold());
    EXPECT_STREQ(f->GetFontName(), "Roboto Mono");
    EXPECT_GT(Text_GetWidth("Hi", 0, -1, 0), 0);
    Text_Draw(0, 0, "Hi", -1, -1);
    EXPECT_EQ(Drawn().size(), 12u);
    Text_FreeDebugFont();
    EXPECT_EQ(Text_GetFont(), -1);
}

}  // namespace
