// Servers end to end in one process (a runner's own client), servers
// against loopback peers written here, and the WebSocket server side.
#include "NetFixture.h"

#include "Files/Networking/Networking_Handshake.h"
#include "Files/Networking/Networking_Server.h"
#include "Files/Networking/Networking_Update.h"
#include "Files/Networking/Networking_WebSocket.h"

namespace {

using Server = NetTest;

// Runs frames until the predicate holds (at most ~2 s).
template <typename F>
bool PumpUntil(F done)
{
    // Each pass runs a whole frame before it asks the predicate, so a condition that already holds
    // still costs one Network_Update. The 1 ms sleep lets the kernel and other threads move bytes
    // between frames.
    for (int i = 0; i < 2000; ++i) {
        Network_Update();
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// Opens a blocking TCP connection from outside the socket table. The kernel completes the connect
// from the listener's queue, so it can return before the server has accepted; callers must pump
// frames before they look for a slot. The caller owns the descriptor, and -1 means the connect
// failed.
int ConnectPeer(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(uint16_t(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof(to)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Gives the port the kernel chose for this end of the connection, in host byte order. The tests
// compare it with "other_port" in connect events.
int LocalPort(int fd)
{
    sockaddr_in a{};
    socklen_t len = sizeof(a);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    return ntohs(a.sin_port);
}

// True when the peer sees the connection closed within the milliseconds.
bool ClosedWithin(int fd, int ms)
{
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, ms) <= 0)
        return false;
    char c;
    // Only an orderly close makes recv return 0. An unread byte would be consumed here and
    // reported as "not closed", so callers first read whatever they expect the server to have
    // sent.
    return ::recv(fd, &c, 1, MSG_DONTWAIT) == 0;
}

// Servers, created sockets and accepted clients each hold one slot, so a lone server with one
// accepted peer counts as 2.
int32_t UsedSlots()
{
    int32_t n = 0;
    for (const SocketTableEntry& slot : g_SocketTable)
        n += slot.used;
    return n;
}

TEST_F(Server, ARunnerConnectsToItsOwnServerAndDataFlowsBothWays)
{
    const int port = ClosedLoopbackPort();
    ASSERT_EQ(Call("network_create_server", {0, port, 4}), 0);
    const int32_t client = int32_t(Call("network_create_socket", {0}));
    // Passing the current async flag back leaves it as it was, so only the time-out changes.
    Network_SetConnectSettings(2000, g_network_async_connect);
    // The wait polls the server, which accepts, greets and confirms.
    ASSERT_EQ(Call("network_connect", {client, "127.0.0.1", port}), 0) << Log();
    const std::vector<NetEvent> connects = EventsOfType(NETWORK_EVENT_CONNECT);
    ASSERT_EQ(connects.size(), 1u);
    // Slots are taken lowest first: the server has 0, the client socket 1, so the accepted
    // connection lands in 2.
    const int32_t accepted = 2;
    // On a connect event "id" names the server and "socket" the new slot. "port" is the listening
    // port, while "other_port" is the client's own local port.
    EXPECT_EQ(connects[0].R("id"), 0);
    EXPECT_EQ(connects[0].R("socket"), accepted);
    EXPECT_EQ(connects[0].R("port"), port);
    EXPECT_EQ(connects[0].R("other_port"), LocalPort(int(g_SocketTable[client].socket->handle)));
    EXPECT_EQ(connects[0].T("ip"), "127.0.0.1");
    EXPECT_EQ(g_SocketTable[accepted].owner, g_SocketTable[0].server);

    // Client to server; a size past the buffer is cut to its bytes.
    const int32_t hello = NewBuffer("hello");
    // The buffer holds 5 bytes, so the requested 1000 becomes 5, and the result counts 12 bytes of
    // framing on top: 5 + 12 = 17. The 4-byte reply further down gives 16 in the same way. A
    // negative size is refused with -1.
    EXPECT_EQ(Call("network_send_packet", {client, Arg::Buf(hello), 1000}), 17);
    EXPECT_EQ(Call("network_send_packet", {client, Arg::Buf(hello), -3}), -1);
    ASSERT_TRUE(PumpUntil([] { return !EventsOfType(NETWORK_EVENT_DATA).empty(); }));
    NetEvent in = EventsOfType(NETWORK_EVENT_DATA)[0];
    EXPECT_EQ(in.bytes, "hello");
    EXPECT_EQ(in.R("size"), 5);
    // Data that reaches an accepted slot carries that slot as "id" and its server in "server".
    // "message_type" is left out because this is not a WebSocket connection.
    EXPECT_EQ(in.R("id"), accepted);
    EXPECT_EQ(in.R("server"), 0);
    EXPECT_EQ(in.T("ip"), "127.0.0.1");
    EXPECT_EQ(in.R("port"), port);
    EXPECT_FALSE(in.Has("message_type"));

    // Server's client slot to the client.
    NetEvents().clear();
    const int32_t back = NewBuffer("back");
    EXPECT_EQ(Call("network_send_packet", {accepted, Arg::Buf(back), 4}), 16);
    ASSERT_TRUE(PumpUntil([] { return !EventsOfType(NETWORK_EVENT_DATA).empty(); }));
    NetEvent out = EventsOfType(NETWORK_EVENT_DATA)[0];
    EXPECT_EQ(out.bytes, "back");
    EXPECT_EQ(out.R("id"), client);
    // The client's own socket belongs to no server, so the "server" key is absent. Its "ip" is the
    // address with the port appended, unlike the bare address seen on the server side.
    EXPECT_FALSE(out.Has("server"));
    EXPECT_EQ(out.T("ip"), "127.0.0.1:" + std::to_string(port));
    EXPECT_EQ(out.R("port"), port);

    // The client leaves: the server posts the disconnect and frees the slot.
    NetEvents().clear();
    Call("network_destroy", {client});
    // The server learns of the close only while frames run, so the disconnect has to be pumped
    // for. The slot is already free when the event can be seen.
    ASSERT_TRUE(PumpUntil([] { return !EventsOfType(NETWORK_EVENT_DISCONNECT).empty(); }));
    const NetEvent left = EventsOfType(NETWORK_EVENT_DISCONNECT)[0];
    EXPECT_EQ(left.R("id"), 0);
    EXPECT_EQ(left.R("socket"), accepted);
    EXPECT_EQ(left.T("ip"), "127.0.0.1");
    EXPECT_FALSE(g_SocketTable[accepted].used);
    kTestBufferHooks.free(hello);
    kTestBufferHooks.free(back);
}

TEST_F(Server, AsynchronousConnectsReportOnALaterFrame)
{
    Network_SetConnectSettings(2000, g_network_async_connect);
    const int port = ClosedLoopbackPort();
    ASSERT_EQ(Call("network_create_server", {0, port, 4}), 0);
    struct Row {
        int port;
        double succeeded;
    };
    // The first row aims at a port nobody listens on and must report 0; the second aims at the
    // server above and must report 1. Both go through the same event, so a failed connect is also
    // announced.
    for (const Row row : {Row{ClosedLoopbackPort(), 0}, Row{port, 1}}) {
        SCOPED_TRACE(row.port);
        // A result left from the previous row would satisfy the wait below at once.
        NetEvents().clear();
        const int32_t s = int32_t(Call("network_create_socket", {0}));
        EXPECT_EQ(Call("network_connect_async", {s, "127.0.0.1", row.port}), s);
        // The call returns the socket index before the outcome is known; the result event appears
        // only once frames run.
        EXPECT_TRUE(EventsOfType(NETWORK_EVENT_CONNECT_RESULT).empty());
        ASSERT_TRUE(PumpUntil([] { return !EventsOfType(NETWORK_EVENT_CONNECT_RESULT).empty(); })) << Log();
        const NetEvent e = EventsOfType(NETWORK_EVENT_CONNECT_RESULT)[0];
        EXPECT_EQ(e.R("succeeded"), row.succeeded);
        EXPECT_EQ(e.R("socket"), s);
        EXPECT_EQ(e.R("id"), s);
        EXPECT_EQ(e.R("port"), row.port);
        // The async built-in must not leave the global flag set, or later plain network_connect
        // calls would turn asynchronous too.
        EXPECT_FALSE(g_network_async_connect);
    }
}

TEST_F(Server, ClientLimitRefusalLoginAndRawServers)
{
    const int port = ClosedLoopbackPort();
    ASSERT_EQ(Call("network_create_server", {0, port, 1}), 0);
    const int first = ConnectPeer(port);
    // Two slots are the server and the first peer. That peer already fills the limit of 1,
    // although it has not answered the greeting.
    ASSERT_TRUE(PumpUntil([] { return UsedSlots() == 2; }));
    EXPECT_EQ(RecvExactly(first, 18, 1000), std::string(kHandshakeGreeting, 18));
    // The TCP connect itself succeeds even at the limit. The refusal comes after the accept, as
    // six bytes followed by a close, and takes no slot.
    const int second = ConnectPeer(port);
    ASSERT_TRUE(PumpUntil([] { return LogHas("Client Refused: 127.0.0.1\n"); }));
    EXPECT_EQ(RecvExactly(second, 6, 1000), "QF:BYE");
    EXPECT_TRUE(ClosedWithin(second, 1000));
    // The first leaves (never connected: no event); a new client is taken.
    ::close(first);
    // The freed place has to show in the table before the third peer connects, otherwise it would
    // be refused like the second.
    ASSERT_TRUE(PumpUntil([] { return UsedSlots() == 1; }));
    const int third = ConnectPeer(port);
    ASSERT_TRUE(PumpUntil([] { return UsedSlots() == 2; }));
    EXPECT_EQ(RecvExactly(third, 18, 1000), std::string(kHandshakeGreeting, 18));
    // A wrong answer: no confirmation, no event, the slot freed.
    SendAllFd(third, std::string(16, 'x').data(), 16);
    ASSERT_TRUE(PumpUntil([] { return LogHas("ERROR: login failed\n"); }));
    EXPECT_TRUE(ClosedWithin(third, 1000));
    EXPECT_EQ(UsedSlots(), 1);
    // Nothing has been posted since the test began: not for the peer that left early, nor for the
    // refused one, nor for the failed login. Scripts hear only of clients that finished the
    // handshake.
    EXPECT_TRUE(NetEvents().empty());
    ::close(second);
    ::close(third);

    // A raw server: the connect event in the frame of the accept, raw bytes.
    const int rawPort = ClosedLoopbackPort();
    const int32_t raw = int32_t(Call("network_create_server_raw", {0, rawPort, 4}));
    const int peer = ConnectPeer(rawPort);
    // A raw server has no greeting to wait for, so the peer sends nothing and still causes the
    // connect event.
    ASSERT_TRUE(PumpUntil([] { return !NetEvents().empty(); }));
    ASSERT_EQ(NetEvents().size(), 1u);
    EXPECT_EQ(NetEvents()[0].R("type"), NETWORK_EVENT_CONNECT);
    EXPECT_EQ(NetEvents()[0].R("id"), raw);
    EXPECT_EQ(NetEvents()[0].R("other_port"), LocalPort(peer));
    SendAllFd(peer, "unframed", 8);
    ASSERT_TRUE(PumpUntil([] { return !EventsOfType(NETWORK_EVENT_DATA).empty(); }));
    EXPECT_EQ(EventsOfType(NETWORK_EVENT_DATA)[0].bytes, "unframed");
    ::close(peer);

    // The same port twice: the bind is retried with SO_REUSEADDR, and fails.
    ClearLog();
    // The raw server created above is still listening on this port, which is what makes both bind
    // attempts fail.
    EXPECT_EQ(Call("network_create_server", {0, rawPort, 4}), -1);
    EXPECT_TRUE(LogHas("Setting SO_REUSEADDR and retrying...")) << Log();
    EXPECT_TRUE(LogHas("cannot bind port ")) << Log();
}

TEST_F(Server, DatagramServersDeliverFromTheSender)
{
    const int port = ClosedLoopbackPort();
    const int32_t server = int32_t(Call("network_create_server", {1, port, 4}));
    ASSERT_GE(server, 0);
    const int32_t udp = int32_t(Call("network_create_socket", {1}));
    const int32_t buffer = NewBuffer("datagram");
    // The framed send reports 8 payload bytes plus 12 of framing, 20 in all; the raw send reports
    // just its 8. The server strips the framing from the first, so the two datagrams arrive with
    // identical bytes.
    EXPECT_EQ(Call("network_send_udp", {udp, "127.0.0.1", port, Arg::Buf(buffer), 8}), 20);
    EXPECT_EQ(Call("network_send_udp_raw", {udp, "127.0.0.1", port, Arg::Buf(buffer), 8}), 8);
    ASSERT_TRUE(PumpUntil([] { return EventsOfType(NETWORK_EVENT_DATA).size() == 2; }));
    // The socket's local port is read back to prove that "port" in a datagram event is the
    // sender's port and not the server's. It is stored in network byte order, hence the ntohs
    // below.
    SOCKADDR_IN6 bound{};
    int32_t len = sizeof(bound);
    ws::getsockname(g_SocketTable[udp].socket->handle, reinterpret_cast<SOCKADDR*>(&bound), &len);
    for (const NetEvent& e : EventsOfType(NETWORK_EVENT_DATA)) {
        EXPECT_EQ(e.bytes, "datagram");
        EXPECT_EQ(e.R("id"), server);
        EXPECT_EQ(e.T("ip"), "127.0.0.1");
        EXPECT_EQ(e.R("port"), ntohs(bound.sin6_port));
    }
    kTestBufferHooks.free(buffer);
}

// ---- The WebSocket server side ----

std::string Request(const std::string& lineEnd, const std::string& connection = "Connection: Upgrade",
                    const std::string& key = "dGhlIHNhbXBsZSBub25jZQ==")
{
    // The line ending, Connection header and key can be varied one at a time while the rest stays
    // valid. The default key is the sample one from RFC 6455, so the accept value in the answer
    // can be compared with a fixed string.
    return "GET /chat HTTP/1.1" + lineEnd + "Host: 127.0.0.1" + lineEnd + "Upgrade: websocket" + lineEnd + connection + lineEnd +
           "Sec-WebSocket-Key: " + key + lineEnd + "Sec-WebSocket-Version: 13" + lineEnd + lineEnd;
}

// Builds a masked client frame, then overwrites its first byte so that the caller picks the FIN
// bit and opcode. 0x01 starts a text message, 0x00 continues it, 0x80 ends it, and 0x82 is a
// complete binary message. The mask covers only the payload, so replacing this header byte leaves
// the rest valid.
std::string Masked(uint8_t first, const std::string& payload)
{
    const uint8_t mask[4] = {0x11, 0x22, 0x33, 0x44};
    std::string out(Networking_WebSocketFrameSize(payload.size(), true), '\0');
    Networking_WebSocketBuildMaskedFrame(reinterpret_cast<uint8_t*>(out.data()), 0, payload.data(), payload.size(), mask);
    out[0] = char(first);
    return out;
}

// Start must run before Upgrade, which connects to the port stored there. The socket type 6 is the
// WebSocket one.
class WsServer : public NetTest {
protected:
    int32_t server = -1;
    int port = 0;
    // The assertion can be used here because the function returns void. When it fails it ends
    // Start, not the test that called it.
    void Start(bool raw)
    {
        port = ClosedLoopbackPort();
        server = int32_t(Call(raw ? "network_create_server_raw" : "network_create_server", {6, port, 8}));
        ASSERT_GE(server, 0);
    }
    // A peer that sent the bytes as one write; what the server answered.
    int Upgrade(const std::string& request, std::string* answer)
    {
        const int fd = ConnectPeer(port);
        // Read after the connect but before any frame has run, so the count does not include the
        // new peer and the wait below sees it being accepted.
        const int32_t before = UsedSlots();
        PumpUntil([&] { return UsedSlots() > before; });
        SendAllFd(fd, request.data(), request.size());
        // Either outcome ends the wait. The text must not already be in the log from an earlier
        // request, so callers that upgrade repeatedly clear the log first.
        PumpUntil([&] { return LogHas("WS handshake") || LogHas("WebSocket handshake completed"); });
        pollfd p{fd, POLLIN, 0};
        answer->clear();
        // A refused request may bring only a close; recv then returns 0 and the answer stays
        // empty. The descriptor is handed back open in either case, and the caller closes it.
        if (::poll(&p, 1, 200) > 0) {
            char buffer[1024];
            const ssize_t n = ::recv(fd, buffer, sizeof(buffer), MSG_DONTWAIT);
            if (n > 0)
                answer->assign(buffer, size_t(n));
        }
        return fd;
    }
};

TEST_F(WsServer, UpgradeRequests)
{
    Start(true);
    struct Row {
        const char* name;
        std::string request;
        std::string failure;  // empty: accepted
    };
    // The rows also fix which failure wins. "not websocket" lacks the key and Connection as well,
    // yet the bad Upgrade value is reported. "ends at a colon" lacks both Connection and Upgrade,
    // and Connection is named first. Header names match by case, while the Connection value may
    // list other tokens before Upgrade.
    const Row rows[] = {
        {"crlf", Request("\r\n"), ""},
        {"lf only", Request("\n"), ""},
        {"keep-alive first", Request("\r\n", "Connection: keep-alive, Upgrade"), ""},
        {"lower-case name", Request("\r\n", "connection: Upgrade"), "'Connection' was not sent"},
        {"no upgrade in connection", Request("\r\n", "Connection: keep-alive"), "'Connection' does not contain 'Upgrade'"},
        {"not websocket", "GET / HTTP/1.1\r\nUpgrade: h2c\r\n\r\n", "'Upgrade' is not 'websocket'"},
        {"no key", "GET / HTTP/1.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n\r\n", "'Sec-WebSocket-Key' was not sent"},
        {"no upgrade", "GET / HTTP/1.1\r\nConnection: Upgrade\r\nSec-WebSocket-Key: abc\r\n\r\n", "'Upgrade' was not sent"},
        // The read ends at a colon: the value is empty, never past the read.
        {"ends at a colon", "GET / HTTP/1.1\r\nSec-WebSocket-Key:", "'Connection' was not sent"},
        {"not http", "POST / HTTP/1.1\r\n\r\n", "first packet isn't a HTTP request"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ClearLog();
        NetEvents().clear();
        std::string answer;
        const int fd = Upgrade(row.request, &answer);
        if (row.failure.empty()) {
            EXPECT_EQ(answer,
                      "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                      "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n");
            ASSERT_EQ(EventsOfType(NETWORK_EVENT_CONNECT).size(), 1u);
        } else {
            EXPECT_TRUE(LogHas("WS handshake failed (" + row.failure + ").\n")) << Log();
            EXPECT_TRUE(NetEvents().empty());
            EXPECT_TRUE(ClosedWithin(fd, 1000));
        }
        ::close(fd);
        // Waits until only the server's slot is left, so that the next row's count starts from the
        // same place.
        PumpUntil([] { return UsedSlots() == 1; });
    }
    // The log is cleared at the top of each row, so it still holds the output of the last one, the
    // POST request. Its bytes are dumped as characters and as hex; 0d 0a 0d 0a are the two line
    // ends that close the request.
    EXPECT_TRUE(LogHas("Request data: P O S T")) << Log();
    EXPECT_TRUE(LogHas(" 0d 0a 0d 0a\n"));

    // Split over two reads: the first read is the whole request.
    ClearLog();
    const int fd = ConnectPeer(port);
    PumpUntil([] { return UsedSlots() == 2; });
    const std::string request = Request("\r\n");
    SendAllFd(fd, request.data(), 40);
    ASSERT_TRUE(PumpUntil([] { return LogHas("WS handshake failed"); }));
    EXPECT_TRUE(LogHas("WS handshake failed ('Sec-WebSocket-Key' was not sent).\n")) << Log();
    ::close(fd);
}

TEST_F(WsServer, FramesFragmentsPingsAndServerFrames)
{
    Start(true);
    std::string answer;
    const int fd = Upgrade(Request("\r\n"), &answer);
    ASSERT_EQ(answer.substr(0, 12), "HTTP/1.1 101");
    const int32_t client = int32_t(EventsOfType(NETWORK_EVENT_CONNECT).at(0).R("socket"));
    NetEvents().clear();
    struct Row {
        const char* name;
        std::string wire;
        std::string message;
        double messageType;
    };
    // The sizes sit on each side of the length forms: 125 still fits the 7-bit field, 126 needs
    // the 16-bit form, and 70,000 is past 65,535 and needs the 64-bit form.
    const std::string a125(125, 'a'), b126(126, 'b'), c70k(70000, 'c');
    const Row rows[] = {
        {"three fragments", Masked(0x01, "one ") + Masked(0x00, "two ") + Masked(0x80, "three"), "one two three", 2},
        {"125 bytes", Masked(0x82, a125), a125, 1},
        {"126 bytes", Masked(0x82, b126), b126, 1},
        {"70,000 bytes", Masked(0x82, c70k), c70k, 1},
        {"after a ping", Masked(0x89, "ping") + Masked(0x81, "next"), "next", 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        NetEvents().clear();
        SendAllFd(fd, row.wire.data(), row.wire.size());
        // A large message can take several reads, so the parser has to carry its partial state
        // from frame to frame until the event is complete.
        ASSERT_TRUE(PumpUntil([] { return !EventsOfType(NETWORK_EVENT_DATA).empty(); }));
        ASSERT_EQ(EventsOfType(NETWORK_EVENT_DATA).size(), 1u);
        const NetEvent e = EventsOfType(NETWORK_EVENT_DATA)[0];
        EXPECT_EQ(e.bytes, row.message);
        // The type comes from the first fragment's opcode, since continuation frames carry opcode
        // 0: text gives 2, binary gives 1.
        EXPECT_EQ(e.R("message_type"), row.messageType);
        EXPECT_EQ(e.R("id"), client);
    }
    // The ping caused no data event but was answered. 0x8A is FIN with the pong opcode, 4 the
    // unmasked length, and the ping's payload is echoed. No row before this reads from the peer,
    // so the pong is still waiting.
    EXPECT_EQ(RecvExactly(fd, 6, 1000), std::string("\x8A\x04ping", 6));

    // Server messages: the shortest length forms.
    const int32_t b200 = NewBuffer(std::string(200, 'x'));
    const int32_t b70k = NewBuffer(std::string(70000, 'y'));
    EXPECT_EQ(Call("network_send_raw", {client, Arg::Buf(b200), 200}), 200);
    // Without options the message goes out as binary, 0x82. 200 is over 125, so 0x7E announces a
    // 16-bit length, 0x00C8. The explicit size of 4 keeps the zero byte in the expected string.
    // The send result above counts the payload alone, not this header.
    EXPECT_EQ(RecvExactly(fd, 4 + 200, 1000), std::string("\x82\x7E\x00\xC8", 4) + std::string(200, 'x'));
    EXPECT_EQ(Call("network_send_raw", {client, Arg::Buf(b70k), 70000, 2}), 70000);
    const std::string big = RecvExactly(fd, 10 + 70000, 2000);
    // Option 2 makes it a text message, 0x81. 70,000 is 0x11170, written as eight big-endian bytes
    // after 0x7F, which makes a header of 2 + 8 = 10 bytes.
    EXPECT_EQ(big.substr(0, 10), std::string("\x81\x7F\x00\x00\x00\x00\x00\x01\x11\x70", 10));
    EXPECT_EQ(big.size(), 70010u);
    kTestBufferHooks.free(b200);
    kTestBufferHooks.free(b70k);
    ::close(fd);
}

// The parser over bytes: continuations past the limit, split reads.
TEST(WsFrames, EndlessContinuationsStopAtTheLimit)
{
    zrSocket s(eSocketType_ws, 100);
    s.id = 9;
    zrServer owner(true);
    s.ownerServer = &owner;
    s.state = SOCKET_STATE_CONNECTED;
    // This test does not use the fixture, so it installs its own log sink and removes it at the
    // end. The sink and the reads below share one lock.
    Console_SetSink([](unsigned char, const char* text) {
        std::lock_guard<std::mutex> guard(g_netLogLock);
        g_netLog += text;
    });
    {
        std::lock_guard<std::mutex> guard(g_netLogLock);
        g_netLog.clear();
    }
    // The first 60 bytes fit the limit of 100, but the next 60 would make 120, so the message is
    // dropped there. The remaining continuations and the closing "end" belong to the dropped
    // message and must be swallowed too, leaving "fine" as the next message.
    std::string wire = Masked(0x02, std::string(60, 'p'));
    for (int i = 0; i < 50; ++i)
        wire += Masked(0x00, std::string(60, 'q'));
    wire += Masked(0x80, "end") + Masked(0x81, "fine");
    std::vector<uint8_t> bytes(wire.begin(), wire.end());
    const uint8_t* cursor = bytes.data();
    const uint8_t* end = bytes.data() + bytes.size();
    const uint8_t* message;
    int32_t length;
    bool isText;
    // One call passes over the 52 frames of the oversized message and stops at the 53rd, moving
    // the cursor along. The later call on the same cursor finds nothing more.
    ASSERT_TRUE(s.ParseWebSocketFrames(&cursor, &end, &message, &length, &isText));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(message), size_t(length)), "fine");
    EXPECT_TRUE(isText);
    EXPECT_LE(s.fragmentBufferSize, 100);
    {
        std::lock_guard<std::mutex> guard(g_netLogLock);
        // The exact comparison proves that the warning is written once, not again for every
        // further continuation.
        EXPECT_EQ(g_netLog,
                  "WARNING: Discarding 60 byte message on socket 9 - use network_set_config() to increase message size limit\n");
        g_netLog.clear();
    }
    EXPECT_FALSE(s.ParseWebSocketFrames(&cursor, &end, &message, &length, &isText));

    // The same message split at every byte arrives once, whole.
    s.messageSizeLimit = 1000;
    const std::string one = Masked(0x01, "ab") + Masked(0x80, std::string(130, 'z'));
    std::string got;
    // Every call sees a single byte from a vector that dies with the iteration, so the parser must
    // keep header, length, mask and payload progress in the socket and not point into earlier
    // input. The 130-byte fragment has its extended length split as well.
    for (size_t i = 0; i < one.size(); ++i) {
        std::vector<uint8_t> piece(one.begin() + long(i), one.begin() + long(i) + 1);
        const uint8_t* c = piece.data();
        const uint8_t* e = piece.data() + 1;
        while (s.ParseWebSocketFrames(&c, &e, &message, &length, &isText))
            got.append(reinterpret_cast<const char*>(message), size_t(length));
    }
    EXPECT_EQ(got, "ab" + std::string(130, 'z'));
    Console_SetSink(nullptr);
    // The server is declared after the socket and so is destroyed first. Clearing the pointer
    // keeps the socket from holding a dangling one when its own destructor runs.
    s.ownerServer = nullptr;
}

TEST_F(WsServer, ARunnerClientCompletesTheHandshakeInsideWebSocketMessages)
{
    Start(false);
    const int32_t client = int32_t(Call("network_create_socket", {6}));
    Network_SetConnectSettings(3000, g_network_async_connect);
    // The port argument is 0 because the URL carries the port. The upgrade comes first, then the
    // greeting and its answer travel as WebSocket messages, and the script still sees a single
    // connect event.
    ASSERT_EQ(Call("network_connect", {client, ("ws://127.0.0.1:" + std::to_string(port)).c_str(), 0}), 0) << Log();
    ASSERT_EQ(EventsOfType(NETWORK_EVENT_CONNECT).size(), 1u);
    const int32_t accepted = int32_t(EventsOfType(NETWORK_EVENT_CONNECT)[0].R("socket"));
    NetEvents().clear();
    const int32_t buffer = NewBuffer("over ws");
    EXPECT_GE(Call("network_send_packet", {client, Arg::Buf(buffer), 7}), 0);
    ASSERT_TRUE(PumpUntil([] { return !EventsOfType(NETWORK_EVENT_DATA).empty(); })) << Log();
    const NetEvent e = EventsOfType(NETWORK_EVENT_DATA)[0];
    EXPECT_EQ(e.bytes, "over ws");
    EXPECT_EQ(e.R("id"), accepted);
    // Packets from network_send_packet travel as binary messages, hence type 1, and the framing is
    // stripped before the event is posted.
    EXPECT_EQ(e.R("message_type"), 1);
    kTestBufferHooks.free(buffer);
}

}  // namespace
