// The socket table (1,024 slots whose indexes are the scripts' socket and
// server ids), its lock, the networking settings, the release of slots and
// the networking async events (kind 68).
//
// A slot holds a script socket (socket set), a server (server set; its
// listener carries the slot index as id) or a client a server accepted
// (socket and owner set). Everything runs on the main thread under
// SocketMutex, which is taken before DsMutex when an event's map is filled.
#pragma once

#include <cstdint>

class Mutex;
class zrSocket;
class zrServer;

constexpr int32_t SOCKET_TABLE_SIZE = 1024;

struct SocketTableEntry {
    bool used;
    zrSocket* socket;  // owned
    zrServer* server;  // owned
    zrServer* owner;   // the server that accepted the socket; not owned
};
// Owner Networking; written only there.
extern SocketTableEntry g_SocketTable[SOCKET_TABLE_SIZE];

// "SocketMutex", re-entrant, made on first use.
Mutex* Network_SocketMutex();

// Settings: connect time-out in milliseconds (default 50,000), asynchronous
// connects, and whether Winsock was started.
// Owner Networking; other modules write them only through
// Network_SetConnectSettings.
extern int32_t g_network_connect_timeout;
extern bool g_network_async_connect;
inline void Network_SetConnectSettings(int32_t timeout, bool async)
{
    g_network_connect_timeout = timeout;
    g_network_async_connect = async;
}
// Owner Networking; written there, and by tests through its setter.
extern bool g_network_winsock_started;
inline void Networking_SetWinsockStarted(bool on) { g_network_winsock_started = on; }
// The connect settings (50000 ms, blocking) and the last resolve and
// connect errors (0) as at start; the sockets stay.
void Networking_ResetState();
// Starts Winsock once (the built-ins that create, connect, resolve or broadcast).
void Network_EnsureWinsock();
// Stops what Network_EnsureWinsock started, the interface watcher's thread
// included; the next use starts it again.
void Network_EndWinsock();

// The lowest free slot, marked used with its pointers cleared; -1 when full.
int32_t SocketTable_Alloc();
// Frees a slot: a server with every client slot it still holds (no events),
// or a socket (taken from its server first). An index outside 0..1023 is
// logged; a free slot is left alone.
void FreeSocket(int32_t index);
// Frees the used slot holding the socket; its index, or -1 when none does.
int32_t FreeSocket(zrSocket* socket);
// Runs every server's update; used while a synchronous connect waits, so a
// game can connect to its own server.
void Network_PollServers();
// This platform is past Windows 8 for every check the runner makes.
bool Network_IsWindows8OrNewer();

// ---- Events ----
constexpr int32_t NETWORK_EVENT_KIND = 68;
enum : int32_t {
    NETWORK_EVENT_CONNECT = 1,
    NETWORK_EVENT_DISCONNECT = 2,
    NETWORK_EVENT_DATA = 3,
    NETWORK_EVENT_CONNECT_RESULT = 4,
};
// Type 1 when connected, else type 2.
void Network_PostConnectEvent(int32_t serverId, int32_t socketId, int32_t port, int32_t otherPort, const char* ip,
                              bool connected);
// Type 3 with the buffer, which is freed after the event. "ip", "port" and
// "server" come from the socket's slot; messageType MESSAGE_TYPE_NONE adds
// no "message_type".
void Network_PostDataEvent(int32_t socketId, int32_t buffer, int32_t size, int32_t messageType);
// Type 4.
void Network_PostConnectResultEvent(int32_t socketId, bool succeeded);

// ---- Script buffers ----
// The buffer table sits beside this module, so its owner installs these at
// start-up; until then every buffer is unknown and none can be made.
struct NetworkBufferHooks {
    // The bytes and used size of a buffer; false for none.
    bool (*find)(int32_t id, uint8_t** data, uint32_t* usedSize);
    // A new buffer of size bytes, fixed (events) or fast (reliable
    // datagrams), with its used size 0: its id and memory, or -1.
    int32_t (*create)(int32_t size, bool fixed, uint8_t** data);
    void (*setUsedSize)(int32_t id, uint32_t size);
    void (*free)(int32_t id);
};
void Network_SetBufferHooks(const NetworkBufferHooks* hooks);
const NetworkBufferHooks& Network_BufferHooks();
// The buffer table's reference tag (script values of buffers).
constexpr uint32_t NETWORK_BUFFER_REF_TAG = 0x8000001;
