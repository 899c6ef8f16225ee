// Struct and variable built-ins by name and by id, struct_foreach under
// callbacks that change the struct, and static structs.
#include "Files/Code/Code_CCode.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_Property.h"
#include "Files/Code/Code_VarSlotPool.h"
#include "Files/Code/Code_Variable.h"
#include "Files/Code/Code_VariableAccess.h"
#include "Files/Function/Function_Variables.h"
#include "Files/Code/Code_Instance.h"
#include "Files/Object/Object_Class.h"
#include "Files/Object/Object_Instance.h"
#include "Files/Object/Object_Main.h"
#include "Function_TestSupport.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Both accessors return false and leave the RValue alone. The tests need only the name's presence
// in the built-in variable table, not a value behind it.
bool NoGetter(CInstance*, int32_t, RValue*) { return false; }
bool NoSetter(CInstance*, int32_t, RValue*) { return false; }

class StructBuiltinTest : public BuiltinTest {
protected:
    // The function and variable tables outlast a single test, so both registrations hang on a
    // lookup: a negative index means the entry is not there yet. The reports are cleared after the
    // functions are registered, so that tests counting reports start from zero.
    void SetUp() override
    {
        BuiltinTest::SetUp();
        if (Index("struct_get") < 0)
            Misc_RegisterFunctions();
        // A family an earlier test of this process registered is named twice.
        ClearReports();
        if (Variable_BuiltinFind("qfmisc_builtin") < 0)
            Code_VariableBuiltinAdd("qfmisc_builtin", NoGetter, NoSetter);
    }
    static RValue R(double d) { return RValue::Real(d); }
    static RValue NewStruct()
    {
        RValue s;
        Struct_New(&s);
        return s;
    }
    // Wraps an existing object as an argument. The flags are zeroed after FromObject, so whatever
    // that call left in them is dropped.
    static RValue Object(ZRObjectBase* o)
    {
        RValue v;
        v.FromObject(o);
        v.flags = 0;
        return v;
    }
    // A value that is not a string becomes "?", so a wrong kind shows up as a failed comparison
    // instead of being read as text.
    static std::string Text(const RValue& v) { return v.Kind() == VALUE_STRING ? Value_StringText(&v) : "?"; }
    // Keeps the order of the array, and gives an empty list when the value has no array behind it.
    // Callers that do not care about table order sort the result.
    static std::vector<std::string> Names(const RValue& array)
    {
        std::vector<std::string> names;
        for (int32_t k = 0; array.arr && k < array.arr->length; ++k)
            names.push_back(Text(array.arr->items[k]));
        return names;
    }
};

// A member whose name is also a built-in variable must be stored under the index
// Variable_BuiltinFind gives. The slot is looked up on the object itself, because a set and a get
// that agreed on some other id would still pass each other's check.
TEST_F(StructBuiltinTest, BuiltinNamedMembersLiveUnderTheBuiltinIndex)
{
    const int32_t builtin = Variable_BuiltinFind("qfmisc_builtin");
    RValue s = NewStruct();
    Call("struct_set", {s, Str("qfmisc_builtin"), R(5)});
    ASSERT_NE(s.obj->FindSlot(builtin), nullptr);
    EXPECT_EQ(CallReal("struct_get", {s, Str("qfmisc_builtin")}), 5);
    EXPECT_TRUE(Call("struct_exists", {s, Str("qfmisc_builtin")}).real != 0);
    // Counted just before the removal, so the difference is the one slot given back. Removing the
    // missing member again must leave the count at freeBefore + 1; a second return of the same
    // slot would raise it further.
    const int32_t freeBefore = VarSlotPool_MainFreeCount();
    Call("struct_remove", {s, Str("qfmisc_builtin")});
    EXPECT_EQ(s.obj->FindSlot(builtin), nullptr);
    EXPECT_EQ(VarSlotPool_MainFreeCount(), freeBefore + 1) << "the slot goes back once";
    Call("struct_remove", {s, Str("qfmisc_builtin")});
    EXPECT_EQ(VarSlotPool_MainFreeCount(), freeBefore + 1);
    EXPECT_EQ(Call("struct_get", {s, Str("qfmisc_builtin")}).Kind(), VALUE_UNDEFINED);

    // Stored under its name-table id (as compiled code may have it): the
    // second lookup finds it.
    const int32_t nameId = Variable_Instance_FindOrAdd("qfmisc_shadow");
    // From here the text leads to two ids, the built-in index and nameId. The struct holds a slot
    // only under nameId, so struct_remove has to miss with one id and go on to the other.
    Variable_AddName("qfmisc_builtin", nameId);
    s.obj->SetReal(nameId, 7, 0);
    Call("struct_remove", {s, Str("qfmisc_builtin")});
    EXPECT_EQ(s.obj->FindSlot(nameId), nullptr);
    // -1 is what Variable_FindId gives for an unknown name. The mapping is undone because the name
    // table is shared with the tests that run later.
    Variable_AddName("qfmisc_builtin", -1);
}

// One struct is carried through the whole test, so the later counts rest on the earlier writes: hp
// is 3 and mp is 9 by the time the names are listed.
TEST_F(StructBuiltinTest, SetsGetsNamesAndHashes)
{
    RValue s = NewStruct();
    Call("struct_set", {s, Str("hp"), R(1)});
    // The post form hands back the value from before the write and the pre form the new one: with
    // 1 stored, post-setting 2 returns 1, then pre-setting 3 returns 3. The plain read afterwards
    // shows that the write took effect.
    RValue post = Call("variable_struct_set_post", {s, Str("hp"), R(2)});
    EXPECT_EQ(post.real, 1);
    RValue pre = Call("variable_struct_set_pre", {s, Str("hp"), R(3)});
    EXPECT_EQ(pre.real, 3);
    EXPECT_EQ(CallReal("variable_struct_get", {s, Str("hp")}), 3);
    // The missing old value comes back as VALUE_UNSET, which is not the VALUE_UNDEFINED that a
    // plain read of a missing member gives.
    RValue fresh = Call("variable_struct_set_post", {s, Str("mp"), R(9)});
    EXPECT_EQ(fresh.Kind(), VALUE_UNSET) << "nothing was there before";
    EXPECT_EQ(CallReal("struct_get", {s, Str("mp")}), 9);

    // Names in table order, never the statics marker or unset members.
    s.obj->SetReal(STATIC_STRUCT_INIT_ID, 1, 0);
    // The marker and the unset member are put straight into slots, past the built-ins. The struct
    // now has four slots, of which only hp and mp may be listed or counted.
    s.obj->GetOrCreateSlot(Variable_Instance_FindOrAdd("qfmisc_unset"))->MakeUnset();
    std::vector<std::string> names = Names(Call("struct_get_names", {s}));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"hp", "mp"}));
    EXPECT_EQ(CallReal("struct_names_count", {s}), 2) << "the count agrees with the names";
    EXPECT_EQ(Call("struct_get_names", {NewStruct()}).arr->length, 0);
    // A number that refers to no struct gives -1, which keeps 0 free to mean a struct without
    // members.
    EXPECT_EQ(CallReal("variable_struct_names_count", {R(12345)}), -1);
    EXPECT_EQ(CallReal("variable_struct_names_count", {NewStruct()}), 0);

    EXPECT_EQ(CallReal("variable_get_hash", {Str("@@Dispose@@")}), -1);
    const double hash = CallReal("variable_get_hash", {Str("qfmisc_hashed")});
    // The hash has no fixed expected value; what counts is that the same text gives the same
    // number each time.
    EXPECT_EQ(CallReal("variable_get_hash", {Str("qfmisc_hashed")}), hash);
    // Written by hash and read by name, then read by hash: both ways must reach the same slot.
    Call("struct_set_from_hash", {s, R(hash), R(11)});
    EXPECT_EQ(CallReal("struct_get", {s, Str("qfmisc_hashed")}), 11);
    EXPECT_EQ(CallReal("struct_get_from_hash", {s, R(hash)}), 11);
    EXPECT_TRUE(Call("struct_exists_from_hash", {s, R(hash)}).real != 0);
    Call("struct_remove_from_hash", {s, R(hash)});
    EXPECT_FALSE(Call("struct_exists_from_hash", {s, R(hash)}).real != 0);
    EXPECT_FALSE(Call("struct_exists_from_hash", {s, R(-1)}).real != 0);
    EXPECT_EQ(Call("struct_get_from_hash", {s, R(hash)}).Kind(), VALUE_UNDEFINED);

    // A member seen through the prototype chain exists; the nearest slot decides.
    RValue child = NewStruct();
    // The child has no hp of its own, so the first check has to walk up to s. An unset slot on the
    // child then hides the parent's hp, although s still holds 3.
    child.obj->protoObject = s.obj;
    EXPECT_TRUE(Call("struct_exists", {child, Str("hp")}).real != 0);
    child.obj->GetOrCreateSlot(Variable_Instance_FindOrAdd("hp"))->MakeUnset();
    EXPECT_FALSE(Call("struct_exists", {child, Str("hp")}).real != 0);
    EXPECT_FALSE(Call("struct_exists", {s, Str("qfmisc_never_named")}).real != 0);
    EXPECT_EQ(Variable_FindId("qfmisc_never_named"), -1) << "reads add no names";
}

// A read of a name that has no id is answered again without a lookup only
// while no name was entered: a name registered by any path, or by a write
// of the same text, is found at the next read.
TEST_F(StructBuiltinTest, ANamelessReadSeesTheNameOnceItIsEntered)
{
    // The same two string values are passed to the repeated reads, so an answer remembered for
    // them would be used again. The last check builds a new string with the same text.
    const RValue later = Str("qfmisc_named_later"), written = Str("qfmisc_written_later");
    RValue s = NewStruct();
    // The first round has to look the names up and miss; the second may answer from the remembered
    // miss. Both names are entered only after that.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(Call("variable_struct_get", {s, later}).Kind(), VALUE_UNDEFINED);
        EXPECT_EQ(Call("variable_struct_get", {s, written}).Kind(), VALUE_UNDEFINED);
    }
    // One name enters through the name table, with the slot set directly on the object; the other
    // enters through a built-in write. Either way the remembered miss must be dropped.
    s.obj->SetReal(Variable_Instance_FindOrAdd("qfmisc_named_later"), 4, 0);
    EXPECT_EQ(CallReal("variable_struct_get", {s, later}), 4);
    Call("variable_struct_set", {s, written, R(6)});
    EXPECT_EQ(CallReal("variable_struct_get", {s, written}), 6);
    EXPECT_EQ(CallReal("struct_get", {s, Str("qfmisc_written_later")}), 6);
}

TEST_F(StructBuiltinTest, NameChecksReportAndStillWrite)
{
    RValue s = NewStruct();
    // The expected texts are tied to the built-in called: struct_set reports an empty name with
    // the prefix variable_struct_set, while the pre form gives the message without a prefix.
    const struct {
        const char* builtin;
        const char* name;
        const char* report;
    } rows[] = {
        {"struct_set", "@@inner", "illegal to use internal names (names that start with @@)"},
        {"variable_struct_set_post", "@@inner", "illegal to use internal names (names that start with @@)"},
        {"struct_set", "", "variable_struct_set: illegal to use empty names"},
        {"variable_struct_set_pre", "", "illegal to use empty names"},
    };
    for (const auto& row : rows) {
        // Cleared for each row, so that a size of 1 means this call reported exactly once.
        ClearReports();
        Call(row.builtin, {s, Str(row.name), R(4)});
        ASSERT_EQ(Reports().size(), 1u) << row.builtin;
        EXPECT_EQ(Reports()[0], row.report);
        EXPECT_EQ(CallReal("struct_get", {s, Str(row.name)}), 4);
    }
}

TEST_F(StructBuiltinTest, InstancesAndGlobals)
{
    Object_FreeAll();
    CObject* object = Object_Add("obj_qfmisc");
    // Only b receives the variable. Asking by object index must therefore succeed when a single
    // instance of the object has it, even though a does not.
    auto* a = new CInstance(0, 0, 100001, object->m_index, true);
    auto* b = new CInstance(0, 0, 100002, object->m_index, true);
    const int32_t hp = Variable_Instance_FindOrAdd("qfmisc_hp");
    RValue ten = R(10);
    Variable_SetOnObject(Instance_AsObject(b), hp, ARRAY_NO_INDEX, &ten);
    EXPECT_TRUE(Call("variable_instance_exists", {R(object->m_index), Str("qfmisc_hp")}).real != 0);
    EXPECT_FALSE(Call("variable_instance_exists", {R(object->m_index), Str("qfmisc_mp")}).real != 0);
    // A destroyed instance is passed over when asking by object index, and a never had the
    // variable, so the answer turns false. Asking about b directly still finds the variable in its
    // slots.
    b->m_Instflags |= INSTANCE_FLAG_DESTROYED;
    EXPECT_FALSE(Call("variable_instance_exists", {R(object->m_index), Str("qfmisc_hp")}).real != 0);
    EXPECT_TRUE(Call("variable_instance_exists", {Object(Instance_AsObject(b)), Str("qfmisc_hp")}).real != 0);
    delete a;
    delete b;
    Object_FreeAll();

    // A new struct stands in as the global object, so the test's variables stay out of the shared
    // one. The saved object must go back before this test ends, since the replacement belongs to a
    // local value.
    ZRObjectBase* saved = g_pGlobalObject;
    RValue global = NewStruct();
    GC_SetGlobalObject(global.obj);
    EXPECT_FALSE(Call("variable_global_exists", {Str("qfmisc_g")}).real != 0);
    Call("variable_global_set", {Str("qfmisc_g"), R(8)});
    EXPECT_TRUE(Call("variable_global_exists", {Str("qfmisc_g")}).real != 0);
    EXPECT_EQ(CallReal("variable_global_get", {Str("qfmisc_g")}), 8);
    EXPECT_EQ(Call("variable_global_get", {Str("qfmisc_none")}).Kind(), VALUE_UNDEFINED);
    GC_SetGlobalObject(saved);
}

TEST_F(StructBuiltinTest, StaticStructs)
{
    RValue a = NewStruct();
    RValue b = NewStruct();
    // Remembered rather than assumed null, because a refused static_set must leave the prototype
    // exactly as it was.
    ZRObjectBase* before = a.obj->protoObject;
    b.obj->protoObject = a.obj;
    // With b already pointing to a, setting b as the statics of a would close the ring a, b, a;
    // setting a on itself would close a ring of one. Both must be reported and refused.
    for (RValue* statics : {&b, &a}) {
        ClearReports();
        Call("static_set", {a, *statics});
        ASSERT_EQ(Reports().size(), 1u);
        EXPECT_EQ(Reports()[0], "static_set :: infinite loop detected, unable to set");
        EXPECT_EQ(a.obj->protoObject, before);
    }
    // A chain from c to a has no ring, even though b points to a as well: several structs may
    // share one statics struct.
    RValue c = NewStruct();
    Call("static_set", {c, a});
    EXPECT_EQ(c.obj->protoObject, a.obj);
    EXPECT_EQ(Call("static_get", {c}).obj, a.obj);
    CScriptRef* method = Function_CreateNative(nullptr, 0, false);
    ZRObjectBase* statics = Method_CreatePrototypeObject();
    // For a method, static_get returns the object held in methodObject. The plain function index
    // of abs, used below, has none and gives undefined.
    method->methodObject = statics;
    EXPECT_EQ(Call("static_get", {Object(method)}).obj, statics);
    EXPECT_EQ(Call("static_get", {R(Index("abs"))}).Kind(), VALUE_UNDEFINED);
}

// ---- struct_foreach ----

RValue* s_target = nullptr;
// Visit is a plain native function with no argument for test data, so target, action and visit log
// are passed through these statics. They are set before struct_foreach runs.
std::vector<std::string> s_visits;
enum class Action { None, RemoveSelf, Overwrite, RemoveOthers, Grow } s_action = Action::None;

// Changes the struct first and looks at the value it was handed only afterwards. That order is the
// test: if the loop passed on a value owned by the member alone, the removal or overwrite would
// free the text before it is read.
void Visit(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ASSERT_EQ(argc, 2);
    // Copied out before the struct is changed, so the log entry does not depend on the argument
    // staying intact.
    const std::string name = Value_StringText(&args[0]);
    RValue nameValue;
    Value_MakeString(&nameValue, name.c_str());
    // Slot 1 points at nameValue itself, so giving nameValue a new text changes the argument of
    // the next call without touching this array. The last slot is filled only for struct_set.
    RValue* pointers[3] = {s_target, &nameValue, nullptr};
    RValue other;
    switch (s_action) {
    case Action::None: break;
    case Action::RemoveSelf:
        Function_CallByIndex(nullptr, nullptr, other, 2, Code_FunctionFindBuiltin("struct_remove"), pointers);
        break;
    case Action::Overwrite: {
        RValue replacement;
        Value_MakeString(&replacement, "replaced");
        pointers[2] = &replacement;
        Function_CallByIndex(nullptr, nullptr, other, 3, Code_FunctionFindBuiltin("struct_set"), pointers);
        break;
    }
    case Action::RemoveOthers:
        // Spares the member being visited. When the visit is for arr or unsetmember, all five go,
        // and those two are never removed.
        for (const char* n : {"m1", "m2", "m3", "m4", "m5"})
            if (name != n) {
                Value_MakeString(&nameValue, n);
                Function_CallByIndex(nullptr, nullptr, other, 2, Code_FunctionFindBuiltin("struct_remove"), pointers);
            }
        break;
    case Action::Grow:
        // Forty members join a struct that began with seven, while the loop is still walking it.
        // Later visits use the same names and only write the same numbers again.
        for (int k = 0; k < 40; ++k)
            s_target->obj->SetReal(Variable_Instance_FindOrAdd(("qfmisc_grow" + std::to_string(k)).c_str()), k, 0);
        break;
    }
    // The value handed in must still be readable (ASan).
    if (args[1].Kind() == VALUE_STRING)
        s_visits.push_back(name + "=" + Value_StringText(&args[1]));
    else if (args[1].Kind() == VALUE_ARRAY)
        s_visits.push_back(name + "=[" + std::to_string(args[1].arr->length) + "]");
    else
        s_visits.push_back(name + (args[1].Kind() == VALUE_UNSET ? "=unset" : "=other"));
    result.FreeValue();
}

TEST_F(StructBuiltinTest, ForeachSurvivesCallbacksThatChangeTheStruct)
{
    const RValue visit = Object(Function_CreateNative(Visit, 2, false));
    for (Action action : {Action::None, Action::RemoveSelf, Action::Overwrite, Action::RemoveOthers, Action::Grow}) {
        RValue s = NewStruct();
        for (const char* n : {"m1", "m2", "m3", "m4", "m5"}) {
            // Text built at run time, so the member holds the only reference.
            std::string text = std::string("text of ") + n;
            RValue v;
            Value_MakeString(&v, text.c_str());
            Call("struct_set", {s, Str(n), v});
        }
        RValue array = A({R(1), R(2)});
        Call("struct_set", {s, Str("arr"), array});
        // Drops the test's own reference, so the array, like the texts above, is held by the
        // struct alone.
        array = RValue::Undefined();
        // struct_foreach does visit an unset member and passes VALUE_UNSET, whereas
        // struct_get_names leaves it out.
        s.obj->GetOrCreateSlot(Variable_Instance_FindOrAdd("unsetmember"))->MakeUnset();
        s_target = &s;
        s_action = action;
        s_visits.clear();
        Call("struct_foreach", {s, visit});
        // The pointer refers to a local of this loop pass and must not outlive it.
        s_target = nullptr;
        s_action = Action::None;
        ASSERT_FALSE(s_visits.empty());
        bool sawUnset = false;
        for (const std::string& v : s_visits)
            sawUnset = sawUnset || v == "unsetmember=unset";
        // These two actions leave the set of members as it was, so the count is fixed: five texts,
        // the array and the unset member make seven. For the others, only a nonempty log is
        // required.
        if (action == Action::None || action == Action::Overwrite) {
            EXPECT_EQ(s_visits.size(), 7u);
            EXPECT_TRUE(sawUnset);
        }
        for (const std::string& v : s_visits) {
            // A match at position 0 is a prefix test, and only m1 to m5 begin with m. Their
            // entries must show the first text, such as "m1=text of m1"; under Overwrite,
            // "replaced" must not appear.
            if (v.rfind("m", 0) == 0) {
                EXPECT_NE(v.find("=text of m"), std::string::npos) << v;
            }
        }
    }
    ClearReports();
    Call("struct_foreach", {R(3), visit});
    EXPECT_EQ(Reports().at(0), "struct_foreach :: argument 0 should be of type struct");
}

}  // namespace
