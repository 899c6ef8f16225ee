// A game shader on the OpenGL device: its blocks bound at the slots its
// reflection names, a uniform colour drawn and read back (16 x 16
// offscreen window; channels within 1/255).
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "DataWriter.h"
#include "Files/Base/Base_Error.h"
#include "Files/Graphics/GlFixture.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Shader.h"
#include "Files/Shader/Shader_Load.h"

namespace {

constexpr int kSize = 16;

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

struct ShaderGl : OffscreenGl {
    std::vector<uint8_t> image;

    void SetUp() override
    {
        Open(kSize, true);
        GR_D3D_Clear(0xFF000000u, 1.0f, 0, 1);
    }
    void TearDown() override
    {
        VertexBuilder_Flush();
        Shader_FreeAll();
        OffscreenGl::TearDown();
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
