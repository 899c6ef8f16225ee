// The server: start, the per-frame update of stream and datagram servers,
// accepting and refusing clients, what a client's message means in its
// state, and shutdown.
//
// Client states (a stream server's clients):
//   4 waiting for the WebSocket upgrade -> 1 (or 2 on a raw server)
//   1 greeted, waiting for the 16-byte answer -> 2, or dropped
//   2 connected: framed (or raw) messages raise data events
// A client is freed when it leaves, when its answer or upgrade is wrong, or
// by network_destroy; only clients that reached state 2 raise a disconnect
// event. A client given up on while it is being read is only marked
// (dropPending): the server frees it once the read is over.
#include "Files/Networking/Networking_Server.h"

#include "Files/Base/Base_Console.h"
#include "Files/Base/Base_Error.h"
#include "Files/Debug/Debug_Main.h"
#include "Files/Networking/Networking_Handshake.h"
#include "Files/Networking/Networking_Table.h"
#include "Platform/Platform_Mutex.h"

#include <cstdlib>
#include <cstring>

namespace {

uint32_t ReadU32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

void WriteU32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

// Raw on a TCP server, one binary message on a WebSocket server.
int32_t SendHandshakeMessage(zrSocket* client, const void* data, int32_t length)
{
    if (client->type == eSocketType_ws)
        return client->SendWebSocket(data, length, false, false);
    return client->Send(data, length);
}

}  // namespace

zrServer::zrServer(bool raw) : raw(raw)
{
    receiveBuffer = static_cast<uint8_t*>(std::malloc(SERVER_RECEIVE_BUFFER));
    receiveBufferSize = receiveBuffer ? SERVER_RECEIVE_BUFFER : 0;
    Network_EnsureWinsock();
}

zrServer::~zrServer() { Shutdown(); }

int32_t zrServer::Start(int32_t serverType, int32_t portNumber, int32_t clients, bool debuggerMode)
{
    maxClients = clients;
    type = uint32_t(serverType);
    if (serverType < 0 || serverType == eSocketType_bluetooth || serverType > eSocketType_wss)
        return -1;
    delete listener;
    listener = new zrSocket(serverType, SOCKET_MESSAGE_LIMIT_SERVER);
    listener->Init();
    listener->debuggerMode = debuggerMode;
    listener->CreateSocket();
    if (listener->handle == INVALID_SOCKET) {
        g_OutputConsole.Output("Error: Can't open main server socket\n");
        delete listener;
        listener = nullptr;
        return -1;
    }
    SOCKADDR_IN6 any{};
    any.sin6_family = ws::AF_INET6;
    any.sin6_port = ws::htons(uint16_t(portNumber));
    if (debuggerMode) {
        // The debugger link runs code for its peer: loopback only
        // (::ffff:127.0.0.1 on the dual-stack socket).
        auto* a = reinterpret_cast<uint8_t*>(&any.sin6_addr);
        a[10] = a[11] = 0xFF;
        a[12] = 127;
        a[15] = 1;
    }
    int32_t rc = listener->Bind(reinterpret_cast<const SOCKADDR*>(&any), int32_t(sizeof(any)));
    if (rc != 0) {
        g_OutputConsole.Output("cannot bind port ");
        delete listener;
        listener = nullptr;
        return rc;
    }
    if (SocketType_IsStream(serverType)) {
        rc = listener->Listen(SERVER_LISTEN_BACKLOG);
        if (rc != 0) {
            g_OutputConsole.Output("cannot listen on selected port");
            delete listener;
            listener = nullptr;
            return rc;
        }
    }
    listener->port = portNumber;
    delete sockets;
    sockets = new SocketSet();
    sockets->Clear();
    sockets->Add(listener, true, false, false);
    return 0;
}

void zrServer::SetId(int32_t serverId)
{
    id = serverId;
    if (listener)
        listener->id = serverId;
}

void zrServer::Update()
{
    if (!listener)
        return;
    if (SocketType_IsStream(int32_t(type)))
        UpdateStream();
    else
        UpdateDatagram();
}

void zrServer::UpdateStream()
{
    // Taken again: a synchronous connect polls servers from inside a built-in.
    MutexGuard guard(Network_SocketMutex());
    // A client holding messages an earlier frame's budget left is read
    // whether or not the system has more for it.
    bool backlog = false;
    for (int32_t i = 0; i < sockets->Count() && !backlog; ++i)
        backlog = sockets->Get(i)->backlog;
    const int32_t ready = sockets->Select(0);
    if (ready == 0 && !backlog)
        return;
    if (ready < 0) {
        // The members' ready states are undefined after a failed wait: this
        // frame reads nothing.
        Network_LogWSAError();
        return;
    }
    // The count is read again each time: a member moved into a freed place is
    // looked at in a later frame.
    for (int32_t i = 0; i < sockets->Count(); ++i) {
        zrSocket* member = sockets->Get(i);
        if (!(ready > 0 && sockets->IsReady(i)) && !member->backlog)
            continue;
        if (member == listener) {
            Accept();
            continue;
        }
        if (member->ReceiveStream(this)) {
            if (member->dropPending)
                DropClient(member);
            continue;
        }
        ClientLeft(member);
    }
}

void zrServer::ClientLeft(zrSocket* client)
{
    g_OutputConsole.Output("Client(%d) Disconnected: %s\n", client->id, client->host);
    if (client->debuggerMode) {
        if (client->debuggerAuthorised) {
            VM_ClearBreakpointsForServer();
            Debug_SetPaused(false);
            Debug_SetConnected(false);
        }
        --clientCount;
        sockets->Remove(client);
        client->CloseHandle();
        client->state = SOCKET_STATE_CLOSED;
        delete client;
        return;
    }
    const uint32_t state = client->state;
    const int32_t clientPort = client->port;
    const int32_t clientOtherPort = int32_t(client->otherPort);
    char host[sizeof(client->host)];
    std::memcpy(host, client->host, sizeof(host));
    const int32_t slot = FreeSocket(client);
    // A WebSocket client still waiting for its upgrade was never reported
    // connected, so its leaving is not reported either.
    if (state == SOCKET_STATE_CONNECTED)
        Network_PostConnectEvent(id, slot, clientPort, clientOtherPort, host, false);
}

void zrServer::DropClient(zrSocket* client)
{
    if (client->debuggerMode) {
        if (RemoveClient(client)) {
            client->CloseHandle();
            delete client;
        }
        return;
    }
    FreeSocket(client);
}

void zrServer::Accept()
{
    const SOCKET handle = listener->Accept();
    if (handle == INVALID_SOCKET)
        return;
    auto* client = new zrSocket(int32_t(type), SOCKET_MESSAGE_LIMIT_SERVER, handle, true);
    client->Init();
    client->ownerServer = this;
    client->raw = raw;
    const bool debugger = listener->debuggerMode;
    int32_t slot = -1;
    bool refuse = clientCount >= maxClients;
    if (debugger) {
        client->ReadPeerName();
        refuse = refuse || !Network_IsLoopbackHost(client->host);
    }
    if (!refuse && !debugger) {
        slot = SocketTable_Alloc();
        refuse = slot < 0;
    }
    if (refuse) {
        client->ReadPeerName();
        g_OutputConsole.Output("Client Refused: %s\n", client->host);
        if (client->Send(kHandshakeRefusal, int32_t(sizeof(kHandshakeRefusal))) < int32_t(sizeof(kHandshakeRefusal)))
            g_OutputConsole.Output("send error");
        client->CloseHandle();
        delete client;
        return;
    }
    if (debugger) {
        client->debuggerMode = true;
    } else {
        g_SocketTable[slot].socket = client;
        g_SocketTable[slot].owner = this;
    }
    ++clientCount;
    sockets->Add(client, true, false, false);
    client->ReadPeerName();
    g_OutputConsole.Output("Client(%d) Connected: %s\n", slot, client->host);
    client->port = listener->port;
    if (slot >= 0)
        client->id = slot;
    if (type == eSocketType_ws) {
        client->state = SOCKET_STATE_AWAIT_UPGRADE;
    } else if (!raw) {
        client->state = SOCKET_STATE_AWAIT_ANSWER;
        if (client->Send(kHandshakeGreeting, int32_t(sizeof(kHandshakeGreeting))) < int32_t(sizeof(kHandshakeGreeting))) {
            g_OutputConsole.Output("send error");
            DropClient(client);
        }
    } else {
        client->state = SOCKET_STATE_CONNECTED;
        Network_PostConnectEvent(id, slot, client->port, int32_t(client->otherPort), client->host, true);
    }
}

void zrServer::UpdateDatagram()
{
    MutexGuard guard(Network_SocketMutex());
    if (sockets->Select(0) <= 0)
        return;
    // Datagrams past the frame's budget wait in the system's queue.
    for (int32_t handed = 0; handed < NETWORK_SOCKET_MESSAGES_PER_FRAME && Network_FrameMessagesLeft() > 0; ++handed) {
        const int32_t waiting = listener->BytesAvailable();
        while (waiting > receiveBufferSize) {
            auto* grown = static_cast<uint8_t*>(std::realloc(receiveBuffer, size_t(receiveBufferSize) + SERVER_RECEIVE_GROWTH));
            if (!grown)
                break;
            receiveBuffer = grown;
            receiveBufferSize += SERVER_RECEIVE_GROWTH;
        }
        // An empty datagram reads as nothing waiting; the non-blocking read
        // takes it, so it cannot hold up those behind it.
        const char* sender = nullptr;
        int32_t senderPort = 0;
        const int32_t n = listener->RecvFrom(receiveBuffer, receiveBufferSize, 0, &sender, &senderPort);
        if (n <= 0)
            break;
        std::strncpy(listener->host, sender ? sender : "", sizeof(listener->host) - 1);
        listener->host[sizeof(listener->host) - 1] = '\0';
        listener->port = senderPort;
        listener->otherPort = uint32_t(senderPort);
        HandleClientData(listener, receiveBuffer, n, MESSAGE_TYPE_NONE);
        Network_TakeFrameMessage();
    }
}

void zrServer::HandleClientData(zrSocket* client, const uint8_t* data, int32_t length, int32_t messageType)
{
    const bool datagramServer = SocketType_IsDatagram(int32_t(type));
    if (!datagramServer && client->state == SOCKET_STATE_AWAIT_UPGRADE) {
        HandleWebSocketUpgrade(client, data, length);
        return;
    }
    if (!datagramServer && client->state == SOCKET_STATE_AWAIT_ANSWER) {
        const bool right = length == int32_t(kHandshakeAnswerSize) && ReadU32(data) == kHandshakeAnswerWord1 &&
                           ReadU32(data + 4) == kHandshakeAnswerWord2 && ReadU32(data + 8) == kHandshakeAnswerSize;
        if (!right) {
            g_OutputConsole.Output("ERROR: login failed\n");
            client->dropPending = true;
            return;
        }
        uint8_t confirmation[kHandshakeConfirmSize];
        WriteU32(confirmation, kHandshakeConfirmWord1);
        WriteU32(confirmation + 4, kHandshakeConfirmWord2);
        WriteU32(confirmation + 8, kHandshakeConfirmSize);
        SendHandshakeMessage(client, confirmation, int32_t(sizeof(confirmation)));
        if (client->debuggerMode) {
            // Connected once its first packet carries the run's token.
        } else {
            Network_PostConnectEvent(id, client->id, client->port, int32_t(client->otherPort), client->host, true);
        }
        client->state = SOCKET_STATE_CONNECTED;
        return;
    }
    if (client->state != SOCKET_STATE_CONNECTED && !datagramServer)
        return;
    if (client->debuggerMode && !client->debuggerAuthorised) {
        // The first packet after the handshake must carry the token; any
        // other is dropped unanswered.
        if (!Debug_LinkTokenMatches(data, length)) {
            g_OutputConsole.Output("Debugger client refused: no valid token\n");
            client->dropPending = true;
            return;
        }
        client->debuggerAuthorised = true;
        DebuggerDestroyIPSocket();
        Debug_SetConnected(true);
        return;
    }
    if (client->debuggerMode && length >= int32_t(kFrameHeaderSize) && ReadU32(data) == kDebugFrameMagic &&
        ReadU32(data + 4) == kDebugFrameWord) {
        DbgTCPServer_Socket replies(client);
        ProcessDebugPacket(&replies, data, length);
        return;
    }
    if (SocketType_IsDatagram(client->type) && length >= int32_t(kFrameHeaderSize) && ReadU32(data) == kFrameMagic &&
        ReadU32(data + 4) == kFrameHeaderSize) {
        const uint32_t n = ReadU32(data + 8);
        if (uint64_t(n) + kFrameHeaderSize <= uint64_t(length)) {
            data += kFrameHeaderSize;
            length = int32_t(n);
        }
    }
    client->DeliverData(length, data, messageType);
}

bool zrServer::RemoveClient(zrSocket* client)
{
    if (!sockets || !sockets->Remove(client))
        return false;
    --clientCount;
    return true;
}

void zrServer::Shutdown()
{
    // A debugger's client is in no socket table slot: this server owns it.
    if (sockets)
        for (int32_t i = 0; i < sockets->Count(); ++i) {
            zrSocket* member = sockets->Get(i);
            if (member != listener && member->debuggerMode) {
                member->CloseHandle();
                delete member;
            }
        }
    if (listener) {
        listener->CloseHandle();
        delete listener;
        listener = nullptr;
    }
    delete sockets;
    sockets = nullptr;
    std::free(receiveBuffer);
    receiveBuffer = nullptr;
    receiveBufferSize = 0;
}

int32_t Network_CreateServer(int32_t type, int32_t port, int32_t maxClients, bool raw)
{
    MutexGuard guard(Network_SocketMutex());
    Network_EnsureWinsock();
    if (maxClients > SERVER_MAX_CLIENTS) {
        Error_Report("Maximum number of clients for server must be less than %d on this platform", SERVER_MAX_CLIENTS);
        return -1;
    }
    if (maxClients < 1) {
        Error_Report("Maximum number of clients for server cannot be less than 1");
        return -1;
    }
    if (type == eSocketType_bluetooth) {
        Error_Report("Error: Bluetooth not yet implemented");
        return -1;
    }
    if (type == eSocketType_wss) {
        Error_Report("Error: WSS not yet implemented");
        return -1;
    }
    const int32_t slot = SocketTable_Alloc();
    if (slot < 0) {
        Error_Report("Cannot allocate anymore sockets");
        return -1;
    }
    auto* server = new zrServer(raw);
    g_SocketTable[slot].server = server;
    if (server->Start(type, port, maxClients, false) != 0) {
        server->Shutdown();
        delete server;
        g_SocketTable[slot] = SocketTableEntry{false, nullptr, nullptr, nullptr};
        return -1;
    }
    server->SetId(slot);
    return slot;
}

bool Network_IsLoopbackHost(const char* host)
{
    if (!host)
        return false;
    if (std::strncmp(host, "::ffff:", 7) == 0)
        host += 7;
    return std::strcmp(host, "::1") == 0 || std::strncmp(host, "127.", 4) == 0;
}

int32_t DbgTCPServer_Socket::Write(const void* data, int32_t length) { return m_client->Send(data, length); }
