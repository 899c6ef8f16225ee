/*
 * Runs WinMain with most of its steps replaced by fakes that write down what was called. SetUp
 * creates the record, enters a scratch directory, puts the settings at known values and fills the
 * step table; Run then starts WinMain on a thread, and the fakes report into the shared record. No
 * lock is needed because Run joins that thread before a test reads the record. TearDown resets the
 * table and detaches the sink before it deletes the record.
 */
#include "Entry_Fixture.h"

#include "Files/Base/Base_Console.h"
#include "Files/Code/Code_GC.h"
#include "Files/Run/Run_Main.h"
#include "Files/Option/Option_CommandLine.h"
#include "Files/Option/Option_Main.h"
#include "Platform/MemoryManager.h"
#include "Platform/Platform_RunMode.h"
#include "Platform/Platform_Timing.h"
#include "Shim/Process/Process.h"
#include "Win32/QuillforgeM.h"
#include "Win32/QuillforgeM_Steps.h"

#include <climits>
#include <cstdlib>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace {

// Set from SetUp to TearDown; Entry_Record dereferences it unchecked, so it may be called only in
// between.
EntryRecord* s_record = nullptr;

void Log(const char* name) { s_record->calls.emplace_back(name); }

void Sink(unsigned char fileFlag, const char* text)
{
    // Text with another flag is dropped and does not reach debugText.
    if (fileFlag == 1 && s_record != nullptr)
        s_record->debugText += text;
}

bool FakeEarlyInit()
{
    Log("earlyInit");
    s_record->gameFiles.emplace_back(g_pGameFileName ? g_pGameFileName : "");
    return s_record->earlyInitResult;
}

void FakeStartUp()
{
    Log("startUp");
    s_record->sleepMarginsAtStartUp.push_back(Timing_GetSleepMargin());
    // Raises the flag that SetUp cleared and that FakeMainLoopStep lowers again.
    Run_SetMainLoopRunning(true);
}

int FakeMainLoopStep()
{
    Log("mainLoopStep");
    ++s_record->frames;
    // With stopAfterFrames at 3 the third call clears the running flag.
    if (s_record->stopAfterFrames > 0 && s_record->frames >= s_record->stopAfterFrames)
        Run_SetMainLoopRunning(false);
    return 60;
}

void FakeRestart()
{
    Log("restartCommandLine");
    // An empty string asks for no restart. Clearing it after use limits the restart to one pass;
    // with restartEveryPass it stays, and the test must end the passes in another way.
    if (!s_record->restartCommandLine.empty()) {
        Win_SetCommandLine(s_record->restartCommandLine.c_str());
        Win32_SetRestartRequested(true);
        if (!s_record->restartEveryPass)
            s_record->restartCommandLine.clear();
    }
}

}  // namespace

EntryRecord& Entry_Record() { return *s_record; }

void EntryTest::SetUp()
{
    s_record = new EntryRecord();
    char cwd[PATH_MAX];
    ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
    // Kept before the chdir below, so that TearDown can return.
    m_oldDir = cwd;
    char pattern[] = "/tmp/qf_entry_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    m_dir = pattern;
    ASSERT_EQ(chdir(m_dir.c_str()), 0);

    Option_SetGameFileName(nullptr);
    Platform_SetHeadless(false);
    Option_SetNormalProcessPriority(false);
    Option_SetMiniDumps(false);
    Run_SetMainLoopRunning(false);
    Win32_SetQuitRequested(false);  // a scripted quit of an earlier test
    Timing_SetSleepMargin(10);
    Shim_ProcessScript(true);
    Console_SetSink(Sink);

    WinMainSteps& steps = Win_Steps();
    // The real parser stays in the table, so the command line given to Run has its usual effect on
    // the settings.
    steps.parseCommandLine = Runner_ParseCommandLine;
    steps.earlyInit = FakeEarlyInit;
    steps.startUp = FakeStartUp;
    steps.mainLoopStep = FakeMainLoopStep;
    steps.gameEnd = [] { Log("gameEnd"); };
    steps.endRun = [] { Log("endRun"); };
    steps.audioQuit = [] { Log("audioQuit"); };
    steps.shutdown = [] { Log("shutdown"); };
    steps.restartCommandLine = FakeRestart;
    steps.releaseGameGlobals = [] { Log("releaseGameGlobals"); };
    steps.armFrameTimer = [] { Log("armFrameTimer"); };
    steps.mainWindow = []() -> HWND__* { return nullptr; };
    steps.handleRunnerMessage = [](uint32_t, uint64_t, int64_t) { Log("runnerMessage"); };
    steps.snapshotInput = [] { Log("snapshotInput"); };
}

void EntryTest::TearDown()
{
    // Default steps drop the lambdas that log through s_record.
    Win_Steps() = WinMainSteps{};
    Console_SetSink(nullptr);
    Shim_ProcessScript(false);
    SetUnhandledExceptionFilter(nullptr);
    Shim_SetFatalErrorHook(nullptr);
    Run_SetMainLoopRunning(false);
    Platform_SetHeadless(false);
    Option_SetMiniDumps(false);
    Option_SetNormalProcessPriority(false);
    Timing_SetSleepMargin(10);
    // Leaves the scratch directory before it is removed.
    EXPECT_EQ(chdir(m_oldDir.c_str()), 0);
    std::system(("rm -rf '" + m_dir + "'").c_str());
    delete s_record;
    s_record = nullptr;
}

int EntryTest::Run(const char* commandLine)
{
    Win_SetCommandLine(commandLine);
    int result = -1;
    // The thread writes result and join orders that write before the read below.
    std::thread main([&] { result = WinMain(nullptr, nullptr, nullptr, 0); });
    main.join();
    return result;
}

std::vector<std::string> EntryTest::DebugLines(bool withThreadLine) const
{
    std::vector<std::string> lines;
    std::istringstream in(s_record->debugText);
    std::string line;
    // Text without a final newline still yields its last line, and empty text yields no lines.
    while (std::getline(in, line)) {
        if (!withThreadLine && line.find("to HIGHEST") != std::string::npos)
            continue;
        lines.push_back(line);
    }
    return lines;
}
