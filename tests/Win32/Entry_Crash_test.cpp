// The headless crash filter in a child process: the script call stack, the
// crash report in the dump folder, the report line and status 1.
#include "BytecodeAssembler.h"

#include "Files/Code/Code_CCode.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_StackTrace.h"
#include "Files/Code/VMBuffer.h"
#include "Files/Code/VM_Exec.h"
#include "Files/Option/Option_Main.h"
#include "Platform/MemoryManager.h"
#include "Platform/Platform_RunMode.h"
#include "Shim/Process/Process.h"
#include "Win32/QuillforgeM.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Checks the headless crash filter from outside the process that crashes. Each test forks a child
// that sends its output to a file, installs the filter and writes to a page it has no access to;
// the parent waits, checks the exit status and reads what was left in a scratch directory. ReadAll
// gives an empty string for a file it cannot open, so missing output shows up as a failed
// comparison.
std::string ReadAll(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(EntryCrash, HeadlessFilterWritesTheReportAndExitsWithOne)
{
    // mkdtemp writes the chosen name over the X characters, so this must be a writable array.
    char pattern[] = "/tmp/qf_dump_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    const std::string out = dir + "/stdout.txt";

    pid_t pid = fork();
    if (pid == 0) {
        // A core limit of zero keeps the deliberate fault from leaving a core file.
        rlimit none{0, 0};
        setrlimit(RLIMIT_CORE, &none);
        int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // Replacing descriptor 1 itself catches both stdio output and direct writes.
        dup2(fd, 1);
        Option_SetMiniDumps(true);
        Platform_SetHeadless(true);  // as "-headless" leaves it: no error box
        const std::string folder = dir + "/";  // a closing separator joins as none does
        Option_SetMinidumpDir(folder.c_str());
        SetUnhandledExceptionFilter(Win_HeadlessCrashFilter);
        StackTraceScope outer("gml_Script_outer", 9);
        StackTraceScope inner("gml_Object_player_Step_0", -1);
        // A page without access: a real fault that no sanitizer takes first.
        void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        *static_cast<volatile int*>(page) = 1;
        // Reached if the write does not fault; status 0 then fails the parent's check for 1.
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // Tells an exit made by the filter from a death by the signal itself, which has no exit status
    // to read.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);

    std::string printed = ReadAll(out);
    // rfind with position 0 tests for a prefix, so the child may print nothing ahead of this text.
    EXPECT_EQ(printed.rfind("\nException detected during headless!\nQFL stack frame is!\n"
                            "gml_Object_player_Step_0\ngml_Script_outer:10\n",
                            0),
              0u)
        << printed;
    EXPECT_NE(printed.find("Minidump created.\n"), std::string::npos) << printed;
    // c0000005 is the Windows status code for an access violation, here reported for a SIGSEGV.
    EXPECT_NE(printed.find("Exception happened code=c0000005 address="), std::string::npos) << printed;

    std::string dump;
    DIR* d = opendir(dir.c_str());
    ASSERT_NE(d, nullptr);
    while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        // 36 characters and ".dmp" make 40, which passes over stdout.txt and the two dot entries.
        if (name.size() == 40 && name.substr(36) == ".dmp")
            dump = dir + "/" + name;
    }
    closedir(d);
    ASSERT_FALSE(dump.empty()) << printed;
    // The folder was set with a closing slash, yet the printed path must hold a single separator
    // before the name.
    EXPECT_NE(printed.find("Minidump filepath is " + dump + ".\n"), std::string::npos) << printed;
    std::string report = ReadAll(dump);
    EXPECT_NE(report.find("SIGSEGV"), std::string::npos) << report;
    EXPECT_NE(report.find("modules:\n"), std::string::npos);
    std::system(("rm -rf '" + dir + "'").c_str());
}

// A fault inside a built-in that bytecode called: the report names the
// interpreter's running code as the failing function.
TEST(EntryCrash, AFaultInsideBytecodeNamesTheFailingFunction)
{
    char pattern[] = "/tmp/qf_dump_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    const std::string out = dir + "/stdout.txt";

    pid_t pid = fork();
    if (pid == 0) {
        rlimit none{0, 0};
        setrlimit(RLIMIT_CORE, &none);
        int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 1);
        Platform_SetHeadless(true);
        SetUnhandledExceptionFilter(Win_HeadlessCrashFilter);
        // Registered after the fork, so the parent's function table stays as it was.
        Function_Add("crash_test_fault",
                     [](RValue&, CInstance*, CInstance*, int, RValue*) {
                         void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
                         *static_cast<volatile int*>(page) = 1;
                     },
                     0, false);
        using A = BytecodeAssembler;
        // The call is assembled with what the lookup returns, so Function_Add has to come first.
        // Popz drops the call's result.
        std::vector<uint32_t> words = A().Call(Code_FunctionFindBuiltin("crash_test_fault"), 0).Popz(A::V).Finish();
        CCode code(-1, 0);
        code.name = "qfl_Object_obj_crash_Step_0";
        code.bytecode = new VMBuffer();
        // The buffer points into words, which must stay alive and unresized while the code runs.
        // The size counts bytes, four to a word.
        code.bytecode->code = words.data();
        code.bytecode->size = int32_t(4 * words.size());
        VM_ExecCode(&code, nullptr, nullptr, nullptr, nullptr, 0, nullptr);
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    const std::string printed = ReadAll(out);
    // The built-in stands on the script stack, while the bytecode that called it is named under
    // its own heading.
    EXPECT_NE(printed.find("QFL stack frame is!\ncrash_test_fault\nFailing function is\nqfl_Object_obj_crash_Step_0\n"),
              std::string::npos)
        << printed;
    EXPECT_NE(printed.find("Exception happened code=c0000005"), std::string::npos) << printed;
    std::system(("rm -rf '" + dir + "'").c_str());
}

}  // namespace
