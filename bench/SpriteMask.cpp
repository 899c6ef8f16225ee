// The precise sprite test and mask generation against plain loops over the
// same data. CollideSprite: two 64 x 64 masks laid over each other whose
// solid pixels never meet (even columns against odd ones), so every sample
// of the overlap is read; unrotated against a nested loop over the same
// bits, and at 30 degrees. GenerateMask: a 256 x 256 precise mask against
// a loop that packs the alpha test into bits.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "Files/Graphics_API/DirectX11/DirectX11_Bitmap32.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Platform/MemoryManager.h"

namespace {

// Times the precise collision test and mask generation on hand-made data, next to loops that read
// or write the same bits directly. Sprites and Source each build their data on first use and share
// it between benchmarks, so a benchmark that alters a sprite has to restore it. Masks hold one bit
// per pixel, rows in order and the leftmost pixel in the highest bit of a byte, and the plain
// loops depend on that layout.
constexpr int kSide = 64;
constexpr int kBitmapSide = 256;

// MaskSize is asked only after the width, height and box are set. The byte 0xAA is 10101010, which
// makes columns 0, 2, 4 and 6 solid, and 0x55 fills the odd ones, so ANDing the two gives 0 in
// every byte.
CSprite* Striped(int parity)
{
    CSprite* s = Sprite_Get(Sprite_AddEmpty(nullptr));
    s->width = s->height = kSide;
    s->frameCount = 1;
    s->bboxRight = s->bboxBottom = kSide - 1;
    s->maskKind = SPRITE_COLLISION_PRECISE;
    s->masks = static_cast<FrameMask*>(MEM_ALLOC(sizeof(FrameMask)));
    s->masks[0].size = s->MaskSize();
    s->masks[0].bits = static_cast<uint8_t*>(MEM_ALLOC(size_t(s->MaskSize())));
    std::memset(s->masks[0].bits, parity ? 0x55 : 0xAA, size_t(s->MaskSize()));
    s->maskCount = 1;
    // The bits were written by hand, so the sprite is marked as already having its masks.
    s->masksBuilt = true;
    return s;
}

struct Pair {
    CSprite* a = Striped(0);
    CSprite* b = Striped(1);
    // The box ends at 64, the far edge of the last pixel, whereas bboxRight and bboxBottom name
    // the last pixel itself, 63.
    float box[4] = {0, 0, kSide, kSide};
};

Pair& Sprites()
{
    static Pair pair;
    return pair;
}

void BM_CollideSprite_Unrotated(benchmark::State& state)
{
    Pair& p = Sprites();
    for (auto _ : state) {
        bool hit = p.a->CollideSprite(0, p.box, 0, 0, 1, 1, 0, p.b, 0, p.box, 0, 0, 1, 1, 0, false);
        benchmark::DoNotOptimize(hit);
    }
    state.SetItemsProcessed(state.iterations() * kSide * kSide);
}
BENCHMARK(BM_CollideSprite_Unrotated);

void BM_CollideSprite_Rotated30(benchmark::State& state)
{
    Pair& p = Sprites();
    // Turns both squares about their centre. As they share position and angle, a sample lands on
    // the same pixel in both masks, and the stripes still never meet.
    p.a->xOrigin = p.a->yOrigin = p.b->xOrigin = p.b->yOrigin = kSide / 2;
    // Half the extent of a 64-pixel square turned by 30 degrees is 32 x (0.866 + 0.5) = 43.7,
    // rounded up to 44. That makes 88 x 88 samples, the count reported below.
    const float box[4] = {-44, -44, 44, 44};  // the rotated square's box
    for (auto _ : state) {
        bool hit = p.a->CollideSprite(0, box, 0, 0, 1, 1, 30, p.b, 0, box, 0, 0, 1, 1, 30, false);
        benchmark::DoNotOptimize(hit);
    }
    // The pair is shared, and the unrotated benchmark passes boxes that assume an origin of 0.
    p.a->xOrigin = p.a->yOrigin = p.b->xOrigin = p.b->yOrigin = 0;
    state.SetItemsProcessed(state.iterations() * 88 * 88);
}
BENCHMARK(BM_CollideSprite_Rotated30);

// The same bits read pixel by pixel, both masks at the same place.
void BM_PlainNestedLoop(benchmark::State& state)
{
    Pair& p = Sprites();
    const uint8_t* ma = p.a->masks[0].bits;
    const uint8_t* mb = p.b->masks[0].bits;
    const int stride = p.a->MaskRowBytes();
    for (auto _ : state) {
        bool hit = false;
        for (int y = 0; y < kSide && !hit; ++y)
            for (int x = 0; x < kSide; ++x) {
                // For x = 10 the byte is 1 and the bit 0x80 >> 2 = 0x20, which is set in 0xAA and
                // clear in 0x55. The row start comes from the sprite's own stride, so padded rows
                // would still be read correctly.
                const int byte = y * stride + (x >> 3);
                const unsigned bit = 0x80u >> (x & 7);
                if ((ma[byte] & bit) && (mb[byte] & bit)) {
                    hit = true;
                    break;
                }
            }
        benchmark::DoNotOptimize(hit);
    }
    state.SetItemsProcessed(state.iterations() * kSide * kSide);
}
BENCHMARK(BM_PlainNestedLoop);

struct MaskSource {
    CSprite* sprite;
    CBitmap32 bitmap{kBitmapSide, kBitmapSide, 0};
    std::vector<uint8_t> mask;
    MaskSource()
    {
        sprite = Sprite_Get(Sprite_AddEmpty(nullptr));
        sprite->width = sprite->height = kBitmapSide;
        sprite->frameCount = 1;
        sprite->bboxRight = sprite->bboxBottom = kBitmapSide - 1;
        // Because 7919 is odd, alpha takes each of its 256 values once per row and is 0 only where
        // i is a multiple of 256. So column 0 is clear and the rest solid: a row packs to 0x7F and
        // then 31 bytes of 0xFF.
        for (int i = 0; i < kBitmapSide * kBitmapSide; ++i)
            bitmap.pixels[i] = uint32_t((i * 7919) & 0xFF) << 24 | 0x00ABCDEFu;
        mask.resize(size_t(sprite->MaskSize()));
    }
};

MaskSource& Source()
{
    static MaskSource source;
    return source;
}

void BM_GenerateMask_Precise(benchmark::State& state)
{
    MaskSource& s = Source();
    for (auto _ : state) {
        s.sprite->GenerateMask(nullptr, s.mask.data(), &s.bitmap, SPRITE_MASK_PRECISE, 0);
        benchmark::DoNotOptimize(s.mask.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBitmapSide * kBitmapSide);
}
BENCHMARK(BM_GenerateMask_Precise);

void BM_PlainAlphaLoop(benchmark::State& state)
{
    MaskSource& s = Source();
    const uint32_t* pixels = s.bitmap.pixels;
    uint8_t* out = s.mask.data();
    for (auto _ : state) {
        // Eight pixels make a byte, and the first is shifted up to the highest bit. Running
        // straight across row ends works only because the side of 256 is a multiple of 8, so no
        // row needs padding.
        for (int i = 0; i < kBitmapSide * kBitmapSide; i += 8) {
            unsigned bits = 0;
            for (int k = 0; k < 8; ++k)
                bits = bits << 1 | unsigned((pixels[i + k] >> 24) > 0);
            out[i >> 3] = uint8_t(bits);
        }
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBitmapSide * kBitmapSide);
}
BENCHMARK(BM_PlainAlphaLoop);

}  // namespace

BENCHMARK_MAIN();
