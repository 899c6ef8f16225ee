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

constexpr BuiltinTableEntry kVertexBufferFunctions[] = {
#include "Files/Graphics/Graphics_VertexBufferFunctions.inc"
};

// The routines release mode swaps: {name, checked, unchecked}.
struct WriterPair {
    const char* name;
    BuiltinRoutine checked;
    BuiltinRoutine unchecked;
};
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

constexpr uint32_t kMemberFlags = VALUE_FLAG_ENUMERABLE | VALUE_FLAG_CONFIGURABLE | VALUE_FLAG_WRITABLE;

// (x, y, w, h) or a struct with all four members; a struct lacking one of
// them changes nothing. GR_SetScissor flushes the batch first.
void F_gpu_set_scissor(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result.FreeValue();
    result = RValue::Real(-1);
    if (argc == 1 && args[0].Kind() == VALUE_OBJECT && args[0].obj) {
        ZRObjectBase* rect = args[0].obj;
        RValue* parts[4] = {rect->FindSlotByName("x"), rect->FindSlotByName("y"), rect->FindSlotByName("w"),
                            rect->FindSlotByName("h")};
        for (RValue* part : parts)
            if (!part || part->Kind() == VALUE_UNSET)
                return;
        GR_SetScissor(Arg_GetInt32(parts[0], 0), Arg_GetInt32(parts[1], 0), Arg_GetInt32(parts[2], 0),
                      Arg_GetInt32(parts[3], 0));
        return;
    }
    if (argc != 4) {
        Error_Report("gpu_set_scissor() - expects four integers or a struct with x, y, w and h");
        return;
    }
    GR_SetScissor(Arg_GetInt32(args, 0), Arg_GetInt32(args, 1), Arg_GetInt32(args, 2), Arg_GetInt32(args, 3));
}

void F_gpu_get_scissor(RValue& result, CInstance* self, CInstance* other, int, RValue*)
{
    result.FreeValue();
    const GRScissor scissor = GR_GetScissor();
    ZRObjectBase* rect = Value_MakeStruct(&result);
    if (!rect) {
        result = RValue::Undefined();
        return;
    }
    Struct_GenericConstructor(result, self, other, 0, nullptr);
    rect->SetRealByName("x", scissor.x, kMemberFlags);
    rect->SetRealByName("y", scissor.y, kMemberFlags);
    rect->SetRealByName("w", scissor.width, kMemberFlags);
    rect->SetRealByName("h", scissor.height, kMemberFlags);
}

// The colour-write mask: bit 1 red, 2 green, 4 blue, 8 alpha.
constexpr uint32_t kColourWriteBits[4] = {1, 2, 4, 8};

// (r, g, b, a) or one array of exactly four flags.
void F_gpu_set_colourwriteenable(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result.FreeValue();
    result = RValue::Real(-1);
    RValue* flags = args;
    if (argc == 1 && args[0].Kind() == VALUE_ARRAY) {
        ValueArray* array = args[0].arr;
        if (!array || array->Length() != 4) {
            Error_Report("gpu_set_colourwriteenable() - invalid array (must be 4 values)");
            return;
        }
        flags = array->items;
    } else if (argc != 4) {
        Error_Report("gpu_set_colourwriteenable() - should be passed four parameters");
        return;
    }
    uint32_t mask = 0;
    for (int i = 0; i < 4; ++i)
        if (Arg_GetBool(flags, i))
            mask |= kColourWriteBits[i];
    RenderStateManager::SetRenderState(RS_COLORWRITEENABLE, mask);
}

// [r, g, b, a] as 1 or 0.
void F_gpu_get_colourwriteenable(RValue& result, CInstance*, CInstance*, int argc, RValue*)
{
    result.FreeValue();
    result = RValue::Real(0);
    if (argc != 0) {
        Error_Report("gpu_get_colorwriteenable_r() - shouldn't take any arguments");
        return;
    }
    const uint32_t mask = RenderStateManager::GetRenderState(RS_COLORWRITEENABLE);
    RValue flags[4];
    RValue* pointers[4];
    for (int i = 0; i < 4; ++i) {
        flags[i] = RValue::Real((mask & kColourWriteBits[i]) ? 1 : 0);
        pointers[i] = &flags[i];
    }
    ValueArray_FromValues(&result, nullptr, 4, pointers);
}

// (source, destination, op) for colour and alpha alike, separate alpha off.
struct BlendMode {
    uint32_t source, destination, op;
};
BlendMode BlendModeOf(int32_t mode)
{
    switch (mode) {
    case 1: return {5, 2, 0};  // additive
    case 2: return {5, 4, 0};
    case 3: return {1, 4, 0};
    case 4: return {2, 2, 3};
    case 5: return {5, 2, 2};
    default: return {5, 6, 0};  // normal
    }
}

void F_gpu_set_blendmode(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    result.FreeValue();
    result = RValue::Real(-1);
    const BlendMode m = BlendModeOf(Arg_GetInt32(args, 0));
    RenderStateManager::SetRenderState(RS_SRCBLEND, m.source);
    RenderStateManager::SetRenderState(RS_DESTBLEND, m.destination);
    RenderStateManager::SetRenderState(RS_BLENDOP, m.op);
    RenderStateManager::SetRenderState(RS_SRCBLENDALPHA, m.source);
    RenderStateManager::SetRenderState(RS_DESTBLENDALPHA, m.destination);
    RenderStateManager::SetRenderState(RS_BLENDOPALPHA, m.op);
    RenderStateManager::SetRenderState(RS_SEPARATEALPHABLENDENABLE, 0);
}

// Factors for colour and alpha alike: (src, dest) or one array of two.
void F_gpu_set_blendmode_ext(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result.FreeValue();
    result = RValue::Real(-1);
    RValue* factors = args;
    if (argc == 1) {
        ValueArray* array = args[0].Kind() == VALUE_ARRAY ? args[0].arr : nullptr;
        if (!array || array->Length() < 2) {
            Error_Report("gpu_set_blendmode_ext() - invalid array (must be 2 values)");
            return;
        }
        factors = array->items;
    } else if (argc != 2) {
        Error_Report("gpu_set_blendmode_ext() - should be passed two parameters");
        return;
    }
    const uint32_t source = uint32_t(Arg_GetInt32(factors, 0)), destination = uint32_t(Arg_GetInt32(factors, 1));
    RenderStateManager::SetRenderState(RS_SRCBLEND, source);
    RenderStateManager::SetRenderState(RS_DESTBLEND, destination);
    RenderStateManager::SetRenderState(RS_SRCBLENDALPHA, source);
    RenderStateManager::SetRenderState(RS_DESTBLENDALPHA, destination);
    RenderStateManager::SetRenderState(RS_SEPARATEALPHABLENDENABLE, 0);
}

// Script equations to device ops: 2 max, 3 subtract, 4 reverse subtract,
// 5 min, anything else add.
uint32_t BlendOpOf(int32_t equation)
{
    switch (equation) {
    case 2: return 4;
    case 3: return 1;
    case 4: return 3;
    case 5: return 2;
    default: return 0;
    }
}

void F_gpu_set_blendequation(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result.FreeValue();
    result = RValue::Real(-1);
    if (argc != 1) {
        Error_Report("gpu_set_blendequation() - should be passed a single parameter");
        return;
    }
    const uint32_t op = BlendOpOf(Arg_GetInt32(args, 0));
    RenderStateManager::SetRenderState(RS_BLENDOP, op);
    RenderStateManager::SetRenderState(RS_BLENDOPALPHA, op);
    RenderStateManager::SetRenderState(RS_SEPARATEALPHABLENDENABLE, 0);
}

void F_gpu_set_blendequation_sepalpha(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result.FreeValue();
    result = RValue::Real(-1);
    if (argc != 2) {
        Error_Report("gpu_set_blendequation() - should be passed two parameters");
        return;
    }
    RenderStateManager::SetRenderState(RS_BLENDOP, BlendOpOf(Arg_GetInt32(args, 0)));
    RenderStateManager::SetRenderState(RS_BLENDOPALPHA, BlendOpOf(Arg_GetInt32(args, 1)));
    RenderStateManager::SetRenderState(RS_SEPARATEALPHABLENDENABLE, 1);
}

// The mode whose factors are set, colour and alpha alike; -1 when none is.
void F_gpu_get_blendmode(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    result.FreeValue();
    const uint32_t source = RenderStateManager::GetRenderState(RS_SRCBLEND);
    const uint32_t destination = RenderStateManager::GetRenderState(RS_DESTBLEND);
    int32_t mode = -1;
    if (source == RenderStateManager::GetRenderState(RS_SRCBLENDALPHA) &&
        destination == RenderStateManager::GetRenderState(RS_DESTBLENDALPHA)) {
        if (source == 1 && destination == 4)
            mode = 3;
        else if (source == 5 && destination == 2)
            mode = 1;
        else if (source == 5 && destination == 4)
            mode = 2;
        else if (source == 5 && destination == 6)
            mode = 0;
    }
    result = RValue::Real(mode);
}

}  // namespace

void GPU_InitFunctions()
{
    // Its other built-ins arrive with their subsystem, in their places
    // before these two. The graphics category is registered by now: the
    // surface built-ins take their places.
    Function_Add("gpu_set_blendmode", F_gpu_set_blendmode, 1, true);
    Function_Add("gpu_set_blendmode_ext", F_gpu_set_blendmode_ext, -1, true);
    Function_Add("gpu_set_blendequation", F_gpu_set_blendequation, 1, true);
    Function_Add("gpu_set_blendequation_sepalpha", F_gpu_set_blendequation_sepalpha, 2, true);
    Function_Add("gpu_set_colorwriteenable", F_gpu_set_colourwriteenable, -1, true);
    Function_Add("gpu_set_colourwriteenable", F_gpu_set_colourwriteenable, -1, true);
    Function_Add("gpu_get_blendmode", F_gpu_get_blendmode, 0, true);
    Function_Add("gpu_get_colorwriteenable", F_gpu_get_colourwriteenable, 0, true);
    Function_Add("gpu_get_colourwriteenable", F_gpu_get_colourwriteenable, 0, true);
    Function_Add("gpu_set_scissor", F_gpu_set_scissor, -1, true);
    Function_Add("gpu_get_scissor", F_gpu_get_scissor, 0, true);
    Surface_InitFunctions();
}

void VertexBuffer_InitFunctions()
{
    Function_AddTable(kVertexBufferFunctions, std::size(kVertexBufferFunctions));
}

int32_t VertexBuffer_FunctionCount() { return int32_t(std::size(kVertexBufferFunctions)); }

bool VertexBuffer_FunctionInfo(int32_t row, const char** name, int32_t* argc)
{
    if (row < 0 || row >= VertexBuffer_FunctionCount())
        return false;
    *name = kVertexBufferFunctions[row].name;
    *argc = kVertexBufferFunctions[row].argc;
    return true;
}

void VertexBuffer_SelectWriters(bool releaseMode)
{
    for (const WriterPair& w : kWriters)
        Function_Replace(w.name, releaseMode ? w.unchecked : w.checked);
}
