// The demo game that `make run` starts and the window smoke test runs: one
// 32 x 32 sprite on a texture page, an object that draws it with the
// default draw, and a room of its instances spread over a 640 x 360 window,
// with a HUD object whose events are native code of the demo's own link:
// its Draw writes a title and a score line in the default font, its Create
// plays a short chime in audio group 0 once.
#pragma once

#include <cstdint>
#include <vector>

struct CompiledLinkRecord;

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

// The HUD: its object, and its Draw and Create events' code, the demo's two
// native functions (indices 0 and 1 of its own compiled-code link).
constexpr int32_t kHudObject = 1;
constexpr int32_t kHudDrawCode = 0;
constexpr const char* kHudDrawName = "qfl_Object_obj_hud_Draw_0";
constexpr int32_t kHudCreateCode = 1;
constexpr const char* kHudCreateName = "qfl_Object_obj_hud_Create_0";
// The chime: sound 0 of audio group 0, 0.25 s of a 660 Hz tone, 48 kHz stereo.
constexpr int32_t kChimeSound = 0;
constexpr const char* kChimeName = "snd_chime";
constexpr int32_t kChimeRate = 48000;
constexpr int32_t kChimeFrames = 12000;
constexpr double kChimeFrequency = 660.0;
// Sample f of both channels: a decaying tone, never 0.
int16_t ChimeSample(int32_t f);
// Its two lines: top-left corners in room pixels, white, left-aligned.
constexpr const char* kTitle = "Quillforge demo";
constexpr const char* kScore = "Score: 12345";
constexpr int32_t kTitleX = 48, kTitleY = 10;
constexpr int32_t kScoreX = 48, kScoreY = 328;
constexpr uint32_t kTextColour = 0xFFFFFF;

// The finished data file.
std::vector<uint8_t> Write();
// The demo's compiled-code link (its executable's, not the game's).
bool LinkInit(CompiledLinkRecord* record);

}  // namespace DemoGame
