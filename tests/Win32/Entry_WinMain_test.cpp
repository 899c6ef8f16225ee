// The restart loop of the entry routine: step order, headless, early exit,
// priorities, the scheduler resolution and the game file.
#include "Entry_Fixture.h"

#include "Files/Code/Code_GC.h"
#include "Files/Run/Run_Main.h"
#include "Files/Option/Option_Main.h"
#include "Platform/MemoryManager.h"
#include "Platform/Platform_Timing.h"
#include "Shim/Process/Process.h"
#include "Shim/User/User_Window.h"
#include "Win32/QuillforgeM.h"
#include "Win32/QuillforgeM_Steps.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

// The display's message pump and its setter (DirectX11_Display.h, whose
// device names clash with the process stand-in's here).
extern void (*GR_Display_PumpMessages)();
void GR_Display_SetPumpMessages(void (*pump)());

namespace {

using Lines = std::vector<std::string>;

// The debug output, apart from the scheduler's lines, of a run in which no priority call is
// refused. Wording and order both count.
const Lines kPriorityLinesAllWell = {
    "Attempting to use high process priority settings",
    "Set process priority to HIGH_PRIORITY_CLASS",
    "Registered with MMCSS 'Games' task",
    "Set MMCSS thread priority to CRITICAL",
};

// Keeps the other lines in order, so that the priority cases need not list the scheduler's.
Lines WithoutScheduler(const Lines& lines)
{
    Lines out;
    for (const auto& l : lines)
        if (l.find("scheduler resolution") == std::string::npos)
            out.push_back(l);
    return out;
}

TEST_F(EntryTest, OnePassRunsTheStepsInOrder)
{
    // Two frames show as two snapshotInput and mainLoopStep pairs, with gameEnd once after the
    // loop. The restart command line is asked for only after shutdown, and the game globals are
    // released last.
    Entry_Record().stopAfterFrames = 2;
    EXPECT_EQ(Run("quillforge -normalprocesspriority"), 0);
    const Lines expected = {"earlyInit",     "startUp",      "armFrameTimer", "snapshotInput", "mainLoopStep",
                            "snapshotInput", "mainLoopStep", "gameEnd",       "endRun",        "audioQuit",
                            "shutdown",      "restartCommandLine", "releaseGameGlobals"};
    EXPECT_EQ(Entry_Record().calls, expected);
}

TEST_F(EntryTest, HeadlessNeverEntersTheMainLoop)
{
    EXPECT_EQ(Run("quillforge -headless -normalprocesspriority"), 0);
    const Lines expected = {"earlyInit", "startUp",  "armFrameTimer",      "endRun",
                            "audioQuit", "shutdown", "restartCommandLine", "releaseGameGlobals"};
    // The game still runs when the loop is skipped, so it is not ended.
    EXPECT_EQ(Entry_Record().calls, expected);
    EXPECT_EQ(Entry_Record().frames, 0);
    // Headless turns crash dumps on: the crash hooks are in place (the
    // process's filter goes on to the headless report).
    EXPECT_TRUE(GetErrorMode() & SEM_NOGPFAULTERRORBOX);
    // Setting a filter returns the one it replaces, so this call reads the installed filter and
    // takes it out again in one go.
    EXPECT_EQ(SetUnhandledExceptionFilter(nullptr), Win_CrashFilter);
}

TEST_F(EntryTest, LongWaitsPumpThroughTheEntryRoutine)
{
    // Clearing the pump first proves that this run set it. With the early initialisation failing,
    // the run ends at its first step, so the assignment has to come before that step.
    GR_Display_SetPumpMessages(nullptr);
    Entry_Record().earlyInitResult = false;
    Run("quillforge");
    EXPECT_EQ(GR_Display_PumpMessages, &Win_ProcessMessages) << "set before the first step";
}

TEST_F(EntryTest, FailedEarlyInitReturnsAtOnce)
{
    Entry_Record().earlyInitResult = false;
    EXPECT_EQ(Run("quillforge"), 0);
    EXPECT_EQ(Entry_Record().calls, Lines{"earlyInit"});
    // Nothing after the early initialisation ran: no priorities either.
    EXPECT_EQ(Shim_ProcessCount(ShimProcessCall::SetPriorityClass), 0);
}

TEST_F(EntryTest, PrioritiesAndTheirLogLines)
{
    // One run and its expected lines. failing names the call to refuse, and Count means none.
    // error goes to that call's first use and secondError to its second, where 0 lets it succeed:
    // with 5 and 0, HIGH_PRIORITY_CLASS is refused and ABOVE_NORMAL_PRIORITY_CLASS taken; with 5
    // and 5 both are refused.
    struct Case {
        const char* name;
        const char* commandLine;
        ShimProcessCall failing;
        DWORD error, secondError;
        Lines lines;
    };
    // The messages print the error as eight hex digits: ERROR_INVALID_TASK_NAME is 1550, so
    // 0x0000060e, and ERROR_PRIVILEGE_NOT_HELD is 1314, so 0x00000522. Refused power settings stop
    // nothing after them, but a refused MMCSS task leaves out the thread priority line.
    const Case cases[] = {
        {"all well", "quillforge", ShimProcessCall::Count, 0, 0, kPriorityLinesAllWell},
        {"high refused", "quillforge", ShimProcessCall::SetPriorityClass, ERROR_ACCESS_DENIED, 0,
         {"Attempting to use high process priority settings",
          "!!! Couldn't set priority class of process to HIGH_PRIORITY_CLASS (error: 0x00000005), trying "
          "ABOVE_NORMAL_PRIORITY_CLASS",
          "Set process priority to ABOVE_NORMAL_PRIORITY_CLASS", "Registered with MMCSS 'Games' task",
          "Set MMCSS thread priority to CRITICAL"}},
        {"both classes refused", "quillforge", ShimProcessCall::SetPriorityClass, ERROR_ACCESS_DENIED,
         ERROR_ACCESS_DENIED,
         {"Attempting to use high process priority settings",
          "!!! Couldn't set priority class of process to HIGH_PRIORITY_CLASS (error: 0x00000005), trying "
          "ABOVE_NORMAL_PRIORITY_CLASS",
          "!!! Couldn't set priority class of process to ABOVE_NORMAL_PRIORITY_CLASS (error: 0x00000005)",
          "Registered with MMCSS 'Games' task", "Set MMCSS thread priority to CRITICAL"}},
        {"power settings refused", "quillforge", ShimProcessCall::SetProcessInformation, ERROR_ACCESS_DENIED, 0,
         {"Attempting to use high process priority settings", "Set process priority to HIGH_PRIORITY_CLASS",
          "!!! Couldn't set process power settings", "Registered with MMCSS 'Games' task",
          "Set MMCSS thread priority to CRITICAL"}},
        {"no MMCSS", "quillforge", ShimProcessCall::AvSetMmThreadCharacteristics, ERROR_INVALID_TASK_NAME, 0,
         {"Attempting to use high process priority settings", "Set process priority to HIGH_PRIORITY_CLASS",
          "Couldn't set main thread characteristics with AvSetMmThreadCharacteristicsA() - error: 0x0000060e"}},
        {"MMCSS priority refused", "quillforge", ShimProcessCall::AvSetMmThreadPriority, ERROR_PRIVILEGE_NOT_HELD, 0,
         {"Attempting to use high process priority settings", "Set process priority to HIGH_PRIORITY_CLASS",
          "Registered with MMCSS 'Games' task",
          "!!! Couldn't set MMCSS thread priority to CRITICAL (error: 0x00000522)"}},
        {"normal priority asked", "quillforge -normalprocesspriority", ShimProcessCall::Count, 0, 0, {}},
    };
    for (const Case& c : cases) {
        Entry_Record().debugText.clear();
        Shim_ProcessScript(true);
        if (c.failing != ShimProcessCall::Count)
            Shim_ProcessSetError(c.failing, c.error, c.secondError);
        Run(c.commandLine);
        EXPECT_EQ(WithoutScheduler(DebugLines()), c.lines) << c.name;
        // The normal-priority case is the one that expects no lines, so the empty list picks it
        // out. The counts of 0 hold although earlier cases made these calls, so counting has to
        // start afresh for each case.
        if (c.lines.empty()) {
            // Nothing was asked of the scheduler, and no thread line either.
            EXPECT_EQ(Shim_ProcessCount(ShimProcessCall::SetPriorityClass), 0);
            EXPECT_EQ(Shim_ProcessCount(ShimProcessCall::AvSetMmThreadCharacteristics), 0);
            EXPECT_EQ(Shim_ProcessCount(ShimProcessCall::SetProcessInformation), 0);
            EXPECT_EQ(WithoutScheduler(DebugLines(true)), Lines{});
        }
    }
}

// Only the scheduler's own lines of a run (it ends the period at the end).
Lines SchedulerLines(const Lines& all)
{
    Lines out;
    for (const auto& l : all)
        if (l.find("scheduler resolution") != std::string::npos)
            out.push_back(l);
    return out;
}

TEST_F(EntryTest, SchedulerResolutionLowersTheSleepMarginAndRestoresIt)
{
    ASSERT_EQ(Timing_GetSleepMargin(), 10);
    Win_SetSchedulerResolution(1);
    EXPECT_EQ(Timing_GetSleepMargin(), 1);
    EXPECT_EQ(Win_GetSchedulerResolution(), 1);
    // A new period ends the old one first; the margin saved first returns.
    Win_SetSchedulerResolution(4);
    EXPECT_EQ(Timing_GetSleepMargin(), 4);
    Win_SetSchedulerResolution(0);
    // The margin went from 10 to 1 to 4 and back to 10: had the second call saved it anew, 1 would
    // return here.
    EXPECT_EQ(Timing_GetSleepMargin(), 10);
    EXPECT_EQ(Win_GetSchedulerResolution(), -1);
    // Clamped into the timer's range.
    Win_SetSchedulerResolution(5000000);
    EXPECT_EQ(Win_GetSchedulerResolution(), 1000000);
    // A period longer than the margin does not raise it: the smaller of 10 and 1000000 stays.
    EXPECT_EQ(Timing_GetSleepMargin(), 10);
    Win_SetSchedulerResolution(-3);
    EXPECT_EQ(Win_GetSchedulerResolution(), -1);
    EXPECT_EQ(Shim_GetTimerPeriod(), 0u);
    // Ending a period logs only its unsetting, so the calls with 0 and -3 add no setting line. The
    // clamped 1000000 is logged, not the 5000000 asked for.
    EXPECT_EQ(SchedulerLines(DebugLines()),
              (Lines{"Setting scheduler resolution to 1", "Unsetting previous scheduler resolution of 1",
                     "Setting scheduler resolution to 4", "Unsetting previous scheduler resolution of 4",
                     "Setting scheduler resolution to 1000000",
                     "Unsetting previous scheduler resolution of 1000000"}));

    // A whole run: 1 ms while the game runs, 10 again afterwards.
    Entry_Record().debugText.clear();
    Run("quillforge -normalprocesspriority");
    EXPECT_EQ(Entry_Record().sleepMarginsAtStartUp, std::vector<int>{1});
    EXPECT_EQ(Timing_GetSleepMargin(), 10);
    EXPECT_EQ(Win_GetSchedulerResolution(), -1);
    EXPECT_EQ(SchedulerLines(DebugLines()),
              (Lines{"Setting scheduler resolution to 1", "Unsetting previous scheduler resolution of 1"}));
}

// The folder of the running test program with its closing slash, or an empty string when the link
// cannot be read. "/a/b/test" has its last slash at 4, so the first five characters, "/a/b/", are
// kept. Without a slash rfind gives npos, and adding 1 wraps it to 0.
std::string ExecutableFolder()
{
    char exe[PATH_MAX];
    // readlink writes no terminating zero, so one byte is held back for it. A failure gives -1,
    // which is turned into an empty string.
    ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
    exe[n > 0 ? n : 0] = 0;
    std::string path = exe;
    return path.substr(0, path.rfind('/') + 1);
}

TEST_F(EntryTest, GameFileBesideTheExecutableUnlessGiven)
{
    const std::string beside = ExecutableFolder() + "data.win";
    // Remembered so that a data.win that was already there is neither overwritten nor deleted, and
    // so that the third run knows what to expect.
    const bool existed = access(beside.c_str(), F_OK) == 0;
    if (!existed) {
        FILE* f = std::fopen(beside.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fclose(f);
    }
    Run("quillforge -normalprocesspriority");
    Run("quillforge -normalprocesspriority -game sub/../other.win");
    if (!existed)
        std::remove(beside.c_str());
    // A fresh process: no name left from before.
    Option_SetGameFileName(nullptr);
    // With the placeholder removed again nothing lies beside the executable, so this run ends up
    // with an empty name; a file that was there before is found once more.
    Run("quillforge -normalprocesspriority");
    const std::vector<std::string> expected = {beside, m_dir + "/other.win", existed ? beside : ""};
    EXPECT_EQ(Entry_Record().gameFiles, expected);
}

TEST_F(EntryTest, RestartRunsAnotherPassWithTheNewCommandLine)
{
    // The new command line has no program name in front, unlike the one given to Run. The quotes
    // keep "next game.win" together as one name.
    Entry_Record().restartCommandLine = "-game \"next game.win\" -normalprocesspriority";
    EXPECT_EQ(Run("quillforge -normalprocesspriority -game first.win"), 0);
    EXPECT_EQ(Entry_Record().gameFiles,
              (std::vector<std::string>{m_dir + "/first.win", m_dir + "/next game.win"}));
    int passes = 0;
    for (const auto& c : Entry_Record().calls)
        passes += c == "shutdown";
    EXPECT_EQ(passes, 2);
    EXPECT_EQ(Win_GetSchedulerResolution(), -1);
}

TEST_F(EntryTest, ScriptedQuitEndsTheLoopThroughTheMessagePump)
{
    setenv("QF_QUIT_AFTER_FRAMES", "3", 1);
    Entry_Record().stopAfterFrames = 0;  // only the quit ends it
    EXPECT_EQ(Run("quillforge -normalprocesspriority"), 0);
    // Taken out again after the run, or later tests in this process could quit after three frames
    // too.
    unsetenv("QF_QUIT_AFTER_FRAMES");
    EXPECT_EQ(Entry_Record().frames, 3);
    EXPECT_TRUE(g_QuitRequested);
    EXPECT_FALSE(g_MainLoopRunning);
    int ended = 0;
    for (const auto& c : Entry_Record().calls)
        ended += c == "gameEnd";
    EXPECT_EQ(ended, 1);
}

}  // namespace

namespace {

TEST_F(EntryTest, ExitGameRunsNextInTheSameProcess)
{
    // The step is recorded as in the other tests, but then hands over to the real routine, which
    // turns the -exit name into the next pass's -game.
    Win_Steps().restartCommandLine = [] {
        Entry_Record().calls.emplace_back("restartCommandLine");
        Runner_RestartCommandLine();
    };
    EXPECT_EQ(Run("quillforge -normalprocesspriority -game first.win -exit \"then this.win\""), 0);
    // The second pass parsed "-game" with the quoted name; "-exit" was used once.
    EXPECT_EQ(Entry_Record().gameFiles,
              (std::vector<std::string>{m_dir + "/first.win", m_dir + "/then this.win"}));
    EXPECT_EQ(g_pExitGameFile, nullptr);
    EXPECT_FALSE(g_RestartRequested);
}

TEST_F(EntryTest, PostQuitQuitsAudioAndPostsTheQuit)
{
    Win_PostQuit();
    EXPECT_EQ(Entry_Record().calls, Lines{"audioQuit"});
    MSG message;
    bool sawQuit = false;
    // PeekMessageW returns nonzero for WM_QUIT too, so the loop meets it, and removing the
    // messages as it goes leaves no quit waiting for a later test.
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
        sawQuit = sawQuit || message.message == WM_QUIT;
    EXPECT_TRUE(sawQuit);
}

}  // namespace
