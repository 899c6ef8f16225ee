// A game shader on the OpenGL device: its blocks bound at the slots its
// reflection names, a uniform colour drawn and read back (16 x 16
// offscreen window; channels within 1/255).
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "DataWriter.h"
#include "Files/Base/Base_Error.h"
#include "Files/Graphics/Graphics_Device.h"
#include "Files/Graphics/Graphics_Frame.h"
#include "Files/Graphics/Graphics_Light.h"
#include "Files/Graphics/Graphics_Matrix.h"
#include "Files/Graphics/Graphics_State.h"
#include "Files/Graphics/Graphics_Window.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Display.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Shader.h"
#include "Files/Graphics_API/DirectX11/DirectX11_StateBlock.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Textures.h"
#include "Files/Shader/Shader_Load.h"
#include "Shim/D3D11/D3D11.h"
#include "Shim/User/User_Window.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

constexpr int kSize = 16;

LRESULT Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcW(window, message, wParam, lParam);
}

// Block names without trailing numbers: only the reflection's slots can
// bind them where the program's buffers go (vertex 3, pixel 2).
constexpr const char* kVertex = R"(#version 330 core
layout(location = 0) in vec3 in_Position;
layout(std140) uniform Offsets { vec4 u_offset; };
void main() { gl_Position = vec4(in_Position + u_offset.xyz, 1.0); }
)";
constexpr const char* kPixel = R"(#version 330 core
layout(std140) uniform Colours { vec4 u_unused; vec4 u_colour; };
out vec4 out_Colour;
void main() { out_Colour = u_colour; }
)";

struct ShaderGl : testing::Test {
    HWND window = nullptr;
    std::vector<uint8_t> image;

    void SetUp() override
    {
#if defined(__SANITIZE_ADDRESS__)
        // Mesa keeps blocks of its start-up to the end of the process.
        __lsan_disable();
#endif
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        ShimUser_ForceBackend("sdl");
        ShimD3D11_ForceBackend("gl");
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = Proc;
        wc.lpszClassName = u"ShaderGl";
        RegisterClassExW(&wc);
        window = CreateWindowExW(0, u"ShaderGl", u"gl", WS_POPUP, 0, 0, kSize, kSize, nullptr, nullptr, nullptr,
                                 nullptr);
        ASSERT_NE(window, nullptr);
        g_pSharedRunnerBlock->backBufferWidth = kSize;
        g_pSharedRunnerBlock->backBufferHeight = kSize;
        ASSERT_TRUE(GR_Init(window, kSize, kSize, 0));
        ASSERT_TRUE(GR_BeginFrame());
        Matrix44 identity;
        Matrix_BuildIdentity(&identity);
        GR_SetMatrices(&identity, &identity, &identity);
        GR_D3D_Clear(0xFF000000u, 1.0f, 0, 1);
    }
    void TearDown() override
    {
        VertexBuilder_Flush();
        Shader_FreeAll();
        GR_EndFrame(false);
        GR_Shutdown();
        GR_Display_ResetState();
        GR_ResetState();
        Light_ResetAll();
        if (window)
            DestroyWindow(window);
        UnregisterClassW(u"ShaderGl", nullptr);
        GR_Window_ResetState();
        ShimD3D11_ForceBackend(nullptr);
        ShimUser_ForceBackend(nullptr);
#if defined(__SANITIZE_ADDRESS__)
        __lsan_enable();
#endif
    }
    static uint32_t Pixel(int x, int y)
    {
        VertexBuilder_Flush();
        ID3D11Texture2D* texture = g_FrameTexture->d3d->texture;
        D3D11_TEXTURE2D_DESC desc{};
        texture->GetDesc(&desc);
        uint8_t p[4] = {};
        EXPECT_EQ(GR_D3D_Device->ShimReadPixels(texture, UINT(x), UINT(y), 1, 1, p, 4), S_OK);
        const bool bgra = desc.Format == DXGI_FORMAT_B8G8R8A8_UNORM;
        const uint8_t r = bgra ? p[2] : p[0], b = bgra ? p[0] : p[2];
        return r | uint32_t(p[1]) << 8 | uint32_t(b) << 16 | uint32_t(p[3]) << 24;
    }
    static void ExpectNear(uint32_t got, uint32_t want)
    {
        for (int shift = 0; shift < 32; shift += 8)
            EXPECT_LE(std::abs(int((got >> shift) & 0xFF) - int((want >> shift) & 0xFF)), 1)
                << std::hex << got << " want " << want;
    }
    static void FullQuad()
    {
        auto* v = static_cast<VertexPositionColour*>(VertexBuilder_Alloc(PRIMITIVE_TRIANGLELIST, nullptr, 16, 6));
        const VertexPositionColour tl{-1, 1, 0.5f, 0xFFFFFFFFu}, tr{1, 1, 0.5f, 0xFFFFFFFFu},
            br{1, -1, 0.5f, 0xFFFFFFFFu}, bl{-1, -1, 0.5f, 0xFFFFFFFFu};
        const VertexPositionColour q[6] = {tl, tr, br, br, bl, tl};
        for (int i = 0; i < 6; ++i)
            v[i] = q[i];
    }
};

TEST_F(ShaderGl, AUniformColourDrawsThroughTheReflectionsSlots)
{
    DataWriter::ShaderEntry e;
    e.name = "sh_colour";
    e.vertex.buffers = {{"Offsets", 3, 16}};
    e.vertex.uniforms = {{"u_offset", 0, 0, 16, 1, 4, 1, 0}};
    e.vertex.inputs = {{"POSITION", 0}};
    e.vertex.code = kVertex;
    e.pixel.buffers = {{"Colours", 2, 32}};
    e.pixel.uniforms = {{"u_colour", 0, 16, 16, 1, 4, 1, 0}};
    e.pixel.code = kPixel;
    DataWriter w;
    w.WriteSHDR({e});
    image = w.Finish();
    const uint8_t* body = nullptr;
    uint32_t length = 0;
    ASSERT_TRUE(DataWriter_FindChunk(image.data(), image.size(), "SHDR", &body, &length));
    ASSERT_TRUE(Shader_Load(body, length, image.data(), image.size()));
    CShader* shader = Shader_Get(0);
    ASSERT_NE(shader, nullptr);
    ASSERT_EQ(shader->errorText, nullptr);
    Shader_SetPending(shader);
    Shader_Apply();
    const int32_t colour = Shader_GetUniform(shader, "u_colour");
    ASSERT_GE(colour, 0);

    const float green[4] = {0.0f, 1.0f, 0.0f, 1.0f};
    Shader_SetUniformF(colour, 4, green);
    FullQuad();
    ExpectNear(Pixel(8, 8), 0xFF00FF00u);

    // A later value reaches the next draw; the offset moves the quad right
    // by half the screen.
    const float blue[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    const float offset[4] = {1.0f, 0.0f, 0.0f, 0.0f};
    Shader_SetUniformF(colour, 4, blue);
    Shader_SetUniformF(Shader_GetUniform(shader, "u_offset"), 4, offset);
    FullQuad();
    ExpectNear(Pixel(12, 8), 0xFFFF0000u);
    ExpectNear(Pixel(3, 8), 0xFF00FF00u);
}

}  // namespace
