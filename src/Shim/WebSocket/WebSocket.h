// The byte stream a WebSocket client runs over: one TCP connection, with TLS
// for wss, made by trying each resolved address in turn (names resolve
// through the Winsock stand-in, so its headless back end applies). The
// upgrade and the framing are the client's own, above this contract.
//
// TLS is OpenSSL's. Chain and host-name verification are always on, against
// the system's store plus any anchor a test adds; nothing turns them off.
// There is no proxy support.
//
// WebSocket_Connect blocks SIGPIPE in the calling thread, which must be the
// one that uses the stream (TLS writes cannot ask the kernel not to raise it).
// A stream is used by one thread at a time, except Interrupt, which any
// thread may call to end a wait in Recv or Connect at once.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class CWebSocketStream {
public:
    virtual ~CWebSocketStream() = default;
    // Every byte, or false (the connection is then unusable).
    virtual bool SendAll(const void* data, size_t length) = 0;
    // Bytes read (> 0); 0 when the peer closed; -1 on a failure; -2 when
    // nothing came within the milliseconds (negative: no limit) or the wait
    // was interrupted.
    virtual int64_t Recv(void* buffer, size_t size, int32_t timeoutMs) = 0;
    virtual void Interrupt() = 0;
};

struct WebSocketConnectResult {
    std::unique_ptr<CWebSocketStream> stream;  // null on failure
    uint32_t errorCode = 0;                    // errno or the TLS library's code
    std::string error;                         // what failed, for the log
};

// Tries each address of host:port within the milliseconds (negative: no
// limit); `interrupt` (may be null) is polled and ends the attempt early.
// `hostIsLiteral`: an IPv6 or IPv4 literal, verified as an IP address.
WebSocketConnectResult WebSocket_Connect(const char* host, uint16_t port, bool secure, bool hostIsLiteral,
                                         int32_t timeoutMs, const std::atomic<bool>* interrupt);

// Test interface: one more trusted certificate (PEM) for every later TLS
// connection; "" drops the extra anchors.
void WebSocket_SetExtraTrustAnchor(const std::string& pem);
