// The colour quantiser of GIF frames: a Kohonen network of 256 neurons
// (NeuQuant, floating-point form) learnt from a sample of the frame, then a
// colour map sorted by green with an index for the nearest-colour search.
// Channels: c0 is byte 2 of a 32-bit pixel, c1 byte 1, c2 byte 0.
#pragma once

#include <cstdint>

class GifQuantizer {
public:
    static constexpr int kNetSize = 256;

    // pixels stay the caller's for the quantiser's life. A frame below 503
    // pixels is reported ("Gif too small") and quantised all the same.
    GifQuantizer(const uint32_t* pixels, int32_t count);

    // Learn, build the colour map and its green index.
    void Run();
    void Learn();
    void BuildColourMap();
    void BuildIndex();
    // The sorted position of the nearest entry (also its palette index).
    int32_t Search(int32_t c0, int32_t c1, int32_t c2) const;
    // Sorted entry i: {c0, c1, c2, neuron it came from}.
    const int32_t* Entry(int32_t i) const { return m_map[i]; }

private:
    int32_t Contest(double c0, double c1, double c2);
    void AlterSingle(double a, int32_t j, double c0, double c1, double c2);
    void AlterNeighbours(int32_t rad, double a, int32_t j, double c0, double c1, double c2);

    const uint32_t* m_pixels;
    int32_t m_count;
    double m_network[kNetSize][3];
    double m_bias[kNetSize];
    double m_freq[kNetSize];
    int32_t m_map[kNetSize][4];
    int32_t m_index[256];
};
