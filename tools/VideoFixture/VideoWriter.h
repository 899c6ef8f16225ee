// Small test clips: lossless video (FFV1, or Ut Video for planar pictures)
// and 16-bit PCM sound in a Matroska file, with contents a test can predict exactly.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct VideoClipSpec {
    int32_t width = 16, height = 16;
    int32_t fps = 10;
    double seconds = 2.0;
    int32_t audioChannels = 2;  // 0: no sound
    int32_t audioRate = 44100;
    double audioSeconds = -1.0;  // < 0: as long as the video
    bool video = true;
    bool planar = false;  // planar GBR pictures instead of packed BGRX
};

// The pixel of frame f at (x, y) as red, green, blue: four quadrants of
// red, green, blue and white; the top-left pixel's blue holds the frame
// number.
void VideoWriter_Pixel(int32_t frame, int32_t x, int32_t y, const VideoClipSpec& spec, uint8_t rgb[3]);
// The interleaved samples of the whole sound, as written.
std::vector<int16_t> VideoWriter_Sound(const VideoClipSpec& spec);
bool VideoWriter_WriteClip(const char* path, const VideoClipSpec& spec, std::string* error);
