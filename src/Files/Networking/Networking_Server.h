// The server: a listening socket on a port of the IPv6 any-address (dual
// stack). A stream server (TCP or WebSocket) accepts clients into table
// slots, greets them with the handshake (unless raw) and reads their
// messages; a datagram server receives every datagram sent to its port. In
// debugger mode its clients are debugger clients that take no slot.
// Main thread, under SocketMutex.
#pragma once

#include "Files/Debug/Debug_Link.h"
#include "Files/Networking/Networking_Socket.h"

#include <cstdint>

constexpr int32_t SERVER_MAX_CLIENTS = 1014;
constexpr int32_t SERVER_LISTEN_BACKLOG = 5;
constexpr int32_t SERVER_RECEIVE_BUFFER = 65536;
constexpr int32_t SERVER_RECEIVE_GROWTH = 32768;

class zrServer {
public:
    explicit zrServer(bool raw);
    ~zrServer();
    zrServer(const zrServer&) = delete;
    zrServer& operator=(const zrServer&) = delete;

    // 0, or a negative failure after its log line.
    int32_t Start(int32_t type, int32_t port, int32_t maxClients, bool debuggerMode);
    void SetId(int32_t id);
    void Update();
    // What a client's message means in the client's state.
    void HandleClientData(zrSocket* client, const uint8_t* data, int32_t length, int32_t messageType);
    // The upgrade request of a client of a WebSocket server, in one read.
    void HandleWebSocketUpgrade(zrSocket* client, const uint8_t* bytes, int32_t length);
    // Takes the client out of the select set; true when it was a member.
    bool RemoveClient(zrSocket* client);
    void Shutdown();

    zrSocket* listener = nullptr;
    SocketSet* sockets = nullptr;
    uint8_t* receiveBuffer = nullptr;
    int32_t receiveBufferSize = 0;
    int32_t id = -1;
    bool raw = false;
    uint32_t type = 0;
    int32_t maxClients = SERVER_MAX_CLIENTS;
    int32_t clientCount = 0;

private:
    void UpdateStream();
    void UpdateDatagram();
    void Accept();
    // A client the server gives up on: out of the set, its slot freed, no event.
    void DropClient(zrSocket* client);
    void ClientLeft(zrSocket* client);
};

// The worker of network_create_server and network_create_server_raw: the
// server's slot index, or -1.
int32_t Network_CreateServer(int32_t type, int32_t port, int32_t maxClients, bool raw);

// A peer address text of the loopback (127.x.x.x, ::1, ::ffff:127.x.x.x).
bool Network_IsLoopbackHost(const char* host);

// The reply sink of a debugger client's packets: writes the bytes unchanged
// on the client's socket.
class DbgTCPServer_Socket : public DbgSocket {
public:
    explicit DbgTCPServer_Socket(zrSocket* client) : m_client(client) {}
    int32_t Write(const void* data, int32_t length) override;
    DbgSocket* Keep() const override { return new DbgTCPServer_Socket(m_client); }

private:
    zrSocket* m_client;  // not owned
};
