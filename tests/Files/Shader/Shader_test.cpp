// The game's shaders on the recording device: a SHDR fixture from the data
// writer, selection, uniform writes (bounded by each uniform's size) and
// the texture-stage built-ins.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "DataWriter.h"
#include "Files/Base/Base_Console.h"
#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Args.h"
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Call.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_Value.h"
#include "Files/Graphics/DeviceFixture.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Matrix.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Shader.h"
#include "Files/Graphics_API/DirectX11/DirectX11_State.h"
#include "Files/Shader/Shader_Functions.h"
#include "Files/Shader/Shader_Load.h"
#include "Platform/Nursery.h"

namespace {

using W = DataWriter;

// The captureless hook and sink lambdas cannot reach the fixture, so their output goes to
// function-local statics, built on first use and emptied in SetUp.
std::vector<std::string>& Reports()
{
    static std::vector<std::string> r;
    return r;
}
std::string& ConsoleText()
{
    static std::string t;
    return t;
}

// Slots: 0 a working shader, 1 empty, 2 a compile error, 3 of kind 1.
std::vector<W::ShaderEntry> Fixture()
{
    std::vector<W::ShaderEntry> s(4);
    s[0].name = "sh_good";
    s[0].attributes = {"in_Position", "in_Colour"};
    // A buffer is given as name, slot and size in bytes. The uniforms below name their buffer by
    // its position in this list, not by its slot: buffer 0 is VSUniforms, which binds at slot 2.
    s[0].vertex.buffers = {{"VSUniforms", 2, 160}, {"VSArrays", 1, 40}, {"VSMatrices", 0, 320}};
    // After the name come buffer position, byte offset and byte size; the last number is the array
    // length. Array elements start on 16-byte registers, so the four floats of u_floats take 3 *
    // 16 + 4 = 52 bytes, from 48 to 100. u_bad would end at 150 + 16 = 166, beyond the 160 bytes
    // of its buffer.
    s[0].vertex.uniforms = {{"_u_colour", 0, 0, 16, 1, 4, 1, 0},
                            {"u_floats", 0, 48, 52, 0, 1, 1, 4},
                            {"u_bad", 0, 150, 16, 1, 4, 1, 0},  // past its buffer's end
                            {"u_vec2arr", 1, 16, 24, 1, 2, 1, 2},
                            {"u_nowhere", 5, 0, 4, 0, 1, 1, 0},  // no such buffer
                            {"qf_Matrices", 2, 0, 320, 5, 4, 4, 5}};
    // The lower-case and the unknown semantic are there on purpose: the load test expects both to
    // map to usage 4.
    s[0].vertex.inputs = {{"POSITION", 0}, {"COLOR", 0}, {"texcoord", 0}, {"WEIRD", 1}};
    s[0].vertex.code = "#version 330 core\nvoid main() {}\n";
    s[0].pixel.buffers = {{"PSMaterial", 0, 64}};
    s[0].pixel.uniforms = {{"u_matrix", 0, 0, 64, 5, 4, 4, 0}};
    s[0].pixel.samplers = {{"qf_BaseTexture", 1}, {"sampler__u_tex", 3}};
    s[0].pixel.code = "#version 330 core\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n";
    s[0].extended = true;
    s[1].missing = true;
    s[2].name = "sh_broken";
    s[2].vertexError = "ERROR: 0:1: syntax error";
    s[2].noPixel = true;
    s[3].name = "sh_kind1";
    s[3].kind = 1;
    s[3].vertex.code = s[0].vertex.code;
    s[3].pixel.buffers = {{"PSMatrices", 0, 64}};
    s[3].pixel.uniforms = {{"u_mats", 0, 0, 64, 5, 4, 4, 1}};  // the whole buffer
    s[3].pixel.code = s[0].pixel.code;
    return s;
}

// Fixture that leaves loading to the tests, since some need a chunk that fails to load. Reports
// and console text are collected separately because a uniform that does not fit is only mentioned
// on the console, while a failed load is reported as an error.
struct Shaders : NullDevice {
    std::vector<uint8_t> image;
    ErrorHook hook = nullptr;

    void SetUp() override
    {
        NullDevice::SetUp();
        Reports().clear();
        ConsoleText().clear();
        hook = Error_SetHook([](const char* t) { Reports().emplace_back(t); });
        // Pieces of console output are joined without a separator, so a test can search or compare
        // the text as one string.
        Console_SetSink([](unsigned char, const char* text) { ConsoleText() += text; });
        if (Code_FunctionFindBuiltin("shader_set") < 0)
            Shader_InitFunctions();
    }
    void TearDown() override
    {
        // Shaders are freed while the base fixture's device is still up; the base TearDown comes
        // last.
        Shader_FreeAll();
        Error_SetHook(hook);
        Nursery_Reset();
        NullDevice::TearDown();
    }
    // Writes the entries to a data image, finds the SHDR chunk in it and returns what Shader_Load
    // says, so that a test can expect either outcome. The chunk lookup uses EXPECT because a
    // GoogleTest ASSERT cannot be used in a function that returns a value.
    bool Load(const std::vector<W::ShaderEntry>& shaders)
    {
        W w;
        w.WriteSHDR(shaders);
        // Held in the member so that the pointers passed to Shader_Load outlive this function.
        // Another Load in the same test replaces the image.
        image = w.Finish();
        const uint8_t* body = nullptr;
        uint32_t length = 0;
        EXPECT_TRUE(DataWriter_FindChunk(image.data(), image.size(), "SHDR", &body, &length));
        return Shader_Load(body, length, image.data(), image.size());
    }
    // Looks the built-in up by name and passes pointers to its own copies of the arguments, or
    // null when there are none.
    static RValue Call(const char* name, std::vector<RValue> args)
    {
        std::vector<RValue*> pointers;
        for (RValue& a : args)
            pointers.push_back(&a);
        RValue result;
        Function_CallByIndex(nullptr, nullptr, result, int(args.size()), Code_FunctionFindBuiltin(name),
                             pointers.empty() ? nullptr : pointers.data());
        return result;
    }
    static RValue R(double d) { return RValue::Real(d); }
    static RValue Ref(int32_t index) { return RValue::Ref(SHADER_REF_TAG, index); }
    static RValue Str(const char* t)
    {
        RValue v;
        Value_InitString(&v, t);
        return v;
    }
    // Makes n consecutive numbers from first, so a value tells where it came from: Array(5, 1)
    // holds 1 to 5. With n = 0 the array is empty.
    static RValue Array(int n, float first)
    {
        RValue a;
        Value_MakeArray(&a);
        for (int i = 0; i < n; ++i) {
            RValue v = RValue::Real(first + float(i));
            ValueArray_Put(&a, &v, nullptr, i);
        }
        return a;
    }
    // The CPU copy of a buffer of the shader's program.
    static std::vector<float> Floats(int32_t shader, uint32_t buffer)
    {
        // The index counts through the program's joined list, vertex buffers first and pixel
        // buffers after them, and is not a slot. For shader 0, index 2 is VSMatrices and 3 is
        // PSMaterial.
        const ShaderConstantBuffer& c = Shader_GetProgram(Shader_Get(shader))->buffers[buffer];
        // Four bytes to a float: the 160 bytes of VSUniforms give 40 values.
        std::vector<float> out(c.cpu.size() / 4);
        std::memcpy(out.data(), c.cpu.data(), out.size() * 4);
        return out;
    }
    // Zeroes the CPU copies so that values found later come from the writes under test. It belongs
    // after shader_set, which already hands the matrices over.
    static void ClearBuffers(int32_t shader)
    {
        for (ShaderConstantBuffer& c : Shader_GetProgram(Shader_Get(shader))->buffers)
            std::fill(c.cpu.begin(), c.cpu.end(), 0);
    }
};

TEST_F(Shaders, TheWritersChunkLoadsWithItsTablesAndLookups)
{
    ASSERT_TRUE(Load(Fixture()));
    ASSERT_EQ(Shader_Count(), 4);
    EXPECT_EQ(Shader_FindByName("sh_kind1"), 3);
    // Shader names are case-sensitive, unlike the layer names of the effect tests.
    EXPECT_EQ(Shader_FindByName("SH_KIND1"), -1);
    // An empty entry still takes up its index, which keeps sh_broken at 2 and sh_kind1 at 3.
    // Callers must expect null for such a slot.
    EXPECT_EQ(Shader_Get(1), nullptr);
    EXPECT_STREQ(Shader_GetName(1), "<undefined>");
    const CShader* good = Shader_Get(0);
    ASSERT_NE(good, nullptr);
    EXPECT_EQ(good->attributes.size(), 2u);
    EXPECT_STREQ(good->attributes[1], "in_Colour");
    EXPECT_EQ(good->kind, 2);
    EXPECT_EQ(good->errorText, nullptr);
    // Taken from the sampler qf_BaseTexture, which the fixture puts at slot 1.
    EXPECT_EQ(good->baseTexture, 1);
    // "_name" is found as "name", a sampler by "sampler__" + name.
    EXPECT_EQ(Call("shader_get_uniform", {Ref(0), Str("u_colour")}).real, 0.0);
    // A uniform that does not fit its buffer, or names a buffer that does not exist, is dropped
    // without failing the load; looking it up then gives -1.
    EXPECT_EQ(Call("shader_get_uniform", {Ref(0), Str("u_bad")}).real, -1.0);
    EXPECT_EQ(Call("shader_get_uniform", {Ref(0), Str("u_nowhere")}).real, -1.0);
    EXPECT_EQ(Call("shader_get_sampler_index", {Ref(0), Str("u_tex")}).real, 3.0);
    EXPECT_NE(ConsoleText().find("Shader uniform u_bad (offset 150, 16 bytes) does not fit its 160-byte buffer"),
              std::string::npos);
    const ShaderProgram* p = Shader_GetProgram(good);
    ASSERT_EQ(p->buffers.size(), 4u);
    EXPECT_EQ(p->buffers[3].stage, 1);
    // The pixel stage's u_matrix names buffer 0 of its own stage. Three vertex buffers come before
    // it, so its index becomes 0 + 3 = 3.
    EXPECT_EQ(p->uniforms.back().buffer, 3u);  // pixel indices follow the vertex buffers
    std::vector<int32_t> usages;
    for (const ShaderInput& in : p->inputs)
        usages.push_back(in.usage);
    EXPECT_EQ(usages, (std::vector<int32_t>{1, 2, 4, 4}));
    EXPECT_EQ(Call("shader_is_compiled", {Ref(0)}).real, 1.0);
    EXPECT_EQ(Call("shader_is_compiled", {Ref(1)}).real, 0.0);
    EXPECT_EQ(Call("shader_is_compiled", {Ref(2)}).real, 0.0);
    // A shader with a compile error is still an object that can be fetched, with the compiler's
    // text kept on it. Only the empty slot gives null.
    EXPECT_STREQ(Shader_Get(2)->errorText, "ERROR: 0:1: syntax error");
    RValue name = Call("shader_get_name", {Ref(3)});
    EXPECT_STREQ(Arg_GetString(&name, 0), "sh_kind1");

    // The reflection's slots reach the device with each stage.
    int bindings = 0;
    // rfind with position 0 tests for a prefix. Each binding call adds 1 when it equals one of the
    // two expected texts, so 2 stands for one vertex and one pixel match; other shaders' bindings
    // add 0.
    for (const std::string& c : ShimD3D11Null_TakeCalls())
        if (c.rfind("ShimSetShaderBindings", 0) == 0)
            bindings += c == "ShimSetShaderBindings VSUniforms=b2 VSArrays=b1 VSMatrices=b0" ||
                        c == "ShimSetShaderBindings PSMaterial=b0 qf_BaseTexture=s1 sampler__u_tex=s3";
    EXPECT_EQ(bindings, 2);
}

TEST_F(Shaders, EveryOffsetIsChecked)
{
    struct Case {
        const char* what;
        std::vector<W::ShaderEntry> shaders;
        const char* report;
    };
    std::vector<W::ShaderEntry> codeSize = Fixture();
    // 0x7FFFFFF0 is 2147483632, the number expected in the report. It still fits a signed 32-bit
    // value, so a test for negative sizes would not catch it.
    codeSize[0].blobOverride = 0x7FFFFFF0u;
    std::vector<Case> cases = {
        {"byte code past the end", codeSize, "byte code of 2147483632 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Reports().clear();
        EXPECT_FALSE(Load(c.shaders));
        ASSERT_EQ(Reports().size(), 1u);
        // The report must begin with this text; the offset that follows is left open, because it
        // depends on the layout of the written image.
        EXPECT_EQ(Reports()[0].rfind("Error on load\nchunk SHDR at offset ", 0), 0u) << Reports()[0];
        EXPECT_NE(Reports()[0].find(c.report), std::string::npos) << Reports()[0];
        // A failed load leaves no shaders behind, not even the entries that were sound.
        EXPECT_EQ(Shader_Count(), 0);
    }
    // Words past the chunk: a truncated body of one entry offset.
    W w;
    // Written by hand because WriteSHDR produces proper offsets. The chunk claims one entry and
    // places it at 0xFFFFFF00, which is 4294967040, far beyond the image.
    w.BeginChunk("SHDR");
    w.U32(1);
    w.U32(0xFFFFFF00u);
    w.EndChunk();
    image = w.Finish();
    const uint8_t* body = nullptr;
    uint32_t length = 0;
    ASSERT_TRUE(DataWriter_FindChunk(image.data(), image.size(), "SHDR", &body, &length));
    Reports().clear();
    EXPECT_FALSE(Shader_Load(body, length, image.data(), image.size()));
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_NE(Reports()[0].find("shader entry offset 4294967040 past the end of the file"), std::string::npos);
}

TEST_F(Shaders, SelectionFlushesOnlyWhenItChanges)
{
    ASSERT_TRUE(Load(Fixture()));
    Call("shader_set", {Ref(0)});
    EXPECT_EQ(Shader_Current(), Shader_Get(0));
    EXPECT_EQ(Graphics_API_GetCurrentProgram(), Shader_GetProgram(Shader_Get(0)));
    EXPECT_EQ(Graphics_API_GetCurrentProgram()->baseTextureSlot, 1);
    // Three pending vertices give a flush something to draw. Without them the counter would stay
    // the same whether shader_set flushed or not.
    VertexBuilder_Alloc(PRIMITIVE_TRIANGLELIST, nullptr, 16, 3);
    const int drawn = GR_GetDeviceCounters().batchesDrawn;
    Call("shader_set", {Ref(0)});  // already pending: no flush
    EXPECT_EQ(GR_GetDeviceCounters().batchesDrawn, drawn);
    // qf_Matrices was handed over and follows a matrix change at once.
    EXPECT_EQ(Shader_Get(0)->builtins[SHADER_U_MATRICES], 3);
    Matrix44 moved;
    Matrix_BuildIdentity(&moved);
    moved.m[12] = 5.0f;
    GR_SetMatrix(GR_MATRIX_WORLD, moved);
    // Each matrix takes 16 floats, so element 12 of the third one is at 2 * 16 + 12 = 44.
    EXPECT_EQ(Floats(0, 2)[2 * 16 + 12], 5.0f);  // the third matrix is the world
    RValue current = Call("shader_current", {});
    EXPECT_EQ(current.kind, uint32_t(VALUE_REF));
    // Comparing v64 checks the tag and the index of the reference together.
    EXPECT_EQ(current.v64, RValue::Ref(SHADER_REF_TAG, 0).v64);
    // Starts as true so that the false expected below has to be written by the call. The return
    // value says whether the built-in is one that this shortcut answers; the flag says whether no
    // shader is selected.
    bool none = true;
    ASSERT_TRUE(Shader_ReadNoneInPlace(Code_FunctionFindBuiltin("shader_current"), &none));
    EXPECT_FALSE(none);

    // A shader that failed to compile is still selected, and applying it
    // raises its text.
    Call("shader_set", {Ref(2)});
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_EQ(Reports()[0].rfind("ERROR: 0:1: syntax error", 0), 0u);
    current = Call("shader_current", {});
    EXPECT_EQ(current.v64, RValue::Ref(SHADER_REF_TAG, 2).v64);
    // The broken shader counts as current for scripts although the device has no program bound, so
    // the two states must not be taken for one.
    EXPECT_EQ(Graphics_API_GetCurrentProgram(), nullptr);

    Call("shader_set", {R(-1)});
    EXPECT_EQ(Shader_Pending(), nullptr);
    EXPECT_EQ(Shader_Current(), nullptr);
    // With nothing selected the result is the plain number -1, not a reference with index -1.
    EXPECT_EQ(Call("shader_current", {}).real, -1.0);
    ASSERT_TRUE(Shader_ReadNoneInPlace(Code_FunctionFindBuiltin("shader_current"), &none));
    EXPECT_TRUE(none);
    // An index that is not a known built-in is declined, and the caller cannot rely on the flag.
    EXPECT_FALSE(Shader_ReadNoneInPlace(-1, &none));
    Reports().clear();
    // Slot 7 is outside the four loaded and is reported, whereas the empty slot 1 below is within
    // range.
    Call("shader_set", {Ref(7)});
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_EQ(Reports()[0], "Illegal shader handle");
    Call("shader_set", {Ref(1)});  // an empty slot changes nothing
    EXPECT_EQ(Shader_Pending(), nullptr);
}

TEST_F(Shaders, UniformWritesStayInsideTheUniform)
{
    ASSERT_TRUE(Load(Fixture()));
    Call("shader_set", {Ref(0)});
    const int32_t vec2arr = int32_t(Call("shader_get_uniform", {Ref(0), Str("u_vec2arr")}).real);
    const int32_t floats = int32_t(Call("shader_get_uniform", {Ref(0), Str("u_floats")}).real);
    // Zeroed after the selection, so that the comparisons of whole buffers below see nothing but
    // the uniform writes.
    ClearBuffers(0);

    // A handle alone writes nothing.
    Call("shader_set_uniform_f", {R(0)});
    EXPECT_EQ(Floats(0, 0), std::vector<float>(40, 0.0f));
    // Handle 0 is _u_colour, whose 16 bytes hold four floats. The fifth would land in the float
    // right after it, which must stay 0.
    Call("shader_set_uniform_f", {R(0), R(1), R(2), R(3), R(4), R(5)});  // the fifth is ignored
    const std::vector<float> colour = Floats(0, 0);
    EXPECT_EQ(std::vector<float>(colour.begin(), colour.begin() + 5), (std::vector<float>{1, 2, 3, 4, 0}));

    // u_vec2arr sits at 16..40 of its buffer, one element per register.
    Call("shader_set_uniform_f", {R(vec2arr), R(1), R(2), R(3)});
    // Byte 16 is float 4, so the first element puts 1 and 2 at floats 4 and 5. Floats 6 and 7 pad
    // the register, and 3 starts the second element at float 8.
    EXPECT_EQ(Floats(0, 1), (std::vector<float>{0, 0, 0, 0, 1, 2, 0, 0, 3, 0}));
    ClearBuffers(0);
    // Five floats: the fifth would land at the uniform's byte 32, past its
    // 24 bytes (and past the buffer): nothing is written there.
    Call("shader_set_uniform_f_array", {R(vec2arr), Array(5, 1)});
    EXPECT_EQ(Floats(0, 1), (std::vector<float>{0, 0, 0, 0, 1, 2, 0, 0, 3, 4}));

    Reports().clear();
    ConsoleText().clear();
    ClearBuffers(0);
    // Eight values for an array of four are refused as a whole: the buffer stays zero and both the
    // error hook and the console hear of it. With u_vec2arr above, the values that fitted were
    // still written.
    Call("shader_set_uniform_f_array", {R(floats), Array(8, 1)});
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_EQ(Reports()[0], "shader_set_uniform_f_array: Array too large for shader");
    EXPECT_EQ(ConsoleText(), "Trying to set too much data for shader uniform u_floats...\n");
    EXPECT_EQ(Floats(0, 0), std::vector<float>(40, 0.0f));
    Call("shader_set_uniform_f_array", {R(floats), Array(4, 1)});
    const std::vector<float> f = Floats(0, 0);
    // u_floats starts at byte 48, which is float 12, and moves on one register, or four floats,
    // per element. The last value is at float 24, bytes 96 to 100, exactly the end of the uniform.
    EXPECT_EQ((std::vector<float>{f[12], f[16], f[20], f[24]}), (std::vector<float>{1, 2, 3, 4}));

    Reports().clear();
    Call("shader_set_uniform_f_array", {R(floats), R(3)});
    // An array without elements is an error of its own, told apart from an argument that is no
    // array.
    Call("shader_set_uniform_f_array", {R(floats), Array(0, 0)});
    EXPECT_EQ(Reports(), (std::vector<std::string>{"Illegal argument type", "Illegal array count"}));
    Reports().clear();
    // The second argument is the buffer's index. No buffer was created, so the call must stop at
    // the lookup and report that index.
    Call("shader_set_uniform_f_buffer", {R(0), R(3), R(0), R(1)});
    EXPECT_EQ(Reports(), (std::vector<std::string>{"Illegal Buffer Index 3"}));
}

TEST_F(Shaders, KindOneMatricesAreTransposedAndStopAtTheUniformsEnd)
{
    ASSERT_TRUE(Load(Fixture()));
    Call("shader_set", {Ref(3)});
    const int32_t mats = int32_t(Call("shader_get_uniform", {Ref(3), Str("u_mats")}).real);
    ClearBuffers(3);
    // 20 elements set one matrix, transposed for a kind-1 shader.
    Call("shader_set_uniform_matrix_array", {R(mats), Array(20, 0)});
    const std::vector<float> m = Floats(3, 0);
    ASSERT_EQ(m.size(), 16u);
    EXPECT_EQ(m[1], 4.0f);
    EXPECT_EQ(m[4], 1.0f);
    EXPECT_EQ(m[15], 15.0f);
    // Two matrices into one: the second would write past the buffer.
    std::vector<float> two(32, 7.0f);
    // Called directly so that the count of 2 reaches the function as it is. The uniform has room
    // for 64 of the 128 bytes, so the first matrix is written and the buffer keeps its 16 floats.
    Shader_SetUniformMatrix(mats, 2, two.data());
    EXPECT_EQ(Floats(3, 0), std::vector<float>(16, 7.0f));
}

TEST_F(Shaders, TextureStagesAndTexels)
{
    Reports().clear();
    // The reference is refused by its type, and the message counts arguments from 1, so the
    // texture is argument 2.
    Call("texture_set_stage", {R(0), RValue::Ref(0x1000001, 2)});
    EXPECT_EQ(Reports(), (std::vector<std::string>{
                             "texture_set_stage argument 2 incorrect type (ref) expecting a Number or Pointer"}));
    // A number that is no usable page binds no texture.
    Call("texture_set_stage", {R(1), R(123456)});
    // Without a usable texture the texel size falls back to 1, for an unknown number as well as
    // for a null pointer.
    EXPECT_EQ(Call("texture_get_texel_width", {R(123456)}).real, 1.0);
    EXPECT_EQ(Call("texture_get_texel_height", {RValue::Ptr(nullptr)}).real, 1.0);
    EXPECT_EQ(Call("shaders_are_supported", {}).real, 1.0);
}

}  // namespace
