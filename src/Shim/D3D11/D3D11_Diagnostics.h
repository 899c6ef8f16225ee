// What benchmarks and tests see of the device below its contract. The gl
// back end counts its draw calls, vertex-buffer maps and the GL calls that
// make objects or change framebuffer attachments (never reset), so that a
// benchmark can give them per frame beside its times; and a texture
// of one level samples without a mipmap filter unless a test turns that off
// to compare against the mipmap filters. Main thread only.
#pragma once

#include <cstdint>

struct ShimD3D11Counters {
    uint64_t draws;       // glDrawArrays calls
    uint64_t bufferMaps;  // glMapBufferRange calls on vertex buffers
    uint64_t samplerMakes;      // sampler names made or deleted (glGenSamplers, glDeleteSamplers)
    uint64_t attachments;       // glFramebufferTexture2D calls
    uint64_t framebufferBinds;  // glBindFramebuffer calls
};
// Owner Shim.D3D11; written only there.
extern ShimD3D11Counters g_ShimD3D11Counters;

// On by default; takes effect at the next sampler or texture bind.
// Owner Shim.D3D11; written there, and by tests through its setter.
extern bool g_ShimD3D11SingleLevelSamplers;
inline void ShimD3D11_SetSingleLevelSamplers(bool on) { g_ShimD3D11SingleLevelSamplers = on; }
