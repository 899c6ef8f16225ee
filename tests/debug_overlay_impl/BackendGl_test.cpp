// The renderer back end on the OpenGL device: the overlay's geometry lands
// on exactly the pixels it covers.
#include "debug_overlay_impl/DebugOverlay_Backend.h"

#include "Files/Graphics/GlFixture.h"
#include "Files/Graphics_API/DirectX11/DirectX11_StateBlock.h"
#include "debug_overlay/DebugOverlay.h"

namespace {

// Runs the overlay's renderer on an offscreen OpenGL device and reads pixels back. On the way down
// the library is shut down before the back ends are removed, so that they are still installed
// while it shuts down.
struct BackendGl : OffscreenGl {
    void TearDown() override
    {
        OffscreenGl::TearDown();
        DebugOverlay_ShutdownLibrary();
        DebugOverlay_SetBackends(nullptr);
    }
};

TEST_F(BackendGl, AFilledRectangleCoversExactlyItsPixels)
{
    Open(64, true);
    DebugOverlayImpl_InstallBackends();
    DebugOverlay_ShutdownLibrary();  // the window list the frame made without back ends
    DebugOverlay_BeginFrame();  // the library and its font texture
    ASSERT_NE(DebugOverlayImpl_FontTexture(), nullptr);
    // Opaque black is what every probe outside the rectangle must still read.
    GR_D3D_Clear(0xFF000000u, 1.0f, 0, 1);

    // A hand-built list bypasses the overlay's windows, so this rectangle is the only geometry
    // submitted.
    ImDrawList list(ImGui::GetDrawListSharedData());
    list._ResetForNewFrame();
    list.PushClipRect(ImVec2(0, 0), ImVec2(64, 64));
    // Filled shapes sample the white texel of the font atlas, so that texture must be bound for
    // the vertex colour to come out unchanged.
    list.PushTextureID(static_cast<ImTextureID>(DebugOverlayImpl_FontTexture()));
    list.AddRectFilled(ImVec2(10, 12), ImVec2(20, 30), IM_COL32(255, 255, 255, 255));
    ImDrawList* lists[1] = {&list};
    ImDrawData data;
    data.Valid = true;
    data.CmdLists = lists;
    data.CmdListsCount = 1;
    data.DisplayPos = ImVec2(0, 0);
    data.DisplaySize = ImVec2(64, 64);
    data.FramebufferScale = ImVec2(1, 1);
    DebugOverlay_RenderDrawData(&data);

    // The far edges are exclusive: x runs from 10 to 19 and y from 12 to 29. The probes sit on the
    // corner pixels and directly beyond each edge, where an offset of one pixel would show.
    struct Probe {
        int x, y;
        bool inside;
    } probes[] = {
        {10, 12, true},  {19, 12, true},  {10, 29, true},  {19, 29, true}, {15, 20, true},
        {9, 12, false},  {20, 12, false}, {10, 11, false}, {10, 30, false}, {20, 30, false},
    };
    for (const Probe& p : probes)
        ExpectNear(Pixel(p.x, p.y), p.inside ? 0xFFFFFFFFu : 0xFF000000u,
                   (std::to_string(p.x) + "," + std::to_string(p.y)).c_str());
    DebugOverlay_EndFrame();
}

}  // namespace
