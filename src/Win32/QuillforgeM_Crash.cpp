// Crash handling: the unhandled-exception filter of headless and dump runs,
// the runtime's fatal-error hook, and the crash report ("minidump") with its
// module filter. These run inside a signal handler: they print with stdio,
// report without throwing and end the process at once, never returning to
// the fault.
#include "Win32/QuillforgeM.h"

#include "Files/Base/Base_Console.h"
#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_StackTrace.h"
#include "Files/Code/VM_Exec.h"
#include "Files/IO/IO_Directory.h"
#include "Files/Option/Option_Main.h"
#include "Shim/Process/Process.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Default depth of the script call stack, as debug_get_callstack has it.
constexpr int kCallStackDepth = 100;

bool EndsWithSeparator(const char* text)
{
    size_t n = std::strlen(text);
    return n > 0 && (text[n - 1] == '/' || text[n - 1] == '\\');
}

// The base name of a module path without folder and extension.
void ModuleBaseName(const char* path, char* out, size_t size)
{
    const char* slash = std::strrchr(path, '/');
    const char* back = std::strrchr(path, '\\');
    const char* start = slash > back ? slash + 1 : back ? back + 1 : path;
    size_t n = 0;
    while (start[n] && start[n] != '.' && n + 1 < size) {
        out[n] = start[n];
        ++n;
    }
    out[n] = 0;
}

// ASCII case only: module names are compared, not arbitrary text.
bool SameNoCase(const char* a, const char* b)
{
    for (; *a && *b; ++a, ++b) {
        char x = *a >= 'A' && *a <= 'Z' ? char(*a + 32) : *a;
        char y = *b >= 'A' && *b <= 'Z' ? char(*b + 32) : *b;
        if (x != y)
            return false;
    }
    return *a == *b;
}

// A wide path for printing, without allocating (this runs in a crash):
// characters outside ASCII print as "?".
void Narrow(const WCHAR* wide, char* out, size_t size)
{
    size_t n = 0;
    for (; *wide && n + 1 < size; ++wide)
        out[n++] = *wide < 0x80 ? char(*wide) : '?';
    out[n] = 0;
}

}  // namespace

bool Win_MiniDumpPath(const char* folder, const char* uuid, char* out, size_t size)
{
    if (folder == nullptr || uuid == nullptr || out == nullptr)
        return false;
    // "/" joins a folder without a closing separator: with or without one,
    // the same folder gives the same path.
    int n = std::snprintf(out, size, EndsWithSeparator(folder) ? "%s%s.dmp" : "%s/%s.dmp", folder, uuid);
    return n > 0 && size_t(n) < size;
}

int Win_MiniDumpCallback(void*, const MINIDUMP_CALLBACK_INPUT* input, MINIDUMP_CALLBACK_OUTPUT* output)
{
    if (input == nullptr)
        return FALSE;
    switch (input->CallbackType) {
    case ModuleCallback:
        if (output != nullptr && (output->ModuleWriteFlags & ModuleWriteDataSeg) && input->Module.FullPath) {
            char path[1024];
            Narrow(input->Module.FullPath, path, sizeof(path));
            char base[256];
            ModuleBaseName(path, base, sizeof(base));
            // The runner's own module keeps its data sections: here that is
            // the executable, whatever its file is called.
            char selfBase[256];
            ModuleBaseName(IO_GetExecutablePath(), selfBase, sizeof(selfBase));
            if (!SameNoCase(base, "Runner") && !SameNoCase(base, "ntdll") &&
                (selfBase[0] == 0 || !SameNoCase(base, selfBase))) {
                std::printf("Excluding module data sections: %s \n", path);
                output->ModuleWriteFlags &= ~ModuleWriteDataSeg;
            }
        }
        return TRUE;
    case ThreadCallback:
    case ThreadExCallback:
    case IncludeThreadCallback:
    case IncludeModuleCallback:
        return TRUE;
    default:
        return FALSE;
    }
}

void Win_WriteMiniDump(EXCEPTION_POINTERS* exception)
{
    UUID uuid{};
    UuidCreate(&uuid);
    char uuidText[37];
    Shim_UuidToString(uuid, uuidText);
    g_DebugOutputConsole.Output("CreateMiniDump called...\n");
    g_DebugOutputConsole.Output("minidump - %s\n", uuidText);

    // The module filter compares with the executable's name: read it now,
    // not once per module.
    IO_GetExecutablePath();
    const char* folder = g_pMinidumpDir ? g_pMinidumpDir : IO_GetSavePrePend();
    char path[4096];
    if (!Win_MiniDumpPath(folder, uuidText, path, sizeof(path))) {
        std::printf("CreateFile %s failed. Error: %u \n", folder, unsigned(ERROR_INSUFFICIENT_BUFFER));
        return;
    }
    CreateDirectoryA(folder, nullptr);  // it may exist

    int file = Shim_CreateDumpFile(path);
    if (file < 0) {
        std::printf("CreateFile %s failed. Error: %u \n", path, unsigned(GetLastError()));
        std::fflush(stdout);
        return;
    }
    uint32_t type = MiniDumpWithHandleData | MiniDumpWithDataSegs;
    if (g_FullMiniDump)
        type |= MiniDumpWithPrivateReadWriteMemory | MiniDumpWithUnloadedModules | MiniDumpWithFullMemoryInfo |
                MiniDumpWithThreadInfo;
    MINIDUMP_EXCEPTION_INFORMATION info{GetCurrentThreadId(), exception, FALSE};
    MINIDUMP_CALLBACK_INFORMATION callback{Win_MiniDumpCallback, nullptr};
    // Module lines go to the report, not between our own lines: flush first.
    std::fflush(stdout);
    if (MiniDumpWriteDump(GetCurrentProcess(), GetCurrentProcessId(), file, MINIDUMP_TYPE(type),
                          exception ? &info : nullptr, nullptr, &callback))
        std::printf("Minidump created.\n");
    else
        std::printf("MiniDumpWriteDump failed. Error: %u \n", unsigned(GetLastError()));
    char finalPath[4096];
    std::printf("Minidump filepath is %s.\n",
                Shim_GetFinalPathName(path, finalPath, sizeof(finalPath)) ? finalPath : path);
    std::fflush(stdout);
    Shim_CloseDumpFile(file);
}

int32_t Win_CrashFilter(EXCEPTION_POINTERS* exception)
{
    // An interpreter that ran into the stack's guard page ends as the
    // overflow check would have.
    if (exception && exception->ExceptionRecord &&
        exception->ExceptionRecord->ExceptionCode == EXCEPTION_ACCESS_VIOLATION)
        VM_StackOverflowFault(reinterpret_cast<const void*>(exception->ExceptionRecord->ExceptionInformation[1]));
    return g_MiniDumps ? Win_HeadlessCrashFilter(exception) : EXCEPTION_CONTINUE_SEARCH;
}

int32_t Win_HeadlessCrashFilter(EXCEPTION_POINTERS* exception)
{
    std::printf("\n");
    std::printf("Exception detected during headless!\n");
    std::printf("QFL stack frame is!\n");
    // The script call stack as debug_get_callstack lists it, innermost first.
    int depth = 0;
    for (const StackTraceFrame* frame = StackTraceHead; frame != nullptr && depth < kCallStackDepth;
         frame = frame->previous, ++depth) {
        char text[512];
        StackTrace_FrameText(frame, text, sizeof text);
        std::printf("%s\n", text);
    }
    ErrorVMFrame running;
    if (Error_Services().vmFrame != nullptr && Error_Services().vmFrame(&running) && running.name != nullptr &&
        running.name[0] != 0) {
        std::printf("Failing function is\n");
        std::printf("%s\n", running.name);
    }
    std::fflush(stdout);
    if (g_MiniDumps)
        Win_WriteMiniDump(exception);

    const EXCEPTION_RECORD* record = exception ? exception->ExceptionRecord : nullptr;
    char text[128];
    std::snprintf(text, sizeof(text), "Exception happened code=%08x address=%p", record ? record->ExceptionCode : 0u,
                  record ? record->ExceptionAddress : nullptr);
    // Throwing out of a signal handler would unwind through the fault.
    Error_ReportWithContext(text, false, true);
    ExitProcess(1);
}

void Win_FatalErrorHandler(int kind, const char* file, int line, const char* text)
{
    std::printf("Error type %d at %s line %d in %s", kind, file ? file : "?", line, text ? text : "");
    ExitProcess(1);
}
