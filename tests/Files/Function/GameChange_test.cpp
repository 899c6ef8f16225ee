// The game change: the test binary starts itself as the new runner, which
// maps the shared block and raises its present counter.
#include "Files/Base/Base_Console.h"
#include "Files/Function/Function_GameChange.h"
#include "Files/Graphics/Graphics_Window.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Window.h"
#include "Shim/Process/Process.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

std::string g_Console;

void CaptureConsole()
{
    g_Console.clear();
    Console_SetSink([](unsigned char, const char* t) { g_Console += t; });
}

// Runs only as the child a launch starts.
TEST(GameChangeChild, RaisesThePresentCount)
{
    if (!std::getenv(RUNNER_BLOCK_VARIABLE))
        GTEST_SKIP() << "run by GameChange.LaunchesItselfAndEndsOnTheFirstFrame";
    ASSERT_TRUE(SharedRunnerBlock_Init());
    EXPECT_FALSE(g_SharedRunnerBlockOwnWindow);
    EXPECT_EQ(std::getenv(RUNNER_BLOCK_VARIABLE), nullptr);  // a later child gets its own value
    ++g_pSharedRunnerBlock->presentCount;
}

TEST(GameChange, LaunchesItselfAndEndsOnTheFirstFrame)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ::unsetenv(RUNNER_BLOCK_VARIABLE);
            ASSERT_TRUE(SharedRunnerBlock_Init());
            GameChange_Launch("", "--gtest_filter=GameChangeChild.RaisesThePresentCount", "");
            std::_Exit(3);  // the launch failed
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(GameChange, AnInheritedHandleThatIsNoBlockFailsTheStart)
{
    for (const char* text : {"7FFFFFF0", "zz", "", "12345678901234567"}) {
        ::setenv(RUNNER_BLOCK_VARIABLE, text, 1);
        CaptureConsole();
        EXPECT_FALSE(SharedRunnerBlock_Init()) << text;
        EXPECT_NE(g_Console.find("Unable to map inherited SharedRunnerBlock (error "), std::string::npos) << text;
        EXPECT_TRUE(g_SharedRunnerBlockOwnWindow);
    }
    ::unsetenv(RUNNER_BLOCK_VARIABLE);
    Console_SetSink(nullptr);
}

TEST(GameChange, WithoutABlockTheChildGetsNoVariable)
{
    // No block was made in this process (its start-up did not run).
    ::unsetenv(RUNNER_BLOCK_VARIABLE);
    SharedRunnerBlock_ExportHandle();
    EXPECT_EQ(std::getenv(RUNNER_BLOCK_VARIABLE), nullptr);
}

TEST(GameChange, AChildThatEndsFirstEndsTheParentWithItsStatus)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            GameChange_Launch("/bin/sh", "-c \"exit 5\"", "/");
            std::_Exit(3);
        },
        ::testing::ExitedWithCode(5), "");
}

TEST(GameChange, AFailedStartIsReportedAndTheGameGoesOn)
{
    CaptureConsole();
    GameChange_Launch("/nonexistent/runner", "-game x.win", "/");
    EXPECT_NE(g_Console.find("CreateProcess() failed with error code: 0x2\n"), std::string::npos) << g_Console;
    EXPECT_EQ(std::getenv(RUNNER_BLOCK_VARIABLE), nullptr);

    // This runner's own launch joins the working directory with one separator.
    const fs::path old = fs::current_path();
    const fs::path games = fs::weakly_canonical(fs::temp_directory_path());
    fs::current_path(games);
    Shim_ProcessScript(true);
    Shim_ProcessSetError(ShimProcessCall::CreateProcess, ERROR_ACCESS_DENIED);
    CaptureConsole();
    GameChange_Launch("", "-game x.win", "sub");
    EXPECT_NE(g_Console.find("Setting workingdir to " + (games / "sub").string() + "\n"), std::string::npos)
        << g_Console;
    EXPECT_NE(g_Console.find("CreateProcess() failed with error code: 0x5\n"), std::string::npos);
    Shim_ProcessScript(false);
    fs::current_path(old);
    Console_SetSink(nullptr);
    EXPECT_EQ(GameChange_LastRequest().parameters, "-game x.win");
}

}  // namespace
