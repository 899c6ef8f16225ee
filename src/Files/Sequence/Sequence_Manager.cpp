/*
 * Keeps sequences and playing instances in two tables where the slot number doubles as the
 * object's index. Entering an object writes its slot, index and count and roots it in the
 * collector; removal undoes all four and leaves the object to the collector. The sizes and the
 * stamp declared in the header move with the tables, because the inline look-ups depend on them.
 * Events run from an instance, through its sequence index, to a method stored on the sequence.
 */
#include "Files/Sequence/Sequence_Manager.h"

#include "Files/Sequence/Sequence_IdList.h"

#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Call.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_Object.h"
#include "Files/Sequence/Sequence_Instance.h"
#include "Files/Sequence/Sequence_Record.h"

#include <cstdio>
#include <cstring>

namespace {

// Occupied slots of each table, not their sizes. FirstEmptySlot decides on growth from them, so a
// store into an empty slot or the clearing of a full one must adjust the count.
int32_t s_sequenceCount = 0;
int32_t s_instanceCount = 0;

std::vector<void*>& s_active = SequenceManager::s_active;

// Both tables: full tables double (1 when empty), then the first empty
// slot is taken.
template <typename T>
int32_t FirstEmptySlot(std::vector<T*>& slots, size_t& size, int32_t count)
{
    ++SequenceManager::s_tablesStamp;
    Sequence_NoteStepInputEdit();
    // A count below the size means that some slot is empty, so only a full table grows. With 4
    // slots and slot 1 empty the count is 3 and slot 1 is reused; with all 4 taken the table
    // becomes 8 and slot 4 is returned.
    if (size_t(count) >= slots.size()) {
        slots.resize(slots.empty() ? 1 : slots.size() * 2, nullptr);
        // GetSequence and GetInstance check against this copy, so it must follow the resize.
        size = slots.size();
    }
    for (size_t i = 0; i < slots.size(); ++i)
        if (!slots[i])
            return int32_t(i);
    return -1;
}

int32_t Enter(CSequence* sequence)
{
    std::vector<CSequence*>& slots = SequenceManager::s_slots;
    const int32_t slot = FirstEmptySlot(slots, SequenceManager::s_slotsSize, s_sequenceCount);
    slots[size_t(slot)] = sequence;
    Sequence_NoteStepInputEdit();
    sequence->index = slot;
    ++s_sequenceCount;
    // The root entry lasts as long as the slot: DestroySequence, PutFromGameData and FreeAll take
    // it out again.
    GC_AddToRootContainer(sequence);
    return slot;
}

}  // namespace

CSequence* SequenceManager::CreateSequence()
{
    auto* sequence = new CSequence();
    if (!sequence)
        return nullptr;
    Enter(sequence);
    return sequence;
}

int32_t SequenceManager::AddFromGameData(CSequence* sequence)
{
    sequence->loadedFromFile = true;
    return Enter(sequence);
}

void SequenceManager::SizeTable(int32_t slots)
{
    // Grows to exactly the number asked for and never shrinks. With 5 slots all filled, the next
    // CreateSequence doubles the table to 10 and takes slot 5.
    if (slots > 0 && size_t(slots) > s_slots.size()) {
        ++s_tablesStamp;
        Sequence_NoteStepInputEdit();
        s_slots.resize(size_t(slots), nullptr);
        s_slotsSize = s_slots.size();
    }
}

void SequenceManager::PutFromGameData(int32_t slot, CSequence* sequence)
{
    if (!sequence || slot < 0)
        return;
    SizeTable(slot + 1);
    ++s_tablesStamp;
    // The replaced sequence gets index -1 so that Contains denies it, and the count drops by one
    // because the newcomer adds one below.
    if (CSequence* old = s_slots[size_t(slot)]) {
        old->index = -1;
        GC_RemoveFromContainer(old);
        --s_sequenceCount;
    }
    s_slots[size_t(slot)] = sequence;
    Sequence_NoteStepInputEdit();
    ++s_sequenceCount;
    sequence->index = slot;
    sequence->loadedFromFile = true;
    GC_AddToRootContainer(sequence);
}

void SequenceManager::DestroySequence(CSequence* sequence)
{
    if (!Contains(sequence))
        return;
    ++s_tablesStamp;
    s_slots[size_t(sequence->index)] = nullptr;
    Sequence_NoteStepInputEdit();
    sequence->index = -1;
    --s_sequenceCount;
    GC_RemoveFromContainer(sequence);
}

bool SequenceManager::Contains(const CSequence* sequence)
{
    // The index alone is no proof, as the slot may hold another sequence by now; the pointer
    // comparison settles it. The sequence is read here, so it must still be alive.
    return sequence && sequence->index >= 0 && size_t(sequence->index) < s_slots.size() &&
           s_slots[size_t(sequence->index)] == sequence;
}

const char* SequenceManager::GetName(int32_t index)
{
    const CSequence* sequence = GetSequence(index);
    // The text belongs to the sequence, so the pointer holds only while the sequence lives and
    // keeps its name.
    return sequence ? sequence->name.c_str() : nullptr;
}

CSequence* SequenceManager::FindByName(const char* name)
{
    return GetSequence(FindIndexByName(name));
}

int32_t SequenceManager::FindIndexByName(const char* name)
{
    if (!name)
        return -1;
    // Unnamed sequences are passed over, so an empty name finds nothing and gives -1.
    for (size_t i = 0; i < s_slots.size(); ++i)
        if (s_slots[i] && !s_slots[i]->name.empty() && s_slots[i]->name == name)
            return int32_t(i);
    return -1;
}

void SequenceManager::ListIds(std::vector<int32_t>& ids)
{
    for (size_t i = 0; i < s_slots.size(); ++i)
        if (s_slots[i])
            ids.push_back(int32_t(i));
}

int32_t SequenceManager::SlotCount() { return int32_t(s_slots.size()); }
int32_t SequenceManager::SequenceCount() { return s_sequenceCount; }

void SequenceManager::FreeAll()
{
    ++s_tablesStamp;
    for (CSequence* sequence : s_slots)
        if (sequence) {
            sequence->index = -1;
            GC_RemoveFromContainer(sequence);
        }
    s_slots.clear();
    s_slots.shrink_to_fit();
    Sequence_NoteStepInputEdit();
    for (CSequenceInstance* instance : s_instances)
        if (instance) {
            instance->index = -1;
            GC_RemoveFromContainer(instance);
        }
    s_instances.clear();
    s_instances.shrink_to_fit();
    s_slotsSize = s_instancesSize = 0;
    s_sequenceCount = s_instanceCount = 0;
}

// ---- Playing sequences ----

CSequenceInstance* SequenceManager::CreateInstance()
{
    auto* instance = new CSequenceInstance();
    if (!instance)
        return nullptr;
    const int32_t slot = FirstEmptySlot(s_instances, s_instancesSize, s_instanceCount);
    if (slot < 0) {
        GC_RemoveFromContainer(instance);
        return nullptr;
    }
    s_instances[size_t(slot)] = instance;
    instance->index = slot;
    ++s_instanceCount;
    GC_AddToRootContainer(instance);
    return instance;
}

int32_t SequenceManager::InstanceCount() { return s_instanceCount; }
int32_t SequenceManager::InstanceCapacity() { return int32_t(s_instances.size()); }

void SequenceManager::RemoveInstance(CSequenceInstance* instance)
{
    // A removed instance has index -1, for which GetInstance gives null, so a second removal
    // changes nothing and the count falls once.
    if (!instance || GetInstance(instance->index) != instance)
        return;
    ++s_tablesStamp;
    Sequence_NoteStepInputEdit();
    s_instances[size_t(instance->index)] = nullptr;
    instance->index = -1;
    --s_instanceCount;
    GC_RemoveFromContainer(instance);
}

void SequenceManager::PerformInstanceEvent(CSequenceInstance* instance, int32_t type, int32_t subtype)
{
    if (!instance)
        return;
    const char* event = nullptr;
    switch (type) {
    case 0: event = "create"; break;
    case 1: event = "destroy"; break;
    case 3: event = subtype == 0 ? "step" : subtype == 1 ? "step_begin" : subtype == 2 ? "step_end" : nullptr; break;
    case 12: event = "clean_up"; break;
    default: break;
    }
    if (!event)
        return;
    char name[256];
    std::snprintf(name, sizeof name, "event_%s", event);
    CSequence* sequence = GetSequence(instance->sequenceIndex);
    if (!sequence)
        return;
    const RValue* slot = sequence->FindSlotByName(name);
    // The CSequence constructor sets the event variables to the real -1, so an event that was
    // given no method fails the kind test and nothing is called.
    if (!slot || slot->Kind() != VALUE_OBJECT || !slot->obj || !slot->obj->IsMethod())
        return;
    auto* method = static_cast<CScriptRef*>(slot->obj);
    // Clears the binding in the method object itself, so that the playing sequence passed below
    // serves as self instead of an object bound earlier.
    method->boundSelf.FreeValue();
    method->boundSelf = RValue();
    RValue callee;
    callee.FromObject(method);
    RValue result = RValue::Undefined();
    Method_Call(reinterpret_cast<CInstance*>(instance), result, callee, 0, nullptr);
    result.FreeValue();
}

void Sequence_MakeObjectArray(RValue* out, ZRObjectBase* const* objects, int32_t count)
{
    if (!out)
        return;
    out->FreeValue();
    Value_MakeArray(out);
    for (int32_t i = 0; i < count; ++i) {
        RValue entry;
        entry.FromObject(objects[i]);
        ValueArray_Put(out, &entry, nullptr, i);
    }
}

// ---- The stack of sequences being evaluated ----

int32_t Sequence_ActiveDepth() { return int32_t(s_active.size()); }
void* const* Sequence_ActiveEntries() { return s_active.data(); }

const IdList& Sequence_ActivePath()
{
    // Both statics are overwritten by the next call, so a caller that keeps the key must copy the
    // entries.
    static std::vector<int64_t> buffer;
    static IdList view;
    buffer.resize(s_active.size());
    for (size_t i = 0; i < s_active.size(); ++i)
        buffer[i] = int64_t(reinterpret_cast<intptr_t>(s_active[i]));
    view.count = int32_t(s_active.size());
    view.entries = buffer.data();
    return view;
}

bool Sequence_IsActive(const void* object)
{
    for (const void* entry : s_active)
        if (entry == object)
            return true;
    return false;
}

