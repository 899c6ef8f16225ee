// The framing and the WebSocket masking against the plain loops they must
// stay near, and the CPU a synchronous connect spends while it waits.
//
// - BM_UnpackFramed: 64 MB of 100-byte framed messages (112 bytes on the
//   wire) handed to the unpacker in 64 KB reads, as from the receive buffer;
//   a message split by a read boundary is the only one copied. Against
//   BM_CopyReads, a memcpy of the same reads. Target: at most 5x.
// - BM_MaskFrame: one 1 MB client frame built and masked, against
//   BM_XorLoop, a byte loop XOR-ing the same bytes with the mask. Target: at
//   most 2x.
// - BM_SyncHandshakeWait: a synchronous connect to a loopback peer that
//   never greets, with a 1 s time-out; the CPU time column against the
//   wall time shows the waits do not spin (target: under 10%).
// - BM_UpdateIdleSockets: one Network_Update over 1,000 connected, idle
//   script sockets (the soft descriptor limit raised first), against
//   BM_PlainFionread, a loop of the same 1,000 FIONREAD queries. Target: at
//   most 1.5x.
// - BM_ReliableRoundTrip: 10,000 reliable 100-byte datagrams from one
//   socket to another on 127.0.0.1, sent 100 at a time, each batch read by
//   Network_Update into data events (taken off the queue as the async pass
//   would) with the acknowledgements flowing back; against
//   BM_PlainDatagrams, the same datagrams through plain sendto and recvfrom
//   in the same batches. Target: at most 3x.
// - BM_FloodFrames: a loopback peer completes the handshake with a server
//   and sends 1,000,000 framed three-byte messages (15 MB) as fast as it
//   can, then closes; the frame loop runs paced at 60 frames a second
//   (Network_Update, the events taken off the queue, a sleep to the next
//   16.7 ms). Counters: the frame rate while the peer sends and after it
//   has sent until the last message and the disconnect arrive, the mean
//   and the slowest frame's network work (update and events), and the
//   resident memory at most during the flood and at the end. One iteration
//   (about 70 s: the budget hands on 256 messages a frame).
// - BM_ServerUnmask: a WebSocket server's parser over 1 MB of masked client
//   frames (sixteen of 64 KB; unmasking in place twice gives the masked
//   bytes back, so every pass does the same work), against BM_XorLoop.
//   Target: at most 2x.
#include "Files/Base/Base_Console.h"
#include "Files/IO/IO_Http.h"
#include "Files/Networking/Networking_Functions.h"
#include "Files/Networking/Networking_Lifecycle.h"
#include "Files/Networking/Networking_Server.h"
#include "Files/Networking/Networking_Socket.h"
#include "Files/Networking/Networking_Table.h"
#include "Files/Networking/Networking_Update.h"
#include "Files/Networking/Networking_WebSocket.h"
#include "Files/Code/Code_DataStructures.h"
#include "Files/Code/Code_Value.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

namespace {

constexpr size_t kTotal = 64u << 20;
constexpr size_t kRead = 64u << 10;

std::vector<uint8_t> FramedStream()
{
    std::vector<uint8_t> out;
    out.reserve(kTotal + 112);
    const uint32_t header[3] = {0xDEADC0DEu, 12u, 100u};
    while (out.size() + 112 <= kTotal) {
        const auto* h = reinterpret_cast<const uint8_t*>(header);
        out.insert(out.end(), h, h + 12);
        out.insert(out.end(), 100, uint8_t(out.size()));
    }
    return out;
}

void BM_UnpackFramed(benchmark::State& state)
{
    const std::vector<uint8_t> stream = FramedStream();
    std::vector<uint8_t> buffer(kRead);
    zrSocket s(eSocketType_tcp, SOCKET_MESSAGE_LIMIT_SCRIPT);
    int64_t messages = 0;
    for (auto _ : state) {
        for (size_t at = 0; at < stream.size(); at += kRead) {
            const size_t n = std::min(kRead, stream.size() - at);
            std::memcpy(buffer.data(), stream.data() + at, n);  // the receive
            const uint8_t* cursor = buffer.data();
            const uint8_t* end = buffer.data() + n;
            const uint8_t* message;
            int32_t length;
            while (s.UnpackQFS(&cursor, &end, &message, &length)) {
                benchmark::DoNotOptimize(message);
                ++messages;
            }
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(stream.size()));
    state.counters["messages"] = double(messages) / double(state.iterations());
}
BENCHMARK(BM_UnpackFramed)->Unit(benchmark::kMillisecond);

void BM_CopyReads(benchmark::State& state)
{
    const std::vector<uint8_t> stream = FramedStream();
    std::vector<uint8_t> buffer(kRead);
    for (auto _ : state) {
        for (size_t at = 0; at < stream.size(); at += kRead) {
            const size_t n = std::min(kRead, stream.size() - at);
            std::memcpy(buffer.data(), stream.data() + at, n);
            benchmark::DoNotOptimize(buffer.data());
            benchmark::ClobberMemory();
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(stream.size()));
}
BENCHMARK(BM_CopyReads)->Unit(benchmark::kMillisecond);

constexpr size_t kFrame = 1u << 20;
const uint8_t kMask[4] = {0x12, 0x34, 0x56, 0x78};

void BM_MaskFrame(benchmark::State& state)
{
    const std::vector<uint8_t> payload(kFrame, 0x5A);
    std::vector<uint8_t> frame(Networking_WebSocketFrameSize(kFrame, true));
    for (auto _ : state) {
        benchmark::DoNotOptimize(Networking_WebSocketBuildMaskedFrame(frame.data(), WS_OPCODE_BINARY, payload.data(), kFrame, kMask));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFrame));
}
BENCHMARK(BM_MaskFrame)->Unit(benchmark::kMicrosecond);

void BM_XorLoop(benchmark::State& state)
{
    const std::vector<uint8_t> payload(kFrame, 0x5A);
    std::vector<uint8_t> out(kFrame);
    for (auto _ : state) {
        for (size_t i = 0; i < kFrame; ++i)
            out[i] = payload[i] ^ kMask[i & 3];
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFrame));
}
BENCHMARK(BM_XorLoop)->Unit(benchmark::kMicrosecond);

void BM_SyncHandshakeWait(benchmark::State& state)
{
    Winsock_SelectBackend("headless");
    Console_SetSink([](unsigned char, const char*) {});
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    ::listen(listener, 4);
    socklen_t len = sizeof(a);
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
    g_network_connect_timeout = 1000;
    for (auto _ : state) {
        zrSocket s(eSocketType_tcp, SOCKET_MESSAGE_LIMIT_SCRIPT);
        benchmark::DoNotOptimize(s.ConnectWrap("127.0.0.1", ntohs(a.sin_port), true));
        const int peer = ::accept(listener, nullptr, nullptr);
        ::close(peer);
    }
    ::close(listener);
    Console_SetSink(nullptr);
}
BENCHMARK(BM_SyncHandshakeWait)->Unit(benchmark::kMillisecond)->Iterations(2);


// ---- The socket table's frame step, reliable UDP, the server's parser ----

// A plain buffer table behind the sockets' hooks: slots reused lowest
// first, as the engine's table does.
struct BenchBuffer {
    std::vector<uint8_t> bytes;
    uint32_t used = 0;
    bool live = false;
};
std::vector<BenchBuffer> g_buffers;
std::vector<int32_t> g_freeBuffers;
const NetworkBufferHooks kHooks = {
    [](int32_t id, uint8_t** data, uint32_t* used) {
        if (id < 0 || size_t(id) >= g_buffers.size() || !g_buffers[size_t(id)].live)
            return false;
        *data = g_buffers[size_t(id)].bytes.data();
        *used = g_buffers[size_t(id)].used;
        return true;
    },
    [](int32_t size, bool, uint8_t** data) {
        int32_t id;
        if (!g_freeBuffers.empty()) {
            id = g_freeBuffers.back();
            g_freeBuffers.pop_back();
        } else {
            id = int32_t(g_buffers.size());
            g_buffers.emplace_back();
        }
        BenchBuffer& b = g_buffers[size_t(id)];
        b.bytes.assign(size_t(size) + 1, 0);
        b.used = 0;
        b.live = true;
        *data = b.bytes.data();
        return id;
    },
    [](int32_t id, uint32_t size) { g_buffers[size_t(id)].used = size; },
    [](int32_t id) {
        if (id >= 0 && size_t(id) < g_buffers.size() && g_buffers[size_t(id)].live) {
            g_buffers[size_t(id)].live = false;
            g_freeBuffers.push_back(id);
        }
    },
};

void Quiet()
{
    Winsock_SelectBackend("headless");
    Console_SetSink([](unsigned char, const char*) {});
    Network_SetBufferHooks(&kHooks);
}

void RaiseDescriptorLimit()
{
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    if (limit.rlim_cur < 4096 && limit.rlim_max >= 4096) {
        limit.rlim_cur = 4096;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

// 1,000 script sockets connected (raw) to a loopback listener; the
// accepted ends in peers.
std::vector<int> ConnectIdleSockets(std::vector<int>* peers)
{
    RaiseDescriptorLimit();
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    ::listen(listener, 1024);
    socklen_t len = sizeof(a);
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
    std::vector<int> handles;
    g_network_connect_timeout = 1000;
    for (int i = 0; i < 1000; ++i) {
        const int32_t slot = SocketTable_Alloc();
        auto* s = new zrSocket(eSocketType_tcp, SOCKET_MESSAGE_LIMIT_SCRIPT);
        s->id = slot;
        s->AllocReceiveBuffer(SOCKET_RECEIVE_BUFFER_SCRIPT);
        g_SocketTable[slot].socket = s;
        if (s->ConnectWithTimeout("127.0.0.1", ntohs(a.sin_port)) != 0)
            break;
        handles.push_back(int(s->handle));
        peers->push_back(::accept(listener, nullptr, nullptr));
    }
    ::close(listener);
    return handles;
}

void BM_UpdateIdleSockets(benchmark::State& state)
{
    Quiet();
    std::vector<int> peers;
    const std::vector<int> handles = ConnectIdleSockets(&peers);
    Network_Update();
    for (auto _ : state)
        Network_Update();
    state.counters["sockets"] = double(handles.size());
    Network_FreeAllSockets();
    for (int fd : peers)
        ::close(fd);
    Console_SetSink(nullptr);
}
BENCHMARK(BM_UpdateIdleSockets)->Unit(benchmark::kMicrosecond);

void BM_PlainFionread(benchmark::State& state)
{
    Quiet();
    std::vector<int> peers;
    const std::vector<int> handles = ConnectIdleSockets(&peers);
    for (auto _ : state) {
        for (int fd : handles) {
            int waiting = 0;
            ::ioctl(fd, FIONREAD, &waiting);
            benchmark::DoNotOptimize(waiting);
        }
    }
    state.counters["sockets"] = double(handles.size());
    Network_FreeAllSockets();
    for (int fd : peers)
        ::close(fd);
    Console_SetSink(nullptr);
}
BENCHMARK(BM_PlainFionread)->Unit(benchmark::kMicrosecond);

constexpr int kDatagrams = 10000;
constexpr int kBatch = 100;

// Takes the posted events off the queue, as the async pass would.
int32_t TakeEvents()
{
    int32_t n = 0;
    while (HTTP_REQ_CONTEXT* r = HTTP_FirstRequest()) {
        int32_t map = -1;
        r->process(r, r->userData, &map);
        DestroyDsMap(map, true);
        HTTP_UnlinkAndDelete(r);
        ++n;
    }
    return n;
}

int32_t ReliableSocket(int* port)
{
    const int32_t slot = SocketTable_Alloc();
    auto* s = new zrSocket(eSocketType_udp, SOCKET_MESSAGE_LIMIT_SCRIPT);
    s->id = slot;
    s->AllocReceiveBuffer(SOCKET_RECEIVE_BUFFER_SCRIPT);
    s->CreateSocket();
    SOCKADDR_IN6 any{};
#pragma push_macro("AF_INET6")
#undef AF_INET6
    any.sin6_family = ws::AF_INET6;
#pragma pop_macro("AF_INET6")
    s->Bind(reinterpret_cast<const SOCKADDR*>(&any), int32_t(sizeof(any)));
    s->reliable = true;
    g_SocketTable[slot].socket = s;
    int32_t len = sizeof(any);
    ws::getsockname(s->handle, reinterpret_cast<SOCKADDR*>(&any), &len);
    *port = ntohs(any.sin6_port);
    return slot;
}

void BM_ReliableRoundTrip(benchmark::State& state)
{
    Quiet();
    Network_InitWinsock();
    int aPort, bPort;
    const int32_t a = ReliableSocket(&aPort);
    ReliableSocket(&bPort);
    uint8_t* data;
    const int32_t payload = kHooks.create(100, true, &data);
    kHooks.setUsedSize(payload, 100);
    int64_t received = 0;
    for (auto _ : state) {
        for (int sent = 0; sent < kDatagrams; sent += kBatch) {
            for (int i = 0; i < kBatch; ++i)
                Network_SendUDP(a, "127.0.0.1", bPort, payload, 100, true, "network_send_udp");
            int32_t got = 0;
            for (int spin = 0; got < kBatch && spin < 1000; ++spin) {
                Network_Update();
                got += TakeEvents();
            }
            received += got;
        }
    }
    state.counters["received"] = double(received) / double(state.iterations());
    kHooks.free(payload);
    Network_FreeAllSockets();
    TakeEvents();
    Console_SetSink(nullptr);
}
BENCHMARK(BM_ReliableRoundTrip)->Unit(benchmark::kMillisecond);

double ResidentMb()
{
    long pages = 0, resident = 0;
    if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return double(resident) * double(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

void BM_FloodFrames(benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    constexpr uint32_t kMessages = 1000000;
    Quiet();
    Network_InitWinsock();
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(probe, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    socklen_t len = sizeof(a);
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&a), &len);
    const int port = ntohs(a.sin_port);
    ::close(probe);
    const int32_t server = Network_CreateServer(eSocketType_tcp, port, 4, false);
    for (auto _ : state) {
        std::atomic<bool> sent{false};
        std::thread peer([&] {
            const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) {
                ::close(fd);
                sent = true;
                return;
            }
            char greeting[18];
            ::recv(fd, greeting, sizeof greeting, MSG_WAITALL);
            const uint32_t answer[4] = {0x51465343u, 0x0C0FFEE1u, 16u, 0u};
            ::send(fd, answer, sizeof answer, 0);
            char confirmation[12];
            ::recv(fd, confirmation, sizeof confirmation, MSG_WAITALL);
            std::vector<uint8_t> batch;
            for (uint32_t i = 0; i < kMessages; ++i) {
                const uint32_t header[3] = {0xDEADC0DEu, 12u, 3u};
                const uint8_t* h = reinterpret_cast<const uint8_t*>(header);
                batch.insert(batch.end(), h, h + 12);
                batch.push_back(uint8_t(i));
                batch.push_back(uint8_t(i >> 8));
                batch.push_back(uint8_t(i >> 16));
                if (batch.size() >= 60000 || i + 1 == kMessages) {
                    for (size_t at = 0; at < batch.size();) {
                        const ssize_t n = ::send(fd, batch.data() + at, batch.size() - at, MSG_NOSIGNAL);
                        if (n <= 0)
                            break;
                        at += size_t(n);
                    }
                    batch.clear();
                }
            }
            sent = true;
            ::close(fd);
        });
        const Clock::duration frame = std::chrono::microseconds(16667);
        Clock::time_point next = Clock::now();
        Clock::time_point sentAt{};
        const Clock::time_point start = next;
        int64_t framesSending = 0, framesAfter = 0, delivered = 0;
        double slowest = 0, residentFlood = 0, workFlood = 0;
        bool left = false;
        while (!left && Clock::now() - start < std::chrono::seconds(120)) {
            const Clock::time_point t0 = Clock::now();
            Network_Update();
            while (HTTP_REQ_CONTEXT* r = HTTP_FirstRequest()) {
                int32_t map = -1;
                r->process(r, r->userData, &map);
                if (CDS_Map* m = GetDsMap(map)) {
                    RValue key;
                    Value_MakeString(&key, "type");
                    if (const MapEntry* e = m->Find(key)) {
                        left = left || e->value.real == 2.0;
                        delivered += e->value.real == 3.0;
                    }
                    key.FreeValue();
                }
                DestroyDsMap(map, true);
                HTTP_UnlinkAndDelete(r);
            }
            const double work = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
            slowest = std::max(slowest, work);
            const bool sending = !sent;
            if (sending) {
                ++framesSending;
                workFlood += work;
                residentFlood = std::max(residentFlood, ResidentMb());
            } else {
                if (sentAt == Clock::time_point{})
                    sentAt = Clock::now();
                ++framesAfter;
            }
            next += frame;
            std::this_thread::sleep_until(next);
        }
        const Clock::time_point end = Clock::now();
        peer.join();
        const double sendingSeconds = std::chrono::duration<double>(sentAt - start).count();
        const double afterSeconds = std::chrono::duration<double>(end - sentAt).count();
        state.counters["fps_flood"] = sendingSeconds > 0 ? double(framesSending) / sendingSeconds : 0;
        state.counters["fps_after"] = afterSeconds > 0 ? double(framesAfter) / afterSeconds : 0;
        state.counters["drain_s"] = afterSeconds;
        state.counters["slowest_ms"] = slowest;
        state.counters["mean_flood_ms"] = framesSending ? workFlood / double(framesSending) : 0;
        state.counters["rss_flood_mb"] = residentFlood;
        state.counters["rss_end_mb"] = ResidentMb();
        state.counters["delivered"] = double(delivered);
    }
    FreeSocket(server);
    Network_FreeAllSockets();
    Console_SetSink(nullptr);
}
BENCHMARK(BM_FloodFrames)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_PlainDatagrams(benchmark::State& state)
{
    const int a = ::socket(AF_INET6, SOCK_DGRAM, 0);
    const int b = ::socket(AF_INET6, SOCK_DGRAM, 0);
    sockaddr_in6 any{};
    any.sin6_family = AF_INET6;
    ::bind(a, reinterpret_cast<sockaddr*>(&any), sizeof(any));
    ::bind(b, reinterpret_cast<sockaddr*>(&any), sizeof(any));
    socklen_t len = sizeof(any);
    ::getsockname(b, reinterpret_cast<sockaddr*>(&any), &len);
    sockaddr_in6 to{};
    to.sin6_family = AF_INET6;
    to.sin6_port = any.sin6_port;
    to.sin6_addr.s6_addr[10] = 0xFF;
    to.sin6_addr.s6_addr[11] = 0xFF;
    to.sin6_addr.s6_addr[12] = 127;
    to.sin6_addr.s6_addr[15] = 1;
    uint8_t datagram[112] = {};
    uint8_t in[65536];
    int64_t received = 0;
    for (auto _ : state) {
        for (int sent = 0; sent < kDatagrams; sent += kBatch) {
            for (int i = 0; i < kBatch; ++i)
                ::sendto(a, datagram, sizeof(datagram), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
            for (int got = 0; got < kBatch;) {
                sockaddr_in6 from{};
                socklen_t fromLength = sizeof(from);
                if (::recvfrom(b, in, sizeof(in), 0, reinterpret_cast<sockaddr*>(&from), &fromLength) > 0)
                    ++got, ++received;
            }
        }
    }
    state.counters["received"] = double(received) / double(state.iterations());
    ::close(a);
    ::close(b);
}
BENCHMARK(BM_PlainDatagrams)->Unit(benchmark::kMillisecond);

void BM_ServerUnmask(benchmark::State& state)
{
    Console_SetSink([](unsigned char, const char*) {});
    constexpr size_t kPiece = kFrame / 16;
    const std::vector<uint8_t> payload(kPiece, 0x5A);
    std::vector<uint8_t> wire;
    for (int i = 0; i < 16; ++i) {
        std::vector<uint8_t> frame(Networking_WebSocketFrameSize(kPiece, true));
        frame.resize(Networking_WebSocketBuildMaskedFrame(frame.data(), WS_OPCODE_BINARY, payload.data(), kPiece, kMask));
        wire.insert(wire.end(), frame.begin(), frame.end());
    }
    zrServer owner(true);
    zrSocket s(eSocketType_ws, SOCKET_MESSAGE_LIMIT_SERVER);
    s.ownerServer = &owner;
    s.state = SOCKET_STATE_CONNECTED;
    int64_t messages = 0;
    for (auto _ : state) {
        const uint8_t* cursor = wire.data();
        const uint8_t* end = wire.data() + wire.size();
        const uint8_t* message;
        int32_t length;
        bool isText;
        while (s.ParseWebSocketFrames(&cursor, &end, &message, &length, &isText)) {
            benchmark::DoNotOptimize(message);
            ++messages;
        }
        benchmark::ClobberMemory();
    }
    s.ownerServer = nullptr;
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFrame));
    state.counters["messages"] = double(messages) / double(state.iterations());
    Console_SetSink(nullptr);
}
BENCHMARK(BM_ServerUnmask)->Unit(benchmark::kMicrosecond);

}  // namespace
BENCHMARK_MAIN();
