// The sounds, synthesised: effects from tones and filtered noise with
// envelopes, and the two music loops from a chord progression whose length
// is a whole number of bars, so that a loop joins without a click.
#include "GameAssets.h"

#include <algorithm>
#include <cmath>

namespace GameAssets {

namespace {

constexpr double kPi = 3.14159265358979323846;

// A fixed noise source (xorshift): the same sounds every build.
class Noise {
public:
    explicit Noise(uint32_t seed) : m_state(seed ? seed : 1) {}
    double Next()
    {
        m_state ^= m_state << 13;
        m_state ^= m_state >> 17;
        m_state ^= m_state << 5;
        return double(m_state) / 2147483648.0 - 1.0;
    }

private:
    uint32_t m_state;
};

double NoteHz(int32_t semitonesFromA4) { return 440.0 * std::pow(2.0, semitonesFromA4 / 12.0); }

// One mono value in -1..1 of an effect at time t of length `length`.
double Effect(const std::string& r, double t, double length, Noise& noise, double& low)
{
    const double fadeOut = std::min(1.0, (length - t) / 0.01);  // no click at the end
    if (r == "chime") {
        const double e = std::exp(-4.0 * t);
        return fadeOut * e * 0.5 * (std::sin(2 * kPi * 880.0 * t) + 0.5 * std::sin(2 * kPi * 1320.0 * t));
    }
    if (r == "boom") {
        low += (noise.Next() - low) * 0.04;  // a one-pole low pass: a rumble
        return fadeOut * std::exp(-3.5 * t) * std::clamp(low * 6.0, -1.0, 1.0);
    }
    if (r == "hum") {
        // Mixed quiet: the game plays it at gain 4.
        const double saw = 2.0 * std::fmod(110.0 * t, 1.0) - 1.0;
        return fadeOut * std::min(1.0, t / 0.02) * 0.06 * (0.6 * saw + 0.4 * std::sin(2 * kPi * 220.0 * t));
    }
    if (r == "click") {
        return fadeOut * std::exp(-40.0 * t) * noise.Next() * 0.8;
    }
    if (r == "zap") {
        // A square tone falling from 1400 to 200 Hz.
        const double phase = 2 * kPi * (200.0 * t + 1200.0 * (1.0 - std::exp(-8.0 * t)) / 8.0);
        return fadeOut * std::exp(-10.0 * t) * 0.6 * (std::sin(phase) > 0 ? 1.0 : -1.0) * 0.7;
    }
    if (r == "splat") {
        low += (noise.Next() - low) * 0.25;
        return fadeOut * std::exp(-12.0 * t) * std::clamp(low * 2.5, -1.0, 1.0);
    }
    return 0.0;
}

// A loop of bars of two seconds: bass, a pad chord and an arpeggio over
// four chords, the track number choosing key and progression.
void Music(const SoundRecipe& s, int64_t frames, std::vector<int16_t>* out)
{
    const int32_t track = s.index;
    const int32_t chords[2][4] = {{0, -4, 3, -2}, {0, 5, -2, 3}};  // semitones over the root
    const int32_t root = track % 2 ? -14 : -17;                     // A2-ish and E2-ish
    const double bar = 2.0;
    const int32_t channels = s.channels;
    out->resize(size_t(frames) * size_t(channels));
    for (int64_t i = 0; i < frames; ++i) {
        const double t = double(i) / kSampleRate;
        const int32_t barIndex = int32_t(t / bar);
        const double inBar = t - barIndex * bar;
        const int32_t chord = chords[track % 2][barIndex % 4] + root;
        const double bass = 0.28 * std::sin(2 * kPi * NoteHz(chord) * t) * (1.0 - 0.5 * inBar / bar);
        double pad = 0.0;
        for (int32_t n : {12, 16, 19})
            pad += 0.06 * std::sin(2 * kPi * NoteHz(chord + n) * t);
        const int32_t step = int32_t(inBar / 0.25);  // eighths at 120 bpm
        const int32_t arp[8] = {24, 28, 31, 36, 31, 28, 24, 19};
        const double inStep = inBar - step * 0.25;
        const double pluck = 0.12 * std::exp(-9.0 * inStep) * std::sin(2 * kPi * NoteHz(chord + arp[step % 8]) * t);
        for (int32_t c = 0; c < channels; ++c) {
            // The arpeggio leans left and right on alternate steps.
            const double pan = channels == 2 ? (c == (step % 2) ? 0.7 : 0.3) * 2.0 : 1.0;
            const double v = bass + pad + pluck * pan;
            (*out)[size_t(i) * size_t(channels) + size_t(c)] =
                int16_t(std::lround(std::clamp(v, -1.0, 1.0) * 32000.0));
        }
    }
}

}  // namespace

int64_t SoundFrames(const SoundRecipe& s, double seconds)
{
    // Music in whole bars, so the loop point falls on a bar line (a
    // placeholder shorter than a bar as it is).
    if (IsMusic(s) && seconds >= 2.0)
        return int64_t(std::floor(seconds / 2.0) * 2.0) * kSampleRate;
    return std::max<int64_t>(1, int64_t(seconds * kSampleRate));
}

std::vector<int16_t> Synthesise(const SoundRecipe& s, double seconds)
{
    std::vector<int16_t> out;
    const int64_t frames = SoundFrames(s, seconds);
    if (IsMusic(s)) {
        Music(s, frames, &out);
        return out;
    }
    out.resize(size_t(frames) * size_t(s.channels));
    Noise noise(uint32_t(0x1234567u + uint32_t(s.index) * 7919u));
    double low = 0.0;
    for (int64_t i = 0; i < frames; ++i) {
        const double t = double(i) / kSampleRate;
        const double v = Effect(s.recipe, t, seconds, noise, low);
        const int16_t sample = int16_t(std::lround(std::clamp(v, -1.0, 1.0) * 32000.0));
        for (int32_t c = 0; c < s.channels; ++c)
            out[size_t(i) * size_t(s.channels) + size_t(c)] = sample;
    }
    return out;
}

}  // namespace GameAssets
