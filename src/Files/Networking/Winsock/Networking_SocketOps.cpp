// zrSocket's socket layer: creation, options, binding, connecting with a
// time-out, reads and writes, broadcast and link-local multicast.
#include "Files/Networking/Networking_Socket.h"

#include "Files/Base/Base_Console.h"
#include "Files/Networking/Networking_Table.h"
#include "Files/Networking/Networking_WebSocket.h"
#include "Platform/Platform_Timing.h"

#include <cstdlib>
#include <cstring>

namespace {

// The sender text of the last RecvFrom (main thread, under SocketMutex).
char g_senderText[256];

// The IPv6 group the log texts write as FF02::1. It has link-local scope, so the address alone
// doesn't say which interface is meant: joins name one by index, sends by scope id.
const uint8_t kAllNodes[16] = {0xFF, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};

// Winsock takes on/off options as a four-byte integer, hence the int32_t instead of the bool
// itself. Returns 0 on success, like setsockopt.
int32_t SetBool(SOCKET handle, int level, int name, bool on)
{
    const int32_t value = on ? 1 : 0;
    return ws::setsockopt(handle, level, name, &value, sizeof(value));
}

// The linger time is zero seconds in both cases. Switched on, that makes closesocket drop unsent
// data and reset the connection; switched off, closesocket returns at once and the remaining data
// is still sent in the background.
int32_t SetLinger(SOCKET handle, bool on)
{
    LINGER linger{uint16_t(on ? 1 : 0), 0};
    return ws::setsockopt(handle, ws::SOL_SOCKET, ws::SO_LINGER, &linger, sizeof(linger));
}

// FIONBIO asks for the opposite of the parameter: 1 means non-blocking.
int32_t SetBlocking(SOCKET handle, bool blocking)
{
    uint32_t nonBlocking = blocking ? 0 : 1;
    return ws::ioctlsocket(handle, ws::FIONBIO, &nonBlocking);
}

// Leaving needs the same group and interface index as the join did, so both go through one request
// layout.
int32_t JoinOrLeave(SOCKET handle, bool join, uint32_t index)
{
    IPV6_MREQ request{};
    std::memcpy(request.ipv6mr_multiaddr.bytes, kAllNodes, 16);
    request.ipv6mr_interface = index;
    return ws::setsockopt(handle, ws::IPPROTO_IPV6, join ? ws::IPV6_ADD_MEMBERSHIP : ws::IPV6_DROP_MEMBERSHIP, &request,
                          sizeof(request));
}

}  // namespace

// Adds n bytes after the used part; a zero or negative n changes nothing. The vector's size is the
// capacity and used is the real length, so readers must go by used. The data must not point into
// this buffer, because the resize may move it.
void SocketBytes::Append(const uint8_t* data, int64_t n)
{
    if (n <= 0)
        return;
    // Grows to half more than needed so that a run of small appends doesn't reallocate each time:
    // with used 100 and n 50 the new size is 150 + 75 = 225.
    if (int64_t(bytes.size()) < used + n)
        bytes.resize(size_t(used + n) + size_t(used + n) / 2);
    std::memcpy(bytes.data() + used, data, size_t(n));
    used += n;
}

zrSocket::zrSocket(int32_t type, int32_t messageSizeLimit) : type(type), messageSizeLimit(messageSizeLimit) {}

// Takes over a handle that is already connected; Close, and so the destructor, will close it. No
// options are set here, CreateSocket does that.
zrSocket::zrSocket(int32_t type, int32_t messageSizeLimit, SOCKET accepted, bool allocateReceiveBuffer)
    : handle(accepted), type(type), messageSizeLimit(messageSizeLimit)
{
    if (allocateReceiveBuffer)
        AllocReceiveBuffer(SOCKET_RECEIVE_BUFFER_ACCEPTED);
}

zrSocket::~zrSocket() { Close(); }

// Replaces the buffer, and the old contents are lost. If the allocation fails the size becomes 0,
// so the size always matches what can be written.
void zrSocket::AllocReceiveBuffer(int32_t size)
{
    std::free(receiveBuffer);
    receiveBuffer = static_cast<uint8_t*>(std::malloc(size_t(size)));
    receiveBufferSize = receiveBuffer ? size : 0;
}

// Unlike AllocReceiveBuffer this keeps the contents and never shrinks. When realloc fails the old
// block is still valid and stays in place with its old size, so a caller that needs the room must
// look at receiveBufferSize afterwards.
void zrSocket::GrowReceiveBuffer(int32_t size)
{
    if (size <= receiveBufferSize)
        return;
    if (auto* grown = static_cast<uint8_t*>(std::realloc(receiveBuffer, size_t(size)))) {
        receiveBuffer = grown;
        receiveBufferSize = size;
    }
}

// Makes the handle if there is none and then sets its options; a handle that already exists just
// gets the options again. Returns 0 on success. The socket is left non-blocking, and the WebSocket
// types are plain TCP streams at this level.
int32_t zrSocket::CreateSocket()
{
    int kind, protocol;
    if (type == eSocketType_tcp || type == eSocketType_ws || type == eSocketType_wss) {
        kind = ws::SOCK_STREAM;
        protocol = 0;
    } else if (type == eSocketType_udp) {
        kind = ws::SOCK_DGRAM;
        protocol = ws::IPPROTO_UDP;
    } else {
        return -1;
    }
    if (handle == INVALID_SOCKET) {
        handle = ws::socket(ws::AF_INET6, kind, protocol);
        if (handle == INVALID_SOCKET) {
            g_OutputConsole.Output("Error: Can't create socket\n");
            return -1;
        }
    }
    // No-delay and linger belong to streams; a datagram socket skips them.
    if (type != eSocketType_udp) {
        if (int32_t rc = SetBool(handle, ws::IPPROTO_TCP, ws::TCP_NODELAY, true); rc != 0) {
            g_OutputConsole.Output("Error (0x%8x): Could not set socket option\n", unsigned(ws::WSAGetLastError()));
            return rc;
        }
        if (int32_t rc = SetLinger(handle, debuggerMode); rc != 0) {
            g_OutputConsole.Output("Error (0x%08x): Could not set socket option\n", unsigned(ws::WSAGetLastError()));
            return rc;
        }
    }
    // Windows makes IPv6 sockets IPv6-only by default. With the option off, one AF_INET6 socket
    // also carries IPv4, through IPv4-mapped addresses; the resolver and the broadcast code count
    // on that. It has to be set before the socket is bound.
    if (int32_t rc = SetBool(handle, ws::IPPROTO_IPV6, ws::IPV6_V6ONLY, false); rc != 0) {
        g_OutputConsole.Output("Error attempting to set IPV6_V6ONLY\n");
        return rc;
    }
    if (SetBlocking(handle, false) != 0)
        g_OutputConsole.Output("Error: Can't put socket into ASYNC mode\n");
    // Applies the time-outs kept in the fields, which may have been set before the handle existed.
    return SetTimeouts(receiveTimeout, sendTimeout);
}

// Tries a plain bind first, so the option is used only when the port can't be had without it. On
// Windows SO_REUSEADDR lets a socket bind to a port that is still in use. The result is that of
// the last attempt.
int32_t zrSocket::Bind(const SOCKADDR* address, int32_t length)
{
    int32_t rc = ws::bind(handle, address, length);
    if (rc == 0)
        return rc;
    g_OutputConsole.Output("Error (0x%8x): Can't bind port\n", unsigned(ws::WSAGetLastError()));
    g_OutputConsole.Output("Setting SO_REUSEADDR and retrying...");
    SetBool(handle, ws::SOL_SOCKET, ws::SO_REUSEADDR, true);
    rc = ws::bind(handle, address, length);
    if (rc != 0)
        g_OutputConsole.Output("Error (0x%8x): Can't bind port even with SO_REUSEADDR\n", unsigned(ws::WSAGetLastError()));
    return rc;
}

int32_t zrSocket::Listen(int32_t backlog)
{
    const int32_t rc = ws::listen(handle, backlog);
    if (rc != 0)
        g_OutputConsole.Output("Error: Can't listen to socket\n");
    return rc;
}

SOCKET zrSocket::Accept()
{
    // accept reads this as the room available and overwrites it with the peer's real length, so it
    // must be reset before each call.
    addressLength = int32_t(sizeof(address));
    const SOCKET accepted = ws::accept(handle, reinterpret_cast<SOCKADDR*>(&address), &addressLength);
    if (accepted == INVALID_SOCKET)
        Network_LogWSAError();
    // The new handle belongs to the caller. On a non-blocking listener INVALID_SOCKET may just
    // mean that nobody is waiting.
    return accepted;
}

// Resolves the host, starts a non-blocking connect and then either returns at once
// (g_network_async_connect, finished through PollConnect) or waits for the outcome. 0 means
// connected or under way; any other value is a failure. Once connect has been called, each failure
// path closes the handle.
int32_t zrSocket::ConnectWithTimeout(const char* hostText, int32_t portNumber)
{
    SOCKADDR_STORAGE* resolved = Network_ResolveAddress(hostText);
    if (!resolved)
        return -1;
    // The resolver gives IPv4 hosts in IPv4-mapped IPv6 form, so the IPv6 layout fits every
    // result.
    auto* a6 = reinterpret_cast<SOCKADDR_IN6*>(resolved);
    a6->sin6_port = ws::htons(uint16_t(portNumber));
    DWORD size = sizeof(host);
    if (ws::WSAAddressToStringA(reinterpret_cast<SOCKADDR*>(resolved), sizeof(SOCKADDR_STORAGE), nullptr, host, &size) != 0) {
        g_OutputConsole.Output("Socket WSAAddressToStringA failed\n");
        delete resolved;
        return SOCKET_ERROR;
    }
    port = portNumber;
    if (handle == INVALID_SOCKET)
        CreateSocket();
    // Repeated here because a handle that already existed did not pass through CreateSocket above.
    SetBool(handle, ws::IPPROTO_TCP, ws::TCP_NODELAY, true);
    if (SetLinger(handle, true) != 0)
        g_OutputConsole.Output("Error (0x%08x): Could not set socket option\n", unsigned(ws::WSAGetLastError()));
    SetBool(handle, ws::IPPROTO_IPV6, ws::IPV6_V6ONLY, false);
    // connect must not block, otherwise the time-out below would have no effect.
    if (SetBlocking(handle, false) != 0)
        g_OutputConsole.Output("ioctlsocket failed with error: %ld\n", long(ws::WSAGetLastError()));

    int32_t rc = ws::connect(handle, reinterpret_cast<SOCKADDR*>(resolved), int32_t(sizeof(SOCKADDR_STORAGE)));
    g_NetworkLastConnectError = rc;
    delete resolved;
    if (rc != 0) {
        const int32_t error = ws::WSAGetLastError();
        // WSAEWOULDBLOCK is the normal answer of a non-blocking connect: the attempt has started.
        // Other errors are final.
        if (error != WSAEWOULDBLOCK) {
            g_OutputConsole.Output("Socket(%d): Connection to %s failed (%u)\n", id, hostText, unsigned(error));
            CloseHandle();
            return rc;
        }
    }
    if (g_network_async_connect) {
        // The handle stays non-blocking on this path; connectStart gives the time from which the
        // wait can be measured.
        connecting = true;
        connectStart = Timing_GetMicroseconds();
        return 0;
    }
    // The wait sleeps in the kernel for the whole time-out (never spins).
    WSAPOLLFD entry{handle, ws::POLLWRNORM, 0};
    // WSAPoll takes a negative time as "wait for ever", so negative settings become 0, a single
    // look without waiting.
    const int ready = ws::WSAPoll(&entry, 1, g_network_connect_timeout < 0 ? 0 : g_network_connect_timeout);
    if (ready > 0) {
        // A poll result only says that the attempt has ended, not how. SO_ERROR holds the outcome,
        // and 0 there without an error or hang-up event means connected.
        int32_t error = 0;
        int32_t length = sizeof(error);
        const bool readable = ws::getsockopt(handle, ws::SOL_SOCKET, ws::SO_ERROR, &error, &length) == 0;
        if (readable && error == 0 && !(entry.revents & (ws::POLLERR | ws::POLLHUP))) {
            // Only this waiting path hands back a blocking socket.
            SetBlocking(handle, true);
            return 0;
        }
        if (readable)
            g_OutputConsole.Output("Socket(%d): Connection to %s failed (%u)\n", id, hostText, unsigned(error));
        else
            g_OutputConsole.Output("Socket(%d): Connection to %s failed (unknown error)\n", id, hostText);
        CloseHandle();
        return -1;
    }
    g_OutputConsole.Output("Socket(%d): Connection to %s failed (timeout)\n", id, hostText);
    CloseHandle();
    return -1;
}

// Checks a connect begun by ConnectWithTimeout without waiting: 1 connected, 0 not decided yet, -1
// failed. On failure it neither closes the handle nor clears connecting; both are left to the
// caller.
int32_t zrSocket::PollConnect()
{
    WSAPOLLFD entry{handle, ws::POLLWRNORM, 0};
    // A failing poll counts as undecided too, so the caller needs its own time limit.
    if (ws::WSAPoll(&entry, 1, 0) <= 0)
        return 0;
    int32_t error = 0;
    int32_t length = sizeof(error);
    const bool readable = ws::getsockopt(handle, ws::SOL_SOCKET, ws::SO_ERROR, &error, &length) == 0;
    if (readable && error == 0 && !(entry.revents & (ws::POLLERR | ws::POLLHUP)))
        return 1;
    if (readable)
        g_OutputConsole.Output("Socket(%d): Connection failed (%u)\n", id, unsigned(error));
    else
        g_OutputConsole.Output("Socket(%d): Connection failed (unknown error)\n", id);
    return -1;
}

// A failed query gives 0, the same as no data waiting.
int32_t zrSocket::BytesAvailable()
{
    uint32_t waiting = 0;
    if (ws::ioctlsocket(handle, ws::FIONREAD, &waiting) != 0)
        return 0;
    // The count is unsigned: 3000000000 waiting bytes are reported as 2147483647 instead of
    // turning negative.
    return waiting > uint32_t(INT32_MAX) ? INT32_MAX : int32_t(waiting);
}

// extraFlags are added to the flags of each receive and send on this socket.
int32_t zrSocket::Recv(void* buffer, int32_t size, int32_t flags)
{
    return ws::recv(handle, buffer, size, flags | int32_t(extraFlags));
}

int32_t zrSocket::Send(const void* data, int32_t length) { return ws::send(handle, data, length, int32_t(extraFlags)); }

// Receives one datagram and tells who sent it; both sender outputs are optional. The text pointer
// leads to the shared g_senderText, which a later datagram from another sender overwrites, so copy
// it to keep it. On an error the outputs are not touched.
int32_t zrSocket::RecvFrom(void* buffer, int32_t size, int32_t flags, const char** senderText, int32_t* senderPort)
{
    SOCKADDR_STORAGE from{};
    int32_t fromLength = sizeof(from);
    const int32_t rc = ws::recvfrom(handle, buffer, size, flags | int32_t(extraFlags), reinterpret_cast<SOCKADDR*>(&from), &fromLength);
    if (rc < 0)
        return rc;
    // Most datagrams come from the sender before: its text is kept.
    static SOCKADDR_STORAGE lastFrom{};
    static int32_t lastFromLength = -1;
    // The comparison covers the whole address with its port, so one host sending from two ports in
    // turn is formatted each time.
    if (fromLength != lastFromLength || std::memcmp(&from, &lastFrom, size_t(fromLength)) != 0) {
        Network_AddressToText(&from, g_senderText, sizeof(g_senderText));
        lastFrom = from;
        lastFromLength = fromLength;
    }
    if (senderText)
        *senderText = g_senderText;
    if (senderPort) {
        if (from.ss_family == ws::AF_INET6)
            *senderPort = ws::ntohs(reinterpret_cast<SOCKADDR_IN6*>(&from)->sin6_port);
        else if (from.ss_family == ws::AF_INET)
            *senderPort = ws::ntohs(reinterpret_cast<SOCKADDR_IN*>(&from)->sin_port);
        else
            *senderPort = 0;
    }
    return rc;
}

// Returns 0 when everything was sent, -1 if the host can't be resolved, -2 if sending failed and
// -3 if only part went out, as when 60 of 100 bytes are taken.
int32_t zrSocket::SendToAddress(const char* hostText, int32_t portNumber, const void* data, int32_t length)
{
    SOCKADDR_IN6 resolved{};
    if (!Network_ResolveAddressTo(hostText, &resolved))
        return -1;
    resolved.sin6_port = ws::htons(uint16_t(portNumber));
    const int32_t sent = ws::sendto(handle, data, length, int32_t(extraFlags), reinterpret_cast<SOCKADDR*>(&resolved),
                                    int32_t(sizeof(SOCKADDR_IN6)));
    if (sent < 0) {
        Network_LogWSAError();
        return -2;
    }
    return sent < length ? -3 : 0;
}

// Sends to the IPv4 broadcast address and, with multicast on, also to the link-local group on each
// known interface. Returns 0, -1 (broadcast not allowed), -2 (a send failed) or -3 (partly sent);
// a failed multicast send replaces an earlier result.
int32_t zrSocket::SendBroadcast(int32_t portNumber, const void* data, int32_t length)
{
    int32_t result = 0;
    bool send = true;
    // The option is asked for once; after a refusal the next call tries again.
    if (!broadcastEnabled) {
        if (SetBool(handle, ws::SOL_SOCKET, ws::SO_BROADCAST, true) != 0) {
            g_OutputConsole.Output("Error setting SO_BROADCAST option (%u)\n", unsigned(ws::WSAGetLastError()));
            result = -1;
            send = false;
        } else {
            broadcastEnabled = true;
        }
    }
    if (send) {
        SOCKADDR_IN6 to{};
        to.sin6_family = ws::AF_INET6;
        to.sin6_port = ws::htons(uint16_t(portNumber));
        to.sin6_addr.bytes[10] = 0xFF;
        to.sin6_addr.bytes[11] = 0xFF;
        std::memset(&to.sin6_addr.bytes[12], 0xFF, 4);
        const int32_t sent = ws::sendto(handle, data, length, int32_t(extraFlags), reinterpret_cast<SOCKADDR*>(&to), sizeof(to));
        if (sent < 0) {
            g_OutputConsole.Output("Error sending broadcast message to 255.255.255.255:%d (%u)\n", portNumber,
                                   unsigned(ws::WSAGetLastError()));
            result = -2;
        } else if (sent < length) {
            result = -3;
        }
    }
    // Runs even when the broadcast was refused or failed, since the two don't depend on each
    // other.
    if (multicast) {
        for (uint32_t index : Network_Interfaces()) {
            SOCKADDR_IN6 to{};
            to.sin6_family = ws::AF_INET6;
            to.sin6_port = ws::htons(uint16_t(portNumber));
            std::memcpy(to.sin6_addr.bytes, kAllNodes, 16);
            // The scope id picks the interface that the datagram leaves by.
            to.sin6_scope_id = index;
            if (ws::sendto(handle, data, length, int32_t(extraFlags), reinterpret_cast<SOCKADDR*>(&to), sizeof(to)) < 0) {
                g_OutputConsole.Output("Failed to send multicast message to [FF02::1%%%u]:%d: (%u)\n", index, portNumber,
                                       unsigned(ws::WSAGetLastError()));
                result = -2;
            }
        }
    }
    return result;
}

// Other socket types only store the flag. Switching off passes an empty set, which leaves all
// joined groups.
void zrSocket::SetMulticast(bool on)
{
    multicast = on;
    if (type == eSocketType_udp)
        SyncMulticastGroups(on ? Network_Interfaces() : std::set<uint32_t>{});
}

// Brings the memberships in line with the wanted interfaces. With 3 and 5 joined and 5 and 7
// wanted, it leaves 3, keeps 5 and joins 7.
void zrSocket::SyncMulticastGroups(const std::set<uint32_t>& wanted)
{
    for (auto it = joinedInterfaces.begin(); it != joinedInterfaces.end();) {
        if (wanted.count(*it)) {
            ++it;
            continue;
        }
        if (JoinOrLeave(handle, false, *it) != 0)
            g_OutputConsole.Output("[Socket %d] Failed to leave multicast group FF02::1%%%u (error code %u)\n", id, *it,
                                   unsigned(ws::WSAGetLastError()));
        // Forgotten even if leaving failed, so it isn't tried again on each call. erase returns
        // the next element, which keeps the loop valid.
        it = joinedInterfaces.erase(it);
    }
    for (uint32_t index : wanted) {
        if (joinedInterfaces.count(index))
            continue;
        // A failed join is not recorded, so the next call tries that interface again.
        if (JoinOrLeave(handle, true, index) != 0)
            g_OutputConsole.Output("[Socket %d] Failed to join multicast group FF02::1%%%u (error code %u)\n", id, index,
                                   unsigned(ws::WSAGetLastError()));
        else
            joinedInterfaces.insert(index);
    }
}

// The values are stored first: even if setting them fails for lack of a handle, CreateSocket
// applies them later. To Winsock 0 means no time limit.
int32_t zrSocket::SetTimeouts(uint32_t receiveMs, uint32_t sendMs)
{
    receiveTimeout = receiveMs;
    sendTimeout = sendMs;
    int32_t rc = ws::setsockopt(handle, ws::SOL_SOCKET, ws::SO_RCVTIMEO, &receiveTimeout, sizeof(receiveTimeout));
    if (rc == 0)
        rc = ws::setsockopt(handle, ws::SOL_SOCKET, ws::SO_SNDTIMEO, &sendTimeout, sizeof(sendTimeout));
    return rc;
}

// Takes effect when the handle is closed. Returns the Winsock error code, not the -1 of
// setsockopt.
int32_t zrSocket::SetAbortiveClose()
{
    if (SetLinger(handle, true) != 0) {
        const int32_t error = ws::WSAGetLastError();
        g_OutputConsole.Output("Error (0x%08x): Could not set socket option\n", unsigned(error));
        return error;
    }
    return 0;
}

// If the peer can't be asked, host and otherPort keep their former values.
void zrSocket::ReadPeerName()
{
    SOCKADDR_STORAGE peer{};
    int32_t length = sizeof(peer);
    if (ws::getpeername(handle, reinterpret_cast<SOCKADDR*>(&peer), &length) != 0)
        return;
    // Scripts see IPv4 peers dotted, not as their IPv4-mapped form.
    Network_AddressToText(&peer, host, int32_t(sizeof(host)));
    if (peer.ss_family == ws::AF_INET6)
        otherPort = ws::ntohs(reinterpret_cast<SOCKADDR_IN6*>(&peer)->sin6_port);
    else if (peer.ss_family == ws::AF_INET)
        otherPort = ws::ntohs(reinterpret_cast<SOCKADDR_IN*>(&peer)->sin_port);
}

// Resetting the handle makes a second call do nothing; without it the number could be closed again
// after Winsock has given it to another socket.
void zrSocket::CloseHandle()
{
    if (handle != INVALID_SOCKET)
        ws::closesocket(handle);
    handle = INVALID_SOCKET;
}

// Leaves the handle open. Pointers and sizes are reset together, so the call can be repeated and
// buffers can be allocated anew.
void zrSocket::FreeBuffers()
{
    DeleteWebSocketClient();
    std::free(receiveBuffer);
    receiveBuffer = nullptr;
    receiveBufferSize = 0;
    // Swapping with an empty vector gives the memory back; clear() would keep it.
    std::vector<uint8_t>().swap(deliveryCopy);
    std::free(fragmentBuffer);
    fragmentBuffer = nullptr;
    fragmentBufferSize = 0;
    fragmentLength = 0;
    delete[] webSocketProtocol;
    webSocketProtocol = nullptr;
}

// Also run by the destructor, so it must cope with a socket that is already closed.
void zrSocket::Close()
{
    FreeBuffers();
    CloseHandle();
    // Closing the handle ends the memberships.
    joinedInterfaces.clear();
    delete url;
    url = nullptr;
    pendingBytes.Free();
    pendingFrame.Free();
}

void zrSocket::DeleteWebSocketClient()
{
    delete webSocketClient;
    webSocketClient = nullptr;
}
