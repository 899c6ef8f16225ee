/*
 * Draws one whole frame for the current room. Draw_Frame runs the Pre-Draw event against the
 * window, points rendering at the application surface, lets DrawViewless or DrawViews run the
 * room's draw events through Draw_View, then stretches the surface into the window under the GUI
 * pass and the cursor. Order matters: Draw_UpdateViewPorts has to set the surface scale before
 * DrawViews reads it. Event code may change shared state between passes, so rectangles and scales
 * are copied beforehand, and several steps flush queued vertices so that a batch is drawn under
 * the states it was built for.
 */
#include "Files/Draw/Draw_Frame.h"

#include "Files/Base/Base_CallLog.h"
#include "Files/Base/Base_Error.h"
#include "Files/Draw/Draw_Builtins.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_GlobalState.h"
#include "Files/Debug/Debug_Frame.h"
#include "Files/Debug/Debug_Main.h"
#include "Files/Graphics/Draw_Gui.h"
#include "Files/Draw/Draw_Layers.h"
#include "Files/Graphics/Draw_Shape.h"
#include "Files/Graphics/Graphics_ApplicationSurface.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Device.h"
#include "Files/Graphics_API/DirectX11/DirectX11_DrawState.h"
#include "Files/Graphics/Graphics_Frame.h"
#include "Files/Graphics/Graphics_Camera.h"
#include "Files/Graphics/Graphics_Surface.h"
#include "Files/Graphics/Graphics_ViewPort.h"
#include "Files/Graphics/Graphics_Window.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Device.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Display.h"
#include "Files/Graphics_API/DirectX11/DirectX11_DrawState.h"
#include "Files/Graphics_API/DirectX11/DirectX11_RenderState.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Shader.h"
#include "Files/Graphics_API/DirectX11/DirectX11_State.h"
#include "Files/Graphics_API/DirectX11/DirectX11_StateBlock.h"
#include "Files/Graphics_API/DirectX11/DirectX11_View.h"
#include "Files/Object/Object_Event.h"
#include "Files/Object/Object_Table.h"
#include "Files/Room/Room_Main.h"
#include "Files/Sprite/Sprite_Main.h"
#include "ui/UILayer.h"

#include <algorithm>
#include <cmath>

bool g_DrawEventEnabled = true;
int32_t g_CursorImage = 0;

// Leaves the deferred flush hook installed: only the draw-event switch, the cursor frame, the
// drawing instance and the statistics go back to their start values.
void Draw_ResetState()
{
    g_DrawEventEnabled = true;
    g_CursorImage = 0;
    g_pDrawingInstance = nullptr;
    g_DrawEventStats = DrawEventStats{};
}

namespace {

// The device texture of the surface the current view draws into; null
// while views draw into the application surface or the window.
DeviceTexture* s_viewTargetTexture = nullptr;

DrawDeferredFlush s_deferredFlush = nullptr;

void FlushDeferred()
{
    if (s_deferredFlush != nullptr)
        s_deferredFlush();
}

int32_t BackWidth() { return g_BackBufferWidth; }
int32_t BackHeight() { return g_BackBufferHeight; }

// Scope guard around a profiler section. The flag is latched at construction, so Begin and End
// stay paired even if Profiler_FrameActive changes while the section is open, and an early return
// still closes it.
struct ProfileSection {
    bool on;
    ProfileSection(int32_t category, int32_t id) : on(Profiler_FrameActive)
    {
        if (on)
            Profiler_Begin(category, id);
    }
    ~ProfileSection()
    {
        if (on)
            Profiler_End();
    }
    // A copy would run Profiler_End a second time for one Begin.
    ProfileSection(const ProfileSection&) = delete;
    ProfileSection& operator=(const ProfileSection&) = delete;
};

// True when the application surface's draw at the end of the frame will
// replace every pixel of the window and nothing draws into the window
// before it: a colour clear of the window then changes no pixel.
bool SurfaceDrawCoversWindow(int32_t W, int32_t H)
{
    const ApplicationSurfaceRecord& a = g_ApplicationSurface;
    // A flush hook, a pushed surface or a Post-Draw event could each touch the window before the
    // surface does, so any of them makes the full colour clear necessary.
    if (!a.drawEnabled || !a.inUse || !GR_Surface_GetDeviceTexture(a.id) || s_deferredFlush != nullptr ||
        GR_Surface_StackCount() > 0 || Draw_EventMayRun(EVENT_DRAW, DRAW_EVENT_POST))
        return false;
    // With an empty surface Draw_ApplicationSurface returns without drawing, so the window would
    // be left without its colour if the clear were skipped.
    const float sw = float(GR_Surface_GetWidth(a.id)), sh = float(GR_Surface_GetHeight(a.id));
    if (!(sw > 0.0f) || !(sh > 0.0f) || W <= 0 || H <= 0)
        return false;
    // The same fit as Draw_ApplicationSurface: no bars.
    if (g_KeepAspectRatio) {
        // A 640 by 320 surface has ratio 2, so a window 1280 wide needs height 640: at exactly 640
        // nothing is left over, while at 720 there are bars that need the clear colour.
        const float fitH = float(W) / (sw / sh);
        if (float(H) > fitH || float(H) < fitH)
            return false;
    }
    // The draw runs unblended and solid; only the write mask can keep a
    // pixel.
    return RenderStateManager::GetRenderState(RS_COLORWRITEENABLE) == 15 &&
           RenderStateManager::GetRenderState(RS_FILLMODE) == 3;
}

CCamera* SurfaceCamera()
{
    CCamera* camera = CCameraManager::GetCamera(g_SurfaceCameraId);
    return camera ? camera : CCameraManager::GetDefaultCamera();
}

// Without views the whole application surface acts as view 0 and the camera area spans the room.
// The width and height given to Draw_View are the surface's own size unless an active camera
// supplies its view size.
void DrawViewless(CRoom* room)
{
    const ApplicationSurfaceRecord& a = g_ApplicationSurface;
    GR_SetViewCurrent(0);
    VertexBuilder_Flush();
    GR_SetViewport(0, 0, a.width, a.height);
    Draw_ApplySurfaceCamera(0.0f, 0.0f, float(room->width), float(room->height), 0.0f);
    float width = float(a.width), height = float(a.height);
    if (CCamera* camera = CCameraManager::GetActiveCamera()) {
        camera->RunBeginScript();
        camera->UpdateMatrices();
        width = camera->GetViewWidth();
        height = camera->GetViewHeight();
    }
    Draw_View(GR_GetCullRect(), width, height);
    // The camera is looked up afresh by id after the drawing, so no pointer taken before the draw
    // events is used here.
    if (CCamera* camera = SurfaceCamera())
        camera->RunEndScript();
    CCameraManager::SetActiveCamera(-1);
}

void DrawViews(CRoom* room)
{
    const ApplicationSurfaceRecord& a = g_ApplicationSurface;
    // The window colour's top byte is replaced by full alpha: 0x00336699 is cleared as 0xFF336699.
    if (room->clearViewportBackground)
        Draw_Clear(0xFF000000u | (GR_Window_GetColour() & 0xFFFFFFu));
    // Copied because a view's events may change the scale. The pair is set again before each view
    // and once more after the loop, so every view starts from the factors Draw_UpdateViewPorts
    // worked out.
    const float scaleX = a.scaleX, scaleY = a.scaleY;
    for (int32_t i = 0; i < 8; ++i) {
        GR_SetViewCurrent(i);
        ApplicationSurface_SetScale(scaleX, scaleY);
        const CRoomView& view = room->views[i];
        if (!view.visible)
            continue;
        s_viewTargetTexture = nullptr;
        float width = float(view.portWidth), height = float(view.portHeight);
        // A view whose surface no longer exists falls back to its port on the application surface
        // instead of being skipped.
        if (view.surfaceId == -1 || !GR_Surface_Exists(view.surfaceId)) {
            // Ports are scaled and rounded by adding one half before the cut: a port 333 wide at
            // scale 1.5 gives 499.5, then 500.
            GR_SetViewport(int32_t(float(view.portX) * scaleX + 0.5f), int32_t(float(view.portY) * scaleY + 0.5f),
                           int32_t(float(view.portWidth) * scaleX + 0.5f),
                           int32_t(float(view.portHeight) * scaleY + 0.5f));
        } else {
            // Vertices queued so far belong to the previous target and must be drawn before the
            // target changes.
            VertexBuilder_Flush();
            CCameraManager::SetActiveCamera(view.cameraId);
            if (GR_Surface_SetTarget(0, view.surfaceId, -1))
                s_viewTargetTexture = GR_Surface_GetDeviceTexture(view.surfaceId);
            // A view with its own surface fills that surface completely; the application surface
            // scale plays no part.
            width = float(GR_Surface_GetWidth(view.surfaceId));
            height = float(GR_Surface_GetHeight(view.surfaceId));
            GR_SetViewport(0, 0, int32_t(width), int32_t(height));
        }
        CCameraManager::SetActiveCamera(view.cameraId);
        if (CCamera* camera = CCameraManager::GetActiveCamera()) {
            camera->RunBeginScript();
            camera->UpdateMatrices();
            width = camera->GetViewWidth();
            height = camera->GetViewHeight();
        }
        Draw_View(GR_GetCullRect(), width, height);
        // The view's events may have made another camera active, so the view's own is selected
        // again before its end script runs.
        CCameraManager::SetActiveCamera(view.cameraId);
        if (CCamera* camera = CCameraManager::GetActiveCamera())
            camera->RunEndScript();
        CCameraManager::SetActiveCamera(-1);
        // Only a view that set its own target resets one. Doing so for the other views would take
        // away the application surface target that Draw_Frame set.
        if (s_viewTargetTexture) {
            s_viewTargetTexture = nullptr;
            GR_Surface_ResetTarget();
        }
    }
    ApplicationSurface_SetScale(scaleX, scaleY);
    VertexBuilder_Flush();
}

// Runs the GUI events in window pixels. The layer passes are nested: the GUI layers' begin comes
// first and their end follows the Draw GUI event, with the Draw GUI Begin and End events inside
// and after them. Deferred changes are flushed after each step, so the next one sees them.
void GuiPass()
{
    const float W = float(BackWidth()), H = float(BackHeight());
    Graphics_SetGuiPassActive(true);
    GR_SetViewport(0, 0, BackWidth(), BackHeight());
    Matrix44 projection;
    Matrix_BuildOrtho(&projection, W, -(GR_GetRenderTargetVerticalSign() * H), 1.0f, 32000.0f);
    GR_SetMatrix(GR_MATRIX_PROJECTION, projection);
    Draw_ApplyGuiSize();
    // Taken by value after Draw_ApplyGuiSize, so all the passes below share one rectangle even if
    // an event changes the global.
    const GRCullRect gui = g_ViewCullRect;
    UILayer_LayoutAllForTarget({gui.left, gui.top, gui.right, gui.bottom}, 4);
    Draw_LayerEvent(gui, EVENT_DRAW, DRAW_EVENT_BEGIN, DRAW_PASS_GUI);
    FlushDeferred();
    Draw_LayerEvent(gui, EVENT_DRAW, DRAW_EVENT_GUI_BEGIN, DRAW_PASS_VIEW);
    FlushDeferred();
    Draw_Layers(gui, DRAW_PASS_GUI);
    FlushDeferred();
    Draw_LayerEvent(gui, EVENT_DRAW, DRAW_EVENT_GUI, DRAW_PASS_VIEW);
    FlushDeferred();
    Draw_LayerEvent(gui, EVENT_DRAW, DRAW_EVENT_END, DRAW_PASS_GUI);
    FlushDeferred();
    Draw_LayerEvent(gui, EVENT_DRAW, DRAW_EVENT_GUI_END, DRAW_PASS_VIEW);
    FlushDeferred();
    Graphics_SetGuiPassActive(false);
}

// Sets only the view matrix and relies on the projection in force, which is why it runs after
// GuiPass.
void DrawCursor()
{
    CSprite* sprite = Sprite_Get(g_CursorSprite);
    if (!sprite)
        return;
    Matrix44 view;
    Matrix_BuildIdentity(&view);
    // Moves the origin to the window's centre: in a window 1280 wide, x 0 lands at -640 and x 1280
    // at 640. The depth of 16000 lies between the planes 1 and 32000 of the GUI projection.
    view.m[12] = -float(BackWidth()) * 0.5f;
    view.m[13] = -float(BackHeight()) * 0.5f;
    view.m[14] = 16000.0f;
    GR_SetMatrix(GR_MATRIX_VIEW, view);
    // Culling is off just for this sprite, since the cull rectangle left by earlier passes need
    // not contain the mouse; the previous setting is put back.
    const bool cull = g_SpriteCull;
    Sprite_SetCull(false);
    sprite->DrawExt(float(g_CursorImage), float(GR_Display_GetMouseX()), float(GR_Display_GetMouseY()), 1.0f, 1.0f,
                    0.0f, 0xFFFFFFu, 1.0f);
    Sprite_SetCull(cull);
    GR_SetViewCurrent(0);
}

}  // namespace

// An installed flush also makes SurfaceDrawCoversWindow answer false, so the frame then uses the
// full window clear.
void Draw_SetDeferredFlush(DrawDeferredFlush flush) { s_deferredFlush = flush; }

bool Draw_FrameMayDrawDirect()
{
    // Looked up again only when the names bound change.
    static uint32_t serial = ~0u;
    // Starts as true, which withholds direct drawing until a lookup has shown that none of the
    // reading built-ins is bound.
    static bool reads = true;
    if (serial != Code_FunctionBoundSerial()) {
        serial = Code_FunctionBoundSerial();
        reads = false;
        for (const char* name : {"screen_save", "screen_save_part", "draw_getpixel", "draw_getpixel_ext"})
            reads = reads || Code_FunctionIsBound(Code_FunctionFindBuiltin(name));
    }
    const CRoom* room = g_pCurrentRoom;
    return !reads && (!room || room->clearDisplayBuffer);
}

void Draw_Frame()
{
    CallLog_Record("Draw_Frame");
    ProfileSection section(6, 12);
    CRoom* room = g_pCurrentRoom;
    // A reference, not a copy: the tests of inUse and drawEnabled further down see what the upkeep
    // and the events have done to the record.
    const ApplicationSurfaceRecord& a = g_ApplicationSurface;
    const int32_t W = BackWidth(), H = BackHeight();
    if (!room) {
        // Before the first room (and in games without rooms) the window
        // shows its colour: there is nothing to draw into the surface.
        GR_SetViewport(0, 0, W, H);
        Draw_Clear(0xFF000000u | (GR_Window_GetColour() & 0xFFFFFFu));
        return;
    }
    ApplicationSurface_Upkeep();
    GR_SetViewport(0, 0, W, H);
    Draw_ApplySurfaceCamera(0.0f, 0.0f, float(W), float(H), 0.0f);
    ApplicationSurface_SetScale(1.0f, 1.0f);

    // Read before the Pre-Draw event, so a change the event makes to the room's flag does not
    // alter this frame's decision.
    const bool clearWanted = room->clearDisplayBuffer;
    const bool handled = Draw_PreDrawEvent({0.0f, 0.0f, float(W), float(H)}, EVENT_DRAW, DRAW_EVENT_PRE, clearWanted);
    FlushDeferred();
    // With the application surface in use the window clear is put off until the views are done,
    // when SurfaceDrawCoversWindow can tell whether clearing the colour is needed at all.
    bool clearBeforePostDraw = false;
    if (clearWanted && !handled) {
        if (!a.inUse)
            Draw_Clear(0xFF000000u | (GR_Window_GetColour() & 0xFFFFFFu));
        else
            clearBeforePostDraw = true;
    }
    if (a.inUse)
        GR_Surface_SetTarget(0, a.id, -1);

    Draw_UpdateViewPorts();
    s_viewTargetTexture = nullptr;
    if (!room->viewsEnabled)
        DrawViewless(room);
    else
        DrawViews(room);
    if (a.inUse)
        GR_Surface_ResetTarget();

    GR_SetViewport(0, 0, W, H);
    GR_SetViewArea(0.0f, 0.0f, float(W), float(H), 0.0f);
    Draw_ApplySurfaceCamera(0.0f, 0.0f, float(W), float(H), 0.0f);
    {
        // Post-Draw works in window pixels, so the scale is 1 while it runs and the views' factors
        // return afterwards.
        const float scaleX = a.scaleX, scaleY = a.scaleY;
        ApplicationSurface_SetScale(1.0f, 1.0f);
        if (clearBeforePostDraw) {
            const uint32_t colour = 0xFF000000u | (GR_Window_GetColour() & 0xFFFFFFu);
            if (SurfaceDrawCoversWindow(W, H)) {
                // Depth and stencil only: the surface draw replaces the colour.
                VertexBuilder_Flush();
                GR_D3D_Clear(colour, 1.0f, 0, 6);
            } else {
                Draw_Clear(colour);
            }
        }
        Draw_LayerEvent({0.0f, 0.0f, float(W), float(H)}, EVENT_DRAW, DRAW_EVENT_POST, DRAW_PASS_VIEW);
        FlushDeferred();
        ApplicationSurface_SetScale(scaleX, scaleY);
    }
    GR_SetClampedDepth(0.0f);

    if (a.drawEnabled && a.inUse)
        Draw_ApplicationSurface(a.id, 0, 0, W, H, g_KeepAspectRatio, true);
    GuiPass();

    // A set target without its reset would send the cursor into a surface, so the mismatch is
    // reported and the cursor left out for this frame.
    if (const int32_t depth = GR_Surface_StackCount(); depth > 0)
        Error_Report("Unbalanced surface stack. You MUST use surface_reset_target() for each set. {%d}\n", depth);
    else
        DrawCursor();
}

void Draw_View(const GRCullRect& viewRect, float viewWidth, float viewHeight)
{
    ProfileSection section(6, 13);
    Graphics_SetViewCullRect(viewRect);
    // The parameter is a reference that may alias shared state; the copy keeps one rectangle for
    // all three passes.
    const GRCullRect rect = viewRect;
    // Flags 6 clear depth and stencil but not colour, so a view is not hidden by the depth of an
    // earlier one while its picture stays.
    if (g_pCurrentRoom && g_pCurrentRoom->clearDisplayBuffer)
        GR_D3D_Clear(0, 1.0f, 0, 6);
    UILayer_LayoutAllForTarget({0.0f, 0.0f, viewWidth, viewHeight}, 2);
    Draw_LayerEvent(rect, EVENT_DRAW, DRAW_EVENT_BEGIN, DRAW_PASS_VIEW);
    FlushDeferred();
    Draw_Layers(rect, DRAW_PASS_VIEW);
    FlushDeferred();
    Draw_LayerEvent(rect, EVENT_DRAW, DRAW_EVENT_END, DRAW_PASS_VIEW);
    FlushDeferred();
}

void Draw_UpdateViewPorts()
{
    CRoom* room = g_pCurrentRoom;
    if (!room)
        return;
    if (!room->viewsEnabled) {
        for (int32_t i = 0; i < 8; ++i)
            GR_ViewPort_Clear(i);
        return;
    }
    for (int32_t i = 0; i < 8; ++i) {
        const CRoomView& view = room->views[i];
        if (!view.visible || view.cameraId == -1)
            continue;
        GR_SetViewCurrent(i);
        if (CCamera* camera = CCameraManager::GetCamera(view.cameraId))
            camera->Update(&Instance_FindFollowed);
        GR_SetViewCurrent(0);
    }
    // The ports' extent on both sides: the ports together fill the target.
    float minX = 999999.0f, minY = 999999.0f, maxX = -999999.0f, maxY = -999999.0f;
    for (int32_t i = 0; i < 8; ++i) {
        GR_ViewPort_Clear(i);
        const CRoomView& v = room->views[i];
        if (!v.visible)
            continue;
        GR_ViewPort_Set(i, float(v.portX), float(v.portY), float(v.portWidth), float(v.portHeight), v.x, v.y, v.width,
                        v.height, v.angle, v.surfaceId, v.cameraId);
        minX = std::min(minX, float(v.portX));
        minY = std::min(minY, float(v.portY));
        maxX = std::max(maxX, float(v.portX + v.portWidth));
        maxY = std::max(maxY, float(v.portY + v.portHeight));
    }
    const ApplicationSurfaceRecord& a = g_ApplicationSurface;
    // Two ports of 640 by 720 side by side span 1280 by 720; on a surface of 1920 by 1080 both
    // factors are 1.5.
    ApplicationSurface_SetScale(maxX > minX ? float(a.width) / (maxX - minX) : 1.0f,
                                maxY > minY ? float(a.height) / (maxY - minY) : 1.0f);
}

void Draw_ApplicationSurface(int32_t surface, int32_t x, int32_t y, int32_t w, int32_t h, bool keepAspect,
                             bool resetStates)
{
    VertexBuilder_Flush();
    if (!GR_Surface_GetDeviceTexture(g_ApplicationSurface.id))
        return;
    const float sw = float(GR_Surface_GetWidth(surface)), sh = float(GR_Surface_GetHeight(surface));
    if (sw <= 0.0f || sh <= 0.0f)
        return;
    // Remembered so that the caller's shader returns once the plain copy is done.
    ShaderProgram* shader = Graphics_API_GetCurrentProgram();
    if (resetStates) {
        RenderState_Set(RS_CULLMODE, 0);
        RenderState_Set(RS_ZENABLE, 0);
        RenderState_Set(RS_LIGHTING, 0);
        RenderState_Set(RS_FOGENABLE, 0);
        RenderState_Set(RS_ALPHABLENDENABLE, 0);
        RenderState_Set(RS_ALPHATESTENABLE, 0);
        RenderState_Set(RS_STENCILENABLE, 0);
        Graphics_API_SetCurrentProgram(nullptr);
    }
    float left = 0.0f, top = 0.0f, right = float(w), bottom = float(h);
    if (keepAspect) {
        // Surface 640 by 320 into 1280 by 720: the fitting height is 640, so 640 rows are drawn
        // from top 40 to 680. Into 1600 by 600 it is 800, so 1200 columns are drawn from left 200
        // to 1400.
        const float fitH = float(w) / (sw / sh);
        if (float(h) > fitH) {
            const float drawn = sh / sw * float(w);
            top = (float(h) - drawn) * 0.5f;
            bottom = top + drawn;
        } else if (float(h) < fitH) {
            const float drawn = sw / sh * float(h);
            left = (float(w) - drawn) * 0.5f;
            right = left + drawn;
        }
    }
    // Whole-pixel offsets are required too: a 640 by 360 surface in a 640 by 361 area gets top 0.5
    // and keeps its filters.
    if (resetStates && right - left == sw && bottom - top == sh && left == std::floor(left) &&
        top == std::floor(top)) {
        // One texel a pixel: point sampling is the exact copy, and the
        // cheaper one. The restore below brings the filters back.
        for (int32_t kind : {0, 1, 4})
            RenderState_SetSampler(0, kind, 0);
    }
    GR_Surface_DrawStretched(surface, float(x) + left, float(y) + top, right - left, bottom - top, 0xFFFFFFu, 1.0f);
    // The quad has to be drawn before the states and the shader are put back, or it would use the
    // restored ones.
    VertexBuilder_Flush();
    if (resetStates) {
        RenderStateManager::ApplyAllStates();
        Graphics_API_SetCurrentProgram(shader);
    }
}

void Draw_FitScreenToRoom(CRoom* room)
{
    CallLog_Record("Draw_FitScreenToRoom");
    if (!room)
        room = g_pCurrentRoom;
    if (!room)
        return;
    int32_t width = room->width, height = room->height;
    if (room->viewsEnabled) {
        // Eight is the smallest size a room with views can ask for, also when no view is visible
        // or all ports end left of or above it.
        width = height = 8;
        for (const CRoomView& v : room->views)
            if (v.visible) {
                // Ports come from scripts and saved games: summed wide.
                const int64_t right = int64_t(v.portX) + v.portWidth, bottom = int64_t(v.portY) + v.portHeight;
                width = int32_t(std::clamp<int64_t>(std::max<int64_t>(width, right), INT32_MIN, INT32_MAX));
                height = int32_t(std::clamp<int64_t>(std::max<int64_t>(height, bottom), INT32_MIN, INT32_MAX));
            }
    }
    // The drawing area never exceeds the back buffer: a room 1920 wide with a buffer of 1280 gives
    // 1280.
    width = std::min(width, BackWidth());
    height = std::min(height, BackHeight());
    int32_t gameW = 0, gameH = 0;
    GR_GetScreenSize(&gameW, &gameH);
    if (width != gameW || height != gameH)
        GR_SetScreenSize(width, height);
}
