// The collector's entry points that value stores pass, and the collector
// state that the object base reads and writes while it is made, marked and
// freed. The collector itself (generations, steps, remembered sets, the sweep
// thread) hangs off these; while it is not running the write barrier is a
// flag test.
#pragma once

#include "Files/Code/Code_VarSlotPool.h"

#include <cstdint>

class ZRObjectBase;
class GCArrayThing;
struct RValue;

// Set once the collector runs (the game data loader starts it).
// Owner Code; other modules write it only through GC_SetActive (the game
// data loader).
extern bool g_GCActive;
inline void GC_SetActive(bool on) { g_GCActive = on; }
// The highest generation whose reference was dropped since the last
// automatic choice of generation (-1: none).
// Owner Code; written there, and by tests through Code_SetGCOldestTouchedGeneration.
extern int32_t g_GCOldestTouchedGeneration;
inline void Code_SetGCOldestTouchedGeneration(int32_t generation) { g_GCOldestTouchedGeneration = generation; }
// The global-variables object; null until the game data loader makes it.
// Owner Code; other modules write it only through GC_SetGlobalObject (the
// game data loader) and GC_ForgetRoots (the game end).
extern ZRObjectBase* g_pGlobalObject;
inline void GC_SetGlobalObject(ZRObjectBase* global) { g_pGlobalObject = global; }

void GC_WriteBarrierActive(ZRObjectBase* container, ZRObjectBase* stored);

// Every store of an array holder or object into a container passes
// GC_WriteBarrier (below, after the collector state it reads).

// Notes that a reference to object was dropped (an overwrite by undefined).
void GC_NoteGeneration(ZRObjectBase* object);

// ---- The root container ----

class GCObjectContainer;
// The objects native code holds; null until the game data loader makes it.
// Owner Code; other modules write it only through GC_ForgetRoots (the game
// end).
extern GCObjectContainer* g_pRootContainer;
// Drops the global-variables object and the root container (the next
// full collection frees them).
inline void GC_ForgetRoots()
{
    g_pGlobalObject = nullptr;
    g_pRootContainer = nullptr;
}
// Makes the root container (once) and keeps it in the global-variables
// object's "@@ObjectContainer@@", from where every collection reaches it.
// Without a global object it is remembered in generation 4 instead.
GCObjectContainer* GC_CreateRootContainer();
// Enters an object that native code holds in the root container; nothing
// while the root container does not exist.
void GC_AddToRootContainer(ZRObjectBase* object);
// Takes the object out of the root container (an instance first gives up
// its physics representation) and shrinks the container's map when it has
// emptied out.
void GC_RemoveFromContainer(ZRObjectBase* object);
// A cell that caches a shared prototype made on first use; GC_Reset empties
// every registered cell (with the struct and method prototypes), so that a
// new game makes its own.
void GC_RegisterPrototypeCell(ZRObjectBase** cell);
void GC_ForgetSharedPrototypes();
// Installed by the physics module: frees an instance's physics representation.
extern void (*g_GCReleaseInstancePhysics)(ZRObjectBase* instance);
// Its owner installs it at start-up; tests take it away (null: none).
inline void Code_SetGCReleaseInstancePhysics(void (*release)(ZRObjectBase* instance)) { g_GCReleaseInstancePhysics = release; }

// ---- Passes, marking ----

constexpr int32_t GC_GENERATIONS = 5;
constexpr int32_t GC_NO_FILTER_GENERATION = 5;  // the marking filter from the sweep on

// The collection pass, 1 at start and + 1 per collection; objects' birthPass
// and lastMarkPass compare against it.
// Owner Code; written there, and by tests through Code_StartGCPass.
extern uint32_t g_GCPass;
inline void Code_StartGCPass() { ++g_GCPass; }
// Generation given to new objects: 4 while the game data loads, 0 afterwards.
// Owner Code; other modules write it only through GC_SetNewObjectGeneration
// (the game data loader).
extern int32_t g_GCNewObjectGeneration;
inline void GC_SetNewObjectGeneration(int32_t generation) { g_GCNewObjectGeneration = generation; }
inline int32_t GC_GetNewObjectGeneration() { return g_GCNewObjectGeneration; }
// While marking: objects of a generation above this one are left alone
// unless the entry being marked was queued with force, which sets the flag.
// Owner Code; written there, and by tests through Code_SetGCMarkFilter.
extern int32_t g_GCMarkFilterGeneration;
extern bool g_GCForceMark;
inline void Code_SetGCMarkFilter(int32_t generation, bool force)
{
    g_GCMarkFilterGeneration = generation;
    g_GCForceMark = force;
}
// Objects marked in the current collection.
extern int32_t g_GCTouchedCount;
// Variable id of "@@Dispose@@"; -1 until the collector resolves it. Tests
// set it through Code_SetGCDisposeId.
extern int32_t g_GCDisposeId;
inline void Code_SetGCDisposeId(int32_t id) { g_GCDisposeId = id; }
// Dispose methods are looked up only while the frame loop runs: its
// running flag's setter (Run_SetMainLoopRunning) turns this on and off.
void GC_SetDisposeLookups(bool on);
bool GC_DisposeLookups();

struct GCMarkEntry {
    ZRObjectBase* object;
    uint8_t force;
};
// Capacity doubles from 1 through the memory manager.
struct GCMarkStack {
    GCMarkEntry* entries;
    int32_t count;
    int32_t capacity;
};
// Owner Code; written there, and by tests through Code_EmptyGCMarkStack.
extern GCMarkStack g_GCMarkStack;
// Every queued entry dropped, its object no longer flagged as queued.
void Code_EmptyGCMarkStack();

// Queues an object for marking: nothing for null, an object already queued
// (flag 0x10) or marked in this pass, or, without force, one of a generation
// above the marking filter.
void GC_PushMark(ZRObjectBase* object, bool force);
// Queues what a value references: an array's holder, the object of an
// object or accessor value; nothing for other kinds.
void GC_MarkValue(const RValue* value, ZRObjectBase* container);

// ---- The table of all script objects ----

// An object's slot here is also its bit in the mark bitmap. Free slots are
// found through a stack of (cursor, last) ranges, then by a circular scan.
struct GCSlotTable {
    ZRObjectBase** entries;
    int32_t capacity;
    int32_t liveCount;
    int32_t lastAllocated;
    int32_t* freeRanges;       // (cursor, last) pairs
    int32_t freeRangeCount;    // ints in use, two per range
    int32_t freeRangeCapacity; // ints allocated
    int32_t lowestFreed;
    uint32_t* occupancy;       // one bit per slot
    int32_t occupancyWords;

    // The object's slot, or -1 when the table could not grow (the memory
    // manager reported it).
    int32_t Add(ZRObjectBase* object);
    // Entry null, the one-slot range pushed, the lowest-freed hint lowered,
    // the occupancy bit cleared, one live object less. Out-of-range and
    // free slots are ignored.
    void FreeSlot(int32_t slot);
    ZRObjectBase* At(int32_t slot) const
    {
        return slot >= 0 && slot < capacity ? entries[slot] : nullptr;
    }
};
// Owner Code; written only there.
extern GCSlotTable g_GCSlotTable;

struct GCRememberedSet;  // pointer-keyed map of objects, in Code_GCCollect.cpp

// One generation's record: its slot range, its remembered set (its own
// objects referenced from older ones, and older containers that reference
// objects younger than it), extra roots and the figures that pace the choice
// of the next generation.
struct GCGeneration {
    int32_t lowestSlot;   // 0x7FFFFFFF when empty
    int32_t highestSlot;  // -1 when empty
    GCRememberedSet* table = nullptr;  // made on first use
    ZRObjectBase** roots = nullptr;
    int32_t rootCount = 0;
    int32_t rootCapacity = 0;
    int32_t generationNumber = 0;
    int32_t lastCollection = -1;
    int32_t baselineTouched = 0;
    int32_t baselineCollected = 0;
    int32_t touched = 0;
    int32_t collected = 0;
    float survivalRatio = 4096.0f;
    int32_t largestAge = 0;
    int32_t previousLargestAge = 0;
    int32_t baselineResetGeneration = 0;
    int64_t traversalTime = -1;          // microseconds
    int64_t previousTraversalTime = -1;

    // Flags 0x60 on the object, the object entered in the table.
    void Remember(ZRObjectBase* object);
    void RemoveObject(ZRObjectBase* object);
    bool Contains(ZRObjectBase* object) const;
    int32_t RememberedCount() const;
    int32_t RememberedBucketCount() const;
    // Appends unless null or, without force, of another generation.
    void PushRoot(ZRObjectBase* object, bool force);
    // Empties the table and resets the range and the figures.
    void Clear();
    // Frees the table and the root list.
    void Release();

    void ExtendSlotRange(int32_t slot)
    {
        if (slot < lowestSlot)
            lowestSlot = slot;
        if (slot > highestSlot)
            highestSlot = slot;
    }
};
// Owner Code; other modules write it only through GC_NumberGenerations and
// GC_RememberInOldest (the game data loader), tests also through
// Code_SetGCGeneration.
extern GCGeneration g_GCGenerations[GC_GENERATIONS];
inline void Code_SetGCGeneration(int32_t g, const GCGeneration& record) { g_GCGenerations[g] = record; }
inline void Code_SetGCTraversalTime(int32_t g, int64_t micros) { g_GCGenerations[g].traversalTime = micros; }
// Each generation's record gets its number.
inline void GC_NumberGenerations()
{
    for (int32_t g = 0; g < GC_GENERATIONS; ++g)
        g_GCGenerations[g].generationNumber = g;
}
inline void GC_RememberInOldest(ZRObjectBase* object) { g_GCGenerations[GC_GENERATIONS - 1].Remember(object); }

// ---- The collector ----

// Flags and tunables; the defaults are those the runner starts with.
struct GCSettings {
    bool multithreaded = true;
    bool multithreadedRequested = true;
    bool automaticGeneration = true;
    bool enabled = true;
    int32_t clockCheckInterval = 32;  // a power of two
    int32_t lastObjectCount = -1;
    float growthFactor = 3.0f;
    float growthSmoothing = 0.02f;
    int64_t targetFrameTime = 100;  // microseconds; negative: at least its magnitude
    int64_t frameMargin = 2000;
    int64_t stepStartOffset = -1;
    int64_t lastStepTime = -1;
    float survivorGrowthLimit = 2.0f;
    int32_t smallCollectionTouchedLimit = 200;
    float collectedRatioLimit = 4.0f;
    int64_t smallCollectionTimeLimit = 500;
    float relativeRatioLimit = 0.5f;
    float ratioGrowth = 1.1f;
    float traversalGrowthLimit = 2.0f;
};
// Owner Code; other modules write it only through the setters below (the
// gc_ built-ins, the debug commands and overlay, the game data loader).
extern GCSettings g_GCSettings;
// Tests: the whole record.
inline void Code_SetGCSettings(const GCSettings& settings) { g_GCSettings = settings; }
inline void GC_SetEnabled(bool on) { g_GCSettings.enabled = on; }
inline void GC_SetMultithreadedRequested(bool on) { g_GCSettings.multithreadedRequested = on; }
inline void GC_SetTargetFrameTime(int64_t micros) { g_GCSettings.targetFrameTime = micros; }
// Tests: the sweep thread's switch and its request together, and the last
// step's timings.
inline void Code_SetGCMultithreaded(bool on) { g_GCSettings.multithreaded = g_GCSettings.multithreadedRequested = on; }
inline void Code_SetGCStepTimes(int64_t stepStartOffset, int64_t lastStepTime)
{
    g_GCSettings.stepStartOffset = stepStartOffset;
    g_GCSettings.lastStepTime = lastStepTime;
}

enum GCState : int32_t { GC_STATE_IDLE = 0, GC_STATE_MARKING = 1, GC_STATE_DISPOSED = 2 };
struct GCStatus {
    int32_t state;
    int32_t nextGeneration;
    int32_t generationCollected;
    int32_t collectionCounter;
    int32_t collectingGeneration;
    bool collectRequested;
    bool statisticsValid;
    int32_t markPosition;   // next mark-stack entry to process
};
// Owner Code; other modules write it only through GC_RequestCollection
// (gc_collect, the debug overlay), tests also through Code_SetGCStatus.
extern GCStatus g_GCStatus;
inline void Code_SetGCStatus(const GCStatus& status) { g_GCStatus = status; }
inline void Code_SetGCNextGeneration(int32_t generation) { g_GCStatus.nextGeneration = generation; }
inline void Code_SetGCCollectRequested(bool on) { g_GCStatus.collectRequested = on; }
// A collection of generation at the next step of the frame, also while
// collection is off.
inline void GC_RequestCollection(int32_t generation)
{
    g_GCStatus.collectRequested = true;
    g_GCStatus.nextGeneration = generation;
}

// gcGeneration's offset in the object header (pinned in Code_Object.cpp), so
// that the barrier's fast path reads it without the class definition.
constexpr int GC_GENERATION_OFFSET = 100;
inline int32_t GC_GenerationOf(const ZRObjectBase* object)
{
    return *reinterpret_cast<const int32_t*>(reinterpret_cast<const char*>(object) + GC_GENERATION_OFFSET);
}

// The main thread's tag of Platform_Thread.h, read here without that
// header (the values are pinned in Code_GCCollect.cpp).
// Owner Platform; written only there.
extern thread_local uint32_t g_mainThreadTag;
constexpr uint32_t GC_MAIN_THREAD_TAG = 0x1337c0de;

// Every store of an array holder or object into a container passes here.
// On the main thread a store with no container or nothing stored does
// nothing, and, not marking, neither does one into a container no older
// than the stored object: the common stores, kept inline. Off the main
// thread the full barrier reports the store.
inline void GC_WriteBarrier(ZRObjectBase* container, ZRObjectBase* stored)
{
    if (!g_GCActive)
        return;
    if (g_mainThreadTag == GC_MAIN_THREAD_TAG &&
        (!stored || !container ||
         (g_GCStatus.state != GC_STATE_MARKING && GC_GenerationOf(stored) >= GC_GenerationOf(container))))
        return;
    GC_WriteBarrierActive(container, stored);
}

// Starts fetching the remembered-set bucket that the barrier of this store
// would write, so that a barrier run a little later waits less for it.
// Changes nothing.
void GC_PrefetchBarrier(ZRObjectBase* container, ZRObjectBase* stored);

// The marking budget of a step in microseconds: the target frame time; a
// negative one is its magnitude, or, under a fixed-rate frame clock, the
// time left in the frame when that is more (less what the previous frame
// did after its step, and the frame margin). now is on the frame loop's clock.
int64_t GC_StepBudget(int64_t now);
// Pushes the engine-held instances (layer scripts, camera manager, debugger
// evaluation) as roots of the record on every step while a room exists;
// installed by the room module.
extern void (*g_GCPushEngineRoots)(GCGeneration& record);
// The room module installs it at start-up; tests their own (null: none).
inline void Code_SetGCPushEngineRoots(void (*push)(GCGeneration& record)) { g_GCPushEngineRoots = push; }

// After a complete collection of generation g: the generation the next
// automatic step collects, from g's figures (survivor growth against its
// baseline, its survival ratio, its traversal time against the younger
// generation's).
void GC_ChooseNextGeneration(int32_t g);

// One step: -1 automatic, 0..4 a forced collection of generations 0..g.
void GC_Collect(int32_t generation);
// A full, forced collection with the enabled flag set for its duration,
// then the sweep thread waited for and drained; nothing while the runner
// runs headless.
void GC_CollectFull();
// Waits for the sweep thread and drains; forgets the global-variables object
// (taken off the remembered sets), the root container and the shared
// prototypes.
void GC_Reset();
// Waits and drains; next generation 0, counter 0, every generation record
// cleared.
void GC_ClearGenerations();
// Takes an object off the remembered sets of generations 0 to its own.
void GC_RememberObject(ZRObjectBase* object);
// Main-thread check of the collector's tables: off the main thread reports
// the text and returns false, and the caller refuses the operation. The
// test is inline (every allocation and barrier passes it), the report not.
bool GC_ReportOffMainThread(const char* text);
inline bool GC_CheckMainThread(const char* text)
{
    if (!g_GCActive || g_mainThreadTag == GC_MAIN_THREAD_TAG)
        return true;
    return GC_ReportOffMainThread(text);
}
extern const char* const GC_ALLOC_THREAD_TEXT;
extern const char* const GC_STORE_THREAD_TEXT;
// Stops the sweep thread and frees every collector table (exit).
void GC_Shutdown();

// ---- Hand-over to the main thread of what the sweep may not release ----

// Strings and arrays have their counts changed on the main thread only, so
// a release off the main thread defers them here.
struct GCReleaseContext {
    VarSlotPendingList pendingSlots;  // slots freed off the main thread
    RValue** deferredValues;          // string and array values still to release
    uint8_t* deferredReturnSlot;      // 1: the value is a variable slot to return afterwards
    int32_t deferredCapacity;         // both arrays double from 1
    int32_t deferredCount;
    GCArrayThing** arrayHolders;      // holders whose elements are still deferred
    int32_t arrayHolderCapacity;
    int32_t arrayHolderCount;

    // Appends to the deferred-value list; false when memory ran out (the
    // value is then left alone, which leaks rather than races).
    bool PushValue(RValue* value, bool returnSlot);
    // Appends a holder for the sweep thread's next work cycle; false when
    // memory ran out (the holder is then leaked rather than freed early).
    bool PushArrayHolder(GCArrayThing* holder);
    // Frees the three arrays; the lists become empty.
    void FreeLists();
};
// Owner Code; written only there.
extern GCReleaseContext g_GCReleaseContext;

// ---- The sweep thread ("GC Thread") ----
//
// One work cycle: the collector detaches the unreachable objects and hands
// them over (request counter + 1), the thread frees them (done counter + 1),
// the main thread drains what the thread handed back (GC_DrainDeferred)
// before it hands over again. While done is below request the main thread
// leaves the hand-over data and the release context alone.

// Once: makes the thread record with its "TermMutex" and starts the thread.
void GC_StartThread();
// Sets the stop flag, waits for the thread's end and frees its record.
// Work still handed over is finished first.
void GC_StopThread();
bool GC_SweepThreadRunning();
// The thread has finished every hand-over (always, without a thread).
bool GC_SweepIdle();
// Spins until the thread is idle.
void GC_WaitForSweep();
// Main thread: returns the thread's pooled objects to their free lists,
// releases the deferred strings and arrays and returns the variable slots.
void GC_DrainDeferred();
// The thread's last work time in microseconds ("collection_time").
int64_t GC_GetSweepWorkTime();
// The pacing of the thread's sleep after a work cycle.
// Owner Code; written only there.
extern double g_GCSweepSleepFactor;  // share of the time left to the deadline [0.7]
extern double g_GCSweepSleepRise;    // approach of a longer sleep [0.02]

// Collector side of the hand-over (Code_GCCollect.cpp): an object already
// detached (PreFree done, slot freed) joins the list; publishing starts a
// work cycle unless there is nothing for it to do.
void GC_HandOverObject(ZRObjectBase* object);
void GC_PublishHandOver();
// Frees the hand-over list (exit, with the thread stopped).
void GC_ReleaseHandOver();
// Main thread, after a drain: deletes the holders still waiting for a work
// cycle (sweeps that hand nothing over, the end of the thread).
void GC_DeleteDrainedHolders();
