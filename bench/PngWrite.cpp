// Encoding a 1024 x 1024 RGBA image: the engine's writer into a script
// buffer against libpng called directly into memory, same settings.
#include <benchmark/benchmark.h>

#include "Files/Buffer/Buffer_IBuffer.h"
#include "Files/Buffer/Buffer_Table.h"
#include "Files/Graphics/Graphics_PngSave.h"

#include <png.h>

#include <csetjmp>
#include <vector>

namespace {

constexpr int kSide = 1024;

// Red and green are ramps that wrap every 256 pixels, blue is the low six bits of x ^ y, and alpha
// alternates in 64-pixel squares: 128 at (0, 0), 255 at (64, 0).
std::vector<uint8_t> Image()
{
    std::vector<uint8_t> p(size_t(kSide) * kSide * 4);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            uint8_t* q = &p[(size_t(y) * kSide + size_t(x)) * 4];
            q[0] = uint8_t(x);
            q[1] = uint8_t(y);
            q[2] = uint8_t((x ^ y) & 0x3F);
            q[3] = (x / 64 + y / 64) % 2 ? 255 : 128;
        }
    return p;
}

void BM_WritePngFile(benchmark::State& state)
{
    const std::vector<uint8_t> px = Image();
    const int32_t b = Buffer_Create(1 << 20, BUFFER_GROW, 1);
    for (auto _ : state) {
        // Back to the start before each encode, so an iteration does not begin where the last one
        // left the position.
        Buffer_Get(b)->Seek(0, 0);
        benchmark::DoNotOptimize(write_png_file(nullptr, px.data(), kSide, kSide, b));
    }
    Buffer_Free(b);
}
BENCHMARK(BM_WritePngFile)->Unit(benchmark::kMillisecond);

// libpng hands over the encoded stream in pieces; the io pointer is the vector given to
// png_set_write_fn.
void Append(png_structp png, png_bytep bytes, png_size_t n)
{
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), bytes, bytes + n);
}

void BM_LibpngDirect(benchmark::State& state)
{
    const std::vector<uint8_t> px = Image();
    std::vector<png_bytep> rows(kSide);
    // The rows point into px, 4096 bytes apart, so px must outlive them; the cast is there because
    // libpng takes non-const row pointers.
    for (int y = 0; y < kSide; ++y)
        rows[size_t(y)] = const_cast<png_bytep>(px.data() + size_t(y) * kSide * 4);
    std::vector<uint8_t> out;
    out.reserve(1 << 20);
    for (auto _ : state) {
        // Clearing keeps the capacity, so later iterations reuse the same memory.
        out.clear();
        // A write struct serves one image, so its set-up and release are part of each timed
        // iteration.
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        // A libpng error jumps back here with a nonzero value, skipping the encode and going on to
        // the destroy call.
        if (setjmp(png_jmpbuf(png)) == 0) {
            png_set_write_fn(png, &out, Append, nullptr);
            png_set_IHDR(png, info, kSide, kSide, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                         PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
            png_write_info(png, info);
            png_write_image(png, rows.data());
            png_write_end(png, nullptr);
        }
        png_destroy_write_struct(&png, &info);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_LibpngDirect)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
