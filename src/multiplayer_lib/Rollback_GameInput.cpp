/*
 * Prepares input records and queues for use. Initialising a queue resets its bookkeeping and then
 * each record, all with the same input size, which must pass the record's assertions.
 */
#include "multiplayer_lib/Rollback_GameInput.h"

#include <cstring>

#include "multiplayer_lib/Rollback_Log.h"

// The assertion texts name the size as the log and the message box show it.
void GameInput::Init(const void* bytes, int32_t new_size)
{
    ROLLBACK_ASSERT(new_size);
    ROLLBACK_ASSERT(new_size <= GAMEINPUT_MAX_BYTES * GAMEINPUT_MAX_PLAYERS);
    frame = -1;
    spare = -1;
    size = new_size;
    memset(bits, 0, sizeof bits);
    if (bytes)
        memcpy(bits, bytes, static_cast<size_t>(new_size));
}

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
        // The fields end at byte 42 of 44, so this also zeroes the padding that Init leaves alone.
        memset(&input, 0, sizeof input);
        input.Init(nullptr, inputSize);
    }
}
