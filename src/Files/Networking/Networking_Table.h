// The socket table (1,024 slots whose indexes are the scripts' socket and
// server ids), its lock and the networking settings. The built-ins, the
// server and the event posting grow here; for now the table is what the
// sockets and the connect code need.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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
extern SocketTableEntry g_SocketTable[SOCKET_TABLE_SIZE];

// "SocketMutex", re-entrant, made on first use.
Mutex* Network_SocketMutex();

// Settings: connect time-out in milliseconds (default 50,000), asynchronous
// connects, and whether Winsock was started.
extern int32_t g_network_connect_timeout;
extern bool g_network_async_connect;
extern bool g_network_winsock_started;

// The lowest free slot, marked used with its pointers cleared; -1 when full.
int32_t SocketTable_Alloc();
// Runs every server's update (none exist yet); used while a synchronous
// connect waits, so a game can connect to its own server.
void Network_PollServers();
// This platform is past Windows 8 for every check the runner makes.
bool Network_IsWindows8OrNewer();

// The event sinks until the events exist: what would be posted is recorded.
struct NetworkDataRecord {
    int32_t socketId;
    int32_t messageType;
    std::vector<uint8_t> bytes;
};
struct NetworkConnectResultRecord {
    int32_t socketId;
    bool succeeded;
};
void Network_PostConnectResultEvent(int32_t socketId, bool succeeded);
std::vector<NetworkDataRecord>& Network_DataRecords();
std::vector<NetworkConnectResultRecord>& Network_ConnectResultRecords();
