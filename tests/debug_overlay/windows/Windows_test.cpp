// The overlay's windows in a headless library frame: the FPS plot's series
// and its first skipped frames, the texture groups listed, the memory
// histories' bound and moving range, a missing texture page, the states the
// Texture window brackets, and the FlexPanel editor's parse errors and node
// colours.
#include "OverlayFixture.h"

#include "Files/Graphics_API/DirectX11/DirectX11_RenderState.h"
#include "Files/Sprite/Sprite_TextureGroup.h"
#include "Files/Sprite/Sprite_TexturePage.h"
#include "debug_overlay/DebugOverlay.h"
#include "debug_overlay/DebugOverlay_Flags.h"
#include "debug_overlay/windows/DebugOverlayWindows.h"

#include <json-c/json.h>

#include <vector>

namespace {

// The two helpers read what the plot shim recorded for the latest frame, so a test calls Frame
// first and queries afterwards. Texture groups, texture pages, render states and the marker clock
// live outside the fixture, which is why the tests that add or switch something also free it or
// clear it at their end.
class Windows : public OverlayFrameTest {
protected:
    // Names come back in drawing order, from the first plot with this title. An empty result means
    // either that no such plot was drawn or that it holds no series; use Plot where that
    // difference matters.
    static std::vector<std::string> SeriesOf(const char* plot)
    {
        for (const ImPlotShimPlot& p : ImPlotShim_FramePlots())
            if (p.title == plot) {
                std::vector<std::string> names;
                for (const ImPlotShimSeries& s : p.series)
                    names.push_back(s.name);
                return names;
            }
        return {};
    }
    // Null means that the latest frame drew no plot with this title. The pointer leads into the
    // shim's own list, so look the plot up again after another Frame instead of keeping it.
    static const ImPlotShimPlot* Plot(const char* title)
    {
        for (const ImPlotShimPlot& p : ImPlotShim_FramePlots())
            if (p.title == title)
                return &p;
        return nullptr;
    }
};

// Counts microseconds and only ever grows, across all tests that make marker frames; nothing may
// depend on its absolute value.
int64_t s_now = 0;
int64_t FakeClock() { return s_now; }

// One overlay frame of markers: "Total" and the named ones, 1000 us each.
void MarkerFrame(std::vector<const char*> names)
{
    DebugOverlay_SetClock(FakeClock);
    DebugOverlay_BeginFrame();
    for (const char* n : names) {
        DebugOverlay_PushMarker(0xff0000ffu, n);
        s_now += 1000;
        DebugOverlay_PopMarker();
    }
    // Time outside the markers keeps the frame from having zero length when no names are given.
    // With "Step" and "Draw" the frame lasts 3000 us, 2000 of them inside markers.
    s_now += 1000;
    DebugOverlay_EndFrame();
    // The fake clock goes only after EndFrame, so that the start and the end of the frame are read
    // from the same clock.
    DebugOverlay_SetClock(nullptr);
}

TEST_F(Windows, FpsPlotSeriesFollowTheMarkersAfterFiveSkippedFrames)
{
    const struct {
        std::vector<const char*> markers;
        bool stacked;
        std::vector<std::string> series;
    } cases[] = {
        {{}, true, {"FrameTime"}},
        {{"Step", "Draw"}, true, {"Step", "Draw", "FrameTime"}},
        {{"Step"}, false, {"FrameTime"}},
    };
    for (const auto& c : cases) {
        // A new window for each case starts the skipping afresh. Frames 0 to 4 draw no plot and
        // frame 5, the sixth, does.
        QFFPSWindow fps;
        fps.open = true;
        fps.stacked = c.stacked;
        for (int32_t frame = 0; frame < 6; ++frame) {
            MarkerFrame(c.markers);
            Frame([&] { fps.Draw(); });
            if (frame < 5) {
                EXPECT_EQ(Plot("##Scrolling"), nullptr) << "frame " << frame << " draws nothing";
            }
        }
        EXPECT_EQ(SeriesOf("##Scrolling"), c.series);
        // The count includes FrameTime and does not depend on stacking: the last case plots
        // FrameTime alone, yet has 1 + 1 = 2 series.
        EXPECT_EQ(fps.seriesCount, int32_t(c.markers.size()) + 1);
        const ImPlotShimPlot* plot = Plot("##Scrolling");
        ASSERT_NE(plot, nullptr);
        // Only the width of the range is compared, because its position follows the running time.
        EXPECT_FLOAT_EQ(float(plot->xMax - plot->xMin), fps.history);
        EXPECT_EQ(plot->fillAlpha, 0.5f);
    }
}

TEST_F(Windows, FpsColoursAreTheMarkersOnceFrameTimeTookTheFirstEntry)
{
    QFFPSWindow fps;
    fps.open = true;
    // With nothing to skip, the first Draw already plots, so two frames are enough here.
    fps.skipFrames = 0;
    MarkerFrame({"Step"});
    Frame([&] { fps.Draw(); });
    // Stacking is switched on only after a first plotted frame, in which FrameTime claims colour
    // entry 0. That order is what the test is about: "Step" is drawn first in the second frame but
    // still gets entry 1.
    fps.stacked = true;
    MarkerFrame({"Step"});
    Frame([&] { fps.Draw(); });
    const ImPlotShimPlot* plot = Plot("##Scrolling");
    ASSERT_NE(plot, nullptr);
    ASSERT_EQ(plot->series.size(), 2u);
    EXPECT_EQ(plot->series[0].name, "Step");
    EXPECT_EQ(plot->series[0].colour, 0xff0000ffu) << "marker 1's colour, entry 1";
    EXPECT_EQ(plot->series[1].colour, IM_COL32_WHITE) << "FrameTime keeps entry 0";
}

TEST_F(Windows, TextureGroupsWithTheInternalPrefixAreNotListed)
{
    // The prefix is spelled in three mixtures of case, and all three must be hidden, so the
    // comparison has to ignore case.
    for (const char* name : {"Backgrounds", "__ZR__hidden", "__zr__Other", "__Zr__x"}) {
        int32_t id = -1;
        TextureGroup_Add(&id)->name = name;
    }
    QFTextureGroupView view;
    view.open = true;
    // The fixed-fit columns take their widths from the first frame's contents.
    Frame([&] { view.Draw(); });
    Frame([&] { view.Draw(); });
    const std::string drawn = DrawnText();
    EXPECT_NE(drawn.find("Backgrounds"), std::string::npos) << drawn;
    // The third name is searched for whole, since a lone "x" could turn up in other text of the
    // window.
    for (const char* hidden : {"hidden", "Other", "__Zr__x"})
        EXPECT_EQ(drawn.find(hidden), std::string::npos) << hidden;
    // The groups are global and would otherwise be listed by later tests.
    TextureGroup_FreeAll();
}

TEST_F(Windows, MemoryHistoriesStopAt999AndTheRangeMovesAfter1000Draws)
{
    QFMemoryView memory;
    memory.open = true;
    // Collapsed, the contents are not built but the histories still grow.
    for (int32_t i = 0; i < 1000; ++i)
        Frame([&] {
            ImGui::SetNextWindowCollapsed(true, kCondAlways);
            memory.Draw();
        });
    EXPECT_EQ(memory.allocated.size(), 999u);
    EXPECT_EQ(memory.touched.size(), 999u);
    // The display is made taller than the 1500 high window set below, so that the whole window
    // fits on it.
    ImGui::GetIO().DisplaySize = ImVec2(1280.0f, 2000.0f);
    // These are draws 1001, 1002 and 1003, with the ranges 0 to 1000, 1 to 1001 and 2 to 1002. The
    // range slides by one for each draw once the first 1000 are done.
    for (const double start : {0.0, 1.0, 2.0}) {
        Frame([&] {
            ImGui::SetNextWindowCollapsed(false, kCondAlways);
            ImGui::SetNextWindowSize(ImVec2(600.0f, 1500.0f), kCondAlways);
            memory.Draw();
        });
        const ImPlotShimPlot* graph = Plot("Memory Graph");
        ASSERT_NE(graph, nullptr);
        EXPECT_EQ(graph->xMin, start) << "draws " << memory.draws;
        EXPECT_EQ(graph->xMax, start + 1000.0);
        EXPECT_EQ(graph->xLabel, "frames");
        EXPECT_EQ(SeriesOf("Memory Graph"), (std::vector<std::string>{"alloc", "free"}));
        EXPECT_EQ(SeriesOf("GC graph"), (std::vector<std::string>{"touched", "collected"}));
        ASSERT_EQ(graph->series.size(), 2u);
        // Further draws no longer lengthen the history: a new sample has to push out an old one.
        EXPECT_EQ(graph->series[0].points, 999);
    }
}

TEST_F(Windows, TheTextureWindowShowsAMissingPageAndRestoresTheStatesItChanged)
{
    // With every page freed, whichever page the view selects is missing.
    Texture_FreeAll();
    QFTextureView view;
    view.open = true;
    Frame([&] { view.Draw(); });
    EXPECT_NE(DrawnText().find("textureisNULL"), std::string::npos);

    // Four bytes for each of the 4 by 4 pixels, 64 in all.
    std::vector<uint8_t> pixels(4 * 4 * 4, 0x80);
    ASSERT_GE(Texture_CreateFromPixels(4, 4, pixels.data(), uint32_t(pixels.size()), 6, 0), 0);
    view.drawAlphaEnable = true;
    // The starting values differ from those the window uses, for example 5 against 1 for the
    // source blend. With equal values neither the change nor the restoring could be seen.
    RenderStateManager::SetSamplerState(0, SS_MAGFILTER, 1);
    RenderStateManager::SetSamplerState(0, SS_MINFILTER, 1);
    RenderStateManager::SetRenderState(RS_SRCBLEND, 5);
    RenderStateManager::SetRenderState(RS_DESTBLEND, 6);
    const bool autoLoad = g_TextureLoadManager.autoLoad;
    Frame([&] { view.Draw(); });
    // Drawing the window must leave the loader's flag as it was found.
    EXPECT_EQ(g_TextureLoadManager.autoLoad, autoLoad);
    EXPECT_EQ(DrawnText().find("textureisNULL"), std::string::npos);
    // Run the callbacks as the renderer would, checking the states between.
    int32_t callbacks = 0;
    const ImDrawData* data = ImGui::GetDrawData();
    // Drawing the window only records the state changes as callbacks in the draw lists. They take
    // effect when a renderer reaches them, so the test has to walk the commands itself.
    // ImDrawCallback_ResetRenderState is a marker value and not a real function; calling it would
    // crash.
    for (int32_t n = 0; n < data->CmdListsCount; ++n)
        for (const ImDrawCmd& cmd : data->CmdLists[n]->CmdBuffer)
            if (cmd.UserCallback && cmd.UserCallback != ImDrawCallback_ResetRenderState) {
                cmd.UserCallback(data->CmdLists[n], &cmd);
                // Callbacks come in pairs: the odd one sets the window's states and the even one
                // puts the old ones back. The states are therefore checked after callbacks 1, 3
                // and so on.
                if (++callbacks % 2 == 1) {
                    EXPECT_EQ(RenderStateManager::GetSamplerState(0, SS_MAGFILTER), 0u);
                    EXPECT_EQ(RenderStateManager::GetRenderState(RS_SRCBLEND), 1u);
                    EXPECT_EQ(RenderStateManager::GetRenderState(RS_DESTBLEND), 5u);
                    EXPECT_EQ(RenderStateManager::GetRenderState(RS_DESTBLENDALPHA), 2u);
                }
            }
    // Without at least one full pair the checks below would pass simply because nothing had
    // touched the states.
    EXPECT_GE(callbacks, 2);
    EXPECT_EQ(RenderStateManager::GetSamplerState(0, SS_MAGFILTER), 1u);
    EXPECT_EQ(RenderStateManager::GetSamplerState(0, SS_MINFILTER), 1u);
    EXPECT_EQ(RenderStateManager::GetRenderState(RS_SRCBLEND), 5u);
    EXPECT_EQ(RenderStateManager::GetRenderState(RS_DESTBLEND), 6u);
    Texture_FreeAll();
}

TEST_F(Windows, FlexPanelDrawsTheSampleInPaletteOrderAndKeepsItOnABadText)
{
    QFFlexPanelView flex;
    flex.open = true;
    Frame([&] { flex.Draw(); });
    EXPECT_TRUE(flex.error.empty()) << flex.error;
    // The root, its one child, that child's four and the row's four.
    ASSERT_EQ(flex.drawnColours.size(), 10u);
    // Node i takes palette entry i, in the order in which the nodes are drawn.
    for (size_t i = 0; i < flex.drawnColours.size(); ++i)
        EXPECT_EQ(flex.drawnColours[i], kFlexPanelPalette[i]);
    EXPECT_NE(DrawnText().find("ok"), std::string::npos);

    // The text breaks off where the value should be, so it cannot be parsed.
    std::snprintf(flex.source, sizeof flex.source, "{ \"width\": ");
    // Writing to the buffer directly bypasses the editor, so the request to parse must be raised
    // by hand.
    flex.needsParse = true;
    Frame([&] { flex.Draw(); });
    EXPECT_FALSE(flex.error.empty()) << "json-c's description";
    // Spaces are removed on both sides, so the comparison does not depend on how they come through
    // in the drawn text.
    EXPECT_NE(NoSpaces(DrawnText()).find(NoSpaces(flex.error)), std::string::npos);
    EXPECT_EQ(flex.drawnColours.size(), 10u) << "the old layout stays";
}

TEST_F(Windows, AudioSwitchesTheEngineDebugModeOnAndShowsNoSourcesWithoutAnEngine)
{
    QFAudioWindow audio;
    audio.open = true;
    // The second frame repeats the checks with a frame already behind it, since the plot's range
    // comes from the previous snapshot.
    for (int32_t frame = 0; frame < 2; ++frame) {
        Frame([&] { audio.Draw(); });
        EXPECT_TRUE(DebugOverlay_AudioDebugModeOn());
        const ImPlotShimPlot* mix = Plot("##MainMix");
        ASSERT_NE(mix, nullptr);
        EXPECT_TRUE(mix->series.empty()) << "no snapshot without an engine";
        EXPECT_EQ(mix->xMin, 0.0);
        EXPECT_EQ(mix->xMax, 0.0) << "the previous snapshot had no frames";
    }
    const std::string drawn = DrawnText();
    EXPECT_NE(drawn.find("syncSource"), std::string::npos) << drawn;
}

TEST(OverlayFlags, NamedFlagsAsThePackagedLibraryMakesThem)
{
    const struct {
        const char* name;
        int32_t value;
    } golden[] = {
        {"cond always", 1},          {"cond once", 2},           {"cond first use ever", 4},
        {"console input", 0x1E0},    {"console popup input", 0x2000}, {"completion popup", 788743},
        {"texture group table", 0x2707}, {"section header", 0x4},  {"header open", 0x20},
        {"scrolling axes", 0x80},    {"history axes", 0x880},
    };
    // The tables are compared by position, so reordering the flags fails as well as changing them:
    // index 8, for instance, must be "header open" with 0x20. The sizes are asserted first to keep
    // the loop inside both tables.
    ASSERT_EQ(std::size(kOverlayFlagTable), std::size(golden));
    for (size_t i = 0; i < std::size(golden); ++i) {
        EXPECT_STREQ(kOverlayFlagTable[i].name, golden[i].name);
        EXPECT_EQ(kOverlayFlagTable[i].value, golden[i].value) << golden[i].name;
    }
}

}  // namespace
