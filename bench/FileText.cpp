// A 10 MB CSV file loaded into a grid against splitting it into string
// fields, and 10 MB of text read by file_text_readln against std::getline.
#include "Files/Code/Code_DataStructures.h"
#include "Files/Code/Code_Function.h"
#include "Files/Function/Function_Categories.h"
#include "Files/Function/Function_Csv.h"
#include "Platform/MemoryManager.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace {

// 10 * 1,048,576 = 10,485,760 bytes. Both generators stop at the first row that reaches this size,
// so the text runs over by less than one row; the byte rates therefore use text.size(), not this
// constant.
constexpr size_t kTenMegabytes = 10u << 20;

// Every row has seven fields, one of them quoted with a comma inside, so a reader has to track
// quotes to split it properly. Row 150 gives 150 * 7 % 1000 = 50 and reads: name150,50.25,"quoted,
// text 150",x,yy,zzz,12345.
std::string TenMegabyteCsv()
{
    std::string text;
    for (int row = 0; text.size() < kTenMegabytes; ++row)
        text += "name" + std::to_string(row) + "," + std::to_string(row * 7 % 1000) + ".25,\"quoted, text " +
                std::to_string(row) + "\",x,yy,zzz,12345\r\n";
    return text;
}

std::string TenMegabyteText()
{
    std::string text;
    for (int line = 0; text.size() < kTenMegabytes; ++line)
        text += "line " + std::to_string(line) + " of some text that a game keeps between its runs\r\n";
    return text;
}

void BM_CsvLoad(benchmark::State& state)
{
    MemoryManager_SetPoolsEnabled(true);  // as in the runner
    const std::string text = TenMegabyteCsv();
    // One byte more than the text, for the terminating zero that the memcpy brings along. The
    // block need not be zeroed, as each iteration overwrites all of it first.
    char* copy = static_cast<char*>(MEM_ALLOC_NOZERO(text.size() + 1));
    for (auto _ : state) {
        // The loader works in place on the file's block: a fresh copy each time.
        std::memcpy(copy, text.c_str(), text.size() + 1);
        const int32_t index = Csv_LoadFromMemory(copy, static_cast<uint32_t>(text.size()));
        benchmark::DoNotOptimize(index);
        // The grid is deleted within the timed loop, so the figure covers the copy, the load and
        // the release. Clearing the slot keeps the pool from holding a pointer to the deleted
        // grid.
        delete DsGridPool.slots[index];
        DsGridPool.slots[index] = nullptr;
    }
    MEM_FREE(copy);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_CsvLoad)->Unit(benchmark::kMillisecond);

void BM_CsvSplitIntoStrings(benchmark::State& state)
{
    MemoryManager_SetPoolsEnabled(true);
    const std::string text = TenMegabyteCsv();
    for (auto _ : state) {
        // Made anew each iteration, so allocating and freeing the strings is timed too.
        std::vector<std::string> fields;
        std::string field;
        bool quoted = false;
        for (char c : text) {
            if (c == '"') {
                // Quotes only switch the state and are not stored: "quoted, text 5" becomes the
                // single field: quoted, text 5. A newline ends a field just as a comma does, so
                // the result is one flat list without row bounds. The last field is pushed only
                // because the text ends in a newline.
                quoted = !quoted;
            } else if (!quoted && (c == ',' || c == '\n')) {
                fields.push_back(field);
                field.clear();
            } else if (c != '\r') {
                field += c;
            }
        }
        benchmark::DoNotOptimize(fields.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_CsvSplitIntoStrings)->Unit(benchmark::kMillisecond);

BuiltinRoutine Routine(const char* name)
{
    // Registers on the first name not found, so the benchmark does not depend on another one
    // having run before it.
    if (Code_FunctionFindBuiltin(name) < 0)
        File_RegisterFunctions();
    return Code_FunctionGetBuiltin(Code_FunctionFindBuiltin(name))->routine;
}

void BM_FileTextReadln(benchmark::State& state)
{
    MemoryManager_SetPoolsEnabled(true);
    const std::string text = TenMegabyteText();
    const BuiltinRoutine open = Routine("file_text_open_from_string");
    const BuiltinRoutine readln = Routine("file_text_readln");
    const BuiltinRoutine eof = Routine("file_text_eof");
    const BuiltinRoutine close = Routine("file_text_close");
    RValue source;
    Value_InitString(&source, text.c_str());
    // Only the reading is timed: opening copies the whole text, as making
    // the stream does for std::getline.
    for (auto _ : state) {
        state.PauseTiming();
        RValue slot;
        open(slot, nullptr, nullptr, 1, &source);
        state.ResumeTiming();
        RValue line, atEnd = RValue::Real(0);
        size_t bytes = 0;
        for (;;) {
            // The end is tested before each read, so a text of n lines costs n + 1 eof calls and n
            // readln calls, all timed.
            eof(atEnd, nullptr, nullptr, 1, &slot);
            if (atEnd.real != 0)
                break;
            readln(line, nullptr, nullptr, 1, &slot);
            // Adds one per non-empty line, not its length; looking at the first character makes
            // use of each result.
            bytes += Value_StringText(&line)[0] != 0;
        }
        line.FreeValue();
        benchmark::DoNotOptimize(bytes);
        state.PauseTiming();
        RValue closed;
        close(closed, nullptr, nullptr, 1, &slot);
        state.ResumeTiming();
    }
    source.FreeValue();
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_FileTextReadln)->Unit(benchmark::kMillisecond);

void BM_StdGetline(benchmark::State& state)
{
    const std::string text = TenMegabyteText();
    for (auto _ : state) {
        state.PauseTiming();
        std::istringstream in(text);
        state.ResumeTiming();
        std::string line;
        size_t bytes = 0;
        // getline drops the newline but keeps the carriage return, so adding one makes the sum
        // equal text.size(). The string is reused, and its capacity carries over from line to
        // line.
        while (std::getline(in, line))
            bytes += line.size() + 1;
        benchmark::DoNotOptimize(bytes);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_StdGetline)->Unit(benchmark::kMillisecond);

// Each line into a string of its own, as every readln result is a new value.
void BM_StdGetlineNewStrings(benchmark::State& state)
{
    const std::string text = TenMegabyteText();
    for (auto _ : state) {
        state.PauseTiming();
        std::istringstream in(text);
        state.ResumeTiming();
        size_t bytes = 0;
        for (;;) {
            std::string line;
            if (!std::getline(in, line))
                break;
            bytes += line.size() + 1;
            benchmark::DoNotOptimize(line.data());
        }
        benchmark::DoNotOptimize(bytes);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_StdGetlineNewStrings)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
