// Slot counters of the graphics resources that scripts hold handles to:
// the id the next surface gets and the vertex formats made so far (the
// vertex-buffer slots are Buffer_VertexBuffer.h's). Each stays 0 until its
// subsystem makes one.
#pragma once

#include <cstdint>

// Owner Graphics; written only there.
extern int32_t g_SurfaceNextId;
extern int32_t g_VertexFormatCount;
inline int32_t Surface_NextId() { return g_SurfaceNextId; }
inline int32_t VertexFormat_Count() { return g_VertexFormatCount; }
