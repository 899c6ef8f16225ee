#include "Files/Sprite/Sprite_Visibility.h"

#include <cmath>
#include <cstring>

#include "Files/Code/Code_Value.h"
#include "Files/Debug/Debug_Main.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Matrix.h"
#include "Files/Graphics_API/DirectX11/DirectX11_State.h"
#include "Files/Graphics_API/DirectX11/DirectX11_View.h"

SpriteViewCache g_SpriteViewCache;

namespace {

void CacheDepth(SpriteViewCache& c, float z)
{
#if defined(__SSE__)
    _mm_store_ps(c.facingAt, _mm_add_ps(_mm_mul_ps(_mm_load_ps(c.facing[0]), _mm_set1_ps(z)), _mm_load_ps(c.facing[1])));
#else
    for (int32_t lane = 0; lane < 4; ++lane)
        c.facingAt[lane] = c.facing[0][lane] * z + c.facing[1][lane];
#endif
    c.depthBits = std::bit_cast<uint32_t>(z);
}

}  // namespace

void Sprite_RefreshViewCache()
{
    SpriteViewCache& c = g_SpriteViewCache;
    const float* m = GR_GetMatrix(GR_MATRIX_WORLD).m;
    const float ax = m[0] * m[0] + m[4] * m[4] + m[8] * m[8];
    const float ay = m[1] * m[1] + m[5] * m[5] + m[9] * m[9];
    const float az = m[2] * m[2] + m[6] * m[6] + m[10] * m[10];
    c.scale = std::sqrt(std::fmax(ax, std::fmax(ay, az)));
    std::memcpy(c.world, m, sizeof c.world);
    // Only the entries the transform reads (the last column is not).
    static constexpr float kIdentity[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    static constexpr int kUsed[12] = {0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14};
    c.worldIdentity = true;
    for (int i = 0; i < 12; ++i)
        c.worldIdentity = c.worldIdentity && m[kUsed[i]] == kIdentity[i];
    const GRFrustum& f = GR_GetFrustum();
    for (int i = 0; i < 8; ++i)
        for (int k = 0; k < 4; ++k)
            c.planes[k][i] = f.planes[i % 6][k];
    // Upright planes first, so that one of no direction (a = b = c = 0,
    // tested by d alone in either group) fills the upright group.
    int32_t upright[6], facing[6], uprightCount = 0, facingCount = 0;
    for (int32_t i = 0; i < 6; ++i) {
        const float* p = f.planes[i];
        if (p[2] == 0.0f && uprightCount < 4)
            upright[uprightCount++] = i;
        else if (p[0] == 0.0f && p[1] == 0.0f)
            facing[facingCount++] = i;
    }
    c.split = uprightCount + facingCount == 6 && facingCount <= 4;
    c.flat = c.split && c.worldIdentity;
    for (int32_t lane = 0; lane < 4; ++lane) {
        const float* p = uprightCount ? f.planes[upright[lane % uprightCount]] : nullptr;
        c.upright[0][lane] = p ? p[0] : 0.0f;
        c.upright[1][lane] = p ? p[1] : 0.0f;
        c.upright[2][lane] = p ? p[3] : INFINITY;
        const float* q = facingCount ? f.planes[facing[lane % facingCount]] : nullptr;
        c.facing[0][lane] = q ? q[2] : 0.0f;
        c.facing[1][lane] = q ? q[3] : INFINITY;
    }
    const float z = GR_GetDepth();
    CacheDepth(c, std::isfinite(z) ? z : 0.0f);
    // While profiling, every draw takes the general path, which opens the
    // sections: the cache is never current then.
    c.viewVersion = Profiler_FrameActive ? 0 : g_GRViewVersion;
}

bool Sprite_IsSphereInFlatViewAt(float x, float y, float z, float radius)
{
    // A centre with a coordinate that is not finite is in view.
    if (!std::isfinite(z))
        return true;
    CacheDepth(g_SpriteViewCache, z);
    return Sprite_IsSphereInCachedView(x, y, z, radius, true);
}

void F_SphereIsVisible(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc < 4 || !args)
        return;
    result.FromBool(Sprite_IsSphereInView(float(args[0].AsReal()), float(args[1].AsReal()), float(args[2].AsReal()),
                                          float(args[3].AsReal()), false));
}
