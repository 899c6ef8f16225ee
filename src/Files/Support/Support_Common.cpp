#include "Files/Support/Support_Common.h"

#include <cmath>

#include "Files/Graphics_API/DirectX11/DirectX11_Matrix.h"
#include "Files/Graphics_API/DirectX11/DirectX11_State.h"
#include "Files/Support/Support_Utf.h"
#include "Platform/MemoryManager.h"
#include "Shim/User/User.h"

namespace {

constexpr float kCoordLimit = 16000.0f;
constexpr float kOrthoNear = 1.0f;
constexpr float kOrthoFar = 32000.0f;

}  // namespace

float Common_ClampCoord(float value)
{
    if (std::isnan(value))
        return 0.0f;
    if (value < -kCoordLimit)
        return -kCoordLimit;
    if (value > kCoordLimit)
        return kCoordLimit;
    return value;
}

void Common_SetDepth(float depth) { GR_SetDepth(Common_ClampCoord(depth)); }

void Common_SetOrthoView(float x, float y, float width, float height, float angle)
{
    float cx = x + width / 2.0f;
    float cy = y + height / 2.0f;
    double radians = -double(angle) * (3.14159265358979323846 / 180.0);
    Vector3 eye = {cx, cy, -kCoordLimit};
    Vector3 target = {cx, cy, 0.0f};
    Vector3 up = {float(std::sin(radians)), float(std::cos(radians)), 0.0f};

    Matrix44 view;
    Matrix_BuildLookAt(&view, eye, target, up);
    GR_SetMatrix(GR_MATRIX_VIEW, view);

    // Room y grows downwards while clip y grows upwards: the negative height
    // turns the view over.
    Matrix44 projection;
    Matrix_BuildOrtho(&projection, width, -height * GR_GetRenderTargetVerticalSign(), kOrthoNear, kOrthoFar);
    GR_SetMatrix(GR_MATRIX_PROJECTION, projection);
    GR_SetProjectionRecord(true, kOrthoNear, kOrthoFar);
}

int Common_MessageBoxUTF8(const char* text)
{
    GR_Display_BeforeModalDialog();
    char16_t* wideText = Utf8_ToUtf16Alloc(text);
    char16_t* wideCaption = Utf8_ToUtf16Alloc(GR_Window_GetCaption());
    int result = MessageBoxW(nullptr, wideText, wideCaption, MB_OK | MB_TOPMOST);
    MEM_FREE(wideCaption);
    MEM_FREE(wideText);
    return result;
}

char* Common_WideToNarrow(const char16_t* wide)
{
    size_t length = Utf16_Length(wide);
    auto* narrow = static_cast<char*>(MEM_ALLOC_NOZERO(length + 1));
    for (size_t i = 0; i < length; ++i)
        narrow[i] = char(wide[i] & 0xFF);
    narrow[length] = '\0';
    return narrow;
}
