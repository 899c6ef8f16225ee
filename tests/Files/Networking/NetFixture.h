// Shared pieces of the networking tests: the output console and script
// errors captured, the headless Winsock back end, a clean socket table, a
// small buffer table behind the sockets' buffer hooks, the networking
// events taken from the async queue, built-in calls by name, and loopback
// helpers. Every address used is 127.0.0.1 or ::1.
#pragma once

#include "Files/Base/Base_Console.h"
#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_DataStructures.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_Value.h"
#include "Files/IO/IO_Http.h"
#include "Files/Networking/Networking_Functions.h"
#include "Files/Networking/Networking_Lifecycle.h"
#include "Files/Networking/Networking_Socket.h"
#include "Files/Networking/Networking_Table.h"
#include "Shim/Winsock/Winsock.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

inline std::mutex g_netLogLock;
inline std::string g_netLog;
inline std::vector<std::string> g_netErrors;

// ---- Buffers: id -> {bytes, used size} ----
struct TestBuffer {
    std::vector<uint8_t> bytes;
    uint32_t used = 0;
};
inline std::map<int32_t, TestBuffer> g_testBuffers;
inline int32_t g_nextTestBuffer = 0;
inline const NetworkBufferHooks kTestBufferHooks = {
    [](int32_t id, uint8_t** data, uint32_t* used) {
        auto it = g_testBuffers.find(id);
        if (it == g_testBuffers.end())
            return false;
        *data = it->second.bytes.data();
        *used = it->second.used;
        return true;
    },
    [](int32_t size, bool, uint8_t** data) {
        const int32_t id = g_nextTestBuffer++;
        TestBuffer& b = g_testBuffers[id];
        b.bytes.assign(size_t(size) + 1, 0);  // never an empty vector's null data
        *data = b.bytes.data();
        return id;
    },
    [](int32_t id, uint32_t size) {
        auto it = g_testBuffers.find(id);
        if (it != g_testBuffers.end())
            it->second.used = std::min<uint32_t>(size, uint32_t(it->second.bytes.size() - 1));
    },
    [](int32_t id) { g_testBuffers.erase(id); },
};
// A buffer holding the bytes, all used.
inline int32_t NewBuffer(const std::string& bytes)
{
    uint8_t* data;
    const int32_t id = kTestBufferHooks.create(int32_t(bytes.size()), true, &data);
    std::memcpy(data, bytes.data(), bytes.size());
    kTestBufferHooks.setUsedSize(id, uint32_t(bytes.size()));
    return id;
}

// ---- Events ----
struct NetEvent {
    int32_t kind = 0;
    std::map<std::string, double> reals;
    std::map<std::string, std::string> texts;
    bool hasBuffer = false;
    std::string bytes;  // the buffer's used bytes
    // The old sinks' fields, for the receive tests.
    int32_t socketId = -1;
    int32_t messageType = -1;
    bool succeeded = false;
    bool Has(const std::string& key) const { return reals.count(key) || texts.count(key) || (key == "buffer" && hasBuffer); }
    double R(const std::string& key) const { auto it = reals.find(key); return it == reals.end() ? -999 : it->second; }
    std::string T(const std::string& key) const { auto it = texts.find(key); return it == texts.end() ? "<none>" : it->second; }
};

// Takes every posted event off the async queue, as the async pass would
// (its buffer is freed after it has been read).
inline void DrainNetEvents(std::vector<NetEvent>& into)
{
    while (HTTP_REQ_CONTEXT* r = HTTP_FirstRequest()) {
        NetEvent ev;
        int32_t map = -1;
        ev.kind = r->process(r, r->userData, &map);
        if (CDS_Map* m = GetDsMap(map)) {
            for (MapEntry* e = m->FindFirst(); e; e = m->FindNext(e->key)) {
                const std::string key = Value_StringText(&e->key);
                if (e->value.kind == VALUE_REF) {
                    ev.hasBuffer = true;
                    auto it = g_testBuffers.find(e->value.v32);
                    if (it != g_testBuffers.end())
                        ev.bytes.assign(it->second.bytes.begin(), it->second.bytes.begin() + it->second.used);
                } else if ((e->value.kind & KIND_MASK) == VALUE_STRING) {
                    ev.texts[key] = Value_StringText(&e->value);
                } else {
                    ev.reals[key] = e->value.real;
                }
            }
        }
        DestroyDsMap(map, true);
        ev.socketId = int32_t(ev.R("id"));
        ev.messageType = ev.Has("message_type") ? int32_t(ev.R("message_type")) : -1;
        ev.succeeded = ev.R("succeeded") == 1;
        into.push_back(std::move(ev));
        HTTP_UnlinkAndDelete(r);
    }
}
inline std::vector<NetEvent> g_netEvents;
// The events so far (new ones taken first); clear() forgets them.
inline std::vector<NetEvent>& NetEvents()
{
    DrainNetEvents(g_netEvents);
    return g_netEvents;
}
// The events of one type.
inline std::vector<NetEvent> EventsOfType(int32_t type)
{
    std::vector<NetEvent> out;
    for (const NetEvent& e : NetEvents())
        if (e.R("type") == type)
            out.push_back(e);
    return out;
}

// ---- Built-ins by name ----
struct Arg {
    enum Kind { Number, Text, Buffer } kind;
    double number = 0;
    std::string text;
    Arg(double n) : kind(Number), number(n) {}
    Arg(int n) : kind(Number), number(n) {}
    Arg(const char* t) : kind(Text), text(t) {}
    Arg(const std::string& t) : kind(Text), text(t) {}
    static Arg Buf(int32_t id)
    {
        Arg a(id);
        a.kind = Buffer;
        return a;
    }
};
inline BuiltinRoutine NetRoutine(const char* name)
{
    int32_t count;
    const BuiltinTableEntry* rows = Network_FunctionRows(&count);
    for (int32_t i = 0; i < count; ++i)
        if (std::strcmp(rows[i].name, name) == 0)
            return rows[i].routine;
    ADD_FAILURE() << "no built-in " << name;
    return nullptr;
}
// The result as a real (strings: NaN; see CallText).
inline RValue CallValue(const char* name, std::vector<Arg> args)
{
    std::vector<RValue> values(args.size());
    for (size_t i = 0; i < args.size(); ++i) {
        std::memset(static_cast<void*>(&values[i]), 0, sizeof(RValue));
        if (args[i].kind == Arg::Number)
            values[i] = RValue::Real(args[i].number);
        else if (args[i].kind == Arg::Buffer)
            values[i] = RValue::Ref(NETWORK_BUFFER_REF_TAG, int32_t(args[i].number));
        else
            Value_MakeString(&values[i], args[i].text.c_str());
    }
    RValue result = RValue::Undefined();
    if (BuiltinRoutine routine = NetRoutine(name))
        routine(result, nullptr, nullptr, int(values.size()), values.data());
    for (RValue& v : values)
        v.FreeValue();
    return result;
}
inline double Call(const char* name, std::vector<Arg> args)
{
    RValue r = CallValue(name, std::move(args));
    const double out = r.kind == VALUE_REAL ? r.real : -999;
    r.FreeValue();
    return out;
}
inline std::string CallText(const char* name, std::vector<Arg> args)
{
    RValue r = CallValue(name, std::move(args));
    const std::string out = (r.kind & KIND_MASK) == VALUE_STRING ? Value_StringText(&r) : "<not a string>";
    r.FreeValue();
    return out;
}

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
        Network_SetBufferHooks(&kTestBufferHooks);
        g_netErrors.clear();
        Error_SetHook([](const char* text) { g_netErrors.push_back(text); });
        NetEvents().clear();
        savedTimeout = g_network_connect_timeout;
        savedAsync = g_network_async_connect;
    }
    void TearDown() override
    {
        Network_FreeAllSockets();
        NetEvents().clear();
        Error_SetHook(nullptr);
        Console_SetSink(nullptr);
        Network_SetConnectSettings(savedTimeout, savedAsync);
        Network_ShutdownWinsock();
        Networking_SetWinsockStarted(false);
        WinsockHeadless_Reset();
        // Every event buffer was freed after its event.
        EXPECT_TRUE(g_testBuffers.empty()) << g_testBuffers.size() << " buffers left";
        g_testBuffers.clear();
        g_nextTestBuffer = 0;  // ids stay below the made-up ones the tests use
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

// A listener whose accept queue is full: the kernel drops further SYNs, so a
// connect to it stays pending. The filling connections stay open.
struct FullListener {
    int listener = -1;
    int port = 0;
    std::vector<int> fillers;
    FullListener()
    {
        listener = ListenLoopback(&port, 0);
        for (int i = 0; i < 16; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_port = htons(uint16_t(port));
            to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof(to));
            fillers.push_back(fd);
            pollfd p{fd, POLLOUT, 0};
            if (::poll(&p, 1, 50) == 0)
                break;  // this one's SYN was dropped: the queue is full
        }
    }
    ~FullListener()
    {
        for (int fd : fillers)
            ::close(fd);
        ::close(listener);
    }
};
