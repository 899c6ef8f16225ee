// The overlay's platform and renderer back ends on the recording device,
// with the library started by an overlay frame.
#include "debug_overlay_impl/DebugOverlay_Backend.h"

#include "Files/Graphics/DeviceFixture.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Matrix.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Readback.h"
#include "Files/Graphics_API/DirectX11/DirectX11_RenderState.h"
#include "Files/Draw/Draw_Text.h"
#include "Files/Input/Input_Frame.h"
#include "Files/Input/Input_State.h"
#include "Files/Sprite/Sprite_Lifecycle.h"
#include "Shim/User/User.h"
#include "debug_overlay/DebugOverlay.h"

#include <fstream>
#include <iterator>
#include <vector>
#include "StateReset.h"

namespace {

using K = ImGuiShimKey;

// Every test starts with the library running, its back ends installed and one overlay frame behind
// it. Tests feed input or a hand-built Scene through the back ends, then look at the library's io
// structure or at the draws the null device recorded.
struct Backends : NullDevice {
    // The back buffer size before the test, put back in TearDown because a test may change it.
    int32_t width = 0, height = 0;
    void SetUp() override
    {
        TestState_ResetAll();
        NullDevice::SetUp();
        width = g_BackBufferWidth;
        height = g_BackBufferHeight;
        // The back ends must be in place before BeginFrame starts the library. Any library already
        // running is shut down in between, so that the new one starts with them.
        DebugOverlayImpl_InstallBackends();
        DebugOverlay_ShutdownLibrary();  // a window list made without back ends
        DebugOverlay_ResetState();
        DebugOverlay_BeginFrame();  // starts the library and its first frame
        DebugOverlay_EndFrame();
        ASSERT_TRUE(DebugOverlay_LibraryInitialised());
        // Input left from before the test must not reach its first platform frame.
        IO_Clear();
    }
    void TearDown() override
    {
        DebugOverlay_ResetState();
        GR_SetBackBufferSize(width, height);
        // The library shuts down while its back ends and the device still exist; both go
        // afterwards.
        DebugOverlay_ShutdownLibrary();
        DebugOverlay_SetBackends(nullptr);
        IO_Clear();
        NullDevice::TearDown();
    }

    // One list with a filled rectangle under the clip rectangle.
    struct Scene {
        ImDrawList list{ImGui::GetDrawListSharedData()};
        // This array points at the list in the same object, and data points at the array, so a
        // Scene must stay where it was built and not be copied.
        ImDrawList* lists[1] = {&list};
        ImDrawData data;
        // The clip, the corners and the display are in the library's units. Scale goes only into
        // FramebufferScale, and it is the renderer that has to apply it.
        Scene(ImVec4 clip, ImVec2 a, ImVec2 b, float scale, ImVec2 display)
        {
            list._ResetForNewFrame();
            list.PushClipRect(ImVec2(clip.x, clip.y), ImVec2(clip.z, clip.w));
            // Solid fills sample the white texel of the font atlas, so the atlas must be the bound
            // texture.
            list.PushTextureID(static_cast<ImTextureID>(DebugOverlayImpl_FontTexture()));
            list.AddRectFilled(a, b, IM_COL32(255, 255, 255, 255));
            data.Valid = true;
            data.CmdLists = lists;
            data.CmdListsCount = 1;
            data.TotalVtxCount = list.VtxBuffer.Size;
            data.TotalIdxCount = list.IdxBuffer.Size;
            data.DisplayPos = ImVec2(0, 0);
            data.DisplaySize = display;
            data.FramebufferScale = ImVec2(scale, scale);
        }
    };

    // Returns x and y of every recorded vertex as one flat list, so a draw of six vertices gives
    // twelve floats.
    static std::vector<float> Positions(const std::vector<ShimNullDraw>& draws)
    {
        std::vector<float> xy;
        for (const ShimNullDraw& d : draws)
            for (size_t at = 0; at + 24 <= d.bytes.size(); at += 24) {
                float p[2];
                std::memcpy(p, d.bytes.data() + at + 12, 8);
                xy.push_back(p[0]);
                xy.push_back(p[1]);
            }
        return xy;
    }
};

TEST_F(Backends, ScaleTwoHalvesTheDisplayAndTheMouseAndDoublesTheDrawing)
{
    GR_SetBackBufferSize(1920, 1080);
    DebugOverlay_SetScale(2.0f);
    // Button 1 of the input layer is expected at index 0 of the library's MouseDown.
    IO_OnMouseDown(1, 300, 200);
    // The press is only an event until the update makes it part of the frame's state, which the
    // platform back end then reads.
    IO_Update();
    // The window position of pointer device 0, as the frame's commit leaves it.
    Input_SetDevicePosition(0, 300, 200);
    DebugOverlay_NewPlatformFrame();
    const ImGuiIO& io = ImGui::GetIO();
    EXPECT_FLOAT_EQ(io.DisplaySize.x, 960.0f);
    EXPECT_FLOAT_EQ(io.DisplaySize.y, 540.0f);
    EXPECT_FLOAT_EQ(io.MousePos.x, 150.0f);
    EXPECT_FLOAT_EQ(io.MousePos.y, 100.0f);
    EXPECT_TRUE(io.MouseDown[0]);
    EXPECT_FALSE(io.MouseDown[1]);

    Scene scene(ImVec4(0, 0, 960, 540), ImVec2(10, 10), ImVec2(20, 30), 2.0f, ImVec2(960, 540));
    // Takes off what was recorded earlier, so that the draws read below belong to this scene.
    Take();
    DebugOverlay_RenderDrawData(&scene.data);
    const std::vector<float> xy = Positions(ShimD3D11Null_TakeDraws());
    ASSERT_EQ(xy.size(), 12u) << "two triangles, indices expanded";
    float minX = 1e9f, maxX = -1e9f, minY = 1e9f, maxY = -1e9f;
    // The order of the vertices does not matter, only their bounds. The rectangle from 10,10 to
    // 20,30 has to arrive as 20,20 to 40,60, twice as large in back buffer pixels.
    for (size_t i = 0; i < xy.size(); i += 2) {
        minX = std::min(minX, xy[i]);
        maxX = std::max(maxX, xy[i]);
        minY = std::min(minY, xy[i + 1]);
        maxY = std::max(maxY, xy[i + 1]);
    }
    EXPECT_FLOAT_EQ(minX, 20.0f);
    EXPECT_FLOAT_EQ(maxX, 40.0f);
    EXPECT_FLOAT_EQ(minY, 20.0f);
    EXPECT_FLOAT_EQ(maxY, 60.0f);
}

TEST_F(Backends, KeyTable)
{
    // The rows take both ends of the digit, letter, keypad and function key ranges, and codes just
    // past an end or in a gap, such as 124 after F12 and 108 between 107 and 109. The generic
    // modifiers 16, 17 and 18 must stay unmapped.
    struct Row {
        int32_t code;
        K key;
    } rows[] = {
        {8, K::Backspace}, {9, K::Tab},        {13, K::Enter},     {19, K::Pause},      {27, K::Escape},
        {32, K::Space},    {33, K::PageUp},    {36, K::Home},      {40, K::DownArrow},  {44, K::PrintScreen},
        {46, K::Delete},   {48, K::Key0},      {57, K::Key9},      {65, K::A},          {90, K::Z},
        {91, K::LeftSuper}, {92, K::RightSuper}, {96, K::Keypad0}, {105, K::Keypad9},   {106, K::KeypadMultiply},
        {107, K::KeypadAdd}, {109, K::KeypadSubtract}, {110, K::KeypadDecimal}, {111, K::KeypadDivide},
        {112, K::F1},      {123, K::F12},      {160, K::LeftShift}, {165, K::RightAlt}, {186, K::Semicolon},
        {192, K::GraveAccent}, {219, K::LeftBracket}, {222, K::Apostrophe},
        {16, K::None},     {17, K::None},      {18, K::None},      {108, K::None},      {124, K::None},
        {193, K::None},    {255, K::None},
    };
    // The total catches a mapping gained or lost at a code that no row names.
    int32_t mapped = 0;
    for (int32_t code = 0; code < 256; ++code)
        mapped += DebugOverlay_KeyFromVirtualKey(code) != K::None;
    EXPECT_EQ(mapped, 99);
    for (const Row& r : rows) {
        EXPECT_EQ(DebugOverlay_KeyFromVirtualKey(r.code), r.key) << r.code;
        // The way back is checked only for mapped keys, since many codes share None and it cannot
        // lead to one of them.
        if (r.key != K::None) {
            EXPECT_EQ(ImGuiShim_VirtualKeyOf(r.key), r.code) << r.code;
        }
    }
}

TEST_F(Backends, ModifierCodesSendOnlyModifiers)
{
    // The generic codes 16 to 18 may set only a modifier flag, while the sided codes 162 and 165
    // and the letter 65 must have an entry in KeysDown.
    struct Case {
        uint32_t code;
        bool ctrl, shift, alt, keyEntry;
    } cases[] = {
        {17, true, false, false, false},
        {16, false, true, false, false},
        {18, false, false, true, false},
        {162, false, false, false, true},
        {165, false, false, false, true},
        {65, false, false, false, true},
    };
    for (const Case& c : cases) {
        // Clearing and updating before the key goes down keeps the previous case from counting as
        // still held.
        IO_Clear();
        Input_ResetKeyMap();
        IO_Update();
        ImGuiIO& io = ImGui::GetIO();
        std::memset(io.KeysDown, 0, sizeof io.KeysDown);
        IO_OnKeyDown(&c.code, 0, false);
        IO_Update();
        DebugOverlay_NewPlatformFrame();
        // A sided key may also make the input layer report the generic one. For 162 the table says
        // no ctrl, but if IO_KeyDown(17) is true then KeyCtrl must be true as well, so the
        // expectation follows the input layer.
        EXPECT_EQ(io.KeyCtrl, c.ctrl || IO_KeyDown(17)) << c.code;
        EXPECT_EQ(io.KeyShift, c.shift || IO_KeyDown(16)) << c.code;
        EXPECT_EQ(io.KeyAlt, c.alt || IO_KeyDown(18)) << c.code;
        EXPECT_EQ(io.KeysDown[c.code], c.keyEntry) << c.code;
        // Counting all entries catches a key that was also entered under another index.
        int32_t down = 0;
        for (bool k : io.KeysDown)
            down += k;
        EXPECT_EQ(down, c.keyEntry ? 1 : 0) << c.code;
        // Released: the key and the modifiers go up again. (The shift
        // sides, 160 and 161, follow the system's state, not messages.)
        IO_OnKeyUp(&c.code, 0);
        IO_Update();
        DebugOverlay_NewPlatformFrame();
        EXPECT_FALSE(io.KeysDown[c.code]);
        EXPECT_FALSE(io.KeyCtrl || io.KeyShift || io.KeyAlt);
    }
}

TEST_F(Backends, SticksAndButtons)
{
    ImGuiIO& io = ImGui::GetIO();
    // Cleared first, so that what is read below comes from this call alone.
    std::memset(io.NavInputs, 0, sizeof io.NavInputs);
    bool buttons[16] = {};
    buttons[5] = true;  // face down
    // Each axis feeds two inputs, one for each direction, as positive amounts. The -0.5 on the
    // second axis becomes 0.5 on LStickUp and leaves LStickDown at 0.
    const float axes[4] = {0.05f, -0.5f, 0.0f, 0.0f};
    DebugOverlayImpl_SendGamepad(buttons, axes);
    EXPECT_FLOAT_EQ(io.NavInputs[ImGuiNavInput_Activate], 1.0f);
    EXPECT_FLOAT_EQ(io.NavInputs[ImGuiNavInput_LStickLeft], 0.0f) << "0.05 is inside the dead band";
    EXPECT_FLOAT_EQ(io.NavInputs[ImGuiNavInput_LStickRight], 0.0f);
    EXPECT_FLOAT_EQ(io.NavInputs[ImGuiNavInput_LStickUp], 0.5f);
    EXPECT_FLOAT_EQ(io.NavInputs[ImGuiNavInput_LStickDown], 0.0f);
}

TEST_F(Backends, AnEmptyClipRectangleNeitherDrawsNorFlushes)
{
    // An open batch of another drawing stays open across the command.
    void* open = VertexBuilder_Alloc(PRIMITIVE_TRIANGLELIST, nullptr, 24, 3);
    ASSERT_NE(open, nullptr);
    std::memset(open, 0, 72);
    const int32_t before = g_VertexBatch.Count();
    // In turn a clip of no width, one of no height, and an inverted one whose left edge of 50 lies
    // beyond its right edge of 40.
    for (ImVec4 clip : {ImVec4(10, 10, 10, 30), ImVec4(10, 30, 40, 30), ImVec4(50, 10, 40, 30)}) {
        Take();
        Scene scene(clip, ImVec2(10, 10), ImVec2(20, 20), 1.0f, ImVec2(64, 64));
        scene.list.CmdBuffer.back().ClipRect = clip;  // as given, not intersected
        const int32_t batches = g_DeviceCounters.batchesDrawn;
        DebugOverlay_RenderDrawData(&scene.data);
        const std::vector<ShimNullDraw> draws = ShimD3D11Null_TakeDraws();
        // Only the final flush draws, and it holds only the earlier batch.
        EXPECT_LE(g_DeviceCounters.batchesDrawn - batches, 1);
        // Vertices of the clipped rectangle would come on top of the earlier batch and exceed its
        // count. The bound allows fewer, because the test does not require that batch to be drawn.
        size_t vertices = 0;
        for (const ShimNullDraw& d : draws)
            vertices += d.count;
        EXPECT_LE(vertices, size_t(before));
        // The render may have flushed the batch, so the next clip gets an open one again.
        VertexBuilder_Alloc(PRIMITIVE_TRIANGLELIST, nullptr, 24, 3);
    }
}

TEST_F(Backends, StatesMatricesAndScissorAreRestored)
{
    // The two arrays run in parallel: state 8 gets 2, state 12 gets 0. The same pairs are read
    // back after the draw.
    const int32_t states[] = {1, 8, 12, 13, 21};
    const uint32_t values[] = {1, 2, 0, 1, 1};
    for (size_t i = 0; i < 5; ++i)
        RenderStateManager::SetRenderState(states[i], values[i]);
    Matrix44 view, projection;
    // A rotated view and an orthographic projection unlike the scene's 64 by 64 display make it
    // visible if the overlay leaves its own matrices behind.
    Matrix_BuildRotationZ(&view, 30.0f);
    Matrix_BuildOrtho(&projection, 320.0f, 240.0f, 0.0f, 100.0f);
    GR_SetMatrix(GR_MATRIX_VIEW, view);
    GR_SetMatrix(GR_MATRIX_PROJECTION, projection);
    // An equal depth afterwards means that every saved state was also popped. A leftover entry
    // would upset whoever restores next.
    const int32_t depth = RenderStateManager_SavedDepth();

    Scene scene(ImVec4(0, 0, 64, 64), ImVec2(1, 1), ImVec2(9, 9), 1.0f, ImVec2(64, 64));
    DebugOverlay_RenderDrawData(&scene.data);

    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ(RenderStateManager::GetRenderState(states[i]), values[i]) << states[i];
    // A comparison byte for byte: the old matrices have to come back exactly, not nearly.
    EXPECT_EQ(std::memcmp(&GR_GetMatrix(GR_MATRIX_VIEW), &view, sizeof view), 0);
    EXPECT_EQ(std::memcmp(&GR_GetMatrix(GR_MATRIX_PROJECTION), &projection, sizeof projection), 0);
    EXPECT_EQ(RenderStateManager_SavedDepth(), depth);
    // The scissor must end on the whole back buffer and not on the scene's clip, which would cut
    // off later drawing.
    const GRScissor s = GR_GetScissor();
    EXPECT_EQ(s.x, 0);
    EXPECT_EQ(s.y, 0);
    EXPECT_EQ(s.width, g_BackBufferWidth);
    EXPECT_EQ(s.height, g_BackBufferHeight);
}

// The end of a game frees the texture of runner image 15 with the debug
// font; the next reset makes it again.
TEST_F(Backends, TheImageTextureGoesWithTheDebugFontAndComesBackAtTheReset)
{
    uint32_t size = 0;
    const uint8_t* table = RunnerImages_BuiltInTable(&size);
    // The image table must be registered before the reset, which makes the texture from it.
    RunnerImages_Register(table, size);
    DebugOverlay_Reset();
    ASSERT_NE(DebugOverlayImpl_Image15Texture(), nullptr);
    const int32_t live = GR_GetDeviceCounters().texturesLive;
    Text_FreeDebugFont();
    EXPECT_EQ(DebugOverlayImpl_Image15Texture(), nullptr);
    // One live texture fewer shows that the texture was really freed and not merely forgotten.
    EXPECT_EQ(GR_GetDeviceCounters().texturesLive, live - 1);
    DebugOverlay_Reset();
    EXPECT_NE(DebugOverlayImpl_Image15Texture(), nullptr);
    // Both the texture and the registration outlast the frame, so the test removes them itself.
    DebugOverlayImpl_DropImage15Texture();
    RunnerImages_Register(nullptr, 0);
}

TEST_F(Backends, AFontRequestMergesItsGlyphs)
{
    // The test needs this system font and stops here where it is not installed.
    std::ifstream file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
    ASSERT_TRUE(file) << "fonts-dejavu-core";
    // The extra parentheses around the first iterator keep the line from being parsed as a
    // function declaration.
    const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    DebugOverlay_SetFlags(DEBUG_OVERLAY_OPEN);
    DebugOverlay_BeginFrame();
    DebugOverlay_EndFrame();  // shown: the library frame is rendered
    DeviceTexture* before = DebugOverlayImpl_FontTexture();
    ASSERT_NE(before, nullptr);
    ImFont* font = ImGui::GetIO().Fonts->Fonts[0];
    // Omega is absent at the start, so finding it later proves the merge. The lookup without
    // fallback returns null for a missing glyph instead of a substitute.
    EXPECT_EQ(font->FindGlyphNoFallback(0x03A9), nullptr);

    // The request is only queued here; the next BeginFrame carries it out and leaves none pending.
    DebugOverlay_AddFontGlyphs(bytes.data(), uint32_t(bytes.size()), 13, 0);
    DebugOverlay_BeginFrame();
    EXPECT_EQ(DebugOverlay_PendingFontRequests(), 0);
    EXPECT_NE(DebugOverlayImpl_FontTexture(), nullptr);
    EXPECT_NE(DebugOverlayImpl_FontTexture(), before) << "a new font texture";
    // The atlas has to name the new texture, or text would still be drawn with the old one.
    EXPECT_EQ(ImGui::GetIO().Fonts->TexID, static_cast<ImTextureID>(DebugOverlayImpl_FontTexture()));
    // The font is fetched from the atlas again, because the earlier pointer may not survive the
    // rebuild.
    EXPECT_NE(ImGui::GetIO().Fonts->Fonts[0]->FindGlyphNoFallback(0x03A9), nullptr) << "the atlas holds U+03A9";
    DebugOverlay_EndFrame();
}

}  // namespace

namespace {

TEST_F(Backends, TheLibraryClipboardIsTheSystemOne)
{
    // Forced for this test only; the null argument at the end lifts it again.
    ShimUser_ForceBackend("null");
    ImGui::SetClipboardText("copied log");
    ASSERT_TRUE(OpenClipboard(nullptr));
    // The handle belongs to the clipboard, so it is locked and unlocked here but not freed.
    HANDLE block = GetClipboardData(CF_TEXT);
    ASSERT_NE(block, nullptr);
    EXPECT_STREQ(static_cast<const char*>(GlobalLock(block)), "copied log");
    GlobalUnlock(block);
    // The clipboard must be closed before the library reads it, since the library has to open it
    // for itself.
    CloseClipboard();
    EXPECT_STREQ(ImGui::GetClipboardText(), "copied log");
    ShimUser_ForceBackend(nullptr);
}

}  // namespace
