/*
 * Tests how script variables are named, stored, read and written. Names become ids: built-ins are
 * numbered by their row, other names from VARIABLE_ID_BASE. Reads and writes then go either to a
 * built-in's getter or setter or to a slot of an object. The fixture rebuilds a table of three
 * fake built-ins for each test and collects error reports through a hook. Later tests plug in
 * service tables for rollback, for finding instances and for walking over them. Those tables, the
 * global object and the hook are process-wide, so whatever a test installs has to be put back.
 */
#include "Files/Base/Base_Error.h"
#include "Files/Buffer/Buffer_IBuffer.h"
#include "Files/Buffer/Buffer_ValueSave.h"
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_Instance.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_Variable.h"
#include "Files/Code/Code_VariableAccess.h"
#include "Files/Support/Support_Common.h"
#include "Files/Variable/Variable_Lifecycle.h"
#include "Shim/User/null/User_Null.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The captureless hook lambda can reach this static, which is built on first use. SetUp empties it
// for each test.
std::vector<std::string>& Reports()
{
    static std::vector<std::string> reports;
    return reports;
}

// The instance fields the fake built-ins stand for.
double g_x = 0;
// Count the calls of the fake accessors, so a test can tell a write through a setter from one that
// went into a slot. SetX adds to its counter no matter which row it was called for.
int g_getterCalls = 0;
int g_setterCalls = 0;

bool GetX(CInstance*, int32_t, RValue* out)
{
    ++g_getterCalls;
    out->FromReal(g_x);
    return true;
}
bool SetX(CInstance*, int32_t, RValue* value)
{
    ++g_setterCalls;
    g_x = value->AsReal();
    return true;
}
// Reads as 7 whatever was written. It serves image_number, which has no setter, and room, which
// shares SetX and so writes to g_x.
bool GetConst(CInstance*, int32_t, RValue* out)
{
    ++g_getterCalls;
    out->FromReal(7);
    return true;
}

// Holds the objects a test makes and the global object it replaces. NewObject hands out plain
// pointers that stay owned by m_objects.
class Variables : public ::testing::Test {
protected:
    void SetUp() override
    {
        Reports().clear();
        m_hook = Error_SetHook([](const char* text) { Reports().emplace_back(text); });
        // Emptied first because the rows are numbered in the order they are added. The tests rely
        // on x being 0, image_number 1 and room 2.
        Variable_BuiltinFreeAll();
        Variable_AddBuiltin("x", GetX, SetX, 0);
        Variable_AddBuiltin("image_number", GetConst, nullptr, 0);
        // Rows added from here on are global built-ins. That makes room, row 2, behave differently
        // from x on an instance.
        Code_VariableBuiltinMarkFirstGlobal();
        Variable_AddBuiltin("room", GetConst, SetX, 0);
        Variable_Local_Init(0, 2, 0);
        Code_VariableGlobal_Reset(0);  // names an earlier test of this process added
        Code_VariableSetOlderDataFormat(false);
        g_x = 0;
        g_getterCalls = g_setterCalls = 0;
    }
    void TearDown() override
    {
        Code_VariableSetRollbackServices(nullptr);
        Error_SetHook(m_hook);
        // The kind goes back to struct before the destroy, because NewObject made a plain struct
        // and only changed its label. Destroying it under another kind would treat it as a record
        // it does not have.
        for (ZRObjectBase* o : m_objects) {
            o->objectKind = OBJECT_KIND_STRUCT;
            o->Destroy(false);
        }
        // Skipped when the test never replaced the global object, or when something else has
        // replaced it since.
        if (g_pGlobalObject == m_global)
            GC_SetGlobalObject(m_savedGlobal);
    }
    // Makes an empty object that answers to the given kind. That is enough for code that looks at
    // the kind and the slots, but not for code that needs the fields of a real instance.
    ZRObjectBase* NewObject(int32_t kind)
    {
        ZRObjectBase* o = ZRObjectBase_New(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
        o->objectKind = kind;  // no instance record yet: a struct dressed as one
        m_objects.push_back(o);
        return o;
    }
    void UseNewGlobal()
    {
        // Saved on the first call only. A second call would otherwise save the test's own object,
        // and TearDown would put back one it has just destroyed.
        if (!m_global)
            m_savedGlobal = g_pGlobalObject;
        m_global = NewObject(OBJECT_KIND_STRUCT);
        m_global->GetOrCreateSlot(Variable_Instance_FindOrAdd("vars_seed"));  // gives it a map
        GC_SetGlobalObject(m_global);
    }

    ErrorHook m_hook = nullptr;
    std::vector<ZRObjectBase*> m_objects;
    ZRObjectBase* m_global = nullptr;
    ZRObjectBase* m_savedGlobal = nullptr;
};

}  // namespace

// ---- Names ----

TEST_F(Variables, NamesGetStableIdsFromTheBase)
{
    // A built-in name is found first and keeps its row as its id.
    EXPECT_EQ(Variable_Instance_FindOrAdd("x"), Variable_BuiltinFind("x"));
    EXPECT_EQ(Variable_Instance_FindOrAdd("x"), 0);
    EXPECT_EQ(Code_VariableInstanceNameCount(), 0);  // a built-in adds nothing

    // Ids are handed out in order and a repeated name gets its old one: hp is the base, mp is base
    // + 1. n0 then gets base + 2, so n7 is base + 9 and n19, the last of the 22, is base + 21.
    EXPECT_EQ(Variable_Instance_FindOrAdd("hp"), VARIABLE_ID_BASE);
    EXPECT_EQ(Variable_Instance_FindOrAdd("mp"), VARIABLE_ID_BASE + 1);
    EXPECT_EQ(Variable_Instance_FindOrAdd("hp"), VARIABLE_ID_BASE);
    // Past the reserved capacity of 2 the table grows.
    for (int i = 0; i < 20; ++i)
        Variable_Instance_FindOrAdd(("n" + std::to_string(i)).c_str());
    EXPECT_EQ(Code_VariableInstanceNameCount(), 22);
    EXPECT_STREQ(Variable_GetName(VARIABLE_ID_BASE + 21), "n19");
    EXPECT_STREQ(Variable_GetName(VARIABLE_ID_BASE + 1), "mp");
    EXPECT_EQ(Variable_GetId("n7"), VARIABLE_ID_BASE + 9);

    // Walks the edges: 3 is one past the last built-in and base + 22 one past the last name. Ids
    // below the base get the text for built-ins, negative ones included.
    const struct {
        int32_t id;
        const char* name;
    } names[] = {
        {0, "x"}, {2, "room"}, {3, "<unknown built-in variable>"}, {9999, "<unknown built-in variable>"},
        {-1, "<unknown built-in variable>"}, {VARIABLE_ID_BASE + 22, "<unknown variable>"},
    };
    for (const auto& c : names)
        EXPECT_STREQ(Variable_GetName(c.id), c.name) << c.id;

    // A reset starts over at the base; old names are gone.
    Variable_Local_Init(0, 0, 0);
    EXPECT_EQ(Variable_FindId("hp"), -1);
    EXPECT_STREQ(Variable_GetName(VARIABLE_ID_BASE), "<unknown variable>");
    // mp was base + 1 before the reset and now comes first, so an id must not be kept across a
    // reset.
    EXPECT_EQ(Variable_Instance_FindOrAdd("mp"), VARIABLE_ID_BASE);
    // A null name is refused and adds nothing.
    EXPECT_EQ(Variable_Instance_FindOrAdd(nullptr), -1);
}

TEST_F(Variables, LocalGlobalAndKindLookups)
{
    char compiled[] = "speed_c";  // the link record's text, not copied
    // Compiled names are numbered on their own, so speed_c and x can both be 0 without meaning the
    // same variable.
    EXPECT_EQ(Code_VariableCompiled_Add(compiled), 0);
    EXPECT_EQ(Variable_Local_FindOrAdd("speed_c"), 0);
    EXPECT_EQ(Variable_Local_FindOrAdd("x"), 0);
    EXPECT_EQ(Variable_Local_FindOrAdd("room"), 2);
    // Neither compiled nor built in, so the name is added to the table that instance variables
    // use. Both lookups therefore give the same id.
    const int32_t local = Variable_Local_FindOrAdd("local_a");
    EXPECT_EQ(local, VARIABLE_ID_BASE);
    EXPECT_EQ(Variable_Local_FindOrAdd("local_a"), local);
    EXPECT_EQ(Variable_Instance_FindOrAdd("local_a"), local);

    Variable_AddName("bound", 123);
    EXPECT_EQ(Variable_FindId("bound"), 123);
    // Binding a name again replaces its id; the later one wins.
    Variable_AddName("bound", 124);
    EXPECT_EQ(Variable_FindId("bound"), 124);

    // Kinds 0, 1, 2 and 4 see the map; built-ins answer for every kind.
    for (int32_t kind = 0; kind < 6; ++kind) {
        // For kinds 3 and 5 the map is skipped and the name counts as unknown, although it is
        // bound.
        const bool seen = kind <= 2 || kind == 4;
        EXPECT_EQ(Variable_FindByKind("bound", kind), seen ? 124 : -1) << kind;
        EXPECT_EQ(Variable_FindByKind("room", kind), 2) << kind;
    }
    EXPECT_EQ(Variable_FindByKind("never", 0), -1);

    // Global names are counted in a table of their own. The next id is the base plus the present
    // count, so the count is taken before the name is added.
    const int32_t globals = Code_VariableGlobalNameCount();
    const int32_t g = Variable_Global_FindOrAdd("vars_glob_a");
    EXPECT_EQ(g, VARIABLE_ID_BASE + globals);
    EXPECT_EQ(Variable_Global_FindOrAdd("vars_glob_a"), g);
    EXPECT_EQ(Variable_Global_FindOrAdd("x"), 0);
    // The older data format names ids through the global-name table.
    Code_VariableSetOlderDataFormat(true);
    // The same number may stand for another name in the instance table, so the format flag decides
    // which table is asked. It is switched back at once.
    EXPECT_STREQ(Variable_GetName(g), "vars_glob_a");
    Code_VariableSetOlderDataFormat(false);
}

// ---- Built-in table ----

TEST_F(Variables, The501stBuiltinIsRefused)
{
    // With the null backend message boxes are recorded, not shown. The first take throws away
    // whatever earlier tests left behind.
    ShimUser_ForceBackend("null");
    ShimUser_TakeMessageBoxCalls();
    // Starts after the fixture's three rows, so the number in each name equals its row: row 499 is
    // b499.
    for (int32_t i = Code_VariableBuiltinCount(); i < VARIABLE_BUILTIN_MAX; ++i)
        Variable_AddBuiltin(("b" + std::to_string(i)).c_str(), GetConst, nullptr, 0);
    EXPECT_TRUE(ShimUser_TakeMessageBoxCalls().empty());
    Variable_AddBuiltin("one_too_many", GetConst, SetX, 0);
    const auto calls = ShimUser_TakeMessageBoxCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].text, u"INTERNAL ERROR: Adding too many variables");
    // The extra row is dropped whole: the count is unchanged and the name cannot be found.
    EXPECT_EQ(Code_VariableBuiltinCount(), VARIABLE_BUILTIN_MAX);
    EXPECT_EQ(Variable_BuiltinFind("one_too_many"), -1);
    EXPECT_STREQ(Variable_BuiltinName(499), "b499");

    RValue out = RValue::Real(1);
    // A row far outside the table fails for reading and for writing. Row 1 exists but has no
    // setter, so it can be read and not written.
    EXPECT_FALSE(Variable_BuiltinGet(nullptr, 10000, -1, &out));
    EXPECT_FALSE(Variable_BuiltinSet(nullptr, 10000, -1, &out));
    EXPECT_FALSE(Variable_BuiltinSet(nullptr, 1, -1, &out));  // no setter
    EXPECT_TRUE(Variable_BuiltinGet(nullptr, 1, -1, &out));
    EXPECT_EQ(out.real, 7.0);
}

TEST_F(Variables, InstancesReachBuiltinsStructsNever)
{
    ZRObjectBase* instance = NewObject(OBJECT_KIND_INSTANCE);
    ZRObjectBase* strukt = NewObject(OBJECT_KIND_STRUCT);
    RValue five = RValue::Real(5);
    RValue out;

    // On an instance, id 0 goes to the setter of x. Nothing is left in a slot, which would
    // otherwise hold a second copy of the value.
    EXPECT_TRUE(Variable_SetOnObject(instance, 0, ARRAY_NO_INDEX, &five));
    EXPECT_EQ(g_x, 5.0);
    EXPECT_EQ(instance->FindSlot(0), nullptr);
    EXPECT_TRUE(Variable_GetOnInstance(instance, 0, ARRAY_NO_INDEX, &out, false, 0));
    EXPECT_EQ(out.real, 5.0);

    // No setter: reported with the name, nothing stored.
    EXPECT_FALSE(Variable_SetOnObject(instance, 1, ARRAY_NO_INDEX, &five));
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_EQ(Reports()[0], "unable to set built in variable image_number\n");
    EXPECT_EQ(instance->FindSlot(1), nullptr);

    // A global built-in's index on an instance is a slot id.
    EXPECT_TRUE(Variable_SetOnObject(instance, 2, ARRAY_NO_INDEX, &five));
    ASSERT_NE(instance->FindSlot(2), nullptr);

    g_getterCalls = g_setterCalls = 0;
    // On a struct all three ids are slots, even the one without a setter. Each gets its own value,
    // 40 to 42, so a mix-up between them would show.
    for (int32_t id : {0, 1, 2}) {
        RValue v = RValue::Real(40 + id);
        EXPECT_TRUE(Variable_SetOnObject(strukt, id, ARRAY_NO_INDEX, &v)) << id;
        EXPECT_TRUE(Variable_GetOnInstance(strukt, id, ARRAY_NO_INDEX, &out, false, 0)) << id;
        EXPECT_EQ(out.real, 40.0 + id) << id;
    }
    EXPECT_EQ(g_getterCalls + g_setterCalls, 0);
    EXPECT_EQ(g_x, 5.0);
    // Still the one report from the failed write to image_number; the struct writes added none.
    EXPECT_EQ(Reports().size(), 1u);
}

TEST_F(Variables, ReadsFollowPrototypesAndCreateArrays)
{
    ZRObjectBase* proto = NewObject(OBJECT_KIND_STRUCT);
    ZRObjectBase* object = NewObject(OBJECT_KIND_STRUCT);
    object->protoObject = proto;
    const int32_t id = Variable_Instance_FindOrAdd("vars_inherited");
    RValue three = RValue::Real(3);
    ASSERT_TRUE(Variable_SetOnObject(proto, id, ARRAY_NO_INDEX, &three));

    RValue out;
    EXPECT_TRUE(Variable_GetOnInstance(object, id, ARRAY_NO_INDEX, &out, false, 0));
    EXPECT_EQ(out.real, 3.0);
    // Reading an inherited value does not copy it down. A later change in the prototype would
    // still be seen through the object.
    EXPECT_EQ(object->FindSlot(id), nullptr);

    const int32_t missing = Variable_Instance_FindOrAdd("vars_missing");
    // Set to 1 beforehand, so the check shows that a failed read overwrites the result with the
    // unset kind.
    out = RValue::Real(1);
    EXPECT_FALSE(Variable_GetOnInstance(object, missing, ARRAY_NO_INDEX, &out, false, 0));
    EXPECT_EQ(out.Kind(), static_cast<uint32_t>(VALUE_UNSET));
    EXPECT_EQ(object->FindSlot(missing), nullptr);

    // With create the slot is made holding an array.
    EXPECT_TRUE(Variable_GetOnInstance(object, missing, ARRAY_NO_INDEX, &out, true, 0));
    ASSERT_NE(object->FindSlot(missing), nullptr);
    EXPECT_EQ(object->FindSlot(missing)->Kind(), static_cast<uint32_t>(VALUE_ARRAY));
    out = RValue();
}

// ---- Rollback ----

namespace {
// What the read-only service below returns. The test writes with 1, which blocks, and with 0,
// which does not.
int32_t g_readOnlyDepth = 1;
const VariableRollbackServices kRollback = {
    [] { return true; },
    [] { return g_readOnlyDepth; },
    [](ZRObjectBase*) { return true; },
    [](ZRObjectBase*) { return "oPlayer"; },
    [](const RValue* value, const char** name) {
        *name = "oCoin";
        // Any reference counts as pointing to an unmanaged object; other kinds pass.
        return value->Kind() == VALUE_REF;
    },
};
}  // namespace

TEST_F(Variables, RollbackGuardsManagedInstances)
{
    ZRObjectBase* instance = NewObject(OBJECT_KIND_INSTANCE);
    ZRObjectBase* strukt = NewObject(OBJECT_KIND_STRUCT);
    const int32_t hp = Variable_Instance_FindOrAdd("hp");
    Code_VariableSetRollbackServices(&kRollback);
    RValue v = RValue::Real(9);

    g_readOnlyDepth = 1;
    // The refused write still returns true. The caller sees no failure; the empty slot and the
    // report are the evidence.
    EXPECT_TRUE(Variable_SetOnObject(instance, hp, ARRAY_NO_INDEX, &v));
    EXPECT_EQ(instance->FindSlot(hp), nullptr);
    EXPECT_TRUE(Variable_SetOnObject(strukt, hp, ARRAY_NO_INDEX, &v));  // not an instance: written
    EXPECT_NE(strukt->FindSlot(hp), nullptr);

    g_readOnlyDepth = 0;
    RValue ref = RValue::Ref(REF_TAG_INSTANCE, 100001);
    // Writing is allowed now, but not a reference to an unmanaged object. It is dropped in the
    // same quiet way, and the plain number after it is stored.
    EXPECT_TRUE(Variable_SetOnObject(instance, hp, ARRAY_NO_INDEX, &ref));
    EXPECT_EQ(instance->FindSlot(hp), nullptr);
    EXPECT_TRUE(Variable_SetOnObject(instance, hp, ARRAY_NO_INDEX, &v));
    ASSERT_NE(instance->FindSlot(hp), nullptr);

    // One report for each refused write. Neither the struct write nor the accepted one may add
    // any.
    ASSERT_EQ(Reports().size(), 2u);
    EXPECT_EQ(Reports()[0], "Writing to variable 'hp' in managed object 'oPlayer' which is read-only. No error");
    EXPECT_EQ(Reports()[1], "Writing reference to unmanaged object 'oCoin' to variable 'hp' in managed object 'oPlayer'.");
}

// ---- Globals and saved games ----

TEST_F(Variables, GlobalFlagsReadZeroOutsideTheArray)
{
    Variable_Global_Init();
    // Covers the first flag, the first index past the end and an id below the base. After the
    // flags are freed the read must still give 0 and not touch the array.
    EXPECT_EQ(Variable_GlobalVarFlag(VARIABLE_ID_BASE), 0);
    EXPECT_EQ(Variable_GlobalVarFlag(VARIABLE_ID_BASE + VARIABLE_GLOBAL_FLAG_COUNT), 0);
    EXPECT_EQ(Variable_GlobalVarFlag(-5), 0);
    Code_VariableGlobal_FreeFlags();
    EXPECT_EQ(Variable_GlobalVarFlag(VARIABLE_ID_BASE), 0);
}

TEST_F(Variables, GlobalsSaveAndLoad)
{
    // The save works on the global object, so a fresh one is put in place and the process's own
    // globals stay out of the buffer.
    UseNewGlobal();
    Variable_Global_Init();
    const int32_t score = Variable_Instance_FindOrAdd("score");
    const int32_t title = Variable_Instance_FindOrAdd("title");
    RValue v = RValue::Real(1250);
    ASSERT_TRUE(Variable_GlobalSet(score, ARRAY_NO_INDEX, &v));
    Value_MakeString(&v, "quill");
    ASSERT_TRUE(Variable_GlobalSet(title, ARRAY_NO_INDEX, &v));
    EXPECT_EQ(m_global->FindSlot(score)->flags, 7u);

    Buffer_Standard saved(0, BUFFER_GROW, 1);
    ASSERT_TRUE(Variable_SaveGlobalsToBuffer(&saved));

    // Change the values, then load the save back over them.
    v = RValue::Real(-1);
    // Both get a number, the string one too, so the load has to bring back the kind as well as the
    // value.
    Variable_GlobalSet(score, ARRAY_NO_INDEX, &v);
    Variable_GlobalSet(title, ARRAY_NO_INDEX, &v);
    // Saving left the position behind the last byte, so the load must be sent back to the start.
    // The refused load below needs the same.
    saved.Seek(0, 0);
    ASSERT_TRUE(Variable_LoadGlobalsFromBuffer(&saved, true));
    EXPECT_TRUE(Reports().empty());
    RValue out;
    EXPECT_TRUE(Variable_GlobalGet(score, ARRAY_NO_INDEX, &out, false, 0));
    EXPECT_EQ(out.real, 1250.0);
    EXPECT_TRUE(Variable_GlobalGet(title, ARRAY_NO_INDEX, &out, false, 0));
    EXPECT_STREQ(Value_StringText(&out), "quill");
    EXPECT_EQ(Variable_GlobalVarFlag(VARIABLE_ID_BASE + 3), 0);

    // Another global count: refused before anything is read.
    Variable_Global_FindOrAdd("vars_new_global");
    saved.Seek(0, 0);
    EXPECT_FALSE(Variable_LoadGlobalsFromBuffer(&saved, true));
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_EQ(Reports()[0], "Save game format has changed");
}

TEST_F(Variables, LoadReportsChangedSlotsAndTruncation)
{
    UseNewGlobal();
    const int32_t a = Variable_Instance_FindOrAdd("vars_a");
    RValue v = RValue::Real(4);
    Variable_GlobalSet(a, ARRAY_NO_INDEX, &v);
    Buffer_Standard saved(0, BUFFER_GROW, 1);
    ASSERT_TRUE(Variable_SaveGlobalsToBuffer(&saved));
    const uint32_t length = saved.position;  // a grow buffer's size is its capacity

    // One more global slot now: reported, and the load goes on.
    Variable_GlobalSet(Variable_Instance_FindOrAdd("vars_b"), ARRAY_NO_INDEX, &v);
    v = RValue::Real(0);
    Variable_GlobalSet(a, ARRAY_NO_INDEX, &v);
    saved.Seek(0, 0);
    EXPECT_TRUE(Variable_LoadGlobalsFromBuffer(&saved, true));
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_EQ(Reports()[0], "Save game format has changed");
    EXPECT_EQ(m_global->FindSlot(a)->real, 4.0);

    // Every cut of the save fails cleanly.
    for (uint32_t cut = 0; cut + 1 < length; cut += 3) {
        // A fixed buffer of exactly this length, so a read past the cut runs into the end and not
        // into spare capacity.
        Buffer_Standard part(static_cast<int32_t>(cut), BUFFER_FIXED, 1);
        for (uint32_t i = 0; i < cut; ++i)
            part.data[i] = saved.data[i];
        Reports().clear();
        EXPECT_FALSE(Variable_LoadGlobalsFromBuffer(&part, true)) << cut;
        EXPECT_FALSE(Reports().empty()) << cut;
    }
}

// ---- Targets ----

namespace {
ZRObjectBase* g_targetInstance = nullptr;
// Instance services for the target tests. The third one resolves 100001, object 3 and self, -1, to
// g_targetInstance and finds nothing for other targets.
const InstanceServices kInstances = {
    [](const ZRObjectBase*) { return 100001; },
    [](int64_t) -> ZRObjectBase* { return nullptr; },
    [](int32_t target, CInstance*, CInstance*) -> ZRObjectBase* {
        return target == 100001 || target == 3 || target == -1 ? g_targetInstance : nullptr;
    },
    nullptr,
};
}  // namespace

TEST_F(Variables, TargetsFindTheirInstance)
{
    // The instance gets 30 and the global object 8 for the same variable, so the value read shows
    // which of the two was reached.
    g_targetInstance = NewObject(OBJECT_KIND_STRUCT);
    const InstanceServices* previous = Instance_SetServices(&kInstances);
    const int32_t hp = Variable_Instance_FindOrAdd("hp");
    RValue v = RValue::Real(30);
    ASSERT_TRUE(Variable_SetOnObject(g_targetInstance, hp, ARRAY_NO_INDEX, &v));
    UseNewGlobal();
    v = RValue::Real(8);
    ASSERT_TRUE(Variable_GlobalSet(hp, ARRAY_NO_INDEX, &v));

    // Two kinds of miss differ here. An id in the instance range whose instance is gone returns
    // true, silently, and leaves the result alone; an object index without instances returns false
    // and reports.
    const struct {
        RValue target;
        bool ok;
        double expect;  // -1: out left as it was
    } cases[] = {
        {RValue::Real(100001.7), true, 30},          // reals are truncated
        {RValue::Int32(3), true, 30},                 // an object index
        {RValue::Ref(REF_TAG_INSTANCE, 100001), true, 30},
        {RValue::Real(-5), true, 8},                  // global
        {RValue::Real(100002), true, -1},             // a gone instance: untouched
        {RValue::Real(4), false, -1},                 // an object without instances
    };
    for (const auto& c : cases) {
        Reports().clear();
        // -1 is not stored anywhere in this test, so it marks a result that was not written.
        RValue out = RValue::Real(-1);
        EXPECT_EQ(Variable_GetFromTarget(&c.target, hp, ARRAY_NO_INDEX, &out, false, 0), c.ok);
        EXPECT_EQ(out.real, c.expect);
        EXPECT_EQ(Reports().size(), c.ok ? 0u : 1u);
    }
    // Left over from the last case, since the reports are emptied at the start of each round.
    EXPECT_EQ(Reports()[0], "Unable to find any instance for object index '4' name '<undefined>'");
    EXPECT_TRUE(g_VariableNoInstance);

    // -4 names no instance on purpose: the read succeeds and gives undefined, where the gone
    // instance above left the result as it was.
    RValue noone = RValue::Real(-4);
    RValue out = RValue::Real(1);
    EXPECT_TRUE(Variable_GetFromTarget(&noone, hp, ARRAY_NO_INDEX, &out, false, 0));
    EXPECT_EQ(out.Kind(), static_cast<uint32_t>(VALUE_UNDEFINED));

    // A struct target without the variable names it in the report.
    Reports().clear();
    RValue strukt;
    strukt.FromObject(NewObject(OBJECT_KIND_STRUCT));
    EXPECT_FALSE(Variable_GetFromTarget(&strukt, hp, ARRAY_NO_INDEX, &out, false, 0));
    ASSERT_EQ(Reports().size(), 1u);
    // rfind from position 0 tests for a prefix. What follows describes the object and is not
    // fixed.
    EXPECT_EQ(Reports()[0].rfind("Unable to get variable hp from object ", 0), 0u);

    // -1 is self's id.
    out = RValue::Real(0);
    RValue self = RValue::Real(-1);
    Variable_GetOnValueOrId(&self, hp, ARRAY_NO_INDEX, &out, Code_ObjectAsInstance(g_targetInstance), nullptr);
    EXPECT_EQ(out.real, 30.0);
    // Put back before g_targetInstance is destroyed in TearDown, so nothing can look it up through
    // these services.
    Instance_SetServices(previous);
}

TEST_F(Variables, AnUnsetGlobalNamingAFunctionReadsAsIt)
{
    UseNewGlobal();
    static int calls = 0;
    // The function table outlives the test, so the function is added only when an earlier run in
    // this process has not done so.
    if (int32_t index = -1; !Function_Find("vars_fn", &index))
        Function_Add("vars_fn", [](RValue&, CInstance*, CInstance*, int, RValue*) { ++calls; }, 0, false);
    const int32_t id = Variable_Instance_FindOrAdd("vars_fn");
    RValue out;
    // No slot was ever written. The read falls back to the function of the same name and gives a
    // method object for it.
    EXPECT_TRUE(Variable_GlobalGet(id, ARRAY_NO_INDEX, &out, false, 0));
    ASSERT_EQ(out.Kind(), static_cast<uint32_t>(VALUE_OBJECT));
    ASSERT_NE(out.obj, nullptr);
    EXPECT_EQ(out.obj->objectKind, OBJECT_KIND_METHOD);
    // With neither a slot nor a function of that name the read fails and the result is unset.
    EXPECT_FALSE(Variable_GlobalGet(Variable_Instance_FindOrAdd("vars_nothing"), ARRAY_NO_INDEX, &out, false, 0));
    EXPECT_EQ(out.Kind(), static_cast<uint32_t>(VALUE_UNSET));
}

// ---- Writing to targets ----

namespace {
std::vector<ZRObjectBase*> g_room;     // what -3 walks
std::vector<ZRObjectBase*> g_object3;  // object 3's list
bool g_hasRoom = true;
uint32_t g_lastSets = 0;
// A fake walk over instances. It returns the number visited, or -1 when there is no room at all,
// so callers can tell an empty room from a missing one. The name service calls every object oHero.
const VariableInstanceWalk kWalk = {
    [](int32_t target, uint32_t sets, void (*visit)(ZRObjectBase*, void*), void* context) -> int32_t {
        // Kept so that a test can check which sets of instances the caller asked for.
        g_lastSets = sets;
        std::vector<ZRObjectBase*> none;
        std::vector<ZRObjectBase*>* list = &none;
        if (target == -3) {
            if (!g_hasRoom)
                return -1;
            list = &g_room;
        } else if (target == 3) {
            list = &g_object3;
        } else if (target == 100001 && !g_object3.empty()) {
            // An instance id visits one object, the first in the list of object 3.
            visit(g_object3[0], context);
            return 1;
        }
        for (ZRObjectBase* o : *list)
            visit(o, context);
        return static_cast<int32_t>(list->size());
    },
    [](ZRObjectBase*) { return "oHero"; },
    nullptr,
};
}  // namespace

TEST_F(Variables, WritesReachEveryInstanceOfTheTarget)
{
    const VariableInstanceWalk* previous = Code_VariableSetInstanceWalk(&kWalk);
    ZRObjectBase* a = NewObject(OBJECT_KIND_INSTANCE);
    ZRObjectBase* b = NewObject(OBJECT_KIND_INSTANCE);
    g_object3 = {a, b};
    g_room.clear();
    g_hasRoom = true;
    const int32_t hp = Variable_Instance_FindOrAdd("hp");
    RValue v = RValue::Real(11);
    // Reads hp from the object's own slot, or -1 when it has none.
    auto slot = [hp](ZRObjectBase* o) { return o->FindSlot(hp) ? o->FindSlot(hp)->real : -1.0; };

    // Through the setters: x reaches the built-in once per instance.
    RValue three = RValue::Real(3);
    // Id 0 is x. The walk visits a and b, so the setter runs twice. The pending set is asked for
    // here, but not in the direct writes further down.
    EXPECT_TRUE(Variable_SetOnValue(&three, 0, ARRAY_NO_INDEX, &v));
    EXPECT_EQ(g_setterCalls, 2);
    EXPECT_EQ(g_lastSets, VARIABLE_WALK_CHANGED | VARIABLE_WALK_PENDING);
    // An instance id writes to a alone; b keeps no slot.
    EXPECT_TRUE(Variable_SetOnId(100001, hp, ARRAY_NO_INDEX, &v));
    EXPECT_EQ(slot(a), 11.0);
    EXPECT_EQ(slot(b), -1.0);
    EXPECT_TRUE(Reports().empty());

    // What a miss does depends on the target. An empty room is reported but counts as success, an
    // object index or an instance id fails with a report, and -7 fails without one.
    const struct {
        int32_t target;
        bool ok;
        const char* report;
    } misses[] = {
        {-3, true, "Unable to find any instance for object index '-3'"},
        {4, false, "Unable to find any instance for object index '4' name '(null)'"},
        {100009, false, "Unable to find any instance for object index '100009'"},
        {-7, false, nullptr},
    };
    for (const auto& c : misses) {
        Reports().clear();
        EXPECT_EQ(Variable_SetOnId(c.target, hp, ARRAY_NO_INDEX, &v), c.ok) << c.target;
        if (c.report) {
            ASSERT_EQ(Reports().size(), 1u) << c.target;
            EXPECT_EQ(Reports()[0], c.report);
        } else {
            EXPECT_TRUE(Reports().empty());
        }
    }
    // The walk now returns -1 and not 0, which turns the same write from true into false.
    g_hasRoom = false;
    EXPECT_FALSE(Variable_SetOnId(-3, hp, ARRAY_NO_INDEX, &v));

    // Straight into the slots: no setter, no report, not the pending set.
    Reports().clear();
    g_setterCalls = 0;
    RValue all = RValue::Real(-3);
    EXPECT_TRUE(Variable_SetOnTarget(&all, hp, ARRAY_NO_INDEX, &v));  // no room: writes nothing, still true
    RValue seven = RValue::Real(7);
    // Id 0 goes into the slots here and not to the setter of x, so both objects end up with a slot
    // 0 that x itself never uses.
    EXPECT_TRUE(Variable_SetOnTarget(&three, 0, ARRAY_NO_INDEX, &seven));
    EXPECT_EQ(g_lastSets, VARIABLE_WALK_CHANGED);
    EXPECT_EQ(g_setterCalls, 0);
    EXPECT_EQ(a->FindSlot(0)->real, 7.0);
    EXPECT_EQ(b->FindSlot(0)->real, 7.0);
    RValue bad = RValue::Real(-7);
    EXPECT_FALSE(Variable_SetOnTarget(&bad, hp, ARRAY_NO_INDEX, &v));
    // A string is no target: the write fails without a report.
    RValue text;
    Value_MakeString(&text, "nope");
    EXPECT_FALSE(Variable_SetOnValue(&text, hp, ARRAY_NO_INDEX, &v));
    EXPECT_TRUE(Reports().empty());

    // The objects are destroyed in TearDown, but this list lives on and would keep pointers to
    // them.
    g_object3.clear();
    Code_VariableSetInstanceWalk(previous);
}

TEST_F(Variables, TargetTypeNames)
{
    // Both tables are needed: the instance services find the object for a target, and the walk
    // supplies the name of an instance's object.
    const VariableInstanceWalk* previousWalk = Code_VariableSetInstanceWalk(&kWalk);
    const InstanceServices* previous = Instance_SetServices(&kInstances);
    ZRObjectBase* hero = NewObject(OBJECT_KIND_INSTANCE);
    ZRObjectBase* method = NewObject(OBJECT_KIND_METHOD);
    ZRObjectBase* scripted = NewObject(OBJECT_KIND_STRUCT);
    // Script constructors lose their prefix, giving Vec2. The anonymous name on the other struct
    // is shortened to the word struct, without its number.
    scripted->className = "qfl_Script_Vec2";
    ZRObjectBase* anonymous = NewObject(OBJECT_KIND_STRUCT);
    anonymous->className = "___struct___12";
    UseNewGlobal();
    m_global->className = "GlobalObject";

    // A method is named by its kind, a struct by its class and an instance by its object. In the
    // case with -6, id 2 is the global built-in room, so the global object is named even though an
    // instance is available.
    const struct {
        ZRObjectBase* first;
        int32_t target;
        int32_t id;
        const char* name;
    } cases[] = {
        {hero, 100001, VARIABLE_ID_BASE, "oHero"},
        {method, 100001, VARIABLE_ID_BASE, "function"},
        {scripted, 100001, VARIABLE_ID_BASE, "Vec2"},
        {anonymous, 100001, VARIABLE_ID_BASE, "struct"},
        {hero, -6, 2, "GlobalObject"},          // a global built-in: -6 is global
        {hero, -8, VARIABLE_ID_BASE, "oHero"},  // flag byte 0: -8 is self
        {nullptr, 100001, VARIABLE_ID_BASE, "<unknown_object>"},
    };
    for (const auto& c : cases) {
        g_targetInstance = c.first;
        // Cleared in each round, so the check below sees what this lookup did. The flag ends up
        // set just for the case with no object.
        Code_SetVariableNoInstance(false);
        EXPECT_STREQ(Variable_TargetTypeName(nullptr, nullptr, c.target, c.id), c.name)
            << c.name;
        EXPECT_EQ(g_VariableNoInstance, c.first == nullptr);
    }
    m_global->className = nullptr;
    Instance_SetServices(previous);
    Code_VariableSetInstanceWalk(previousWalk);
}
