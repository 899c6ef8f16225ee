/*
 * Hands the running game's window state to a new process through a block of shared memory. The
 * launch moves the live block there, puts its handle into the environment, creates the child
 * suspended, fills in the last fields and lets it run; the child's attach call reads the handle
 * back and maps the same block. The parent then frees its resources and waits for the present
 * counter to move before it exits. Both sides replace g_pSharedRunnerBlock, so a pointer kept from
 * before goes stale.
 */
#include "Files/IO/IO_GameChange.h"

#include "Files/Base/Base_Console.h"
#include "Files/Buffer/Buffer_Lifecycle.h"
#include "Files/Code/Code_GC.h"
#include "Files/Function/Function_Lifecycle.h"
#include "Files/Graphics/Graphics_Window.h"
#include "Files/IO/IO_Directory.h"
#include "Files/IO/IO_Path.h"
#include "Files/Sound/Sound_Lifecycle.h"
#include "Platform/MemoryManager.h"
#include "Shim/Process/Process.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// The device layer's release (DirectX11_Display.h, whose device types
// clash with the process shim's in one unit).
void GR_D3D_Shutdown();

namespace {

GameChangeRequest s_lastRequest;
// True once g_pSharedRunnerBlock points into shared memory, whether this process made it or mapped
// its parent's.
bool s_blockShared = false;

constexpr size_t kTextChars = 1024;

std::u16string Utf16Of(const std::string& text)
{
    std::u16string out;
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        uint32_t code = c;
        // How many bytes follow the lead byte, -1 when it can't start a character. For 0xC3 0xA9,
        // 0xC3 >> 5 is 6, so one follows; 0xC3 & 0x1F is 3, and (3 << 6) | 0x29 gives 0xE9.
        int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
        if (extra < 0 || i + static_cast<size_t>(extra) >= text.size() + (extra == 0 ? 1 : 0)) {
            out += u'\uFFFD';
            ++i;
            continue;
        }
        if (extra > 0)
            code = c & (0x3F >> extra);
        for (int k = 1; k <= extra; ++k)
            code = (code << 6) | (static_cast<unsigned char>(text[i + static_cast<size_t>(k)]) & 0x3F);
        i += static_cast<size_t>(extra) + 1;
        if (code >= 0x10000) {
            // U+1F600 leaves 0xF600 here: 0xD800 + 0x3D and 0xDC00 + 0x200 give the pair D83D
            // DE00.
            code -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (code >> 10));
            out += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
        } else {
            out += static_cast<char16_t>(code);
        }
    }
    return out;
}


// The block a child can map: the live record moves into shared memory the
// first time it is needed. Null when no shared memory can be had.
uint64_t ShareBlock()
{
    static uint64_t s_handle = 0;
    if (s_blockShared)
        return s_handle;
    void* view = nullptr;
    const uint64_t handle = Shim_CreateSharedMemory(sizeof(SharedRunnerBlock), &view);
    if (!handle)
        return 0;
    // Copied before the pointer moves, so the game goes on with the values it had. The launch
    // takes its reference to the block after this call, or it would write to the old one.
    std::memcpy(view, g_pSharedRunnerBlock, sizeof(SharedRunnerBlock));
    g_pSharedRunnerBlock = static_cast<SharedRunnerBlock*>(view);
    s_handle = handle;
    s_blockShared = true;
    return handle;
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

}  // namespace

bool SharedRunnerBlock_AttachFromEnvironment()
{
    const char* text = std::getenv(RUNNER_BLOCK_VARIABLE);
    if (!text || !*text)
        return false;
    char* end = nullptr;
    // Base 16 matches the %llX the launch writes; anything left after the digits refuses the text.
    const unsigned long long handle = std::strtoull(text, &end, 16);
    if (!end || *end != 0)
        return false;
    void* view = Shim_MapSharedMemory(handle, sizeof(SharedRunnerBlock));
    if (!view)
        return false;
    g_pSharedRunnerBlock = static_cast<SharedRunnerBlock*>(view);
    g_SharedRunnerBlockOwnWindow = false;
    s_blockShared = true;
    return true;
}

void GameChange_Launch(const char* executable, const char* arguments, const char* workingDirectory)
{
    // Recorded before the checks, so a refused launch can be read back too.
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
        directory = Path_Join(current ? current : "", directory);
        MemoryManager_Free(current);
        if (directory.size() > 259)
            directory.resize(259);
        g_OutputConsole.Output("Setting workingdir to %s\n", directory.c_str());
    }

    const uint64_t handle = ShareBlock();
    SharedRunnerBlock& block = *g_pSharedRunnerBlock;
    block.createStyle &= ~0x10000000u;  // the child shows the window itself
    char handleText[32];
    std::snprintf(handleText, sizeof handleText, "%llX", static_cast<unsigned long long>(handle));
    const std::u16string variable = Utf16Of(RUNNER_BLOCK_VARIABLE);
    // Has to come before CreateProcessW: the child gets a copy of this environment when it is
    // created, as no other is passed.
    SetEnvironmentVariableW(variable.c_str(), Utf16Of(handleText).c_str());
    // Read before the child exists, so its first present can't be missed.
    const int32_t frame = block.presentCount;

    // CreateProcessW may write into its command line, so this string is not const.
    std::u16string commandLine = Utf16Of(QuoteProgram(program) + " " + args);
    const std::u16string programWide = Utf16Of(program);
    const std::u16string directoryWide = Utf16Of(directory);
    STARTUPINFOW startup{sizeof(STARTUPINFOW), STARTF_USESHOWWINDOW, SW_SHOWNORMAL_PROCESS};
    PROCESS_INFORMATION child{};
    if (!handle || !CreateProcessW(programWide.c_str(), commandLine.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED,
                                   nullptr, directoryWide.empty() ? nullptr : directoryWide.c_str(), &startup,
                                   &child)) {
        g_OutputConsole.Output("CreateProcess() failed with error code: 0x%x\n", handle ? GetLastError() : 0u);
        // Removed so that processes started later don't inherit the handle text.
        SetEnvironmentVariableW(variable.c_str(), nullptr);
        return;
    }
    // The child is still suspended: what it needs from the block at its start has to be written
    // before ResumeThread.
    block.childThreadId = child.dwThreadId;
    if (block.fullscreen && !block.borderlessFullscreen) {
        g_OutputConsole.Output("WARNING: game_change() called while in full-screen mode! This will not transition "
                               "cleanly due to mode switching. Use of windowed/borderless full-screen is suggested "
                               "instead.\n");
        block.borderlessFullscreen = 1;
        block.currentStyle = GR_STYLE_BORDERLESS;
        GR_Window_RequestDisplayReset();
    }
    ResumeThread(child.hThread);

    // There is no way back from here: the game's resources go, and the loop below ends only in
    // ExitProcess.
    Audio_Quit();
    GR_D3D_Shutdown();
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
        // Starts as still active, and a failed query skips the branch, so only an exit code that
        // was really read ends the wait.
        DWORD status = STILL_ACTIVE_PROCESS;
        if (GetExitCodeProcess(child.hProcess, &status) && status != STILL_ACTIVE_PROCESS) {
            g_OutputConsole.Output("game_change: the new runner ended before its first frame (status %u)\n", status);
            ExitProcess(status);
        }
        Sleep(1);
    }
}

// The reference stays valid, but the next launch or clear changes what it shows.
const GameChangeRequest& GameChange_LastRequest() { return s_lastRequest; }
void GameChange_ClearRequest() { s_lastRequest = GameChangeRequest{}; }
