// Writes one small image of every kind the runner reads into a folder: the
// starting corpus of the image readers' fuzz target.
#include "ImageWriter.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Both results count, because buffered bytes may fail to reach the disk until fclose. It comes
// first in the condition so that the file is closed after a short write too.
bool Write(const std::string& dir, const char* name, const std::string& bytes)
{
    const std::string path = dir + "/" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

}  // namespace

// Returns 2 for wrong arguments, 1 when a file cannot be written and 0 on success. The folder must
// already exist.
int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: qf_image_seeds <folder>\n");
        return 2;
    }
    const std::string dir = argv[1];
    const uint32_t w = 12, h = 7;
    std::vector<uint8_t> rgba(size_t(w) * h * 4), grey(size_t(w) * h);
    // Mixes steady, changing and wrapping values: red is 252 at i = 36 and wraps to 3 at 37, green
    // holds still except for one step at 20, and every fifth pixel has alpha 0.
    for (size_t i = 0; i < size_t(w) * h; ++i) {
        rgba[i * 4] = uint8_t(i * 7);
        rgba[i * 4 + 1] = uint8_t(i < 20 ? 0 : 90);
        rgba[i * 4 + 2] = uint8_t(i / 3);
        rgba[i * 4 + 3] = uint8_t(i % 5 ? 255 : 0);
        grey[i] = uint8_t(i * 3);
    }
    // The colour JPEG takes three bytes a pixel, so alpha is dropped.
    std::vector<uint8_t> rgb;
    for (size_t i = 0; i < rgba.size(); i += 4)
        rgb.insert(rgb.end(), {rgba[i], rgba[i + 1], rgba[i + 2]});
    const std::string qoi = ImageWriter_Qoi(uint16_t(w), uint16_t(h), rgba.data());
    // The image is smaller than its 16 x 8 screen and offset by 2, 1: it reaches column 14 and row
    // 8, so it still fits.
    GifImage gif{16, 8, 2, 1, 12, 7, std::vector<uint8_t>(grey.size()), {}, true, 3, true};
    for (size_t i = 0; i < grey.size(); ++i)
        gif.indices[i] = uint8_t(i % 6);
    // Eight entries keep the palette a power of two, although the indices stop at 5.
    for (int i = 0; i < 8; ++i)
        gif.rgbPalette.insert(gif.rgbPalette.end(), {uint8_t(i * 30), uint8_t(255 - i * 30), uint8_t(i * 9)});
    // Twelve bytes make four entries, matching the indices 0 to 3 below.
    const std::vector<uint8_t> palette = {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255};
    std::vector<uint8_t> indices(size_t(w) * h);
    for (size_t i = 0; i < indices.size(); ++i)
        indices[i] = uint8_t(i % 4);
    const std::string payload(64, '\x5A');
    // The chain stops at the first failure and leaves the files already written. The palette image
    // gets two alphas for four entries, and PNG treats the remaining entries as opaque.
    const bool ok = Write(dir, "rgba.png", ImageWriter_Png(w, h, rgba.data())) &&
                    Write(dir, "palette.png", ImageWriter_PngPalette(w, h, indices, palette, {0, 128})) &&
                    Write(dir, "plain.fioq", qoi) && Write(dir, "packed.2zoq", ImageWriter_QoiPack(qoi)) &&
                    Write(dir, "image.gif", ImageWriter_Gif(gif)) &&
                    Write(dir, "grey.jpg", ImageWriter_Jpeg(w, h, 1, grey.data(), 80)) &&
                    Write(dir, "colour.jpg", ImageWriter_Jpeg(w, h, 3, rgb.data(), 60)) &&
                    Write(dir, "dxt5.dds", ImageWriter_Dds("DXT5", 8, 8, 2, 0, payload)) &&
                    Write(dir, "bc7.dds", ImageWriter_Dds("DX10", 8, 8, 1, 98, payload)) &&
                    Write(dir, "ones.dds", ImageWriter_Dds("\xFF\xFF\xFF\xFF", 4, 4, 1, 0, payload));
    if (!ok) {
        std::fprintf(stderr, "qf_image_seeds: cannot write into %s\n", dir.c_str());
        return 1;
    }
    return 0;
}
