/*
 * Keeps recent simulation frames in a ring so that the game can go back to one and run on from it.
 * StepFrame advances the counter and stores, StoreFrame asks the listener for the state and
 * checksums it, and RestoreFrame hands a stored state back and rewinds the counter. Init must come
 * first, since it supplies the listener that all of these call and that the destructor uses to
 * free the blocks.
 */
#include "multiplayer_lib/Rollback_Sync.h"

#include <cstring>

#include "multiplayer_lib/Rollback_Log.h"
#include "multiplayer_lib/Rollback_Session.h"

// With a size of zero or less no byte is read and the result is 0xFFFFFFFF, the two start values
// packed together.
uint32_t Rollback_Checksum(const void* bytes, int32_t size)
{
    const auto* p = static_cast<const uint8_t*>(bytes);
    // The sums are 32-bit and wrap (a run of large words can pass 2^31);
    // unsigned arithmetic gives the same bits without overflow.
    uint32_t s1 = 0xFFFF;
    uint32_t s2 = 0xFFFF;
    // Adds the upper half to the lower, which keeps the sum unchanged modulo 65535. The shift is
    // signed because a sum can be negative.
    auto fold = [](uint32_t v) {
        const int32_t s = static_cast<int32_t>(v);
        return static_cast<uint32_t>((s & 0xFFFF) + (s >> 16));
    };
    int32_t words = size > 0 ? size / 2 : 0;
    // Folding every 360 words keeps the sums in range. Within a run,
    // s2 gains n*s1 plus each word weighted by the steps left after it,
    // which lets the loop run without the step-by-step dependency.
    while (words > 0) {
        const int32_t run = words < 360 ? words : 360;
        words -= run;
        uint32_t sum = 0;
        uint32_t weighted = 0;
        for (int32_t i = 0; i < run; ++i) {
            uint16_t raw;
            memcpy(&raw, p + 2 * i, 2);
            // The word is sign-extended, so 0xFFFF adds -1. Treating it as unsigned would give
            // other checksums.
            const uint32_t w = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(raw)));
            sum += w;
            weighted += w * static_cast<uint32_t>(run - i);
        }
        p += 2 * run;
        // For words 3 and 5 with s1 at 65535, s2 gains 2 * 65535 + 3 * 2 + 5 * 1 = 131081, the
        // same as adding s1 after each word. It must use s1 from before the run, so s1 is updated
        // after it.
        s2 += static_cast<uint32_t>(run) * s1 + weighted;
        s1 += sum;
        s1 = fold(s1);
        s2 = fold(s2);
    }
    if (size > 0 && (size & 1)) {
        s1 += *p;
        s2 += s1;
    }
    const int32_t a = static_cast<int32_t>(s1);
    const int32_t b = static_cast<int32_t>(s2);
    const uint32_t high = static_cast<uint32_t>(((b >> 16) + (b & 0xFFFF)) & 0xFFFF) << 16;
    return high | static_cast<uint32_t>((a >> 16) + (a & 0xFFFF));
}

// Null pointers mark the entries as empty, so nothing is freed for a slot that was not filled.
Sync::Sync() { memset(frames_, 0, sizeof frames_); }

Sync::~Sync()
{
    // The blocks belong to the listener's allocator, so the listener must outlive this object if
    // any frame was stored.
    for (SavedFrame& entry : frames_) {
        if (entry.state)
            listener_->FreeBlock(entry.state);
        if (entry.idList)
            listener_->FreeBlock(entry.idList);
    }
    delete[] inputQueues_;
}

void Sync::Init(const SyncConfig& config)
{
    config_ = config;
    listener_ = config.listener;
    frameCount_ = 0;
    maxPrediction_ = config.predictionWindow;
    delete[] inputQueues_;
    inputQueues_ = nullptr;
    if (config.players > 0) {
        inputQueues_ = new InputQueue[config.players];
        for (int32_t i = 0; i < config.players; ++i)
            inputQueues_[i].Init(i, config.inputSize);
    }
}

void Sync::StoreFrame()
{
    // Frame 22 lands on entry 0 and replaces frame 0, whose blocks are given back before the new
    // save.
    SavedFrame& entry = frames_[frameCount_ % kFrames];
    if (entry.state) {
        listener_->FreeBlock(entry.state);
        entry.state = nullptr;
    }
    if (entry.idList) {
        listener_->FreeBlock(entry.idList);
        entry.idList = nullptr;
    }
    entry.frame = frameCount_;
    listener_->SaveState(&entry.state, &entry.stateSize, &entry.idList, &entry.idListSize);
    // Only the state bytes are summed; the id list is not covered.
    entry.checksum = Rollback_Checksum(entry.state, entry.stateSize);
    Rollback_Log("=== Saved frame info %d (size: %d  checksum: %08x).\n", entry.frame, entry.stateSize,
                 entry.checksum);
    lastSaved_ = frameCount_;
}

void Sync::StepFrame()
{
    ++frameCount_;
    StoreFrame();
}

void Sync::RestoreFrame(int32_t frame)
{
    // A negative frame was never stored: fail as a frame missing from the ring.
    SavedFrame* state = &frames_[frame >= 0 ? frame % kFrames : 0];
    if (frame < 0 || state->frame != frame)
        Rollback_AssertionFailure("state->frame == frame", __FILE__, __LINE__);
    Rollback_Log("=== Loading frame info %d (size: %d  checksum: %08x).\n", frame, state->stateSize,
                 state->checksum);
    if (!state->state || !state->stateSize)
        Rollback_AssertionFailure("state->state && state->state_size", __FILE__, __LINE__);
    listener_->LoadState(state->state, state->stateSize, state->idList, state->idListSize);
    // The next StepFrame then stores frame + 1 over the entry of the abandoned run.
    frameCount_ = frame;
    lastSaved_ = frame;
}
