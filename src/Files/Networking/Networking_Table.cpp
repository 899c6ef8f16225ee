// The socket table, the release of its slots and the networking events.
#include "Files/Networking/Networking_Table.h"

#include "Files/Base/Base_Console.h"
#include "Files/Code/Code_DataStructures.h"
#include "Files/Code/Code_Value.h"
#include "Files/IO/IO_Http.h"
#include "Files/Networking/Networking_Reliable.h"
#include "Files/Networking/Networking_Server.h"
#include "Files/Networking/Networking_Socket.h"
#include "Platform/Platform_Mutex.h"

// Static storage starts zeroed, so every slot is free with null pointers before the first
// allocation.
SocketTableEntry g_SocketTable[SOCKET_TABLE_SIZE];

int32_t g_network_connect_timeout = 50000;
bool g_network_async_connect = false;
bool g_network_winsock_started = false;

namespace {

// All four hooks are null until Network_SetBufferHooks copies a set in.
NetworkBufferHooks g_bufferHooks{};

// The map of an event: reals, texts, and the buffer reference when asked.
int32_t NewEventMap(const DsMapTriple* rows, int32_t count)
{
    // Held only while the map is filled and released before the caller posts it. The posting
    // functions already hold SocketMutex here, which keeps the order SocketMutex, then DsMutex.
    DsMutexScope lock;
    return CreateDsMap(count, rows);
}

}  // namespace

Mutex* Network_SocketMutex()
{
    // The function-local static is initialised once even if two threads make the first call. The
    // mutex has to be re-entrant because FreeSocket(zrSocket*) calls FreeSocket(int32_t) while
    // holding it.
    static Mutex* mutex = Mutex::Create("SocketMutex");
    return mutex;
}

void Network_EnsureWinsock()
{
    if (g_network_winsock_started)
        return;
    Network_InitWinsock();
    g_network_winsock_started = true;
}

void Network_EndWinsock()
{
    if (!g_network_winsock_started)
        return;
    Network_ShutdownWinsock();
    g_network_winsock_started = false;
}

int32_t SocketTable_Alloc()
{
    MutexGuard guard(Network_SocketMutex());
    // Scanning from 0 reuses ids early: once slot 3 is freed it is handed out again before any
    // higher free slot, so an id kept after its release can come to name another socket.
    for (int32_t i = 0; i < SOCKET_TABLE_SIZE; ++i) {
        SocketTableEntry& slot = g_SocketTable[i];
        if (slot.used)
            continue;
        // Marked used while the lock is still held, so a second allocation can't return the same
        // index. The caller fills in the pointers afterwards.
        slot = SocketTableEntry{true, nullptr, nullptr, nullptr};
        return i;
    }
    return -1;
}

void FreeSocket(int32_t index)
{
    if (index < 0 || index >= SOCKET_TABLE_SIZE) {
        g_OutputConsole.Output("FreeSocket: Specified socket %d invalid\n", index);
        return;
    }
    MutexGuard guard(Network_SocketMutex());
    SocketTableEntry& slot = g_SocketTable[index];
    if (!slot.used)
        return;
    // Cleared before the teardown, so a nested call for the same index returns at the check above
    // instead of deleting the contents twice.
    slot.used = false;
    if (zrServer* server = slot.server) {
        // The first pass deletes the clients that RemoveClient confirms the server still held, and
        // wipes their slots. The second pass only clears the owner of those left over, so no slot
        // keeps a pointer to the deleted server.
        for (SocketTableEntry& client : g_SocketTable) {
            if (client.owner != server || !client.socket || !server->RemoveClient(client.socket))
                continue;
            // The id is read from the socket, so this has to come before the delete.
            ReliableUDP_ForgetSocket(client.socket->id);
            delete client.socket;
            client = SocketTableEntry{false, nullptr, nullptr, nullptr};
        }
        // Clients the set no longer held (dropped this frame) still own a slot.
        for (SocketTableEntry& client : g_SocketTable)
            if (client.owner == server)
                client.owner = nullptr;
        ReliableUDP_ForgetSocket(index);
        server->Shutdown();
        delete server;
    }
    // An accepted client is taken out of its server's set before it is deleted, or the server
    // would keep a dangling pointer. A script socket has no owner and skips that step.
    if (zrSocket* socket = slot.socket) {
        if (slot.owner)
            slot.owner->RemoveClient(socket);
        ReliableUDP_ForgetSocket(socket->id);
        socket->CloseHandle();
        socket->state = SOCKET_STATE_CLOSED;
        delete socket;
    }
    slot = SocketTableEntry{false, nullptr, nullptr, nullptr};
}

// Only the socket field is compared, so a server's listener is not found this way: its slot holds
// the server instead.
int32_t FreeSocket(zrSocket* socket)
{
    MutexGuard guard(Network_SocketMutex());
    for (int32_t i = 0; i < SOCKET_TABLE_SIZE; ++i)
        if (g_SocketTable[i].used && g_SocketTable[i].socket == socket) {
            FreeSocket(i);
            return i;
        }
    return -1;
}

void Network_PollServers()
{
    MutexGuard guard(Network_SocketMutex());
    // Each poll refills the message budget, so a connect that waits through many polls doesn't
    // leave the servers stuck at an exhausted count.
    Network_StartFrameBudget();
    for (SocketTableEntry& slot : g_SocketTable)
        if (slot.used && slot.server)
            slot.server->Update();
}

bool Network_IsWindows8OrNewer() { return true; }

// ---- Events ----

void Network_PostConnectEvent(int32_t serverId, int32_t socketId, int32_t port, int32_t otherPort, const char* ip,
                              bool connected)
{
    MutexGuard guard(Network_SocketMutex());
    // Rows with a null third member carry a number, the others a text. Socket 5 leaving server 2
    // gives type 2, id 2 and socket 5.
    const DsMapTriple rows[] = {
        {"type", double(connected ? NETWORK_EVENT_CONNECT : NETWORK_EVENT_DISCONNECT), nullptr},
        {"id", double(serverId), nullptr},
        {"socket", double(socketId), nullptr},
        {"port", double(port), nullptr},
        {"other_port", double(otherPort), nullptr},
        {"ip", 0, ip ? ip : ""},
    };
    Async_PostEvent(NewEventMap(rows, int32_t(std::size(rows))), NETWORK_EVENT_KIND);
}

void Network_PostDataEvent(int32_t socketId, int32_t buffer, int32_t size, int32_t messageType)
{
    MutexGuard guard(Network_SocketMutex());
    // The receiving socket's own host and port fields: a server's slot
    // answers with its listener's.
    const char* ip = "";
    int32_t port = 0;
    int32_t server = -1;
    // An id that is out of range or already freed still posts its event, with an empty ip, port 0
    // and no "server" row.
    if (socketId >= 0 && socketId < SOCKET_TABLE_SIZE && g_SocketTable[socketId].used) {
        const SocketTableEntry& slot = g_SocketTable[socketId];
        const zrSocket* socket = slot.socket ? slot.socket : slot.server ? slot.server->listener : nullptr;
        if (socket) {
            ip = socket->host;
            port = socket->port;
        }
        if (slot.owner)
            server = slot.owner->id;
    }
    DsMapTriple rows[7] = {
        {"type", double(NETWORK_EVENT_DATA), nullptr},
        {"id", double(socketId), nullptr},
        {"size", double(size), nullptr},
        {"ip", 0, ip},
        {"port", double(port), nullptr},
    };
    // Five rows are always present and two are optional, which is why the array has seven places.
    // Data on a server's client with a message type fills all seven: 5 + 1 + 1.
    int32_t count = 5;
    if (server >= 0)
        rows[count++] = {"server", double(server), nullptr};
    if (messageType != MESSAGE_TYPE_NONE)
        rows[count++] = {"message_type", double(messageType), nullptr};
    // Held until the event is posted, because the buffer reference is added to the map after its
    // creation.
    DsMutexScope lock;
    const int32_t map = CreateDsMap(count, rows);
    const RValue reference = RValue::Ref(NETWORK_BUFFER_REF_TAG, buffer);
    DsMap_AddValue(map, "buffer", &reference);
    // The buffer goes along as payload with its free hook, so the script must copy whatever it
    // wants to keep beyond the event.
    Async_PostEventWithPayload(map, buffer, g_bufferHooks.free, NETWORK_EVENT_KIND);
}

void Network_PostConnectResultEvent(int32_t socketId, bool succeeded)
{
    MutexGuard guard(Network_SocketMutex());
    // The range is checked before indexing. The used flag needs no check, since a released slot
    // has a null socket and then reports an empty ip and port 0.
    const zrSocket* socket = socketId >= 0 && socketId < SOCKET_TABLE_SIZE ? g_SocketTable[socketId].socket : nullptr;
    const DsMapTriple rows[] = {
        {"type", double(NETWORK_EVENT_CONNECT_RESULT), nullptr},
        {"socket", double(socketId), nullptr},
        {"id", double(socketId), nullptr},
        {"succeeded", succeeded ? 1.0 : 0.0, nullptr},
        {"ip", 0, socket ? socket->host : ""},
        {"port", double(socket ? socket->port : 0), nullptr},
    };
    Async_PostEvent(NewEventMap(rows, int32_t(std::size(rows))), NETWORK_EVENT_KIND);
}

// ---- Script buffers ----

void Network_SetBufferHooks(const NetworkBufferHooks* hooks) { g_bufferHooks = hooks ? *hooks : NetworkBufferHooks{}; }

// Refers to this module's own copy, so a reference kept by a caller shows hooks installed later.
const NetworkBufferHooks& Network_BufferHooks() { return g_bufferHooks; }

void Networking_ResetState()
{
    // The Winsock flag and the buffer hooks are deliberately outside this reset and keep their
    // values.
    g_network_connect_timeout = 50000;
    g_network_async_connect = false;
    g_NetworkLastResolveError = 0;
    g_NetworkLastConnectError = 0;
}
