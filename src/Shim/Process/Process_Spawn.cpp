// Child processes behind a start gate, the environment and inheritable
// shared memory.
#include "Shim/Process/Process_Internal.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// One record behind both handles of a child.
struct ChildProcess {
    // Stays -1 for a scripted child, which has no process behind it.
    pid_t pid = -1;
    int gate = -1;  // write end of the start gate; -1 once opened
    // Set once the child has been reaped. Its pid may then be reused, so it must not be waited for
    // again, and status holds the answer.
    bool ended = false;
    int status = 0;
    int report = -1;  // read end of the exec report (closed on exec in the child)
    bool scripted = false;
};

ChildProcess* ChildOf(HANDLE handle) { return static_cast<ChildProcess*>(handle); }

}  // namespace

// Starts the program with fork and exec and returns one ChildProcess record as both the process
// and the thread handle. Shim_CloseProcessHandles frees it once for the two. Everything the child
// needs is prepared before the fork, because the child may not allocate memory afterwards.
BOOL CreateProcessW(LPCWSTR applicationName, LPWSTR commandLine, void*, void*, BOOL, DWORD creationFlags, void*,
                    LPCWSTR currentDirectory, STARTUPINFOW*, PROCESS_INFORMATION* info)
{
    if (info == nullptr || (applicationName == nullptr && commandLine == nullptr)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    DWORD scriptedError = 0;
    if (ShimProcess_Scripted(ShimProcessCall::CreateProcess, &scriptedError)) {
        if (scriptedError != 0) {
            SetLastError(scriptedError);
            return FALSE;
        }
        // A scripted child has closed gates and ids of 0; the later calls recognise it by the
        // flag.
        auto* child = new ChildProcess;
        child->scripted = true;
        *info = {child, child, 0, 0};
        return TRUE;
    }
    // The argument array as the child's entry routine would split it.
    std::vector<std::string> args;
    // A null or empty command line, or one that cannot be split, leaves args empty.
    if (commandLine && *commandLine) {
        int argc = 0;
        LPWSTR* argv = CommandLineToArgvW(commandLine, &argc);
        for (int i = 0; argv && i < argc; ++i)
            args.push_back(ShimProcess_ToUtf8(argv[i]));
        LocalFree(argv);
    }
    // The application name wins; without one the first argument names the program.
    const std::string program =
        applicationName && *applicationName ? ShimProcess_SlashPath(ShimProcess_ToUtf8(applicationName).c_str())
                                            : (args.empty() ? std::string() : args[0]);
    if (program.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    // Keeps the convention that argv[0] is the program.
    if (args.empty())
        args.push_back(program);
    const std::string directory =
        currentDirectory && *currentDirectory ? ShimProcess_SlashPath(ShimProcess_ToUtf8(currentDirectory).c_str())
                                              : std::string();
    // Tested in the parent so that a missing or non-executable file fails this call, not just the
    // child later.
    if (access(program.c_str(), X_OK) != 0) {
        SetLastError(ShimProcess_ErrorFromErrno(errno));
        return FALSE;
    }
    std::vector<char*> argv;
    // The pointers lead into the strings of args, which must not change or go away before execv.
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    // The gate: the child waits on it before it runs the executable; a
    // second pipe (closed on exec) reports a failed chdir or exec.
    int gate[2], report[2];
    if (pipe2(gate, O_CLOEXEC) != 0 || pipe2(report, O_CLOEXEC) != 0) {
        SetLastError(ShimProcess_ErrorFromErrno(errno));
        return FALSE;
    }
    // Read before the fork, as it decides on both sides whether the gate is used.
    const bool suspended = (creationFlags & CREATE_SUSPENDED) != 0;
    const pid_t pid = fork();
    if (pid < 0) {
        // Saved because the close calls may overwrite errno.
        const int error = errno;
        close(gate[0]);
        close(gate[1]);
        close(report[0]);
        close(report[1]);
        SetLastError(ShimProcess_ErrorFromErrno(error));
        return FALSE;
    }
    if (pid == 0) {
        // Only async-signal-safe calls from here to exec.
        close(gate[1]);
        close(report[0]);
        if (suspended) {
            char go;
            // The wait ends with a byte or with the end of the pipe; only an interrupted read is
            // repeated. The end can be seen because the child has closed its own copy of the write
            // end.
            while (read(gate[0], &go, 1) < 0 && errno == EINTR) {
            }
        }
        int error = 0;
        // Done in the child, so the parent's current directory does not change.
        if (!directory.empty() && chdir(directory.c_str()) != 0)
            error = errno;
        if (error == 0) {
            execv(program.c_str(), argv.data());
            error = errno;
        }
        ssize_t written = write(report[1], &error, sizeof error);
        (void)written;
        // _exit keeps the child from running the parent's exit handlers or flushing its copied
        // stdio buffers. GetExitCodeProcess then answers 127.
        _exit(127);
    }
    // The parent drops the child's ends. Were its copy of the report's write end kept, that pipe
    // would never reach its end.
    close(gate[0]);
    close(report[1]);
    auto* child = new ChildProcess;
    child->pid = pid;
    child->gate = gate[1];
    child->report = report[0];
    // A child that is not suspended never reads the gate. The -1 tells ResumeThread that there is
    // nothing left to open.
    if (!suspended) {
        close(child->gate);
        child->gate = -1;
    }
    *info = {child, child, static_cast<DWORD>(pid), static_cast<DWORD>(pid)};
    return TRUE;
}

// Answers the earlier suspend count as Windows does: 1 when this call opens the gate, 0 when it
// was open already. A scripted child answers 1 every time, and a null handle gives DWORD(-1).
DWORD ResumeThread(HANDLE thread)
{
    ChildProcess* child = ChildOf(thread);
    if (child == nullptr)
        return DWORD(-1);
    if (child->scripted)
        return 1;
    if (child->gate < 0)
        return 0;
    // The byte's value does not matter, since the child just waits for the read to return.
    const char go = 1;
    ssize_t written = write(child->gate, &go, 1);
    (void)written;
    close(child->gate);
    child->gate = -1;
    return 1;
}

BOOL GetExitCodeProcess(HANDLE process, DWORD* exitCode)
{
    ChildProcess* child = ChildOf(process);
    if (child == nullptr || exitCode == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // A scripted child never ends.
    if (child->scripted) {
        *exitCode = STILL_ACTIVE_PROCESS;
        return TRUE;
    }
    if (!child->ended) {
        int status = 0;
        // WNOHANG makes this a poll that returns at once. The status can be collected from the
        // system a single time, so it is kept in the record for later calls.
        const pid_t done = waitpid(child->pid, &status, WNOHANG);
        if (done == child->pid) {
            child->ended = true;
            // A child killed by a signal answers 128 plus its number, as shells do: SIGKILL (9)
            // gives 137.
            child->status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        } else {
            *exitCode = STILL_ACTIVE_PROCESS;
            return TRUE;
        }
    }
    *exitCode = static_cast<DWORD>(child->status);
    return TRUE;
}

// Closes the pipes and frees the record behind both handles, so copies of either must not be used
// afterwards. The child is neither killed nor waited for; its exit code has to be fetched before
// this.
void Shim_CloseProcessHandles(PROCESS_INFORMATION* info)
{
    // Both handles are nulled at the end, so a second call with the same info does nothing.
    if (info == nullptr || info->hProcess == nullptr)
        return;
    ChildProcess* child = ChildOf(info->hProcess);
    if (child->gate >= 0)
        close(child->gate);
    if (child->report >= 0)
        close(child->report);
    delete child;
    info->hProcess = info->hThread = nullptr;
}

BOOL SetEnvironmentVariableW(LPCWSTR name, LPCWSTR value)
{
    if (name == nullptr || *name == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const std::string n = ShimProcess_ToUtf8(name);
    // A null value removes the variable; the 1 makes setenv replace an existing one.
    const int result = value ? setenv(n.c_str(), ShimProcess_ToUtf8(value).c_str(), 1) : unsetenv(n.c_str());
    if (result != 0) {
        SetLastError(ShimProcess_ErrorFromErrno(errno));
        return FALSE;
    }
    return TRUE;
}

// Failure returns 0 at one of two stages, told apart by mapFailed: false when the memory could not
// be made, true when it was made but not mapped.
uint64_t Shim_CreateSharedMemory(size_t size, void** view, bool* mapFailed)
{
    if (view)
        *view = nullptr;
    if (mapFailed)
        *mapFailed = false;
    DWORD scripted = 0;
    if (ShimProcess_Scripted(ShimProcessCall::CreateSharedMemory, &scripted) && scripted != 0) {
        SetLastError(scripted);
        return 0;
    }
    // Without close-on-exec: the child inherits the descriptor.
    const int fd = memfd_create("quillforge-runner-block", 0);
    // A new memfd is empty, so it must be given its size before its pages can be used.
    if (fd < 0 || ftruncate(fd, static_cast<off_t>(size)) != 0) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        if (fd >= 0)
            close(fd);
        return 0;
    }
    scripted = 0;
    // The mapping is counted as a scripted call of its own, after the creation, so a test can make
    // either stage fail alone.
    const bool failView = ShimProcess_Scripted(ShimProcessCall::MapSharedMemory, &scripted) && scripted != 0;
    void* mapped = failView ? MAP_FAILED : mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (mapped == MAP_FAILED) {
        SetLastError(failView ? scripted : ERROR_NOT_ENOUGH_MEMORY);
        if (mapFailed)
            *mapFailed = true;
        // With no mapping made, closing the descriptor frees the memory.
        close(fd);
        return 0;
    }
    if (view)
        *view = mapped;
    // 0 means none, so the descriptor travels one higher.
    return static_cast<uint64_t>(fd) + 1;
}

// Maps memory by the number Shim_CreateSharedMemory returned, in a process that holds the same
// descriptor, such as a child that inherited it. MAP_SHARED makes writes visible to both sides.
// Failure is a null result, with no last error set here.
void* Shim_MapSharedMemory(uint64_t handle, size_t size)
{
    // The limits keep the subtraction within int: handle 1 is descriptor 0, and 0x7FFFFFFF is
    // descriptor 2147483646.
    if (handle == 0 || handle > 0x7FFFFFFF)
        return nullptr;
    const int fd = static_cast<int>(handle - 1);
    struct stat st;
    // Touching pages past the end of the object would raise SIGBUS, so an object shorter than the
    // size asked for is refused.
    if (fstat(fd, &st) != 0 || static_cast<size_t>(st.st_size) < size)
        return nullptr;
    void* mapped = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    return mapped == MAP_FAILED ? nullptr : mapped;
}
