// A 1 MB ini text parsed against splitting the same text into lines, and
// the start-up's options.ini read of a file of 20,000 sections.
#include "Files/IO/IO_IniFile.h"
#include "Files/Option/Option_CommandLine.h"
#include "Platform/MemoryManager.h"

#include <benchmark/benchmark.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

std::string MegabyteIni()
{
    std::string text;
    int section = 0;
    while (text.size() < (1u << 20)) {
        text += "[section" + std::to_string(section++) + "]\r\n";
        for (int k = 0; k < 20; ++k)
            text += "key" + std::to_string(k) + " = \"value " + std::to_string(k * section) + "\" ; note\r\n";
    }
    return text;
}

void BM_IniParse(benchmark::State& state)
{
    MemoryManager_SetPoolsEnabled(true);  // as in the runner
    const std::string text = MegabyteIni();
    for (auto _ : state) {
        IniFile ini(text.data(), text.size());
        benchmark::DoNotOptimize(ini.SectionCount());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_IniParse)->Unit(benchmark::kMillisecond);

void BM_SplitLines(benchmark::State& state)
{
    MemoryManager_SetPoolsEnabled(true);
    const std::string text = MegabyteIni();
    for (auto _ : state) {
        std::vector<std::string> lines;
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find('\n', start);
            if (end == std::string::npos)
                end = text.size();
            lines.emplace_back(text, start, end - start);
            start = end + 1;
        }
        benchmark::DoNotOptimize(lines.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_SplitLines)->Unit(benchmark::kMillisecond);

// The runner's start-up over options.ini: the text parsed, then every key
// it reads (the per-section pre-graphics keys of each section, the named
// options). Each stamp is one whole read; the file has 20,000 sections of
// two keys each, none of them a key the runner knows.
void BM_OptionsIni20000Sections(benchmark::State& state)
{
    MemoryManager_SetPoolsEnabled(true);
    std::string text;
    for (int i = 0; i < 20000; ++i)
        text += "[s" + std::to_string(i) + "]\r\nk=" + std::to_string(i) + "\r\nv=x\r\n";
    for (auto _ : state) {
        IniFile ini(text.data(), text.size());
        OptionIniView view{&ini, ini.SectionCount(),
                           [](const void* c, int32_t section, const char* key) {
                               return static_cast<const IniFile*>(c)->ReadInSection(section, key);
                           },
                           [](const void* c, const char* section, const char* key) {
                               return static_cast<const IniFile*>(c)->ReadOption(section, key);
                           }};
        Options_ReadIniRunnerKeys(&view);
        Options_ReadIniGameKeys(&view);
        benchmark::DoNotOptimize(view.sectionCount);
    }
}
BENCHMARK(BM_OptionsIni20000Sections)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
