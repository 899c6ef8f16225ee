// Text: the state the drawing built-ins share (current font, alignment),
// the two line builders (the splitter behind draw_text and string_width,
// the layout engine behind text in a frame), measuring, and the workers
// that draw text through the drawing font's per-line routines. Text is
// UTF-8 here and 32-bit code points inside a line list. Main thread only.
#pragma once

#include <cstdint>

class CFontQF;
struct FontEffects;

// One line inside its list's code-point buffer; the splitter leaves every
// field after text at 0.
struct TextLine {
    TextLine* next;
    uint32_t* text;     // zero-terminated inside the buffer
    float xOffset;      // horizontal alignment shift (layout engine)
    float y;            // top relative to the frame (layout engine)
    float wordGap;      // extra width at each space when justifying
    float width;
    bool paragraphEnd;
    int32_t wordCount;
};

// Owns its nodes and the buffer every line points into.
struct TextLineList {
    TextLine* head = nullptr;
    TextLine* tail = nullptr;
    int32_t count = 0;
    uint32_t* buffer = nullptr;
};
void TextLineList_Free(TextLineList* list);
// Frees the list when the scope ends (script errors unwind through text).
class TextLineListScope {
public:
    TextLineListScope() = default;
    ~TextLineListScope() { TextLineList_Free(&list); }
    TextLineListScope(const TextLineListScope&) = delete;
    TextLineListScope& operator=(const TextLineListScope&) = delete;
    TextLineList list;
};

int32_t Text_WideLength(const uint32_t* text);
// 0, 9-13, 32, 133, 5760, 6158, 8192-8198, 8200-8205, 8232, 8233, 8287,
// 12288; the no-break spaces are not among them.
bool Text_IsBreakSpace(uint32_t code);

// ---- State ----
// Font -1, alignment left and top, the default draw colour and alpha 1.
void Text_InitState();
// Deletes the default font object, drops the debug overlay's texture of
// runner image 15 (its next reset makes it again), then as Text_InitState
// (shutdown).
void Text_FreeDebugFont();
// The overlay's drop of that texture, installed at start-up.
void Text_SetDebugTextureDrop(void (*drop)());
// An existing font becomes current; any other index makes it -1.
void Text_SetFont(int32_t font);
int32_t Text_GetFont();
// The drawing font: the current one, else the default font.
CFontQF* Text_SelectFont();
CFontQF* Text_GetDrawingFont();
CFontQF* Text_GetDefaultFont();
// 1 and 2 are kept, anything else is 0.
void Text_SetHAlign(int32_t align);
void Text_SetVAlign(int32_t align);
int32_t Text_GetHAlign();
int32_t Text_GetVAlign();

// ---- Splitting and measuring (the drawing font must be selected) ----
// Lines at carriage returns and line feeds and, with a wrap width of 0 or
// more, at break spaces.
void Text_SplitLines(const char* text, int32_t wrapWidth, TextLineList* list);
int32_t Text_GetWidth(const char* text, int32_t separation, int32_t wrapWidth, int32_t extraSpacing);
// Line height + separation x (lines - 1); a negative separation is the
// line height; 0 without lines.
int32_t Text_GetHeight(const char* text, int32_t separation, int32_t wrapWidth);

// ---- The layout engine ----
// alignment: low byte horizontal (0 left, 1 centre, 2 right, 3 justify),
// second byte vertical (0 top, 1 middle, 2 bottom). breakWords 1 cuts
// words wider than the frame. The outs, when given, get the widest line
// and the text height.
void Text_Layout(const char* text, TextLineList* list, float frameWidth, float frameHeight, uint32_t alignment,
                 bool wrap, int32_t breakWords, float charSpacing, float lineSpacing, float paragraphSpacing,
                 float* outWidth, float* outHeight);
void Text_Measure(const char* text, int32_t font, float charSpacing, float lineSpacing, float paragraphSpacing,
                  float* outWidth, float* outHeight);
void Text_MeasureWrapped(const char* text, int32_t font, float frameWidth, bool wrap, int32_t breakWords,
                         float charSpacing, float lineSpacing, float paragraphSpacing, float* outWidth,
                         float* outHeight);

// ---- Drawing (colours 0xBBGGRR, alpha 0..1, angles in degrees) ----
void Text_Draw(float x, float y, const char* text, int32_t separation, int32_t wrapWidth);
void Text_DrawColour(float x, float y, const char* text, int32_t separation, int32_t wrapWidth, uint32_t c1,
                     uint32_t c2, uint32_t c3, uint32_t c4, float alpha);
void Text_DrawTransformed(float x, float y, const char* text, int32_t separation, int32_t wrapWidth, float xscale,
                          float yscale, float angle);
void Text_DrawTransformedColour(float x, float y, const char* text, int32_t separation, int32_t wrapWidth,
                                float xscale, float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3,
                                uint32_t c4, float alpha);
// A list from Text_Layout; effects null for the font's own.
void Text_DrawLineList(float x, float y, const TextLineList* list, float charSpacing, const FontEffects* effects,
                       bool baseline);

// ---- SDF text passes (Draw_TextSDF.cpp) ----
// Finds the three SDF shaders and their uniforms (start-up, after the
// shaders are loaded).
void Font_InitSDFShaders();
// True when no script shader is set, the font is SDF and its (or the
// given) effects have the drop shadow on.
bool Font_NeedsShadowPass(const CFontQF* font, const FontEffects* effects);
// Sets up the pass's SDF shader (effects null: the font's own); undone by
// Font_EndSDFDraw.
void Font_BeginSDFDraw(CFontQF* font, bool shadowPass, const FontEffects* effects);
void Font_EndSDFDraw();
// The threshold of a distance in pixels for a spread: 1 - (v / 2s + 0.5),
// clamped to 0.001 .. 0.9999.
float Draw_SDFThreshold(float distance, int32_t spread);
// The mode of the pass in progress: 0 plain, 1 effects, 2 shadow, -1 none.
int32_t Draw_ActiveSDFMode();
