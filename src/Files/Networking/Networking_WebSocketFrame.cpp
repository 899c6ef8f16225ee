// WebSocket URLs and RFC 6455 frames.
#include "Files/Networking/Networking_WebSocket.h"

#include "Files/Support/Support_Base64.h"
#include "Files/Support/Support_Digest.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace {

[[noreturn]] void Invalid(const char* url)
{
    std::string text = "Invalid WebSocket URL '";
    text.append(url);
    text.push_back('\'');
    throw std::runtime_error(text);
}

// Host and path go into our own request line and headers.
bool HasControlOrSpace(const std::string& text)
{
    // The bytes are taken as unsigned so that UTF-8 bytes above 0x7F don't turn negative and count
    // as control characters.
    for (unsigned char c : text)
        if (c <= 0x20 || c == 0x7F)
            return true;
    return false;
}

}  // namespace

WebSocketURL WebSocketURL::Parse(const char* url, bool secureByDefault)
{
    // This must come before the std::string is built, which may not be given null.
    if (!url)
        Invalid("");
    const std::string text(url);
    WebSocketURL out;
    size_t at = 0;
    const size_t scheme = text.find("://");
    if (text.size() >= 3 && scheme != std::string::npos && scheme > 0) {
        const std::string name = text.substr(0, scheme);
        if (name == "ws")
            out.secure = 0;
        else if (name == "wss")
            out.secure = 1;
        else
            Invalid(url);
        // Steps past the colon, then over every slash that follows it, so extra slashes before the
        // host are accepted.
        at = scheme + 1;
        while (at < text.size() && text[at] == '/')
            ++at;
    } else {
        out.secure = secureByDefault ? 1 : 0;
    }
    // The brackets keep the colons of an IPv6 address from being read as the start of a port:
    // "[::1]:8080" gives host "::1" and leaves at on the last colon.
    if (at < text.size() && text[at] == '[' && text.find(']', at) != std::string::npos) {
        const size_t close = text.find(']', at);
        out.host = text.substr(at + 1, close - at - 1);
        out.hostIsIPv6Literal = true;
        at = close + 1;
    } else {
        const size_t stop = text.find_first_of(":/", at);
        out.host = text.substr(at, stop == std::string::npos ? std::string::npos : stop - at);
        at = stop == std::string::npos ? text.size() : stop;
    }
    if (out.host.empty() || HasControlOrSpace(out.host))
        Invalid(url);
    if (at < text.size() && text[at] == ':') {
        ++at;
        uint32_t value = 0;
        size_t digits = 0;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
            // Checking after each digit keeps the product within 32 bits, since value is at most
            // 65535 before it is multiplied by ten.
            value = value * 10 + uint32_t(text[at] - '0');
            if (value > 65535)
                Invalid(url);
            ++at;
            ++digits;
        }
        if (digits == 0)
            Invalid(url);
        out.port = uint16_t(value);
    } else {
        out.port = out.secure ? 443 : 80;
    }
    // Without one, the path stays "/".
    if (at < text.size()) {
        // After the host and port only a path may follow, so "host:80x" is refused here.
        if (text[at] != '/')
            Invalid(url);
        out.path = text.substr(at);
        if (HasControlOrSpace(out.path))
            Invalid(url);
    }
    return out;
}

// The total for one frame: 2, 4 or 10 header bytes, 4 more for a mask, then the payload. A masked
// payload of 200 bytes needs 4 + 4 + 200 = 208.
size_t Networking_WebSocketFrameSize(uint64_t length, bool masked)
{
    const size_t header = length <= 125 ? 2 : length <= 65535 ? 4 : 10;
    return header + (masked ? 4 : 0) + size_t(length);
}

namespace {

// Writes a header with FIN set and returns its length without the mask, which the caller appends.
// Lengths go out high byte first: 300 becomes 126, 0x01, 0x2C. The thresholds must match
// Networking_WebSocketFrameSize, or buffers sized by it won't fit.
size_t WriteHeader(uint8_t* out, uint8_t opcode, uint64_t length, bool masked)
{
    out[0] = uint8_t(0x80 | (opcode & 0x0F));
    const uint8_t maskBit = masked ? 0x80 : 0;
    if (length <= 125) {
        out[1] = uint8_t(maskBit | length);
        return 2;
    }
    if (length <= 65535) {
        out[1] = uint8_t(maskBit | 126);
        out[2] = uint8_t(length >> 8);
        out[3] = uint8_t(length);
        return 4;
    }
    out[1] = uint8_t(maskBit | 127);
    for (int i = 0; i < 8; ++i)
        out[2 + i] = uint8_t(length >> (56 - 8 * i));
    return 10;
}

}  // namespace

// Builds one unmasked frame. *size holds the capacity on entry and the frame's size on return,
// also on failure, so a call with a null out serves to ask for the size.
bool WebSocket_BuildFrame(uint8_t* out, size_t* size, const void* payload, size_t length, bool text)
{
    const size_t needed = Networking_WebSocketFrameSize(length, false);
    if (!out || *size < needed) {
        *size = needed;
        return false;
    }
    const size_t header = WriteHeader(out, text ? WS_OPCODE_TEXT : WS_OPCODE_BINARY, length, false);
    if (length > 0)
        std::memcpy(out + header, payload, length);
    *size = needed;
    return true;
}

// XORs in place, so a second call with the same mask and phase restores the bytes. phase is the
// payload offset of bytes[0], which lets a payload be masked in pieces: phase 5 starts with
// mask[1].
void Networking_WebSocketMask(uint8_t* bytes, size_t length, const uint8_t mask[4], size_t phase)
{
    // Eight bytes at a time with the mask repeated, then the tail.
    uint8_t rotated[8];
    for (int i = 0; i < 8; ++i)
        rotated[i] = mask[(phase + size_t(i)) & 3];
    uint64_t wide;
    // Mask and data are both loaded by memcpy, so alignment doesn't matter and the XOR comes out
    // the same in either byte order.
    std::memcpy(&wide, rotated, 8);
    size_t i = 0;
    for (; i + 8 <= length; i += 8) {
        uint64_t chunk;
        std::memcpy(&chunk, bytes + i, 8);
        chunk ^= wide;
        std::memcpy(bytes + i, &chunk, 8);
    }
    for (; i < length; ++i)
        bytes[i] ^= rotated[i & 7];
}

// out must hold Networking_WebSocketFrameSize(length, true) bytes. The payload is copied first and
// masked in the copy, so the caller's bytes stay as they were.
size_t Networking_WebSocketBuildMaskedFrame(uint8_t* out, uint8_t opcode, const void* payload, size_t length, const uint8_t mask[4])
{
    size_t at = WriteHeader(out, opcode, length, true);
    std::memcpy(out + at, mask, 4);
    at += 4;
    if (length > 0) {
        std::memcpy(out + at, payload, length);
        Networking_WebSocketMask(out + at, length, mask, 0);
    }
    return at + length;
}

// Returns 1 for a complete header, 0 when more bytes are needed and -1 for a malformed one. The
// fields may be partly written on 0 or -1, so use them only after 1; the payload itself need not
// have arrived.
int32_t Networking_WebSocketParseFrameHeader(const uint8_t* bytes, size_t available, WebSocketFrameHeader* header)
{
    if (available < 2)
        return 0;
    // These are the three reserved bits, which only a negotiated extension may set.
    if (bytes[0] & 0x70)
        return -1;
    header->fin = (bytes[0] & 0x80) != 0;
    header->opcode = bytes[0] & 0x0F;
    header->masked = (bytes[1] & 0x80) != 0;
    const uint8_t short7 = bytes[1] & 0x7F;
    size_t at = 2;
    if (short7 == 126) {
        if (available < 4)
            return 0;
        header->length = uint64_t(bytes[2]) << 8 | bytes[3];
        at = 4;
    } else if (short7 == 127) {
        if (available < 10)
            return 0;
        uint64_t length = 0;
        for (int i = 0; i < 8; ++i)
            length = length << 8 | bytes[2 + i];
        // RFC 6455 requires the top bit of a 64-bit length to be zero.
        if (length >> 63)
            return -1;
        header->length = length;
        at = 10;
    } else {
        header->length = short7;
    }
    if (header->masked) {
        if (available < at + 4)
            return 0;
        std::memcpy(header->mask, bytes + at, 4);
        at += 4;
    } else {
        std::memset(header->mask, 0, 4);
    }
    header->headerLength = at;
    return 1;
}

// Hashes the key as the text it is, without decoding it, followed by the protocol's fixed GUID.
// The 20 digest bytes become 28 Base64 characters, and the 29th place is for the terminator.
void Networking_WebSocketAcceptValue(const char* key, char out[29])
{
    static const char kGuid[] = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    SHA1Context context;
    SHA1_Init(&context);
    SHA1_Update(&context, key, std::strlen(key));
    SHA1_Update(&context, kGuid, sizeof(kGuid) - 1);
    uint8_t digest[20];
    SHA1_Final(digest, &context);
    Base64_EncodeToBuffer(digest, 20, out, 29);
}

// Consumed bytes are dropped only once they make up at least half the buffer, so the cost of
// moving the rest is spread over many calls.
void CWebSocketAssembler::Append(const uint8_t* bytes, size_t length)
{
    if (m_at > 0 && m_at >= m_pending.size() / 2) {
        m_pending.erase(m_pending.begin(), m_pending.begin() + std::ptrdiff_t(m_at));
        m_at = 0;
    }
    m_pending.insert(m_pending.end(), bytes, bytes + length);
}

// The error sticks: Next returns kError from then on, as the frame boundaries are lost after a bad
// header.
CWebSocketAssembler::Event CWebSocketAssembler::Fail(const char* what)
{
    m_error = what;
    return kError;
}

CWebSocketAssembler::Event CWebSocketAssembler::Next()
{
    if (m_error)
        return kError;
    for (;;) {
        // A discarded frame's payload is counted off here, over as many calls as it takes. Only
        // the message's last frame gives kDiscarded, with the length summed over all its
        // fragments.
        if (m_skipping) {
            const uint64_t skip = std::min<uint64_t>(m_pending.size() - m_at, m_frameLeft);
            m_at += size_t(skip);
            m_frameLeft -= skip;
            if (m_frameLeft > 0)
                return kNone;
            m_skipping = false;
            if (m_frameFin) {
                m_inMessage = false;
                m_discarding = false;
                m_discardedLength = m_messageLength;
                return kDiscarded;
            }
            continue;
        }
        WebSocketFrameHeader h;
        const size_t available = m_pending.size() - m_at;
        const int32_t parsed = Networking_WebSocketParseFrameHeader(m_pending.data() + m_at, available, &h);
        if (parsed < 0)
            return Fail("bad frame header");
        if (parsed == 0)
            return kNone;
        // Servers must send their frames unmasked.
        if (h.masked)
            return Fail("masked frame");
        const bool control = h.opcode >= 8;
        if (!(h.opcode <= WS_OPCODE_BINARY || (h.opcode >= WS_OPCODE_CLOSE && h.opcode <= WS_OPCODE_PONG)))
            return Fail("unknown opcode");
        if (control && (h.length > 125 || !h.fin))
            return Fail("bad control frame");
        // Can't go below zero, as a parsed header lies wholly within the available bytes.
        const uint64_t body = available - h.headerLength;
        const uint8_t* payload = m_pending.data() + m_at + h.headerLength;
        // Control frames may come between the fragments of a message, so this branch leaves the
        // message state alone.
        if (control) {
            if (body < h.length)
                return kNone;
            m_payload.assign(payload, payload + h.length);
            m_at += h.headerLength + size_t(h.length);
            if (h.opcode == WS_OPCODE_PING)
                return kPing;
            if (h.opcode == WS_OPCODE_CLOSE)
                return kClose;
            continue;  // an unasked pong
        }
        // A continuation needs an open message, while a text or binary frame needs that none is
        // open.
        if (h.opcode == WS_OPCODE_CONTINUATION ? !m_inMessage : m_inMessage)
            return Fail("unexpected fragment");
        // Nothing changes until the frame is whole, or known to be discarded.
        const bool starts = h.opcode != WS_OPCODE_CONTINUATION;
        const uint64_t before = starts ? 0 : m_messageLength;
        // With a limit of 1000 and 600 bytes gathered, a continuation of 500 makes 1100 and the
        // whole message is discarded. The header alone decides this, before the payload arrives.
        const bool discard = (!starts && m_discarding) || before + h.length > uint64_t(m_limit);
        if (!discard && body < h.length)
            return kNone;  // at most the limit waits here
        if (starts) {
            m_inMessage = true;
            m_messageText = h.opcode == WS_OPCODE_TEXT;
            m_messageLength = 0;
            m_discarding = false;
            m_message.clear();
        }
        if (discard && !m_discarding) {
            m_discarding = true;
            // Swapping with an empty vector gives the memory back, where clear() would keep the
            // capacity.
            std::vector<uint8_t>().swap(m_message);
        }
        if (m_discarding) {
            // Counted off as it comes, never kept.
            m_at += h.headerLength;
            m_messageLength += h.length;
            m_frameLeft = h.length;
            m_frameFin = h.fin;
            m_skipping = true;
            continue;
        }
        m_message.insert(m_message.end(), payload, payload + h.length);
        m_at += h.headerLength + size_t(h.length);
        m_messageLength += h.length;
        if (h.fin) {
            m_inMessage = false;
            m_payload = std::move(m_message);
            // A moved-from vector has unspecified contents, so it is emptied before the next
            // message.
            m_message.clear();
            m_text = m_messageText;
            return kMessage;
        }
    }
}

namespace {

// Folds only ASCII letters, so the result doesn't depend on the locale.
bool EqualsNoCase(const std::string& a, const char* b)
{
    const size_t n = std::strlen(b);
    if (a.size() != n)
        return false;
    for (size_t i = 0; i < n; ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = char(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

std::string Trim(const std::string& s)
{
    size_t a = 0, b = s.size();
    while (a < b && (s[a] == ' ' || s[a] == '\t'))
        ++a;
    while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t' || s[b - 1] == '\r'))
        --b;
    return s.substr(a, b - a);
}

}  // namespace

// Fills head from the status line and the few headers the handshake needs; a repeated header
// overwrites the earlier value. Reading stops at the blank line, or at the end of the bytes if
// there is none.
bool Networking_WebSocketParseResponseHead(const char* bytes, size_t length, WebSocketResponseHead* head)
{
    *head = WebSocketResponseHead{};
    const std::string text(bytes, length);
    size_t at = 0;
    bool first = true;
    while (at < text.size()) {
        size_t eol = text.find('\n', at);
        if (eol == std::string::npos)
            eol = text.size();
        std::string line = text.substr(at, eol - at);
        at = eol + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (first) {
            // "HTTP/1.x NNN reason"
            if (line.compare(0, 5, "HTTP/") != 0)
                return false;
            const size_t space = line.find(' ');
            // Makes sure that three digits fit after the space: in "HTTP/1.1 101" the space is at
            // 8 and the digits are at 9 to 11.
            if (space == std::string::npos || space + 4 > line.size())
                return false;
            int32_t status = 0;
            for (size_t i = space + 1; i < space + 4; ++i) {
                if (line[i] < '0' || line[i] > '9')
                    return false;
                status = status * 10 + (line[i] - '0');
            }
            head->status = status;
            first = false;
            continue;
        }
        if (line.empty())
            return true;
        const size_t colon = line.find(':');
        if (colon == std::string::npos || colon == 0)
            return false;
        const std::string name = line.substr(0, colon);
        const std::string value = Trim(line.substr(colon + 1));
        if (EqualsNoCase(name, "sec-websocket-accept")) {
            head->accept = value;
        } else if (EqualsNoCase(name, "upgrade")) {
            head->upgrade = value;
        } else if (EqualsNoCase(name, "content-length")) {
            int64_t n = 0;
            if (value.empty())
                return false;
            for (char c : value) {
                // Stopping once n is above 2^40 keeps the next multiplication by ten far from
                // overflowing 64 bits.
                if (c < '0' || c > '9' || n > (int64_t(1) << 40))
                    return false;
                n = n * 10 + (c - '0');
            }
            head->contentLength = n;
        } else if (EqualsNoCase(name, "transfer-encoding")) {
            head->chunked = value.find("chunked") != std::string::npos;
        }
    }
    // Empty input has no status line and fails here.
    return !first;
}
