// The network built-ins. Each takes SocketMutex; misuse is a script error
// (Error_Report), a wrong socket kind or id a console line, and network
// failures come back as negative results or events.
//
// Decided where the socket table leaves it open, since scripts pass any
// number: a negative send size answers -1 and a size past the buffer's used
// bytes is cut to them, so nothing beyond the buffer's data leaves; the
// connect built-ins refuse an index that holds no socket (free, a server,
// outside 0..1023) as they refuse a negative one.
#include "Files/Networking/Networking_Functions.h"

#include "Files/Base/Base_Console.h"
#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Args.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_Value.h"
#include "Files/IO/IO_Wallpaper.h"
#include "Files/Networking/Networking_Reliable.h"
#include "Files/Networking/Networking_Server.h"
#include "Files/Networking/Networking_Socket.h"
#include "Files/Networking/Networking_Table.h"
#include "Platform/Platform_Mutex.h"

#include <cstring>
#include <iterator>

namespace {

#define ROUTINE(name) void F_##name(RValue& result, CInstance*, CInstance*, int argc, RValue* args)

// Frees what the result held before overwriting it. Each routine calls this first with its failure
// value, so every early return leaves a defined answer, and again later with the real outcome.
void SetReal(RValue& result, double value)
{
    result.FreeValue();
    result = RValue::Real(value);
}

// True tells the caller to return at once. The result is not touched here, so callers set their
// failure value before asking.
bool RefusedInWallpaper(const char* name)
{
    if (!Wallpaper_IsActive())
        return false;
    Error_Report("Error :: %s invalid in a Live Wallpaper\n", name);
    return true;
}

// The range test comes first because it guards the array access after it. The pointer leads into
// the shared table, so callers hold SocketMutex for as long as they use it. A used slot may hold a
// server instead of a socket, so its socket can still be null.
SocketTableEntry* UsedSlot(int32_t index)
{
    if (index < 0 || index >= SOCKET_TABLE_SIZE || !g_SocketTable[index].used)
        return nullptr;
    return &g_SocketTable[index];
}

// The slot's socket, or its server's listener.
zrSocket* SocketOrListener(SocketTableEntry* slot)
{
    if (!slot)
        return nullptr;
    if (slot->socket)
        return slot->socket;
    return slot->server ? slot->server->listener : nullptr;
}

// Only the existence matters here, so the address and size found are thrown away. BufferBytes
// looks the buffer up again when its data is needed.
bool BufferExists(int32_t id)
{
    uint8_t* data;
    uint32_t used;
    return Network_BufferHooks().find && Network_BufferHooks().find(id, &data, &used);
}

// The send routines read this argument before they take the lock, which is why the bytes are
// fetched later, under the lock, from the id alone.
int32_t BufferArg(RValue* args, int i) { return Arg_GetRefChecked(args, i, NETWORK_BUFFER_REF_TAG, BufferExists, false, false); }

// The bytes to send of a buffer: false for none or a negative size; a size
// past the used bytes is cut to them.
bool BufferBytes(int32_t buffer, int32_t* size, const uint8_t** data)
{
    uint8_t* bytes = nullptr;
    uint32_t used = 0;
    // The sign has to be ruled out before the unsigned comparison below, where -1 would turn into
    // 4294967295 and be cut to the whole buffer instead of refused.
    if (*size < 0 || !Network_BufferHooks().find || !Network_BufferHooks().find(buffer, &bytes, &used))
        return false;
    // A request for 100 bytes of a buffer with 40 used becomes 40, and the caller sees the new
    // size through the pointer. The cut value fits an int32_t because it is smaller than the size
    // it replaces.
    if (uint32_t(*size) > used)
        *size = int32_t(used);
    *data = bytes;
    return true;
}

// Returns the slot index, which is the id the script works with, or -1. Both callers hold
// SocketMutex and have started Winsock before they get here.
int32_t CreateScriptSocket(int32_t type, bool bindToPort, int32_t port)
{
    // The type is checked before a slot is allocated, so these refusals have nothing to undo.
    if (type == eSocketType_bluetooth) {
        Error_Report("Error: Bluetooth not yet implemented");
        return -1;
    }
    if (SocketType_IsWebSocket(type) && !Network_IsWindows8OrNewer()) {
        g_OutputConsole.Output("WebSocket is only available on Windows 8 and newer");
        return -1;
    }
    const int32_t slot = SocketTable_Alloc();
    if (slot < 0) {
        Error_Report("Cannot allocate any more sockets");
        return -1;
    }
    auto* socket = new zrSocket(type, SOCKET_MESSAGE_LIMIT_SCRIPT);
    socket->Init();
    socket->id = slot;
    socket->AllocReceiveBuffer(SOCKET_RECEIVE_BUFFER_SCRIPT);
    // The socket goes into the table before it is bound, so that FreeSocket can find it through
    // the slot if the bind fails.
    g_SocketTable[slot].socket = socket;
    if (bindToPort) {
        socket->CreateSocket();
        // Type 3 gets its system socket but no bind, so the port has no effect on it here.
        if (type != 3) {
            // The zeroed address is the IPv6 wildcard, so the bind covers all local interfaces.
            // The port is cut to 16 bits: 65537 becomes 1, and 0 lets the system choose a free
            // port.
            SOCKADDR_IN6 any{};
            any.sin6_family = ws::AF_INET6;
            any.sin6_port = ws::htons(uint16_t(port));
            // A port that cannot be bound is no script error: the slot is given back and the
            // script gets -1.
            if (socket->Bind(reinterpret_cast<const SOCKADDR*>(&any), int32_t(sizeof(any))) != 0) {
                FreeSocket(slot);
                return -1;
            }
        }
    } else if (SocketType_IsDatagram(type)) {
        // Stream sockets get theirs when they connect.
        socket->CreateSocket();
    }
    return slot;
}

// Makes an unbound socket. The argument is read before the lock is taken, which keeps the locked
// part down to the table and socket work.
ROUTINE(NetworkCreateSocket)
{
    SetReal(result, -1);
    if (RefusedInWallpaper("network_create_socket"))
        return;
    (void)argc;
    const int32_t type = Arg_GetInt32(args, 0);
    MutexGuard guard(Network_SocketMutex());
    Network_EnsureWinsock();
    SetReal(result, CreateScriptSocket(type, false, 0));
}

// Differs from NetworkCreateSocket in creating the system socket at once for stream types too, and
// in binding it to the given port.
ROUTINE(NetworkCreateSocketExt)
{
    SetReal(result, -1);
    if (RefusedInWallpaper("network_create_socket"))
        return;
    (void)argc;
    const int32_t type = Arg_GetInt32(args, 0);
    const int32_t port = Arg_GetInt32(args, 1);
    MutexGuard guard(Network_SocketMutex());
    Network_EnsureWinsock();
    SetReal(result, CreateScriptSocket(type, true, port));
}

// Shares its worker with NetworkCreateServerRaw; the last argument is the only difference between
// the two calls.
ROUTINE(NetworkCreateServer)
{
    SetReal(result, -1);
    if (RefusedInWallpaper("network_create_server"))
        return;
    (void)argc;
    SetReal(result, Network_CreateServer(Arg_GetInt32(args, 0), Arg_GetInt32(args, 1), Arg_GetInt32(args, 2), false));
}

ROUTINE(NetworkCreateServerRaw)
{
    SetReal(result, -1);
    if (RefusedInWallpaper("network_create_server_raw"))
        return;
    (void)argc;
    SetReal(result, Network_CreateServer(Arg_GetInt32(args, 0), Arg_GetInt32(args, 1), Arg_GetInt32(args, 2), true));
}

// Handshake and Async insist on exactly three arguments and pass true for ConnectWrap's last
// parameter; the raw kinds mark the socket raw. The two async kinds answer with the socket index
// instead of the connect result.
enum class ConnectKind { Handshake, Raw, Async, RawAsync };

// The shared body of the four connect built-ins. Handshake starts from 0 and the others from -1,
// so a refused wallpaper call, a wrong argument count or a bad index answers 0 from
// network_connect but -1 from the rest.
void Connect(RValue& result, int argc, RValue* args, ConnectKind kind, const char* name)
{
    SetReal(result, kind == ConnectKind::Handshake ? 0 : -1);
    if (RefusedInWallpaper(name))
        return;
    if ((kind == ConnectKind::Handshake || kind == ConnectKind::Async) && argc != 3) {
        Error_Report("Illegal argument count");
        return;
    }
    const int32_t index = Arg_GetInt32(args, 0);
    const char* target = Arg_GetString(args, 1);
    const int32_t port = Arg_GetInt32(args, 2);
    MutexGuard guard(Network_SocketMutex());
    Network_EnsureWinsock();
    SocketTableEntry* slot = UsedSlot(index);
    zrSocket* socket = slot ? slot->socket : nullptr;
    // A server's slot has no socket of its own and stops here. A slot with an owner is refused
    // even though it may hold a socket, so scripts connect only sockets that stand alone.
    if (!socket || slot->owner) {
        Error_Report("Illegal socket index");
        return;
    }
    const bool raw = kind == ConnectKind::Raw || kind == ConnectKind::RawAsync;
    // Set before the attempt and kept whatever its outcome. The send built-ins compare it later to
    // warn about mixing raw and framed calls, and a new connect on the same socket overwrites it.
    socket->raw = raw;
    switch (kind) {
    case ConnectKind::Handshake:
        SetReal(result, socket->ConnectWrap(target, port, true));
        return;
    case ConnectKind::Raw:
        // A WebSocket goes through ConnectWrap even when raw, with the last argument false; other
        // types connect directly.
        SetReal(result, SocketType_IsWebSocket(socket->type) ? socket->ConnectWrap(target, port, false)
                                                             : socket->ConnectWithTimeout(target, port));
        return;
    case ConnectKind::Async:
    case ConnectKind::RawAsync: {
        // The switch is a global that network_set_config also writes. It is forced on for this one
        // call and then put back, so the script's own setting survives. SocketMutex is held
        // throughout, so network_set_config cannot change it in between.
        const bool saved = g_network_async_connect;
        g_network_async_connect = true;
        const int32_t rc = socket->ConnectWrap(target, port, !raw);
        g_network_async_connect = saved;
        // The script gets the index, not the code: for socket 5, a result of 0 answers 5 and a
        // result of -3 answers -1.
        SetReal(result, rc >= 0 ? index : -1);
        return;
    }
    }
}

ROUTINE(NetworkConnect) { Connect(result, argc, args, ConnectKind::Handshake, "network_connect"); }
ROUTINE(NetworkConnectRaw) { Connect(result, argc, args, ConnectKind::Raw, "network_connect_raw"); }
ROUTINE(NetworkConnectAsync) { Connect(result, argc, args, ConnectKind::Async, "network_connect_async"); }
ROUTINE(NetworkConnectRawAsync) { Connect(result, argc, args, ConnectKind::RawAsync, "network_connect_raw_async"); }

// Sends a framed message over a stream socket. An unused index answers -1 without a message, while
// a server or a datagram socket also gets a console line.
ROUTINE(NetworkSendPacket)
{
    SetReal(result, -1);
    if (RefusedInWallpaper("network_send_packet"))
        return;
    (void)argc;
    const int32_t index = Arg_GetInt32(args, 0);
    const int32_t buffer = BufferArg(args, 1);
    int32_t size = Arg_GetInt32(args, 2);
    MutexGuard guard(Network_SocketMutex());
    SocketTableEntry* slot = UsedSlot(index);
    if (!slot)
        return;
    zrSocket* socket = slot->socket;
    if (!socket) {
        g_OutputConsole.Output("network_send_packet() - can only be used on TCP sockets (not servers)\n");
        return;
    }
    if (!SocketType_IsStream(socket->type)) {
        g_OutputConsole.Output("network_send_packet() - can only be used on TCP sockets\n");
        return;
    }
    // Only a warning: the packet is still sent, since the flag records how the socket was
    // connected and does not forbid either kind of send.
    if (socket->raw)
        g_OutputConsole.Output("WARNING: network_send_packet() called on RAW socket - you appear to be mixing raw/non-raw APIs.\n");
    const uint8_t* data = nullptr;
    if (!BufferBytes(buffer, &size, &data))
        return;
    // The third argument is true here and false in network_send_raw. The last one asks for a text
    // message, which only network_send_raw can request.
    if (SocketType_IsWebSocket(socket->type))
        SetReal(result, socket->SendWebSocket(data, size, true, false));
    else
        SetReal(result, socket->SendPacket(data, size));
}

// Bits of the optional fourth argument of network_send_raw. They exclude each other and have a
// meaning only on WebSockets.
constexpr int32_t kSendBinary = 1;  // network_send_binary
constexpr int32_t kSendText = 2;    // network_send_text

ROUTINE(NetworkSendRaw)
{
    SetReal(result, -1);
    if (RefusedInWallpaper("network_send_raw"))
        return;
    const int32_t index = Arg_GetInt32(args, 0);
    const int32_t buffer = BufferArg(args, 1);
    int32_t size = Arg_GetInt32(args, 2);
    int32_t options = 0;
    if (argc > 3) {
        options = Arg_GetInt32(args, 3);
        // The two checks catch different values: 3 sets both bits and trips the first, while 4
        // sets neither and trips only the second.
        if ((options & kSendBinary) && (options & kSendText))
            Error_Report("network_send_raw() - Invalid combined use of network_send_binary and network_send_text");
        if (options > 3)
            Error_Report("network_send_raw() - Invalid 'options' parameter");
    }
    MutexGuard guard(Network_SocketMutex());
    SocketTableEntry* slot = UsedSlot(index);
    if (!slot)
        return;
    zrSocket* socket = slot->socket;
    if (!socket) {
        g_OutputConsole.Output("network_send_raw() - can only be used on TCP sockets (not servers)\n");
        return;
    }
    if (!SocketType_IsStream(socket->type)) {
        g_OutputConsole.Output("network_send_raw() - can only be used on TCP sockets\n");
        return;
    }
    if (!socket->raw)
        g_OutputConsole.Output("WARNING: network_send_raw() called on NON-RAW socket - you appear to be mixing raw/non-raw APIs.\n");
    const uint8_t* data = nullptr;
    if (!BufferBytes(buffer, &size, &data))
        return;
    // Only the text bit is passed on, so binary is the default: options 0 and 1 give the same
    // message on a WebSocket.
    if (SocketType_IsWebSocket(socket->type)) {
        SetReal(result, socket->SendWebSocket(data, size, false, (options & kSendText) != 0));
        return;
    }
    if (options & kSendBinary)
        Error_Report("network_send_raw() - Invalid use of network_send_binary option with non-WebSocket socket");
    else if (options & kSendText)
        Error_Report("network_send_raw() - Invalid use of network_send_text option with non-WebSocket socket");
    SetReal(result, socket->Send(data, size));
}

ROUTINE(NetworkSendBroadcast)
{
    SetReal(result, -1);
    if (RefusedInWallpaper("network_send_broadcast"))
        return;
    (void)argc;
    const int32_t index = Arg_GetInt32(args, 0);
    const int32_t port = Arg_GetInt32(args, 1);
    // Read without BufferExists as its check, unlike the other sends, because this built-in tests
    // the buffer itself under the lock and reports it in its own words.
    const int32_t buffer = Arg_GetRefChecked(args, 2, NETWORK_BUFFER_REF_TAG, nullptr, true, false);
    int32_t size = Arg_GetInt32(args, 3);
    MutexGuard guard(Network_SocketMutex());
    Network_EnsureWinsock();
    const uint8_t* data = nullptr;
    // Tested before the slot, so a call with both a wrong buffer and a wrong socket reports the
    // buffer.
    if (!BufferExists(buffer)) {
        Error_Report("Illegal Buffer ID");
        return;
    }
    SocketTableEntry* slot = UsedSlot(index);
    if (!slot) {
        g_OutputConsole.Output("network_send_broadcast - invalid socket ID specified (%d)\n", index);
        return;
    }
    // A server's slot broadcasts from its listener, provided that is a datagram socket.
    zrSocket* socket = SocketOrListener(slot);
    if (!socket)
        return;
    if (SocketType_IsStream(socket->type)) {
        g_OutputConsole.Output("network_send_broadcast - can only send broadcast on UDP sockets\n");
        return;
    }
    if (!BufferBytes(buffer, &size, &data))
        return;
    const int32_t rc = socket->SendBroadcast(port, data, size);
    // Success answers the payload size after the cut, not the count from SendBroadcast: asking for
    // 100 bytes of a buffer with 40 used gives 40. A negative code is passed through unchanged.
    SetReal(result, rc < 0 ? rc : size);
}

// Only reads the arguments; Network_SendUDP takes the lock and does the checks. Passing true for
// framed is what lets a reliable socket take the acknowledged path.
ROUTINE(NetworkSendUdp)
{
    SetReal(result, -1);
    if (RefusedInWallpaper("network_send_udp"))
        return;
    (void)argc;
    const int32_t index = Arg_GetInt32(args, 0);
    const char* host = Arg_GetString(args, 1);
    const int32_t port = Arg_GetInt32(args, 2);
    const int32_t buffer = BufferArg(args, 3);
    SetReal(result, Network_SendUDP(index, host, port, buffer, Arg_GetInt32(args, 4), true, "network_send_udp"));
}

// With framed false the payload goes out without the engine's header, and the reliable path is
// skipped even on a reliable socket.
ROUTINE(NetworkSendUdpRaw)
{
    SetReal(result, -1);
    if (RefusedInWallpaper("network_send_udp_raw"))
        return;
    (void)argc;
    const int32_t index = Arg_GetInt32(args, 0);
    const char* host = Arg_GetString(args, 1);
    const int32_t port = Arg_GetInt32(args, 2);
    const int32_t buffer = BufferArg(args, 3);
    SetReal(result, Network_SendUDP(index, host, port, buffer, Arg_GetInt32(args, 4), false, "network_send_udp_raw"));
}

ROUTINE(NetworkResolve)
{
    SetReal(result, -1);
    if (RefusedInWallpaper("network_resolve"))
        return;
    (void)argc;
    const char* host = Arg_GetString(args, 0);
    MutexGuard guard(Network_SocketMutex());
    Network_EnsureWinsock();
    // The text is an array owned by this routine, so it is released with delete[] once the result
    // string has been made. A null answer turns into an empty string, and deleting null does
    // nothing.
    char* text = Network_ResolveToText(host);
    result.FreeValue();
    Value_MakeString(&result, text ? text : "");
    delete[] text;
}

// The script gets undefined whatever the index was, because nothing from FreeSocket is looked at.
// Only a wallpaper refusal leaves the -1.
ROUTINE(NetworkDestroy)
{
    SetReal(result, -1);
    if (RefusedInWallpaper("network_destroy"))
        return;
    (void)argc;
    FreeSocket(Arg_GetInt32(args, 0));
    result.FreeValue();
    result = RValue::Undefined();
}

ROUTINE(NetworkSetTimeout)
{
    SetReal(result, -1);
    if (RefusedInWallpaper("network_set_timeout"))
        return;
    (void)argc;
    SetReal(result, 0);
    const int32_t index = Arg_GetInt32(args, 0);
    // The conversion wraps negative numbers: -1 becomes 4294967295 milliseconds.
    const uint32_t readMs = uint32_t(Arg_GetInt32(args, 1));
    const uint32_t writeMs = uint32_t(Arg_GetInt32(args, 2));
    MutexGuard guard(Network_SocketMutex());
    // For a server the times are set on its listener. An index without either leaves the 0 set
    // above.
    if (zrSocket* socket = SocketOrListener(UsedSlot(index)))
        SetReal(result, socket->SetTimeouts(readMs, writeMs));
}

ROUTINE(NetworkSetConfig)
{
    SetReal(result, -1);
    if (RefusedInWallpaper("network_set_config"))
        return;
    if (argc < 1) {
        Error_Report("Illegal argument count");
        return;
    }
    SetReal(result, 0);
    const int32_t option = Arg_GetInt32(args, 0);
    // Each option reads its own arguments; one that is missing is refused
    // rather than read past the list.
    static constexpr int8_t kNeeded[] = {2, 2, 2, 2, 2, 3, 2, 2, 3};
    // This also guards the lookup in kNeeded, which is indexed by the option.
    if (option < 0 || option >= int32_t(std::size(kNeeded))) {
        Error_Report("network_set_config : unknown parameter");
        SetReal(result, -1);
        return;
    }
    // The counts include the option itself: option 0 needs 2, the option and its value, and option
    // 5 needs 3, the option, the socket and the text.
    if (argc < kNeeded[option]) {
        Error_Report("Illegal argument count");
        SetReal(result, -1);
        return;
    }
    MutexGuard guard(Network_SocketMutex());
    // Options 0 and 1 change globals and take no socket. They have to be dealt with before the
    // slot lookup, which would read their value as a socket index.
    if (option == 0) {
        g_network_connect_timeout = Arg_GetInt32(args, 1);
        return;
    }
    if (option == 1) {
        g_network_async_connect = Arg_GetBool(args, 1);
        return;
    }
    // An unused index is not reported; the script gets 0.
    SocketTableEntry* slot = UsedSlot(Arg_GetInt32(args, 1));
    if (!slot)
        return;
    zrSocket* socket = SocketOrListener(slot);
    // Options 0 and 1 have returned and the range is checked, so only 2 to 8 arrive here.
    switch (option) {
    case 2:
    case 3:
        // Network_SendUDP takes the reliable path only for a slot with its own socket, so the flag
        // would do nothing on a listener. Clearing it affects later sends only; datagrams already
        // queued are still resent until acknowledged or dropped.
        if (!slot->socket) {
            Error_Report(option == 2 ? "unable to enable reliable UDP on a server it must be a socket"
                                     : "unable to disable reliable UDP on a server it must be a socket");
            return;
        }
        slot->socket->reliable = option == 2;
        return;
    case 4:
        if (socket)
            SetReal(result, socket->SetAbortiveClose());
        return;
    case 5: {
        if (!slot->socket) {
            Error_Report("unable to set WS Protocol on a server it must be a socket");
            return;
        }
        const char* text = Arg_GetString(args, 2);
        // The socket owns this string, so the old one is freed before the pointer is replaced. The
        // extra byte in the copy carries the terminating zero.
        delete[] slot->socket->webSocketProtocol;
        const size_t n = std::strlen(text);
        slot->socket->webSocketProtocol = new char[n + 1];
        std::memcpy(slot->socket->webSocketProtocol, text, n + 1);
        return;
    }
    case 6:
    case 7:
        if (socket)
            socket->SetMulticast(option == 6);
        return;
    default:  // 8
        if (socket)
            socket->messageSizeLimit = Arg_GetInt32(args, 2);
        return;
    }
}

#undef ROUTINE

// The rows name the F_ functions above, so the include has to follow their definitions.
constexpr BuiltinTableEntry kNetworkFunctions[] = {
#include "Files/Networking/Networking_Functions.inc"
};
// A row added to or lost from the list stops the build until this count is changed with it.
static_assert(std::size(kNetworkFunctions) == 17);

}  // namespace

void Network_RegisterFunctions()
{
    {
        // One lock covers both passes, so no thread that takes it can claim a slot between the
        // freeing and the clearing. It is released before the functions are registered.
        MutexGuard guard(Network_SocketMutex());
        for (int32_t i = 0; i < SOCKET_TABLE_SIZE; ++i)
            if (g_SocketTable[i].used)
                FreeSocket(i);
        for (SocketTableEntry& slot : g_SocketTable)
            slot = SocketTableEntry{false, nullptr, nullptr, nullptr};
    }
    Code_FunctionAddTable(kNetworkFunctions, std::size(kNetworkFunctions));
}

// The rows are static, so the pointer stays valid for the whole run and must not be freed.
const BuiltinTableEntry* Network_FunctionRows(int32_t* count)
{
    *count = int32_t(std::size(kNetworkFunctions));
    return kNetworkFunctions;
}

int32_t Network_SendUDP(int32_t index, const char* host, int32_t port, int32_t buffer, int32_t size, bool framed,
                        const char* name)
{
    // A reliable send comes back into this function through ReliableUDP_Send and
    // ReliableUDP_SendRaw while this guard is still held, so SocketMutex has to allow the same
    // thread to lock it again.
    MutexGuard guard(Network_SocketMutex());
    SocketTableEntry* slot = UsedSlot(index);
    const uint8_t* data = nullptr;
    if (!slot || !BufferExists(buffer))
        return -1;
    zrSocket* socket = SocketOrListener(slot);
    if (!socket)
        return -1;
    if (SocketType_IsStream(socket->type)) {
        g_OutputConsole.Output("%s() - can only send UDP on UDP sockets\n", name);
        return -1;
    }
    if (!BufferBytes(buffer, &size, &data))
        return -1;
    // The reliable layer returns here with framed false, which is what ends the recursion. A
    // server's slot has no socket of its own, so its listener always sends directly.
    if (framed && slot->socket && socket->reliable)
        return ReliableUDP_Send(index, host, port, data, size);
    return socket->SendTo(host, port, data, size, framed);
}
