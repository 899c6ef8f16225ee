#include "Files/Debug/Debug_Main.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Without a debug server the link stays idle: the poll does nothing, no
// debugger is connected and the queue only fills to its limit.
TEST(IdleLink, PollQueueAndCapture)
{
    EXPECT_EQ(Debug_SetPollRoutine(nullptr), nullptr);
    EXPECT_FALSE(Debug_NetworkUpdate());
    EXPECT_FALSE(Debug_IsConnected());

    Debug_ClearQueuedOutput();
    for (int32_t i = 0; i < DEBUG_OUTPUT_QUEUE_LIMIT; ++i)
        Debug_QueueOutput(1, "x");
    EXPECT_FALSE(Debug_QueueOverflowed());
    Debug_QueueOutput(2, "the 4097th");
    EXPECT_TRUE(Debug_QueueOverflowed());
    EXPECT_EQ(Debug_QueuedOutputCount(), 4096);
    EXPECT_STREQ(Debug_QueuedOutput(4095).text, "x");
    Debug_ClearQueuedOutput();
    EXPECT_FALSE(Debug_QueueOverflowed());

    const std::string long600(600, 'a');
    Debug_QueueOutput(1, long600.c_str());
    EXPECT_EQ(std::string(Debug_QueuedOutput(0).text), std::string(511, 'a'));
    Debug_ClearQueuedOutput();

    // Capture is off: console text is not kept.
    EXPECT_FALSE(Debug_ConsoleCaptureOn());
    Debug_AppendConsoleText("hello");
    int32_t length = -1;
    Debug_CapturedConsoleText(&length);
    EXPECT_EQ(length, 0);
}

TEST(IdleLink, CaptureKeepsWholeTextsOnly)
{
    Debug_SetConsoleCapture(true);
    Debug_ClearCapturedConsoleText();
    Debug_AppendConsoleText("ab");
    const std::string big(32764, 'z');  // 3 + 32764 would pass 32766
    Debug_AppendConsoleText(big.c_str());
    int32_t length = 0;
    const char* text = Debug_CapturedConsoleText(&length);
    EXPECT_EQ(length, 3);
    EXPECT_STREQ(text, "ab");
    Debug_AppendConsoleText(std::string(32763, 'y').c_str());  // 3 + 32763 = 32766
    Debug_CapturedConsoleText(&length);
    EXPECT_EQ(length, 32767);
    Debug_ClearCapturedConsoleText();
    Debug_SetConsoleCapture(false);
}

}  // namespace
