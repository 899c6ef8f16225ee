// WebSocket URLs, the client interface the sockets poll, and RFC 6455 frames.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct WebSocketURL {
    uint32_t secure = 0;  // 1 wss, 0 ws
    std::string host;     // an IPv6 literal without its brackets
    bool hostIsIPv6Literal = false;
    uint16_t port = 0;
    std::string path = "/";

    // Throws std::runtime_error("Invalid WebSocket URL '<url>'") on any
    // violation: a scheme other than ws or wss, an empty host, a port without
    // digits or above 65,535, text after the port that does not start with
    // "/", and (since the host and path go into our own request) a space or
    // control character in the host or path.
    static WebSocketURL Parse(const char* url, bool secureByDefault);
};

// The connection a WebSocket socket polls; the slot order is the engine's.
class WebSocketClient {
public:
    virtual ~WebSocketClient() = default;
    // 0 still connecting, 1 open, 2 failed.
    virtual uint8_t PollConnection() = 0;
    // Waits up to the milliseconds (negative: no limit); 0 not yet, 1, 2.
    virtual uint8_t WaitForConnection(int32_t milliseconds) = 0;
    virtual bool Send(const void* data, int32_t length, bool text) = 0;
    // The next complete message (valid until the next call), or false.
    virtual bool Receive(const uint8_t** data, int32_t* length, bool* isText) = 0;
    virtual bool IsClosed() = 0;
};

// Starts connecting at once on a worker thread of its own (see
// Networking_WebSocketClient.cpp). `messageLimit`: longer messages are
// discarded. `connectTimeoutMs` bounds the connect and the upgrade.
WebSocketClient* WebSocketClient_Create(int32_t socketId, const WebSocketURL& url, const char* protocol,
                                        int64_t messageLimit, int32_t connectTimeoutMs);

// ---- Frames ----
enum : uint8_t {
    WS_OPCODE_CONTINUATION = 0,
    WS_OPCODE_TEXT = 1,
    WS_OPCODE_BINARY = 2,
    WS_OPCODE_CLOSE = 8,
    WS_OPCODE_PING = 9,
    WS_OPCODE_PONG = 10,
};

// One unmasked frame with FIN set (text: opcode 1, else 2) and the shortest
// length form. When *size is smaller than the frame, stores the needed size
// and returns false; otherwise writes it, stores its size and returns true.
bool WebSocket_BuildFrame(uint8_t* out, size_t* size, const void* payload, size_t length, bool text);

// The frame a client sends: any opcode, FIN set, masked with `mask`.
// Needs Networking_WebSocketFrameSize(length, true) bytes; returns what it wrote.
size_t Networking_WebSocketBuildMaskedFrame(uint8_t* out, uint8_t opcode, const void* payload, size_t length, const uint8_t mask[4]);
size_t Networking_WebSocketFrameSize(uint64_t length, bool masked);
// XORs the bytes with the mask, starting at mask byte `phase`.
void Networking_WebSocketMask(uint8_t* bytes, size_t length, const uint8_t mask[4], size_t phase);

struct WebSocketFrameHeader {
    bool fin;
    uint8_t opcode;
    bool masked;
    uint8_t mask[4];
    uint64_t length;      // payload bytes
    size_t headerLength;  // bytes before the payload
};
// 1 parsed, 0 more bytes needed, -1 malformed (reserved bits, or a 64-bit
// length with its top bit set).
int32_t Networking_WebSocketParseFrameHeader(const uint8_t* bytes, size_t available, WebSocketFrameHeader* header);

// The Sec-WebSocket-Accept value of a key (SHA-1 and base64 of the key
// and the RFC 6455 GUID): 28 characters and a zero.
void Networking_WebSocketAcceptValue(const char* key, char out[29]);

// Cuts a server's frames into messages and control frames. Server frames
// must be unmasked; lengths are 64-bit; a message whose fragments add up to
// more than the limit is counted off as it arrives, never buffered.
class CWebSocketAssembler {
public:
    enum Event {
        kNone,       // more bytes are needed
        kMessage,    // a complete text or binary message (TakePayload, IsText)
        kDiscarded,  // an oversize message ended (DiscardedLength)
        kPing,       // TakePayload: what the pong carries
        kClose,      // TakePayload: the close frame's body
        kError,      // the stream is malformed (Error); nothing more comes
    };
    explicit CWebSocketAssembler(int64_t limit) : m_limit(limit) {}
    void Append(const uint8_t* bytes, size_t length);
    Event Next();
    std::vector<uint8_t> TakePayload() { return std::move(m_payload); }
    bool IsText() const { return m_text; }
    uint64_t DiscardedLength() const { return m_discardedLength; }
    const char* Error() const { return m_error; }
    size_t Buffered() const { return m_pending.size() - m_at; }

private:
    Event Fail(const char* what);
    int64_t m_limit;
    std::vector<uint8_t> m_pending;  // unparsed bytes from m_at on
    size_t m_at = 0;
    std::vector<uint8_t> m_message;  // the message being assembled
    bool m_messageText = false;
    bool m_inMessage = false;
    bool m_discarding = false;
    uint64_t m_messageLength = 0;  // fragments so far, also of a discarded message
    uint64_t m_frameLeft = 0;      // of a discarded frame, still to come
    bool m_frameFin = false;       // that frame ends its message
    bool m_skipping = false;       // counting off a discarded frame
    std::vector<uint8_t> m_payload;
    bool m_text = false;
    uint64_t m_discardedLength = 0;
    const char* m_error = nullptr;
};

// ---- The client's response reader (the worker's, exposed for the fuzzer) ----
struct WebSocketResponseHead {
    int32_t status = 0;
    std::string accept;    // Sec-WebSocket-Accept
    std::string upgrade;   // Upgrade
    int64_t contentLength = -1;
    bool chunked = false;
};
// Parses a complete head (through the empty line). False when malformed.
bool Networking_WebSocketParseResponseHead(const char* bytes, size_t length, WebSocketResponseHead* head);
