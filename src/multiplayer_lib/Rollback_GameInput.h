// The fixed-size input record of the session library and the per-player
// input queue (built by the store, never filled by the local backends).
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int GAMEINPUT_MAX_BYTES = 15;
constexpr int GAMEINPUT_MAX_PLAYERS = 2;
constexpr int GAMEINPUT_BITS_SIZE = GAMEINPUT_MAX_BYTES * GAMEINPUT_MAX_PLAYERS;  // 30

// Layout: frame @0, spare @4 (-1 with the frame, unused), size @8, bits @12.
struct GameInput {
    int32_t frame;
    int32_t spare;
    int32_t size;  // meaningful bytes of bits
    uint8_t bits[GAMEINPUT_BITS_SIZE];

    // size must be 1..30; bytes may be null (all zero).
    void Init(const void* bytes, int32_t newSize);
};
static_assert(offsetof(GameInput, bits) == 12 && sizeof(GameInput) == 44);

struct InputQueue {
    static constexpr int kLength = 128;

    int32_t playerId;
    bool firstFrame;
    int32_t markers[7];  // frame markers, -1 after Init
    int32_t counter;
    bool spare;
    GameInput inputs[kLength];
    GameInput prediction;

    InputQueue();
    void Init(int32_t player, int32_t inputSize);
};
