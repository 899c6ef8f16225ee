// Sprite visibility against the current view frustum: the sprite drawing
// methods skip spheres that lie wholly outside it, and scripts ask through
// sphere_is_visible. Main thread only.
#pragma once

#include <bit>
#include <cstdint>
#if defined(__SSE__)
#include <xmmintrin.h>
#endif

#include "Files/Graphics_API/DirectX11/DirectX11_State.h"

class CInstance;
struct RValue;

// What the sphere test reads, copied at two version numbers: the world
// matrix with its radius scale, and the frustum planes. Every sprite draw
// asks, and the matrices rarely change between them.
struct SpriteViewCache {
    // g_GRViewVersion at the refresh; 0 (never current) while profiling.
    uint64_t viewVersion = 0;
    float world[16];
    float scale = 1.0f;
    // The world matrix leaves every point where it is (the usual 2D case):
    // the transform is skipped.
    bool worldIdentity = true;
    // The planes by coefficient (a of all planes, then b, c, d), padded to
    // eight with planes 0 and 1 again so that four are tested at a time.
    alignas(16) float planes[4][8];
    // The same planes when each is upright (c = 0) or faces along z
    // (a = b = 0), as in every 2D view, and at most four are of each kind:
    // for a finite centre their zero terms add nothing, so the upright ones
    // are tested with a, b, d and the others with c, d. Each group is padded
    // by a repeat, or by a plane that rejects nothing.
    bool split = false;
    // Both: the usual 2D case, tested first.
    bool flat = false;
    alignas(16) float upright[3][4];
    alignas(16) float facing[2][4];
    // The facing planes' c z + d at one finite depth, known by its bits:
    // draws at that depth (most of a layer's) read them.
    alignas(16) float facingAt[4];
    uint32_t depthBits = 0;
};
// Owner Sprite; written only there.
extern SpriteViewCache g_SpriteViewCache;
// Copies the current world matrix, its scale and the frustum.
void Sprite_RefreshViewCache();
// The flat test at a depth other than the cached one, which it caches when
// finite.
bool Sprite_IsSphereInFlatViewAt(float x, float y, float z, float radius);

// A sphere is outside when it lies wholly behind one of the six planes
// (distance below -radius; touching counts as visible). With throughWorld
// the centre goes through the world matrix and the radius grows by its
// largest axis length.
inline bool Sprite_ViewCacheCurrent()
{
    return g_SpriteViewCache.viewVersion == g_GRViewVersion;
}

// The test on the cache as it stands (callers check it is current).
inline bool Sprite_IsSphereInCachedView(float x, float y, float z, float radius, bool throughWorld)
{
    const SpriteViewCache& c = g_SpriteViewCache;
#if defined(__SSE__)
    if (throughWorld && c.flat) [[likely]] {
        if (std::bit_cast<uint32_t>(z) != c.depthBits) [[unlikely]]
            return Sprite_IsSphereInFlatViewAt(x, y, z, radius);
        // As below, a centre with a coordinate that is not finite is in
        // view: s is 0 for a finite one (the limit is -radius), else NaN,
        // and a NaN limit rejects nothing. z is finite here.
        const float s = (x - x) + (y - y);
        const __m128 vx = _mm_set1_ps(x), vy = _mm_set1_ps(y), limit = _mm_set1_ps(s - radius);
        __m128 d = _mm_add_ps(_mm_mul_ps(_mm_load_ps(c.upright[0]), vx), _mm_mul_ps(_mm_load_ps(c.upright[1]), vy));
        d = _mm_add_ps(d, _mm_load_ps(c.upright[2]));
        return _mm_movemask_ps(_mm_or_ps(_mm_cmplt_ps(d, limit), _mm_cmplt_ps(_mm_load_ps(c.facingAt), limit))) == 0;
    }
#endif
    if (throughWorld && c.worldIdentity) {
        // x * 1 + y * 0 + z * 0 + 0 is x itself when all three are finite;
        // any other coordinate makes the moved centre NaN, which no plane
        // rejects.
        if (!((x - x) + (y - y) + (z - z) == 0.0f))
            return true;
    } else if (throughWorld) {
        const float* m = c.world;
        radius *= c.scale;
        const float tx = x * m[0] + y * m[4] + z * m[8] + m[12];
        const float ty = x * m[1] + y * m[5] + z * m[9] + m[13];
        const float tz = x * m[2] + y * m[6] + z * m[10] + m[14];
        x = tx;
        y = ty;
        z = tz;
    }
    // a x + b y + c z + d of each plane, summed in that order.
#if defined(__SSE__)
    const __m128 vx = _mm_set1_ps(x), vy = _mm_set1_ps(y), vz = _mm_set1_ps(z), limit = _mm_set1_ps(-radius);
    __m128 outside = _mm_setzero_ps();
    for (int i = 0; i < 8; i += 4) {
        __m128 d = _mm_mul_ps(_mm_load_ps(c.planes[0] + i), vx);
        d = _mm_add_ps(d, _mm_mul_ps(_mm_load_ps(c.planes[1] + i), vy));
        d = _mm_add_ps(d, _mm_mul_ps(_mm_load_ps(c.planes[2] + i), vz));
        d = _mm_add_ps(d, _mm_load_ps(c.planes[3] + i));
        outside = _mm_or_ps(outside, _mm_cmplt_ps(d, limit));
    }
    return _mm_movemask_ps(outside) == 0;
#else
    for (int i = 0; i < 6; ++i)
        if (c.planes[0][i] * x + c.planes[1][i] * y + c.planes[2][i] * z + c.planes[3][i] < -radius)
            return false;
    return true;
#endif
}

inline bool Sprite_IsSphereInView(float x, float y, float z, float radius, bool throughWorld)
{
    if (!Sprite_ViewCacheCurrent()) [[unlikely]]
        Sprite_RefreshViewCache();
    return Sprite_IsSphereInCachedView(x, y, z, radius, throughWorld);
}

// sphere_is_visible(x, y, z, radius): the test without the world matrix.
void F_SphereIsVisible(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
