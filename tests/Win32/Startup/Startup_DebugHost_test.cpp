// What the "Debug Init Remote Interface" step gives the debugger link: the
// mouse in room coordinates (the instance under the mouse) and the debug
// data file (command 21), besides the rest of its host.
#include "Files/Debug/Debug_Link.h"
#include "Files/Debug/Debug_Main.h"
#include "Files/Debug/Debug_Thread.h"
#include "Files/DebugLink/Debug_LinkInternal.h"
#include "Files/DebugLink/Debug_LinkMain.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Window.h"
#include "Files/Input/Input_State.h"
#include "Files/Networking/Networking_Table.h"
#include "Files/Option/Option_Main.h"
#include "Files/Room/Room_Main.h"
#include "Files/Runner/Runner_Form.h"
#include "Win32/Quillforge.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

namespace {

// A loopback port nothing listens on (bound once, then released).
int32_t FreePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    ::close(fd);
    return ntohs(a.sin_port);
}

TEST(DebugHost, TheStepInstallsTheMouseInRoomAndTheDebugFile)
{
    setenv(DEBUG_TOKEN_VARIABLE, "0123456789abcdef-host", 1);
    Option_SetDebugServerPort(FreePort());
    Win32_RunnerSteps().initDebugServer();
    ASSERT_TRUE(DebugLink_ServerRunning());
    const DebugLinkHost& host = DebugLink_Host();
    EXPECT_EQ(host.debugFile, &Runner_GetDebugFile);
    int32_t length = -1;
    EXPECT_EQ(host.debugFile(&length), nullptr) << "no debug file was loaded";
    EXPECT_EQ(length, 0);

    ASSERT_NE(host.mouseInRoom, nullptr);
    float x = -1, y = -1;
    Room_SetCurrent(nullptr, -1);
    EXPECT_FALSE(host.mouseInRoom(&x, &y)) << "no room";
    // A room twice the display's size without views: the point scales.
    CRoom room;
    room.width = 200;
    room.height = 100;
    Room_SetCurrent(&room, 0);
    const int32_t width = g_pSharedRunnerBlock->backBufferWidth, height = g_pSharedRunnerBlock->backBufferHeight;
    const int32_t mouseX = g_IOInput.deviceX[0], mouseY = g_IOInput.deviceY[0];
    SharedRunnerBlock_SetBackBufferSize(100, 50);
    Input_SetDevicePosition(0, 30, 20);
    ASSERT_TRUE(host.mouseInRoom(&x, &y));
    EXPECT_EQ(x, 60.0f);
    EXPECT_EQ(y, 40.0f);
    Room_SetCurrent(nullptr, -1);
    SharedRunnerBlock_SetBackBufferSize(width, height);
    Input_SetDevicePosition(0, mouseX, mouseY);

    DebugLink_Stop();
    // The server started Winsock and its interface watcher: a thread that a
    // later death test's fork would copy mid-allocation.
    Network_EndWinsock();
    Debug_SetPollRoutine(nullptr);
    Debug_SetWaitRoutine(nullptr);
    Debug_SetRearmRoutine(nullptr);
    Debug_InstallLinkHandlers(nullptr);
    Debug_SetThreadRoutines(nullptr, nullptr);
    Option_SetDebugServerPort(-1);
    unsetenv(DEBUG_TOKEN_VARIABLE);
}

}  // namespace
