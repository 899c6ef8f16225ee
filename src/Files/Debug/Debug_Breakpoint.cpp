/*
 * Keeps a fixed table of bytecode breakpoints and patches the code they point at. Adding an entry
 * only reads and saves the word there; the trap is written when the entries are armed, and
 * disarming writes the saved words back. Removing an entry restores nothing, so disarm first,
 * while the saved word is still held. A null address marks a free slot.
 */
#include "Files/Debug/Debug_Breakpoint.h"

#include "Files/Base/Base_CallLog.h"

#include <cstring>
#include <vector>

int64_t g_DebugPollCount = 0;

namespace {

VMBreakpointEntry s_entries[VM_BREAKPOINT_COUNT] = {};
// The condition pointer of entry i points into the vector at i, so both are set and cleared
// together.
std::vector<uint8_t> s_conditions[VM_BREAKPOINT_COUNT];
BreakpointAddressCheck s_check = nullptr;
bool s_rearmSuspended = false;
constexpr uint32_t kTrapWord = 0xFFFF0000u;

inline uint32_t ReadWord(const uint8_t* p)
{
    uint32_t w;
    std::memcpy(&w, p, 4);
    return w;
}

}  // namespace

BreakpointAddressCheck VMBreakpoint_SetAddressCheck(BreakpointAddressCheck check)
{
    BreakpointAddressCheck old = s_check;
    s_check = check;
    return old;
}

uint32_t VMBreakpoint_Add(uint8_t* address, uint32_t conditionLength, const uint8_t* condition)
{
    if (!address || !s_check || !s_check(address))
        return 0;
    // The whole table is searched first, because removals leave gaps and a free slot may come
    // before the existing entry. This also keeps an armed address from having the trap saved as
    // its original word.
    for (const VMBreakpointEntry& e : s_entries)
        if (e.address == address)
            return 0;
    for (int32_t i = 0; i < VM_BREAKPOINT_COUNT; ++i) {
        VMBreakpointEntry& e = s_entries[i];
        if (e.address)
            continue;
        e.address = address;
        e.savedWord = ReadWord(address);
        if (condition && conditionLength) {
            s_conditions[i].assign(condition, condition + conditionLength);
            e.conditionLength = conditionLength;
            e.condition = s_conditions[i].data();
        } else {
            e.conditionLength = 0;
            e.condition = nullptr;
        }
        return e.savedWord;
    }
    return 0;
}

namespace {
void Free(int32_t i)
{
    s_entries[i] = VMBreakpointEntry{};
    s_conditions[i].clear();
    s_conditions[i].shrink_to_fit();
}
}  // namespace

void VMBreakpoint_Remove(const uint8_t* address)
{
    // Without the null test a null address would match the free slots.
    for (int32_t i = 0; i < VM_BREAKPOINT_COUNT; ++i)
        if (address && s_entries[i].address == address)
            Free(i);
}

void VMBreakpoint_RemoveRange(const uint8_t* begin, const uint8_t* end)
{
    for (int32_t i = 0; i < VM_BREAKPOINT_COUNT; ++i)
        if (s_entries[i].address && s_entries[i].address >= begin && s_entries[i].address < end)
            Free(i);
}

void VMBreakpoint_RemoveAll()
{
    for (int32_t i = 0; i < VM_BREAKPOINT_COUNT; ++i)
        Free(i);
}

void VMBreakpoint_ClearAll()
{
    CallLog_Record("VMBreakpoint_ClearAll");
    VMBreakpoint_RemoveAll();
    g_DebugPollCount = 0;
}

void VMBreakpoint_ArmAll()
{
    // Suspension stops arming only; DisarmAll ignores it.
    if (s_rearmSuspended)
        return;
    // Arming twice does no harm: savedWord was read in Add and is not read again here.
    for (const VMBreakpointEntry& e : s_entries)
        if (e.address)
            std::memcpy(e.address, &kTrapWord, 4);
}

void VMBreakpoint_DisarmAll()
{
    for (int32_t i = VM_BREAKPOINT_COUNT - 1; i >= 0; --i)
        if (s_entries[i].address)
            std::memcpy(s_entries[i].address, &s_entries[i].savedWord, 4);
}

void VMBreakpoint_SetRearmSuspended(bool suspended) { s_rearmSuspended = suspended; }
bool VMBreakpoint_RearmSuspended() { return s_rearmSuspended; }

const VMBreakpointEntry* VMBreakpoint_Find(const uint8_t* address)
{
    for (const VMBreakpointEntry& e : s_entries)
        if (address && e.address == address)
            return &e;
    return nullptr;
}

int32_t VMBreakpoint_Count()
{
    int32_t n = 0;
    for (const VMBreakpointEntry& e : s_entries)
        n += e.address != nullptr;
    return n;
}
