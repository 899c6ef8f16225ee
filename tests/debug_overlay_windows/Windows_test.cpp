// The overlay's windows in a headless library frame: the FPS plot's series
// and its first skipped frames, the texture groups listed, the memory
// histories' bound and moving range, a missing texture page, the states the
// Texture window brackets, and the FlexPanel editor's parse errors and node
// colours.
#include "OverlayFixture.h"

#include "Files/Graphics_API/DirectX11/DirectX11_Display.h"
#include "Files/Graphics_API/DirectX11/DirectX11_RenderState.h"
#include "Files/Code/Code_Error.h"
#include "Files/Option/Option_Main.h"
#include "Files/Sound/Sound_Interface.h"
#include "Files/Sound/Sound_Lifecycle.h"
#include "Files/Sprite/Sprite_TextureGroup.h"
#include "Platform/MemoryManager.h"
#include "ZRAL/src/ZRAL.h"
#include "Files/Sprite/Sprite_TexturePage.h"
#include "debug_overlay/DebugOverlay.h"
#include "debug_overlay/DebugOverlay_Flags.h"
#include "debug_overlay_windows/DebugOverlayWindows.h"

#include <json-c/json.h>

#include <algorithm>
#include <cstdlib>
#include <cmath>
#include <vector>

namespace {

// Runs the overlay's windows in whole library frames and checks what a frame leaves behind: the
// plots recorded by the plot shim, and the vertices, callbacks and glyphs in the draw data. Marker
// frames timed by a fake clock feed the FPS window before it is drawn. The recorded plots and draw
// data describe the last frame only, so a check has to come before the next one. The back buffer
// width and the no-audio option outlive a test, so those that change them put them back.
class Windows : public OverlayFrameTest {
protected:
    static std::vector<std::string> SeriesOf(const char* plot)
    {
        // Names come in drawing order. An empty result means either no such plot or a plot without
        // series; use Plot where the difference matters.
        for (const ImPlotShimPlot& p : ImPlotShim_FramePlots())
            if (p.title == plot) {
                std::vector<std::string> names;
                for (const ImPlotShimSeries& s : p.series)
                    names.push_back(s.name);
                return names;
            }
        return {};
    }
    // The pointer leads into the last frame's record, so use it before drawing again. Null means
    // the plot was not drawn in that frame.
    static const ImPlotShimPlot* Plot(const char* title)
    {
        for (const ImPlotShimPlot& p : ImPlotShim_FramePlots())
            if (p.title == title)
                return &p;
        return nullptr;
    }
};

// Fake time in microseconds. It only moves forward and is not reset between tests, so tests should
// rely on differences and not on its value.
int64_t s_now = 0;
int64_t FakeClock() { return s_now; }

// One overlay frame of markers: "Total" and the named ones, 1000 us each.
void MarkerFrame(std::vector<const char*> names)
{
    // The fake clock is in place only while the markers are recorded; passing null at the end
    // removes it before the window is drawn.
    DebugOverlay_SetClock(FakeClock);
    DebugOverlay_BeginFrame();
    for (const char* n : names) {
        DebugOverlay_PushMarker(0xff0000ffu, n);
        s_now += 1000;
        DebugOverlay_PopMarker();
    }
    // This last step belongs to no named marker, so even a frame without markers has a length. Two
    // markers give 2000 + 1000 = 3000 us.
    s_now += 1000;
    DebugOverlay_EndFrame();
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
        // A new window for each case starts the count of skipped frames again.
        QFFPSWindow fps;
        fps.open = true;
        fps.stacked = c.stacked;
        // Frames 0 to 4 must leave no plot and frame 5 is the first one drawn.
        for (int32_t frame = 0; frame < 6; ++frame) {
            MarkerFrame(c.markers);
            Frame([&] { fps.Draw(); });
            if (frame < 5) {
                EXPECT_EQ(Plot("##Scrolling"), nullptr) << "frame " << frame << " draws nothing";
            }
        }
        EXPECT_EQ(SeriesOf("##Scrolling"), c.series);
        // Counts the markers plus FrameTime whether or not they are drawn: the unstacked case has
        // one marker and counts 2, yet shows only FrameTime.
        EXPECT_EQ(fps.seriesCount, int32_t(c.markers.size()) + 1);
        const ImPlotShimPlot* plot = Plot("##Scrolling");
        ASSERT_NE(plot, nullptr);
        // The visible time span is the window's history length, whatever the current time is.
        EXPECT_FLOAT_EQ(float(plot->xMax - plot->xMin), fps.history);
        EXPECT_EQ(plot->fillAlpha, 0.5f);
    }
}

TEST_F(Windows, FpsColoursAreTheMarkersOnceFrameTimeTookTheFirstEntry)
{
    QFFPSWindow fps;
    fps.open = true;
    // Draws from the first frame on, so that the two frames below are the whole history of the
    // entries.
    fps.skipFrames = 0;
    MarkerFrame({"Step"});
    Frame([&] { fps.Draw(); });
    // Stacking is turned on only after a first draw, when FrameTime already holds entry 0; the
    // marker then has to take entry 1.
    fps.stacked = true;
    MarkerFrame({"Step"});
    Frame([&] { fps.Draw(); });
    const ImPlotShimPlot* plot = Plot("##Scrolling");
    ASSERT_NE(plot, nullptr);
    ASSERT_EQ(plot->series.size(), 2u);
    EXPECT_EQ(plot->series[0].name, "Step");
    // Drawing order and entry order differ: Step is drawn first but keeps its colour in entry 1.
    EXPECT_EQ(plot->series[0].colour, 0xff0000ffu) << "marker 1's colour, entry 1";
    EXPECT_EQ(plot->series[1].colour, IM_COL32_WHITE) << "FrameTime keeps entry 0";
}

// Axis-aligned quads of one colour on the white pixel (rectangles and
// lines drawn without anti-aliasing) whose height is the given one.
struct Quad {
    float x0, x1, y0, y1;
    uint32_t colour;
};
std::vector<Quad> FlatQuads(float height)
{
    std::vector<Quad> quads;
    // Solid shapes take their texture coordinate from the atlas's white pixel, which tells them
    // apart from glyphs.
    const ImVec2 white = ImGui::GetIO().Fonts->TexUvWhitePixel;
    const ImDrawData* data = ImGui::GetDrawData();
    for (int32_t n = 0; data && n < data->CmdListsCount; ++n) {
        const ImVector<ImDrawVert>& v = data->CmdLists[n]->VtxBuffer;
        // Moves on by one vertex after a mismatch, since a list also holds shapes that are not
        // quads. After a match the extra 3 skips the rest of the quad, so no vertex is counted
        // twice.
        for (int32_t i = 0; i + 3 < v.Size; ++i) {
            const ImDrawVert* q = &v[i];
            bool flat = true;
            for (int32_t k = 0; k < 4; ++k)
                flat = flat && q[k].col == q[0].col && q[k].uv.x == white.x && q[k].uv.y == white.y;
            if (!flat)
                continue;
            float x0 = q[0].pos.x, x1 = x0, y0 = q[0].pos.y, y1 = y0;
            // The corners are reduced to a minimum and a maximum, so the order in which they were
            // written does not matter.
            for (int32_t k = 1; k < 4; ++k) {
                x0 = std::min(x0, q[k].pos.x), x1 = std::max(x1, q[k].pos.x);
                y0 = std::min(y0, q[k].pos.y), y1 = std::max(y1, q[k].pos.y);
            }
            if (std::fabs((y1 - y0) - height) < 0.01f && x1 > x0) {
                quads.push_back({x0, x1, y0, y1, q[0].col});
                i += 3;
            }
        }
    }
    return quads;
}

TEST_F(Windows, TheTimingBarHasAFilledRectanglePerMarkerAndFiveQuarterLines)
{
    // Anti-aliasing would add fringe vertices or textured lines, and FlatQuads would no longer
    // find four plain corners. The style belongs to this test's context, so it need not be put
    // back.
    ImGui::GetStyle().AntiAliasedLines = false;
    ImGui::GetStyle().AntiAliasedFill = false;
    // Kept for the end of the test, because the back buffer size outlives the context.
    const int32_t width = g_BackBufferWidth;
    GR_SetBackBufferSize(1000, g_BackBufferHeight);
    const uint32_t colours[2] = {0xff20e010u, 0xffc03020u};
    const struct {
        int32_t markers;
    } cases[] = {{0}, {2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.markers);
        QFFPSWindow fps;
        fps.open = true;
        fps.skipFrames = 0;
        // A new window of automatic height is hidden for its first frame.
        for (int32_t frame = 0; frame < 2; ++frame) {
            s_now += 1000;
            DebugOverlay_SetClock(FakeClock);
            DebugOverlay_BeginFrame();
            for (int32_t i = 0; i < c.markers; ++i) {
                DebugOverlay_PushMarker(colours[i], i == 0 ? "Step" : "Draw");
                // Unequal lengths, 1000 and 2000 us, so swapped or evenly spread bars would be
                // noticed.
                s_now += 1000 * (i + 1);
                DebugOverlay_PopMarker();
            }
            s_now += 1000;
            DebugOverlay_EndFrame();
            DebugOverlay_SetClock(nullptr);
            Frame([&] { fps.Draw(); });
        }

        std::vector<Quad> lines, bars;
        // The bar is as high as a line of text, so this height selects its rectangles and quarter
        // lines; colour and width then separate the two.
        for (const Quad& q : FlatQuads(ImGui::GetTextLineHeight())) {
            if (q.colour == IM_COL32_WHITE && q.x1 - q.x0 <= 1.01f)
                lines.push_back(q);
            else if (q.colour == colours[0] || q.colour == colours[1])
                bars.push_back(q);
        }
        ASSERT_EQ(lines.size(), 5u) << "the quarters, nothing else of the bar's height in white";
        // The outer two lines mark the start and end of the bar, so the positions below need no
        // knowledge of its width in pixels.
        const float left = lines[0].x0, span = lines[4].x0 - lines[0].x0;
        EXPECT_GT(span, 0.0f);
        for (size_t q = 0; q < 5; ++q)
            EXPECT_NEAR(lines[q].x0, left + span * float(q) / 4.0f, 0.01f) << q;
        ASSERT_EQ(bars.size(), size_t(c.markers));
        // Marker 1 takes 1000 us from the frame's start, marker 2 the next 2000.
        const float unit = 1000.0f / DebugOverlay_LastFrameTime * span;
        for (int32_t i = 0; i < c.markers; ++i) {
            EXPECT_EQ(bars[size_t(i)].colour, colours[i]);
            EXPECT_NEAR(bars[size_t(i)].x0, left + (i == 0 ? 0.0f : unit), 0.05f);
            EXPECT_NEAR(bars[size_t(i)].x1, left + (i == 0 ? unit : 3.0f * unit), 0.05f);
            // The library shifts a line's end points by half a pixel but not a filled rectangle's,
            // so the lines start 0.5 below the bars.
            EXPECT_NEAR(bars[size_t(i)].y0, lines[0].y0 - 0.5f, 0.01f) << "the bar's top";
        }
    }
    // Only the width is put back, as the height was passed through unchanged.
    GR_SetBackBufferSize(width, g_BackBufferHeight);
}

TEST_F(Windows, TextureGroupsWithTheInternalPrefixAreNotListed)
{
    // One ordinary name and three spellings of the prefix, which must match whatever its case.
    for (const char* name : {"Backgrounds", "__ZR__hidden", "__zr__Other", "__Zr__x"}) {
        int32_t id = -1;
        TextureGroup_Add(&id)->name = name;
    }
    QFTextureGroupView view;
    view.open = true;
    // The fixed-fit columns take their widths from the first frame's contents.
    Frame([&] { view.Draw(); });
    Frame([&] { view.Draw(); });
    // Taken from the second frame only, when the columns have their final widths and the names are
    // not cut off.
    const std::string drawn = DrawnText();
    EXPECT_NE(drawn.find("Backgrounds"), std::string::npos) << drawn;
    for (const char* hidden : {"hidden", "Other", "__Zr__x"})
        EXPECT_EQ(drawn.find(hidden), std::string::npos) << hidden;
    // The groups are not owned by the view, so they are removed here for the tests that follow.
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
    // One sample is added per draw, yet 1000 draws leave 999: the bound is one below the length of
    // the plotted range.
    EXPECT_EQ(memory.allocated.size(), 999u);
    EXPECT_EQ(memory.touched.size(), 999u);
    // Makes room for the 1500 pixel high window, so that both graphs are on screen.
    ImGui::GetIO().DisplaySize = ImVec2(1280.0f, 2000.0f);
    // Draw 1001 still shows the range from 0; draws 1002 and 1003 move it to 1 and 2. The width
    // stays 1000.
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
        EXPECT_EQ(graph->series[0].points, 999);
    }
}

TEST_F(Windows, TheTextureWindowShowsAMissingPageAndRestoresTheStatesItChanged)
{
    // Empties the page table first, so the page the view selects does not exist.
    Texture_FreeAll();
    QFTextureView view;
    view.open = true;
    Frame([&] { view.Draw(); });
    // Written without spaces because DrawnText sees glyphs only.
    EXPECT_NE(DrawnText().find("textureisNULL"), std::string::npos);

    // A 4 by 4 page at four bytes a pixel, 64 bytes in all.
    std::vector<uint8_t> pixels(4 * 4 * 4, 0x80);
    ASSERT_GE(Texture_CreateFromPixels(4, 4, pixels.data(), uint32_t(pixels.size()), 6, 0), 0);
    view.drawAlphaEnable = true;
    // These values differ from the ones the window sets, so both the change and the return to them
    // can be seen: the source blend goes from 5 to 1 and back.
    RenderStateManager::SetSamplerState(0, SS_MAGFILTER, 1);
    RenderStateManager::SetSamplerState(0, SS_MINFILTER, 1);
    RenderStateManager::SetRenderState(RS_SRCBLEND, 5);
    RenderStateManager::SetRenderState(RS_DESTBLEND, 6);
    // Drawing the view must leave this loader setting as it found it.
    const bool autoLoad = g_TextureLoadManager.autoLoad;
    Frame([&] { view.Draw(); });
    EXPECT_EQ(g_TextureLoadManager.autoLoad, autoLoad);
    EXPECT_EQ(DrawnText().find("textureisNULL"), std::string::npos);
    // Run the callbacks as the renderer would, checking the states between.
    int32_t callbacks = 0;
    const ImDrawData* data = ImGui::GetDrawData();
    for (int32_t n = 0; n < data->CmdListsCount; ++n)
        for (const ImDrawCmd& cmd : data->CmdLists[n]->CmdBuffer)
            if (cmd.UserCallback && cmd.UserCallback != ImDrawCallback_ResetRenderState) {
                // The library's reset callback is filtered out above because it is a marker value
                // and not a function that can be called.
                cmd.UserCallback(data->CmdLists[n], &cmd);
                // The callbacks come in pairs around the drawn page: the odd one sets the window's
                // states and the even one restores them, so the states are checked after odd ones.
                if (++callbacks % 2 == 1) {
                    EXPECT_EQ(RenderStateManager::GetSamplerState(0, SS_MAGFILTER), 0u);
                    EXPECT_EQ(RenderStateManager::GetRenderState(RS_SRCBLEND), 1u);
                    EXPECT_EQ(RenderStateManager::GetRenderState(RS_DESTBLEND), 5u);
                    EXPECT_EQ(RenderStateManager::GetRenderState(RS_DESTBLENDALPHA), 2u);
                }
            }
    // Without at least one pair the checks inside the loop would have passed by never running.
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
    // Colours are handed out in drawing order, so node i must have palette entry i.
    for (size_t i = 0; i < flex.drawnColours.size(); ++i)
        EXPECT_EQ(flex.drawnColours[i], kFlexPanelPalette[i]);
    EXPECT_NE(DrawnText().find("ok"), std::string::npos);

    // The text ends where the value of "width" should follow, which the parser reports as an
    // error. Setting needsParse stands in for an edit in the window.
    std::snprintf(flex.source, sizeof flex.source, "{ \"width\": ");
    flex.needsParse = true;
    Frame([&] { flex.Draw(); });
    EXPECT_FALSE(flex.error.empty()) << "json-c's description";
    // Spaces are removed from both sides, since the drawn text has none.
    EXPECT_NE(NoSpaces(DrawnText()).find(NoSpaces(flex.error)), std::string::npos);
    // A failed parse must not replace the last good layout, so the same ten nodes are drawn again.
    EXPECT_EQ(flex.drawnColours.size(), 10u) << "the old layout stays";
}

TEST_F(Windows, AudioSwitchesTheEngineDebugModeOnAndShowsNoSourcesWithoutAnEngine)
{
    QFAudioWindow audio;
    audio.open = true;
    // The second frame covers the case where an earlier snapshot exists but is empty.
    for (int32_t frame = 0; frame < 2; ++frame) {
        Frame([&] { audio.Draw(); });
        EXPECT_TRUE(DebugOverlayWindows_AudioDebugModeOn());
        const ImPlotShimPlot* mix = Plot("##MainMix");
        ASSERT_NE(mix, nullptr);
        EXPECT_TRUE(mix->series.empty()) << "no snapshot without an engine";
        EXPECT_EQ(mix->xMin, 0.0);
        // The end of the range comes from the previous snapshot, so with no frames the range stays
        // 0 to 0.
        EXPECT_EQ(mix->xMax, 0.0) << "the previous snapshot had no frames";
    }
    const std::string drawn = DrawnText();
    EXPECT_NE(drawn.find("syncSource"), std::string::npos) << drawn;
}

// A script error while the source rows are drawn ends the table, the child
// and the window, and the engine's records go back (the large blocks are
// as before); the next frame draws the window whole.
TEST_F(Windows, AScriptErrorInTheSourceRowsEndsTheWindowAndFreesTheRecords)
{
    // The dummy driver needs no sound device. The last argument, 0, keeps a driver already chosen
    // in the environment.
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    const bool noAudio = g_NoAudio;
    // Audio must be allowed before Audio_Init, or the engine would not reach the running state
    // asserted below.
    Option_SetNoAudio(false);
    Audio_Init();
    ASSERT_EQ(Audio_GetState(), AUDIO_RUNNING);
    int32_t count = 0;
    ZRAL_SourceDebugInfo* records = Audio_EngineGetDebugInfo(&count);
    ASSERT_NE(records, nullptr) << "the engine's voices are its sources";
    // The caller owns the returned records. This call only proves that there are rows to draw, so
    // they go back at once.
    AudioDebugInfo_Free(records);

    // Static, so the lambda can use it without a capture; set to zero separately because a static
    // keeps its value if the test is repeated in one process.
    static int32_t s_seen = 0;
    s_seen = 0;
    // An earlier window of this process may have switched it on already.
    ASSERT_EQ(ZRAL_EngineSetDebugMode(1), ZRAL_OK);
    QFAudioWindow audio;
    audio.open = true;
    // The library's first-use work and the engine's first debug signal.
    for (int32_t frame = 0; frame < 2; ++frame)
        Frame([&] { audio.Draw(); });
    // Throws at the second record, so one row is complete and the table, child and window are
    // still open.
    audio.onRecord = [](const ZRAL_SourceDebugInfo&) {
        if (++s_seen == 2)
            throw ZRQFLException(RValue::Real(7));
    };
    // Measured after the two warm-up frames, so that only the interrupted frame can change it.
    const int64_t before = MemoryManager_LargeBytes();
    bool thrown = false;
    // The error is caught inside the frame's callable, so Frame still reaches ImGui::Render and
    // closes the frame.
    Frame([&] {
        try {
            audio.Draw();
        } catch (const ZRQFLException&) {
            thrown = true;
        }
    });
    EXPECT_TRUE(thrown);
    EXPECT_EQ(s_seen, 2);
    EXPECT_EQ(MemoryManager_LargeBytes(), before) << "the records went back";
    audio.onRecord = nullptr;
    // With the hook removed, a full draw shows that the interrupted frame left no window or table
    // open.
    Frame([&] { audio.Draw(); });
    EXPECT_NE(DrawnText().find("syncSource"), std::string::npos);
    // The engine is shut down before the option returns to its earlier value.
    Audio_Quit();
    Option_SetNoAudio(noAudio);
}

TEST(OverlayFlags, NamedFlagsAsThePackagedLibraryMakesThem)
{
    // The expected values are written as plain numbers and not through the flag names, so a
    // changed flag definition shows up here. Entries are compared by index, so the order of the
    // table counts too.
    const struct {
        const char* name;
        int32_t value;
    } golden[] = {
        {"cond always", 1},          {"cond once", 2},           {"cond first use ever", 4},
        {"console input", 0x1E0},    {"console popup input", 0x2000}, {"completion popup", 792839},
        {"texture group table", 0x2707}, {"section header", 0x4},  {"header open", 0x20},
        {"scrolling axes", 0x80},    {"history axes", 0x880},
    };
    // Stops the test if the sizes differ, as the loop below indexes both tables with one counter.
    ASSERT_EQ(std::size(kOverlayFlagTable), std::size(golden));
    for (size_t i = 0; i < std::size(golden); ++i) {
        EXPECT_STREQ(kOverlayFlagTable[i].name, golden[i].name);
        EXPECT_EQ(kOverlayFlagTable[i].value, golden[i].value) << golden[i].name;
    }
}

}  // namespace
