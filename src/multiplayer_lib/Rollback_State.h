// The rollback multiplayer state that other modules read. Main thread only.
#pragma once

#include <cstdint>

// Set by creating or joining a rollback game; the frame hook then clears it
// for the draw and sets it again around the simulated phases, whose random
// state the session saves and restores, so scripts must not seed it there
// (the seed built-ins report). The session reset leaves it as it is.
extern bool RandomSeedReadOnly;
inline void Rollback_SetRandomSeedReadOnly(bool on) { RandomSeedReadOnly = on; }

// The rollback-game switch: set by creating or joining a game of any kind,
// cleared by leaving it and by the game-ended event. While it is on, managed
// instances stay out of the collision trees, queries walk them and the
// collision step pairs them itself, and writes into them are checked.
extern bool ManagedInstanceMode;
inline void Rollback_SetManagedInstanceMode(bool on) { ManagedInstanceMode = on; }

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
// Owner multiplayer_lib; other modules write them only through
// Rollback_SetManagedLock (the frame hook's guard and session end).
extern int32_t g_RollbackManagedLockCount;
extern const char* g_RollbackManagedLockReason;
inline void Rollback_SetManagedLock(int32_t count, const char* reason)
{
    g_RollbackManagedLockCount = count;
    g_RollbackManagedLockReason = reason;
}

// The runner's rollback mode, on in a sync test only: a managed instance's
// destruction waits until its frame is confirmed.
void Rollback_SetActive(bool active);
bool Rollback_IsActive();

