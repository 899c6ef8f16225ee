// Connecting, synchronously and frame by frame, and the client side of the
// handshake against loopback peers written here. Time-outs are 100 ms; the
// frame-by-frame waits run on the fake clock.
#include "NetFixture.h"

#include "Files/Networking/Networking_Handshake.h"
#include "Files/Networking/Networking_WebSocket.h"
#include "Shim/Kernel/Kernel_Fake.h"

#include <fcntl.h>

namespace {

using Connect = NetTest;

// Covers two ways for a connect to fail, refused and timed out, each synchronously and frame by
// frame. A synchronous failure is the return value; a frame-by-frame one arrives later as an
// event.
TEST_F(Connect, RefusedAndTimedOut)
{
    // The call sets the time-out and the asynchronous mode together, so the current value of the
    // one not being changed is passed along.
    Network_SetConnectSettings(100, g_network_async_connect);
    const int closedPort = ClosedLoopbackPort();
    {
        zrSocket s(eSocketType_tcp, SOCKET_MESSAGE_LIMIT_SCRIPT);
        s.id = 1;
        EXPECT_EQ(s.ConnectWrap("127.0.0.1", closedPort, true), -1);
        EXPECT_EQ(s.handle, INVALID_SOCKET);
        // 10061 is the Winsock code for a refused connection. The number in brackets after Socket
        // is the id set above.
        EXPECT_TRUE(LogHas("Socket(1): Connection to 127.0.0.1 failed (10061)\n")) << Log();
        EXPECT_TRUE(LogHas("Socket ConnectWrap failed error:-1\n"));
    }
    {
        // Asynchronously the start succeeds and a later frame reports the failure.
        ClearLog();
        // Events of earlier connects must be gone, as exactly one is expected below.
        NetEvents().clear();
        Network_SetConnectSettings(g_network_connect_timeout, true);
        zrSocket s(eSocketType_tcp, SOCKET_MESSAGE_LIMIT_SCRIPT);
        s.id = 2;
        const int32_t rc = s.ConnectWrap("127.0.0.1", closedPort, true);
        if (rc == 0) {
            // The refusal arrives in real time, so the loop waits up to 100 rounds of 1 ms and
            // ends at the first event.
            for (int i = 0; i < 100 && NetEvents().empty(); ++i) {
                s.UpdateConnection();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            ASSERT_EQ(NetEvents().size(), 1u);
            EXPECT_FALSE(NetEvents()[0].succeeded);
            EXPECT_TRUE(LogHas("Socket(2): Connection failed (10061)\n")) << Log();
        } else {
            // Loopback may refuse at once, before the attempt is under way.
            EXPECT_TRUE(LogHas("Socket(2): Connection to 127.0.0.1 failed (10061)\n")) << Log();
        }
        // Back to synchronous, since the setting outlives the socket.
        Network_SetConnectSettings(g_network_connect_timeout, false);
    }
    // A connect to this port is neither accepted nor refused, which leaves the time-out as the way
    // it ends. It stands outside the two blocks because both use its port.
    FullListener full;
    {
        ClearLog();
        zrSocket s(eSocketType_tcp, SOCKET_MESSAGE_LIMIT_SCRIPT);
        s.id = 3;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(s.ConnectWithTimeout("127.0.0.1", full.port), -1);
        // The time-out is 100 ms; the wide bound of 2 s only has to catch a connect that waits for
        // the system's own limit.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
        // The whole log is compared, so the time-out must write this one line and no other.
        EXPECT_EQ(Log(), "Socket(3): Connection to 127.0.0.1 failed (timeout)\n");
        EXPECT_EQ(s.handle, INVALID_SOCKET);
    }
    {
        ClearLog();
        NetEvents().clear();
        // Switched on before the connect, because the start time is taken from this clock.
        ShimFake_UseFakeClock(true);
        Network_SetConnectSettings(g_network_connect_timeout, true);
        zrSocket s(eSocketType_tcp, SOCKET_MESSAGE_LIMIT_SCRIPT);
        s.id = 4;
        EXPECT_EQ(s.ConnectWrap("127.0.0.1", full.port, true), 0);
        EXPECT_TRUE(s.connecting);
        // No fake time has passed yet, so a frame now must not end the attempt.
        s.UpdateConnection();
        EXPECT_TRUE(NetEvents().empty());
        // The clock advances in nanoseconds: 101 * 1000000 is 101 ms, just past the limit of 100.
        ShimFake_Advance(101 * 1000000LL);
        s.UpdateConnection();
        ASSERT_EQ(NetEvents().size(), 1u);
        EXPECT_FALSE(NetEvents()[0].succeeded);
        char expected[128];
        // The log gives both times in microseconds, so 101 ms after the start is connectStart +
        // 101000.
        std::snprintf(expected, sizeof(expected), "Socket(4): Socket connection timed out (start=%lld, now=%lld)\n",
                      (long long)s.connectStart, (long long)(s.connectStart + 101000));
        EXPECT_TRUE(LogHas(expected)) << Log();
        ShimFake_UseFakeClock(false);
    }
}

// Appends the lowest byte first, so 12 becomes 0C 00 00 00, whatever the byte order of the machine
// running the test.
void Put32(std::string& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(char(v >> (8 * i)));
}

// Three words, 12 bytes in all, and the third states that size. The defaults form the message the
// client accepts; the failing rows change one word or more.
std::string Confirmation(uint32_t w1 = kHandshakeConfirmWord1, uint32_t w2 = kHandshakeConfirmWord2, uint32_t w3 = 12)
{
    std::string out;
    Put32(out, w1);
    Put32(out, w2);
    Put32(out, w3);
    return out;
}

// Built with its length, so exactly 18 bytes are sent and none of them is taken for the end of the
// string.
const std::string kGreeting(kHandshakeGreeting, 18);

// A client connected frame by frame on the fake clock, with the handshake
// under way; the test plays the server on `peer`.
struct HandshakeFixture {
    int listener = -1;
    int peer = -1;
    zrSocket s{eSocketType_tcp, SOCKET_MESSAGE_LIMIT_SCRIPT};
    // The order matters: the listener must exist before the connect, and the peer is accepted
    // before the frames run that bring the client to handshake step 1. It keeps the time-out in
    // force at that moment, so a row sets its own beforehand.
    explicit HandshakeFixture(int32_t id)
    {
        int port = 0;
        listener = ListenLoopback(&port);
        s.id = id;
        Network_SetConnectSettings(g_network_connect_timeout, true);
        EXPECT_EQ(s.ConnectWrap("127.0.0.1", port, true), 0);
        Network_SetConnectSettings(g_network_connect_timeout, false);
        peer = AcceptWithin(listener, 1000);
        // Loopback works in real time, hence the real sleeps, while the fake clock stands still,
        // so no time-out can run down here.
        for (int i = 0; i < 200 && !s.handshakePending; ++i) {
            s.UpdateConnection();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // EXPECT is used because ASSERT returns from the function, which a constructor does not
        // allow. The test itself checks the peer with ASSERT.
        EXPECT_TRUE(s.handshakePending);
        EXPECT_EQ(s.handshakeStep, 1);
    }
    ~HandshakeFixture()
    {
        ::close(peer);
        ::close(listener);
    }
    // Frames until the handshake ends (or reaches the step) or the real-time bound passes.
    void Pump(int32_t untilStep = -1)
    {
        // The default of -1 matches no step, so Pump() runs until the handshake ends. The bound of
        // 500 rounds keeps a client that never finishes from hanging the test.
        for (int i = 0; i < 500 && s.handshakePending && s.handshakeStep != untilStep; ++i) {
            s.UpdateConnection();
            if (s.handshakePending)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
};

TEST_F(Connect, HandshakeTable)
{
    Network_SetConnectSettings(100, g_network_async_connect);
    ShimFake_UseFakeClock(true);
    struct Row {
        const char* name;
        int32_t timeout;
        std::string first;          // what the server sends first
        bool answer;                // the server then reads the answer and sends `second`
        std::string second;
        // Rows that end by time-out go 1 ms past their limit; the others pass no time at all, so
        // only the data can end them.
        int64_t advanceMs;          // fake time passed before pumping
        bool succeeded;
        // Parts of log lines. Those for a time-out stop at "start=" because the clock value after
        // it differs from run to run.
        std::vector<std::string> lines;
    };
    // The wrong greeting has the right length of 18, so its content is what fails. The refusal has
    // 6 bytes, too few for the step, so the client goes on waiting until its time runs out.
    const Row rows[] = {
        {"wrong greeting", 100, std::string(18, 'x'), false, "", 0, false, {"Socket(10): Handshake step 1 failed (format mismatch).\n"}},
        {"silent server", 100, "", false, "", 101, false, {"Socket(10): Handshake step 1 timed out (start="}},
        {"silent server, time-out 0", 0, "", false, "", 1, false, {"Socket(10): Handshake step 1 timed out (start="}},
        {"refusal is not recognised", 100, "QF:BYE", false, "", 101, false, {"Socket(10): Handshake step 1 timed out (start="}},
        {"wrong confirmation", 100, kGreeting, true, Confirmation(1, 2, 12), 0, false,
         {"Socket(10): Handshake step 1 completed.\n", "ProcessQFSHandshakeData2 failed SIG1 1 SIG2 2 Size 12\n",
          "Socket(10): Handshake step 2 failed (format mismatch).\n"}},
        {"confirmation of the wrong size word", 100, kGreeting, true, Confirmation(kHandshakeConfirmWord1, kHandshakeConfirmWord2, 16), 0,
         false, {"Socket(10): Handshake step 2 failed (format mismatch).\n"}},
        {"server side answered", 100, kGreeting, true, Confirmation(), 0, true,
         {"Socket(10): Handshake step 1 completed.\n", "ProcessQFSHandshakeData2 returning true 10\n", "Socket(10): Handshake completed.\n"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Set before the HandshakeFixture is built, as its constructor passes the current time-out
        // on to the connect.
        Network_SetConnectSettings(row.timeout, g_network_async_connect);
        NetEvents().clear();
        HandshakeFixture f(10);
        ASSERT_GE(f.peer, 0);
        // Drops the lines of the connect, so that the log holds the handshake alone.
        ClearLog();
        if (!row.first.empty())
            SendAllFd(f.peer, row.first.data(), row.first.size());
        if (row.answer) {
            // At step 3 the client has read the greeting and sent its answer, so the 16 bytes can
            // be read before the second message goes out.
            f.Pump(3);
            const std::string answer = RecvExactly(f.peer, 16, 1000);
            ASSERT_EQ(answer.size(), 16u);
            uint32_t words[4];
            std::memcpy(words, answer.data(), 16);
            EXPECT_EQ(words[0], kHandshakeAnswerWord1);
            EXPECT_EQ(words[1], kHandshakeAnswerWord2);
            EXPECT_EQ(words[2], 16u);
            SendAllFd(f.peer, row.second.data(), row.second.size());
        }
        if (row.first.empty() || row.first == "QF:BYE") {
            // Nothing completes the step: only the clock ends it.
            f.s.UpdateConnection();
            EXPECT_TRUE(f.s.handshakePending);
        }
        // Advanced only after the frame above has shown the step to be still waiting.
        ShimFake_Advance(row.advanceMs * 1000000LL);
        f.Pump();
        EXPECT_FALSE(f.s.handshakePending);
        ASSERT_EQ(NetEvents().size(), 1u);
        EXPECT_EQ(NetEvents()[0].succeeded, row.succeeded);
        for (const std::string& line : row.lines)
            EXPECT_TRUE(LogHas(line)) << line << "\nin:\n" << Log();
        // On failure the socket is closed and its handle reset; on success it stays open for use.
        EXPECT_EQ(f.s.handle == INVALID_SOCKET, !row.succeeded);
    }
    ShimFake_UseFakeClock(false);
}

TEST_F(Connect, SynchronousHandshakeAgainstAServerSide)
{
    // The real clock is used here, since the client blocks inside one call and nobody could
    // advance a fake one.
    Network_SetConnectSettings(1000, g_network_async_connect);
    int port = 0;
    const int listener = ListenLoopback(&port);
    std::string answerSeen;
    // ConnectWrap returns only when the handshake is over, so the server side has to run on a
    // thread of its own.
    std::thread server([&] {
        const int peer = AcceptWithin(listener, 2000);
        if (peer < 0)
            return;
        SendAllFd(peer, kGreeting.data(), kGreeting.size());
        answerSeen = RecvExactly(peer, 16, 2000);
        const std::string c = Confirmation();
        SendAllFd(peer, c.data(), c.size());
        // The client sends nothing more, so this waits up to 300 ms and keeps the connection open
        // while the client reads the confirmation.
        RecvExactly(peer, 1, 300);
        ::close(peer);
    });
    zrSocket s(eSocketType_tcp, SOCKET_MESSAGE_LIMIT_SCRIPT);
    s.id = 11;
    // std::clock counts processor time, not time spent waiting. Staying under 0.5 s shows that the
    // blocking connect sleeps between checks and does not spin.
    const auto cpuStart = std::clock();
    EXPECT_EQ(s.ConnectWrap("localhost", port, true), 0);
    const double cpu = double(std::clock() - cpuStart) / CLOCKS_PER_SEC;
    // Joined before answerSeen is read, as the thread writes it.
    server.join();
    ::close(listener);
    ASSERT_EQ(answerSeen.size(), 16u);
    uint32_t third;
    // Skips the first two words, 8 bytes, to reach the one that states the answer's size.
    std::memcpy(&third, answerSeen.data() + 8, 4);
    EXPECT_EQ(third, 16u);
    EXPECT_TRUE(LogHas("Socket(11): Handshake completed.\n"));
    EXPECT_TRUE(LogHas("Socket(11): Synchronous connection completed\n"));
    // The name was resolved: the socket keeps the address with the port, not "localhost".
    char expected[64];
    std::snprintf(expected, sizeof(expected), "127.0.0.1:%d", port);
    EXPECT_STREQ(s.host, expected);
    EXPECT_EQ(s.port, port);
    EXPECT_LT(cpu, 0.5);
}

TEST_F(Connect, SecureSocketUpgradesAnInsecureURL)
{
    // Nothing is reached: the URL record is read as the connect left it.
    Network_SetConnectSettings(100, true);
    struct Row {
        const char* target;
        int32_t port;
        uint16_t expectedPort;
        bool upgradeLine;
    };
    // Port 0 means that none was passed: the URL's own port then applies, or 443 for a secure
    // connection. A scheme that is left out is not an insecure one, so the last row logs no
    // upgrade.
    const Row rows[] = {
        {"ws://host", 0, 443, true},
        {"ws://host:8080", 0, 8080, true},
        {"wss://host", 9001, 9001, false},
        {"host", 0, 443, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.target);
        ClearLog();
        zrSocket s(eSocketType_wss, SOCKET_MESSAGE_LIMIT_SCRIPT);
        s.id = 12;
        // 0 means only that the connect has begun; the URL is already parsed by then, which is all
        // these rows need.
        EXPECT_EQ(s.ConnectWrap(row.target, row.port, true), 0);
        ASSERT_NE(s.url, nullptr);
        EXPECT_EQ(s.url->secure, 1u);
        EXPECT_EQ(s.url->port, row.expectedPort);
        EXPECT_EQ(s.url->host, "host");
        const std::string line = std::string("Socket type is eSocketType_wss, but URL (") + row.target + ") is insecure - upgrading to wss://\n";
        EXPECT_EQ(LogHas(line), row.upgradeLine);
    }
    // A bad URL keeps the previous one.
    zrSocket s(eSocketType_ws, SOCKET_MESSAGE_LIMIT_SCRIPT);
    EXPECT_EQ(s.ConnectWrap("ws://first:81", 0, false), 0);
    // Its worker fails to resolve the name and says so; let it finish first.
    for (int i = 0; i < 2000 && s.webSocketClient->PollConnection() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Cleared only after the worker has ended, as a late line from it would break the comparison
    // of the whole log below.
    ClearLog();
    EXPECT_EQ(s.ConnectWrap("ws://bad host", 0, false), -1);
    EXPECT_EQ(Log(), "Unable to parse WebSocket URL 'ws://bad host'\n");
    // The new URL replaces the old only once it has parsed, so host and port are still those of
    // the first connect.
    ASSERT_NE(s.url, nullptr);
    EXPECT_EQ(s.url->host, "first");
    EXPECT_EQ(s.url->port, 81);
}

}  // namespace
