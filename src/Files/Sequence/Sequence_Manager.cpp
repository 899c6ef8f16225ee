#include "Files/Sequence/Sequence_Manager.h"

#include "Files/Base/Base_CallLog.h"
#include "Files/Code/Code_GC.h"
#include "Files/Sequence/Sequence_Record.h"

#include <cstring>

namespace {

std::vector<CSequence*> s_slots;

// Its capacity doubles from 1, as the evaluation stack always has.
std::vector<void*> s_active;

int32_t FirstEmptySlot()
{
    for (size_t i = 0; i < s_slots.size(); ++i)
        if (!s_slots[i])
            return int32_t(i);
    s_slots.resize(s_slots.empty() ? 1 : s_slots.size() * 2, nullptr);
    return FirstEmptySlot();
}

int32_t Enter(CSequence* sequence)
{
    const int32_t slot = FirstEmptySlot();
    s_slots[size_t(slot)] = sequence;
    sequence->index = slot;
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
    if (slots > 0 && size_t(slots) > s_slots.size())
        s_slots.resize(size_t(slots), nullptr);
}

void SequenceManager::PutFromGameData(int32_t slot, CSequence* sequence)
{
    if (!sequence || slot < 0)
        return;
    SizeTable(slot + 1);
    if (CSequence* old = s_slots[size_t(slot)]) {
        old->index = -1;
        GC_RemoveFromContainer(old);
    }
    s_slots[size_t(slot)] = sequence;
    sequence->index = slot;
    sequence->loadedFromFile = true;
    GC_AddToRootContainer(sequence);
}

void SequenceManager::DestroySequence(CSequence* sequence)
{
    if (!Contains(sequence))
        return;
    s_slots[size_t(sequence->index)] = nullptr;
    sequence->index = -1;
    GC_RemoveFromContainer(sequence);
}

bool SequenceManager::Contains(const CSequence* sequence)
{
    return sequence && sequence->index >= 0 && size_t(sequence->index) < s_slots.size() &&
           s_slots[size_t(sequence->index)] == sequence;
}

CSequence* SequenceManager::GetSequence(int32_t index)
{
    return index >= 0 && size_t(index) < s_slots.size() ? s_slots[size_t(index)] : nullptr;
}

const char* SequenceManager::GetName(int32_t index)
{
    const CSequence* sequence = GetSequence(index);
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
    for (size_t i = 0; i < s_slots.size(); ++i)
        if (s_slots[i] && s_slots[i]->name == name)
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

void SequenceManager::FreeAll()
{
    for (CSequence* sequence : s_slots)
        if (sequence) {
            sequence->index = -1;
            GC_RemoveFromContainer(sequence);
        }
    s_slots.clear();
    s_slots.shrink_to_fit();
}

// ---- The stack of sequences being evaluated ----

void Sequence_PushActive(void* object)
{
    if (s_active.size() == s_active.capacity())
        s_active.reserve(s_active.empty() ? 1 : s_active.capacity() * 2);
    s_active.push_back(object);
}

void Sequence_PopActive()
{
    if (!s_active.empty())
        s_active.pop_back();
}

int32_t Sequence_ActiveDepth() { return int32_t(s_active.size()); }
void* const* Sequence_ActiveEntries() { return s_active.data(); }

void Sequence_UpdateInstanceTracks(CSequenceInstance*, CSequenceBaseTrack*, int32_t, int32_t, int32_t)
{
    CallLog_Record("Sequence_UpdateInstanceTracks");
}
