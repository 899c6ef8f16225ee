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
#include "Files/Base/Base_Console.h"
#include "Files/Networking/Networking_Socket.h"
#include "Files/Networking/Networking_Table.h"
#include "Files/Networking/Networking_WebSocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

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
    std::vector<uint8_t> frame(WebSocket_FrameSize(kFrame, true));
    for (auto _ : state) {
        benchmark::DoNotOptimize(WebSocket_BuildMaskedFrame(frame.data(), WS_OPCODE_BINARY, payload.data(), kFrame, kMask));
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

}  // namespace
BENCHMARK_MAIN();
