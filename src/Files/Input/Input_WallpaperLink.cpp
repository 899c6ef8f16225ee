// The companion link: connecting once per retry interval, the ping, reading
// and cutting the stream into messages, and sending.
//
// Connection states: disconnected (no socket) -> an attempt every retry
// interval -> connected; a failed send, a bad length or a listener owned by
// another user goes back to disconnected.
#include "Files/Input/Input_Wallpaper.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "Files/Base/Base_Console.h"
#include "Files/Networking/Networking_Socket.h"
#include "Files/Networking/Networking_Table.h"
#include "Platform/Platform_Timing.h"

namespace {

// Owned here: Wallpaper_CreateNetworkManager makes it and Wallpaper_DestroyNetworkManager deletes
// it and sets it back to null.
NetworkManager* s_link = nullptr;
WallpaperOwnerCheck s_ownerCheck = nullptr;

// The ping, 16 bytes.
constexpr char kPing[] = "{\"type\": \"ping\"}";
// sizeof counts the terminating NUL, which is not sent, hence the 1 taken off here and in Process.
static_assert(sizeof kPing - 1 == 16, "the ping is 16 bytes");

// The connection attempt waits at most this long (loopback answers at once).
constexpr int32_t kConnectTimeoutMs = 1000;

// The bytes are joined as unsigned values, so a top byte of 0x80 or more shifts without signed
// overflow and comes out as a negative length. 10 00 00 00 gives 16; FF FF FF FF gives -1, which
// Feed refuses.
int32_t ReadLength(const uint8_t* p)
{
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

void HandleFromLink(const char* text, int32_t length, void*)
{
    g_OutputConsole.Output("NetworkManager::Process, processing message of %i bytes: %s.\n", length, text);
    Wallpaper_HandleMessage(text, length);
}

}  // namespace

// ---- Reassembly ----

bool WallpaperReceiver::Feed(const uint8_t* data, int32_t n, Handler handler, void* context)
{
    if (n > 0)
        m_bytes.insert(m_bytes.end(), data, data + n);
    // Four bytes are needed before a length can be read. When a message is incomplete m_start
    // stays on its length, so the next feed reads that length again and goes on from there.
    while (m_bytes.size() - m_start >= 4) {
        const int32_t length = ReadLength(m_bytes.data() + m_start);
        if (length < 0 || length > WALLPAPER_MESSAGE_LIMIT) {
            Clear();
            return false;
        }
        if (m_bytes.size() - m_start - 4 < size_t(length))
            break;
        const size_t begin = m_start + 4;
        m_text.assign(reinterpret_cast<const char*>(m_bytes.data() + begin), size_t(length));
        // Moved past the message before the handler runs: a handler that ends in Clear resets
        // m_start to 0, and nothing afterwards overwrites that. The text is a copy in m_text,
        // which Clear leaves alone.
        m_start = begin + size_t(length);
        handler(m_text.c_str(), length, context);
    }
    // Handled bytes are dropped here, not per message, to save moving the rest each time. The
    // front is cut once it is at least 65536 bytes and at least half of the buffer: with 100000 of
    // 150000 handled, 50000 bytes move.
    if (m_start > 0 && m_start == m_bytes.size()) {
        m_bytes.clear();
        m_start = 0;
    } else if (m_start >= 65536 && m_start * 2 >= m_bytes.size()) {
        m_bytes.erase(m_bytes.begin(), m_bytes.begin() + std::ptrdiff_t(m_start));
        m_start = 0;
    }
    return true;
}

void WallpaperReceiver::Clear()
{
    m_bytes.clear();
    m_start = 0;
}

// ---- The link ----

NetworkManager::NetworkManager() = default;

NetworkManager::~NetworkManager() { Disconnect(); }

void NetworkManager::Disconnect()
{
    // Deleting null does nothing, so this also serves an unconnected link. The half message goes
    // too, or its bytes would be taken for the start of the next connection's stream.
    delete socket;
    socket = nullptr;
    receiver.Clear();
}

// Every failure after the socket is made goes through Disconnect, so a non-null socket afterwards
// means a usable link. The time of the attempt is kept by the callers, not here.
bool NetworkManager::Connect()
{
    if (socket != nullptr)
        return true;
    Network_EnsureWinsock();
    socket = new zrSocket(eSocketType_tcp, WALLPAPER_MESSAGE_LIMIT);
    const int32_t init = socket->Init();
    if (init != 0) {
        g_OutputConsole.Output("Error initializing socket. Error code: %i!\n", init);
        Disconnect();
        return false;
    }
    socket->AllocReceiveBuffer(chunkSize);
    socket->CreateSocket();
    g_OutputConsole.Output("Connecting to %s:%i...\n", host.c_str(), port);
    // A script's asynchronous-connect setting and long time-out are not the
    // link's: it connects at once or gives up until the next interval.
    const bool async = g_network_async_connect;
    const int32_t timeout = g_network_connect_timeout;
    // The connect settings are global and shared with scripts, so they are changed just around the
    // call and put back before any return. A time-out of -5 becomes 0, 300 stays 300 and 10000
    // becomes 1000.
    Network_SetConnectSettings(std::min(timeout < 0 ? 0 : timeout, kConnectTimeoutMs), false);
    const int32_t rc = socket->ConnectWithTimeout(host.c_str(), port);
    Network_SetConnectSettings(timeout, async);
    if (rc != 0 || socket->handle == INVALID_SOCKET) {
        g_OutputConsole.Output("Error connecting socket to %s:%i. Error code: %i, errno: %i!\n", host.c_str(), port, rc,
                               ws::WSAGetLastError());
        Disconnect();
        return false;
    }
    // Tested before Connect returns, so the ping has not been sent and no message has been read
    // when the link is refused.
    if (!Wallpaper_ListenerIsOurs(port)) {
        g_OutputConsole.Output("The program listening on %s:%i is not run by this user; link refused.\n", host.c_str(),
                               port);
        Disconnect();
        return false;
    }
    receiver.Clear();
    return true;
}

// The length goes out lowest byte first: 300 is sent as 2C 01 00 00. A failure leaves the socket
// in place; Process is what drops the link when its ping fails.
int32_t NetworkManager::Send(const char* text, int32_t length)
{
    if (socket == nullptr || length < 0)
        return -1;
    std::vector<uint8_t> packet(size_t(length) + 4);
    for (int i = 0; i < 4; ++i)
        packet[size_t(i)] = uint8_t(uint32_t(length) >> (8 * i));
    if (length > 0)
        std::memcpy(packet.data() + 4, text, size_t(length));
    const int32_t rc = socket->Send(packet.data(), int32_t(packet.size()));
    if (rc < 0)
        g_OutputConsole.Output("Error sending packet. Error code: %i!\n", rc);
    return rc;
}

void NetworkManager::Process()
{
    const int64_t now = Timing_GetMicroseconds();
    if (now - lastAttempt >= retryInterval) {
        // Set before the attempt, so a failed one also waits a full interval. The same timer paces
        // the ping, which follows a successful reconnect at once.
        lastAttempt = now;
        if (socket == nullptr && !Connect())
            return;
        if (Send(kPing, int32_t(sizeof kPing - 1)) < 0) {
            Disconnect();
            return;
        }
    }
    if (socket == nullptr)
        return;
    // Reads only what is waiting: the socket is blocking once connected.
    std::vector<uint8_t> chunk;
    // The socket is tested again on each pass because a bad length, or a handler that disconnects,
    // sets it to null inside the loop.
    for (int32_t waiting; socket != nullptr && (waiting = socket->BytesAvailable()) > 0;) {
        chunk.resize(size_t(std::min(waiting, chunkSize)));
        const int32_t n = socket->Recv(chunk.data(), int32_t(chunk.size()), 0);
        if (n <= 0)
            break;
        g_OutputConsole.Output("NetworkManager::Process, read %i bytes.\n", n);
        if (!receiver.Feed(chunk.data(), n, HandleFromLink, nullptr)) {
            g_OutputConsole.Output("NetworkManager::Process, bad message length; link closed.\n");
            Disconnect();
        }
    }
}

// ---- Lifecycle ----

void Wallpaper_CreateNetworkManager()
{
    if (s_link != nullptr)
        return;
    s_link = new NetworkManager();
    // Starts the interval now, so that after a failed first attempt Process waits before it tries
    // again.
    s_link->lastAttempt = Timing_GetMicroseconds();
    s_link->Connect();
}

NetworkManager* Wallpaper_GetNetworkManager() { return s_link; }

void Wallpaper_DestroyNetworkManager()
{
    delete s_link;
    s_link = nullptr;
}

void Wallpaper_SetOwnerCheck(WallpaperOwnerCheck check) { s_ownerCheck = check; }

bool Wallpaper_ListenerIsOurs(int32_t port)
{
    if (s_ownerCheck != nullptr)
        return s_ownerCheck(port);
    // The range is tested before the cast, which would otherwise wrap: 65536 + 38183 would pass as
    // 38183.
    return port > 0 && port < 65536 && Winsock_ListenerIsOwnUser(uint16_t(port));
}
