// SWF and SVG frames into the batch. Both build the sprite's placement
// matrix and the fringe width (one screen pixel in shape units, so the
// anti-aliased edge keeps its width at any zoom) and render shapes through
// VectorShape_Render. SWF clip masks count coverage in the stencil buffer:
// content under n active masks passes where the stencil equals n, and a
// mask is drawn again with decrement when it ends.
#include "Files/Sprite/Sprite_Main.h"

#include <cmath>
#include <vector>

#include "Files/Graphics_API/DirectX11/DirectX11_Display.h"
#include "Files/Graphics_API/DirectX11/DirectX11_DrawState.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Matrix.h"
#include "Files/Graphics_API/DirectX11/DirectX11_RenderState.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Shader.h"
#include "Files/Graphics_API/DirectX11/DirectX11_State.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Textures.h"
#include "Files/Graphics_API/DirectX11/DirectX11_View.h"
#include "Files/Sprite/Sprite_TexturePage.h"
#include "Files/Sprite/Sprite_Vector.h"

namespace {

// SWF shapes are measured in twips, twentieths of a pixel, so 200 units make 10 pixels.
constexpr float kTwips = 0.05f;

// Stencil and write states of a vector draw, put back on every exit.
class VectorStateGuard {
public:
    // Reads the states in the order of kStates, so m_states[i] belongs to kStates[i] when the
    // destructor puts them back.
    VectorStateGuard()
    {
        m_u = RenderStateManager::GetSamplerState(0, SS_ADDRESSU);
        m_v = RenderStateManager::GetSamplerState(0, SS_ADDRESSV);
        for (int i = 0; i < 6; ++i)
            m_states[i] = RenderStateManager::GetRenderState(kStates[i]);
    }
    ~VectorStateGuard()
    {
        RenderStateManager::SetSamplerState(0, SS_ADDRESSU, m_u);
        RenderStateManager::SetSamplerState(0, SS_ADDRESSV, m_v);
        for (int i = 0; i < 6; ++i)
            RenderStateManager::SetRenderState(kStates[i], m_states[i]);
    }
    // A copy would put the states back a second time, when it went out of scope itself.
    VectorStateGuard(const VectorStateGuard&) = delete;
    VectorStateGuard& operator=(const VectorStateGuard&) = delete;
    uint32_t ColourWrite() const { return m_states[4]; }
    uint32_t DepthWrite() const { return m_states[5]; }

private:
    // ColourWrite and DepthWrite pick entries 4 and 5 by position, so a change of order here must
    // change them too.
    static constexpr int32_t kStates[6] = {RS_STENCILREF,  RS_STENCILENABLE,    RS_STENCILFUNC,
                                           RS_STENCILPASS, RS_COLORWRITEENABLE, RS_ZWRITEENABLE};
    uint32_t m_u, m_v;
    uint32_t m_states[6];
};

constexpr uint32_t kCmpEqual = 3, kCmpAlways = 8;
constexpr uint32_t kOpKeep = 1, kOpIncrement = 7, kOpDecrement = 8;

// Applies a first, then b: points are row vectors here, with the translation in m[12] and m[13].
Matrix44 Mul(const Matrix44& a, const Matrix44& b)
{
    Matrix44 out;
    Matrix_Multiply(&out, a, b);
    return out;
}

Matrix44 Translate(float x, float y)
{
    Matrix44 m;
    Matrix_BuildIdentity(&m);
    m.m[12] = x;
    m.m[13] = y;
    return m;
}

Matrix44 Scale(float x, float y)
{
    Matrix44 m;
    Matrix_BuildIdentity(&m);
    m.m[0] = x;
    m.m[5] = y;
    return m;
}

// Shifts the origin to zero in shape units, scales to pixels, rotates, then moves to x, y, so the
// sprite scales and turns about its origin. With unit 0.05 and ox 10 the shift is -200 units; at
// xscale 2 and no rotation, a point at 400 units lands (400 - 200) x 0.1 = 20 pixels right of x.
Matrix44 Placement(float ox, float oy, float unit, float x, float y, float xscale, float yscale, float angle)
{
    Matrix44 r;
    Matrix_BuildRotationZ(&r, angle);
    return Mul(Mul(Mul(Translate(-ox / unit, -oy / unit), Scale(xscale * unit, yscale * unit)), r), Translate(x, y));
}

// Gradient space -16384..16384 onto 0..1.
Matrix44 GradientMatrix() { return Mul(Scale(1.0f / 32768.0f, 1.0f / 32768.0f), Translate(0.5f, 0.5f)); }

// Shape units a screen pixel spans through x, times the level.
float FringeWidth(const Matrix44& x, float level)
{
    const Matrix44 p = Mul(x, GR_GetMatrix(GR_MATRIX_WORLDVIEWPROJ));
    const GRRect vp = GR_GetViewport();
    const float z = Draw_Depth();
    float sx[3], sy[3];
    // Projects (0,0), (1,0) and (0,1): the distances from the first point are the screen lengths
    // of one shape unit along each axis.
    const float px[3] = {0, 1, 0}, py[3] = {0, 0, 1};
    for (int i = 0; i < 3; ++i) {
        const float* m = p.m;
        const float cx = px[i] * m[0] + py[i] * m[4] + z * m[8] + m[12];
        const float cy = px[i] * m[1] + py[i] * m[5] + z * m[9] + m[13];
        float w = px[i] * m[3] + py[i] * m[7] + z * m[11] + m[15];
        if (w == 0.0f)
            w = 1.0f;
        sx[i] = cx / w * float(vp.width);
        sy[i] = cy / w * float(vp.height);
    }
    const float a = std::hypot(sx[1] - sx[0], sy[1] - sy[0]), b = std::hypot(sx[2] - sx[0], sy[2] - sy[0]);
    // Clip space is 2 wide across the viewport, hence the half. On a viewport 1000 wide, a unit
    // that moves x by 0.01 gives 10, halved to 5 pixels, so a pixel is 0.2 units. The longer axis
    // counts, so under uneven scaling the fringe is no wider than a pixel along either axis at
    // level 1.
    const float r = std::fmax(a, b) * 0.5f;
    // A shape scaled to nothing or a projection that is not finite has no usable length; the width
    // is then the level itself.
    return (r > 0.0f && std::isfinite(r) ? 1.0f / r : 1.0f) * level;
}

// The texture colour fills sample: the first entry's page at the entry's
// top-left texel, the white texture for sprites without entries, none when
// the page cannot be had.
struct FillTexture {
    DeviceTexture* texture = nullptr;
    float tu = 0.0f, tv = 0.0f;
    bool textured = false;
};

FillTexture ColourFillTexture(const CSprite* s)
{
    FillTexture f;
    const bool userShader = Graphics_API_GetCurrentProgram() != nullptr;
    if (s->frameEntries && s->frameEntryCount > 0 && s->frameEntries[0]) {
        const TexturePageEntry* e = s->frameEntries[0];
        TexturePage* p = Texture_GetPage(e->texturePage, false, false, false, true);
        // The sizes divide the texel position below, so a page without a size gives no texture. An
        // entry at x 64 on a page 256 wide gives tu 0.25.
        if (p && p->texture && p->textureWidth && p->textureHeight) {
            f.texture = p->texture;
            f.tu = float(e->x) / float(p->textureWidth);
            f.tv = float(e->y) / float(p->textureHeight);
            f.textured = userShader;
        }
        return f;
    }
    if (g_WhiteTexture) {
        f.texture = g_WhiteTexture;
        f.textured = userShader;
    }
    return f;
}

// Multipliers are in 256ths, so 256 with offset 0 leaves a colour as it is; SVG shapes carry no
// colour transform of their own.
constexpr int32_t kUnchanged[4] = {256, 256, 256, 256};
constexpr int32_t kNoOffset[4] = {0, 0, 0, 0};

}  // namespace

namespace {

// Draws one placed object, or nothing when it is not marked drawn or its entry is not a shape.
// DrawSWF calls it a second time for a mask that ends, so what it draws must depend on its
// arguments alone. The fringe is measured through the object's own matrix as well as S.
void DrawSWFObject(CSprite* s, const SWFPlacedObject& object, const Matrix44& S, const Matrix44& G, uint32_t colour,
                   bool fringe)
{
    const VectorSpriteData* d = s->vectorData;
    if (!object.drawn || object.entry < 0 || object.entry >= d->entryCount || !d->entries[object.entry] ||
        d->entries[object.entry]->kind != SWF_ENTRY_SHAPE)
        return;
    const Matrix44 o = Mul(object.matrix, S);
    const float w = fringe ? FringeWidth(o, Graphics_API_GetSWFAA().level) : 1.0f;
    const FillTexture t = ColourFillTexture(s);
    VectorShape_Render(s, &d->entries[object.entry]->shape, o, w, fringe, t.textured, G, colour, object.multipliers,
                       object.offsets, t.texture, t.tu, t.tv);
}

void DrawSVGShape(CSprite* s, VectorShape* shape, const Matrix44& S, const Matrix44& G, uint32_t colour, bool fringe)
{
    const float w = fringe ? FringeWidth(S, Graphics_API_GetSVGAA().level) : 1.0f;
    const FillTexture t = ColourFillTexture(s);
    VectorShape_Render(s, shape, S, w, fringe, t.textured, G, colour, kUnchanged, kNoOffset, t.texture, t.tu, t.tv);
}

// Mask objects of the walk, reused between draws.
std::vector<const SWFPlacedObject*>& MaskStack()
{
    // Holds pointers into the frame's object list. DrawSWF empties it before and after the walk,
    // so none outlives the draw, while the vector keeps its capacity.
    static std::vector<const SWFPlacedObject*> stack;
    return stack;
}

}  // namespace

void CSprite::DrawSWF(int32_t frame, float xorigin, float yorigin, float x, float y, float xscale, float yscale,
                      float angle, uint32_t colour, float alpha)
{
    const VectorSpriteData* d = vectorData;
    if (!d || !d->entries || !d->timeline || d->timeline->frameCount < 1 || !d->timeline->frames)
        return;
    VectorStateGuard guard;
    const uint32_t packed = Sprite_PackColour(colour, alpha);
    const int32_t count = d->timeline->frameCount;
    // Frames wrap both ways: with 10 frames, 12 becomes 2 and -1 becomes 9.
    frame %= count;
    if (frame < 0)
        frame += count;
    const SWFFrame& f = d->timeline->frames[frame];
    const Matrix44 S = Placement(xorigin, yorigin, kTwips, x, y, xscale, yscale, angle);
    const Matrix44 G = GradientMatrix();
    const bool aa = Graphics_API_GetSWFAA().on;

    std::vector<const SWFPlacedObject*>& masks = MaskStack();
    masks.clear();
    bool fringeNext = true;
    // Redraws a mask to take its coverage out of the stencil. It passes at any count and leaves
    // colour and depth alone.
    auto endMaskDraw = [&] {
        RenderStateManager::SetRenderState(RS_STENCILFUNC, kCmpAlways);
        RenderStateManager::SetRenderState(RS_STENCILPASS, kOpDecrement);
        RenderStateManager::SetRenderState(RS_COLORWRITEENABLE, 0);
        RenderStateManager::SetRenderState(RS_ZWRITEENABLE, 0);
    };
    // Content passes where the stencil equals the number of open masks, that is, inside all of
    // them. Call it after the list has changed, since it reads the size.
    auto testUnderMasks = [&] {
        RenderStateManager::SetRenderState(RS_STENCILREF, uint32_t(masks.size()));
        RenderStateManager::SetRenderState(RS_STENCILFUNC, kCmpEqual);
        RenderStateManager::SetRenderState(RS_STENCILPASS, kOpKeep);
        RenderStateManager::SetRenderState(RS_COLORWRITEENABLE, guard.ColourWrite());
        RenderStateManager::SetRenderState(RS_ZWRITEENABLE, guard.DepthWrite());
    };
    for (int32_t i = 0; i < f.objectCount; ++i) {
        const SWFPlacedObject& object = f.objects[i];
        // A mask covers depths up to its clipDepth: one with clipDepth 4 still holds for an object
        // at depth 4 and ends at depth 5. An ended mask is not reopened, so the walk relies on
        // objects coming in rising depth. After an erase m stays put, as the next mask has moved
        // into its place.
        for (size_t m = 0; m < masks.size();) {
            if (masks[m]->clipDepth >= object.depth) {
                ++m;
                continue;
            }
            endMaskDraw();
            const SWFPlacedObject* ended = masks[m];
            masks.erase(masks.begin() + ptrdiff_t(m));
            DrawSWFObject(this, *ended, S, G, packed, false);
            testUnderMasks();
            fringeNext = true;
        }
        const bool isMask = object.clipDepth > 0;
        if (isMask) {
            masks.push_back(&object);
            RenderStateManager::SetRenderState(RS_STENCILENABLE, 1);
            RenderStateManager::SetRenderState(RS_STENCILFUNC, kCmpAlways);
            RenderStateManager::SetRenderState(RS_STENCILPASS, kOpIncrement);
            RenderStateManager::SetRenderState(RS_COLORWRITEENABLE, 0);
            RenderStateManager::SetRenderState(RS_ZWRITEENABLE, 0);
            // The stencil counts a faint fringe pixel as fully as a solid one, so masks are drawn
            // without the fringe, both here and when they end.
            fringeNext = false;
        }
        if (masks.empty()) {
            RenderStateManager::SetRenderState(RS_STENCILENABLE, 0);
            fringeNext = true;
        }
        DrawSWFObject(this, object, S, G, packed, fringeNext && aa);
        if (isMask) {
            testUnderMasks();
            fringeNext = true;
        }
    }
    // Masks still open after the last object are taken out too, or their counts would stay in the
    // stencil for later draws.
    if (!masks.empty()) {
        endMaskDraw();
        for (const SWFPlacedObject* m : masks)
            DrawSWFObject(this, *m, S, G, packed, false);
    }
    masks.clear();
}

// Unlike DrawSWF, a frame out of range draws nothing instead of wrapping. frameShapes turns the
// frame into a shape, so several frames can share one.
void CSprite::DrawSVG(int32_t frame, float xorigin, float yorigin, float x, float y, float xscale, float yscale,
                      float angle, uint32_t colour, float alpha)
{
    const VectorSpriteData* d = vectorData;
    if (!d || !d->shapes || !d->frameShapes || frame < 0 || frame >= d->frameShapeCount)
        return;
    const int32_t index = d->frameShapes[frame];
    if (index < 0 || index >= d->shapeCount || !d->shapes[index])
        return;
    VectorStateGuard guard;
    const uint32_t packed = Sprite_PackColour(colour, alpha);
    const Matrix44 S = Placement(xorigin, yorigin, 1.0f, x, y, xscale, yscale, angle);
    DrawSVGShape(this, d->shapes[index], S, GradientMatrix(), packed, Graphics_API_GetSVGAA().on);
}
