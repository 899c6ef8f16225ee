// Windows-shaped process services for the entry routine: the command line,
// the module path, the save folder, directory listing and moves, process and
// thread scheduling, the multimedia scheduler and crash handling. Each keeps
// its Win32 meaning where Linux has one; where it has none (DPI awareness,
// power throttling) the call is a no-op that answers as Windows would.
//
// Scheduling calls really act on the process (nice values) and fail loudly
// (FALSE and a last error) when Linux refuses. Tests switch the scheduling
// calls to a scripted mode (Shim_ProcessScript) where nothing is changed,
// every call is counted and chosen calls fail with a chosen error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "Shim/Kernel/Kernel.h"

using LPWSTR = char16_t*;
using LPSTR = char*;
using LPCSTR = const char*;
using HRESULT = int32_t;
using HMODULE = void*;
using ULONG = uint32_t;
using ULONG64 = uint64_t;

constexpr DWORD MAX_PATH = 260;

constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
constexpr DWORD ERROR_ACCESS_DENIED = 5;
constexpr DWORD ERROR_NO_MORE_FILES = 18;
constexpr DWORD ERROR_FILE_EXISTS = 80;
constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
constexpr DWORD ERROR_ALREADY_EXISTS = 183;
constexpr DWORD ERROR_ENVVAR_NOT_FOUND = 203;
constexpr DWORD ERROR_INVALID_TASK_NAME = 1550;

// HRESULTs: 0 (S_OK, declared with the window calls) or negative on failure.
constexpr HRESULT E_FAIL = HRESULT(0x80004005u);

// Not Win32: the UTF-8 form of a zero-terminated wide text of these calls
// (null gives "", a lone surrogate U+FFFD).
std::string ShimProcess_ToUtf8(const char16_t* text);
// And back (invalid UTF-8 bytes give U+FFFD). Neither uses the runner's
// allocator: the shim sits below it.
std::u16string ShimProcess_ToUtf16(const char* text, size_t length);
inline std::u16string ShimProcess_ToUtf16(const std::string& text)
{
    return ShimProcess_ToUtf16(text.data(), text.size());
}

// ---- Command line ----
// The arguments main() received, joined with the quoting rules that
// CommandLineToArgvW undoes. Until Shim_SetCommandLineArgs is called the
// arguments are read from /proc/self/cmdline.
LPWSTR GetCommandLineW();
// Not Win32: replaces the arguments (main() and tests); argv[0] is the program.
void Shim_SetCommandLineArgs(int argc, const char* const* argv);
// Splits a command line as Windows does: the program name ends at the first
// blank or, when quoted, at the next quote; after it, 2n backslashes before a
// quote give n and toggle quoting, 2n+1 give n and a literal quote, other
// backslashes are literal, and "" inside quotes is a literal quote. An empty
// line gives the module file name alone. One block: free it with LocalFree.
LPWSTR* CommandLineToArgvW(LPCWSTR commandLine, int* argc);
void* LocalFree(void* memory);

// ---- Module ----
// Null asks for the executable. Its path from /proc/self/exe, "/"-separated.
HMODULE GetModuleHandleW(LPCWSTR moduleName);
// Copies the path (NUL-terminated) and answers its length; a buffer too
// small gets size - 1 characters, answers size and ERROR_INSUFFICIENT_BUFFER.
DWORD GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size);
// Makes a path absolute against the working directory and folds "." and
// ".." segments; "\" counts as a separator and comes out as "/". Answers the
// length, or the size needed (with the NUL) when the buffer is too small.
DWORD GetFullPathNameW(LPCWSTR fileName, DWORD size, LPWSTR buffer, LPWSTR* filePart);

// ---- Folders and files ("\" is accepted as a separator) ----
constexpr int CSIDL_APPDATA = 0x001a;
constexpr int CSIDL_LOCAL_APPDATA = 0x001c;
constexpr int CSIDL_FLAG_CREATE = 0x8000;
constexpr DWORD SHGFP_TYPE_CURRENT = 0;
// The application-data folders are both the desktop's data folder:
// XDG_DATA_HOME when it is absolute, else $HOME/.local/share. path holds
// MAX_PATH characters. CSIDL_FLAG_CREATE creates it. Answers 0 or E_FAIL
// (no home folder), or 0x80070057 for another folder id.
HRESULT SHGetFolderPathW(void* owner, int folder, HANDLE token, DWORD flags, LPWSTR path);
// %NAME% is replaced by the variable's value when it is set, else kept.
// Answers the characters needed, the NUL included.
DWORD ExpandEnvironmentStringsW(LPCWSTR source, LPWSTR destination, DWORD size);

// Not Win32 in shape (GetFinalPathNameByHandle without the handle): the
// path with every link resolved, absolute, "/"-separated. Answers the
// length, or 0 with the last error when the path does not exist or the
// result does not fit in size bytes.
DWORD Shim_GetFinalPathName(LPCSTR path, char* out, DWORD size);

BOOL CreateDirectoryA(LPCSTR path, void* security);
// Never replaces an existing file (ERROR_ALREADY_EXISTS), as on Windows.
BOOL MoveFileA(LPCSTR existingName, LPCSTR newName);
// The C runtime's _commit(_fileno(file)): the stream flushed and its bytes
// on the device. FALSE with the last error (errno kept) when either fails.
BOOL Shim_CommitFile(std::FILE* file);

constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x01;
constexpr DWORD FILE_ATTRIBUTE_HIDDEN = 0x02;
constexpr DWORD FILE_ATTRIBUTE_SYSTEM = 0x04;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x20;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu;
#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1)))

// Attributes as Linux has them: read-only when the owner may not write,
// hidden for a leading ".", system for anything neither a regular file nor
// a directory (devices, sockets, pipes), archive for regular files.
struct WIN32_FIND_DATAA {
    DWORD dwFileAttributes;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    char cFileName[MAX_PATH];
};
DWORD GetFileAttributesA(LPCSTR path);
// The pattern is a folder and a last segment with "*" and "?" ("*.*" matches
// every name, as on Windows). "." and ".." are not listed.
HANDLE FindFirstFileA(LPCSTR pattern, WIN32_FIND_DATAA* data);
BOOL FindNextFileA(HANDLE find, WIN32_FIND_DATAA* data);
BOOL FindClose(HANDLE find);
// The wide forms: the same listing and attributes, names in UTF-16. A name
// that does not fit MAX_PATH units is skipped.
struct WIN32_FIND_DATAW {
    DWORD dwFileAttributes;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    WCHAR cFileName[MAX_PATH];
};
DWORD GetFileAttributesW(LPCWSTR path);
HANDLE FindFirstFileW(LPCWSTR pattern, WIN32_FIND_DATAW* data);
BOOL FindNextFileW(HANDLE find, WIN32_FIND_DATAW* data);

// Not followed when the path is a link: the link itself goes.
BOOL DeleteFileA(LPCSTR path);
BOOL RemoveDirectoryA(LPCSTR path);
// Only FILE_ATTRIBUTE_READONLY acts: it takes away (or gives back) the
// owner's write permission.
BOOL SetFileAttributesA(LPCSTR path, DWORD attributes);
// The per-user temporary root with a trailing "/": "quillforge" under
// $XDG_CACHE_HOME (when absolute), else ~/.cache. It is made 0700 when
// missing and must be a directory the user owns, reached without a link,
// that no one else may enter (its mode is narrowed to 0700 when wider);
// otherwise the call fails with ERROR_ACCESS_DENIED. Answers the length, or
// the size needed with the NUL when the buffer is too small, or 0.
DWORD GetTempPathW(DWORD size, LPWSTR buffer);
// Not Win32: the root GetTempPathW makes ("" for the default, tests).
void Shim_SetTempRoot(const char* path);

// ---- Environment ----
// The variable's length in units (without the terminator) when it fits
// size, else the units needed with the terminator. An unset variable gives
// 0 with ERROR_ENVVAR_NOT_FOUND; an empty one 0 with ERROR_SUCCESS.
DWORD GetEnvironmentVariableW(LPCWSTR name, LPWSTR buffer, DWORD size);

// ---- Process and thread scheduling ----
constexpr DWORD NORMAL_PRIORITY_CLASS = 0x20;
constexpr DWORD IDLE_PRIORITY_CLASS = 0x40;
constexpr DWORD HIGH_PRIORITY_CLASS = 0x80;
constexpr DWORD REALTIME_PRIORITY_CLASS = 0x100;
constexpr DWORD BELOW_NORMAL_PRIORITY_CLASS = 0x4000;
constexpr DWORD ABOVE_NORMAL_PRIORITY_CLASS = 0x8000;

HANDLE GetCurrentProcess();  // pseudo handle
// Ends the process at once with the code: standard output and error are
// flushed, nothing else runs (no static destructors, no exit handlers), so
// it serves a crash handler too.
[[noreturn]] void ExitProcess(UINT exitCode);
DWORD GetCurrentProcessId();
// Classes are nice values of the process's threads (idle 19, below normal 5,
// normal 0, above normal -5, high -10, realtime -15). Raising needs
// CAP_SYS_NICE: without it the call fails with ERROR_ACCESS_DENIED.
BOOL SetPriorityClass(HANDLE process, DWORD priorityClass);
DWORD GetPriorityClass(HANDLE process);
// Linux has no dynamic priority boost: the setting is kept and answered.
BOOL SetProcessPriorityBoost(HANDLE process, BOOL disable);
BOOL GetProcessPriorityBoost(HANDLE process, BOOL* disabled);

constexpr int ProcessPowerThrottling = 4;
constexpr ULONG PROCESS_POWER_THROTTLING_CURRENT_VERSION = 1;
constexpr ULONG PROCESS_POWER_THROTTLING_EXECUTION_SPEED = 0x1;
constexpr ULONG PROCESS_POWER_THROTTLING_IGNORE_TIMER_RESOLUTION = 0x4;
struct PROCESS_POWER_THROTTLING_STATE {
    ULONG Version;
    ULONG ControlMask;
    ULONG StateMask;
};
// Linux never coarsens a process's timers, so a well-formed power-throttling
// request succeeds without effect; other classes, versions or sizes fail
// with ERROR_INVALID_PARAMETER.
BOOL SetProcessInformation(HANDLE process, int informationClass, void* information, DWORD size);

// The multimedia class scheduler: tasks are known by their Windows names
// ("Games", "Audio", "Pro Audio", "Playback", "Capture", "Distribution",
// "Window Manager", "Low Latency"); others fail with ERROR_INVALID_TASK_NAME.
// Registration answers the calling thread's handle (one per thread, valid
// until reverted or the thread ends); a priority sets that thread's nice
// value (very low 10, low 5, normal 0, high -5, critical -10) and fails with
// ERROR_PRIVILEGE_NOT_HELD when Linux refuses.
// Any int is a value of it: a caller may pass one outside the list.
enum AVRT_PRIORITY : int { AVRT_PRIORITY_VERYLOW = -2, AVRT_PRIORITY_LOW = -1, AVRT_PRIORITY_NORMAL = 0,
                           AVRT_PRIORITY_HIGH = 1, AVRT_PRIORITY_CRITICAL = 2 };
HANDLE AvSetMmThreadCharacteristicsA(LPCSTR taskName, DWORD* taskIndex);
HANDLE AvSetMmThreadCharacteristicsW(LPCWSTR taskName, DWORD* taskIndex);
BOOL AvSetMmThreadPriority(HANDLE task, AVRT_PRIORITY priority);
BOOL AvRevertMmThreadCharacteristics(HANDLE task);

// Multimedia timer capabilities (periods in ms). Linux timers are already
// fine-grained: 1 to 1,000,000.
struct TIMECAPS {
    UINT wPeriodMin;
    UINT wPeriodMax;
};
UINT timeGetDevCaps(TIMECAPS* caps, UINT size);

// There is no DPI virtualisation to leave: answers TRUE.
BOOL SetProcessDPIAware();

// Error mode bits: kept and answered; SEM_NOGPFAULTERRORBOX has no box to
// suppress here (crashes never show one).
constexpr UINT SEM_FAILCRITICALERRORS = 0x0001;
constexpr UINT SEM_NOGPFAULTERRORBOX = 0x0002;
UINT SetErrorMode(UINT mode);
UINT GetErrorMode();

// ---- Processes and shared memory ----
constexpr DWORD STILL_ACTIVE_PROCESS = 259;
constexpr WORD SW_SHOWNORMAL_PROCESS = 1;
constexpr DWORD STARTF_USESHOWWINDOW = 0x00000001;
struct STARTUPINFOW {
    DWORD cb;
    DWORD dwFlags;
    WORD wShowWindow;
};
struct PROCESS_INFORMATION {
    HANDLE hProcess;
    HANDLE hThread;
    DWORD dwProcessId;
    DWORD dwThreadId;
};
// Starts the executable with the command line split by the rules of
// CommandLineToArgvW into an argument array (no shell ever reads it), in the
// working directory (null: this one), with this process's environment and
// its inheritable descriptors. CREATE_SUSPENDED holds the child before it
// runs the executable until ResumeThread. An executable that cannot be run
// fails the call (ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED, ...).
BOOL CreateProcessW(LPCWSTR applicationName, LPWSTR commandLine, void* processAttributes, void* threadAttributes,
                    BOOL inheritHandles, DWORD creationFlags, void* environment, LPCWSTR currentDirectory,
                    STARTUPINFOW* startupInfo, PROCESS_INFORMATION* processInformation);
// Lets a suspended child run; answers the previous suspend count (1), or
// (DWORD)-1 for a handle that is not a suspended child's.
DWORD ResumeThread(HANDLE thread);
// STILL_ACTIVE_PROCESS while the child runs; its exit status (or 128 + the
// signal that ended it) once it ended.
BOOL GetExitCodeProcess(HANDLE process, DWORD* exitCode);
// Frees the handles of a child (both of them); the child runs on.
void Shim_CloseProcessHandles(PROCESS_INFORMATION* processInformation);
// Sets (value) or removes (null) a variable of this process's environment.
BOOL SetEnvironmentVariableW(LPCWSTR name, LPCWSTR value);
// A block of shared memory that children inherit: the handle (a number a
// child can be told in text) and this process's view, zero-filled; 0 and
// null on failure, with the last error and, when mapFailed is given,
// whether the mapping was made but its view failed.
uint64_t Shim_CreateSharedMemory(size_t size, void** view, bool* mapFailed = nullptr);
// The view of an inherited block by its handle; null when it is none.
void* Shim_MapSharedMemory(uint64_t handle, size_t size);

// ---- Scripted scheduling for tests (not Win32) ----
enum class ShimProcessCall : uint8_t {
    SetPriorityClass,
    SetProcessInformation,
    AvSetMmThreadCharacteristics,
    AvSetMmThreadPriority,
    CreateProcess,  // scripted: nothing starts; the call fails with its error or answers a child that never runs
    CreateSharedMemory,  // scripted errors only: the mapping (0) or its view (Shim_SharedMemoryFailedStep) fails
    MapSharedMemory,
    Count
};
// On: SetPriorityClass, SetProcessInformation and the MMCSS calls change
// nothing; each is counted, and fails with its scripted error (0: succeeds).
// Switching on or off clears the counts and the errors.
void Shim_ProcessScript(bool on);
bool Shim_ProcessScripted();
// The next calls of `call` fail with `error` (0 lets them succeed). For
// SetPriorityClass a second error applies to the second distinct class asked.
void Shim_ProcessSetError(ShimProcessCall call, DWORD error, DWORD secondError = 0);
int Shim_ProcessCount(ShimProcessCall call);
// The class last set while scripted (0: none).
DWORD Shim_ProcessScriptedClass();

// ---- Crash handling ----
constexpr DWORD EXCEPTION_ACCESS_VIOLATION = 0xC0000005u;
constexpr DWORD EXCEPTION_IN_PAGE_ERROR = 0xC0000006u;
constexpr DWORD EXCEPTION_ILLEGAL_INSTRUCTION = 0xC000001Du;
constexpr DWORD EXCEPTION_FLT_INVALID_OPERATION = 0xC0000090u;
constexpr DWORD EXCEPTION_INT_DIVIDE_BY_ZERO = 0xC0000094u;
constexpr LONG EXCEPTION_EXECUTE_HANDLER = 1;
constexpr LONG EXCEPTION_CONTINUE_SEARCH = 0;

// ExceptionInformation[0]: the signal number; [1]: the faulting data
// address (si_addr). ExceptionAddress is the instruction that faulted.
struct EXCEPTION_RECORD {
    DWORD ExceptionCode;
    DWORD ExceptionFlags;
    void* ExceptionAddress;
    DWORD NumberParameters;
    ULONG64 ExceptionInformation[4];
};
struct EXCEPTION_POINTERS {
    EXCEPTION_RECORD* ExceptionRecord;
    void* ContextRecord;  // the signal's ucontext_t
};
using LPTOP_LEVEL_EXCEPTION_FILTER = LONG (*)(EXCEPTION_POINTERS* exception);

// A non-null filter installs handlers for SIGSEGV, SIGBUS, SIGILL and SIGFPE
// that run on an alternate stack and call it. When the filter returns, the
// signal's default action ends the process; null removes the handlers.
// Answers the previous filter.
LPTOP_LEVEL_EXCEPTION_FILTER SetUnhandledExceptionFilter(LPTOP_LEVEL_EXCEPTION_FILTER filter);

// The runtime library's fatal-error hook: an uncaught C++ exception
// (std::terminate, kind 1, with its what() text) or an abort (SIGABRT from
// assert or abort(), kind 2). Answers the previous hook.
using ShimFatalErrorHook = void (*)(int kind, const char* file, int line, const char* text);
ShimFatalErrorHook Shim_SetFatalErrorHook(ShimFatalErrorHook hook);

// How long the unhandled-exception filter may run before the process is
// ended by its signal (5 s; at least 1). Answers the previous setting.
unsigned Shim_SetCrashWatchdogSeconds(unsigned seconds);

// Crash reports in place of minidumps. The report is text of our own:
// the exception (signal, code, addresses), the backtrace of the calling
// thread and the module list (the mapped files of /proc/self/maps). A full
// dump adds the writable mappings. The file is a descriptor from
// Shim_CreateDumpFile.
enum MINIDUMP_TYPE : uint32_t {
    MiniDumpNormal = 0x0,
    MiniDumpWithDataSegs = 0x1,
    MiniDumpWithFullMemory = 0x2,
    MiniDumpWithHandleData = 0x4,
    MiniDumpWithUnloadedModules = 0x20,
    MiniDumpWithPrivateReadWriteMemory = 0x200,
    MiniDumpWithFullMemoryInfo = 0x800,
    MiniDumpWithThreadInfo = 0x1000,
};
struct MINIDUMP_EXCEPTION_INFORMATION {
    DWORD ThreadId;
    EXCEPTION_POINTERS* ExceptionPointers;
    BOOL ClientPointers;
};
enum MINIDUMP_CALLBACK_TYPE : ULONG {
    ModuleCallback = 0,
    ThreadCallback = 1,
    ThreadExCallback = 2,
    IncludeThreadCallback = 3,
    IncludeModuleCallback = 4,
    MemoryCallback = 5,
};
constexpr ULONG ModuleWriteModule = 0x1;
constexpr ULONG ModuleWriteDataSeg = 0x2;
struct MINIDUMP_MODULE_CALLBACK {
    const WCHAR* FullPath;
    ULONG64 BaseOfImage;
    ULONG SizeOfImage;
};
struct MINIDUMP_CALLBACK_INPUT {
    ULONG ProcessId;
    ULONG CallbackType;
    MINIDUMP_MODULE_CALLBACK Module;  // for ModuleCallback
};
struct MINIDUMP_CALLBACK_OUTPUT {
    ULONG ModuleWriteFlags;  // ModuleCallback: clear ModuleWriteDataSeg to leave them out
};
using MINIDUMP_CALLBACK_ROUTINE = BOOL (*)(void* param, const MINIDUMP_CALLBACK_INPUT* input,
                                           MINIDUMP_CALLBACK_OUTPUT* output);
struct MINIDUMP_CALLBACK_INFORMATION {
    MINIDUMP_CALLBACK_ROUTINE CallbackRoutine;
    void* CallbackParam;
};
// Every module of the list passes the callback (IncludeModuleCallback then
// ModuleCallback); a module it refuses is left out, one whose data sections
// it drops is marked so. Safe to call from a crash handler: it allocates
// nothing.
BOOL MiniDumpWriteDump(HANDLE process, DWORD processId, int file, MINIDUMP_TYPE type,
                       const MINIDUMP_EXCEPTION_INFORMATION* exception, const void* userStream,
                       const MINIDUMP_CALLBACK_INFORMATION* callback);

// Not Win32: the dump file, created read/write and truncated; -1 with the
// last error on failure. Close with Shim_CloseDumpFile.
int Shim_CreateDumpFile(const char* path);
void Shim_CloseDumpFile(int file);

struct UUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
};
constexpr int32_t RPC_S_OK = 0;
// A random (version 4) UUID.
int32_t UuidCreate(UUID* uuid);
// Not Win32 in shape: writes the 36-character lower-case form and a NUL
// into text (37 bytes), without allocating.
void Shim_UuidToString(const UUID& uuid, char* text);

// ---- Registry (read only) ----
// One key exists: HKEY_LOCAL_MACHINE "SOFTWARE\Microsoft\Cryptography"
// (any view), whose REG_SZ value "MachineGuid" is this machine's id from
// /etc/machine-id, laid out as a GUID (8-4-4-4-12) when the file holds 32
// hex digits. Answers are Win32 status codes (0 success).
using HKEY = void*;
#define HKEY_LOCAL_MACHINE (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000002u)))
constexpr DWORD KEY_READ = 0x20019;
constexpr DWORD KEY_WOW64_64KEY = 0x0100;
constexpr DWORD REG_SZ = 1;
constexpr LONG ERROR_MORE_DATA = 234;
LONG RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD options, DWORD access, HKEY* result);
// size: bytes in data on entry, bytes of the text with its NUL on return.
LONG RegQueryValueExW(HKEY key, LPCWSTR valueName, DWORD* reserved, DWORD* type, uint8_t* data, DWORD* size);
LONG RegCloseKey(HKEY key);
// Not Win32: the file the machine id is read from (tests); null restores
// /etc/machine-id.
void Shim_SetMachineIdPath(const char* path);


// ---- System facts (not Win32 in shape) ----
// The kernel's release text (uname), "" when it cannot be read.
std::string ShimProcess_OsRelease();
// A release text in place of uname's (tests); null restores uname.
void Shim_SetOsRelease(const char* release);
// The user's message locale name: LC_ALL, LC_MESSAGES, then LANG, the first
// that is set and not empty; "" when none is.
std::string ShimProcess_LocaleName();
