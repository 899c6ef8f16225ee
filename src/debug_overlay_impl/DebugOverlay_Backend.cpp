/*
 * Connects the overlay to the engine: it feeds the library display size, time, mouse, keys and
 * gamepad, keeps the font atlas and its texture in step, and draws the library's triangles through
 * the engine's vertex builder. DebugOverlayImpl_InstallBackends hands the overlay a table of these
 * functions. The overlay then calls Install after it makes a context, the font and platform steps
 * ahead of a library frame, and the renderer at a visible end. Drawing borrows the engine's
 * matrices and render states and puts them back afterwards. s_renderer holds the current font
 * texture, which font requests replace.
 */
#include "debug_overlay_impl/DebugOverlay_Backend.h"

#include "Files/Draw/Draw_Frame.h"
#include "Files/Draw/Draw_Text.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Device.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Display.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Matrix.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Readback.h"
#include "Files/Graphics_API/DirectX11/DirectX11_RenderState.h"
#include "Files/Graphics_API/DirectX11/DirectX11_State.h"
#include "Files/Input/Input_Gamepad.h"
#include "Files/Input/Input_State.h"
#include "Files/Input/Input_VirtualKey.h"
#include "Files/Option/Option_Header.h"
#include "Files/Option/Option_Main.h"
#include "Files/Sprite/Sprite_Lifecycle.h"
#include "Platform/Platform_Timing.h"
#include "debug_overlay/DebugOverlay.h"
#include "debug_overlay/DebugOverlay_Clipboard.h"
#include "debug_overlay_views/DebugViews.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using K = ImGuiShimKey;

// The platform back end keeps no state; the library holds a record anyway.
struct PlatformData {
    uint8_t unused;
};
struct RendererData {
    int32_t vertexBufferSize = 5000;
    int32_t indexBufferSize = 10000;
    DeviceTexture* fontTexture = nullptr;
};
PlatformData s_platform{};
RendererData s_renderer{};
DeviceTexture* s_image15 = nullptr;

// The states the overlay's drawing changes, kept across it.
struct SavedState {
    uint32_t zEnable, cullMode, fogEnable, lighting;
    Matrix44 view, projection;
};
// One record for overlay drawing and one for the save and restore pair given to virtual keys, so
// neither overwrites the other's matrices.
SavedState s_saved{};
SavedState s_bracket{};

// Keeps the four render states only. SetupRenderState fills in the matrices, so both must run
// before RestoreStates uses the record.
void RememberStates(SavedState& s)
{
    s.zEnable = RenderStateManager::GetRenderState(RS_ZENABLE);
    s.cullMode = RenderStateManager::GetRenderState(RS_CULLMODE);
    s.fogEnable = RenderStateManager::GetRenderState(RS_FOGENABLE);
    s.lighting = RenderStateManager::GetRenderState(RS_LIGHTING);
}

void RestoreStates(const SavedState& s)
{
    RenderStateManager::SetRenderState(RS_CULLMODE, s.cullMode);
    RenderStateManager::SetRenderState(RS_ZENABLE, s.zEnable);
    RenderStateManager::SetRenderState(RS_LIGHTING, s.lighting);
    RenderStateManager::SetRenderState(RS_FOGENABLE, s.fogEnable);
    RenderStateManager::SetRenderState(RS_ALPHABLENDENABLE, 1);
    GR_SetMatrix(GR_MATRIX_VIEW, s.view);
    GR_SetMatrix(GR_MATRIX_PROJECTION, s.projection);
}

// The matrices and states of screen-space drawing, remembering the
// matrices in s.
void SetupRenderState(SavedState& s)
{
    s.view = GR_GetMatrix(GR_MATRIX_VIEW);
    s.projection = GR_GetMatrix(GR_MATRIX_PROJECTION);
    const int32_t w = g_BackBufferWidth, h = g_BackBufferHeight;
    Matrix44 view;
    Matrix_BuildIdentity(&view);
    const float fw = w > 0 ? float(w) : 1.0f, fh = h > 0 ? float(h) : 1.0f;
    // Shifts the origin from the middle of the view to the top-left corner, with a nudge of 1 /
    // size. At 1920 by 1080 that is -960 - 1/1920 and -540 + 1/1080.
    view.m[12] = -float(w / 2) - 1.0f / fw;
    view.m[13] = -float(h / 2) + 1.0f / fh;
    view.m[14] = 16000.0f;
    Matrix44 projection;
    // The negative height turns y around, so it grows downwards as the library's coordinates do.
    Matrix_BuildOrtho(&projection, float(w), -float(h), 1.0f, 32000.0f);
    GR_SetMatrix(GR_MATRIX_VIEW, view);
    GR_SetMatrix(GR_MATRIX_PROJECTION, projection);
    RenderStateManager::SetRenderState(RS_CULLMODE, 0);
    RenderStateManager::SetRenderState(RS_ZENABLE, 0);
    RenderStateManager::SetRenderState(RS_LIGHTING, 0);
    RenderStateManager::SetRenderState(RS_FOGENABLE, 0);
    RenderStateManager::SetRenderState(RS_ALPHABLENDENABLE, 1);
}

// Kind -1 and any unknown kind take the default ranges, which are Latin.
const ImWchar* RangesOf(int32_t kind)
{
    ImFontAtlas* fonts = ImGui::GetIO().Fonts;
    switch (kind) {
    case 0: return ImGuiShim_GlyphRangesGreek();
    case 1: return fonts->GetGlyphRangesKorean();
    case 2: return fonts->GetGlyphRangesJapanese();
    case 3: return fonts->GetGlyphRangesChineseFull();
    case 4: return fonts->GetGlyphRangesChineseSimplifiedCommon();
    case 5: return fonts->GetGlyphRangesCyrillic();
    case 6: return fonts->GetGlyphRangesThai();
    case 7: return fonts->GetGlyphRangesVietnamese();
    default: return fonts->GetGlyphRangesDefault();
    }
}

// Gamepad buttons (the engine's constants) to library keys.
struct PadButton {
    int32_t constant;
    K key;
};
// The row order is the order of the buttons array that DebugOverlayImpl_SendGamepad takes; adding
// a row means changing each 16 that counts them.
constexpr PadButton kPadButtons[] = {
    {32778, K::GamepadStart},    {32777, K::GamepadBack},      {32771, K::GamepadFaceLeft},
    {32770, K::GamepadFaceRight}, {32772, K::GamepadFaceUp},   {32769, K::GamepadFaceDown},
    {32783, K::GamepadDpadLeft}, {32784, K::GamepadDpadRight}, {32781, K::GamepadDpadUp},
    {32782, K::GamepadDpadDown}, {32773, K::GamepadL1},        {32774, K::GamepadR1},
    {32775, K::GamepadL2},       {32776, K::GamepadR2},        {32779, K::GamepadL3},
    {32780, K::GamepadR3},
};
struct PadAxis {
    int32_t constant;
    K negative, positive;
};
constexpr PadAxis kPadAxes[] = {
    {32785, K::GamepadLStickLeft, K::GamepadLStickRight},
    {32786, K::GamepadLStickUp, K::GamepadLStickDown},
    {32787, K::GamepadRStickLeft, K::GamepadRStickRight},
    {32788, K::GamepadRStickUp, K::GamepadRStickDown},
};

}  // namespace

// Sends every button and both directions of every axis each time, so a release reaches the library
// as well as a press. buttons must hold 16 values and axes 4.
void DebugOverlayImpl_SendGamepad(const bool* buttons, const float* axes)
{
    for (int32_t i = 0; i < 16; ++i)
        ImGuiShim_AddKeyEvent(kPadButtons[i].key, buttons[i]);
    for (int32_t i = 0; i < 4; ++i) {
        float v = axes[i];
        // A stick near its centre sends nothing.
        if (v >= -0.1f && v <= 0.1f)
            v = 0.0f;
        // At -0.5 the negative key is down with 0.5 and the positive one up with 0. Values past
        // the dead zone are not rescaled: 0.2 arrives as 0.2.
        ImGuiShim_AddKeyAnalogEvent(kPadAxes[i].negative, v < 0.0f, v < 0.0f ? -v : 0.0f);
        ImGuiShim_AddKeyAnalogEvent(kPadAxes[i].positive, v > 0.0f, v > 0.0f ? v : 0.0f);
    }
}

namespace {

// Picks one pad for the frame: the configured slot if it is connected, or with -1 the first
// connected slot.
void FeedGamepad(ImGuiIO& io)
{
    if (!XInput_IsLoaded() || !DebugOverlay_GamepadInput)
        return;
    int32_t slot = -1;
    if (DebugOverlay_GamepadIndex != -1) {
        const CGamepad* pad = Gamepad_Get(DebugOverlay_GamepadIndex);
        if (pad && pad->IsConnected())
            slot = DebugOverlay_GamepadIndex;
    } else {
        for (int32_t i = 0; i < Gamepad_GetCount() && slot < 0; ++i) {
            const CGamepad* pad = Gamepad_Get(i);
            if (pad && pad->IsConnected())
                slot = i;
        }
    }
    // Without a pad the flag is cleared, which tells the library that no gamepad is there to
    // navigate with.
    if (slot < 0) {
        io.BackendFlags &= ~ImGuiBackendFlags_HasGamepad;
        return;
    }
    const CGamepad* pad = Gamepad_Get(slot);
    bool buttons[16];
    float axes[4];
    for (int32_t i = 0; i < 16; ++i)
        buttons[i] = pad->ButtonDown(Gamepad_TranslateButton(slot, kPadButtons[i].constant));
    for (int32_t i = 0; i < 4; ++i)
        axes[i] = pad->GetAxisValue(Gamepad_TranslateAxis(slot, kPadAxes[i].constant));
    DebugOverlayImpl_SendGamepad(buttons, axes);
    io.BackendFlags |= ImGuiBackendFlags_HasGamepad;
}

static_assert(sizeof kPadButtons / sizeof kPadButtons[0] == 16 && sizeof kPadAxes / sizeof kPadAxes[0] == 4);

// The texture must be the current atlas's: a new library context starts
// without one.
bool HasFontTexture()
{
    const ImFontAtlas* fonts = ImGui::GetIO().Fonts;
    return s_renderer.fontTexture && fonts->IsBuilt() && fonts->TexID == static_cast<ImTextureID>(s_renderer.fontTexture);
}

void ResetDevice()
{
    // Keeps a texture that exists, so repeated resets make it once until
    // DebugOverlayImpl_DropImage15Texture clears it.
    if (!s_image15)
        s_image15 = RunnerImages_CreateTexture(15);
}

bool DrawEnabled() { return g_DrawEventEnabled; }

bool GameVersion(int32_t* major, int32_t* minor, int32_t* revision, int32_t* build, const char** name)
{
    // Without a header body the outputs are left untouched and the menu bar shows no game version.
    if (!g_GameHeader.body)
        return false;
    *major = g_GameVersion[0];
    *minor = g_GameVersion[1];
    *build = g_GameVersion[2];
    *revision = g_GameVersion[3];
    *name = g_GameHeader.displayName ? g_GameHeader.displayName : g_GameHeader.projectName;
    return true;
}

// The library's clipboard is the system's (the Log window's Copy, text
// fields' cut and paste).
void SetClipboardText(void*, const char* text) { DebugOverlay_SetClipboardText(text); }

const char* GetClipboardText(void*)
{
    // The library copies the text before the next call.
    static std::string s_text;
    // A failed read leaves the string as it was, so it is emptied first: the library then gets an
    // empty text, not the last one pasted.
    s_text.clear();
    DebugOverlay_GetClipboardText(&s_text);
    return s_text.c_str();
}

void Install()
{
    ImGuiIO& io = ImGui::GetIO();
    io.SetClipboardTextFn = SetClipboardText;
    io.GetClipboardTextFn = GetClipboardText;
    io.BackendPlatformName = "imgui_impl_QF";
    io.BackendPlatformUserData = &s_platform;
    io.BackendFlags |= ImGuiBackendFlags_HasMouseCursors;
    io.BackendRendererName = "imgui_impl_qf_gfx";
    // Forgets the font texture of an earlier context, so HasFontTexture answers false and one is
    // made for the new atlas.
    s_renderer = RendererData{};
    io.BackendRendererUserData = &s_renderer;
    // Lets the library give each command a vertex offset, so 16-bit indices can serve larger
    // lists; DebugOverlay_RenderDrawData adds cmd.VtxOffset for this.
    io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
}

// Filled by position, so the order must follow DebugOverlayBackends. Several members share a type,
// and a swapped pair of those would still compile.
const DebugOverlayBackends kBackends = {
    Install,
    DebugOverlay_ApplyFontRequests,
    DebugOverlay_NewPlatformFrame,
    HasFontTexture,
    DebugOverlay_CreateFontTexture,
    DebugOverlay_RenderDrawData,
    ResetDevice,
    DrawEnabled,
    GameVersion,
    DebugView_ViewsMenu,
};

}  // namespace

void DebugOverlayImpl_InstallBackends()
{
    DebugOverlay_SetBackends(&kBackends);
    VirtualKey_SetDrawBracket(&DebugOverlay_SaveRenderState, &DebugOverlay_RestoreRenderState);
    Text_SetDebugTextureDrop(&DebugOverlayImpl_DropImage15Texture);
}

// Maps Windows virtual-key codes to library keys. The range cases rely on consecutive enumerators:
// 'C' is 67, so A + 2; 99 is Keypad3; 116 is F5. The plain Shift, Ctrl and Alt codes 16 to 18 give
// None, as DebugOverlay_NewPlatformFrame sends them as modifiers.
ImGuiShimKey DebugOverlay_KeyFromVirtualKey(int32_t code)
{
    if (code >= '0' && code <= '9')
        return K(int32_t(K::Key0) + code - '0');
    if (code >= 'A' && code <= 'Z')
        return K(int32_t(K::A) + code - 'A');
    if (code >= 96 && code <= 105)
        return K(int32_t(K::Keypad0) + code - 96);
    if (code >= 112 && code <= 123)
        return K(int32_t(K::F1) + code - 112);
    switch (code) {
    case 8: return K::Backspace;
    case 9: return K::Tab;
    case 13: return K::Enter;
    case 19: return K::Pause;
    case 27: return K::Escape;
    case 32: return K::Space;
    case 33: return K::PageUp;
    case 34: return K::PageDown;
    case 35: return K::End;
    case 36: return K::Home;
    case 37: return K::LeftArrow;
    case 38: return K::UpArrow;
    case 39: return K::RightArrow;
    case 40: return K::DownArrow;
    case 44: return K::PrintScreen;
    case 45: return K::Insert;
    case 46: return K::Delete;
    case 91: return K::LeftSuper;
    case 92: return K::RightSuper;
    case 106: return K::KeypadMultiply;
    case 107: return K::KeypadAdd;
    case 109: return K::KeypadSubtract;
    case 110: return K::KeypadDecimal;
    case 111: return K::KeypadDivide;
    case 160: return K::LeftShift;
    case 161: return K::RightShift;
    case 162: return K::LeftCtrl;
    case 163: return K::RightCtrl;
    case 164: return K::LeftAlt;
    case 165: return K::RightAlt;
    // The punctuation codes are named after their keys on a US layout.
    case 186: return K::Semicolon;
    case 187: return K::Equal;
    case 188: return K::Comma;
    case 189: return K::Minus;
    case 190: return K::Period;
    case 191: return K::Slash;
    case 192: return K::GraveAccent;
    case 219: return K::LeftBracket;
    case 220: return K::Backslash;
    case 221: return K::RightBracket;
    case 222: return K::Apostrophe;
    default: return K::None;
    }
}

// Must run between library frames, as NewFrame locks the atlas. Each request is merged, built and
// uploaded on its own, newest first.
void DebugOverlay_ApplyFontRequests()
{
    DebugOverlayFontRequest* request = DebugOverlay_TakeFontRequests();
    ImFontAtlas* fonts = ImGui::GetIO().Fonts;
    while (request) {
        DebugOverlayFontRequest* next = request->next;
        // Merging needs a font to merge into.
        if (fonts->Fonts.empty())
            fonts->AddFontDefault();
        // The atlas owns its copy of the bytes for every later rebuild.
        void* data = IM_ALLOC(size_t(request->size));
        std::memcpy(data, request->data, size_t(request->size));
        ImFontConfig config;
        config.MergeMode = true;
        // The atlas frees the bytes with IM_FREE, which is why the copy comes from IM_ALLOC and
        // not from the request's malloc.
        config.FontDataOwnedByAtlas = true;
        const float pixels = request->pixelSize > 0 ? float(request->pixelSize) : 8.0f;
        if (!fonts->AddFontFromMemoryTTF(data, request->size, pixels, &config, RangesOf(request->range)))
            IM_FREE(data);
        fonts->Build();
        // The old texture goes once the new one exists, so the two never
        // share an address (draw data names textures by address).
        DeviceTexture* old = s_renderer.fontTexture;
        s_renderer.fontTexture = nullptr;
        fonts->SetTexID(nullptr);
        DebugOverlay_CreateFontTexture();
        if (old)
            DeviceTexture_Free(old);
        std::free(request->data);
        delete request;
        request = next;
    }
}

// Uploads the atlas and records the texture in both s_renderer and the atlas, the pair
// HasFontTexture compares. It does not free a previous texture; DebugOverlay_ApplyFontRequests
// does that itself.
void DebugOverlay_CreateFontTexture()
{
    ImGuiIO& io = ImGui::GetIO();
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    // Builds the atlas first if that is still to be done. The pixels belong to the atlas and take
    // 4 bytes each: 512 by 64 is 131072 bytes.
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    DeviceTexture* texture =
        DeviceTexture_CreateFromPixels(pixels, uint32_t(w) * uint32_t(h) * 4u, w, h, nullptr, 6, DEVICE_CREATE_VERBATIM);
    s_renderer.fontTexture = texture;
    io.Fonts->SetTexID(static_cast<ImTextureID>(texture));
}

DeviceTexture* DebugOverlayImpl_FontTexture() { return s_renderer.fontTexture; }

void DebugOverlay_NewPlatformFrame()
{
    ImGuiIO& io = ImGui::GetIO();
    // Dividing the size and the mouse position by the scale makes the interface larger: at scale 2
    // a buffer 1920 pixels wide is 960 units, and the mouse at 1000 is at 500. A scale of zero or
    // less counts as 1.
    const float scale = DebugOverlay_Scale > 0.0f ? DebugOverlay_Scale : 1.0f;
    io.DisplaySize = ImVec2(float(g_BackBufferWidth) / scale, float(g_BackBufferHeight) / scale);
    const float dt = float(double(g_FrameTiming.deltaTime) / 1000000.0);
    // The library refuses a frame of no length.
    io.DeltaTime = dt > 0.0f ? dt : 1.0f / 60.0f;

    ImGuiShim_AddMousePosEvent(float(IO_GetDeviceMouseRawX(0)) / scale, float(IO_GetDeviceMouseRawY(0)) / scale);
    // Library buttons 0 to 2 are the engine's 1 to 3.
    for (int32_t b = 0; b < 3; ++b)
        ImGuiShim_AddMouseButtonEvent(b, IO_MouseButtonDown(b + 1, 0));
    ImGuiShim_AddMouseWheelEvent(IO_GetWheelDeltaX(0), IO_GetWheelDeltaY(0));

    // 1.86 keeps modifiers and keys as state: each frame sends them all.
    ImGuiShim_ClearModifiers();
    for (int32_t code = 0; code < 256; ++code) {
        const bool down = IO_KeyDown(code);
        // Codes 17, 16 and 18 are Ctrl, Shift and Alt, and 91 and 92 the two Windows keys. With no
        // key down, the modifiers stay cleared.
        if (down)
            ImGuiShim_SetModifiers(IO_KeyDown(17), IO_KeyDown(16), IO_KeyDown(18), IO_KeyDown(91) || IO_KeyDown(92));
        const K key = DebugOverlay_KeyFromVirtualKey(code);
        if (key != K::None)
            ImGuiShim_AddKeyEvent(key, down);
    }
    FeedGamepad(io);
}

void DebugOverlay_SetupRenderState() { SetupRenderState(s_saved); }

void DebugOverlay_RenderDrawData(ImDrawData* data)
{
    if (!data)
        return;
    const int32_t fbWidth = int32_t(data->DisplaySize.x * data->FramebufferScale.x);
    const int32_t fbHeight = int32_t(data->DisplaySize.y * data->FramebufferScale.y);
    // Leaves before SaveStates, so no save goes without its restore.
    if (fbWidth <= 0 || fbHeight <= 0)
        return;
    RenderStateManager::SaveStates();
    // The engine's values must be remembered before SetupRenderState changes them.
    RememberStates(s_saved);
    SetupRenderState(s_saved);
    const ImVec2 origin = data->DisplayPos;
    const ImVec2 scale = data->FramebufferScale;
    for (int32_t n = 0; n < data->CmdListsCount; ++n) {
        const ImDrawList* list = data->CmdLists[n];
        for (const ImDrawCmd& cmd : list->CmdBuffer) {
            if (cmd.UserCallback) {
                if (cmd.UserCallback == ImDrawCallback_ResetRenderState) {
                    const Matrix44 view = s_saved.view, projection = s_saved.projection;
                    SetupRenderState(s_saved);
                    s_saved.view = view;  // the frame's own matrices stay the ones to restore
                    s_saved.projection = projection;
                } else {
                    cmd.UserCallback(list, &cmd);
                }
                continue;
            }
            // Clip rectangles become pixels relative to the display's origin: (10, 20, 110, 70) at
            // scale 2 and origin 0 gives (20, 40, 220, 140), so the scissor is 200 by 100 at (20,
            // 40).
            const float x1 = (cmd.ClipRect.x - origin.x) * scale.x, y1 = (cmd.ClipRect.y - origin.y) * scale.y;
            const float x2 = (cmd.ClipRect.z - origin.x) * scale.x, y2 = (cmd.ClipRect.w - origin.y) * scale.y;
            if (x1 >= x2 || y1 >= y2)
                continue;
            // Vertices queued for the previous command must go out under its own scissor, before
            // the new one is set.
            VertexBuilder_Flush();
            GR_SetScissor(int32_t(x1), int32_t(y1), int32_t(x2 - x1), int32_t(y2 - y1));
            const int32_t count = int32_t(cmd.ElemCount);
            if (count <= 0)
                continue;
            auto* texture = static_cast<DeviceTexture*>(cmd.TextureId);
            // The draw takes no indices, so each index becomes a whole vertex of 24 bytes: two
            // texture coordinates, a colour and three position values of 4 bytes each.
            auto* out = static_cast<VertexTextured*>(VertexBuilder_Alloc(PRIMITIVE_TRIANGLELIST, texture, 24, count));
            if (!out)
                continue;
            const ImDrawVert* vertices = list->VtxBuffer.Data;
            const ImDrawIdx* indices = list->IdxBuffer.Data + cmd.IdxOffset;
            const uint32_t vertexCount = uint32_t(list->VtxBuffer.Size);
            for (int32_t e = 0; e < count; ++e) {
                const uint32_t at = cmd.VtxOffset + indices[e];
                // The library's own lists; an index past them draws nothing.
                const ImDrawVert v = at < vertexCount ? vertices[at] : ImDrawVert{};
                out[e] = {v.uv.x, v.uv.y, v.col, v.pos.x * scale.x, v.pos.y * scale.y, 0.0f};
            }
        }
    }
    RestoreStates(s_saved);
    RenderStateManager::RestoreStates();
    // Sends the last command's vertices while its scissor still applies; the scissor then opens to
    // the whole back buffer.
    VertexBuilder_Flush();
    GR_SetScissor(0, 0, g_BackBufferWidth, g_BackBufferHeight);
}

// First half of the bracket given to VirtualKey_SetDrawBracket. DebugOverlay_RestoreRenderState
// must follow before another save, since s_bracket holds one record and a second save would
// overwrite it.
void DebugOverlay_SaveRenderState()
{
    RenderStateManager::SaveStates();
    RememberStates(s_bracket);
    SetupRenderState(s_bracket);
    GR_BindTexture(0, s_image15);
}

void DebugOverlay_RestoreRenderState()
{
    GR_BindTexture(0, nullptr);
    RestoreStates(s_bracket);
    RenderStateManager::RestoreStates();
}

DeviceTexture* DebugOverlayImpl_Image15Texture() { return s_image15; }

// Clearing the pointer lets the next ResetDevice make the texture again.
void DebugOverlayImpl_DropImage15Texture()
{
    DeviceTexture_Free(s_image15);
    s_image15 = nullptr;
}
