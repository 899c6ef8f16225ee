// The runner's three SDF text shaders as SHDR entries, for every game data
// file that draws SDF fonts. Their uniforms: qf_SDF_Dist_UV the distance
// change per texel (x across, y down), thresholds in 0..1 of the sampled
// distance (0.5 the outline, lower outside), colours with alpha, and 0/1
// switches. Each uniform takes a 16-byte slot of the pixel stage's block.
#include "DataWriter.h"

namespace {

// The vector stands on the left of a row_major matrix, and only the last of the five matrices is
// used. The block's 320 bytes are five mat4 of 64 bytes, the size Entry declares.
constexpr const char* kVertex = R"(#version 330 core
layout(std140, row_major) uniform Matrices { mat4 qf_Matrices[5]; };
layout(location = 0) in vec3 in_Position;
layout(location = 1) in vec4 in_Colour;
layout(location = 3) in vec2 in_TextureCoord;
out vec4 v_Colour;
out vec2 v_TexCoord;
void main()
{
    gl_Position = vec4(in_Position, 1.0) * qf_Matrices[4];
    v_Colour = in_Colour;
    v_TexCoord = in_TextureCoord;
}
)";

// Shared head of the pixel stages: the distance and the width of one
// screen pixel in distance units, for the edge's smoothing.
constexpr const char* kPixelHead = R"(#version 330 core
uniform sampler2D qf_BaseTexture;
in vec4 v_Colour;
in vec2 v_TexCoord;
out vec4 out_Colour;
float Distance() { return texture(qf_BaseTexture, v_TexCoord).a; }
float PixelWidth(vec2 distUV)
{
    return clamp(0.5 * length(fwidth(v_TexCoord) * distUV), 0.0001, 0.5);
}
float Inside(float d, float threshold, float w) { return smoothstep(threshold - w, threshold + w, d); }
)";

constexpr const char* kPlainPixel = R"(
layout(std140) uniform SDFParams { vec4 qf_SDF_Dist_UV; };
void main()
{
    float d = Distance();
    float a = Inside(d, 0.5, PixelWidth(qf_SDF_Dist_UV.xy));
    out_Colour = vec4(v_Colour.rgb, v_Colour.a * a);
}
)";

// Layers glow, outline and core from back to front, starting from transparent. Over blends colours
// that are not premultiplied: two layers of alpha 0.5 give 0.75, and the division is skipped when
// the result is fully transparent. The vertex colour tints the core alone, while its alpha fades
// the whole result. The order of the block's members must match the names listed for this shader
// in DataWriter_SDFShaders.
constexpr const char* kEffectPixel = R"(
layout(std140) uniform SDFParams {
    vec4 qf_SDF_Dist_UV;
    vec4 qf_SDF_DrawGlow;
    vec4 qf_SDF_Glow_MinMax;
    vec4 qf_SDF_Glow_Col;
    vec4 qf_SDF_DrawOutline;
    vec4 qf_SDF_Outline_Thresh;
    vec4 qf_SDF_Outline_Col;
    vec4 qf_SDF_Core_Thresh;
    vec4 qf_SDF_Core_Col;
};
vec4 Over(vec4 top, vec4 below)
{
    float a = top.a + below.a * (1.0 - top.a);
    vec3 c = a > 0.0 ? (top.rgb * top.a + below.rgb * below.a * (1.0 - top.a)) / a : vec3(0.0);
    return vec4(c, a);
}
void main()
{
    float d = Distance();
    float w = PixelWidth(qf_SDF_Dist_UV.xy);
    vec4 c = vec4(0.0);
    if (qf_SDF_DrawGlow.x > 0.5) {
        float g = smoothstep(qf_SDF_Glow_MinMax.x, qf_SDF_Glow_MinMax.y, d);
        c = vec4(qf_SDF_Glow_Col.rgb, qf_SDF_Glow_Col.a * g);
    }
    if (qf_SDF_DrawOutline.x > 0.5)
        c = Over(vec4(qf_SDF_Outline_Col.rgb, qf_SDF_Outline_Col.a * Inside(d, qf_SDF_Outline_Thresh.x, w)), c);
    vec4 core = vec4(qf_SDF_Core_Col.rgb * v_Colour.rgb, qf_SDF_Core_Col.a * Inside(d, qf_SDF_Core_Thresh.x, w));
    c = Over(core, c);
    out_Colour = vec4(c.rgb, c.a * v_Colour.a);
}
)";

// The upper bound is kept at least 0.0001 above the lower one because smoothstep is undefined when
// its edges are equal or reversed. The smoothing range comes entirely from the uniforms, so
// PixelWidth is not used.
constexpr const char* kBlurPixel = R"(
layout(std140) uniform SDFParams { vec4 qf_SDF_Blur_MinMax; vec4 qf_SDF_Blur_Col; };
void main()
{
    float d = Distance();
    float lo = qf_SDF_Blur_MinMax.x, hi = max(qf_SDF_Blur_MinMax.y, lo + 0.0001);
    out_Colour = vec4(qf_SDF_Blur_Col.rgb, qf_SDF_Blur_Col.a * v_Colour.a * smoothstep(lo, hi, d));
}
)";

// Builds one entry from the shared vertex stage and a pixel body. Names in uniforms must follow
// the order of the body's SDFParams members, as offsets are derived from list position alone.
DataWriter::ShaderEntry Entry(const char* name, const char* pixel, std::initializer_list<const char*> uniforms)
{
    DataWriter::ShaderEntry e;
    e.name = name;
    e.attributes = {"in_Position", "in_Colour", "in_TextureCoord"};
    e.vertex.buffers = {{"Matrices", 0, 320}};
    e.vertex.uniforms = {{"qf_Matrices", 0, 0, 320, 5, 4, 4, 5}};
    e.vertex.inputs = {{"POSITION", 0}, {"COLOR", 0}, {"TEXCOORD", 0}};
    e.vertex.code = kVertex;
    uint32_t offset = 0;
    for (const char* u : uniforms) {
        // Every member is a vec4, which std140 packs at 16-byte steps. The effect shader's ninth
        // uniform therefore lands at offset 128.
        e.pixel.uniforms.push_back({u, 0, offset, 16, 1, 4, 1, 0});
        offset += 16;
    }
    // Must follow the loop, since offset has by then become the block's total size: 16 bytes for
    // the plain shader, 144 for the effect shader and 32 for the blur.
    e.pixel.buffers = {{"SDFParams", 1, offset}};
    e.pixel.samplers = {{"qf_BaseTexture", 0}};
    e.pixel.textures = {{"qf_BaseTexture", 0}};
    // The head goes first because GLSL requires #version before any other code.
    e.pixel.code = std::string(kPixelHead) + pixel;
    return e;
}

}  // namespace

// Builds new entries on each call. Each uniform list repeats its shader's SDFParams block member
// for member, so adding or reordering a member means changing both places.
std::vector<DataWriter::ShaderEntry> DataWriter_SDFShaders()
{
    return {
        Entry("__zr_sdf_shader", kPlainPixel, {"qf_SDF_Dist_UV"}),
        Entry("__zr_sdf_effect_shader", kEffectPixel,
              {"qf_SDF_Dist_UV", "qf_SDF_DrawGlow", "qf_SDF_Glow_MinMax", "qf_SDF_Glow_Col", "qf_SDF_DrawOutline",
               "qf_SDF_Outline_Thresh", "qf_SDF_Outline_Col", "qf_SDF_Core_Thresh", "qf_SDF_Core_Col"}),
        Entry("__zr_sdf_blur_shader", kBlurPixel, {"qf_SDF_Blur_MinMax", "qf_SDF_Blur_Col"}),
    };
}
