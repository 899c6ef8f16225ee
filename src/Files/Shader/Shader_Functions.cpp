// The shader built-ins and the texture-stage built-ins they come with.
#include "Files/Shader/Shader_Functions.h"

#include "Files/Base/Base_Error.h"
#include "Files/Buffer/Buffer_IBuffer.h"
#include "Files/Buffer/Buffer_Table.h"
#include "Files/Code/Code_Args.h"
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_Value.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Device.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Matrix.h"
#include "Files/Graphics_API/DirectX11/DirectX11_State.h"
#include "Files/Shader/Shader_Load.h"
#include "Files/Sprite/Sprite_TexturePage.h"

#include <cstring>
#include <vector>

namespace {

// The shader a handle argument names: a shader reference or a number;
// -2 for a reference of another kind.
int32_t ShaderArgument(RValue* args, int i) { return Arg_GetRefIndex(args, i, SHADER_REF_TAG, false); }

// The number -1 clears the selection. A reference never does, even one holding -1: it goes on to
// the range check and is reported, as is the -2 that ShaderArgument gives for a reference of
// another kind.
void F_shader_set(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t index = ShaderArgument(args, 0);
    if (index == -1 && args[0].Kind() != VALUE_REF) {
        VertexBuilder_Flush();
        if (Shader_Pending()) {
            Shader_SetPending(nullptr);
        }
        if (Shader_Changed())
            Shader_Apply();
        return;
    }
    if (index < 0 || index >= Shader_Count()) {
        Error_Report("Illegal shader handle");
        return;
    }
    CShader* s = Shader_Get(index);
    // An empty table slot and the shader already pending both leave the selection alone, but a
    // change still waiting is applied.
    if (!s || s == Shader_Pending()) {
        if (Shader_Changed())
            Shader_Apply();
        return;
    }
    Shader_SetPending(s);
    if (Shader_Changed())
        Shader_Apply();
}

void F_shader_reset(RValue&, CInstance*, CInstance*, int, RValue*)
{
    // The flush comes before the selection changes, so that vertices already queued are drawn with
    // the shader they were queued under.
    VertexBuilder_Flush();
    if (Shader_Pending())
        Shader_SetPending(nullptr);
    if (Shader_Changed())
        Shader_Apply();
}

void F_shader_current(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    result.FreeValue();
    // Answers with the pending shader, whether or not it has been applied. With none the answer is
    // a plain real -1, which shader_set takes as the request to clear, so a saved result can be
    // passed back to restore either state.
    if (const CShader* s = Shader_Pending())
        result = RValue::Ref(SHADER_REF_TAG, s->index);
    else
        result.FromReal(-1.0);
}

void F_shader_get_name(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // For a bad handle the result is left as the caller set it.
    if (const CShader* s = Shader_Get(ShaderArgument(args, 0)))
        Value_MakeString(&result, s->name ? s->name : "");
}

const char* NameArgument(RValue* args, int i)
{
    // The kind is tested first so that a value of another kind becomes an empty text instead of
    // going through Arg_GetString.
    const char* name = args[i].Kind() == VALUE_STRING ? Arg_GetString(args, i) : nullptr;
    return name ? name : "";
}

void F_shader_get_uniform(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    result.AssignReal(double(Shader_GetUniform(Shader_Get(ShaderArgument(args, 0)), NameArgument(args, 1))));
}

void F_shader_get_sampler_index(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    result.AssignReal(double(Shader_GetSamplerIndex(Shader_Get(ShaderArgument(args, 0)), NameArgument(args, 1))));
}

void F_shader_is_compiled(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const CShader* s = Shader_Get(ShaderArgument(args, 0));
    // Loading gives a shader either a program or an error text, so the text alone decides. An
    // empty slot or bad handle counts as not compiled.
    result.AssignReal(s && !s->errorText ? 1.0 : 0.0);
}

void F_shaders_are_supported(RValue& result, CInstance*, CInstance*, int, RValue*) { result.AssignReal(1.0); }

void F_shader_set_uniform_f(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc < 1)
        return;
    float values[4];
    // The handle takes the first argument and at most four values follow. Six arguments carry five
    // values, so n is 4 and the last is ignored; the handle alone gives n = 0.
    const int32_t n = argc - 1 < 4 ? argc - 1 : 4;
    for (int32_t i = 0; i < n; ++i)
        values[i] = Arg_GetFloat(args, i + 1);
    Shader_SetUniformF(Arg_GetInt32(args, 0), n, values);
}

void F_shader_set_uniform_i(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc < 1)
        return;
    int32_t values[4];
    const int32_t n = argc - 1 < 4 ? argc - 1 : 4;
    for (int32_t i = 0; i < n; ++i)
        values[i] = Arg_GetInt32(args, i + 1);
    Shader_SetUniformI(Arg_GetInt32(args, 0), n, values);
}

// The array argument, or null after the report.
ValueArray* ArrayArgument(RValue* args, int32_t least)
{
    if (args[1].Kind() != VALUE_ARRAY || !args[1].arr) {
        Error_Report("Illegal argument type");
        return nullptr;
    }
    // Callers pass the smallest length they can use, 1 for plain values and 16 for a matrix, so
    // past this point their vectors are not empty.
    if (args[1].arr->Length() < least) {
        Error_Report("Illegal array count");
        return nullptr;
    }
    return args[1].arr;
}

void F_shader_set_uniform_f_array(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    ValueArray* a = ArrayArgument(args, 1);
    if (!a)
        return;
    std::vector<float> values(size_t(a->Length()));
    for (int32_t i = 0; i < a->Length(); ++i)
        values[size_t(i)] = float(a->ItemAt(i)->AsReal());
    Shader_SetUniformFArray(Arg_GetInt32(args, 0), a->Length(), values.data());
}

void F_shader_set_uniform_i_array(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    ValueArray* a = ArrayArgument(args, 1);
    if (!a)
        return;
    std::vector<int32_t> values(size_t(a->Length()));
    for (int32_t i = 0; i < a->Length(); ++i)
        values[size_t(i)] = Real_TruncLow32(a->ItemAt(i)->AsReal());
    Shader_SetUniformIArray(Arg_GetInt32(args, 0), a->Length(), values.data());
}

void F_shader_set_uniform_f_buffer(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t handle = Arg_GetInt32(args, 0), index = Arg_GetInt32(args, 1);
    const int32_t offset = Arg_GetInt32(args, 2), count = Arg_GetInt32(args, 3);
    IBuffer* buffer = Buffer_Get(index);
    if (!buffer) {
        Error_Report("Illegal Buffer Index %d", index);
        return;
    }
    if (offset < 0) {
        Error_Report("Illegal Buffer Offset %d", offset);
        return;
    }
    // The sum is taken in 64 bits so that a large count cannot wrap around. Offset 8 with count 4
    // needs 8 + 16 = 24 bytes, so a buffer of 24 passes and one of 23 is reported. Testing count <
    // 1 first keeps a negative count out of the unsigned conversion.
    if (count < 1 || uint64_t(offset) + 4ull * uint64_t(count) > buffer->size || !buffer->data) {
        Error_Report("Illegal Buffer Count %d. Trying to read outside of the buffer.", count);
        return;
    }
    std::vector<float> values(static_cast<size_t>(count));
    // The offset need not be a multiple of four, so the bytes are copied into aligned floats
    // before the setter sees them.
    std::memcpy(values.data(), buffer->data + offset, size_t(count) * 4);
    Shader_SetUniformFArray(handle, count, values.data());
}

void F_shader_set_uniform_matrix(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // Only the handle comes from the script. The values are the world matrix at the moment of the
    // call, so that matrix has to be set beforehand.
    Shader_SetUniformMatrix(Arg_GetInt32(args, 0), 1, GR_GetMatrix(GR_MATRIX_WORLD).m);
}

void F_shader_set_uniform_matrix_array(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    ValueArray* a = ArrayArgument(args, 16);
    if (!a)
        return;
    // Only whole matrices are sent: an array of 40 gives 2 matrices, reads 32 items and ignores
    // the last 8.
    const int32_t matrices = a->Length() / 16;
    std::vector<float> values(size_t(matrices) * 16);
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = float(a->ItemAt(int32_t(i))->AsReal());
    Shader_SetUniformMatrix(Arg_GetInt32(args, 0), matrices, values.data());
}

void F_texture_set_stage(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (args[1].Kind() == VALUE_REF) {
        Error_Report("texture_set_stage argument 2 incorrect type (ref) expecting a Number or Pointer");
        return;
    }
    // Flushed before the binding changes, so that queued vertices keep the texture they were
    // queued with.
    VertexBuilder_Flush();
    const int32_t stage = Arg_GetInt32(args, 0);
    if (const TexturePageEntry* entry = Texture_EntryFromValue(args[1])) {
        // An entry whose page cannot be made usable changes nothing.
        const TexturePage* p = Texture_GetPage(entry->texturePage, false, false, false, true);
        if (p && p->texture)
            GR_BindTexture(stage, p->texture);
        return;
    }
    int32_t page = -1;
    const TexturePage* p = Texture_FromValue(args[1], &page) ? Texture_GetPage(page, false, false, false, true) : nullptr;
    // A value that names no page binds null to the stage, unlike the entry case above, which
    // leaves the stage as it was.
    GR_BindTexture(stage, p ? p->texture : nullptr);
}

const TexturePage* TextureArgument(RValue* args)
{
    if (const TexturePageEntry* entry = Texture_EntryFromValue(args[0]))
        return Texture_GetPage(entry->texturePage, true, false, false, true);
    // A value that is no entry may still name a whole page. When neither works the null result
    // makes both texel built-ins answer 1.
    int32_t page = -1;
    return Texture_FromValue(args[0], &page) ? Texture_GetPage(page, true, false, false, true) : nullptr;
}

void F_texture_get_texel_width(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const TexturePage* p = TextureArgument(args);
    result.AssignReal(p ? double(p->texelWidth) : 1.0);
}

void F_texture_get_texel_height(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const TexturePage* p = TextureArgument(args);
    result.AssignReal(p ? double(p->texelHeight) : 1.0);
}

}  // namespace

bool Shader_ReadNoneInPlace(int32_t getter, bool* none)
{
    const BuiltinFunction* record = Code_FunctionGetBuiltin(getter);
    // Compares the routine rather than the name, so the shortcut applies only while the index
    // really leads to F_shader_current; its answer must stay in step with that function.
    if (!record || record->routine != F_shader_current)
        return false;
    *none = Shader_Pending() == nullptr;
    return true;
}

void Shader_InitFunctions()
{
    // The number is the argument count, with -1 for the two routines that examine argc themselves.
    // The others index args without testing argc, so the count must cover the highest index they
    // read: F_shader_set_uniform_f_buffer reads args[0] to args[3] and needs 4.
    Function_Add("shader_set", F_shader_set, 1, false);
    Function_Add("shader_reset", F_shader_reset, 1, false);
    Function_Add("shader_current", F_shader_current, 0, false);
    Function_Add("shader_get_name", F_shader_get_name, 1, false);
    Function_Add("shader_get_uniform", F_shader_get_uniform, 2, false);
    Function_Add("shader_get_sampler_index", F_shader_get_sampler_index, 2, false);
    Function_Add("shader_is_compiled", F_shader_is_compiled, 1, false);
    Function_Add("shaders_are_supported", F_shaders_are_supported, 0, false);
    Function_Add("shader_set_uniform_f", F_shader_set_uniform_f, -1, false);
    Function_Add("shader_set_uniform_i", F_shader_set_uniform_i, -1, false);
    Function_Add("shader_set_uniform_f_array", F_shader_set_uniform_f_array, 2, false);
    Function_Add("shader_set_uniform_i_array", F_shader_set_uniform_i_array, 2, false);
    Function_Add("shader_set_uniform_f_buffer", F_shader_set_uniform_f_buffer, 4, false);
    Function_Add("shader_set_uniform_matrix", F_shader_set_uniform_matrix, 1, false);
    Function_Add("shader_set_uniform_matrix_array", F_shader_set_uniform_matrix_array, 2, false);
    Function_Add("texture_set_stage", F_texture_set_stage, 2, false);
    Function_Add("texture_get_texel_width", F_texture_get_texel_width, 1, false);
    Function_Add("texture_get_texel_height", F_texture_get_texel_height, 1, false);
}
