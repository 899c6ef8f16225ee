// The surface built-ins: creating, freeing and querying surfaces, the
// target stack, single pixels (and the converter from a read-back pixel to
// a script value), the surface copies and PNG saves into files or buffers. Thin wrappers: arguments converted and checked, the
// device layer called, the result packed. They replace the graphics
// category's placeholders of the same names.
#include "Files/Graphics/Graphics_Functions.h"

#include "Files/Base/Base_Error.h"
#include "Files/Buffer/Buffer_IBuffer.h"
#include "Files/Buffer/Buffer_Table.h"
#include "Files/Code/Code_Args.h"
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_Value.h"
#include "Files/Debug/Debug_Main.h"
#include "Files/Graphics/Graphics_ApplicationSurface.h"
#include "Files/Graphics/Graphics_PngSave.h"
#include "Files/Graphics/Graphics_Surface.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Device.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Readback.h"
#include "Files/Graphics_API/DirectX11/DirectX11_RenderState.h"
#include "Files/Option/Option_Header.h"
#include "Files/Sprite/Sprite_TexturePage.h"
#include "Platform/MemoryManager.h"

#include <cstdio>
#include <cstring>

namespace {

// Script arguments are turned into surface ids and numbers, passed to the GR_Surface calls and the
// device layer, and the answer is packed into the result. Where a routine can stop early, its
// result gets a default first, so a refused call still leaves a defined value. The save, copy and
// pixel built-ins come in pairs that share the workers Save, Copy and GetPixelExt; a pixel goes
// from the read-back block through Graphics_PixelToValue. Surface_InitFunctions puts the routines
// under their script names, and Surface_ReadSize relies on finding those same routines there.
constexpr uint32_t kSurfaceRef = 0x08000004;

// The surface routines read their ids through this one call, so they agree on which values name a
// surface. Surface_ReadSize unpacks the id itself and has to stay in step with it.
int32_t SurfaceArg(RValue* args, int i) { return Arg_GetRefChecked(args, i, kSurfaceRef, nullptr, true, false); }

// The debugger's output window hears of surfaces made, freed and resized,
// unless the game was built with its debug switch off.
template <typename... Args>
void DebugOutput(const char* format, Args... args)
{
    // Tested before formatting, so a build with the switch off does no text work.
    if (g_GameHeader.debugOff)
        return;
    // The longest message is the resize one: 58 characters with three 11-character numbers.
    // snprintf would cut a longer one short rather than overrun.
    char text[96];
    std::snprintf(text, sizeof(text), format, args...);
    Debug_QueueOutput(4, text);
}

// Refused arguments leave the result at real 0. A creation that fails in the device layer instead
// comes back as a surface reference holding id -1.
void F_SurfaceCreate(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue::Real(0.0);
    if (argc < 2)
        return;
    const int32_t w = Arg_GetInt32(args, 0), h = Arg_GetInt32(args, 1);
    if (w <= 0 || h <= 0) {
        Error_Report("Can't create a surface with either a width or height with a value less than or equal to zero");
        return;
    }
    // Used when no third argument is given; this default skips both format checks below.
    int32_t format = 6;
    if (argc >= 3) {
        format = Arg_GetInt32(args, 2);
        // The code is checked against the surface formats first, so the platform is asked only
        // about codes a surface can have. The two failures get different messages.
        if (!GR_Surface_IsValidFormat(format)) {
            Error_Report("Surface can't be created with format %d\n", format);
            return;
        }
        if (!Texture_IsFormatSupported(format)) {
            Error_Report("Platform doesn't support surface created with format %d\n", format);
            return;
        }
    }
    // The -1 asks for a new id; an existing id here would give that record new textures instead.
    const int32_t id = GR_Surface_Create(w, h, -1, format);
    result = RValue::Ref(kSurfaceRef, id);
    DebugOutput("Create %ix%i surface (id %i)", w, h, id);
}

void F_SurfaceCreateExt(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    result = RValue::Real(-1.0);
    Error_Report("surface_create_ext() not supported");
}

// Undefined and negative ids are ignored without an error, so a script can free a handle whose
// creation failed.
void F_SurfaceFree(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    result = RValue::Undefined();
    if (args[0].kind == VALUE_UNDEFINED)
        return;
    const int32_t id = SurfaceArg(args, 0);
    if (id < 0)
        return;
    // The target stack saves the targets it replaced and puts them back on a reset. Freeing one of
    // them now would leave the reset with a target that is gone.
    if (GR_Surface_IsInUse(id)) {
        Error_Report("Surface in use via surface_set_target(). It can not be freed until it has been removed from the "
                     "surface stack.");
        return;
    }
    // Without force the application surface is left alone.
    GR_Surface_Free(id, false);
    DebugOutput("Free surface (id %i)", id);
}

void F_SurfaceExists(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    result = RValue::Real(GR_Surface_Exists(SurfaceArg(args, 0)) ? 1.0 : 0.0);
}

// Texture page ids, -1 when absent.
void F_SurfaceGetTexture(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // Page ids go out as 64-bit integers, while the size and format queries answer reals.
    result = RValue::Int64(GR_Surface_GetTexture(SurfaceArg(args, 0)));
}

void F_SurfaceGetTextureDepth(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    result = RValue::Int64(GR_Surface_GetDepthTexture(SurfaceArg(args, 0)));
}

void F_SurfaceGetWidth(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    result = RValue::Real(GR_Surface_GetWidth(SurfaceArg(args, 0)));
}

void F_SurfaceGetHeight(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    result = RValue::Real(GR_Surface_GetHeight(SurfaceArg(args, 0)));
}

void F_SurfaceGetFormat(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    result = RValue::Real(GR_Surface_GetFormat(SurfaceArg(args, 0)));
}

// A missing surface is reported as an error here, where the size and texture queries just answer
// -1. The result is false in that case.
void F_SurfaceHasDepth(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t id = SurfaceArg(args, 0);
    result = RValue::Bool(false);
    if (!GR_Surface_Exists(id)) {
        Error_Report("surface_has_depth() - surface does not exist!");
        return;
    }
    result = RValue::Bool(GR_Surface_HasDepth(id));
}

// Makes the same two tests as surface_create but reports nothing, so a script can try a format
// before using it.
void F_SurfaceFormatIsSupported(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t format = Arg_GetInt32(args, 0);
    result = RValue::Real(GR_Surface_IsValidFormat(format) && Texture_IsFormatSupported(format) ? 1.0 : 0.0);
}

void F_SurfaceGetTarget(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    result = RValue::Real(GR_Surface_GetTarget());
}

void F_SurfaceGetTargetDepth(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    result = RValue::Real(GR_Surface_GetTargetDepth());
}

void F_SurfaceGetTargetExt(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    result = RValue::Real(GR_Surface_GetTargetExt(Arg_GetInt32(args, 0)));
}

void F_SurfaceSetTarget(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue::Real(0.0);
    if (argc < 1)
        return;
    const int32_t id = SurfaceArg(args, 0);
    // With one argument the surface supplies its own depth buffer; a second argument names the
    // surface whose depth buffer is used instead.
    const int32_t depth = argc >= 2 ? SurfaceArg(args, 1) : id;
    result = RValue::Real(GR_Surface_SetTarget(0, id, depth) ? 1.0 : 0.0);
}

void F_SurfaceSetTargetExt(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t slot = Arg_GetInt32(args, 0);
    // For slot 0 the -1 selects the surface's own depth buffer.
    result = RValue::Real(GR_Surface_SetTarget(slot, SurfaceArg(args, 1), -1) ? 1.0 : 0.0);
}

void F_SurfaceResetTarget(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    result = RValue::Real(GR_Surface_ResetTarget() ? 1.0 : 0.0);
}

void F_SurfaceDepthDisable(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    result = RValue::Undefined();
    // The script passes "disable" but the stored switch means "enabled", so it is inverted here
    // and again in the getter.
    GR_Surface_SetDepthEnabled(!Arg_GetBool(args, 0));
}

void F_SurfaceGetDepthDisable(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    result = RValue::Real(GR_Surface_GetDepthEnabled() ? 0.0 : 1.0);
}

void F_SurfaceResize(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    result = RValue::Undefined();
    const int32_t id = SurfaceArg(args, 0);
    const int32_t w = Arg_GetInt32(args, 1), h = Arg_GetInt32(args, 2);
    // Both sides must lie in 1 to 8192. The test comes before the application surface branch, so a
    // pending size is in range too.
    if (w < 1 || w > 8192 || h < 1 || h > 8192) {
        Error_Report("Invalid surface dimensions");
        return;
    }
    // Handled before the existence test and without touching any texture. The result 1 means the
    // request was noted, not that the size has changed; a second request before the frame draw
    // replaces the first.
    if (id == g_ApplicationSurface.id) {
        // The frame draw applies it.
        g_ApplicationSurface.pendingWidth = w;
        g_ApplicationSurface.pendingHeight = h;
        g_ApplicationSurface.resizePending = true;
        result = RValue::Real(1.0);
        return;
    }
    if (!GR_Surface_Exists(id)) {
        Error_Report("Surface does not exist");
        return;
    }
    // A surface in use is refused inside this call, which reports it, and the result then stays
    // undefined.
    if (GR_Surface_Resize(id, w, h)) {
        result = RValue::Real(1.0);
        DebugOutput("Resize surface to %ix%i (id %i)", w, h, id);
    }
}

// surface_save and surface_save_part: a string names a save-area file (the
// PNG writer maps it into the area); anything else must be a live buffer.
void Save(RValue* args, bool part)
{
    // One of these two names the destination: a file leaves buffer at -1, a buffer leaves fileName
    // null. write_png_file gets both.
    const char* fileName = nullptr;
    int32_t buffer = -1;
    if ((args[1].kind & KIND_MASK) == VALUE_STRING)
        fileName = Arg_GetString(args, 1);
    else {
        buffer = Arg_GetRef(args, 1, BUFFER_REF_TAG, Buffer_TableSize(), nullptr, false, false);
        // A dead buffer ends the save quietly, before the surface is looked at.
        if (!Buffer_Get(buffer))
            return;
    }
    const int32_t id = SurfaceArg(args, 0);
    DeviceTexture* texture = GR_Surface_GetDeviceTexture(id);
    if (!texture) {
        Error_Report("Trying to use non-existing surface.");
        return;
    }
    // The PNG writer is handed the block as 4-byte pixels. Another format would be misread: format
    // 14, for example, takes 8 bytes a pixel.
    if (texture->format != 6) {
        Error_Report(part ? "F_SurfaceSavePart: surface format is %s but must be %s"
                          : "F_SurfaceSave: surface format is %s but must be %s",
                     GR_Surface_FormatName(texture->format), GR_Surface_FormatName(6));
        return;
    }
    // The whole surface unless a part is asked for. The part's position may be negative or run
    // past the edge, since the read pads with zeros.
    int32_t x = 0, y = 0, w = GR_Surface_GetWidth(id), h = GR_Surface_GetHeight(id);
    if (part) {
        x = Arg_GetInt32(args, 2);
        y = Arg_GetInt32(args, 3);
        w = Arg_GetInt32(args, 4);
        h = Arg_GetInt32(args, 5);
    }
    if (w <= 0 || h <= 0)
        return;
    // Zeros past the edges; null when the rectangle misses the surface.
    void* block = DeviceTexture_ReadRect(texture, x, y, w, h);
    // Nothing is written in this case, and no error is raised.
    if (!block)
        return;
    write_png_file(fileName, static_cast<const uint8_t*>(block), w, h, buffer);
    // The block belongs to this function once the read returns it, so any new return added above
    // must free it as well.
    MEM_FREE(block);
}

void F_SurfaceSave(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    result = RValue::Undefined();
    Save(args, false);
}

void F_SurfaceSavePart(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    result = RValue::Undefined();
    Save(args, true);
}

// Shared by both pixel built-ins. Depending on the surface's format the result is a real or an
// array of four reals, and callers have to handle both.
void GetPixelExt(RValue& result, RValue* args)
{
    result = RValue::Real(0.0);
    const int32_t id = SurfaceArg(args, 0);
    DeviceTexture* texture = GR_Surface_GetDeviceTexture(id);
    if (!texture) {
        Error_Report("Trying to use non-existing surface.");
        return;
    }
    // A 1 by 1 rectangle outside the surface misses it completely, so the read gives null and the
    // result stays 0.
    void* block = DeviceTexture_ReadRect(texture, Arg_GetInt32(args, 1), Arg_GetInt32(args, 2), 1, 1);
    if (!block)
        return;
    // Only a negative answer means an unknown format; the result is real 0 then. The block is
    // freed on either outcome.
    if (Graphics_PixelToValue(&result, block, texture->format) < 0)
        Error_Report("F_SurfaceGetPixelExt trying to get pixel from surface with unsupported format %s",
                     GR_Surface_FormatName(texture->format));
    MEM_FREE(block);
}

void F_SurfaceGetPixelExt(RValue& result, CInstance*, CInstance*, int, RValue* args) { GetPixelExt(result, args); }

// Drops the alpha that surface_getpixel_ext keeps. Opaque red in format 6 reads as 0xFF0000FF and
// the mask leaves 0x0000FF, or 255. A float format's array is cut from four entries to three.
void F_SurfaceGetPixel(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    GetPixelExt(result, args);
    if (result.kind == VALUE_REAL)
        result = RValue::Real(double(uint32_t(int64_t(result.real)) & 0xFFFFFFu));
    else if ((result.kind & KIND_MASK) == VALUE_ARRAY && result.arr)
        Array_Resize(result.arr, 3);
}

// The arguments are destination, x, y, source, and for a part also source x, y, width and height.
// Both surfaces are looked up before any state changes, so a missing one leaves the target stack
// as it was.
void Copy(RValue* args, bool part)
{
    const int32_t destination = SurfaceArg(args, 0), source = SurfaceArg(args, 3);
    CSurface* to = GR_Surface_Get(destination);
    CSurface* from = GR_Surface_Get(source);
    if (!to || !from) {
        Error_Report("Trying to use non-existing surface.");
        return;
    }
    // From here on the code must run through to GR_Surface_ResetTarget below. A return in between
    // would leave the destination on the stack, which has room for 17 entries.
    if (!GR_Surface_SetTarget(0, destination, -1))
        return;
    // The two states set to 0 are for this copy alone. The save and restore sit inside the target
    // change, so the two undo each other in reverse order.
    RenderStateManager::SaveStates();
    RenderStateManager::SetRenderState(12, 0);
    RenderStateManager::SetRenderState(1, 0);
    const int32_t sx = part ? Arg_GetInt32(args, 4) : 0, sy = part ? Arg_GetInt32(args, 5) : 0;
    // A full copy takes its size from the source record, not from the destination.
    const int32_t w = part ? Arg_GetInt32(args, 6) : from->width, h = part ? Arg_GetInt32(args, 7) : from->height;
    GR_SurfaceCopyPart(GR_Surface_GetDeviceTexture(destination), Arg_GetInt32(args, 1), Arg_GetInt32(args, 2),
                       GR_Surface_GetDeviceTexture(source), sx, sy, w, h);
    RenderStateManager::RestoreStates();
    GR_Surface_ResetTarget();
}

void F_SurfaceCopy(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    result = RValue::Undefined();
    Copy(args, false);
}

void F_SurfaceCopyPart(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    result = RValue::Undefined();
    Copy(args, true);
}

}  // namespace

int32_t Graphics_PixelToValue(RValue* result, const void* pixel, int32_t format)
{
    // The result may still hold an array from earlier use; it has to be let go before the real
    // overwrites it.
    Value_Release(result);
    result->FromReal(0.0);
    // Null answers 0, which is neither success nor the -1 that GetPixelExt reports.
    if (!pixel)
        return 0;
    const auto* p = static_cast<const uint8_t*>(pixel);
    // Copied bytewise because the pixel pointer need not be aligned. The index counts 2-byte
    // units: u16(3) reads bytes 6 and 7.
    auto u16 = [p](int i) {
        uint16_t v;
        std::memcpy(&v, p + 2 * i, 2);
        return v;
    };
    // The same for 4-byte units: f32(3) reads bytes 12 to 15.
    auto f32 = [p](int i) {
        float v;
        std::memcpy(&v, p + 4 * i, 4);
        return v;
    };
    switch (format) {
    // The four bytes become one number with the first byte lowest: 10 20 30 FF in hex gives
    // 0xFF302010. A double holds any 32-bit value exactly.
    case 6: {
        uint32_t word;
        std::memcpy(&word, p, 4);
        result->FromReal(word);
        return 1;
    }
    // A one-channel float still fills an array of four, with zeros after the value, so scripts
    // index all the float formats alike.
    case 9: {
        const double v[4] = {Float_HalfToFloat(u16(0)), 0, 0, 0};
        Value_MakeRealArray(result, 4, v);
        return 1;
    }
    case 10: {
        const double v[4] = {f32(0), 0, 0, 0};
        Value_MakeRealArray(result, 4, v);
        return 1;
    }
    case 11: {
        const uint16_t bits = u16(0);
        // A 4-bit field n becomes truncate(n / 15 * 255).
        auto expand = [bits](int shift) {
            const uint32_t n = (bits >> shift) & 0xF;
            const double v = static_cast<double>(n) / 15.0 * 255.0;
            return v >= 255.0 ? 255u : static_cast<uint32_t>(v);
        };
        // The fields are reordered to match format 6, with bits 8 to 11 in the low byte. 0xFF00
        // expands to 0xFF0000FF, the same opaque red. The values are unsigned, so shifting 255 by
        // 24 does not overflow.
        result->FromReal(expand(8) | expand(4) << 8 | expand(0) << 16 | expand(12) << 24);
        return 1;
    }
    // The integer formats 12 and 13 give the raw stored number, 0 to 255 here and 0 to 65535 for
    // 13, without scaling.
    case 12:
        result->FromReal(p[0]);
        return 1;
    case 13:
        result->FromReal(u16(0));
        return 1;
    case 14: {
        const double v[4] = {Float_HalfToFloat(u16(0)), Float_HalfToFloat(u16(1)), Float_HalfToFloat(u16(2)),
                             Float_HalfToFloat(u16(3))};
        Value_MakeRealArray(result, 4, v);
        return 1;
    }
    case 15: {
        const double v[4] = {f32(0), f32(1), f32(2), f32(3)};
        Value_MakeRealArray(result, 4, v);
        return 1;
    }
    // The result keeps the real 0 set at the top; reporting is left to the caller.
    default:
        return -1;
    }
}

// Answers surface_exists and both size queries in one step. The builtins are the indices of those
// three functions, in that order. On false nothing has been written to the outputs, so they must
// not be read.
bool Surface_ReadSize(const RValue& surface, const int32_t builtins[3], bool* exists, int32_t* width,
                      int32_t* height)
{
    constexpr BuiltinRoutine kOwn[3] = {F_SurfaceExists, F_SurfaceGetWidth, F_SurfaceGetHeight};
    // The upper 32 bits of a reference hold its tag and the lower 32 its id: 0x0800000400000003 is
    // surface 3. Plain numbers are turned away here.
    if ((surface.kind & KIND_MASK) != VALUE_REF || uint32_t(uint64_t(surface.v64) >> 32) != kSurfaceRef)
        return false;
    for (int i = 0; i < 3; ++i) {
        const BuiltinFunction* record = Code_FunctionGetBuiltin(builtins[i]);
        // If one of the names now leads to a different routine, the direct answer could differ
        // from what that routine would say, so the shortcut is declined.
        if (!record || record->routine != kOwn[i])
            return false;
    }
    // The id as SurfaceArg reads a reference of the surface tag.
    const int32_t id = int32_t(uint32_t(uint64_t(surface.v64)));
    *exists = GR_Surface_Exists(id);
    *width = GR_Surface_GetWidth(id);
    *height = GR_Surface_GetHeight(id);
    // True says that the outputs were filled, not that the surface is there; exists tells that.
    return true;
}

// Has to run once the placeholders are registered, because entries are replaced by name.
void Surface_InitFunctions()
{
    struct Entry {
        const char* name;
        BuiltinRoutine routine;
    };
    // A routine missing from this table cannot be reached by scripts through this file, and the
    // spelling must match the placeholder's name exactly.
    static const Entry kEntries[] = {
        {"surface_create", F_SurfaceCreate},
        {"surface_create_ext", F_SurfaceCreateExt},
        {"surface_format_is_supported", F_SurfaceFormatIsSupported},
        {"surface_get_format", F_SurfaceGetFormat},
        {"surface_resize", F_SurfaceResize},
        {"surface_free", F_SurfaceFree},
        {"surface_exists", F_SurfaceExists},
        {"surface_get_width", F_SurfaceGetWidth},
        {"surface_get_height", F_SurfaceGetHeight},
        {"surface_get_texture", F_SurfaceGetTexture},
        {"surface_get_texture_depth", F_SurfaceGetTextureDepth},
        {"surface_get_target", F_SurfaceGetTarget},
        {"surface_get_target_depth", F_SurfaceGetTargetDepth},
        {"surface_set_target", F_SurfaceSetTarget},
        {"surface_get_target_ext", F_SurfaceGetTargetExt},
        {"surface_set_target_ext", F_SurfaceSetTargetExt},
        {"surface_reset_target", F_SurfaceResetTarget},
        {"surface_depth_disable", F_SurfaceDepthDisable},
        {"surface_get_depth_disable", F_SurfaceGetDepthDisable},
        {"surface_has_depth", F_SurfaceHasDepth},
        {"surface_save", F_SurfaceSave},
        {"surface_save_part", F_SurfaceSavePart},
        {"surface_getpixel", F_SurfaceGetPixel},
        {"surface_getpixel_ext", F_SurfaceGetPixelExt},
        {"surface_copy", F_SurfaceCopy},
        {"surface_copy_part", F_SurfaceCopyPart},
    };
    for (const Entry& e : kEntries)
        Function_Replace(e.name, e.routine);
}
