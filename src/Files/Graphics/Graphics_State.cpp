/*
 * Holds one set of drawing state behind plain getters and setters. Setting any transform also
 * refreshes the stored product, so readers of the combined matrix get it ready made. The caption
 * is kept apart from that set, so resetting the state leaves it alone.
 */
#include "Files/Graphics/Graphics_State.h"

#include <cstring>

#include "Files/Graphics/Graphics_Matrix.h"
#include "Files/Graphics/Graphics_Window.h"
#include "Files/Support/Support_Utf.h"
#include "Platform/MemoryManager.h"
#include "Shim/User/User_Window.h"

namespace {

constexpr Matrix44 kIdentity = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};

struct GRState {
    Matrix44 matrices[GR_MATRIX_COUNT] = {kIdentity, kIdentity, kIdentity};
    Matrix44 combined = kIdentity;  // world * view * projection
    float verticalSign = 1.0f;
    float depth = 0.0f;
    GRProjectionRecord projection = {false, 0.0f, 0.0f};
};

GRState s_state;
// Memory-manager copy; null until the first caption is set.
char* s_caption = nullptr;

}  // namespace

bool GR_SetMatrix(int which, const Matrix44& matrix)
{
    if (which < 0 || which >= GR_MATRIX_COUNT)
        return false;
    s_state.matrices[which] = matrix;
    // Rebuilt from all three stored matrices, so callers may set them in any order.
    Matrix44 worldView;
    Matrix_Multiply(&worldView, s_state.matrices[GR_MATRIX_WORLD], s_state.matrices[GR_MATRIX_VIEW]);
    Matrix_Multiply(&s_state.combined, worldView, s_state.matrices[GR_MATRIX_PROJECTION]);
    return true;
}

// The reference is to live storage: a later GR_SetMatrix of the same kind shows through it, so
// copy the matrix to keep its value.
const Matrix44& GR_GetMatrix(int which)
{
    if (which < 0 || which >= GR_MATRIX_COUNT)
        return kIdentity;
    return s_state.matrices[which];
}

const Matrix44& GR_GetCombinedMatrix() { return s_state.combined; }

void GR_ResetState() { s_state = GRState(); }

float GR_GetRenderTargetVerticalSign() { return s_state.verticalSign; }
void GR_SetRenderTargetVerticalSign(float sign) { s_state.verticalSign = sign; }

float GR_GetDepth() { return s_state.depth; }
void GR_SetDepth(float depth) { s_state.depth = depth; }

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
    // The terminator is copied too: "abc" takes 4 bytes.
    size_t length = std::strlen(text);
    char* copy = static_cast<char*>(MEM_ALLOC_NOZERO(length + 1));
    std::memcpy(copy, text, length + 1);
    // The old copy is freed only after the new one is filled, so text may be the pointer
    // GR_Window_GetCaption returned.
    char* previous = s_caption;
    s_caption = copy;
    if (previous)
        MEM_FREE(previous);
    HWND window = static_cast<HWND>(g_GRWindow.mainWindow);
    if (!window)
        return;
    if (char16_t* title = Utf8_ToUtf16Alloc(copy)) {
        SetWindowTextW(window, title);
        MEM_FREE(title);
    }
}

// The pointer lasts only until the next GR_Window_SetCaption, which frees the copy behind it.
const char* GR_Window_GetCaption() { return s_caption ? s_caption : ""; }
