// The hold before the global initialisers while a debugger is awaited.
#include "Files/Base/Base_Console.h"
#include "Files/Code/Code_ScriptTable.h"
#include "Files/Debug/Debug_Main.h"
#include "Files/Script/Script_Main.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string s_console;
int s_polls = 0;
int s_connectAt = 0;
int s_withdrawAt = 0;
int s_breakpointsAt = 0;

// A link that connects on one poll, withdraws the request on another and
// receives the breakpoints on a third.
void ScriptedPoll()
{
    ++s_polls;
    if (s_polls == s_connectAt)
        Debug_SetConnected(true);
    if (s_polls == s_withdrawAt)
        Debug_SetWaitRequest(false);
    if (s_polls == s_breakpointsAt)
        Debug_SetBreakpointsReceived(true);
}

class DebugWaitTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        s_console.clear();
        s_polls = 0;
        Console_SetSink([](unsigned char, const char* text) { s_console += text; });
        Code_ScriptClear();
    }
    void TearDown() override
    {
        Debug_SetPollRoutine(nullptr);
        Debug_SetWaitRequest(false);
        Debug_SetConnected(false);
        Debug_SetBreakpointsReceived(false);
        Console_SetSink(nullptr);
        Script_Free();
    }
};

TEST_F(DebugWaitTest, PollsUntilWithdrawnConnectedAndBreakpointsReceived)
{
    struct Case {
        int connectAt, withdrawAt, breakpointsAt, polls;
    };
    // All three must hold, whichever comes last ends the wait.
    const Case cases[] = {{3, 5, 4, 5}, {6, 2, 3, 6}, {1, 1, 1, 1}, {2, 2, 7, 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.connectAt << "/" << c.withdrawAt << "/" << c.breakpointsAt);
        SetUp();
        Debug_SetConnected(false);
        Debug_SetBreakpointsReceived(false);
        Debug_SetWaitRequest(true);
        s_connectAt = c.connectAt;
        s_withdrawAt = c.withdrawAt;
        s_breakpointsAt = c.breakpointsAt;
        Debug_SetPollRoutine(ScriptedPoll);
        EXPECT_TRUE(Script_Prepare());
        EXPECT_EQ(s_polls, c.polls);
        EXPECT_EQ(s_console, "Waiting for debugger to connect...\n");
    }
}

TEST_F(DebugWaitTest, NoRequestOrNoLinkDoesNotHold)
{
    Debug_SetPollRoutine(ScriptedPoll);
    EXPECT_TRUE(Script_Prepare());
    EXPECT_EQ(s_polls, 0);
    EXPECT_EQ(s_console, "");

    // A request without a link to poll cannot be met: the start goes on.
    Debug_SetPollRoutine(nullptr);
    Debug_SetWaitRequest(true);
    EXPECT_TRUE(Script_Prepare());
    EXPECT_EQ(s_console, "Waiting for debugger to connect...\n");
}

}  // namespace
