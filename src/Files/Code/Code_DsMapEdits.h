// The maps' edit count: it moves whenever an entry leaves any map (a cleared
// or destroyed map included) and when the comparison precision changes.
// While it stands still, a key found in a map is found there again, at the
// same entry (the tables never grow and a key is held once), so a caller may
// keep the entry it found.
#pragma once

#include <atomic>
#include <cstdint>

extern std::atomic<uint64_t> g_DsMapEdits;
inline uint64_t DsMap_EditCount() { return g_DsMapEdits.load(std::memory_order_acquire); }
inline void DsMap_NoteEdit() { g_DsMapEdits.fetch_add(1, std::memory_order_acq_rel); }
