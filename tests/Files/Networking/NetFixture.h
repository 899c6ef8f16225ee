// Shared pieces of the networking tests: the output console captured, the
// headless Winsock back end, a clean socket table, and loopback helpers.
// Every address used is 127.0.0.1 or ::1.
#pragma once

#include "Files/Base/Base_Console.h"
#include "Files/Networking/Networking_Socket.h"
#include "Files/Networking/Networking_Table.h"
#include "Shim/Winsock/Winsock.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

inline std::mutex g_netLogLock;
inline std::string g_netLog;

class NetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Winsock_SelectBackend("headless");
        WinsockHeadless_Reset();
        Network_InitWinsock();
        ClearLog();
        Console_SetSink([](unsigned char, const char* text) {
            std::lock_guard<std::mutex> guard(g_netLogLock);
            g_netLog += text;
        });
        Network_DataRecords().clear();
        Network_ConnectResultRecords().clear();
        savedTimeout = g_network_connect_timeout;
        savedAsync = g_network_async_connect;
    }
    void TearDown() override
    {
        Console_SetSink(nullptr);
        g_network_connect_timeout = savedTimeout;
        g_network_async_connect = savedAsync;
        Network_ShutdownWinsock();
        WinsockHeadless_Reset();
    }
    static std::string Log()
    {
        std::lock_guard<std::mutex> guard(g_netLogLock);
        return g_netLog;
    }
    static void ClearLog()
    {
        std::lock_guard<std::mutex> guard(g_netLogLock);
        g_netLog.clear();
    }
    static bool LogHas(const std::string& text) { return Log().find(text) != std::string::npos; }

    int32_t savedTimeout = 0;
    bool savedAsync = false;
};

// A listening TCP socket on 127.0.0.1 with a port of the kernel's choosing.
inline int ListenLoopback(int* port, int backlog = 8)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    ::listen(fd, backlog);
    socklen_t len = sizeof(a);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    *port = ntohs(a.sin_port);
    return fd;
}

// A port nothing listens on: bound, then closed at once.
inline int ClosedLoopbackPort()
{
    int port = 0;
    const int fd = ListenLoopback(&port);
    ::close(fd);
    return port;
}

// Accepts one connection within the milliseconds; -1 when none came.
inline int AcceptWithin(int listener, int ms)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    timeval tv{0, 10000};
    ::setsockopt(listener, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    while (std::chrono::steady_clock::now() < end) {
        const int fd = ::accept(listener, nullptr, nullptr);
        if (fd >= 0)
            return fd;
    }
    return -1;
}

inline void SendAllFd(int fd, const void* data, size_t n)
{
    const auto* p = static_cast<const uint8_t*>(data);
    while (n > 0) {
        const ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
        if (w <= 0)
            return;
        p += w;
        n -= size_t(w);
    }
}

// Reads exactly n bytes within the milliseconds; what came.
inline std::string RecvExactly(int fd, size_t n, int ms)
{
    std::string out;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    timeval tv{0, 10000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    char buffer[4096];
    while (out.size() < n && std::chrono::steady_clock::now() < end) {
        const ssize_t r = ::recv(fd, buffer, std::min(sizeof(buffer), n - out.size()), 0);
        if (r == 0)
            break;
        if (r > 0)
            out.append(buffer, size_t(r));
    }
    return out;
}

inline std::string Framed(const std::string& payload)
{
    std::string out(12, '\0');
    const uint32_t words[3] = {0xDEADC0DEu, 12u, uint32_t(payload.size())};
    std::memcpy(out.data(), words, 12);
    return out + payload;
}
