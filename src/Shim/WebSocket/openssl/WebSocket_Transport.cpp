// TCP through the Winsock stand-in, TLS through OpenSSL (memory-free: the
// library reads and writes the descriptor itself, which stays non-blocking
// so that every wait is a poll with the stream's wake descriptor beside it).
#include "Shim/WebSocket/WebSocket.h"

// Before the C library: its macros would hide the stand-in's constants.
#include "Shim/Winsock/Winsock.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <vector>

namespace {

// OpenSSL writes to the descriptor itself, without MSG_NOSIGNAL: a closed
// peer would raise SIGPIPE. The signal is thread-directed, so the thread
// that owns the stream keeps it blocked, and a write that met a closed peer
// drains it again.
void BlockBrokenPipe()
{
    // The mask belongs to the calling thread and nothing here restores it, so the block outlasts
    // the connect and covers later writes made on the same thread.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

// Takes pending SIGPIPEs without waiting, since the timeout is zero, and stops when none is left.
// It relies on the signal being blocked in this thread; otherwise the signal would be delivered
// before it could be collected here.
void DrainBrokenPipe()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    const timespec zero{0, 0};
    while (sigtimedwait(&set, nullptr, &zero) > 0) {
    }
}

// Guards g_extraAnchor, which one thread may replace while another is building a TLS context from
// it.
std::mutex g_anchorLock;
// PEM text that may hold several certificates; while empty, only the default verify paths are
// used.
std::string g_extraAnchor;

// Uses the steady clock, so a change of the system time cannot move a deadline.
int64_t NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Milliseconds left until the deadline (-1: none), at most 50 so that the
// interrupt flag is seen.
int SliceMs(int64_t deadline)
{
    if (deadline < 0)
        return 50;
    // With 200 ms left the slice is 50, with 30 left it is 30, and past the deadline it is 0,
    // which makes poll return at once.
    const int64_t left = deadline - NowMs();
    return left <= 0 ? 0 : int(left < 50 ? left : 50);
}

// A connected stream that owns its descriptor, its TLS objects and an eventfd. A null m_ssl
// selects plain socket calls, otherwise everything goes through OpenSSL. Both directions try the
// operation first and poll only when it would block. Interrupt touches nothing but the eventfd, so
// it can end a Recv waiting on another thread.
class CStream final : public CWebSocketStream {
public:
    CStream(int fd, SSL_CTX* ctx, SSL* ssl) : m_fd(fd), m_ctx(ctx), m_ssl(ssl), m_wake(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~CStream() override
    {
        // The close alert needs the descriptor still open, so TLS is shut down before close.
        // Writing it may meet a closed peer, hence the drain. SSL_free leaves the descriptor open
        // because SSL_set_fd does not hand over its ownership.
        if (m_ssl) {
            SSL_shutdown(m_ssl);
            DrainBrokenPipe();
            SSL_free(m_ssl);
        }
        if (m_ctx)
            SSL_CTX_free(m_ctx);
        ::close(m_fd);
        if (m_wake >= 0)
            ::close(m_wake);
    }

    bool SendAll(const void* data, size_t length) override
    {
        const auto* p = static_cast<const uint8_t*>(data);
        // A zero length succeeds without touching the socket.
        while (length > 0) {
            ssize_t n;
            int want = POLLOUT;
            if (m_ssl) {
                // SSL_write takes an int, so one call offers at most 1 GiB and later rounds send
                // the rest. After a would-block result p and length are unchanged, so the retry
                // repeats the same arguments, as OpenSSL requires by default.
                const int r = SSL_write(m_ssl, p, int(length > (1u << 30) ? (1u << 30) : length));
                if (r > 0) {
                    n = r;
                } else {
                    const int e = SSL_get_error(m_ssl, r);
                    if (e != SSL_ERROR_WANT_WRITE && e != SSL_ERROR_WANT_READ) {
                        DrainBrokenPipe();
                        return false;
                    }
                    // TLS may have to read before it can go on writing, so the direction to wait
                    // for comes from OpenSSL and not from the operation.
                    want = e == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT;
                    n = 0;
                }
            } else {
                n = ::send(m_fd, p, length, MSG_NOSIGNAL);
                if (n < 0) {
                    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                        return false;
                    n = 0;
                }
            }
            p += n;
            length -= size_t(n);
            // A partial write is continued at once; only a round that moved nothing waits. The
            // one-second timeout leads to another try, not to a failure.
            if (length > 0 && n == 0) {
                pollfd pfd{m_fd, short(want), 0};
                if (::poll(&pfd, 1, 1000) < 0 && errno != EINTR)
                    return false;
            }
        }
        return true;
    }

    // Returns the byte count, 0 at the end of the stream, -1 on failure and -2 on a timeout or an
    // interrupt. The read comes before the poll because OpenSSL may already hold decrypted bytes
    // that the descriptor no longer shows as readable. It also lets a zero timeout return data
    // that is already there.
    int64_t Recv(void* buffer, size_t size, int32_t timeoutMs) override
    {
        // Fixed once, so that repeated waits within one call do not extend the timeout.
        const int64_t deadline = timeoutMs < 0 ? -1 : NowMs() + timeoutMs;
        for (;;) {
            int want = POLLIN;
            if (m_ssl) {
                const int r = SSL_read(m_ssl, buffer, int(size > (1u << 30) ? (1u << 30) : size));
                if (r > 0)
                    return r;
                const int e = SSL_get_error(m_ssl, r);
                // The peer sent its TLS close alert, an orderly end.
                if (e == SSL_ERROR_ZERO_RETURN)
                    return 0;
                // A connection that ends without a close alert can appear as a system call error
                // with an empty error queue and errno 0; that counts as the end of the stream.
                if (e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE)
                    return e == SSL_ERROR_SYSCALL && ERR_peek_error() == 0 && errno == 0 ? 0 : -1;
                if (e == SSL_ERROR_WANT_WRITE)
                    want = POLLOUT;
            } else {
                const ssize_t n = ::recv(m_fd, buffer, size, 0);
                if (n >= 0)
                    return n;
                if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                    return -1;
            }
            // The second entry lets Interrupt end the wait. If eventfd failed, m_wake is negative
            // and poll ignores the entry.
            pollfd pfd[2] = {{m_fd, short(want), 0}, {m_wake, POLLIN, 0}};
            const int rc = ::poll(pfd, 2, deadline < 0 ? -1 : int(deadline - NowMs() > 0 ? deadline - NowMs() : 0));
            if (rc < 0 && errno != EINTR)
                return -1;
            // Reading resets the eventfd counter, so several interrupts before this point end a
            // single wait.
            if (pfd[1].revents & POLLIN) {
                uint64_t value;
                [[maybe_unused]] ssize_t ignored = ::read(m_wake, &value, sizeof(value));
                return -2;
            }
            if (rc == 0)
                return -2;
        }
    }

    void Interrupt() override
    {
        // An eventfd takes 8-byte writes and adds them to its counter. With no Recv waiting, the
        // count stays and ends the next wait.
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t ignored = ::write(m_wake, &one, sizeof(one));
    }

private:
    int m_fd;
    SSL_CTX* m_ctx;
    SSL* m_ssl;
    int m_wake;
};

// A null flag means that the attempt cannot be cancelled.
bool Interrupted(const std::atomic<bool>* interrupt) { return interrupt && interrupt->load(std::memory_order_acquire); }

// A non-blocking connect to one address within the deadline: the descriptor or -1.
int ConnectOne(const ADDRINFOA* ai, int64_t deadline, const std::atomic<bool>* interrupt, uint32_t* error)
{
    const SOCKET s = ws::socket(ai->ai_family, SOCK_STREAM, 0);
    if (s == INVALID_SOCKET) {
        *error = uint32_t(ws::WSAGetLastError());
        return -1;
    }
    const int fd = int(s);
    // Set before connect, so that connect returns at once and the loop below can watch the
    // deadline and the flag. The stream later relies on the same mode.
    uint32_t on = 1;
    ws::ioctlsocket(s, FIONBIO, &on);
    // Turns off Nagle's algorithm, so small messages are not held back for earlier
    // acknowledgements.
    int one = 1;
    ws::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    if (ws::connect(s, ai->ai_addr, int(ai->ai_addrlen)) == 0)
        return fd;
    if (ws::WSAGetLastError() != WSAEWOULDBLOCK) {
        *error = uint32_t(ws::WSAGetLastError());
        ws::closesocket(s);
        return -1;
    }
    for (;;) {
        // Checked before every wait. The deadline is shared by all addresses, so time spent on one
        // is missing for the next.
        if (Interrupted(interrupt) || (deadline >= 0 && NowMs() >= deadline)) {
            *error = uint32_t(WSAETIMEDOUT);
            ws::closesocket(s);
            return -1;
        }
        pollfd pfd{fd, POLLOUT, 0};
        // Writability means the attempt has finished, not that it succeeded; SO_ERROR tells which.
        // A poll that times out or fails just goes round again.
        if (::poll(&pfd, 1, SliceMs(deadline)) > 0) {
            int soError = 0;
            int len = sizeof(soError);
            ws::getsockopt(s, SOL_SOCKET, SO_ERROR, &soError, &len);
            if (soError == 0)
                return fd;
            *error = uint32_t(soError);
            ws::closesocket(s);
            return -1;
        }
    }
}

// Builds a client context that the caller must free, or returns null with *error set.
SSL_CTX* MakeContext(uint32_t* error)
{
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    if (!ctx) {
        *error = uint32_t(ERR_get_error());
        return nullptr;
    }
    // On a client this makes the handshake fail when the server's chain cannot be verified.
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
    SSL_CTX_set_default_verify_paths(ctx);
    std::lock_guard<std::mutex> guard(g_anchorLock);
    // The memory BIO reads g_extraAnchor in place without copying it, so the lock must be held
    // until parsing ends.
    if (!g_extraAnchor.empty()) {
        BIO* bio = BIO_new_mem_buf(g_extraAnchor.data(), int(g_extraAnchor.size()));
        // Reads certificates until none is left. The store takes its own reference, so each one is
        // freed here. The final failed read leaves an entry in the error queue, which is cleared
        // so that a later handshake error is not mistaken for it.
        while (X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
            X509_STORE_add_cert(SSL_CTX_get_cert_store(ctx), cert);
            X509_free(cert);
        }
        ERR_clear_error();
        BIO_free(bio);
    }
    return ctx;
}

}  // namespace

// Replaces the earlier text and applies to contexts made afterwards; an empty string removes the
// extra anchor.
void WebSocket_SetExtraTrustAnchor(const std::string& pem)
{
    std::lock_guard<std::mutex> guard(g_anchorLock);
    g_extraAnchor = pem;
}

// Resolves, connects and, when secure, does the TLS handshake. On failure the result has no
// stream, and its error text names the stage that failed. The deadline is set before resolving, so
// that time counts against the later stages.
WebSocketConnectResult WebSocket_Connect(const char* host, uint16_t port, bool secure, bool hostIsLiteral,
                                         int32_t timeoutMs, const std::atomic<bool>* interrupt)
{
    WebSocketConnectResult result;
    BlockBrokenPipe();
    const int64_t deadline = timeoutMs < 0 ? -1 : NowMs() + timeoutMs;
    ADDRINFOA hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    ADDRINFOA* list = nullptr;
    const std::string service = std::to_string(port);
    if (const int rc = ws::getaddrinfo(host, service.c_str(), &hints, &list); rc != 0) {
        result.errorCode = uint32_t(rc);
        result.error = "resolving the host";
        return result;
    }
    int fd = -1;
    uint32_t error = 0;
    // Tries the addresses in the resolver's order and stops at the first that connects. If all
    // fail, the error kept is that of the last attempt.
    for (ADDRINFOA* ai = list; ai && fd < 0; ai = ai->ai_next)
        fd = ConnectOne(ai, deadline, interrupt, &error);
    ws::freeaddrinfo(list);
    if (fd < 0) {
        result.errorCode = error;
        result.error = "connecting";
        return result;
    }
    if (!secure) {
        result.stream = std::make_unique<CStream>(fd, nullptr, nullptr);
        return result;
    }
    SSL_CTX* ctx = MakeContext(&result.errorCode);
    // SSL_new takes its own reference to the context, so both objects must be released on each
    // failure path.
    SSL* ssl = ctx ? SSL_new(ctx) : nullptr;
    if (!ssl) {
        if (ctx)
            SSL_CTX_free(ctx);
        ::close(fd);
        result.error = "setting up TLS";
        return result;
    }
    SSL_set_fd(ssl, fd);
    // An address literal is matched against the certificate's IP entries and sent without SNI,
    // which carries only DNS names. For a name, SNI lets the server pick its certificate and
    // SSL_set1_host makes verification compare that name.
    if (hostIsLiteral) {
        X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), host);
    } else {
        SSL_set_tlsext_host_name(ssl, host);
        SSL_set1_host(ssl, host);
    }
    for (;;) {
        const int r = SSL_connect(ssl);
        if (r == 1)
            break;
        const int e = SSL_get_error(ssl, r);
        const bool again = e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE;
        if (!again || Interrupted(interrupt) || (deadline >= 0 && NowMs() >= deadline)) {
            // A result other than X509_V_OK shows that the certificate was refused, which is more
            // precise than the general handshake error.
            const long verify = SSL_get_verify_result(ssl);
            result.errorCode = verify != X509_V_OK ? uint32_t(verify) : uint32_t(ERR_get_error());
            result.error = verify != X509_V_OK ? std::string("verifying the certificate: ") + X509_verify_cert_error_string(verify)
                                               : std::string("the TLS handshake");
            SSL_free(ssl);
            SSL_CTX_free(ctx);
            ::close(fd);
            return result;
        }
        pollfd pfd{fd, short(e == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT), 0};
        ::poll(&pfd, 1, SliceMs(deadline));
    }
    // From here the stream owns the descriptor, the context and the TLS object.
    result.stream = std::make_unique<CStream>(fd, ctx, ssl);
    return result;
}
