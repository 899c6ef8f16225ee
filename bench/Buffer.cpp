// Typed buffer access, fill, resize and compression against the plain
// memory routines and zlib's own calls.
#include "Files/Buffer/Buffer_IBuffer.h"
#include "Platform/MemoryManager.h"

#include <benchmark/benchmark.h>

#include <zlib.h>

#include <cstring>
#include <vector>

// The floor under the writes through the interface: a virtual call of the
// same shape whose body only stores the byte and moves the position. Not
// final and not inlined, so the call stays an indirect one.
namespace buffer_bench {

// Pure interface, so BM_VirtualCallFloorU8 reaches the store through the vtable. The virtual
// destructor lets that benchmark delete the sink through this base.
struct ByteSink {
    virtual ~ByteSink() = default;
    virtual int32_t Write(int32_t type, const RValue* value) = 0;
};

// Borrows its memory from the benchmark's vector. Write checks no bounds, so position has to go
// back to 0 before each pass.
struct PlainByteSink : ByteSink {
    uint8_t* data = nullptr;
    uint32_t position = 0;
    __attribute__((noinline)) int32_t Write(int32_t, const RValue* value) override
    {
        // The real is cut to int32 first and then to its low byte: 7.0 stores 7, and 258.0 would
        // store 2.
        data[position++] = static_cast<uint8_t>(static_cast<int32_t>(value->real));
        return 0;
    }
};

}  // namespace buffer_bench

namespace {

// 2^20 = 1,048,576 typed operations a pass. The U8 and F32 buffers are sized from it, so one pass
// fills them exactly.
constexpr int kOps = 1 << 20;
constexpr int kBytes = 1 << 20;

// The object is a local of known class, so the compiler may bind Write directly. The two variants
// below go through an IBuffer pointer instead.
void BM_BufferWriteU8(benchmark::State& state)
{
    Buffer_Standard b(kOps, BUFFER_FIXED, 1);
    RValue v = RValue::Real(7);
    for (auto _ : state) {
        // Without this the second pass would start at the end of a full fixed-size buffer.
        b.Seek(0, 0);
        for (int i = 0; i < kOps; ++i)
            b.Write(BUFFER_U8, &v);
        // Letting the data pointer escape keeps the stores from being dropped as unused.
        benchmark::DoNotOptimize(b.data);
    }
    // One item is one write, so the rate compares directly with the other U8 write benchmarks.
    state.SetItemsProcessed(state.iterations() * kOps);
}
BENCHMARK(BM_BufferWriteU8);

// The same writes through the interface, as the buffer built-ins make them.
void BM_BufferWriteU8Virtual(benchmark::State& state)
{
    IBuffer* b = new Buffer_Standard(kOps, BUFFER_FIXED, 1);
    benchmark::DoNotOptimize(b);  // the class is not known at the call
    RValue v = RValue::Real(7);
    for (auto _ : state) {
        b->Seek(0, 0);
        for (int i = 0; i < kOps; ++i)
            b->Write(BUFFER_U8, &v);
        benchmark::DoNotOptimize(b->data);
    }
    delete b;
    state.SetItemsProcessed(state.iterations() * kOps);
}
BENCHMARK(BM_BufferWriteU8Virtual);

// The entry the buffer_write built-in takes: the same IBuffer*, the common
// case without the virtual call.
void BM_BufferWriteU8Interface(benchmark::State& state)
{
    IBuffer* b = new Buffer_Standard(kOps, BUFFER_FIXED, 1);
    // Hides the class just as the virtual benchmark does, so the difference between the two comes
    // from WriteValue and not from the compiler seeing through the pointer.
    benchmark::DoNotOptimize(b);
    RValue v = RValue::Real(7);
    for (auto _ : state) {
        b->Seek(0, 0);
        for (int i = 0; i < kOps; ++i)
            b->WriteValue(BUFFER_U8, &v);
        benchmark::DoNotOptimize(b->data);
    }
    delete b;
    state.SetItemsProcessed(state.iterations() * kOps);
}
BENCHMARK(BM_BufferWriteU8Interface);

// The gap between this and BM_BufferWriteU8Virtual is what Buffer_Standard's Write costs beyond an
// indirect call and a store.
void BM_VirtualCallFloorU8(benchmark::State& state)
{
    std::vector<uint8_t> out(kOps);
    auto* plain = new buffer_bench::PlainByteSink;
    plain->data = out.data();
    buffer_bench::ByteSink* sink = plain;
    // The empty asm emits no instruction but claims to change the pointer, which stops the
    // compiler from making the call below a direct one.
    asm volatile("" : "+r"(sink));  // the class is not known at the call
    RValue v = RValue::Real(7);
    for (auto _ : state) {
        // Reset through the concrete pointer, because the interface has no seek; kOps writes then
        // end exactly at out.size().
        plain->position = 0;
        for (int i = 0; i < kOps; ++i)
            sink->Write(BUFFER_U8, &v);
        benchmark::DoNotOptimize(out.data());
    }
    delete sink;
    state.SetItemsProcessed(state.iterations() * kOps);
}
BENCHMARK(BM_VirtualCallFloorU8);

// Baseline for the U8 writes: the same conversion from a double and the same moving position, but
// no call and no type argument.
void BM_MemcpyU8(benchmark::State& state)
{
    std::vector<uint8_t> out(kOps);
    double v = 7;
    for (auto _ : state) {
        uint32_t position = 0;
        for (int i = 0; i < kOps; ++i) {
            const uint8_t byte = static_cast<uint8_t>(static_cast<int32_t>(v));
            std::memcpy(out.data() + position, &byte, 1);
            position += 1;
            // A compiler barrier on each step, so the stores cannot be merged into one memset of
            // 7s.
            benchmark::DoNotOptimize(v);
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kOps);
}
BENCHMARK(BM_MemcpyU8);

void BM_BufferWriteF32(benchmark::State& state)
{
    // Four bytes a float: 4 * 1,048,576 = 4,194,304 bytes, again exactly one pass.
    Buffer_Standard b(kOps * 4, BUFFER_FIXED, 4);
    // 1.5 is exact in single precision, so narrowing loses nothing.
    RValue v = RValue::Real(1.5);
    for (auto _ : state) {
        b.Seek(0, 0);
        for (int i = 0; i < kOps; ++i)
            b.Write(BUFFER_F32, &v);
        benchmark::DoNotOptimize(b.data);
    }
    state.SetItemsProcessed(state.iterations() * kOps);
}
BENCHMARK(BM_BufferWriteF32);

// Makes as many calls as the U8 run but writes four times the bytes, which helps to tell the cost
// of a call from the cost of the data.
void BM_BufferWriteF32Virtual(benchmark::State& state)
{
    IBuffer* b = new Buffer_Standard(kOps * 4, BUFFER_FIXED, 4);
    benchmark::DoNotOptimize(b);
    RValue v = RValue::Real(1.5);
    for (auto _ : state) {
        b->Seek(0, 0);
        for (int i = 0; i < kOps; ++i)
            b->Write(BUFFER_F32, &v);
        benchmark::DoNotOptimize(b->data);
    }
    delete b;
    state.SetItemsProcessed(state.iterations() * kOps);
}
BENCHMARK(BM_BufferWriteF32Virtual);

// Buffer, value and count match BM_BufferWriteF32Virtual, so the two rates differ by the entry
// taken.
void BM_BufferWriteF32Interface(benchmark::State& state)
{
    IBuffer* b = new Buffer_Standard(kOps * 4, BUFFER_FIXED, 4);
    benchmark::DoNotOptimize(b);
    RValue v = RValue::Real(1.5);
    for (auto _ : state) {
        b->Seek(0, 0);
        for (int i = 0; i < kOps; ++i)
            b->WriteValue(BUFFER_F32, &v);
        benchmark::DoNotOptimize(b->data);
    }
    delete b;
    state.SetItemsProcessed(state.iterations() * kOps);
}
BENCHMARK(BM_BufferWriteF32Interface);

void BM_MemcpyF32(benchmark::State& state)
{
    std::vector<uint8_t> out(kOps * 4);
    double v = 1.5;
    for (auto _ : state) {
        uint32_t position = 0;
        for (int i = 0; i < kOps; ++i) {
            // Narrowing is part of the measured work, since the buffer's F32 write also starts
            // from a real.
            const float f = static_cast<float>(v);
            std::memcpy(out.data() + position, &f, 4);
            position += 4;
            // Keeps each conversion and store in its own step, as in BM_MemcpyU8.
            benchmark::DoNotOptimize(v);
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kOps);
}
BENCHMARK(BM_MemcpyF32);

// 65,536 strings a pass; at 21 bytes each that is 1,376,256 bytes.
constexpr int kStrings = 1 << 16;
// An array and not a pointer, so sizeof counts the terminating zero: 20 characters give 21.
const char kText[] = "a short saved string";

void BM_BufferWriteString(benchmark::State& state)
{
    // Leaves room for the terminator of each string. The cast keeps the size an int, as sizeof
    // alone would make it a size_t.
    Buffer_Standard b(kStrings * static_cast<int>(sizeof kText), BUFFER_FIXED, 1);
    RValue v;
    Value_InitString(&v, kText);
    for (auto _ : state) {
        b.Seek(0, 0);
        for (int i = 0; i < kStrings; ++i)
            b.Write(BUFFER_STRING, &v);
        benchmark::DoNotOptimize(b.data);
    }
    // Released only after the last pass, because each write reads the same string.
    v.FreeValue();
    state.SetItemsProcessed(state.iterations() * kStrings);
}
BENCHMARK(BM_BufferWriteString);

void BM_MemcpyString(benchmark::State& state)
{
    std::vector<uint8_t> out(kStrings * sizeof kText);
    RValue v;
    Value_InitString(&v, kText);
    for (auto _ : state) {
        uint32_t position = 0;
        for (int i = 0; i < kStrings; ++i) {
            // The extra 1 takes the terminator along: 20 characters move 21 bytes, so the last
            // copy ends exactly at out.size().
            const uint32_t n = v.str->Length() + 1;
            std::memcpy(out.data() + position, v.str->text, n);
            position += n;
        }
        benchmark::DoNotOptimize(out.data());
    }
    v.FreeValue();
    state.SetItemsProcessed(state.iterations() * kStrings);
}
BENCHMARK(BM_MemcpyString);

void BM_BufferReadU8(benchmark::State& state)
{
    Buffer_Standard b(kOps, BUFFER_FIXED, 1);
    RValue out;
    for (auto _ : state) {
        // A pass reads the whole buffer, so each one has to start again at 0.
        b.Seek(0, 0);
        for (int i = 0; i < kOps; ++i)
            b.Read(BUFFER_U8, &out);
        benchmark::DoNotOptimize(out.v32);
    }
    state.SetItemsProcessed(state.iterations() * kOps);
}
BENCHMARK(BM_BufferReadU8);

void BM_MemcpyReadU8(benchmark::State& state)
{
    std::vector<uint8_t> in(kOps, 3);
    RValue out;
    for (auto _ : state) {
        uint32_t position = 0;
        for (int i = 0; i < kOps; ++i) {
            uint8_t byte;
            std::memcpy(&byte, in.data() + position, 1);
            position += 1;
            // Boxing the byte makes the baseline pay for setting a value and its kind too.
            out = RValue::Int32(byte);
            // Inside the loop, so each boxed value has to be produced and not just the last.
            benchmark::DoNotOptimize(out);
        }
    }
    state.SetItemsProcessed(state.iterations() * kOps);
}
BENCHMARK(BM_MemcpyReadU8);

void BM_BufferReadF32(benchmark::State& state)
{
    Buffer_Standard b(kOps * 4, BUFFER_FIXED, 4);
    RValue out;
    for (auto _ : state) {
        b.Seek(0, 0);
        for (int i = 0; i < kOps; ++i)
            b.Read(BUFFER_F32, &out);
        // Looks at real where the U8 read looks at v32; the baselines box in the same way, floats
        // with RValue::Real and bytes with RValue::Int32.
        benchmark::DoNotOptimize(out.real);
    }
    state.SetItemsProcessed(state.iterations() * kOps);
}
BENCHMARK(BM_BufferReadF32);

void BM_MemcpyReadF32(benchmark::State& state)
{
    std::vector<uint8_t> in(kOps * 4, 0);
    RValue out;
    for (auto _ : state) {
        uint32_t position = 0;
        for (int i = 0; i < kOps; ++i) {
            float f;
            std::memcpy(&f, in.data() + position, 4);
            position += 4;
            // The float widens to a double. The input is all zero bytes, so each value is 0.0.
            out = RValue::Real(f);
            benchmark::DoNotOptimize(out);
        }
    }
    state.SetItemsProcessed(state.iterations() * kOps);
}
BENCHMARK(BM_MemcpyReadF32);

void BM_BufferReadString(benchmark::State& state)
{
    Buffer_Standard b(kStrings * static_cast<int>(sizeof kText), BUFFER_FIXED, 1);
    // Lays the strings end to end with their terminators: string i starts at i * 21, so string 2
    // starts at byte 42.
    for (int i = 0; i < kStrings; ++i)
        std::memcpy(b.data + i * sizeof kText, kText, sizeof kText);
    RValue out;
    // The same defined starting state as in the memcpy version, so the first read does not meet
    // leftover bits in out.
    out.v64 = 0;
    out.kind = VALUE_UNDEFINED;
    for (auto _ : state) {
        b.Seek(0, 0);
        for (int i = 0; i < kStrings; ++i)
            b.Read(BUFFER_STRING, &out);
        benchmark::DoNotOptimize(out.str);
    }
    out.FreeValue();
    state.SetItemsProcessed(state.iterations() * kStrings);
}
BENCHMARK(BM_BufferReadString);

void BM_MemcpyReadString(benchmark::State& state)
{
    std::vector<char> in(kStrings * sizeof kText);
    for (int i = 0; i < kStrings; ++i)
        std::memcpy(in.data() + i * sizeof kText, kText, sizeof kText);
    RValue out;
    // FreeValue runs on out before the first string is made, so out must already be a defined
    // value that holds no string.
    out.v64 = 0;
    out.kind = VALUE_UNDEFINED;
    for (auto _ : state) {
        size_t position = 0;
        for (int i = 0; i < kStrings; ++i) {
            // The length is not stored, so the scan for the terminator is part of the cost: n is
            // 20 and position moves by 21.
            const size_t n = std::strlen(in.data() + position);
            out.FreeValue();
            Value_InitString(&out, in.data() + position);
            position += n + 1;
        }
        benchmark::DoNotOptimize(out.str);
    }
    out.FreeValue();
    state.SetItemsProcessed(state.iterations() * kStrings);
}
BENCHMARK(BM_MemcpyReadString);

void BM_BufferFill(benchmark::State& state)
{
    Buffer_Standard b(kBytes, BUFFER_FIXED, 1);
    RValue v = RValue::Real(9);
    for (auto _ : state) {
        // The rate below counts all kBytes for this one call, so the arguments must keep covering
        // the whole buffer.
        b.Fill(0, -1, BUFFER_U8, &v, -1, true);
        benchmark::DoNotOptimize(b.data);
    }
    state.SetBytesProcessed(state.iterations() * kBytes);
}
BENCHMARK(BM_BufferFill);

void BM_Memset(benchmark::State& state)
{
    std::vector<uint8_t> out(kBytes);
    for (auto _ : state) {
        // The same value 9 over the same number of bytes as the fill above.
        std::memset(out.data(), 9, out.size());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * kBytes);
}
BENCHMARK(BM_Memset);

void BM_BufferResize(benchmark::State& state)
{
    Buffer_Standard b(kBytes, BUFFER_GROW, 1);
    for (auto _ : state) {
        // One byte up and back down: both calls change the size, and the pass ends at the size it
        // began with.
        b.Resize(kBytes + 1);
        b.Resize(kBytes);
        benchmark::DoNotOptimize(b.data);
    }
    state.SetBytesProcessed(state.iterations() * kBytes * 2);
}
BENCHMARK(BM_BufferResize);

// Does the two resizes by hand: allocate the new block, copy, free the old one and carry the new
// one on to the next step.
void BM_AllocMemcpy(benchmark::State& state)
{
    // Must hold at least kBytes, since the first copy reads that much from it.
    auto* block = static_cast<uint8_t*>(MemoryManager_Alloc(kBytes + 1, __FILE__, __LINE__, true));
    for (auto _ : state) {
        for (int size : {kBytes + 1, kBytes}) {
            // Asks for one byte more than the size, so the blocks take 1,048,578 and 1,048,577
            // bytes.
            auto* next = static_cast<uint8_t*>(MemoryManager_Alloc(uint64_t(size) + 1, __FILE__, __LINE__, true));
            // Copies the smaller of the two sizes, which both the old and the new block can hold.
            std::memcpy(next, block, kBytes);
            // Only after the copy, as block is still its source.
            MemoryManager_Free(block);
            block = next;
        }
        benchmark::DoNotOptimize(block);
    }
    // The last block made is the one the loop has not freed.
    MemoryManager_Free(block);
    state.SetBytesProcessed(state.iterations() * kBytes * 2);
}
BENCHMARK(BM_AllocMemcpy);

// The seed is fixed, so the buffer and the zlib benchmarks work on identical bytes in each run.
std::vector<uint8_t> Compressible()
{
    std::vector<uint8_t> bytes(kBytes);
    uint32_t x = 1;
    for (size_t i = 0; i < bytes.size(); ++i) {
        // Unsigned arithmetic wraps by definition. From 1 the first x is 1103527590; shifted right
        // by 16 that is 16838, and 16838 % 16 makes the first byte 6.
        x = x * 1103515245u + 12345u;
        bytes[i] = static_cast<uint8_t>((x >> 16) % 16);  // about half compressible
    }
    return bytes;
}

void BM_BufferCompress(benchmark::State& state)
{
    const std::vector<uint8_t> bytes = Compressible();
    Buffer_Standard b(kBytes, BUFFER_FIXED, 1);
    std::memcpy(b.data, bytes.data(), kBytes);
    // Copying straight into data goes past the buffer's own writes, so the used size has to be set
    // by hand.
    b.usedSize = kBytes;
    for (auto _ : state) {
        uint32_t length = 0;
        uint8_t* packed = b.Compress(0, -1, &length);
        benchmark::DoNotOptimize(packed);
        // The caller owns the packed block. Its release is inside the timed loop, a cost the zlib
        // version avoids by reusing one vector.
        MemoryManager_Free(packed);
    }
    state.SetBytesProcessed(state.iterations() * kBytes);
}
BENCHMARK(BM_BufferCompress)->Unit(benchmark::kMillisecond);

void BM_ZlibCompress2(benchmark::State& state)
{
    const std::vector<uint8_t> bytes = Compressible();
    // The worst-case packed size, so compress2 cannot run out of room.
    std::vector<uint8_t> out(compressBound(kBytes));
    for (auto _ : state) {
        // Goes in as the room available and comes back as the packed size, so it is set afresh on
        // each pass.
        uLongf length = out.size();
        compress2(out.data(), &length, bytes.data(), kBytes, Z_DEFAULT_COMPRESSION);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * kBytes);
}
BENCHMARK(BM_ZlibCompress2)->Unit(benchmark::kMillisecond);

void BM_BufferDecompress(benchmark::State& state)
{
    const std::vector<uint8_t> bytes = Compressible();
    std::vector<uint8_t> packed(compressBound(kBytes));
    uLongf length = packed.size();
    // Packed once, outside the timing and by zlib itself, so Decompress is given a plain zlib
    // stream.
    compress2(packed.data(), &length, bytes.data(), kBytes, Z_DEFAULT_COMPRESSION);
    // Takes the packed length and not the larger compressBound size, so the buffer ends where the
    // stream does.
    Buffer_Standard z(static_cast<int32_t>(length), BUFFER_FIXED, 1);
    std::memcpy(z.data, packed.data(), length);
    z.usedSize = static_cast<uint32_t>(length);
    for (auto _ : state) {
        uint32_t out = 0;
        uint8_t* unpacked = z.Decompress(&out);
        benchmark::DoNotOptimize(unpacked);
        MemoryManager_Free(unpacked);
    }
    // Counts unpacked bytes, to match the uncompress benchmark.
    state.SetBytesProcessed(state.iterations() * kBytes);
}
BENCHMARK(BM_BufferDecompress)->Unit(benchmark::kMillisecond);

void BM_ZlibUncompress(benchmark::State& state)
{
    const std::vector<uint8_t> bytes = Compressible();
    std::vector<uint8_t> packed(compressBound(kBytes));
    uLongf length = packed.size();
    compress2(packed.data(), &length, bytes.data(), kBytes, Z_DEFAULT_COMPRESSION);
    std::vector<uint8_t> out(kBytes);
    for (auto _ : state) {
        // Also both room and result, hence the reset to kBytes before each call.
        uLongf n = out.size();
        uncompress(out.data(), &n, packed.data(), length);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * kBytes);
}
BENCHMARK(BM_ZlibUncompress)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
