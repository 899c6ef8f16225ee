// The real executable on a writer-built game whose step event fails in
// bytecode: without a debugger the console's error text names the script,
// the line and the action number; with "-debugserver" a client on loopback
// reads the game information, gets that text, the game holds until the
// client resumes it, then ends as it would have. Every wait is bounded.
#include "BytecodeAssembler.h"
#include "DataWriter.h"

#include "Files/Debug/Debug_Link.h"
#include "Files/DebugLink/Debug_LinkMain.h"
#include "Files/Networking/Networking_Handshake.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// The environment of the test process itself, which Start filters and hands on to the game.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using Asm = BytecodeAssembler;

// The debugger test puts this in the game's environment and Handshake sends the same 20
// characters, without the ending zero, so both sides hold the same token.
constexpr const char* kToken = "0123456789abcdef-run";
// WriteGame fills code indices 0 to 999 with unused entries, so the step event lands on 1000 and
// the instance creation code on 1001, which the debugger test expects as kStepCode + 1.
constexpr uint32_t kStepCode = 1000;  // past the executable's own code entries
// The step event's source: its third line divides by zero once the file
// "go" exists.
constexpr const char* kSource = "show_debug_message(\"tick\");\nif (file_exists(\"go\"))\n    var q = 1 div 0;\n";
// The last line repeats the third line of kSource with its four leading spaces, so a change to one
// needs the same change in the other.
constexpr const char* kWhere = "DoDiv :: Divide by zero\n at qfl_Object_obj_ticker_Step_0 (line 3) -     var q = 1 div 0;";

// A file that cannot be opened gives an empty string, so failure messages can use this at any
// time, also while the game is still writing.
std::string ReadAll(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

size_t Count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// The stream is a temporary: it is flushed and closed when the statement ends, so the bytes are in
// the file before a game is started on it.
void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Owns a run directory, the game process and the client's socket. A debugger test calls Start,
// Connect and Handshake in that order, since the handshake has to come before the first command.
// The process id returns to -1 as soon as the game is reaped, so TearDown cannot signal a number
// the system has given to another process.
class DebuggerRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the chosen name over the X's, so this has to be a writable array.
        char pattern[] = "/tmp/qf_debugger_run_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
        m_out = m_dir + "/stdout.txt";
        WriteGame();
    }
    void TearDown() override
    {
        if (m_fd >= 0)
            ::close(m_fd);
        // A failed assertion can leave the game running or held. The kill ends it in either state,
        // and the blocking wait reaps it before its directory is removed.
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        // With QF_KEEP_RUN_DIR set, the game files and the captured output stay for inspection.
        if (!std::getenv("QF_KEEP_RUN_DIR"))
            std::system(("rm -rf '" + m_dir + "'").c_str());
    }

    // One room, one obj_ticker whose step event is kSource, and the debug
    // file with its line table and source text.
    void WriteGame()
    {
        DataWriter w;
        DataWriter::Header header;
        header.projectName = "DebuggerRun";
        header.version = 15;
        header.roomOrder = {0};
        header.gameSpeed = 60.0f;
        w.WriteGEN8(header);
        w.WriteOPTN(DataWriter::Options{});
        auto intern = [&w](const std::string& text) { return w.Intern(text); };
        std::map<std::string, std::vector<int32_t>> funcs;
        Asm step(intern);
        auto call = [&](const char* name, int16_t argc) {
            // Taken before the call is emitted, so this is the call's own start plus 4, where its
            // function operand lies. The 0 passed to Call is a placeholder; the FUNC records below
            // list these places.
            funcs[name].push_back(step.Offset() + 4);
            step.Call(0, argc);
        };
        const std::string source = kSource;
        // Where a line starts, in characters from the start of the source: one past the newline
        // before it. The first newline is at 27 and the second at 50, so the second line starts at
        // 28 and the third at 51.
        const int32_t line2 = int32_t(source.find('\n') + 1);
        const int32_t line3 = int32_t(source.find('\n', size_t(line2)) + 1);
        step.PushS("tick").Conv(Asm::S, Asm::V);
        call("show_debug_message", 1);
        // Drops the unused return value, so the stack is level when the next statement starts.
        step.Popz(Asm::V);
        const int32_t at2 = step.Offset();
        step.PushS("go").Conv(Asm::S, Asm::V);
        call("file_exists", 1);
        // While "go" does not exist the branch skips the division, so a frame prints its tick and
        // does nothing else.
        step.Conv(Asm::V, Asm::B).Branch("bf", "end");
        const int32_t at3 = step.Offset();
        // The 1 is pushed first, which makes the 0 the divisor. The quotient is popped rather than
        // stored, as the division is not expected to get that far.
        step.PushI(1).PushI(0).Arith("div", Asm::I, Asm::I).Popz(Asm::I).Label("end");

        std::vector<DataWriter::CodeEntry15> entries;
        // The first number of an entry picks its code block: the fillers share block 0, a push and
        // a pop, and the step event uses block 1.
        for (uint32_t k = 0; k < kStepCode; ++k)
            entries.push_back({"qfl_Script_unused" + std::to_string(k), 0, 0, 0, 0});
        entries.push_back({"qfl_Object_obj_ticker_Step_0", 1, 0, 0, 0});
        entries.push_back({"qfl_RoomCC_rm_0_inst", 0, 0, 0, 0});
        const std::vector<uint32_t> at = w.WriteCODE15(entries, {Asm().PushImm(0).Popz(Asm::I).Finish(), step.Finish()});
        std::vector<DataWriter::FunctionRecord> functions;
        for (const auto& [name, offsets] : funcs) {
            DataWriter::FunctionRecord record{name, {}};
            for (int32_t o : offsets)
                record.references.push_back(at[1] + uint32_t(o));
            functions.push_back(record);
        }
        w.WriteFUNC(functions);
        w.WriteVARI({}, 0, 0);
        DataWriter::ObjectEntry object;
        object.name = "obj_ticker";
        // The step events are group 3, so the list needs four groups even though the first three
        // stay empty.
        object.events.resize(4);
        object.events[3].events.push_back({0, int32_t(kStepCode)});
        w.WriteOBJT({object}, 15);
        DataWriter::RoomEntry room;
        room.name = "rm_0";
        DataWriter::RoomInstance instance;
        instance.object = 0;
        instance.id = 100001;
        instance.creationCode = int32_t(kStepCode + 1);
        room.instances.push_back(instance);
        w.WriteROOM({room});
        m_game = m_dir + "/data.win";
        WriteFile(m_game, w.Finish());

        // One record for each code entry, found by the same index. Those left empty have no lines
        // and no source.
        std::vector<DataWriter::DebugCode> debug(kStepCode + 2);
        // Pairs a bytecode offset with the source position it begins. The division comes after
        // at3, so the nearest entry before it is the one for position 51, the third line.
        debug[kStepCode].lines = {{0u, 0}, {uint32_t(at2), line2}, {uint32_t(at3), line3}};
        debug[kStepCode].source = source;
        WriteFile(m_dir + "/data.zrdebug", DataWriter::DebugFile(debug));
    }

    void Start(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv)
    {
        // No display or sound device is needed, and saved data goes to the run directory. Leak
        // detection is off because in a sanitizer build a leak report at exit would replace the
        // exit status the tests compare with 1.
        std::vector<std::string> env = {"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy", "XDG_DATA_HOME=" + m_dir,
                                        "ASAN_OPTIONS=detect_leaks=0"};
        // The inherited variables that could change the run are left out, which also prevents a
        // second entry for the names set above.
        for (char** e = environ; *e; ++e) {
            std::string v = *e;
            if (v.rfind("SDL_", 0) != 0 && v.rfind("QF_", 0) != 0 && v.rfind("XDG_DATA_HOME=", 0) != 0 &&
                v.rfind("ASAN_OPTIONS=", 0) != 0 && v.rfind("QUILLFORGE_", 0) != 0)
                env.push_back(v);
        }
        env.insert(env.end(), extraEnv.begin(), extraEnv.end());
        std::vector<std::string> argv = {QF_EXECUTABLE, "-game", m_game, "-normalprocesspriority"};
        argv.insert(argv.end(), args.begin(), args.end());
        // These point into the strings of argv and env, so neither vector may change between here
        // and the spawn. Both lists end in a null pointer, as posix_spawn requires.
        std::vector<char*> argp, envp;
        for (auto& a : argv)
            argp.push_back(a.data());
        argp.push_back(nullptr);
        for (auto& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The actions run in the order they are added: output goes to the file first, then the
        // error stream is made a copy of it, so both share one write position. The last action
        // makes the relative name "go" refer to the run directory.
        posix_spawn_file_actions_addopen(&actions, 1, m_out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        posix_spawn_file_actions_addchdir_np(&actions, m_dir.c_str());
        ASSERT_EQ(posix_spawn(&m_pid, QF_EXECUTABLE, &actions, nullptr, argp.data(), envp.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
    }
    // The wait status, or -1 when it did not end in time.
    int Wait(std::chrono::milliseconds limit)
    {
        const auto until = Clock::now() + limit;
        while (Clock::now() < until) {
            int status = 0;
            // Polled without blocking, so a game that hangs costs the limit and no more.
            if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                return status;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return -1;
    }
    // The script tests for existence alone, so the content does not matter.
    void Go() { WriteFile(m_dir + "/go", {'1'}); }

    // ---- The client ----
    bool Connect(int port)
    {
        const auto until = Clock::now() + std::chrono::seconds(10);
        while (Clock::now() < until) {
            // The game needs time before it listens, so a refused connection is tried again, with
            // a new socket because one whose connect failed is not reliably usable.
            m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_port = htons(uint16_t(port));
            to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (::connect(m_fd, reinterpret_cast<sockaddr*>(&to), sizeof(to)) == 0)
                return true;
            ::close(m_fd);
            m_fd = -1;
            int status = 0;
            // A game that has already ended will not listen any more, so the remaining time is not
            // waited out.
            if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    bool Read(std::vector<uint8_t>* out, size_t n)
    {
        out->clear();
        const auto until = Clock::now() + std::chrono::seconds(5);
        while (out->size() < n && Clock::now() < until) {
            // The short poll brings the loop back to its deadline even when nothing arrives.
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, 10) <= 0)
                continue;
            uint8_t chunk[4096];
            // Takes no more than was asked for, so the start of a following reply stays in the
            // socket for the next Read.
            const ssize_t got = ::recv(m_fd, chunk, std::min(sizeof chunk, n - out->size()), 0);
            if (got <= 0)
                return false;
            out->insert(out->end(), chunk, chunk + got);
        }
        return out->size() == n;
    }
    void Send(const std::vector<uint8_t>& bytes)
    {
        for (size_t sent = 0; sent < bytes.size();) {
            // A send may take part of the bytes, hence the loop. MSG_NOSIGNAL turns a closed
            // connection into an error return instead of a signal that would end the test process;
            // the caller then notices at its next reply.
            const ssize_t n = ::send(m_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                return;
            sent += size_t(n);
        }
    }
    static std::vector<uint8_t> Packet(uint32_t command, const std::vector<uint32_t>& words = {})
    {
        std::vector<uint32_t> all = {DEBUG_PACKET_MAGIC, DEBUG_PACKET_WORD, 0, command};
        all.insert(all.end(), words.begin(), words.end());
        // The third word is the size in bytes, header included: two extra words make six in all,
        // so 24.
        all[2] = uint32_t(4 * all.size());
        std::vector<uint8_t> bytes(4 * all.size());
        std::memcpy(bytes.data(), all.data(), bytes.size());
        return bytes;
    }
    bool Handshake()
    {
        std::vector<uint8_t> greeting, confirmation;
        if (!Read(&greeting, sizeof kHandshakeGreeting))
            return false;
        const uint32_t answer[4] = {kHandshakeAnswerWord1, kHandshakeAnswerWord2, kHandshakeAnswerSize, 0};
        Send(std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(answer), reinterpret_cast<const uint8_t*>(answer) + 16));
        if (!Read(&confirmation, kHandshakeConfirmSize))
            return false;
        // Packet counted its five words, 20 bytes. The token's characters follow them, so the size
        // at byte 8 is written again: 20 plus 20 gives 40.
        std::vector<uint8_t> token = Packet(DEBUG_TOKEN_COMMAND, {uint32_t(std::strlen(kToken))});
        token.insert(token.end(), kToken, kToken + std::strlen(kToken));
        const uint32_t total = uint32_t(token.size());
        std::memcpy(token.data() + 8, &total, 4);
        Send(token);
        return true;
    }
    // One reply, whole.
    bool Reply(std::vector<uint8_t>* reply)
    {
        std::vector<uint8_t> head, rest;
        if (!Read(&head, 8))
            return false;
        uint32_t total;
        std::memcpy(&total, head.data() + 4, 4);
        // The size counts the eight bytes already read. The lower limit makes sure of a third word
        // and keeps the subtraction from wrapping.
        if (total < 12 || !Read(&rest, total - 8))
            return false;
        *reply = head;
        reply->insert(reply->end(), rest.begin(), rest.end());
        return true;
    }
    // A place past the end reads as 0, so a short reply fails an expectation. The copy also allows
    // places that are not multiples of four, which the search through the game information needs.
    static uint32_t Word(const std::vector<uint8_t>& r, size_t at)
    {
        uint32_t w = 0;
        if (at + 4 <= r.size())
            std::memcpy(&w, r.data() + at, 4);
        return w;
    }
    // The paused word of a status reply (-1: no reply).
    int64_t Paused()
    {
        Send(Packet(1, {7, 0}));
        std::vector<uint8_t> r;
        // The third word has to repeat the command, 1. The wider result type keeps -1 apart from
        // every 32-bit word.
        return Reply(&r) && Word(r, 8) == 1 ? int64_t(Word(r, 12)) : -1;
    }

    std::string m_dir, m_game, m_out;
    pid_t m_pid = -1;
    int m_fd = -1;
};

int FreeLoopbackPort()
{
    // Binding to port 0 lets the system choose a free port. The socket is closed again so that the
    // game can bind the number itself.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t n = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    ::close(fd);
    return ntohs(a.sin_port);
}

// The file exists before the start, so the very first step event fails.
TEST_F(DebuggerRun, WithoutADebuggerTheConsoleNamesScriptLineAndAction)
{
    Go();
    Start({}, {});
    const int status = Wait(std::chrono::seconds(10));
    const std::string out = ReadAll(m_out);
    ASSERT_NE(status, -1) << "still running after 10 s:\n" << out;
    ASSERT_TRUE(WIFEXITED(status)) << out;
    EXPECT_EQ(WEXITSTATUS(status), 1) << out;
    const size_t error = out.find("ERROR!!! :: ");
    // The searches below start at this place, so their matches belong to the error text.
    ASSERT_NE(error, std::string::npos) << out;
    EXPECT_NE(out.find("ERROR in action number 0\n", error), std::string::npos) << out;
    EXPECT_NE(out.find("for object obj_ticker:\n" + std::string(kWhere) + "\n", error), std::string::npos) << out;
}

TEST_F(DebuggerRun, ADebuggerGetsTheErrorAndHoldsTheGameUntilItResumes)
{
    const int port = FreeLoopbackPort();
    Start({"-debugserver", std::to_string(port)}, {std::string(DEBUG_TOKEN_VARIABLE) + "=" + kToken});
    ASSERT_TRUE(Connect(port)) << ReadAll(m_out);
    ASSERT_TRUE(Handshake()) << ReadAll(m_out);
    // The game information names the room's instance creation code, which
    // the debug file's instance-name table does not hold, "<null>".
    Send(Packet(2));
    std::vector<uint8_t> info;
    ASSERT_TRUE(Reply(&info));
    size_t ccod = 0;
    // Names of varying length shift what follows off four-byte boundaries, so the search moves by
    // single bytes. The second marker counts only after the first has been seen, and 0 can mean
    // "not found" because the search starts at 12.
    for (size_t o = 12, functions = 0; o + 4 <= info.size(); ++o) {
        if (!functions && Word(info, o) == 0x46554E43u)
            functions = o;
        if (functions && Word(info, o) == 0x43434F44u) {
            ccod = o;
            break;
        }
    }
    ASSERT_NE(ccod, 0u);
    size_t at = ccod + 4;
    EXPECT_EQ(Word(info, at), 1u);  // rooms
    // Skips the count, the length word and as many bytes as that length says.
    at += 4 + 4 + Word(info, at + 4);  // the room's name
    EXPECT_EQ(Word(info, at), 0xFFFFFFFFu) << "no room creation code";
    at += 4;
    EXPECT_EQ(Word(info, at), 1u) << "one instance creation code";
    EXPECT_EQ(Word(info, at + 4), kStepCode + 1);
    at += 4 + 4 + 8;
    // Six characters and the ending zero. The zero ends the string built below, and the instance
    // id follows directly, at an unaligned place.
    EXPECT_EQ(Word(info, at), 7u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(info.data() + at + 4)), "<null>");
    EXPECT_EQ(Word(info, at + 4 + 7), 100001u);
    // Running until the step event fails.
    EXPECT_EQ(Paused(), 0) << ReadAll(m_out);
    Go();
    int64_t paused = 0;
    const auto until = Clock::now() + std::chrono::seconds(5);
    // Between the new file and the pause some replies may still say 0. A lost reply ends the loop
    // at once, since later ones would fail too.
    while (paused != 1 && Clock::now() < until) {
        paused = Paused();
        if (paused < 0)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(paused, 1) << ReadAll(m_out);

    // The state reply ends with the held error text.
    Send(Packet(11, {0}));
    std::vector<uint8_t> state;
    ASSERT_TRUE(Reply(&state));
    EXPECT_EQ(Word(state, 12), 1u);
    // The reply may hold zero bytes, so the text is built from the whole range and not up to the
    // first zero.
    const std::string text(state.begin() + 12, state.end());
    // The debugger's text ends its lines with carriage return and newline, the console's with
    // newline alone.
    std::string where = kWhere;
    where.replace(where.find('\n'), 1, "\r\n");
    EXPECT_NE(text.find(where), std::string::npos);
    EXPECT_NE(text.find("ERROR in action number 0\r\n"), std::string::npos);

    // Held: no frame runs, the error is not yet logged, the process waits.
    const std::string before = ReadAll(m_out);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(Paused(), 1);
    const std::string held = ReadAll(m_out);
    EXPECT_EQ(Count(held, "tick\n"), Count(before, "tick\n")) << held;
    EXPECT_EQ(held.find("ERROR!!!"), std::string::npos) << held;
    // A single look that does not block: -1 means the process is still there.
    EXPECT_EQ(Wait(std::chrono::milliseconds(1)), -1) << "the game ended while held";

    // Resumed, it goes on to the end the error gives it.
    Send(Packet(4));
    const int status = Wait(std::chrono::seconds(10));
    const std::string out = ReadAll(m_out);
    ASSERT_NE(status, -1) << "still running after the resume:\n" << out;
    ASSERT_TRUE(WIFEXITED(status)) << out;
    EXPECT_EQ(WEXITSTATUS(status), 1) << out;
    // The console text missing during the hold appears now, and the exit status is the same as
    // without a debugger.
    EXPECT_NE(out.find("ERROR!!! :: "), std::string::npos) << out;
    EXPECT_NE(out.find(kWhere), std::string::npos) << out;
}

}  // namespace
