// A benchmark main with the memory manager's pools on, as the runner has
// them from start-up: small blocks (strings, arrays, structs, map nodes
// through the global new) come from the pools rather than the locked heap.
#pragma once

#include "Platform/MemoryManager.h"

#include <benchmark/benchmark.h>

#define QF_BENCHMARK_MAIN_WITH_POOLS()                              \
    int main(int argc, char** argv)                                 \
    {                                                               \
        MemoryManager_EnableThreadSafety();                         \
        benchmark::Initialize(&argc, argv);                         \
        if (benchmark::ReportUnrecognizedArguments(argc, argv))     \
            return 1;                                               \
        benchmark::RunSpecifiedBenchmarks();                        \
        benchmark::Shutdown();                                      \
        return 0;                                                   \
    }
