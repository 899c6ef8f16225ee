// Reflection bindings of the gl back end's shaders: the slots a Direct3D
// shader's byte code would carry, given by ShimSetShaderBindings and
// applied when a program of two stages is linked.
#pragma once

#include <epoxy/gl.h>

#include <string>
#include <utility>
#include <vector>

#include "Shim/D3D11/D3D11.h"

struct GlShaderBindings {
    std::vector<std::pair<std::string, GLuint>> blocks;    // block name, slot of its stage
    std::vector<std::pair<std::string, GLuint>> samplers;  // sampler name, texture unit
};

void GlShader_SetBindings(GlShaderBindings* out, const ShimShaderBinding* blocks, UINT blockCount,
                          const ShimShaderBinding* samplers, UINT samplerCount);
// Binds the linked program's blocks and samplers named by either stage:
// vertex blocks at their slot, pixel blocks at pixelBase + slot. Returns
// whether the block at `index` named `name` was bound (else the caller's
// default rule applies).
bool GlShader_BindBlock(GLuint program, GLuint index, const char* name, const GlShaderBindings& vertex,
                        const GlShaderBindings& pixel, GLuint slotsPerStage);
// The program must be current.
void GlShader_BindSamplers(GLuint program, const GlShaderBindings& vertex, const GlShaderBindings& pixel);
