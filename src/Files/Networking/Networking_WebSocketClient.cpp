// The WebSocket client over the stream of Shim/WebSocket. One worker thread
// per client connects (each resolved address in turn, TLS for wss), sends
// our own upgrade request, checks the answer and then reads frames; it also
// writes every frame, so the stream is only ever used by that thread. The
// main thread polls: it queues sends (and wakes the worker), takes complete
// messages and waits on the network only inside WaitForConnection.
//
// Locks: stateLock (with stateChanged) over requestSending, responsePending,
// connected and failed; receiveLock over the received messages and closed;
// sendLock over the send queue. The worker takes only these.
//
// From the server, everything is outside input: the response head is read
// up to 16 KB, frame lengths are 64-bit, a message (fragments added up) over
// the limit is discarded as it arrives and never buffered whole, and a
// masked server frame or an unknown opcode fails the connection.
#include "Files/Networking/Networking_WebSocket.h"

#include "Files/Base/Base_Console.h"
#include "Files/Support/Support_Base64.h"
#include "Shim/WebSocket/WebSocket.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

namespace {

// Tested after each read that leaves the head unfinished, so the buffer can pass it by up to one
// 4,096-byte chunk before the connect fails.
constexpr size_t kMaxResponseHead = 16 * 1024;
// Bounds how much of a refused upgrade's body LogBody collects and prints.
constexpr size_t kMaxLoggedBody = 64 * 1024;

// A frame waiting for the worker. Send queues messages and ReadFrames queues pong and close
// replies; header and mask are added only in Flush.
struct Outgoing {
    std::vector<uint8_t> bytes;
    bool text;
    uint8_t opcode;  // text and binary messages, or the pong and close frames
};

// A whole message, its fragments already joined by the assembler.
struct Incoming {
    std::vector<uint8_t> bytes;
    bool text;
};

// The worker runs on a plain this pointer, so the object must outlive it: the constructor starts
// the thread and the destructor joins it. A client goes from connecting to either connected or
// failed, and that result stays. A connection lost later is reported by IsClosed alone.
class CWebSocketClientImpl final : public WebSocketClient {
public:
    CWebSocketClientImpl(int32_t socketId, const WebSocketURL& url, const char* protocol, int64_t messageLimit, int32_t timeoutMs)
        : m_socketId(socketId), m_url(url), m_protocol(protocol ? protocol : ""), m_messageLimit(messageLimit),
          m_timeoutMs(timeoutMs), m_random(std::random_device{}())
    {
        if (m_protocol.find_first_of("\r\n") != std::string::npos) {
            // The text would end our header early.
            g_OutputConsole.Output("Socket(%d): Error add request headers (error code %u)\n", m_socketId, 87u);
            // No worker is started on this path. The object still exists and PollConnection
            // answers 2 from the first call.
            m_failed = true;
            return;
        }
        // Written without the lock because no second thread exists yet. The thread starts in the
        // constructor's body, after every member is initialised, since Run uses them at once.
        m_requestSending = true;
        m_thread = std::thread([this] { Run(); });
    }

    ~CWebSocketClientImpl() override
    {
        // Set before the interrupt, so a worker woken by it finds the flag on. If the stream isn't
        // stored yet there is nothing to interrupt, and Run sees the flag by itself through the
        // connect call or the check after storing the stream.
        m_stop.store(true, std::memory_order_release);
        {
            std::lock_guard<std::mutex> guard(m_streamLock);
            if (m_stream)
                m_stream->Interrupt();
        }
        // Not joinable when the constructor refused the protocol text.
        if (m_thread.joinable())
            m_thread.join();
    }

    uint8_t PollConnection() override
    {
        std::lock_guard<std::mutex> guard(m_stateLock);
        // Still 1 after the connection is lost, because nothing clears m_connected. Callers need
        // IsClosed to notice the loss.
        return m_connected ? 1 : m_failed ? 2 : 0;
    }

    uint8_t WaitForConnection(int32_t milliseconds) override
    {
        std::unique_lock<std::mutex> guard(m_stateLock);
        // The predicate covers spurious wake-ups and a result that arrived before the wait began.
        // With 0 milliseconds this is just a look at the current state.
        auto done = [this] { return m_connected || m_failed; };
        if (milliseconds < 0)
            m_stateChanged.wait(guard, done);
        else
            m_stateChanged.wait_for(guard, std::chrono::milliseconds(milliseconds), done);
        if (m_connected) {
            m_requestSending = false;
            return 1;
        }
        return m_failed ? 2 : 0;
    }

    bool Send(const void* data, int32_t length, bool text) override
    {
        // Returning true means queued, not sent: the write happens later on the worker, and a
        // failure there shows up only through IsClosed.
        if (PollConnection() != 1 || length < 0)
            return false;
        if (IsClosed()) {
            g_OutputConsole.Output("Attempted to send packet on closed WebSocket\n");
            return false;
        }
        {
            std::lock_guard<std::recursive_mutex> guard(m_sendLock);
            const auto* p = static_cast<const uint8_t*>(data);
            // The bytes are copied, so the caller may reuse its memory as soon as Send returns.
            m_sendQueue.push_back(Outgoing{std::vector<uint8_t>(p, p + length), text, text ? WS_OPCODE_TEXT : WS_OPCODE_BINARY});
        }
        // The worker normally sits in a read without a time limit. Without this wake-up the
        // message would stay queued until the server happened to send something.
        WakeWorker();
        return true;
    }

    bool Receive(const uint8_t** data, int32_t* length, bool* isText) override
    {
        std::lock_guard<std::recursive_mutex> guard(m_receiveLock);
        if (m_received.empty())
            return false;
        // Moved out of the queue into a member, so the pointer handed out stays valid while the
        // worker adds more messages. The closed flag isn't consulted, so messages that arrived
        // before a close can still be taken.
        m_current = std::move(m_received.front());
        m_received.pop_front();
        *data = m_current.bytes.data();
        *length = int32_t(m_current.bytes.size());
        *isText = m_current.text;
        return true;
    }

    bool IsClosed() override
    {
        std::lock_guard<std::recursive_mutex> guard(m_receiveLock);
        return m_closed;
    }

private:
    void WakeWorker()
    {
        std::lock_guard<std::mutex> guard(m_streamLock);
        if (m_stream)
            m_stream->Interrupt();
    }

    // Ends an attempt that never became connected. It takes m_stateLock, which is not recursive,
    // so the caller must not hold it. The waiters are notified after the lock is released.
    void Fail()
    {
        {
            std::lock_guard<std::mutex> guard(m_stateLock);
            m_requestSending = false;
            m_responsePending = false;
            m_failed = true;
        }
        m_stateChanged.notify_all();
    }

    // Logs the loss on the first call only. Messages already received stay in the queue.
    void SetClosed()
    {
        std::lock_guard<std::recursive_mutex> guard(m_receiveLock);
        if (!m_closed)
            g_OutputConsole.Output("Socket(%d) - Lost connection to %s\n", m_socketId, m_url.host.c_str());
        m_closed = true;
    }

    std::string MakeKey()
    {
        uint8_t nonce[16];
        for (uint8_t& b : nonce)
            b = uint8_t(m_random());
        // 16 bytes make six base64 groups of four characters, so 24 characters and the terminating
        // zero fill the 25.
        char text[25];
        Base64_EncodeToBuffer(nonce, 16, text, sizeof(text));
        return text;
    }

    std::string Request(const std::string& key) const
    {
        // Appended piece by piece (operator+ on literals trips a false -Wrestrict in g++ 12).
        std::string r;
        r.append("GET ").append(m_url.path).append(" HTTP/1.1\r\nHost: ");
        // The URL holds an IPv6 literal without its brackets, and the Host header needs them to
        // keep the address apart from the port.
        if (m_url.hostIsIPv6Literal)
            r.append("[").append(m_url.host).append("]");
        else
            r.append(m_url.host);
        // The scheme's default port is left out: wss on 443 sends the bare host, while ws on 8080
        // adds ":8080".
        if (m_url.port != (m_url.secure ? 443 : 80))
            r.append(":").append(std::to_string(m_url.port));
        r.append("\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: ").append(key);
        r.append("\r\nSec-WebSocket-Version: 13\r\n");
        if (!m_protocol.empty())
            r.append("Sec-WebSocket-Protocol: ").append(m_protocol).append("\r\n");
        r.append("User-Agent: Quillforge\r\n\r\n");
        return r;
    }

    // Gives -1 for no limit and 0 once the time is up, so callers can compare with 0 to detect
    // expiry. With a 5,000 ms limit and 4,200 ms gone it returns 800. Less than a whole
    // millisecond left counts as expired.
    int32_t RemainingMs(std::chrono::steady_clock::time_point deadline) const
    {
        if (m_timeoutMs < 0)
            return -1;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        return left <= 0 ? 0 : int32_t(left);
    }

    void Run()
    {
        // Fixed before the connect, so time spent connecting is taken off the time left for the
        // answer. With a negative timeout the value is never used, as RemainingMs returns -1
        // first.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_timeoutMs < 0 ? 0 : m_timeoutMs);
        WebSocketConnectResult connected = WebSocket_Connect(m_url.host.c_str(), m_url.port, m_url.secure != 0, m_url.hostIsIPv6Literal,
                                                              m_timeoutMs, &m_stop);
        if (!connected.stream) {
            // A connect broken off by the destructor is not logged as an error.
            if (!m_stop.load())
                g_OutputConsole.Output("Socket(%d): WebSocket connection failed (error code %u)\n", m_socketId, connected.errorCode);
            Fail();
            return;
        }
        {
            std::lock_guard<std::mutex> guard(m_streamLock);
            m_stream = std::move(connected.stream);
        }
        // Covers a destructor that looked for the stream before it was stored and so interrupted
        // nothing. Without this check it could wait in join for a whole exchange with the server.
        if (m_stop.load()) {
            Fail();
            return;
        }
        const std::string key = MakeKey();
        const std::string request = Request(key);
        if (!m_stream->SendAll(request.data(), request.size())) {
            g_OutputConsole.Output("Socket(%d): WebSocket connection failed (error code %u)\n", m_socketId, uint32_t(errno));
            Fail();
            return;
        }
        {
            std::lock_guard<std::mutex> guard(m_stateLock);
            m_requestSending = false;
            m_responsePending = true;
        }
        // The response head, then whatever followed it in the same reads.
        std::vector<uint8_t> bytes;
        size_t headEnd = std::string::npos;
        uint8_t chunk[4096];
        while (headEnd == std::string::npos) {
            if (m_stop.load()) {
                Fail();
                return;
            }
            const int64_t n = m_stream->Recv(chunk, sizeof(chunk), RemainingMs(deadline));
            // A result of -2 with time left means the read was only interrupted, so the loop goes
            // round and looks at m_stop. With no time left it falls through and fails as a
            // time-out.
            if (n == -2 && RemainingMs(deadline) != 0)
                continue;
            if (n <= 0) {
                if (!m_stop.load())
                    g_OutputConsole.Output("Socket(%d): Bad response (error code %u)\n", m_socketId,
                                           uint32_t(n == -2 ? 10060 : n == 0 ? 10054 : errno));
                Fail();
                return;
            }
            bytes.insert(bytes.end(), chunk, chunk + n);
            // Rebuilt after every insert, which may move the bytes. The whole buffer is searched
            // again, so an empty line split over two reads is still found.
            const std::string_view view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
            const size_t crlf = view.find("\r\n\r\n");
            const size_t lf = view.find("\n\n");
            // Takes whichever empty line ends first, and headEnd points just past it: "\r\n\r\n"
            // at offset 120 and no "\n\n" gives 124.
            if (crlf != std::string::npos || lf != std::string::npos)
                headEnd = std::min(crlf == std::string::npos ? SIZE_MAX : crlf + 4, lf == std::string::npos ? SIZE_MAX : lf + 2);
            else if (bytes.size() > kMaxResponseHead) {
                g_OutputConsole.Output("Socket(%d): Bad response (error code %u)\n", m_socketId, 0u);
                Fail();
                return;
            }
        }
        WebSocketResponseHead head;
        if (!Networking_WebSocketParseResponseHead(reinterpret_cast<const char*>(bytes.data()), headEnd, &head)) {
            g_OutputConsole.Output("Socket(%d): Error getting response status code (error code %u)\n", m_socketId, 0u);
            Fail();
            return;
        }
        {
            std::lock_guard<std::mutex> guard(m_stateLock);
            m_responsePending = false;
        }
        // The last read may have run past the head. These bytes are the start of the first frames,
        // or of the body when the upgrade was refused, and would be lost if dropped here.
        std::vector<uint8_t> rest(bytes.begin() + std::ptrdiff_t(headEnd), bytes.end());
        if (head.status != 101) {
            g_OutputConsole.Output("Socket(%d): Bad HTTP response code from server (%u)\n", m_socketId, uint32_t(head.status));
            // Logged before Fail, so the main thread sees the failure only once the body has been
            // printed. The time this takes is bounded by the same deadline.
            LogBody(head, std::move(rest), deadline);
            Fail();
            return;
        }
        char expected[29];
        Networking_WebSocketAcceptValue(key.c_str(), expected);
        // The value is derived from the random key of this request, so a canned or cached answer
        // doesn't match. The comparison is exact.
        if (head.accept != expected) {
            g_OutputConsole.Output("Socket(%d): WebSocket upgrade failed (error code %u)\n", m_socketId, 0u);
            Fail();
            return;
        }
        g_OutputConsole.Output("Socket(%d): WebSocket connection established\n", m_socketId);
        {
            std::lock_guard<std::mutex> guard(m_stateLock);
            // From here on Fail is no longer called. Every later ending goes through SetClosed or
            // the destructor.
            m_connected = true;
        }
        m_stateChanged.notify_all();
        ReadFrames(std::move(rest));
    }

    void LogBody(const WebSocketResponseHead& head, std::vector<uint8_t> body, std::chrono::steady_clock::time_point deadline)
    {
        // A length of 200 asks for 200 bytes and one of 1,000,000 is cut to 65,536. Without a
        // length it reads up to that cap, or until the server closes or the time runs out.
        const size_t want = head.contentLength >= 0 ? size_t(std::min<int64_t>(head.contentLength, kMaxLoggedBody)) : kMaxLoggedBody;
        uint8_t chunk[4096];
        while (body.size() < want && !m_stop.load()) {
            const int64_t n = m_stream->Recv(chunk, sizeof(chunk), RemainingMs(deadline));
            if (n == -2 && RemainingMs(deadline) != 0)
                continue;
            if (n <= 0)
                break;
            body.insert(body.end(), chunk, chunk + n);
        }
        // The bytes read along with the head, or the last chunk, can go beyond the wanted size.
        if (body.size() > want)
            body.resize(want);
        std::string text(body.begin(), body.end());
        size_t at = 0;
        while (at < text.size()) {
            // Prints one log line per body line, with or without a final newline. For "a\r\nb" the
            // first cut gives "a\r", printed as "a", and the second runs to the end and gives "b".
            size_t eol = text.find('\n', at);
            if (eol == std::string::npos)
                eol = text.size();
            std::string line = text.substr(at, eol - at);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            g_OutputConsole.Output("Socket(%d): %s\n", m_socketId, line.c_str());
            at = eol + 1;
        }
    }

    // Writes the queued frames, masked with a fresh mask each. False when the stream failed.
    bool Flush()
    {
        for (;;) {
            Outgoing next;
            {
                // Held only to take one frame off the queue, not during the write, so a slow
                // network doesn't block the main thread in Send.
                std::lock_guard<std::recursive_mutex> guard(m_sendLock);
                if (m_sendQueue.empty())
                    return true;
                next = std::move(m_sendQueue.front());
                m_sendQueue.pop_front();
            }
            uint8_t mask[4];
            const uint32_t r = uint32_t(m_random());
            std::memcpy(mask, &r, 4);
            // The buffer is a member so its memory is reused between frames. A 5-byte message
            // needs 11 bytes: 2 of header, 4 of mask and the payload.
            m_frame.resize(Networking_WebSocketFrameSize(next.bytes.size(), true));
            const size_t n = Networking_WebSocketBuildMaskedFrame(m_frame.data(), next.opcode, next.bytes.data(), next.bytes.size(), mask);
            if (!m_stream->SendAll(m_frame.data(), n))
                return false;
        }
    }

    void Deliver(std::vector<uint8_t> message, bool text)
    {
        std::lock_guard<std::recursive_mutex> guard(m_receiveLock);
        m_received.push_back(Incoming{std::move(message), text});
    }

    // Frames until the server closes, the stream fails or the client goes.
    void ReadFrames(std::vector<uint8_t> pending)
    {
        CWebSocketAssembler assembler(m_messageLimit);
        // Frames that arrived together with the response head go in first, so the loop below
        // parses them before its first read.
        assembler.Append(pending.data(), pending.size());
        uint8_t chunk[16384];
        for (;;) {
            // Runs at the start of each round, so frames queued by Send go out after its wake-up
            // has ended the read.
            if (!Flush()) {
                SetClosed();
                return;
            }
            for (;;) {
                const CWebSocketAssembler::Event event = assembler.Next();
                if (event == CWebSocketAssembler::kNone)
                    break;
                switch (event) {
                case CWebSocketAssembler::kMessage:
                    Deliver(assembler.TakePayload(), assembler.IsText());
                    break;
                case CWebSocketAssembler::kDiscarded:
                    // The length is 64-bit but printed as an int, so it is clamped: 5,000,000,000
                    // shows as 2,147,483,647.
                    g_OutputConsole.Output(
                        "WARNING: Discarding %d byte message on socket %d - use network_set_config() to increase message size limit\n",
                        int32_t(std::min<uint64_t>(assembler.DiscardedLength(), INT32_MAX)), m_socketId);
                    break;
                case CWebSocketAssembler::kPing: {
                    std::lock_guard<std::recursive_mutex> guard(m_sendLock);
                    // Put ahead of the queued messages. Each of those is a single complete frame,
                    // so a pong never splits one.
                    m_sendQueue.push_front(Outgoing{assembler.TakePayload(), false, WS_OPCODE_PONG});
                    break;
                }
                case CWebSocketAssembler::kClose: {
                    // Closed is set before the reply is queued, so Send refuses new messages from
                    // then on. The reply goes to the back, behind messages already waiting, and
                    // returns the server's own close body.
                    SetClosed();
                    std::lock_guard<std::recursive_mutex> guard(m_sendLock);
                    m_sendQueue.push_back(Outgoing{assembler.TakePayload(), false, WS_OPCODE_CLOSE});
                    break;
                }
                case CWebSocketAssembler::kError:
                    g_OutputConsole.Output("Socket(%d): WebSocket protocol error from server (%s)\n", m_socketId, assembler.Error());
                    SetClosed();
                    return;
                case CWebSocketAssembler::kNone:
                    break;
                }
                // Bytes after a close frame are not parsed.
                if (IsClosed())
                    break;
            }
            if (IsClosed()) {
                // Writes what is still queued, the close reply included. The result doesn't
                // matter, as the connection ends either way.
                Flush();
                return;
            }
            if (m_stop.load())
                return;
            // Waits without a limit, since an open connection may stay silent for long. An
            // interrupt gives -2 and leads back to Flush before m_stop is checked, so frames
            // queued just before destruction are still attempted.
            const int64_t n = m_stream->Recv(chunk, sizeof(chunk), -1);
            if (n == -2)
                continue;
            if (n <= 0) {
                SetClosed();
                return;
            }
            assembler.Append(chunk, size_t(n));
        }
    }

    const int32_t m_socketId;
    // Own copies, so the worker doesn't depend on the arguments of the creating call.
    const WebSocketURL m_url;
    const std::string m_protocol;
    const int64_t m_messageLimit;
    const int32_t m_timeoutMs;

    std::mutex m_stateLock;
    std::condition_variable m_stateChanged;
    bool m_requestSending = false;
    bool m_responsePending = false;
    bool m_connected = false;
    bool m_failed = false;

    std::recursive_mutex m_receiveLock;
    std::deque<Incoming> m_received;
    Incoming m_current;  // handed out by Receive, valid until the next call
    bool m_closed = false;

    std::recursive_mutex m_sendLock;
    std::deque<Outgoing> m_sendQueue;

    std::mutex m_streamLock;  // over the pointer only; the worker alone reads and writes
    // Stored once by the worker and released with the object, after the join, so the worker can
    // use it without the lock.
    std::unique_ptr<CWebSocketStream> m_stream;
    // Its address is also passed to the connect call, so the destructor can end an attempt that
    // has no stream yet.
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    std::mt19937 m_random;  // the worker's only after construction
    std::vector<uint8_t> m_frame;
};

}  // namespace

WebSocketClient* WebSocketClient_Create(int32_t socketId, const WebSocketURL& url, const char* protocol, int64_t messageLimit,
                                        int32_t connectTimeoutMs)
{
    // The caller owns the result, and deleting it waits for the worker to finish. A refused
    // protocol text still returns an object, which then polls as failed.
    return new CWebSocketClientImpl(socketId, url, protocol, messageLimit, connectTimeoutMs);
}
