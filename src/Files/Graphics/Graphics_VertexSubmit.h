// Drawing a vertex buffer (Buffer_VertexBuffer.h) through the batcher.
// Main thread only.
#pragma once

#include <cstdint>

class CInstance;
struct RValue;

// Draws count vertices from first (count < 0: all) as the primitive kind.
// texture is the script's value read as a pointer-sized integer: -1 none,
// a texture page index, or the address of a known texture page entry.
void VertexBuffer_Submit(int32_t index, int32_t kind, intptr_t texture, int32_t first, int32_t count);

// The built-ins; release mode registers the unchecked pair in place of the
// checked one.
void F_vertex_submit(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_vertex_submit_ext(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_vertex_submit_unchecked(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_vertex_submit_ext_unchecked(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
