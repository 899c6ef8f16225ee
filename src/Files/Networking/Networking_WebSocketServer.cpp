// The WebSocket server side: a client's upgrade request and its frames.
//
// What is checked, since every byte comes from a peer:
// - an upgrade value starts two characters past its colon but never past
//   its line's end, and every line ends inside the read;
// - frame lengths are read as 64 bits; a data frame is oversize when it, or
//   the fragments of its message so far plus it, exceed the message size
//   limit, and then the rest of that message is counted off, never kept;
//   control frames meet the same limit, so no frame is buffered beyond it;
// - pendingFrame holds at most one unfinished frame of at most the limit
//   (with its header), fragmentBuffer at most one message of at most it.
#include "Files/Networking/Networking_Server.h"

#include "Files/Base/Base_Console.h"
#include "Files/Networking/Networking_Handshake.h"
#include "Files/Networking/Networking_Table.h"
#include "Files/Networking/Networking_WebSocket.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Tells whether a pointer lies inside the buffer's own storage, which the frame code needs because
// it parses either the caller's read or the bytes kept in pendingFrame. HandleWebSocketUpgrade
// checks the request, sends the 101 answer and moves the socket on to its next state. After that
// ParseWebSocketFrames unmasks frames in place, joins fragments, answers pings and hands out one
// message per call. It is called again with the same cursor and end until it returns false, when
// the input is used up and an unfinished frame may stay in pendingFrame for the next read.
bool InStorage(const SocketBytes& bytes, const uint8_t* p)
{
    const auto at = reinterpret_cast<uintptr_t>(p);
    const auto start = reinterpret_cast<uintptr_t>(bytes.bytes.data());
    return !bytes.bytes.empty() && at >= start && at < start + bytes.bytes.size();
}

// Makes the n bytes at p the whole content of pending. Bytes already in its storage are slid to
// the front with memmove, since the two ranges can overlap; others are copied in.
void KeepPending(SocketBytes& pending, const uint8_t* p, int64_t n)
{
    if (InStorage(pending, p)) {
        std::memmove(pending.bytes.data(), p, size_t(n));
        pending.used = n;
    } else {
        pending.Clear();
        pending.Append(p, n);
    }
}

bool Contains(const char* text, size_t length, const char* word)
{
    const size_t n = std::strlen(word);
    // Adding n to i, rather than taking n from length, keeps the unsigned arithmetic right when
    // word is longer than the text.
    for (size_t i = 0; i + n <= length; ++i)
        if (std::memcmp(text + i, word, n) == 0)
            return true;
    return false;
}

// An exact, case-sensitive match. Comparing the lengths first keeps memcmp inside both strings, as
// name has no terminator.
bool NameIs(const char* name, size_t length, const char* expected)
{
    return length == std::strlen(expected) && std::memcmp(name, expected, length) == 0;
}

void LogFailure(const zrSocket* client, const char* reason)
{
    g_OutputConsole.Output("Socket(%d): WS handshake failed (%s).\n", client->id, reason);
}

// The request's bytes, " %c" for printable ones and " %02x" for the rest,
// in pieces the console takes whole.
void LogRequestData(const uint8_t* bytes, int32_t length)
{
    g_OutputConsole.Output("Request data:");
    std::string line;
    for (int32_t i = 0; i < length; ++i) {
        char item[8];
        std::snprintf(item, sizeof(item), bytes[i] > 31 ? " %c" : " %02x", bytes[i]);
        line += item;
        // An item is at most three characters, so a piece never goes much beyond 1000.
        if (line.size() > 1000) {
            g_OutputConsole.Output("%s", line.c_str());
            line.clear();
        }
    }
    g_OutputConsole.Output("%s\n", line.c_str());
}

// An unmasked frame with FIN set into out (Networking_WebSocketFrameSize bytes).
size_t WriteFrame(std::vector<uint8_t>& out, uint8_t opcode, const uint8_t* payload, size_t length)
{
    // out only ever grows, so the frame's length is the returned size and not out.size().
    const size_t size = Networking_WebSocketFrameSize(length, false);
    if (out.size() < size)
        out.resize(size);
    uint8_t* p = out.data();
    p[0] = uint8_t(0x80 | opcode);
    size_t at = 2;
    if (length <= 125) {
        p[1] = uint8_t(length);
    } else if (length <= 65535) {
        p[1] = 126;
        p[2] = uint8_t(length >> 8);
        p[3] = uint8_t(length);
        at = 4;
    } else {
        p[1] = 127;
        for (int i = 0; i < 8; ++i)
            p[2 + i] = uint8_t(uint64_t(length) >> (56 - 8 * i));
        at = 10;
    }
    if (length > 0)
        std::memcpy(p + at, payload, length);
    return size;
}

}  // namespace

// Judges the request from this single read. Each failure is logged, sets dropPending and returns
// before the state changes or an answer goes out.
void zrServer::HandleWebSocketUpgrade(zrSocket* client, const uint8_t* bytes, int32_t length)
{
    // The length is tested first, so memcmp never reads beyond a short packet.
    if (length < 4 || std::memcmp(bytes, "GET", 3) != 0) {
        LogFailure(client, "first packet isn't a HTTP request");
        LogRequestData(bytes, length < 0 ? 0 : length);
        client->dropPending = true;
        return;
    }
    const char* p = reinterpret_cast<const char*>(bytes);
    // The bytes have no terminator, so every scan below is bounded by end or lineEnd.
    const char* const end = p + length;
    bool upgrade = false, connection = false, haveKey = false;
    std::string key;
    while (p < end) {
        const char* lineEnd = p;
        while (lineEnd < end && *lineEnd != '\r' && *lineEnd != '\n')
            ++lineEnd;
        // The request line and blank lines don't match any of the names below and are passed over.
        if (const auto* colon = static_cast<const char*>(std::memchr(p, ':', size_t(lineEnd - p)))) {
            const size_t nameLength = size_t(colon - p);
            // Past ": ", but never past the line.
            const char* value = lineEnd - colon >= 2 ? colon + 2 : lineEnd;
            const size_t valueLength = size_t(lineEnd - value);
            if (NameIs(p, nameLength, "Upgrade")) {
                // Only the first nine characters count, so text after "websocket" is accepted.
                if (valueLength < 9 || std::memcmp(value, "websocket", 9) != 0) {
                    LogFailure(client, "'Upgrade' is not 'websocket'");
                    client->dropPending = true;
                    return;
                }
                upgrade = true;
            } else if (NameIs(p, nameLength, "Connection")) {
                // The value can be a list such as "keep-alive, Upgrade", hence a search and not a
                // comparison.
                if (!Contains(value, valueLength, "Upgrade")) {
                    LogFailure(client, "'Connection' does not contain 'Upgrade'");
                    client->dropPending = true;
                    return;
                }
                connection = true;
            } else if (NameIs(p, nameLength, "Sec-WebSocket-Key")) {
                key.assign(value, valueLength);
                haveKey = true;
            }
        }
        // "\r", "\n" and "\r\n" each end one line.
        p = lineEnd;
        if (p < end && *p == '\r')
            ++p;
        if (p < end && *p == '\n')
            ++p;
    }
    // Only the first missing header is reported, with the key ahead of the other two.
    const char* missing = !haveKey ? "'Sec-WebSocket-Key' was not sent"
                          : !connection ? "'Connection' was not sent"
                          : !upgrade    ? "'Upgrade' was not sent"
                                        : nullptr;
    if (missing) {
        LogFailure(client, missing);
        client->dropPending = true;
        return;
    }
    char accept[29];
    Networking_WebSocketAcceptValue(key.c_str(), accept);
    std::string response =
        "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: ";
    response += accept;
    response += "\r\n\r\n";
    // The 101 answer must go out before the event or the greeting below, as the client expects
    // frames only after it.
    client->Send(response.data(), int32_t(response.size()));
    g_OutputConsole.Output("Socket(%d): WebSocket handshake completed, switching to WS protocol.\n", client->id);
    // A raw server reports the connection at once, while otherwise the greeting is sent and the
    // socket waits for the peer's answer.
    if (raw) {
        client->state = SOCKET_STATE_CONNECTED;
        Network_PostConnectEvent(id, client->id, client->port, int32_t(client->otherPort), client->host, true);
    } else {
        client->state = SOCKET_STATE_AWAIT_ANSWER;
        client->SendWebSocket(kHandshakeGreeting, int32_t(sizeof(kHandshakeGreeting)), false, false);
    }
}

// True means *message and *length describe one message and *cursor is just past it. The message
// may lie in the caller's read, in pendingFrame or in fragmentBuffer, so use it before the next
// call, which may overwrite it.
bool zrSocket::ParseWebSocketFrames(const uint8_t** cursor, const uint8_t** end, const uint8_t** message, int32_t* length,
                                    bool* isText)
{
    const uint8_t* p = *cursor;
    const uint8_t* e = *end;
    // Until the upgrade is done, and on sockets of other types, the whole read is passed through
    // as one binary message.
    if (type != eSocketType_ws || state == SOCKET_STATE_AWAIT_UPGRADE) {
        *cursor = e;
        if (p >= e)
            return false;
        *message = p;
        *length = int32_t(e - p);
        *isText = false;
        return true;
    }
    // The rest of an oversize frame from an earlier read goes first, before any byte is taken for
    // a header.
    if (frameDiscardRemaining > 0) {
        const int64_t skip = frameDiscardRemaining < e - p ? frameDiscardRemaining : e - p;
        p += skip;
        frameDiscardRemaining -= skip;
    }
    if (pendingFrame.used > 0) {
        pendingFrame.Append(p, e - p);
        p = pendingFrame.bytes.data();
        e = p + pendingFrame.used;
        // The bytes stay in place and p still points at them; only the count is reset. A further
        // call whose cursor lies in this storage then won't append the buffer to itself.
        pendingFrame.used = 0;
    }
    const uint64_t limit = messageSizeLimit > 0 ? uint64_t(messageSizeLimit) : 0;
    // *end is set along with *cursor because both may now point into pendingFrame instead of the
    // caller's read.
    auto giveOut = [&](const uint8_t* start, uint64_t n, const uint8_t* next) {
        *message = start;
        *length = int32_t(n);
        *isText = fragmentIsText;
        fragmentLength = 0;
        *cursor = next;
        *end = e;
        return true;
    };
    // A break below means the frame is incomplete and p is still at its first byte, so the tail is
    // kept and parsed again from its header. A continue means the frame is used up.
    while (p < e) {
        const uint64_t available = uint64_t(e - p);
        if (available < 2)
            break;
        const bool fin = (p[0] & 0x80) != 0;
        const uint8_t opcode = p[0] & 0x0F;
        const bool masked = (p[1] & 0x80) != 0;
        const uint8_t short7 = p[1] & 0x7F;
        uint64_t header = 2;
        uint64_t payloadLength = short7;
        if (short7 == 126) {
            if (available < 4)
                break;
            payloadLength = uint64_t(p[2]) << 8 | p[3];
            header = 4;
        } else if (short7 == 127) {
            if (available < 10)
                break;
            payloadLength = 0;
            for (int i = 0; i < 8; ++i)
                payloadLength = payloadLength << 8 | p[2 + i];
            header = 10;
        }
        const uint8_t* mask = nullptr;
        if (masked) {
            if (available < header + 4)
                break;
            mask = p + header;
            header += 4;
        }
        const bool data = opcode == WS_OPCODE_CONTINUATION || opcode == WS_OPCODE_TEXT || opcode == WS_OPCODE_BINARY;
        const bool control = opcode == WS_OPCODE_CLOSE || opcode == WS_OPCODE_PING || opcode == WS_OPCODE_PONG;
        if (!data && !control) {
            g_OutputConsole.Output("Socket(%d): Unknown WebSocket opcode %d (header is 0x%x, length is %d)\n", id, opcode,
                                   unsigned(p[0]), int32_t(available));
            *cursor = *end = e;
            return false;
        }
        const uint64_t before = opcode == WS_OPCODE_CONTINUATION ? uint64_t(fragmentLength) : 0;
        const bool restOfDiscarded = opcode == WS_OPCODE_CONTINUATION && fragmentDiscarding;
        // payloadLength is checked alone first, so the sum after it can't wrap. With a limit of
        // 1000 and 600 bytes gathered, a continuation of 500 makes 1100 and is discarded.
        if (restOfDiscarded || payloadLength > limit || before + payloadLength > limit) {
            // One warning per message: later fragments of a discarded one are dropped silently.
            if (!restOfDiscarded)
                g_OutputConsole.Output(
                    "WARNING: Discarding %d byte message on socket %d - use network_set_config() to increase message size limit\n",
                    int32_t(payloadLength > uint64_t(INT32_MAX) ? INT32_MAX : payloadLength), id);
            // An oversize control frame is dropped too, but leaves a message in progress
            // untouched.
            if (data) {
                fragmentLength = 0;
                fragmentDiscarding = !fin;
            }
            // Held at the maximum, because a length close to 2^64 plus the header would wrap to a
            // small number.
            const uint64_t total = payloadLength > UINT64_MAX - header ? UINT64_MAX : header + payloadLength;
            if (total <= available) {
                p += total;
                continue;
            }
            // With a limit of 4096, a masked frame of 5000 bytes totals 5008; if 1460 are here,
            // 3548 are left to skip in later reads.
            const uint64_t missing = total - available;
            frameDiscardRemaining = missing > uint64_t(INT64_MAX) ? INT64_MAX : int64_t(missing);
            *cursor = *end = e;
            return false;
        }
        if (available - header < payloadLength)
            break;
        uint8_t* payload = const_cast<uint8_t*>(p + header);
        const uint8_t* next = p + header + payloadLength;
        // Unmasking waits until the whole frame is here. A partial frame is kept masked and parsed
        // again, so unmasking it early would apply the XOR twice.
        if (mask)
            Networking_WebSocketMask(payload, size_t(payloadLength), mask, 0);
        switch (opcode) {
        case WS_OPCODE_TEXT:
        case WS_OPCODE_BINARY:
            fragmentIsText = opcode == WS_OPCODE_TEXT;
            fragmentDiscarding = false;
            // A message in a single frame is handed out where it lies, without a copy into
            // fragmentBuffer.
            if (fin)
                return giveOut(payload, payloadLength, next);
            if (fragmentBufferSize < int32_t(payloadLength)) {
                auto* grown = static_cast<uint8_t*>(std::realloc(fragmentBuffer, size_t(payloadLength)));
                // A failed realloc leaves the old block valid, so the buffer is kept and only this
                // message is given up. FIN is known to be clear here, so more fragments are due
                // and must be discarded.
                if (!grown) {
                    fragmentLength = 0;
                    fragmentDiscarding = true;
                    p = next;
                    continue;
                }
                fragmentBuffer = grown;
                fragmentBufferSize = int32_t(payloadLength);
            }
            if (payloadLength > 0)
                std::memcpy(fragmentBuffer, payload, size_t(payloadLength));
            fragmentLength = int32_t(payloadLength);
            p = next;
            continue;
        case WS_OPCODE_CONTINUATION: {
            const uint64_t total = before + payloadLength;
            if (uint64_t(fragmentBufferSize) < total) {
                // Grows by half again, within the limit.
                uint64_t size = uint64_t(fragmentBufferSize) + uint64_t(fragmentBufferSize) / 2;
                // From 1000 bytes with a total of 1100, the size becomes 1500, or 1200 if that is
                // the limit. A total of 1800 is taken as it is.
                size = size < total ? total : size > limit ? limit : size;
                auto* grown = static_cast<uint8_t*>(std::realloc(fragmentBuffer, size_t(size)));
                if (!grown) {
                    fragmentLength = 0;
                    fragmentDiscarding = !fin;
                    p = next;
                    continue;
                }
                fragmentBuffer = grown;
                fragmentBufferSize = int32_t(size);
            }
            // fragmentLength is still the old length here and marks where the new piece goes.
            if (payloadLength > 0)
                std::memcpy(fragmentBuffer + fragmentLength, payload, size_t(payloadLength));
            fragmentLength = int32_t(total);
            if (fin)
                return giveOut(fragmentBuffer, total, next);
            p = next;
            continue;
        }
        // The status code is sent high byte first, so 0x03 0xE8 is logged as 1000. Whatever
        // follows the close frame in this read is dropped.
        case WS_OPCODE_CLOSE:
            if (payloadLength >= 2)
                g_OutputConsole.Output("Socket(%d): Connection closed, error code %d.\n", id, int32_t(payload[0]) << 8 | payload[1]);
            else
                g_OutputConsole.Output("Socket(%d): Connection closed, no error.\n", id);
            *cursor = *end = e;
            return false;
        case WS_OPCODE_PING: {
            // The pong carries the ping's payload back, already unmasked, as a server's frames go
            // out without a mask. Fragments gathered so far are not affected.
            std::vector<uint8_t> pong;
            const size_t size = WriteFrame(pong, WS_OPCODE_PONG, payload, size_t(payloadLength));
            Send(pong.data(), int32_t(size));
            p = next;
            continue;
        }
        default:  // pong
            p = next;
            continue;
        }
    }
    // Reached with an incomplete frame or with nothing left. p may point into pendingFrame itself,
    // which KeepPending allows for.
    KeepPending(pendingFrame, p, e - p);
    *cursor = *end = e;
    return false;
}
