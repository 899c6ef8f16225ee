// The remote debugger link over a real loopback connection: the switch and
// the token, the handshake, commands and their replies, breakpoints,
// stepping and the thread around modal dialogs. Every wait is bounded.
#include "BytecodeAssembler.h"
#include "LinkPackets.h"
#include "Files/Networking/NetFixture.h"

#include "Files/Buffer/Buffer_IBuffer.h"
#include "Files/Code/Code_DataStructures.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/VM_DebugCode.h"
#include "Files/Code/VM_Exec.h"
#include "Files/Debug/Debug_Breakpoint.h"
#include "Files/Debug/Debug_Frame.h"
#include "Files/Debug/Debug_Link.h"
#include "Files/Debug/Debug_Main.h"
#include "Files/Debug/Debug_Thread.h"
#include "Files/DebugLink/Debug_LinkMain.h"
#include "Files/DebugLink/Debug_Writers.h"
#include "Files/Networking/Networking_Handshake.h"
#include "debug_overlay/DebugOverlay.h"
#include "Files/Option/Option_CommandLine.h"
#include "Files/Option/Option_Main.h"
#include "Platform/Platform_Thread.h"

#include <fcntl.h>
#include <poll.h>

#include <atomic>
#include <cstdlib>
#include <functional>

using A = BytecodeAssembler;

namespace {

constexpr const char* kToken = "0123456789abcdef-test";

int g_restarts = 0;
bool g_pacing = true;

std::vector<uint8_t> TokenPacket(const std::string& token)
{
    Packet p(DEBUG_TOKEN_COMMAND);
    p.U32(uint32_t(token.size()));
    p.bytes.insert(p.bytes.end(), token.begin(), token.end());
    return p.Done();
}

// A reply read back.
struct Reply {
    std::vector<uint8_t> bytes;
    size_t at = 12;
    uint32_t Word(size_t offset) const
    {
        uint32_t w = 0;
        if (offset + 4 <= bytes.size())
            std::memcpy(&w, bytes.data() + offset, 4);
        return w;
    }
    uint32_t U32()
    {
        const uint32_t w = Word(at);
        at += 4;
        return w;
    }
};

class DebugLinkTest : public NetTest {
protected:
    void SetUp() override
    {
        NetTest::SetUp();
        setenv(DEBUG_TOKEN_VARIABLE, kToken, 1);
        DebugLinkHost host{};
        host.restartGame = [] { ++g_restarts; };
        host.setFramePacing = [](bool on) { g_pacing = on; };
        DebugLink_SetHost(host);
        m_port = ClosedLoopbackPort();
    }
    void TearDown() override
    {
        if (m_fd >= 0)
            ::close(m_fd);
        DebugLink_Stop();
        Debug_SetPollRoutine(nullptr);
        Debug_SetWaitRoutine(nullptr);
        Debug_InstallLinkHandlers(nullptr);
        Debug_SetThreadRoutines(nullptr, nullptr);
        Error_Services().debuggerPause = nullptr;
        unsetenv(DEBUG_TOKEN_VARIABLE);
        Debug_SetPausedFlag(false);
        Debug_SetBreakpointsReceived(false);
        NetTest::TearDown();
    }

    // Polls the link until the predicate holds, at most two seconds.
    static bool PollUntil(const std::function<bool()>& done)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (std::chrono::steady_clock::now() < end) {
            Debug_NetworkUpdate();
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
    bool Connect()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(uint16_t(m_port));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(m_fd, reinterpret_cast<sockaddr*>(&to), sizeof(to)) != 0)
            return false;
        ::fcntl(m_fd, F_SETFL, O_NONBLOCK);
        return true;
    }
    // Reads n bytes while the link is polled.
    bool Read(std::vector<uint8_t>* out, size_t n)
    {
        out->clear();
        return PollUntil([&] {
            uint8_t chunk[4096];
            const size_t want = std::min(sizeof chunk, n - out->size());
            const ssize_t got = ::recv(m_fd, chunk, want, 0);
            if (got > 0)
                out->insert(out->end(), chunk, chunk + got);
            return out->size() >= n;
        });
    }
    // Whether the server closed the connection (within the wait).
    bool Closed()
    {
        return PollUntil([&] {
            uint8_t b;
            const ssize_t got = ::recv(m_fd, &b, 1, 0);
            return got == 0;
        });
    }
    bool Handshake(const std::string& token)
    {
        std::vector<uint8_t> greeting;
        if (!Read(&greeting, sizeof kHandshakeGreeting))
            return false;
        const uint32_t answer[4] = {kHandshakeAnswerWord1, kHandshakeAnswerWord2, kHandshakeAnswerSize, 0};
        SendAllFd(m_fd, answer, sizeof answer);
        std::vector<uint8_t> confirmation;
        if (!Read(&confirmation, kHandshakeConfirmSize))
            return false;
        const std::vector<uint8_t> t = TokenPacket(token);
        SendAllFd(m_fd, t.data(), t.size());
        return true;
    }
    void Send(const std::vector<uint8_t>& packet) { SendAllFd(m_fd, packet.data(), packet.size()); }
    // One reply packet (its length from the header).
    bool ReadReply(Reply* r)
    {
        std::vector<uint8_t> head;
        if (!Read(&head, 8))
            return false;
        uint32_t total;
        std::memcpy(&total, head.data() + 4, 4);
        std::vector<uint8_t> rest;
        if (total < 8 || !Read(&rest, total - 8))
            return false;
        r->bytes = head;
        r->bytes.insert(r->bytes.end(), rest.begin(), rest.end());
        r->at = 12;
        return true;
    }
    bool Start() { return DebugLink_Start(m_port, -1); }

    int m_port = 0;
    int m_fd = -1;
};

TEST_F(DebugLinkTest, TheSwitchTheTokenAndTheLoopback)
{
    // The option at the end of the table, off by default.
    Runner_ParseCommandLine("quillforge");
    EXPECT_EQ(g_DebugServerPort, -1);
    Runner_ParseCommandLine("quillforge -debugserver 6502:6509");
    EXPECT_EQ(g_DebugServerPort, 6502);
    EXPECT_EQ(g_DebugServerIdePort, 6509);
    Runner_ParseCommandLine("quillforge -debugserver 70000");
    EXPECT_EQ(g_DebugServerPort, -1);
    Runner_ParseCommandLine("quillforge");

    // No token, or a short one: one line and nothing listens.
    for (const char* token : {static_cast<const char*>(nullptr), "short-token"}) {
        if (token)
            setenv(DEBUG_TOKEN_VARIABLE, token, 1);
        else
            unsetenv(DEBUG_TOKEN_VARIABLE);
        ClearLog();
        EXPECT_FALSE(Start());
        EXPECT_FALSE(DebugLink_ServerRunning());
        EXPECT_TRUE(LogHas("Debug server not started")) << Log();
        EXPECT_FALSE(Connect()) << "something listens";
        ::close(m_fd);
        m_fd = -1;
    }

    // Wrong and missing tokens are dropped unanswered.
    setenv(DEBUG_TOKEN_VARIABLE, kToken, 1);
    ASSERT_TRUE(Start());
    for (const std::string& token : {std::string("0123456789abcdef-tesT"), std::string(""),
                                     std::string("0123456789abcdef-test-and-more")}) {
        ASSERT_TRUE(Connect());
        ASSERT_TRUE(Handshake(token));
        EXPECT_TRUE(Closed()) << token;
        EXPECT_FALSE(Debug_IsConnected()) << token;
        ::close(m_fd);
        m_fd = -1;
    }
    EXPECT_FALSE(LogHas("Debugger connected\n"));

    // The right token connects.
    ClearLog();
    ASSERT_TRUE(Connect());
    ASSERT_TRUE(Handshake(kToken));
    EXPECT_TRUE(PollUntil([] { return Debug_IsConnected(); }));
    EXPECT_TRUE(LogHas("Debugger connected\n")) << Log();
}

TEST_F(DebugLinkTest, CommandsAndTheirReplies)
{
    ASSERT_TRUE(Start());
    ASSERT_TRUE(Connect());
    ASSERT_TRUE(Handshake(kToken));
    ASSERT_TRUE(PollUntil([] { return Debug_IsConnected(); }));

    // 3 pauses, 4 resumes.
    Send(Packet(3).Done());
    EXPECT_TRUE(PollUntil([] { return g_DebugPaused; }));
    Send(Packet(4).Done());
    EXPECT_TRUE(PollUntil([] { return !g_DebugPaused; }));

    // 7: an unknown id answers 0.
    Send(Packet(7).U32(1).U32(123456).Done());
    Reply r;
    ASSERT_TRUE(ReadReply(&r));
    EXPECT_EQ(r.Word(8), 7u);
    EXPECT_EQ(r.U32(), 1u);
    EXPECT_EQ(r.U32(), 123456u);
    EXPECT_EQ(r.U32(), 0u);

    // A count larger than the packet holds is cut to what is there.
    Send(Packet(7).U32(0xFFFFFFFFu).U32(5).Done());
    ASSERT_TRUE(ReadReply(&r));
    EXPECT_EQ(r.U32(), 1u);

    // 8 and 12: addresses the collector does not hold answer 0 and n = 0.
    Send(Packet(8).U32(1).U64(0x12345678).Done());
    ASSERT_TRUE(ReadReply(&r));
    EXPECT_EQ(r.U32(), 1u);
    r.at += 8;
    EXPECT_EQ(r.U32(), 0u);
    Send(Packet(12).U32(1).U64(0x12345678).U32(0).Done());
    ASSERT_TRUE(ReadReply(&r));
    EXPECT_EQ(r.U32(), 1u);
    r.at += 8;
    EXPECT_EQ(r.U32(), 0u);

    // 2: the tagged sections in order.
    Send(Packet(2).Done());
    ASSERT_TRUE(ReadReply(&r));
    EXPECT_EQ(r.Word(8), 2u);
    EXPECT_EQ(r.Word(12), 0x5645525Fu);
    EXPECT_EQ(r.Word(16), 22u);
    size_t from = 20;
    for (uint32_t tag : {0x434F4445u, 0x4F424A5Fu, 0x53435254u, 0x46554E43u, 0x43434F44u, 0x55494343u, 0x544D4C4Eu}) {
        size_t found = std::string::npos;
        for (size_t o = from; o + 4 <= r.bytes.size(); ++o)
            if (r.Word(o) == tag) {
                found = o;
                break;
            }
        ASSERT_NE(found, std::string::npos) << std::hex << tag;
        from = found + 4;
    }

    // 17 stores into a list and answers 1; an unknown kind 0.
    auto* list = new CDS_List();
    list->Add(RValue::Real(1));
    const int32_t l = DsList_AllocSlot(list);
    double seven = 7;
    std::vector<uint8_t> real(8);
    std::memcpy(real.data(), &seven, 8);
    Send(Packet(17).U32(0).U32(uint32_t(l)).U32(0).U32(0).U32(0).Bytes(real).Done());
    ASSERT_TRUE(ReadReply(&r));
    EXPECT_EQ(r.U32(), 1u);
    EXPECT_EQ(list->items[0].real, 7);
    Send(Packet(17).U32(9).U32(uint32_t(l)).U32(0).U32(0).U32(0).Bytes(real).Done());
    ASSERT_TRUE(ReadReply(&r));
    EXPECT_EQ(r.U32(), 0u);

    // 18 without a device gives -1.
    Send(Packet(18).U32(1).U32(0).U32(0).Done());
    ASSERT_TRUE(ReadReply(&r));
    EXPECT_EQ(r.U32(), 1u);
    EXPECT_EQ(r.U32(), 0xFFFFFFFFu);

    // A batch answers 22 and 15 inside it; 5 and 22 as packets are unknown.
    Send(Packet(19).U32(2).U32(15).U32(22).U32(0).Done());
    ASSERT_TRUE(ReadReply(&r));
    EXPECT_EQ(r.U32(), 2u);
    EXPECT_EQ(r.U32(), 15u);
    EXPECT_EQ(r.U32(), 0xFFFFFFFFu);
    EXPECT_EQ(r.U32(), 22u);
    EXPECT_EQ(r.U32(), 0u);
    ClearLog();
    Send(Packet(5).Done());
    Send(Packet(22).Done());
    EXPECT_TRUE(PollUntil([] { return LogHas("ProcessDebugPacket called with unknown command 22\n"); })) << Log();
    EXPECT_TRUE(LogHas("ProcessDebugPacket called with unknown command 5\n"));

    // 15 as a packet is its own 16-byte reply.
    Send(Packet(15).Done());
    std::vector<uint8_t> mouse;
    ASSERT_TRUE(Read(&mouse, 16));
    uint32_t words[4];
    std::memcpy(words, mouse.data(), 16);
    EXPECT_EQ(words[2], 15u);
    EXPECT_EQ(words[3], 0xFFFFFFFFu);

    // 21 without a debug file: the header and a u32 0.
    Send(Packet(21).Done());
    ASSERT_TRUE(ReadReply(&r));
    EXPECT_EQ(r.bytes.size(), 12u);
    EXPECT_EQ(r.Word(8), 0u);

    // 1: status, with switch bit 1 turning pacing off until cleared.
    Debug_QueueOutput(1, "hello");
    Send(Packet(1).U32(77).U32(2).Done());
    ASSERT_TRUE(ReadReply(&r));
    EXPECT_EQ(r.U32(), 0u);   // running
    EXPECT_EQ(r.U32(), 77u);  // tag
    EXPECT_FALSE(g_pacing);
    EXPECT_EQ(Debug_QueuedOutputCount(), 0);
    Send(Packet(1).U32(78).U32(0).Done());
    ASSERT_TRUE(ReadReply(&r));
    EXPECT_TRUE(g_pacing);

    // 14 while paused restarts and leaves the game running.
    Send(Packet(3).Done());
    ASSERT_TRUE(PollUntil([] { return g_DebugPaused; }));
    g_restarts = 0;
    Send(Packet(14).Done());
    EXPECT_TRUE(PollUntil([] { return g_restarts == 1; }));
    EXPECT_FALSE(g_DebugPaused);

    // 20, then the disconnect deletes the server.
    ClearLog();
    Send(Packet(20).Done());
    ASSERT_TRUE(PollUntil([] { return DebugLink_QuitRequested(); }));
    ::close(m_fd);
    m_fd = -1;
    EXPECT_TRUE(PollUntil([] { return !DebugLink_ServerRunning(); }));
    EXPECT_TRUE(LogHas("Debugger disconnected\n"));
    EXPECT_TRUE(LogHas("Killing debug server\n"));
}

TEST_F(DebugLinkTest, BreakpointsReplaceAndLeaveWithTheDebugger)
{
    std::vector<uint32_t> words = A().PushD(2).Conv(A::D, A::V).Popz(A::V).PushD(3).Conv(A::D, A::V).Finish();
    std::vector<uint8_t> code;
    auto u32 = [&](uint32_t v) {
        const auto* p = reinterpret_cast<const uint8_t*>(&v);
        code.insert(code.end(), p, p + 4);
    };
    u32(2);
    code.push_back('x');
    code.push_back(0);
    u32(uint32_t(words.size() * 4));
    for (uint32_t w : words)
        u32(w);
    for (int i = 0; i < 4; ++i)
        u32(0);
    std::unique_ptr<DebugCodeBlock> block = DebugCode_Read(code.data(), code.size(), nullptr);
    ASSERT_TRUE(block);
    const uint64_t at = reinterpret_cast<uintptr_t>(block->words.data());

    ASSERT_TRUE(Start());
    ASSERT_TRUE(Connect());
    ASSERT_TRUE(Handshake(kToken));
    ASSERT_TRUE(PollUntil([] { return Debug_IsConnected(); }));
    EXPECT_FALSE(Debug_BreakpointsReceived());
    // Enable 0 where none exists changes nothing; an address outside every block is refused.
    Send(Packet(9).U32(2).U64(at).U32(0).U32(0).U64(0x1000).U32(1).U32(0).Done());
    ASSERT_TRUE(PollUntil([] { return LogHas("Breakpoint refused"); })) << Log();
    EXPECT_EQ(VMBreakpoint_Count(), 0);
    EXPECT_TRUE(Debug_BreakpointsReceived()) << "the start-up wait's condition";
    // Add, then add again with a condition: replaced.
    std::vector<uint8_t> condition = {1, 2, 3};
    Send(Packet(9).U32(1).U64(at).U32(1).U32(0).Done());
    Send(Packet(9).U32(1).U64(at).U32(1).U32(3).Bytes(condition).Done());
    EXPECT_TRUE(PollUntil([&] {
        const VMBreakpointEntry* e = VMBreakpoint_Find(reinterpret_cast<const uint8_t*>(uintptr_t(at)));
        return e && e->conditionLength == 3;
    }));
    EXPECT_EQ(VMBreakpoint_Count(), 1);
    // The debugger leaving clears them and resumes.
    Debug_SetPausedFlag(true);
    ::close(m_fd);
    m_fd = -1;
    EXPECT_TRUE(PollUntil([] { return !Debug_IsConnected(); }));
    EXPECT_EQ(VMBreakpoint_Count(), 0);
    EXPECT_FALSE(g_DebugPaused);
}

TEST_F(DebugLinkTest, DuringADialogScriptCommandsWaitForTheMainThread)
{
    ASSERT_TRUE(Start());
    ASSERT_TRUE(Connect());
    ASSERT_TRUE(Handshake(kToken));
    ASSERT_TRUE(PollUntil([] { return Debug_IsConnected(); }));
    // The collector's thread check as the runner has it, shown live.
    Thread_SetMain();
    const bool gcActive = g_GCActive;
    GC_SetActive(true);
    ClearLog();
    std::thread([] { GC_CheckMainThread(GC_ALLOC_THREAD_TEXT); }).join();
    ASSERT_TRUE(LogHas("THREAD SAFETY ERROR")) << Log();
    ClearLog();
    Debug_StartThread();
    // Status is served by the thread meanwhile (nothing here polls).
    Send(Packet(1).U32(5).U32(0).Done());
    std::vector<uint8_t> status;
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        uint32_t total = 0xFFFFFFFFu;
        while (status.size() < total && std::chrono::steady_clock::now() < end) {
            uint8_t chunk[256];
            const ssize_t got = ::recv(m_fd, chunk, sizeof chunk, 0);
            if (got > 0)
                status.insert(status.end(), chunk, chunk + got);
            if (status.size() >= 8)
                std::memcpy(&total, status.data() + 4, 4);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    ASSERT_GE(status.size(), 12u);
    uint32_t command;
    std::memcpy(&command, status.data() + 8, 4);
    EXPECT_EQ(command, 1u);

    // A watch during the dialog runs script code: held until the dialog closes.
    Packet watch(10);
    watch.U32(1).U32(9);
    std::vector<uint8_t> code;
    auto u32 = [&](uint32_t v) {
        const auto* p = reinterpret_cast<const uint8_t*>(&v);
        code.insert(code.end(), p, p + 4);
    };
    u32(2);
    code.push_back('x');
    code.push_back(0);
    std::vector<uint32_t> words = A().PushD(5).Conv(A::D, A::V).Finish();
    u32(uint32_t(words.size() * 4));
    for (uint32_t w : words)
        u32(w);
    for (int i = 0; i < 4; ++i)
        u32(0);
    watch.Bytes(code);
    Send(watch.Done());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    uint8_t early;
    EXPECT_LT(::recv(m_fd, &early, 1, 0), 1) << "a watch was answered off the main thread";
    Debug_StopThread();
    Reply r;
    ASSERT_TRUE(ReadReply(&r));
    EXPECT_EQ(r.Word(8), 10u);
    EXPECT_EQ(r.U32(), 1u);
    EXPECT_EQ(r.U32(), 9u);
    EXPECT_EQ(r.U32(), uint32_t(VALUE_REAL));
    EXPECT_FALSE(LogHas("THREAD SAFETY ERROR")) << Log();
    GC_SetActive(gcActive);
}

// One frame-rate sample per poll while running, at most 128 until a status
// reply takes them; none while paused.
TEST_F(DebugLinkTest, TheFrameRateSamplesStopAt128UntilAStatusReply)
{
    ASSERT_TRUE(Start());
    const std::vector<uint8_t> ask = Packet(1).U32(3).U32(0).Done();
    RecordingSink earlier;  // takes what earlier polls left
    ProcessDebugPacket(&earlier, ask.data(), int32_t(ask.size()));
    const float fps = DebugOverlay_Fps;
    for (int i = 0; i < 130; ++i) {
        DebugOverlay_SetFps(float(i));
        Debug_NetworkUpdate();
    }
    Debug_SetPausedFlag(true);
    Debug_NetworkUpdate();
    Debug_SetPausedFlag(false);
    RecordingSink status;
    ProcessDebugPacket(&status, ask.data(), int32_t(ask.size()));
    EXPECT_EQ(status.U32(), 0u);
    EXPECT_EQ(status.U32(), 3u);
    ASSERT_EQ(status.U32(), 128u);
    for (int i = 0; i < 128; ++i)
        EXPECT_EQ(status.Get<float>(), float(i)) << i;
    // Emptied by the reply: counting starts again.
    Debug_NetworkUpdate();
    RecordingSink again;
    ProcessDebugPacket(&again, ask.data(), int32_t(ask.size()));
    again.at += 8;
    EXPECT_EQ(again.U32(), 1u);
    DebugOverlay_SetFps(fps);
}

// The text of the last string of a reply (the pending message of a state
// reply ends it); "<none>" when the reply does not end with one.
std::string LastString(const Reply& r)
{
    const size_t end = r.bytes.size();
    for (size_t p = end >= 5 ? end - 5 : 0; p >= 12; --p)
        if (r.Word(p) == end - p - 4 && r.bytes[end - 1] == 0)
            return std::string(r.bytes.begin() + long(p + 4), r.bytes.end() - 1);
    return "<none>";
}

// A script error with a debugger connected: the error box's text is held for
// the debugger, the runner waits in the pause loop (state replies say paused
// and carry the text) until the debugger resumes, then the text is gone and
// no dialog was asked for.
TEST_F(DebugLinkTest, AScriptErrorPausesForTheDebuggerUntilItResumes)
{
    static int s_dialogs = 0;
    s_dialogs = 0;
    ErrorDialogHooks dialog;
    dialog.show = [](const char*, bool) {
        ++s_dialogs;
        return 1;
    };
    Error_SetDialogHooks(dialog);
    ASSERT_TRUE(Start());
    ASSERT_TRUE(Connect());
    ASSERT_TRUE(Handshake(kToken));
    ASSERT_TRUE(PollUntil([] { return Debug_IsConnected(); }));
    ASSERT_NE(Error_Services().debuggerPause, nullptr) << "the link installs the pause";

    // The client: two state replies while paused, the second after a wait,
    // then resume. The reads block here (nothing on this thread polls).
    std::atomic<bool> resumed{false};
    std::vector<Reply> replies;
    const int fd = m_fd;
    std::thread client([&] {
        auto read = [fd](size_t n, std::vector<uint8_t>* out) {
            out->clear();
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
            while (out->size() < n && std::chrono::steady_clock::now() < end) {
                pollfd p{fd, POLLIN, 0};
                if (::poll(&p, 1, 10) <= 0)
                    continue;
                uint8_t chunk[4096];
                const ssize_t got = ::recv(fd, chunk, std::min(sizeof chunk, n - out->size()), 0);
                if (got > 0)
                    out->insert(out->end(), chunk, chunk + got);
            }
            return out->size() == n;
        };
        for (int i = 0; i < 2; ++i) {
            if (i == 1)
                std::this_thread::sleep_for(std::chrono::milliseconds(150));
            const std::vector<uint8_t> state = Packet(11).U32(0).Done();
            SendAllFd(fd, state.data(), state.size());
            Reply r;
            std::vector<uint8_t> head, rest;
            if (!read(8, &head))
                break;
            uint32_t total;
            std::memcpy(&total, head.data() + 4, 4);
            if (total < 8 || !read(total - 8, &rest))
                break;
            r.bytes = head;
            r.bytes.insert(r.bytes.end(), rest.begin(), rest.end());
            replies.push_back(r);
        }
        resumed = true;
        const std::vector<uint8_t> run = Packet(4).Done();
        SendAllFd(fd, run.data(), run.size());
    });
    const bool abort = ErrorBox_Run("ERROR in action number 1\nboom\n at scr_a (line 3) - x = y;", true);
    const bool afterResume = resumed.load();
    client.join();

    EXPECT_FALSE(abort);
    EXPECT_TRUE(afterResume) << "the pause loop ended before the debugger resumed";
    EXPECT_EQ(s_dialogs, 0) << "no dialog with a debugger connected";
    EXPECT_FALSE(g_DebugPaused);
    ASSERT_EQ(replies.size(), 2u);
    Reply first = replies[0];
    EXPECT_EQ(first.Word(8), 11u);
    EXPECT_EQ(first.U32(), 1u) << "paused";
    EXPECT_NE(LastString(first).find("boom\r\n at scr_a (line 3) - x = y;"), std::string::npos) << LastString(first);
    // The message is sent once; the game is still held for the second reply.
    Reply second = replies[1];
    EXPECT_EQ(second.U32(), 1u);
    EXPECT_EQ(LastString(second), "");
    // A resume with no state asked for: the text goes all the same.
    Send(Packet(4).Done());
    ErrorBox_Run("second error", false);
    EXPECT_FALSE(g_DebugPaused);
    IBuffer out(64, BUFFER_GROW, 1);
    out.usedSize = 0;
    Debug_WritePendingMessage(&out);
    uint32_t n = 0;
    std::memcpy(&n, out.data, 4);
    EXPECT_EQ(n, 1u) << "the held text outlived the pause";
    Error_SetDialogHooks(ErrorDialogHooks{});
}

}  // namespace
