// Timelines: an asset that maps moment times to events, the module's table
// of timelines with their names, and the running of one moment. Main thread
// only.
#pragma once

#include <cstdint>
#include <vector>

class CEvent;
class CInstance;

// A moment's entry: an owned CEvent, or a script entry 2 * id + 1 (the
// doubled id as a 32-bit integer, sign-extended), told apart by the low
// bit. 0 is no entry.
using TimelineEntry = uint64_t;

inline bool TimelineEntry_IsScript(TimelineEntry entry) { return (entry & 1) != 0; }
TimelineEntry TimelineEntry_FromScript(int32_t id);
// The function index a script entry runs: the id, with 100000 added to a
// script position below 100000.
int32_t TimelineEntry_ScriptIndex(TimelineEntry entry);

class CTimeLine {
public:
    CTimeLine() = default;
    // Deletes the owned events.
    virtual ~CTimeLine();
    CTimeLine(const CTimeLine&) = delete;
    CTimeLine& operator=(const CTimeLine&) = delete;

    // Drops every moment (owned events deleted).
    void Clear();
    // Inserts a moment with a script entry at its place by time; a time that
    // already has a moment leaves the timeline unchanged.
    void AddMoment(int32_t time, int32_t id);
    // Appends a moment that owns its event (the loader's form: times come in
    // ascending order). False when the arrays cannot grow; the event is then
    // the caller's.
    bool AppendMoment(int32_t time, CEvent* event);
    // Adds a script to the moment at that time: one more entry with the
    // same time after the others there, so the pass runs them in the order
    // they were added. Nothing when no moment has that time.
    void InsertMomentTime(int32_t time, int32_t id);
    // Removes the moment at exactly that time (every entry of it); nothing
    // when none.
    void DeleteMoment(int32_t time);

    // First moment with that time, -1 when none.
    int32_t FindMoment(int32_t time) const;
    // 0 without moments, the count above the last time, else the first
    // index whose time is at or after the position.
    int32_t FindFirstMomentAtOrAfter(double position) const;
    // -1 without moments or below the first time, else the last index whose
    // time is at or before the position.
    int32_t FindLastMomentAtOrBefore(double position) const;

    int32_t GetMomentCount() const { return static_cast<int32_t>(m_times.size()); }
    // 0 outside [0, count).
    TimelineEntry GetMomentEvent(int32_t index) const;
    int32_t GetMomentTime(int32_t index) const;

private:
    static void Release(TimelineEntry entry);

    // Parallel: entry i belongs to time i; times ascending.
    std::vector<TimelineEntry> m_events;
    std::vector<int32_t> m_times;
};

// ---- The timeline table ----
// Slots are never reused: a deleted timeline leaves an empty slot, so
// indices stay stable.

// The TMLN chunk: N slots (offset 0 an empty, nameless slot), each record's
// name (pointing into the game data) and moments with their events. False,
// reported naming TMLN, for a malformed body (the table is then unchanged).
bool Timeline_LoadChunk(const uint8_t* body, uint32_t length, const uint8_t* image, uint64_t imageSize);
// Deletes every timeline and name and empties the table.
void Timeline_ClearTable();
// Game end: the same.
void Timeline_Shutdown();
// Compiles every moment's event, each with the event context set to its
// timeline and time (the context is left at the last one); false at the
// first failure.
bool Timeline_ResolveAfterLoad();
// A new empty timeline named "__newtimeline<n>" in slot n (the slot count);
// its index, or -1 when the table cannot grow.
int32_t Timeline_Add();
// Puts a timeline (owned from then on) with its name (the caller's constant,
// or null) in a new slot; its index, or -1 when the table cannot grow.
int32_t Timeline_Insert(CTimeLine* timeline, const char* name);
// Null for a negative index, one beyond the table or an empty slot.
CTimeLine* Timeline_Get(int32_t index);
bool Timeline_Exists(int32_t index);
// Deletes the timeline and empties its slot; false when there is none.
bool Timeline_Delete(int32_t index);
// First live slot whose name matches byte for byte; -1 when none.
int32_t Timeline_FindByName(const char* name);
// The name of a live timeline (null when it has none), else "<undefined>".
const char* Timeline_GetName(int32_t index);
int32_t Timeline_GetCount();
int32_t Timeline_CountLive();
// Appends every live index in ascending order.
void Timeline_CollectIds(std::vector<int32_t>& ids);

// Runs moment momentIndex of a timeline on self: its script (no arguments)
// or its event, with the event context set to (timeline index, 100000, the
// moment's time) for the run. Nothing while a room change is pending or
// when the timeline or the moment is missing.
void Timeline_PerformMoment(CInstance* self, CInstance* other, int32_t timelineIndex, int32_t momentIndex);
