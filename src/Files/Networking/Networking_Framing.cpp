// The engine's framed messages and the per-frame receive drivers.
//
// Header, first form (little-endian): 0xDEADC0DE, 12, payload length n, then
// n bytes; the payload alone is delivered. Second form (the debugger's):
// 0xBE11C0DE, 44, total length t (header included); the whole packet is
// delivered.
//
// What the unpacker checks, since every byte comes from a peer:
// - a negative length, another magic or another header size is malformed;
//   so is a second-form t below 12, which would deliver without moving the
//   cursor and make the callers (who call again while it answers true) loop
//   for ever;
// - 12 + n and every completeness test are 64-bit, so n near INT32_MAX cannot
//   wrap;
// - a message over the size limit is skipped, and on a stream the part still
//   to come is counted off as it arrives, never buffered; a datagram carries
//   no later bytes, so nothing is counted off after one;
// - pendingBytes holds at most one unfinished message of at most the limit.
#include "Files/Networking/Networking_Socket.h"

#include "Files/Base/Base_Console.h"
#include "Files/Networking/Networking_Handshake.h"
#include "Files/Networking/Networking_Reliable.h"
#include "Files/Networking/Networking_Server.h"
#include "Files/Networking/Networking_Table.h"
#include "Files/Networking/Networking_WebSocket.h"
#include "Files/Option/Option_Main.h"

#include "Platform/Platform_Mutex.h"

#include <cstring>

namespace {

// Whether p lies in the bytes' storage (where the worked-on bytes may be).
bool InStorage(const SocketBytes& bytes, const uint8_t* p)
{
    const auto at = reinterpret_cast<uintptr_t>(p);
    const auto start = reinterpret_cast<uintptr_t>(bytes.bytes.data());
    return !bytes.bytes.empty() && at >= start && at < start + bytes.bytes.size();
}

// Keeps [p, p + n) in pendingBytes for the next read.
void KeepPending(SocketBytes& pending, const uint8_t* p, int64_t n)
{
    if (InStorage(pending, p)) {
        std::memmove(pending.bytes.data(), p, size_t(n));
        pending.used = n;
    } else {
        pending.Append(p, n);
    }
}

uint32_t ReadU32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

void WriteU32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

void WriteHeader(uint8_t* out, int32_t n)
{
    WriteU32(out, kFrameMagic);
    WriteU32(out + 4, kFrameHeaderSize);
    WriteU32(out + 8, uint32_t(n));
}

}  // namespace

bool zrSocket::UnpackQFS(const uint8_t** cursor, const uint8_t** end, const uint8_t** message, int32_t* length)
{
    const uint8_t* p = *cursor;
    const uint8_t* e = *end;
    if (discardRemaining > 0) {
        const int64_t skip = discardRemaining < e - p ? discardRemaining : e - p;
        p += skip;
        discardRemaining -= skip;
    }
    if (pendingBytes.used > 0) {
        pendingBytes.Append(p, e - p);
        p = pendingBytes.bytes.data();
        e = p + pendingBytes.used;
        pendingBytes.used = 0;
    }
    auto deliver = [&](const uint8_t* start, int64_t n, const uint8_t* next) {
        *message = start;
        *length = int32_t(n);
        *cursor = next;
        *end = e;
        return true;
    };
    const int64_t len = e - p;
    const bool datagram = SocketType_IsDatagram(type);

    if (ownerServer) {
        if (state == SOCKET_STATE_AWAIT_UPGRADE)
            return len > 0 ? deliver(p, len, e) : (*cursor = e, false);
        if (state == SOCKET_STATE_AWAIT_ANSWER) {
            if (len < int64_t(kHandshakeAnswerSize)) {
                KeepPending(pendingBytes, p, len);
                *cursor = e;
                return false;
            }
            return deliver(p, kHandshakeAnswerSize, p + kHandshakeAnswerSize);
        }
    }
    if (raw && SocketType_IsStream(type))
        return len >= 1 ? deliver(p, len, e) : (*cursor = e, false);

    while (e - p >= int64_t(kFrameHeaderSize)) {
        const uint32_t magic = ReadU32(p);
        const uint32_t word = ReadU32(p + 4);
        const int32_t n = int32_t(ReadU32(p + 8));
        int64_t total;            // the whole message on the wire
        int64_t size;             // what its length field says, compared with the limit
        const uint8_t* delivered;  // what is handed on
        int64_t deliveredLength;
        if (magic == kFrameMagic && word == kFrameHeaderSize && n >= 0) {
            total = int64_t(kFrameHeaderSize) + n;
            size = n;
            delivered = p + kFrameHeaderSize;
            deliveredLength = n;
        } else if (magic == kDebugFrameMagic && word == kDebugFrameWord && n >= int32_t(kFrameHeaderSize)) {
            total = n;
            size = n;
            delivered = p;
            deliveredLength = n;
        } else {
            if (!datagram) {
                g_OutputConsole.Output("WARNING: Discarding malformed data on socket %d - are you mixing raw/non-raw network APIs?\n", id);
                *cursor = e;
                return false;
            }
            break;
        }
        const int64_t present = e - p;
        if (size > messageSizeLimit) {
            g_OutputConsole.Output(
                "WARNING: Discarding %d byte message on socket %d - use network_set_config() to increase message size limit\n",
                n, id);
            if (total > present) {
                if (!datagram)
                    discardRemaining = total - present;
                *cursor = e;
                return false;
            }
            p += total;
            continue;
        }
        if (total <= present)
            return deliver(delivered, deliveredLength, p + total);
        break;
    }

    if (datagram) {
        if (p < e)
            return deliver(p, e - p, e);
        *cursor = e;
        return false;
    }
    // The unfinished message waits for the next read.
    KeepPending(pendingBytes, p, e - p);
    *cursor = e;
    return false;
}

int32_t zrSocket::SendPacket(const void* payload, int32_t n)
{
    if (n < 0)
        return -1;
    if (g_NetworkDebug) {
        g_OutputConsole.Output("WRI : ");
        Console_HexDump(payload, n);
    }
    const size_t total = size_t(n) + kFrameHeaderSize;
    if (sendScratch.size() < total)
        sendScratch.resize(total);
    WriteHeader(sendScratch.data(), n);
    if (n > 0)
        std::memcpy(sendScratch.data() + kFrameHeaderSize, payload, size_t(n));
    return Send(sendScratch.data(), int32_t(total));
}

int32_t zrSocket::SendTo(const char* hostText, int32_t portNumber, const void* data, int32_t n, bool framed)
{
    if (n < 0 || (framed && n > INT32_MAX - int32_t(kFrameHeaderSize)))
        return -1;
    const int32_t total = framed ? n + int32_t(kFrameHeaderSize) : n;
    if (sendScratch.size() < size_t(total))
        sendScratch.resize(size_t(total));
    uint8_t* out = sendScratch.data();
    if (framed) {
        WriteHeader(out, n);
        out += kFrameHeaderSize;
    }
    if (n > 0)
        std::memcpy(out, data, size_t(n));
    const int32_t rc = SendToAddress(hostText, portNumber, sendScratch.data(), total);
    return rc < 0 ? rc : total;
}

int32_t zrSocket::SendWebSocket(const void* payload, int32_t n, bool framed, bool text)
{
    if (!ownerServer && !webSocketClient)
        return -1;
    if (n < 0 || (framed && n > INT32_MAX - int32_t(kFrameHeaderSize)))
        return -1;
    std::vector<uint8_t> block;
    const void* message = payload;
    int32_t messageLength = n;
    if (framed) {
        block.resize(size_t(n) + kFrameHeaderSize);
        WriteHeader(block.data(), n);
        if (n > 0)
            std::memcpy(block.data() + kFrameHeaderSize, payload, size_t(n));
        message = block.data();
        messageLength = int32_t(block.size());
    }
    bool ok;
    if (ownerServer) {
        size_t size = sendScratch.size();
        if (!WebSocket_BuildFrame(sendScratch.data(), &size, message, size_t(messageLength), text)) {
            sendScratch.resize(size);
            WebSocket_BuildFrame(sendScratch.data(), &size, message, size_t(messageLength), text);
        }
        ok = size <= size_t(INT32_MAX) && Send(sendScratch.data(), int32_t(size)) == int32_t(size);
    } else {
        ok = webSocketClient->Send(message, messageLength, text);
    }
    return ok ? n : -1;
}

void zrSocket::PassOn(zrServer* server, const uint8_t* message, int32_t length, int32_t messageType)
{
    if (server)
        server->HandleClientData(this, message, length, messageType);
    else
        DeliverData(length, message, messageType);
}

namespace {

// This socket's share of what the frame may still hand on.
int32_t MessageBudget()
{
    const int32_t left = Network_FrameMessagesLeft();
    return left < NETWORK_SOCKET_MESSAGES_PER_FRAME ? left : NETWORK_SOCKET_MESSAGES_PER_FRAME;
}

}  // namespace

bool zrSocket::ReceiveStream(zrServer* server)
{
    int32_t budget = MessageBudget();
    if (budget <= 0)
        return true;  // nothing read, nothing lost: the next frame reads it
    if (SocketType_IsWebSocket(type) && !ownerServer) {
        if (!webSocketClient)
            return false;
        const uint8_t* data;
        int32_t length;
        bool isText;
        if (!webSocketClient->Receive(&data, &length, &isText))
            return false;
        // Messages past the budget stay queued in the client.
        for (;;) {
            // Each WebSocket message stands alone: nothing of one carries into the next.
            pendingBytes.Clear();
            discardRemaining = 0;
            const uint8_t* cursor = data;
            const uint8_t* end = data + length;
            const uint8_t* message;
            int32_t messageLength;
            if (UnpackQFS(&cursor, &end, &message, &messageLength))
                PassOn(server, message, messageLength, isText ? MESSAGE_TYPE_TEXT : MESSAGE_TYPE_BINARY);
            else
                g_OutputConsole.Output("Got a WebSocket message, but UnpackQFS() didn't like it, dropping!\n");
            pendingBytes.Clear();
            discardRemaining = 0;
            Network_TakeFrameMessage();
            if (--budget <= 0 || !webSocketClient || !webSocketClient->Receive(&data, &length, &isText))
                break;
        }
        return true;
    }
    const uint8_t* message;
    int32_t length;
    const bool webSocketPeer = ownerServer && type == eSocketType_ws;
    // Hands on what [cursor, end) holds until the budget is spent; the rest
    // is kept, unread, for the next frame.
    auto handOn = [&](const uint8_t* cursor, const uint8_t* end) {
        backlog = false;
        if (webSocketPeer) {
            const uint8_t* wsMessage;
            int32_t wsLength;
            bool isText;
            while (!dropPending) {
                if (budget <= 0) {
                    if (cursor < end)
                        KeepPending(pendingFrame, cursor, end - cursor);
                    backlog = pendingFrame.used > 0;
                    return;
                }
                if (!ParseWebSocketFrames(&cursor, &end, &wsMessage, &wsLength, &isText))
                    return;
                // One WebSocket message is handed on whole.
                const uint8_t* c = wsMessage;
                const uint8_t* e = wsMessage + wsLength;
                while (!dropPending && UnpackQFS(&c, &e, &message, &length)) {
                    PassOn(server, message, length, isText ? MESSAGE_TYPE_TEXT : MESSAGE_TYPE_BINARY);
                    Network_TakeFrameMessage();
                    --budget;
                }
            }
            return;
        }
        while (!dropPending) {
            if (budget <= 0) {
                if (cursor < end)
                    KeepPending(pendingBytes, cursor, end - cursor);
                backlog = pendingBytes.used > 0;
                return;
            }
            if (!UnpackQFS(&cursor, &end, &message, &length))
                return;
            PassOn(server, message, length, MESSAGE_TYPE_NONE);
            Network_TakeFrameMessage();
            --budget;
        }
    };
    if (backlog) {
        // The stored bytes first; the socket is read once they are all out.
        handOn(nullptr, nullptr);
        if (backlog || budget <= 0 || dropPending)
            return true;
    }
    const int32_t available = BytesAvailable();
    if (available <= 0 || !receiveBuffer)
        return false;
    const int32_t waiting = available < NETWORK_SOCKET_BYTES_PER_FRAME ? available : NETWORK_SOCKET_BYTES_PER_FRAME;
    int32_t total = 0;
    for (;;) {
        const int32_t room = receiveBufferSize - total;
        if (waiting - total > room)
            GrowReceiveBuffer(receiveBufferSize + (waiting - total - room) + 16384);
        const int32_t want = receiveBufferSize - total < waiting - total ? receiveBufferSize - total : waiting - total;
        const int32_t n = want > 0 ? Recv(receiveBuffer + total, want, 0) : 0;
        if (n <= 0)
            break;
        total += n;
        if (total >= waiting || total >= receiveBufferSize)
            break;
    }
    if (total <= 0)
        return false;
    handOn(receiveBuffer, receiveBuffer + total);
    return true;
}

void zrSocket::ReceiveDatagrams()
{
    if (!receiveBuffer)
        return;
    // No datagram is bigger than this: a buffer of it needs no size query.
    constexpr int32_t kLargestDatagram = 65535;
    // Datagrams past the frame's budget wait in the system's queue.
    for (int32_t budget = MessageBudget(); budget > 0; --budget) {
        const int32_t waiting = receiveBufferSize >= kLargestDatagram ? 0 : BytesAvailable();
        while (waiting > receiveBufferSize) {
            const int32_t before = receiveBufferSize;
            GrowReceiveBuffer(receiveBufferSize + 32768);
            if (receiveBufferSize == before)
                break;  // out of memory: the datagram is cut to what fits
        }
        // An empty datagram reads as nothing waiting; the non-blocking read
        // takes it, so it cannot hold up the datagrams behind it.
        const char* sender = nullptr;
        int32_t senderPort = 0;
        const int32_t n = RecvFrom(receiveBuffer, receiveBufferSize, 0, &sender, &senderPort);
        if (n <= 0)
            break;
        std::strncpy(host, sender ? sender : "", sizeof(host) - 1);
        host[sizeof(host) - 1] = '\0';
        port = senderPort;
        const uint8_t* cursor = receiveBuffer;
        const uint8_t* end = receiveBuffer + n;
        if (reliable) {
            cursor = ReliableUDP_Receive(id, receiveBuffer, n, host, port);
            if (!cursor)
                continue;
        }
        const uint8_t* message;
        int32_t length;
        if (UnpackQFS(&cursor, &end, &message, &length))
            DeliverData(length, message, MESSAGE_TYPE_NONE);
        else
            g_OutputConsole.Output("Got a UDP packet, but UnpackQFS() didn't like it, dropping!\n");
        Network_TakeFrameMessage();
    }
}

void zrSocket::DeliverData(int32_t length, const uint8_t* data, int32_t messageType)
{
    if (!data)
        data = receiveBuffer;
    if (g_NetworkDebug) {
        g_OutputConsole.Output("RCV : ");
        Console_HexDump(data, length);
    }
    if (length < 0)
        return;
    if (deliveryCopy.size() < size_t(length))
        deliveryCopy.resize(size_t(length));
    if (length > 0)
        std::memcpy(deliveryCopy.data(), data, size_t(length));
    const NetworkBufferHooks& hooks = Network_BufferHooks();
    if (!hooks.create)
        return;
    uint8_t* bytes = nullptr;
    const int32_t buffer = hooks.create(length, true, &bytes);
    if (buffer < 0)
        return;
    if (length > 0 && bytes)
        std::memcpy(bytes, deliveryCopy.data(), size_t(length));
    hooks.setUsedSize(buffer, uint32_t(length));
    Network_PostDataEvent(id, buffer, length, messageType);
}
