/*
 * Runs the debug overlay through whole frames on a hand-driven clock and checks its frame rate,
 * markers, flags, windows and font requests, then tests its text log on its own. The frame tests
 * move time forward between the begin and the end of a frame, with either no back ends or a
 * recording pair that draws nothing and notes what it saw. The overlay's state is global, so the
 * fixture resets it before and after each test. The log tests use no fixture and clear the log
 * themselves.
 */
#include "debug_overlay/DebugOverlay.h"

#include "Files/Base/Base_CallLog.h"
#include "Shim/ImGui/ImGui.h"
#include "debug_overlay/DebugOverlay_Windows.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

// Time in microseconds, moved only by the tests: a frame of 20000 gives 1000000 / 20000 = 50
// frames a second.
int64_t s_now = 0;
int64_t Clock() { return s_now; }

// A recording pair of back ends: the library gets a display, a frame time
// and an atlas; rendering records the frame rate it saw.
int32_t s_renders = 0;
float s_fpsAtRender = -1.0f;
// The entries go by position, so their order must match the struct. They are plain function
// pointers, which is why the lambdas capture nothing and leave their results in file-level
// variables.
const DebugOverlayBackends kRecording = {
    [] {},
    nullptr,
    [] {
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(640, 480);
        io.DeltaTime = 1.0f / 60.0f;
    },
    [] { return ImGui::GetIO().Fonts->TexID != nullptr; },
    [] {
        // The pixels are not used; asking for them makes ImGui build the font atlas.
        unsigned char* pixels;
        int w, h;
        ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
        // Nothing here looks behind this id. It only has to be non-null, so that the check in the
        // entry above reports the texture as present.
        ImGui::GetIO().Fonts->SetTexID(reinterpret_cast<ImTextureID>(uintptr_t(1)));
    },
    [](ImDrawData*) {
        ++s_renders;
        s_fpsAtRender = DebugOverlay_Fps;
    },
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

class OverlayFrame : public ::testing::Test {
protected:
    void SetUp() override
    {
        s_now = 1000;
        s_renders = 0;
        DebugOverlay_SetClock(Clock);
        DebugOverlay_ResetState();
    }
    // The library is shut down first, while the back ends it was started with are still set; only
    // then are they and the test clock taken away.
    void TearDown() override
    {
        DebugOverlay_ShutdownLibrary();
        DebugOverlay_SetBackends(nullptr);
        DebugOverlay_SetClock(nullptr);
        DebugOverlay_ResetState();
    }
    // The clock stands still except for this step, so the measured frame is exactly length
    // microseconds long.
    static void Frame(int64_t length)
    {
        DebugOverlay_BeginFrame();
        s_now += length;
        DebugOverlay_EndFrame();
    }
};

TEST_F(OverlayFrame, CountsAndMeasuresWhileHidden)
{
    // Counted from the present number, so the test does not depend on where the count starts.
    const int32_t frame = DebugOverlay_FrameNumber;
    Frame(16667);
    EXPECT_NEAR(DebugOverlay_Fps, 59.998f, 0.001f);
    Frame(20000);
    EXPECT_FLOAT_EQ(DebugOverlay_Fps, 50.0f);
    EXPECT_EQ(DebugOverlay_FrameNumber, frame + 2);
    EXPECT_FALSE(DebugOverlay_LibraryInitialised()) << "no back ends, no library";
    // An end without a begin begins one itself.
    DebugOverlay_EndFrame();
    EXPECT_EQ(DebugOverlay_FrameNumber, frame + 3);
}

TEST_F(OverlayFrame, MarkerLimits)
{
    DebugOverlay_BeginFrame();
    // Beginning a frame opens the "Total" marker by itself, so it takes one place in the stack and
    // one in the pool.
    ASSERT_EQ(DebugOverlay_MarkerCount(), 1);
    EXPECT_STREQ(DebugOverlay_Marker(0)->name, "Total");
    EXPECT_EQ(DebugOverlay_Marker(0)->colour, 0xff000080u);
    // The open stack holds 620: with "Total" and 619 more open, a push is
    // ignored.
    for (int i = 0; i < 619; ++i)
        DebugOverlay_PushMarker(0xff00ff00u, "deep");
    EXPECT_EQ(DebugOverlay_OpenMarkerCount(), 620);
    DebugOverlay_PushMarker(0xff00ff00u, "too deep");
    // The push beyond the stack's limit is not recorded in the pool either.
    EXPECT_EQ(DebugOverlay_MarkerCount(), 620);
    for (int i = 0; i < 619; ++i)
        DebugOverlay_PopMarker();
    // The pool holds 1024 a frame; the 1025th is not recorded.
    for (int i = 0; i < 404; ++i) {
        // Closed markers keep their place in the pool until the frame is over: 620 from above and
        // 404 here make 1024.
        DebugOverlay_PushMarker(0xff0000ffu, "Update");
        DebugOverlay_PopMarker();
    }
    EXPECT_EQ(DebugOverlay_MarkerCount(), 1024);
    DebugOverlay_PushMarker(0xff0000ffu, "Update");
    EXPECT_EQ(DebugOverlay_MarkerCount(), 1024);
    // A push that finds the pool full is not put on the open stack either, where only "Total" is
    // left.
    EXPECT_EQ(DebugOverlay_OpenMarkerCount(), 1);
    DebugOverlay_PopMarker();
    DebugOverlay_PopMarker();
    DebugOverlay_PopMarker();  // nothing open: nothing happens
    EXPECT_EQ(DebugOverlay_OpenMarkerCount(), 0);
    DebugOverlay_EndFrame();
}

TEST_F(OverlayFrame, MarkerTimesAndTheCallLog)
{
    CallLog_Entries().clear();
    g_CallLogOn = true;
    DebugOverlay_PushMarker(0xff804040u, "TimingWait");  // begins the frame
    s_now += 300;
    DebugOverlay_PopMarker();
    // Switched off before the assertions, so a failing one cannot leave the call log on for later
    // tests.
    g_CallLogOn = false;
    ASSERT_EQ(DebugOverlay_MarkerCount(), 2);
    // Marker 0 is the "Total" that the push opened with the frame, so the caller's marker is 1.
    EXPECT_EQ(DebugOverlay_Marker(1)->end - DebugOverlay_Marker(1)->start, 300);
    EXPECT_EQ(CallLog_Entries(), std::vector<const char*>{"TimingWait"}) << "only the caller's marker is recorded";
    DebugOverlay_EndFrame();
    CallLog_Entries().clear();
}

TEST_F(OverlayFrame, HiddenOverlayDrawsNothingAndWantsNoInput)
{
    DebugOverlay_SetBackends(&kRecording);
    Frame(16667);
    ASSERT_TRUE(DebugOverlay_LibraryInitialised());
    // Sets ImGui's own wishes by hand. While the overlay is hidden they must not get through; once
    // it is open, the same values do.
    ImGui::GetIO().WantCaptureKeyboard = true;
    ImGui::GetIO().WantCaptureMouse = true;
    EXPECT_FALSE(DebugOverlay_WantsKeyboard());
    EXPECT_FALSE(DebugOverlay_WantsMouse());
    EXPECT_EQ(s_renders, 0);
    EXPECT_NEAR(DebugOverlay_Fps, 59.998f, 0.001f) << "still measured";

    DebugOverlay_SetFlags(DEBUG_OVERLAY_OPEN | DEBUG_OVERLAY_FPS_WINDOW);
    EXPECT_TRUE(DebugOverlay_WantsKeyboard());
    EXPECT_TRUE(DebugOverlay_WantsMouse());
    Frame(20000);
    EXPECT_EQ(s_renders, 1);
    // Drawing comes before the new rate is worked out: this frame lasts 20000, yet the renderer
    // still sees the 59.998 of the frame before, and 50 is there only afterwards.
    EXPECT_NEAR(s_fpsAtRender, 59.998f, 0.001f) << "the frame drawn shows the previous rate";
    EXPECT_FLOAT_EQ(DebugOverlay_Fps, 50.0f);
    Frame(10000);
    EXPECT_EQ(s_renders, 2);
}

TEST_F(OverlayFrame, WindowsFollowTheStateWords)
{
    DebugOverlay_SetBackends(&kRecording);
    DebugOverlay_SetFlags(DEBUG_OVERLAY_OPEN | DEBUG_OVERLAY_LOG_WINDOW | DEBUG_OVERLAY_TEXTURE_WINDOW);
    Frame(1000);
    std::vector<std::string> names;
    std::vector<bool> open;
    for (QFDebugWindowBase* w = DebugOverlay_Windows(); w; w = w->next) {
        names.push_back(w->name);
        open.push_back(w->open);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"FPS", "Log", "Audio", "Memory", "Texture Groups", "Texture",
                                               "FlexPanel", "DebugView"}));
    // True at indexes 1 and 5, Log and Texture, the two windows whose flags were set.
    EXPECT_EQ(open, (std::vector<bool>{false, true, false, false, false, true, false, false}));

    // Closing a window clears only its bit; opening sets it.
    QFDebugWindowBase* log = DebugOverlay_Windows()->next;
    log->open = false;
    // The open member is the window's own copy; StoreOpen writes it to that window's bit and
    // leaves the other bits alone.
    log->StoreOpen();
    EXPECT_EQ(DebugOverlay_Flags, DEBUG_OVERLAY_OPEN | DEBUG_OVERLAY_TEXTURE_WINDOW);
    DebugOverlay_Windows()->open = true;
    DebugOverlay_Windows()->StoreOpen();
    EXPECT_EQ(DebugOverlay_Flags, DEBUG_OVERLAY_OPEN | DEBUG_OVERLAY_TEXTURE_WINDOW | DEBUG_OVERLAY_FPS_WINDOW);
}

TEST_F(OverlayFrame, FontRequestsQueueNewestFirstAndOwnTheirBytes)
{
    const char bytes[] = "font";
    // Length 4 leaves out the terminating zero of the array.
    DebugOverlay_AddFontGlyphs(bytes, 4, 8, -1);
    DebugOverlay_AddFontGlyphs(bytes, 4, 16, 0);
    DebugOverlay_AddFontGlyphs(nullptr, 4, 16, 0);
    // The request with null data was dropped, so only two are queued.
    EXPECT_EQ(DebugOverlay_PendingFontRequests(), 2);
    DebugOverlayFontRequest* list = DebugOverlay_TakeFontRequests();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->pixelSize, 16);
    EXPECT_EQ(list->next->pixelSize, 8);
    // The queue holds its own copy, so the caller's buffer need not outlive the call.
    EXPECT_NE(static_cast<const void*>(list->data), static_cast<const void*>(bytes));
    // Taking the list hands it to the caller: the bytes go back with free, the node with delete,
    // and next is read before its node is gone.
    while (list) {
        DebugOverlayFontRequest* next = list->next;
        std::free(list->data);
        delete list;
        list = next;
    }
    EXPECT_EQ(DebugOverlay_PendingFontRequests(), 0);
}

// The overlay allocates the copy and the caller frees it. The string is built from the returned
// length, not from a terminator.
std::string Log()
{
    char* text = nullptr;
    int32_t length = 0;
    DebugOverlay_CopyLogText(&text, &length);
    std::string copy(text, size_t(length));
    std::free(text);
    return copy;
}

TEST(LogSink, Trimming)
{
    const std::string filler(10230, 'a');
    // Each append is a separate call. The mixed-break cases hold 7 + 10230 + 6 = 10243 bytes, 3
    // over the limit of 10240; the pair ends at 4, so the text is cut just before "cd". The last
    // case is also 3 over: its first break ends at 5, so the second one stays.
    struct Case {
        const char* name;
        std::vector<std::string> appends;
        std::string expected;
    } cases[] = {
        {"no break is kept whole", {std::string(10240, 'x'), "yyyy"}, std::string(10240, 'x') + "yyyy"},
        // 8 + 10230 + 6 = 10244: excess 4; "one\n" ends at 4, not beyond.
        {"a break ending at the excess is not enough", {"one\ntwo\n", filler, "three\n"}, filler + "three\n"},
        // 8 + 10229 + 6 = 10243: excess 3.
        {"up to the first break ending beyond the excess",
         {"one\ntwo\n", filler.substr(1), "three\n"},
         "two\n" + filler.substr(1) + "three\n"},
        {"\\r\\n is one break", {"ab\r\ncd\n", filler, "efghij"}, "cd\n" + filler + "efghij"},
        {"\\n\\r is one break", {"ab\n\rcd\n", filler, "efghij"}, "cd\n" + filler + "efghij"},
        {"\\n\\n is two breaks", {"abcd\n\n", filler, "efghijk"}, "\n" + filler + "efghijk"},
    };
    for (const Case& c : cases) {
        DebugOverlay_ClearLog();
        for (const std::string& a : c.appends)
            DebugOverlay_LogSink(a.c_str());
        EXPECT_EQ(Log(), c.expected) << c.name;
    }
    DebugOverlay_ClearLog();
}

TEST(LogSink, FourAppendingThreads)
{
    DebugOverlay_ClearLog();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            // Each line is 20 bytes, so the 8000 appends add up to 160000 and the log is trimmed
            // over and over while the threads compete.
            const std::string line = "thread " + std::to_string(t) + " says hello\n";
            for (int i = 0; i < 2000; ++i)
                DebugOverlay_LogSink(line.c_str());
        });
    for (std::thread& t : threads)
        t.join();
    const std::string text = Log();
    EXPECT_LE(text.size(), size_t(DEBUG_OVERLAY_LOG_LIMIT));
    // A full log of 10240 plus one line is 20 over. The first line ends at 20, not beyond, so two
    // lines go and 10220 remain, less than 32 below the limit.
    EXPECT_GT(text.size(), size_t(DEBUG_OVERLAY_LOG_LIMIT) - 32);
    // Whole lines only.
    EXPECT_EQ(text.rfind("thread ", 0), 0u);
    EXPECT_EQ(text.back(), '\n');
    DebugOverlay_ClearLog();
}

}  // namespace
