// MD5 and SHA-1 over 64 MB: the runner's routines against OpenSSL's.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <random>
#include <vector>

#include "Files/Support/Support_Digest.h"

namespace {

// Times whole MD5 and SHA-1 digests of one shared 64 MB buffer, first through the MD5_ and SHA1_
// routines, then through OpenSSL's EVP calls. Data() fills the buffer on its first call, and the
// benchmarks fetch it ahead of their timed loops, so the filling is not measured. An iteration
// runs init, update and final, and the byte count reported is iterations times kBytes.
constexpr size_t kBytes = size_t(64) << 20;

const std::vector<unsigned char>& Data()
{
    // The fixed seed gives the same bytes on each run; a byte keeps the low 8 bits of its 32-bit
    // draw.
    static const std::vector<unsigned char> data = [] {
        std::vector<unsigned char> d(kBytes);
        std::mt19937 rng(1);
        for (auto& b : d)
            b = static_cast<unsigned char>(rng());
        return d;
    }();
    return data;
}

void BM_Md5_Ours(benchmark::State& state)
{
    const auto& data = Data();
    for (auto _ : state) {
        MD5Context c;
        MD5_Init(&c);
        MD5_Update(&c, data.data(), data.size());
        uint8_t digest[16];
        MD5_Final(digest, &c);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBytes));
}
BENCHMARK(BM_Md5_Ours)->Unit(benchmark::kMillisecond);

void BM_Sha1_Ours(benchmark::State& state)
{
    const auto& data = Data();
    for (auto _ : state) {
        SHA1Context c;
        SHA1_Init(&c);
        SHA1_Update(&c, data.data(), data.size());
        uint8_t digest[20];
        SHA1_Final(digest, &c);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBytes));
}
BENCHMARK(BM_Sha1_Ours)->Unit(benchmark::kMillisecond);

void OpenSsl(benchmark::State& state, const EVP_MD* md)
{
    const auto& data = Data();
    // One context serves the whole run, because EVP_DigestInit_ex resets it at the top of each
    // iteration. Allocation and release stay outside the timing.
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    for (auto _ : state) {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int n = 0;
        EVP_DigestInit_ex(ctx, md, nullptr);
        EVP_DigestUpdate(ctx, data.data(), data.size());
        EVP_DigestFinal_ex(ctx, digest, &n);
        benchmark::DoNotOptimize(digest);
    }
    EVP_MD_CTX_free(ctx);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBytes));
}
void BM_Md5_OpenSsl(benchmark::State& state) { OpenSsl(state, EVP_md5()); }
void BM_Sha1_OpenSsl(benchmark::State& state) { OpenSsl(state, EVP_sha1()); }
BENCHMARK(BM_Md5_OpenSsl)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sha1_OpenSsl)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
