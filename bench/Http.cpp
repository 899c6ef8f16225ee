// 1,000 GETs against a loopback server through the request threads: the
// time for the whole batch (noted, not gated).
#include "Files/IO/IO_Http.h"
#include "Platform/Platform_Thread.h"

#include "../tests/Files/IO/LoopbackServer.h"

#include <benchmark/benchmark.h>

namespace {

void BM_ThousandLoopbackGets(benchmark::State& state)
{
    LoopbackServer server([](const std::string&) {
        return std::string("HTTP/1.1 200 OK\r\nContent-Length: 64\r\n\r\n") + std::string(64, 'x');
    });
    const std::string url = server.Url("/data");
    for (auto _ : state) {
        for (int i = 0; i < 1000; ++i)
            HTTP_Get(url.c_str(), nullptr, nullptr, nullptr, 2000);
        // Reap and drop finished requests until every one is done.
        int done = 0;
        while (done < 1000) {
            HTTP_ProcessThreads();
            for (HTTP_REQ_CONTEXT* r = HTTP_FirstRequest(); r;) {
                HTTP_REQ_CONTEXT* next = r->next;
                if (r->state == HTTP_STATE_FINISHED) {
                    HTTP_UnlinkAndDelete(r);
                    ++done;
                }
                r = next;
            }
            Thread_Sleep(0);
        }
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_ThousandLoopbackGets)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
