// The vertex batch, its ring of dynamic vertex buffers, frozen buffers, the
// draw, and the four built-in shader pairs with their pixel-shader variants
// (GLSL 330 blobs for the device).
#include "Files/Graphics_API/DirectX11/DirectX11_VertexBuilder.h"

#include "Files/Base/Base_Console.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Display.h"
#include "Files/Graphics_API/DirectX11/DirectX11_RenderState.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Shader.h"
#include "Files/Graphics_API/DirectX11/DirectX11_StateBlock.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Textures.h"
#include "Files/Graphics_API/DirectX11/DirectX11_VertexFormat.h"
#include "Files/Support/Support_Various.h"
#include "Platform/MemoryManager.h"
#include "debug_overlay/DebugOverlay.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

GRDeviceCounters g_DeviceCounters{};
VertexBatchState g_VertexBatch;

namespace {

// ---- Built-in shaders ----
// Constant buffers as the state block fills them; a block's trailing number
// is its slot. Matrices are row-major and used with row vectors.
#define QF_VS_HEAD                                                                         \
    "#version 330 core\n"                                                                  \
    "layout(std140, row_major) uniform ModelViewProjectionConstantBuffer_0 {\n"            \
    "    mat4 worldmat; mat4 worldviewmat; mat4 worldviewprojmat; };\n"                    \
    "layout(std140) uniform VSMaterialConstantBuffer_1 {\n"                                \
    "    int lightingenable; int fogenable; float fogstart; float rcpfogrange; };\n"       \
    "layout(location = 0) in vec3 in_Position;\n"                                          \
    "layout(location = 1) in vec4 in_Colour;\n"                                            \
    "out vec4 v_Colour;\n"                                                                 \
    "out vec2 v_TexCoord;\n"                                                               \
    "out float v_Fog;\n"                                                                   \
    "float FogFactor(vec3 p) {\n"                                                          \
    "    return fogenable != 0 ? ((vec4(p, 1.0) * worldviewmat).z - fogstart) * rcpfogrange : 0.0; }\n"

constexpr char kColourVS[] = QF_VS_HEAD R"(
void main()
{
    gl_Position = vec4(in_Position, 1.0) * worldviewprojmat;
    v_Colour = in_Colour;
    v_TexCoord = vec2(0.0);
    v_Fog = FogFactor(in_Position);
}
)";

constexpr char kTexturedVS[] = QF_VS_HEAD R"(
layout(location = 3) in vec2 in_TexCoord;
void main()
{
    gl_Position = vec4(in_Position, 1.0) * worldviewprojmat;
    v_Colour = in_Colour;
    v_TexCoord = in_TexCoord;
    v_Fog = FogFactor(in_Position);
}
)";

constexpr char kUnlitVS[] = QF_VS_HEAD R"(
layout(location = 2) in vec3 in_Normal;
layout(location = 3) in vec2 in_TexCoord;
void main()
{
    gl_Position = vec4(in_Position, 1.0) * worldviewprojmat;
    v_Colour = in_Colour;
    v_TexCoord = in_TexCoord;
    v_Fog = FogFactor(in_Position);
}
)";

// Directional lights shine along posdir; point lights light fully inside
// their range and not at all outside it.
constexpr char kLitVS[] = QF_VS_HEAD R"(
struct Light { vec4 posrange; vec4 diffusecol; };
layout(std140) uniform LightingConstantBuffer_2 {
    vec4 ambientcol; Light m_dirlights[8]; Light m_pointlights[8]; };
layout(location = 2) in vec3 in_Normal;
layout(location = 3) in vec2 in_TexCoord;
void main()
{
    gl_Position = vec4(in_Position, 1.0) * worldviewprojmat;
    v_Colour = in_Colour;
    if (lightingenable != 0) {
        vec3 n = normalize(in_Normal * mat3(worldmat));
        vec3 w = (vec4(in_Position, 1.0) * worldmat).xyz;
        vec3 light = vec3(0.0);
        for (int i = 0; i < 8; ++i)
            light += max(dot(-n, m_dirlights[i].posrange.xyz), 0.0) * m_dirlights[i].diffusecol.rgb;
        for (int i = 0; i < 8; ++i) {
            vec3 d = w - m_pointlights[i].posrange.xyz;
            float r = length(d);
            if (r > 0.0 && r < m_pointlights[i].posrange.w)
                light += max(dot(-n, d / r), 0.0) * m_pointlights[i].diffusecol.rgb;
        }
        v_Colour.rgb = min(light * in_Colour.rgb + ambientcol.rgb, vec3(1.0));
    }
    v_TexCoord = in_TexCoord;
    v_Fog = FogFactor(in_Position);
}
)";

// The pixel shaders come in variants: one per combination of the alpha
// test and fog, with the flags fixed so that the compiler drops what they
// turn off (both off: texture * colour alone), and the general one, which
// tests the flags of its constants per fragment. A variant computes what
// the general shader computes under its flags, in the same expressions, so
// their output is the same to the bit; the general one serves draws whose
// constants may not follow the states (a game shader without a device
// program).
#define QF_PS_HEAD                                                                          \
    "layout(std140) uniform PSMaterialConstantBuffer_0 {\n"                                 \
    "    int fogenable; float fogcol_r; float fogcol_g; float fogcol_b;\n"                  \
    "    int alphatestenable; float alpharef; float spare0; float spare1; } ps;\n"          \
    "uniform sampler2D g_Texture0;\n"                                                       \
    "in vec4 v_Colour;\n"                                                                   \
    "in vec2 v_TexCoord;\n"                                                                 \
    "in float v_Fog;\n"                                                                     \
    "out vec4 out_Colour;\n"                                                                \
    "vec4 Finish(vec4 c) {\n"                                                               \
    "#ifdef QF_ALPHA_TEST\n"                                                                \
    "    const bool alphaTest = QF_ALPHA_TEST != 0, fog = QF_FOG != 0;\n"                   \
    "#else\n"                                                                               \
    "    bool alphaTest = ps.alphatestenable != 0, fog = ps.fogenable != 0;\n"              \
    "#endif\n"                                                                              \
    "    if (alphaTest && ps.alpharef >= c.a) discard;\n"                                   \
    "    if (fog)\n"                                                                        \
    "        c.rgb += clamp(v_Fog, 0.0, 1.0) * (vec3(ps.fogcol_r, ps.fogcol_g, ps.fogcol_b) - c.rgb);\n" \
    "    return c; }\n"

constexpr char kColourPS[] = QF_PS_HEAD R"(
void main() { out_Colour = Finish(v_Colour); }
)";

constexpr char kTexturedPS[] = QF_PS_HEAD R"(
void main() { out_Colour = Finish(texture(g_Texture0, v_TexCoord) * v_Colour); }
)";

// What precedes a pixel shader's body, by variant: bit 0 the alpha test,
// bit 1 fog; the last is the general shader.
constexpr int kPixelVariants = 5;
constexpr int kGeneralVariant = 4;
constexpr const char* kVariantHeads[kPixelVariants] = {
    "#version 330 core\n#define QF_ALPHA_TEST 0\n#define QF_FOG 0\n",
    "#version 330 core\n#define QF_ALPHA_TEST 1\n#define QF_FOG 0\n",
    "#version 330 core\n#define QF_ALPHA_TEST 0\n#define QF_FOG 1\n",
    "#version 330 core\n#define QF_ALPHA_TEST 1\n#define QF_FOG 1\n",
    "#version 330 core\n",
};

enum PixelKind { PS_COLOUR, PS_TEXTURED, PS_KIND_COUNT };
constexpr const char* kPixelBodies[PS_KIND_COUNT] = {kColourPS, kTexturedPS};

enum Pair { PAIR_COLOUR, PAIR_TEXTURED, PAIR_UNLIT, PAIR_LIT, PAIR_COUNT };
struct ShaderSource {
    const char* vs;
    size_t vsLength;
    PixelKind ps;
};
constexpr ShaderSource kSources[PAIR_COUNT] = {
    {kColourVS, sizeof kColourVS - 1, PS_COLOUR},
    {kTexturedVS, sizeof kTexturedVS - 1, PS_TEXTURED},
    {kUnlitVS, sizeof kUnlitVS - 1, PS_TEXTURED},
    {kLitVS, sizeof kLitVS - 1, PS_TEXTURED},
};

bool s_generalOnly = false;

// The variant for the device states the draw is made under.
int PixelVariant()
{
    if (s_generalOnly)
        return kGeneralVariant;
    const DeviceStateBlock& b = g_DeviceStateBlock;
    return (b.alphaTest ? 1 : 0) | (b.fogEnable ? 2 : 0);
}

constexpr D3D11_INPUT_ELEMENT_DESC kLayout16[] = {
    {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, 0, 0},
    {"COLOR", 0, DXGI_FORMAT_R8G8B8A8_UNORM, 0, 12, 0, 0},
};
constexpr D3D11_INPUT_ELEMENT_DESC kLayout24[] = {
    {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 0, 0, 0},
    {"COLOR", 0, DXGI_FORMAT_R8G8B8A8_UNORM, 0, 8, 0, 0},
    {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 12, 0, 0},
};
constexpr D3D11_INPUT_ELEMENT_DESC kLayout36[] = {
    {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, 0, 0},
    {"NORMAL", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 12, 0, 0},
    {"COLOR", 0, DXGI_FORMAT_R8G8B8A8_UNORM, 0, 24, 0, 0},
    {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 28, 0, 0},
};

// Input layouts a vertex shader has for vertex-format ids.
struct LayoutCacheEntry {
    int32_t format;
    ID3D11InputLayout* layout;
};

struct Builtins {
    ID3D11VertexShader* vs[PAIR_COUNT];
    ID3D11PixelShader* ps[PS_KIND_COUNT][kPixelVariants];
    ID3D11InputLayout* layout16;
    ID3D11InputLayout* layout24;
    ID3D11InputLayout* layout36;
    LayoutCacheEntry* caches[PAIR_COUNT];
    int32_t cacheCount[PAIR_COUNT];
    ID3D11Buffer* strip;  // the present's own small buffer
};
Builtins s_builtins{};

// ---- Batch and ring ----

struct DynamicVertexBuffer {
    DynamicVertexBuffer* next;
    uint32_t flags;  // 2: dynamic
    ID3D11Buffer* buffer;
    int32_t layout;
    int32_t stride;
    uint32_t used;  // bytes
    uint32_t size;  // bytes
    uint64_t lastFrame;
};

// The rest of the batch: the ring it submits to, and where it is written.
// A batch is written straight into the mapped node it will draw from; fans
// (expanded to lists at the submit), and batches whose node could not be
// mapped, are written into the CPU block and copied at the submit.
struct Ring {
    uint8_t* cpuBlock = nullptr;  // memory manager
    uint32_t blockSize = 0;       // bytes
    uint64_t frame = 0;
    DynamicVertexBuffer* first = nullptr;
    DynamicVertexBuffer* last = nullptr;
    DynamicVertexBuffer* current = nullptr;
    DynamicVertexBuffer* open = nullptr;  // mapped for the open batch, which starts at its used bytes
    bool dropped = false;                 // the open batch's node could not be made or mapped
};
Ring s_ring;

ShaderProgram* s_currentProgram = nullptr;

// What the draw last bound, so that batches in a row rebind only what
// changed (the texture and the buffer offset, mostly).
struct Bound {
    D3D11_PRIMITIVE_TOPOLOGY topology = D3D11_PRIMITIVE_TOPOLOGY_UNDEFINED;
    ID3D11InputLayout* layout = nullptr;
    ID3D11VertexShader* vs = nullptr;
    ID3D11PixelShader* ps = nullptr;
};
Bound s_bound;

void BindPipeline(D3D11_PRIMITIVE_TOPOLOGY topology, ID3D11InputLayout* layout, ID3D11VertexShader* vs,
                  ID3D11PixelShader* ps)
{
    Bound& b = s_bound;
    if (b.topology != topology)
        GR_D3D_Context->IASetPrimitiveTopology(b.topology = topology);
    if (b.layout != layout)
        GR_D3D_Context->IASetInputLayout(b.layout = layout);
    if (b.vs != vs)
        GR_D3D_Context->VSSetShader(b.vs = vs, nullptr, 0);
    if (b.ps != ps)
        GR_D3D_Context->PSSetShader(b.ps = ps, nullptr, 0);
}

template <class T>
void SafeRelease(T*& p)
{
    if (p) {
        p->Release();
        p = nullptr;
    }
}

// ---- Quads ----
// Where the device shades vertices on the processor (a software renderer,
// in the drawing thread), a triangle list of quads, each written as six
// vertices of which two repeat, is handed over as its four distinct
// vertices and a static index buffer naming the same two triangles in the
// same order: a third fewer vertices go through the vertex stage and every
// pixel is the same. Elsewhere the check would cost the processor time for
// nothing, so lists go as written.
//
// The two ways quads are written (source vertex -> distinct vertex):
//   QUAD_SPLIT_02: a b c  c d a   (indices 0 1 2 2 3 0; d is source 4)
//   QUAD_SPLIT_13: a b c  a c d   (indices 0 1 2 0 2 3; d is source 5)
// Vertices are compared by their bytes, so a quad is compacted only when
// the repeated vertices are the same to the bit.
enum QuadShape { QUAD_SPLIT_02, QUAD_SPLIT_13, QUAD_SHAPES };
constexpr uint32_t kQuadIndices[QUAD_SHAPES][6] = {{0, 1, 2, 2, 3, 0}, {0, 1, 2, 0, 2, 3}};
constexpr int kQuadFourth[QUAD_SHAPES] = {4, 5};
// Fewer quads than this stay a plain list: the saving is a few dozen
// vertices, less than the extra binding and the check cost.
constexpr int32_t kMinQuads = 16;

struct Quads {
    bool on = false;  // the device shades vertices on the processor
    ID3D11Buffer* indices[QUAD_SHAPES] = {};
    uint32_t capacity[QUAD_SHAPES] = {};  // quads each index buffer holds
    ID3D11Buffer* bound = nullptr;        // the index buffer last set on the context
};
Quads s_quads;

// Stride is a template argument for the built-in layouts, so that the
// compares and copies of a vertex are inlined.
template <size_t kStride>
struct QuadOps {
    size_t stride;
    size_t Stride() const { return kStride ? kStride : stride; }
    bool Same(const uint8_t* a, const uint8_t* b) const { return std::memcmp(a, b, kStride ? kStride : stride) == 0; }
    void Move(uint8_t* to, const uint8_t* from, size_t vertices) const
    {
        std::memmove(to, from, (kStride ? kStride : stride) * vertices);
    }
    bool Is(const uint8_t* v, int shape) const
    {
        const size_t n = Stride();
        return shape == QUAD_SPLIT_02 ? Same(v + 3 * n, v + 2 * n) && Same(v + 5 * n, v)
                                      : Same(v + 3 * n, v) && Same(v + 4 * n, v + 2 * n);
    }
    int32_t Run(const uint8_t* v, int32_t count, int* shape) const
    {
        const int32_t groups = count / 6;
        if (groups < kMinQuads)
            return 0;
        const int first = Is(v, QUAD_SPLIT_02) ? QUAD_SPLIT_02 : QUAD_SPLIT_13;
        const size_t step = 6 * Stride();
        int32_t q = 0;
        while (q < groups && Is(v + size_t(q) * step, first))
            ++q;
        *shape = first;
        return q >= kMinQuads ? q : 0;
    }
    // Run and Compact in one pass over v, in place: the first kMinQuads
    // groups are only checked, so that nothing moves for a short run.
    int32_t CompactRun(uint8_t* v, int32_t count, int* shape) const
    {
        const int32_t groups = count / 6;
        if (groups < kMinQuads)
            return 0;
        const int first = Is(v, QUAD_SPLIT_02) ? QUAD_SPLIT_02 : QUAD_SPLIT_13;
        const size_t n = Stride(), step = 6 * n, fourth = size_t(kQuadFourth[first]) * n;
        for (int32_t q = 0; q < kMinQuads; ++q)
            if (!Is(v + size_t(q) * step, first))
                return 0;
        int32_t q = 0;
        for (; q < groups; ++q) {
            const uint8_t* g = v + size_t(q) * step;
            if (q >= kMinQuads && !Is(g, first))
                break;
            uint8_t* o = v + size_t(q) * 4 * n;
            Move(o, g, 3);
            Move(o + 3 * n, g + fourth, 1);
        }
        *shape = first;
        return q;
    }
    void Compact(uint8_t* out, const uint8_t* source, int32_t quads, int shape) const
    {
        const size_t n = Stride(), fourth = size_t(kQuadFourth[shape]) * n;
        for (int32_t q = 0; q < quads; ++q) {
            const uint8_t* v = source + size_t(q) * 6 * n;
            uint8_t* o = out + size_t(q) * 4 * n;
            Move(o, v, 3);
            Move(o + 3 * n, v + fourth, 1);
        }
    }
};

// The shape of the run of quads the count vertices start with and its
// length in quads (0 when shorter than kMinQuads).
int32_t QuadRun(const uint8_t* v, int32_t count, size_t stride, int* shape)
{
    switch (stride) {
    case 16: return QuadOps<16>{16}.Run(v, count, shape);
    case 24: return QuadOps<24>{24}.Run(v, count, shape);
    default: return QuadOps<0>{stride}.Run(v, count, shape);
    }
}

// The run of quads the count vertices start with, compacted in place (four
// distinct vertices a quad at the start); its length in quads, 0 when
// shorter than kMinQuads (then nothing moved).
int32_t CompactQuadRun(uint8_t* v, int32_t count, size_t stride, int* shape)
{
    switch (stride) {
    case 16: return QuadOps<16>{16}.CompactRun(v, count, shape);
    case 24: return QuadOps<24>{24}.CompactRun(v, count, shape);
    default: return QuadOps<0>{stride}.CompactRun(v, count, shape);
    }
}

// The quads' distinct vertices, four a quad, from source to out (which may
// be source itself: each vertex moves towards the start).
void CompactQuads(uint8_t* out, const uint8_t* source, int32_t quads, size_t stride, int shape)
{
    switch (stride) {
    case 16: QuadOps<16>{16}.Compact(out, source, quads, shape); break;
    case 24: QuadOps<24>{24}.Compact(out, source, quads, shape); break;
    default: QuadOps<0>{stride}.Compact(out, source, quads, shape); break;
    }
}

// The shape's index buffer, holding at least quads quads; null when it
// cannot be made.
ID3D11Buffer* QuadIndices(int shape, int32_t quads)
{
    Quads& s = s_quads;
    if (s.indices[shape] && s.capacity[shape] >= uint32_t(quads))
        return s.indices[shape];
    if (!GR_D3D_Device)
        return nullptr;
    const uint32_t capacity = std::max<uint32_t>(4096, Math_NextPow2(uint32_t(quads)));
    uint32_t* data = static_cast<uint32_t*>(MEM_ALLOC(size_t(capacity) * 6 * sizeof(uint32_t)));
    for (uint32_t q = 0; q < capacity; ++q)
        for (int k = 0; k < 6; ++k)
            data[q * 6 + uint32_t(k)] = q * 4 + kQuadIndices[shape][k];
    const D3D11_BUFFER_DESC desc{UINT(capacity * 6 * sizeof(uint32_t)), D3D11_USAGE_DEFAULT, D3D11_BIND_INDEX_BUFFER,
                                 0, 0, 0};
    const D3D11_SUBRESOURCE_DATA initial{data, 0, 0};
    ID3D11Buffer* buffer = nullptr;
    HRESULT hr = GR_D3D_Device->CreateBuffer(&desc, &initial, &buffer);
    MEM_FREE(data);
    GR_D3D_CHECK(hr, "GR_D3D_Device->CreateBuffer");
    if (!buffer)
        return nullptr;
    if (s.bound == s.indices[shape])
        s.bound = nullptr;
    SafeRelease(s.indices[shape]);
    s.indices[shape] = buffer;
    s.capacity[shape] = capacity;
    return buffer;
}

void DrawQuads(int shape, int32_t count, int32_t first, int32_t offset, int32_t layout, ID3D11Buffer* buffer);

void ReleaseQuads()
{
    for (ID3D11Buffer*& b : s_quads.indices)
        SafeRelease(b);
    s_quads = Quads{};
}

int32_t LayoutStride(int32_t layout)
{
    if (layout & VERTEX_FORMAT_ID_BIT) {
        if (const VertexFormat* f = VertexFormat_Find(layout))
            return int32_t(f->stride);
        g_DebugOutputConsole.Output("Invalid vertex format: 0x%x\n", unsigned(layout));
        return 1;
    }
    return layout;
}

D3D11_PRIMITIVE_TOPOLOGY Topology(int32_t kind)
{
    switch (kind) {
    case PRIMITIVE_LINELIST: return D3D11_PRIMITIVE_TOPOLOGY_LINELIST;
    case PRIMITIVE_LINESTRIP: return D3D11_PRIMITIVE_TOPOLOGY_LINESTRIP;
    case PRIMITIVE_TRIANGLELIST: return D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST;
    case PRIMITIVE_TRIANGLESTRIP: return D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP;
    default: return D3D11_PRIMITIVE_TOPOLOGY_POINTLIST;
    }
}

// An input layout for a format against a built-in vertex shader, made once.
ID3D11InputLayout* FormatLayout(Pair pair, const VertexFormat& format)
{
    Builtins& b = s_builtins;
    for (int32_t i = 0; i < b.cacheCount[pair]; ++i)
        if (b.caches[pair][i].format == format.id)
            return b.caches[pair][i].layout;
    if (!GR_D3D_Device || format.elementCount <= 0 || format.elementCount > 16 || !format.inputElements)
        return nullptr;
    D3D11_INPUT_ELEMENT_DESC elements[16];
    for (int32_t i = 0; i < format.elementCount; ++i) {
        const VertexInputElement& e = format.inputElements[i];
        elements[i] = {VertexFormat_SemanticName(e.usage), e.semanticIndex, e.format, 0, e.offset,
                       D3D11_INPUT_PER_VERTEX_DATA, 0};
    }
    ID3D11InputLayout* layout = nullptr;
    HRESULT hr = GR_D3D_Device->CreateInputLayout(elements, UINT(format.elementCount), kSources[pair].vs,
                                                  kSources[pair].vsLength, &layout);
    GR_D3D_CHECK(hr, "GR_D3D_Device->CreateInputLayout");
    b.caches[pair] = static_cast<LayoutCacheEntry*>(
        MEM_REALLOC(b.caches[pair], sizeof(LayoutCacheEntry) * size_t(b.cacheCount[pair] + 1)));
    b.caches[pair][b.cacheCount[pair]++] = {format.id, layout};
    return layout;
}

// Where the batch of bytes goes: the current node while it has room, else
// the first node big enough not used this frame, else a new one.
DynamicVertexBuffer* NodeFor(uint32_t bytes, int32_t stride)
{
    Ring& s = s_ring;
    if (DynamicVertexBuffer* c = s.current) {
        // A frame starts at the beginning of its first node: the memory
        // written frame after frame stays small.
        if (c->buffer && c->used > 0 && c->lastFrame < s.frame && c->size >= bytes) {
            c->used = 0;
            ++g_DeviceCounters.ringDiscards;
            return c;
        }
        c->used = (c->used + uint32_t(stride) - 1) / uint32_t(stride) * uint32_t(stride);
        if (c->buffer && uint64_t(c->used) + bytes <= c->size)
            return c;
        for (DynamicVertexBuffer* n = c->next ? c->next : s.first; n != c; n = n->next ? n->next : s.first) {
            if (n->buffer && n->size >= bytes && n->lastFrame + 1 <= s.frame) {
                n->used = 0;
                ++g_DeviceCounters.ringDiscards;
                s.current = n;
                return n;
            }
        }
    }
    DynamicVertexBuffer* n = static_cast<DynamicVertexBuffer*>(MEM_ALLOC(sizeof(DynamicVertexBuffer)));
    n->flags = 2;
    n->stride = stride;
    n->size = uint32_t(stride) * (std::max<uint32_t>(bytes, uint32_t(VertexBuilder_MaxSubmitBytes())) / uint32_t(stride));
    const D3D11_BUFFER_DESC desc{n->size, D3D11_USAGE_DYNAMIC, D3D11_BIND_VERTEX_BUFFER, D3D11_CPU_ACCESS_WRITE, 0, 0};
    HRESULT hr = GR_D3D_Device->CreateBuffer(&desc, nullptr, &n->buffer);
    GR_D3D_CHECK(hr, "GR_D3D_Device->CreateBuffer");
    // A node without a buffer would be made again at every flush.
    if (!n->buffer) {
        MEM_FREE(n);
        return nullptr;
    }
    if (s.last)
        s.last->next = n;
    else
        s.first = n;
    s.last = n;
    s.current = n;
    ++g_DeviceCounters.ringNodes;
    return n;
}

// Maps a node with room for n vertices for a new batch and points the
// batch there. False when there is no device or the batch is a fan; a node
// that cannot be made or mapped also answers false, and that batch, written
// into the CPU block, is dropped at its submit.
bool OpenMapped(int32_t n)
{
    VertexBatchState& s = g_VertexBatch;
    if (s.kind == PRIMITIVE_TRIANGLEFAN || !GR_D3D_Device || !GR_D3D_Context)
        return false;
    s_ring.dropped = true;
    DynamicVertexBuffer* node = NodeFor(uint32_t(n) * uint32_t(s.stride), s.stride);
    if (!node || !node->buffer)
        return false;
    D3D11_MAPPED_SUBRESOURCE mapped{};
    const HRESULT hr = GR_D3D_Context->Map(
        node->buffer, 0, node->used ? D3D11_MAP_WRITE_NO_OVERWRITE : D3D11_MAP_WRITE_DISCARD, 0, &mapped);
    if (FAILED(hr) || !mapped.pData)
        return false;
    s_ring.dropped = false;
    node->lastFrame = s_ring.frame;
    s_ring.open = node;
    s.block = s.cursor = static_cast<uint8_t*>(mapped.pData) + node->used;
    // A batch holds at most the largest batch's vertices, or the one reservation.
    const uint32_t room = std::min((node->size - node->used) / uint32_t(s.stride),
                                   uint32_t(std::max(n, VertexBuilder_MaxBatchVerts())));
    s.end = s.roomEnd = s.block + size_t(room) * size_t(s.stride);
    return true;
}

// Unmaps the open batch's node without drawing; the batch is dropped.
void CloseMapped()
{
    if (DynamicVertexBuffer* node = s_ring.open) {
        s_ring.open = nullptr;
        if (GR_D3D_Context && node->buffer)
            GR_D3D_Context->Unmap(node->buffer, 0);
        g_VertexBatch.block = g_VertexBatch.cursor = g_VertexBatch.end = g_VertexBatch.roomEnd = nullptr;
    }
}

void Submit()
{
    VertexBatchState& s = g_VertexBatch;
    const int32_t reserved = s.Count();
    const int32_t kind = s.kind;
    g_DeviceCounters.largestBatch = std::max(g_DeviceCounters.largestBatch, reserved);
    if (DynamicVertexBuffer* node = s_ring.open) {
        s_ring.open = nullptr;
        // The quads at the start move together in place (the mapped memory
        // is the processor's own under a software renderer); the rest of
        // the batch stays where it was written.
        int shape = 0;
        const int32_t quads = (s_quads.on && kind == PRIMITIVE_TRIANGLELIST)
                                  ? CompactQuadRun(s.block, reserved, size_t(s.stride), &shape)
                                  : 0;
        GR_D3D_Context->Unmap(node->buffer, 0);
        if (reserved > 0) {
            node->layout = s.layout;
            const int32_t slot = s_currentProgram ? s_currentProgram->baseTextureSlot : 0;
            GR_BindTexture(slot, s.texture);
            const int32_t plain = reserved - quads * 6;
            if (quads > 0)
                DrawQuads(shape, quads * 6, 0, int32_t(node->used), s.layout, node->buffer);
            if (plain > 0)
                VertexBuilder_DrawBuffer(kind, plain, int32_t(node->used + uint32_t(quads) * 6 * uint32_t(s.stride)),
                                         s.layout, node->buffer);
            node->used += uint32_t(reserved) * uint32_t(s.stride);
            ++g_DeviceCounters.batchesDrawn;
            ++DebugOverlay_BatchSubmits;
            g_DeviceCounters.verticesThisFrame += reserved;
        }
        s.block = s.cursor = s.end = s.roomEnd = nullptr;
        s.kind = -1;
        s.forceFlush = true;
        return;
    }
    const bool fan = kind == PRIMITIVE_TRIANGLEFAN;
    const int32_t count = fan ? (reserved >= 3 ? 3 * (reserved - 2) : 0) : reserved;
    const bool dropped = std::exchange(s_ring.dropped, false);
    if (count > 0 && GR_D3D_Device && GR_D3D_Context && !dropped) {
        const uint32_t stride = uint32_t(s.stride);
        const uint32_t bytes = uint32_t(count) * stride;
        DynamicVertexBuffer* node = NodeFor(bytes, s.stride);
        D3D11_MAPPED_SUBRESOURCE mapped{};
        const HRESULT hr = (node && node->buffer) ? GR_D3D_Context->Map(node->buffer, 0,
                                                              node->used ? D3D11_MAP_WRITE_NO_OVERWRITE
                                                                         : D3D11_MAP_WRITE_DISCARD,
                                                              0, &mapped)
                                        : E_FAIL;
        // Nothing is written through a failed map: the batch is dropped.
        if (SUCCEEDED(hr) && mapped.pData) {
            node->lastFrame = s_ring.frame;
            node->layout = s.layout;
            uint8_t* out = static_cast<uint8_t*>(mapped.pData) + node->used;
            if (fan) {
                const uint8_t* v = s.block;
                for (int32_t i = 1; i <= reserved - 2; ++i) {
                    std::memcpy(out, v, stride);
                    std::memcpy(out + stride, v + size_t(i) * stride, size_t(stride) * 2);
                    out += size_t(stride) * 3;
                }
            } else {
                std::memcpy(out, s.block, bytes);
            }
            GR_D3D_Context->Unmap(node->buffer, 0);
            const int32_t slot = s_currentProgram ? s_currentProgram->baseTextureSlot : 0;
            GR_BindTexture(slot, s.texture);
            VertexBuilder_DrawBuffer(fan ? PRIMITIVE_TRIANGLELIST : kind, count, int32_t(node->used), s.layout,
                                     node->buffer);
            node->used += bytes;
            ++g_DeviceCounters.batchesDrawn;
            ++DebugOverlay_BatchSubmits;
            g_DeviceCounters.verticesThisFrame += count;
        }
    }
    s.cursor = s.end = s.roomEnd = s.block;
    s.kind = -1;
    s.forceFlush = true;
}

}  // namespace

// ---- Reservation ----

void* VertexBuilder_AllocFull(int32_t kind, DeviceTexture* texture, int32_t layout, int32_t n)
{
    // Far beyond any batch: refused rather than overflowing the block size.
    if (n < 0 || n > (1 << 24))
        return nullptr;
    VertexBatchState& s = g_VertexBatch;
    Ring& r = s_ring;
    GRDeviceCounters& c = g_DeviceCounters;
    ++c.reservations;
    c.verticesAllocated += n;
    c.lastPrimitive = kind;
    c.lastTexture = texture;
    c.lastLayout = layout;
    const bool roomFits = int64_t(n) * s.stride <= s.roomEnd - s.cursor;
    if (!(texture == s.texture && kind == s.kind && layout == s.layout && !RenderStateManager::AnyDirty() &&
          !s.forceFlush && roomFits)) {
        const int32_t oldCount = s.Count();
        const bool outOfRoom = s.kind >= 0 && !roomFits;
        VertexBuilder_Flush();
        s.kind = kind;
        s.texture = texture;
        s.layout = layout;
        s.stride = LayoutStride(layout);
        if (s.stride <= 0)
            s.stride = 1;
        s.forceFlush = kind == PRIMITIVE_LINESTRIP || kind == PRIMITIVE_TRIANGLESTRIP || kind == PRIMITIVE_TRIANGLEFAN;
        const int64_t k = (outOfRoom && oldCount + n <= VertexBuilder_MaxBatchVerts()) ? oldCount : 0;
        const int64_t needed = (int64_t(n) + k) * s.stride;
        if (needed > int64_t(1) << 30)
            return nullptr;
        if (!OpenMapped(n)) {
            if (uint64_t(needed) > r.blockSize) {
                const uint32_t size = Math_NextPow2(uint32_t(needed));
                if (r.cpuBlock)
                    MEM_FREE(r.cpuBlock);
                r.cpuBlock = static_cast<uint8_t*>(MEM_ALLOC(size));
                r.blockSize = size;
            }
            s.block = s.cursor = r.cpuBlock;
            s.end = s.roomEnd = s.block + size_t(r.blockSize / uint32_t(s.stride)) * size_t(s.stride);
        }
    } else {
        s.end = s.roomEnd;
    }
    uint8_t* at = s.cursor;
    s.cursor += size_t(n) * size_t(s.stride);
    s.lastAt = at;
    s.lastCount = n;
    return at;
}

void VertexBuilder_Unreserve(int32_t n)
{
    VertexBatchState& s = g_VertexBatch;
    const bool closed = s.end != s.roomEnd;
    s.cursor -= size_t(std::min(s.Count(), std::max(0, n))) * size_t(s.stride);
    if (closed)
        s.end = s.cursor;
    s.lastCount = std::max(0, s.lastCount - std::max(0, n));
}

void VertexBuilder_Flush()
{
    if (g_VertexBatch.kind >= 0)
        Submit();
    RenderStateManager::Flush();
}

void VertexBuilder_CloseRoom() { g_VertexBatch.end = g_VertexBatch.cursor; }

void VertexBuilder_ForgetTexture(DeviceTexture* texture)
{
    if (texture && g_VertexBatch.texture == texture) {
        VertexBuilder_Flush();
        g_VertexBatch.texture = nullptr;
    }
    if (g_DeviceCounters.lastTexture == texture)
        g_DeviceCounters.lastTexture = nullptr;
}

bool VertexBuilder_KindAllowsFrozen(int32_t kind) { return kind != PRIMITIVE_TRIANGLEFAN; }

void VertexBuilder_EndFrame()
{
    VertexBatchState& s = g_VertexBatch;
    CloseMapped();
    s_ring.dropped = false;
    ++s_ring.frame;
    g_DeviceCounters.largestFrame = std::max(g_DeviceCounters.largestFrame, g_DeviceCounters.verticesThisFrame);
    s.kind = -1;
    s.cursor = s.end = s.roomEnd = s.block;
    g_DeviceCounters.verticesThisFrame = 0;
}

void VertexBuilder_Shutdown() {}

const void* GR_GetLastVertices(int32_t* count)
{
    if (count)
        *count = g_VertexBatch.lastCount;
    return g_VertexBatch.lastAt;
}

int32_t VertexBuilder_Stride(int32_t layout) { return LayoutStride(layout); }

// ---- The draw ----

namespace {

// Everything VertexBuilder_DrawBuffer binds before its Draw; false when the
// draw is skipped.
bool PrepareDraw(int32_t kind, int32_t offset, int32_t layout, ID3D11Buffer* buffer)
{
    if (!GR_D3D_Context)
        return false;
    Builtins& b = s_builtins;
    const UINT stride = UINT(LayoutStride(layout));
    ID3D11VertexShader* vs = nullptr;
    ID3D11PixelShader* ps = nullptr;
    ID3D11InputLayout* inputLayout = nullptr;
    const bool formatId = (layout & VERTEX_FORMAT_ID_BIT) != 0;
    const VertexFormat* format = formatId ? VertexFormat_Find(layout) : nullptr;
    bool builtin = true;
    if (ShaderProgram* program = s_currentProgram) {
        builtin = false;
        if (program->hasDeviceProgram()) {
            vs = program->vertexShader;
            ps = program->pixelShader;
            program->UploadConstants();
            inputLayout = program->GetInputLayout(layout);
        } else {
            vs = b.vs[PAIR_COLOUR];
            ps = b.ps[PS_COLOUR][kGeneralVariant];
            inputLayout = layout == 16 ? b.layout16 : format ? FormatLayout(PAIR_COLOUR, *format) : nullptr;
        }
        StateManager_MarkDirty(STATE_DIRTY_CONSTANTS);
    } else {
        Pair pair = PAIR_COLOUR;
        const bool lit = g_DeviceStateBlock.lighting != 0;
        if (formatId) {
            const uint32_t mask = format ? format->usageMask : 0;
            pair = mask == 22 ? PAIR_TEXTURED : mask == 30 ? (lit ? PAIR_LIT : PAIR_UNLIT) : PAIR_COLOUR;
            inputLayout = format ? FormatLayout(pair, *format) : nullptr;
        } else if (layout == 16) {
            inputLayout = b.layout16;
        } else if (layout == 24) {
            pair = PAIR_TEXTURED;
            inputLayout = b.layout24;
        } else if (layout == 36) {
            pair = lit ? PAIR_LIT : PAIR_UNLIT;
            inputLayout = b.layout36;
        }
        vs = b.vs[pair];
        ps = b.ps[kSources[pair].ps][PixelVariant()];
    }
    if (!inputLayout) {
        g_DebugOutputConsole.Output("Draw failed due to invalid input layout\n");
        return false;
    }
    const UINT at = UINT(offset);
    GR_D3D_Context->IASetVertexBuffers(0, 1, &buffer, &stride, &at);
    BindPipeline(Topology(kind), inputLayout, vs, ps);
    StateManager_ApplyStates(builtin);
    return true;
}

}  // namespace

void VertexBuilder_DrawBuffer(int32_t kind, int32_t count, int32_t offset, int32_t layout, ID3D11Buffer* buffer)
{
    if (PrepareDraw(kind, offset, layout, buffer))
        GR_D3D_Context->Draw(UINT(count), 0);
}

namespace {

// count source vertices (whole quads) of a triangle list, from source
// vertex first, drawn from their compacted copy at the byte offset.
void DrawQuads(int shape, int32_t count, int32_t first, int32_t offset, int32_t layout, ID3D11Buffer* buffer)
{
    ID3D11Buffer* indices = QuadIndices(shape, (first + count) / 6);
    if (!indices || !PrepareDraw(PRIMITIVE_TRIANGLELIST, offset, layout, buffer))
        return;
    if (s_quads.bound != indices)
        GR_D3D_Context->IASetIndexBuffer(s_quads.bound = indices, DXGI_FORMAT_R32_UINT, 0);
    GR_D3D_Context->DrawIndexed(UINT(count), UINT(first), 0);
}

}  // namespace

void VertexBuilder_DrawFrozen(int32_t kind, int32_t count, int32_t offset, int32_t layout, DeviceTexture* texture,
                              FrozenVertexBuffer* frozen)
{
    if (!frozen || !frozen->Live())
        return;
    VertexBuilder_Flush();
    GR_BindTexture(s_currentProgram ? s_currentProgram->baseTextureSlot : 0, texture);
    // Whole quads of the compacted run from its copy, the rest as written.
    const int32_t stride = LayoutStride(layout);
    int32_t quadCount = 0;
    if (frozen->quadCopy && kind == PRIMITIVE_TRIANGLELIST && layout == frozen->layout && stride > 0 && offset >= 0 &&
        offset % (6 * stride) == 0 && count > 0) {
        const int64_t first = offset / stride;
        if (first < int64_t(frozen->quadVertices)) {
            quadCount = int32_t(std::min<int64_t>(count, int64_t(frozen->quadVertices) - first));
            quadCount -= quadCount % 6;
            if (quadCount > 0)
                DrawQuads(frozen->quadShape, quadCount, int32_t(first), 0, layout, frozen->quadCopy);
        }
    }
    if (count > quadCount)
        VertexBuilder_DrawBuffer(kind, count - quadCount, offset + quadCount * stride, layout, frozen->buffer);
    ++g_DeviceCounters.batchesDrawn;
    ++DebugOverlay_BatchSubmits;
}

bool FrozenVertexBuffer::Create(int32_t vertexLayout, int32_t vertexCount, uint32_t createFlags)
{
    Release();
    layout = vertexLayout;
    stride = LayoutStride(vertexLayout);
    flags = createFlags;
    size = uint32_t(std::max(0, vertexCount)) * uint32_t(stride);
    if (!GR_D3D_Device)
        return true;
    const bool dynamic = (createFlags & 2) != 0;
    const D3D11_BUFFER_DESC desc{size, dynamic ? D3D11_USAGE_DYNAMIC : D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER,
                                 dynamic ? D3D11_CPU_ACCESS_WRITE : 0u, 0, 0};
    HRESULT hr = GR_D3D_Device->CreateBuffer(&desc, nullptr, &buffer);
    GR_D3D_CHECK(hr, "GR_D3D_Device->CreateBuffer");
    generation = GR_D3D_DeviceGeneration;
    return true;
}

bool FrozenVertexBuffer::Live() const { return buffer && generation == GR_D3D_DeviceGeneration; }

void FrozenVertexBuffer::Update(const void* data, uint32_t bytes)
{
    if (!buffer || !data || !GR_D3D_Context)
        return;
    bytes = std::min(bytes, size);
    const D3D11_BOX box{0, 0, 0, bytes, 1, 1};
    GR_D3D_Context->UpdateSubresource(buffer, 0, &box, data, 0, 0);
    // The buffer keeps every vertex as written; the quads it starts with
    // get a compacted copy beside it, which the draws of whole quads read.
    quadVertices = 0;
    int shape = 0;
    const int32_t quads = (s_quads.on && stride > 0)
                              ? QuadRun(static_cast<const uint8_t*>(data), int32_t(bytes / uint32_t(stride)),
                                        size_t(stride), &shape)
                              : 0;
    if (quads == 0) {
        SafeRelease(quadCopy);
        return;
    }
    const uint32_t compactBytes = uint32_t(quads) * 4 * uint32_t(stride);
    if (quadCopy && quadBytes < compactBytes)
        SafeRelease(quadCopy);
    if (!quadCopy) {
        const D3D11_BUFFER_DESC desc{compactBytes, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0, 0, 0};
        HRESULT hr = GR_D3D_Device ? GR_D3D_Device->CreateBuffer(&desc, nullptr, &quadCopy) : E_FAIL;
        if (FAILED(hr) || !quadCopy)
            return;
        quadBytes = compactBytes;
    }
    uint8_t* compact = static_cast<uint8_t*>(MEM_ALLOC(compactBytes));
    CompactQuads(compact, static_cast<const uint8_t*>(data), quads, size_t(stride), shape);
    const D3D11_BOX compactBox{0, 0, 0, compactBytes, 1, 1};
    GR_D3D_Context->UpdateSubresource(quadCopy, 0, &compactBox, compact, 0, 0);
    MEM_FREE(compact);
    quadShape = shape;
    quadVertices = uint32_t(quads) * 6;
}

void FrozenVertexBuffer::Release()
{
    SafeRelease(buffer);
    SafeRelease(quadCopy);
    quadVertices = 0;
}

// ---- Current game shader ----

ShaderProgram* Graphics_API_GetCurrentProgram() { return s_currentProgram; }

void Graphics_API_SetCurrentProgram(ShaderProgram* program)
{
    if (program == s_currentProgram)
        return;
    VertexBuilder_Flush();
    s_currentProgram = program;
}

void VertexBuilder_SetGeneralPixelShaderOnly(bool on) { s_generalOnly = on; }

void VertexBuilder_SetQuadIndexing(bool on) { s_quads.on = on; }

// ---- Lifetime ----

void VertexBuilder_Init()
{
    VertexBuilder_ReleaseAll();
    if (!GR_D3D_Device)
        return;
    s_quads.on = GR_D3D_Device->ShimVerticesOnProcessor();
    Builtins& b = s_builtins;
    for (int pair = 0; pair < PAIR_COUNT; ++pair) {
        const ShaderSource& src = kSources[pair];
        HRESULT hr = GR_D3D_Device->CreateVertexShader(src.vs, src.vsLength, nullptr, &b.vs[pair]);
        GR_D3D_CHECK(hr, "");
    }
    for (int kind = 0; kind < PS_KIND_COUNT; ++kind)
        for (int variant = 0; variant < kPixelVariants; ++variant) {
            const std::string source = std::string(kVariantHeads[variant]) + kPixelBodies[kind];
            HRESULT hr = GR_D3D_Device->CreatePixelShader(source.data(), source.size(), nullptr, &b.ps[kind][variant]);
            GR_D3D_CHECK(hr, "");
        }
    HRESULT hr = GR_D3D_Device->CreateInputLayout(kLayout16, 2, kColourVS, sizeof kColourVS - 1, &b.layout16);
    GR_D3D_CHECK(hr, "GR_D3D_Device->CreateInputLayout");
    hr = GR_D3D_Device->CreateInputLayout(kLayout24, 3, kTexturedVS, sizeof kTexturedVS - 1, &b.layout24);
    GR_D3D_CHECK(hr, "GR_D3D_Device->CreateInputLayout");
    hr = GR_D3D_Device->CreateInputLayout(kLayout36, 4, kUnlitVS, sizeof kUnlitVS - 1, &b.layout36);
    GR_D3D_CHECK(hr, "GR_D3D_Device->CreateInputLayout");
}

void VertexBuilder_ReleaseAll()
{
    Ring& s = s_ring;
    if (s.open) {
        CloseMapped();
        g_VertexBatch.kind = -1;
    }
    for (DynamicVertexBuffer* n = s.first; n;) {
        DynamicVertexBuffer* next = n->next;
        SafeRelease(n->buffer);
        MEM_FREE(n);
        n = next;
    }
    s.first = s.last = s.current = nullptr;
    g_DeviceCounters.ringNodes = 0;
    Builtins& b = s_builtins;
    for (int pair = 0; pair < PAIR_COUNT; ++pair) {
        for (int32_t i = 0; i < b.cacheCount[pair]; ++i)
            SafeRelease(b.caches[pair][i].layout);
        if (b.caches[pair])
            MEM_FREE(b.caches[pair]);
        b.caches[pair] = nullptr;
        b.cacheCount[pair] = 0;
        SafeRelease(b.vs[pair]);
    }
    for (auto& variants : b.ps)
        for (ID3D11PixelShader*& ps : variants)
            SafeRelease(ps);
    SafeRelease(b.layout16);
    SafeRelease(b.layout24);
    SafeRelease(b.layout36);
    SafeRelease(b.strip);
    ReleaseQuads();
    s_bound = Bound{};
}

// ---- The present's strip ----

void GR_D3D_DrawTexturedStrip(DeviceTexture& texture, const VertexTextured* vertices, int count)
{
    constexpr int kMaxVertices = 64;
    Builtins& b = s_builtins;
    if (!GR_D3D_Context || !GR_D3D_Device || count <= 0 || count > kMaxVertices)
        return;
    if (!b.strip) {
        const D3D11_BUFFER_DESC desc{UINT(kMaxVertices * sizeof(VertexTextured)), D3D11_USAGE_DYNAMIC,
                                     D3D11_BIND_VERTEX_BUFFER, D3D11_CPU_ACCESS_WRITE, 0, 0};
        HRESULT hr = GR_D3D_Device->CreateBuffer(&desc, nullptr, &b.strip);
        GR_D3D_CHECK(hr, "GR_D3D_Device->CreateBuffer");
        if (!b.strip)
            return;
    }
    D3D11_MAPPED_SUBRESOURCE mapped{};
    HRESULT hr = GR_D3D_Context->Map(b.strip, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped);
    GR_D3D_CHECK(hr, "GR_D3D_Context->Map");
    if (FAILED(hr) || !mapped.pData)
        return;
    std::memcpy(mapped.pData, vertices, size_t(count) * sizeof(VertexTextured));
    GR_D3D_Context->Unmap(b.strip, 0);
    GR_D3D_SetStageTexture(0, &texture, true);
    const UINT stride = sizeof(VertexTextured), offset = 0;
    GR_D3D_Context->IASetVertexBuffers(0, 1, &b.strip, &stride, &offset);
    BindPipeline(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP, b.layout24, b.vs[PAIR_TEXTURED],
                 b.ps[PS_TEXTURED][PixelVariant()]);
    StateManager_ApplyStates(true);
    GR_D3D_Context->Draw(UINT(count), 0);
}
