// Reliable UDP: the acknowledgement rings of the peers, the resend queue and
// their timers (format and rules in Networking_Reliable.h).
#include "Files/Networking/Networking_Reliable.h"

#include "Files/Base/Base_Console.h"
#include "Files/Networking/Networking_Functions.h"
#include "Files/Networking/Networking_Socket.h"
#include "Files/Networking/Networking_Table.h"
#include "Platform/Platform_Crc32.h"
#include "Platform/Platform_Timing.h"

#include <cstring>
#include <list>
#include <string>
#include <unordered_map>

namespace {

// Builds the value byte by byte, so it works at any alignment and on any byte order: 01 02 00 00
// reads as 513.
uint32_t ReadU32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

void WriteU32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

// A resolved destination: the IPv6 (or IPv4-mapped) address and port.
struct Destination {
    bool valid = false;
    uint8_t address[16] = {};
    uint16_t port = 0;
    // An unresolved destination equals nothing, not even another unresolved one, so a failed
    // lookup can never match an acknowledgement's sender.
    bool operator==(const Destination& o) const
    {
        return valid && o.valid && port == o.port && std::memcmp(address, o.address, 16) == 0;
    }
};

Destination Resolve(const char* host, int32_t port)
{
    Destination out;
    SOCKADDR_IN6 resolved{};
    // Only the address is taken from the lookup; the port is the caller's. On failure the result
    // stays invalid.
    if (Network_ResolveAddressTo(host, &resolved)) {
        std::memcpy(out.address, resolved.sin6_addr.bytes, 16);
        out.port = uint16_t(port);
        out.valid = true;
    }
    return out;
}

int64_t Now() { return Timing_GetMicroseconds(); }

// The difference is taken in whole microseconds before it becomes a float, because the large clock
// values themselves would lose precision. From 1000000 to 1500000 is 0.5 seconds.
bool Elapsed(int64_t since, int64_t now, float interval) { return float(now - since) / 1000000.0f > interval; }

}  // namespace

// One remote sender as seen by one socket. The ring does two jobs: all its entries serve to
// recognise duplicates, while those from readIndex up to writeIndex still wait for
// acknowledgement. The indexes are single bytes, so the ring cannot have more than 256 entries.
struct ReliablePeer {
    std::string host;
    int32_t port = 0;
    int32_t socketId = -1;
    int32_t received[RELIABLE_RING_SIZE] = {};
    uint8_t readIndex = 0;
    uint8_t writeIndex = 0;
    int64_t lastFlush = 0;

    // Adding the ring size keeps the result positive after writeIndex wraps: read 5 and write 2
    // gives the ring size less 3. Equal indexes mean that nothing waits.
    int32_t Waiting() const { return (int32_t(writeIndex) - int32_t(readIndex) + RELIABLE_RING_SIZE) % RELIABLE_RING_SIZE; }
    void SendAcks();
};

// The host text is used for sending again, while the resolved destination is compared with the
// sender of an acknowledgement, since a host name and an address can mean the same peer.
struct ResendEntry {
    int32_t id;
    int32_t buffer;  // owned
    std::string host;
    int32_t port;
    int32_t socketId;
    int64_t lastSent;
    Destination destination;
};

namespace {

// Shared by all sockets and peers, acknowledgements included. It starts at 1 because the rings are
// filled with zeros, so a known peer's id 0 would pass for one already received.
int32_t g_nextId = 1;
std::list<ReliablePeer> g_peers;  // in order of creation
std::list<ResendEntry> g_resends;  // oldest send first
// List iterators stay valid while other entries come and go, so they can be kept here. Both
// containers must change together, which RemoveEntry sees to.
std::unordered_map<int32_t, std::list<ResendEntry>::iterator> g_resendById;

void FreeBuffer(int32_t buffer)
{
    if (Network_BufferHooks().free)
        Network_BufferHooks().free(buffer);
}

// Frees the buffer the entry owns. The map goes first because its key is read from the entry,
// which the last line destroys.
void RemoveEntry(std::list<ResendEntry>::iterator it)
{
    FreeBuffer(it->buffer);
    g_resendById.erase(it->id);
    g_resends.erase(it);
}

// A new fast buffer holding a datagram of the type, id and body, its check
// written; -1 when none could be made.
int32_t BuildDatagram(uint8_t type, int32_t id, const uint8_t* body, int32_t bodyLength)
{
    const NetworkBufferHooks& hooks = Network_BufferHooks();
    // The upper limit keeps the sum with the header from overflowing.
    if (!hooks.create || bodyLength < 0 || bodyLength > INT32_MAX - RELIABLE_HEADER_SIZE)
        return -1;
    const int32_t size = bodyLength + RELIABLE_HEADER_SIZE;
    uint8_t* out = nullptr;
    const int32_t buffer = hooks.create(size, false, &out);
    if (buffer < 0 || !out)
        return -1;
    // Clears the bytes after the type that nothing else writes; the check covers them too.
    std::memset(out, 0, RELIABLE_HEADER_SIZE);
    out[4] = type;
    WriteU32(out + 8, uint32_t(id));
    if (bodyLength > 0)
        std::memcpy(out + RELIABLE_HEADER_SIZE, body, size_t(bodyLength));
    // Written last, as it covers everything after its own four bytes, including the type, id and
    // body.
    WriteU32(out, Crc32_Buffer(out + 4, size_t(size - 4)));
    // Sends are cut to the used size, so the datagram would not go out whole without this.
    hooks.setUsedSize(buffer, uint32_t(size));
    return buffer;
}

}  // namespace

// Sends the waiting ids as the body of one datagram. That datagram has an id of its own and is
// queued for resending like any other, so the peer has to acknowledge it in turn.
void ReliablePeer::SendAcks()
{
    const int32_t n = Waiting();
    if (n == 0)
        return;
    std::vector<uint8_t> ids(size_t(n) * 4);
    for (int32_t i = 0; i < n; ++i)
        WriteU32(ids.data() + 4 * i, uint32_t(received[(readIndex + i) % RELIABLE_RING_SIZE]));
    const int32_t id = ReliableUDP_NextId();
    const int32_t buffer = BuildDatagram(RELIABLE_TYPE_ACK, id, ids.data(), n * 4);
    if (buffer >= 0) {
        ReliableUDP_SendRaw(socketId, host.c_str(), port, buffer, -1);
        ReliableUDP_QueueResend(socketId, host.c_str(), port, buffer, id);
    }
    // The ids are no longer waiting but stay in the ring, where they still catch duplicates until
    // overwritten.
    readIndex = writeIndex;
    lastFlush = Now();
}

int32_t ReliableUDP_NextId() { return g_nextId++; }

// Returns the payload inside the caller's datagram, so it lives only as long as that memory. Null
// means there is nothing to deliver: a bad or repeated datagram, or an acknowledgement dealt with
// here.
const uint8_t* ReliableUDP_Receive(int32_t socketId, const uint8_t* datagram, int32_t length, const char* sender,
                                   int32_t senderPort)
{
    // Shorter than any header: nothing in it can be read.
    if (length < RELIABLE_PLAIN_HEADER_SIZE)
        return nullptr;
    if (Crc32_Buffer(datagram + 4, size_t(length - 4)) != ReadU32(datagram)) {
        g_OutputConsole.Output("RELY: crc on incoming packet from %s:%d does not match, discarding!\n", sender, senderPort);
        return nullptr;
    }
    const uint8_t type = datagram[4];
    if (type == RELIABLE_TYPE_PLAIN)
        return datagram + RELIABLE_PLAIN_HEADER_SIZE;
    if (type != RELIABLE_TYPE_RELIABLE && type != RELIABLE_TYPE_ACK) {
        g_OutputConsole.Output("RELY: malformed packet from %s:%d (unknown type).  discarding!\n", sender, senderPort);
        return nullptr;
    }
    // The plain header is shorter, so the first length test does not yet cover the id.
    if (length < RELIABLE_HEADER_SIZE)
        return nullptr;
    const int32_t id = int32_t(ReadU32(datagram + 8));
    // Comes before the types are told apart, so acknowledgements are recorded and answered as
    // well, and a repeated one is not processed twice.
    if (!ReliableUDP_MarkReceived(socketId, sender, senderPort, id))
        return nullptr;
    if (type == RELIABLE_TYPE_RELIABLE)
        return datagram + RELIABLE_HEADER_SIZE;
    // An acknowledgement cancels only what this socket sent to its sender.
    const Destination from = Resolve(sender, senderPort);
    // Three words are the header and the rest are ids: 20 bytes hold 2, and 23 bytes also hold 2,
    // the odd bytes being ignored.
    const int32_t count = length / 4 - 3;
    for (int32_t i = 0; i < count; ++i) {
        const auto found = g_resendById.find(int32_t(ReadU32(datagram + RELIABLE_HEADER_SIZE + 4 * i)));
        if (found == g_resendById.end())
            continue;
        const ResendEntry& entry = *found->second;
        // Each id is looked up afresh, so removing an entry does not disturb the loop.
        if (entry.socketId == socketId && entry.destination == from)
            RemoveEntry(found->second);
    }
    return nullptr;
}

// Records an id and returns true if it is new for this socket, host and port. Hosts are compared
// as text.
bool ReliableUDP_MarkReceived(int32_t socketId, const char* host, int32_t port, int32_t id)
{
    ReliablePeer* peer = nullptr;
    for (ReliablePeer& p : g_peers)
        if (p.socketId == socketId && p.port == port && p.host == host) {
            peer = &p;
            break;
        }
    if (peer) {
        for (int32_t received : peer->received)
            if (received == id) {
                g_OutputConsole.Output("Already received packet %d from %s:%d\n", id, host, port);
                return false;
            }
    } else {
        // Every sender makes a peer: a socket keeps its newest 1,024.
        int32_t count = 0;
        auto oldest = g_peers.end();
        // The list is in order of creation, so the first match is the socket's oldest peer; the
        // count goes on to cover the rest.
        for (auto it = g_peers.begin(); it != g_peers.end(); ++it)
            if (it->socketId == socketId && count++ == 0)
                oldest = it;
        if (count >= RELIABLE_MAX_PEERS_PER_SOCKET) {
            g_OutputConsole.Output("RELY: more than %d peers on socket %d, forgetting %s:%d\n",
                                   RELIABLE_MAX_PEERS_PER_SOCKET, socketId, oldest->host.c_str(), oldest->port);
            g_peers.erase(oldest);
        }
        g_peers.emplace_back();
        peer = &g_peers.back();
        peer->host = host;
        peer->port = port;
        peer->socketId = socketId;
        peer->lastFlush = Now();
    }
    peer->received[peer->writeIndex] = id;
    peer->writeIndex = uint8_t((peer->writeIndex + 1) % RELIABLE_RING_SIZE);
    // Flushed one short of full: another id would make the indexes equal, which reads as nothing
    // waiting.
    if (peer->Waiting() == RELIABLE_RING_SIZE - 1)
        peer->SendAcks();
    return true;
}

int32_t ReliableUDP_Send(int32_t socketId, const char* host, int32_t port, const uint8_t* data, int32_t size)
{
    const int32_t id = ReliableUDP_NextId();
    const int32_t buffer = BuildDatagram(RELIABLE_TYPE_RELIABLE, id, data, size);
    if (buffer < 0)
        return -1;
    const int32_t sent = ReliableUDP_SendRaw(socketId, host, port, buffer, size + RELIABLE_HEADER_SIZE);
    // Queued even when the first send failed, so the update tries it again. From here the queue
    // owns the buffer.
    ReliableUDP_QueueResend(socketId, host, port, buffer, id);
    if (sent > RELIABLE_HEADER_SIZE)
        return sent - RELIABLE_HEADER_SIZE;
    // With a 12-byte header, 112 bytes sent answer 100. A count that does not exceed the header
    // becomes -4, and negative codes pass through.
    return sent >= 0 ? -4 : sent;
}

// A negative size means all the used bytes. The raw path is used because the buffer already holds
// its complete header.
int32_t ReliableUDP_SendRaw(int32_t socketId, const char* host, int32_t port, int32_t buffer, int32_t size)
{
    const NetworkBufferHooks& hooks = Network_BufferHooks();
    uint8_t* data = nullptr;
    uint32_t used = 0;
    if (!hooks.find || !hooks.find(buffer, &data, &used))
        return -1;
    return Network_SendUDP(socketId, host, port, buffer, size < 0 ? int32_t(used) : size, false, "network_send_udp_raw");
}

// Takes over the buffer, which RemoveEntry frees later. The destination is resolved once here, so
// matching acknowledgements needs no further lookup of the host.
void ReliableUDP_QueueResend(int32_t socketId, const char* host, int32_t port, int32_t buffer, int32_t id)
{
    g_resends.push_back(ResendEntry{id, buffer, host ? host : "", port, socketId, Now(), Resolve(host, port)});
    g_resendById[id] = std::prev(g_resends.end());
}

void ReliableUDP_Update()
{
    const int64_t now = Now();
    for (ReliablePeer& peer : g_peers)
        if (Elapsed(peer.lastFlush, now, RELIABLE_ACK_INTERVAL))
            peer.SendAcks();
    // One successful resend a frame, oldest first; a failed one is dropped.
    while (!g_resends.empty() && Elapsed(g_resends.front().lastSent, now, RELIABLE_RESEND_INTERVAL)) {
        const auto front = g_resends.begin();
        if (ReliableUDP_SendRaw(front->socketId, front->host.c_str(), front->port, front->buffer, -1) < 0) {
            RemoveEntry(front);
            continue;
        }
        front->lastSent = now;
        // Splicing moves the node without copying it, so the iterator kept in g_resendById stays
        // valid.
        g_resends.splice(g_resends.end(), g_resends, front);
        break;
    }
}

// Drops the peers and queued datagrams of a socket, so that a later socket with the same index
// does not inherit them.
void ReliableUDP_ForgetSocket(int32_t socketId)
{
    if (socketId < 0)
        return;
    g_peers.remove_if([&](const ReliablePeer& p) { return p.socketId == socketId; });
    for (auto it = g_resends.begin(); it != g_resends.end();) {
        // Taken before the removal, which destroys the current node.
        const auto next = std::next(it);
        if (it->socketId == socketId)
            RemoveEntry(it);
        it = next;
    }
}

// A negative id counts the peers of all sockets.
int32_t ReliableUDP_PeerCount(int32_t socketId)
{
    int32_t n = 0;
    for (const ReliablePeer& p : g_peers)
        n += socketId < 0 || p.socketId == socketId;
    return n;
}

// A negative id counts the whole queue, queued acknowledgements included.
int32_t ReliableUDP_ResendCount(int32_t socketId)
{
    int32_t n = 0;
    for (const ResendEntry& e : g_resends)
        n += socketId < 0 || e.socketId == socketId;
    return n;
}
