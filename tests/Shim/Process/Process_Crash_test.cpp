// Crash handling in a child process: a fault reaches the filter on the
// alternate stack, and the report names the signal, the backtrace and the
// modules, filtered by the callback.
#include "Shim/Process/Process.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <stdexcept>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::string g_reportPath;

BOOL DropDataOfLibc(void*, const MINIDUMP_CALLBACK_INPUT* input, MINIDUMP_CALLBACK_OUTPUT* output)
{
    // Runs inside the crash handler: no allocation.
    if (input->CallbackType == ModuleCallback) {
        for (const char16_t* p = input->Module.FullPath; *p; ++p)
            if (p[0] == u'l' && p[1] == u'i' && p[2] == u'b' && p[3] == u'c' && p[4] == u'.')
                output->ModuleWriteFlags &= ~ModuleWriteDataSeg;
    }
    return TRUE;
}

LONG WriteReportAndExit(EXCEPTION_POINTERS* exception)
{
    int fd = Shim_CreateDumpFile(g_reportPath.c_str());
    MINIDUMP_EXCEPTION_INFORMATION info{GetCurrentThreadId(), exception, FALSE};
    MINIDUMP_CALLBACK_INFORMATION callback{DropDataOfLibc, nullptr};
    BOOL ok = MiniDumpWriteDump(GetCurrentProcess(), GetCurrentProcessId(), fd, MiniDumpNormal, &info, nullptr,
                                &callback);
    Shim_CloseDumpFile(fd);
    _exit(ok ? 3 : 4);
}

// Runs body in a child and answers its wait status.
template <typename F>
int InChild(F body)
{
    pid_t pid = fork();
    if (pid == 0) {
        // No core files from the children that end by their signal.
        rlimit none{0, 0};
        setrlimit(RLIMIT_CORE, &none);
        body();
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A store to a page without access: a real fault, and one the sanitizers
// let through to the signal (a null pointer they would catch first).
void Fault(int sig)
{
    if (sig == SIGSEGV) {
        void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        *static_cast<volatile int*>(page) = 1;
    }
    raise(sig);
}

TEST(ProcessCrash, FaultsReachTheFilterAndWriteTheReport)
{
    struct Case {
        int sig;
        const char* name;
        DWORD code;
    };
    const Case cases[] = {
        {SIGSEGV, "SIGSEGV", EXCEPTION_ACCESS_VIOLATION},
        {SIGBUS, "SIGBUS", EXCEPTION_IN_PAGE_ERROR},
        {SIGILL, "SIGILL", EXCEPTION_ILLEGAL_INSTRUCTION},
        {SIGFPE, "SIGFPE", EXCEPTION_FLT_INVALID_OPERATION},
    };
    for (const Case& c : cases) {
        g_reportPath = "/tmp/qf_crash_" + std::to_string(getpid()) + "_" + c.name + ".txt";
        int status = InChild([&] {
            SetUnhandledExceptionFilter(WriteReportAndExit);
            Fault(c.sig);
        });
        ASSERT_TRUE(WIFEXITED(status)) << c.name;
        EXPECT_EQ(WEXITSTATUS(status), 3) << c.name;
        std::string report = ReadAll(g_reportPath);
        std::remove(g_reportPath.c_str());
        char code[16];
        snprintf(code, sizeof(code), "0x%08x", c.code);
        EXPECT_NE(report.find(c.name), std::string::npos) << report;
        EXPECT_NE(report.find(code), std::string::npos) << report;
        EXPECT_NE(report.find("backtrace:\n"), std::string::npos);
        EXPECT_NE(report.find("modules:\n"), std::string::npos);
        // The executable itself is listed; libc's data sections are dropped.
        EXPECT_NE(report.find("test_Shim_Process"), std::string::npos) << report;
        size_t libc = report.find("libc.so", report.find("modules:\n"));
        ASSERT_NE(libc, std::string::npos);
        std::string line = report.substr(libc, report.find('\n', libc) - libc);
        EXPECT_NE(line.find(" (data sections excluded)"), std::string::npos) << line;
    }
}

TEST(ProcessCrash, WithoutFilterTheSignalEndsTheProcess)
{
    int status = InChild([] {
        SetUnhandledExceptionFilter(WriteReportAndExit);
        SetUnhandledExceptionFilter(nullptr);
        Fault(SIGSEGV);
    });
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
}

TEST(ProcessCrash, AFilterThatBlocksIsCutOffByItsSignal)
{
    // A filter stuck on a lock the stopped thread held must not hang the
    // process: the watchdog ends it as the signal would.
#if defined(__SANITIZE_THREAD__)
    // The thread sanitizer holds back a signal that arrives inside a
    // handler until the handler returns, which this filter never does.
    GTEST_SKIP() << "the thread sanitizer delays the watchdog's signal";
#endif
    int status = InChild([] {
        Shim_SetCrashWatchdogSeconds(1);
        SetUnhandledExceptionFilter([](EXCEPTION_POINTERS*) -> LONG {
            for (;;)
                pause();
        });
        Fault(SIGSEGV);
    });
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
}

TEST(ProcessCrash, FatalErrorHookSeesUncaughtExceptionsAndAborts)
{
    auto hook = [](int kind, const char*, int, const char* text) {
        _exit(std::string(text) == "boom" ? 10 + kind : 9);
    };
    // Ending while an exception is in flight, as an uncaught one does.
    int status = InChild([&] {
        Shim_SetFatalErrorHook(hook);
        try {
            throw std::runtime_error("boom");
        } catch (...) {
            std::terminate();
        }
    });
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 11);

    status = InChild([&] {
        Shim_SetFatalErrorHook([](int kind, const char*, int, const char*) { _exit(20 + kind); });
        std::abort();
    });
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 22);
}

}  // namespace
