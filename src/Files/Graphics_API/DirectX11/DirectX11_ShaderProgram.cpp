// Device programs of game shaders: blobs read with every table checked
// against the image, the device objects, uniform writes bounded by the
// uniform's size, constant uploads and input layouts per vertex layout.
#include "Files/Graphics_API/DirectX11/DirectX11_Shader.h"

#include "Files/Base/Base_Console.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Device.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Display.h"
#include "Files/Graphics_API/DirectX11/DirectX11_StateBlock.h"
#include "Files/Graphics_API/DirectX11/DirectX11_VertexFormat.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <strings.h>

namespace {

// The position of a program here is the index ShaderProgram_Add gave out. Entries are not removed
// singly, only all together in ShaderProgram_FreeAll, so an index keeps its meaning until then.
std::vector<ShaderProgram*> s_programs;

// Bounds-checked reading of one blob. `size` is that of the whole image and `base` the blob's
// start in it; table and name offsets are relative to `base`, while every `at` is an image offset,
// reported through `where` on failure.
struct BlobReader {
    const uint8_t* image;
    uint64_t size;
    uint64_t base;
    char* why;
    size_t whySize;
    uint64_t* where;

    // Returns false so that a failing check can be written as `return Fail(...)`. The format
    // attribute counts the hidden `this`, which makes `what` argument 3.
    bool Fail(uint64_t at, const char* what, ...) __attribute__((format(printf, 3, 4)))
    {
        va_list args;
        va_start(args, what);
        std::vsnprintf(why, whySize, what, args);
        va_end(args);
        *where = at;
        return false;
    }
    // Compares by subtraction so that a huge length cannot wrap: with size 100, offset 96 and
    // length 8, 8 <= 4 fails. The first test keeps size - offset from going below zero.
    bool Holds(uint64_t offset, uint64_t length) const { return offset <= size && length <= size - offset; }
    // Unchecked: the caller must have passed the range through Holds or Table. Goes through memcpy
    // because a blob offset need not be aligned to 4.
    uint32_t U32(uint64_t at) const
    {
        uint32_t v;
        std::memcpy(&v, image + at, 4);
        return v;
    }
    // A NUL-terminated name at a blob-relative offset, wholly in the image.
    bool Name(uint64_t at, uint32_t offset, std::string* out)
    {
        // Summed in 64 bits, so a 32-bit offset near its maximum is seen as past the end instead
        // of wrapping back into the image.
        const uint64_t start = base + offset;
        if (start >= size)
            return Fail(at, "name offset %u past the end of the file", offset);
        // The search stops at the image's last byte; a name without its terminator is an error,
        // not a read beyond the buffer.
        const void* end = std::memchr(image + start, 0, size - start);
        if (!end)
            return Fail(at, "name at offset %u runs past the end of the file", offset);
        out->assign(reinterpret_cast<const char*>(image + start), static_cast<const uint8_t*>(end) - (image + start));
        return true;
    }
    // A table of count records of `words` words at a blob-relative offset.
    bool Table(uint64_t at, uint32_t offset, uint32_t count, uint32_t words, uint64_t* start)
    {
        *start = base + offset;
        // An empty table passes whatever its offset, since nothing is read from it. The product is
        // taken in 64 bits: 0x40000000 records of 5 words would wrap to 0 in 32.
        if (count && !Holds(*start, uint64_t(count) * words * 4))
            return Fail(at, "%u descriptors of %u bytes at offset %u past the end of the file", count, words * 4,
                        offset);
        return true;
    }
};

// Usage numbers of the vertex-input semantics (unknown ones read as
// texture coordinates).
int32_t UsageOf(const std::string& semantic)
{
    // The order is the mapping: usage is position + 1, so POSITION is 1, COLOR 2, NORMAL 3 and
    // TEXCOORD 4. The fixed element tables below use the same numbers, so a reordering must change
    // both.
    static const char* const kNames[] = {"POSITION", "COLOR",      "NORMAL",     "TEXCOORD",
                                         "BLENDWEIGHT", "BLENDINDICES", "PSIZE",  "TANGENT",
                                         "BINORMAL", "TESSFACTOR", "POSITIONT", "FOG"};
    for (int32_t i = 0; i < 12; ++i)
        if (strcasecmp(semantic.c_str(), kNames[i]) == 0)
            return i + 1;
    return 4;
}

// Takes the pointer by reference and nulls it, so releasing twice does nothing the second time.
template <class T>
void SafeRelease(T*& p)
{
    if (p) {
        p->Release();
        p = nullptr;
    }
}

// The built-in layouts' elements: usage, format and offset.
struct FixedElement {
    // Matched against ShaderInput::usage, hence the numbers of UsageOf.
    int32_t usage;
    DXGI_FORMAT format;
    UINT offset;
};
// Each table is named after its vertex size in bytes: here 12 for the position and 4 for the
// colour. The offsets must match how the vertices are laid out in memory.
constexpr FixedElement kFixed16[] = {{1, DXGI_FORMAT_R32G32B32_FLOAT, 0}, {2, DXGI_FORMAT_R8G8B8A8_UNORM, 12}};
// Texture coordinates come first here and the position last: 8 + 4 + 12 = 24 bytes.
constexpr FixedElement kFixed24[] = {
    {4, DXGI_FORMAT_R32G32_FLOAT, 0}, {2, DXGI_FORMAT_R8G8B8A8_UNORM, 8}, {1, DXGI_FORMAT_R32G32B32_FLOAT, 12}};
constexpr FixedElement kFixed36[] = {{1, DXGI_FORMAT_R32G32B32_FLOAT, 0},
                                     {3, DXGI_FORMAT_R32G32B32_FLOAT, 12},
                                     {2, DXGI_FORMAT_R8G8B8A8_UNORM, 24},
                                     {4, DXGI_FORMAT_R32G32_FLOAT, 28}};

}  // namespace

// Checks the header, then each table before its records, then each name, and stops at the first
// failure. By then `out` may hold the tables read so far, so a caller must not use it after false.
bool ShaderReflection_Read(const uint8_t* image, uint64_t size, uint64_t offset, ShaderReflection* out, char* why,
                           size_t whySize, uint64_t* where)
{
    BlobReader r{image, size, offset, why, whySize, where};
    // One check of the 13 header words (52 bytes) covers every U32 on the header below.
    if (!r.Holds(offset, 13 * 4))
        return r.Fail(offset, "shader blob at offset %llu past the end of the file",
                      static_cast<unsigned long long>(offset));
    *out = ShaderReflection{};
    const uint32_t nBuffers = r.U32(offset + 4), nUniforms = r.U32(offset + 8), nSamplers = r.U32(offset + 12),
                   nTextures = r.U32(offset + 16), nInputs = r.U32(offset + 20), codeSize = r.U32(offset + 24);
    out->value0 = r.U32(offset);
    uint64_t at = 0;
    // Table leaves the first record's image offset in `at`; the loop steps it by the record size,
    // 5 words or 20 bytes.
    if (!r.Table(offset + 28, r.U32(offset + 28), nBuffers, 5, &at))
        return false;
    for (uint32_t i = 0; i < nBuffers; ++i, at += 20) {
        ShaderReflection::Buffer b;
        if (!r.Name(at, r.U32(at), &b.name))
            return false;
        b.slot = r.U32(at + 4);
        b.size = r.U32(at + 16);
        // A constant buffer holds at most 4096 registers.
        if (b.size > 65536)
            return r.Fail(at + 16, "constant buffer of %u bytes is larger than 65536", b.size);
        out->buffers.push_back(std::move(b));
    }
    if (!r.Table(offset + 32, r.U32(offset + 32), nUniforms, 8, &at))
        return false;
    for (uint32_t i = 0; i < nUniforms; ++i, at += 32) {
        ShaderReflection::Uniform u;
        if (!r.Name(at, r.U32(at), &u.name))
            return false;
        // Buffer index, offset and size are taken as they stand. Create compares them with the
        // buffers and drops a uniform that does not fit.
        u.buffer = r.U32(at + 4);
        u.offset = r.U32(at + 8);
        u.size = r.U32(at + 12);
        u.kind = r.U32(at + 16);
        u.columns = r.U32(at + 20);
        u.rows = r.U32(at + 24);
        u.elements = r.U32(at + 28);
        out->uniforms.push_back(std::move(u));
    }
    // Samplers and textures share one record shape of 3 words, so one loop reads both: the offset
    // words are at 36 and 40, the counts were read above.
    for (int table = 0; table < 2; ++table) {
        const uint32_t count = table ? nTextures : nSamplers;
        const uint64_t word = offset + (table ? 40 : 36);
        if (!r.Table(word, r.U32(word), count, 3, &at))
            return false;
        for (uint32_t i = 0; i < count; ++i, at += 12) {
            ShaderReflection::Sampler s;
            if (!r.Name(at, r.U32(at), &s.name))
                return false;
            s.slot = r.U32(at + 4);
            (table ? out->textures : out->samplers).push_back(std::move(s));
        }
    }
    if (!r.Table(offset + 44, r.U32(offset + 44), nInputs, 5, &at))
        return false;
    for (uint32_t i = 0; i < nInputs; ++i, at += 20) {
        ShaderReflection::Input in;
        if (!r.Name(at, r.U32(at), &in.semantic))
            return false;
        in.index = r.U32(at + 4);
        out->inputs.push_back(std::move(in));
    }
    // Also summed in 64 bits. A code size of 0 passes as long as the offset is not beyond the
    // image's end, and leaves `code` empty.
    const uint64_t code = offset + r.U32(offset + 48);
    if (!r.Holds(code, codeSize))
        return r.Fail(offset + 48, "byte code of %u bytes at offset %u past the end of the file", codeSize,
                      r.U32(offset + 48));
    // Everything in `out` is now a copy, so the image need not outlive this call.
    out->code.assign(image + code, image + code + codeSize);
    return true;
}

// ---- The program ----

int ShaderProgram::Create()
{
    // Empties the tables first, so a second Create does not append to the old entries. Release
    // keeps the `vertex` and `pixel` reflections, which is what makes rebuilding possible.
    Release();
    for (int stage = 0; stage < 2; ++stage)
        for (const ShaderReflection::Buffer& b : (stage ? pixel : vertex).buffers) {
            ShaderConstantBuffer c;
            c.slot = b.slot;
            c.size = b.size;
            c.stage = stage;
            // Starts as zeros, at the exact reflected size. Uniform pointers into it are taken
            // further down, once all buffers of both stages are in place.
            c.cpu.assign(b.size, 0);
            buffers.push_back(std::move(c));
        }
    if (!GR_D3D_Device)
        return 1;
    // An empty vector's data() may be null; this gives the device a valid pointer while the size
    // passed stays 0.
    static const uint8_t none[1] = {0};
    HRESULT hr = GR_D3D_Device->CreateVertexShader(vertex.code.empty() ? none : vertex.code.data(),
                                                   vertex.code.size(), nullptr, &vertexShader);
    if (FAILED(hr)) {
        Release();
        return 1;
    }
    hr = GR_D3D_Device->CreatePixelShader(pixel.code.empty() ? none : pixel.code.data(), pixel.code.size(), nullptr,
                                          &pixelShader);
    if (FAILED(hr)) {
        Release();
        return 2;
    }
    // The slots the byte code would carry: blocks at their register,
    // samplers at their unit.
    for (int stage = 0; stage < 2; ++stage) {
        const ShaderReflection& r = stage ? pixel : vertex;
        std::vector<ShimShaderBinding> blocks, units;
        for (const ShaderReflection::Buffer& b : r.buffers)
            blocks.push_back({b.name.c_str(), b.slot});
        for (const ShaderReflection::Sampler& s : r.samplers)
            units.push_back({s.name.c_str(), s.slot});
        // The cast on one arm gives both a common base type; the vertex pointer then converts by
        // itself.
        ID3D11DeviceChild* shader = stage ? static_cast<ID3D11DeviceChild*>(pixelShader) : vertexShader;
        GR_D3D_Device->ShimSetShaderBindings(shader, blocks.data(), UINT(blocks.size()), units.data(),
                                             UINT(units.size()));
    }
    for (ShaderConstantBuffer& c : buffers) {
        // Direct3D 11 wants constant buffers in multiples of 16 bytes: a size of 20 becomes (20 +
        // 15) & ~15 = 32.
        const D3D11_BUFFER_DESC desc{(c.size + 15u) & ~15u, D3D11_USAGE_DEFAULT, D3D11_BIND_CONSTANT_BUFFER, 0, 0, 0};
        hr = GR_D3D_Device->CreateBuffer(&desc, nullptr, &c.buffer);
        GR_D3D_CHECK(hr, "GR_D3D_Device->CreateBuffer");
        // Makes the first UploadConstants send the zeros, so the device buffer has defined
        // contents even if no uniform is ever set.
        c.dirty = true;
    }
    const uint32_t vertexBuffers = uint32_t(vertex.buffers.size());
    for (int stage = 0; stage < 2; ++stage) {
        const ShaderReflection& r = stage ? pixel : vertex;
        for (const ShaderReflection::Sampler& s : r.samplers)
            samplers.push_back({s.name, s.slot, stage});
        for (const ShaderReflection::Uniform& u : r.uniforms) {
            const uint32_t stageBuffers = uint32_t(r.buffers.size());
            // A skipped uniform takes no place in `uniforms`. Handles are therefore positions
            // among the kept ones, which need not equal the positions in the blob.
            if (u.buffer >= stageBuffers)
                continue;
            // Blob indices count within a stage, `buffers` holds both stages in a row: with 2
            // vertex buffers, pixel buffer 0 is index 2.
            const uint32_t index = u.buffer + (stage ? vertexBuffers : 0);
            ShaderConstantBuffer& c = buffers[index];
            // Outside data: a uniform must lie inside its buffer.
            if (uint64_t(u.offset) + u.size > c.size) {
                g_OutputConsole.Output("Shader uniform %s (offset %u, %u bytes) does not fit its %u-byte buffer: dropped\n",
                                       u.name.c_str(), u.offset, u.size, c.size);
                continue;
            }
            // Points straight into the buffer's CPU copy, so SetUniformData writes there with no
            // lookup. Resizing `cpu` would leave the pointer dangling.
            uniforms.push_back({u.name, c.cpu.data() + u.offset, index, u.offset, u.size, u.kind, u.columns, u.rows,
                                u.elements});
        }
    }
    // Kept index for index with vertex.inputs, because GetInputLayout reads usage from one and the
    // semantic name from the other.
    for (const ShaderReflection::Input& in : vertex.inputs)
        inputs.push_back({UsageOf(in.semantic), in.index});
    return 0;
}

// Drops the device objects and the tables built by Create, but not the reflections,
// matricesHandle, baseTextureSlot or kind. Calling it on a program that was never created, or
// twice, is harmless.
void ShaderProgram::Release()
{
    // Vertices still waiting in the batch were meant for this program, so they are drawn while its
    // shaders exist.
    if (Graphics_API_GetCurrentProgram() == this)
        VertexBuilder_Flush();
    SafeRelease(vertexShader);
    SafeRelease(pixelShader);
    for (ShaderConstantBuffer& c : buffers)
        SafeRelease(c.buffer);
    buffers.clear();
    samplers.clear();
    uniforms.clear();
    inputs.clear();
    for (CachedLayout& l : layouts)
        SafeRelease(l.inputLayout);
    layouts.clear();
    lastLayout = -1;
}

// Copies only dirty buffers but binds every one on each call, since another program may have used
// the same slots meanwhile.
void ShaderProgram::UploadConstants()
{
    if (!GR_D3D_Context)
        return;
    for (ShaderConstantBuffer& c : buffers) {
        // Its creation failed, so there is nothing to fill or bind.
        if (!c.buffer)
            continue;
        if (c.dirty) {
            // The device buffer is rounded up to whole registers; the copy
            // is the reflection's size.
            const D3D11_BOX box{0, 0, 0, c.size, 1, 1};
            GR_D3D_Context->UpdateSubresource(c.buffer, 0, &box, c.cpu.data(), 0, 0);
            c.dirty = false;
        }
        if (c.stage == 0)
            GR_D3D_Context->VSSetConstantBuffers(c.slot, 1, &c.buffer);
        else
            GR_D3D_Context->PSSetConstantBuffers(c.slot, 1, &c.buffer);
    }
}

// Tries the last hit, then searches the cache, then builds and caches. The result belongs to the
// program and goes with Release, so callers must not release it; it may be null.
ID3D11InputLayout* ShaderProgram::GetInputLayout(int32_t layout)
{
    if (lastLayout >= 0 && size_t(lastLayout) < layouts.size() && layouts[size_t(lastLayout)].layout == layout)
        return layouts[size_t(lastLayout)].inputLayout;
    for (size_t i = 0; i < layouts.size(); ++i)
        if (layouts[i].layout == layout) {
            lastLayout = int32_t(i);
            return layouts[i].inputLayout;
        }
    D3D11_INPUT_ELEMENT_DESC elements[16];
    UINT count = 0;
    // The bit tells a registered vertex format from the built-in layouts, whose number is simply
    // 16, 24 or 36.
    if (layout & VERTEX_FORMAT_ID_BIT) {
        const VertexFormat* format = VertexFormat_Find(layout);
        // Walks the shader's inputs, not the format's elements: what the shader does not read is
        // left out, and an input with no element of the same usage and index adds none. An unknown
        // format leaves count at 0.
        for (size_t i = 0; format && format->inputElements && i < inputs.size() && count < 16; ++i)
            for (int32_t j = 0; j < format->elementCount; ++j) {
                const VertexInputElement& e = format->inputElements[j];
                if (int32_t(e.usage) == inputs[i].usage && e.semanticIndex == inputs[i].index) {
                    elements[count++] = {VertexFormat_SemanticName(e.usage), e.semanticIndex, e.format, 0, e.offset,
                                         D3D11_INPUT_PER_VERTEX_DATA, 0};
                    break;
                }
            }
    } else {
        const FixedElement* fixed = layout == 16 ? kFixed16 : layout == 24 ? kFixed24 : layout == 36 ? kFixed36 : nullptr;
        const size_t n = layout == 16 ? 2 : layout == 24 ? 3 : layout == 36 ? 4 : 0;
        // Here usage alone decides and the index is ignored: with layout 24, TEXCOORD0 and
        // TEXCOORD1 both read the pair at offset 0. The shader's own semantic name is used, so
        // names UsageOf does not know can match too.
        for (size_t i = 0; fixed && i < vertex.inputs.size() && count < 16; ++i)
            for (size_t j = 0; j < n; ++j)
                if (fixed[j].usage == inputs[i].usage) {
                    elements[count++] = {vertex.inputs[i].semantic.c_str(), inputs[i].index, fixed[j].format, 0,
                                         fixed[j].offset, D3D11_INPUT_PER_VERTEX_DATA, 0};
                    break;
                }
    }
    ID3D11InputLayout* made = nullptr;
    if (count > 0 && GR_D3D_Device) {
        // Direct3D checks the elements against the vertex shader's inputs, which is why its code
        // is passed along.
        const HRESULT hr =
            GR_D3D_Device->CreateInputLayout(elements, count, vertex.code.data(), vertex.code.size(), &made);
        if (FAILED(hr)) {
            made = nullptr;
            g_OutputConsole.Output(
                "Could not generate input layout (is there a mismatch between your shader and vertex format?)\n");
        }
    }
    // Stored even when null, so the message above appears once per layout and not at every draw.
    layouts.push_back({layout, made});
    lastLayout = int32_t(layouts.size() - 1);
    return made;
}

// Three ways of writing: short vectors spread to one register per element, square matrices
// transposed, all else copied as is. Only the CPU copy changes; the device sees it at the next
// UploadConstants. `data` must hold at least `bytes` bytes.
void ShaderProgram::SetUniformData(int32_t handle, const void* data, uint32_t bytes, int32_t shaderKind)
{
    if (handle < 0 || size_t(handle) >= uniforms.size() || !data)
        return;
    ShaderUniform& u = uniforms[size_t(handle)];
    const uint8_t* in = static_cast<const uint8_t*>(data);
    const uint32_t c = u.columns, r = u.rows, s = u.size;
    // Every write below stays inside the uniform's s bytes.
    auto put = [&](uint64_t at, const void* from, uint64_t n) {
        // A write starting past the end is dropped and one crossing it is cut: 16 bytes at 60 of a
        // 64-byte uniform copy 4.
        if (at >= s)
            return;
        std::memcpy(u.data + at, from, size_t(std::min<uint64_t>(n, s - at)));
    };
    // Vectors of 1 to 3 floats: the caller's data is tightly packed, but in a constant buffer each
    // array element starts a new 16-byte register. Four columns need no spreading and take the
    // plain copy.
    if (u.elements != 0 && r == 1 && c < 4 && c > 0) {
        const uint32_t element = 4 * c;
        const uint32_t n = bytes / element;
        if (n == 0) {
            g_OutputConsole.Output("Trying to set too little data for shader uniform %s...\n", u.name.c_str());
            return;
        }
        // The last element needs no padding. An array of four 3-float vectors has 3 * 16 + 12 = 60
        // bytes: n = 4 gives 76 < 76, accepted; n = 5 gives 76 < 92, refused whole.
        if (uint64_t(s) + 16 < 16ull * n + element) {
            g_OutputConsole.Output("Trying to set too much data for shader uniform %s...\n", u.name.c_str());
            return;
        }
        for (uint32_t i = 0; i < n; ++i)
            put(16ull * i, in + uint64_t(element) * i, element);
        // The rest of an incomplete last element: 40 bytes of 3-float data make n = 3, and the
        // remaining 4 go to offset 48, if the uniform reaches that far.
        put(16ull * n, in + uint64_t(element) * n, bytes - element * n);
    } else if (shaderKind == 1 && c == r && u.kind == 5 && (c == 2 || c == 3 || c == 4)) {
        const uint32_t floats = c * c;
        // Whole matrices only; leftover bytes are ignored.
        const uint32_t count = bytes / (4 * floats);
        const float zero = 0.0f;
        for (uint32_t m = 0; m < count; ++m) {
            // Destination step: one register per row of output, so a 3x3 matrix takes 36 bytes in
            // but 48 out.
            const uint64_t base = uint64_t(m) * (c == 4 ? 64 : c == 3 ? 48 : 32);
            if (base >= s)
                break;
            const uint8_t* from = in + uint64_t(m) * floats * 4;
            for (uint32_t i = 0; i < 4 && (c == 4 ? i < 4 : i < c); ++i)
                for (uint32_t j = 0; j < 4; ++j) {
                    const uint64_t at = base + 16ull * i + 4ull * j;
                    // Swaps rows and columns: for c = 3, i = 1, j = 2, input float 7 lands at byte
                    // 16 + 8 = 24. Places with j >= c are zeroed, and `put` drops the padding that
                    // falls behind the uniform's end.
                    if (j < c)
                        put(at, from + 4ull * (j * c + i), 4);
                    else
                        put(at, &zero, 4);
                }
        }
    } else {
        put(0, in, std::min(bytes, s));
    }
    // u.buffer is already the index across both stages. The early returns above skip this, as they
    // changed nothing.
    buffers[u.buffer].dirty = true;
}

// ---- The program array ----

int32_t ShaderProgram_Add(ShaderProgram* program)
{
    // Takes ownership: ShaderProgram_FreeAll deletes the program, so it must come from `new`.
    s_programs.push_back(program);
    return int32_t(s_programs.size() - 1);
}

ShaderProgram* ShaderProgram_Get(int32_t index)
{
    return index >= 0 && size_t(index) < s_programs.size() ? s_programs[size_t(index)] : nullptr;
}

void ShaderProgram_FreeAll()
{
    for (ShaderProgram*& p : s_programs) {
        // Unset before its release, because switching programs flushes the batch, which still
        // needs this one's shaders.
        if (Graphics_API_GetCurrentProgram() == p)
            Graphics_API_SetCurrentProgram(nullptr);
        p->Release();
        delete p;
    }
    s_programs.clear();
}

void ShaderProgram_ReleaseAll()
{
    // The programs stay in the array with their reflections, so indices remain valid and
    // ShaderProgram_RecreateAll can build them again.
    for (ShaderProgram* p : s_programs) {
        // The CPU copies go with the buffers; uniforms are set again by the game.
        p->Release();
    }
}

void ShaderProgram_RecreateAll()
{
    // The result is not looked at: a program that fails keeps null shaders and hasDeviceProgram()
    // is false. The same reflections give the same uniform order, so matricesHandle still fits.
    for (ShaderProgram* p : s_programs)
        p->Create();
}

void ShaderProgram_MatricesChanged()
{
    ShaderProgram* p = Graphics_API_GetCurrentProgram();
    // A negative handle means the program has no qf_Matrices to rewrite.
    if (!p || p->matricesHandle < 0)
        return;
    BuiltinUniformValues v;
    StateManager_BuiltinUniforms(&v);
    // The program's kind decides whether the matrices are transposed on the way; a smaller uniform
    // takes only what fits.
    p->SetUniformData(p->matricesHandle, v.matrices, sizeof v.matrices, p->kind);
}
