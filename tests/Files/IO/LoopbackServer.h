// A tiny HTTP server on 127.0.0.1 for the transport's tests: one thread,
// one connection at a time (each on its own thread), answers chosen by
// path. Never leaves the machine.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <sys/time.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <cctype>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Serves canned HTTP responses so that transport tests can run against a real socket. The
// constructor opens the port and starts an accept thread, which hands each connection to a thread
// of its own. That thread reads the request, logs it, asks the handler for the raw response and
// sends it, pausing midway if the response holds the marker. The handler therefore runs on
// connection threads, possibly several at once, and must cope with that. The destructor waits for
// every thread.
class LoopbackServer {
public:
    // Answers the raw response for a request line's path. A response that
    // holds kPause is sent up to it, then the rest once Release() is called
    // (or after two seconds).
    static constexpr const char* kPause = "\x01pause\x01";
    using Handler = std::function<std::string(const std::string& path)>;

    explicit LoopbackServer(Handler handler) : m_handler(std::move(handler))
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        ::setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        // The port stays zero, so the system picks a free one; getsockname then reads it back for
        // Url. Listening begins before the thread starts, so clients can connect as soon as the
        // constructor returns.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t n = sizeof a;
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &n);
        m_port = ntohs(a.sin_port);
        ::listen(m_listen, 64);
        m_thread = std::thread([this] { Serve(); });
    }
    ~LoopbackServer()
    {
        // Set before the shutdown that wakes the blocked accept, so Serve finds a reason to leave
        // its loop.
        m_stop = true;
        ::shutdown(m_listen, SHUT_RDWR);
        ::close(m_listen);
        // Joined before taking m_mutex, because Serve takes that lock to add a client. Afterwards
        // the list can no longer grow.
        m_thread.join();
        std::lock_guard<std::mutex> lock(m_mutex);
        for (std::thread& t : m_clients)
            t.join();
    }
    std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }
    int requests() const { return m_requests; }
    void Release() { m_release = true; }
    // The raw requests received so far (request line, headers, body).
    std::vector<std::string> log()
    {
        std::lock_guard<std::mutex> lock(m_logMutex);
        return m_log;
    }

private:
    void Serve()
    {
        while (!m_stop) {
            const int c = ::accept(m_listen, nullptr, nullptr);
            if (c < 0)
                return;
            std::lock_guard<std::mutex> lock(m_mutex);
            m_clients.emplace_back([this, c] { Answer(c); });
        }
    }
    void Answer(int c)
    {
        std::string request;
        char buffer[4096];
        while (request.find("\r\n\r\n") == std::string::npos) {
            const ssize_t n = ::recv(c, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            request.append(buffer, size_t(n));
        }
        // The body the request's Content-Length announces, waited for a
        // short while only (a request may promise bytes it never sends).
        const size_t headEnd = request.find("\r\n\r\n");
        if (headEnd != std::string::npos) {
            size_t want = 0;
            std::string head = request.substr(0, headEnd);
            for (char& ch : head)
                ch = char(std::tolower(static_cast<unsigned char>(ch)));
            const size_t at = head.find("\r\ncontent-length:");
            // The 17 skips the line break and "content-length:", 2+15 characters; strtoul passes
            // over the blank that follows.
            if (at != std::string::npos)
                want = size_t(std::strtoul(head.c_str() + at + 17, nullptr, 10));
            // Each receive now waits at most 0.3 seconds. The limit stays on the socket, so it
            // also bounds the final read loop.
            timeval tv{0, 300000};
            ::setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
            // The 4 is the blank line that ends the headers. With headEnd at 100 and 110 bytes
            // received, 6 body bytes have arrived.
            while (request.size() - headEnd - 4 < want) {
                const ssize_t n = ::recv(c, buffer, sizeof buffer, 0);
                if (n <= 0)
                    break;
                request.append(buffer, size_t(n));
            }
        }
        {
            std::lock_guard<std::mutex> lock(m_logMutex);
            m_log.push_back(request);
        }
        // Counted after logging and before the handler runs, so a test that sees the count rise
        // finds the request in the log. A connection closed without sending anything counts too.
        ++m_requests;
        // For "GET /a HTTP/1.1" the blanks are at 3 and 6, so the path is the 2 characters from 4:
        // "/a".
        const size_t space = request.find(' ');
        const size_t end = request.find(' ', space + 1);
        const std::string path = space == std::string::npos ? "" : request.substr(space + 1, end - space - 1);
        const std::string response = m_handler(path);
        const size_t pause = response.find(kPause);
        if (pause == std::string::npos) {
            Send(c, response);
        } else {
            Send(c, response.substr(0, pause));
            // Release sets a flag that is never cleared, so later responses with the marker don't
            // wait.
            for (int i = 0; i < 2000 && !m_release; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            Send(c, response.substr(pause + std::strlen(kPause)));
        }
        ::shutdown(c, SHUT_WR);
        // Reads until the client closes or the time limit passes, because closing a socket with
        // unread data can reset the connection and lose the response's end.
        while (::recv(c, buffer, sizeof buffer, 0) > 0) {
        }
        ::close(c);
    }

    static void Send(int c, const std::string& bytes)
    {
        for (size_t at = 0; at < bytes.size();) {
            // A send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a client
            // that hung up into an error return instead of a signal that ends the test process.
            const ssize_t n = ::send(c, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
            if (n <= 0)
                break;
            at += size_t(n);
        }
    }

    Handler m_handler;
    std::atomic<bool> m_release{false};
    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_requests{0};
    std::thread m_thread;
    std::mutex m_mutex;
    std::vector<std::thread> m_clients;
    // Separate from m_mutex, which the destructor holds while joining clients; a client that
    // needed the same lock to log its request would never finish.
    std::mutex m_logMutex;
    std::vector<std::string> m_log;
};
