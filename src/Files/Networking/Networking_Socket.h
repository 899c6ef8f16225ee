// zrSocket: one operating-system socket, or one WebSocket client, with its
// buffers, its connection and handshake state and its options. All of it
// runs on the main thread under SocketMutex (Networking_Table.h); failures
// are logged on the output console and answered with negative numbers,
// never thrown.
//
// Every socket is IPv6 with IPv6-only off, so one socket serves both
// families; IPv4 peers travel as IPv4-mapped addresses and are shown dotted.
#pragma once

#include "Shim/Winsock/Winsock.h"

#include <cstdint>
#include <set>
#include <vector>

struct WebSocketURL;
class WebSocketClient;
class zrServer;

// The script-visible socket types. Stream kinds: 0, 3, 6, 7; datagram
// kinds: 1, 4, 5; 3 to 5 get no operating-system socket here.
enum eSocketType : int32_t {
    eSocketType_tcp = 0,
    eSocketType_udp = 1,
    eSocketType_bluetooth = 2,
    eSocketType_ws = 6,
    eSocketType_wss = 7,
};
inline bool SocketType_IsStream(int32_t type) { return type == 0 || type == 3 || type == 6 || type == 7; }
inline bool SocketType_IsDatagram(int32_t type) { return type == 1 || type == 4 || type == 5; }
inline bool SocketType_IsWebSocket(int32_t type) { return type == eSocketType_ws || type == eSocketType_wss; }

// Message size limits: scripts' sockets, and a server's listener and clients.
constexpr int32_t SOCKET_MESSAGE_LIMIT_SCRIPT = 67108864;
constexpr int32_t SOCKET_MESSAGE_LIMIT_SERVER = 4194304;
constexpr int32_t SOCKET_RECEIVE_BUFFER_SCRIPT = 65536;
constexpr int32_t SOCKET_RECEIVE_BUFFER_ACCEPTED = 4096;

// The work one network frame does (one Network_Update, or one poll of the
// servers while a synchronous connect waits): a socket reads at most
// NETWORK_SOCKET_BYTES_PER_FRAME bytes and hands on at most
// NETWORK_SOCKET_MESSAGES_PER_FRAME messages, and all sockets together at
// most NETWORK_MESSAGES_PER_FRAME. What is left waits, in order, for the
// next frame: complete messages already read in the socket's pendingBytes
// (so the socket is not read again until they are handed on), the rest in
// the system's buffers, whose window slows the peer. A flood so costs each
// frame a bounded time and each socket a bounded memory (its receive
// buffer and pendingBytes stay near the byte budget, plus one unfinished
// message of at most the size limit). Each message handed on makes a
// buffer and an event map (some 10 microseconds): 1,024 of them keep the
// network's part of a 60 Hz frame near a quarter of it.
constexpr int32_t NETWORK_SOCKET_BYTES_PER_FRAME = 262144;
constexpr int32_t NETWORK_SOCKET_MESSAGES_PER_FRAME = 256;
constexpr int32_t NETWORK_MESSAGES_PER_FRAME = 1024;
// Starts a frame's budget (Network_Update and Network_PollServers do).
void Network_StartFrameBudget();
// Messages the frame may still hand on; taking one lowers it.
int32_t Network_FrameMessagesLeft();
void Network_TakeFrameMessage();

// State of a client socket a server accepted.
enum : uint32_t {
    SOCKET_STATE_NONE = 0,
    SOCKET_STATE_AWAIT_ANSWER = 1,  // waiting for the client's handshake answer
    SOCKET_STATE_CONNECTED = 2,
    SOCKET_STATE_CLOSED = 3,
    SOCKET_STATE_AWAIT_UPGRADE = 4,  // waiting for a WebSocket upgrade request
};

// Message type given to the data sinks: absent, binary, text.
constexpr int32_t MESSAGE_TYPE_NONE = -1;
constexpr int32_t MESSAGE_TYPE_BINARY = 1;
constexpr int32_t MESSAGE_TYPE_TEXT = 2;

// A growable byte array {bytes, allocated, used}; grows, never shrinks.
struct SocketBytes {
    std::vector<uint8_t> bytes;
    int64_t used = 0;
    void Append(const uint8_t* data, int64_t n);
    void Clear() { used = 0; }
    void Free() { std::vector<uint8_t>().swap(bytes), used = 0; }
};

class zrSocket {
public:
    zrSocket(int32_t type, int32_t messageSizeLimit);
    // A server's accepted socket, with a 4,096-byte receive buffer when asked.
    zrSocket(int32_t type, int32_t messageSizeLimit, SOCKET accepted, bool allocateReceiveBuffer);
    ~zrSocket();
    zrSocket(const zrSocket&) = delete;
    zrSocket& operator=(const zrSocket&) = delete;

    void AllocReceiveBuffer(int32_t size);
    // A per-platform hook; nothing to do here.
    int32_t Init() { return 0; }

    // ---- The socket layer ----
    int32_t CreateSocket();
    int32_t Bind(const SOCKADDR* address, int32_t length);
    int32_t Listen(int32_t backlog);
    SOCKET Accept();
    int32_t ConnectWithTimeout(const char* host, int32_t port);
    int32_t PollConnect();
    int32_t BytesAvailable();
    int32_t Recv(void* buffer, int32_t size, int32_t flags);
    int32_t Send(const void* data, int32_t length);
    int32_t RecvFrom(void* buffer, int32_t size, int32_t flags, const char** senderText, int32_t* senderPort);
    int32_t SendToAddress(const char* host, int32_t port, const void* data, int32_t length);
    int32_t SendBroadcast(int32_t port, const void* data, int32_t length);
    void SetMulticast(bool on);
    void SyncMulticastGroups(const std::set<uint32_t>& wanted);
    int32_t SetTimeouts(uint32_t receiveMs, uint32_t sendMs);
    int32_t SetAbortiveClose();
    void ReadPeerName();
    void CloseHandle();
    void FreeBuffers();
    void Close();

    // ---- Framing ----
    // Cuts at most one message out of [*cursor, *end); see Networking_Framing.cpp.
    bool UnpackQFS(const uint8_t** cursor, const uint8_t** end, const uint8_t** message, int32_t* length);
    int32_t SendPacket(const void* payload, int32_t n);
    int32_t SendTo(const char* host, int32_t port, const void* data, int32_t n, bool framed);
    int32_t SendWebSocket(const void* payload, int32_t n, bool framed, bool text);
    bool ReceiveStream(zrServer* server);
    void ReceiveDatagrams();
    // Posts the data event with a copy of the bytes; data null: the receive buffer.
    void DeliverData(int32_t length, const uint8_t* data, int32_t messageType);
    // The WebSocket server side's frame parser (a client of a WebSocket server).
    bool ParseWebSocketFrames(const uint8_t** cursor, const uint8_t** end, const uint8_t** message, int32_t* length,
                              bool* isText);

    // ---- Connecting and the handshake ----
    int32_t ConnectWrap(const char* target, int32_t port, bool useHandshake);
    void UpdateConnection();
    int32_t ProcessQFSHandshake();
    int32_t ReadHandshakeBytes(uint8_t* buffer, int32_t n);
    void DeleteWebSocketClient();

    SOCKET handle = INVALID_SOCKET;
    int32_t type;
    uint32_t extraFlags = 0;
    int32_t addressLength = 0;
    SOCKADDR_STORAGE address{};
    uint32_t state = SOCKET_STATE_NONE;
    bool debuggerMode = false;
    bool debuggerAuthorised = false;  // its first packet carried the run's token
    bool connecting = false;
    bool webSocketConnecting = false;
    bool useHandshake = false;
    bool handshakePending = false;
    bool reliable = false;
    bool raw = false;
    bool multicast = false;
    bool broadcastEnabled = false;
    int32_t handshakeStep = 0;
    int64_t stepStart = 0;
    int64_t connectStart = 0;
    uint8_t* receiveBuffer = nullptr;
    int32_t receiveBufferSize = 0;
    std::vector<uint8_t> sendScratch;  // grows to fit, never shrinks
    std::vector<uint8_t> deliveryCopy;
    SocketBytes pendingBytes;
    int64_t discardRemaining = 0;
    SocketBytes pendingFrame;
    int64_t frameDiscardRemaining = 0;
    int32_t id = -1;
    char host[64] = {};
    int32_t port = 0;
    uint32_t otherPort = 0;
    uint32_t receiveTimeout = 120;
    uint32_t sendTimeout = 120;
    char* webSocketProtocol = nullptr;
    int32_t messageSizeLimit;
    WebSocketURL* url = nullptr;
    WebSocketClient* webSocketClient = nullptr;
    zrServer* ownerServer = nullptr;
    uint8_t* fragmentBuffer = nullptr;
    int32_t fragmentBufferSize = 0;
    int32_t fragmentLength = 0;
    bool fragmentIsText = false;
    // The rest of an oversize fragmented message is counted off, not kept.
    bool fragmentDiscarding = false;
    // A client its server gives up on while reading it: the server frees it
    // once the read is over, never from inside it.
    bool dropPending = false;
    // pendingBytes (or pendingFrame) holds bytes read in an earlier frame
    // that the budget left; they are handed on before the socket is read.
    bool backlog = false;
    std::set<uint32_t> joinedInterfaces;

private:
    void GrowReceiveBuffer(int32_t size);
    void PassOn(zrServer* server, const uint8_t* message, int32_t length, int32_t messageType);
};

// ---- Process-wide Winsock services ----
int32_t Network_InitWinsock();
void Network_OnInterfaceChange(void* context);
bool Network_RefreshInterfaces();
// The IPv6 indexes of the interfaces with a link-local address.
const std::set<uint32_t>& Network_Interfaces();
// Owned (delete) 128-byte address, or null; "localhost" is 127.0.0.1.
SOCKADDR_STORAGE* Network_ResolveAddress(const char* host);
// The same into an address of the caller's; false when unresolved.
bool Network_ResolveAddressTo(const char* host, SOCKADDR_IN6* out);
bool Network_AddressToText(const SOCKADDR_STORAGE* address, char* text, int32_t size);
// Owned (delete[]) 64-byte text, or null.
char* Network_ResolveToText(const char* host);
void Network_LogWSAError();
// The last getaddrinfo and connect results.
// Owner Networking; written only there.
extern int32_t g_NetworkLastResolveError;
extern int32_t g_NetworkLastConnectError;
// Stops the interface watcher (shutdown and tests); Network_InitWinsock may run again.
void Network_ShutdownWinsock();

// The error texts Network_LogWSAError writes, in table order (one golden test).
struct NetworkWSAErrorText {
    int32_t code;
    const char* text;
};
const NetworkWSAErrorText* Network_WSAErrorTexts(int32_t* count);

// Writes bytes to the output console 16 to a line (the "-networkdebug" traces).
void Console_HexDump(const void* data, int32_t length);

// The select set of a server: at most 1,024 members, each list without
// duplicates; waits with poll so any descriptor number works.
class SocketSet {
public:
    static constexpr int32_t kMaxHandles = 1024;
    void Clear();
    bool Add(zrSocket* socket, bool read, bool write, bool error);
    bool Remove(zrSocket* socket);
    int32_t Select(int32_t milliseconds);
    bool IsReady(int32_t index) const;
    zrSocket* Get(int32_t index) const { return index >= 0 && index < count ? members[index] : nullptr; }
    int32_t Count() const { return count; }

    struct List {
        SOCKET handles[kMaxHandles];
        int32_t used = 0;
        SOCKET ready[kMaxHandles];  // the working copy the wait fills
        int32_t readyUsed = 0;
        int32_t askers = 0;
        bool Contains(SOCKET h) const;
        bool ReadyContains(SOCKET h) const;
    };
    List lists[3];  // read, write, error
    int32_t count = 0;
    zrSocket* members[kMaxHandles] = {};
};
