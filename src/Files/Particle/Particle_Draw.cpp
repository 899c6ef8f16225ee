// Drawing particles: sprite frames, embedded images that replace a built-in
// shape, and the 14 built-in shape textures straight into the vertex batch.
#include "Files/Base/Base_CallLog.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Colour.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Device.h"
#include "Files/Graphics_API/DirectX11/DirectX11_DrawState.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Matrix.h"
#include "Files/Graphics_API/DirectX11/DirectX11_RenderState.h"
#include "Files/Graphics_API/DirectX11/DirectX11_State.h"
#include "Files/Particle/Particle_Internal.h"
#include "Files/Particle/Particle_Lifecycle.h"
#include "Files/Particle/Particle_Load.h"
#include "Files/Sprite/Sprite_Lifecycle.h"
#include "Files/Particle/Particle_Main.h"
#include "Files/Sprite/Sprite_Lifecycle.h"
#include "Files/Particle/Particle_Update.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Files/Sprite/Sprite_TextureGroup.h"
#include "Files/Sprite/Sprite_TexturePage.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr int32_t kShapeCount = 14;
constexpr float kRadians = 0.017453292f;
// Particles a shape reservation holds (768 vertices, well inside a batch).
constexpr int32_t kBlockParticles = 128;
// Render states saved around an emitter's additive drawing: source and
// destination blend and their alpha twins.
constexpr int32_t kBlendStates[4] = {6, 7, 34, 35};

DeviceTexture* g_ShapeTextures[kShapeCount] = {};
const TexturePageEntry* g_ShapeOverrides[kShapeCount] = {};

constexpr const char* kShapeNames[kShapeCount] = {
    "pt_shape_pixel", "pt_shape_disk",  "pt_shape_square", "pt_shape_line",      "pt_shape_star",
    "pt_shape_circle", "pt_shape_ring", "pt_shape_sphere", "pt_shape_flare",     "pt_shape_spark",
    "pt_shape_explosion", "pt_shape_cloud", "pt_shape_smoke", "pt_shape_snow"};

// f - 1 is the smaller of the two exactly when f <= 2, so the minimum is
// the same wave without a branch on the random phase.
inline float Tri(float f) { return std::min(f - 1.0f, 3.0f - f); }

// Toward zero through an integer: std::trunc is a library call without
// SSE4.1. Floats of 2^23 and more are whole already (NaN stays NaN).
inline float TruncTowardZero(float v)
{
    return std::fabs(v) < 8388608.0f ? static_cast<float>(static_cast<int32_t>(v)) : v;
}

}  // namespace

DeviceTexture* Particle_ShapeTexture(int32_t shape)
{
    return static_cast<uint32_t>(shape) < uint32_t(kShapeCount) ? g_ShapeTextures[shape] : nullptr;
}

void Particle_CreateShapeTextures()
{
    CallLog_Record("Particle_CreateShapeTextures");
    // The shapes are the runner's images 1 to 14.
    for (int32_t n = 0; n < kShapeCount; ++n)
        if (!g_ShapeTextures[n])
            g_ShapeTextures[n] = RunnerImages_CreateTexture(n + 1);
}

void Particle_FreeShapeTextures()
{
    for (DeviceTexture*& t : g_ShapeTextures) {
        if (t)
            DeviceTexture_Free(t);
        t = nullptr;
    }
}

void Particle_RegisterShapeNames()
{
    CallLog_Record("Particle_RegisterShapeNames");
    for (int32_t n = 0; n < kShapeCount; ++n) {
        const EmbeddedImage* image = EmbeddedImage_Find(kShapeNames[n], true);
        g_ShapeOverrides[n] = image ? image->entry : nullptr;
    }
}

void ParticleEmitter_DrawParticles(CParticleSystem* system, ParticleEmitter* e, int32_t first, int32_t end,
                                   int32_t step, uint32_t colour, float alpha)
{
    const float ox = system->globalSpace ? 0.0f : system->x;
    const float oy = system->globalSpace ? 0.0f : system->y;
    uint32_t saved[4];
    for (int32_t i = 0; i < 4; ++i)
        saved[i] = RenderStateManager::GetRenderState(kBlendStates[i]);
    bool additive = false;
    const auto restore = [&] {
        for (int32_t i = 0; i < 4; ++i)
            RenderStateManager::SetRenderState(kBlendStates[i], saved[i]);
        additive = false;
    };
    const uint32_t systemColour = uint32_t(system->colour) & 0xFFFFFFu;
    // White tints leave the particle's colour as it is (x * 255 / 255 == x).
    const bool plainTint = systemColour == 0xFFFFFFu && (colour & 0xFFFFFFu) == 0xFFFFFFu;
    const bool cornerId = Graphics_API_CornerIdEnabled();
    const float z = GR_GetDepth();

    // What a type draws with, looked up again only when the type changes
    // (runs of one type are the common case).
    int32_t lastType = -1;
    // Built-in shapes reserve room for a block of particles at a time; what
    // is left goes back before anything else reaches the batch (a sprite, an
    // image or a blend change), so every quad sits in the batch of its state.
    VertexTextured* block = nullptr;
    int32_t blockLeft = 0;  // particles the block still has room for
    const DeviceTexture* blockTexture = nullptr;
    const auto closeBlock = [&] {
        if (blockLeft > 0)
            VertexBuilder_Unreserve(blockLeft * 6);
        block = nullptr;
        blockLeft = 0;
    };
    const ParticleType* t = nullptr;
    CSprite* sprite = nullptr;
    const TexturePageEntry* overrideImage = nullptr;
    DeviceTexture* texture = nullptr;
    bool drawable = false;

    for (int32_t i = first; i != end; i += step) {
        const Particle* p = &e->particles[i];
        if (p->lifetime <= 0)
            continue;
        if (p->type != lastType || !t) {
            lastType = p->type;
            t = ParticleType_Get(p->type);
            sprite = nullptr;
            overrideImage = nullptr;
            texture = nullptr;
            drawable = false;
            if (t) {
                if (t->sprite >= 0 && Sprite_Exists(t->sprite)) {
                    sprite = Sprite_Get(t->sprite);
                    drawable = sprite && sprite->frameCount >= 1;
                } else if (t->shape >= 0 && t->shape < kShapeCount) {
                    overrideImage = g_ShapeOverrides[t->shape];
                    texture = overrideImage ? nullptr : g_ShapeTextures[t->shape];
                    drawable = overrideImage || texture;
                }
            }
        }
        if (!drawable)
            continue;
        const float wA = Tri(static_cast<float>((p->age + 2 * p->seed) % 16) * 0.25f);
        float angle = p->orientation;
        if (t->orientationRelative)
            angle += p->direction;
        angle += wA * t->orientationWiggle;
        const float wB = Tri(static_cast<float>((p->age + p->seed) % 16) * 0.25f);
        const float xs = wB * t->xSizeWiggle + p->xSize;
        const float ys = wB * t->ySizeWiggle + p->ySize;

        if (t->additive && !additive) {
            closeBlock();
            GR_SetBlendMode(1);
            additive = true;
        } else if (!t->additive && additive) {
            closeBlock();
            restore();
        }
        const uint32_t c = plainTint ? uint32_t(p->colour) & 0xFFFFFFu
                                     : Colour_Multiply(systemColour, Colour_Multiply(uint32_t(p->colour), colour));
        const float a = system->alpha * p->alpha * alpha;
        const float px = p->x + ox, py = p->y + oy;

        if (sprite) {
            closeBlock();
            sprite->DrawExt(p->frame, px, py, xs * t->xScale, ys * t->yScale, angle, c, a);
            continue;
        }
        if (overrideImage) {
            closeBlock();
            TexturePageEntry_DrawExt(const_cast<TexturePageEntry*>(overrideImage), 32.0f, 32.0f, px, py,
                                     xs * t->xScale, ys * t->yScale, angle * kRadians, c, a);
            continue;
        }
        if (blockLeft == 0 || blockTexture != texture) {
            closeBlock();
            const int32_t left = (end - i) / step;
            const int32_t n = left < kBlockParticles ? left : kBlockParticles;
            block = static_cast<VertexTextured*>(VertexBuilder_Alloc(PRIMITIVE_TRIANGLELIST, texture, 24, 6 * n));
            if (!block)
                continue;
            blockLeft = n;
            blockTexture = texture;
        }
        VertexTextured* v = block;
        block += 6;
        --blockLeft;
        const float hx = 32.0f * xs * t->xScale, hy = 32.0f * ys * t->yScale;
        const float cx = TruncTowardZero(px), cy = TruncTowardZero(py);
        float x0, y0, x1, y1, x2, y2, x3, y3;  // TL, TR, BR, BL
        if (std::fabs(angle) < 0.0001f) {
            x0 = cx - hx, y0 = cy - hy;
            x1 = cx + hx, y1 = cy - hy;
            x2 = cx + hx, y2 = cy + hy;
            x3 = cx - hx, y3 = cy + hy;
        } else {
            const float q = angle * kRadians;
            const float co = cosf(q), si = sinf(q);
            const auto corner = [&](float dx, float dy, float& ox2, float& oy2) {
                ox2 = cx + dx * co + dy * si;
                oy2 = cy - dx * si + dy * co;
            };
            corner(-hx, -hy, x0, y0);
            corner(hx, -hy, x1, y1);
            corner(hx, hy, x2, y2);
            corner(-hx, hy, x3, y3);
        }
        // The four corner colours are one word unless corner ids are on.
        CornerColours cc;
        if (!cornerId) {
            const uint32_t packed = Colour_CombineAlpha(c, Colour_AlphaToByte(a));
            cc = {{packed, packed, packed, packed}};
        } else {
            cc = Draw_GetCornerColours(c, a);
        }
        v[0] = {0.0f, 0.0f, cc.c[0], x0, y0, z};
        v[1] = {1.0f, 0.0f, cc.c[1], x1, y1, z};
        v[2] = {1.0f, 1.0f, cc.c[2], x2, y2, z};
        v[3] = {1.0f, 1.0f, cc.c[2], x2, y2, z};
        v[4] = {0.0f, 1.0f, cc.c[3], x3, y3, z};
        v[5] = {0.0f, 0.0f, cc.c[0], x0, y0, z};
    }
    closeBlock();
    if (additive)
        restore();
}

void ParticleSystem_Draw(CParticleSystem* system, uint32_t colour, float alpha)
{
    if (!system)
        return;
    Matrix44 savedWorld;
    if (system->globalSpace) {
        savedWorld = GR_GetMatrix(GR_MATRIX_WORLD);
        Matrix44 identity;
        Matrix_BuildIdentity(&identity);
        GR_SetMatrix(GR_MATRIX_WORLD, identity);
    }
    for (int32_t i = 0; i < system->emitterSlots; ++i) {
        ParticleEmitter* e = &system->emitters[i];
        if (!e->enabled || e->count <= 0)
            continue;
        if (system->oldToNew)
            ParticleEmitter_DrawParticles(system, e, 0, e->count, 1, colour, alpha);
        else
            ParticleEmitter_DrawParticles(system, e, e->count - 1, -1, -1, colour, alpha);
    }
    if (system->globalSpace)
        GR_SetMatrix(GR_MATRIX_WORLD, savedWorld);
}
