// The saved-frame store: a ring of 22 frames saved through the session
// listener, each with its checksum. Entry i holds a frame f with f mod 22 = i,
// so a frame can be restored while fewer than 22 newer ones have been stored.
#pragma once

#include <cstdint>

#include "multiplayer_lib/Rollback_GameInput.h"

class SessionListener;

// Fletcher-32 over little-endian 16-bit words, the odd last byte included.
uint32_t Rollback_Checksum(const void* bytes, int32_t size);

struct SavedFrame {
    uint8_t* state;   // from SaveState, given back with FreeBlock; null when empty
    int32_t stateSize;
    uint8_t* idList;  // the managed instance ids, owned like state
    int32_t idListSize;
    int32_t frame;
    uint32_t checksum;
};

struct SyncConfig {
    SessionListener* listener;
    int32_t predictionWindow;  // frames
    int32_t players;
    int32_t inputSize;         // bytes per player
};

class Sync {
public:
    static constexpr int32_t kFrames = 22;

    Sync();
    virtual ~Sync();
    Sync(const Sync&) = delete;
    Sync& operator=(const Sync&) = delete;

    void Init(const SyncConfig& config);
    void StoreFrame();
    void StepFrame();
    // Entry 0 while nothing is saved.
    SavedFrame& NewestFrame() { return frames_[lastSaved_ > 0 ? lastSaved_ % kFrames : 0]; }
    // The frame must still be in the ring and hold a state (asserted).
    void RestoreFrame(int32_t frame);

    int32_t FrameCount() const { return frameCount_; }
    const SavedFrame& Entry(int32_t index) const { return frames_[index]; }

private:
    SessionListener* listener_ = nullptr;
    SavedFrame frames_[kFrames];
    int32_t lastSaved_ = -1;
    SyncConfig config_ = {};
    int32_t frameCount_ = 0;
    int32_t maxPrediction_ = 0;
    InputQueue* inputQueues_ = nullptr;  // config_.players entries
};
