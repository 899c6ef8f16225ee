// Weak references, array holders and containers under the collector, the
// sweep thread's hand-over and the main thread's drain.
#include "Files/Base/Base_Console.h"
#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Call.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_Instance.h"
#include "Files/Code/Code_ScriptTable.h"
#include "Files/Code/Code_Variable.h"
#include "Files/Function/Function_Categories.h"
#include "Files/Function/Function_String.h"
#include "GC_TestFixture.h"

#include <string>

namespace {

// Both recorders append here, so a test that hooks the error path or the console sink can check
// the exact number of messages. SetUp empties it, which makes g_Texts[0] the first message of the
// running test.
std::vector<std::string> g_Texts;
void RecordText(const char* text) { g_Texts.emplace_back(text); }
void RecordConsole(unsigned char, const char* text) { g_Texts.emplace_back(text); }

// The returned value carries one reference to the string. A test that keeps it has to release it
// with FreeValue, and has to count it when it checks the string's reference count.
RValue Str(const char* text)
{
    RValue v;
    Value_InitString(&v, text);
    return v;
}

void Nothing(RValue& result, CInstance*, CInstance*, int, RValue*) { result.kind = VALUE_UNDEFINED; }
// Build and Fire do nothing when run. Their addresses are what matter, because script records are
// looked up by function pointer.
RValue& Build(CInstance*, CInstance*, RValue& result, int, RValue**) { return result; }
RValue& Fire(CInstance*, CInstance*, RValue& result, int, RValue**) { return result; }

// Extends the collector fixture with what the sweep thread and weak reference tests share:
// starting the thread, running one automatic collection to its end, and building and reading weak
// references.
class GCObjectsTest : public GCTest {
protected:
    void SetUp() override
    {
        GCTest::SetUp();
        g_Texts.clear();
        refId = Variable_Instance_FindOrAdd("ref");
    }

    // Frees the sweep thread's objects there: automatic steps with a budget
    // large enough for one step to finish marking.
    void StartThread()
    {
        Code_SetGCMultithreaded(true);
        // The target time is in microseconds, so this allows ten seconds a step. Marking then ends
        // within one GC_Collect(-1), and the tests can count on the sweep being handed over by
        // that call.
        GC_SetTargetFrameTime(10000000);
        GC_StartThread();
        // A failed ASSERT inside a helper returns from the helper only. The calling test carries
        // on, so its own later checks have to fail too.
        ASSERT_TRUE(GC_SweepThreadRunning());
    }
    // One whole automatic collection (an unforced step comes back while the
    // thread is busy).
    void Collection()
    {
        // The counter moves when a collection has finished its pass, so a change from the noted
        // value is the signal to stop. The loop bound turns a collector that never gets there into
        // a failed assertion instead of a hang.
        const int32_t counter = g_GCStatus.collectionCounter;
        for (int i = 0; i < 100000 && g_GCStatus.collectionCounter == counter; ++i)
            GC_Collect(-1);
        ASSERT_NE(g_GCStatus.collectionCounter, counter);
    }
    // Reads the weak reference through its "ref" variable, the way a script would. A null result
    // covers every kind other than an object, so callers check the masked kind as well to tell
    // undefined from something unexpected.
    ZRObjectBase* ReadRef(CWeakRef* weak, uint32_t* kind)
    {
        RValue* value = weak->FindVarRef(refId);
        *kind = value->kind & KIND_MASK;
        return *kind == VALUE_OBJECT ? value->obj : nullptr;
    }
    // Links both directions: the weak reference points at its target, and the target lists the
    // weak reference. The list is what lets a dying target clear its weak references, and what
    // keeps an otherwise unheld one alive. Root the result to have it outlive the target.
    CWeakRef* WeakTo(ZRObjectBase* target)
    {
        auto* weak = new CWeakRef();
        weak->SetTarget(target);
        target->AddWeakRef(weak);
        return weak;
    }

    // Id of the variable "ref", looked up in SetUp because ReadRef needs it; -1 until then.
    int32_t refId = -1;
};

// ---- Weak references ----

// The built-ins over the collector: alive while the struct is reachable,
// false once a collection has freed it.
TEST_F(GCObjectsTest, WeakRefBuiltinsFollowTheCollector)
{
    ZRObjectBase* target = Make();
    global->SetObject(0, target, 0);
    RValue args[1];
    args[0].FromObject(target);
    RValue weak;
    F_weak_ref_create(weak, nullptr, nullptr, 1, args);
    ASSERT_EQ(weak.kind, static_cast<uint32_t>(VALUE_OBJECT));
    // The local RValue is no root. Without this store the weak reference would go together with
    // its target, and the last F_weak_ref_alive call would read a deleted object.
    global->SetObject(1, weak.obj, 0);
    RValue alive;
    F_weak_ref_alive(alive, nullptr, nullptr, 1, &weak);
    EXPECT_EQ(alive.kind, static_cast<uint32_t>(VALUE_BOOL));
    EXPECT_EQ(alive.real, 1.0);
    GC_Collect(4);
    F_weak_ref_alive(alive, nullptr, nullptr, 1, &weak);
    EXPECT_EQ(alive.real, 1.0);

    // Overwriting the variable with a number drops the only strong reference. The weak reference
    // in variable 1 must not count as one.
    global->SetReal(0, 0.0, 0);
    GC_Collect(4);
    EXPECT_FALSE(Alive(target));
    F_weak_ref_alive(alive, nullptr, nullptr, 1, &weak);
    EXPECT_EQ(alive.kind, static_cast<uint32_t>(VALUE_BOOL));
    EXPECT_EQ(alive.real, 0.0);
    weak.MakeUnset();
}

TEST_F(GCObjectsTest, WeakRefReadsItsTargetThenUndefinedOnceFreed)
{
    ZRObjectBase* target = Make();
    global->SetObject(0, target, 0);
    CWeakRef* weak = WeakTo(target);
    global->SetObject(1, weak, 0);
    EXPECT_STREQ(weak->className, "WeakRef");
    EXPECT_EQ(weak->protoObject, Struct_SharedPrototype());

    uint32_t kind = 0;
    EXPECT_EQ(ReadRef(weak, &kind), target);
    GC_Collect(4);
    EXPECT_TRUE(Alive(target));
    EXPECT_EQ(ReadRef(weak, &kind), target);

    global->SetReal(0, 0.0, 0);
    GC_Collect(4);
    EXPECT_FALSE(Alive(target));
    ASSERT_TRUE(Alive(weak));  // the weak reference itself stays valid
    EXPECT_EQ(weak->target, nullptr);
    EXPECT_EQ(ReadRef(weak, &kind), nullptr);
    EXPECT_EQ(kind, uint32_t(VALUE_UNDEFINED));
}

TEST_F(GCObjectsTest, RefIndexedAsAnArrayIsReported)
{
    // Neither object is rooted, which is fine here because no collection runs before the test
    // ends.
    CWeakRef* weak = WeakTo(Make());
    ErrorHook old = Error_SetHook(RecordText);
    RValue result = RValue::Undefined();
    // Passing one argument is what makes this an indexed read; the value 3 itself plays no part in
    // the message.
    RValue index = RValue::Int64(3);
    RValue* args[1] = {&index};
    CWeakRef::GetRef(result, reinterpret_cast<CInstance*>(weak), nullptr, 1, args);
    // The old hook goes back before the assertions, since a failing ASSERT_EQ leaves the test at
    // once and would otherwise keep RecordText installed for later tests.
    Error_SetHook(old);
    ASSERT_EQ(g_Texts.size(), 1u);
    EXPECT_EQ(g_Texts[0], "trying to index a property which is not an array");
}

TEST_F(GCObjectsTest, OnlyWeaklyHeldWeakRefLivesAsLongAsItsTarget)
{
    ZRObjectBase* target = Make();
    global->SetObject(0, target, 0);
    CWeakRef* weak = WeakTo(target);  // held by nothing but the target's list
    GC_Collect(4);
    ASSERT_TRUE(Alive(weak));
    EXPECT_EQ(weak->target, target);

    // Deleted with its target: only its slot may be looked at afterwards.
    const int32_t slot = weak->gcSlot;
    global->SetReal(0, 0.0, 0);
    GC_Collect(4);
    EXPECT_FALSE(Alive(target));
    // Compares addresses without reading the deleted object. The slot may be empty or already
    // reused, so the check is that it no longer holds this weak reference, not that it is null.
    EXPECT_NE(g_GCSlotTable.At(slot), static_cast<ZRObjectBase*>(weak));
}

TEST_F(GCObjectsTest, RetargetingLeavesTheOldTargetsList)
{
    ZRObjectBase* a = Make();
    ZRObjectBase* b = Make();
    global->SetObject(0, a, 0);
    global->SetObject(1, b, 0);
    CWeakRef* weak = WeakTo(a);
    global->SetObject(2, weak, 0);
    weak->SetTarget(b);
    b->AddWeakRef(weak);
    // One weak reference may sit in one target's list only. Had it stayed in the list of a,
    // freeing a below would have cleared a target that is by then b.
    EXPECT_EQ(a->weakRefCount, 0u);
    EXPECT_EQ(b->weakRefCount, 1u);

    global->SetReal(0, 0.0, 0);
    GC_Collect(4);
    ASSERT_FALSE(Alive(a));
    EXPECT_EQ(weak->target, b);  // freeing the old target left it alone

    global->SetReal(1, 0.0, 0);
    GC_Collect(4);
    ASSERT_FALSE(Alive(b));
    EXPECT_EQ(weak->target, nullptr);
    EXPECT_TRUE(Alive(weak));
}

// ---- Method values ----

TEST_F(GCObjectsTest, MethodValuesShareOneRootedMethodPrototype)
{
    Code_SetMethodPrototype(nullptr);  // made anew now that a root container exists
    CScriptRef* function = Function_CreateNative(Nothing, 2, false);
    ZRObjectBase* prototype = g_pMethodPrototype;
    ASSERT_NE(prototype, nullptr);
    EXPECT_EQ(function->protoObject, prototype);
    EXPECT_EQ(prototype->objectKind, OBJECT_KIND_SHARED_PROTOTYPE);
    EXPECT_STREQ(prototype->className, "[[Method]]");
    EXPECT_TRUE(ObjectMap::Contains(g_pRootContainer->objectMap, prototype));
    // Constructed directly instead of through Function_CreateNative, to show that the constructor
    // itself sets the shared prototype.
    auto* method = new CScriptRef(0, VALUE_UNSET);
    EXPECT_EQ(method->protoObject, prototype);
    method->name = "shoot";

    // Its "toString" is a function object naming the method it runs on.
    RValue found;
    JS_GetProperty(method, &found, "toString");
    ASSERT_EQ(found.kind & KIND_MASK, VALUE_OBJECT);
    ASSERT_TRUE(found.obj->IsMethod());
    auto* toString = static_cast<CScriptRef*>(found.obj);
    found.MakeUnset();
    EXPECT_EQ(toString->protoObject, prototype);
    RValue text;
    // The routine takes the method it describes as self, so the name in the text comes from the
    // object passed here and not from the toString function.
    toString->builtinRoutine(text, Code_ObjectAsInstance(method), nullptr, 0, nullptr);
    EXPECT_STREQ(Value_StringText(&text), "function shoot");

    // The slot number is noted now because the function is deleted by the collection, after which
    // its own fields can't be read.
    const int32_t functionSlot = function->gcSlot;
    GC_Collect(4);  // no method value left (they are deleted): the root container keeps it
    EXPECT_NE(g_GCSlotTable.At(functionSlot), static_cast<ZRObjectBase*>(function));
    EXPECT_TRUE(Alive(prototype));
    EXPECT_EQ(Method_GetPrototype(), prototype);
}

TEST_F(GCObjectsTest, MethodCreateTakesConstructorBitAndMethodObjectFromTheScript)
{
    Code_ScriptClear();
    Code_ScriptAdd("qfl_Script_build", Build);
    Code_ScriptAdd("qfl_Script_fire", Fire);
    // The top bit of codeIndex marks a constructor. 0x80000004 has it set above the index 4, so
    // methods made from Build get OBJECT_FLAG_CONSTRUCTOR; the plain 5 given to Fire leaves it
    // clear.
    Script_FindByFunction(reinterpret_cast<const void*>(&Build))->codeIndex = static_cast<int32_t>(0x80000004u);
    Script_FindByFunction(reinterpret_cast<const void*>(&Fire))->codeIndex = 5;
    struct Case {
        CompiledScriptFunction function;
        bool constructor;
        const char* name;
    };
    const Case cases[] = {{Build, true, "qfl_Script_build"}, {Fire, false, "qfl_Script_fire"}};
    for (const Case& c : cases) {
        RValue first, second;
        // Two methods are made from the same script, one unbound and one bound to the global
        // object. Binding belongs to the single method, while methodObject is shared through the
        // script record.
        Method_Create(&first, c.function, nullptr);
        Method_Create(&second, c.function, global);
        auto* a = static_cast<CScriptRef*>(first.obj);
        auto* b = static_cast<CScriptRef*>(second.obj);
        EXPECT_EQ((a->objectFlags & OBJECT_FLAG_CONSTRUCTOR) != 0, c.constructor) << c.name;
        ASSERT_NE(a->methodObject, nullptr);
        EXPECT_STREQ(a->methodObject->className, c.name);
        EXPECT_EQ(b->methodObject, a->methodObject);  // made once per script
        EXPECT_EQ(b->boundSelf.obj, global);
        first.MakeUnset();
        second.MakeUnset();
    }
    // A function without a script record gets neither.
    RValue plain;
    // The lambda's address was never passed to Code_ScriptAdd, so the lookup by function finds no
    // record to take a constructor bit or a method object from.
    Method_Create(&plain, [](CInstance*, CInstance*, RValue& r, int, RValue**) -> RValue& { return r; }, nullptr);
    EXPECT_EQ(static_cast<CScriptRef*>(plain.obj)->methodObject, nullptr);
    EXPECT_EQ(plain.obj->objectFlags & OBJECT_FLAG_CONSTRUCTOR, 0u);
    plain.MakeUnset();
    Code_ScriptClear();
}

// ---- Containers ----

TEST_F(GCObjectsTest, ContainerHoldsEachObjectOnceAndKeepsItAlive)
{
    auto* container = new GCObjectContainer();
    global->SetObject(0, container, 0);
    ZRObjectBase* held = Make();
    ASSERT_TRUE(GCObjectContainer::MapInsert(container->objectMap, held, held));
    // Inserting a key that is already present still reports success but adds no second entry, so
    // one Remove is enough to drop the object.
    ASSERT_TRUE(GCObjectContainer::MapInsert(container->objectMap, held, held));
    // MapInsert is given the map and not its container, so the collector has to be told separately
    // which object now refers to held.
    GC_WriteBarrier(container, held);
    EXPECT_EQ(ObjectMap::Count(container->objectMap), 1);

    GC_Collect(4);
    EXPECT_TRUE(Alive(held));
    EXPECT_TRUE(ObjectMap::Remove(container->objectMap, held));
    EXPECT_FALSE(ObjectMap::Remove(container->objectMap, held));
    GC_Collect(4);
    EXPECT_FALSE(Alive(held));
    EXPECT_TRUE(Alive(container));
}

TEST_F(GCObjectsTest, RootContainerAddRemoveAndShrink)
{
    ASSERT_NE(g_pRootContainer, nullptr);
    ObjectMap* map = g_pRootContainer->objectMap;
    // The root container may already hold other objects, such as prototypes, so the counts are
    // checked relative to this one.
    const int32_t before = ObjectMap::Count(map);
    std::vector<ZRObjectBase*> held;
    // Adding twice must count once: 40 objects added 80 times raise the count by 40, and a single
    // removal each brings it back to the start.
    for (int i = 0; i < 40; ++i) {
        held.push_back(Make());
        GC_AddToRootContainer(held.back());
        GC_AddToRootContainer(held.back());
    }
    EXPECT_EQ(ObjectMap::Count(map), before + 40);
    const int32_t grown = ObjectMap::BucketCount(map);
    GC_Collect(4);
    for (ZRObjectBase* o : held)
        EXPECT_TRUE(Alive(o));
    for (ZRObjectBase* o : held)
        GC_RemoveFromContainer(o);
    EXPECT_EQ(ObjectMap::Count(map), before);
    EXPECT_LT(ObjectMap::BucketCount(map), grown);
    GC_Collect(4);
    for (ZRObjectBase* o : held)
        EXPECT_FALSE(Alive(o));
}

// The handler is held by the root container because nothing else keeps it reachable. Installing a
// second one has to add it and let go of the first, and passing undefined has to let go of the
// last, or replaced handlers would never be freed.
TEST_F(GCObjectsTest, UnhandledHandlerMovesInTheRootContainer)
{
    ObjectMap* map = g_pRootContainer->objectMap;
    RValue first;
    first.v64 = 0;
    first.obj = Function_CreateNative(Nothing, 0, false);
    first.flags = 0;
    first.kind = VALUE_OBJECT;
    RValue second = first;
    second.obj = Function_CreateNative(Nothing, 0, false);
    RValue result = RValue::Undefined();
    F_exception_unhandled_handler(result, nullptr, nullptr, 1, &first);
    EXPECT_TRUE(ObjectMap::Contains(map, first.obj));
    F_exception_unhandled_handler(result, nullptr, nullptr, 1, &second);
    EXPECT_FALSE(ObjectMap::Contains(map, first.obj));
    EXPECT_TRUE(ObjectMap::Contains(map, second.obj));
    RValue none = RValue::Undefined();
    F_exception_unhandled_handler(result, nullptr, nullptr, 1, &none);
    EXPECT_FALSE(ObjectMap::Contains(map, second.obj));
    result.FreeValue();
}

TEST_F(GCObjectsTest, DyingArraysInsideDyingObjectsAreReleasedBeforeAnyRecordGoes)
{
    // Made in this order the holders sit above the struct, so the sweep
    // (last slot first) reaches them before the struct that holds one.
    ZRObjectBase* owner = Make();
    RValue inner;
    Value_MakeArray(&inner);
    RValue outer;
    Value_MakeArray(&outer);
    ValueArray_Put(&outer, &inner, nullptr, 0);
    owner->SetValue(1, &outer, 0);
    owner->SetValue(2, &inner, 0);
    // Gives up the test's own references, so that the arrays are held by owner alone, with inner
    // also held by outer. The kind is then overwritten so that the locals no longer name the
    // arrays.
    for (RValue* v : {&inner, &outer}) {
        v->FreeValue();
        v->kind = VALUE_UNDEFINED;
    }
    const int32_t live = g_GCSlotTable.liveCount;
    GC_Collect(0);  // the sanitizer build checks that no record is read after it went
    // The three that go are the struct and the two array holders.
    EXPECT_EQ(g_GCSlotTable.liveCount, live - 3);
    EXPECT_FALSE(Alive(owner));
}

// ---- The sweep thread ----

TEST_F(GCObjectsTest, SweepThreadDefersStringsAndHoldersToTheMainThread)
{
    StartThread();
    RValue text = Str("held by the test too");
    ZRObjectBase* object = Make();  // unreachable: only a string variable
    object->SetValue(1, &text, 0);
    RValue array;
    Value_MakeArray(&array);
    ValueArray_Put(&array, &text, nullptr, 0);
    // Taken before the kind is overwritten, since the later checks compare the deferred holder
    // with this address.
    GCArrayThing* holder = array.arr->holder;
    array.kind = VALUE_UNDEFINED;  // the holder is unreachable from here on
    // One reference each for the local, the struct's variable and the array's element.
    ASSERT_EQ(text.str->count, 3);
    const int32_t mainFree = VarSlotPool_MainFreeCount();

    Collection();
    // The thread fills the release context while it sweeps, so the checks below must wait until it
    // is done.
    GC_WaitForSweep();
    EXPECT_EQ(text.str->count, 3);  // nothing released off the main thread
    GCReleaseContext& context = g_GCReleaseContext;
    // The two deferred values are the string from the struct's variable and the one from the
    // array's element. That is also why the holder's record is already empty although the holder
    // still exists.
    EXPECT_EQ(context.deferredCount, 2);
    ASSERT_EQ(context.arrayHolderCount, 1);
    EXPECT_EQ(context.arrayHolders[0], holder);
    EXPECT_EQ(holder->record->length, 0);  // not deleted yet
    EXPECT_EQ(VarSlotPool_MainFreeCount(), mainFree);

    GC_DrainDeferred();
    // The drain gives back both deferred references, 3 - 2 = 1, which leaves the test's own.
    EXPECT_EQ(text.str->count, 1);
    EXPECT_EQ(VarSlotPool_MainFreeCount(), mainFree + 1);  // the variable's slot, in the same drain
    EXPECT_EQ(g_ObjectPools[OBJECT_KIND_STRUCT], object);   // pooled again
    EXPECT_EQ(context.arrayHolderCount, 1);                 // waits for the next work cycle

    // Nothing to hand over, but the waiting holder still starts a cycle.
    Collection();
    GC_WaitForSweep();
    EXPECT_EQ(context.arrayHolderCount, 0);
    text.FreeValue();
}

TEST_F(GCObjectsTest, MultithreadedSwitchTakesEffectAtTheNextSweep)
{
    StartThread();
    GC_SetTargetFrameTime(1);  // marking spreads over many steps
    MakeGraph(5000, 21);
    // Taken before the first step, while the graph is complete and no object has been freed.
    const auto reachable = Reachable();
    GC_Collect(-1);
    ASSERT_EQ(g_GCStatus.state, GC_STATE_MARKING);
    // The request arrives in the middle of a pass. The setting must hold its old value until
    // marking ends, so that one sweep is not split between two ways of freeing.
    GC_SetMultithreadedRequested(false);
    EXPECT_TRUE(g_GCSettings.multithreaded);
    while (g_GCStatus.state == GC_STATE_MARKING)
        GC_Collect(-1);
    EXPECT_FALSE(g_GCSettings.multithreaded);
    // That sweep already freed on the main thread: nothing went over.
    EXPECT_TRUE(GC_SweepIdle());
    ExpectLiveSetIs(reachable);

    // Back on: the next sweep hands the unreachable over again.
    GC_SetMultithreadedRequested(true);
    GC_SetTargetFrameTime(10000000);
    ZRObjectBase* loose = Make();
    GC_Collect(-1);
    EXPECT_TRUE(g_GCSettings.multithreaded);
    // Waiting comes first: the drain finishes on the main thread what the sweep thread has handed
    // back.
    GC_WaitForSweep();
    GC_DrainDeferred();
    EXPECT_FALSE(Alive(loose));
    ExpectSlotsConsistent();
}

TEST_F(GCObjectsTest, DrainReportsValuesThatAreNeitherStringsNorArrays)
{
    RValue real = RValue::Real(2.5);
    // Pushed straight into the context, because a sweep defers only strings and arrays and would
    // not produce this case by itself.
    ASSERT_TRUE(g_GCReleaseContext.PushValue(&real, false));
    Console_SetSink(RecordConsole);
    GC_DrainDeferred();
    Console_SetSink(nullptr);
    ASSERT_EQ(g_Texts.size(), 1u);
    EXPECT_EQ(g_Texts[0], "Invalid rval found in decref list\n");
    EXPECT_EQ(real.kind, uint32_t(VALUE_UNSET));
    EXPECT_EQ(g_GCReleaseContext.deferredCount, 0);
}

// ---- gc_get_stats ----

TEST_F(GCObjectsTest, StatsCountLiveObjectsPerGeneration)
{
    int32_t index = -1;
    // The function table outlives a single test, so registration runs only when the name isn't
    // there yet.
    if (!Function_Find("gc_get_stats", &index))
        GC_RegisterFunctions();
    ASSERT_TRUE(Function_Find("gc_get_stats", &index));
    const char* name;
    BuiltinRoutine routine;
    int32_t argc;
    ASSERT_TRUE(Function_GetInfo(index, &name, &routine, &argc));
    EXPECT_EQ(argc, 0);

    for (int i = 0; i < 3; ++i)
        global->SetObject(10 + i, Make(), 0);
    // Generation 0 is collected first so that the statistics describe a known collection: the
    // table below expects generation_collected to be 0 and compares against the counters of that
    // record.
    GC_Collect(0);
    RValue stats = RValue::Undefined();
    routine(stats, nullptr, nullptr, 0, nullptr);
    ASSERT_EQ(stats.kind & KIND_MASK, uint32_t(VALUE_OBJECT));
    ZRObjectBase* s = stats.obj;
    struct Expected {
        const char* name;
        double value;
    } table[] = {
        {"num_generations", 5},
        {"gc_frame", double(g_GCStatus.collectionCounter)},
        {"generation_collected", 0},
        {"objects_touched", double(g_GCGenerations[0].touched)},
        {"objects_collected", double(g_GCGenerations[0].collected)},
    };
    for (const Expected& e : table) {
        RValue* member = s->FindSlotByName(e.name);
        ASSERT_NE(member, nullptr) << e.name;
        EXPECT_EQ(member->real, e.value) << e.name;
    }
    RValue* counts = s->FindSlotByName("num_objects_in_generation");
    ASSERT_NE(counts, nullptr);
    ASSERT_EQ(counts->kind & KIND_MASK, uint32_t(VALUE_ARRAY));
    ASSERT_EQ(counts->arr->length, 5);
    double total = 0;
    for (int g = 0; g < 5; ++g)
        total += counts->arr->items[g].real;
    // Counted before the struct and its array's holder were made.
    EXPECT_EQ(total, double(g_GCSlotTable.liveCount - 2));
    // A lower bound, since generation 0 may hold more than the three structs stored in the global
    // object.
    EXPECT_GE(counts->arr->items[0].real, 3.0);
}

}  // namespace
