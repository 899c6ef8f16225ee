// The SHDR chunk reader and the shader table's lookups.
#include "Files/Shader/Shader_Load.h"

#include "Files/Base/Base_ChunkRead.h"
#include "Files/Base/Base_Console.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Shader.h"

#include <cstring>

namespace {

// A shader's position is its index, and unused positions hold null, so every loop over the table
// must test for null. The table owns the shaders.
std::vector<CShader*> s_shaders;

// The order must follow the SHADER_U_ constants, because the handle found for name i is stored in
// builtins[i].
constexpr const char* kBuiltinNames[SHADER_U_COUNT] = {
    "qf_Matrices",       "qf_Lights_Direction", "qf_Lights_PosRange", "qf_Lights_Colour", "qf_AmbientColour",
    "qf_LightingEnabled", "qf_VS_FogEnabled",   "qf_PS_FogEnabled",   "qf_FogStart",      "qf_RcpFogRange",
    "qf_FogColour",      "qf_AlphaTestEnabled", "qf_AlphaRefValue",
};

// Reports a fault of the chunk at an image offset; its reads are bounded
// here, so the reader is used for the report alone.
constexpr ChunkReader kChunk{"SHDR", nullptr, 0};

// Error texts are copied with new[] because the CShader destructor releases them with delete[],
// whether they come from the image or from a literal.
char* CopyText(const char* text)
{
    const size_t n = std::strlen(text);
    char* copy = new char[n + 1];
    std::memcpy(copy, text, n + 1);
    return copy;
}

struct Reader {
    const uint8_t* image;
    uint64_t size;
    // Subtracts instead of adding, so a huge length cannot wrap past the test. With size 100,
    // offset 96 and length 8, 8 is compared with 4 and fails.
    bool Holds(uint64_t offset, uint64_t length) const { return offset <= size && length <= size - offset; }
    // Does no bounds check of its own: callers must have asked Holds first.
    uint32_t U32(uint64_t at) const
    {
        uint32_t v;
        std::memcpy(&v, image + at, 4);
        return v;
    }
    // A NUL-terminated text wholly inside the image; offset 0 gives null.
    bool Text(uint32_t offset, const char** out) const
    {
        *out = nullptr;
        if (offset == 0)
            return true;
        if (offset >= size || !std::memchr(image + offset, 0, size - offset))
            return false;
        *out = reinterpret_cast<const char*>(image + offset);
        return true;
    }
};

// Reads one entry: name at 0, kind at 4, eight offsets from 8, attribute count at 40, then the
// attribute names. Names and data blocks are kept as pointers into the image, which must therefore
// outlive the shader. False means a malformed chunk; a shader the device refuses is kept with an
// error text and returns true.
bool LoadEntry(const Reader& r, uint64_t slotAt, uint32_t entry, CShader* s)
{
    if (!r.Holds(entry, 11 * 4))
        return kChunk.Fail(slotAt, "shader entry offset %u past the end of the file", entry);
    if (!r.Text(r.U32(entry), &s->name))
        return kChunk.Fail(entry, "name offset %u outside the file", r.U32(entry));
    const uint32_t kindWord = r.U32(entry + 4);
    // The top bit only tells whether a version word follows the attributes, so 0x80000001 is kind
    // 1 with that extra part.
    s->kind = int32_t(kindWord & 0x7FFFFFFFu);
    for (int i = 0; i < 8; ++i) {
        const uint32_t offset = r.U32(entry + 8 + 4ull * i);
        if (offset && offset >= r.size)
            return kChunk.Fail(entry + 8 + 4ull * i, "offset %u past the end of the file", offset);
        s->offsets[i] = offset ? r.image + offset : nullptr;
    }
    const uint32_t attributes = r.U32(entry + 40);
    if (!r.Holds(entry + 44, uint64_t(attributes) * 4))
        return kChunk.Fail(entry + 40, "%u attribute names past the end of the file", attributes);
    for (uint32_t i = 0; i < attributes; ++i) {
        const char* name = nullptr;
        if (!r.Text(r.U32(entry + 44 + 4ull * i), &name))
            return kChunk.Fail(entry + 44 + 4ull * i, "attribute name offset %u outside the file", r.U32(entry + 44 + 4ull * i));
        s->attributes.push_back(name);
    }
    if (kindWord & 0x80000000u) {
        const uint64_t at = entry + 44 + 4ull * attributes;
        if (!r.Holds(at, 4))
            return kChunk.Fail(at, "no version word before the end of the file");
        if (int32_t(r.U32(at)) > 0) {
            if (!r.Holds(at + 4, 32))
                return kChunk.Fail(at, "extended pairs past the end of the file");
            for (int i = 0; i < 4; ++i) {
                const uint32_t offset = r.U32(at + 4 + 8ull * i), size = r.U32(at + 8 + 8ull * i);
                if (offset && !r.Holds(offset, size))
                    return kChunk.Fail(at + 4 + 8ull * i, "%u bytes at offset %u past the end of the file", size, offset);
                s->extended[i] = {offset ? r.image + offset : nullptr, offset ? size : 0};
            }
        }
    }
    // These are the last two of the eight offsets. Both set means two compiled stages; only one
    // set means that stage's offset leads to an error text instead.
    const uint32_t vertex = r.U32(entry + 32), pixel = r.U32(entry + 36);
    if (vertex && pixel) {
        ShaderProgram* program = new ShaderProgram;
        char why[200];
        uint64_t where = 0;
        if (!ShaderReflection_Read(r.image, r.size, vertex, &program->vertex, why, sizeof why, &where) ||
            !ShaderReflection_Read(r.image, r.size, pixel, &program->pixel, why, sizeof why, &where)) {
            // The program is not in the program table yet, so nothing else would free it on this
            // path.
            delete program;
            return kChunk.Fail(where, "%s", why);
        }
        const int failed = program->Create();
        if (failed) {
            delete program;
            s->errorText = CopyText(failed == 1 ? "Vertex shader not compatible with this device"
                                                : "Pixel shader not compatible with this device");
            s->errorStage = failed == 1 ? 0 : 1;
        } else {
            s->programIndex = ShaderProgram_Add(program);
        }
    } else if (vertex || pixel) {
        const char* text = nullptr;
        if (!r.Text(vertex ? vertex : pixel, &text))
            return kChunk.Fail(entry + (vertex ? 32 : 36), "error text at offset %u runs past the end of the file",
                        vertex ? vertex : pixel);
        s->errorText = CopyText(text);
        s->errorStage = vertex ? 0 : 1;
    }
    // Catches entries with neither stage, so each loaded shader ends up with a program or an error
    // text.
    if (s->programIndex < 0 && !s->errorText) {
        g_OutputConsole.Output("Invalid shader (is it marked as incompatible type for this target?) \"%s\":\n",
                               s->name ? s->name : "");
        s->errorText = CopyText("Invalid shader");
    }
    // The lookups go through programIndex, so they must come after it is set.
    s->baseTexture = Shader_GetSamplerIndex(s, "qf_BaseTexture");
    for (int i = 0; i < SHADER_U_COUNT; ++i)
        s->builtins[i] = Shader_GetUniform(s, kBuiltinNames[i]);
    return true;
}

}  // namespace

CShader::CShader()
{
    // -1 is also what Shader_GetUniform returns for a missing uniform.
    for (int32_t& b : builtins)
        b = -1;
}

CShader::~CShader() { delete[] errorText; }

void Shader_FreeAll()
{
    // Comes first because the pending selection points at a shader about to be deleted.
    Shader_ResetSelection();
    for (CShader* s : s_shaders)
        delete s;
    s_shaders.clear();
    ShaderProgram_FreeAll();
}

bool Shader_Load(const uint8_t* body, uint32_t length, const uint8_t* image, uint64_t imageSize)
{
    // The old table goes before any check, so a rejected chunk leaves no shaders at all.
    Shader_FreeAll();
    const Reader r{image, imageSize};
    if (!image || body < image || !r.Holds(uint64_t(body - image), length))
        return kChunk.Fail(0, "the body lies outside the game data");
    const uint64_t base = uint64_t(body - image);
    if (length < 4)
        return kChunk.Fail(base, "body of %u bytes has no shader count", length);
    const uint32_t count = r.U32(base);
    // The count word is taken off the length first, which the test above keeps from wrapping.
    // Three shaders need 12 bytes, so a body of 16 passes and one of 15 fails.
    if (uint64_t(count) * 4 > length - 4)
        return kChunk.Fail(base, "%u shaders need more than the body's %u bytes", count, length);
    s_shaders.assign(count, nullptr);
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t slotAt = base + 4 + 4ull * i;
        const uint32_t entry = r.U32(slotAt);
        if (entry == 0)
            continue;
        CShader* s = new CShader;
        s->index = int32_t(i);
        // Stored before the entry is read, so that Shader_FreeAll also deletes a half-filled
        // shader when LoadEntry fails.
        s_shaders[i] = s;
        if (!LoadEntry(r, slotAt, entry, s)) {
            Shader_FreeAll();
            return false;
        }
    }
    return true;
}

CShader* Shader_Get(int32_t index)
{
    // Negative handles such as -1 and -2 give null, so callers may pass an unchecked index.
    return index >= 0 && size_t(index) < s_shaders.size() ? s_shaders[size_t(index)] : nullptr;
}
bool Shader_Exists(int32_t index) { return Shader_Get(index) != nullptr; }
int32_t Shader_Count() { return int32_t(s_shaders.size()); }

int32_t Shader_FindByName(const char* name)
{
    // With duplicate names the lowest index wins.
    for (const CShader* s : s_shaders)
        if (s && s->name && name && std::strcmp(s->name, name) == 0)
            return s->index;
    return -1;
}

const char* Shader_GetName(int32_t index)
{
    const CShader* s = Shader_Get(index);
    return s && s->name ? s->name : "<undefined>";
}

void Shader_CollectIds(std::vector<int32_t>* out)
{
    for (const CShader* s : s_shaders)
        if (s)
            out->push_back(s->index);
}

ShaderProgram* Shader_GetProgram(const CShader* shader)
{
    return shader ? ShaderProgram_Get(shader->programIndex) : nullptr;
}

namespace {

// Accepts the name as it is or behind the prefix: "_tint" matches "tint" with prefix "_". The
// second compare starts at n, which would throw for a shorter candidate, but the first compare has
// already failed then.
bool NameIs(const std::string& candidate, const char* prefix, const char* name)
{
    if (candidate == name)
        return true;
    const size_t n = std::strlen(prefix);
    return candidate.compare(0, n, prefix) == 0 && candidate.compare(n, std::string::npos, name) == 0;
}

}  // namespace

int32_t Shader_GetUniform(const CShader* shader, const char* name)
{
    const ShaderProgram* p = Shader_GetProgram(shader);
    if (!p || !name)
        return -1;
    // The handle is a position in this program's own list, so the same number can mean a different
    // uniform in another shader.
    for (size_t i = 0; i < p->uniforms.size(); ++i)
        if (NameIs(p->uniforms[i].name, "_", name))
            return int32_t(i);
    return -1;
}

int32_t Shader_GetSamplerIndex(const CShader* shader, const char* name)
{
    const ShaderProgram* p = Shader_GetProgram(shader);
    if (!p || !name)
        return -1;
    // Gives the sampler's slot, not its position in the list, so the result can serve as a texture
    // stage.
    for (const ShaderSampler& s : p->samplers)
        if (NameIs(s.name, "sampler__", name))
            return int32_t(s.slot);
    return -1;
}
