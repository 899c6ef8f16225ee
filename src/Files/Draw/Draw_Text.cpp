// Text state, the splitter, the layout engine, measuring and the text
// drawing workers. Index:
//   State              Text_InitState .. Text_GetVAlign
//   Splitting          Text_SplitLines, Text_GetWidth, Text_GetHeight
//   Layout             Text_Layout, Text_Measure, Text_MeasureWrapped
//   Drawing            Text_Draw .. Text_DrawLineList
#include "Files/Draw/Draw_Text.h"

#include "Files/Base/Base_Console.h"
#include "Files/Code/Code_StackTrace.h"
#include "Files/Font/Font_Class.h"
#include "Files/Font/Font_Default.h"
#include "Files/Font/Font_Main.h"
#include "Files/Graphics_API/DirectX11/DirectX11_DrawState.h"
#include "Files/Option/Option_Main.h"
#include "Files/Support/Support_Utf8Text.h"
#include "Platform/MemoryManager.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// The font index set by Text_SetFont, or -1 for none, when Text_SelectFont falls back to the
// default font. Changing it does not touch s_drawingFont, which follows at the next
// Text_SelectFont.
int32_t s_currentFont = -1;
// Borrowed, not owned: the font last chosen by Text_SelectFont, or the one a MeasureFont has put
// in for a while. Splitting and layout measure with it.
CFontQF* s_drawingFont = nullptr;
// Owned here: made on first need by DefaultFont and deleted by Text_FreeDebugFont.
CFontQF* s_defaultFont = nullptr;
// Optional callback that Text_FreeDebugFont runs once the default font is gone.
void (*s_dropDebugTexture)() = nullptr;
// Both alignments hold 0, 1 or 2, since the setters turn other values into 0. Here 1 centres and 2
// right-aligns; for s_valign 1 is middle and 2 is bottom.
int32_t s_halign = 0;
int32_t s_valign = 0;

constexpr float kPi = 3.14159265358979323846f;

#if defined(__SSE2__)
// Sixteen ASCII bytes widened to code points.
inline void Widen16(uint32_t* out, __m128i bytes)
{
    // Interleaving with zeros doubles the width each time: sixteen bytes become two runs of eight
    // 16-bit values, then four runs of four 32-bit ones, still in text order. That is a correct
    // decode only because an ASCII byte equals its code point.
    const __m128i zero = _mm_setzero_si128();
    const __m128i lo = _mm_unpacklo_epi8(bytes, zero), hi = _mm_unpackhi_epi8(bytes, zero);
    auto* o = reinterpret_cast<__m128i*>(out);
    _mm_storeu_si128(o + 0, _mm_unpacklo_epi16(lo, zero));
    _mm_storeu_si128(o + 1, _mm_unpackhi_epi16(lo, zero));
    _mm_storeu_si128(o + 2, _mm_unpacklo_epi16(hi, zero));
    _mm_storeu_si128(o + 3, _mm_unpackhi_epi16(hi, zero));
}
#endif

// Decodes the text into a new zero-terminated buffer with room for `extra`
// code points more than the text's; the count in *n. A sequence whose lead
// byte claims continuation bytes that are not there swallows what follows,
// so the text can end before the counted characters do: the count is then
// cut there rather than reading past the terminator.
uint32_t* Decode(const char* text, int32_t* n, int32_t extra)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    const size_t bytes = std::strlen(text);
    const unsigned char* end = p + bytes;
    // Room for a code point a byte: never fewer than the characters. Every
    // code point up to the terminator is written; the room after it is
    // only ever read once written.
    auto* buffer = static_cast<uint32_t*>(MEM_ALLOC_NOZERO(sizeof(uint32_t) * (bytes + size_t(extra) + 1)));
    int32_t i = 0;
    // The ASCII start, a code point a byte, needs no count.
#if defined(__SSE2__)
    for (; end - p >= 16; p += 16, i += 16) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        // The mask gathers the top bit of each byte, so a non-zero mask means the chunk holds
        // something other than ASCII. It is then left to the loops below.
        if (_mm_movemask_epi8(chunk) != 0)
            break;
        Widen16(buffer + i, chunk);
    }
#endif
    while (p < end && *p < 0x80)
        buffer[i++] = *p++;
    // From the first other byte on, the counted characters bound the decode.
    const int32_t count = p < end ? i + UTF8_Length(reinterpret_cast<const char*>(p)) : i;
    // For "aé", three bytes, the "a" is already copied and i is 1; one more character is counted,
    // so count is 2.
    while (i < count) {
#if defined(__SSE2__)
        // Both bounds are needed: the count limits what is written, the byte end what is read.
        if (count - i >= 16 && end - p >= 16) {
            const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            if (_mm_movemask_epi8(chunk) == 0) {
                Widen16(buffer + i, chunk);
                i += 16;
                p += 16;
                continue;
            }
        }
#endif
        // Eight ASCII bytes at a time.
        if (count - i >= 8 && end - p >= 8) {
            uint64_t w;
            std::memcpy(&w, p, sizeof w);
            // One test for eight bytes: each 0x80 picks out the top bit of one byte, so zero means
            // they are ASCII throughout.
            if ((w & 0x8080808080808080ull) == 0) {
                for (int32_t k = 0; k < 8; ++k)
                    buffer[i + k] = p[k];
                i += 8;
                p += 8;
                continue;
            }
        }
        if (*p == 0)
            break;
        if (*p < 0x80) {
            buffer[i++] = *p++;
            continue;
        }
        const char* q = reinterpret_cast<const char*>(p);
        // The decoder moves q past the sequence it read, and p resumes from there.
        buffer[i++] = UTF8_DecodeChar(&q);
        p = reinterpret_cast<const unsigned char*>(q);
    }
    // Placed at i rather than count, as the loop may have ended early.
    buffer[i] = 0;
    *n = i;
    return buffer;
}

TextLine* Append(TextLineList* list, uint32_t* text)
{
    // Only the text is set here. The null next that ends a walk, and the zero offsets and gaps,
    // rely on MEM_ALLOC returning cleared memory.
    auto* line = static_cast<TextLine*>(MEM_ALLOC(sizeof(TextLine)));
    line->text = text;
    if (list->tail)
        list->tail->next = line;
    else
        list->head = line;
    list->tail = line;
    ++list->count;
    return line;
}

bool IsNewline(uint32_t c) { return c == 10 || c == 13; }

// The first newline in [b, n), else n.
int32_t FindNewline(const uint32_t* buf, int32_t b, int32_t n)
{
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi32(10), cr = _mm_set1_epi32(13);
    const auto hits = [&](int32_t at) {
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf + at));
        return _mm_or_si128(_mm_cmpeq_epi32(c, lf), _mm_cmpeq_epi32(c, cr));
    };
    // Sixteen code points a test; the four at a time below find the one.
    for (; n - b >= 16; b += 16) {
        const __m128i any = _mm_or_si128(_mm_or_si128(hits(b), hits(b + 4)), _mm_or_si128(hits(b + 8), hits(b + 12)));
        if (_mm_movemask_epi8(any) != 0)
            break;
    }
    for (; n - b >= 4; b += 4) {
        // One bit for each of the four code points, the lowest bit for the first. A mask of 4 has
        // two trailing zeros, so the newline is at b + 2.
        const int mask = _mm_movemask_ps(_mm_castsi128_ps(hits(b)));
        if (mask != 0)
            return b + __builtin_ctz(unsigned(mask));
    }
#endif
    while (b < n && !IsNewline(buf[b]))
        ++b;
    return b;
}

std::string CallStackText()
{
    std::string text;
    // Follows the previous links from the head, one frame to a line; a negative line number is
    // left out.
    for (const StackTraceFrame* f = StackTrace_Head(); f; f = f->previous) {
        text += f->name ? f->name : "<unknown>";
        if (f->line >= 0)
            text += " (line " + std::to_string(f->line) + ")";
        text += "\n";
    }
    return text;
}

CFontQF* DefaultFont()
{
    if (!s_defaultFont) {
        s_defaultFont = new CFontQF();
        s_defaultFont->InitFromEmbedded(g_DefaultFontRecord);
    }
    return s_defaultFont;
}

// The alpha byte of the text colours: 0 for none, the draw alpha otherwise.
struct Pen {
    uint32_t colour;
    float alpha;
};
// The mask drops the colour word's top byte, because alpha travels separately as a float.
Pen DrawPen() { return {Draw_GetColour() & 0xFFFFFFu, Draw_GetAlpha()}; }

}  // namespace

void TextLineList_Free(TextLineList* list)
{
    // The lines' texts point into the one shared buffer, so just the nodes and that buffer are
    // freed. next has to be read before its node goes.
    for (TextLine* line = list->head; line;) {
        TextLine* next = line->next;
        MEM_FREE(line);
        line = next;
    }
    MEM_FREE(list->buffer);
    *list = TextLineList{};
}

int32_t Text_WideLength(const uint32_t* text)
{
    int32_t n = 0;
    // A null text counts as length 0.
    while (text && text[n])
        ++n;
    return n;
}

bool Text_IsBreakSpace(uint32_t c)
{
    switch (c) {
    // Zero and the newlines are included, so the word scans in Text_SplitLines stop at them too.
    // The no-break spaces 160, 8199 and 8239 are not listed, which keeps the words around them
    // together.
    case 0: case 9: case 10: case 11: case 12: case 13: case 32: case 133: case 5760: case 6158:
    case 8192: case 8193: case 8194: case 8195: case 8196: case 8197: case 8198:
    case 8200: case 8201: case 8202: case 8203: case 8204: case 8205:
    case 8232: case 8233: case 8287: case 12288:
        return true;
    default:
        return false;
    }
}

// ---- State ----

void Text_InitState()
{
    // Resets the font index, alignments, colour and alpha, but leaves s_drawingFont alone;
    // Text_FreeDebugFont clears that itself before calling here.
    s_currentFont = -1;
    s_halign = s_valign = 0;
    Graphics_API_SetColourWord(g_DefaultDrawColour);
    Graphics_API_SetAlphaByte(255);
}

void Text_SetDebugTextureDrop(void (*drop)()) { s_dropDebugTexture = drop; }

void Text_FreeDebugFont()
{
    delete s_defaultFont;
    s_defaultFont = nullptr;
    // The drawing font may be the default font just deleted, so it is forgotten as well and picked
    // anew on the next use.
    s_drawingFont = nullptr;
    if (s_dropDebugTexture)
        s_dropDebugTexture();
    Text_InitState();
}

void Text_SetFont(int32_t font)
{
    if (Font_Exists(font)) {
        s_currentFont = font;
        return;
    }
    // An index without a font is not remembered: Text_GetFont then reports -1. The default font is
    // built now rather than at the first draw.
    s_currentFont = -1;
    DefaultFont();
}

int32_t Text_GetFont() { return s_currentFont; }

CFontQF* Text_SelectFont()
{
    // Looked up afresh on each call, so a font that has gone since Text_SetFont gives way to the
    // default one.
    CFontQF* font = Font_Get(s_currentFont);
    s_drawingFont = font ? font : DefaultFont();
    return s_drawingFont;
}

// Keeps the font last selected even if Text_SetFont has been called since; code that needs the new
// font must call Text_SelectFont first.
CFontQF* Text_GetDrawingFont() { return s_drawingFont ? s_drawingFont : Text_SelectFont(); }
CFontQF* Text_GetDefaultFont() { return DefaultFont(); }

void Text_SetHAlign(int32_t align) { s_halign = (align == 1 || align == 2) ? align : 0; }
void Text_SetVAlign(int32_t align) { s_valign = (align == 1 || align == 2) ? align : 0; }
int32_t Text_GetHAlign() { return s_halign; }
int32_t Text_GetVAlign() { return s_valign; }

// ---- Splitting ----

void Text_SplitLines(const char* text, int32_t wrapWidth, TextLineList* list)
{
    // Frees what the list held, so a list can be filled again but must be initialised before its
    // first use.
    TextLineList_Free(list);
    if (!text || !*text)
        return;
    const CFontQF* font = Text_GetDrawingFont();
    int32_t n = 0;
    uint32_t* buf = Decode(text, &n, 0);
    list->buffer = buf;
    // A negative width turns wrapping off. Zero does not: it wraps to a width of 0, where a line
    // with text in it ends in the message below.
    const bool wrap = wrapWidth >= 0;
    const int32_t W = wrap ? wrapWidth : 10000000;
    int32_t s = 0, b = 0;
    uint32_t ended = 0;  // the newline that ended the previous line, 0 for none
    while (s < n) {
        // In "a", CR, LF, "b" the CR ends the first line and the LF is skipped here, giving two
        // lines. Two LFs in a row do not match, so they give an empty line between.
        if ((ended == 13 && buf[s] == 10) || (ended == 10 && buf[s] == 13)) {
            // The second half of a CR LF or LF CR pair only closes it.
            ended = 0;
            b = ++s;
            continue;
        }
        if (!wrap) {
            b = FindNewline(buf, s, n);
        } else {
            int32_t width = 0, previous = -1;
            b = s;
            // Leading spaces are kept and use up width, measured apart from the text that follows.
            while (b < n && buf[b] == 32 && width < W) {
                width += font->GetKernedAdvance(previous, 32);
                previous = 32;
                ++b;
            }
            // The first code point after the spaces is measured without kerning against them.
            previous = -1;
            while (b < n && width < W && !IsNewline(buf[b])) {
                width += font->GetKernedAdvance(previous, int32_t(buf[b]));
                previous = int32_t(buf[b]);
                ++b;
            }
            // The last code point went over the width, so it is handed back. A line that comes to
            // exactly W keeps it.
            if (width > W)
                --b;
            if (!IsNewline(buf[b])) {
                // Not even one code point fits. Going on would never advance s, so splitting
                // stops; lines already appended stay in the list.
                if (b <= s) {
                    std::string utf8(text);
                    const std::string stack = CallStackText();
                    g_DebugOutputConsole.Output("string \"%s\" with width %d - unable to fit\ncallstack - %s\n",
                                                utf8.c_str(), W, stack.c_str());
                    return;
                }
                if (b < n && !Text_IsBreakSpace(buf[b])) {
                    // The cut fell inside a word, so go back to the space before it. In "hello
                    // world" with eight code points fitting, b is 8 and h walks back to 5: the
                    // line is "hello" and the next starts at 6.
                    int32_t h = b - 1;
                    while (h > s && !Text_IsBreakSpace(buf[h]))
                        --h;
                    if (h > s) {
                        b = h;
                    } else {
                        // A word wider than the width stays whole.
                        while (b < n && !Text_IsBreakSpace(buf[b]))
                            ++b;
                    }
                }
                // Spaces before the break are cut off the line by an earlier zero, so they do not
                // count when the line is measured for alignment.
                int32_t e = b;
                while (e > s && Text_IsBreakSpace(buf[e - 1]))
                    --e;
                if (e < b)
                    buf[e] = 0;
            }
        }
        // Read before the next statement overwrites the newline with the line's terminator.
        ended = b < n && IsNewline(buf[b]) ? buf[b] : 0;
        buf[b] = 0;
        Append(list, buf + s);
        // Steps over the space or newline that was replaced. A newline at the very end leaves s at
        // n, so it adds no empty last line.
        s = b + 1;
        b = s;
    }
}

int32_t Text_GetWidth(const char* text, int32_t, int32_t wrapWidth, int32_t extraSpacing)
{
    // Selected before splitting, because Text_SplitLines measures with the drawing font. The extra
    // spacing counts in the widths below but not in where lines wrap.
    const CFontQF* font = Text_SelectFont();
    TextLineListScope lines;
    Text_SplitLines(text, wrapWidth, &lines.list);
    int32_t widest = 0;
    for (const TextLine* l = lines.list.head; l; l = l->next)
        widest = std::max(widest, font->GetLineWidth(l->text, extraSpacing));
    return widest;
}

int32_t Text_GetHeight(const char* text, int32_t separation, int32_t wrapWidth)
{
    const CFontQF* font = Text_SelectFont();
    TextLineListScope lines;
    Text_SplitLines(text, wrapWidth, &lines.list);
    if (lines.list.count == 0)
        return 0;
    const int32_t h = font->GetLineHeight();
    // The last line counts by its own height, the others by the separation, or the line height if
    // that is negative. Three lines of height 20 with separation 30 give 20 + 30 * 2 = 80.
    return h + (separation < 0 ? h : separation) * (lines.list.count - 1);
}

// ---- Layout ----

namespace {

// Working state of one Text_Layout call. Lines point into buf, which is edited in place, so edits
// must come after the lines already emitted or those lines would shift under their pointers.
struct Layout {
    const CFontQF* font;
    TextLineList* list;
    uint32_t* buf;
    int32_t n;
    // Frame width, line height, the advance of a space with character spacing included, then
    // character, line and paragraph spacing. Text_Layout fills the members by position, so their
    // order matters.
    float F, L, S, cs, ls, ps;
    float y = 0.0f, widest = 0.0f;

    TextLine* Line(uint32_t* text, float width, int32_t words)
    {
        TextLine* l = Append(list, text);
        l->width = width;
        l->wordCount = words;
        // The line takes the current y, and y then moves on to where the next line goes.
        l->y = y;
        y += L + ls;
        widest = std::max(widest, width);
        return l;
    }
    float WordWidth(int32_t at, int32_t count) const
    {
        // Character spacing is cut to a whole number here: 1.9 counts as 1.
        return font->GetPartialWidth(buf + at, count, int32_t(cs));
    }
    // Removes count code points at `at`; the tail moves left.
    void Remove(int32_t at, int32_t count)
    {
        // The + 1 takes the terminator along. For "a", three spaces, "b", Remove(2, 2) moves the
        // "b" and the zero, leaving "a b".
        std::memmove(buf + at, buf + at + count, sizeof(uint32_t) * size_t(n + 1 - at - count));
        n -= count;
    }
    // A zero at `at`; the tail moves right (the buffer has room).
    void InsertZero(int32_t at)
    {
        std::memmove(buf + at + 1, buf + at, sizeof(uint32_t) * size_t(n + 1 - at));
        buf[at] = 0;
        ++n;
    }

    // One paragraph [p, e) with wrapping; returns its new end.
    int32_t Paragraph(int32_t p, int32_t e, int32_t breakWords)
    {
        // Leading spaces of a paragraph are dropped, unlike in Text_SplitLines.
        while (p < e && buf[p] == 32)
            ++p;
        // A blank paragraph takes up height but adds no line to the list.
        if (p == e) {
            y += L + ls + ps;
            return e;
        }
        TextLine* last = nullptr;
        // k counts the words waiting on the current line and G is their width so far; nothing is
        // emitted until a word fails to fit.
        int32_t lineStart = p, k = 0, i = p;
        float G = 0.0f;
        while (i < e) {
            if (buf[i] == 32) {
                int32_t run = 0;
                while (i + run < e && buf[i + run] == 32)
                    ++run;
                if (i + run == e)
                    break;  // trailing spaces
                if (run > 1) {
                    // Runs of spaces shrink to one, so that one zero can end a line and the width
                    // needs one space per gap. The paragraph's end moves left with the text.
                    Remove(i + 1, run - 1);
                    e -= run - 1;
                }
                ++i;
            }
            const int32_t ws = i;
            while (i < e && buf[i] != 32)
                ++i;
            const int32_t we = i;
            const float w = WordWidth(ws, we - ws);
            if (k == 0)
                lineStart = ws;
            // The test leaves out one character spacing that G keeps. With F 100, S 8 and cs 2, a
            // G of 60 takes a word of 34, as 60 + 34 + 6 = 100, but not one of 35.
            if (G + w + (k > 0 ? S - cs : 0.0f) <= F) {
                G += w + (k > 0 ? S : 0.0f);
                ++k;
                continue;
            }
            if (w > F && breakWords == 1) {
                if (k > 0) {
                    // The space before the word becomes the terminator of the waiting line.
                    buf[ws - 1] = 0;
                    last = Line(buf + lineStart, G, k);
                }
                int32_t start = ws, end = we;
                // Cuts the word into pieces that fit. With F 30 and steps of 10, "abcdefg" emits
                // "abc" and "def" and keeps "g" back with G 10.
                for (;;) {
                    float width = 0.0f;
                    int32_t j = start, previous = -1;
                    while (j < end) {
                        const float step =
                            float(font->GetKernedAdvance(previous, int32_t(buf[j]))) * font->GetXScale() +
                            float(int32_t(cs));
                        // The first code point of a piece is taken however wide it is, so each
                        // pass advances and the loop ends even in a very narrow frame.
                        if (width + step > F && j > start)
                            break;
                        width += step;
                        previous = int32_t(buf[j]);
                        ++j;
                    }
                    // Kept back rather than emitted, so that following words can share its line.
                    if (j >= end) {
                        // The last piece starts the next line.
                        lineStart = start;
                        G = width;
                        k = 1;
                        break;
                    }
                    // There is no space to overwrite inside a word, so a terminator is squeezed in
                    // and both ends move right with the text.
                    InsertZero(j);
                    ++e;
                    ++end;
                    last = Line(buf + start, width, 1);
                    start = j + 1;
                }
                i = end;
                continue;
            }
            if (k > 0) {
                // The waiting line ends at the space before this word, and the word opens the next
                // line.
                buf[ws - 1] = 0;
                last = Line(buf + lineStart, G, k);
                lineStart = ws;
                G = w;
                k = 1;
            } else {
                // A word wider than the frame, with nothing waiting and no breaking asked for,
                // gets a line to itself and overhangs.
                buf[we] = 0;
                last = Line(buf + ws, w, 1);
                G = 0.0f;
                k = 0;
                // Steps over the zero just written, which would otherwise be read as part of the
                // next word.
                if (we < e)
                    i = we + 1;
            }
        }
        if (k > 0) {
            // Trailing spaces stay in the last line's text, but G does not count them.
            buf[e] = 0;
            last = Line(buf + lineStart, G, k);
        }
        if (last)
            last->paragraphEnd = true;
        y += ps;
        return e;
    }
};

}  // namespace

void Text_Layout(const char* text, TextLineList* list, float frameWidth, float frameHeight, uint32_t alignment,
                 bool wrap, int32_t breakWords, float charSpacing, float lineSpacing, float paragraphSpacing,
                 float* outWidth, float* outHeight)
{
    // The outputs are zeroed before the null check, so a null text measures 0 by 0.
    TextLineList_Free(list);
    if (outWidth)
        *outWidth = 0.0f;
    if (outHeight)
        *outHeight = 0.0f;
    if (!text)
        return;
    const CFontQF* font = Text_GetDrawingFont();
    int32_t n = 0;
    // Each cut inside a word inserts one zero and follows at least one code point, so spare room
    // for the character count is enough.
    const int32_t length = UTF8_Length(text);
    uint32_t* buf = Decode(text, &n, wrap && breakWords == 1 ? length : 0);
    list->buffer = buf;
    Layout lay{font, list, buf, n, frameWidth, float(font->GetRawLineHeight()),
               float(font->GetAdvance(32)) * font->GetXScale() + charSpacing, charSpacing, lineSpacing,
               paragraphSpacing};
    int32_t p = 0;
    TextLine* last = nullptr;
    // Compared with lay.n, not n, because a paragraph can remove spaces or insert zeros and so
    // change the length.
    while (p < lay.n) {
        int32_t e = p;
        while (e < lay.n && !IsNewline(buf[e]))
            ++e;
        // Saved before Paragraph runs, as that can move the text and write a zero over this place.
        const uint32_t newline = e < lay.n ? buf[e] : 0;
        if (wrap) {
            e = lay.Paragraph(p, e, breakWords);
        } else {
            // The terminator goes in first because GetLineWidth is given no length. The word count
            // of 0 keeps unwrapped lines from being justified.
            buf[e] = 0;
            last = lay.Line(buf + p, float(font->GetLineWidth(buf + p, int32_t(charSpacing))), 0);
        }
        buf[e] = 0;
        p = e + 1;
        if (newline && p < lay.n && IsNewline(buf[p]) && buf[p] != newline)
            ++p;  // CR LF and LF CR are one break
    }
    if (!wrap && last) {
        last->paragraphEnd = true;
        lay.y += paragraphSpacing;
    }
    // Takes off the spacing after the last line. Two lines of height 20 with line spacing 4 and
    // paragraph spacing 10 end at y 58, and 58 - 4 - 10 = 44.
    const float height = lay.y - lineSpacing - paragraphSpacing;
    if (wrap) {
        const float V = frameHeight - height;
        // The second byte of the alignment places the block in the frame: 1 middle, 2 bottom,
        // other values top. Unwrapped text is not shifted.
        const uint32_t valign = (alignment >> 8) & 0xFF;
        const float shift = valign == 1 ? V * 0.5f : valign == 2 ? V : 0.0f;
        if (shift != 0.0f)
            for (TextLine* l = list->head; l; l = l->next)
                l->y += shift;
    }
    // The low byte: 1 centres, 2 right-aligns, 3 justifies. Justifying shares the slack among the
    // gaps, so 12 spare over four words adds 4 to each of three gaps; a paragraph's last line is
    // left as it is.
    const uint32_t halign = alignment & 0xFF;
    for (TextLine* l = list->head; l; l = l->next) {
        // Wrapped lines align within the frame, unwrapped ones against the widest line.
        const float slack = (wrap ? frameWidth : lay.widest) - l->width;
        if (halign == 2)
            l->xOffset = slack;
        else if (halign == 1)
            l->xOffset = slack * 0.5f;
        else if (halign == 3 && !l->paragraphEnd && l->wordCount > 1)
            l->wordGap = slack / float(l->wordCount - 1);
    }
    if (outWidth)
        *outWidth = lay.widest;
    // Blank paragraphs alone advance y without adding lines, and such a text reports a height of
    // 0.
    if (outHeight)
        *outHeight = list->count ? height : 0.0f;
}

namespace {

// Selects a font for one measurement and puts the drawing font back.
class MeasureFont {
public:
    explicit MeasureFont(int32_t font) : m_saved(s_drawingFont)
    {
        CFontQF* f = Font_Get(font);
        s_drawingFont = f ? f : DefaultFont();
    }
    // The saved pointer may be null; the next Text_GetDrawingFont then selects a font again.
    ~MeasureFont() { s_drawingFont = m_saved; }
    MeasureFont(const MeasureFont&) = delete;
    MeasureFont& operator=(const MeasureFont&) = delete;

private:
    CFontQF* m_saved;
};

}  // namespace

void Text_Measure(const char* text, int32_t font, float charSpacing, float lineSpacing, float paragraphSpacing,
                  float* outWidth, float* outHeight)
{
    // Must come before the layout, which measures with the drawing font. Without wrapping and with
    // alignment 0, the frame sizes passed on play no part.
    MeasureFont use(font);
    TextLineListScope lines;
    Text_Layout(text, &lines.list, 1e30f, 1e30f, 0, false, 0, charSpacing, lineSpacing, paragraphSpacing, outWidth,
                outHeight);
}

void Text_MeasureWrapped(const char* text, int32_t font, float frameWidth, bool wrap, int32_t breakWords,
                         float charSpacing, float lineSpacing, float paragraphSpacing, float* outWidth,
                         float* outHeight)
{
    MeasureFont use(font);
    TextLineListScope lines;
    Text_Layout(text, &lines.list, frameWidth, 1e30f, 0, wrap, breakWords, charSpacing, lineSpacing,
                paragraphSpacing, outWidth, outHeight);
}

// ---- Drawing ----

namespace {

// Runs the passes of one text draw: the shadow pass first when the font
// needs one (offset by the drop shadow), then the main pass; SDF fonts are
// wrapped in their set-up.
template <typename Body>
void Passes(CFontQF* font, const FontEffects* effects, Body&& body)
{
    // Without effects from the caller the font's own apply. The body runs once or twice, so it
    // must not change anything the second run depends on.
    const FontEffects& e = effects ? *effects : font->Effects();
    if (Font_NeedsShadowPass(font, &e)) {
        Font_BeginSDFDraw(font, true, &e);
        body(true, e.dropShadowOffsetX, e.dropShadowOffsetY);
        Font_EndSDFDraw();
    }
    // The main pass comes last so that the text lies over its shadow.
    if (font->IsSDF())
        Font_BeginSDFDraw(font, false, &e);
    body(false, 0.0f, 0.0f);
    if (font->IsSDF())
        Font_EndSDFDraw();
}

}  // namespace

void Text_Draw(float x, float y, const char* text, int32_t separation, int32_t wrapWidth)
{
    CFontQF* font = Text_SelectFont();
    TextLineListScope lines;
    Text_SplitLines(text, wrapWidth, &lines.list);
    const int32_t h = font->GetLineHeight();
    const int32_t d = separation < 0 ? h : separation;
    const int32_t n = lines.list.count;
    // Whole-number halves keep the offset on whole pixels. With height 21, separation 30 and two
    // lines, the middle shift is 10 + 15 = 25 and the bottom shift 51.
    if (s_valign == 1)
        y -= float(h / 2 + (d * (n - 1)) / 2);
    else if (s_valign == 2)
        y -= float(h + d * (n - 1));
    const Pen pen = DrawPen();
    Passes(font, nullptr, [&](bool, float ox, float oy) {
        int32_t i = 0;
        for (const TextLine* l = lines.list.head; l; l = l->next, ++i) {
            // Empty lines are not drawn, but i still counts them, so the lines below keep their
            // places.
            if (!l->text[0])
                continue;
            float shift = 0.0f;
            if (s_halign != 0) {
                const int32_t W = font->GetLineWidth(l->text, 0);
                shift = s_halign == 1 ? -float(W / 2) : -float(W);
            }
            font->DrawLine(x + shift + ox, y + float(i * d) + oy, l->text, pen.colour, pen.alpha);
        }
    });
}

void Text_DrawColour(float x, float y, const char* text, int32_t separation, int32_t wrapWidth, uint32_t c1,
                     uint32_t c2, uint32_t c3, uint32_t c4, float alpha)
{
    CFontQF* font = Text_SelectFont();
    TextLineListScope lines;
    Text_SplitLines(text, wrapWidth, &lines.list);
    const int32_t h = font->GetLineHeight();
    const int32_t d = separation < 0 ? h : separation;
    const int32_t n = lines.list.count;
    // The block counts as d * n here, without the separate last line of Text_Draw: height 21,
    // separation 30 and two lines give 30 for the middle and 60 for the bottom.
    if (s_valign == 1)
        y -= float((d * n) / 2);
    else if (s_valign == 2)
        y -= float(d * n);
    Passes(font, nullptr, [&](bool, float ox, float oy) {
        int32_t i = 0;
        for (const TextLine* l = lines.list.head; l; l = l->next, ++i) {
            if (!l->text[0])
                continue;
            float shift = 0.0f;
            if (s_halign != 0) {
                const int32_t W = font->GetLineWidth(l->text, 0);
                shift = s_halign == 1 ? -float(W / 2) : -float(W);
            }
            font->DrawLineColour(x + shift + ox, y + float(i * d) + oy, l->text, c1, c2, c3, c4, alpha);
        }
    });
}

namespace {

// Places the lines of turned and scaled text and leaves the drawing of each to drawOne. The caller
// selects the font first, because the splitter uses the drawing font rather than the one passed
// in.
template <typename DrawOne>
void DrawTransformedLines(CFontQF* font, float x, float y, const char* text, int32_t separation, int32_t wrapWidth,
                          float xscale, float yscale, float angle, DrawOne&& drawOne)
{
    TextLineListScope lines;
    Text_SplitLines(text, wrapWidth, &lines.list);
    const float theta = angle * kPi / 180.0f;
    const float sn = std::sin(theta), cs = std::cos(theta);
    const int32_t h = font->GetLineHeight();
    const float d = float(separation < 0 ? h : separation);
    const float n = float(lines.list.count);
    // The way from one line to the next, turned with the text. At angle 0 it is straight down by d
    // * yscale; at 90 it points right instead.
    const float stepX = sn * yscale * d, stepY = cs * yscale * d;
    // Vertical alignment moves back along that same step, so the block pivots as one. Three lines
    // with d 20 at scale 1 and angle 0 move up by 30.
    if (s_valign == 1) {
        x -= n * stepX * 0.5f;
        y -= n * stepY * 0.5f;
    } else if (s_valign == 2) {
        x -= n * stepX;
        y -= n * stepY;
    }
    const float sx = xscale * font->GetXScale(), sy = yscale * font->GetYScale();
    const FontEffects& e = font->Effects();
    // The offsets handed in by Passes are ignored, since they are neither scaled nor turned.
    Passes(font, nullptr, [&](bool shadow, float, float) {
        // The shadow's offset turns with the text.
        float ox = 0.0f, oy = 0.0f;
        if (shadow) {
            const float dx = e.dropShadowOffsetX * sx, dy = e.dropShadowOffsetY * sy;
            // At angle 90 an offset of 4 downwards becomes 4 to the right.
            ox = dx * cs + dy * sn;
            oy = -dx * sn + dy * cs;
        }
        float lx = x, ly = y;
        for (const TextLine* l = lines.list.head; l; l = l->next) {
            if (l->text[0]) {
                float s = 0.0f;
                if (s_halign != 0) {
                    // The shift runs along the turned baseline, hence the split into cosine and
                    // sine at the draw below. It is scaled by xscale alone, without the font's own
                    // scale in sx.
                    const float W = float(font->GetLineWidth(l->text, 0));
                    s = s_halign == 1 ? -(W * xscale * 0.5f) : -(W * xscale);
                }
                drawOne(lx + s * cs + ox, ly - s * sn + oy, l->text, sx, sy);
            }
            // Stepped for empty lines too, so they keep their space.
            lx += stepX;
            ly += stepY;
        }
    });
}

}  // namespace

void Text_DrawTransformed(float x, float y, const char* text, int32_t separation, int32_t wrapWidth, float xscale,
                          float yscale, float angle)
{
    CFontQF* font = Text_SelectFont();
    const Pen pen = DrawPen();
    DrawTransformedLines(font, x, y, text, separation, wrapWidth, xscale, yscale, angle,
                         [&](float lx, float ly, const uint32_t* line, float sx, float sy) {
                             font->DrawLineTransformed(lx, ly, line, sx, sy, angle, pen.colour, pen.alpha);
                         });
}

void Text_DrawTransformedColour(float x, float y, const char* text, int32_t separation, int32_t wrapWidth,
                                float xscale, float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3,
                                uint32_t c4, float alpha)
{
    // The four corner colours and the alpha come from the caller, so the drawing state's colour
    // and alpha are not read.
    CFontQF* font = Text_SelectFont();
    DrawTransformedLines(font, x, y, text, separation, wrapWidth, xscale, yscale, angle,
                         [&](float lx, float ly, const uint32_t* line, float sx, float sy) {
                             font->DrawLineTransformedColour(lx, ly, line, sx, sy, angle, c1, c2, c3, c4, alpha);
                         });
}

void Text_DrawLineList(float x, float y, const TextLineList* list, float charSpacing, const FontEffects* effects,
                       bool baseline)
{
    if (!list)
        return;
    // Takes the drawing font as it stands instead of selecting one, so it should still be the font
    // the list was laid out with.
    CFontQF* font = Text_GetDrawingFont();
    const Pen pen = DrawPen();
    Passes(font, effects, [&](bool, float ox, float oy) {
        // The places come from the list: xOffset, y and wordGap as Text_Layout left them, added to
        // the origin. The separation and alignment settings of the other draws have no effect
        // here.
        for (const TextLine* l = list->head; l; l = l->next)
            if (l->text && l->text[0])
                font->DrawLineSpaced(x + l->xOffset + ox, y + l->y + oy, l->text, pen.colour, pen.alpha,
                                     charSpacing, l->wordGap, effects, baseline);
    });
}
