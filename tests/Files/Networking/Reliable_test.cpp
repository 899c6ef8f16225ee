// Reliable UDP between sockets on 127.0.0.1, with peers written here that
// capture, drop, repeat or forge datagrams. The timers run on the fake clock.
#include "NetFixture.h"

#include "Files/Networking/Networking_Reliable.h"
#include "Files/Networking/Networking_Update.h"
#include "Shim/Kernel/Kernel_Fake.h"

#include <zlib.h>

namespace {

// Copies through memcpy because the offset may be unaligned, and reads the host's byte order.
// Nothing checks the length: the string must hold at least at + 4 bytes.
uint32_t U32(const std::string& s, size_t at)
{
    uint32_t v;
    std::memcpy(&v, s.data() + at, 4);
    return v;
}

// A datagram of the type, id and body with a right check (or a wrong one).
std::string Datagram(uint8_t type, int32_t id, const std::string& body, bool goodCheck = true)
{
    // The header is twelve bytes: the check in 0 to 3, the type in 4, zeros in 5 to 7 and the id
    // in 8 to 11. The body starts at 12.
    std::string out(12, '\0');
    out[4] = char(type);
    std::memcpy(out.data() + 8, &id, 4);
    out += body;
    // Comes last because it covers everything from byte 4 on, so the type, id and body must
    // already be in place. zlib's crc32 ends by inverting its result, and the ~ takes that back.
    uint32_t check = uint32_t(~crc32(0, reinterpret_cast<const Bytef*>(out.data() + 4), uInt(out.size() - 4)));
    // One flipped bit makes the check wrong while the rest of the datagram stays well formed, so
    // only the check can be the reason for a discard.
    if (!goodCheck)
        check ^= 1;
    std::memcpy(out.data(), &check, 4);
    return out;
}

// A plain UDP socket on 127.0.0.1.
struct Peer {
    // Owned by the Peer and closed by its destructor. A copy would close the same descriptor
    // again, so keep each Peer a plain local.
    int fd = -1;
    int port = 0;
    Peer()
    {
        fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
        // The bind left the port at zero, so the number the kernel picked has to be read back
        // before anyone can send here.
        socklen_t len = sizeof(a);
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
    }
    ~Peer() { ::close(fd); }
    void SendTo(int toPort, const std::string& bytes) const
    {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(uint16_t(toPort));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
    }
    // Every datagram waiting (after a short wait for the first).
    std::vector<std::string> Take(int waitMs = 50) const
    {
        std::vector<std::string> out;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, waitMs) <= 0)
            return out;
        // Larger than any UDP payload over IPv4, so a datagram is never cut short and the tests
        // can compare whole sizes.
        char buffer[70000];
        for (;;) {
            const ssize_t n = ::recv(fd, buffer, sizeof(buffer), MSG_DONTWAIT);
            // Only an error ends the loop, normally the one for an empty queue. A datagram of zero
            // bytes gives n == 0 and is kept as an empty string.
            if (n < 0)
                break;
            out.emplace_back(buffer, size_t(n));
        }
        return out;
    }
};

class Reliable : public NetTest {
protected:
    void SetUp() override
    {
        NetTest::SetUp();
        ShimFake_UseFakeClock(true);
    }
    void TearDown() override
    {
        // The sockets go while the fake clock is still on, so none of them carries times taken
        // from it over to the real clock.
        Network_FreeAllSockets();
        ShimFake_UseFakeClock(false);
        NetTest::TearDown();
    }
    // A reliable (or plain) UDP socket bound to a port of the kernel's choosing.
    int32_t Socket(bool reliable, int* port)
    {
        const int32_t id = int32_t(Call("network_create_socket_ext", {1, 0}));
        EXPECT_GE(id, 0);
        // Reliable UDP is a setting made on an existing socket, so both kinds are created the same
        // way and differ only in this call.
        if (reliable)
            Call("network_set_config", {2, id});
        // The IPv6 form has room for either family, and the port sits at the same offset in both,
        // so sin6_port is right for an IPv4 address too.
        SOCKADDR_IN6 bound{};
        int32_t len = sizeof(bound);
        ws::getsockname(g_SocketTable[id].socket->handle, reinterpret_cast<SOCKADDR*>(&bound), &len);
        *port = ntohs(bound.sin6_port);
        return id;
    }
    // A few frames with real waits between them, for loopback delivery.
    static void Frames(int n = 5)
    {
        // Each pass is a single Network_Update. Tests that count resends per frame rely on this
        // and call Frames(1).
        for (int i = 0; i < n; ++i) {
            Network_Update();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    static void AdvanceSeconds(double s) { ShimFake_Advance(int64_t(s * 1e9)); }
    int32_t Send(int32_t socket, int port, const std::string& bytes)
    {
        // The buffer is freed as soon as the call returns, so a later resend cannot read from it.
        // TearDown also expects no test buffer to be left.
        const int32_t buffer = NewBuffer(bytes);
        const int32_t rc = int32_t(Call("network_send_udp", {socket, "127.0.0.1", port, Arg::Buf(buffer), int(bytes.size())}));
        kTestBufferHooks.free(buffer);
        return rc;
    }
};

TEST_F(Reliable, TheWireFormatAndItsResends)
{
    int aPort;
    const int32_t a = Socket(true, &aPort);
    Peer peer;
    const std::string payload(100, 'r');
    EXPECT_EQ(Send(a, peer.port, payload), 100);
    std::vector<std::string> got = peer.Take();
    ASSERT_EQ(got.size(), 1u);
    const std::string wire = got[0];
    // 12 header bytes and the 100 of the payload. The send above returned 100, so its result does
    // not count the header.
    ASSERT_EQ(wire.size(), 112u);
    EXPECT_EQ(U32(wire, 0), uint32_t(~crc32(0, reinterpret_cast<const Bytef*>(wire.data() + 4), uInt(wire.size() - 4))));
    EXPECT_EQ(wire[4], 1);
    EXPECT_EQ(wire.substr(5, 3), std::string(3, '\0'));
    EXPECT_EQ(wire.substr(12), payload);
    const int32_t id = int32_t(U32(wire, 8));

    // The peer never acknowledges: a resend every 3 s, not before.
    for (int round = 0; round < 2; ++round) {
        // The wait starts over at each resend. From the first send, the socket is quiet at 2.9 s,
        // resends at 3.1 s, is quiet again at 6.0 s and resends at 6.2 s.
        AdvanceSeconds(2.9);
        Frames(1);
        EXPECT_TRUE(peer.Take(5).empty());
        AdvanceSeconds(0.2);
        Frames(1);
        got = peer.Take();
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0], wire);
    }
    // Two waiting: one resend per frame, oldest first.
    EXPECT_EQ(Send(a, peer.port, "second"), 6);
    // Takes the first sending of "second" out of the way, so what is read after the clock moves
    // can only be resends.
    peer.Take();
    AdvanceSeconds(3.1);
    Frames(1);
    got = peer.Take();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], wire);
    Frames(1);
    got = peer.Take();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].substr(12), "second");

    // An acknowledgement from another address cancels nothing; the peer's own does.
    Peer stranger;
    // The acknowledged id travels in the body. 900000 is the acknowledgement's own id and plays no
    // part in the match.
    const std::string ack = Datagram(2, 900000, std::string(reinterpret_cast<const char*>(&id), 4));
    // Though it cancels nothing, this datagram makes the stranger a known peer of the socket,
    // hence the peer count of 2 further down.
    stranger.SendTo(aPort, ack);
    Frames();
    const int32_t waiting = ReliableUDP_ResendCount(a);
    EXPECT_EQ(waiting, 2);
    peer.SendTo(aPort, Datagram(2, 900001, std::string(reinterpret_cast<const char*>(&id), 4)));
    Frames();
    // The one left is "second", whose id was never acknowledged.
    EXPECT_EQ(ReliableUDP_ResendCount(a), 1);
    // Destroying the socket frees its peers and what it still resends.
    EXPECT_EQ(ReliableUDP_PeerCount(a), 2);
    Call("network_destroy", {a});
    EXPECT_EQ(ReliableUDP_PeerCount(a), 0);
    EXPECT_EQ(ReliableUDP_ResendCount(a), 0);
}

TEST_F(Reliable, ReceivingChecksDuplicatesAndMalformedDatagrams)
{
    int bPort;
    Socket(true, &bPort);
    Peer peer;
    const std::string one = Datagram(1, 4242, Framed("once"));
    // The log text is compared with everything logged during the row, so an additional message
    // fails the row as well.
    struct Row {
        const char* name;
        std::string datagram;
        std::string event;  // the data event's bytes; "-" for none
        std::string log;
    };
    const std::string from = "127.0.0.1:" + std::to_string(peer.port);
    // The order matters: "again" is a repeat only because "reliable" sent the same bytes before
    // it. The "plain" datagram keeps 8 header bytes, since type 0 carries no id. Cutting it makes
    // its check stale, so the loop computes a new one, and the loop also tests its event by name,
    // not by the "-" here.
    const Row rows[] = {
        {"reliable", one, "once", ""},
        {"again", one, "-", "Already received packet 4242 from " + from + "\n"},
        {"plain", Datagram(0, 0, "").substr(0, 8) + "plain bytes", "-", ""},
        {"bad check", Datagram(1, 77, "x", false), "-", "RELY: crc on incoming packet from " + from + " does not match, discarding!\n"},
        {"unknown type", Datagram(7, 78, "x"), "-", "RELY: malformed packet from " + from + " (unknown type).  discarding!\n"},
        {"too short for any header", std::string(7, '\0'), "-", ""},
        {"too short for its type", Datagram(1, 79, "").substr(0, 9), "-", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        NetEvents().clear();
        ClearLog();
        std::string datagram = row.datagram;
        if (std::string(row.name) == "plain") {
            // Type 0 has its check too.
            datagram[4] = 0;
            const uint32_t check = uint32_t(~crc32(0, reinterpret_cast<const Bytef*>(datagram.data() + 4), uInt(datagram.size() - 4)));
            std::memcpy(datagram.data(), &check, 4);
        }
        // Nine bytes hold the check, the type, the zeros and one byte of the id. With a right
        // check, the length alone is left as the reason to drop it, and no check message is
        // logged.
        if (std::string(row.name) == "too short for its type") {
            const uint32_t check = uint32_t(~crc32(0, reinterpret_cast<const Bytef*>(datagram.data() + 4), uInt(datagram.size() - 4)));
            std::memcpy(datagram.data(), &check, 4);
        }
        peer.SendTo(bPort, datagram);
        Frames(3);
        const std::vector<NetEvent> data = EventsOfType(NETWORK_EVENT_DATA);
        if (std::string(row.name) == "plain") {
            ASSERT_EQ(data.size(), 1u);
            EXPECT_EQ(data[0].bytes, "plain bytes");
        } else if (row.event == "-") {
            EXPECT_TRUE(data.empty());
        } else {
            ASSERT_EQ(data.size(), 1u);
            EXPECT_EQ(data[0].bytes, row.event);
            EXPECT_EQ(data[0].R("port"), peer.port);
        }
        EXPECT_EQ(Log(), row.log);
    }
    // The one reliable datagram is acknowledged about a second later.
    peer.Take(5);
    AdvanceSeconds(1.1);
    Frames(1);
    const std::vector<std::string> acks = peer.Take();
    ASSERT_EQ(acks.size(), 1u);
    EXPECT_EQ(acks[0][4], 2);
    // 12 header bytes and one id of 4. The repeat added no second entry, and the discarded ids 77,
    // 78 and 79 are not acknowledged.
    EXPECT_EQ(acks[0].size(), 16u);
    EXPECT_EQ(U32(acks[0], 12), 4242u);

    // 254 within a second: acknowledged at once.
    for (int32_t i = 0; i < 254; ++i)
        peer.SendTo(bPort, Datagram(1, 10000 + i, "x"));
    // The last row left no events, so the count starts from zero. The clock is not advanced here,
    // so the number of datagrams must trigger the acknowledgement, not the one-second delay.
    for (int i = 0; i < 200 && EventsOfType(NETWORK_EVENT_DATA).size() < 254; ++i)
        Frames(1);
    const std::vector<std::string> batch = peer.Take();
    ASSERT_EQ(batch.size(), 1u);
    // 1028 bytes. The ids stand in order of arrival: 10000 at offset 12 and 10253, the 254th, at
    // 12 + 253 * 4 = 1024.
    EXPECT_EQ(batch[0].size(), 12u + 254 * 4);
    EXPECT_EQ(U32(batch[0], 12), 10000u);
    EXPECT_EQ(U32(batch[0], 12 + 253 * 4), 10253u);
}

TEST_F(Reliable, TwoReliableSocketsKeepAcknowledgingEachOther)
{
    int aPort, bPort, cPort;
    const int32_t a = Socket(true, &aPort);
    const int32_t b = Socket(true, &bPort);
    const int32_t plain = Socket(false, &cPort);
    EXPECT_EQ(Send(a, bPort, Framed("hi")), 14);
    Frames();
    ASSERT_EQ(EventsOfType(NETWORK_EVENT_DATA).size(), 1u);
    EXPECT_EQ(EventsOfType(NETWORK_EVENT_DATA)[0].bytes, "hi");
    // Each acknowledgement is acknowledged by the next from the other side:
    // about one datagram a second each way, and nothing piles up.
    const int32_t start = ReliableUDP_NextId();
    for (int second = 0; second < 6; ++second) {
        // Just past the one-second acknowledgement delay and well short of the 3 s resend, so
        // steady acknowledgements leave no reason to resend.
        AdvanceSeconds(1.05);
        Frames(3);
    }
    // Counts the ids handed out strictly between the two calls: with a start of 10 and a later 23,
    // made is 12. Six rounds with one datagram each way give about 12, and the bounds allow for
    // timing.
    const int32_t made = ReliableUDP_NextId() - start - 1;
    EXPECT_GE(made, 9) << made;
    EXPECT_LE(made, 13) << made;
    EXPECT_LE(ReliableUDP_ResendCount(a), 2);
    EXPECT_LE(ReliableUDP_ResendCount(b), 2);
    EXPECT_EQ(EventsOfType(NETWORK_EVENT_DATA).size(), 1u);
    // To a socket without reliable UDP the datagram arrives whole.
    NetEvents().clear();
    EXPECT_EQ(Send(a, cPort, "whole"), 5);
    Frames();
    ASSERT_EQ(EventsOfType(NETWORK_EVENT_DATA).size(), 1u);
    const std::string got = EventsOfType(NETWORK_EVENT_DATA)[0].bytes;
    // The 12 header bytes and the 5 of "whole": a plain socket does not strip the reliable header
    // but delivers it as data.
    EXPECT_EQ(got.size(), 17u);
    EXPECT_EQ(got.substr(12), "whole");
    EXPECT_EQ(EventsOfType(NETWORK_EVENT_DATA)[0].R("id"), plain);
}

TEST_F(Reliable, ASocketKeepsAtMostItsNewest1024Peers)
{
    ClearLog();
    for (int32_t port = 1; port <= RELIABLE_MAX_PEERS_PER_SOCKET + 1; ++port)
        EXPECT_TRUE(ReliableUDP_MarkReceived(7, "127.0.0.1", port, 1));
    EXPECT_EQ(ReliableUDP_PeerCount(7), RELIABLE_MAX_PEERS_PER_SOCKET);
    // Ports 1 to 1025 stand for that many peers, and the last one pushes out port 1. The 1024 in
    // this text and the 1025 below are literals, so they must change along with the constant.
    EXPECT_EQ(Log(), "RELY: more than 1024 peers on socket 7, forgetting 127.0.0.1:1\n");
    // The newest is still known, the oldest forgotten.
    EXPECT_FALSE(ReliableUDP_MarkReceived(7, "127.0.0.1", 1025, 1));
    // True means the id is new for that peer. Port 1 had already sent id 1, so true here shows
    // that its history went with it.
    EXPECT_TRUE(ReliableUDP_MarkReceived(7, "127.0.0.1", 1, 1));
    ReliableUDP_ForgetSocket(7);
    EXPECT_EQ(ReliableUDP_PeerCount(-1), 0);
}

// Senders taking turns: each event names its own sender, whether the one
// before was the same address or another.
TEST_F(Reliable, EachDatagramNamesItsOwnSender)
{
    int port;
    Socket(false, &port);
    Peer v4;
    const int v6 = ::socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in6 to{};
    to.sin6_family = AF_INET6;
    to.sin6_port = htons(uint16_t(port));
    to.sin6_addr = in6addr_loopback;
    // Covers each kind of change between neighbours: IPv4 after IPv4, IPv6 after IPv4, IPv4 after
    // IPv6 and IPv6 after IPv6.
    const char* const order[] = {"127.0.0.1", "127.0.0.1", "::1", "127.0.0.1", "::1", "::1"};
    for (const char* sender : order) {
        // The payload names the address it is sent from, so each event can be checked against its
        // own bytes as well as against the order.
        const std::string datagram = Framed(sender);
        if (sender[0] == ':')
            ::sendto(v6, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
        else
            v4.SendTo(port, datagram);
        // Two different sockets send here, so the pause keeps the datagrams arriving in the order
        // the final loop expects.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    for (int i = 0; i < 50 && EventsOfType(NETWORK_EVENT_DATA).size() < std::size(order); ++i)
        Frames(1);
    ::close(v6);
    const std::vector<NetEvent> data = EventsOfType(NETWORK_EVENT_DATA);
    ASSERT_EQ(data.size(), std::size(order));
    for (size_t i = 0; i < data.size(); ++i) {
        EXPECT_EQ(data[i].bytes, order[i]);
        EXPECT_EQ(data[i].T("ip"), order[i]);
    }
}

}  // namespace
