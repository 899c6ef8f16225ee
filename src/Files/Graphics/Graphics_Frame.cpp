#include "Files/Graphics/Graphics_Frame.h"
#include "Files/Graphics/Graphics_Surface.h"

#include "Files/Base/Base_CallLog.h"
#include "Files/Buffer/Buffer_VertexBuffer.h"
#include "Files/Code/Code_Value.h"
#include "Files/Debug/Debug_Main.h"
#include "Files/Graphics/Graphics_Device.h"
#include "Files/Graphics/Graphics_Matrix.h"
#include "Files/Graphics/Graphics_State.h"
#include "Files/Graphics/Graphics_Window.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Display.h"
#include "Files/Graphics_API/DirectX11/DirectX11_StateBlock.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Textures.h"
#include "Files/Room/Room_Main.h"
#include "Files/Sprite/Sprite_Load.h"
#include "Files/Sprite/Sprite_TexturePage.h"
#include "Platform/Platform_Timing.h"

#include <algorithm>
#include <cmath>

GRDisplayState g_GRDisplay;

namespace {

constexpr float kDegToRad = 0.017453292f;
constexpr float kTwoPi = 6.2831855f;

struct FrameGlue {
    int32_t screenWidth = 640, screenHeight = 480;
    GRRect viewport{0, 0, 0, 0};
    GRViewArea viewArea{-1.0f, -1.0f, -1.0f, -1.0f, -1.0f};
    GRCullRect cull{0, 0, 0, 0};
    bool matricesChanged = true;
    GRFrustum frustum{};
    int64_t frameEndTime = 0;
};
FrameGlue s_glue;

bool HaveDevice() { return GR_D3D_Device != nullptr; }

// The 1 x 1 opaque white page that untextured drawing samples.
const uint32_t kWhitePixel = 0xFFFFFFFFu;
int32_t s_whitePage = -1;

void CreateWhitePage()
{
    if (s_whitePage >= 0 && Texture_GetPageIfInUse(s_whitePage))
        return;
    s_whitePage = Texture_CreateFromImageData(reinterpret_cast<const uint8_t*>(&kWhitePixel), 4, false);
    if (TexturePage* page = Texture_GetPageIfInUse(s_whitePage)) {
        page->width = page->height = 1;
        page->textureWidth = page->textureHeight = 1;
        page->texelWidth = page->texelHeight = 1.0f;
    }
}

Vector3 MapPoint(const Matrix44& m, float x, float y)
{
    const float* a = m.m;
    return {x * a[0] + y * a[4] + a[12], x * a[1] + y * a[5] + a[13], x * a[2] + y * a[6] + a[14]};
}

}  // namespace

// ---- Start-up and shutdown ----

bool GR_Init(void* window, int32_t width, int32_t height, uint64_t optionFlags)
{
    const SharedRunnerBlock& block = *g_pSharedRunnerBlock;
    if (block.backBufferWidth > 0 && width > block.backBufferWidth)
        width = block.backBufferWidth;
    if (block.backBufferHeight > 0 && height > block.backBufferHeight)
        height = block.backBufferHeight;
    GR_Device_ResetCounters();
    // The quick sprite draws hold only while profiling is off: a toggle
    // makes their view cache be taken again.
    Profiler_SetToggleHook([](bool) { ++g_GRViewVersion; });
    s_glue.screenWidth = width;
    s_glue.screenHeight = height;
    g_BackBufferWidth = width;
    g_BackBufferHeight = height;

    const bool ok = GR_D3D_InitDisplay(static_cast<HWND>(window), width, height, uint32_t(optionFlags));
    Matrix44 identity;
    Matrix_BuildIdentity(&identity);
    GR_SetMatrix(GR_MATRIX_WORLD, identity);
    Texture_FreeAll();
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
    ProfilerScope profile(6, 25);
    GR_Display_BeginScene();
    return true;
}

bool GR_EndFrame(bool present)
{
    CallLog_Record(present ? "GR_EndFrame(present)" : "GR_EndFrame");
    if (!HaveDevice())
        return false;
    ProfilerScope profile(6, 26);
    GR_Display_EndScene();
    s_glue.frameEndTime = Timing_GetMicroseconds();
    if (present) {
        const int64_t start = Timing_GetMicroseconds();
        Flip();
        const int64_t end = Timing_GetMicroseconds();
        g_GRDisplay.lastPresentDuration = end - start - g_SyncWaitTime;
        g_GRDisplay.lastPresentStamp = end;
    } else {
        GR_Display_PaceFrame();
        g_GRDisplay.lastPresentDuration = 0;
    }
    return true;
}

int64_t GR_GetFrameEndTime() { return s_glue.frameEndTime; }
int32_t GR_GetWhitePage() { return s_whitePage; }

// ---- Sizes, viewport, view area ----

void GR_SetScreenSize(int32_t width, int32_t height)
{
    width = std::min(width, g_BackBufferWidth);
    height = std::min(height, g_BackBufferHeight);
    if (width == s_glue.screenWidth && height == s_glue.screenHeight)
        return;
    s_glue.screenWidth = width;
    s_glue.screenHeight = height;
    if (!HaveDevice())
        return;
    VertexBuilder_Flush();
    s_glue.viewport = {0, 0, width, height};
    GR_D3D_SetViewport(0, 0, width, height);
    GR_SetViewArea(0.0f, 0.0f, float(width), float(height), 0.0f);
}

void GR_GetScreenSize(int32_t* width, int32_t* height)
{
    if (width)
        *width = s_glue.screenWidth;
    if (height)
        *height = s_glue.screenHeight;
}

void GR_SetViewport(int32_t x, int32_t y, int32_t width, int32_t height)
{
    if (!HaveDevice())
        return;
    VertexBuilder_Flush();
    s_glue.viewport = {x, y, width, height};
    GR_D3D_SetViewport(x, y, width, height);
}

GRRect GR_GetViewport() { return s_glue.viewport; }

void GR_SetViewArea(float x, float y, float width, float height, float angle)
{
    s_glue.viewArea = {x, y, width, height, angle};
    GR_UpdateCullRect(x, y, width, height, angle);
    const float cx = x + width / 2.0f, cy = y + height / 2.0f;
    const Vector3 eye = {cx, cy, -16000.0f};
    const Vector3 target = {cx, cy, 0.0f};
    const Vector3 up = {std::sin(-angle * kDegToRad), std::cos(-angle * kDegToRad), 0.0f};
    Matrix44 view, projection;
    Matrix_BuildLookAt(&view, eye, target, up);
    Matrix_BuildOrtho(&projection, width, -height, 1.0f, 32000.0f);
    GR_SetMatrix(GR_MATRIX_VIEW, view);
    GR_SetMatrix(GR_MATRIX_PROJECTION, projection);
    GR_MarkMatricesChanged();
}

GRViewArea GR_GetViewArea() { return s_glue.viewArea; }

void GR_UpdateCullRect(float x, float y, float width, float height, float angle)
{
    GRCullRect& c = s_glue.cull;
    if (std::fabs(angle) < 0.001f) {
        c = {x - 0.999f, y - 0.999f, x + width + 0.999f, y + height + 0.999f};
        return;
    }
    const float s = std::fabs(std::sin(angle * kDegToRad));
    const float co = std::fabs(std::cos(angle * kDegToRad));
    const float W = co * width + s * height;
    const float H = s * width + co * height;
    c = {x + (width - W) / 2.0f, y + (height - H) / 2.0f, x + (width + W) / 2.0f, y + (height + H) / 2.0f};
}

GRCullRect GR_GetCullRect() { return s_glue.cull; }

void GR_SetViewFromMatrices(const Matrix44& view, const Matrix44& projection, const Matrix44* inverseView,
                            const Matrix44* inverseViewProjection)
{
    if (projection.m[11] != 0.0f) {
        float w = 1.0f, h = 1.0f;
        if (const CRoom* room = g_pCurrentRoom) {
            w = float(room->width);
            h = float(room->height);
        }
        s_glue.viewArea = {0.0f, 0.0f, w, h, 0.0f};
        GR_UpdateCullRect(0.0f, 0.0f, w, h, 0.0f);
        return;
    }
    Matrix44 iv, ivp;
    if (inverseView) {
        iv = *inverseView;
    } else {
        iv = view;
        Matrix_Inverse(&iv);
    }
    if (inverseViewProjection) {
        ivp = *inverseViewProjection;
    } else {
        Matrix_Multiply(&ivp, view, projection);
        Matrix_Inverse(&ivp);
    }
    const Vector3 left = MapPoint(ivp, -1.0f, 0.0f), right = MapPoint(ivp, 1.0f, 0.0f);
    const Vector3 bottom = MapPoint(ivp, 0.0f, -1.0f), top = MapPoint(ivp, 0.0f, 1.0f);
    auto distance = [](const Vector3& a, const Vector3& b) {
        const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
        return std::sqrt(dx * dx + dy * dy + dz * dz);
    };
    const float width = distance(left, right);
    const float height = distance(bottom, top);
    const float x = iv.m[12] - width / 2.0f;
    const float y = iv.m[13] - height / 2.0f;
    float angle = 0.0f;
    if (height != 0.0f) {
        const float ux = (top.x - bottom.x) / height, uy = (top.y - bottom.y) / height;
        angle = std::acos(std::clamp(uy, -1.0f, 1.0f));
        if (ux < 0.0f)
            angle = kTwoPi - angle;
        angle = angle / kTwoPi * 360.0f;
    }
    s_glue.viewArea = {x, y, width, height, angle};
    GR_UpdateCullRect(x, y, width, height, angle);
}

// ---- Frustum and inverse ----

void GR_MarkMatricesChanged()
{
    s_glue.matricesChanged = true;
    ++g_GRViewVersion;
}

const GRFrustum& GR_GetFrustum()
{
    if (s_glue.matricesChanged) {
        Matrix44 vp;
        Matrix_Multiply(&vp, GR_GetMatrix(GR_MATRIX_VIEW), GR_GetMatrix(GR_MATRIX_PROJECTION));
        Frustum_FromMatrix(&s_glue.frustum, vp);
        s_glue.matricesChanged = false;
    }
    return s_glue.frustum;
}

void Frustum_FromMatrix(GRFrustum* out, const Matrix44& m)
{
    auto column = [&m](int c, int r) { return m.m[r * 4 + c]; };
    // (column 3 +/- column n) for left, right, top, bottom; column 2 near;
    // column 3 - column 2 far.
    const int kFirst[6] = {3, 3, 3, 3, -1, 3};
    const int kSecond[6] = {0, 0, 1, 1, 2, 2};
    const float kSign[6] = {1.0f, -1.0f, -1.0f, 1.0f, 1.0f, -1.0f};
    for (int p = 0; p < 6; ++p) {
        float plane[4];
        for (int r = 0; r < 4; ++r)
            plane[r] = (kFirst[p] >= 0 ? column(kFirst[p], r) : 0.0f) + kSign[p] * column(kSecond[p], r);
        const float length = std::sqrt(plane[0] * plane[0] + plane[1] * plane[1] + plane[2] * plane[2]);
        const float inv = length > 0.0f ? 1.0f / length : 0.0f;
        for (int r = 0; r < 4; ++r)
            out->planes[p][r] = plane[r] * inv;
    }
}

bool Matrix_Inverse(Matrix44* matrix)
{
    const float* m = matrix->m;
    float inv[16];
    inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] +
             m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
    inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] -
             m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
    inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] +
             m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
    inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] -
              m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
    inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] -
             m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
    inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] +
             m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
    inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] -
             m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
    inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] +
              m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
    inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] +
             m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
    inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] -
             m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
    inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] +
              m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
    inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] -
              m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
    inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] -
             m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
    inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] +
             m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
    inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] -
              m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
    inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] +
              m[8] * m[1] * m[6] - m[8] * m[2] * m[5];
    const float det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
    if (det == 0.0f)
        return false;
    const float invDet = 1.0f / det;
    for (int i = 0; i < 16; ++i)
        matrix->m[i] = inv[i] * invDet;
    return true;
}

// ---- Readback ----

bool GR_GetPixelExt(int32_t x, int32_t y, RValue* value)
{
    uint32_t pixel = 0;
    if (!value)
        return false;
    // Drawing still in the batch must reach the target first.
    VertexBuilder_Flush();
    if (!GR_D3D_ReadPixel(x, y, s_glue.screenWidth, s_glue.screenHeight, &pixel)) {
        value->AssignReal(0.0);
        return false;
    }
    value->AssignReal(double(pixel));
    return true;
}

void GR_Frame_ResetState()
{
    s_glue = FrameGlue{};
    ++g_GRViewVersion;
}
