// A game shader's uniform on the GL device offscreen: shader_set_uniform_f's
// path (flush, the bounded write into the CPU copy, the upload before the
// draw) and a one-quad draw through the batch, against glUniform4f on a
// plain GL program and the same draw (the quad's six vertices uploaded and
// drawn). 1,000 pairs an iteration, then a pixel read back so that the
// GPU's work is counted for both.
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <cstdlib>
#include <vector>

#include "DataWriter.h"
#include "Files/Graphics/Graphics_Frame.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Device.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Display.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Matrix.h"
#include "Files/Graphics_API/DirectX11/DirectX11_State.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Textures.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Window.h"
#include "Files/Shader/Shader_Load.h"
#include "Shim/D3D11/D3D11.h"
#include "Shim/User/User_Window.h"

namespace {

// Times a uniform change followed by a one-quad draw, once through the runner's shader and batch
// code and once through direct GL calls. Device sets up the window, the graphics device and the
// game shader a single time, and both benchmarks call it first because they share its GL context.
// Each then repeats its pair of steps and ends the iteration in Sync. As the context is shared,
// the first benchmark unsets its shader when done, and the second flushes the batch before it
// touches GL state.
constexpr int kPairs = 1000;

LRESULT Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcW(window, message, wParam, lParam);
}

// Positions are passed on as clip coordinates, so no matrix affects the quad, and both programs
// can use this stage.
constexpr const char* kVertex = R"(#version 330 core
layout(location = 0) in vec3 in_Position;
void main() { gl_Position = vec4(in_Position, 1.0); }
)";
constexpr const char* kPixel = R"(#version 330 core
layout(std140) uniform Colours { vec4 u_colour; };
out vec4 out_Colour;
void main() { out_Colour = u_colour; }
)";
// The colour is a plain uniform here because glUniform4f cannot write to a member of a uniform
// block.
constexpr const char* kPlainPixel = R"(#version 330 core
uniform vec4 u_colour;
out vec4 out_Colour;
void main() { out_Colour = u_colour; }
)";

// Shader_Load is given pointers into this image, so it is kept for the life of the program and not
// as a local of Device.
std::vector<uint8_t> s_image;
int32_t s_colour = -1;

// The initialiser of a function-local static runs once, so later calls return at once. Inside, the
// order matters: backends are chosen before the window and device exist, the window class is
// registered before it is used, and the device is ready before the shader is loaded.
void Device()
{
    static const bool made = [] {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        ShimUser_ForceBackend("sdl");
        ShimD3D11_ForceBackend("gl");
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = Proc;
        wc.lpszClassName = u"ShaderBench";
        RegisterClassExW(&wc);
        HWND w = CreateWindowExW(0, u"ShaderBench", u"bench", WS_POPUP, 0, 0, 64, 64, nullptr, nullptr, nullptr,
                                 nullptr);
        g_pSharedRunnerBlock->backBufferWidth = 64;
        g_pSharedRunnerBlock->backBufferHeight = 64;
        GR_Init(w, 64, 64, 0);
        GR_BeginFrame();
        Matrix44 identity;
        Matrix_BuildIdentity(&identity);
        GR_SetMatrices(&identity, &identity, &identity);
        DataWriter::ShaderEntry e;
        e.name = "sh_colour";
        e.vertex.inputs = {{"POSITION", 0}};
        e.vertex.code = kVertex;
        // Names and size have to agree with the pixel shader's text: the block Colours holds one
        // vec4, four floats of 4 bytes, hence 16.
        e.pixel.buffers = {{"Colours", 1, 16}};
        e.pixel.uniforms = {{"u_colour", 0, 0, 16, 1, 4, 1, 0}};
        e.pixel.code = kPixel;
        DataWriter writer;
        writer.WriteSHDR({e});
        s_image = writer.Finish();
        const uint8_t* body = nullptr;
        uint32_t length = 0;
        DataWriter_FindChunk(s_image.data(), s_image.size(), "SHDR", &body, &length);
        Shader_Load(body, length, s_image.data(), s_image.size());
        s_colour = Shader_GetUniform(Shader_Get(0), "u_colour");
        return true;
    }();
    (void)made;
}

// Reading a pixel has to wait for the draws into that texture. One read per 1,000 pairs spreads
// its cost thinly and equally over both benchmarks.
void Sync()
{
    uint8_t pixel[4];
    GR_D3D_Device->ShimReadPixels(g_FrameTexture->d3d->texture, 0, 0, 1, 1, pixel, 4);
    benchmark::DoNotOptimize(pixel);
}

// A small quad: the draw's cost is its calls, not its pixels.
constexpr VertexPositionColour kQuad[6] = {
    {-0.1f, 0.1f, 0.5f, ~0u}, {0.1f, 0.1f, 0.5f, ~0u},  {0.1f, -0.1f, 0.5f, ~0u},
    {0.1f, -0.1f, 0.5f, ~0u}, {-0.1f, -0.1f, 0.5f, ~0u}, {-0.1f, 0.1f, 0.5f, ~0u},
};

void BM_ShaderSetUniformFAndDraw(benchmark::State& state)
{
    Device();
    // Setting the shader only marks it as pending; Shader_Apply follows so that it is in force
    // before the first uniform is written.
    Shader_SetPending(Shader_Get(0));
    Shader_Apply();
    for (auto _ : state) {
        for (int i = 0; i < kPairs; ++i) {
            // Red alternates between 0 and 1, so each write differs from the one before and cannot
            // be skipped as unchanged.
            const float c[4] = {float(i & 1), 0.5f, 0.25f, 1.0f};
            Shader_SetUniformF(s_colour, 4, c);
            // The 16 is the size of one vertex, three floats and a packed colour, and 6 is the
            // number written below; both must match what is copied in.
            auto* v = static_cast<VertexPositionColour*>(VertexBuilder_Alloc(PRIMITIVE_TRIANGLELIST, nullptr, 16, 6));
            for (int k = 0; k < 6; ++k)
                v[k] = kQuad[k];
            // Flushing per quad gives each one its own draw call, as in the GL loop, instead of
            // merging them into a batch.
            VertexBuilder_Flush();
        }
        Sync();
    }
    Shader_SetPending(nullptr);
    Shader_Apply();
    state.SetItemsProcessed(state.iterations() * kPairs);
}
BENCHMARK(BM_ShaderSetUniformFAndDraw)->Unit(benchmark::kMillisecond);

GLuint Compile(GLenum kind, const char* text)
{
    const GLuint s = glCreateShader(kind);
    glShaderSource(s, 1, &text, nullptr);
    glCompileShader(s);
    return s;
}

void BM_GlUniform4fAndDraw(benchmark::State& state)
{
    Device();
    // Vertices still waiting in the batch are drawn now, before the program and vertex array are
    // replaced.
    VertexBuilder_Flush();
    const GLuint program = glCreateProgram();
    const GLuint vs = Compile(GL_VERTEX_SHADER, kVertex), ps = Compile(GL_FRAGMENT_SHADER, kPlainPixel);
    glAttachShader(program, vs);
    glAttachShader(program, ps);
    glLinkProgram(program);
    // Uniform locations exist only once the program is linked.
    const GLint colour = glGetUniformLocation(program, "u_colour");
    GLuint vao = 0, vbo = 0;
    glGenVertexArrays(1, &vao);
    glGenBuffers(1, &vbo);
    glBindVertexArray(vao);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    // Storage is allocated once without data, and each pair then overwrites its contents in place.
    glBufferData(GL_ARRAY_BUFFER, sizeof kQuad, nullptr, GL_DYNAMIC_DRAW);
    glEnableVertexAttribArray(0);
    // Only the position is read; the stride of a whole vertex steps over the colour.
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(VertexPositionColour), nullptr);
    glUseProgram(program);
    for (auto _ : state) {
        for (int i = 0; i < kPairs; ++i) {
            glUniform4f(colour, float(i & 1), 0.5f, 0.25f, 1.0f);
            glBufferSubData(GL_ARRAY_BUFFER, 0, sizeof kQuad, kQuad);
            glDrawArrays(GL_TRIANGLES, 0, 6);
        }
        Sync();
    }
    glDeleteBuffers(1, &vbo);
    glDeleteVertexArrays(1, &vao);
    // The program is still current, so GL marks it and frees it once another takes its place; the
    // attached shaders go with it.
    glDeleteProgram(program);
    glDeleteShader(vs);
    glDeleteShader(ps);
    state.SetItemsProcessed(state.iterations() * kPairs);
}
BENCHMARK(BM_GlUniform4fAndDraw)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
