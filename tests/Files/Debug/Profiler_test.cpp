/*
 * Drives the profiler with a clock that moves only as a test dictates, then checks its two
 * outputs: the text dump and the byte reply for the debugger. The fixture installs the fake clock,
 * the services and a console sink before each test and removes them afterwards. A test starts the
 * profiler, brackets work with Begin and End between StartFrame and EndFrame, and adds
 * microseconds to s_now in between. The fakes are plain function pointers without context, so they
 * keep what they see in file-level variables. Section names are checked separately, without the
 * fixture.
 */
#include "Files/Debug/Debug_Profiler.h"

#include "Files/Base/Base_Console.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The profiler's clock: `now` microseconds, advanced by `perRead` at each
// read so that the time spent inside Begin is visible.
int64_t s_now = 0;
int64_t s_perRead = 0;
// Returns the time before adding the step, so two reads in a row differ by exactly s_perRead.
int64_t FakeClock()
{
    const int64_t t = s_now;
    s_now += s_perRead;
    return t;
}

std::string s_console;
std::string s_opened;
int32_t s_opens = 0;
bool s_openFails = false;

std::string TempPath(const char* name) { return std::string(::testing::TempDir()) + name; }

ProfilerServices Services()
{
    ProfilerServices s{};
    s.gameFilePath = [] { return "games/arena.win"; };
    s.osType = [] { return 0; };
    s.codeObjectCount = [] { return 3; };
    // Index 1 is left without a name and 7 lies beyond the count of 3, so the profiler meets both
    // a gap and a number past its range.
    s.forEachCodeObject = [](void (*visit)(int32_t, const char*)) {
        visit(0, "qfl_Object_player_Step_0");
        visit(2, "qfl_Script_spawn_wave");
        visit(7, "out of range");
    };
    s.builtinCount = [] { return 6; };
    s.builtinName = [](int32_t i) { return i == 5 ? "draw_sprite" : "other"; };
    s.saveFileName = [](char* out, int32_t size, const char* name) { std::snprintf(out, size_t(size), "%s%s", ::testing::TempDir().c_str(), name); };
    s.openFile = [](const char* path, const char* mode) -> void* {
        ++s_opens;
        s_opened = path;
        return s_openFails ? nullptr : std::fopen(path, mode);
    };
    return s;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Collects a debugger reply. Write appends, so data handed over in several pieces ends up as one
// run of bytes; At copies a value out by offset and checks no bounds, so the reply must be long
// enough.
struct Reply {
    std::vector<uint8_t> bytes;
    static void Write(void* context, const void* data, int32_t size)
    {
        auto* r = static_cast<Reply*>(context);
        r->bytes.insert(r->bytes.end(), static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
    }
    template <typename T>
    T At(size_t offset) const
    {
        T v{};
        std::memcpy(&v, bytes.data() + offset, sizeof v);
        return v;
    }
};

class ProfilerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        s_now = 1000000;
        s_perRead = 0;
        s_opens = 0;
        s_openFails = false;
        Profiler_SetClock(FakeClock);
        Profiler_SetServices(Services());
        s_console.clear();
        Console_SetSink([](unsigned char flag, const char* text) {
            if (flag == 0)
                s_console += text;
        });
    }
    void TearDown() override
    {
        Console_SetSink(nullptr);
        // Shutdown comes before the clock and services are removed, so whatever it still reads
        // comes from the fakes. It must also put up with a profiler that was never started, or
        // that a test has already shut down.
        Profiler_Shutdown();
        Profiler_SetClock(nullptr);
        Profiler_SetServices(ProfilerServices{});
    }
    static void Frame(int64_t length)
    {
        Profiler_StartFrame();
        s_now += length;
        Profiler_EndFrame();
    }
};

TEST_F(ProfilerTest, DumpMatchesTheGoldenReport)
{
    const std::string path = TempPath("profile_golden_out.txt");
    Profiler_Start(path.c_str(), 0);
    for (int frame = 0; frame < 3; ++frame) {
        Profiler_StartFrame();
        s_now += 10;
        Profiler_BeginFrameSection();
        // Nested (0,5) holding (1,2), then (1,2) holding (0,5): the built-in
        // under two paths is two nodes and one line.
        Profiler_Begin(0, 5);
        s_now += 1000;
        Profiler_Begin(1, 2);
        s_now += 500;
        Profiler_End();
        Profiler_End();
        Profiler_Begin(1, 2);
        Profiler_Begin(0, 5);
        s_now += 250;
        Profiler_End();
        Profiler_End();
        // One id under category 0 and 1 is two lines; an unknown code id.
        Profiler_Begin(0, 0);
        s_now += 40;
        Profiler_End();
        Profiler_Begin(1, 0);
        s_now += 30;
        Profiler_End();
        Profiler_Begin(1, 9);
        s_now += 20;
        Profiler_End();
        Profiler_EndFrameSection();
        s_now += 100;
        Profiler_EndFrame();
        s_now += 14000;
    }
    Profiler_DumpIfRequested();
    std::ifstream golden(QF_DEBUG_TEST_DIR "/ProfilerDump_golden.txt");
    std::stringstream expected;
    expected << golden.rdbuf();
    // The whole text is compared, so a change in the report's layout or rounding needs a new
    // golden file.
    EXPECT_EQ(ReadFile(path), expected.str());
    EXPECT_NE(s_console.find("Dumping profile data to " + path + "\n"), std::string::npos);
}

TEST_F(ProfilerTest, ClockCases)
{
    Profiler_Start(nullptr, 0);
    Profiler_SetEnabled(true);

    // A section over 2^32 microseconds adds its low 32 bits.
    Profiler_StartFrame();
    Profiler_Begin(6, 3);
    s_now += (int64_t(1) << 32) + 7;
    Profiler_End();
    // End on an empty stack changes nothing.
    Profiler_End();
    EXPECT_EQ(Profiler_OpenSections(), 0);
    Profiler_EndFrame();
    Reply r;
    Profiler_WriteDebuggerReply(Reply::Write, &r);
    // Five 4-byte header values, two node records of 20 bytes and a closing 4-byte count make 64
    // bytes. The offset 20 + 20 below skips the header and the root record.
    ASSERT_EQ(r.bytes.size(), 4u * 5 + 20u * 2 + 4u);
    EXPECT_EQ(r.At<int32_t>(16), 2) << "root and one node";
    EXPECT_EQ(r.At<uint32_t>(20 + 20), 600003u) << "id 3 + category 6 x 100000";
    EXPECT_EQ(r.At<uint32_t>(20 + 24), 1u);
    EXPECT_EQ(r.At<uint32_t>(20 + 28), 7u);

    // Disabling mid-frame abandons the open brackets; the next frame starts
    // with an empty stack. Pausing likewise.
    Profiler_StartFrame();
    Profiler_Begin(0, 1);
    Profiler_SetEnabled(false);
    EXPECT_FALSE(Profiler_FrameActive);
    Profiler_EndFrame();
    Profiler_SetEnabled(true);
    Profiler_StartFrame();
    EXPECT_TRUE(Profiler_FrameActive);
    EXPECT_EQ(Profiler_OpenSections(), 0);
    Profiler_Begin(0, 1);
    Profiler_SetPaused(true);
    EXPECT_FALSE(Profiler_FrameActive);
    Profiler_EndFrame();
    Profiler_StartFrame();
    EXPECT_FALSE(Profiler_FrameActive) << "paused frames are not profiled";
    Profiler_SetPaused(false);
    Profiler_EndFrame();

    // Time inside Begin is excluded and becomes the frame's overhead, which
    // the next frame start publishes.
    Profiler_StartFrame();
    // The clock step is set after StartFrame and cleared before the first End, so only the Begin
    // calls cost time. They read at t, t+3, t+6 and t+9, giving 3 + 3 = 6 us.
    s_perRead = 3;
    Profiler_Begin(0, 2);  // two reads: 3 us of overhead
    Profiler_Begin(0, 3);  // 3 more
    s_perRead = 0;
    s_now += 100;
    Profiler_End();
    Profiler_End();
    Profiler_EndFrame();
    Profiler_StartFrame();
    EXPECT_EQ(Profiler_LastOverhead, 6);
    Profiler_EndFrame();
}

TEST_F(ProfilerTest, OverheadIsNotCountedInSections)
{
    Profiler_Start(nullptr, 0);
    Profiler_SetEnabled(true);
    Profiler_StartFrame();
    s_perRead = 5;
    Profiler_Begin(0, 4);  // reads at t, t+5: overhead 5
    Profiler_Begin(0, 4);  // reads at t+10, t+15: overhead 10
    s_perRead = 0;
    s_now += 40;
    Profiler_End();
    Profiler_End();
    Profiler_EndFrame();
    Reply r;
    Profiler_WriteDebuggerReply(Reply::Write, &r);
    // The root and two nodes: the inner section has the same category and id as the outer one, yet
    // gets a node of its own because its parent differs.
    ASSERT_EQ(r.At<int32_t>(16), 3);
    // Outer: start t - 0 = t; end (t+60) - 10 = t+50: 50. Inner: start
    // (t+10) - 5 = t+5; end t+50: 45.
    EXPECT_EQ(r.At<uint32_t>(20 + 20 + 8), 50u);
    EXPECT_EQ(r.At<uint32_t>(20 + 40 + 8), 45u);
}

TEST_F(ProfilerTest, PeriodicDumps)
{
    struct Case {
        const char* name;
        int32_t interval;
        std::vector<int32_t> opensAfterFrame;  // opens after each of 8 frames 1.5 s apart
    } cases[] = {
        {"every five seconds", 5, {0, 0, 0, 0, 1, 1, 1, 1}},
        {"final dump only", 0, {0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        s_opens = 0;
        Profiler_Start("periodic_profile.txt", c.interval);
        for (size_t f = 0; f < c.opensAfterFrame.size(); ++f) {
            // Each turn takes 0.5 s for the frame and 1 s for the gap, so the frames end 0, 1.5,
            // 3, 4.5, 6, 7.5, 9 and 10.5 s after the first one.
            Frame(500000);
            EXPECT_EQ(s_opens, c.opensAfterFrame[f]) << "frame " << f;
            s_now += 1000000;
        }
        // The first frame's end is the reference: frame 4 ends 6 s after
        // it, frame 7 only 4.5 s after that dump; the next frame (12 s) is
        // past, the one after not. Then the final dump.
        Frame(500000);
        // No gap precedes this frame, so it ends only 0.5 s after the dump at 12 s. With an
        // interval of 5 the count stays at 2 until the final dump makes it 3.
        Frame(500000);
        Profiler_DumpIfRequested();
        EXPECT_EQ(s_opened, ::testing::TempDir() + "periodic_profile.txt") << "a bare name goes to the save area";
        EXPECT_EQ(s_opens, c.interval ? 3 : 1);
        Profiler_Shutdown();
    }
}

TEST_F(ProfilerTest, AFailedOpenIsReportedAndRetried)
{
    const std::string path = TempPath("sub/dir/never.txt");
    Profiler_Start(path.c_str(), 0);
    EXPECT_TRUE(Profiler_FrameActive == false);
    Frame(100);
    s_openFails = true;
    Profiler_DumpIfRequested();
    EXPECT_EQ(s_opened, path) << "a path with a directory is kept";
    EXPECT_NE(s_console.find("...FAILED to open file\n"), std::string::npos);
    s_openFails = false;
    // A failed dump stays requested, so the second call tries again. Only the number of attempts
    // is checked, since the real open may fail too if the directory does not exist.
    Profiler_DumpIfRequested();
    EXPECT_EQ(s_opens, 2);
}

TEST_F(ProfilerTest, NotStartedMeansNoDump)
{
    // Start-up leaves the profiler unstarted when the header's first byte
    // is not 0.
    Profiler_DumpIfRequested();
    Frame(100);
    EXPECT_EQ(s_opens, 0);
    EXPECT_FALSE(Profiler_FrameActive);
}

TEST_F(ProfilerTest, ReplyBytes)
{
    Profiler_Start(nullptr, 0);
    Reply before;
    Profiler_WriteDebuggerReply(Reply::Write, &before);
    EXPECT_EQ(before.bytes, std::vector<uint8_t>(4, 0)) << "before any frame";

    Profiler_SetEnabled(true);
    Profiler_StartFrame();
    s_now += 2000;
    Reply mid;
    Profiler_WriteDebuggerReply(Reply::Write, &mid);
    EXPECT_EQ(mid.bytes, std::vector<uint8_t>(4, 0)) << "mid-frame";
    Profiler_EndFrame();
    // Added to the 2000 us of the first frame, this makes 16667 us from one frame start to the
    // next, the 16.667 ms found at offset 12. The 3.0 at offset 4 is the frames' own time, 2 + 1
    // ms.
    s_now += 14667;
    Profiler_StartFrame();
    s_now += 1000;
    Profiler_EndFrame();

    // Root only: count 1 and no records; the statistics then start again.
    Reply root;
    Profiler_WriteDebuggerReply(Reply::Write, &root);
    ASSERT_EQ(root.bytes.size(), 24u);
    EXPECT_EQ(root.At<int32_t>(0), 2);
    EXPECT_FLOAT_EQ(root.At<float>(4), 3.0f);
    EXPECT_FLOAT_EQ(root.At<float>(8), 0.0f);
    EXPECT_FLOAT_EQ(root.At<float>(12), 16.667f);
    EXPECT_EQ(root.At<int32_t>(16), 1);
    EXPECT_EQ(root.At<uint32_t>(20), 0u);
    Reply again;
    Profiler_WriteDebuggerReply(Reply::Write, &again);
    EXPECT_EQ(again.bytes, std::vector<uint8_t>(4, 0));

    // The full layout: the tree's links as stored.
    Profiler_StartFrame();
    Profiler_BeginFrameSection();
    Profiler_Begin(1, 4);
    Profiler_End();
    Profiler_Begin(0, 8);
    Profiler_End();
    Profiler_EndFrameSection();
    Profiler_EndFrame();
    Reply full;
    Profiler_WriteDebuggerReply(Reply::Write, &full);
    ASSERT_EQ(full.bytes.size(), 20u + 4 * 20 + 4);
    // Each row is id, call count, time, first child and next sibling, with -1 for no link. The
    // root's child is node 1, the frame section 600021; its children are node 2 and, through the
    // sibling link, node 3. Times are 0 because the clock does not move.
    const uint32_t expected[4][5] = {
        {0, 0, 0, 1, uint32_t(-1)},
        {600021, 1, 0, 2, uint32_t(-1)},
        {100004, 1, 0, uint32_t(-1), 3},
        {8, 1, 0, uint32_t(-1), uint32_t(-1)},
    };
    for (int n = 0; n < 4; ++n)
        for (int f = 0; f < 5; ++f)
            EXPECT_EQ(full.At<uint32_t>(20 + size_t(n) * 20 + size_t(f) * 4), expected[n][f]) << n << "," << f;
    EXPECT_EQ(full.At<uint32_t>(100), 0u) << "no frame records";
}

TEST_F(ProfilerTest, TheToggleHookSeesEveryChangeOfTheFlag)
{
    static int s_calls = 0;
    s_calls = 0;
    Profiler_SetToggleHook([](bool) { ++s_calls; });
    Profiler_Start(nullptr, 0);
    // Enabling waits for the next StartFrame, while disabling acts at once, so two frames and one
    // disable give two calls. The second frame must not call the hook again.
    Profiler_SetEnabled(true);
    Frame(10);
    Frame(10);
    Profiler_SetEnabled(false);
    Profiler_SetToggleHook(nullptr);
    EXPECT_EQ(s_calls, 2) << "on at the first frame, off at the disable";
}

TEST(ProfilerSections, NamesTable)
{
    EXPECT_STREQ(Profiler_SectionName(PROFILER_HANDLE_COLLISION), "HandleCollision");
    EXPECT_STREQ(Profiler_SectionName(PROFILER_DO_A_STEP), "DoAStep");
    EXPECT_STREQ(Profiler_SectionName(PROFILER_END_FRAME), "End_Frame");
    // Numbers outside the table give null, so a caller has to check before using the name.
    EXPECT_EQ(Profiler_SectionName(27), nullptr);
    EXPECT_EQ(Profiler_SectionName(-1), nullptr);
}

}  // namespace
