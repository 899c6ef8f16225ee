// The variable maps' slot stamp: it moves whenever a slot may leave the map
// that holds it (an entry removed, an entry's slot replaced, a map emptied
// or freed), on whichever thread that happens, and whenever a watched map
// (VariableMap::Watch) gains an entry. A slot's address holds for its
// variable's life, so native code may keep slot pointers of a struct across
// calls together with the stamp they were found at, and use them only while
// the stamp has not moved; of a map it watches, it also knows that a member
// then absent is still absent.
#pragma once

#include <atomic>
#include <cstdint>

// Owner Code (Code_VariableMap.cpp); written only there.
extern std::atomic<uint64_t> g_VariableSlotStamp;

inline uint64_t VariableSlotStamp() { return g_VariableSlotStamp.load(std::memory_order_relaxed); }
