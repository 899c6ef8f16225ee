// Text: splitting and measuring a megabyte against a plain width sum,
// drawing cached glyphs against copying their vertices, and glyph-cache
// insertion (FreeType-bound).
#include "Files/Font/Font_Class.h"
#include "Files/Font/Font_Main.h"
#include "Files/Graphics/Graphics_Frame.h"
#include "Files/Draw/Draw_Text.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Device.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Shim/D3D11/D3D11_Null.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

// Its constructor does all the work, so a static instance sets the device up exactly once. The
// environment variable and the backend must be set before GR_Init, which gets no window and a 64 x
// 64 size.
struct Device {
    Device()
    {
        setenv("QF_GRAPHICS", "null", 1);
        ShimD3D11_ForceBackend("null");
        GR_Init(nullptr, 64, 64, 0);
        // The device's own recording is not what is measured.
        ShimD3D11Null_SetRecording(false);
    }
};

// A sprite font of the 95 printable codes (widths from the frame count
// only: no textures needed to measure).
CFontQF* MeasureFont()
{
    // Declared before the font so that the device exists when the font's initializer runs.
    // Benchmarks that only need the device also call this function and ignore the font.
    static Device device;
    static CFontQF* font = [] {
        Font_Init();
        const int32_t sprite = Sprite_AddEmpty("spr_bench");
        CSprite* s = Sprite_Get(sprite);
        // One frame for each character in chars: codes 32 to 126 are 126 - 32 + 1 = 95. The two
        // counts have to stay equal.
        s->frameCount = 95;
        s->width = 7;
        s->height = 12;
        std::string chars;
        for (char c = 32; c < 127; ++c)
            chars += c;
        auto* f = new CFontQF();
        f->InitFromSprite(sprite, chars.c_str(), 0, 1);
        return f;
    }();
    return font;
}

const std::string& Megabyte()
{
    // The seed is fixed, so each run measures the same text. The size is tested only between
    // words, so the text may exceed 1,048,576 bytes by up to 17.
    static const std::string text = [] {
        std::string t;
        uint32_t seed = 1;
        while (t.size() < (1u << 20)) {
            seed = seed * 1103515245u + 12345u;
            // The top four bits give 0 to 15, so words have 2 to 17 letters. The first seed is
            // 1103527590, which gives 4 and so a word of six letters starting with 'c'.
            const int word = 2 + int(seed >> 28);
            for (int i = 0; i < word; ++i)
                t += char('a' + (seed >> (i + 3)) % 26);
            // About one word in eleven ends its line. For the first word the shifted seed is 1052,
            // and 1052 % 11 is 7, so a space follows.
            t += (seed >> 20) % 11 == 0 ? '\n' : ' ';
        }
        return t;
    }();
    return text;
}

void BM_SplitAndMeasure(benchmark::State& state)
{
    CFontQF* font = MeasureFont();
    const std::string& text = Megabyte();
    // Without a wrap width the splitter measures nothing: the widths are
    // the line measure's.
    for (auto _ : state) {
        // Made inside the loop so that each pass splits into a fresh list.
        TextLineListScope lines;
        Text_SplitLines(text.c_str(), -1, &lines.list);
        int64_t total = 0;
        for (const TextLine* l = lines.list.head; l; l = l->next)
            total += font->GetLineWidth(l->text, 0);
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

// The least work a measure could do: one table search and one addition per character, with no line
// splitting and no font.
void BM_SplitAndMeasureBaseline(benchmark::State& state)
{
    const std::string& text = Megabyte();
    std::vector<std::pair<uint32_t, int32_t>> widths;
    // Filled in ascending order of code, which lower_bound requires.
    for (uint32_t c = 32; c < 127; ++c)
        widths.emplace_back(c, 8);
    // Widened to 32-bit codes before timing starts. The text is plain ASCII, so no character turns
    // negative on the way.
    std::vector<uint32_t> codes(text.begin(), text.end());
    for (auto _ : state) {
        int64_t total = 0;
        for (uint32_t c : codes) {
            // INT32_MIN sorts before any real width, so the search lands on the entry for c
            // itself. A newline, code 10, lands on the entry for 32 instead, which is why the code
            // is compared again before its width is added.
            auto it = std::lower_bound(widths.begin(), widths.end(), std::make_pair(c, INT32_MIN));
            if (it != widths.end() && it->first == c)
                total += it->second;
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}


void BM_DrawTextCachedGlyphs(benchmark::State& state)
{
    MeasureFont();
    Font_Init();
    Text_SetFont(-1);  // the default font: a texture font
    Text_SelectFont();
    // Every seventh character becomes a capital: A, H, O, V, then C at index 28. The line has no
    // spaces or newlines, so each of its 10,000 characters should produce a glyph.
    std::string line(10000, 'x');
    for (size_t i = 0; i < line.size(); i += 7)
        line[i] = char('A' + i % 26);
    // One untimed draw checks that the text really produces vertices: six per character, so 60,000
    // for the line. Otherwise the loop could time a draw that does nothing.
    const int32_t before = GR_GetDeviceCounters().verticesAllocated;
    Text_Draw(0, 0, line.c_str(), -1, -1);
    if (GR_GetDeviceCounters().verticesAllocated - before != 6 * int32_t(line.size())) {
        state.SkipWithError("the glyphs were not drawn");
        return;
    }
    for (auto _ : state) {
        Text_Draw(0, 0, line.c_str(), -1, -1);
        VertexBuilder_Flush();
        // A frame's end lets the vertex-buffer ring reuse its buffers.
        VertexBuilder_EndFrame();
        DynamicVertexBuffer_Advance();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(line.size()));
}

// The same line as a gradient, and turned with a scale.
void DrawLongLine(benchmark::State& state, void (*draw)(const char*))
{
    MeasureFont();
    Font_Init();
    Text_SetFont(-1);
    Text_SelectFont();
    std::string line(10000, 'x');
    for (size_t i = 0; i < line.size(); i += 7)
        line[i] = char('A' + i % 26);
    // Each pass ends its frame as BM_DrawTextCachedGlyphs does, so the variants differ from it
    // only in the draw call and the cost of calling through a pointer.
    for (auto _ : state) {
        draw(line.c_str());
        VertexBuilder_Flush();
        VertexBuilder_EndFrame();
        DynamicVertexBuffer_Advance();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(line.size()));
}

void BM_DrawTextColourCachedGlyphs(benchmark::State& state)
{
    // The lambda captures nothing, as it must to convert to the plain function pointer
    // DrawLongLine takes.
    DrawLongLine(state, [](const char* line) {
        Text_DrawColour(0, 0, line, -1, -1, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 1.0f);
    });
}

void BM_DrawTextTransformedCachedGlyphs(benchmark::State& state)
{
    DrawLongLine(state, [](const char* line) { Text_DrawTransformed(0, 0, line, -1, -1, 2.0f, 1.5f, 30.0f); });
}

void BM_DrawTextTransformedColourCachedGlyphs(benchmark::State& state)
{
    DrawLongLine(state, [](const char* line) {
        Text_DrawTransformedColour(0, 0, line, -1, -1, 2.0f, 1.5f, 30.0f, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF,
                                   1.0f);
    });
}

// HUD-like text: a thousand short lines of one draw, against the long line.
void BM_DrawTextShortLines(benchmark::State& state)
{
    MeasureFont();
    Font_Init();
    Text_SetFont(-1);
    Text_SelectFont();
    // Each line is "Score: " and five digits, from 10000 to 10999, so all have the same length.
    std::string text;
    for (int i = 0; i < 1000; ++i)
        text += "Score: " + std::to_string(10000 + i) + "\n";
    // Only visible characters count as items: six in "Score:" and five digits make 11 a line,
    // 11,000 in all. Spaces and newlines are left out to keep the rate per drawn glyph.
    int64_t glyphs = 0;
    for (char c : text)
        glyphs += c != '\n' && c != ' ';
    for (auto _ : state) {
        Text_Draw(0, 0, text.c_str(), -1, -1);
        VertexBuilder_Flush();
        VertexBuilder_EndFrame();
        DynamicVertexBuffer_Advance();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * glyphs);
}

// The floor for drawing text: the vertices of 10,000 glyphs are copied into ordinary memory, with
// no batch and no device.
void BM_DrawTextBaselineMemcpy(benchmark::State& state)
{
    std::vector<VertexTextured> quad(6, VertexTextured{0, 0, 0xFFFFFFFFu, 1, 2, 0});
    std::vector<VertexTextured> out(6 * 10000);
    for (auto _ : state) {
        for (size_t g = 0; g < 10000; ++g)
            std::memcpy(&out[6 * g], quad.data(), sizeof(VertexTextured) * 6);
        benchmark::DoNotOptimize(out.data());
        // Together with DoNotOptimize this makes the compiler treat the copied vertices as read,
        // so it cannot drop the copies.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 10000);
}

// The same six vertices a glyph copied into the batch's own memory: what
// the batch and device cost without any text work.
void BM_DrawTextBaselineBatchMemcpy(benchmark::State& state)
{
    // Called for its device, which must exist before the texture is created.
    MeasureFont();
    DeviceTexture* texture = DeviceTexture_Create(64, 64, 0, 0, 6);
    std::vector<VertexTextured> quad(6, VertexTextured{0, 0, 0xFFFFFFFFu, 1, 2, 0});
    for (auto _ : state) {
        // Each glyph reserves six vertices of 24 bytes and fills them at once, 144 bytes. The 24
        // passed to the allocator must match sizeof(VertexTextured), or the copy would not fit the
        // space reserved.
        for (size_t g = 0; g < 10000; ++g)
            std::memcpy(VertexBuilder_Alloc(PRIMITIVE_TRIANGLELIST, texture, 24, 6), quad.data(),
                        sizeof(VertexTextured) * 6);
        VertexBuilder_Flush();
        VertexBuilder_EndFrame();
        DynamicVertexBuffer_Advance();
    }
    // Freed only after the loop, when the last flush has drawn everything that uses the texture.
    DeviceTexture_Free(texture);
    state.SetItemsProcessed(int64_t(state.iterations()) * 10000);
}

void BM_GlyphCacheInsert(benchmark::State& state)
{
    MeasureFont();
    Font_Init();
    Font_SetSystemFontFolder("/usr/share/fonts/truetype/dejavu");
    const int32_t index = Font_AddFile("DejaVuSans", 12, false, false, 32, 127);
    CFontQF* font = Font_Get(index);
    if (!font) {
        state.SkipWithError("no DejaVu Sans");
        return;
    }
    // An untimed round first, so that one-time costs of loading the glyphs do not fall on the
    // first timed pass.
    for (int c = 33; c < 127; ++c)
        font->GetGlyph(c, true);
    for (auto _ : state) {
        // Layout comes before each round because the glyphs were already fetched by the round
        // before. Without it the loop would only time lookups of glyphs that are present.
        font->Cache().Layout();
        for (int c = 33; c < 127; ++c)
            benchmark::DoNotOptimize(font->GetGlyph(c, true));
    }
    // Codes 33 to 126 are 94 glyphs; the space, 32, is not requested.
    state.SetItemsProcessed(int64_t(state.iterations()) * 94);
}

}  // namespace

// The two megabyte passes report in milliseconds and the rest in microseconds. Each baseline is
// registered in the same unit as the benchmark it is set against.
BENCHMARK(BM_SplitAndMeasure)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SplitAndMeasureBaseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawTextCachedGlyphs)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DrawTextColourCachedGlyphs)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DrawTextTransformedCachedGlyphs)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DrawTextTransformedColourCachedGlyphs)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DrawTextShortLines)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DrawTextBaselineMemcpy)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DrawTextBaselineBatchMemcpy)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GlyphCacheInsert)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
