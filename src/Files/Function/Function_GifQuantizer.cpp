/*
 * Reduces a frame's pixels to 256 colours by letting a network of colours drift towards sampled
 * pixels. Learn moves m_network, BuildColourMap rounds it into m_map, and BuildIndex sorts m_map
 * by green and fills m_index; each stage needs the one before it. Search and Entry read m_map and
 * m_index, which the constructor leaves unset, so they have meaning only after Run.
 */
#include "Files/Function/Function_GifQuantizer.h"

#include "Files/Base/Base_Error.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

constexpr int32_t kCycles = 100;
constexpr int32_t kSpecials = 3;  // black, white, background: never moved as neighbours
constexpr int32_t kBackground = 2;
constexpr int32_t kCutNetSize = 253;
constexpr int32_t kInitRadius = 2048;  // 32 << 6
constexpr int32_t kRadiusBiasShift = 6;
constexpr int32_t kRadiusDecrement = 30;
constexpr int32_t kInitAlpha = 1024;
constexpr double kBeta = 1.0 / 1024.0;
constexpr double kBetaGamma = 1.0;
constexpr int32_t kSampleFactor = 30;
constexpr int32_t kMinimumPixels = 503;

// The radius carries 6 fraction bits so that it can shrink in small steps: 2048 gives 32, 1980
// gives 30. A result of 1 becomes 0, since AlterNeighbours has no neuron strictly inside that
// distance.
int32_t Radius(int32_t radius)
{
    const int32_t rad = radius >> kRadiusBiasShift;
    return rad <= 1 ? 0 : rad;
}

}  // namespace

GifQuantizer::GifQuantizer(const uint32_t* pixels, int32_t count) : m_pixels(pixels), m_count(count)
{
    if (count < kMinimumPixels)
        Error_Report("Gif too small");
    for (int32_t c = 0; c < 3; ++c) {
        m_network[0][c] = 0.0;
        m_network[1][c] = 255.0;
        m_network[2][c] = 0.0;
    }
    // The trainable neurons start as a grey ramp, from 0 at neuron 3 to about 254 at neuron 255.
    // Below 30 pixels Learn takes no sample and the ramp stays.
    for (int32_t i = 0; i < kNetSize; ++i) {
        if (i >= kSpecials)
            for (int32_t c = 0; c < 3; ++c)
                m_network[i][c] = (i - kSpecials) * 255.0 / kCutNetSize;
        m_freq[i] = 1.0 / kNetSize;
        m_bias[i] = 0.0;
    }
}

void GifQuantizer::Run()
{
    Learn();
    BuildColourMap();
    BuildIndex();
}

// Returns the winner by distance less bias, but charges the plain nearest neuron for the win: its
// frequency rises by 1/1024 and its bias falls by 1. Every trainable neuron first gains bias by
// its frequency, so one that seldom wins looks nearer with each sample and gets its turn.
int32_t GifQuantizer::Contest(double c0, double c1, double c2)
{
    double bestDistance = 1e30;
    double bestBiasDistance = 1e30;
    int32_t best = -1;
    int32_t bestBias = -1;
    for (int32_t i = kSpecials; i < kNetSize; ++i) {
        const double* n = m_network[i];
        const double distance = std::fabs(n[0] - c0) + std::fabs(n[1] - c1) + std::fabs(n[2] - c2);
        if (distance < bestDistance) {
            bestDistance = distance;
            best = i;
        }
        const double biased = distance - m_bias[i];
        if (biased < bestBiasDistance) {
            bestBiasDistance = biased;
            bestBias = i;
        }
        m_freq[i] -= kBeta * m_freq[i];
        m_bias[i] += kBetaGamma * m_freq[i];
    }
    m_freq[best] += kBeta;
    m_bias[best] -= kBetaGamma;
    return bestBias;
}

void GifQuantizer::AlterSingle(double a, int32_t j, double c0, double c1, double c2)
{
    double* n = m_network[j];
    n[0] -= a * (n[0] - c0);
    n[1] -= a * (n[1] - c1);
    n[2] -= a * (n[2] - c2);
}

// Both bounds are exclusive, and lo is at least 2 so that the three special neurons stay put. The
// pull falls with q: for rad 32 the adjacent neurons get the full a, the last ones, at q = 30,
// 124/1024 of it.
void GifQuantizer::AlterNeighbours(int32_t rad, double a, int32_t j, double c0, double c1, double c2)
{
    const int32_t lo = std::max(j - rad, kSpecials - 1);
    const int32_t hi = std::min(j + rad, kNetSize);
    const double radSquared = double(rad) * rad;
    int32_t up = j + 1;
    int32_t down = j - 1;
    for (int32_t q = 0; up < hi || down > lo; ++q) {
        const double w = (radSquared - double(q) * q) * a / radSquared;
        if (up < hi)
            AlterSingle(w, up++, c0, c1, c2);
        if (down > lo)
            AlterSingle(w, down--, c0, c1, c2);
    }
}

void GifQuantizer::Learn()
{
    const int32_t n = m_count;
    if (n <= 0)
        return;
    const int32_t samples = n / kSampleFactor;
    // Below 3000 pixels samples / cycles is 0; decay every sample then.
    const int32_t delta = std::max(1, samples / kCycles);
    const int32_t alphaDecrement = 30 + (kSampleFactor - 1) / 3;
    // The steps are primes: one that does not divide n spreads the samples over the frame without
    // taking a pixel twice. For n = 4990, a multiple of 499, the step is 491.
    int32_t step = 503;
    if (n % 499 != 0)
        step = 499;
    else if (n % 491 != 0)
        step = 491;
    else if (n % 487 != 0)
        step = 487;
    int32_t alpha = kInitAlpha;
    int32_t radius = kInitRadius;
    int32_t rad = Radius(radius);
    int64_t pos = 0;
    for (int32_t k = 0; k < samples; ++k) {
        const uint32_t p = m_pixels[pos];
        const double c0 = double((p >> 16) & 0xFF);
        const double c1 = double((p >> 8) & 0xFF);
        const double c2 = double(p & 0xFF);
        // Set before the match test below, so the first pixel matches itself and trains nothing.
        if (k == 0) {
            m_network[kBackground][0] = c0;
            m_network[kBackground][1] = c1;
            m_network[kBackground][2] = c2;
        }
        int32_t j = -1;
        for (int32_t s = 0; s < kSpecials; ++s) {
            const double* v = m_network[s];
            if (v[0] == c0 && v[1] == c1 && v[2] == c2) {
                j = s;
                break;
            }
        }
        if (j < 0)
            j = Contest(c0, c1, c2);
        if (j >= kSpecials) {
            const double a = double(alpha) / kInitAlpha;
            AlterSingle(a, j, c0, c1, c2);
            if (rad > 0)
                AlterNeighbours(rad, a, j, c0, c1, c2);
        }
        pos += step;
        while (pos >= n)
            pos -= n;
        // The first decay takes alpha from 1024 to 998 and radius from 2048 to 1980. Integer
        // division ends the decay of alpha below 39, so it does not reach 0.
        if ((k + 1) % delta == 0) {
            alpha -= alpha / alphaDecrement;
            radius -= radius / kRadiusDecrement;
            rad = Radius(radius);
        }
    }
}

void GifQuantizer::BuildColourMap()
{
    for (int32_t i = 0; i < kNetSize; ++i) {
        for (int32_t c = 0; c < 3; ++c)
            m_map[i][c] = std::clamp(static_cast<int32_t>(m_network[i][c] + 0.5), 0, 255);
        // Keeps the neuron's number through the sort in BuildIndex.
        m_map[i][3] = i;
    }
}

void GifQuantizer::BuildIndex()
{
    int32_t previous = 0;
    int32_t start = 0;
    for (int32_t i = 0; i < kNetSize; ++i) {
        int32_t smallest = i;
        for (int32_t j = i + 1; j < kNetSize; ++j)
            if (m_map[j][1] < m_map[smallest][1])
                smallest = j;
        if (smallest != i)
            for (int32_t c = 0; c < 4; ++c)
                std::swap(m_map[i][c], m_map[smallest][c]);
        const int32_t green = m_map[i][1];
        if (green != previous) {
            // A green that occurs points to the middle of its run: entries 10 to 13 give (10 + 14)
            // / 2 = 12. Greens between two runs point to the first entry above them.
            m_index[previous] = (start + i) / 2;
            for (int32_t v = previous + 1; v < green; ++v)
                m_index[v] = i;
            previous = green;
            start = i;
        }
    }
    m_index[previous] = (start + kNetSize - 1) / 2;
    for (int32_t v = previous + 1; v < 256; ++v)
        m_index[v] = kNetSize - 1;
}

// Walks up and down from the green index in turn. As the map is sorted by green, a side ends once
// its green difference alone reaches the best distance: with c1 = 100 and a best of 20, the upward
// side stops at green 120. The start of 1000 exceeds the largest distance of byte channels, 765,
// so the first entry is accepted; on a tie the earlier find stays.
int32_t GifQuantizer::Search(int32_t c0, int32_t c1, int32_t c2) const
{
    int32_t bestDistance = 1000;
    int32_t best = -1;
    int32_t up = m_index[std::clamp(c1, 0, 255)];
    int32_t down = up - 1;
    while (up < kNetSize || down >= 0) {
        if (up < kNetSize) {
            const int32_t* p = m_map[up];
            int32_t distance = p[1] - c1;
            if (distance >= bestDistance) {
                up = kNetSize;
            } else {
                distance = std::abs(distance) + std::abs(p[0] - c0);
                if (distance < bestDistance) {
                    distance += std::abs(p[2] - c2);
                    if (distance < bestDistance) {
                        bestDistance = distance;
                        best = up;
                    }
                }
                ++up;
            }
        }
        if (down >= 0) {
            const int32_t* p = m_map[down];
            int32_t distance = c1 - p[1];
            if (distance >= bestDistance) {
                down = -1;
            } else {
                distance = std::abs(distance) + std::abs(p[0] - c0);
                if (distance < bestDistance) {
                    distance += std::abs(p[2] - c2);
                    if (distance < bestDistance) {
                        bestDistance = distance;
                        best = down;
                    }
                }
                --down;
            }
        }
    }
    return best;
}
