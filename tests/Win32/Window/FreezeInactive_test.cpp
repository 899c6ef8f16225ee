// The freeze-while-inactive option against the real main window: the
// frame's update runs only while the main window is the active one.
#include <gtest/gtest.h>

#include <cstring>

#include "Files/Base/Base_CallLog.h"
#include "Files/Code/Code_Settings.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Window.h"
#include "Files/Option/Option_Header.h"
#include "Files/Room/Room_Main.h"
#include "Files/Run/Run_Main.h"
#include "Platform/Platform_RunMode.h"
#include "Shim/User/User_WindowBackend.h"
#include "Shim/User/null/User_WindowNull.h"
#include "Win32/QuillforgeM.h"
#include "Win32/QuillforgeM_Window.h"

namespace {

// Needs an exact match: "IO_Update" must not be counted as "Update".
int Count(const char* name)
{
    int n = 0;
    for (size_t i = 0; i < CallLog_Count(); ++i)
        n += std::strcmp(CallLog_Get(i), name) == 0;
    return n;
}

// Updates in one frame body, with the option on.
int UpdatesInOneFrame()
{
    // Emptied first, so the counts cover this one frame. The log is left filled, which lets the
    // caller count other names of the same frame.
    CallLog_Clear();
    Run_FrameBody();
    return Count("Update");
}

// Switches the window's focus by hand and counts the updates of one frame in three states: active,
// inactive, and inactive with the option off.
TEST(FreezeWhileInactive, FollowsTheMainWindowsActivation)
{
    ShimWindow_ResetAll();
    // Picks the windowless back end, so activation changes only through the focus calls below.
    ShimUser_ForceBackend("null");
    GR_Window_ResetState();
    // The option flags are global; they are restored at the end.
    const uint64_t savedOptions = g_GameOptionFlags;
    Option_SetHeaderWindowSize(320, 240);
    Option_SetHeaderOptionFlags(0);
    Platform_SetWallpaper(false);
    // Leaves no room change pending that the frame body would have to carry out.
    Object_RoomSetChangeCode(ROOM_CHANGE_NONE);

    Win_CreateMainWindow(320, 240);
    HWND window = Win_GetMainWindow();
    ASSERT_NE(window, nullptr);
    ShimWindow* shim = ShimWindow_Find(window);
    ASSERT_NE(shim, nullptr);
    Code_SetGameOptionFlags(GAME_OPTION_FREEZE_INACTIVE);
    CallLog_Enable(true);

    ShimWindow_OnFocus(*shim, true);
    EXPECT_EQ(GetActiveWindow(), window);
    EXPECT_EQ(UpdatesInOneFrame(), 1) << "active";
    ShimWindow_OnFocus(*shim, false);
    EXPECT_EQ(GetActiveWindow(), nullptr);
    EXPECT_EQ(UpdatesInOneFrame(), 0) << "no window of ours active";
    EXPECT_EQ(Count("IO_Update"), 1) << "input is still polled";
    // The window is still inactive here, so the update coming back is due to the option alone.
    Code_SetGameOptionFlags(0);
    EXPECT_EQ(UpdatesInOneFrame(), 1) << "option off";

    CallLog_Enable(false);
    Win_DestroyMainWindow(window);
    Run_SetActiveWindowQuery(nullptr);
    Code_SetGameOptionFlags(savedOptions);
    ShimWindow_ResetAll();
    ShimUser_ForceBackend(nullptr);
    GR_Window_ResetState();
}

}  // namespace
