// The sequence table (sequences of the game data file and those scripts
// make), the per-room sequence events of the update pass, and the stack of
// sequences being evaluated. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct IdList;

struct CRoom;
class CSequence;
class CSequenceInstance;
class CSequenceBaseTrack;

class SequenceManager {
public:
    // ---- The table ----
    // A slot's number is the sequence's index; a destroyed sequence leaves
    // its slot empty, and the next one made takes the first empty slot.

    // A new empty sequence in the first empty slot (the table grows to
    // twice, 1 when empty), a root of the collector; null when none is made.
    static CSequence* CreateSequence();
    // Enters a sequence read from the game data file (its flag set) in the
    // first empty slot; its index.
    static int32_t AddFromGameData(CSequence* sequence);
    // The SEQN chunk: the table grown to at least n slots, then each
    // record's sequence put in its own slot, flagged and rooted (one there
    // before leaves the roots).
    static void SizeTable(int32_t slots);
    static void PutFromGameData(int32_t slot, CSequence* sequence);
    // Empties its slot and hands it to the collector; ignores a sequence
    // that is not in the table.
    static void DestroySequence(CSequence* sequence);
    static bool Contains(const CSequence* sequence);
    // Null for an index out of range or an empty slot.
    static CSequence* GetSequence(int32_t index)
    {
        // A negative index converts to a size past any table.
        return size_t(index) < s_slotsSize ? s_slots[size_t(index)] : nullptr;
    }
    static bool Exists(int32_t index) { return GetSequence(index) != nullptr; }
    static const char* GetName(int32_t index);
    // The first sequence in slot order with exactly that name.
    static CSequence* FindByName(const char* name);
    static int32_t FindIndexByName(const char* name);
    static void ListIds(std::vector<int32_t>& ids);
    // The slot count (the capacity), which bounds sequence references.
    static int32_t SlotCount();
    // Non-empty slots.
    static int32_t SequenceCount();
    // Game end: every sequence, then every playing sequence, leaves its
    // table and the collector's roots; all counts 0.
    static void FreeAll();

    // ---- The table of playing sequences ----
    // A new playing sequence in the first empty slot (growth as above), a
    // root of the collector.
    static CSequenceInstance* CreateInstance();
    // Null for an index out of range or an empty slot.
    static CSequenceInstance* GetInstance(int32_t index)
    {
        return size_t(index) < s_instancesSize ? s_instances[size_t(index)] : nullptr;
    }
    static int32_t InstanceCount();
    static int32_t InstanceCapacity();
    // Empties the instance's slot and hands it to the collector; nothing
    // for an instance no slot holds. The release of what it made is
    // FreeInstanceResources's (Room_SequencePlay.h).
    static void RemoveInstance(CSequenceInstance* instance);

    // Runs the sequence's event method for one playing sequence: type 0
    // "event_create", 1 "event_destroy", 3 with subtype 0/1/2 "event_step",
    // "event_step_begin", "event_step_end", 12 "event_clean_up"; the method
    // is called unbound with the playing sequence as self and other.
    // Nothing for other types, a missing sequence or a variable that is
    // not a method value.
    static void PerformInstanceEvent(CSequenceInstance* instance, int32_t type, int32_t subtype);

    // ---- Room work (Room_SequencePlay.cpp: it reads layers and elements) ----
    // Event (type, subtype) of the sequences playing in the room.
    static void PerformEvent(CRoom* room, int32_t type, int32_t subtype);
    static void StepRoom(CRoom* room);
    // Puts the sequences of a room entry on a new "Sequence" layer.
    static void AddRoomSequences(CRoom* room, const uint8_t* sequencesList);
    // One step of the element's playing sequence; refreshOnly (drawing)
    // applies pending changes without moving the head or gathering events.
    static void UpdateInstance(struct CLayerSequenceElement* element, bool refreshOnly);
    // Releases what the playing sequence made (instances it created, voices,
    // emitters, particle systems), then empties its slot.
    static void FreeInstanceResources(CSequenceInstance* instance);

    // Both tables, here for the inline look-ups of every step; only
    // Sequence_Manager.cpp writes them.
    static inline std::vector<CSequence*> s_slots;
    static inline std::vector<CSequenceInstance*> s_instances;
    // Their sizes, kept beside them by every resize: the look-ups compare
    // with one load.
    static inline size_t s_slotsSize = 0;
    static inline size_t s_instancesSize = 0;
    // Moves with every write to either table (never 0): a pointer found in
    // them stays what the same look-up gives while it holds.
    static inline uint64_t s_tablesStamp = 1;
    // The evaluation stack below, inline for every step's push and pop.
    static inline std::vector<void*> s_active;
};

// A new script array of count object values (kind 6), element i holding
// objects[i].
struct RValue;
class ZRObjectBase;
void Sequence_MakeObjectArray(RValue* out, ZRObjectBase* const* objects, int32_t count);

// The stack of sequences being evaluated: a growable array that doubles
// from 1. Pop does nothing on an empty stack.
// Callers pair them as a scope guard so that an error unwinding the
// evaluation pops too. The entries are sequences, tracks, keyframes and keys.
inline void Sequence_PushActive(void* object)
{
    std::vector<void*>& active = SequenceManager::s_active;
    if (active.size() == active.capacity()) [[unlikely]]
        active.reserve(active.empty() ? 1 : active.capacity() * 2);
    active.push_back(object);
}
inline void Sequence_PopActive()
{
    if (!SequenceManager::s_active.empty())
        SequenceManager::s_active.pop_back();
}
int32_t Sequence_ActiveDepth();
// The stack's entries, bottom first (Sequence_ActiveDepth of them).
void* const* Sequence_ActiveEntries();
// The stack as a map key, in a buffer reused from call to call (valid until
// the next call).
const IdList& Sequence_ActivePath();
// Whether object is on the stack: a sequence already being walked is not
// entered again, or one that nests itself would recurse for ever.
bool Sequence_IsActive(const void* object);

