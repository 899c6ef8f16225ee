// The object base: lookup along prototypes, typed setters, weak-reference
// lists, pooling and freeing, marking, native classes, the store into a
// local, and the slot pool.
#include "Code_TestSupport.h"

#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_Property.h"
#include "Files/Code/Code_StructPrototype.h"
#include "Files/Code/Code_Variable.h"
#include "Files/Code/Code_VariableStamp.h"
#include "Platform/MemoryManager_Pool.h"
#include "Platform/Nursery.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace {

// Exercises script objects directly, without running any script: slots are created, read,
// overwritten and freed, and reference counts, pool heads and collector state are compared before
// and after. Much of that state is global, so SetUp starts a new collector pass with an empty mark
// stack and no generation filter, and TearDown empties the stack and the nursery again. Tests
// destroy the objects they make by hand, since an object held in a slot or as a prototype is not
// freed with its holder. Several tests read an object after Destroy, which works for pooled kinds
// because those go to a free list and are not deleted.
class Objects : public ValueTest {
protected:
    void SetUp() override
    {
        ValueTest::SetUp();
        Code_StartGCPass();  // a fresh pass: nothing is marked yet
        Code_EmptyGCMarkStack();
        Code_SetGCMarkFilter(GC_NO_FILTER_GENERATION, false);
        // -1 stands for no generation noted, so a test can tell whether its own writes lowered or
        // set the value.
        Code_SetGCOldestTouchedGeneration(-1);
    }
    void TearDown() override
    {
        Code_EmptyGCMarkStack();
        // Accessor reads leave temporaries in the nursery; they are dropped before the base class
        // takes down the rest of the value state.
        Nursery_Reset();
        ValueTest::TearDown();
    }

    static bool Queued(const ZRObjectBase* object)
    {
        for (int32_t i = 0; i < g_GCMarkStack.count; ++i)
            if (g_GCMarkStack.entries[i].object == object)
                return true;
        return false;
    }
    // Strips the bits outside the basic kind, so a comparison is not upset by extra marks stored
    // in the same field.
    static uint32_t Kind(const RValue* v) { return v->kind & KIND_MASK; }
};

TEST_F(Objects, KindsPooledAndNamed)
{
    // The loop runs one step past each end of the range, so -1 and OBJECT_KIND_COUNT are checked
    // as well: an out-of-range kind has to answer false.
    for (int32_t kind = -1; kind <= OBJECT_KIND_COUNT; ++kind)
        EXPECT_EQ(ObjectKind_IsPooled(kind), kind == 0 || kind == 2 || kind == 4) << kind;
    EXPECT_STREQ(ObjectKind_Name(OBJECT_KIND_STRUCT), "struct");
    EXPECT_STREQ(ObjectKind_Name(OBJECT_KIND_WEAK_REF), "weak reference");
    EXPECT_STREQ(ObjectKind_Name(OBJECT_KIND_SHARED_PROTOTYPE), "shared prototype");
    EXPECT_STREQ(ObjectKind_Name(17), "unknown");
    EXPECT_STREQ(ObjectKind_Name(30), "unknown");
    // The header as the collector and compiled code read it.
    ZRObjectBase* o = ZRObjectBase_New(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
    // Gives a field's byte offset from the start of the object. The numbers below are a fixed
    // layout, so adding or moving a field ahead of one of them breaks code that reads the header
    // by offset.
    auto at = [o](const void* field) { return static_cast<const char*>(field) - reinterpret_cast<const char*>(o); };
    EXPECT_EQ(at(&o->varMap), 8);
    EXPECT_EQ(at(&o->weakRefCount), 80);
    EXPECT_EQ(at(&o->objectKind), 112);
    EXPECT_EQ(at(&o->mapResetMark), 120);
    o->Destroy(false);
}

// ---- Lookup ----

TEST_F(Objects, PrototypeIsReadThroughButAWriteHidesIt)
{
    ZRObjectBase* proto = ZRObjectBase_New(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
    ZRObjectBase* object = ZRObjectBase_New(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
    ZRObjectBase* root = ZRObjectBase_New(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
    // Builds the chain object, proto, root. Ids 3 and 4 are stored at different depths, so a hit
    // shows how far the search went.
    object->protoObject = proto;
    proto->protoObject = root;
    *root->GetOrCreateSlot(3) = RValue::Real(30);
    *proto->GetOrCreateSlot(4) = RValue::Real(40);

    EXPECT_EQ(object->FindVarRef(4), proto->FindSlot(4));
    EXPECT_EQ(object->FindVarRef(3), root->FindSlot(3));  // the whole chain, first hit wins
    EXPECT_EQ(object->FindSlot(3), nullptr);
    // Asking for a slot to write does not return the inherited one. The object gets its own slot,
    // which starts unset and does not copy the 30 held by root; from then on it hides root's value
    // for this object.
    RValue* own = object->GetOrCreateVarRef(3);
    EXPECT_NE(own, root->FindSlot(3));
    EXPECT_EQ(Kind(own), VALUE_UNSET);
    *own = RValue::Real(1);
    EXPECT_EQ(object->FindVarRef(3), own);
    EXPECT_EQ(root->FindSlot(3)->real, 30.0);

    root->Destroy(false);
    proto->Destroy(false);
    object->Destroy(false);
}

TEST_F(Objects, AMissingVariableGetsAnOwnSlotOfTheNewSlotKind)
{
    ZRObjectBase* plain = ZRObjectBase_New(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
    // The second constructor argument is the kind that slots created later start with, so a
    // missing variable reads as undefined here and as unset in plain.
    ZRObjectBase* arguments = ZRObjectBase_New(0, VALUE_UNDEFINED, OBJECT_KIND_STRUCT);
    EXPECT_EQ(plain->varMap, nullptr);
    // A read of a missing id is not free of effects: FindVarRef creates the map if there is none
    // and adds a slot to it. FindSlot is the lookup that returns null and changes nothing.
    RValue* fresh = plain->FindVarRef(9);
    ASSERT_NE(plain->varMap, nullptr);  // made by the first lookup
    EXPECT_EQ(plain->mapResetMark, 0);
    EXPECT_EQ(Kind(fresh), VALUE_UNSET);
    EXPECT_EQ(fresh->v64, 0);
    EXPECT_EQ(plain->FindVarRef(9), fresh);  // the second read finds it
    EXPECT_EQ(plain->varMap->used, 1);
    EXPECT_EQ(Kind(arguments->FindVarRef(1)), VALUE_UNDEFINED);
    EXPECT_EQ(Kind(arguments->GetOrCreateSlot(2)), VALUE_UNDEFINED);

    // An id no map can hold never yields null, and never lands in the map.
    RValue* scratch = plain->GetOrCreateSlot(-1);
    ASSERT_NE(scratch, nullptr);
    EXPECT_EQ(Kind(scratch), VALUE_UNSET);
    EXPECT_EQ(plain->varMap->used, 1);
    plain->Destroy(false);
    arguments->Destroy(false);
}

// A native property backed by static fields, because the getter and setter are plain function
// pointers with no object of their own. A test sets s_value and, if it counts reads, s_reads
// before use, since both keep their values from one test to the next.
struct Gauge {
    static double s_value;
    static int s_reads;
    static void Get(RValue& result, CInstance*, CInstance*, int, RValue**)
    {
        ++s_reads;
        result.FromReal(s_value);
    }
    static void Set(RValue&, CInstance*, CInstance*, int, RValue** args) { s_value = args[0]->AsReal(); }
};
double Gauge::s_value = 0;
int Gauge::s_reads = 0;

TEST_F(Objects, AnAccessorIsReadThroughANurseryTemporary)
{
    ZRObjectBase* holder = ZRObjectBase_New(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
    ZRObjectBase* proto = ZRObjectBase_New(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
    ZRObjectBase* property = Property_New(nullptr, &Gauge::Get, &Gauge::Set);
    ASSERT_EQ(property->objectKind, OBJECT_KIND_PROPERTY);
    EXPECT_STREQ(property->className, "Property");
    // The property object sits in an ordinary slot of the prototype. What makes it an accessor is
    // its object kind, which FindVarRef acts on and FindSlot ignores.
    proto->SetObject(5, property, 0);
    holder->protoObject = proto;

    Gauge::s_value = 7.5;
    Gauge::s_reads = 0;
    const NurseryInfo before = Nursery_GetInfo();
    RValue* read = holder->FindVarRef(5);  // found on the prototype, read with holder as self
    EXPECT_NE(read, proto->FindSlot(5));
    EXPECT_EQ(Kind(read), VALUE_REAL);
    EXPECT_EQ(read->real, 7.5);
    EXPECT_EQ(Gauge::s_reads, 1);
    const NurseryInfo after = Nursery_GetInfo();
    // The temporary either takes room in the current nursery block or forces an overflow block, so
    // one of the two figures has to change.
    EXPECT_TRUE(after.remaining != before.remaining || after.overflowBlocks != before.overflowBlocks);
    // The accessor itself stays where it is; FindSlot does not read through.
    EXPECT_EQ(proto->FindSlot(5)->obj, property);
    EXPECT_EQ(holder->FindSlot(5), nullptr);

    holder->Destroy(false);
    proto->Destroy(false);
    property->Destroy(false);
}

TEST_F(Objects, NamesResolveThroughTheVariableTable)
{
    ZRObjectBase* object = ZRObjectBase_New(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
    EXPECT_FALSE(object->HasVariable("objtest_hp"));  // no map yet
    // Looking a name up must not register it, otherwise a mere query would grow the variable
    // table. The next line confirms that the name still has no id.
    EXPECT_EQ(object->FindSlotByName("objtest_never_named"), nullptr);
    EXPECT_EQ(Variable_FindId("objtest_never_named"), -1);

    // SlotByName, in contrast, does two things: it gives the name an id at or above
    // VARIABLE_ID_BASE and creates the object's slot for it.
    RValue* slot = object->SlotByName("objtest_hp");  // registers the name
    const int32_t id = Variable_FindId("objtest_hp");
    ASSERT_GE(id, VARIABLE_ID_BASE);
    EXPECT_EQ(object->FindSlot(id), slot);
    EXPECT_EQ(object->FindSlotByName("objtest_hp"), slot);
    EXPECT_STREQ(Variable_GetName(id), "objtest_hp");
    // The slot exists but is unset: not a variable the object has.
    EXPECT_FALSE(object->HasVariable("objtest_hp"));
    object->SetRealByName("objtest_hp", 3, 0);
    EXPECT_TRUE(object->HasVariable("objtest_hp"));
    const RValue undefined = RValue::Undefined();
    object->SetValueByName("objtest_hp", &undefined, 0);
    EXPECT_TRUE(object->HasVariable("objtest_hp"));  // undefined is a value
    object->Destroy(false);
}

// ---- Typed writes ----

TEST_F(Objects, TypedSettersStoreTheirKinds)
{
    ZRObjectBase* object = ZRObjectBase_New(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
    ZRObjectBase* other = ZRObjectBase_New(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
    // One row per setter. The setters are captureless lambdas, which convert to plain function
    // pointers; the second parameter is the object to store, and rows that do not need it leave it
    // unnamed.
    struct Case {
        const char* what;
        RValue* (*set)(ZRObjectBase*, ZRObjectBase*);
        uint32_t kind;
        double real;  // checked for real and bool
        int64_t v64;  // checked for the others
    };
    // SetBool looks at the low byte alone: 0x101 has a low byte of 1 and stores true, while 0x100
    // has a low byte of 0 and stores false although the whole number is not zero. A bool is kept
    // as the real 1.0 or 0.0.
    const Case cases[] = {
        {"SetInt", [](ZRObjectBase* o, ZRObjectBase*) { return o->SetInt(1, -7, 1); }, VALUE_REAL, -7.0, 0},
        {"SetReal", [](ZRObjectBase* o, ZRObjectBase*) { return o->SetReal(1, 2.5, 1); }, VALUE_REAL, 2.5, 0},
        {"SetBool 1", [](ZRObjectBase* o, ZRObjectBase*) { return o->SetBool(1, 1, 1); }, VALUE_BOOL, 1.0, 0},
        {"SetBool 0", [](ZRObjectBase* o, ZRObjectBase*) { return o->SetBool(1, 0, 1); }, VALUE_BOOL, 0.0, 0},
        {"SetBool low byte", [](ZRObjectBase* o, ZRObjectBase*) { return o->SetBool(1, 0x101, 1); }, VALUE_BOOL, 1.0, 0},
        {"SetBool 0x100", [](ZRObjectBase* o, ZRObjectBase*) { return o->SetBool(1, 0x100, 1); }, VALUE_BOOL, 0.0, 0},
        {"SetInt64", [](ZRObjectBase* o, ZRObjectBase*) { return o->SetInt64(1, int64_t(1) << 40, 1); }, VALUE_INT64, 0, int64_t(1) << 40},
        {"SetRef", [](ZRObjectBase* o, ZRObjectBase*) { return o->SetRef(1, 0x100000100000003ll, 1); }, VALUE_REF, 0, 0x100000100000003ll},
        {"SetObject", [](ZRObjectBase* o, ZRObjectBase* x) { return o->SetObject(1, x, 1); }, VALUE_OBJECT, 0, 0},
        {"SetPtrByName", [](ZRObjectBase* o, ZRObjectBase* x) { return o->SetPtrByName("objtest_ptr", x, 1); }, VALUE_PTR, 0, 0},
    };
    for (const Case& c : cases) {
        // A string held before must be released by every setter.
        RValue held = Str("old");
        object->SetValue(1, &held, 0);
        object->SetValueByName("objtest_ptr", &held, 0);
        // Three references: held itself, slot 1 and the slot of objtest_ptr. A setter overwrites
        // one of the two slots, so the count must drop to exactly 2; 3 would mean a leak and 1 a
        // double release.
        ASSERT_EQ(held.str->count, 3) << c.what;
        RValue* slot = c.set(object, other);
        ASSERT_NE(slot, nullptr) << c.what;
        EXPECT_EQ(held.str->count, 2) << c.what;
        EXPECT_EQ(slot->kind, c.kind) << c.what;
        EXPECT_EQ(slot->flags, 1u) << c.what;
        // The kind tells which payload field is meaningful, so the comparison reads the real, the
        // pointer or the 64-bit field accordingly.
        if (c.kind == VALUE_REAL || c.kind == VALUE_BOOL)
            EXPECT_EQ(slot->real, c.real) << c.what;
        else if (c.kind == VALUE_OBJECT || c.kind == VALUE_PTR)
            EXPECT_EQ(slot->ptr, other) << c.what;
        else
            EXPECT_EQ(slot->v64, c.v64) << c.what;
        *object->SlotByName("objtest_ptr") = RValue::Undefined();
    }
    RValue* text = object->SetStringByName("objtest_text", "hello", 4);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(Kind(text), VALUE_STRING);
    EXPECT_STREQ(Value_StringText(text), "hello");
    // The setter makes a new string from the C text, and the slot holds the single reference to
    // it.
    EXPECT_EQ(text->str->count, 1);
    EXPECT_EQ(text->flags, 4u);
    object->Destroy(false);
    other->Destroy(false);
}

TEST_F(Objects, SettersOnANonExtensibleObjectWriteNothing)
{
    ZRObjectBase* object = ZRObjectBase_New(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
    // With this flag cleared a setter returns null instead of a slot, so callers cannot use the
    // result unchecked. The refusal comes before any side effect: no map is made and no name is
    // registered.
    object->objectFlags &= ~OBJECT_FLAG_EXTENSIBLE;
    const int32_t names = Code_VariableInstanceNameCount();
    const RValue one = RValue::Real(1);
    EXPECT_EQ(object->SetReal(1, 1, 0), nullptr);
    EXPECT_EQ(object->SetValue(1, &one, 0), nullptr);
    EXPECT_EQ(object->SetStringByName("objtest_refused", "x", 0), nullptr);
    EXPECT_EQ(object->SetPtrByName("objtest_refused", nullptr, 0), nullptr);
    EXPECT_EQ(Code_VariableInstanceNameCount(), names);  // the name was not registered
    EXPECT_EQ(object->varMap, nullptr);
    object->Destroy(false);
}

TEST_F(Objects, SetValueCopiesWithItsReferenceAndNotesDroppedGenerations)
{
    ZRObjectBase* object = ZRObjectBase_New(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
    RValue text = Str("shared");
    RValue* slot = object->SetValue(2, &text, 7);
    // The slot shares the string object rather than duplicating its text, so the count rises from
    // 1 to 2 and falls back to 1 when the object is destroyed.
    EXPECT_EQ(slot->str, text.str);
    EXPECT_EQ(text.str->count, 2);
    EXPECT_EQ(slot->flags, 7u);  // the given flags, not the source's

    RValue array;
    Value_MakeArray(&array);
    // Sets the generation on the array's holder, the collector object behind the array, so that a
    // noted 3 can only have come from this array.
    reinterpret_cast<ZRObjectBase*>(array.arr->holder)->gcGeneration = 3;
    object->SetValue(3, &array, 0);
    const RValue number = RValue::Real(4);
    object->SetValue(3, &number, 0);
    EXPECT_EQ(g_GCOldestTouchedGeneration, -1);  // a number dropping the array notes nothing
    object->SetValue(3, &array, 0);
    const RValue undefined = RValue::Undefined();
    object->SetValue(3, &undefined, 0);
    EXPECT_EQ(g_GCOldestTouchedGeneration, 3);  // undefined does: at least the holder's generation
    object->Destroy(false);
    EXPECT_EQ(text.str->count, 1);
}

// ---- Weak references ----

TEST_F(Objects, WeakReferenceListStaysDenseAndFreeingClearsTargets)
{
    ZRObjectBase* target = ZRObjectBase_New(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
    CWeakRef* refs[4];
    for (CWeakRef*& r : refs) {
        // Linking takes two calls: SetTarget stores the pointer in the weak reference, and
        // AddWeakRef enters it in the target's list. Freeing the target clears the references
        // found in that list, so one that skipped the second call would keep its old pointer.
        r = new CWeakRef();
        r->SetTarget(target);
        target->AddWeakRef(r);
    }
    ASSERT_EQ(target->weakRefCount, 4u);
    // Removal fills the hole with the last entry instead of shifting: the list 0, 1, 2, 3 becomes
    // 0, 3, 2. The order of the list therefore carries no meaning.
    EXPECT_TRUE(target->RemoveWeakRef(refs[1]));
    ASSERT_EQ(target->weakRefCount, 3u);
    EXPECT_EQ(target->weakRefList[0], refs[0]);
    EXPECT_EQ(target->weakRefList[1], refs[3]);  // the last entry moved into the hole
    EXPECT_EQ(target->weakRefList[2], refs[2]);
    EXPECT_FALSE(target->RemoveWeakRef(refs[1]));
    // RemoveWeakRef edits the target's list and leaves the pointer in the weak reference. It is
    // cleared by hand because deleting a weak reference goes back to its target, and this one is
    // deleted after the target has been freed.
    refs[1]->target = nullptr;

    // Retargeting leaves the old target's list.
    ZRObjectBase* second = ZRObjectBase_New(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
    // SetTarget takes the reference off the old target's list, which shrinks from 3 to 2, but does
    // not enter it in the new one, hence the AddWeakRef after it.
    refs[2]->SetTarget(second);
    second->AddWeakRef(refs[2]);
    EXPECT_EQ(target->weakRefCount, 2u);

    target->Destroy(false);  // PreFree clears every weak reference still listed
    EXPECT_EQ(refs[0]->target, nullptr);
    EXPECT_EQ(refs[3]->target, nullptr);
    EXPECT_EQ(refs[2]->target, second);
    // Deleting a weak reference takes it off its target's list.
    delete refs[2];
    EXPECT_EQ(second->weakRefCount, 0u);
    second->Destroy(false);
    delete refs[0];
    delete refs[1];
    delete refs[3];
}

// ---- Pooling and freeing ----

TEST_F(Objects, PooledObjectsKeepASmallMapAndAreReused)
{
    const int32_t live = g_GCSlotTable.liveCount;
    // The setting applies to objects made from now on, so it is raised for this single object and
    // put back at once.
    GC_SetNewObjectGeneration(2);
    ZRObjectBase* object = ZRObjectBase_New(5, VALUE_UNSET, OBJECT_KIND_STRUCT);
    GC_SetNewObjectGeneration(0);
    ASSERT_GE(object->gcSlot, 0);
    EXPECT_EQ(g_GCSlotTable.At(object->gcSlot), object);
    EXPECT_EQ(g_GCSlotTable.liveCount, live + 1);
    EXPECT_EQ(object->gcGeneration, 2);
    EXPECT_EQ(object->birthPass, static_cast<int32_t>(g_GCPass));
    EXPECT_EQ(object->objectFlags, OBJECT_FLAG_EXTENSIBLE);
    const int32_t slot = object->gcSlot;

    RValue text = Str("kept?");
    object->SetValue(1, &text, 0);
    object->SetReal(2, 1, 0);
    // The prototype and the class name are set just so that the checks after Destroy can see them
    // cleared. A pooled object must not carry either into its next life.
    object->protoObject = object;
    object->className = "Thing";
    VariableMap* map = object->varMap;
    // Counted with two slots in use, ids 1 and 2. Destroy returns both to the main list, hence the
    // + 2 below.
    const int32_t freeSlots = VarSlotPool_MainFreeCount();
    // The argument true asks to keep the variable map. It is granted while the map has no more
    // than 8 buckets, and the map is emptied either way.
    object->Destroy(true);
    EXPECT_EQ(text.str->count, 1);
    EXPECT_EQ(VarSlotPool_MainFreeCount(), freeSlots + 2);
    EXPECT_EQ(g_GCSlotTable.At(slot), nullptr);
    EXPECT_EQ(object->gcSlot, -1);
    EXPECT_EQ(g_ObjectPools[OBJECT_KIND_STRUCT], object);
    EXPECT_EQ(object->varMap, map);  // 8 buckets: kept, emptied
    EXPECT_EQ(map->used, 0);
    EXPECT_EQ(object->protoObject, nullptr);
    EXPECT_EQ(object->className, nullptr);

    // The pool gives back the object freed last, so the same address returns with the new hint and
    // slot kind. The value stored earlier under id 1 must be gone: FindSlot finds nothing.
    ZRObjectBase* reused = ZRObjectBase_New(9, VALUE_UNDEFINED, OBJECT_KIND_STRUCT);
    ASSERT_EQ(reused, object);
    EXPECT_EQ(reused->varMap, map);
    EXPECT_EQ(reused->varCountHint, 9);
    EXPECT_EQ(reused->varCountPeak, 9);
    EXPECT_EQ(reused->newSlotKind, static_cast<uint32_t>(VALUE_UNDEFINED));
    EXPECT_EQ(reused->gcSlot, slot);  // the freed slot is the first one taken
    EXPECT_EQ(reused->FindSlot(1), nullptr);
    EXPECT_EQ(Kind(reused->FindVarRef(1)), VALUE_UNDEFINED);

    // A map that grew past 8 buckets is freed even when asked to keep it.
    for (int32_t id = 10; id < 20; ++id)
        reused->SetReal(id, id, 0);
    // Ids 10 to 19 together with id 1 from above make 11 entries, more than 8 buckets can hold.
    ASSERT_GT(reused->varMap->bucketCount, 8);
    reused->Destroy(true);
    EXPECT_EQ(reused->varMap, nullptr);
    ZRObjectBase* again = ZRObjectBase_New(1, VALUE_UNSET, OBJECT_KIND_STRUCT);
    ASSERT_EQ(again, object);
    // The peak is the largest hint this memory has been made with: 5, then 9, then 1 leaves it at
    // 9.
    EXPECT_EQ(again->varCountPeak, 9);  // kept across reuse
    again->SetReal(1, 1, 0);
    again->Destroy(false);  // the collector's free: the map goes
    EXPECT_EQ(again->varMap, nullptr);
    EXPECT_EQ(g_ObjectPools[OBJECT_KIND_STRUCT], again);
    EXPECT_EQ(g_GCSlotTable.liveCount, live);
}

TEST_F(Objects, UnpooledKindsAreDeletedAndFreePoolsEmptiesTheLists)
{
    // The shared prototype is created on first use and takes a collector slot. Creating it before
    // the count keeps it from showing up as a leak in the final comparison.
    Struct_SharedPrototype();  // made once, before the count
    const int32_t live = g_GCSlotTable.liveCount;
    ZRObjectBase* prototype = ZRObjectBase_New(0, VALUE_UNSET, OBJECT_KIND_SHARED_PROTOTYPE);
    CWeakRef* weak = new CWeakRef();
    weak->SetTarget(prototype);
    prototype->AddWeakRef(weak);
    prototype->SetReal(1, 1, 0);
    prototype->Destroy(true);  // kind 29: deleted (the sanitizer build checks no use follows)
    EXPECT_EQ(weak->target, nullptr);
    EXPECT_EQ(g_ObjectPools[OBJECT_KIND_SHARED_PROTOTYPE], nullptr);
    // The property is fetched while the weak reference is still alive, as its slot goes away with
    // it. The property object itself survives the delete and is destroyed separately.
    ZRObjectBase* accessor = weak->FindSlotByName("ref")->obj;  // its "ref" property
    delete weak;
    accessor->Destroy(true);

    auto* method = new CScriptRef(0, VALUE_UNSET);
    method->Destroy(true);

    ZRObjectBase* a = ZRObjectBase_New(0, VALUE_UNSET, OBJECT_KIND_PROPERTY);
    ZRObjectBase* b = ZRObjectBase_New(0, VALUE_UNSET, OBJECT_KIND_ACCESSOR_PAIR);
    a->Destroy(true);
    b->Destroy(true);
    EXPECT_EQ(g_ObjectPools[OBJECT_KIND_PROPERTY], a);
    EXPECT_EQ(g_ObjectPools[OBJECT_KIND_ACCESSOR_PAIR], b);
    EXPECT_EQ(g_GCSlotTable.liveCount, live);
    // The pooled objects a and b are released here, so neither pointer may be used afterwards.
    ZRObjectBase_FreePools();
    for (ZRObjectBase* head : g_ObjectPools)
        EXPECT_EQ(head, nullptr);
}

TEST_F(Objects, FreeingOnAnotherThreadDefersStringsAndArrays)
{
    ZRObjectBase* object = ZRObjectBase_New(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
    RValue text = Str("deferred");
    object->SetValue(1, &text, 0);
    object->SetReal(2, 5, 0);
    RValue* textSlot = object->FindSlot(1);
    RValue* realSlot = object->FindSlot(2);
    // FreeOnThread expects an object the collector has already detached. The slot number is set to
    // -1 so that the later Destroy does not release the same table entry again.
    g_GCSlotTable.FreeSlot(object->gcSlot);  // as the collector detaches it
    object->gcSlot = -1;

    GCReleaseContext context = {};
    const int32_t mainFree = VarSlotPool_MainFreeCount();
    // Off the main thread a reference count must not be changed, so the string's slot is handed
    // back untouched in the deferred list. The real holds nothing to release, so its slot goes
    // straight to the pending list as undefined. The main free list stays as it was until the
    // splice.
    object->FreeOnThread(false, &context);
    EXPECT_EQ(text.str->count, 2);  // untouched off the main thread
    ASSERT_EQ(context.deferredCount, 1);
    EXPECT_EQ(context.deferredValues[0], textSlot);
    EXPECT_EQ(context.deferredReturnSlot[0], 1);
    EXPECT_EQ(context.pendingSlots.count, 1);
    EXPECT_EQ(context.pendingSlots.head, realSlot);
    EXPECT_EQ(Kind(realSlot), VALUE_UNDEFINED);
    EXPECT_EQ(VarSlotPool_MainFreeCount(), mainFree);
    EXPECT_EQ(object->varMap, nullptr);

    // What the main thread then does with the hand-back.
    textSlot->FreeValue();
    textSlot->MakeUnset();
    VarSlotPool_Free(textSlot, &context.pendingSlots);
    VarSlotPool_Splice(&context.pendingSlots);
    EXPECT_EQ(VarSlotPool_MainFreeCount(), mainFree + 2);
    EXPECT_EQ(text.str->count, 1);
    context.FreeLists();
    // Pooled kinds are not deleted by FreeOnThread: the sweep pools them.
    object->Destroy(false);
}

// ---- Marking ----

TEST_F(Objects, MarkQueuesWhatTheObjectReferences)
{
    ZRObjectBase* object = ZRObjectBase_New(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
    ZRObjectBase* proto = ZRObjectBase_New(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
    ZRObjectBase* child = ZRObjectBase_New(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
    object->protoObject = proto;
    object->SetObject(1, child, 0);
    RValue array;
    Value_MakeArray(&array);
    object->SetValue(2, &array, 0);
    object->SetReal(3, 1, 0);
    auto* weak = new CWeakRef();
    weak->SetTarget(object);
    object->AddWeakRef(weak);
    object->objectFlags |= OBJECT_FLAG_DISPOSED;

    // One bit per collector slot, rounded up to whole words: a capacity of 100 needs (100 + 31) /
    // 32 = 4 words. Slot 37, for example, is bit 5 of word 1.
    std::vector<uint32_t> bits((g_GCSlotTable.capacity + 31) / 32);
    const int32_t touched = g_GCTouchedCount;
    // The first Mark in a pass records the pass number, counts the object as touched, sets its bit
    // and clears the disposed flag. It then queues what the object refers to without descending
    // into it.
    ASSERT_TRUE(object->Mark(bits.data(), g_GCSlotTable.capacity));
    EXPECT_EQ(object->lastMarkPass, g_GCPass);
    EXPECT_EQ(g_GCTouchedCount, touched + 1);
    EXPECT_FALSE(object->objectFlags & OBJECT_FLAG_DISPOSED);
    EXPECT_TRUE(bits[object->gcSlot >> 5] & (1u << (object->gcSlot & 31)));
    EXPECT_TRUE(Queued(proto));
    EXPECT_TRUE(Queued(child));
    EXPECT_TRUE(Queued(reinterpret_cast<ZRObjectBase*>(array.arr->holder)));
    EXPECT_TRUE(Queued(weak));  // weak references to a live object survive with it
    // The prototype, the child, the array's holder and the weak reference make 4. The real in slot
    // 3 has nothing to queue.
    EXPECT_EQ(g_GCMarkStack.count, 4);
    EXPECT_TRUE(child->objectFlags & OBJECT_FLAG_MARK_QUEUED);
    GC_PushMark(child, false);  // already queued: once only
    EXPECT_EQ(g_GCMarkStack.count, 4);
    EXPECT_FALSE(object->Mark(bits.data(), g_GCSlotTable.capacity));  // once per pass

    // A weak reference never queues its target.
    Code_EmptyGCMarkStack();
    // The flag refuses a second push, so it is cleared by hand after emptying the stack; otherwise
    // the next part could not tell an object that was never pushed from one refused as already
    // queued.
    for (ZRObjectBase* o : {proto, child})
        o->objectFlags &= ~OBJECT_FLAG_MARK_QUEUED;
    reinterpret_cast<ZRObjectBase*>(array.arr->holder)->objectFlags &= ~OBJECT_FLAG_MARK_QUEUED;
    weak->objectFlags &= ~OBJECT_FLAG_MARK_QUEUED;
    object->objectFlags &= ~OBJECT_FLAG_MARK_QUEUED;
    EXPECT_TRUE(weak->Mark(bits.data(), g_GCSlotTable.capacity));
    EXPECT_FALSE(Queued(object));  // only its own prototype and "ref" property
    Code_EmptyGCMarkStack();

    // Older generations than the filter are left alone unless forced.
    child->gcGeneration = 3;
    Code_SetGCMarkFilter(1, false);
    // Generation 3 is older than the filter's 1, so Mark refuses and does not count the child as
    // visited. That is why the forced call just after it can still succeed in the same pass.
    EXPECT_FALSE(child->Mark(bits.data(), g_GCSlotTable.capacity));
    Code_SetGCMarkFilter(1, true);
    EXPECT_TRUE(child->Mark(bits.data(), g_GCSlotTable.capacity));
    // Forcing is used up by the one Mark it was set for.
    EXPECT_FALSE(g_GCForceMark);
    // A slot beyond the bitmap's capacity is not written.
    proto->gcSlot += 1 << 20;
    EXPECT_TRUE(proto->Mark(bits.data(), g_GCSlotTable.capacity));
    // The real slot number has to be back before Destroy, which releases the table entry by that
    // number.
    proto->gcSlot -= 1 << 20;
    Code_SetGCMarkFilter(GC_NO_FILTER_GENERATION, false);

    weak->Destroy(false);
    child->Destroy(false);
    proto->Destroy(false);
    object->Destroy(false);
}

TEST_F(Objects, MarkThisAndMarkChildrenSetOnlyBits)
{
    ZRObjectBase* object = ZRObjectBase_New(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
    ZRObjectBase* proto = ZRObjectBase_New(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
    ZRObjectBase* child = ZRObjectBase_New(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
    ZRObjectBase* grandchild = ZRObjectBase_New(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
    object->protoObject = proto;
    object->SetObject(1, child, 0);
    child->SetObject(1, grandchild, 0);
    std::vector<uint32_t> bits((g_GCSlotTable.capacity + 31) / 32);
    auto marked = [&](ZRObjectBase* o) { return (bits[o->gcSlot >> 5] >> (o->gcSlot & 31)) & 1; };
    // Unlike Mark, this sets the bits of the direct references itself and queues nothing, so the
    // grandchild is not reached and the stack stays empty.
    object->MarkChildren(bits.data(), g_GCSlotTable.capacity);
    EXPECT_TRUE(marked(proto));
    EXPECT_TRUE(marked(child));
    EXPECT_FALSE(marked(object));
    EXPECT_FALSE(marked(grandchild));  // one level only
    EXPECT_EQ(g_GCMarkStack.count, 0);
    // Pretends that the child was already visited in this pass. The bitmap is cleared next, so any
    // bit MarkThis wrongly set would show.
    child->lastMarkPass = g_GCPass;
    bits.assign(bits.size(), 0);
    child->MarkThis(bits.data(), g_GCSlotTable.capacity);  // once per pass
    EXPECT_FALSE(marked(child));
    for (ZRObjectBase* o : {grandchild, child, proto, object})
        o->Destroy(false);
}

TEST_F(Objects, DisposeMethodIsTheOwnObjectVariableWhileTheLoopRuns)
{
    ZRObjectBase* object = ZRObjectBase_New(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
    ZRObjectBase* proto = ZRObjectBase_New(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
    ZRObjectBase* method = ZRObjectBase_New(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
    const int32_t dispose = Variable_Instance_FindOrAdd("@@Dispose@@");
    object->protoObject = proto;
    proto->SetObject(dispose, method, 0);
    // The dispose id and the lookup switch are global, so both are saved here and restored at the
    // end for later tests.
    const int32_t savedId = g_GCDisposeId;
    const bool savedRunning = GC_DisposeLookups();

    Code_SetGCDisposeId(dispose);
    GC_SetDisposeLookups(true);
    // A result needs four things at once: lookups switched on, a valid dispose id, a slot of the
    // object's own and an object in that slot. The steps below add or remove one condition at a
    // time.
    EXPECT_EQ(object->GetDisposeMethod(), nullptr);  // prototypes are not searched
    object->SetReal(dispose, 1, 0);
    EXPECT_EQ(object->GetDisposeMethod(), nullptr);  // not an object
    object->SetObject(dispose, method, 0);
    EXPECT_EQ(object->GetDisposeMethod(), object->FindSlot(dispose));
    GC_SetDisposeLookups(false);
    EXPECT_EQ(object->GetDisposeMethod(), nullptr);
    GC_SetDisposeLookups(true);
    Code_SetGCDisposeId(-1);
    EXPECT_EQ(object->GetDisposeMethod(), nullptr);

    Code_SetGCDisposeId(savedId);
    GC_SetDisposeLookups(savedRunning);
    for (ZRObjectBase* o : {method, proto, object})
        o->Destroy(false);
}

// ---- Native classes ----

TEST_F(Objects, NativeClassesShareOnePrototypeOfAccessors)
{
    static const NativePropertyEntry properties[] = {
        {"objtest_gauge", &Gauge::Get, &Gauge::Set},
        {"objtest_readonly", &Gauge::Get, nullptr},
    };
    // The caller's cell holds the shared prototype. While it is null, InitNativeClass builds the
    // prototype and stores it there; a later call with the same cell reuses it.
    ZRObjectBase* cell = nullptr;
    ZRObjectBase* first = ZRObjectBase_New(0, VALUE_UNSET, OBJECT_KIND_AUDIO_BUS);
    ZRObjectBase* second = ZRObjectBase_New(0, VALUE_UNSET, OBJECT_KIND_AUDIO_BUS);
    // Starts without any flags, so the extensible flag seen after the call must have been set by
    // it.
    first->objectFlags = 0;
    first->InitNativeClass(&cell, "AudioBus", "AudioBusPrototype", properties, 2);
    ASSERT_NE(cell, nullptr);
    EXPECT_TRUE(first->IsExtensible());
    EXPECT_STREQ(first->className, "AudioBus");
    EXPECT_EQ(first->getHook, &JS_DefaultGet);
    EXPECT_EQ(first->deleteHook, &JS_DeleteProperty);
    EXPECT_EQ(first->putHook, &JS_DefineOwnProperty);
    EXPECT_EQ(first->protoObject, cell);
    EXPECT_EQ(cell->objectKind, OBJECT_KIND_SHARED_PROTOTYPE);
    EXPECT_STREQ(cell->className, "AudioBusPrototype");
    EXPECT_EQ(cell->getHook, &JS_DefaultGet);
    ASSERT_NE(g_pStructPrototype, nullptr);
    // The finished chain is instance, class prototype, struct prototype. Instances thus find the
    // native properties one step up and the common struct members two steps up.
    EXPECT_EQ(cell->protoObject, g_pStructPrototype);
    EXPECT_STREQ(g_pStructPrototype->className, "struct");
    ASSERT_NE(g_pStructPrototype->FindSlot(g_ToStringId), nullptr);

    RValue* accessor = cell->FindSlotByName("objtest_gauge");
    ASSERT_NE(accessor, nullptr);
    ASSERT_EQ(Kind(accessor), VALUE_OBJECT);
    EXPECT_EQ(accessor->obj->objectKind, OBJECT_KIND_PROPERTY);
    Gauge::s_value = 42;
    // The lookup misses on the instance, finds the accessor on the shared prototype and calls the
    // getter, which returns the 42 set just above.
    RValue* read = first->FindVarRef(Variable_GetId("objtest_gauge"));
    EXPECT_EQ(Kind(read), VALUE_REAL);
    EXPECT_EQ(read->real, 42.0);
    RValue* readonly = cell->FindSlotByName("objtest_readonly");
    ASSERT_NE(readonly, nullptr);
    // Slot 2 of a property object holds the setter, so a null pointer there is what marks the
    // property as read-only.
    EXPECT_EQ(readonly->obj->FindSlot(2)->ptr, nullptr);

    ZRObjectBase* made = cell;
    second->InitNativeClass(&cell, "AudioBus", "AudioBusPrototype", properties, 2);
    EXPECT_EQ(cell, made);  // made once
    EXPECT_EQ(second->protoObject, made);

    // Without a cell only the object's own set-up is done.
    ZRObjectBase* plain = ZRObjectBase_New(0, VALUE_UNSET, OBJECT_KIND_ZIP_ARCHIVE);
    plain->InitNativeClass(nullptr, "ZipArchive", nullptr, nullptr, 0);
    EXPECT_STREQ(plain->className, "ZipArchive");
    EXPECT_EQ(plain->protoObject, nullptr);
    for (ZRObjectBase* o : {plain, second, first})
        o->Destroy(false);
}

// ---- The neighbours: variable names and the default property hooks ----

TEST_F(Objects, VariableNamesGetStableIds)
{
    const int32_t before = Code_VariableBuiltinCount();
    // Built-in names stay registered for the life of the process, so a repeated run of this test
    // must not add the name twice.
    if (Variable_BuiltinFind("objtest_builtin") < 0)
        Code_VariableBuiltinAdd("objtest_builtin", nullptr, nullptr);
    const int32_t builtin = Variable_BuiltinFind("objtest_builtin");
    ASSERT_GE(builtin, 0);
    EXPECT_LE(before, Code_VariableBuiltinCount());
    const int32_t names = Code_VariableInstanceNameCount();
    // Built-ins are looked up first, so the name yields its built-in id and the instance table
    // does not grow. Variable_FindId searches instance names alone and answers -1 for it.
    EXPECT_EQ(Variable_Instance_FindOrAdd("objtest_builtin"), builtin);  // a built-in adds nothing
    EXPECT_EQ(Code_VariableInstanceNameCount(), names);
    EXPECT_EQ(Variable_GetId("objtest_builtin"), builtin);
    EXPECT_EQ(Variable_FindId("objtest_builtin"), -1);
    // A name no earlier run of the test in this process has added.
    static int32_t s_run = 0;
    const std::string fresh = "objtest_new_" + std::to_string(s_run++);
    const int32_t id = Variable_Instance_FindOrAdd(fresh.c_str());
    // Instance ids are dense: the next id is the base plus the number of names so far. The static
    // run counter keeps the name new, as a known name would return its older id.
    EXPECT_EQ(id, VARIABLE_ID_BASE + names);
    EXPECT_EQ(Variable_Instance_FindOrAdd(fresh.c_str()), id);
    EXPECT_STREQ(Variable_GetName(id), fresh.c_str());
    EXPECT_STREQ(Variable_GetName(VARIABLE_ID_BASE + 90000), "<unknown variable>");
    EXPECT_STREQ(Variable_BuiltinName(9999), "<unknown built-in variable>");
    EXPECT_EQ(Variable_Instance_FindOrAdd(nullptr), -1);
}

TEST_F(Objects, DefaultHooksDefineAndDeleteByAttributes)
{
    ZRObjectBase* object = ZRObjectBase_New(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
    object->getHook = JS_DefaultGet;  // as structs have them
    object->deleteHook = JS_DeleteProperty;
    object->putHook = JS_DefineOwnProperty;
    RValue value = RValue::Real(1);
    value.flags = VALUE_FLAG_ENUMERABLE | VALUE_FLAG_CONFIGURABLE | VALUE_FLAG_WRITABLE;
    // The result is 1 when the property is defined or already has that value, 0 when the change is
    // refused with the last argument false, and 2 when it is refused with that argument true. A
    // refused change leaves the stored value alone.
    EXPECT_EQ(JS_DefineOwnProperty(object, "objtest_open", &value, false), 1);
    RValue read;
    JS_DefaultGet(object, &read, "objtest_open");
    EXPECT_EQ(read.real, 1.0);
    EXPECT_EQ(read.flags, 7u);

    RValue fixed = RValue::Real(2);
    fixed.flags = 0;  // neither configurable nor writable
    EXPECT_EQ(JS_DefineOwnProperty(object, "objtest_fixed", &fixed, false), 1);
    RValue change = RValue::Real(3);
    change.flags = 0;
    EXPECT_EQ(JS_DefineOwnProperty(object, "objtest_fixed", &change, false), 0);
    EXPECT_EQ(JS_DefineOwnProperty(object, "objtest_fixed", &change, true), 2);
    EXPECT_EQ(JS_DefineOwnProperty(object, "objtest_fixed", &fixed, true), 1);  // the same value: nothing to refuse
    EXPECT_EQ(object->FindSlotByName("objtest_fixed")->real, 2.0);

    RValue gone;
    JS_DeleteProperty(object, &gone, "objtest_open", true);
    EXPECT_EQ(gone.kind, static_cast<uint32_t>(VALUE_BOOL));
    EXPECT_EQ(gone.real, 1.0);
    EXPECT_FALSE(object->HasVariable("objtest_open"));
    // Without the strict argument a refused delete just answers false. With it the same refusal
    // also raises a report, while deleting a name that does not exist counts as success and
    // reports nothing.
    JS_DeleteProperty(object, &gone, "objtest_fixed", false);
    EXPECT_EQ(gone.real, 0.0);
    EXPECT_TRUE(Reports().empty());
    JS_DeleteProperty(object, &gone, "objtest_fixed", true);
    EXPECT_EQ(LastReport(), "Trying to delete a non-configurable variable in a strict mode script.");
    JS_DeleteProperty(object, &gone, "objtest_never_named", true);
    EXPECT_EQ(gone.real, 1.0);

    object->objectFlags &= ~OBJECT_FLAG_EXTENSIBLE;
    EXPECT_EQ(JS_DefineOwnProperty(object, "objtest_late", &value, true), 2);
    EXPECT_FALSE(object->HasVariable("objtest_late"));

    // "Arguments" deletes its numbered elements in the holder of slot 1.
    ZRObjectBase* arguments = ZRObjectBase_New(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
    ZRObjectBase* elements = ZRObjectBase_New(2, VALUE_UNDEFINED, OBJECT_KIND_STRUCT);
    arguments->className = "Arguments";
    arguments->SetObject(1, elements, 0);
    elements->SetReal(1, 5, 7);
    JS_DeleteProperty(arguments, &gone, "1", false);
    EXPECT_EQ(gone.real, 1.0);
    // The element's slot remains and turns undefined. Name "2" has no slot in elements and answers
    // false, unlike a missing name on an ordinary object, which answered true above.
    EXPECT_EQ(Kind(elements->FindSlot(1)), VALUE_UNDEFINED);
    JS_DeleteProperty(arguments, &gone, "2", false);
    EXPECT_EQ(gone.real, 0.0);
    for (ZRObjectBase* o : {elements, arguments, object})
        o->Destroy(false);
}

// ---- Store into a local ----

TEST_F(Objects, StoreLocalTakesItsWordsAndLeavesTheValueUndefined)
{
    // Bit 31 of the word clear means an index word was pushed, and bit 29 clear means a target
    // word was pushed. 0xA0000007 has both bits set, so the value comes first; plain 7 has
    // neither, so the value lies 8 bytes up and the stack pointer ends 24 bytes higher.
    struct Case {
        const char* what;
        uint32_t word;      // low 27 bits: the id
        bool withLocals;
        int32_t hint;       // the locals' slot count
        int32_t index;      // pushed when bit 31 is clear
        bool stored;
    };
    const Case cases[] = {
        {"plain", 0xA0000000u | 7, true, 4, 0, true},
        {"with a target word", 0x80000000u | 7, true, 4, 0, true},
        {"element 2", 0x20000000u | 7, true, 4, 2, true},
        {"index and target", 7, true, 4, 1, true},
        {"locals without slots", 0xA0000000u | 7, true, 0, 0, false},
        {"no locals", 0xA0000000u | 7, false, 0, 0, false},
    };
    for (const Case& c : cases) {
        ZRObjectBase* locals = c.withLocals ? ZRObjectBase_New(c.hint, VALUE_UNSET, OBJECT_KIND_STRUCT) : nullptr;
        // Words are 4-byte aligned on the interpreter's stack, so the value may be misaligned.
        alignas(16) uint8_t stack[64] = {};
        uint8_t* sp = stack + 4;
        uint8_t* at = sp;
        if (!(c.word & 0x80000000u)) {
            std::memcpy(at, &c.index, 4);
            at += 4;
        }
        if (!(c.word & 0x20000000u)) {
            const int32_t target = -7;
            std::memcpy(at, &target, 4);
            at += 4;
        }
        RValue text = Str("local");
        // The copy raises the count to 2 and its bytes are moved to the stack with memcpy. Marking
        // the copy unset stops its destructor from releasing the reference that the stack bytes
        // now own.
        RValue pushed(text);
        std::memcpy(at, &pushed, sizeof(RValue));
        pushed.kind = VALUE_UNSET;  // the stack owns it now
        const int32_t depth = g_ContextStack.count;

        uint8_t* after = GC_StoreLocal(c.word, sp, locals);
        EXPECT_EQ(after, at + sizeof(RValue)) << c.what;
        RValue left;
        // The consumed bytes are copied out to look at the kind left behind, which must be
        // undefined so that nothing releases the value a second time.
        std::memcpy(static_cast<void*>(&left), at, sizeof(RValue));
        EXPECT_EQ(Kind(&left), VALUE_UNDEFINED) << c.what;
        left.kind = VALUE_UNSET;
        EXPECT_EQ(g_ContextStack.count, depth) << c.what;
        const RValue* slot = locals ? locals->FindSlot(7) : nullptr;
        GCArrayThing* holder = nullptr;  // arrays are the collector's to free
        if (c.stored) {
            ASSERT_NE(slot, nullptr) << c.what;
            const RValue* stored = slot;
            // With an index word the local becomes an array and the value is one of its elements;
            // without one the slot holds the value directly.
            if (c.index != 0 || !(c.word & 0x80000000u)) {
                ASSERT_EQ(Kind(slot), VALUE_ARRAY) << c.what;
                ASSERT_GT(slot->arr->length, c.index) << c.what;
                stored = &slot->arr->items[c.index];
                holder = slot->arr->holder;
            }
            EXPECT_STREQ(Value_StringText(stored), "local") << c.what;
            EXPECT_EQ(text.str->count, 2) << c.what;
        } else {
            EXPECT_EQ(slot, nullptr) << c.what;
            EXPECT_EQ(text.str->count, 1) << c.what;  // released from the stack
        }
        if (locals)
            locals->Destroy(false);
        // The array outlives its slot, so the element still holds a string reference after the
        // locals are gone. Deleting the holder drops it, which brings the count back to 1. Where
        // no array was made the pointer is null and delete does nothing.
        delete holder;
        EXPECT_EQ(text.str->count, 1) << c.what;
    }
}

// ---- Slot pool ----

TEST_F(Objects, SlotPoolUsesTheMainListFirstAndSplicesPendingLists)
{
    RValue* a = VarSlotPool_Alloc();
    RValue* b = VarSlotPool_Alloc();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(a, b);
    VarSlotPendingList pending;
    VarSlotPool_Free(a, &pending);
    EXPECT_EQ(pending.tail, a);  // set when the first slot enters
    // Slots enter at the head, so after a and then b the head is b while the tail stays at a.
    VarSlotPool_Free(b, &pending);
    EXPECT_EQ(pending.count, 2);
    EXPECT_EQ(pending.tail, a);
    EXPECT_EQ(pending.head, b);
    const int32_t before = VarSlotPool_MainFreeCount();
    const int64_t bytes = VarSlotPool_BytesUsed();
    VarSlotPool_Splice(&pending);
    EXPECT_EQ(VarSlotPool_MainFreeCount(), before + 2);
    // A slot takes 16 bytes, so two add 32: slots waiting on the main free list still count as
    // used. Allocation then takes from the head, b before a.
    EXPECT_EQ(VarSlotPool_BytesUsed(), bytes + 32);
    EXPECT_EQ(pending.head, nullptr);
    EXPECT_EQ(pending.count, 0);
    EXPECT_EQ(VarSlotPool_Alloc(), b);
    EXPECT_EQ(VarSlotPool_Alloc(), a);
    VarSlotPool_Free(a, nullptr);
    VarSlotPool_Free(b, nullptr);
    VarSlotPool_Free(nullptr, nullptr);
    EXPECT_EQ(VarSlotPool_MainFreeCount(), before + 2);
}

TEST_F(Objects, SlotPoolBlocksHold65535SlotsHighestFirst)
{
    CVarSlotPool& pool = MemoryManager_VarSlotPool();
    std::vector<RValue*> taken;
    // Use up the main list and the shared pool's free slots, so that the
    // next slot comes from a new block.
    while (VarSlotPool_MainFreeCount() > 0)
        taken.push_back(VarSlotPool_Alloc());
    while (pool.FreeCount() > 0)
        taken.push_back(VarSlotPool_Alloc());
    const int32_t handedOut = pool.InUseCount();
    std::vector<RValue*> block;
    block.push_back(VarSlotPool_Alloc());
    // A block has 65535 slots and one has just been handed out. The loop after this drains the
    // rest, so block ends up holding exactly one block in the order given.
    EXPECT_EQ(pool.FreeCount(), 65534);
    while (pool.FreeCount() > 0)
        block.push_back(VarSlotPool_Alloc());
    ASSERT_EQ(block.size(), 65535u);
    EXPECT_EQ(pool.InUseCount(), handedOut + 65535);
    bool descending = true;
    bool aligned = true;
    for (size_t i = 0; i < block.size(); ++i) {
        aligned &= (reinterpret_cast<uintptr_t>(block[i]) & 15) == 0;
        if (i > 0)
            descending &= reinterpret_cast<uintptr_t>(block[i - 1]) - reinterpret_cast<uintptr_t>(block[i]) == 16;
    }
    EXPECT_TRUE(aligned);
    EXPECT_TRUE(descending);  // consecutive addresses, highest handed out first
    uint8_t fill[8];
    // Skips the first 8 bytes, which the free list used for its link. This has to be read before
    // the slots are freed again below, while the block's original fill is still in place.
    std::memcpy(fill, reinterpret_cast<uint8_t*>(block[0]) + 8, 8);
    for (uint8_t byte : fill)
        EXPECT_EQ(byte, 0x78);  // a fresh block is filled with 0x78 (the payload word was the link)

    // Slots never go back to the pool: they wait on the main free list.
    for (RValue* slot : block)
        VarSlotPool_Free(slot, nullptr);
    for (RValue* slot : taken)
        VarSlotPool_Free(slot, nullptr);
    EXPECT_EQ(pool.FreeCount(), 0);
    // With nothing handed out, the used bytes are the main list's slots times 16; this one block
    // alone accounts for 65535 * 16 = 1048560.
    EXPECT_EQ(VarSlotPool_BytesUsed(), int64_t(VarSlotPool_MainFreeCount()) * 16);
}

// Gathered members keep their values, ids and order and every other
// member's slot; only the listed present ones move, side by side from a
// line start, and the stamp moves with them. Runs taken later lie below.
TEST_F(Objects, GatheredSlotsLieSideBySideWithTheirValuesKept)
{
    ZRObjectBase* object = ZRObjectBase_New(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
    const RValue text = Str("kept");
    for (int32_t id = 10; id < 30; ++id)
        *object->GetOrCreateSlot(id) = RValue::Real(id);
    *object->GetOrCreateSlot(12) = text;
    const VariableMapOrder* before = object->varMap->IdOrder();
    ASSERT_NE(before, nullptr);
    std::vector<int32_t> keys;
    for (int32_t i = 0; i < before->count; ++i)
        keys.push_back(before->Entries()[i].key);
    std::vector<RValue*> others;
    for (int32_t id = 10; id < 30; ++id)
        others.push_back(object->FindSlot(id));
    const RValue* oldTwelve = object->FindSlot(12);

    const uint64_t stamp = VariableSlotStamp();
    const int32_t ids[] = {25, 99, 12, 17};  // 99 is absent
    ASSERT_TRUE(object->GatherSlots(ids, 4));
    // The stamp has to change when slots move, because a pointer found earlier, such as oldTwelve,
    // no longer leads to the member.
    EXPECT_NE(VariableSlotStamp(), stamp);
    RValue* first = object->FindSlot(25);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(first) & 63, 0u);
    EXPECT_NE(object->FindSlot(12), oldTwelve);
    // The slots follow the order of the request, 25, 12, 17. The absent id 99 leaves no gap and is
    // not created.
    EXPECT_EQ(object->FindSlot(12), first + 1);
    EXPECT_EQ(object->FindSlot(17), first + 2);
    EXPECT_EQ(object->FindSlot(99), nullptr);
    EXPECT_EQ(first->real, 25.0);
    EXPECT_EQ(object->FindSlot(17)->real, 17.0);
    EXPECT_EQ(object->FindSlot(12)->str, text.str);
    EXPECT_EQ(text.str->count, 2);  // moved, not copied
    for (int32_t id = 10; id < 30; ++id) {
        if (id != 12 && id != 17 && id != 25) {
            EXPECT_EQ(object->FindSlot(id), others[size_t(id - 10)]) << id;
        }
    }
    const VariableMapOrder* after = object->varMap->IdOrder();
    ASSERT_EQ(after->count, int32_t(keys.size()));
    for (int32_t i = 0; i < after->count; ++i) {
        EXPECT_EQ(after->Entries()[i].key, keys[size_t(i)]);
        EXPECT_EQ(after->Entries()[i].slot, object->FindSlot(after->Entries()[i].key));
    }

    // The next run lies just below, also from a line start.
    ZRObjectBase* next = ZRObjectBase_New(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
    *next->GetOrCreateSlot(40) = RValue::Real(4);
    const int32_t one[] = {40};
    ASSERT_TRUE(next->GatherSlots(one, 1));
    // A line of 64 bytes holds 4 slots of 16, so a run of a single slot still uses up a whole line
    // and begins 4 slots lower.
    EXPECT_EQ(next->FindSlot(40), first - 4);
    EXPECT_EQ(next->FindSlot(40)->real, 4.0);
    // Nothing there to gather: nothing changes.
    const int32_t none[] = {41};
    EXPECT_FALSE(next->GatherSlots(none, 1));

    object->Destroy(false);
    next->Destroy(false);
    EXPECT_EQ(text.str->count, 1);
}

// The main thread allocates (making blocks) and splices, a sweep thread fills
// pending lists, a statistics reader polls: clean under the thread sanitizer.
TEST_F(Objects, SlotPoolSharesSafelyWithTheSweepAndStatistics)
{
    constexpr int kRounds = 8;
    constexpr int kPerRound = 20000;
    std::atomic<bool> stop{false};
    // The highest round handed to the sweep thread, and below it the highest round that thread has
    // finished; -1 means none yet. Since rounds only rise, each side can wait with a simple
    // comparison.
    std::atomic<int> round{-1};
    std::atomic<int> swept{-1};
    std::vector<RValue*> handed[kRounds];
    // One list per round, so the main thread splices a finished list while the sweep thread may
    // already be filling the next.
    VarSlotPendingList pending[kRounds];

    // Make the blocks the rounds need up front, so the free count at the end
    // can be compared with the one at the start whatever ran before.
    {
        std::vector<RValue*> warm;
        // 8 rounds of 20000 slots, 160000 in all, is the most that can be out at once. With that
        // many on the main list first, the rounds never need a new block.
        for (int i = 0; i < kRounds * kPerRound; ++i)
            warm.push_back(VarSlotPool_Alloc());
        for (RValue* slot : warm) {
            slot->v64 = 0;
            slot->kind = VALUE_UNDEFINED;
            VarSlotPool_Free(slot, nullptr);
        }
    }

    std::thread statistics([&] {
        int64_t seen = 0;
        do  // at least once, however late the thread starts
            seen += VarSlotPool_BytesUsed() >= 0;
        while (!stop.load(std::memory_order_acquire));
        EXPECT_GT(seen, 0);
    });
    std::thread sweep([&] {
        for (int r = 0; r < kRounds; ++r) {
            // The acquire load pairs with the release store of round, so the slots and the vector
            // written before that store are visible here. The release store of swept does the same
            // for the pending list on its way back.
            while (round.load(std::memory_order_acquire) < r)
                std::this_thread::yield();
            for (RValue* slot : handed[r]) {
                slot->v64 = 0;
                slot->kind = VALUE_UNDEFINED;
                VarSlotPool_Free(slot, &pending[r]);
            }
            swept.store(r, std::memory_order_release);
        }
    });
    // Read while the sweep thread is still waiting for round 0. That thread frees into pending
    // lists anyway, so the main count does not move under this read.
    const int32_t mainFreeBefore = VarSlotPool_MainFreeCount();
    int64_t spliced = 0;
    for (int r = 0; r < kRounds; ++r) {
        for (int i = 0; i < kPerRound; ++i) {
            RValue* slot = VarSlotPool_Alloc();
            slot->real = i;
            slot->kind = VALUE_REAL;
            handed[r].push_back(slot);
        }
        round.store(r, std::memory_order_release);
        // The splice runs one round behind, which lets the main thread allocate round r while
        // round r - 1 is being swept.
        if (r > 0) {
            while (swept.load(std::memory_order_acquire) < r - 1)
                std::this_thread::yield();
            // Read before the splice, which resets the count to 0.
            spliced += pending[r - 1].count;
            VarSlotPool_Splice(&pending[r - 1]);
        }
    }
    // The loop has spliced all rounds but the last, so that one is waited for and spliced here.
    while (swept.load(std::memory_order_acquire) < kRounds - 1)
        std::this_thread::yield();
    spliced += pending[kRounds - 1].count;
    VarSlotPool_Splice(&pending[kRounds - 1]);
    stop.store(true, std::memory_order_release);
    sweep.join();
    statistics.join();
    EXPECT_EQ(spliced, int64_t(kRounds) * kPerRound);
    EXPECT_EQ(VarSlotPool_MainFreeCount(), mainFreeBefore);
}

}  // namespace
