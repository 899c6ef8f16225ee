/*
 * Keeps a table of timelines and runs their moments, either as script calls or as compiled events.
 * A slot's position is the timeline's index, so deletion only blanks the slot. Loading checks the
 * whole chunk before it replaces the table, and Timeline_ResolveAfterLoad then compiles the events
 * the loader created. Inside a timeline, times and entries sit in two parallel vectors, and a
 * change to one is matched or rolled back in the other. Running a moment looks up the slot and
 * entry afresh and branches on the entry's low bit.
 */
#include "Files/Room/Room_Timeline.h"

#include "Files/Base/Base_ChunkRead.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Value.h"
#include "Files/Object/Object_Event.h"
#include "Files/Room/Room_Main.h"
#include "Files/Script/Script_Main.h"
#include "Platform/MemoryManager.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace {

constexpr int32_t kScriptBase = 100000;

// A null timeline marks an empty slot, left by a deletion or by a record offset of 0 in the chunk.
struct TimelineSlot {
    CTimeLine* timeline;
    const char* name;
    bool ownsName;  // a run-time name (memory-manager block); loaded names lie in the game data
};

// Position is the timeline index. Single slots are never erased, since that would renumber the
// ones after them; only Timeline_ClearTable shrinks the table.
std::vector<TimelineSlot> s_slots;

// Blanking the slot afterwards makes a second release harmless: deleting null does nothing and
// ownsName is false.
void ReleaseSlot(TimelineSlot& slot)
{
    delete slot.timeline;
    if (slot.ownsName)
        MEM_FREE(const_cast<char*>(slot.name));
    slot = TimelineSlot{nullptr, nullptr, false};
}

// On -1 nothing was stored, and the timeline and name still belong to the caller; Timeline_Add's
// cleanup relies on this.
int32_t AddSlot(CTimeLine* timeline, const char* name, bool ownsName)
{
    try {
        s_slots.push_back(TimelineSlot{timeline, name, ownsName});
    } catch (const std::bad_alloc&) {
        return -1;
    }
    return static_cast<int32_t>(s_slots.size() - 1);
}

}  // namespace

// The low bit marks a script, so a CEvent pointer must have it clear. Id 5 gives 11; id -1 gives
// -1, which sign-extends to all bits set. The unsigned arithmetic keeps the wrap well defined.
TimelineEntry TimelineEntry_FromScript(int32_t id)
{
    // Doubled as a 32-bit integer (wrapping), then sign-extended.
    const int32_t doubled = static_cast<int32_t>(static_cast<uint32_t>(id) * 2u + 1u);
    return static_cast<TimelineEntry>(static_cast<int64_t>(doubled));
}

// The signed shift drops the marker bit and keeps a negative id negative. Entry 11 gives 5, then
// 100005; entry 200007 gives 100003, which stays as it is.
int32_t TimelineEntry_ScriptIndex(TimelineEntry entry)
{
    int32_t index = static_cast<int32_t>(static_cast<int64_t>(entry) >> 1);
    if (index < kScriptBase)
        index += kScriptBase;
    return index;
}

CTimeLine::~CTimeLine() { Clear(); }

// Script entries hold no memory, so only event pointers are deleted. The entry stays in the vector
// for the caller to erase.
void CTimeLine::Release(TimelineEntry entry)
{
    if (entry && !TimelineEntry_IsScript(entry))
        delete reinterpret_cast<CEvent*>(static_cast<uintptr_t>(entry));
}

// The vector holds plain integers and would not delete the events itself, so they are released
// before it is cleared.
void CTimeLine::Clear()
{
    for (TimelineEntry entry : m_events)
        Release(entry);
    m_events.clear();
    m_times.clear();
}

// With times 0, 10, 20, adding 15 stops the scan at index 1 and inserts at 2. On an empty timeline
// the scan starts at -1 and the insert goes to 0.
void CTimeLine::AddMoment(int32_t time, int32_t id)
{
    // The last moment at or before the time, scanning from the end.
    int32_t i = GetMomentCount() - 1;
    while (i >= 0 && static_cast<double>(m_times[static_cast<size_t>(i)]) > static_cast<double>(time))
        --i;
    if (i >= 0 && m_times[static_cast<size_t>(i)] == time)
        return;
    const size_t at = static_cast<size_t>(i + 1);
    try {
        m_times.insert(m_times.begin() + static_cast<std::ptrdiff_t>(at), time);
    } catch (const std::bad_alloc&) {
        return;
    }
    try {
        m_events.insert(m_events.begin() + static_cast<std::ptrdiff_t>(at), TimelineEntry_FromScript(id));
    } catch (const std::bad_alloc&) {
        // Takes the new time out again; otherwise every later time would be paired with the wrong
        // entry.
        m_times.erase(m_times.begin() + static_cast<std::ptrdiff_t>(at));
    }
}

// Equal times lie side by side, so stepping on from the first match finds the end of the group.
// With times 5, 10, 10, 20, another 10 goes in at index 3.
void CTimeLine::InsertMomentTime(int32_t time, int32_t id)
{
    const int32_t first = FindMoment(time);
    if (first < 0)
        return;
    size_t at = static_cast<size_t>(first);
    while (at < m_times.size() && m_times[at] == time)
        ++at;
    try {
        m_times.insert(m_times.begin() + static_cast<std::ptrdiff_t>(at), time);
    } catch (const std::bad_alloc&) {
        return;
    }
    try {
        m_events.insert(m_events.begin() + static_cast<std::ptrdiff_t>(at), TimelineEntry_FromScript(id));
    } catch (const std::bad_alloc&) {
        m_times.erase(m_times.begin() + static_cast<std::ptrdiff_t>(at));
    }
}

// Neither sorts nor looks for an equal time, so the order of calls becomes the order of moments.
bool CTimeLine::AppendMoment(int32_t time, CEvent* event)
{
    try {
        m_times.push_back(time);
    } catch (const std::bad_alloc&) {
        return false;
    }
    try {
        m_events.push_back(static_cast<TimelineEntry>(reinterpret_cast<uintptr_t>(event)));
    } catch (const std::bad_alloc&) {
        m_times.pop_back();
        return false;
    }
    return true;
}

void CTimeLine::DeleteMoment(int32_t time)
{
    const int32_t count = GetMomentCount();
    if (count == 0)
        return;
    int32_t i = 0;
    while (i < count && m_times[static_cast<size_t>(i)] < time)
        ++i;
    // Past the last time, the index is pulled back to the last moment. That moment's time is lower
    // than the one asked for, so the loop below removes nothing.
    if (i == count)
        i = count - 1;
    // Scripts added to the moment lie right after it with the same time.
    while (i < GetMomentCount() && m_times[static_cast<size_t>(i)] == time) {
        // Erasing moves the next entry down to i, so i stays put and the loop reads the count
        // afresh.
        Release(m_events[static_cast<size_t>(i)]);
        m_events.erase(m_events.begin() + i);
        m_times.erase(m_times.begin() + i);
    }
}

int32_t CTimeLine::FindMoment(int32_t time) const
{
    for (size_t i = 0; i < m_times.size(); ++i)
        if (m_times[i] == time)
            return static_cast<int32_t>(i);
    return -1;
}

// With times 0, 10, 20, position 10 gives 1, 10.5 gives 2 and 21 gives 3. Among equal times the
// first is returned.
int32_t CTimeLine::FindFirstMomentAtOrAfter(double position) const
{
    const int32_t count = GetMomentCount();
    for (int32_t i = 0; i < count; ++i)
        if (static_cast<double>(m_times[static_cast<size_t>(i)]) >= position)
            return i;
    return count;
}

// With times 0, 10, 20, position 9.5 gives 0, 25 gives 2 and -1 gives -1. Scanning from the end
// returns the last of equal times.
int32_t CTimeLine::FindLastMomentAtOrBefore(double position) const
{
    for (int32_t i = GetMomentCount() - 1; i >= 0; --i)
        if (static_cast<double>(m_times[static_cast<size_t>(i)]) <= position)
            return i;
    return -1;
}

TimelineEntry CTimeLine::GetMomentEvent(int32_t index) const
{
    return index >= 0 && index < GetMomentCount() ? m_events[static_cast<size_t>(index)] : 0;
}

int32_t CTimeLine::GetMomentTime(int32_t index) const
{
    return index >= 0 && index < GetMomentCount() ? m_times[static_cast<size_t>(index)] : 0;
}

void Timeline_ClearTable()
{
    for (TimelineSlot& slot : s_slots)
        ReleaseSlot(slot);
    s_slots.clear();
    s_slots.shrink_to_fit();
}

void Timeline_Shutdown() { Timeline_ClearTable(); }

// Empty slots and script entries have nothing to compile here. After a failure the remaining
// moments stay uncompiled.
bool Timeline_ResolveAfterLoad()
{
    for (size_t i = 0; i < s_slots.size(); ++i) {
        CTimeLine* timeline = s_slots[i].timeline;
        if (!timeline)
            continue;
        // Kind and slot are set once per timeline; the old event number is carried along until the
        // first moment's time replaces it.
        Error_SetEventContext(EVENT_CONTEXT_TIMELINE, g_ErrorEventContext.eventNumber, static_cast<int32_t>(i));
        for (int32_t m = 0; m < timeline->GetMomentCount(); ++m) {
            Error_SetEventNumber(timeline->GetMomentTime(m));
            const TimelineEntry entry = timeline->GetMomentEvent(m);
            if (entry && !TimelineEntry_IsScript(entry) &&
                !reinterpret_cast<CEvent*>(static_cast<uintptr_t>(entry))->Compile())
                return false;
        }
    }
    return true;
}

int32_t Timeline_Add()
{
    char buffer[32];
    const int length = std::snprintf(buffer, sizeof buffer, "__newtimeline%d", static_cast<int>(s_slots.size()));
    char* name = static_cast<char*>(MEM_ALLOC(static_cast<size_t>(length) + 1));
    CTimeLine* timeline = new (std::nothrow) CTimeLine();
    // Either allocation may have failed alone, so whichever succeeded is given back.
    if (!name || !timeline) {
        if (name)
            MEM_FREE(name);
        delete timeline;
        return -1;
    }
    std::memcpy(name, buffer, static_cast<size_t>(length) + 1);
    const int32_t index = AddSlot(timeline, name, true);
    if (index < 0) {
        MEM_FREE(name);
        delete timeline;
    }
    return index;
}

namespace {

// Record: name, n, then n moments {time, event}. Event record: subtype,
// action count, first action offset (the object events' layout); an action
// record holds the code index at byte 32.
constexpr uint64_t kRecordHead = 8;
constexpr uint64_t kMomentBytes = 8;
// Three 32-bit words, with the first action offset at byte 8.
constexpr uint64_t kEventHead = 12;
// Reaches just past the 32-bit code index: 32 + 4.
constexpr uint64_t kActionRecord = 36;

}  // namespace

// Checks, all before the table changes: the slot table fits the body; every
// record, its name and its moments lie in the image; all moments together
// fit the image (records shared between slots cannot multiply the memory);
// every event offset is non-zero and its record, with the action record it
// names, lies in the image. Times are taken as the file orders them.
bool Timeline_LoadChunk(const uint8_t* body, uint32_t length, const uint8_t* image, uint64_t imageSize)
{
    const ChunkReader r{"TMLN", image, imageSize};
    // The pointer order is tested before the subtraction, which would wrap if body lay before
    // image.
    if (!image || body < image || !r.Holds(uint64_t(body - image), length))
        return r.Fail(0, "the body lies outside the game data");
    const uint64_t base = uint64_t(body - image);
    if (length < 4)
        return r.Fail(base, "body of %u bytes has no timeline count", length);
    const uint32_t count = r.U32(base);
    // The count word takes 4 bytes itself, so a body of 12 bytes holds at most (12 - 4) / 4 = 2
    // slots. The product is 64-bit, so a huge count cannot wrap past the test.
    if (4ull * count > length - 4ull || count > INT32_MAX)
        return r.Fail(base, "%u timelines need more than the body's %u bytes", count, length);
    // One budget for the whole chunk: an image of 800 bytes allows 100 moments in total, however
    // many slots name the same record.
    uint64_t momentsLeft = imageSize / kMomentBytes;
    std::vector<const char*> names(count, nullptr);
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t slot = base + 4 + 4ull * i;
        const uint32_t record = r.U32(slot);
        if (record == 0)
            continue;
        if (!r.Holds(record, kRecordHead))
            return r.Fail(slot, "timeline %u record at %u lies outside the game data", i, record);
        if (!r.String(record, &names[i]))
            return false;
        const uint32_t moments = r.U32(record + 4ull);
        if (moments > INT32_MAX || !r.Holds(record + kRecordHead, moments * kMomentBytes))
            return r.Fail(record + 4ull, "timeline %u has %u moments, more than the bytes left", i, moments);
        if (moments > momentsLeft)
            return r.Fail(record + 4ull, "timeline %u moments overlap other timelines", i);
        momentsLeft -= moments;
        for (uint32_t m = 0; m < moments; ++m) {
            // The event offset follows the time. For moment 2 of a record at 100 it lies at 100 +
            // 8 + 16 + 4 = 128.
            const uint64_t at = record + kRecordHead + kMomentBytes * m + 4;
            const uint32_t event = r.U32(at);
            if (event == 0)
                return r.Fail(at, "timeline %u moment %u has event offset 0", i, m);
            if (!r.Holds(event, kEventHead))
                return r.Fail(at, "timeline %u moment %u event at %u lies outside the game data", i, m, event);
            const uint32_t action = r.U32(event + 8ull);
            // An action offset of 0 is accepted, unlike an event offset of 0.
            if (action != 0 && !r.Holds(action, kActionRecord))
                return r.Fail(event + 8ull, "timeline %u moment %u: action record outside the game data", i, m);
        }
    }

    // From here the offsets are read again without tests, relying on the loop above. The old table
    // is gone even if memory runs out below.
    Timeline_ClearTable();
    try {
        s_slots.assign(count, TimelineSlot{nullptr, nullptr, false});
    } catch (const std::bad_alloc&) {
        return r.Fail(base, "%u timelines: out of memory", count);
    }
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t record = r.U32(base + 4 + 4ull * i);
        if (record == 0)
            continue;
        CTimeLine* timeline = new (std::nothrow) CTimeLine();
        if (!timeline)
            return r.Fail(record, "timeline %u: out of memory", i);
        // Stored before its moments are read, so after a failure below Timeline_ClearTable still
        // frees it.
        s_slots[i] = TimelineSlot{timeline, names[i], false};
        const uint32_t moments = r.U32(record + 4ull);
        for (uint32_t m = 0; m < moments; ++m) {
            const uint64_t at = record + kRecordHead + kMomentBytes * m;
            CEvent* event = new (std::nothrow) CEvent();
            // The + 4 skips the record's subtype, so CreateCode is given the address of the action
            // count.
            if (!event || !event->CreateCode(image + r.U32(at + 4) + 4, image, imageSize) ||
                !timeline->AppendMoment(static_cast<int32_t>(r.U32(at)), event)) {
                // A refused AppendMoment leaves the event with this function, and the other
                // failures never handed it over.
                delete event;
                return r.Fail(at, "timeline %u moment %u: out of memory", i, m);
            }
        }
    }
    return true;
}

// The table never frees this name, so it must outlive the slot.
int32_t Timeline_Insert(CTimeLine* timeline, const char* name)
{
    return AddSlot(timeline, name, false);
}

// The index check that Timeline_Exists, Timeline_Delete, Timeline_GetName and
// Timeline_PerformMoment go through before using a slot.
CTimeLine* Timeline_Get(int32_t index)
{
    return index >= 0 && static_cast<size_t>(index) < s_slots.size() ? s_slots[static_cast<size_t>(index)].timeline
                                                                      : nullptr;
}

bool Timeline_Exists(int32_t index) { return Timeline_Get(index) != nullptr; }

bool Timeline_Delete(int32_t index)
{
    if (!Timeline_Exists(index))
        return false;
    ReleaseSlot(s_slots[static_cast<size_t>(index)]);
    return true;
}

int32_t Timeline_FindByName(const char* name)
{
    if (!name)
        return -1;
    // A live timeline can have a null name from Timeline_Insert, which strcmp must not be given.
    for (size_t i = 0; i < s_slots.size(); ++i)
        if (s_slots[i].timeline && s_slots[i].name && std::strcmp(s_slots[i].name, name) == 0)
            return static_cast<int32_t>(i);
    return -1;
}

const char* Timeline_GetName(int32_t index)
{
    return Timeline_Exists(index) ? s_slots[static_cast<size_t>(index)].name : "<undefined>";
}

// Counts empty slots too: with three timelines and one deleted this gives 3, while
// Timeline_CountLive gives 2.
int32_t Timeline_GetCount() { return static_cast<int32_t>(s_slots.size()); }

int32_t Timeline_CountLive()
{
    int32_t live = 0;
    for (const TimelineSlot& slot : s_slots)
        live += slot.timeline ? 1 : 0;
    return live;
}

// Does not clear ids first, so earlier contents stay in front.
void Timeline_CollectIds(std::vector<int32_t>& ids)
{
    for (size_t i = 0; i < s_slots.size(); ++i)
        if (s_slots[i].timeline)
            ids.push_back(static_cast<int32_t>(i));
}

void Timeline_PerformMoment(CInstance* self, CInstance* other, int32_t timelineIndex, int32_t momentIndex)
{
    if (Object_RoomChangePending())
        return;
    CTimeLine* timeline = Timeline_Get(timelineIndex);
    if (!timeline)
        return;
    const TimelineEntry entry = timeline->GetMomentEvent(momentIndex);
    // GetMomentEvent gives 0 for an index out of range, so this test covers a bad index as well as
    // an empty entry.
    if (!entry)
        return;
    EventContextScope context;
    Error_SetEventContext(EVENT_CONTEXT_TIMELINE, timeline->GetMomentTime(momentIndex), timelineIndex);
    if (TimelineEntry_IsScript(entry)) {
        RValue result;
        Script_Perform(TimelineEntry_ScriptIndex(entry), self, other, 0, &result, nullptr);
    } else {
        reinterpret_cast<CEvent*>(static_cast<uintptr_t>(entry))->Execute(self, other);
    }
}
