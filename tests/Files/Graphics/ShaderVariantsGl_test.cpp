// The fragment stage's fast paths on the OpenGL device, read back whole and
// compared to the bit with the general path: the built-in pixel shader's
// variants for every alpha-test and fog combination against the general
// shader, and the sampler without a mipmap filter for a single-level
// texture against the mipmap filters.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <vector>

#include "Files/Graphics/GlFixture.h"
#include "Files/Graphics_API/DirectX11/DirectX11_RenderState.h"
#include "Shim/D3D11/D3D11_Diagnostics.h"

namespace {

constexpr int kSize = 32;
constexpr uint32_t kBlack = 0xFF000000u;

struct FragmentPaths : OffscreenGl {
    std::vector<DeviceTexture*> textures;

    void SetUp() override { Open(kSize, true); }
    void TearDown() override
    {
        VertexBuilder_Flush();
        VertexBuilder_SetGeneralPixelShaderOnly(false);
        ShimD3D11_SetSingleLevelSamplers(true);
        for (DeviceTexture* t : textures)
            DeviceTexture_Free(t);
        OffscreenGl::TearDown();
    }

    static void State(int32_t state, uint32_t value) { RenderStateManager::SetRenderState(state, value); }

    DeviceTexture& Texture(const std::vector<uint32_t>& pixels, int side, uint32_t flags = 0)
    {
        DeviceTexture* t = DeviceTexture_CreateFromPixels(pixels.data(), uint32_t(pixels.size() * 4), side, side,
                                                          nullptr, 6, flags);
        textures.push_back(t);
        return *t;
    }

    // A quad from (x0, y0) to (x1, y1) in clip space with a colour and a
    // view z per corner (top left, top right, bottom left, bottom right).
    static void TexturedQuad(DeviceTexture* texture, float x0, float y0, float x1, float y1, const uint32_t colour[4],
                             const float z[4])
    {
        auto* q = static_cast<VertexTextured*>(VertexBuilder_Alloc(PRIMITIVE_TRIANGLESTRIP, texture, 24, 4));
        q[0] = {0, 0, colour[0], x0, y1, z[0]};
        q[1] = {1, 0, colour[1], x1, y1, z[1]};
        q[2] = {0, 1, colour[2], x0, y0, z[2]};
        q[3] = {1, 1, colour[3], x1, y0, z[3]};
    }

    // The whole frame, top row first.
    static std::vector<uint8_t> Frame()
    {
        VertexBuilder_Flush();
        std::vector<uint8_t> bytes(size_t(kSize) * kSize * 4);
        EXPECT_EQ(GR_D3D_Device->ShimReadPixels(g_FrameTexture->d3d->texture, 0, 0, kSize, kSize, bytes.data(),
                                                kSize * 4),
                  S_OK);
        return bytes;
    }
};

// Textured and colour-only draws over a gradient of alpha, colour and view
// z, blended, under the given flags; the frame read back.
std::vector<uint8_t> VariantScene(FragmentPaths& f, DeviceTexture& texture, bool alphaTest, bool fog)
{
    GR_D3D_Clear(0xFF204060u, 1.0f, 0, 1);
    FragmentPaths::State(RS_ALPHATESTENABLE, alphaTest ? 1 : 0);
    FragmentPaths::State(RS_ALPHAREF, 96);
    FragmentPaths::State(RS_FOGENABLE, fog ? 1 : 0);
    FragmentPaths::State(RS_FOGCOLOR, 0x3080C0);
    FragmentPaths::State(RS_FOGSTART, std::bit_cast<uint32_t>(0.1f));
    FragmentPaths::State(RS_FOGEND, std::bit_cast<uint32_t>(0.8f));
    const uint32_t colours[4] = {0xFFFFFFFFu, 0xC0FF8040u, 0x8040FF80u, 0x40FFFFFFu};
    const float z[4] = {0.0f, 0.3f, 0.6f, 0.95f};
    f.TexturedQuad(&texture, -1, -1, 1, 1, colours, z);
    f.TexturedQuad(nullptr, -0.5f, -0.5f, 0.75f, 0.5f, colours, z);
    auto* t = static_cast<VertexPositionColour*>(VertexBuilder_Alloc(PRIMITIVE_TRIANGLELIST, nullptr, 16, 3));
    t[0] = {-1, 1, 0.2f, 0x70FF0000u};
    t[1] = {1, 1, 0.9f, 0xF000FF00u};
    t[2] = {-1, -1, 0.5f, 0x300000FFu};
    std::vector<uint8_t> frame = f.Frame();
    FragmentPaths::State(RS_ALPHATESTENABLE, 0);
    FragmentPaths::State(RS_FOGENABLE, 0);
    return frame;
}

TEST_F(FragmentPaths, ShaderVariantsMatchTheGeneralShaderForEveryAlphaTestAndFogCombination)
{
    std::vector<uint32_t> pixels(8 * 8);
    for (uint32_t i = 0; i < pixels.size(); ++i)
        pixels[i] = ((i * 37) & 0xFF) | ((255 - i * 4) & 0xFF) << 8 | ((i * 11) & 0xFF) << 16 | (i * 4) << 24;
    DeviceTexture& texture = Texture(pixels, 8);
    GR_SetTextureInterpolation(true);
    std::vector<uint8_t> variants[4];
    for (int flags = 0; flags < 4; ++flags) {
        SCOPED_TRACE(testing::Message() << "alpha test " << (flags & 1) << ", fog " << (flags >> 1));
        variants[flags] = VariantScene(*this, texture, flags & 1, flags & 2);
        VertexBuilder_SetGeneralPixelShaderOnly(true);
        const std::vector<uint8_t> general = VariantScene(*this, texture, flags & 1, flags & 2);
        VertexBuilder_SetGeneralPixelShaderOnly(false);
        EXPECT_EQ(std::memcmp(variants[flags].data(), general.data(), general.size()), 0)
            << "the variant's output differs from the general shader's";
    }
    // Each flag changes the scene: the variants do not all fall back to one.
    EXPECT_NE(variants[0], variants[1]) << "the alpha test discards nothing";
    EXPECT_NE(variants[0], variants[2]) << "fog changes nothing";
    EXPECT_NE(variants[1], variants[3]);
}

// A checkerboard of single texels drawn minified by four and magnified by
// three, with each filter setting; the frame read back.
std::vector<uint8_t> SamplerScene(FragmentPaths& f, DeviceTexture& texture)
{
    GR_D3D_Clear(kBlack, 1.0f, 0, 1);
    const uint32_t white[4] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
    const float z[4] = {};
    // 16 texels over 4 pixels, and over 24 rotated by a half texel.
    f.TexturedQuad(&texture, -1, 0.75f, -0.75f, 1, white, z);
    f.TexturedQuad(&texture, -0.5f, -1, 1, 0.5f, white, z);
    return f.Frame();
}

TEST_F(FragmentPaths, SingleLevelTexturesSampleAsUnderTheMipmapFilters)
{
    std::vector<uint32_t> checker(16 * 16);
    for (uint32_t i = 0; i < checker.size(); ++i)
        checker[i] = ((i % 16 + i / 16) & 1) ? 0xFFFFFFFFu : 0xFF000000u;
    DeviceTexture& single = Texture(checker, 16);
    DeviceTexture& chain = Texture(checker, 16, DEVICE_CREATE_MIPS);
    struct Case {
        bool linear;
        uint32_t mipFilter;  // 0 point, 1 linear, 2 anisotropic
    };
    const Case cases[] = {{false, 0}, {false, 1}, {false, 2}, {true, 0}, {true, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "linear " << c.linear << ", mip filter " << c.mipFilter);
        GR_SetTextureInterpolation(c.linear);
        RenderStateManager::SetSamplerState(0, SS_MIPFILTER, c.mipFilter);
        const std::vector<uint8_t> fast = SamplerScene(*this, single);
        ShimD3D11_SetSingleLevelSamplers(false);
        RenderState_MarkAllDirty();
        const std::vector<uint8_t> mipmapFilter = SamplerScene(*this, single);
        ShimD3D11_SetSingleLevelSamplers(true);
        RenderState_MarkAllDirty();
        EXPECT_EQ(std::memcmp(fast.data(), mipmapFilter.data(), fast.size()), 0)
            << "a single-level texture samples differently without the mipmap filter";
    }

    // A texture with a mip chain keeps the mipmap filters: minified with
    // nearest filtering it shows a grey level where one level shows texels.
    // Point filtering with linear mip filtering (2 would be anisotropic,
    // which filters linearly).
    GR_SetTextureInterpolation(false);
    RenderStateManager::SetSamplerState(0, SS_MIPFILTER, 1);
    SamplerScene(*this, chain);
    ASSERT_NE(chain.d3d, nullptr);
    ASSERT_GT(chain.d3d->desc.MipLevels, 1u);
    const uint32_t grey = Pixel(1, 1);
    EXPECT_GT(grey & 0xFF, 0x20u) << std::hex << grey;
    EXPECT_LT(grey & 0xFF, 0xE0u) << std::hex << grey;
    SamplerScene(*this, single);
    const uint32_t texel = Pixel(1, 1) & 0xFF;
    EXPECT_TRUE(texel == 0 || texel == 0xFF) << std::hex << texel;
}

}  // namespace
