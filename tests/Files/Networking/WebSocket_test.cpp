// WebSocket URLs, frames, and the client against an in-test server on
// 127.0.0.1, plain and over TLS with a certificate made at test start.
#include "NetFixture.h"

#include "Files/Networking/Networking_WebSocket.h"
#include "Shim/WebSocket/WebSocket.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/sha.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <csignal>
#include <stdexcept>

namespace {

TEST(WebSocketURL, Table)
{
    struct Row {
        const char* url;
        bool secureDefault;
        uint32_t secure;
        const char* host;
        bool literal;
        uint16_t port;
        const char* path;
    };
    const Row good[] = {
        {"ws://host", false, 0, "host", false, 80, "/"},
        {"ws://host:8080", false, 0, "host", false, 8080, "/"},
        {"wss://host:8443/a?b=1", false, 1, "host", false, 8443, "/a?b=1"},
        {"[::1]:9000", true, 1, "::1", true, 9000, "/"},
        {"[::1]:9000", false, 0, "::1", true, 9000, "/"},
        {"wss://host", false, 1, "host", false, 443, "/"},
        {"host/p", false, 0, "host", false, 80, "/p"},
    };
    for (const Row& row : good) {
        SCOPED_TRACE(row.url);
        const WebSocketURL u = WebSocketURL::Parse(row.url, row.secureDefault);
        EXPECT_EQ(u.secure, row.secure);
        EXPECT_EQ(u.host, row.host);
        EXPECT_EQ(u.hostIsIPv6Literal, row.literal);
        EXPECT_EQ(u.port, row.port);
        EXPECT_EQ(u.path, row.path);
    }
    // Covers a port above 65535, an empty port or host, trailing characters, a foreign scheme and
    // white space. The CR LF case matters because the path is sent in the request head, where a
    // line break would start a header of its own.
    const char* bad[] = {"ws://host:65536", "ws://host:", "ws://:80", "ws://host:80x", "ftp://host",
                         "ws://ho st", "ws://host/a b", "ws://host/a\r\nX: y", "ws://ho\tst:80"};
    for (const char* url : bad) {
        SCOPED_TRACE(url);
        // Caught by hand because the message has to match exactly, with the URL quoted unchanged,
        // and not just the exception type.
        try {
            WebSocketURL::Parse(url, false);
            ADD_FAILURE() << "accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), std::string("Invalid WebSocket URL '") + url + "'");
        }
    }
}

TEST(WebSocketFrames, BuildParseMaskAndAccept)
{
    // A 20-byte SHA-1 digest becomes 28 base64 characters, plus the terminator. The key and its
    // answer are the sample pair from RFC 6455.
    char accept[29];
    Networking_WebSocketAcceptValue("dGhlIHNhbXBsZSBub25jZQ==", accept);
    EXPECT_STREQ(accept, "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
    // The lengths sit on both sides of each change of header size: 2 bytes up to a length of 125,
    // 4 up to 65535, and 10 from 65536 on.
    for (size_t length : {size_t(0), size_t(125), size_t(126), size_t(65535), size_t(65536), size_t(70000)}) {
        SCOPED_TRACE(length);
        const std::string payload(length, 'p');
        size_t size = 0;
        // With no buffer the call returns false but still reports the size needed, which is how a
        // caller learns how much to allocate before the second call.
        EXPECT_FALSE(WebSocket_BuildFrame(nullptr, &size, payload.data(), length, true));
        EXPECT_EQ(size, length + (length <= 125 ? 2 : length <= 65535 ? 4 : 10));
        std::vector<uint8_t> frame(size);
        ASSERT_TRUE(WebSocket_BuildFrame(frame.data(), &size, payload.data(), length, true));
        WebSocketFrameHeader h;
        ASSERT_EQ(Networking_WebSocketParseFrameHeader(frame.data(), frame.size(), &h), 1);
        EXPECT_TRUE(h.fin);
        EXPECT_EQ(h.opcode, WS_OPCODE_TEXT);
        EXPECT_FALSE(h.masked);
        EXPECT_EQ(h.length, length);
        EXPECT_EQ(h.headerLength + length, size);
        // Short reads ask for more, never misread.
        for (size_t cut = 0; cut < h.headerLength; ++cut)
            EXPECT_EQ(Networking_WebSocketParseFrameHeader(frame.data(), cut, &h), 0);
    }
    const uint8_t mask[4] = {1, 2, 3, 4};
    // 37 is not a multiple of 4, so the mask is cut off in its last round: byte 36 uses mask[0]
    // again.
    std::vector<uint8_t> masked(Networking_WebSocketFrameSize(37, true));
    const std::string text(37, 'm');
    ASSERT_EQ(Networking_WebSocketBuildMaskedFrame(masked.data(), WS_OPCODE_BINARY, text.data(), 37, mask), masked.size());
    WebSocketFrameHeader h;
    ASSERT_EQ(Networking_WebSocketParseFrameHeader(masked.data(), masked.size(), &h), 1);
    EXPECT_TRUE(h.masked);
    std::vector<uint8_t> body(masked.begin() + std::ptrdiff_t(h.headerLength), masked.end());
    for (size_t i = 0; i < body.size(); ++i)
        EXPECT_EQ(body[i], uint8_t('m' ^ mask[i & 3]));
    // XOR undoes itself, so masking the masked body once more must give back the text.
    Networking_WebSocketMask(body.data(), body.size(), mask, 0);
    EXPECT_EQ(std::string(body.begin(), body.end()), text);
    // Reserved bits and a 64-bit length with the top bit set are malformed.
    const uint8_t reserved[2] = {0xC1, 0};
    // The parser answers 1 for a complete header, 0 when it needs more bytes and -1 for a
    // malformed one. 0xC1 is the final bit, one reserved bit and the text opcode.
    EXPECT_EQ(Networking_WebSocketParseFrameHeader(reserved, 2, &h), -1);
    const uint8_t huge[10] = {0x82, 127, 0x80, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(Networking_WebSocketParseFrameHeader(huge, 10, &h), -1);
}

// Declared ahead because the assembler tests use it before its definition. The default for fin can
// stand only here, not in the definition as well.
std::string ServerFrame(uint8_t opcode, const std::string& payload, bool fin = true);

// What the assembler makes of a byte stream, fed in pieces of `step` bytes.
std::vector<std::string> Assemble(const std::string& stream, size_t step, int64_t limit)
{
    CWebSocketAssembler a(limit);
    std::vector<std::string> out;
    for (size_t at = 0; at < stream.size(); at += step) {
        a.Append(reinterpret_cast<const uint8_t*>(stream.data()) + at, std::min(step, stream.size() - at));
        // One piece can complete several frames or none, so the events are drained until kNone
        // before more bytes are appended.
        for (CWebSocketAssembler::Event e; (e = a.Next()) != CWebSocketAssembler::kNone;) {
            // An error ends the run, and the events gathered before it are still returned.
            if (e == CWebSocketAssembler::kError) {
                out.push_back(std::string("error: ") + a.Error());
                return out;
            }
            const std::vector<uint8_t> p = a.TakePayload();
            // Indexed by the numeric value of the event, so the order here must follow the Event
            // enum. kNone and kError never reach this line.
            const char* kinds[] = {"", "", "discarded ", "ping ", "close "};
            std::string text = std::string(kinds[e]) + (e == CWebSocketAssembler::kMessage ? (a.IsText() ? "text " : "binary ") : "");
            std::string body(p.begin(), p.end());
            // Long bodies are shortened so a failure stays readable: 126 times 'm' becomes "126
            // bytes of m".
            if (body.size() > 40)
                body = std::to_string(body.size()) + " bytes of " + body.substr(0, 1);
            out.push_back(text + (e == CWebSocketAssembler::kDiscarded ? std::to_string(a.DiscardedLength()) : body));
        }
        // 14 is the longest frame header: 2 bytes, 8 of length and 4 of mask. Checked after every
        // piece, this shows that a message over the limit is thrown away as it arrives and not
        // collected first.
        EXPECT_LE(a.Buffered(), size_t(limit) + 14 + step);
    }
    return out;
}

TEST(WebSocketFrames, AssemblerTable)
{
    const std::string big(70000, 'B');
    struct Row {
        const char* name;
        std::string stream;
        int64_t limit;
        std::vector<std::string> events;
    };
    // The opening fragment and 50 continuations of 100 bytes make 5100, far above the row's limit
    // of 1000. The empty final fragment ends the message, and only then is the discard reported
    // with its full length.
    std::string endless = ServerFrame(WS_OPCODE_BINARY, std::string(100, 'x'), false);
    for (int i = 0; i < 50; ++i)
        endless += ServerFrame(WS_OPCODE_CONTINUATION, std::string(100, 'y'), false);
    endless += ServerFrame(WS_OPCODE_CONTINUATION, "", true) + ServerFrame(WS_OPCODE_TEXT, "next");
    // Built by hand because ServerFrame stops at the 16-bit length form. 0x82 is a final binary
    // frame, and 127 announces eight length bytes, highest first.
    std::string bigFrame;
    bigFrame.push_back(char(0x82));
    bigFrame.push_back(char(127));
    for (int i = 7; i >= 0; --i)
        bigFrame.push_back(char(uint64_t(big.size()) >> (8 * i)));
    bigFrame += big;
    // Control frames may come between fragments, so the ping is reported before the text it
    // interrupts. They may not carry more than 125 bytes, which is why a 126-byte ping is an error
    // and not a long message.
    const Row rows[] = {
        {"fragments with a ping between", ServerFrame(WS_OPCODE_TEXT, "ab", false) + ServerFrame(WS_OPCODE_PING, "p") +
                                               ServerFrame(WS_OPCODE_CONTINUATION, "c", false) + ServerFrame(WS_OPCODE_CONTINUATION, "d"),
         1000, {"ping p", "text abcd"}},
        {"every length form", ServerFrame(WS_OPCODE_BINARY, std::string(126, 'm')) + bigFrame, 100000,
         {"binary 126 bytes of m", "binary 70000 bytes of B"}},
        {"endless continuations stop at the limit", endless, 1000, {"discarded 5100", "text next"}},
        {"an oversize single frame", bigFrame + ServerFrame(WS_OPCODE_TEXT, "after"), 1000, {"discarded 70000", "text after"}},
        {"close", ServerFrame(WS_OPCODE_CLOSE, "bye"), 1000, {"close bye"}},
        {"masked server frame", std::string("\x81\x81\x01\x02\x03\x04x", 7), 1000, {"error: masked frame"}},
        {"unknown opcode", ServerFrame(3, "?"), 1000, {"error: unknown opcode"}},
        {"continuation without a start", ServerFrame(WS_OPCODE_CONTINUATION, "?"), 1000, {"error: unexpected fragment"}},
        {"a long ping", ServerFrame(WS_OPCODE_PING, std::string(126, 'p')), 1000, {"error: bad control frame"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The events must not depend on where reads happen to end, so each stream is fed byte by
        // byte, in sevens and in one go.
        for (size_t step : {size_t(1), size_t(7), row.stream.size()})
            EXPECT_EQ(Assemble(row.stream, step, row.limit), row.events) << step;
    }
}

// ---- The in-test server ----

// A self-signed certificate for 127.0.0.1, made once.
struct TestCertificate {
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
    std::string pem;
    TestCertificate()
    {
        key = EVP_EC_gen("P-256");
        cert = X509_new();
        ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
        // Valid from a minute ago until an hour from now, counted from the first use in the
        // process.
        X509_gmtime_adj(X509_getm_notBefore(cert), -60);
        X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
        X509_set_pubkey(cert, key);
        X509_NAME* name = X509_get_subject_name(cert);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
        // Subject and issuer are the same name, which together with signing by its own key makes
        // the certificate self-signed.
        X509_set_issuer_name(cert, name);
        X509V3_CTX ctx;
        X509V3_set_ctx_nodb(&ctx);
        X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
        // A client that connects to an IP address checks it against the IP entries of this
        // extension, so it must match the address in Url().
        X509_EXTENSION* san = X509V3_EXT_conf_nid(nullptr, &ctx, NID_subject_alt_name, "IP:127.0.0.1");
        // X509_add_ext stores a copy, so the extension made here is still ours to free.
        X509_add_ext(cert, san, -1);
        X509_EXTENSION_free(san);
        // Marks the certificate as an authority, so that it can serve as the trust anchor that
        // signs itself.
        X509_EXTENSION* bc = X509V3_EXT_conf_nid(nullptr, &ctx, NID_basic_constraints, "critical,CA:TRUE");
        X509_add_ext(cert, bc, -1);
        X509_EXTENSION_free(bc);
        // Has to come last: the signature covers all fields and extensions, and any later change
        // would break it.
        X509_sign(cert, key, EVP_sha256());
        BIO* bio = BIO_new(BIO_s_mem());
        PEM_write_bio_X509(bio, cert);
        char* data = nullptr;
        // The pointer leads into the BIO's own memory, so the text is copied out before BIO_free.
        const long n = BIO_get_mem_data(bio, &data);
        pem.assign(data, size_t(n));
        BIO_free(bio);
    }
    // A function-local static is built once, on first use, even when the test thread and the
    // server thread both ask for it.
    static TestCertificate& Get()
    {
        static TestCertificate c;
        return c;
    }
};

// Works out the handshake answer directly with OpenSSL instead of calling
// Networking_WebSocketAcceptValue, so the server does not lean on the function tested above. The
// GUID is the fixed one from RFC 6455.
std::string AcceptFor(const std::string& key)
{
    const std::string input = key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(input.data()), input.size(), digest);
    unsigned char out[64];
    const int n = EVP_EncodeBlock(out, digest, SHA_DIGEST_LENGTH);
    return std::string(reinterpret_cast<char*>(out), size_t(n));
}

// One connection of the server, plain or TLS, with 2-second bounds on reads.
struct Peer {
    int fd = -1;
    SSL_CTX* ctx = nullptr;
    SSL* ssl = nullptr;
    bool ok = false;
    // Takes over the accepted descriptor. With TLS the handshake runs right here, and ok stays
    // false if it fails; Serve then skips the test's body.
    Peer(int accepted, bool tls) : fd(accepted)
    {
        // Set before the handshake, so that a client that falls silent cannot block SSL_accept for
        // good either.
        timeval tv{2, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
        if (!tls) {
            ok = true;
            return;
        }
        ctx = SSL_CTX_new(TLS_server_method());
        SSL_CTX_use_certificate(ctx, TestCertificate::Get().cert);
        SSL_CTX_use_PrivateKey(ctx, TestCertificate::Get().key);
        ssl = SSL_new(ctx);
        SSL_set_fd(ssl, fd);
        ok = SSL_accept(ssl) == 1;
    }
    // The order matters: the TLS goodbye needs the descriptor still open. SSL_set_fd does not hand
    // over ownership, so the descriptor is closed here in both modes.
    ~Peer()
    {
        if (ssl) {
            SSL_shutdown(ssl);
            SSL_free(ssl);
        }
        if (ctx)
            SSL_CTX_free(ctx);
        ::close(fd);
    }
    void Write(const std::string& bytes)
    {
        if (ssl)
            SSL_write(ssl, bytes.data(), int(bytes.size()));
        else
            SendAllFd(fd, bytes.data(), bytes.size());
    }
    // Up to n bytes, or "" at the end or time-out.
    std::string Read(size_t n)
    {
        std::string out(n, '\0');
        const long r = ssl ? SSL_read(ssl, out.data(), int(n)) : long(::recv(fd, out.data(), n, 0));
        // The end of the stream, a time-out and an error all come out as an empty string, which
        // the loops below take as their signal to stop.
        out.resize(r > 0 ? size_t(r) : 0);
        return out;
    }
    // A result shorter than n means the connection ended or timed out, so callers have to check
    // its size.
    std::string ReadExactly(size_t n)
    {
        std::string out;
        while (out.size() < n) {
            const std::string part = Read(n - out.size());
            if (part.empty())
                break;
            out += part;
        }
        return out;
    }
    // Reads one byte at a time so that nothing behind the blank line is consumed; any frame that
    // follows is left for ReadFrame. The size cap ends the loop if the blank line never comes.
    std::string ReadHead()
    {
        std::string head;
        while (head.find("\r\n\r\n") == std::string::npos && head.size() < 8192) {
            const std::string part = Read(1);
            if (part.empty())
                break;
            head += part;
        }
        return head;
    }
    // One client frame: its opcode, whether it was masked, and its payload unmasked.
    bool ReadFrame(uint8_t* opcode, bool* masked, std::string* payload)
    {
        const std::string h = ReadExactly(2);
        if (h.size() < 2)
            return false;
        *opcode = uint8_t(h[0]) & 0x0F;
        *masked = (uint8_t(h[1]) & 0x80) != 0;
        // The low seven bits are the length itself up to 125. 126 means that two bytes follow and
        // 127 that eight do, highest first: the bytes 1 and 0 after a 126 give 256.
        uint64_t n = uint8_t(h[1]) & 0x7F;
        if (n == 126) {
            const std::string e = ReadExactly(2);
            n = uint64_t(uint8_t(e[0])) << 8 | uint8_t(e[1]);
        } else if (n == 127) {
            const std::string e = ReadExactly(8);
            n = 0;
            for (char c : e)
                n = n << 8 | uint8_t(c);
        }
        std::string mask = *masked ? ReadExactly(4) : std::string(4, '\0');
        *payload = ReadExactly(size_t(n));
        for (size_t i = 0; i < payload->size(); ++i)
            (*payload)[i] = char((*payload)[i] ^ mask[i & 3]);
        return true;
    }
};

// Server frames go out unmasked, as the protocol demands. Only the 7-bit and 16-bit length forms
// are written, so the payload may be at most 65535 bytes; 126 bytes are announced as 126, 0, 126.
std::string ServerFrame(uint8_t opcode, const std::string& payload, bool fin)
{
    std::string out;
    out.push_back(char((fin ? 0x80 : 0) | opcode));
    if (payload.size() <= 125) {
        out.push_back(char(payload.size()));
    } else {
        out.push_back(char(126));
        out.push_back(char(payload.size() >> 8));
        out.push_back(char(payload.size()));
    }
    return out + payload;
}

// Finds the name exactly as spelled, upper and lower case included, and returns the text up to the
// line's end, or "" when the header is absent.
std::string Header(const std::string& head, const std::string& name)
{
    const size_t at = head.find(name + ": ");
    if (at == std::string::npos)
        return "";
    const size_t start = at + name.size() + 2;
    return head.substr(start, head.find("\r\n", start) - start);
}

class WebSocketClientTest : public NetTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        NetTest::SetUp();
        // The anchor is set for the WebSocket layer as a whole and not for one socket, so TearDown
        // has to take it back before other tests run.
        WebSocket_SetExtraTrustAnchor(TestCertificate::Get().pem);
        listener = ListenLoopback(&port);
    }
    void TearDown() override
    {
        // Joined before the listener is closed, because the server thread may still be waiting on
        // it. A std::thread that is destroyed while joinable would end the process.
        if (server.joinable())
            server.join();
        ::close(listener);
        WebSocket_SetExtraTrustAnchor("");
        NetTest::TearDown();
    }
    std::string Url() const { return std::string(GetParam() ? "wss" : "ws") + "://127.0.0.1:" + std::to_string(port) + "/chat"; }
    // Runs the server's side on its thread: accept, then `body` with the peer.
    template <typename F>
    void Serve(F body)
    {
        const bool tls = GetParam();
        // The body is copied into the thread, but whatever it captures by reference is not. Those
        // variables must outlive the thread, so a test that shares its locals has to join before
        // they go out of scope.
        server = std::thread([this, tls, body] {
            // The test's TLS writes may meet a client that has gone.
            sigset_t set;
            // Writing to a closed connection would raise SIGPIPE and by default kill the whole
            // test program. Blocked in this thread, it leaves the write to fail with an error.
            sigemptyset(&set);
            sigaddset(&set, SIGPIPE);
            pthread_sigmask(SIG_BLOCK, &set, nullptr);
            // The wait is bounded, so a client that never connects lets the thread finish and
            // TearDown's join return.
            const int fd = AcceptWithin(listener, 3000);
            if (fd < 0)
                return;
            Peer peer(fd, tls);
            if (peer.ok)
                body(peer);
        });
    }
    // The answer is derived from the key in the client's own request, so it must be built after
    // ReadHead.
    static std::string Upgrade(const std::string& head)
    {
        return "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: " +
               AcceptFor(Header(head, "Sec-WebSocket-Key")) + "\r\n\r\n";
    }
    int listener = -1;
    int port = 0;
    std::thread server;
};

TEST_P(WebSocketClientTest, MessagesBothWaysThenTheServerCloses)
{
    Network_SetConnectSettings(3000, g_network_async_connect);
    std::string head;
    std::vector<std::tuple<uint8_t, bool, std::string>> seen;
    // Polled by the test while the server is still running, hence atomic. The other shared
    // variables are read only after the join.
    std::atomic<bool> done{false};
    Serve([&](Peer& peer) {
        head = peer.ReadHead();
        // The upgrade answer and the frames leave in one write, so the client must keep what
        // follows the HTTP head and treat it as frames. The ping sits between two fragments of
        // "three".
        peer.Write(Upgrade(head) + ServerFrame(WS_OPCODE_TEXT, "one") + ServerFrame(WS_OPCODE_BINARY, std::string("t\0o", 3)) +
                   ServerFrame(WS_OPCODE_TEXT, "thr", false) + ServerFrame(WS_OPCODE_PING, "ping") +
                   ServerFrame(WS_OPCODE_CONTINUATION, "ee"));
        // Three client frames are expected: the pong for the ping, then the two sends the test
        // makes once all messages have arrived.
        for (int i = 0; i < 3; ++i) {
            uint8_t opcode;
            bool masked;
            std::string payload;
            if (!peer.ReadFrame(&opcode, &masked, &payload))
                break;
            seen.emplace_back(opcode, masked, payload);
        }
        // After sending its close frame, the server waits for one more frame, which gives the
        // client time to answer before the connection goes away.
        peer.Write(ServerFrame(WS_OPCODE_CLOSE, ""));
        uint8_t opcode;
        bool masked;
        std::string payload;
        peer.ReadFrame(&opcode, &masked, &payload);
        done = true;
    });
    zrSocket s(GetParam() ? eSocketType_wss : eSocketType_ws, SOCKET_MESSAGE_LIMIT_SCRIPT);
    s.id = 20;
    // The server's messages carry no packet header, so the socket has to pass them on as they are.
    s.raw = true;
    s.webSocketProtocol = new char[8];
    std::strcpy(s.webSocketProtocol, "chat.v1");
    ASSERT_EQ(s.ConnectWrap(Url().c_str(), 0, false), 0) << Log();
    EXPECT_TRUE(LogHas("Socket(20): Waiting for synchronous connection to 127.0.0.1 to complete...\n"));
    EXPECT_TRUE(LogHas("Socket(20): WebSocket connection established\n"));
    for (int i = 0; i < 2000 && NetEvents().size() < 3; ++i) {
        s.ReceiveStream(nullptr);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(NetEvents().size(), 3u);
    const auto& r = NetEvents();
    EXPECT_EQ(std::string(r[0].bytes.begin(), r[0].bytes.end()), "one");
    EXPECT_EQ(r[0].messageType, MESSAGE_TYPE_TEXT);
    EXPECT_EQ(std::string(r[1].bytes.begin(), r[1].bytes.end()), std::string("t\0o", 3));
    EXPECT_EQ(r[1].messageType, MESSAGE_TYPE_BINARY);
    EXPECT_EQ(std::string(r[2].bytes.begin(), r[2].bytes.end()), "three");
    EXPECT_EQ(r[2].messageType, MESSAGE_TYPE_TEXT);
    // The third argument adds the packet header and the fourth chooses text over binary. The
    // result counts the payload alone: "pkt" returns 3 although its header is sent with it.
    EXPECT_EQ(s.SendWebSocket("hello", 5, false, true), 5);
    EXPECT_EQ(s.SendWebSocket("pkt", 3, true, false), 3);
    // ReceiveStream is still called while waiting, so that the client goes on working through what
    // the server sends, the close included.
    for (int i = 0; i < 3000 && !done; ++i) {
        s.ReceiveStream(nullptr);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The join makes it valid to read head and seen, which the server thread wrote without a lock.
    server.join();
    EXPECT_TRUE(head.rfind("GET /chat HTTP/1.1\r\n", 0) == 0) << head;
    EXPECT_EQ(Header(head, "Host"), "127.0.0.1:" + std::to_string(port));
    EXPECT_EQ(Header(head, "Sec-WebSocket-Protocol"), "chat.v1");
    EXPECT_EQ(Header(head, "Sec-WebSocket-Version"), "13");
    EXPECT_EQ(Header(head, "User-Agent"), "Quillforge");
    ASSERT_EQ(seen.size(), 3u);
    // The pong must repeat the ping's payload and come first, because the ping was sent before the
    // third message was complete. Every client frame has to be masked.
    EXPECT_EQ(seen[0], std::make_tuple(uint8_t(WS_OPCODE_PONG), true, std::string("ping")));
    EXPECT_EQ(seen[1], std::make_tuple(uint8_t(WS_OPCODE_TEXT), true, std::string("hello")));
    EXPECT_EQ(seen[2], std::make_tuple(uint8_t(WS_OPCODE_BINARY), true, Framed("pkt")));
    for (int i = 0; i < 2000 && !s.webSocketClient->IsClosed(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(LogHas("Socket(20) - Lost connection to 127.0.0.1\n"));
    // Cleared so that the next check proves a late send logs exactly this one line.
    ClearLog();
    EXPECT_EQ(s.SendWebSocket("late", 4, false, false), -1);
    EXPECT_EQ(Log(), "Attempted to send packet on closed WebSocket\n");
}

TEST_P(WebSocketClientTest, RefusedUpgradeLogsTheBody)
{
    Network_SetConnectSettings(3000, g_network_async_connect);
    Serve([&](Peer& peer) {
        peer.ReadHead();
        // The length of 22 is 14 for the first line with its newline, 7 for "sorry" with CR LF,
        // and 1 for "!". Both line endings and an unfinished last line must each give one prefixed
        // log line.
        peer.Write("HTTP/1.1 404 Not Found\r\nContent-Length: 22\r\n\r\nno such place\nsorry\r\n!");
        // Keeps the connection open until the client hangs up or the read times out, so the body's
        // end is given by its length and not by a close.
        peer.Read(1);
    });
    zrSocket s(GetParam() ? eSocketType_wss : eSocketType_ws, SOCKET_MESSAGE_LIMIT_SCRIPT);
    s.id = 21;
    EXPECT_EQ(s.ConnectWrap(Url().c_str(), 0, true), -1);
    // A failed connect must leave no client behind on the socket.
    EXPECT_EQ(s.webSocketClient, nullptr);
    EXPECT_TRUE(LogHas("Socket(21): Bad HTTP response code from server (404)\n"
                       "Socket(21): no such place\nSocket(21): sorry\nSocket(21): !\n"))
        << Log();
}

TEST_P(WebSocketClientTest, UnansweredUpgradeTimesOut)
{
    Network_SetConnectSettings(150, g_network_async_connect);
    std::atomic<bool> release{false};
    Serve([&](Peer& peer) {
        peer.ReadHead();
        // The server holds the connection for up to 1.5 seconds without answering, far beyond the
        // limit of 150, so it is the client that has to give up first.
        for (int i = 0; i < 300 && !release; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    zrSocket s(GetParam() ? eSocketType_wss : eSocketType_ws, SOCKET_MESSAGE_LIMIT_SCRIPT);
    s.id = 22;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(s.ConnectWrap(Url().c_str(), 0, true), -1);
    // A loose bound: it shows that the wait ends, without failing on a slow machine.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    EXPECT_EQ(s.webSocketClient, nullptr);
    release = true;
    server.join();  // before `release` goes out of scope
}

TEST_P(WebSocketClientTest, OversizeMessagesAreDroppedAndTheNextArrives)
{
    Network_SetConnectSettings(3000, g_network_async_connect);
    Serve([&](Peer& peer) {
        const std::string head = peer.ReadHead();
        // Each fragment of 40 bytes fits the 64 allowed; only their sum of 80 does not. The limit
        // must therefore be applied to the whole message, and the warning must name the total.
        peer.Write(Upgrade(head) + ServerFrame(WS_OPCODE_BINARY, std::string(40, 'a'), false) +
                   ServerFrame(WS_OPCODE_CONTINUATION, std::string(40, 'b')) + ServerFrame(WS_OPCODE_TEXT, "small"));
        peer.Read(1);
    });
    zrSocket s(GetParam() ? eSocketType_wss : eSocketType_ws, 52);  // 52 + 12 bytes fit
    s.id = 23;
    s.raw = true;
    ASSERT_EQ(s.ConnectWrap(Url().c_str(), 0, false), 0) << Log();
    for (int i = 0; i < 2000 && NetEvents().empty(); ++i) {
        s.ReceiveStream(nullptr);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(NetEvents().size(), 1u);
    EXPECT_EQ(std::string(NetEvents()[0].bytes.begin(), NetEvents()[0].bytes.end()), "small");
    EXPECT_TRUE(LogHas("WARNING: Discarding 80 byte message on socket 23 - use network_set_config() to increase message size limit\n"))
        << Log();
    s.DeleteWebSocketClient();
}

// Runs every test twice, false for plain and true for TLS, and the function gives each run a
// readable suffix in its name.
INSTANTIATE_TEST_SUITE_P(PlainAndTls, WebSocketClientTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Tls" : "Plain"; });

}  // namespace
