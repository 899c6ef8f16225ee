// The gpu_* built-ins over the render-state manager, the two flushes, and
// the registration of this family with the matrix and light built-ins.
// Setters preset their result to -1 and getters to 0; misuse is reported
// and changes nothing. Script values (blend factors, comparison functions,
// stencil ops) are cached as given; the device layer translates them.
#include "Files/Graphics/Graphics_Functions.h"
#include "Files/Graphics/Graphics_GPUInternal.h"

#include "Files/Base/Base_Console.h"
#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Args.h"
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_DataStructures.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_StructPrototype.h"
#include "Files/Code/Code_Value.h"
#include "Files/Debug/Debug_Main.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Colour.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Device.h"
#include "Files/Graphics_API/DirectX11/DirectX11_DrawState.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Readback.h"
#include "Files/Graphics_API/DirectX11/DirectX11_RenderState.h"
#include "Files/Graphics_API/DirectX11/DirectX11_State.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Files/Sprite/Sprite_TexturePage.h"

#include <bit>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>
#include <unordered_map>

namespace {

using RSM = RenderStateManager;

// The state manager caches 32-bit words, so float states travel as their bit pattern: 1.0f is
// stored as 0x3F800000 and not as the integer 1.
float AsFloat(uint32_t bits) { return std::bit_cast<float>(bits); }
uint32_t FloatBits(float f) { return std::bit_cast<uint32_t>(f); }

// Releases what the result held, then stores the default. A routine that returns early on misuse
// leaves this value as its answer.
void Preset(RValue& result, double value)
{
    result.FreeValue();
    result = RValue::Real(value);
}

void ReturnReals(RValue& result, int32_t n, const double* values) { Value_MakeRealArray(&result, n, values); }

// ---- Simple render-state pairs ----

enum class Read : uint8_t { Bool, Int };
// StencilOp and CmpFunc both allow 1 to 8 and differ only in the message for a refused value.
enum class Range : uint8_t { Any, StencilOp, CmpFunc };

// One row describes a getter and its setter. The row number is a template argument of SimpleGet
// and SimpleSet, which gives each row its own routine with the plain built-in signature.
struct SimpleState {
    const char* getter;  // its name for the argument message
    int32_t state;
    // Bool stores exactly 0 or 1, while Int stores the word as given. The blendenable row reads
    // Int with flagResult, so a value of 2 is cached as 2 and answered as 1.
    Read read;
    bool flagResult;  // the getter answers 1 or 0
    Range range;
    // Null in the rows that have a getter only; SimpleSet must not be instantiated for those.
    const char* setMessage;
};

// Rows are chosen by position, and GPU_ReadBlendInPlace names row 2 directly. Inserting a row in
// the middle shifts the meaning of every template argument after it.
constexpr SimpleState kSimple[] = {
    {"gpu_get_alphatestenable", RS_ALPHATESTENABLE, Read::Bool, true, Range::Any,
     "gpu_set_alphatestenable() - wrong number of parameters (takes a single true/false parameter)"},
    {"gpu_get_alphatestref", RS_ALPHAREF, Read::Int, false, Range::Any,
     "gpu_set_alphatestref() - wrong number of parameters (takes a single alpha value (0-255) parameter)"},
    {"gpu_get_blendenable", RS_ALPHABLENDENABLE, Read::Int, true, Range::Any,
     "gpu_set_blendenable() - wrong number of parameters (takes a single true/false parameter)"},
    {"gpu_get_cullmode", RS_CULLMODE, Read::Int, false, Range::Any, "gpu_set_cullmode() - should be passed a single parameter"},
    {"gpu_get_zfunc", RS_ZFUNC, Read::Int, false, Range::Any, "gpu_set_zfunc() - should be passed a single parameter"},
    {"gpu_get_ztestenable", RS_ZENABLE, Read::Int, true, Range::Any,
     "gpu_set_ztestenable() - wrong number of parameters (takes a single true/false parameter)"},
    {"gpu_get_zwriteenable", RS_ZWRITEENABLE, Read::Bool, true, Range::Any,
     "gpu_set_zwriteenable() - wrong number of parameters (takes a single true/false parameter)"},
    {"gpu_get_stencil_enable", RS_STENCILENABLE, Read::Bool, true, Range::Any,
     "gpu_set_stencil_enable() - should be passed a single parameter"},
    {"gpu_get_stencil_func", RS_STENCILFUNC, Read::Int, false, Range::CmpFunc,
     "gpu_set_stencil_func() - should be given a single parameter"},
    {"gpu_get_stencil_ref", RS_STENCILREF, Read::Int, false, Range::Any,
     "gpu_set_stencil_ref() - should be given a single parameter"},
    {"gpu_get_stencil_read_mask", RS_STENCILMASK, Read::Int, false, Range::Any,
     "gpu_set_stencil_read_mask() - should be given a single parameter"},
    {"gpu_get_stencil_write_mask", RS_STENCILWRITEMASK, Read::Int, false, Range::Any,
     "gpu_set_stencil_write_mask() - should be given a single parameter"},
    {"gpu_get_stencil_fail", RS_STENCILFAIL, Read::Int, false, Range::StencilOp,
     "gpu_set_stencil_fail() - should be passed a single parameter"},
    {"gpu_get_stencil_depth_fail", RS_STENCILZFAIL, Read::Int, false, Range::StencilOp,
     "gpu_set_stencil_depth_fail() - should be passed a single parameter"},
    {"gpu_get_stencil_pass", RS_STENCILPASS, Read::Int, false, Range::StencilOp,
     "gpu_set_stencil_pass() - should be passed a single parameter"},
    // Getters only.
    {"gpu_get_blendmode_src", RS_SRCBLEND, Read::Int, false, Range::Any, nullptr},
    {"gpu_get_blendmode_dest", RS_DESTBLEND, Read::Int, false, Range::Any, nullptr},
    {"gpu_get_blendmode_srcalpha", RS_SRCBLENDALPHA, Read::Int, false, Range::Any, nullptr},
    {"gpu_get_blendmode_destalpha", RS_DESTBLENDALPHA, Read::Int, false, Range::Any, nullptr},
};

bool NoArguments(const char* name, int argc)
{
    if (argc == 0)
        return true;
    Error_Report("%s() - shouldn't take any arguments", name);
    return false;
}

// Checks the argument count, converts, checks the range and only then writes, so a refused call
// leaves the cached state as it was.
template <int Row>
void SimpleSet(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    constexpr const SimpleState& s = kSimple[Row];
    Preset(result, -1);
    if (argc != 1) {
        Error_Report("%s", s.setMessage);
        return;
    }
    const uint32_t value = s.read == Read::Bool ? (Arg_GetBool(args, 0) ? 1u : 0u) : Arg_GetUInt32(args, 0);
    // The value is unsigned, so two comparisons cover the range: 0 and 9 are refused, 1 and 8
    // pass.
    if (s.range != Range::Any && (value < 1 || value > 8)) {
        Error_Report(s.range == Range::StencilOp
                         ? "Invalid argument stencil_op - should be one of the stencilop_* constants"
                         : "Invalid argument cmp_func - should be one of the cmpfunc_* constants");
        return;
    }
    RSM::SetRenderState(s.state, value);
}

// Answers from the manager's cached word. With flagResult any non-zero word becomes 1; otherwise
// the word is returned as an unsigned number, so a mask of 0xFFFFFFFF reads 4294967295.
template <int Row>
void SimpleGet(RValue& result, CInstance*, CInstance*, int argc, RValue*)
{
    constexpr const SimpleState& s = kSimple[Row];
    Preset(result, 0);
    if (!NoArguments(s.getter, argc))
        return;
    const uint32_t value = RSM::GetRenderState(s.state);
    result = RValue::Real(s.flagResult ? (value != 0 ? 1.0 : 0.0) : double(value));
}

// ---- Sampler pairs ----

enum class SamplerValue : uint8_t { Filter, Repeat, Int, Float, Aniso };

// One row serves four routines: set and get for all stages, and the _ext pair for a single stage.
// The messages are kept per row because their wording differs.
struct SamplerState {
    int32_t kind;        // the first (filter and repeat set two kinds)
    int32_t secondKind;  // -1 for none
    SamplerValue value;
    // The answer when the call is misused or the stage is out of range. It is -1 for maxmip and
    // maxaniso and 0 for the other rows.
    double getPreset;
    const char* setMessage;
    const char* setExtMessage;
    const char* getMessage;
    const char* getExtMessage;
};

constexpr SamplerState kSampler[] = {
    {SS_MAGFILTER, SS_MINFILTER, SamplerValue::Filter, 0, "gpu_set_texfilter() - should be passed a single parameter",
     "gpu_set_texfilter_ext() - incorrect number of parameters, should be (stage,linear)",
     "gpu_get_texfilter() - shouldn't take any arguments",
     "gpu_get_texfilter_ext() - wrong number of arguments - should take stage index"},
    {SS_ADDRESSU, SS_ADDRESSV, SamplerValue::Repeat, 0, "gpu_set_texrepeat() - should be passed a single parameter",
     "gpu_set_texrepeat_ext() - incorrect number of parameters, should be (stage,repeat)",
     "gpu_get_texrepeat() - shouldn't take any arguments",
     "gpu_get_texrepeat_ext() - wrong number of arguments - should take stage index"},
    {SS_MIPFILTER, -1, SamplerValue::Int, 0, "gpu_set_texmipfilter() - should be passed a single parameter",
     "gpu_set_texmipfilter_ext() - incorrect number of parameters, should be (stage,filter)",
     "gpu_get_texmipfilter() - shouldn't take any arguments",
     "gpu_get_texmipfilter_ext() - incorrect number of parameters, should take stage index"},
    {SS_MIPBIAS, -1, SamplerValue::Float, 0, "gpu_set_texmipbias() - should be passed a single parameter",
     "gpu_set_texmipbias_ext() - incorrect number of parameters, should be (stage,bias)",
     "gpu_get_texmipbias() - shouldn't take any parameters",
     "gpu_get_texmipbias_ext() - incorrect number of parameters, should take stage index"},
    {SS_MINMIP, -1, SamplerValue::Float, 0, "gpu_set_texminmip() - should be passed a single parameter",
     "gpu_set_texminmip_ext() - incorrect number of parameters, should be (stage,minmip)",
     "gpu_get_texminmip() - shouldn't take any parameters",
     "gpu_get_texminmip_ext() - incorrect number of parameters, should take stage index"},
    {SS_MAXMIP, -1, SamplerValue::Float, -1, "gpu_set_texmaxmip() - should be passed a single parameter",
     "gpu_set_texmaxmip_ext() - incorrect number of parameters, should be (stage,maxmip)",
     "gpu_get_texmaxmip() - shouldn't take any parameters", "gpu_get_texmaxmip_ext() - should take stage index"},
    {SS_MAXANISO, -1, SamplerValue::Aniso, -1, "gpu_set_texmaxaniso() - should be passed a single parameter",
     "gpu_set_texmaxaniso_ext() - incorrect number of parameters, should be (stage,maxaniso)",
     "gpu_get_texmaxaniso() - shouldn't take any parameters", "gpu_get_texmaxaniso_ext() - should take stage index"},
    {SS_MIPENABLE, -1, SamplerValue::Int, 0, "gpu_set_texmipenable() - should be passed a single parameter",
     "gpu_set_texmipenable_ext() - incorrect number of parameters, should be (stage,mipenable)",
     "gpu_get_texmipenable() - shouldn't take any parameters",
     "gpu_get_texmipenable_ext() - should take stage index"},
};
// Names the rows of kSampler by position, so the two must be kept in the same order.
enum SamplerRow { SR_FILTER, SR_REPEAT, SR_MIPFILTER, SR_MIPBIAS, SR_MINMIP, SR_MAXMIP, SR_MAXANISO, SR_MIPENABLE };

// The cached word for the script value; false when it is refused.
bool SamplerWord(const SamplerState& s, RValue* value, uint32_t* word)
{
    // Converts one script value by the row's type. The caller must not use *word after a false
    // result, since it may be unwritten.
    switch (s.value) {
    case SamplerValue::Filter: *word = Arg_GetBool(value, 0) ? 1 : 0; return true;
    // Repeat is stored inverted: true becomes address word 0 and false becomes 1. SamplerAnswer
    // turns it round again by testing for 0.
    case SamplerValue::Repeat: *word = Arg_GetBool(value, 0) ? 0 : 1; return true;
    case SamplerValue::Int: *word = uint32_t(Arg_GetInt32(value, 0)); return true;
    case SamplerValue::Float: *word = FloatBits(Arg_GetFloat(value, 0)); return true;
    case SamplerValue::Aniso: {
        const int32_t v = Arg_GetInt32(value, 0);
        // This refusal goes to the output console and not through Error_Report. The setters then
        // return without touching a stage, so 0 or 17 leaves the old value.
        if (v < 1 || v > 16) {
            g_OutputConsole.Output("gpu_set_tex_max_aniso() - value must be between 1 and 16\n");
            return false;
        }
        *word = uint32_t(v);
        return true;
    }
    }
    return false;
}

// Filter and repeat write the same word to two sampler kinds, which keeps magnification with
// minification and U with V in step.
void SetStage(const SamplerState& s, int32_t stage, uint32_t word)
{
    RSM::SetSamplerState(stage, s.kind, word);
    if (s.secondKind >= 0)
        RSM::SetSamplerState(stage, s.secondKind, word);
}

RValue SamplerAnswer(const SamplerState& s, int32_t stage)
{
    // Only the first kind is read. If a state map set minfilter0 apart from magfilter0, the answer
    // follows magfilter0.
    const uint32_t word = RSM::GetSamplerState(stage, s.kind);
    switch (s.value) {
    case SamplerValue::Filter: return RValue::Bool(word == 1);
    case SamplerValue::Repeat: return RValue::Bool(word == 0);
    case SamplerValue::Float: return RValue::Real(AsFloat(word));
    case SamplerValue::Int:
    case SamplerValue::Aniso: break;
    }
    return RValue::Real(double(word));
}

// Guards the _ext routines, whose stage comes from the script. Valid stages run from 0 to
// RS_STAGE_COUNT - 1.
bool ValidStage(int32_t stage) { return stage >= 0 && stage < RS_STAGE_COUNT; }

// Sets every stage to one value.
template <int Row>
void SamplerSet(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    constexpr const SamplerState& s = kSampler[Row];
    Preset(result, -1);
    if (argc != 1) {
        Error_Report("%s", s.setMessage);
        return;
    }
    uint32_t word;
    // Converted once before the loop, so a refused value changes no stage and the stages cannot
    // end up with different words.
    if (!SamplerWord(s, args, &word))
        return;
    for (int32_t stage = 0; stage < RS_STAGE_COUNT; ++stage)
        SetStage(s, stage, word);
}

// Sets a single stage. A stage out of range is ignored without a message, and the value is then
// not even converted.
template <int Row>
void SamplerSetExt(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    constexpr const SamplerState& s = kSampler[Row];
    Preset(result, -1);
    if (argc != 2) {
        Error_Report("%s", s.setExtMessage);
        return;
    }
    const int32_t stage = Arg_GetInt32(args, 0);
    if (!ValidStage(stage))
        return;
    uint32_t word;
    // The value is the second argument; SamplerWord reads index 0 of what it gets, hence args + 1.
    if (SamplerWord(s, args + 1, &word))
        SetStage(s, stage, word);
}

// Stage 0 stands for all of them. That holds after the plain setter, which writes every stage
// alike, but not once the _ext setter has changed some other stage.
template <int Row>
void SamplerGet(RValue& result, CInstance*, CInstance*, int argc, RValue*)
{
    constexpr const SamplerState& s = kSampler[Row];
    Preset(result, s.getPreset);
    if (argc != 0) {
        Error_Report("%s", s.getMessage);
        return;
    }
    result = SamplerAnswer(s, 0);
}

// Reads one stage; a stage out of range answers with the row's preset and reports nothing.
template <int Row>
void SamplerGetExt(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    constexpr const SamplerState& s = kSampler[Row];
    Preset(result, s.getPreset);
    if (argc != 1) {
        Error_Report("%s", s.getExtMessage);
        return;
    }
    const int32_t stage = Arg_GetInt32(args, 0);
    if (ValidStage(stage))
        result = SamplerAnswer(s, stage);
}

// ---- Blending ----

// (source, destination, op) for colour and alpha alike, separate alpha off.
struct BlendMode {
    uint32_t source, destination, op;
};
BlendMode BlendModeOf(int32_t mode)
{
    // Mode 0 and every unlisted number take the default row. Modes 4 and 5 are the ones with an op
    // other than 0: their ops 3 and 2 read back as blend equations 4 and 5.
    switch (mode) {
    case 1: return {5, 2, 0};  // additive
    case 2: return {5, 4, 0};
    case 3: return {1, 4, 0};
    case 4: return {2, 2, 3};
    case 5: return {5, 2, 2};
    default: return {5, 6, 0};  // normal
    }
}

// All the blend factor setters in this family end here, so the separate-alpha flag is written
// together with the four factors and cannot be left over from an earlier factor call.
void SetFactors(uint32_t source, uint32_t destination, uint32_t sourceAlpha, uint32_t destinationAlpha,
                bool separate)
{
    RSM::SetRenderState(RS_SRCBLEND, source);
    RSM::SetRenderState(RS_DESTBLEND, destination);
    RSM::SetRenderState(RS_SRCBLENDALPHA, sourceAlpha);
    RSM::SetRenderState(RS_DESTBLENDALPHA, destinationAlpha);
    RSM::SetRenderState(RS_SEPARATEALPHABLENDENABLE, separate ? 1 : 0);
}

// Script blend equations and the cached ops, both ways.
uint32_t OpOfEquation(int32_t equation)
{
    // Equations count from 1 and ops from 0, in different orders: equation 3 is cached as op 1,
    // and EquationOfOp turns 1 back into 3. Unknown equations fall to op 0, which reads back as
    // equation 1.
    switch (equation) {
    case 2: return 4;
    case 3: return 1;
    case 4: return 3;
    case 5: return 2;
    default: return 0;
    }
}
// The inverse of OpOfEquation, indexed by op. A word past the table, which a state map could have
// put there, answers 0 and is not looked up.
double EquationOfOp(uint32_t op)
{
    constexpr double kEquations[5] = {1, 3, 5, 4, 2};
    return op < 5 ? kEquations[op] : 0;
}

// args as n values, or one array of exactly n; null (reported) otherwise.
RValue* ValuesOrArray(int argc, RValue* args, int n, bool arrayAtLeast, const char* arrayMessage,
                      const char* countMessage)
{
    // The count is tested first, so n separate values are taken as they are, whatever their kinds.
    if (argc == n)
        return args;
    if (argc == 1) {
        const ValueArray* a = args[0].Kind() == VALUE_ARRAY ? args[0].arr : nullptr;
        // With arrayAtLeast a longer array passes and the values past n are ignored; without it
        // the length must match exactly. The returned pointer leads into the script's own array,
        // so callers read it at once and do not keep it.
        if (a && (arrayAtLeast ? a->Length() >= n : a->Length() == n))
            return a->items;
        Error_Report("%s", arrayMessage);
        return nullptr;
    }
    Error_Report("%s", countMessage);
    return nullptr;
}

// Sets factors and ops together, so choosing a mode also replaces an equation set earlier. The
// _ext setters below leave the ops alone.
void F_gpu_set_blendmode(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    Preset(result, -1);
    const BlendMode m = BlendModeOf(Arg_GetInt32(args, 0));
    SetFactors(m.source, m.destination, m.source, m.destination, false);
    RSM::SetRenderState(RS_BLENDOP, m.op);
    RSM::SetRenderState(RS_BLENDOPALPHA, m.op);
}

// The bm_* mode of the blend factors; -1 when they are none of them. The
// current values are read in place (the numbers are all in range).
int32_t BlendModeOfFactors()
{
    const uint32_t* states = g_RenderStates.currentRender;
    const uint32_t source = states[RS_SRCBLEND], destination = states[RS_DESTBLEND];
    // When alpha uses other factors than colour, no single mode describes the state.
    if (source != states[RS_SRCBLENDALPHA] || destination != states[RS_DESTBLENDALPHA])
        return -1;
    // Only factors are compared, never the ops; GPU_ReadBlendInPlace therefore tests the equations
    // itself. For example (5, 6) gives 0, while (2, 2) matches nothing and gives -1.
    if (source == 1 && destination == 4)
        return 3;
    if (source == 5 && destination == 2)
        return 1;
    if (source == 5 && destination == 4)
        return 2;
    if (source == 5 && destination == 6)
        return 0;
    return -1;
}

void F_gpu_get_blendmode(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    Preset(result, BlendModeOfFactors());
}

// Takes two values or an array of two or more, and uses the pair for colour and alpha alike. With
// (5, 6) all four factors are set as in the normal mode.
void F_gpu_set_blendmode_ext(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    Preset(result, -1);
    RValue* v = ValuesOrArray(argc, args, 2, true, "gpu_set_blendmode_ext() - invalid array (must be 2 values)",
                              "gpu_set_blendmode_ext() - should be passed two parameters");
    if (!v)
        return;
    const uint32_t source = uint32_t(Arg_GetInt32(v, 0)), destination = uint32_t(Arg_GetInt32(v, 1));
    SetFactors(source, destination, source, destination, false);
}

void F_gpu_get_blendmode_ext(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    const double v[2] = {double(RSM::GetRenderState(RS_SRCBLEND)), double(RSM::GetRenderState(RS_DESTBLEND))};
    ReturnReals(result, 2, v);
}

// Four factors, colour first and then alpha, with separate alpha switched on. Unlike the
// two-factor form, an array must have exactly four items.
void F_gpu_set_blendmode_ext_sepalpha(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    Preset(result, -1);
    RValue* v = ValuesOrArray(argc, args, 4, false,
                              "gpu_set_blendmode_ext_sepalpha() - invalid array (must be 4 values)",
                              "gpu_set_blendmode_ext_sepalpha() - should be passed four parameters");
    if (!v)
        return;
    SetFactors(uint32_t(Arg_GetInt32(v, 0)), uint32_t(Arg_GetInt32(v, 1)), uint32_t(Arg_GetInt32(v, 2)),
               uint32_t(Arg_GetInt32(v, 3)), true);
}

void F_gpu_get_blendmode_ext_sepalpha(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    // Colour factors come first and alpha factors after them, the order the setter takes, so the
    // array can be passed straight back to it.
    const double v[4] = {double(RSM::GetRenderState(RS_SRCBLEND)), double(RSM::GetRenderState(RS_DESTBLEND)),
                         double(RSM::GetRenderState(RS_SRCBLENDALPHA)),
                         double(RSM::GetRenderState(RS_DESTBLENDALPHA))};
    ReturnReals(result, 4, v);
}

void F_gpu_set_blendequation(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    Preset(result, -1);
    if (argc != 1) {
        Error_Report("gpu_set_blendequation() - should be passed a single parameter");
        return;
    }
    const uint32_t op = OpOfEquation(Arg_GetInt32(args, 0));
    RSM::SetRenderState(RS_BLENDOP, op);
    RSM::SetRenderState(RS_BLENDOPALPHA, op);
    // The equations share this flag with the factors, so the last blend setter to write it decides
    // for both.
    RSM::SetRenderState(RS_SEPARATEALPHABLENDENABLE, 0);
}

// Colour and alpha get their own op, and the separate flag goes on so that the alpha op counts.
void F_gpu_set_blendequation_sepalpha(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    Preset(result, -1);
    if (argc != 2) {
        Error_Report("gpu_set_blendequation() - should be passed two parameters");
        return;
    }
    RSM::SetRenderState(RS_BLENDOP, OpOfEquation(Arg_GetInt32(args, 0)));
    RSM::SetRenderState(RS_BLENDOPALPHA, OpOfEquation(Arg_GetInt32(args, 1)));
    RSM::SetRenderState(RS_SEPARATEALPHABLENDENABLE, 1);
}

void F_gpu_get_blendequation(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    Preset(result, EquationOfOp(RSM::GetRenderState(RS_BLENDOP)));
}

void F_gpu_get_blendequation_sepalpha(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    const double v[2] = {EquationOfOp(RSM::GetRenderState(RS_BLENDOP)),
                         EquationOfOp(RSM::GetRenderState(RS_BLENDOPALPHA))};
    ReturnReals(result, 2, v);
}

// ---- Colour writes, fog, depth, culling, scissor ----

// The colour-write mask: bit 1 red, 2 green, 4 blue, 8 alpha.
constexpr uint32_t kColourWriteBits[4] = {1, 2, 4, 8};
// Given to each member that F_gpu_get_scissor adds, so scripts can list, change and remove them.
constexpr uint32_t kMemberFlags = VALUE_FLAG_ENUMERABLE | VALUE_FLAG_CONFIGURABLE | VALUE_FLAG_WRITABLE;
// Packs four booleans in the order red, green, blue, alpha into one mask: (true, true, true,
// false) becomes 1 + 2 + 4 = 7.
void F_gpu_set_colourwriteenable(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    Preset(result, -1);
    RValue* flags = ValuesOrArray(argc, args, 4, false, "gpu_set_colourwriteenable() - invalid array (must be 4 values)",
                                  "gpu_set_colourwriteenable() - should be passed four parameters");
    if (!flags)
        return;
    uint32_t mask = 0;
    for (int i = 0; i < 4; ++i)
        if (Arg_GetBool(flags, i))
            mask |= kColourWriteBits[i];
    RSM::SetRenderState(RS_COLORWRITEENABLE, mask);
}

// Unpacks the mask into four numbers in the setter's order: 7 gives [1, 1, 1, 0].
void F_gpu_get_colourwriteenable(RValue& result, CInstance*, CInstance*, int argc, RValue*)
{
    Preset(result, 0);
    if (!NoArguments("gpu_get_colorwriteenable_r", argc))
        return;
    const uint32_t mask = RSM::GetRenderState(RS_COLORWRITEENABLE);
    double v[4];
    for (int i = 0; i < 4; ++i)
        v[i] = (mask & kColourWriteBits[i]) ? 1 : 0;
    ReturnReals(result, 4, v);
}

void F_gpu_set_fog(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    Preset(result, -1);
    RValue* v = ValuesOrArray(argc, args, 4, false, "gpu_set_fog() - invalid array (must be 4 values)",
                              "gpu_set_fog() - wrong number of parameters (parameters are (enable, color, start, end))");
    if (!v)
        return;
    // Switching fog off writes only the enable word. Colour and range keep their old values, and
    // the remaining arguments are not converted.
    const bool on = Arg_GetBool(v, 0);
    RSM::SetRenderState(RS_FOGENABLE, on ? 1 : 0);
    if (!on)
        return;
    // Alpha is forced to 255 before the colour is cached. F_gpu_get_fog returns this combined
    // word, not the bare colour the script gave.
    RSM::SetRenderState(RS_FOGCOLOR, Colour_CombineAlpha(Arg_GetUInt32(v, 1), 255));
    RSM::SetRenderState(RS_FOGSTART, FloatBits(Arg_GetFloat(v, 2)));
    RSM::SetRenderState(RS_FOGEND, FloatBits(Arg_GetFloat(v, 3)));
}

void F_gpu_get_fog(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    // Start and end are cached as float bits and must be cast back; read as plain integers they
    // would come out as huge numbers.
    const double v[4] = {RSM::GetRenderState(RS_FOGENABLE) != 0 ? 1.0 : 0.0,
                         double(RSM::GetRenderState(RS_FOGCOLOR)), AsFloat(RSM::GetRenderState(RS_FOGSTART)),
                         AsFloat(RSM::GetRenderState(RS_FOGEND))};
    ReturnReals(result, 4, v);
}

void F_gpu_set_depth(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    Preset(result, -1);
    if (argc != 1) {
        Error_Report("gpu_set_depth() - wrong number of parameters (takes a single numeric parameter)");
        return;
    }
    // Depth is kept behind GR_SetDepth and has no key in the state map, so gpu_get_state does not
    // carry it.
    GR_SetDepth(Arg_GetFloat(args, 0));
}

void F_gpu_get_depth(RValue& result, CInstance*, CInstance*, int argc, RValue*)
{
    Preset(result, 0);
    if (NoArguments("gpu_get_depth", argc))
        result = RValue::Real(GR_GetDepth());
}

void F_gpu_set_sprite_cull(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    Preset(result, -1);
    if (argc != 1) {
        Error_Report("gpu_set_sprite_cull() - should be given a single parameter");
        return;
    }
    // Like depth, the sprite cull flag has no key in the state map; the getter reads g_SpriteCull
    // directly.
    Sprite_SetCull(Arg_GetBool(args, 0));
}

void F_gpu_get_sprite_cull(RValue& result, CInstance*, CInstance*, int argc, RValue*)
{
    Preset(result, 0);
    if (NoArguments("gpu_get_sprite_cull", argc))
        result = RValue::Bool(g_SpriteCull);
}

// (x, y, w, h) or a struct with all four members; a struct lacking one of
// them changes nothing. GR_SetScissor flushes the batch first.
void F_gpu_set_scissor(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    Preset(result, -1);
    // A single argument that is not an object falls through to the count check and is reported
    // there.
    if (argc == 1 && args[0].Kind() == VALUE_OBJECT && args[0].obj) {
        ZRObjectBase* rect = args[0].obj;
        RValue* parts[4] = {rect->FindSlotByName("x"), rect->FindSlotByName("y"), rect->FindSlotByName("w"),
                            rect->FindSlotByName("h")};
        // All four members are checked before the first is converted, so an incomplete struct
        // cannot set part of the rectangle. This case returns without a message.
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
    // The result is released first because Value_MakeStruct builds the new struct in it.
    result.FreeValue();
    const GRScissor scissor = GR_GetScissor();
    ZRObjectBase* rect = Value_MakeStruct(&result);
    if (!rect) {
        result = RValue::Undefined();
        return;
    }
    // The constructor runs on the new struct before the members are added. Their names match those
    // F_gpu_set_scissor looks up, so the struct can be handed back to it unchanged.
    Struct_GenericConstructor(result, self, other, 0, nullptr);
    rect->SetRealByName("x", scissor.x, kMemberFlags);
    rect->SetRealByName("y", scissor.y, kMemberFlags);
    rect->SetRealByName("w", scissor.width, kMemberFlags);
    rect->SetRealByName("h", scissor.height, kMemberFlags);
}

// ---- The whole state: stack and map ----

void F_gpu_push_state(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    Preset(result, -1);
    // Saves the manager's states for a later gpu_pop_state. Pushes and pops have to be paired by
    // the script, as nothing here counts them.
    RSM::SaveStates();
}

void F_gpu_pop_state(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    Preset(result, -1);
    RSM::RestoreStates();
}


// Ties a state map key to a render state. isFloat says whether the cached word is a float's bits,
// which matters both when reading and when writing.
struct StateKey {
    const char* key;
    int32_t state;
    bool isFloat;
};
// The position here is also the row number used by Keys, RowWord and SetRow, and it fixes the
// order in which keys are added to a map.
constexpr StateKey kStateKeys[] = {
    {"blendenable", RS_ALPHABLENDENABLE, false}, {"ztestenable", RS_ZENABLE, false},
    {"zfunc", RS_ZFUNC, false},                  {"zwriteenable", RS_ZWRITEENABLE, false},
    {"fogenable", RS_FOGENABLE, false},          {"fogcolor", RS_FOGCOLOR, false},
    {"fogstart", RS_FOGSTART, true},             {"fogend", RS_FOGEND, true},
    {"cullmode", RS_CULLMODE, false},            {"srcblend", RS_SRCBLEND, false},
    {"destblend", RS_DESTBLEND, false},          {"srcblendalpha", RS_SRCBLENDALPHA, false},
    {"destblendalpha", RS_DESTBLENDALPHA, false}, {"sepalphaenable", RS_SEPARATEALPHABLENDENABLE, false},
    {"colorwriteenable", RS_COLORWRITEENABLE, false}, {"alphatestenable", RS_ALPHATESTENABLE, false},
    {"alphatestref", RS_ALPHAREF, false},        {"alphatestfunc", RS_ALPHAFUNC, false},
    {"stencilenable", RS_STENCILENABLE, false},  {"stencilfunc", RS_STENCILFUNC, false},
    {"stencilref", RS_STENCILREF, false},        {"stencilreadmask", RS_STENCILMASK, false},
    {"stencilwritemask", RS_STENCILWRITEMASK, false}, {"stencilfail", RS_STENCILFAIL, false},
    {"stencilzfail", RS_STENCILZFAIL, false},    {"stencilpass", RS_STENCILPASS, false},
};
static_assert(std::size(kStateKeys) == 26);

// Indexed by sampler kind.
struct SamplerKey {
    // A stage number follows the prefix in the full key, as in magfilter0. No prefix here begins
    // another one, so the first that matches in ApplyStatePair is the right one.
    const char* prefix;
    bool isFloat;
};
constexpr SamplerKey kSamplerKeys[RS_SAMPLER_KIND_COUNT] = {
    {"magfilter", false}, {"minfilter", false}, {"addressu", false}, {"addressv", false}, {"mipfilter", false},
    {"mipmip", true},     {"maxmip", true},     {"mipbias", true},   {"maxaniso", false}, {"mipenable", false},
};

// The stage a sampler key names after its prefix: one or more digits and
// nothing else; -1 otherwise.
int32_t StageAfter(const char* digits)
{
    // A bare prefix such as "magfilter" names no stage.
    if (!*digits)
        return -1;
    int64_t stage = 0;
    for (const char* p = digits; *p; ++p) {
        if (*p < '0' || *p > '9')
            return -1;
        stage = stage * 10 + (*p - '0');
        // Tested after each digit, so the 64-bit sum cannot overflow however long the key is, and
        // the final cast to 32 bits loses nothing.
        if (stage > 0x7FFFFFFF)
            return -1;
    }
    return int32_t(stage);
}

// Integer states are whole 32-bit words: masks and the fog colour read
// back above 2^31 and must come in again unchanged.
uint32_t WordOf(RValue* value, bool isFloat)
{
    // A fogstart of 100 is stored as the bits of 100.0f, 0x42C80000, while a stencil reference of
    // 100 is stored as 100.
    return isFloat ? FloatBits(Arg_GetFloat(value, 0)) : Arg_GetUInt32(value, 0);
}

// The slow path for keys that have no row in MapKeys. A key such as "magfilter07" is not among the
// made names, yet it parses to stage 7 and is applied here. Keys that match nothing are ignored.
void ApplyStatePair(const char* key, RValue* value)
{
    for (const StateKey& k : kStateKeys)
        if (std::strcmp(key, k.key) == 0) {
            RSM::SetRenderState(k.state, WordOf(value, k.isFloat));
            return;
        }
    for (int32_t kind = 0; kind < RS_SAMPLER_KIND_COUNT; ++kind) {
        const SamplerKey& k = kSamplerKeys[kind];
        const size_t n = std::strlen(k.prefix);
        if (std::strncmp(key, k.prefix, n) != 0)
            continue;
        // Stages past 7 the manager ignores.
        const int32_t stage = StageAfter(key + n);
        if (stage >= 0)
            RSM::SetSamplerState(stage, kind, WordOf(value, k.isFloat));
        // The prefix has settled the sampler kind, so a bad stage number ends the search as well.
        return;
    }
}

// The 106 keys of a state map in map order: the render states, then each
// sampler kind's eight stages. Their string records are made once and
// shared by every map made here, and a key's text finds its row in one
// hash lookup.
constexpr int32_t kMapKeyCount = int32_t(std::size(kStateKeys)) + RS_SAMPLER_STATE_COUNT;
// Lives in one heap block that is not moved or copied after it is filled, as rows refers to text
// inside names.
struct MapKeys {
    RValue keys[kMapKeyCount];
    std::string names[kMapKeyCount];
    // Its keys are views into names; changing or moving a name would leave a view dangling.
    std::unordered_map<std::string_view, int32_t> rows;
};
const MapKeys& Keys()
{
    // Built on the first call and kept for the rest of the run, since nothing here deletes it. The
    // language makes the initialisation of a local static happen once, even with several threads.
    static const MapKeys* keys = [] {
        auto* k = new MapKeys;
        int32_t row = 0;
        // This order defines the row numbers: render states take 0 to 25, then each kind takes
        // eight rows. For maxmip3, kind 6 and stage 3, that is 26 + 6 * 8 + 3 = 77.
        for (const StateKey& s : kStateKeys)
            k->names[row++] = s.key;
        for (int32_t kind = 0; kind < RS_SAMPLER_KIND_COUNT; ++kind)
            for (int32_t stage = 0; stage < RS_STAGE_COUNT; ++stage)
                k->names[row++] = std::string(kSamplerKeys[kind].prefix) + std::to_string(stage);
        for (int32_t i = 0; i < kMapKeyCount; ++i) {
            k->keys[i].FreeValue();
            Value_InitConstString(&k->keys[i], k->names[i].c_str());
            // Added after all the names are written, because the view must see the final text.
            k->rows.emplace(k->names[i], i);
        }
        return k;
    }();
    return *keys;
}

// Row r's state: its current word and whether it is a float.
uint32_t RowWord(int32_t row, bool* isFloat)
{
    const int32_t render = int32_t(std::size(kStateKeys));
    if (row < render) {
        *isFloat = kStateKeys[row].isFloat;
        return RSM::GetRenderState(kStateKeys[row].state);
    }
    // Undoes the numbering in Keys: row 77 gives 77 - 26 = 51, so kind 51 / 8 = 6 and stage 51 % 8
    // = 3, which is maxmip3.
    const int32_t kind = (row - render) / RS_STAGE_COUNT, stage = (row - render) % RS_STAGE_COUNT;
    *isFloat = kSamplerKeys[kind].isFloat;
    return RSM::GetSamplerState(stage, kind);
}

// The writing counterpart of RowWord. Both split a row in the same way, so a change to the layout
// in Keys must be made in both.
void SetRow(int32_t row, RValue* value)
{
    const int32_t render = int32_t(std::size(kStateKeys));
    if (row < render) {
        RSM::SetRenderState(kStateKeys[row].state, WordOf(value, kStateKeys[row].isFloat));
        return;
    }
    const int32_t kind = (row - render) / RS_STAGE_COUNT, stage = (row - render) % RS_STAGE_COUNT;
    RSM::SetSamplerState(stage, kind, WordOf(value, kSamplerKeys[kind].isFloat));
}

// Makes a new map holding the full state at each call. The script receives a reference and has to
// destroy the map itself; it is not tied to the state afterwards.
void F_gpu_get_state(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    const MapKeys& keys = Keys();
    // Held until the map is filled, so others that take this lock do not meet it half built.
    DsMutexScope lock;
    auto* map = new CDS_Map();
    const int32_t index = DsMap_AllocSlot(map);
    // Without a free slot the map belongs to nobody, so it is deleted here and the script gets -1.
    if (index < 0) {
        delete map;
        Preset(result, -1);
        return;
    }
    for (int32_t row = 0; row < kMapKeyCount; ++row) {
        bool isFloat;
        const uint32_t word = RowWord(row, &isFloat);
        // Float words are turned back into their value and the others into unsigned numbers, so a
        // fog colour word of 0xFF0000FF is stored as 4278190335.
        map->Add(keys.keys[row], RValue::Real(isFloat ? double(AsFloat(word)) : double(word)));
    }
    result.FreeValue();
    result = RValue::Ref(DS_TAG_MAP, index);
}

// Applies the pairs of a map over the current state. The map may be partial: a state without a key
// in it keeps its value.
void F_gpu_set_state(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    Preset(result, -1);
    if (argc != 1) {
        Error_Report("gpu_set_state() - wrong number of arguments - should take ds_map");
        return;
    }
    // Covers both the lookup and the walk, so the map cannot be taken away by another holder of
    // this lock in between.
    DsMutexScope lock;
    // A reference carries the index in its low 32 bits and the type tag in its high 32. Any other
    // kind of value is converted to a plain index.
    const int32_t index = args[0].Kind() == VALUE_REF ? int32_t(uint32_t(args[0].v64)) : Arg_GetInt32(args, 0);
    // A reference with another tag is refused even if a map happens to have the same index; a
    // plain number has no tag to test.
    CDS_Map* map = args[0].Kind() == VALUE_REF && uint32_t(uint64_t(args[0].v64) >> 32) != DS_TAG_MAP
                       ? nullptr
                       : DsMapPool.Get(index);
    if (!map) {
        Error_Report("gpu_set_state() - ds_map index is invalid");
        return;
    }
    const MapKeys& keys = Keys();
    map->ForEach([&](MapEntry* e) {
        // Scripts can put any kind of key in a map, so keys that are not strings, or have no text,
        // are passed over.
        if (e->key.Kind() != VALUE_STRING || !e->key.str || !e->key.str->text)
            return;
        const SharedString* k = e->key.str;
        // Keys written by F_gpu_get_state are found here in one lookup. Other spellings go on to
        // ApplyStatePair.
        const auto row = keys.rows.find(std::string_view(k->text, k->Length()));
        if (row != keys.rows.end())
            SetRow(row->second, &e->value);
        else
            ApplyStatePair(k->text, &e->value);
    });
}

// ---- Flushes ----

void F_draw_flush(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    // Draws what is batched so far, so it reaches the target before anything the script does next.
    VertexBuilder_Flush();
    Preset(result, 0);
}

void F_draw_texture_flush(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    // Batched vertices may still use the loaded textures, so they must be drawn before
    // Texture_FlushAll runs.
    VertexBuilder_Flush();
    Texture_FlushAll(true);
    Debug_QueueOutput(4, "Flushed all textures");
    Preset(result, 0);
}

}  // namespace

// ---- Registration ----

namespace {

constexpr BuiltinTableEntry kGPUFunctions[] = {
#include "Files/Graphics/Graphics_GPUFunctions.inc"
};
// Fails the build when the .inc gains or loses a row, so the count here and the one given in the
// header get updated together.
static_assert(std::size(kGPUFunctions) == 127);

}  // namespace

bool GPU_ReadBlendInPlace(const int32_t getters[3], bool* normalAdd)
{
    // The routines this shortcut stands in for, in the order of the getters. If a name has been
    // given another routine, the comparison fails and the caller has to make the real calls.
    constexpr BuiltinRoutine kOwn[3] = {SimpleGet<2>, F_gpu_get_blendmode, F_gpu_get_blendequation_sepalpha};
    // Ties the literal 2 in SimpleGet<2> to the blendenable row, so reordering kSimple stops the
    // build and does not go unnoticed.
    static_assert(kSimple[2].state == RS_ALPHABLENDENABLE);
    for (int i = 0; i < 3; ++i) {
        const BuiltinFunction* record = Code_FunctionGetBuiltin(getters[i]);
        if (!record || record->routine != kOwn[i])
            return false;
    }
    // All three indices have matched by now, so reading the cache gives what the getters would.
    // Mode 0 is bm_normal and equation 1, op 0, is add; other factors, such as (5, 2), give false
    // in *normalAdd while the call still returns true.
    const uint32_t* states = g_RenderStates.currentRender;
    *normalAdd = states[RS_ALPHABLENDENABLE] != 0 && BlendModeOfFactors() == 0 && EquationOfOp(states[RS_BLENDOP]) == 1 &&
                 EquationOfOp(states[RS_BLENDOPALPHA]) == 1;
    return true;
}

void GPU_InitFunctions()
{
    // Matrix stack, light state and draw colour go back to their defaults before the functions are
    // registered; the colour becomes opaque white.
    MatrixStack_Reset();
    Lights_ResetScriptState();
    Draw_SetColour(0xFFFFFFFFu);
    Code_FunctionAddTable(kGPUFunctions, std::size(kGPUFunctions));
    // The graphics category is registered by now: the surface built-ins
    // take their places.
    Surface_InitFunctions();
}

int32_t GPU_FunctionCount() { return int32_t(std::size(kGPUFunctions)); }

bool GPU_FunctionInfo(int32_t row, const char** name, int32_t* argc, BuiltinRoutine* routine)
{
    // The outputs are written only for a valid row, so a caller can walk upward from 0 until the
    // result is false.
    if (row < 0 || row >= GPU_FunctionCount())
        return false;
    *name = kGPUFunctions[row].name;
    *argc = kGPUFunctions[row].argc;
    *routine = kGPUFunctions[row].routine;
    return true;
}
