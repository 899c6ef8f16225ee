// The framing: the unpacker over a loopback TCP pair and a UDP pair with a
// small limit, and the WebSocket message path on a fake client.
#include "NetFixture.h"

#include "Files/Networking/Networking_WebSocket.h"

#include <deque>

namespace {

using Unpack = NetTest;

// Both tables straddle this value: a 64-byte payload must arrive and a 65-byte one must be
// dropped. The expected warnings spell out 65, so a new limit means new texts as well.
constexpr int32_t kLimit = 64;

// Builds the second packet form. Its third word counts the 12 header bytes too, so a 3-byte body
// such as "dbg" is sent with a length of 15. The words are copied in host byte order.
std::string Debug(const std::string& body)
{
    std::string out(12, '\0');
    const uint32_t words[3] = {0xBE11C0DEu, 44u, uint32_t(12 + body.size())};
    std::memcpy(out.data(), words, 12);
    return out + body;
}

// Writes any length without checking it against a body, which lets the rows claim too much, too
// little or a negative size; -5 goes out as 0xFFFFFFFB.
std::string Header(uint32_t magic, uint32_t word, int32_t n)
{
    std::string out(12, '\0');
    const uint32_t words[3] = {magic, word, uint32_t(n)};
    std::memcpy(out.data(), words, 12);
    return out;
}

// Turns the recorded events into plain strings, so one comparison checks content, order and number
// of messages. The message type is left out and has to be checked through NetEvents().
std::vector<std::string> Delivered()
{
    std::vector<std::string> out;
    for (const auto& r : NetEvents())
        out.emplace_back(r.bytes.begin(), r.bytes.end());
    return out;
}

// A connected pair: the engine's socket reads what the test writes.
struct TcpPair {
    zrSocket socket{eSocketType_tcp, kLimit};
    int peer = -1;
    int listener = -1;
    // The listener must exist before the connect, because it supplies the port. The kernel
    // completes a loopback connection from the listen backlog, so connecting and accepting can
    // follow each other on one thread.
    TcpPair(bool raw)
    {
        int port = 0;
        listener = ListenLoopback(&port);
        // The expected log lines name socket 7, so this id and those texts have to stay in step.
        socket.id = 7;
        socket.raw = raw;
        socket.AllocReceiveBuffer(SOCKET_RECEIVE_BUFFER_SCRIPT);
        Network_SetConnectSettings(200, g_network_async_connect);
        EXPECT_EQ(socket.ConnectWithTimeout("127.0.0.1", port), 0);
        peer = AcceptWithin(listener, 1000);
    }
    ~TcpPair()
    {
        ::close(peer);
        ::close(listener);
    }
    // Sends one piece and reads it all into the engine's socket.
    void Feed(const std::string& bytes)
    {
        SendAllFd(peer, bytes.data(), bytes.size());
        // Waiting until the whole piece has arrived makes each entry in a row's reads one read for
        // the unpacker. The loop gives up after 200 turns and reads what is there, so a lost byte
        // shows up as a failed comparison, not as a hang.
        for (int i = 0; i < 200 && socket.BytesAvailable() < int32_t(bytes.size()); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        socket.ReceiveStream(nullptr);
    }
};

TEST_F(Unpack, StreamTable)
{
    const std::string a = Framed("first"), b = Framed("second");
    const std::string atLimit = Framed(std::string(kLimit, 'L'));
    const std::string over = Framed(std::string(kLimit + 1, 'O'));
    const std::string overNote =
        "WARNING: Discarding 65 byte message on socket 7 - use network_set_config() to increase message size limit\n";
    const std::string mixNote = "WARNING: Discarding malformed data on socket 7 - are you mixing raw/non-raw network APIs?\n";
    struct Row {
        const char* name;
        bool raw;
        std::vector<std::string> reads;
        std::vector<std::string> delivered;
        std::string log;
        bool usableAfter = true;  // false: the stream still owes a discarded message's bytes
    };
    // The cuts are chosen by offset. "first" with its 12-byte header is 17 bytes, split as 5, 9
    // and 3: the first cut lies inside the header, the second two bytes into the payload. The
    // oversize message is 77 bytes, split as 20, 30 and 27, with the next message joined to the
    // last piece.
    const Row rows[] = {
        {"two in one read", false, {a + b}, {"first", "second"}, ""},
        {"split over three, header too", false, {a.substr(0, 5), a.substr(5, 9), a.substr(14)}, {"first"}, ""},
        {"exactly the limit", false, {atLimit}, {std::string(kLimit, 'L')}, ""},
        {"one over, one read", false, {over + b}, {"second"}, overNote},
        {"one over, several reads", false, {over.substr(0, 20), over.substr(20, 30), over.substr(50) + b}, {"second"}, overNote},
        {"empty payload", false, {Framed("")}, {""}, ""},
        {"debugger packet keeps its header", false, {Debug("dbg")}, {Debug("dbg")}, ""},
        {"unframed on a framed stream", false, {"plain bytes here"}, {}, mixNote},
        {"debugger length under 12 is malformed", false, {Header(0xBE11C0DEu, 44, 4) + "xxxx"}, {}, mixNote},
        {"negative length is malformed", false, {Header(0xDEADC0DEu, 12, -5)}, {}, mixNote},
        {"a length near INT32_MAX cannot wrap", false, {Header(0xDEADC0DEu, 12, INT32_MAX) + "abc"}, {},
         "WARNING: Discarding 2147483647 byte message on socket 7 - use network_set_config() to increase message size limit\n", false},
        {"raw bytes pass unchanged", true, {"plain bytes here"}, {"plain bytes here"}, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        NetEvents().clear();
        // A new connection for each row keeps an unfinished or discarded message from swallowing
        // bytes of the next row.
        TcpPair pair(row.raw);
        ASSERT_GE(pair.peer, 0);
        // Cleared only after connecting, so that the exact log comparison covers nothing but the
        // reads.
        ClearLog();
        for (const std::string& piece : row.reads)
            pair.Feed(piece);
        EXPECT_EQ(Delivered(), row.delivered);
        EXPECT_EQ(Log(), row.log);
        // The stream is usable afterwards (what was malformed was dropped).
        if (!row.raw && row.log != mixNote && row.usableAfter) {
            NetEvents().clear();
            pair.Feed(Framed("after"));
            EXPECT_EQ(Delivered(), std::vector<std::string>{"after"});
        }
    }
}

// A datagram stands alone, so bytes that would be malformed on a stream are delivered whole here;
// of these rows only the one over the limit is dropped. That is also why one socket can serve all
// of them.
TEST_F(Unpack, DatagramTable)
{
    const std::string over = Framed(std::string(kLimit + 1, 'O'));
    struct Row {
        const char* name;
        std::string datagram;
        std::vector<std::string> delivered;
        std::string log;
    };
    const Row rows[] = {
        {"no header: whole", "just bytes", {"just bytes"}, ""},
        {"first form: the payload", Framed("payload"), {"payload"}, ""},
        {"claims more than it holds: whole", Header(0xDEADC0DEu, 12, 50) + "short", {Header(0xDEADC0DEu, 12, 50) + "short"}, ""},
        {"second form: with its header", Debug("dbg"), {Debug("dbg")}, ""},
        {"empty payload", Framed(""), {""}, ""},
        {"debugger length under 12: whole", Header(0xBE11C0DEu, 44, 3) + "abc", {Header(0xBE11C0DEu, 44, 3) + "abc"}, ""},
        {"over the limit: dropped", over, {},
         "WARNING: Discarding 65 byte message on socket 3 - use network_set_config() to increase message size limit\n"
         "Got a UDP packet, but UnpackQFS() didn't like it, dropping!\n"},
    };
    zrSocket s(eSocketType_udp, kLimit);
    s.id = 3;
    ASSERT_EQ(s.CreateSocket(), 0);
    s.AllocReceiveBuffer(SOCKET_RECEIVE_BUFFER_SCRIPT);
    // The address and port stay zero, so the bind takes any address and the system picks a free
    // port, which getsockname reads back below.
    SOCKADDR_STORAGE any{};
    reinterpret_cast<SOCKADDR_IN6*>(&any)->sin6_family = AF_INET6;
    ASSERT_EQ(s.Bind(reinterpret_cast<SOCKADDR*>(&any), sizeof(SOCKADDR_IN6)), 0);
    SOCKADDR_IN6 bound{};
    int len = sizeof(bound);
    ws::getsockname(s.handle, reinterpret_cast<SOCKADDR*>(&bound), &len);
    const int sender = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    // Already in network byte order, so it is copied without htons.
    to.sin_port = bound.sin6_port;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        NetEvents().clear();
        ClearLog();
        ::sendto(sender, row.datagram.data(), row.datagram.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
        for (int i = 0; i < 200 && s.BytesAvailable() == 0 && !row.datagram.empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        s.ReceiveDatagrams();
        EXPECT_EQ(Delivered(), row.delivered);
        EXPECT_EQ(Log(), row.log);
        EXPECT_STREQ(s.host, "127.0.0.1");
    }
    // An empty datagram does not hold up the one behind it.
    NetEvents().clear();
    ::sendto(sender, "", 0, 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
    ::sendto(sender, "next", 4, 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
    // A byte count cannot tell an empty datagram from none at all, so this waits a fixed time
    // instead of polling.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The first call may use itself up on the empty datagram, so a second follows. Checking only
    // the last delivery leaves open whether the empty one is reported.
    s.ReceiveDatagrams();
    s.ReceiveDatagrams();
    EXPECT_EQ(Delivered().back(), "next");
    ::close(sender);
}

// A client whose messages the test queues.
class CQueuedClient : public WebSocketClient {
public:
    // Each entry holds the message bytes and whether it is text.
    std::deque<std::pair<std::string, bool>> messages;
    // Receive hands out a pointer into this string, so the message must outlive its removal from
    // the queue. The pointer holds until the next Receive.
    std::string current;
    uint8_t PollConnection() override { return 1; }
    uint8_t WaitForConnection(int32_t) override { return 1; }
    bool Send(const void*, int32_t, bool) override { return true; }
    bool Receive(const uint8_t** data, int32_t* length, bool* isText) override
    {
        if (messages.empty())
            return false;
        current = messages.front().first;
        *isText = messages.front().second;
        messages.pop_front();
        *data = reinterpret_cast<const uint8_t*>(current.data());
        *length = int32_t(current.size());
        return true;
    }
    bool IsClosed() override { return false; }
};

// Five messages go in and three come out. Bytes after the first framed message are ignored, so
// "two" is lost without a log line. The unframed text logs the malformed warning and the drop; the
// message cut to 14 bytes, a header and 2 of its 6 payload bytes, logs only the drop.
TEST_F(Unpack, WebSocketMessagesCarryOneFramedMessageEach)
{
    zrSocket s(eSocketType_ws, kLimit);
    s.id = 4;
    auto* client = new CQueuedClient;
    s.webSocketClient = client;
    client->messages = {{Framed("one") + Framed("two"), false}, {"unframed text bytes", true}, {Framed("text"), true},
                        {Framed("abcdef").substr(0, 14), false}, {Framed("whole"), false}};
    // A single call has to work through the whole queue; the call at the end finds it empty and
    // returns false.
    EXPECT_TRUE(s.ReceiveStream(nullptr));
    ASSERT_EQ(NetEvents().size(), 3u);
    EXPECT_EQ(Delivered(), (std::vector<std::string>{"one", "text", "whole"}));
    EXPECT_EQ(NetEvents()[0].messageType, MESSAGE_TYPE_BINARY);
    EXPECT_EQ(NetEvents()[1].messageType, MESSAGE_TYPE_TEXT);
    const std::string drop = "Got a WebSocket message, but UnpackQFS() didn't like it, dropping!\n";
    EXPECT_EQ(Log(), "WARNING: Discarding malformed data on socket 4 - are you mixing raw/non-raw network APIs?\n" + drop + drop);
    EXPECT_FALSE(s.ReceiveStream(nullptr));
}

}  // namespace
