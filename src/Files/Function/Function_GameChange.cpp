#include "Files/Function/Function_GameChange.h"

#include "Files/Base/Base_Console.h"
#include "Files/Buffer/Buffer_Lifecycle.h"
#include "Files/Buffer/Buffer_Zip.h"
#include "Files/Code/Code_DataStructures.h"
#include "Files/Code/Code_GC.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Window.h"
#include "Files/IO/IO_Directory.h"
#include "Files/IO/IO_Path.h"
#include "Files/Sound/Sound_Lifecycle.h"
#include "Platform/MemoryManager.h"
#include "Shim/Process/Process.h"
#include "Shim/User/User_Window.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

GameChangeRequest s_lastRequest;

constexpr size_t kTextChars = 1024;

// The shared block: its handle and view, made (or inherited) once.
uint64_t s_blockHandle = 0;
SharedRunnerBlock* s_blockView = nullptr;

// The block a child can map, with the live record in it (a reset of the
// window state points the record back at the private default). 0 when no
// shared memory can be had.
uint64_t ShareBlock(bool* mapFailed = nullptr)
{
    if (!s_blockView) {
        void* view = nullptr;
        const uint64_t handle = Shim_CreateSharedMemory(sizeof(SharedRunnerBlock), &view, mapFailed);
        if (!handle)
            return 0;
        s_blockHandle = handle;
        s_blockView = static_cast<SharedRunnerBlock*>(view);
        std::memcpy(s_blockView, g_pSharedRunnerBlock, sizeof(SharedRunnerBlock));
        SharedRunnerBlock_Install(s_blockView, g_SharedRunnerBlockOwnWindow);
    }
    if (g_pSharedRunnerBlock != s_blockView) {
        std::memcpy(s_blockView, g_pSharedRunnerBlock, sizeof(SharedRunnerBlock));
        SharedRunnerBlock_Install(s_blockView, g_SharedRunnerBlockOwnWindow);
    }
    return s_blockHandle;
}

// A program path as the first command-line argument, quoted when it holds
// blanks or quotes so the split gives it back whole.
std::string QuoteProgram(const std::string& path)
{
    if (path.find_first_of(" \t\"") == std::string::npos)
        return path;
    std::string out = "\"";
    for (char c : path)
        if (c != '"')
            out += c;
    return out + "\"";
}

// What the child creates its window from: the client area's size and
// screen position, the styles (the child shows the window itself, so the
// creation style has no WS_VISIBLE) and the placement. The remembered
// windowed size is the block's own live record already.
void StoreWindowState(SharedRunnerBlock& block)
{
    const HWND window = static_cast<HWND>(g_GRWindow.mainWindow);
    block.currentStyle = g_GRWindow.currentStyle;
    block.borderlessStyle = g_GRWindow.borderlessStyle;
    block.windowedStyle = g_GRWindow.windowedStyle;
    block.createStyle = g_GRWindow.currentStyle & ~WS_VISIBLE;
    WINDOWPLACEMENT placement{};
    placement.length = sizeof placement;
    if (window) {
        RECT client{};
        POINT origin{0, 0};
        if (GetClientRect(window, &client)) {
            block.windowWidth = client.right - client.left;
            block.windowHeight = client.bottom - client.top;
        }
        if (ClientToScreen(window, &origin)) {
            block.windowX = origin.x;
            block.windowY = origin.y;
        }
        GetWindowPlacement(window, &placement);
        placement.length = sizeof placement;
    }
    static_assert(sizeof placement == sizeof block.placement);
    std::memcpy(block.placement, &placement, sizeof placement);
}

// Exclusive full screen does not survive the hand-over: this runner leaves
// it, drops the border and covers its monitor with the window, and the
// child, told full screen is wanted, enters it again.
void LeaveExclusiveFullscreen(SharedRunnerBlock& block)
{
    GR_Window_SetFullscreen(false);
    GR_Window_SetShowBorder(false);
    GR_Window_RequestDisplayReset();
    const HWND window = static_cast<HWND>(g_GRWindow.mainWindow);
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (window && GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &info)) {
        const int32_t width = info.rcMonitor.right - info.rcMonitor.left;
        const int32_t height = info.rcMonitor.bottom - info.rcMonitor.top;
        SetWindowPos(window, nullptr, 0, 0, width, height, SWP_NOZORDER);
        block.windowX = 0;
        block.windowY = 0;
        block.windowWidth = width;
        block.windowHeight = height;
    }
    block.currentStyle = g_GRWindow.currentStyle;
    block.createStyle = g_GRWindow.currentStyle & ~WS_VISIBLE;
    block.fullscreen = 1;
}

}  // namespace

bool SharedRunnerBlock_Init()
{
    if (s_blockView)
        return true;
    const char* text = std::getenv(RUNNER_BLOCK_VARIABLE);
    if (text) {
        // A child runner: the parent's block, by the handle in hexadecimal.
        const size_t length = std::strlen(text);
        bool valid = length > 0 && length <= 16;
        for (size_t i = 0; valid && i < length; ++i)
            valid = std::isxdigit(static_cast<unsigned char>(text[i])) != 0;
        const uint64_t handle = valid ? std::strtoull(text, nullptr, 16) : 0;
        void* view = handle ? Shim_MapSharedMemory(handle, sizeof(SharedRunnerBlock)) : nullptr;
        if (!view) {
            g_DebugOutputConsole.Output("Unable to map inherited SharedRunnerBlock (error %u)!\n",
                                  unsigned(valid ? ERROR_INVALID_HANDLE : ERROR_INVALID_PARAMETER));
            return false;
        }
        s_blockHandle = handle;
        s_blockView = static_cast<SharedRunnerBlock*>(view);
        SharedRunnerBlock_Install(s_blockView, false);
        SharedRunnerBlock_ClearEnv();
        return true;
    }
    bool mapFailed = false;
    if (!ShareBlock(&mapFailed)) {
        const unsigned error = GetLastError();
        if (mapFailed)
            g_DebugOutputConsole.Output(
                "Unable to map SharedRunnerBlock (error %u), game_change() will be unavailable\n", error);
        else
            g_DebugOutputConsole.Output("Unable to create file mapping for SharedRunnerBlock (error %u), game_change() "
                                        "will be unavailable\n",
                                        error);
    }
    return true;
}

void SharedRunnerBlock_ExportHandle()
{
    if (!s_blockView)
        return;
    const uint64_t handle = ShareBlock();
    char text[33];
    std::snprintf(text, sizeof text, "%llX", static_cast<unsigned long long>(handle));
    SetEnvironmentVariableW(ShimProcess_ToUtf16(RUNNER_BLOCK_VARIABLE).c_str(), ShimProcess_ToUtf16(text).c_str());
}

void SharedRunnerBlock_ClearEnv() { SetEnvironmentVariableW(ShimProcess_ToUtf16(RUNNER_BLOCK_VARIABLE).c_str(), nullptr); }

void GameChange_Launch(const char* executable, const char* arguments, const char* workingDirectory)
{
    s_lastRequest.executable = executable ? executable : "";
    s_lastRequest.parameters = arguments ? arguments : "";
    s_lastRequest.workingDirectory = workingDirectory ? workingDirectory : "";
    s_lastRequest.made = true;
    if (!executable)
        return;
    std::string program = executable;
    std::string args = arguments ? arguments : "";
    std::string directory = workingDirectory ? workingDirectory : "";
    // Texts that do not fit the launch's buffers are refused, never cut.
    if (program.size() >= kTextChars || args.size() >= kTextChars || directory.size() >= kTextChars)
        return;
    if (program.empty()) {
        char16_t module[kTextChars];
        const DWORD n = GetModuleFileNameW(nullptr, module, kTextChars);
        if (n == 0 || n >= kTextChars)
            return;
        program = ShimProcess_ToUtf8(module);
        char* current = Directory_GetCurrent();
        // One separator between the two, and only when neither has one.
        directory = IO_PathJoin(current ? current : "", directory);
        MemoryManager_Free(current);
        if (directory.size() > 259)
            directory.resize(259);
        g_OutputConsole.Output("Setting workingdir to %s\n", directory.c_str());
    }

    SharedRunnerBlock& block = *g_pSharedRunnerBlock;
    StoreWindowState(block);
    SharedRunnerBlock_ExportHandle();
    const int32_t frame = block.presentCount;

    std::u16string commandLine = ShimProcess_ToUtf16(QuoteProgram(program) + " " + args);
    const std::u16string programWide = ShimProcess_ToUtf16(program);
    const std::u16string directoryWide = ShimProcess_ToUtf16(directory);
    STARTUPINFOW startup{sizeof(STARTUPINFOW), STARTF_USESHOWWINDOW, SW_SHOWNORMAL_PROCESS};
    PROCESS_INFORMATION child{};
    if (!CreateProcessW(programWide.c_str(), commandLine.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED, nullptr,
                        directoryWide.empty() ? nullptr : directoryWide.c_str(), &startup, &child)) {
        g_OutputConsole.Output("CreateProcess() failed with error code: 0x%x\n", GetLastError());
        SharedRunnerBlock_ClearEnv();
        return;
    }
    block.childThreadId = child.dwThreadId;
    if (block.fullscreen && !block.borderlessFullscreen) {
        g_OutputConsole.Output("WARNING: game_change() called while in full-screen mode! This will not transition "
                               "cleanly due to mode switching. Use of windowed/borderless full-screen is suggested "
                               "instead.\n");
        LeaveExclusiveFullscreen(block);
    }
    ResumeThread(child.hThread);

    Audio_Quit();
    GameChange_ReleaseDevice();
    Zip_EndAll();
    Buffer_FreeAll();
    GC_Reset();
    DS_FreeAll();
    GC_CollectFull();
    GC_WaitForSweep();

    // The child raises the counter after its first present. One that ends
    // before that would leave this runner waiting for ever: it ends too.
    for (;;) {
        if (block.presentCount != frame)
            ExitProcess(0);
        DWORD status = STILL_ACTIVE_PROCESS;
        if (GetExitCodeProcess(child.hProcess, &status) && status != STILL_ACTIVE_PROCESS) {
            g_OutputConsole.Output("game_change: the new runner ended before its first frame (status %u)\n", status);
            ExitProcess(status);
        }
        Sleep(1);
    }
}

const GameChangeRequest& GameChange_LastRequest() { return s_lastRequest; }
void GameChange_ClearRequest() { s_lastRequest = GameChangeRequest{}; }
