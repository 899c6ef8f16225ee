// The 14 built-in shape images: 64 x 64, white, the shape in alpha, centred
// on (32, 32). Made from formulas so that the runner carries no image data;
// the irregular shapes take their noise from a fixed hash, never the game's
// random generator.
#include "Files/Particle/Particle_Main.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

// Cubic ease that is 0 up to edge0, 1 from edge1 on and 0.5 halfway. The edges must differ, since
// their distance is the divisor.
float Smooth(float edge0, float edge1, float x)
{
    const float t = std::clamp((x - edge0) / (edge1 - edge0), 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}

// A value noise in 0..1 from integer lattice hashes.
float Hash(int32_t x, int32_t y, uint32_t salt)
{
    // Unsigned arithmetic wraps by definition, so a lattice point and salt give the same value on
    // every run, negative coordinates included.
    uint32_t h = uint32_t(x) * 374761393u + uint32_t(y) * 668265263u + salt * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return float((h ^ (h >> 16)) & 0xFFFF) / 65535.0f;
}

// Blends the four corner hashes with eased weights, which flattens the slope at cell borders and
// hides the grid. Using floor keeps negative coordinates in the right cell: -0.5 falls in cell -1
// with fraction 0.5.
float Noise(float x, float y, uint32_t salt)
{
    const int32_t ix = int32_t(std::floor(x)), iy = int32_t(std::floor(y));
    const float fx = x - float(ix), fy = y - float(iy);
    const float a = Hash(ix, iy, salt), b = Hash(ix + 1, iy, salt);
    const float c = Hash(ix, iy + 1, salt), d = Hash(ix + 1, iy + 1, salt);
    const float sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
    return (a + (b - a) * sx) * (1 - sy) + (c + (d - c) * sx) * sy;
}

float Fractal(float x, float y, uint32_t salt)
{
    // The weights add up to 1, so the sum stays in 0..1.
    return 0.5f * Noise(x / 8, y / 8, salt) + 0.3f * Noise(x / 4, y / 4, salt + 1) + 0.2f * Noise(x / 2, y / 2, salt + 2);
}

float ShapeAlpha(int32_t shape, int32_t px, int32_t py)
{
    // Measured from pixel centres: columns 31 and 32 lie at -0.5 and 0.5, which keeps the shapes
    // symmetric.
    const float dx = float(px) + 0.5f - 32.0f, dy = float(py) + 0.5f - 32.0f;
    const float r = std::sqrt(dx * dx + dy * dy);
    const float a = std::atan2(dy, dx);
    switch (shape) {
    case 0:  // pixel with a faint halo
        if (px == 32 && py == 32)
            return 1.0f;
        return (std::abs(px - 32) <= 2 && std::abs(py - 32) <= 2) ? 0.15f : 0.0f;
    case 1: return 1.0f - Smooth(27.0f, 29.0f, r);                                       // disk
    case 2: return (px >= 3 && px <= 60 && py >= 3 && py <= 60) ? 1.0f : 0.0f;        // square
    case 3: return std::abs(dy) <= 4.5f && std::abs(dx) <= 28.0f ? (std::abs(dy) <= 2.5f ? 1.0f : 0.5f) : 0.0f;
    case 4: {  // soft star
        // The cosine peaks five times per turn, so the radius swings between 10 in the gaps and 28
        // at the tips.
        const float arm = 0.5f + 0.5f * std::cos(5.0f * a);
        const float reach = 10.0f + 18.0f * arm;
        return 0.9f * (1.0f - Smooth(reach - 6.0f, reach, r));
    }
    case 5: return 1.0f - Smooth(0.0f, 1.5f, std::abs(r - 27.0f));                      // thin ring
    case 6: return r < 10.0f ? 0.0f : (r > 28.0f ? 0.0f : Smooth(10.0f, 27.0f, r));    // hollow glow
    case 7: return std::max(0.0f, 1.0f - r / 30.0f);                                   // sphere
    case 8: return std::clamp(std::exp(-r / 7.0f) + 0.1f * std::max(0.0f, 1.0f - r / 45.0f), 0.0f, 1.0f);
    case 9: {  // spark
        // The high power thins eight broad lobes into rays: 0.9 to the 40th is about 0.015. The
        // sine term bends their spacing.
        const float rays = std::pow(std::abs(std::cos(4.0f * a + 0.3f * std::sin(3.0f * a))), 40.0f);
        return std::clamp(std::exp(-r / 3.0f) + rays * std::max(0.0f, 1.0f - r / 30.0f), 0.0f, 1.0f);
    }
    case 10: {  // explosion
        // Noise is sampled along a circle, so the outline closes without a seam where atan2 jumps
        // from pi to -pi. The edge stays within 22..31, inside the image.
        const float edge = 22.0f + 9.0f * Fractal(std::cos(a) * 8 + 32, std::sin(a) * 8 + 32, 10);
        return (1.0f - Smooth(edge - 4.0f, edge, r)) * (0.7f + 0.3f * Fractal(float(px), float(py), 11));
    }
    case 11: return 0.5f * Fractal(float(px), float(py), 20) * (1.0f - Smooth(18.0f, 31.0f, r));  // cloud
    case 12: return 0.8f * Fractal(float(px), float(py), 30) * (1.0f - Smooth(10.0f, 30.0f, r));  // smoke
    case 13: {  // six-armed flake
        const float arm = std::pow(std::abs(std::cos(3.0f * a)), 24.0f);
        const float core = 1.0f - Smooth(4.0f, 6.0f, r);
        return std::clamp(core + arm * (1.0f - Smooth(20.0f, 28.0f, r)) * 0.8f, 0.0f, 1.0f);
    }
    default: return 0.0f;
    }
}

}  // namespace

// Writes 64 x 64 x 4 = 16384 bytes row by row, so out must have room for them all.
void Particle_MakeShapeImage(int32_t shape, uint8_t* out)
{
    for (int32_t y = 0; y < 64; ++y)
        for (int32_t x = 0; x < 64; ++x) {
            uint8_t* p = out + (y * 64 + x) * 4;
            p[0] = p[1] = p[2] = 255;
            // Clamping before the rounding keeps the result within a byte; 0.5 becomes 128.
            p[3] = uint8_t(std::lround(std::clamp(ShapeAlpha(shape, x, y), 0.0f, 1.0f) * 255.0f));
        }
}
