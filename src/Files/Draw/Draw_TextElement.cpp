// Text elements of layers and the text block they draw: the element's own
// transform, the layout against its frame, the cull against the view's
// rectangle, and stencil clipping of text
// that overflows a wrapping frame. The clip marks the frame in the stencil,
// draws the text where it is marked, and clears the mark again, so the
// stencil ends as it began. Text blocks do not nest. Main thread only.
#include "Files/Draw/Draw_TextElement.h"

#include "Files/Draw/Draw_Layers.h"
#include "Files/Draw/Draw_Text.h"
#include "Files/Font/Font_Class.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Device.h"
#include "Files/Graphics_API/DirectX11/DirectX11_DrawState.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Matrix.h"
#include "Files/Graphics_API/DirectX11/DirectX11_RenderState.h"
#include "Files/Graphics_API/DirectX11/DirectX11_State.h"
#include "Files/Graphics_API/DirectX11/DirectX11_View.h"
#include "Files/Room/Room_Element.h"
#include "Files/Sprite/Sprite_Main.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

using RSM = RenderStateManager;

// The nine states of a block, in the order they are applied.
constexpr int32_t kBlockStates[DRAW_STATE_BLOCK_SIZE] = {
    RS_STENCILREF, RS_STENCILENABLE, RS_STENCILFUNC, RS_STENCILPASS, RS_COLORWRITEENABLE,
    RS_ZWRITEENABLE, RS_ALPHATESTENABLE, RS_ALPHAREF, RS_ALPHAFUNC,
};
enum BlockSlot { B_REF, B_ENABLE, B_FUNC, B_PASS, B_COLOURWRITE, B_ZWRITE, B_ALPHATEST, B_ALPHAREF, B_ALPHAFUNC };

constexpr uint32_t kCmpGreater = 5, kCmpLessEqual = 4;
constexpr uint32_t kOpReplace = 3, kOpIncrement = 7, kOpZero = 2;

struct TextClipState {
    std::vector<DrawStateBlock> blocks;
    DrawStateBlock saved;
};
TextClipState s_clip;
int32_t s_clipsDrawn = 0;

DrawStateBlock SaveBlock()
{
    DrawStateBlock b;
    for (int i = 0; i < DRAW_STATE_BLOCK_SIZE; ++i)
        b.values[i] = RSM::GetRenderState(kBlockStates[i]);
    return b;
}

DrawStateBlock EmptyBlock()
{
    DrawStateBlock b;
    for (uint32_t& v : b.values)
        v = DRAW_STATE_UNCHANGED;
    return b;
}

void AlphaTestOn()
{
    RSM::SetRenderState(RS_ALPHATESTENABLE, 1);
    RSM::SetRenderState(RS_ALPHAREF, 0);
    RSM::SetRenderState(RS_ALPHAFUNC, kCmpGreater);
}

// The frame as an untextured white strip at the drawing depth, flushed.
void FrameRectangle(float width, float height)
{
    const float z = GR_GetDepth();
    auto* v = static_cast<VertexPositionColour*>(VertexBuilder_Alloc(PRIMITIVE_TRIANGLESTRIP, nullptr, 16, 4));
    if (v) {
        v[0] = {0.0f, 0.0f, z, 0xFFFFFFFFu};
        v[1] = {width, 0.0f, z, 0xFFFFFFFFu};
        v[2] = {0.0f, height, z, 0xFFFFFFFFu};
        v[3] = {width, height, z, 0xFFFFFFFFu};
    }
    VertexBuilder_Flush();
}

// How far the font's glyphs may reach past the laid-out box: a line height
// for overhangs and descenders, and the reach of its outline, glow and
// drop shadow when those are on.
float GlyphReach(const CFontQF* font)
{
    float reach = float(font->GetRawLineHeight()) * std::max(font->GetXScale(), font->GetYScale());
    const FontEffects& e = font->Effects();
    if (e.enabled) {
        float extra = 0.0f;
        if (e.outlineEnable)
            extra = std::max(extra, e.outlineDistance);
        if (e.glowEnable)
            extra = std::max(extra, e.glowEnd);
        if (e.dropShadowEnable)
            extra = std::max(extra, std::max(std::fabs(e.dropShadowOffsetX), std::fabs(e.dropShadowOffsetY)) +
                                        e.dropShadowSoftness);
        reach += extra;
    }
    return reach;
}

// False when the laid-out text, as the world matrix places it, lies wholly
// outside cull. The box is the text's and, when it wraps, its frame's too
// (text over the frame's bottom may be shifted up by its alignment).
bool BlockMeetsCull(const GRCullRect& cull, const CFontQF* font, float width, float height, float frameWidth,
                    float frameHeight, bool wrap)
{
    const float reach = GlyphReach(font);
    const float w = wrap ? std::max(frameWidth, width) : width;
    const float h = wrap ? std::max(frameHeight, height) : height;
    const float above = wrap ? std::max(0.0f, height - frameHeight) : 0.0f;
    const float x0 = -reach, y0 = -reach - above, x1 = w + reach, y1 = h + reach;
    const Matrix44 world = GR_GetMatrix(GR_MATRIX_WORLD);
    const float* m = world.m;
    float left = INFINITY, top = INFINITY, right = -INFINITY, bottom = -INFINITY;
    for (const auto& [x, y] : {std::pair{x0, y0}, {x1, y0}, {x0, y1}, {x1, y1}}) {
        const float wx = x * m[0] + y * m[4] + m[12], wy = x * m[1] + y * m[5] + m[13];
        left = std::min(left, wx);
        right = std::max(right, wx);
        top = std::min(top, wy);
        bottom = std::max(bottom, wy);
    }
    return cull.right >= left && right >= cull.left && cull.bottom >= top && bottom >= cull.top;
}

// Draw_TextBlock, drawing nothing when cull is given and the text misses it.
void TextBlock(const char* text, int32_t font, uint32_t colour, float alpha, float frameWidth, float frameHeight,
               uint32_t alignment, bool wrap, int32_t breakMode, float charSpacing, float lineSpacing,
               float paragraphSpacing, const FontEffects* effects, bool baseline, const GRCullRect* cull);

}  // namespace

void Draw_ApplyStateBlock(const DrawStateBlock& block)
{
    for (int i = 0; i < DRAW_STATE_BLOCK_SIZE; ++i)
        if (block.values[i] != DRAW_STATE_UNCHANGED)
            RSM::SetRenderState(kBlockStates[i], block.values[i]);
}

int32_t Draw_TextClipBlockCount() { return int32_t(s_clip.blocks.size()); }
int32_t Draw_TextClipsDrawn() { return s_clipsDrawn; }

void Draw_TextBlock(const char* text, int32_t font, uint32_t colour, float alpha, float frameWidth,
                    float frameHeight, uint32_t alignment, bool wrap, int32_t breakMode, float charSpacing,
                    float lineSpacing, float paragraphSpacing, const FontEffects* effects, bool baseline)
{
    TextBlock(text, font, colour, alpha, frameWidth, frameHeight, alignment, wrap, breakMode, charSpacing, lineSpacing,
              paragraphSpacing, effects, baseline, nullptr);
}

namespace {

void TextBlock(const char* text, int32_t font, uint32_t colour, float alpha, float frameWidth, float frameHeight,
               uint32_t alignment, bool wrap, int32_t breakMode, float charSpacing, float lineSpacing,
               float paragraphSpacing, const FontEffects* effects, bool baseline, const GRCullRect* cull)
{
    const int32_t oldFont = Text_GetFont();
    const uint32_t oldColour = Draw_GetColour();
    const float oldAlpha = Draw_GetAlpha();
    Text_SetFont(font);
    Draw_SetColour(colour);
    Draw_SetAlpha(alpha);
    const CFontQF* drawing = Text_SelectFont();
    TextLineListScope lines;
    float width = 0.0f, height = 0.0f;
    Text_Layout(text, &lines.list, frameWidth, frameHeight, alignment, wrap, breakMode, charSpacing, lineSpacing,
                paragraphSpacing, &width, &height);
    if (cull && !BlockMeetsCull(*cull, drawing, width, height, frameWidth, frameHeight, wrap)) {
        Text_SetFont(oldFont);
        Draw_SetAlpha(oldAlpha);
        Graphics_API_SetColourWord(oldColour);
        return;
    }

    const bool clip = wrap && (width > frameWidth + 2.0f || height > frameHeight + 2.0f);
    bool alphaTestWasOff = false;
    if (clip) {
        ++s_clipsDrawn;
        s_clip.saved = SaveBlock();
        alphaTestWasOff = s_clip.saved.values[B_ALPHATEST] == 0;
        RSM::SetRenderState(RS_STENCILENABLE, 1);
        DrawStateBlock mark = EmptyBlock();
        mark.values[B_REF] = uint32_t(s_clip.blocks.size() + 1);
        mark.values[B_FUNC] = kCmpGreater;
        mark.values[B_PASS] = kOpReplace;
        mark.values[B_COLOURWRITE] = 0;
        mark.values[B_ZWRITE] = 0;
        s_clip.blocks.push_back(mark);
        Draw_ApplyStateBlock(mark);
        if (alphaTestWasOff)
            AlphaTestOn();
        FrameRectangle(frameWidth + 1.0f, frameHeight + 1.0f);
        RSM::SetRenderState(RS_STENCILPASS, kOpIncrement);
        RSM::SetRenderState(RS_STENCILFUNC, kCmpLessEqual);
        RSM::SetRenderState(RS_COLORWRITEENABLE, s_clip.saved.values[B_COLOURWRITE]);
        RSM::SetRenderState(RS_ZWRITEENABLE, s_clip.saved.values[B_ZWRITE]);
        if (alphaTestWasOff) {
            RSM::SetRenderState(RS_ALPHATESTENABLE, 0);
            RSM::SetRenderState(RS_ALPHAREF, s_clip.saved.values[B_ALPHAREF]);
            RSM::SetRenderState(RS_ALPHAFUNC, s_clip.saved.values[B_ALPHAFUNC]);
        }
    }

    Text_DrawLineList(0.0f, 0.0f, &lines.list, charSpacing, effects, baseline);

    if (clip) {
        if (alphaTestWasOff)
            AlphaTestOn();
        // Text raised the mark where it drew: every marked value is
        // cleared, not only the frame's own (an equal test would leave the
        // text's pixels marked for the next block).
        RSM::SetRenderState(RS_STENCILPASS, kOpZero);
        RSM::SetRenderState(RS_STENCILFUNC, kCmpLessEqual);
        RSM::SetRenderState(RS_COLORWRITEENABLE, 0);
        RSM::SetRenderState(RS_ZWRITEENABLE, 0);
        FrameRectangle(frameWidth + 1.0f, frameHeight + 1.0f);
        const DrawStateBlock mark = s_clip.blocks.back();
        s_clip.blocks.pop_back();
        Draw_ApplyStateBlock(mark);
        Draw_ApplyStateBlock(s_clip.saved);
    }
    Text_SetFont(oldFont);
    Draw_SetAlpha(oldAlpha);
    Graphics_API_SetColourWord(oldColour);
}

}  // namespace

void Draw_TextElement(const GRCullRect& cull, CLayer*, CLayerTextElement* element)
{
    if (!element || !element->text)
        return;
    float ox = element->xorigin, oy = element->yorigin;
    const int32_t k = element->origin;
    if (k != 0) {
        float w = element->frameWidth, h = element->frameHeight;
        if (!element->wrap)
            Text_Measure(element->text, element->font, element->charSpacing, element->lineSpacing,
                         element->paragraphSpacing, &w, &h);
        ox += float(k % 3) * w * 0.5f;
        oy += float(k / 3) * h * 0.5f;
    }
    Matrix44 composite;
    Matrix_BuildIdentity(&composite);
    bool used = false;
    auto then = [&](const Matrix44& m) {
        Matrix_MultiplySafe(&composite, composite, m);
        used = true;
    };
    if (ox != 0.0f || oy != 0.0f) {
        Matrix44 t;
        Matrix_BuildIdentity(&t);
        t.m[12] = -ox;
        t.m[13] = -oy;
        then(t);
    }
    if (element->xscale != 1.0f || element->yscale != 1.0f) {
        Matrix44 s;
        Matrix_BuildIdentity(&s);
        s.m[0] = element->xscale;
        s.m[5] = element->yscale;
        then(s);
    }
    if (element->angle != 0.0f) {
        Matrix44 r;
        Matrix_BuildRotationZ(&r, element->angle);
        then(r);
    }
    if (element->x != 0.0f || element->y != 0.0f) {
        Matrix44 t;
        Matrix_BuildIdentity(&t);
        t.m[12] = element->x;
        t.m[13] = element->y;
        then(t);
    }
    const Matrix44 saved = GR_GetMatrix(GR_MATRIX_WORLD);
    if (used) {
        Matrix44 world;
        Matrix_Multiply(&world, composite, saved);
        GR_SetMatrix(GR_MATRIX_WORLD, world);
    }
    // Culled as sprites are: against the view's rectangle unless sprite
    // culling is off.
    TextBlock(element->text, element->font, element->blend, element->alpha, float(int32_t(element->frameWidth)),
              element->frameHeight, element->alignment, element->wrap, element->wrapMode, element->charSpacing,
              element->lineSpacing, element->paragraphSpacing, nullptr, false, g_SpriteCull ? &cull : nullptr);
    if (used)
        GR_SetMatrix(GR_MATRIX_WORLD, saved);
}
