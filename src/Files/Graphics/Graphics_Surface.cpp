/*
 * Keeps a table of surface records by id, each naming a colour page and perhaps a depth page, and
 * a stack of what was in force before each target set in slot 0. Setting that slot saves the
 * viewport, view, camera, culling and all four targets; resetting brings them back, so the two
 * calls must pair up. Free and resize share one helper that releases the textures, and queued
 * vertices are flushed before a target changes or a surface is freed or resized. The application
 * surface's size is mirrored in a global that the size getters read first.
 */
#include "Files/Graphics/Graphics_Surface.h"

#include "Files/Base/Base_Console.h"
#include "Files/Base/Base_Error.h"
#include "Files/Buffer/Buffer_Surface.h"
#include "Files/Graphics/Draw_Gui.h"
#include "Files/Graphics/Graphics_ApplicationSurface.h"
#include "Files/Graphics/Graphics_Frame.h"
#include "Files/Graphics/Graphics_Camera.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Device.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Display.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Matrix.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Readback.h"
#include "Files/Graphics_API/DirectX11/DirectX11_State.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Textures.h"
#include "Files/Graphics_API/DirectX11/DirectX11_View.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Files/Sprite/Sprite_TexturePage.h"
#include "Platform/Hash.h"
#include "Platform/MemoryManager.h"
#include "Platform/TBitmap.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// What was in force before a set, not what the set chose: the first entry normally holds targets
// of -1, and the surface just set is found in the current state instead.
struct SurfaceStackEntry {
    int32_t viewportX, viewportY, viewportWidth, viewportHeight;
    float viewX, viewY, viewWidth, viewHeight, viewAngle;
    Matrix44 view;
    Matrix44 projection;
    int32_t camera;  // -1 none, -2 destroyed since
    uint8_t spriteCull;
    int32_t targets[4];
    int32_t depthTarget;
};
constexpr int32_t kStackSize = 17;

// All the mutable state sits in one struct, so that GR_Surface_ResetState can restore every
// default with one assignment.
struct SurfaceState {
    ChainedHashMap<CSurface>* table = nullptr;  // made at first use: it allocates
    int32_t nextId = 0;
    bool depthEnabled = true;
    int32_t targets[4] = {-1, -1, -1, -1};
    int32_t depthTarget = -1;
    SurfaceStackEntry stack[kStackSize];
    int32_t count = 0;
};
SurfaceState s;

DeviceTexture* SurfaceTexture(int32_t id, bool depth)
{
    return depth ? GR_Surface_GetDepthDeviceTexture(id) : GR_Surface_GetDeviceTexture(id);
}

ChainedHashMap<CSurface>& Table()
{
    if (!s.table) {
        s.table = new ChainedHashMap<CSurface>(64);
        // The buffer's surface transfers see the table from its first surface.
        BufferSurface_SetLookup({&GR_Surface_Exists, &SurfaceTexture, &GR_Surface_GetFormat});
    }
    return *s.table;
}

bool DeviceValid() { return GR_D3D_Device != nullptr && GR_D3D_Context != nullptr; }

// Drops the record but does not unload its pages. Callers unload them first, because the record is
// what remembers their ids.
void RemoveRecord(int32_t id)
{
    if (s.table)
        s.table->Remove(id, ChainedRelease_Delete);
}

// The page's own device texture, or null.
DeviceTexture* PageTexture(int32_t page) { return page >= 0 ? Texture_GetDeviceTexture(page) : nullptr; }

// A render-target (or depth-buffer) page whose texture is made at once
// where there is a device, so that a size the device refuses fails the
// creation. -1 on failure, no page left behind.
int32_t MakeTarget(int32_t w, int32_t h, int32_t format, bool depth)
{
    if (w <= 0 || h <= 0)
        return -1;
    const int32_t page = Texture_CreateRenderTarget(w, h, !depth, format);
    DeviceTexture* t = PageTexture(page);
    // Without a device only the page's texture object is required and creation is not tried. With
    // one, a refused size is found here and the page is unloaded again.
    if (page >= 0 && (!t || (DeviceValid() && !DeviceTexture_EnsureCreated(t, false, -1)))) {
        Texture_Unload(page);
        return -1;
    }
    return page;
}

// Releasing a surface's textures (free and resize): a current target is
// popped once first.
bool IsCurrentTarget(int32_t id)
{
    bool current = s.depthTarget == id;
    for (int32_t t : s.targets)
        current = current || t == id;
    return current;
}

// The record itself stays, with both pages at -1, so that resize can fill it again under the same
// id.
void ReleaseTextures(int32_t id)
{
    CSurface* surface = GR_Surface_Get(id);
    if (!surface)
        return;
    if (IsCurrentTarget(id))
        GR_Surface_ResetTarget();
    Texture_Unload(surface->colour);
    Texture_Unload(surface->depth);
    surface->colour = surface->depth = -1;
}

}  // namespace

// Colour formats only: 8, which GR_Surface_Create uses for the depth page, is refused.
bool GR_Surface_IsValidFormat(int32_t format) { return format == 6 || (format >= 9 && format <= 15); }

// An id of -1 makes a new surface. Any other id must already have a record, whose pages are then
// replaced without being unloaded here; resize calls it this way after releasing them. Returns the
// id, or -1 with the record removed.
int32_t GR_Surface_Create(int32_t w, int32_t h, int32_t id, int32_t format)
{
    CSurface* surface = nullptr;
    if (id == -1) {
        // Skips ids already taken: with nextId 5 and surfaces 5 and 6 present, the new one is 7
        // and nextId becomes 8. Freed ids below nextId are not handed out again until the state is
        // reset.
        id = s.nextId;
        while (Table().Find(id))
            ++id;
        s.nextId = id + 1;
        surface = new CSurface{id, -1, -1, 0, 0};
        Table().Insert(id, surface);
    } else {
        surface = GR_Surface_Get(id);
        if (!surface)
            return -1;
    }
    // Shared by both failure paths. It removes the record without unloading anything, so a colour
    // page already made has to be unloaded before the call.
    auto fail = [id]() {
        if (id == g_ApplicationSurface.id)
            g_ApplicationSurface.width = g_ApplicationSurface.height = 1;
        RemoveRecord(id);
        return -1;
    };
    const int32_t colour = MakeTarget(w, h, format, false);
    if (colour < 0)
        return fail();
    int32_t depth = -1;
    // With depth switched off the surface is still valid; its depth stays -1 and
    // GR_Surface_HasDepth answers false.
    if (s.depthEnabled) {
        depth = MakeTarget(w, h, 8, true);
        if (depth < 0) {
            Texture_Unload(colour);
            return fail();
        }
    }
    // Written only once every page needed exists, so the record never names a half-made pair.
    surface->colour = colour;
    surface->depth = depth;
    surface->width = w;
    surface->height = h;
    if (id == g_ApplicationSurface.id) {
        g_ApplicationSurface.width = w;
        g_ApplicationSurface.height = h;
    }
    return id;
}

// The application surface is kept unless force is set. An id with no record passes through
// harmlessly, since both helpers below accept it.
void GR_Surface_Free(int32_t id, bool force)
{
    if (id == g_ApplicationSurface.id && !force)
        return;
    // Vertices still queued may use this surface's texture, so they are submitted before it is
    // released.
    VertexBuilder_Flush();
    // A surface saved deeper on the stack keeps its record and textures: its
    // texture cannot be freed yet, and dropping the record would leave that
    // texture with no owner to free it later.
    if (GR_Surface_Get(id) && !IsCurrentTarget(id) && GR_Surface_IsInUse(id)) {
        Error_ReportText("Cannot free this surface - call surface_reset_target before calling surface_free\n");
        return;
    }
    ReleaseTextures(id);
    RemoveRecord(id);
}

int32_t GR_Surface_Count() { return s.table ? s.table->Count() : 0; }

void GR_Surface_ForEachRecord(void (*visit)(void* context, const CSurface& surface), void* context)
{
    if (s.table)
        s.table->ForEach([&](int32_t, CSurface* surface) { visit(context, *surface); });
}

// Frees every surface without the in-use check of GR_Surface_Free. Records are removed in a second
// pass, so they all still exist while the first pass pops targets.
void GR_Surface_FreeAll()
{
    if (s.table) {
        // Releasing may pop the stack but never changes the table: collect, then release.
        std::vector<int32_t> all;
        all.reserve(size_t(s.table->Count()));
        s.table->ForEach([&all](int32_t key, CSurface*) { all.push_back(key); });
        for (int32_t id : all)
            ReleaseTextures(id);
        for (int32_t id : all)
            RemoveRecord(id);
    }
    g_ApplicationSurface.id = APPLICATION_SURFACE_NONE;
}

// Replaces the textures under the same id and does not keep the contents. The old textures go
// first, so a failure, such as a width of 0, ends with the surface removed rather than at its old
// size.
bool GR_Surface_Resize(int32_t id, int32_t w, int32_t h)
{
    if (GR_Surface_IsInUse(id)) {
        Error_Report("Surface in use via surface_set_target(). It can not be resized until it has been removed from "
                     "the surface stack.");
        return false;
    }
    CSurface* surface = GR_Surface_Get(id);
    // Read before the release, because the format is taken from the colour texture and would come
    // back as 0 afterwards.
    const int32_t format = GR_Surface_GetFormat(id);
    VertexBuilder_Flush();
    if (!surface)
        return false;
    ReleaseTextures(id);
    surface->width = surface->height = 0;
    if (id == g_ApplicationSurface.id)
        g_ApplicationSurface.width = g_ApplicationSurface.height = 1;
    return GR_Surface_Create(w, h, id, format) == id;
}

bool GR_Surface_Exists(int32_t id) { return GR_Surface_Get(id) != nullptr; }

CSurface* GR_Surface_Get(int32_t id) { return s.table ? s.table->Find(id) : nullptr; }

// The application surface answers from its global size, even where it has no record; another id
// without a record gives -1.
int32_t GR_Surface_GetWidth(int32_t id)
{
    if (id == g_ApplicationSurface.id)
        return g_ApplicationSurface.width;
    const CSurface* surface = GR_Surface_Get(id);
    return surface ? surface->width : -1;
}

int32_t GR_Surface_GetHeight(int32_t id)
{
    if (id == g_ApplicationSurface.id)
        return g_ApplicationSurface.height;
    const CSurface* surface = GR_Surface_Get(id);
    return surface ? surface->height : -1;
}

// Gives a texture page id. -1 means either that there is no such surface or that its textures have
// been released.
int32_t GR_Surface_GetTexture(int32_t id)
{
    const CSurface* surface = GR_Surface_Get(id);
    return surface ? surface->colour : -1;
}

int32_t GR_Surface_GetDepthTexture(int32_t id)
{
    const CSurface* surface = GR_Surface_Get(id);
    return surface ? surface->depth : -1;
}

DeviceTexture* GR_Surface_GetDeviceTexture(int32_t id) { return PageTexture(GR_Surface_GetTexture(id)); }

DeviceTexture* GR_Surface_GetDepthDeviceTexture(int32_t id) { return PageTexture(GR_Surface_GetDepthTexture(id)); }

// The record holds no format of its own, so this asks the colour texture; 0 means there is none.
int32_t GR_Surface_GetFormat(int32_t id)
{
    const DeviceTexture* colour = GR_Surface_GetDeviceTexture(id);
    return colour ? colour->format : 0;
}

bool GR_Surface_HasDepth(int32_t id)
{
    const CSurface* surface = GR_Surface_Get(id);
    return surface && surface->depth != -1;
}

// Counts saved targets as well as current ones. After setting A and then B, B is current and A
// sits in the top entry, so both are in use: a reset will need A again.
bool GR_Surface_IsInUse(int32_t id)
{
    // Empty slots hold -1, so a negative id must not be compared with them.
    if (id >= 0) {
        for (int32_t t : s.targets)
            if (t == id)
                return true;
        if (s.depthTarget == id)
            return true;
    }
    for (int32_t i = 0; i < s.count; ++i) {
        const SurfaceStackEntry& e = s.stack[i];
        for (int32_t t : e.targets)
            if (t == id)
                return true;
        if (e.depthTarget == id)
            return true;
    }
    return false;
}

// Slot 0 saves the present state on the stack and switches viewport and view; slots 1 to 3 only
// add a further colour target. The checks before the slots part ways leave the targets and the
// stack as they were.
bool GR_Surface_SetTarget(int32_t slot, int32_t id, int32_t depthId)
{
    if (slot < 0 || slot > 3) {
        g_OutputConsole.Output("surface_set_target failing as stage not valid %d %d\n", slot, s.count);
        return false;
    }
    // For slot 0, a depthId of -1 means the surface's own depth buffer. Setting surface 7 with -1
    // therefore records 7 as the depth target too, even where it has no depth page.
    if (slot == 0 && depthId == -1)
        depthId = id;
    const bool changed = id != s.targets[slot] || (slot == 0 && depthId != s.depthTarget);
    if (changed && !DeviceValid()) {
        g_OutputConsole.Output("surface_set_target failing as graphics are not valid %d\n", s.count);
        return false;
    }
    // Vertices queued so far belong to the old target and must reach it before the switch.
    if (changed)
        VertexBuilder_Flush();
    CSurface* surface = GR_Surface_Get(id);
    if (!surface) {
        Error_Report("Trying to set a surface target that does not exist.");
        return false;
    }
    DeviceTexture* depthTexture = nullptr;
    if (depthId != -1) {
        CSurface* depthSurface = GR_Surface_Get(depthId);
        if (!depthSurface) {
            Error_Report("Trying to use a depth buffer of a surface target that does not exist.");
            return false;
        }
        depthTexture = PageTexture(depthSurface->depth);
    }
    DeviceTexture* colour = PageTexture(surface->colour);
    if (!colour) {
        g_OutputConsole.Output("surface_set_target failing as texture is NULL\n");
        return false;
    }
    // Up to 17 entries fit; with count at 17 the next set is refused.
    if (s.count >= kStackSize) {
        Error_Report("Surface stack is full - ensure surface_reset_target() is called for each surface_set_target().");
        return false;
    }
    // Nothing is pushed for these slots. The entry saved by the latest slot 0 set holds all four
    // targets, so the reset that takes it back also undoes these.
    if (slot != 0) {
        if (!changed)
            return true;
        s.targets[slot] = id;
        return GR_SetRenderTarget(slot, colour, nullptr);
    }
    SurfaceStackEntry& e = s.stack[s.count];
    const GRRect viewport = GR_GetViewport();
    e.viewportX = viewport.x;
    e.viewportY = viewport.y;
    e.viewportWidth = viewport.width;
    e.viewportHeight = viewport.height;
    // With an active camera, the view and matrices come from it and its id is kept, so the reset
    // can make it active again. Otherwise they come from the device state and the id is -1.
    if (const CCamera* camera = CCameraManager::GetActiveCamera()) {
        e.viewX = camera->GetViewX();
        e.viewY = camera->GetViewY();
        e.viewWidth = camera->GetViewWidth();
        e.viewHeight = camera->GetViewHeight();
        e.viewAngle = camera->GetViewAngle();
        e.view = camera->viewMat;
        e.projection = camera->projMat;
        e.camera = camera->GetID();
    } else {
        const GRViewArea area = GR_GetViewArea();
        e.viewX = area.x;
        e.viewY = area.y;
        e.viewWidth = area.width;
        e.viewHeight = area.height;
        e.viewAngle = area.angle;
        e.view = GR_GetMatrix(GR_MATRIX_VIEW);
        e.projection = GR_GetMatrix(GR_MATRIX_PROJECTION);
        e.camera = -1;
    }
    e.spriteCull = g_SpriteCull ? 1 : 0;
    std::copy(std::begin(s.targets), std::end(s.targets), e.targets);
    e.depthTarget = s.depthTarget;
    // Counted even when the target is the same, so that each set has its own reset. Setting
    // surface 7 twice makes two entries, though the second leaves the device's targets alone.
    ++s.count;
    if (!changed)
        return true;
    if (!GR_PushRenderTarget()) {
        Error_Report("surface stack is full - ensure surface_reset_target() is called for each surface_set_target().");
        return false;
    }
    if (!GR_SetRenderTarget(0, colour, depthTexture)) {
        g_OutputConsole.Output("surface_set_target failing as SetRenderTarget failed %d\n", s.count);
        return false;
    }
    // The new target starts with a view of its whole area from the origin, one unit to a pixel.
    GR_SetViewport(0, 0, surface->width, surface->height);
    Draw_ApplySurfaceCamera(0.0f, 0.0f, float(surface->width), float(surface->height), 0.0f);
    s.targets[0] = id;
    s.depthTarget = depthId;
    return true;
}

// Takes back the top entry. The failures return before the count drops, so the entry is still
// there for another try.
bool GR_Surface_ResetTarget()
{
    if (s.count == 0) {
        Error_Report("Unbalanced surface stack. you are trying to pop a surface that has not been set.");
        return false;
    }
    const SurfaceStackEntry& e = s.stack[s.count - 1];
    // All four slots are compared, not just slot 0, because a set in slots 1 to 3 changes the
    // targets without adding an entry.
    bool changed = e.depthTarget != s.depthTarget;
    for (int32_t i = 0; i < 4; ++i)
        changed = changed || e.targets[i] != s.targets[i];
    if (changed) {
        if (!DeviceValid()) {
            g_OutputConsole.Output("surface_reset_target failing as graphics not valid %d\n", s.count);
            return false;
        }
        VertexBuilder_Flush();
        if (!GR_PopRenderTarget()) {
            g_OutputConsole.Output("surface_reset_target failing as RestoreRenderTarget fails %d\n", s.count);
            return false;
        }
    }
    // The reference e stays readable after this, since lowering the count does not clear the
    // entry; only a later set writes over it.
    --s.count;
    std::copy(std::begin(e.targets), std::end(e.targets), s.targets);
    s.depthTarget = e.depthTarget;
    Sprite_SetCull(e.spriteCull != 0);
    // The last reset inside the GUI pass gives the GUI view back whole.
    if (g_GuiPassActive && s.count == 0) {
        Draw_SetupGuiView();
        return true;
    }
    // With the same targets as before, the viewport and view are left as they are now; only the
    // culling has been restored.
    if (!changed)
        return true;
    GR_SetViewport(e.viewportX, e.viewportY, e.viewportWidth, e.viewportHeight);
    // Both -1 and -2 give null here, as does an id the manager cannot find, and the saved view is
    // then used in place of a camera.
    CCamera* camera = e.camera >= 0 ? CCameraManager::GetCamera(e.camera) : nullptr;
    if (camera) {
        CCameraManager::SetActiveCamera(camera->GetID());
        camera->SetViewMat(e.view.m);
        camera->SetProjMat(e.projection.m);
        camera->UpdateMatrices();
        // Any camera but the default is finished once its matrices are back; the default one also
        // has its view set up again below.
        if (camera != CCameraManager::GetCamera(g_DefaultCameraId))
            return true;
    }
    if (!camera) {
        // No camera was active at the set: the saved view itself comes back.
        GR_SetViewArea(e.viewX, e.viewY, e.viewWidth, e.viewHeight, e.viewAngle);
        GR_UpdateCullRect(e.viewX, e.viewY, e.viewWidth, e.viewHeight, e.viewAngle);
        GR_SetMatrices(nullptr, &e.view, &e.projection);
        return true;
    }
    Draw_SetupTargetCamera(e.viewX, e.viewY, e.viewWidth, e.viewHeight, e.viewAngle, camera);
    {
        // Written a second time, after the setup call, so that the saved matrices have the last
        // word over whatever it set.
        camera->SetViewMat(e.view.m);
        camera->SetProjMat(e.projection.m);
        camera->UpdateMatrices();
    }
    return true;
}

int32_t GR_Surface_GetTarget() { return s.targets[0]; }
int32_t GR_Surface_GetTargetDepth() { return s.depthTarget; }
int32_t GR_Surface_GetTargetExt(int32_t slot) { return (slot >= 0 && slot < 4) ? s.targets[slot] : -1; }
int32_t GR_Surface_StackCount() { return s.count; }

// Called for a camera that is going away, so that a later reset does not look up its id, which
// might by then belong to another one.
void GR_SurfaceStack_ForgetCamera(int32_t camera)
{
    for (int32_t i = 0; i < s.count; ++i)
        if (s.stack[i].camera == camera)
            s.stack[i].camera = -2;
}

// Affects later creations only; existing surfaces keep the depth page they have, until a resize
// creates their pages anew.
void GR_Surface_SetDepthEnabled(bool enabled) { s.depthEnabled = enabled; }
bool GR_Surface_GetDepthEnabled() { return s.depthEnabled; }

// The caller owns the bitmap and must delete it. Null means no device, no colour texture, an empty
// area or a format other than 6. A failed read still gives a bitmap, with no pixels copied into
// it.
TBitmap* GR_Surface_Screenshot_Part(int32_t id, int32_t x, int32_t y, int32_t w, int32_t h)
{
    CSurface* surface = GR_Surface_Get(id);
    DeviceTexture* colour = GR_Surface_GetDeviceTexture(id);
    if (!DeviceValid() || !colour || w <= 0 || h <= 0)
        return nullptr;
    // Drawing still in the queue has to reach the surface before its pixels are read.
    VertexBuilder_Flush();
    if (colour->format != 6) {
        g_OutputConsole.Output("GR_Surface_Screenshot_Part - can't add surface with format %s, must be %s\n",
                               GR_Surface_FormatName(colour->format), "surface_rgba8unorm");
        return nullptr;
    }
    // The read fills what lies outside the surface with zeros itself.
    if (x < 0 || y < 0 || int64_t(x) + w > surface->width || int64_t(y) + h > surface->height)
        g_OutputConsole.Output("Trying to grab data from outside surface bounds: x = %d, y = %d, w = %d, h = %d\n", x,
                               y, w, h);
    uint8_t* pixels = static_cast<uint8_t*>(GR_D3D_ReadPixels(colour, x, y, w, h));
    TBitmap* bitmap = TBitmap_Create();
    bitmap->SetFormat(7);
    bitmap->SetWidth(w);
    bitmap->SetHeight(h);
    int32_t pitch = 0;
    uint8_t* base = bitmap->Lock(0, nullptr, &pitch);
    // The read gives rows packed at w * 4 bytes, while the bitmap has its own pitch, so each row
    // is copied alone. With w = 64, source row 2 starts at byte 512.
    if (base && pixels)
        for (int32_t row = 0; row < h; ++row)
            std::memcpy(base + size_t(row) * size_t(pitch), pixels + size_t(row) * size_t(w) * 4, size_t(w) * 4);
    bitmap->Unlock();
    if (pixels)
        MEM_FREE(pixels);
    return bitmap;
}

// ---- Drawing ----

namespace {

// Pi / 180, as the texture calls take radians: 90 degrees becomes about 1.5708.
constexpr float kDegreesToRadians = 0.017453292f;

// A result of -1 makes the draw calls below return false without drawing.
int32_t DrawPage(int32_t id)
{
    const CSurface* surface = GR_Surface_Get(id);
    return surface ? surface->colour : -1;
}

}  // namespace

bool GR_Surface_Draw(int32_t id, float x, float y)
{
    const int32_t page = DrawPage(id);
    return page >= 0 && Texture_Draw(page, x, y);
}

bool GR_Surface_DrawExt(int32_t id, float x, float y, float xscale, float yscale, float rotation, uint32_t colour,
                        float alpha)
{
    const int32_t page = DrawPage(id);
    return page >= 0 &&
           Texture_DrawExt(page, 0.0f, 0.0f, x, y, xscale, yscale, rotation * kDegreesToRadians, colour, alpha);
}

// Turns the wanted size into scales: a surface 128 wide drawn 64 wide gets 0.5. The tests written
// as !(w > 0) also turn away NaN, and the size checks prevent a division by zero.
bool GR_Surface_DrawStretched(int32_t id, float x, float y, float w, float h, uint32_t colour, float alpha)
{
    const CSurface* surface = GR_Surface_Get(id);
    if (!surface || surface->colour < 0 || !(w > 0.0f) || !(h > 0.0f) || surface->width <= 0 ||
        surface->height <= 0)
        return false;
    return Texture_DrawExt(surface->colour, 0.0f, 0.0f, x, y, w / float(surface->width), h / float(surface->height),
                           0.0f, colour, alpha);
}

// Unlike the other draw calls, this one reports an error when the surface is missing.
bool GR_Surface_DrawPart(int32_t id, float left, float top, float w, float h, float x, float y, float xscale,
                         float yscale, uint32_t colour, float alpha)
{
    const int32_t page = DrawPage(id);
    if (page < 0) {
        Error_Report("Trying to use non-existing surface.");
        return false;
    }
    return Texture_DrawPart(page, left, top, w, h, x, y, xscale, yscale, 0.0f, colour, alpha);
}

bool GR_Surface_DrawGeneral(int32_t id, float left, float top, float w, float h, float x, float y, float xscale,
                            float yscale, float rotation, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                            float alpha)
{
    const int32_t page = DrawPage(id);
    return page >= 0 && Texture_DrawGeneral(page, left, top, w, h, x, y, xscale, yscale,
                                            rotation * kDegreesToRadians, c1, c2, c3, c4, alpha);
}

// Draws from the page's own origin; x and y place the pattern, and the area arguments are passed
// on unchanged.
bool GR_Surface_DrawTiled(int32_t id, float x, float y, float xscale, float yscale, bool htiled, bool vtiled,
                          float areaLeft, float areaTop, float areaWidth, float areaHeight, uint32_t colour,
                          float alpha)
{
    const int32_t page = DrawPage(id);
    return page >= 0 && Texture_DrawTiled(page, 0.0f, 0.0f, x, y, xscale, yscale, htiled, vtiled, areaLeft, areaTop,
                                          areaWidth, areaHeight, colour, alpha);
}

// Deletes the records but unloads no pages, and leaves nextId and the stack alone. The next call
// to Table() makes a new table and registers the lookup again.
void GR_Surface_ClearTable()
{
    if (!s.table)
        return;
    s.table->ForEach([](int32_t, CSurface* surface) { delete surface; });
    delete s.table;
    s.table = nullptr;
}

// Unloads the pages directly rather than popping targets, since the whole stack is wiped below.
// The table must be cleared before the assignment, which would otherwise lose the only pointer to
// it. Ids start from 0 again and depth is switched back on.
void GR_Surface_ResetState()
{
    if (s.table)
        s.table->ForEach([](int32_t, CSurface* surface) {
            Texture_Unload(surface->colour);
            Texture_Unload(surface->depth);
        });
    GR_Surface_ClearTable();
    s = SurfaceState{};
}
