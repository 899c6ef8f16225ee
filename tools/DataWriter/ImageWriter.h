// Encoders for the image kinds the runner reads, so that tests, benchmarks
// and fuzz seeds make their images at run time: PNG through libpng, JPEG
// through libjpeg, GIF through giflib, the QOI-style format ("fioq", and
// "2zoq" packed with bzip2) and DDS headers. Pixels are RGBA bytes, rows
// top first.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

std::string ImageWriter_Png(uint32_t width, uint32_t height, const uint8_t* rgba);
// The same image in one pass without the per-row filter search: for large,
// mostly empty texture pages built often.
std::string ImageWriter_PngQuick(uint32_t width, uint32_t height, const uint8_t* rgba);
// A palette PNG (8-bit indices); alphas, when given, become its tRNS chunk.
std::string ImageWriter_PngPalette(uint32_t width, uint32_t height, const std::vector<uint8_t>& indices,
                                   const std::vector<uint8_t>& rgbPalette, const std::vector<uint8_t>& alphas);
// components 1 (grey) or 3 (RGB) bytes a pixel.
std::string ImageWriter_Jpeg(uint32_t width, uint32_t height, int components, const uint8_t* pixels, int quality);

struct GifImage {
    uint16_t screenWidth, screenHeight;
    uint16_t left, top, width, height;  // the first image on the screen
    std::vector<uint8_t> indices;        // width x height
    std::vector<uint8_t> rgbPalette;     // a power of two of entries, 2 .. 256
    bool globalMap = true;               // else the image's own map
    int transparentIndex = -1;           // stored in a control extension when >= 0
    bool transparencyFlag = true;        // its flag bit
};
std::string ImageWriter_Gif(const GifImage& image);

// The op stream of the pixels, the encoder the runner's packer would use:
// runs, table hits, the three difference ops and full replacements.
std::string ImageWriter_Qoi(uint16_t width, uint16_t height, const uint8_t* rgba);
// A "fioq" file packed into "2zoq".
std::string ImageWriter_QoiPack(const std::string& fioq);

// A 128-byte header (148 for "DX10") and the payload.
std::string ImageWriter_Dds(const char code[4], uint32_t width, uint32_t height, uint32_t mipCount, uint32_t dxgi,
                            const std::string& payload);
