// The collection step: marking from the remembered sets under a time budget,
// sweeping the unreachable, promotion and compaction of the slot table, and
// the write barrier that keeps the remembered sets right.
#include "Files/Code/Code_GC.h"

#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Call.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_Variable.h"
#include "Files/Code/VM_Handlers.h"
#include "Platform/Hash.h"
#include "Platform/MemoryManager.h"
#include "Platform/Platform_RunMode.h"
#include "Platform/Platform_Thread.h"
#include "Platform/Platform_Timing.h"
#include "Shim/Kernel/Kernel.h"

#include <cstring>
#include <utility>

// Incremental mark and sweep over five generations of script objects. GC_Collect picks a
// generation and calls CollectStep, which marks from that generation's remembered set and the
// engine's roots, may stop on its time budget and resume at the next call, then runs dispose
// methods or sweeps. Unreachable objects are freed here or handed to the sweep thread; remembered
// sets are then promoted, slots compacted and figures kept for GC_ChooseNextGeneration. Between
// steps the write barrier queues stored objects and records references from older to younger ones.
// An earlier hand-over must be finished and drained before the next sweep starts.
struct GCRememberedSet {
    HashMap<ZRObjectBase*, ZRObjectBase*> map{16};
};

static_assert(GC_MAIN_THREAD_TAG == kMainThreadTag);

GCSettings g_GCSettings;
GCStatus g_GCStatus = {GC_STATE_IDLE, 0, 0, 0, 0, false, false, 0};

const char* const GC_ALLOC_THREAD_TEXT =
    "You are allocating a struct/array on a thread - this can also be caused by putting an object/array into a data "
    "structure (i.e. a ds_map) on a thread";
const char* const GC_STORE_THREAD_TEXT =
    "You are copying a struct/array to another struct/array or a data structure on a thread";

namespace {

// One bit per slot of the object table, set for objects reached in the current collection. The
// bitmap outlives a single step, because marking may be spread over several.
uint32_t* g_MarkBits = nullptr;
int32_t g_MarkWords = 0;
// The slot range to sweep, fixed when marking starts. Objects that land outside it during marking
// are not looked at by this collection.
int32_t g_SweepLow = 0;
int32_t g_SweepHigh = 0;  // exclusive
// Smoothed number of objects a step marks before its time budget may stop it; carried from step to
// step.
float g_MinimumWork = 0.0f;

int64_t NowMicros()
{
    LARGE_INTEGER count{};
    LARGE_INTEGER frequency{};
    QueryPerformanceCounter(&count);
    QueryPerformanceFrequency(&frequency);
    if (frequency.QuadPart <= 0)
        return 0;
    // Whole seconds and the remainder are scaled apart, since multiplying the full counter by
    // 1000000 could overflow 64 bits. With c = 25000003 and f = 10000000 this gives 2 * 1000000 +
    // 500000 = 2500000.
    const int64_t c = count.QuadPart;
    const int64_t f = frequency.QuadPart;
    return (c / f) * 1000000 + (c % f) * 1000000 / f;
}

// Kept out of line so that the rare allocation does not bloat TableOf where the barrier inlines
// it.
__attribute__((noinline)) GCRememberedSet* NewTable(GCGeneration& g)
{
    g.table = new GCRememberedSet;
    return g.table;
}

// Made on first use; after that a load, kept inline for the barrier.
inline GCRememberedSet* TableOf(GCGeneration& g) { return g.table ? g.table : NewTable(g); }

bool InGenerationRange(int32_t generation) { return generation >= 0 && generation < GC_GENERATIONS; }

// Fits the bitmap to the slot table, which may have grown since the last step: a capacity of 100
// needs (100 + 31) / 32 = 4 words. At the start of a collection all bits are cleared; in
// mid-marking the existing bits must survive, so just the added words are zeroed. False means no
// memory, and the caller gives up the step.
bool SizeMarkBits(bool starting)
{
    const int32_t words = (g_GCSlotTable.capacity + 31) / 32;
    if (words != g_MarkWords) {
        void* bits = MemoryManager_Realloc(g_MarkBits, sizeof(uint32_t) * static_cast<uint64_t>(words ? words : 1),
                                           __FILE__, __LINE__, false);
        if (!bits)
            return false;
        g_MarkBits = static_cast<uint32_t*>(bits);
        if (words > g_MarkWords && !starting)
            std::memset(g_MarkBits + g_MarkWords, 0, sizeof(uint32_t) * size_t(words - g_MarkWords));
        g_MarkWords = words;
    }
    if (starting && g_MarkWords)
        std::memset(g_MarkBits, 0, sizeof(uint32_t) * size_t(g_MarkWords));
    return true;
}

// Holders emptied by the current main-thread sweep, deleted at its end.
GCArrayThing** g_DeadHolders = nullptr;
int32_t g_DeadHolderCount = 0;
int32_t g_DeadHolderCapacity = 0;

// Appends to an array that starts at 16 entries and doubles. The holder must already be emptied
// and off the slot table, since DeleteDeadHolders does nothing but delete it.
void PushDeadHolder(GCArrayThing* holder)
{
    if (g_DeadHolderCount == g_DeadHolderCapacity) {
        const int32_t capacity = g_DeadHolderCapacity ? g_DeadHolderCapacity * 2 : 16;
        void* grown = MemoryManager_Realloc(g_DeadHolders, sizeof(GCArrayThing*) * static_cast<uint64_t>(capacity),
                                            __FILE__, __LINE__, false);
        if (!grown)
            return;  // reported by the manager; the emptied shell leaks
        g_DeadHolders = static_cast<GCArrayThing**>(grown);
        g_DeadHolderCapacity = capacity;
    }
    g_DeadHolders[g_DeadHolderCount++] = holder;
}

// Keeps the array itself for the next sweep; GC_Shutdown frees it.
void DeleteDeadHolders()
{
    for (int32_t i = 0; i < g_DeadHolderCount; ++i)
        delete g_DeadHolders[i];
    g_DeadHolderCount = 0;
}

// The barrier's notes on containers (rememberMark) hold while the epoch
// stays: it moves on whenever tables move, empty or objects change
// generation. Its 29 bits wrapping round clear every note first.
constexpr uint32_t kRememberEpochLimit = 1u << 29;
// Starts at 1 because a rememberMark of 0 means no note: its epoch part is 0 and so matches no
// current epoch. A note holds the epoch in its upper 29 bits and, in the low 3, the lowest
// generation whose set the container joined.
uint32_t g_RememberEpoch = 1;

void NewRememberEpoch()
{
    if (++g_RememberEpoch < kRememberEpochLimit)
        return;
    // Once numbers are reused, an old note could match the new epoch by chance and make the
    // barrier skip an entry that is needed.
    for (int32_t slot = 0; slot < g_GCSlotTable.capacity; ++slot)
        if (ZRObjectBase* object = g_GCSlotTable.entries[slot])
            object->rememberMark = 0;
    g_RememberEpoch = 1;
}

// Slot 70 is bit 6 of word 2. Callers check first that the slot is below g_MarkWords * 32.
bool IsMarked(int32_t slot) { return (g_MarkBits[slot >> 5] >> (slot & 31)) & 1u; }

// Must run before an object is freed, or a set would keep a dangling key that a later collection
// marks through.
void RemoveFromRememberedSets(ZRObjectBase* object)
{
    if (!(object->objectFlags & OBJECT_FLAG_REMEMBERED))
        return;
    const int32_t own = InGenerationRange(object->gcGeneration) ? object->gcGeneration : GC_GENERATIONS - 1;
    // With OBJECT_FLAG_REMEMBERED alone the barrier entered the object just in its own
    // generation's set. The MANY flag says it may be in younger sets too, so the search then
    // starts at generation 0.
    const int32_t first = (object->objectFlags & OBJECT_FLAG_REMEMBERED_MANY) ? 0 : own;
    for (int32_t g = first; g <= own; ++g)
        g_GCGenerations[g].RemoveObject(object);
    object->objectFlags &= ~(OBJECT_FLAG_REMEMBERED | OBJECT_FLAG_REMEMBERED_MANY);
}

// Where in the frame the step runs, on the frame loop's clock.
int64_t FrameOffset(int64_t now)
{
    const int64_t start = g_FrameTiming.workStart;
    return start > 0 && now > start ? now - start : 0;
}

// A remembered set that emptied out is rebuilt smaller, so that walking it
// at the start of a collection stays short.
void ShrinkRememberedSet(GCGeneration& generation)
{
    GCRememberedSet* table = generation.table;
    if (!table)
        return;
    const int32_t buckets = table->map.BucketCount();
    const int32_t count = table->map.Count();
    // A rebuild needs more than 16 buckets and less than one entry per 16. With 1024 buckets and
    // 40 entries, 640 < 1024 and wanted is about 66.7, so the new size is 128; with 64 entries the
    // table stays.
    if (buckets <= 16 || int64_t(count) * 16 >= buckets)
        return;
    const double wanted = double(count) * 1.6666666;
    int32_t size = 16;
    while (size < wanted)
        size *= 2;
    HashMap<ZRObjectBase*, ZRObjectBase*> rebuilt(size);
    table->map.ForEach([&rebuilt](auto& e) { rebuilt.Insert(e.key, e.value); });
    table->map = std::move(rebuilt);
}

}  // namespace

// Chooses between falling back to generation 0 and going one generation up. Runs after
// UpdateStatistics, whose baselines it compares with the latest figures. The tests go in order: a
// small collection returns to 0 at once, then growth of touched minus collected, then the share
// collected, then traversal time.
void GC_ChooseNextGeneration(int32_t g)
{
    GCGeneration& r = g_GCGenerations[g];
    g_GCStatus.generationCollected = g;
    bool up = false;
    if (r.touched <= g_GCSettings.smallCollectionTouchedLimit && r.traversalTime <= g_GCSettings.smallCollectionTimeLimit) {
        g_GCStatus.nextGeneration = 0;
        return;
    }
    // A baseline below 1 counts as no growth, which also avoids a division by zero. With a
    // baseline of 300 - 100 = 200 and now 700 - 200 = 500, growth is 2.5, above the default limit
    // of 2.
    const int32_t base = r.baselineTouched - r.baselineCollected;
    const float growth = base < 1 ? 0.0f : float(r.touched - r.collected) / float(base);
    if (growth > g_GCSettings.survivorGrowthLimit) {
        up = true;
    } else {
        bool decided = false;
        if (g < 3 && r.touched > 0) {
            const float e = r.survivalRatio;
            // A stored ratio of 0 means that nothing was collected when the baseline was taken, so
            // an older generation is tried.
            if (e == 0.0f) {
                up = decided = true;
            } else if (e > 0.0f) {
                const float ratio = float(r.collected) / float(r.touched);
                // The stored ratio grows by a tenth (default) each time it is consulted, so a
                // steady yield does not hold the collector at this generation for good. From 0.4
                // with a constant ratio of 0.3, the first test gives 0.75 and stays; the sixth
                // compares with about 0.644, gives 0.47, below 0.5, and moves up. The untouched
                // initial 4096 passes this half of the test at once.
                r.survivalRatio = e * g_GCSettings.ratioGrowth;
                if (ratio < g_GCSettings.collectedRatioLimit && ratio / e < g_GCSettings.relativeRatioLimit)
                    up = decided = true;
            }
        }
        // A last reason to move up: this traversal took much longer than that of the next younger
        // generation, for instance 900 against 400 microseconds, a factor of 2.25 over the default
        // limit of 2.
        if (!decided && (g == 1 || g == 2) && g_GCGenerations[g - 1].traversalTime > 0 &&
            float(r.traversalTime) / float(g_GCGenerations[g - 1].traversalTime) > g_GCSettings.traversalGrowthLimit)
            up = true;
    }
    if (!up) {
        g_GCStatus.nextGeneration = 0;
        return;
    }
    // The automatic choice stops at generation 3; 4 is collected on explicit demand. Staying at 3
    // renews its touched baseline, so that the same growth does not ask for another round by
    // itself.
    int32_t next = g + 1;
    if (next >= 4) {
        next = 3;
        g_GCGenerations[3].baselineTouched = g_GCGenerations[3].touched;
    }
    g_GCStatus.nextGeneration = next;
}

namespace {

// Promotion of the remembered sets: generation g - 2's entries join g - 1's,
// the tables of 0..g - 3 move up one, generation 0 gets the emptied one,
// sized as its own table was, so that the stores of the next frames do not
// grow it again from 16 buckets (an emptied set that stays large is shrunk
// before a collection walks it).
void PromoteTables(int32_t g)
{
    // Needs g >= 2. This is the counterpart of the generation change in Compact: for g = 3, set 1
    // joins set 2 and set 0 becomes set 1, while objects of generations 0 and 1 become 1 and 2.
    // Doing one without the other would leave objects in sets that no longer match their
    // generation.
    GCGeneration* gens = g_GCGenerations;
    GCRememberedSet* moved = TableOf(gens[g - 2]);
    GCRememberedSet* into = TableOf(gens[g - 1]);
    // Read before anything is emptied, because for g = 2 the moved table is generation 0's own.
    const int32_t buckets = TableOf(gens[0])->map.BucketCount();
    moved->map.ForEach([into](auto& e) { into->map.Insert(e.key, e.value); });
    for (int32_t i = g - 2; i >= 1; --i)
        gens[i].table = gens[i - 1].table;
    moved->map = HashMap<ZRObjectBase*, ZRObjectBase*>(buckets > 16 ? buckets : 16);
    gens[0].table = moved;
}

// Slides the objects of the covered generations down into free slots, ages them where due and
// rebuilds the slot ranges. Since a slot number is also a mark bit, this may run only after the
// sweep, when the bits are no longer needed; the next collection clears them.
void Compact(int32_t g, int32_t lowestUnreachable, int32_t liveInRange)
{
    int32_t top;
    // From generation 2 on, the objects being promoted are compacted every time. A collection of 0
    // or 1 promotes nothing and compacts only a sparse range: a span of 1000 slots with 400 live
    // objects is packed, one with 600 is left alone.
    if (g >= 2) {
        top = g - 2;
    } else {
        const int32_t span = g_SweepHigh - g_SweepLow;
        if (liveInRange <= 0 || float(span) <= 2.0f * float(liveInRange))
            return;
        top = g;
    }
    int32_t low = 0x7FFFFFFF;
    int32_t high = -1;
    for (int32_t i = 0; i <= top; ++i) {
        if (g_GCGenerations[i].lowestSlot < low)
            low = g_GCGenerations[i].lowestSlot;
        if (g_GCGenerations[i].highestSlot > high)
            high = g_GCGenerations[i].highestSlot;
        g_GCGenerations[i].lowestSlot = 0x7FFFFFFF;
        g_GCGenerations[i].highestSlot = -1;
    }
    GCSlotTable& t = g_GCSlotTable;
    if (high >= t.capacity)
        high = t.capacity - 1;
    // Slots just freed below the covered range are holes to fill too, so the walk begins at the
    // lowest of them.
    if (lowestUnreachable >= 0 && lowestUnreachable < low)
        low = lowestUnreachable;
    if (low > high) {
        return;
    }
    int32_t cursor = low;
    for (int32_t slot = low; slot <= high; ++slot) {
        ZRObjectBase* object = t.entries[slot];
        if (!object)
            continue;
        if (object->gcGeneration > top) {
            // An older object inside the range stays where it is.
            if (cursor == slot)
                ++cursor;
            continue;
        }
        // Objects of generations 0 to g - 2 age by one. For g below 2 the condition holds for no
        // valid generation, so nothing ages.
        if (object->gcGeneration < g - 1)
            ++object->gcGeneration;
        while (cursor < slot && t.entries[cursor])
            ++cursor;
        // The cursor trails the scan and looks for the next hole. With slots A, empty, B, the scan
        // passes A, finds slot 1 free and moves B there; the cursor then stands at 2. Entry,
        // occupancy bit and gcSlot have to change together, or later lookups and mark bits would
        // refer to the wrong object.
        if (cursor < slot) {
            t.entries[cursor] = object;
            t.entries[slot] = nullptr;
            t.occupancy[cursor >> 5] |= 1u << (cursor & 31);
            t.occupancy[slot >> 5] &= ~(1u << (slot & 31));
            object->gcSlot = cursor;
            ++cursor;
        } else {
            cursor = slot + 1;
        }
        if (InGenerationRange(object->gcGeneration))
            g_GCGenerations[object->gcGeneration].ExtendSlotRange(object->gcSlot);
    }
    // Every slot from the cursor to the end is free of covered objects; older
    // ones left there are skipped when slots are handed out.
    t.freeRangeCount = 0;
    // One range up to the table's end replaces the earlier ranges, which may name slots that have
    // just been filled.
    if (t.freeRangeCapacity >= 2 && cursor < t.capacity) {
        t.freeRanges[0] = cursor;
        t.freeRanges[1] = t.capacity - 1;
        t.freeRangeCount = 2;
    }
    t.lastAllocated = cursor < t.capacity ? cursor : 0;
}

// Renews a generation's baseline when an older generation was collected since its last turn,
// because that collection changed what it holds. If generation 0 was last collected at counter 5,
// generation 2 at 6 and the counter is now 7, the baseline is taken anew and generation 2 noted as
// the cause. Needs r.collected already set by the sweep, and runs before GC_Collect raises the
// counter.
void UpdateStatistics(int32_t g)
{
    GCGeneration& r = g_GCGenerations[g];
    if (r.lastCollection < 0) {
        r.baselineTouched = g_GCTouchedCount;
        r.baselineCollected = r.collected;
    } else if (r.lastCollection != g_GCStatus.collectionCounter - 1) {
        int32_t newest = -1;
        for (int32_t i = g + 1; i < GC_GENERATIONS; ++i)
            if (g_GCGenerations[i].lastCollection > r.lastCollection &&
                (newest < 0 || g_GCGenerations[i].lastCollection > g_GCGenerations[newest].lastCollection))
                newest = i;
        if (newest >= 0) {
            r.baselineTouched = g_GCTouchedCount;
            r.baselineCollected = r.collected;
            r.survivalRatio = g_GCTouchedCount > 0 ? float(r.collected) / float(g_GCTouchedCount) : 4096.0f;
            r.baselineResetGeneration = newest;
        }
    }
    r.lastCollection = g_GCStatus.collectionCounter;
    r.touched = g_GCTouchedCount;
}

// GC_PushMark ignores an object still flagged as queued, so dropping entries without clearing the
// flag would keep those objects from being marked later. The entries must still point at live
// objects.
void ResetMarkStack()
{
    for (int32_t i = 0; i < g_GCMarkStack.count; ++i)
        g_GCMarkStack.entries[i].object->objectFlags &= ~OBJECT_FLAG_MARK_QUEUED;
    g_GCMarkStack.count = 0;
    g_GCStatus.markPosition = 0;
}

// One step of the state machine: begins a collection when idle, otherwise resumes the one in
// progress, whatever g is passed. Returning with the state still MARKING means there is more to
// do; IDLE means the sweep is complete and DISPOSED that dispose methods ran instead of it. A
// forced step ignores the budget and goes through to one of the latter two.
void CollectStep(int32_t g, bool forced)
{
    const bool starting = g_GCStatus.state == GC_STATE_IDLE;
    if (!SizeMarkBits(starting))
        return;  // the manager reported it; the next step tries again
    const int64_t stepStart = NowMicros();
    if (starting) {
        if (g > 4 || g < 0) {
            g_GCSettings.stepStartOffset = FrameOffset(Timing_GetMicroseconds());
            g_GCSettings.lastStepTime = 0;
            return;
        }
        // Raised before the first push, since GC_PushMark skips objects already marked in the
        // current pass.
        ++g_GCPass;
        g_GCStatus.collectingGeneration = g;
        g_GCMarkFilterGeneration = g;
        GCGeneration& r = g_GCGenerations[g];
        r.previousTraversalTime = r.traversalTime;
        r.traversalTime = 0;
        int32_t low = 0x7FFFFFFF;
        int32_t high = -1;
        for (int32_t i = 0; i <= g; ++i) {
            if (g_GCGenerations[i].lowestSlot < low)
                low = g_GCGenerations[i].lowestSlot;
            if (g_GCGenerations[i].highestSlot > high)
                high = g_GCGenerations[i].highestSlot;
        }
        // With no objects in these generations the range is 0x7FFFFFFF to 0, and the loops below
        // do nothing.
        g_SweepLow = low;
        g_SweepHigh = high + 1;
        ResetMarkStack();
        g_GCStatus.state = GC_STATE_MARKING;
        g_GCTouchedCount = 0;
        r.previousLargestAge = r.largestAge;
        r.largestAge = 0;
        // Set g alone suffices. If an object of generation 3 refers to one of generation 1, the
        // barrier puts the younger one in set 1 and the container in set 2. A collection of 1
        // finds the first, one of 2 finds the container, and one of 3 covers both generations
        // itself. Force is needed because such containers are older than the marking filter
        // allows.
        TableOf(r)->map.ForEach([&r, g](auto& e) {
            ZRObjectBase* object = e.key;
            if (object->gcGeneration == g) {
                const int32_t age = static_cast<int32_t>(g_GCPass) - object->birthPass;
                if (age > r.largestAge)
                    r.largestAge = age;
            }
            GC_PushMark(object, true);
        });
    }
    const int32_t g0 = g_GCStatus.collectingGeneration;
    GCGeneration& r = g_GCGenerations[g0];
    const int64_t frameNow = Timing_GetMicroseconds();
    const int64_t budget = GC_StepBudget(frameNow);
    // Set after GC_StepBudget, which still reads the previous step's offset together with its
    // duration.
    g_GCSettings.stepStartOffset = FrameOffset(frameNow);

    // The engine-held roots are pushed again on every step.
    r.rootCount = 0;
    if (g_GCPushEngineRoots)
        g_GCPushEngineRoots(r);
    VM_PushElementRefRoots();
    // The root container is reached through a slot of the global object,
    // which game code can overwrite: it is a root in its own right.
    if (g_pRootContainer)
        GC_PushMark(g_pRootContainer, true);
    for (int32_t i = 0; i < r.rootCount; ++i)
        GC_PushMark(r.roots[i], true);

    const int32_t live = g_GCSlotTable.liveCount;
    if (g_GCSettings.lastObjectCount >= 0) {
        const int32_t grown = live > g_GCSettings.lastObjectCount ? live - g_GCSettings.lastObjectCount : 0;
        // Makes marking keep ahead of allocation even when the budget is short. With the defaults,
        // 100 new objects per step add 6 each time while 2 percent decays, so the figure settles
        // near 300, three times the growth.
        g_MinimumWork = float(grown) * g_GCSettings.growthFactor * g_GCSettings.growthSmoothing + 0.98f * g_MinimumWork;
    } else {
        g_MinimumWork = 0.0f;
    }
    g_GCSettings.lastObjectCount = live;

    const int32_t startPosition = g_GCStatus.markPosition;
    int32_t processed = 0;
    const int32_t interval = g_GCSettings.clockCheckInterval > 0 ? g_GCSettings.clockCheckInterval : 32;
    while (g_GCStatus.markPosition < g_GCMarkStack.count) {
        // Copied by value and reached by index: Mark may queue more objects, and the stack's
        // memory can move when it grows.
        const GCMarkEntry entry = g_GCMarkStack.entries[g_GCStatus.markPosition++];
        if (entry.force)
            g_GCForceMark = true;
        entry.object->objectFlags &= ~OBJECT_FLAG_MARK_QUEUED;
        entry.object->Mark(g_MarkBits, g_MarkWords * 32);
        g_GCForceMark = false;
        ++processed;
        // The mask works because the interval is a power of two. By default the clock is read at
        // most once per 32 objects, and not before the minimum work is done.
        if (!forced && float(processed) >= g_MinimumWork && (processed & (interval - 1)) == 0) {
            const int64_t elapsed = NowMicros() - stepStart;
            if (elapsed >= budget) {
                r.traversalTime += elapsed;
                g_GCSettings.lastStepTime = elapsed;
                return;
            }
        }
    }
    if (!forced && g_GCStatus.markPosition > startPosition && r.traversalTime > 0) {
        const int64_t elapsed = NowMicros() - stepStart;
        // Leaves the sweep for a later step when the last collection's time suggests much is still
        // to come: 900 microseconds before, 300 spent so far and a budget of 100 give 100 < 600.
        // The next step finds nothing new to mark, unless stores queued something, and then goes
        // on to the sweep.
        if (budget < r.previousTraversalTime - r.traversalTime) {
            r.traversalTime += elapsed;
            g_GCSettings.lastStepTime = elapsed;
            return;
        }
    }
    // Sweep. The previous hand-over must be finished and drained before
    // this one touches the hand-over data: an unforced step leaves marking
    // complete and comes back in the next frame, a forced one waits.
    if (!GC_SweepIdle()) {
        if (!forced) {
            const int64_t elapsed = NowMicros() - stepStart;
            r.traversalTime += elapsed;
            g_GCSettings.lastStepTime = elapsed;
            return;
        }
        GC_WaitForSweep();
    }
    GC_DrainDeferred();
    // The switch takes effect here, between two sweeps, never inside one.
    g_GCSettings.multithreaded = g_GCSettings.multithreadedRequested;
    // Without a running thread nothing would ever take the objects.
    const bool handOver = g_GCSettings.multithreaded && !forced && GC_SweepThreadRunning();
    if (!handOver)
        GC_DeleteDrainedHolders();
    g_GCMarkFilterGeneration = GC_NO_FILTER_GENERATION;
    // The queue is dropped before the sweep, so no entry can point at a freed object. Each entry
    // was processed, so its queued flag is already cleared.
    g_GCMarkStack.count = 0;
    g_GCStatus.markPosition = 0;

    GCSlotTable& t = g_GCSlotTable;
    const int32_t sweepLow = g_SweepLow < 0 ? 0 : g_SweepLow;
    const int32_t sweepHigh = g_SweepHigh > t.capacity ? t.capacity : g_SweepHigh;
    const int32_t markLimit = g_MarkWords * 32;
    // Dispose methods run before anything is freed; the objects they ran on
    // survive this collection, and the next one starts afresh.
    if (g_GCDisposeId < 0)
        g_GCDisposeId = Variable_FindId("@@Dispose@@");
    // Skips what the sweep would keep as well: marked objects, older generations and objects born
    // in this pass. Entries are read afresh from the table on each turn because a dispose method
    // may allocate and so move the table.
    if (g_GCDisposeId >= 0) {
        bool ran = false;
        for (int32_t slot = sweepLow; slot < sweepHigh; ++slot) {
            ZRObjectBase* object = t.entries[slot];
            if (!object || (slot < markLimit && IsMarked(slot)) || object->gcGeneration > g0 ||
                object->birthPass == static_cast<int32_t>(g_GCPass) || (object->objectFlags & OBJECT_FLAG_DISPOSED))
                continue;
            RValue* method = object->GetDisposeMethod();
            if (!method)
                continue;
            // An object value owns no count: a plain copy outlives a
            // dispose method that overwrites its own slot.
            RValue callee;
            callee.obj = method->obj;
            callee.kind = VALUE_OBJECT;
            RValue result;
            result.kind = VALUE_UNDEFINED;
            Method_Call(reinterpret_cast<CInstance*>(object), result, callee, 0, nullptr);
            // Set so that the next collection frees the object, if it is still unreachable, rather
            // than disposing it again.
            object->objectFlags |= OBJECT_FLAG_DISPOSED;
            ran = true;
        }
        // The mark bits are out of date now: a dispose method may have stored a reference to an
        // object that was unreachable. Sweeping on them could free something in use, so this
        // collection ends here.
        if (ran) {
            g_GCStatus.state = GC_STATE_DISPOSED;
            const int64_t elapsed = NowMicros() - stepStart;
            r.traversalTime += elapsed;
            g_GCSettings.lastStepTime = elapsed;
            return;
        }
    }
    r.collected = 0;
    int32_t lowestUnreachable = -1;
    int32_t liveInRange = 0;
    // From the last unreachable object to the first.
    for (int32_t slot = sweepHigh - 1; slot >= sweepLow; --slot) {
        ZRObjectBase* object = t.entries[slot];
        if (!object)
            continue;
        if (slot < markLimit && IsMarked(slot)) {
            ++liveInRange;
            continue;
        }
        // Objects born during marking may never have been visited and so have no mark bit; their
        // birth pass alone keeps them.
        if (object->gcGeneration > g0 || object->birthPass == static_cast<int32_t>(g_GCPass)) {
            ++liveInRange;
            continue;
        }
        RemoveFromRememberedSets(object);
        if (!handOver && object->objectKind == OBJECT_KIND_ARRAY_HOLDER) {
            // Emptied now, deleted after the loop: records stay valid while
            // other dying objects release the arrays they hold.
            auto* holder = static_cast<GCArrayThing*>(object);
            holder->PreFree();
            t.FreeSlot(slot);
            holder->gcSlot = -1;
            holder->ReleaseContents();
            PushDeadHolder(holder);
        } else if (handOver && !object->IsInstance()) {
            // Detached here; freed and deleted on the sweep thread. An
            // instance is not: its destructor leaves the room's lists, the
            // id map and the collision trees, which only the main thread
            // may touch.
            object->PreFree();
            t.FreeSlot(slot);
            object->gcSlot = -1;
            GC_HandOverObject(object);
        } else {
            // Instances take this way even when a hand-over is under way, as do other non-holder
            // objects when there is none.
            object->Destroy(false);
        }
        ++r.collected;
        lowestUnreachable = slot;
    }
    // Safe to delete only here, after each dying object in the range has dropped its references to
    // these holders.
    DeleteDeadHolders();
    if (handOver)
        GC_PublishHandOver();
    if (g0 >= 2)
        PromoteTables(g0);
    Compact(g0, lowestUnreachable, liveInRange);
    // After a collection of generation 3, a container of that generation noted as in sets 1 and 2
    // is left in set 2 alone. With the old note still valid, the barrier would skip entering it in
    // set 1 again.
    NewRememberEpoch();
    UpdateStatistics(g0);
    g_GCStatus.state = GC_STATE_IDLE;
    const int64_t elapsed = NowMicros() - stepStart;
    r.traversalTime += elapsed;
    g_GCSettings.lastStepTime = elapsed;
    g_GCStatus.statisticsValid = true;
}

}  // namespace

// ---- Generation records ----

void GCGeneration::Remember(ZRObjectBase* object)
{
    // The set may belong to another generation than the object's, so both flags are raised and
    // RemoveFromRememberedSets searches from generation 0.
    object->objectFlags |= OBJECT_FLAG_REMEMBERED | OBJECT_FLAG_REMEMBERED_MANY;
    TableOf(*this)->map.Insert(object, object);
}

void GCGeneration::RemoveObject(ZRObjectBase* object)
{
    // The barrier's note is dropped with the entry; otherwise the next store into this object
    // would take it to be still listed.
    object->rememberMark = 0;
    if (table)
        table->map.Delete(object);
}

bool GCGeneration::Contains(ZRObjectBase* object) const { return table && table->map.Contains(object); }

int32_t GCGeneration::RememberedCount() const { return table ? table->map.Count() : 0; }

int32_t GCGeneration::RememberedBucketCount() const { return table ? table->map.BucketCount() : 0; }

void GCGeneration::PushRoot(ZRObjectBase* object, bool force)
{
    // The comparison relies on GC_NumberGenerations having run; until then each record carries the
    // number 0.
    if (!object || (!force && object->gcGeneration != generationNumber))
        return;
    if (rootCount == rootCapacity) {
        const int32_t capacity = rootCapacity ? rootCapacity * 2 : 1;
        void* grown = MemoryManager_Realloc(roots, sizeof(ZRObjectBase*) * static_cast<uint64_t>(capacity), __FILE__,
                                            __LINE__, false);
        if (!grown)
            return;
        roots = static_cast<ZRObjectBase**>(grown);
        rootCapacity = capacity;
    }
    roots[rootCount++] = object;
}

// Clears the flags through the table's keys, so those objects must still exist.
// GC_ClearGenerations does this for all the records, which keeps flags and sets in agreement. The
// bucket count is kept.
void GCGeneration::Clear()
{
    if (table) {
        table->map.ForEach([](auto& e) { e.key->objectFlags &= ~(OBJECT_FLAG_REMEMBERED | OBJECT_FLAG_REMEMBERED_MANY); });
        table->map = HashMap<ZRObjectBase*, ZRObjectBase*>(table->map.BucketCount());
    }
    NewRememberEpoch();
    lowestSlot = 0x7FFFFFFF;
    highestSlot = -1;
    baselineTouched = baselineCollected = touched = collected = 0;
    survivalRatio = 4096.0f;
    largestAge = previousLargestAge = baselineResetGeneration = 0;
}

void GCGeneration::Release()
{
    NewRememberEpoch();
    delete table;
    table = nullptr;
    MemoryManager_Free(roots);
    roots = nullptr;
    rootCount = rootCapacity = 0;
}

// ---- Entry points ----

void (*g_GCPushEngineRoots)(GCGeneration& record) = nullptr;

// With a target of -100 at 60 frames per second, a step 5000 microseconds into the frame, 3000 of
// work after the previous step and the margin of 2000, the budget is 16666 - 5000 - 3000 - 2000 =
// 6666. Late in a frame the difference drops below 100 or turns negative, and the magnitude 100 is
// used.
int64_t GC_StepBudget(int64_t now)
{
    const int64_t target = g_GCSettings.targetFrameTime;
    if (target >= 0)
        return target;
    int64_t budget = -target;
    const FrameClock& clock = g_MainFrameClock;
    if (clock.fixed == 0 || clock.rate <= 0.0)
        return budget;
    const double fps = clock.GetFps();
    if (!(fps > 0.0))
        return budget;
    // What the previous frame still did after its step is kept free too.
    const int64_t after =
        g_FrameTiming.presentTime - g_GCSettings.stepStartOffset - g_GCSettings.lastStepTime;
    const int64_t left = static_cast<int64_t>(1000000.0 / fps) - FrameOffset(now) - (after >= 1 ? after : 0) -
                         g_GCSettings.frameMargin;
    return left > budget ? left : budget;
}

bool GC_ReportOffMainThread(const char* text)
{
    Thread_CheckMain(text);
    return false;
}

// Does two jobs. While marking, it queues the stored object if the container was already scanned,
// since the container will not be looked at again. When the container is older, it also enters
// both in the remembered sets, so that a collection of the younger generations finds the
// reference. The thread check comes first, so that a store off the main thread is reported even
// with a null argument.
void GC_WriteBarrierActive(ZRObjectBase* container, ZRObjectBase* stored)
{
    if (!GC_CheckMainThread(GC_STORE_THREAD_TEXT) || !container || !stored)
        return;
    const uint32_t pass = g_GCPass;
    const bool marking = g_GCStatus.state == GC_STATE_MARKING;
    bool queued = false;
    if (marking && stored->birthPass != static_cast<int32_t>(pass) && stored->lastMarkPass != pass &&
        stored->gcGeneration <= g_GCStatus.collectingGeneration &&
        (container->lastMarkPass == pass || container->birthPass == static_cast<int32_t>(pass))) {
        GC_PushMark(stored, false);
        queued = true;
    }
    if (stored->gcGeneration < container->gcGeneration && InGenerationRange(stored->gcGeneration)) {
        stored->objectFlags |= OBJECT_FLAG_REMEMBERED;
        TableOf(g_GCGenerations[stored->gcGeneration])->map.Insert(stored, stored);
        // An older container may lie outside the collected generations and not be visited at all,
        // so the stored object is queued here even if the container is unmarked.
        if (marking && !queued && stored->lastMarkPass != pass && stored->birthPass != static_cast<int32_t>(pass) &&
            stored->gcGeneration <= g_GCStatus.collectingGeneration)
            GC_PushMark(stored, false);
        // The container joins the sets between the two generations once:
        // a note from this epoch reaching as low already says it is there.
        const int32_t top = container->gcGeneration < GC_GENERATIONS ? container->gcGeneration : GC_GENERATIONS;
        const int32_t low = stored->gcGeneration + 1;
        const uint32_t mark = container->rememberMark;
        // A container of generation 4 storing an object of generation 0 joins sets 1, 2 and 3 and
        // notes 1; further stores in this epoch then skip the loop. Had it noted 3 from a store of
        // a generation 2 object, the later one would still go through and lower the note to 1.
        if (low < top && !((mark >> 3) == g_RememberEpoch && int32_t(mark & 7u) <= low)) {
            for (int32_t g = low; g < top; ++g) {
                container->objectFlags |= OBJECT_FLAG_REMEMBERED | OBJECT_FLAG_REMEMBERED_MANY;
                TableOf(g_GCGenerations[g])->map.Insert(container, container);
            }
            container->rememberMark = (g_RememberEpoch << 3) | uint32_t(low);
        }
    }
}

void GC_PrefetchBarrier(ZRObjectBase* container, ZRObjectBase* stored)
{
    if (!g_GCActive || !container || !stored || stored->gcGeneration >= container->gcGeneration ||
        !InGenerationRange(stored->gcGeneration))
        return;
    // Reads the table pointer directly instead of calling TableOf, which would create a missing
    // table.
    if (const GCRememberedSet* set = g_GCGenerations[stored->gcGeneration].table)
        set->map.PrefetchHome(stored);
}

void GC_RememberObject(ZRObjectBase* object)
{
    if (!g_GCActive || !object)
        return;
    const int32_t own = InGenerationRange(object->gcGeneration) ? object->gcGeneration : GC_GENERATIONS - 1;
    for (int32_t g = 0; g <= own; ++g)
        g_GCGenerations[g].RemoveObject(object);
}

// Drives a collection across calls. A request or an explicit generation abandons marking in
// progress, starts afresh and runs to the end; otherwise a call continues the current collection
// or begins an automatic one. The counter rises when a collection ends, not with each step.
void GC_Collect(int32_t generation)
{
    g_GCStatus.statisticsValid = false;
    if (!g_GCActive || (!g_GCSettings.enabled && !g_GCStatus.collectRequested))
        return;
    bool forced = false;
    int32_t g = generation;
    if (g_GCStatus.collectRequested || generation >= 0) {
        if (g_GCStatus.state == GC_STATE_MARKING)
            ResetMarkStack();
        g_GCStatus.state = GC_STATE_IDLE;
        forced = true;  // a request collects the next generation (gc_collect makes it 3)
    }
    g_GCStatus.collectRequested = false;
    if (g_GCStatus.state == GC_STATE_MARKING) {
        g = g_GCStatus.nextGeneration;
    } else if (g < 0) {
        g = g_GCStatus.nextGeneration;
        if (g_GCSettings.automaticGeneration) {
            // A dropped reference in generation 1 asks for at least generation 2; with none noted,
            // -1 + 1 gives 0 and changes nothing. The cap is 3, as in GC_ChooseNextGeneration.
            const int32_t touched = g_GCOldestTouchedGeneration + 1 < 3 ? g_GCOldestTouchedGeneration + 1 : 3;
            if (touched > g)
                g = touched;
            g_GCOldestTouchedGeneration = -1;
        }
        // Also serves as memory between steps: while marking goes on, later calls take the
        // generation from here.
        g_GCStatus.nextGeneration = g;
    } else {
        g_GCStatus.nextGeneration = g;
    }
    if (g_GCStatus.state == GC_STATE_IDLE)
        for (int32_t i = 0; i < g && i < GC_GENERATIONS; ++i)
            ShrinkRememberedSet(g_GCGenerations[i]);
    CollectStep(g, forced);
    if (g_GCStatus.state == GC_STATE_MARKING)
        return;
    // Skips GC_ChooseNextGeneration, as there are no new figures. The next generation stays the
    // same, so the collection is repeated and can free what has been disposed.
    if (g_GCStatus.state == GC_STATE_DISPOSED) {
        g_GCStatus.generationCollected = g_GCStatus.nextGeneration;
        g_GCStatus.state = GC_STATE_IDLE;
        ++g_GCStatus.collectionCounter;
        return;
    }
    if (g >= 0 && g < GC_GENERATIONS)
        GC_ChooseNextGeneration(g);
    ++g_GCStatus.collectionCounter;
}

void GC_CollectFull()
{
    if (!g_GCActive || g_Headless)
        return;
    const bool enabled = g_GCSettings.enabled;
    g_GCSettings.enabled = true;
    // If dispose methods run, this collection ends before its sweep, and the objects wait for a
    // later one.
    GC_Collect(4);
    GC_WaitForSweep();
    GC_DrainDeferred();
    g_GCSettings.enabled = enabled;
}

void GC_Reset()
{
    GC_WaitForSweep();
    GC_DrainDeferred();
    if (g_pGlobalObject) {
        const int32_t own = InGenerationRange(g_pGlobalObject->gcGeneration) ? g_pGlobalObject->gcGeneration : 4;
        // Entries in a remembered set act as roots, so forgetting the pointer alone would leave
        // the object reachable.
        for (int32_t g = 0; g <= own; ++g)
            g_GCGenerations[g].RemoveObject(g_pGlobalObject);
    }
    g_pGlobalObject = nullptr;
    g_pRootContainer = nullptr;
    GC_ForgetSharedPrototypes();
}

void GC_ClearGenerations()
{
    GC_WaitForSweep();
    GC_DrainDeferred();
    if (g_GCStatus.state == GC_STATE_MARKING)
        ResetMarkStack();
    g_GCStatus.state = GC_STATE_IDLE;
    g_GCStatus.nextGeneration = 0;
    g_GCStatus.collectionCounter = 0;
    for (GCGeneration& g : g_GCGenerations)
        g.Clear();
}

void GC_Shutdown()
{
    // The thread has to end first: it works on the hand-over list and the release context that the
    // next two calls free.
    GC_StopThread();
    GC_ReleaseHandOver();
    g_GCReleaseContext.FreeLists();
    for (GCGeneration& g : g_GCGenerations)
        g.Release();
    MemoryManager_Free(g_MarkBits);
    g_MarkBits = nullptr;
    MemoryManager_Free(g_DeadHolders);
    g_DeadHolders = nullptr;
    g_DeadHolderCapacity = 0;
    // Zeroed along with the pointer, so that a later SizeMarkBits sees a size change and allocates
    // again.
    g_MarkWords = 0;
}
