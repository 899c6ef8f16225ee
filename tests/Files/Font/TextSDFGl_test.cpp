// SDF text on the OpenGL device: a glyph of an SDF FreeType font drawn at
// 4x through the runner's SDF shaders is solid inside, clear outside and
// carries an outline colour where asked; and the pass set-up's choices
// (mode, shadow pass, sampler states, script shader, missing shaders,
// spread hand-over) with their thresholds.
#include "Files/Base/Base_Console.h"
#include "Files/Draw/Draw_Text.h"
#include "Files/Font/Font_Class.h"
#include "Files/Font/Font_Main.h"
#include "Files/Graphics/GlFixture.h"
#include "Files/Graphics_API/DirectX11/DirectX11_DrawState.h"
#include "Files/Graphics_API/DirectX11/DirectX11_RenderState.h"
#include "Files/Shader/Shader_Load.h"

#include "DataWriter.h"

#include <string>
#include <vector>

namespace {

constexpr int kSize = 64;

// Collects what the console prints. It is reached through a function because the sink's lambda
// captures nothing.
std::string& Console()
{
    static std::string text;
    return text;
}

// Offers a pixel-sized view of a 64 by 64 target and catches console output. The shaders are not
// loaded in SetUp, so that a test can also see how SDF text behaves without them.
struct TextSDFGl : OffscreenGl {
    // Kept for the whole test, so the shader data handed to the loader outlives LoadShaders.
    std::vector<uint8_t> image;

    void SetUp() override
    {
        Open(kSize, true);
        Font_Init();
        Font_SetSystemFontFolder("/usr/share/fonts/truetype/dejavu");
        Matrix44 view, projection;
        const float h = kSize / 2.0f;
        Matrix_BuildLookAt(&view, {h, h, -16000}, {h, h, 0}, {0, 1, 0});
        Matrix_BuildOrtho(&projection, kSize, -kSize, 1.0f, 32000.0f);
        GR_SetMatrix(GR_MATRIX_VIEW, view);
        GR_SetMatrix(GR_MATRIX_PROJECTION, projection);
        Text_InitState();
        Draw_SetColour(0xFFFFFF);
        Console().clear();
        Console_SetSink([](unsigned char, const char* text) { Console() += text; });
    }
    void TearDown() override
    {
        Console_SetSink(nullptr);
        // Pending text is drawn while its shaders still exist. Only then is the selection dropped
        // and the shaders freed.
        VertexBuilder_Flush();
        Shader_ResetSelection();
        Shader_FreeAll();
        // Run again after the shaders are gone, so that the font code looks them up anew and does
        // not go on using the freed ones.
        Font_InitSDFShaders();
        Text_FreeDebugFont();
        Font_Reset();
        Font_SetSystemFontFolder(nullptr);
        OffscreenGl::TearDown();
    }
    void LoadShaders()
    {
        DataWriter w;
        w.WriteSHDR(DataWriter_SDFShaders());
        image = w.Finish();
        const uint8_t* body = nullptr;
        uint32_t length = 0;
        ASSERT_TRUE(DataWriter_FindChunk(image.data(), image.size(), "SHDR", &body, &length));
        ASSERT_TRUE(Shader_Load(body, length, image.data(), image.size()));
        // Each of the three shaders must have compiled, otherwise a wrong picture later on would
        // be hard to trace to its cause.
        for (int32_t i = 0; i < 3; ++i)
            ASSERT_EQ(Shader_Get(i)->errorText, nullptr) << Shader_Get(i)->errorText;
        // The lookup must follow the load, as it can only find shaders that are already there.
        Font_InitSDFShaders();
    }
    // Returns a font switched to SDF and also selects it, so the draws that name no font use it.
    CFontQF* SdfFont()
    {
        const int32_t index = Font_AddFile("DejaVuSans", 12, false, false, 32, 127);
        EXPECT_GE(index, 0);
        CFontQF* f = Font_Get(index);
        f->EnableSDF(true);
        Text_SetFont(index);
        return f;
    }
    std::vector<uint8_t> Pixels()
    {
        VertexBuilder_Flush();
        std::vector<uint8_t> bytes(kSize * kSize * 4);
        EXPECT_EQ(GR_D3D_Device->ShimReadPixels(g_FrameTexture->d3d->texture, 0, 0, kSize, kSize, bytes.data(),
                                                kSize * 4),
                  S_OK);
        return bytes;
    }
    // The pointer leads into the caller's vector and is valid only as long as that vector lives.
    static const uint8_t* At(const std::vector<uint8_t>& p, int x, int y) { return &p[size_t(y * kSize + x) * 4]; }
};

TEST_F(TextSDFGl, ThresholdsOfTheSpread)
{
    // The values fit 0.5 - a / (2 * b) for arguments a and b: 4 and 8 give 0.5 - 0.25 = 0.25. For
    // 64 and -64 the formula would give -3.5 and 4.5, which are held to 0.001 and 0.9999.
    EXPECT_FLOAT_EQ(Draw_SDFThreshold(0, 8), 0.5f);
    EXPECT_FLOAT_EQ(Draw_SDFThreshold(64, 8), 0.001f);
    EXPECT_FLOAT_EQ(Draw_SDFThreshold(-64, 8), 0.9999f);
    EXPECT_FLOAT_EQ(Draw_SDFThreshold(4, 8), 0.25f);
}

TEST_F(TextSDFGl, AnSdfGlyphAtFourTimesIsSolidInsideAndClearOutside)
{
    LoadShaders();
    SdfFont();
    // "l": one upright stem, 4x as wide as at size 12.
    GR_D3D_Clear(0xFF000000u, 1.0f, 0, 1);
    Text_DrawTransformed(4, 0, "l", -1, -1, 4, 4, 0);
    std::vector<uint8_t> p = Pixels();
    int lit = 0, partial = 0, minX = kSize, maxX = -1;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            const int v = At(p, x, y)[0];
            // Above 240 counts as solid and 17 to 240 as edge, while anything darker is
            // background.
            lit += v > 240;
            partial += v > 16 && v <= 240;
            if (v > 240) {
                minX = std::min(minX, x);
                maxX = std::max(maxX, x);
            }
        }
    // A stem about 1.5 px wide at size 12 is about 6 px wide here, and its
    // edge is sharp: few pixels between clear and solid.
    EXPECT_GT(lit, 100);
    // The width may lie between 4 and 10 pixels, which leaves room around the expected 6 for
    // differences in rasterising.
    EXPECT_GE(maxX - minX + 1, 4);
    EXPECT_LE(maxX - minX + 1, 10);
    // The edge of a middle row takes at most two pixels a side.
    int rowPartial = 0;
    for (int x = 0; x < kSize; ++x)
        rowPartial += At(p, x, 30)[0] > 16 && At(p, x, 30)[0] <= 240;
    EXPECT_LE(rowPartial, 4);
    EXPECT_LT(partial, 2 * lit);
    // The middle of the stem is taken from the measured limits, so the samples do not depend on
    // where the glyph starts. Four pixels beyond either side must be black again.
    const int midX = (minX + maxX) / 2;
    EXPECT_GT(At(p, midX, 30)[0], 240);
    EXPECT_LT(At(p, minX - 4, 30)[0], 16);
    EXPECT_LT(At(p, maxX + 4, 30)[0], 16);
    // Problems with the shaders or the spread would be printed, so silence is part of the result.
    EXPECT_EQ(Console(), "");
}

TEST_F(TextSDFGl, AnOutlineShowsItsColourAroundTheCore)
{
    LoadShaders();
    CFontQF* f = SdfFont();
    FontEffects& e = f->Effects();
    // Both switches are needed: this one turns effects on for the font, the next one selects the
    // outline.
    e.enabled = true;
    e.outlineEnable = true;
    e.outlineDistance = 3;
    e.outlineColour = 0x000000FFu;  // red
    GR_D3D_Clear(0xFF000000u, 1.0f, 0, 1);
    Text_DrawTransformed(4, 0, "l", -1, -1, 4, 4, 0);
    std::vector<uint8_t> p = Pixels();
    int white = 0, red = 0;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            const uint8_t* c = At(p, x, y);
            // The bounds are strict on purpose, so that blended pixels between core, outline and
            // background count as neither colour.
            white += c[0] > 220 && c[1] > 220 && c[2] > 220;
            red += c[0] > 200 && c[1] < 60 && c[2] < 60;
        }
    EXPECT_GT(white, 50);
    EXPECT_GT(red, 20);
}

TEST_F(TextSDFGl, PassSetUpChoosesItsShaderAndRestoresSamplers)
{
    CFontQF* f = SdfFont();
    // Without the shaders SDF text draws through the current shader.
    Font_InitSDFShaders();
    Font_BeginSDFDraw(f, false, nullptr);
    EXPECT_EQ(Draw_ActiveSDFMode(), -1);
    Font_EndSDFDraw();

    LoadShaders();
    // Both filters start at 0, so the change to 1 during the pass and the return to 0 after it can
    // each be seen.
    RenderStateManager::SetSamplerState(0, SS_MAGFILTER, 0);
    RenderStateManager::SetSamplerState(0, SS_MINFILTER, 0);
    Font_BeginSDFDraw(f, false, nullptr);
    EXPECT_EQ(Draw_ActiveSDFMode(), 0);
    EXPECT_EQ(RenderStateManager::GetSamplerState(0, SS_MAGFILTER), 1u);
    // The pass finds its shader by name, so the order of the shaders in the chunk does not matter.
    EXPECT_EQ(Shader_Current(), Shader_Get(Shader_FindByName("__zr_sdf_shader")));
    Font_EndSDFDraw();
    EXPECT_EQ(Draw_ActiveSDFMode(), -1);
    EXPECT_EQ(RenderStateManager::GetSamplerState(0, SS_MAGFILTER), 0u);
    EXPECT_EQ(RenderStateManager::GetSamplerState(0, SS_MINFILTER), 0u);
    EXPECT_EQ(Shader_Current(), nullptr);

    FontEffects e;
    e.enabled = true;
    // Effects as such need no second pass. Only a drop shadow does, as the same call shows once it
    // is switched on.
    EXPECT_FALSE(Font_NeedsShadowPass(f, &e));
    Font_BeginSDFDraw(f, false, &e);
    // The modes follow from the arguments: 0 without effects, 1 with enabled effects, and 2 for
    // the shadow pass.
    EXPECT_EQ(Draw_ActiveSDFMode(), 1);
    Font_EndSDFDraw();
    e.dropShadowEnable = true;
    EXPECT_TRUE(Font_NeedsShadowPass(f, &e));
    Font_BeginSDFDraw(f, true, &e);
    EXPECT_EQ(Draw_ActiveSDFMode(), 2);
    Font_EndSDFDraw();

    // A script's shader disables both.
    Shader_SetPending(Shader_Get(0));
    // Setting a pending shader does not select it yet; the apply call does.
    Shader_Apply();
    EXPECT_FALSE(Font_NeedsShadowPass(f, &e));
    Font_BeginSDFDraw(f, false, &e);
    EXPECT_EQ(Draw_ActiveSDFMode(), -1);
    // The script's shader has to be deselected again, or the spread check below would not reach
    // the SDF set-up.
    Shader_SetPending(nullptr);
    Shader_Apply();

    // A spread FreeType refuses is reported and not remembered.
    f->SetSDFSpread(1000);
    Font_BeginSDFDraw(f, false, nullptr);
    Font_EndSDFDraw();
    // Compares the whole console text, so this also shows that nothing else in the test printed a
    // message.
    EXPECT_EQ(Console(), "Could not set spread value of 1000 for SDF rendering of font DejaVuSans\n");
}

}  // namespace
