// A listener over a small byte state: SaveState copies it, LoadState puts it
// back, SimulateFrame runs the step the test gives. Records every call.
#pragma once

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "multiplayer_lib/Rollback_Session.h"

// Stands in for a game whose whole state is one byte vector. SaveState hands out malloc blocks
// that come back through FreeBlock, LoadState replaces the vector from such a block, and the
// simulate callback changes it between the two. Counters and recorded events let a test see which
// calls were made.
struct ByteListener : SessionListener {
    std::vector<uint8_t> state = std::vector<uint8_t>(8, 0);
    std::function<void()> simulate;
    std::vector<RollbackEvent> events;
    std::vector<std::string> dumps;
    int diffs = 0;
    int saves = 0;
    int loads = 0;
    // Up two for each save, down one for each FreeBlock: 0 again once both blocks of a save are
    // returned.
    int liveBlocks = 0;

    bool SaveState(uint8_t** out, int32_t* size, uint8_t** ids, int32_t* idsSize) override
    {
        ++saves;
        *out = static_cast<uint8_t*>(malloc(state.size()));
        memcpy(*out, state.data(), state.size());
        *size = static_cast<int32_t>(state.size());
        *ids = static_cast<uint8_t*>(malloc(4));
        // Four zero bytes are an id list with a count of 0 and no ids.
        memset(*ids, 0, 4);
        *idsSize = 4;
        liveBlocks += 2;
        return true;
    }
    bool PackState(uint8_t*, int32_t, uint8_t**, int32_t*) override { return false; }
    bool LoadState(uint8_t* block, int32_t size, uint8_t*, int32_t) override
    {
        ++loads;
        // Copies the bytes and takes on their length; the block stays the caller's to free.
        state.assign(block, block + size);
        return true;
    }
    bool UnpackState(uint8_t*, int32_t, uint8_t**, int32_t*) override { return false; }
    bool DumpState(const char* name, uint8_t*, int32_t) override
    {
        dumps.push_back(name);
        return true;
    }
    bool DiffStates(uint8_t*, int32_t, uint8_t*, int32_t) override
    {
        ++diffs;
        return true;
    }
    void* AllocBlock(int32_t size) override { return malloc(static_cast<size_t>(size)); }
    void FreeBlock(void* block) override
    {
        --liveBlocks;
        free(block);
    }
    bool SimulateFrame() override
    {
        // Calling an empty std::function would throw, so a test may leave simulate unset.
        if (simulate)
            simulate();
        return true;
    }
    bool OnEvent(const RollbackEvent& event) override
    {
        events.push_back(event);
        return true;
    }
    bool AvatarsReady() override { return true; }
};
