// The vertex-buffer built-ins. The writers, vertex_submit, vertex_submit_ext
// and vertex_freeze exist twice: the checked routines registered by default
// and the unchecked ones that release mode puts in their place.
#pragma once

#include <cstdint>

#include "Files/Buffer/Buffer_VertexBuffer.h"
#include "Files/Code/Code_Args.h"
#include "Files/Code/Code_Value.h"

class CInstance;

// The unchecked routines' read of the buffer argument: no report for a
// value of another kind (it names no buffer).
inline int32_t VertexBuffer_FastIndex(RValue* args)
{
    const RValue& v = args[0];
    if ((v.kind & KIND_MASK) == VALUE_REF)
        return uint32_t(uint64_t(v.v64) >> 32) == VERTEX_BUFFER_REF_TAG ? int32_t(uint32_t(v.v64)) : -1;
    return Arg_GetInt32(args, 0);
}

#define QF_VERTEX_BUILTIN(name) void name(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)

QF_VERTEX_BUILTIN(F_vertex_create_buffer);
QF_VERTEX_BUILTIN(F_vertex_create_buffer_ext);
QF_VERTEX_BUILTIN(F_vertex_create_buffer_from_buffer);
QF_VERTEX_BUILTIN(F_vertex_create_buffer_from_buffer_ext);
QF_VERTEX_BUILTIN(F_vertex_delete_buffer);
QF_VERTEX_BUILTIN(F_vertex_buffer_exists);
QF_VERTEX_BUILTIN(F_vertex_begin);
QF_VERTEX_BUILTIN(F_vertex_end);
QF_VERTEX_BUILTIN(F_vertex_get_number);
QF_VERTEX_BUILTIN(F_vertex_get_buffer_size);
QF_VERTEX_BUILTIN(F_vertex_update_buffer_from_buffer);
QF_VERTEX_BUILTIN(F_vertex_update_buffer_from_vertex);

// Checked.
QF_VERTEX_BUILTIN(F_vertex_position);
QF_VERTEX_BUILTIN(F_vertex_position_3d);
QF_VERTEX_BUILTIN(F_vertex_colour);
QF_VERTEX_BUILTIN(F_vertex_argb);
QF_VERTEX_BUILTIN(F_vertex_texcoord);
QF_VERTEX_BUILTIN(F_vertex_normal);
QF_VERTEX_BUILTIN(F_vertex_float1);
QF_VERTEX_BUILTIN(F_vertex_float2);
QF_VERTEX_BUILTIN(F_vertex_float3);
QF_VERTEX_BUILTIN(F_vertex_float4);
QF_VERTEX_BUILTIN(F_vertex_ubyte4);
QF_VERTEX_BUILTIN(F_vertex_freeze);

// Unchecked.
QF_VERTEX_BUILTIN(F_vertex_position_unchecked);
QF_VERTEX_BUILTIN(F_vertex_position_3d_unchecked);
QF_VERTEX_BUILTIN(F_vertex_colour_unchecked);
QF_VERTEX_BUILTIN(F_vertex_argb_unchecked);
QF_VERTEX_BUILTIN(F_vertex_texcoord_unchecked);
QF_VERTEX_BUILTIN(F_vertex_normal_unchecked);
QF_VERTEX_BUILTIN(F_vertex_float1_unchecked);
QF_VERTEX_BUILTIN(F_vertex_float2_unchecked);
QF_VERTEX_BUILTIN(F_vertex_float3_unchecked);
QF_VERTEX_BUILTIN(F_vertex_float4_unchecked);
QF_VERTEX_BUILTIN(F_vertex_ubyte4_unchecked);
QF_VERTEX_BUILTIN(F_vertex_freeze_unchecked);

#undef QF_VERTEX_BUILTIN
