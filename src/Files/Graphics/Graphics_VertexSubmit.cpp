// Drawing a vertex buffer: vertex_submit and vertex_submit_ext, checked and
// unchecked, and the submit they share, which resolves the texture value
// through the texture pages and hands the vertices to the batcher.
#include "Files/Graphics/Graphics_VertexSubmit.h"

#include "Files/Base/Base_Console.h"
#include "Files/Base/Base_Error.h"
#include "Files/Buffer/Buffer_Vertex.h"
#include "Files/Buffer/Buffer_VertexBuffer.h"
#include "Files/Code/Code_Args.h"
#include "Files/Code/Code_Value.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Device.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Shader.h"
#include "Files/Graphics_API/DirectX11/DirectX11_VertexBuilder.h"
#include "Files/Graphics_API/DirectX11/DirectX11_VertexFormat.h"
#include "Files/Sprite/Sprite_TexturePage.h"

#include <algorithm>
#include <cstring>

namespace {

// The texture a submitted value names; false after the report.
bool SubmitTexture(intptr_t value, DeviceTexture** texture)
{
    *texture = nullptr;
    if (value >= 0 && value < Texture_PageCount()) {
        if (Texture_EnsureLoaded(int32_t(value), false, false, false, true)) {
            const TexturePage* page = Texture_GetPageIfInUse(int32_t(value));
            *texture = page ? page->texture : nullptr;
            return true;
        }
    } else if (value == -1) {
        return true;
    } else if (Texture_IsKnownEntry(reinterpret_cast<const void*>(value))) {
        // Only addresses the texture code has seen are read as entries.
        const auto* entry = reinterpret_cast<const TexturePageEntry*>(value);
        if (const TexturePage* page = Texture_GetPageForDraw(entry->texturePage)) {
            *texture = page->texture;
            return true;
        }
    }
    Error_Report("vertex_submit: trying to use a texture that does not exist");
    return false;
}

// Submits of at least this many bytes draw from the buffer's device copy;
// smaller ones join the frame's batch, where they can share its draws.
constexpr int64_t kSubmitCopyBytes = 64 * 1024;

// Chunks of the unit (vertices of one primitive) for the list kinds; 0
// for the kinds that cannot be split.
int32_t ChunkUnit(int32_t kind)
{
    switch (kind) {
    case PRIMITIVE_POINTLIST: return 1;
    case PRIMITIVE_LINELIST: return 2;
    case PRIMITIVE_TRIANGLELIST: return 3;
    default: return 0;
    }
}

// The checked tests shared by both forms; the buffer index, or -1 after the
// report.
int32_t CheckSubmit(RValue& result, int argc, RValue* args, bool ext)
{
    result.AssignReal(-1.0);
    if (argc != (ext ? 5 : 3)) {
        Error_Report(ext ? "vertex_submit_ext: Illegal argument count" : "vertex_submit: Illegal argument count");
        return -1;
    }
    const int32_t index = Arg_GetRefIndex(args, 0, VERTEX_BUFFER_REF_TAG, false);
    const VertexBuffer* b = VertexBuffer_Get(index);
    if (!b) {
        Error_Report(ext ? "vertex_submit_ext: Illegal vertex buffer specified."
                         : "vertex_submit: Illegal vertex buffer specified.");
        return -1;
    }
    if (b->contentsFormat == -1) {
        Error_Report(ext ? "vertex_submit_ext: Must finish with vertex_end() before submitting."
                         : "vertex_submit: Must finish with vertex_end() before submitting.");
        return -1;
    }
    const int32_t kind = Arg_GetInt32(args, 1);
    if (kind < 1 || kind > (b->frozen ? 5 : 6)) {
        Error_Report(ext ? "vertex_submit_ext: Primitive type error." : "vertex_submit: Primitive type error.");
        return -1;
    }
    if (ext && Arg_GetInt32(args, 3) < 0) {
        Error_Report("vertex_submit_ext: offset cannot be a negative number!");
        return -1;
    }
    return index;
}

}  // namespace

void VertexBuffer_Submit(int32_t index, int32_t kind, intptr_t textureValue, int32_t first, int32_t count)
{
    if (index < 0 || index >= g_VertexBufferSlotCount) {
        Error_Report("Vertex Submit being passed an invalid buffer index");
        return;
    }
    VertexBuffer* b = g_VertexBuffers[index];
    // The unchecked forms arrive here without the kind test: a kind the
    // batch does not know would leave its reservation unsubmitted.
    if (!b || kind < PRIMITIVE_POINTLIST || kind > PRIMITIVE_TRIANGLEFAN || first < 0)
        return;
    const VertexFormat* format = VertexFormat_Find(b->contentsFormat);
    const int64_t stride = format ? format->stride : 0;
    int64_t drawable = b->vertexCount;
    if (!b->frozen && stride > 0)
        drawable = std::min<int64_t>(drawable, b->capacity / stride);
    int64_t n = count < 0 ? drawable : count;
    if (int64_t(first) + n > drawable)
        n = drawable - first;
    if (n <= 0)
        return;
    DeviceTexture* texture = nullptr;
    if (!SubmitTexture(textureValue, &texture))
        return;
    if (!format || stride <= 0) {
        Error_Report("vertex_submit: vertex format invalid");
        return;
    }
    if (b->frozen) {
        if (!VertexBuilder_KindAllowsFrozen(kind) || !VertexBuffer_RenewFrozen(b))
            return;
        VertexBuilder_DrawFrozen(kind, int32_t(n), int32_t(first * stride), b->contentsFormat, texture, b->device);
        return;
    }
    if (!Graphics_API_GetCurrentProgram() && !VertexFormat_HasPositionAndColour(format->usageMask)) {
        Error_Report("vertex_submit: vertex format not supported by fixed function emulation (at a minimum you need "
                     "position and colour)");
        return;
    }
    // A large unchanged buffer is drawn from its device copy: copying it into
    // the frame's batch at every submit would move megabytes a frame.
    // Only where the batch would draw the same primitives: one batch's worth,
    // or a list kind that it would split into whole primitives.
    const bool oneBatch = n * stride < VertexBuilder_MaxSubmitBytes() && n < VertexBuilder_MaxBatchVerts();
    if (n * stride >= kSubmitCopyBytes && (oneBatch || ChunkUnit(kind) != 0) && VertexBuilder_KindAllowsFrozen(kind))
        if (FrozenVertexBuffer* copy = VertexBuffer_SubmitCopy(b)) {
            VertexBuilder_DrawFrozen(kind, int32_t(n), int32_t(first * stride), b->contentsFormat, texture, copy);
            return;
        }
    const uint8_t* from = b->data + first * stride;
    if (oneBatch) {
        if (void* to = VertexBuilder_Alloc(kind, texture, b->contentsFormat, int32_t(n)))
            std::memcpy(to, from, size_t(n * stride));
        return;
    }
    const int32_t unit = ChunkUnit(kind);
    if (unit == 0) {
        g_OutputConsole.Output("vertex_submit()::size exceeds maximum allowable size\n");
        return;
    }
    int64_t chunk = std::min<int64_t>(VertexBuilder_MaxSubmitBytes() / stride, VertexBuilder_MaxBatchVerts());
    chunk -= chunk % unit;
    if (chunk <= 0)
        return;
    while (n > 0) {
        const int64_t part = std::min(n, chunk);
        void* to = VertexBuilder_Alloc(kind, texture, b->contentsFormat, int32_t(part));
        if (!to)
            return;
        std::memcpy(to, from, size_t(part * stride));
        from += part * stride;
        n -= part;
    }
}

void F_vertex_submit(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    const int32_t index = CheckSubmit(result, argc, args, false);
    if (index >= 0)
        VertexBuffer_Submit(index, Arg_GetInt32(args, 1), Arg_GetPtrOrInt(args, 2), 0, -1);
}

void F_vertex_submit_ext(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    const int32_t index = CheckSubmit(result, argc, args, true);
    if (index >= 0)
        VertexBuffer_Submit(index, Arg_GetInt32(args, 1), Arg_GetPtrOrInt(args, 2), Arg_GetInt32(args, 3),
                            Arg_GetInt32(args, 4));
}

void F_vertex_submit_unchecked(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    result.AssignReal(-1.0);
    VertexBuffer_Submit(VertexBuffer_FastIndex(args), Arg_GetInt32(args, 1), Arg_GetPtrOrInt(args, 2), 0, -1);
}

void F_vertex_submit_ext_unchecked(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    result.AssignReal(-1.0);
    const int32_t first = Arg_GetInt32(args, 3);
    if (first < 0) {
        Error_Report("vertex_submit_ext: offset cannot be a negative number!");
        return;
    }
    VertexBuffer_Submit(VertexBuffer_FastIndex(args), Arg_GetInt32(args, 1), Arg_GetPtrOrInt(args, 2), first,
                        Arg_GetInt32(args, 4));
}
