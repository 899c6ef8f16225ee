// The UI layers of the game data file (the UILR chunk) and their run-wide
// state. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

namespace qf::uilayer {

class UILayer;

// The chunk body kept for rebuilds (restart) and the debugger; it points
// into the game data image, which outlives it (UILayer_DeleteLoaded forgets
// it before the image goes).
struct KeptChunk {
    const uint8_t* body = nullptr;
    uint32_t length = 0;
    const uint8_t* image = nullptr;
    uint64_t imageSize = 0;
};

// Every UI layer, in UILR order; owned. A layer leaves the list when it is
// deleted (also when a script deletes its root node).
extern std::vector<UILayer*> UILayerList;
extern KeptChunk KeptUILRChunk;
// The next element order handed out while reading: 10 before each layer.
extern int32_t ElementOrderCounter;
// True once the UI layers' room layers exist and are laid out at a room start.
extern bool LayoutsDone;

// Checks the kept body whole, then builds one UILayer per layer record.
// False (after the loader's error report naming the offset) when a record
// is bad; nothing is built then.
bool UILayer_BuildFromKeptChunk();

}  // namespace qf::uilayer

// The chunk dispatcher's entry: body and length of the chunk, the image and
// its size (every offset in the chunk is an image offset). Deletes the UI
// layers of an earlier load first.
bool UILayer_LoadUILRChunk(const uint8_t* body, uint32_t length, const uint8_t* image, uint64_t imageSize);
// Deletes every UI layer and forgets the kept chunk (before the image is
// freed, and at game end after the room layers are gone).
void UILayer_DeleteLoaded();
