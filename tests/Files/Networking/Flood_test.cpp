// A peer that floods a server with small framed messages: every frame's
// work stays bounded (at most the budget of messages handed on, in a time
// far below a frame's), the client socket's memory stays bounded, a new
// client is still greeted during the flood, and every message arrives once,
// in order, before the client's disconnect.
#include "NetFixture.h"

#include "Files/Networking/Networking_Handshake.h"
#include "Files/Networking/Networking_Update.h"

namespace {

using Flood = NetTest;

constexpr uint32_t kMessages = 8000;

int ConnectTo(int port)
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

// The greeting read and the answer sent; true once the server confirmed.
bool Handshake(int fd)
{
    if (RecvExactly(fd, sizeof(kHandshakeGreeting), 5000).size() != sizeof(kHandshakeGreeting))
        return false;
    const uint32_t answer[4] = {kHandshakeAnswerWord1, kHandshakeAnswerWord2, kHandshakeAnswerSize, 0};
    SendAllFd(fd, answer, sizeof(answer));
    return RecvExactly(fd, kHandshakeConfirmSize, 5000).size() == kHandshakeConfirmSize;
}

TEST_F(Flood, FramesStayBoundedAndEveryMessageArrivesInOrder)
{
    const int port = ClosedLoopbackPort();
    ASSERT_EQ(Call("network_create_server", {0, port, 4}), 0);
    std::thread peer([&] {
        const int fd = ConnectTo(port);
        if (fd < 0 || !Handshake(fd)) {
            if (fd >= 0)
                ::close(fd);
            return;
        }
        // Three-byte payloads counting up, sent in large writes.
        std::string batch;
        for (uint32_t i = 0; i < kMessages; ++i) {
            const char payload[3] = {char(i), char(i >> 8), char(i >> 16)};
            batch += Framed(std::string(payload, 3));
            if (batch.size() > 60000 || i + 1 == kMessages) {
                SendAllFd(fd, batch.data(), batch.size());
                batch.clear();
            }
        }
        ::close(fd);
    });

    uint32_t next = 0;
    bool inOrder = true, left = false;
    int frames = 0, secondAt = -1, secondGreetedAt = -1;
    size_t mostInAFrame = 0, mostSocketBytes = 0;
    double slowestMs = 0;
    int second = -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!left && std::chrono::steady_clock::now() < deadline) {
        const auto start = std::chrono::steady_clock::now();
        Network_Update();
        slowestMs = std::max(slowestMs, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        ++frames;
        std::vector<NetEvent> events;
        DrainNetEvents(events);
        size_t data = 0;
        for (const NetEvent& e : events) {
            if (e.R("type") == double(NETWORK_EVENT_DATA)) {
                ++data;
                const auto* b = reinterpret_cast<const uint8_t*>(e.bytes.data());
                const uint32_t n = e.bytes.size() == 3 ? uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 : ~0u;
                inOrder = inOrder && n == next;
                ++next;
            } else if (e.R("type") == double(NETWORK_EVENT_DISCONNECT)) {
                left = true;
                EXPECT_EQ(next, kMessages) << "the disconnect comes after every message";
            }
        }
        mostInAFrame = std::max(mostInAFrame, data);
        // The flooding client is slot 1 (the server is 0).
        if (const zrSocket* client = g_SocketTable[1].socket)
            mostSocketBytes = std::max(mostSocketBytes, size_t(client->receiveBufferSize) + client->pendingBytes.bytes.size());
        // A new client in the middle of the flood is greeted at once.
        if (second < 0 && next > 10 * uint32_t(NETWORK_SOCKET_MESSAGES_PER_FRAME)) {
            second = ConnectTo(port);
            ASSERT_GE(second, 0);
            secondAt = frames;
        }
        if (second >= 0 && secondGreetedAt < 0) {
            pollfd p{second, POLLIN, 0};
            if (::poll(&p, 1, 0) > 0)
                secondGreetedAt = frames;
        }
    }
    peer.join();
    if (second >= 0)
        ::close(second);

    EXPECT_TRUE(left) << next << " of " << kMessages << " messages in " << frames << " frames";
    EXPECT_EQ(next, kMessages);
    EXPECT_TRUE(inOrder);
    EXPECT_LE(mostInAFrame, size_t(NETWORK_SOCKET_MESSAGES_PER_FRAME));
    EXPECT_GE(frames, int(kMessages / NETWORK_SOCKET_MESSAGES_PER_FRAME)) << "the budget spreads the flood";
    // Bound stated for a socket: its receive buffer and kept bytes stay
    // under 1 MiB, whatever the flood's length.
    EXPECT_LE(mostSocketBytes, size_t(1) << 20);
    // A frame's part is a small slice of a 16.7 ms frame; the bound leaves
    // room for the sanitizer builds.
    EXPECT_LT(slowestMs, 250.0);
    EXPECT_GE(secondGreetedAt, 0) << "the second client was never greeted";
    EXPECT_LE(secondGreetedAt, secondAt + 3);
}

}  // namespace
