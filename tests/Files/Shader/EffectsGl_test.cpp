// Filters drawn on the OpenGL device (16 x 16 offscreen window): a colour
// inverting filter around one layer of a surface target and over the whole
// target, read back; afterwards the GPU state stack, the target stack, the
// matrices, the viewport and the shader are as before. Channels within
// 1/255.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "DataWriter.h"
#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Error.h"
#include "Files/Graphics/Draw_Shape.h"
#include "Files/Graphics/GlFixture.h"
#include "Files/Graphics/Graphics_Surface.h"
#include "Files/Graphics_API/DirectX11/DirectX11_RenderState.h"
#include "Files/Graphics_API/DirectX11/DirectX11_View.h"
#include "Files/ShaderEffects/Shader_Effects.h"
#include "Files/Shader/Shader_Load.h"
#include "Files/Sprite/Sprite_TexturePage.h"

namespace {

// Runs a one-pass filter shader on a live OpenGL context and judges it by the pixels it leaves.
// SetUp packs the shader into a data image in memory, loads it from there and enters the Draw
// event, without which filters do nothing. A test fills surfaces, binds one as target, takes a
// State, calls BeginFilterLayer and then ApplyFilter, and compares a second State before it looks
// at pixels. TearDown drops the effects before the definitions and shaders they refer to.
constexpr int kSize = 16;

// The position is a row vector on the left of the product, by the last of the five matrices. The
// block and matrix names must agree with the entries SetUp writes.
constexpr const char* kVertex = R"(#version 330 core
layout(std140, row_major) uniform Matrices { mat4 qf_Matrices[5]; };
layout(location = 0) in vec3 in_Position;
layout(location = 1) in vec4 in_Colour;
layout(location = 3) in vec2 in_TextureCoord;
out vec2 v_TexCoord;
void main()
{
    gl_Position = vec4(in_Position, 1.0) * qf_Matrices[4];
    v_TexCoord = in_TextureCoord;
}
)";
// Inverts premultiplied colour: transparent stays transparent.
constexpr const char* kPixel = R"(#version 330 core
uniform sampler2D qf_BaseTexture;
in vec2 v_TexCoord;
out vec4 out_Colour;
void main()
{
    vec4 c = texture(qf_BaseTexture, v_TexCoord);
    out_Colour = vec4(vec3(c.a) - c.rgb, c.a);
}
)";

struct EffectsGl : OffscreenGl {
    std::vector<uint8_t> image;
    ErrorEventContext saved{};

    void SetUp() override
    {
        Open(kSize, true);
        GR_Surface_SetDepthEnabled(false);
        DataWriter::ShaderEntry e;
        // An effect without a definition text takes its name plus "_shader" as its shader, so
        // CreateEffect("_filter_invert") finds this entry.
        e.name = "_filter_invert_shader";
        e.attributes = {"in_Position", "in_Colour", "in_TextureCoord"};
        // Five 4 x 4 float matrices at 64 bytes each make the 320 bytes of the block in kVertex.
        e.vertex.buffers = {{"Matrices", 0, 320}};
        e.vertex.uniforms = {{"qf_Matrices", 0, 0, 320, 5, 4, 4, 5}};
        e.vertex.inputs = {{"POSITION", 0}, {"COLOR", 0}, {"TEXCOORD", 0}};
        e.vertex.code = kVertex;
        e.pixel.samplers = {{"qf_BaseTexture", 0}};
        e.pixel.textures = {{"qf_BaseTexture", 0}};
        e.pixel.code = kPixel;
        DataWriter w;
        w.WriteSHDR({e});
        image = w.Finish();
        const uint8_t* body = nullptr;
        uint32_t length = 0;
        ASSERT_TRUE(DataWriter_FindChunk(image.data(), image.size(), "SHDR", &body, &length));
        ASSERT_TRUE(Shader_Load(body, length, image.data(), image.size()));
        ASSERT_EQ(Shader_Get(0)->errorText, nullptr);
        saved = g_ErrorEventContext;
        Error_SetEventContext(8, 0, g_ErrorEventContext.objectIndex);
    }
    void TearDown() override
    {
        Code_SetErrorEventContext(saved);
        VertexBuilder_Flush();
        EffectsManager::ClearRoomEffects();
        EffectsManager::ClearDefinitions();
        Shader_ResetSelection();
        Shader_FreeAll();
        GR_Surface_ResetState();
        OffscreenGl::TearDown();
    }

    static FilterHost* Filter(bool single)
    {
        EffectInstance* effect = EffectsManager::CreateEffect("_filter_invert");
        EXPECT_NE(effect, nullptr);
        const RValue v = RValue::Int32(single ? 1 : 0);
        // The choice is a member of the host: 1 gives the filter a temporary surface for one
        // layer, 0 lets it work on the whole target.
        effect->host->SetValueByName(kEffectSingleLayerMember, &v, 0x7);
        return static_cast<FilterHost*>(effect->host);
    }
    // A surface of the size cleared to the colour (0xAABBGGRR word).
    static int32_t Filled(int32_t w, int32_t h, uint32_t colour)
    {
        const int32_t id = GR_Surface_Create(w, h, -1, 6);
        EXPECT_TRUE(GR_Surface_SetTarget(0, id, -1));
        // The low 24 bits are the colour and the top byte the alpha: 0xFFFF0000 clears to 0xFF0000
        // with alpha 255 / 255 = 1.
        Draw_ClearAlpha(colour & 0xFFFFFF, float(colour >> 24) / 255.0f);
        GR_Surface_ResetTarget();
        return id;
    }
    static uint32_t SurfacePixel(int32_t surface, int x, int y)
    {
        return Pixel(x, y, GR_Surface_GetDeviceTexture(surface)->d3d->texture);
    }

    struct State {
        int32_t states, targets, target;
        GRRect viewport;
        Matrix44 world, view, projection;
        CShader* shader;
    };
    static State Now()
    {
        return {RenderStateManager_SavedDepth(), GR_Surface_StackCount(), GR_Surface_GetTarget(), GR_GetViewport(),
                GR_GetMatrix(GR_MATRIX_WORLD), GR_GetMatrix(GR_MATRIX_VIEW), GR_GetMatrix(GR_MATRIX_PROJECTION),
                Shader_Current()};
    }
    static void ExpectSame(const State& a, const State& b)
    {
        EXPECT_EQ(a.states, b.states);
        EXPECT_EQ(a.targets, b.targets);
        EXPECT_EQ(a.target, b.target);
        // Compared byte by byte: a matrix rebuilt with a rounding difference would fail, so
        // restoring has to bring back the very same values.
        EXPECT_EQ(std::memcmp(&a.viewport, &b.viewport, sizeof a.viewport), 0);
        EXPECT_EQ(std::memcmp(&a.world, &b.world, sizeof a.world), 0);
        EXPECT_EQ(std::memcmp(&a.view, &b.view, sizeof a.view), 0);
        EXPECT_EQ(std::memcmp(&a.projection, &b.projection, sizeof a.projection), 0);
        EXPECT_EQ(a.shader, b.shader);
    }
};

TEST_F(EffectsGl, ASingleLayerFilterInvertsOnlyItsLayer)
{
    const int32_t target = Filled(kSize, kSize, 0xFFFF0000u);  // blue
    const int32_t layer = Filled(kSize / 2, kSize, 0xFF0000FFu);  // red, the left half
    ASSERT_TRUE(GR_Surface_SetTarget(0, target, -1));
    Identity();
    FilterHost* host = Filter(true);
    const State before = Now();

    EffectsManager::BeginFilterLayer(host);
    // Drawing is now redirected: what follows lands in the temporary surface until ApplyFilter
    // draws it to the target and sets the field back to -1.
    ASSERT_GE(host->tempSurface, 0);
    EXPECT_EQ(GR_Surface_GetTarget(), host->tempSurface);
    // The layer: the red surface over the left half, in clip space.
    GR_Surface_DrawExt(layer, -1.0f, 1.0f, 2.0f / kSize, -2.0f / kSize, 0.0f, 0xFFFFFF, 1.0f);
    EffectsManager::ApplyFilter(host);

    EXPECT_EQ(host->tempSurface, -1);
    ExpectSame(before, Now());
    // Pixel 3 lies in the left half (0 to 7). Red at full alpha is (1, 0, 0), and alpha minus each
    // channel gives (0, 1, 1).
    ExpectNear(SurfacePixel(target, 3, 8), 0xFFFFFF00u, "the layer, inverted: cyan");
    // The layer did not reach this pixel; transparent black inverts to itself (0 - 0 = 0), so the
    // blue below must show through.
    ExpectNear(SurfacePixel(target, 12, 8), 0xFFFF0000u, "beside the layer: the target as it was");
    GR_Surface_ResetTarget();
}

TEST_F(EffectsGl, AWholeTargetFilterInvertsEverythingDrawnBefore)
{
    const int32_t target = Filled(kSize, kSize, 0xFF0000FFu);  // red
    const int32_t half = Filled(kSize / 2, kSize, 0xFF00FF00u);  // green
    ASSERT_TRUE(GR_Surface_SetTarget(0, target, -1));
    Identity();
    // One pixel is 2 / 16 = 0.125 of clip space: 8 pixels reach from x = -1 to 0, and 16 rows at
    // -0.125 reach from y = 1 down to -1.
    GR_Surface_DrawExt(half, -1.0f, 1.0f, 2.0f / kSize, -2.0f / kSize, 0.0f, 0xFFFFFF, 1.0f);
    FilterHost* host = Filter(false);
    const State before = Now();

    EffectsManager::BeginFilterLayer(host);
    EXPECT_EQ(GR_Surface_GetTarget(), target) << "a whole-target filter has no begin";
    EffectsManager::ApplyFilter(host);

    ExpectSame(before, Now());
    ExpectNear(SurfacePixel(target, 3, 8), 0xFFFF00FFu, "green inverted: magenta");
    ExpectNear(SurfacePixel(target, 12, 8), 0xFFFFFF00u, "red inverted: cyan");

    // Outside the Draw event nothing happens.
    Error_SetEventContext(3, g_ErrorEventContext.eventNumber, g_ErrorEventContext.objectIndex);
    EffectsManager::ApplyFilter(host);
    // A second inversion would have turned the cyan back to red, so unchanged cyan shows that no
    // draw took place.
    ExpectNear(SurfacePixel(target, 12, 8), 0xFFFFFF00u);
    GR_Surface_ResetTarget();
}

}  // namespace
