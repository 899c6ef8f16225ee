#include "Files/Graphics_API/DirectX11/DirectX11_View.h"

#include <algorithm>
#include <cmath>

#include "Files/Graphics_API/DirectX11/DirectX11_Device.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Display.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Matrix.h"
#include "Files/Graphics_API/DirectX11/DirectX11_State.h"
#include "Files/Graphics_API/DirectX11/DirectX11_VertexBuilder.h"

namespace {

constexpr float kDegToRad = 0.017453292f;

struct ViewState {
    int32_t screenWidth = 640, screenHeight = 480;
    GRRect viewport{0, 0, 0, 0};
    GRViewArea viewArea{-1.0f, -1.0f, -1.0f, -1.0f, -1.0f};
    GRCullRect cull{0, 0, 0, 0};
    bool matricesChanged = true;
    GRFrustum frustum{};
};
constinit ViewState s_view;

bool HaveDevice() { return GR_D3D_Device != nullptr; }

}  // namespace

void GR_InitScreenSize(int32_t width, int32_t height)
{
    s_view.screenWidth = width;
    s_view.screenHeight = height;
}


void GR_SetScreenSize(int32_t width, int32_t height)
{
    width = std::min(width, g_BackBufferWidth);
    height = std::min(height, g_BackBufferHeight);
    if (width == s_view.screenWidth && height == s_view.screenHeight)
        return;
    s_view.screenWidth = width;
    s_view.screenHeight = height;
    if (!HaveDevice())
        return;
    VertexBuilder_Flush();
    s_view.viewport = {0, 0, width, height};
    GR_D3D_SetViewport(0, 0, width, height);
    GR_SetViewArea(0.0f, 0.0f, float(width), float(height), 0.0f);
}

void GR_GetScreenSize(int32_t* width, int32_t* height)
{
    if (width)
        *width = s_view.screenWidth;
    if (height)
        *height = s_view.screenHeight;
}

void GR_SetViewport(int32_t x, int32_t y, int32_t width, int32_t height)
{
    if (!HaveDevice())
        return;
    VertexBuilder_Flush();
    s_view.viewport = {x, y, width, height};
    GR_D3D_SetViewport(x, y, width, height);
}

GRRect GR_GetViewport() { return s_view.viewport; }

void GR_SetViewArea(float x, float y, float width, float height, float angle)
{
    s_view.viewArea = {x, y, width, height, angle};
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

GRViewArea GR_GetViewArea() { return s_view.viewArea; }

void GR_SetViewAreaOnly(float x, float y, float width, float height, float angle)
{
    s_view.viewArea = {x, y, width, height, angle};
    GR_UpdateCullRect(x, y, width, height, angle);
}

void GR_UpdateCullRect(float x, float y, float width, float height, float angle)
{
    GRCullRect& c = s_view.cull;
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

GRCullRect GR_GetCullRect() { return s_view.cull; }

// ---- Frustum and inverse ----

void GR_MarkMatricesChanged()
{
    s_view.matricesChanged = true;
    ++g_GRViewVersion;
}

const GRFrustum& GR_GetFrustum()
{
    if (s_view.matricesChanged) {
        Matrix44 vp;
        Matrix_Multiply(&vp, GR_GetMatrix(GR_MATRIX_VIEW), GR_GetMatrix(GR_MATRIX_PROJECTION));
        Frustum_FromMatrix(&s_view.frustum, vp);
        s_view.matricesChanged = false;
    }
    return s_view.frustum;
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

void GR_View_ResetState()
{
    s_view = ViewState{};
    ++g_GRViewVersion;
}
