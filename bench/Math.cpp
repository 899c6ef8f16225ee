// The math fast paths against the bare expressions they wrap, the shared
// generator against std::mt19937, the word-at-a-time UTF-8 length against a
// byte loop, and the placeholder formatter against a find-and-replace loop.
#include "Files/Function/Function_Math.h"
#include "Files/Function/Function_Random.h"
#include "Files/Function/Function_String.h"
#include "Files/Support/Support_Utf8Text.h"
#include "Platform/MemoryManager.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

// Must stay a power of two: the loops wrap their index with & (kInputs - 1), so 1023 + 1 = 1024
// becomes 0.
constexpr int kInputs = 1024;

// Four arrays of kInputs coordinates from a fixed seed, so a fast path and its bare expression get
// the same inputs on every run. The LengthDirX pair reuses x1 as the length and y1 as the angle in
// degrees.
struct Points {
    std::vector<float> x1, y1, x2, y2;
    Points()
    {
        std::mt19937 rng(1);
        std::uniform_real_distribution<float> d(-500, 500);
        for (int i = 0; i < kInputs; ++i) {
            x1.push_back(d(rng));
            y1.push_back(d(rng));
            x2.push_back(d(rng));
            y2.push_back(d(rng));
        }
    }
};
const Points& Inputs()
{
    static const Points points;
    return points;
}

void BM_PointDirection(benchmark::State& state)
{
    const Points& p = Inputs();
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Math_PointDirection(p.x1[i], p.y1[i], p.x2[i], p.y2[i]));
        i = (i + 1) & (kInputs - 1);
    }
}
BENCHMARK(BM_PointDirection);

// The bare expression: atan2f of the differences in degrees.
void BM_PointDirectionBare(benchmark::State& state)
{
    const Points& p = Inputs();
    int i = 0;
    for (auto _ : state) {
        // From (0, 0) to (1, 1) this is atan2(1, 1) = 0.785, times 180 / 3.14159 = 45. The result
        // lies between -180 and 180 and is not wrapped to 0 to 360.
        benchmark::DoNotOptimize(std::atan2(p.y2[i] - p.y1[i], p.x2[i] - p.x1[i]) * 180.0f / 3.1415927f);
        i = (i + 1) & (kInputs - 1);
    }
}
BENCHMARK(BM_PointDirectionBare);

void BM_LengthDirX(benchmark::State& state)
{
    const Points& p = Inputs();
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Math_LengthDirX(p.x1[i], p.y1[i]));
        i = (i + 1) & (kInputs - 1);
    }
}
BENCHMARK(BM_LengthDirX);

void BM_LengthDirXBare(benchmark::State& state)
{
    const Points& p = Inputs();
    int i = 0;
    for (auto _ : state) {
        // Degrees become radians before the cosine: length 100 at 60 degrees gives 100 *
        // cos(1.047) = 50.
        benchmark::DoNotOptimize(p.x1[i] * std::cos(p.y1[i] * 3.1415927f / 180.0f));
        i = (i + 1) & (kInputs - 1);
    }
}
BENCHMARK(BM_LengthDirXBare);

void BM_Random(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(Math_Random(10.0));
}
BENCHMARK(BM_Random);

void BM_IRandom(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(Math_IRandom(99));
}
BENCHMARK(BM_IRandom);

void BM_Mt19937Real(benchmark::State& state)
{
    // Generator and distribution live outside the loop, so seeding the large state is not timed,
    // only the draws.
    std::mt19937 rng(1);
    std::uniform_real_distribution<double> d(0.0, 10.0);
    for (auto _ : state)
        benchmark::DoNotOptimize(d(rng));
}
BENCHMARK(BM_Mt19937Real);

std::string Text(bool mixed)
{
    // The mixed piece has characters of one, two, three and four bytes, 16 characters in 23 bytes;
    // the plain one is ASCII only.
    const char* piece = mixed ? "h\xC3\xA9llo \xE2\x82\xAC w\xC3\xB6rld \xF0\x9F\x98\x80 " : "hello world, plain ";
    std::string s;
    while (s.size() < 4096)
        s += piece;
    // The cut can fall inside a character. For the mixed text 4096 = 178 * 23 + 2, which leaves
    // "h" and the first byte of a two-byte character; the loop below drops that byte and 4095
    // remain. It removes trailing bytes with the high bit set until it meets an ASCII one.
    s.resize(4096);
    // Ends on a whole character.
    while (!s.empty() && (static_cast<unsigned char>(s.back()) & 0x80))
        s.pop_back();
    return s;
}

void BM_Utf8Length(benchmark::State& state)
{
    const std::string s = Text(state.range(0) != 0);
    for (auto _ : state) {
        benchmark::DoNotOptimize(UTF8_Length(s.c_str()));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(s.size()));
}
// Argument 0 measures the plain text, 1 the mixed one.
BENCHMARK(BM_Utf8Length)->Arg(0)->Arg(1);

int32_t ByteLoopLength(const char* text)
{
    int32_t n = 0;
    // Counts the bytes that are not continuation bytes (10xxxxxx), which is one per character. For
    // C3 A9, C3 & C0 = C0 counts and A9 & C0 = 80 does not, giving 1. An empty text gives 0.
    for (const auto* p = reinterpret_cast<const unsigned char*>(text); *p; ++p)
        n += (*p & 0xC0) != 0x80;
    return n;
}

void BM_Utf8LengthByteLoop(benchmark::State& state)
{
    const std::string s = Text(state.range(0) != 0);
    for (auto _ : state) {
        benchmark::DoNotOptimize(ByteLoopLength(s.c_str()));
        // Makes the compiler assume the text may have changed, so the length is worked out anew on
        // each pass and not hoisted out of the loop.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(s.size()));
}
BENCHMARK(BM_Utf8LengthByteLoop)->Arg(0)->Arg(1);

const char* const kFormat = "Player {0} scored {1} points in {2} (best {1}), level {3}.";
const char* const kTexts[] = {"Ada", "1250", "3:07", "twelve"};
// Same order as kTexts: kKeys[i] is replaced by kTexts[i], and {1} occurs twice in the format.
const char* const kKeys[] = {"{0}", "{1}", "{2}", "{3}"};

void BM_FormatPlaceholders(benchmark::State& state)
{
    for (auto _ : state) {
        char* text = Text_FormatPlaceholders(kFormat, kTexts, 4, true);
        benchmark::DoNotOptimize(text);
        // The formatter hands back a new block on each call, so its release is part of the
        // measured cost.
        MemoryManager_Free(text);
    }
}
BENCHMARK(BM_FormatPlaceholders);

void BM_FormatFindReplace(benchmark::State& state)
{
    for (auto _ : state) {
        std::string s = kFormat;
        // One pass per key, each over the result of the one before. A text that itself held a
        // later key would be replaced again; none of kTexts does.
        for (int i = 0; i < 4; ++i) {
            const std::string key = kKeys[i];
            std::string out;
            size_t from = 0;
            for (size_t at = s.find(key); at != std::string::npos; at = s.find(key, from)) {
                out.append(s, from, at - from).append(kTexts[i]);
                from = at + key.size();
            }
            // Adds what follows the last match. If the key never occurs, from is still 0 and the
            // whole string is copied unchanged.
            out.append(s, from, std::string::npos);
            s.swap(out);
        }
        benchmark::DoNotOptimize(s.data());
    }
}
BENCHMARK(BM_FormatFindReplace);

}  // namespace

BENCHMARK_MAIN();
