/*
 * Holds the view, projection and world matrices with their two products, and the window caption. A
 * matrix setter flushes the batch, stores, recomputes the products and then tells the built-in
 * shaders and the current game shader; without a device it only stores and recomputes.
 * g_GRViewVersion rises with each such change, so whoever keeps derived values can compare
 * numbers. Captions are kept as an own copy and passed to the window when there is one.
 */
#include "Files/Graphics_API/DirectX11/DirectX11_State.h"

#include <cstring>

#include "Files/Graphics_API/DirectX11/DirectX11_Device.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Display.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Matrix.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Shader.h"
#include "Files/Graphics_API/DirectX11/DirectX11_StateBlock.h"
#include "Files/Graphics_API/DirectX11/DirectX11_View.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Window.h"
#include "Files/Support/Support_Utf.h"
#include "Platform/MemoryManager.h"
#include "Shim/User/User_Window.h"

namespace {

constexpr Matrix44 kIdentity = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};

struct GRState {
    // View, projection, world, world x view, world x view x projection.
    // Identity rather than zero at start: callers set views before the
    // device exists (the splash, the view area) and read products at once.
    Matrix44 matrices[GR_MATRIX_ALL] = {kIdentity, kIdentity, kIdentity, kIdentity, kIdentity};
    float verticalSign = 1.0f;
    GRProjectionRecord projection = {false, 0.0f, 0.0f};
};

GRState s_state;
// Memory-manager copy; null until the first caption is set.
char* s_caption = nullptr;

}  // namespace

uint64_t g_GRViewVersion = 1;
float g_GRDepth = 0.0f;

namespace {

// Pass false only when neither world nor view changed: the kept world x view product is then
// reused. The second product reads the first, so the order matters.
void Recompute(bool worldView)
{
    ++g_GRViewVersion;
    Matrix44* m = s_state.matrices;
    if (worldView)
        Matrix_Multiply(&m[GR_MATRIX_WORLDVIEW], m[GR_MATRIX_WORLD], m[GR_MATRIX_VIEW]);
    Matrix_Multiply(&m[GR_MATRIX_WORLDVIEWPROJ], m[GR_MATRIX_WORLDVIEW], m[GR_MATRIX_PROJECTION]);
}

// The built-in shaders take the matrices at their next draw; a current game
// shader's qf_Matrices is rewritten now.
void MatricesChanged()
{
    StateManager_MarkDirty(STATE_DIRTY_MATRICES);
    ShaderProgram_MatricesChanged();
}

}  // namespace

bool GR_SetMatrix(int which, const Matrix44& matrix)
{
    // The products cannot be set, only derived.
    if (which < 0 || which >= GR_MATRIX_COUNT)
        return false;
    const bool device = GR_D3D_Device != nullptr;
    // Waiting vertices belong to the old matrix and must be drawn before it is overwritten.
    if (device)
        VertexBuilder_Flush();
    s_state.matrices[which] = matrix;
    Recompute(true);
    if (!device)
        return true;
    MatricesChanged();
    if (which == GR_MATRIX_VIEW || which == GR_MATRIX_PROJECTION)
        GR_MarkMatricesChanged();
    return true;
}

// A null pointer keeps that matrix. Changing several here costs one flush and one recompute
// instead of one for each.
void GR_SetMatrices(const Matrix44* world, const Matrix44* view, const Matrix44* projection)
{
    const bool device = GR_D3D_Device != nullptr;
    if (device)
        VertexBuilder_Flush();
    Matrix44* m = s_state.matrices;
    if (world)
        m[GR_MATRIX_WORLD] = *world;
    if (view)
        m[GR_MATRIX_VIEW] = *view;
    if (projection)
        m[GR_MATRIX_PROJECTION] = *projection;
    Recompute(world || view);
    if (!device)
        return;
    if (view || projection)
        GR_MarkMatricesChanged();
    MatricesChanged();
}

const Matrix44& GR_GetMatrix(int which)
{
    // The reference is valid even for a bad number, which reads as identity.
    if (which < 0 || which >= GR_MATRIX_ALL)
        return kIdentity;
    return s_state.matrices[which];
}

void GR_GetMatrix(int which, float out[16])
{
    const Matrix44& m = GR_GetMatrix(which);
    for (int i = 0; i < 16; ++i)
        out[i] = m.m[i];
}

// Counts a change up front, as the caller may write through the pointer. Such a write does not
// update the products; GR_SetMatrix recomputes both.
Matrix44* GR_GetMatrixPtr(int which)
{
    ++g_GRViewVersion;
    return (which >= 0 && which < GR_MATRIX_ALL) ? &s_state.matrices[which] : nullptr;
}

const Matrix44& GR_GetCombinedMatrix() { return s_state.matrices[GR_MATRIX_WORLDVIEWPROJ]; }

int GR_PostInitHook() { return 0; }

void GR_ResetState()
{
    s_state = GRState();
    g_GRDepth = 0.0f;
    // The counter runs on instead of restarting, so a number remembered from before the reset
    // cannot match by accident.
    ++g_GRViewVersion;
}

float GR_GetRenderTargetVerticalSign() { return s_state.verticalSign; }
void GR_SetRenderTargetVerticalSign(float sign) { s_state.verticalSign = sign; }


void GR_SetProjectionRecord(bool orthographic, float zNear, float zFar)
{
    s_state.projection = {orthographic, zNear, zFar};
}

GRProjectionRecord GR_GetProjectionRecord() { return s_state.projection; }

void GR_Display_BeforeModalDialog()
{
    // Nothing to give up: the device never takes exclusive full screen.
}

void GR_Window_SetCaption(const char* text)
{
    if (!text)
        text = "";
    size_t length = std::strlen(text);
    char* copy = static_cast<char*>(MEM_ALLOC_NOZERO(length + 1));
    std::memcpy(copy, text, length + 1);
    // Freed only after the copy is made, since `text` may be the pointer GR_Window_GetCaption
    // returned. That pointer is good until the next call here.
    char* previous = s_caption;
    s_caption = copy;
    if (previous)
        MEM_FREE(previous);
    HWND window = static_cast<HWND>(g_GRWindow.mainWindow);
    if (!window)
        return;
    // If the conversion gives null, the window keeps its old title while the stored caption is
    // already the new one.
    if (char16_t* title = Utf8_ToUtf16Alloc(copy)) {
        SetWindowTextW(window, title);
        MEM_FREE(title);
    }
}

const char* GR_Window_GetCaption() { return s_caption ? s_caption : ""; }
