// The network readers over any bytes: the unpacker (both header forms, a
// stream fed in pieces, datagrams, a server's client in its handshake and
// upgrade states, a small limit), the WebSocket client's response head
// parser and its frame assembler fed in pieces, a WebSocket server's
// upgrade request, its frame parser fed in pieces (masked or not,
// fragmented) and the reliable-UDP receive check.
#include "FuzzQuiet.h"
#include "Files/Networking/Networking_Server.h"
#include "Files/Networking/Networking_Reliable.h"
#include "Files/Networking/Networking_Socket.h"
#include "Files/Networking/Networking_Table.h"
#include "Files/Networking/Networking_WebSocket.h"

#include <cstdint>
#include <cstring>

namespace {

// Pieces: each starts with a length byte (0: the rest).
template <typename F>
void Pieces(const uint8_t* data, size_t size, F feed)
{
    // The length byte is clamped to what is left, so no piece runs past the input: 2 a b 0 c d
    // feeds "a b", then "c d". A length byte at the very end feeds one empty piece.
    size_t at = 0;
    while (at < size) {
        size_t n = data[at++];
        if (n == 0 || n > size - at)
            n = size - at;
        feed(data + at, n);
        at += n;
    }
}

}  // namespace

// The first byte picks one of nine modes and the second sets the size limit; the readers see only
// what follows. Sockets live for one input, the static servers for the whole run.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz_Quiet();
    if (size < 2)
        return 0;
    const uint8_t mode = data[0] % 9;
    // The limit lies between 16 and 271. Adding 16 leaves the low bits of the byte unchanged, so
    // they also serve below as switches for state, raw mode and port.
    const int32_t limit = 16 + data[1];
    data += 2;
    size -= 2;
    if (mode <= 3) {
        static zrServer server(false);
        // Modes 0 and 2 are both TCP; mode 2 differs by having an owning server and an unfinished
        // handshake.
        const int32_t types[] = {eSocketType_tcp, eSocketType_udp, eSocketType_tcp, eSocketType_ws};
        zrSocket s(types[mode], limit);
        s.id = 1;
        if (mode == 2) {
            s.ownerServer = &server;
            s.state = (limit & 1) ? SOCKET_STATE_AWAIT_ANSWER : SOCKET_STATE_AWAIT_UPGRADE;
        }
        s.raw = mode == 3 && (limit & 2);
        Pieces(data, size, [&](const uint8_t* piece, size_t n) {
            // Read into a copy of its own, as from the receive buffer.
            std::vector<uint8_t> read(piece, piece + n);
            const uint8_t* cursor = read.data();
            const uint8_t* end = read.data() + read.size();
            const uint8_t* message;
            int32_t length;
            int guard = 0;
            while (s.UnpackQFS(&cursor, &end, &message, &length)) {
                // The bound uses the whole input's size, not the piece's, because a message may be
                // gathered from several pieces. With 100 bytes and a limit of 16, a length of 128
                // passes and 129 traps.
                if (length < 0 || int64_t(length) > int64_t(size) + limit + 12)
                    __builtin_trap();
                // The volatile sink keeps the compiler from dropping the reads, so each byte of
                // the message is really touched.
                volatile uint8_t sink = 0;
                for (int32_t i = 0; i < length; ++i)
                    sink = sink ^ message[i];
                // A datagram piece is unpacked once only. A stream is drained until the unpacker
                // returns false, and a count of 65537 leaves the loop for the trap below.
                if (++guard > 1 << 16 || SocketType_IsDatagram(s.type))
                    break;
            }
            if (guard > 1 << 16)
                __builtin_trap();  // the callers would loop for ever
        });
    } else if (mode == 4) {
        WebSocketResponseHead head;
        Networking_WebSocketParseResponseHead(reinterpret_cast<const char*>(data), size, &head);
    } else if (mode == 6) {
        static zrServer server(false);
        zrSocket client(eSocketType_ws, limit);
        client.id = 2;
        client.ownerServer = &server;
        client.state = SOCKET_STATE_AWAIT_UPGRADE;
        std::vector<uint8_t> read(data, data + size);
        server.HandleWebSocketUpgrade(&client, read.data(), int32_t(read.size()));
        // Cleared before the socket's destructor runs, so that finds no owner; the server stays
        // for later inputs.
        client.ownerServer = nullptr;
    } else if (mode == 7) {
        static zrServer server(false);
        zrSocket s(eSocketType_ws, limit);
        s.id = 3;
        s.ownerServer = &server;
        s.state = SOCKET_STATE_CONNECTED;
        Pieces(data, size, [&](const uint8_t* piece, size_t n) {
            std::vector<uint8_t> read(piece, piece + n);
            const uint8_t* cursor = read.data();
            const uint8_t* end = read.data() + read.size();
            const uint8_t* message;
            int32_t length;
            bool isText;
            int guard = 0;
            while (s.ParseWebSocketFrames(&cursor, &end, &message, &length, &isText)) {
                if (length < 0 || length > limit)
                    __builtin_trap();
                volatile uint8_t sink = 0;
                for (int32_t i = 0; i < length; ++i)
                    sink = sink ^ message[i];
                if (++guard > 1 << 16)
                    __builtin_trap();
            }
            // What waits between pieces must stay bounded too: one frame of limit bytes plus the
            // longest WebSocket header (2 + 8 length + 4 mask = 14), and fragments up to the
            // limit.
            if (s.pendingFrame.used > int64_t(limit) + 14 || s.fragmentBufferSize > limit)
                __builtin_trap();
        });
        s.ownerServer = nullptr;
    } else if (mode == 8) {
        std::vector<uint8_t> datagram(data, data + size);
        const uint8_t* payload =
            ReliableUDP_Receive(1, datagram.data(), int32_t(datagram.size()), "127.0.0.1", 9000 + (limit & 7));
        // Null is accepted, and so is a pointer to the very end, which is an empty payload.
        if (payload && (payload < datagram.data() || payload > datagram.data() + datagram.size()))
            __builtin_trap();
        // Each input in this mode uses socket id 1, so it is forgotten before the next one.
        ReliableUDP_ForgetSocket(1);
    } else {
        CWebSocketAssembler assembler(limit);
        Pieces(data, size, [&](const uint8_t* piece, size_t n) {
            assembler.Append(piece, n);
            for (CWebSocketAssembler::Event e; (e = assembler.Next()) != CWebSocketAssembler::kNone;) {
                // This leaves only the current piece; later pieces are still appended after an
                // error.
                if (e == CWebSocketAssembler::kError)
                    return;
                // The 125 on top of the limit is the largest payload a WebSocket control frame may
                // have.
                if (assembler.TakePayload().size() > size_t(limit) + 125)
                    __builtin_trap();
            }
            if (assembler.Buffered() > size_t(limit) + 14 + 256)
                __builtin_trap();
        });
    }
    return 0;
}
