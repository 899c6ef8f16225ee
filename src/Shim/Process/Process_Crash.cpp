// Crash handling: the signal handlers behind the unhandled-exception filter,
// the runtime's fatal-error hook, and crash reports written in place of
// minidumps. The report writer runs inside a signal handler, so it writes
// with write(2) from stack buffers and allocates nothing.
#include "Shim/Process/Process_Internal.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

namespace {

constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE};

std::atomic<LPTOP_LEVEL_EXCEPTION_FILTER> s_filter{nullptr};
std::atomic<ShimFatalErrorHook> s_fatalHook{nullptr};
// The thread writing a crash report (0: none).
std::atomic<int> s_inCrash{0};
std::terminate_handler s_previousTerminate = nullptr;
// The signal being reported, for the watchdog.
std::atomic<int> s_crashSignal{0};
// A filter that blocks (a lock held by the thread the signal stopped) is cut
// off after this long, so a crash never leaves the process hanging.
std::atomic<unsigned> s_watchdogSeconds{5};

// The alternate stack is allocated once and kept: a crash may come from a
// stack overflow, when nothing can be allocated any more. It serves the
// thread that installed the filter (the main thread); a stack overflow on
// another thread cannot reach the handler.
void* s_altStack = nullptr;
constexpr size_t kAltStackSize = 256 * 1024;

DWORD CodeOfSignal(int sig, int code)
{
    switch (sig) {
    case SIGSEGV: return EXCEPTION_ACCESS_VIOLATION;
    case SIGBUS: return EXCEPTION_IN_PAGE_ERROR;
    case SIGILL: return EXCEPTION_ILLEGAL_INSTRUCTION;
    case SIGFPE: return code == FPE_INTDIV ? EXCEPTION_INT_DIVIDE_BY_ZERO : EXCEPTION_FLT_INVALID_OPERATION;
    default: return 0;
    }
}

const char* SignalName(int sig)
{
    switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    case SIGABRT: return "SIGABRT";
    default: return "signal";
    }
}

void Restore(int sig)
{
    struct sigaction action;
    std::memset(&action, 0, sizeof(action));
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(sig, &action, nullptr);
}

void CrashWatchdog(int)
{
    static const char kLine[] = "Crash report did not finish; ending the process.\n";
    ssize_t written = write(STDERR_FILENO, kLine, sizeof(kLine) - 1);
    (void)written;
    const int sig = s_crashSignal.load();
    Restore(sig);
    // The reporting thread blocks the signal inside its own handler: let it
    // through, so the default action ends the process here.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    raise(sig);
    _exit(128 + sig);
}

// Arms a one-shot timer whose expiry ends the process.
void ArmCrashWatchdog(int sig)
{
    s_crashSignal.store(sig);
    struct sigaction action;
    std::memset(&action, 0, sizeof(action));
    action.sa_handler = CrashWatchdog;
    sigemptyset(&action.sa_mask);
    sigaction(SIGALRM, &action, nullptr);
    alarm(s_watchdogSeconds.load());
}

void CrashHandler(int sig, siginfo_t* info, void* context)
{
    LPTOP_LEVEL_EXCEPTION_FILTER filter = s_filter.load();
    const int self = int(syscall(SYS_gettid));
    int expected = 0;
    if (filter == nullptr || !s_inCrash.compare_exchange_strong(expected, self)) {
        // Another thread is writing its report: wait for it to end the
        // process rather than cut the report short.
        if (filter != nullptr && expected != self)
            for (;;)
                pause();
        // A fault inside the filter itself: the default action at once.
        Restore(sig);
        raise(sig);
        return;
    }
    EXCEPTION_RECORD record;
    std::memset(&record, 0, sizeof(record));
    record.ExceptionCode = CodeOfSignal(sig, info ? info->si_code : 0);
    record.NumberParameters = 2;
    record.ExceptionInformation[0] = ULONG64(sig);
    record.ExceptionInformation[1] = ULONG64(reinterpret_cast<uintptr_t>(info ? info->si_addr : nullptr));
    record.ExceptionAddress = info ? info->si_addr : nullptr;
#if defined(__x86_64__)
    if (context != nullptr)
        record.ExceptionAddress =
            reinterpret_cast<void*>(static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_RIP]);
#endif
    EXCEPTION_POINTERS pointers{&record, context};
    ArmCrashWatchdog(sig);
    filter(&pointers);
    // The filter let it pass: end as the signal would have.
    Restore(sig);
    raise(sig);
}

void InstallAltStack()
{
    // A stack already in place (a sanitizer's own) serves as well, and its
    // owner frees it at thread exit: leave it.
    stack_t current;
    if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE))
        return;
    if (s_altStack == nullptr)
        s_altStack = std::malloc(kAltStackSize);
    if (s_altStack == nullptr)
        return;
    stack_t stack;
    std::memset(&stack, 0, sizeof(stack));
    stack.ss_sp = s_altStack;
    stack.ss_size = kAltStackSize;
    sigaltstack(&stack, nullptr);
}

void AbortHandler(int)
{
    ShimFatalErrorHook hook = s_fatalHook.load();
    int expected = 0;
    if (hook != nullptr && s_inCrash.compare_exchange_strong(expected, int(syscall(SYS_gettid))))
        hook(2, "?", 0, "abort");
    Restore(SIGABRT);
    raise(SIGABRT);
}

void TerminateHandler()
{
    ShimFatalErrorHook hook = s_fatalHook.load();
    if (hook != nullptr) {
        const char* text = "terminate called";
        try {
            if (std::exception_ptr current = std::current_exception())
                std::rethrow_exception(current);
        } catch (const std::exception& e) {
            text = e.what();
        } catch (...) {
            text = "unknown exception";
        }
        hook(1, "?", 0, text);
    }
    std::abort();
}

// ---- Report writing, without allocating ----

struct Out {
    int fd;
    bool ok = true;
    void Put(const char* text, size_t n)
    {
        while (n > 0) {
            ssize_t w = write(fd, text, n);
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0) {
                ok = false;
                return;
            }
            text += w;
            n -= size_t(w);
        }
    }
    void Put(const char* text) { Put(text, std::strlen(text)); }
    void Printf(const char* format, ...) __attribute__((format(printf, 2, 3)))
    {
        char line[512];
        va_list args;
        va_start(args, format);
        int n = vsnprintf(line, sizeof(line), format, args);
        va_end(args);
        if (n > 0)
            Put(line, size_t(n) < sizeof(line) ? size_t(n) : sizeof(line) - 1);
    }
};

// UTF-8 to UTF-16 into a fixed buffer (module paths for the callback).
void WidenPath(const char* path, WCHAR* out, size_t size)
{
    size_t n = 0;
    const auto* p = reinterpret_cast<const unsigned char*>(path);
    while (*p && n + 2 < size) {
        uint32_t c = *p++;
        if (c >= 0xC0) {
            int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : 1;
            c &= 0x3F >> extra;
            for (int i = 0; i < extra && (*p & 0xC0) == 0x80; ++i)
                c = (c << 6) | (*p++ & 0x3F);
        }
        if (c >= 0x10000) {
            c -= 0x10000;
            out[n++] = WCHAR(0xD800 + (c >> 10));
            out[n++] = WCHAR(0xDC00 + (c & 0x3FF));
        } else {
            out[n++] = WCHAR(c);
        }
    }
    out[n] = 0;
}

// Walks /proc/self/maps a line at a time; calls onLine with the line's
// fields. Paths longer than the line buffer are cut.
template <typename F>
void ForEachMapping(F onLine)
{
    int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    char buffer[4096];
    char line[1024];
    size_t lineLen = 0;
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        for (ssize_t i = 0; i < n; ++i) {
            char c = buffer[i];
            if (c != '\n') {
                if (lineLen + 1 < sizeof(line))
                    line[lineLen++] = c;
                continue;
            }
            line[lineLen] = 0;
            lineLen = 0;
            unsigned long start = 0, end = 0;
            char perms[8] = {};
            int pathAt = 0;
            if (sscanf(line, "%lx-%lx %7s %*s %*s %*s %n", &start, &end, perms, &pathAt) < 3)
                continue;
            onLine(start, end, perms, pathAt > 0 ? line + pathAt : "");
        }
    }
    close(fd);
}

}  // namespace

LPTOP_LEVEL_EXCEPTION_FILTER SetUnhandledExceptionFilter(LPTOP_LEVEL_EXCEPTION_FILTER filter)
{
    LPTOP_LEVEL_EXCEPTION_FILTER previous = s_filter.exchange(filter);
    if (filter != nullptr) {
        // backtrace() loads its unwinder on first use, which allocates: do
        // it now rather than inside a crash.
        void* frames[2];
        backtrace(frames, 2);
        InstallAltStack();
        s_inCrash.store(0);
        struct sigaction action;
        std::memset(&action, 0, sizeof(action));
        action.sa_sigaction = CrashHandler;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        for (int sig : kCrashSignals)
            sigaction(sig, &action, nullptr);
    } else {
        for (int sig : kCrashSignals)
            Restore(sig);
    }
    return previous;
}

ShimFatalErrorHook Shim_SetFatalErrorHook(ShimFatalErrorHook hook)
{
    ShimFatalErrorHook previous = s_fatalHook.exchange(hook);
    if (hook != nullptr && previous == nullptr) {
        s_previousTerminate = std::set_terminate(TerminateHandler);
        struct sigaction action;
        std::memset(&action, 0, sizeof(action));
        action.sa_handler = AbortHandler;
        action.sa_flags = SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        sigaction(SIGABRT, &action, nullptr);
    } else if (hook == nullptr && previous != nullptr) {
        std::set_terminate(s_previousTerminate);
        Restore(SIGABRT);
    }
    return previous;
}

unsigned Shim_SetCrashWatchdogSeconds(unsigned seconds)
{
    return s_watchdogSeconds.exchange(seconds < 1 ? 1 : seconds);
}

BOOL MiniDumpWriteDump(HANDLE process, DWORD processId, int file, MINIDUMP_TYPE type,
                       const MINIDUMP_EXCEPTION_INFORMATION* exception, const void*,
                       const MINIDUMP_CALLBACK_INFORMATION* callback)
{
    if (process != GetCurrentProcess() || processId != GetCurrentProcessId() || file < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Out out{file};
    out.Put("quillforge crash report\n");
    out.Printf("process %u thread %u dump type 0x%x\n", processId,
               exception ? exception->ThreadId : DWORD(syscall(SYS_gettid)), unsigned(type));
    const EXCEPTION_RECORD* record =
        exception && exception->ExceptionPointers ? exception->ExceptionPointers->ExceptionRecord : nullptr;
    if (record != nullptr) {
        int sig = int(record->ExceptionInformation[0]);
        out.Printf("exception 0x%08x (signal %d, %s) at %p, data address 0x%llx\n", record->ExceptionCode, sig,
                   SignalName(sig), record->ExceptionAddress,
                   static_cast<unsigned long long>(record->ExceptionInformation[1]));
    } else {
        out.Put("no exception: a dump on request\n");
    }

    out.Put("backtrace:\n");
    void* frames[64];
    int count = backtrace(frames, 64);
    backtrace_symbols_fd(frames, count, file);

    out.Put("modules:\n");
    char lastPath[1024] = "";
    ForEachMapping([&](unsigned long start, unsigned long end, const char* perms, const char* path) {
        if (path[0] != '/' || std::strcmp(path, lastPath) == 0)
            return;  // anonymous, or a later mapping of the module just listed
        std::strncpy(lastPath, path, sizeof(lastPath) - 1);
        ULONG flags = ModuleWriteModule | ModuleWriteDataSeg;
        if (callback != nullptr && callback->CallbackRoutine != nullptr) {
            WCHAR wide[1024];
            WidenPath(path, wide, 1024);
            MINIDUMP_CALLBACK_INPUT input{processId, IncludeModuleCallback, {wide, start, ULONG(end - start)}};
            MINIDUMP_CALLBACK_OUTPUT output{flags};
            if (!callback->CallbackRoutine(callback->CallbackParam, &input, &output))
                return;
            input.CallbackType = ModuleCallback;
            if (!callback->CallbackRoutine(callback->CallbackParam, &input, &output))
                return;
            flags = output.ModuleWriteFlags;
        }
        (void)perms;
        out.Printf("0x%012lx %s%s\n", start, path, (flags & ModuleWriteDataSeg) ? "" : " (data sections excluded)");
    });

    if (type & (MiniDumpWithFullMemory | MiniDumpWithPrivateReadWriteMemory | MiniDumpWithFullMemoryInfo)) {
        out.Put("writable mappings:\n");
        ForEachMapping([&](unsigned long start, unsigned long end, const char* perms, const char* path) {
            if (perms[1] == 'w')
                out.Printf("0x%012lx-0x%012lx %s %s\n", start, end, perms, path);
        });
    }
    if (!out.ok) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return TRUE;
}

int Shim_CreateDumpFile(const char* path)
{
    if (path == nullptr || *path == 0) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return -1;
    }
    char slashed[4096];
    size_t n = std::strlen(path);
    if (n >= sizeof(slashed)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return -1;
    }
    for (size_t i = 0; i <= n; ++i)
        slashed[i] = path[i] == '\\' ? '/' : path[i];
    int fd = open(slashed, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        SetLastError(ShimProcess_ErrorFromErrno(errno));
    return fd;
}

void Shim_CloseDumpFile(int file)
{
    if (file >= 0)
        close(file);
}

int32_t UuidCreate(UUID* uuid)
{
    if (uuid == nullptr)
        return int32_t(ERROR_INVALID_PARAMETER);
    uint8_t bytes[16];
    size_t got = 0;
    while (got < sizeof(bytes)) {
        ssize_t n = getrandom(bytes + got, sizeof(bytes) - got, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return int32_t(ERROR_NOT_SUPPORTED);
        got += size_t(n);
    }
    bytes[6] = uint8_t((bytes[6] & 0x0F) | 0x40);  // version 4
    bytes[8] = uint8_t((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
    uuid->Data1 = uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
    uuid->Data2 = uint16_t(bytes[4] << 8 | bytes[5]);
    uuid->Data3 = uint16_t(bytes[6] << 8 | bytes[7]);
    std::memcpy(uuid->Data4, bytes + 8, 8);
    return RPC_S_OK;
}

void Shim_UuidToString(const UUID& u, char* text)
{
    snprintf(text, 37, "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", u.Data1, u.Data2, u.Data3, u.Data4[0],
             u.Data4[1], u.Data4[2], u.Data4[3], u.Data4[4], u.Data4[5], u.Data4[6], u.Data4[7]);
}
