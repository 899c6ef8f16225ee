// Quads drawn through the shared index buffer on llvmpipe leave the same
// pixels, to the bit, as the same six-vertex lists drawn as written: from
// the batch and from a frozen buffer, in both orders quads are written in,
// overlapping and blended at fractional positions.
#include "Files/Graphics/Draw_Shape.h"
#include "Files/Graphics/GlFixture.h"

#include <vector>

namespace {

constexpr int kSize = 64;

struct QuadsGl : OffscreenGl {
    void SetUp() override { Open(kSize, true); }
};

// Overlapping translucent quads at fractional clip-space positions, each
// with its own colours and texture coordinates; splitAt0 picks the order.
std::vector<VertexTextured> Quads(int count, bool splitAt0)
{
    std::vector<VertexTextured> v;
    for (int i = 0; i < count; ++i) {
        const float x = -1.0f + float((i * 37) % 113) / 64.0f + 0.013f * float(i % 7);
        const float y = -1.0f + float((i * 53) % 97) / 55.0f + 0.021f * float(i % 5);
        const float w = 0.11f + 0.07f * float(i % 4), h = 0.09f + 0.05f * float(i % 3);
        const uint32_t c = 0x80000000u | (uint32_t(i) * 0x9E3779u & 0xFFFFFFu);
        const VertexTextured a{0, 0, c, x, y + h, 0}, b{1, 0, c ^ 0x00FF00u, x + w, y + h, 0},
            cc{1, 1, c ^ 0xFF0000u, x + w, y, 0}, d{0, 1, c ^ 0x0000FFu, x, y, 0};
        const VertexTextured six[2][6] = {{a, b, cc, cc, d, a}, {a, b, cc, a, cc, d}};
        v.insert(v.end(), six[splitAt0], six[splitAt0] + 6);
    }
    return v;
}

std::vector<uint8_t> ReadAll()
{
    VertexBuilder_Flush();
    std::vector<uint8_t> pixels(size_t(kSize) * kSize * 4);
    EXPECT_EQ(GR_D3D_Device->ShimReadPixels(g_FrameTexture->d3d->texture, 0, 0, kSize, kSize, pixels.data(),
                                            kSize * 4),
              S_OK);
    return pixels;
}

TEST_F(QuadsGl, IndexedQuadsLeaveTheSamePixels)
{
    const uint32_t texels[4] = {0xFFFFFFFFu, 0xFF4080C0u, 0xC0C08040u, 0xFF000000u};
    DeviceTexture* texture = DeviceTexture_CreateFromPixels(texels, sizeof texels, 2, 2, nullptr, 6, 0);
    ASSERT_NE(texture, nullptr);
    for (bool splitAt0 : {false, true}) {
        SCOPED_TRACE(splitAt0 ? "split at 0" : "split at 2");
        const std::vector<VertexTextured> v = Quads(400, splitAt0);
        std::vector<uint8_t> drawn[2][2];  // [frozen][indexed]
        for (bool frozen : {false, true})
            for (bool indexed : {false, true}) {
                VertexBuilder_SetQuadIndexing(indexed);
                Draw_ClearAlpha(0x203040, 1.0f);
                if (frozen) {
                    FrozenVertexBuffer buffer;
                    ASSERT_TRUE(buffer.Create(24, int32_t(v.size()), 0));
                    buffer.Update(v.data(), uint32_t(v.size() * sizeof v[0]));
                    EXPECT_EQ(buffer.quadCopy != nullptr, indexed);
                    VertexBuilder_DrawFrozen(PRIMITIVE_TRIANGLELIST, int32_t(v.size()), 0, 24, texture, &buffer);
                    drawn[1][indexed] = ReadAll();
                    buffer.Release();
                } else {
                    auto* out = static_cast<VertexTextured*>(
                        VertexBuilder_Alloc(PRIMITIVE_TRIANGLELIST, texture, 24, int32_t(v.size())));
                    ASSERT_NE(out, nullptr);
                    std::copy(v.begin(), v.end(), out);
                    drawn[0][indexed] = ReadAll();
                }
            }
        EXPECT_EQ(drawn[0][1], drawn[0][0]);
        EXPECT_EQ(drawn[1][1], drawn[1][0]);
        EXPECT_EQ(drawn[1][0], drawn[0][0]);
        // Something was drawn over the clear.
        EXPECT_NE(drawn[0][0], std::vector<uint8_t>(drawn[0][0].size(), drawn[0][0][0]));
    }
    VertexBuilder_SetQuadIndexing(false);
    DeviceTexture_Free(texture);
}

}  // namespace
