/*
 * Fills a stage's lists of named slots and applies them to a GL program by name. A uniform block
 * is looked up among the vertex names before the pixel names, and its slot is clamped into that
 * stage's range of binding points. Sampler units are written as integer uniforms.
 */
#include "Shim/D3D11/gl/D3D11_GlShader.h"

#include <algorithm>

void GlShader_SetBindings(GlShaderBindings* out, const ShimShaderBinding* blocks, UINT blockCount,
                          const ShimShaderBinding* samplers, UINT samplerCount)
{
    out->blocks.clear();
    out->samplers.clear();
    for (UINT i = 0; blocks && i < blockCount; ++i)
        if (blocks[i].name)
            out->blocks.emplace_back(blocks[i].name, blocks[i].slot);
    for (UINT i = 0; samplers && i < samplerCount; ++i)
        if (samplers[i].name)
            out->samplers.emplace_back(samplers[i].name, samplers[i].slot);
}

namespace {

const GLuint* Find(const std::vector<std::pair<std::string, GLuint>>& list, const char* name)
{
    for (const auto& [n, slot] : list)
        if (n == name)
            return &slot;
    return nullptr;
}

}  // namespace

bool GlShader_BindBlock(GLuint program, GLuint index, const char* name, const GlShaderBindings& vertex,
                        const GlShaderBindings& pixel, GLuint slotsPerStage)
{
    // A block both stages read takes the vertex slot: GL has one binding
    // per block of a program.
    if (const GLuint* slot = Find(vertex.blocks, name)) {
        glUniformBlockBinding(program, index, std::min(*slot, slotsPerStage - 1));
        return true;
    }
    if (const GLuint* slot = Find(pixel.blocks, name)) {
        // Pixel slots follow the vertex range: with 14 slots a stage, slot 2 becomes binding 16
        // and slot 20 is held at 27. slotsPerStage must be at least 1, or the subtraction wraps.
        glUniformBlockBinding(program, index, slotsPerStage + std::min(*slot, slotsPerStage - 1));
        return true;
    }
    return false;
}

void GlShader_BindSamplers(GLuint program, const GlShaderBindings& vertex, const GlShaderBindings& pixel)
{
    for (const GlShaderBindings* b : {&vertex, &pixel})
        for (const auto& [name, unit] : b->samplers) {
            const GLint at = glGetUniformLocation(program, name.c_str());
            // Location -1 means the linked program has no active uniform of that name.
            if (at >= 0 && unit < 8)
                glUniform1i(at, GLint(unit));
        }
}
