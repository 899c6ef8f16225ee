// The demo game that `make run` starts and the window smoke test runs: one
// 32 x 32 sprite on a texture page, an object that draws it with the
// default draw, and a room of its instances spread over a 640 x 360 window.
#pragma once

#include <cstdint>
#include <vector>

namespace DemoGame {

constexpr int32_t kWidth = 640, kHeight = 360;
constexpr uint32_t kWindowColour = 0x202020;  // BGR, as the options store it
// The room's background layer: a plain fill under the instances.
constexpr uint32_t kBackgroundColour = 0x304868;  // 0xRRGGBB
constexpr int32_t kSpriteSize = 32;
// The sprite's top and bottom halves, 0xRRGGBB.
constexpr uint32_t kTopColour = 0xF08020, kBottomColour = 0x20C060;
constexpr int32_t kColumns = 8, kRows = 4;

// The top-left corner of instance i (row by row), in room pixels.
inline int32_t InstanceX(int32_t i) { return 48 + (i % kColumns) * 72; }
inline int32_t InstanceY(int32_t i) { return 40 + (i / kColumns) * 80; }

// The finished data file.
std::vector<uint8_t> Write();

}  // namespace DemoGame
