/*
 * Registers the vertex-buffer built-ins from a table included as text, and lets checks read that
 * table row by row. VertexBuffer_SelectWriters swaps the vertex writers, submits and freeze
 * between checked and unchecked routines by script name, and can be called again to switch back.
 */
#include "Files/Graphics/Graphics_Functions.h"

#include "Files/Buffer/Buffer_Vertex.h"
#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Args.h"
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_StructPrototype.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Readback.h"
#include "Files/Graphics_API/DirectX11/DirectX11_RenderState.h"
#include "Files/Graphics/Graphics_VertexSubmit.h"

#include <iterator>

namespace {

// The .inc supplies the initialiser rows, so the registration, the count and the row lookup all
// follow it without further edits.
constexpr BuiltinTableEntry kVertexBufferFunctions[] = {
#include "Files/Graphics/Graphics_VertexBufferFunctions.inc"
};

// The routines release mode swaps: {name, checked, unchecked}.
struct WriterPair {
    const char* name;
    BuiltinRoutine checked;
    BuiltinRoutine unchecked;
};
// Both spellings of the colour writer need a row, since the swap goes by name; with one left out,
// that spelling would keep its old routine.
constexpr WriterPair kWriters[] = {
    {"vertex_position", F_vertex_position, F_vertex_position_unchecked},
    {"vertex_position_3d", F_vertex_position_3d, F_vertex_position_3d_unchecked},
    {"vertex_colour", F_vertex_colour, F_vertex_colour_unchecked},
    {"vertex_color", F_vertex_colour, F_vertex_colour_unchecked},
    {"vertex_argb", F_vertex_argb, F_vertex_argb_unchecked},
    {"vertex_texcoord", F_vertex_texcoord, F_vertex_texcoord_unchecked},
    {"vertex_normal", F_vertex_normal, F_vertex_normal_unchecked},
    {"vertex_float1", F_vertex_float1, F_vertex_float1_unchecked},
    {"vertex_float2", F_vertex_float2, F_vertex_float2_unchecked},
    {"vertex_float3", F_vertex_float3, F_vertex_float3_unchecked},
    {"vertex_float4", F_vertex_float4, F_vertex_float4_unchecked},
    {"vertex_ubyte4", F_vertex_ubyte4, F_vertex_ubyte4_unchecked},
    {"vertex_submit", F_vertex_submit, F_vertex_submit_unchecked},
    {"vertex_submit_ext", F_vertex_submit_ext, F_vertex_submit_ext_unchecked},
    {"vertex_freeze", F_vertex_freeze, F_vertex_freeze_unchecked},
};

}  // namespace

void VertexBuffer_InitFunctions()
{
    Code_FunctionAddTable(kVertexBufferFunctions, std::size(kVertexBufferFunctions));
}

int32_t VertexBuffer_FunctionCount() { return int32_t(std::size(kVertexBufferFunctions)); }

bool VertexBuffer_FunctionInfo(int32_t row, const char** name, int32_t* argc)
{
    // Outside the table the outputs stay unwritten, so callers must test the result before using
    // them.
    if (row < 0 || row >= VertexBuffer_FunctionCount())
        return false;
    *name = kVertexBufferFunctions[row].name;
    *argc = kVertexBufferFunctions[row].argc;
    return true;
}

void VertexBuffer_SelectWriters(bool releaseMode)
{
    // Both directions write every pair, so the outcome does not depend on the mode selected
    // before.
    for (const WriterPair& w : kWriters)
        Function_Replace(w.name, releaseMode ? w.unchecked : w.checked);
}
