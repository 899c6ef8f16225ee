// Ogg Vorbis encoding through libvorbis, with a fixed stream serial so the
// same samples give the same bytes every build. Never link it with Tremor,
// which exports the same symbols.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

// Sample(frame, channel) in [-1, 1] for frames 0 .. frames-1. quality is
// libvorbis's VBR quality (-0.1 .. 1). Empty when the encoder refuses.
using OggSampleSource = std::function<float(long frame, int channel)>;
std::vector<uint8_t> OggEncode_Vorbis(long rate, int channels, long frames, const OggSampleSource& sample,
                                      float quality = 0.5f);
