// The rollback multiplayer state that other modules read. Main thread only.
#pragma once

#include <cstdint>

// Set once a rollback game is created or joined, and never cleared: the
// session saves and restores the whole random state around the frames it
// replays, so scripts must not seed it (the seed built-ins report).
extern bool RandomSeedReadOnly;

// Bits a field needs to carry 0..n.
constexpr int32_t Rollback_BitsFor(uint32_t n)
{
    int32_t bits = 0;
    while (bits < 32 && (uint64_t(1) << bits) <= n)
        ++bits;
    return bits;
}
// The packed widths of the session's fields: 500, 250 and 16,000 at most.
constexpr int32_t ROLLBACK_BITS_500 = Rollback_BitsFor(500);
constexpr int32_t ROLLBACK_BITS_250 = Rollback_BitsFor(250);
constexpr int32_t ROLLBACK_BITS_16000 = Rollback_BitsFor(16000);

// Held above zero by the rollback frame hook during the draw and destroy
// phases and before the rollback start event: managed instances made then
// are reported (with the reason text) and still made.
extern int32_t g_RollbackManagedLockCount;
extern const char* g_RollbackManagedLockReason;

// A rollback session runs: the instances it manages stay out of the
// collision trees, the collision step and instance destruction by scripts.
void Rollback_SetActive(bool active);
bool Rollback_IsActive();

