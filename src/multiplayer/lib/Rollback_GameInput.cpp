/*
 * Sets input records and per-player queues to their starting state: a queue hands one input size
 * down to its prediction and to each stored record.
 */
#include "multiplayer/lib/Rollback_GameInput.h"

#include <cstring>

#include "multiplayer/lib/Rollback_Log.h"

void GameInput::Init(const void* bytes, int32_t newSize)
{
    ROLLBACK_ASSERT(newSize);
    ROLLBACK_ASSERT(newSize <= GAMEINPUT_MAX_BYTES * GAMEINPUT_MAX_PLAYERS);
    frame = -1;
    spare = -1;
    size = newSize;
    memset(bits, 0, sizeof bits);
    if (bytes)
        memcpy(bits, bytes, static_cast<size_t>(newSize));
}

// Size 4 satisfies the non-zero assertion in GameInput::Init until a caller passes the real one.
InputQueue::InputQueue() : spare(false) { Init(-1, 4); }

void InputQueue::Init(int32_t player, int32_t inputSize)
{
    playerId = player;
    firstFrame = true;
    for (int32_t& marker : markers)
        marker = -1;
    counter = 0;
    prediction.Init(nullptr, inputSize);
    for (GameInput& input : inputs) {
        memset(&input, 0, sizeof input);
        input.Init(nullptr, inputSize);
    }
}
