/*
 * Brings drawing up on a window, brackets each frame and derives the 2D view area. GR_Init settles
 * the sizes, creates the display, empties the texture and surface tables, applies the render
 * states and makes the white page last; GR_Shutdown lets go of the GPU resources before the
 * device. GR_BeginFrame and GR_EndFrame do nothing without a device, and an ended frame is either
 * flipped or only paced. GR_SetViewFromMatrices falls back on the room sizes handed over through
 * GR_SetRoomLink when the projection is a perspective one.
 */
#include "Files/Graphics/Graphics_Frame.h"
#include "Files/Graphics/Graphics_Surface.h"

#include "Files/Base/Base_CallLog.h"
#include "Files/Buffer/Buffer_VertexBuffer.h"
#include "Files/Code/Code_Value.h"
#include "Files/Debug/Debug_Main.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Device.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Display.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Pacing.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Matrix.h"
#include "Files/Graphics_API/DirectX11/DirectX11_State.h"
#include "Files/Graphics_API/DirectX11/DirectX11_StateBlock.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Textures.h"
#include "Files/Graphics_API/DirectX11/DirectX11_View.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Window.h"
#include "Files/Sprite/Sprite_Load.h"
#include "Files/Sprite/Sprite_TexturePage.h"
#include "Platform/Platform_Timing.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kTwoPi = 6.2831855f;

struct FrameGlue {
    int64_t frameEndTime = 0;
};
FrameGlue s_glue;

bool HaveDevice() { return GR_D3D_Device != nullptr; }

// The 1 x 1 opaque white page that untextured drawing samples.
const uint32_t kWhitePixel = 0xFFFFFFFFu;
int32_t s_whitePage = -1;

// Keeps the page while its id still resolves. GR_Init sets the id to -1 after Texture_FreeAll, so
// there a new page is made.
void CreateWhitePage()
{
    if (s_whitePage >= 0 && Texture_GetPageIfInUse(s_whitePage))
        return;
    s_whitePage = Texture_CreateFromImageData(reinterpret_cast<const uint8_t*>(&kWhitePixel), 4, false);
    // With a single texel, one texel spans the whole texture, hence a texel size of 1.0. When no
    // page could be made the lookup gives null and there is nothing to size.
    if (TexturePage* page = Texture_GetPageIfInUse(s_whitePage)) {
        page->width = page->height = 1;
        page->textureWidth = page->textureHeight = 1;
        page->texelWidth = page->texelHeight = 1.0f;
    }
}

Vector3 MapPoint(const Matrix44& m, float x, float y)
{
    // Row-vector product with w taken as 1: elements 12 to 14 are the translation. The result is
    // not divided by w, so this suits affine and orthographic matrices only; the perspective case
    // leaves GR_SetViewFromMatrices before any call.
    const float* a = m.m;
    return {x * a[0] + y * a[4] + a[12], x * a[1] + y * a[5] + a[13], x * a[2] + y * a[6] + a[14]};
}

}  // namespace

// ---- Start-up and shutdown ----

bool GR_Init(void* window, int32_t width, int32_t height, uint64_t optionFlags)
{
    // A back buffer size of 0 or less sets no limit. With a limit of 1280, a requested width of
    // 1920 becomes 1280 and one of 800 stays.
    const SharedRunnerBlock& block = *g_pSharedRunnerBlock;
    if (block.backBufferWidth > 0 && width > block.backBufferWidth)
        width = block.backBufferWidth;
    if (block.backBufferHeight > 0 && height > block.backBufferHeight)
        height = block.backBufferHeight;
    GR_Device_ResetCounters();
    // The quick sprite draws hold only while profiling is off: a toggle
    // makes their view cache be taken again.
    Profiler_SetToggleHook([](bool) { GR_BumpViewVersion(); });
    GR_InitScreenSize(width, height);
    GR_SetBackBufferSize(width, height);

    // A failure does not return at once: the tables and cached states below are still reset, and
    // the steps under HaveDevice are skipped.
    const bool ok = GR_D3D_InitDisplay(static_cast<HWND>(window), width, height, uint32_t(optionFlags));
    Matrix44 identity;
    Matrix_BuildIdentity(&identity);
    GR_SetMatrix(GR_MATRIX_WORLD, identity);
    Texture_FreeAll();
    GR_Surface_ClearTable();
    // Texture_FreeAll has dropped the old page, so its id must not be reused by CreateWhitePage.
    s_whitePage = -1;
    RenderStateManager::Init();
    if (HaveDevice()) {
        RenderState_Init();
        GR_BindTexture(0, nullptr);
        GR_SetTextureInterpolation((optionFlags & GR_FLAG_INTERPOLATE) != 0);
        VertexBuilder_Flush();
        RenderStateManager::ApplyAllStates();
    }
    GR_D3D_Clear(0, 1.0f, 0, 7);
    if (HaveDevice()) {
        VertexBuilder_Flush();
        GR_SetViewport(0, 0, g_BackBufferWidth, g_BackBufferHeight);
    }
    GR_SetViewArea(0.0f, 0.0f, float(g_BackBufferWidth), float(g_BackBufferHeight), 0.0f);
    GR_Display_PostInit();
    CreateWhitePage();
    return ok;
}

void GR_Shutdown()
{
    s_whitePage = -1;
    // Frozen buffers, surfaces and the vertex builder go before the device that GR_D3D_Shutdown
    // takes down.
    VertexBuffer_ReleaseFrozen();
    GR_Surface_FreeAll();
    VertexBuilder_Shutdown();
    GR_D3D_Shutdown();
}

bool GR_IsInitialised() { return HaveDevice(); }

bool GR_ResetAfterDeviceChange()
{
    CallLog_Record("GR_ResetAfterDeviceChange");
    // Surface contents do not survive the reset: the surfaces go first.
    GR_Surface_FreeAll();
    if (!GR_Display_Reset())
        return false;
    GR_D3D_Clear(0, 1.0f, 0, 7);
    // The cached states are pushed again as a whole, so the device matches the cache after the
    // reset.
    RenderStateManager::ApplyAllStates();
    return true;
}

void GR_ApplyWindowSize()
{
    CallLog_Record("GR_ApplyWindowSize");
    GR_Display_ApplyWindowSize();
}

// ---- Frames ----

bool GR_BeginFrame()
{
    CallLog_Record("GR_BeginFrame");
    if (!HaveDevice())
        return false;
    ProfilerScope profile(PROFILER_CATEGORY_ENGINE, PROFILER_START_FRAME);
    GR_Display_BeginScene();
    return true;
}

bool GR_EndFrame(bool present)
{
    CallLog_Record(present ? "GR_EndFrame(present)" : "GR_EndFrame");
    if (!HaveDevice())
        return false;
    ProfilerScope profile(PROFILER_CATEGORY_ENGINE, PROFILER_END_FRAME);
    GR_Display_EndScene();
    // Taken before the flip or the pacing wait, so GR_GetFrameEndTime leaves both out.
    s_glue.frameEndTime = Timing_GetMicroseconds();
    if (present) {
        const int64_t start = Timing_GetMicroseconds();
        Flip();
        const int64_t end = Timing_GetMicroseconds();
        // The present cost is the time spent in Flip less g_SyncWaitTime: 5000 microseconds in
        // Flip with 4000 of sync wait count as 1000.
        GR_Display_SetPresentTimes(end, end - start - g_SyncWaitTime);
    } else {
        GR_Display_PaceFrame();
        // Nothing was presented, so the last stamp stays and the cost is 0.
        GR_Display_SetPresentTimes(g_GRDisplay.lastPresentStamp, 0);
    }
    return true;
}

int64_t GR_GetFrameEndTime() { return s_glue.frameEndTime; }
int32_t GR_GetWhitePage() { return s_whitePage; }

namespace {
// constinit makes the link constant-initialised, so its pointers are null before any start-up code
// runs.
constinit GRRoomLink s_roomLink;
}  // namespace

// Only the pointers are copied. The room's integers must outlive the link, or a new link must be
// set before they go.
void GR_SetRoomLink(const GRRoomLink& link) { s_roomLink = link; }
const GRRoomLink& GR_GetRoomLink() { return s_roomLink; }

void GR_SetViewFromMatrices(const Matrix44& view, const Matrix44& projection, const Matrix44* inverseView,
                            const Matrix44* inverseViewProjection)
{
    // In this row-vector layout a non-zero element 11 makes w depend on z, which marks a
    // perspective projection.
    if (projection.m[11] != 0.0f) {
        float w = 1.0f, h = 1.0f;
        // Only the width pointer is tested, so a link must set both sizes or neither.
        if (s_roomLink.width) {
            w = float(*s_roomLink.width);
            h = float(*s_roomLink.height);
        }
        GR_SetViewAreaOnly(0.0f, 0.0f, w, h, 0.0f);
        return;
    }
    Matrix44 iv, ivp;
    if (inverseView) {
        iv = *inverseView;
    } else {
        // Matrix_Inverse works in place, so the caller's view is copied first.
        iv = view;
        Matrix_Inverse(&iv);
    }
    if (inverseViewProjection) {
        ivp = *inverseViewProjection;
    } else {
        Matrix_Multiply(&ivp, view, projection);
        Matrix_Inverse(&ivp);
    }
    // The middles of the four clip-space edges are taken back to the world. Their distances give
    // the view's size even when the view is rotated.
    const Vector3 left = MapPoint(ivp, -1.0f, 0.0f), right = MapPoint(ivp, 1.0f, 0.0f);
    const Vector3 bottom = MapPoint(ivp, 0.0f, -1.0f), top = MapPoint(ivp, 0.0f, 1.0f);
    auto distance = [](const Vector3& a, const Vector3& b) {
        const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
        return std::sqrt(dx * dx + dy * dy + dz * dz);
    };
    const float width = distance(left, right);
    const float height = distance(bottom, top);
    // The inverse view's translation is the camera position, the centre of the area. A camera at
    // (500, 300) with a 400 x 200 view gives the corner (300, 200).
    const float x = iv.m[12] - width / 2.0f;
    const float y = iv.m[13] - height / 2.0f;
    float angle = 0.0f;
    if (height != 0.0f) {
        const float ux = (top.x - bottom.x) / height, uy = (top.y - bottom.y) / height;
        // Rounding can push uy slightly past 1, where acos gives NaN, hence the clamp. acos covers
        // only half a turn, so the sign of ux picks the other half: an up vector of (-1, 0) gives
        // a quarter turn, then three quarters, so 270 degrees.
        angle = std::acos(std::clamp(uy, -1.0f, 1.0f));
        if (ux < 0.0f)
            angle = kTwoPi - angle;
        angle = angle / kTwoPi * 360.0f;
    }
    GR_SetViewAreaOnly(x, y, width, height, angle);
}

// ---- Readback ----

bool GR_GetPixelExt(int32_t x, int32_t y, RValue* value)
{
    uint32_t pixel = 0;
    if (!value)
        return false;
    // Drawing still in the batch must reach the target first.
    VertexBuilder_Flush();
    int32_t width = 0, height = 0;
    GR_GetScreenSize(&width, &height);
    if (!GR_D3D_ReadPixel(x, y, width, height, &pixel)) {
        // The script value is set on failure too, so the caller finds a real 0 and not an old
        // value.
        value->AssignReal(0.0);
        return false;
    }
    value->AssignReal(double(pixel));
    return true;
}

void GR_Frame_ResetState()
{
    s_glue = FrameGlue{};
    GR_View_ResetState();
}

void Graphics_ResetState()
{
    GR_Surface_ResetState();
    GR_Frame_ResetState();
}
