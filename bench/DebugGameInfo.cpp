// The debugger's game-information reply for 1,000 objects and 5,000 code
// objects against a plain loop writing the same bytes into a std::vector.
#include "Files/Buffer/Buffer_IBuffer.h"
#include "Files/Code/Code_CCode.h"
#include "Files/DebugLink/Debug_LinkMain.h"
#include "Files/Object/Object_Class.h"
#include "Files/Object/Object_Main.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Builds a large set of objects and code entries once and times writing them out as one reply. Get
// hands the same Fixture to both benchmarks, one of which calls the debugger's writer and the
// other appends the fields by hand. Both reuse their output storage between passes, and both
// report their final size as a counter so the two can be compared.
struct Fixture {
    std::vector<CCode*> codes;
    std::vector<std::string> names;
    Fixture()
    {
        Object_InitTable();
        for (int i = 0; i < 1000; ++i)
            Object_Add(("obj_bench_" + std::to_string(i)).c_str());
        // Each code entry keeps a pointer into a string stored here. Without the reserve, growth
        // would move the strings and could leave earlier pointers dangling.
        names.reserve(5000);
        for (int i = 0; i < 5000; ++i) {
            names.push_back("gml_Object_bench_" + std::to_string(i) + "_Step_0");
            CCode* c = new CCode(i, 1);
            c->name = names.back().c_str();
            codes.push_back(c);
        }
    }
};
// The static is built on the first call and kept until the program ends, so the objects and code
// entries aren't added a second time.
Fixture& Get()
{
    static Fixture f;
    return f;
}

void GameInfoReply(benchmark::State& state)
{
    Get();
    IBuffer reply(128 * 1024, BUFFER_GROW, 1);
    for (auto _ : state) {
        // Both fields go back to zero so each pass writes from the start, into the memory the
        // buffer already has.
        reply.position = 0;
        reply.usedSize = 0;
        DebugLink_WriteGameInfo(&reply);
        benchmark::DoNotOptimize(reply.data);
    }
    state.counters["bytes"] = double(reply.usedSize);
}
BENCHMARK(GameInfoReply);

// The code and object sections' bytes written straight into a vector.
void PlainVector(benchmark::State& state)
{
    Fixture& f = Get();
    std::vector<uint8_t> out;
    // Enough for the whole reply, which stays below 290,000 bytes, so the vector never reallocates
    // while being timed.
    out.reserve(512 * 1024);
    auto put = [&](const void* p, size_t n) {
        const auto* b = static_cast<const uint8_t*>(p);
        out.insert(out.end(), b, b + n);
    };
    auto u32 = [&](uint32_t v) { put(&v, 4); };
    // Writes the length including the final zero, then the characters and that zero: "abc" becomes
    // the number 4 and four bytes.
    auto text = [&](const char* s) {
        const uint32_t n = uint32_t(std::strlen(s)) + 1;
        u32(n);
        put(s, n);
    };
    for (auto _ : state) {
        out.clear();
        u32(0x5645525Fu);
        u32(22);
        u32(0);
        u32(0x434F4445u);
        u32(uint32_t(f.codes.size()));
        // Walks backwards, so the entry created last is written first.
        for (auto it = f.codes.rbegin(); it != f.codes.rend(); ++it) {
            u32(uint32_t((*it)->index));
            text((*it)->name);
        }
        u32(0x4F424A5Fu);
        u32(1000);
        for (int i = 0; i < 1000; ++i) {
            // Relies on the fixture's 1,000 objects having the indexes 0 to 999; the result is
            // used without a null check.
            const CObject* o = Object_Lookup(i);
            for (uint32_t w : {uint32_t(i), o->m_flags, uint32_t(o->m_spriteindex), uint32_t(o->m_maskindex),
                               uint32_t(o->m_depth), uint32_t(o->m_parentindex)})
                u32(w);
            text(o->m_pName ? o->m_pName : "<null>");
            // Each object ends with fifteen zero words, 60 bytes.
            for (int t = 0; t < 15; ++t)
                u32(0);
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["bytes"] = double(out.size());
}
BENCHMARK(PlainVector);

}  // namespace

BENCHMARK_MAIN();
