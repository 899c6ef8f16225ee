/*
 * Checks which objects the collector frees, when it frees them, and how it decides what to collect
 * next. GC_Collect with a generation number runs a whole collection, while GC_Collect(-1) takes
 * one automatic step, which the fake clock cuts short so that a test can act in the middle of
 * marking. Most graph tests compute the reachable set independently first and compare it with what
 * is left in the slot table. Others look at the remembered sets, promotion, dispose methods and
 * the tuning rules directly. Callbacks report through globals, and tests that change process-wide
 * state such as sinks, lookups or frame timing put it back themselves.
 */
#include "Files/Base/Base_Console.h"
#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_Variable.h"
#include "Files/Function/Function_Categories.h"
#include "GC_TestFixture.h"
#include "Platform/Platform_Thread.h"
#include "Platform/Platform_Timing.h"
#include "Shim/Kernel/Kernel_Fake.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

namespace {

int g_Disposed = 0;
CInstance* g_DisposedSelf = nullptr;
// Stands in for a dispose method. It counts its runs and keeps the self it was given as a bare
// address, which the test compares with the object it expected to be disposed.
void CountDispose(RValue& result, CInstance* self, CInstance*, int, RValue*)
{
    ++g_Disposed;
    g_DisposedSelf = self;
    result.kind = VALUE_UNDEFINED;
}

TEST_F(GCTest, FullCollectionKeepsExactlyTheReachableSet)
{
    // Each object gets zero to two outgoing edges and 20 stores go into the global object, so the
    // graph has cycles, shared objects and a part that can't be reached. The fixed seed makes
    // every run the same.
    MakeGraph(10000, 7);
    const auto reachable = Reachable();
    GC_Collect(4);
    ExpectLiveSetIs(reachable);
    ExpectSlotsConsistent();
    EXPECT_EQ(g_GCStatus.state, GC_STATE_IDLE);
}

// Game code can overwrite the global object's container slot; the container
// (and what it holds) stays.
TEST_F(GCTest, TheRootContainerOutlivesItsGlobalSlot)
{
    GCObjectContainer* root = g_pRootContainer;
    ASSERT_NE(root, nullptr);
    ZRObjectBase* held = Make();
    // The container is the only holder, so held survives only if the container is both kept and
    // marked through.
    GC_AddToRootContainer(held);
    *global->SlotByName("@@ObjectContainer@@") = RValue::Real(0);
    GC_Collect(4);
    EXPECT_TRUE(Alive(root));
    EXPECT_TRUE(Alive(held));
    EXPECT_EQ(g_pRootContainer, root);
}

TEST_F(GCTest, IncrementalStepsUnderFakeClockReachTheSameResult)
{
    MakeGraph(10000, 11);
    const auto reachable = Reachable();
    ShimFake_UseFakeClock(true);
    // The step is in nanoseconds and is added at each clock reading, so time passes by the number
    // of readings and not by the speed of the machine.
    ShimFake_SetReadStep(40000);  // 40 us a reading: budgets run out quickly
    const int32_t counter = g_GCStatus.collectionCounter;
    int steps = 0;
    // The counter changes once the pass is complete. The limit on steps ends the test if a pass
    // never completes.
    do {
        GC_Collect(-1);
        ++steps;
    } while (g_GCStatus.collectionCounter == counter && steps < 100000);
    EXPECT_GT(steps, 3);  // spread over several steps
    // Guards against a graph so small that comparing the live set would prove little.
    EXPECT_GT(reachable.size(), 1000u);
    ExpectLiveSetIs(reachable);
    ExpectSlotsConsistent();
}

TEST_F(GCTest, ObjectMadeDuringAPassSurvivesIt)
{
    MakeGraph(3000, 3);
    ShimFake_UseFakeClock(true);
    // A whole millisecond passes at each reading, so the first step runs out of budget with
    // marking unfinished. The assertion on the state below makes sure of it.
    ShimFake_SetReadStep(1000000);
    GC_Collect(-1);
    ASSERT_EQ(g_GCStatus.state, GC_STATE_MARKING);
    ZRObjectBase* late = Make();  // unreachable, made in this pass
    while (g_GCStatus.state == GC_STATE_MARKING)
        GC_Collect(-1);
    EXPECT_TRUE(Alive(late));
    // The protection lasts for the pass in which the object was made. The next collection of its
    // generation finds it unreachable and frees it.
    GC_Collect(0);
    EXPECT_FALSE(Alive(late));
}

TEST_F(GCTest, StoreDuringMarkingKeepsTheStoredObject)
{
    MakeGraph(3000, 5);
    ZRObjectBase* loose = Make();
    ZRObjectBase* keeper = objects[0];
    // Makes keeper reachable whatever the random graph did, so that whether loose survives depends
    // only on the store made during marking.
    global->SetObject(100, keeper, 0);
    ShimFake_UseFakeClock(true);
    ShimFake_SetReadStep(1000000);
    GC_Collect(-1);
    ASSERT_EQ(g_GCStatus.state, GC_STATE_MARKING);
    // By now keeper may already have been marked and its variables scanned. Unless the store
    // itself tells the collector about loose, the sweep would free an object that a live one
    // refers to.
    keeper->SetObject(50, loose, 0);
    while (g_GCStatus.state == GC_STATE_MARKING)
        GC_Collect(-1);
    EXPECT_TRUE(Alive(loose));
    keeper->SetReal(50, 0.0, 0);
    GC_Collect(0);
    EXPECT_FALSE(Alive(loose));
}

TEST_F(GCTest, GcCollectForcesANonIncrementalCollection)
{
    MakeGraph(3000, 9);
    const auto reachable = Reachable();
    ShimFake_UseFakeClock(true);
    ShimFake_SetReadStep(1000000);
    // Switches off the automatic steps. The fixture starts from a zeroed status, so the counter
    // still being 0 shows that no pass ran. TearDown switches the collector on again.
    GC_SetEnabled(false);
    GC_Collect(-1);
    EXPECT_EQ(g_GCStatus.collectionCounter, 0);  // disabled: nothing runs
    RValue result;
    int32_t index = -1;
    if (!Function_Find("gc_collect", &index))
        GC_RegisterFunctions();
    ASSERT_TRUE(Function_Find("gc_collect", &index));
    const char* name;
    BuiltinRoutine routine;
    int32_t argc;
    ASSERT_TRUE(Function_GetInfo(index, &name, &routine, &argc));
    routine(result, nullptr, nullptr, 0, nullptr);
    // A single step after gc_collect has to finish the job, although automatic collection is off
    // and the fake clock uses up any normal budget at once.
    GC_Collect(-1);
    EXPECT_EQ(g_GCStatus.state, GC_STATE_IDLE);  // one step, whatever the budget
    ExpectLiveSetIs(reachable);
}

TEST_F(GCTest, YoungIntoOldFillsTheRememberedSets)
{
    ZRObjectBase* young = Make();
    // The stored object is in generation 0 and its container in 4. The set of the stored object's
    // own generation receives the object, and the sets strictly between the two generations
    // receive the container: 0 gets young, and 1, 2 and 3 get global.
    global->SetObject(0, young, 0);
    EXPECT_TRUE(g_GCGenerations[0].Contains(young));
    EXPECT_TRUE(young->objectFlags & OBJECT_FLAG_REMEMBERED);
    for (int g = 1; g <= 3; ++g)
        EXPECT_TRUE(g_GCGenerations[g].Contains(global)) << g;
    EXPECT_FALSE(g_GCGenerations[0].Contains(global));
}

TEST_F(GCTest, ManyYoungIntoOneOldContainerEnterItOnceAndStayAlive)
{
    // A store from generation 2 first enters the container in generation 3
    // only; a later one from generation 0 must still reach 1 and 2.
    GC_SetNewObjectGeneration(2);
    ZRObjectBase* middle = Make();
    GC_SetNewObjectGeneration(0);
    global->SetObject(0, middle, 0);
    EXPECT_FALSE(g_GCGenerations[2].Contains(global));
    EXPECT_TRUE(g_GCGenerations[3].Contains(global));
    std::vector<ZRObjectBase*> young;
    for (int i = 1; i <= 500; ++i) {
        young.push_back(Make());
        global->SetObject(i, young.back(), 0);
    }
    // The 500 stores each add their own young object to set 0, while the container enters sets 1
    // to 3 just once however often it is stored into.
    EXPECT_EQ(g_GCGenerations[0].RememberedCount(), 500);
    for (int g = 1; g <= 3; ++g) {
        EXPECT_TRUE(g_GCGenerations[g].Contains(global)) << g;
        EXPECT_EQ(g_GCGenerations[g].RememberedCount(), g == 2 ? 2 : 1) << g;  // and the middle object
    }
    // Each collection starts a new epoch: stores after it enter again, and
    // every young object stays alive through minor collections and promotion.
    for (int generation = 0; generation <= 2; ++generation) {
        GC_Collect(generation);
        young.push_back(Make());
        // The size after the push serves as the variable id: 501 on the first round, right after
        // the 1 to 500 used above, so no earlier object is overwritten.
        global->SetObject(int32_t(young.size()), young.back(), 0);
        GC_Collect(0);
        for (ZRObjectBase* o : young)
            ASSERT_TRUE(Alive(o)) << generation;
        EXPECT_TRUE(Alive(middle));
    }
    // The first object went through the collection of generation 2, which moves survivors up by
    // one. The last was made after it and has only seen a collection of generation 0.
    EXPECT_EQ(young.front()->gcGeneration, 1);
    EXPECT_EQ(young.back()->gcGeneration, 0);
    ExpectSlotsConsistent();
}

TEST_F(GCTest, AnOldFunctionOverAYoungPrototypeLeavesTheSetsWhenItGoes)
{
    // Its constructor's store of the young method prototype remembers it;
    // making it keeps the mark, so its sweep takes it off the sets.
    GC_ForgetSharedPrototypes();
    ASSERT_NE(Method_GetPrototype(), nullptr);
    // The prototype was just made in generation 0, so a function made in generation 4 refers from
    // old to young as soon as its constructor has run.
    GC_SetNewObjectGeneration(4);
    CScriptRef* function = Function_CreateNative(nullptr, 0, false);
    GC_SetNewObjectGeneration(0);
    ASSERT_NE(function, nullptr);
    EXPECT_TRUE(function->objectFlags & OBJECT_FLAG_REMEMBERED);
    EXPECT_TRUE(g_GCGenerations[1].Contains(function));
    // Nothing roots the function, so this frees it. A set that still named it would hand a dead
    // address to a later collection.
    GC_Collect(4);
    for (int g = 0; g < GC_GENERATIONS; ++g)
        EXPECT_FALSE(g_GCGenerations[g].Contains(function)) << g;  // the key only: never read
}

TEST_F(GCTest, PromotionOnlyFromGenerationTwoUp)
{
    ZRObjectBase* young = Make();
    global->SetObject(0, young, 0);
    GC_Collect(0);
    EXPECT_EQ(young->gcGeneration, 0);
    GC_Collect(1);
    EXPECT_EQ(young->gcGeneration, 0);
    GC_Collect(2);
    EXPECT_EQ(young->gcGeneration, 1);
    // Remembered entries follow the object's generation. Left in set 0, the object would be
    // missing from the roots of generation 1.
    EXPECT_EQ(g_GCGenerations[0].RememberedCount(), 0);
    EXPECT_TRUE(g_GCGenerations[1].Contains(young));
    ExpectSlotsConsistent();
}

std::vector<std::string> g_ConsoleTexts;
void RecordConsole(unsigned char, const char* text) { g_ConsoleTexts.emplace_back(text); }

TEST_F(GCTest, OffMainThreadCreateAndStoreAreRefused)
{
    g_ConsoleTexts.clear();
    ZRObjectBase* young = Make();
    ZRObjectBase* peer = Make();
    ZRObjectBase* made = nullptr;
    Console_SetSink(RecordConsole);
    std::thread([&] {
        made = ZRObjectBase_New(0, 0, OBJECT_KIND_STRUCT);
        GC_WriteBarrier(global, young);
        // Three messages are expected in all: one for the refused creation and one for each
        // barrier call, including this one, which has nothing to remember.
        GC_WriteBarrier(peer, young);  // same generation: the barrier's short path
    }).join();
    Console_SetSink(nullptr);
    EXPECT_EQ(made, nullptr);
    EXPECT_FALSE(g_GCGenerations[0].Contains(young));
    const std::string frame = "THREAD SAFETY ERROR, this code can only be executed on the main thread:\n";
    ASSERT_EQ(g_ConsoleTexts.size(), 3u);
    EXPECT_EQ(g_ConsoleTexts[0],
              frame +
                  "You are allocating a struct/array on a thread - this can also be caused by putting an "
                  "object/array into a data structure (i.e. a ds_map) on a thread\n");
    for (int i = 1; i < 3; ++i)
        EXPECT_EQ(g_ConsoleTexts[i],
                  frame + "You are copying a struct/array to another struct/array or a data structure on a thread\n");
}

TEST_F(GCTest, DisposeRunsOnceThenFreesOrRevives)
{
    int32_t id = Variable_FindId("@@Dispose@@");
    if (id < 0) {
        id = Variable_Global_FindOrAdd("@@Dispose@@");
        Variable_AddName("@@Dispose@@", id);
    }
    ASSERT_GE(id, 0);
    // Forgets any id kept from an earlier test, so that the collection has to look the name up
    // itself.
    Code_SetGCDisposeId(-1);  // resolved by the collection
    GC_SetDisposeLookups(true);
    g_Disposed = 0;
    ZRObjectBase* method = Function_CreateNative(CountDispose, 0, false);
    ZRObjectBase* doomed = Make();
    doomed->SetObject(id, method, 0);
    ZRObjectBase* revived = Make();
    revived->SetObject(id, method, 0);

    // Disposing takes a pass of its own. The method may store its object somewhere reachable, so
    // the objects stay until a later collection has looked again.
    GC_Collect(0);  // both dispose; nothing is freed
    EXPECT_EQ(g_Disposed, 2);
    EXPECT_TRUE(Alive(doomed));
    EXPECT_TRUE(Alive(revived));
    EXPECT_EQ(g_GCStatus.state, GC_STATE_IDLE);

    // Rooting one of the two separates the outcomes: doomed has been disposed and is still
    // unreachable, so it is freed, while revived is kept and loses its disposed mark.
    global->SetObject(0, revived, 0);
    GC_Collect(0);
    EXPECT_EQ(g_Disposed, 2);  // not again
    EXPECT_FALSE(Alive(doomed));
    EXPECT_TRUE(Alive(revived));
    EXPECT_FALSE(revived->objectFlags & OBJECT_FLAG_DISPOSED);  // reachable again

    // Lost again; its own generation's remembered set still roots it, so a
    // collection of the global object's generation is what finds it.
    global->SetReal(0, 0.0, 0);
    GC_Collect(4);
    EXPECT_EQ(g_Disposed, 3);  // the method runs again
    EXPECT_EQ(g_DisposedSelf, reinterpret_cast<CInstance*>(revived));
    GC_Collect(4);
    EXPECT_FALSE(Alive(revived));
    GC_SetDisposeLookups(false);
}

TEST_F(GCTest, EmptiedRememberedSetShrinks)
{
    std::vector<ZRObjectBase*> young;
    for (int i = 0; i < 2000; ++i) {
        young.push_back(Make());
        global->SetObject(i, young.back(), 0);
    }
    ASSERT_EQ(g_GCGenerations[0].RememberedCount(), 2000);
    const int32_t grown = g_GCGenerations[0].RememberedBucketCount();
    // The set has to have grown beyond the 16 buckets it ends with, or the check after the second
    // collection would hold without any shrinking.
    ASSERT_GT(grown, 16);
    for (int i = 0; i < 2000; ++i) {
        global->SetReal(i, 0.0, 0);
        GC_RememberObject(young[i]);
    }
    GC_Collect(0);  // only the sets below the collected generation shrink
    EXPECT_EQ(g_GCGenerations[0].RememberedBucketCount(), grown);
    GC_Collect(1);
    EXPECT_EQ(g_GCGenerations[0].RememberedCount(), 0);
    EXPECT_EQ(g_GCGenerations[0].RememberedBucketCount(), 16);
    for (ZRObjectBase* o : young)
        EXPECT_FALSE(Alive(o));
}

TEST_F(GCTest, StepBudgetTakesTheFrameTimeLeftUnderAFixedRate)
{
    // 50 frames a second: a 20,000 us frame, 2,000 of it kept as the margin.
    struct Case {
        // In microseconds. A positive target is the budget as it stands. A negative one asks for
        // the time left in the frame, with its magnitude as the minimum.
        int64_t target;
        double rate;
        int64_t sinceFrameStart;
        int64_t previousAfterStep;  // what the last frame did after its step
        int64_t budget;
    };
    const Case cases[] = {
        {100, 50.0, 0, 0, 100},
        {-100, 0.0, 0, 0, 100},          // no fixed rate: the magnitude
        {-100, 50.0, 0, 0, 18000},
        {-100, 50.0, 15000, 0, 3000},
        {-100, 50.0, 5000, 10000, 3000},
        {-100, 50.0, 5000, 0, 13000},
        {-5000, 50.0, 15000, 0, 5000},   // never below the magnitude
        {-100, 50.0, 30000, 0, 100},     // the frame is over
    };
    const double rate = g_MainFrameClock.rate;
    const uint8_t fixed = g_MainFrameClock.fixed;
    const FrameTiming timing = g_FrameTiming;
    const int64_t now = 5000000;
    // With a rate of 50 the budget is 18,000 less the time since the frame began and less what the
    // previous frame did after its step. For the fifth row that is 18,000 - 5,000 - 10,000 =
    // 3,000. The seventh also leaves 3,000, which its minimum raises to 5,000.
    for (const Case& c : cases) {
        Platform_SetMainClockRate(c.rate);
        Platform_SetMainClockFixed(true);
        GC_SetTargetFrameTime(c.target);
        Platform_SetFrameWorkStart(now - c.sinceFrameStart);
        Code_SetGCStepTimes(1000, 500);
        // The step times above add up to 1,500, so presenting at previousAfterStep + 1,500 leaves
        // exactly previousAfterStep between the end of the step and the present.
        Platform_SetFramePresentTime(c.previousAfterStep + 1500);
        EXPECT_EQ(GC_StepBudget(now), c.budget) << c.target << " " << c.sinceFrameStart;
    }
    Platform_SetMainClockRate(rate);
    Platform_SetMainClockFixed(fixed);
    Platform_SetFrameTiming(timing);
}

ZRObjectBase* g_EngineHeld = nullptr;

TEST_F(GCTest, EngineHeldRootsArePushedOnEveryStep)
{
    g_EngineHeld = Make();
    ZRObjectBase* child = Make();
    ZRObjectBase* loose = Make();
    g_EngineHeld->SetObject(0, child, 0);
    // The callback is the only thing that keeps g_EngineHeld alive, and child lives only through
    // it. The object is a global because the lambda captures nothing.
    Code_SetGCPushEngineRoots([](GCGeneration& record) { record.PushRoot(g_EngineHeld, true); });
    GC_Collect(0);
    Code_SetGCPushEngineRoots(nullptr);
    EXPECT_TRUE(Alive(g_EngineHeld));
    EXPECT_TRUE(Alive(child));
    EXPECT_FALSE(Alive(loose));
    GC_Collect(0);  // no longer held
    EXPECT_FALSE(Alive(g_EngineHeld));
    EXPECT_FALSE(Alive(child));
}

TEST_F(GCTest, NextGenerationFollowsGrowthSurvivalAndTraversalTime)
{
    struct Case {
        int32_t g;
        int32_t touched, collected;
        int64_t traversal;
        int32_t baselineTouched, baselineCollected;
        float survival;
        int64_t youngerTraversal;
        int32_t next;
        // Shows whether the call adjusted the ratio. In the second row 4096 grows by a tenth to
        // 4505.6, while the first row, small and quick, leaves it alone.
        float survivalAfter;
    };
    const Case cases[] = {
        {0, 200, 0, 500, 0, 0, 4096.0f, -1, 0, 4096.0f},       // small and quick
        {0, 201, 0, 0, 0, 0, 4096.0f, -1, 1, 4505.6f},         // few collected for its ratio
        {0, 1000, 4000, 0, 0, 0, 4096.0f, -1, 0, 4505.6f},     // collected ratio at its limit
        {1, 1000, 100, 0, 300, 0, -1.0f, -1, 2, -1.0f},        // survivors tripled
        {1, 1000, 100, 300, 1000, 0, -1.0f, 100, 2, -1.0f},    // slow against the younger one
        {1, 1000, 100, 150, 1000, 0, -1.0f, 100, 0, -1.0f},
        {1, 1000, 100, 0, 1000, 0, 0.0f, -1, 2, 0.0f},         // no survival ratio yet
        {2, 1000, 600, 0, 1000, 0, 1.0f, 0, 0, 1.1f},          // r / e at the limit
        {3, 1000, 0, 0, 100, 0, 4096.0f, -1, 3, 4096.0f},      // up from 3 stays at 3
        {3, 1000, 0, 0, 1000, 0, 4096.0f, -1, 0, 4096.0f},
    };
    GCGeneration saved[GC_GENERATIONS];
    for (int32_t i = 0; i < GC_GENERATIONS; ++i)
        saved[i] = g_GCGenerations[i];
    for (const Case& c : cases) {
        GCGeneration& r = g_GCGenerations[c.g];
        r.touched = c.touched;
        r.collected = c.collected;
        r.traversalTime = c.traversal;
        r.baselineTouched = c.baselineTouched;
        r.baselineCollected = c.baselineCollected;
        r.survivalRatio = c.survival;
        if (c.g > 0)
            Code_SetGCTraversalTime(c.g - 1, c.youngerTraversal);
        // Cleared before the call so that the value checked below can only come from this row.
        Code_SetGCNextGeneration(-1);
        GC_ChooseNextGeneration(c.g);
        EXPECT_EQ(g_GCStatus.generationCollected, c.g);
        EXPECT_EQ(g_GCStatus.nextGeneration, c.next) << c.g << " " << c.touched << " " << c.traversal;
        EXPECT_FLOAT_EQ(r.survivalRatio, c.survivalAfter) << c.g << " " << c.touched;
        // There is no step up from generation 3 here, so the row that would go up stays and takes
        // the current touched count as its new baseline.
        if (c.g == 3 && c.next == 3) {
            EXPECT_EQ(r.baselineTouched, c.touched);
        }
        for (int32_t i = 0; i < GC_GENERATIONS; ++i)
            Code_SetGCGeneration(i, saved[i]);
    }
}

}  // namespace
