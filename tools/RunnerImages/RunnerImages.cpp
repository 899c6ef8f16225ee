// Renders the images built into the runner and writes them as one table in
// a C++ source (Sprite_Lifecycle.h): 32-bit little-endian words, the image
// count, then a size and an offset for each image; images start at 256 and
// follow at multiples of 256 bytes.
//   0       a white square (the plain shape)
//   1-14    particle shapes, 64 x 64 "RAW ": pixel, disk, square, line,
//           star, circle, ring, sphere, flare, spark, explosion, cloud,
//           smoke, snow; white, the shape in the alpha channel
//   15      the debug overlay's image, 256 x 128 "RAW ": a frame-time
//           graph's background with a grid
//   16      a 16 x 16 PNG: a soft dot
// "RAW " images: "RAW ", width, height, a word 0 (8-bit RGBA), the pixels.
//
// qf_runner_images <output .cpp>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

constexpr int kSide = 64;
constexpr float kPi = 3.14159265f;

using Bytes = std::vector<unsigned char>;

void Put32(Bytes& b, size_t at, uint32_t v)
{
    for (int k = 0; k < 4; ++k)
        b[at + size_t(k)] = static_cast<unsigned char>(v >> (8 * k));
}

float Clamp01(float v) { return v < 0 ? 0 : v > 1 ? 1 : v; }

// A deterministic value noise in [0, 1] (no random source, so every build
// gives the same bytes).
float Noise(int x, int y, int seed)
{
    uint32_t h = uint32_t(x) * 374761393u + uint32_t(y) * 668265263u + uint32_t(seed) * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return float((h ^ (h >> 16)) & 0xFFFFu) / 65535.0f;
}

float SmoothNoise(float x, float y, int seed)
{
    const int ix = int(std::floor(x)), iy = int(std::floor(y));
    const float fx = x - float(ix), fy = y - float(iy);
    const float a = Noise(ix, iy, seed), b = Noise(ix + 1, iy, seed);
    const float c = Noise(ix, iy + 1, seed), d = Noise(ix + 1, iy + 1, seed);
    const float top = a + (b - a) * fx, bottom = c + (d - c) * fx;
    return top + (bottom - top) * fy;
}

float Fractal(float x, float y, int seed)
{
    float sum = 0, weight = 0.5f, scale = 1;
    for (int o = 0; o < 4; ++o) {
        sum += weight * SmoothNoise(x * scale, y * scale, seed + o);
        weight *= 0.5f;
        scale *= 2;
    }
    return sum / 0.9375f;
}

// Alpha of shape s at the pixel centre (x, y) of a 64 x 64 image.
float ShapeAlpha(int s, int px, int py)
{
    const float x = (float(px) + 0.5f - 32.0f) / 32.0f, y = (float(py) + 0.5f - 32.0f) / 32.0f;
    const float r = std::sqrt(x * x + y * y);
    const float a = std::atan2(y, x);
    auto edge = [](float d) { return Clamp01(0.5f - d * 32.0f); };  // d: signed distance in image units
    switch (s) {
    case 0:  // pixel: the central 2 x 2
        return (px == 31 || px == 32) && (py == 31 || py == 32) ? 1.0f : 0.0f;
    case 1:  // disk
        return edge(r - 0.95f);
    case 2:  // square
        return 1.0f;
    case 3:  // line: a horizontal bar fading at its ends
        return edge(std::fabs(y) - 0.08f) * Clamp01(1.0f - std::fabs(x));
    case 4: {  // star: five points
        const float k = std::cos(5.0f * a) * 0.5f + 0.5f;
        return edge(r - (0.35f + 0.6f * k * k * k));
    }
    case 5:  // circle: an outline
        return edge(std::fabs(r - 0.88f) - 0.05f);
    case 6:  // ring: a soft band
        return Clamp01(1.0f - std::fabs(r - 0.7f) / 0.25f);
    case 7:  // sphere: bright centre falling off
        return Clamp01(1.0f - r) * Clamp01(1.0f - r) * 0.5f + Clamp01(1.0f - r) * 0.5f;
    case 8: {  // flare: a glow with a cross
        const float glow = Clamp01(1.0f - r) * Clamp01(1.0f - r);
        const float cross = Clamp01(1.0f - std::fabs(x) * 16.0f) * Clamp01(1.0f - std::fabs(y)) +
                            Clamp01(1.0f - std::fabs(y) * 16.0f) * Clamp01(1.0f - std::fabs(x));
        return Clamp01(glow + cross * 0.8f);
    }
    case 9: {  // spark: thin rays
        const float rays = std::pow(std::fabs(std::cos(4.0f * a)), 24.0f);
        return Clamp01((rays * 0.9f + 0.1f) * Clamp01(1.0f - r) * 1.5f);
    }
    case 10: {  // explosion: a ragged fireball
        const float n = Fractal(float(px) / 8.0f, float(py) / 8.0f, 11);
        return Clamp01((1.0f - r) * 1.6f - 0.3f + (n - 0.5f) * 0.8f);
    }
    case 11: {  // cloud
        const float n = Fractal(float(px) / 12.0f, float(py) / 12.0f, 23);
        return Clamp01((n - 0.35f) * 2.0f) * Clamp01(1.0f - r);
    }
    case 12: {  // smoke: a fainter, finer cloud
        const float n = Fractal(float(px) / 6.0f, float(py) / 6.0f, 37);
        return Clamp01((n - 0.3f) * 1.2f) * Clamp01(1.0f - r) * 0.8f;
    }
    case 13: {  // snow: a six-armed flake
        const float arm = std::pow(std::fabs(std::cos(3.0f * a)), 40.0f);
        const float body = edge(std::fabs(r - 0.45f) - 0.04f) * 0.6f;
        return Clamp01(arm * edge(r - 0.9f) + body + edge(r - 0.12f));
    }
    }
    return 0;
}

Bytes RawImage(int width, int height)
{
    Bytes b(16 + size_t(width) * size_t(height) * 4, 0);
    b[0] = 'R', b[1] = 'A', b[2] = 'W', b[3] = ' ';
    Put32(b, 4, uint32_t(width));
    Put32(b, 8, uint32_t(height));
    Put32(b, 12, 0);
    return b;
}

void SetPixel(Bytes& raw, int width, int x, int y, unsigned char r, unsigned char g, unsigned char b, unsigned char a)
{
    unsigned char* p = raw.data() + 16 + (size_t(y) * size_t(width) + size_t(x)) * 4;
    p[0] = r, p[1] = g, p[2] = b, p[3] = a;
}

Bytes ShapeImage(int shape)
{
    Bytes raw = RawImage(kSide, kSide);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            const float a = shape < 0 ? 1.0f : ShapeAlpha(shape, x, y);
            SetPixel(raw, kSide, x, y, 255, 255, 255, static_cast<unsigned char>(std::lround(a * 255.0f)));
        }
    return raw;
}

Bytes OverlayImage()
{
    constexpr int w = 256, h = 128;
    Bytes raw = RawImage(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool border = x == 0 || y == 0 || x == w - 1 || y == h - 1;
            const bool grid = x % 32 == 0 || y % 32 == 0;
            const unsigned char v = border ? 255 : grid ? 96 : 24;
            SetPixel(raw, w, x, y, v, v, static_cast<unsigned char>(std::min(255, v + 16)), border ? 255 : 192);
        }
    return raw;
}

void WriteBytes(png_structp png, png_bytep data, png_size_t length)
{
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

bool DotPng(Bytes* out)
{
    constexpr int side = 16;
    Bytes rgba(size_t(side) * side * 4);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const float dx = (float(x) + 0.5f - 8.0f) / 8.0f, dy = (float(y) + 0.5f - 8.0f) / 8.0f;
            const float a = Clamp01(1.0f - std::sqrt(dx * dx + dy * dy));
            unsigned char* p = rgba.data() + (size_t(y) * side + size_t(x)) * 4;
            p[0] = p[1] = p[2] = 255;
            p[3] = static_cast<unsigned char>(std::lround(a * a * 255.0f));
        }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, out, WriteBytes, nullptr);
    png_set_IHDR(png, info, side, side, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < side; ++y)
        png_write_row(png, rgba.data() + size_t(y) * side * 4);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: qf_runner_images <output .cpp>\n");
        return 2;
    }
    std::vector<Bytes> images;
    images.push_back(ShapeImage(-1));
    for (int s = 0; s < 14; ++s)
        images.push_back(ShapeImage(s));
    images.push_back(OverlayImage());
    Bytes png;
    if (!DotPng(&png)) {
        std::fprintf(stderr, "qf_runner_images: PNG encoding failed\n");
        return 1;
    }
    images.push_back(png);

    Bytes table(256, 0);
    Put32(table, 0, uint32_t(images.size()));
    for (size_t i = 0; i < images.size(); ++i) {
        Put32(table, 4 + 8 * i, uint32_t(images[i].size()));
        Put32(table, 8 + 8 * i, uint32_t(table.size()));
        table.insert(table.end(), images[i].begin(), images[i].end());
        table.resize((table.size() + 255) / 256 * 256, 0);
    }

    std::FILE* out = std::fopen(argv[1], "w");
    if (!out) {
        std::fprintf(stderr, "qf_runner_images: cannot write %s\n", argv[1]);
        return 1;
    }
    std::fprintf(out, "// Generated by qf_runner_images; do not edit.\n#include \"Files/Sprite/Sprite_Lifecycle.h\"\n\n");
    std::fprintf(out, "namespace {\n\nalignas(16) const uint8_t kTable[%zu] = {", table.size());
    for (size_t i = 0; i < table.size(); ++i)
        std::fprintf(out, "%s%u,", i % 32 ? "" : "\n    ", table[i]);
    std::fprintf(out, "\n};\n\n}  // namespace\n\n");
    std::fprintf(out, "const uint8_t* RunnerImages_BuiltInTable(uint32_t* size)\n{\n    *size = sizeof kTable;\n"
                      "    return kTable;\n}\n");
    return std::fclose(out) == 0 ? 0 : 1;
}
