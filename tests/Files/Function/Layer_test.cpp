// The core layer built-ins through the function table: making, finding and
// listing layers, depth and UI kinds, the target room, instances on layers,
// activation by layer, element kinds, scripts and the forced depth.
#include "Files/Base/Base_Console.h"
#include "Files/Code/Code_Call.h"
#include "Files/Code/Code_Function.h"
#include "Files/Function/Function_Layer.h"
#include "Files/Room/Room_Chunk.h"
#include "Files/Room/Room_ElementRemovals.h"
#include "GameFixture.h"

#include <cstdio>

namespace {

// The sink lambda in SetUp captures nothing, so it can reach the collected console text only
// through a variable at namespace scope.
std::string s_console;

// Fixture that runs the layer built-ins by name, as a script call would, and checks the result
// both through other built-ins and directly in m_room. Errors that end a built-in are read from
// Reports(), while milder messages arrive in s_console. SetUp and TearDown reset the target room,
// so a layer made by NewLayer() lands in m_room unless a test redirects it.
class LayerBuiltins : public GameFixture {
protected:
    void SetUp() override
    {
        GameFixture::SetUp();
        // A negative index means the name is not in the table yet. The check keeps a table already
        // filled by an earlier test from being filled a second time.
        if (Code_FunctionFindBuiltin("layer_create") < 0)
            Layer_RegisterBuiltins();
        s_console.clear();
        Console_SetSink([](unsigned char, const char* text) { s_console += text; });
        Layer_SetTargetRoom(-1);
    }
    // Undoes the shared state a test may leave, while the base fixture is still up:
    // ElementTypesScriptsAndForcedDepth, for one, leaves a sprite element in the removal queue.
    void TearDown() override
    {
        Layer_SetTargetRoom(-1);
        Room_ElementRemovals().Clear();
        Console_SetSink(nullptr);
        GameFixture::TearDown();
    }
    // Takes the arguments by value, so the pointers built from them refer to this call's own
    // copies and a built-in can't alter the caller's values. The vector must not grow once the
    // pointers are taken.
    static RValue Call(const char* name, std::vector<RValue> args)
    {
        std::vector<RValue*> pointers;
        for (RValue& a : args)
            pointers.push_back(&a);
        RValue result;
        // With no arguments the pointer list is passed as null, so a built-in that reads an
        // argument without checking the count can't find a stale one.
        Function_CallByIndex(nullptr, nullptr, result, int(args.size()), Code_FunctionFindBuiltin(name),
                             pointers.empty() ? nullptr : pointers.data());
        return result;
    }
    static RValue Str(const char* text)
    {
        RValue v;
        Value_MakeString(&v, text);
        return v;
    }
    // A reference packs its index in the low 32 bits and its type tag in the high 32. The cast to
    // a signed type turns a low half of 0xFFFFFFFF back into -1, the "not found" index the tests
    // look for.
    static int32_t RefIndex(const RValue& v) { return int32_t(v.v64 & 0xFFFFFFFF); }
    static uint32_t RefTag(const RValue& v) { return uint32_t(uint64_t(v.v64) >> 32); }
    // Gives back the bare index without its tag, ready for GetLayerById() or for passing on as a
    // plain number. The built-in takes the depth before the name, the reverse of this helper.
    int32_t NewLayer(const char* name, int32_t depth = 0)
    {
        return RefIndex(Call("layer_create", {Num(depth), Str(name)}));
    }
};

TEST_F(LayerBuiltins, CreateNamesKindsAndFinds)
{
    // Without a name argument the layer is named after its own id in lower-case hex, so id 26
    // would give _layer_1a.
    const RValue made = Call("layer_create", {Num(100)});
    ASSERT_EQ(made.Kind(), uint32_t(VALUE_REF));
    EXPECT_EQ(RefTag(made), 0x8000006u);
    const int32_t id = RefIndex(made);
    // Sixteen bytes are just enough: seven for the prefix, at most eight hex digits and the
    // terminator.
    char name[16];
    std::snprintf(name, sizeof name, "_layer_%x", unsigned(id));
    EXPECT_STREQ(m_room.GetLayerById(id)->name, name);
    // Upper-casing the stored name proves that layer_get_id ignores case.
    for (char* c = name; *c; ++c)
        *c = char(std::toupper(*c));
    EXPECT_EQ(RefIndex(Call("layer_get_id", {Str(name)})), id);
    EXPECT_EQ(RefIndex(Call("layer_get_id", {Str("missing")})), -1);

    struct Case {
        const char* name;
        double kind;
    };
    // The upper-case spelling gets kind 1 like any plain name, although the lookup above ignored
    // case.
    for (Case c : {Case{"hud_gui_layer", 2}, Case{"gui_gui_layer", 4}, Case{"HUD_GUI_LAYER", 1}, Case{"plain", 1}}) {
        const int32_t layer = NewLayer(c.name, 50);
        EXPECT_EQ(Call("layer_get_type", {Num(layer)}).real, c.kind) << c.name;
    }
    // A kind-2 layer made this way keeps its place among the room layers.
    EXPECT_EQ(m_room.firstLayer->depth, 50);

    ClearReports();
    // The layer is given by name here; the built-ins in this test take either a name or an id.
    Call("layer_depth", {Str("hud_gui_layer"), Num(10)});
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_EQ(Reports()[0], "Can't set depth on a UI layer");

    // An unused depth gives one reference to -1; managed layers never show.
    m_room.GetOrCreateLayerAtDepth(777);
    const RValue none = Call("layer_get_id_at_depth", {Num(777)});
    ASSERT_EQ(none.Kind(), uint32_t(VALUE_ARRAY));
    ASSERT_EQ(none.arr->length, 1);
    EXPECT_EQ(RefIndex(none.arr->items[0]), -1);
    // All four layers from the loop were made at depth 50, so the UI kinds are listed along with
    // the room layers.
    const RValue at50 = Call("layer_get_id_at_depth", {Num(50)});
    EXPECT_EQ(at50.arr->length, 4);
    // Five is the unnamed layer at 100 plus the four at 50; the managed layer at 777 is not
    // counted.
    const RValue all = Call("layer_get_all", {});
    EXPECT_EQ(all.arr->length, 5);

    EXPECT_EQ(Call("layer_exists", {Str("plain")}).real, 1.0);
    Call("layer_destroy", {Str("plain")});
    EXPECT_EQ(Call("layer_exists", {Str("plain")}).real, 0.0);
    EXPECT_EQ(Call("layer_get_name", {Num(id)}).Kind(), uint32_t(VALUE_STRING));
    // An unknown id only writes to the console, unlike the UI depth change above, which raises a
    // report.
    Call("layer_get_name", {Num(99999)});
    EXPECT_NE(s_console.find("layer_get_name() - can't find specified layer\n"), std::string::npos);
}

TEST_F(LayerBuiltins, CountMessagesEndTheBuiltin)
{
    struct Case {
        const char* name;
        int argc;
        const char* message;
    };
    const Case cases[] = {
        {"layer_create", 0, "layer_create() - must have at least 1 argument"},
        {"layer_destroy", 2, "layer_destroy() - wrong number of arguments"},
        {"layer_destroy_instances", 0, "layer_destroy_instances() - takes one argument"},
        {"layer_get_id", 2, "layer_get_id() - takes a single argument"},
        {"layer_get_all", 1, "layer_get_all() - doesn't take any arguments"},
        {"layer_depth", 1, "layer_depth() - wrong number of parameters"},
        {"layer_get_name", 0, "layer_get_name() - takes a layer name or ID"},
        {"layer_element_move", 1, "layer_element_move() - takes two parameters"},
        {"layer_force_draw_depth", 1, "layer_force_draw_depth() - takes two parameters"},
        {"layer_get_element_type", 0, "layer_get_element_type() - takes a single parameter"},
    };
    // Each row passes its wrong number of zeros. Exactly one report shows that the built-in
    // stopped at the count and did not go on to complain about the zeros themselves.
    for (const Case& c : cases) {
        ClearReports();
        Call(c.name, std::vector<RValue>(size_t(c.argc), Num(0)));
        ASSERT_EQ(Reports().size(), 1u) << c.name;
        EXPECT_EQ(Reports()[0], c.message);
    }
    // layer_set_target_room reads a missing argument as undefined (its
    // typed-argument error), never past the arguments given.
    ClearReports();
    Call("layer_set_target_room", {});
    EXPECT_EQ(Reports().size(), 1u);
}

TEST_F(LayerBuiltins, TheTargetRoomIsADefinitionUntilReset)
{
    // Starting from an empty table, four additions give the indices 0 to 3, so room 3 exists and
    // 40 below does not.
    Room_ClearTable();
    for (int k = 0; k < 4; ++k)
        Room_Add();
    Call("layer_set_target_room", {Num(3)});
    EXPECT_EQ(Call("layer_get_target_room", {}).real, 3.0);
    // The layer goes into the definition of room 3, so the running room must not know its id.
    const int32_t id = NewLayer("later", 5);
    EXPECT_EQ(m_room.GetLayerById(id), nullptr);
    ASSERT_NE(Room_Get(3)->GetLayerById(id), nullptr);
    // Entering room 3 shows it.
    CRoom entered;
    entered.CopyRoom(Room_Get(3), false, false);
    EXPECT_NE(entered.GetLayerById(id), nullptr);
    // The copy has layers of its own, which are cleared before the local room goes out of scope.
    entered.ClearLayers();
    // An element made there is linked at once, never queued.
    Call("layer_reset_target_room", {});
    EXPECT_EQ(Call("layer_get_target_room", {}).real, -1.0);
    // With the target reset, the lookup is back in the current room, where this id was never made.
    EXPECT_EQ(Call("layer_exists", {Num(id)}).real, 0.0);
    // An index with no room at all falls back to the current room.
    Call("layer_set_target_room", {Num(40)});
    EXPECT_EQ(Layer_GetTargetRoom(), &m_room);
    Room_ClearTable();
}

TEST_F(LayerBuiltins, InstancesOnLayers)
{
    // The child's parent is m_a's object, so an instance of the child must also be found when the
    // test asks for m_a.
    CObject* child = Object_Add("obj_child");
    child->m_parentindex = m_a->m_index;
    const int32_t layer = NewLayer("stuff");
    CLayer* l = m_room.GetLayerById(layer);
    CInstance* a = Place(child, 0, 0);
    CInstance* b = Place(m_b, 0, 0);
    // One instance is added by reference and the other by its numeric id, to cover both forms.
    Call("layer_add_instance", {Num(layer), Ref(a)});
    Call("layer_add_instance", {Num(layer), Num(b->i_id)});
    EXPECT_EQ(l->elements.count, 2);
    struct Case {
        double value;
        bool found;
    };
    // Above 99999 an instance id, else an object index (children match).
    for (Case c : {Case{double(a->i_id), true}, Case{double(m_a->m_index), true}, Case{double(m_b->m_index), true},
                   Case{99999, false}})
        EXPECT_EQ(Call("layer_has_instance", {Num(layer), Num(c.value)}).real, c.found ? 1.0 : 0.0) << c.value;
    // 105000 lies in the instance id range but belongs to no instance, which writes a message
    // instead of quietly giving 0.
    Call("layer_has_instance", {Num(layer), Num(100000 + 5000)});
    EXPECT_NE(s_console.find("layer_has_instance() - could not find specified instance\n"), std::string::npos);

    // Deactivation walks from the first and stops at one already asked.
    CInstance* first = static_cast<CLayerInstanceElement*>(l->elements.first)->instance;
    CInstance* second = first == a ? b : a;
    // With the second already deactivated, the walk handles the first and then stops, so the first
    // must change.
    second->SetDeactivated(true);
    Call("instance_deactivate_layer", {Num(layer)});
    EXPECT_TRUE(first->IsDeactivated());
    first->SetDeactivated(true);
    Call("instance_activate_layer", {Num(layer)});  // from the last
    EXPECT_FALSE(first->IsDeactivated() || second->IsDeactivated());
    // The same starting state as before, now reached after an activation, must give the same
    // result.
    second->SetDeactivated(true);
    first->SetDeactivated(false);
    Call("instance_deactivate_layer", {Num(layer)});
    EXPECT_TRUE(first->IsDeactivated());
    first->SetDeactivated(false);
    second->SetDeactivated(false);
    Call("instance_deactivate_layer", {Num(layer)});
    EXPECT_TRUE(a->IsDeactivated() && b->IsDeactivated());
    Call("instance_activate_layer", {Num(layer)});
    EXPECT_FALSE(a->IsDeactivated() || b->IsDeactivated());

    // An instance destroyed this step is left out of the element list.
    b->m_Instflags |= INSTANCE_FLAG_DESTROYED;
    EXPECT_EQ(Call("layer_get_all_elements", {Num(layer)}).arr->length, 1);
    // The flag is taken off again so that the steps below work with a live instance.
    b->m_Instflags &= ~INSTANCE_FLAG_DESTROYED;

    const int32_t element = l->elements.first->id;
    EXPECT_EQ(RefIndex(Call("layer_instance_get_instance", {Num(element)})),
              static_cast<CLayerInstanceElement*>(l->elements.first)->instanceId);
    const int32_t other = NewLayer("other");
    // Moving takes the element's id, not the instance's, and leaves one of the two elements
    // behind.
    Call("layer_element_move", {Num(element), Num(other)});
    EXPECT_EQ(Call("layer_get_element_layer", {Num(element)}).real, double(other));
    EXPECT_EQ(l->elements.count, 1);

    // Destroy events that destroy the rest of the layer do not upset the walk.
    Call("layer_destroy_instances", {Num(layer)});
    EXPECT_EQ(l->elements.count, 0);
}

TEST_F(LayerBuiltins, HidingAUILayerDeactivatesItsInstances)
{
    // The name alone makes this a kind-2 UI layer, which is what ties its visibility to its
    // instances.
    const int32_t layer = NewLayer("hud_gui_layer");
    CInstance* a = Place(m_a, 0, 0);
    Call("layer_add_instance", {Num(layer), Ref(a)});
    Call("layer_set_visible", {Num(layer), Num(0)});
    EXPECT_TRUE(a->IsDeactivated());
    EXPECT_EQ(Call("layer_get_visible", {Num(layer)}).real, 0.0);
    Call("layer_set_visible", {Num(layer), Num(1)});
    EXPECT_FALSE(a->IsDeactivated());
    // A room layer only changes its flag.
    const int32_t room = NewLayer("plain");
    CInstance* b = Place(m_a, 0, 0);
    Call("layer_add_instance", {Num(room), Ref(b)});
    Call("layer_set_visible", {Num(room), Num(0)});
    EXPECT_FALSE(b->IsDeactivated());
}

TEST_F(LayerBuiltins, ElementTypesScriptsAndForcedDepth)
{
    const int32_t layer = NewLayer("sprites");
    // The element is taken from the pool and linked by hand, so its kind is known without a
    // creating built-in.
    CLayerSpriteElement* s = SpriteElementPool().Take();
    m_room.AddElementToLayer(m_room.GetLayerById(layer), s, false);
    EXPECT_EQ(Call("layer_get_element_type", {Num(s->id)}).real, 4.0);
    Room_QueueElementRemoval(s);  // destroyed this step
    // 65540 is 65536 + 4: the kind is still readable, with bit 16 set for a queued removal.
    EXPECT_EQ(Call("layer_get_element_type", {Num(s->id)}).real, 65540.0);

    // With no script set the answer is the plain number -1, not a reference.
    const RValue none = Call("layer_get_script_begin", {Num(layer)});
    EXPECT_EQ(none.Kind(), uint32_t(VALUE_REAL));
    EXPECT_EQ(none.real, -1.0);
    // -1 is no script: nothing to run it.
    m_room.ResetRoomLayerElements();
    ASSERT_EQ(Layer_ScriptRunner(), nullptr);
    Call("layer_script_begin", {Num(layer), Num(-1)});
    EXPECT_FALSE(m_room.GetLayerById(layer)->HasBeginScript());
    EXPECT_EQ(Layer_ScriptRunner(), nullptr);
    Call("layer_script_end", {Num(layer), Num(0)});
    EXPECT_TRUE(m_room.GetLayerById(layer)->HasEndScript());  // script 0 counts
    EXPECT_NE(Layer_ScriptRunner(), nullptr);
    ClearReports();
    // Script 0 was stored just before, so the value still being 0 afterwards shows that the failed
    // lookup didn't overwrite it.
    Call("layer_script_end", {Num(layer), Str("nope")});
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_EQ(Reports()[0], "layer_script_end :: invalid script reference");
    EXPECT_EQ(m_room.GetLayerById(layer)->endScript.AsReal(), 0.0) << "a refused value leaves the stored one";
    // A method value gives the layer its collector handle.
    RValue method;
    method.FromObject(Function_CreateNative(nullptr, 0, false));
    EXPECT_EQ(m_room.GetLayerById(layer)->scriptHandle, nullptr);
    Call("layer_script_end", {Num(layer), method});
    EXPECT_NE(m_room.GetLayerById(layer)->scriptHandle, nullptr);
    EXPECT_TRUE(m_room.GetLayerById(layer)->HasEndScript());

    Call("layer_shader", {Num(layer), RValue::Ref(0x1000008, 3)});
    EXPECT_EQ(RefIndex(Call("layer_get_shader", {Num(layer)})), 3);

    // The depth is limited, so 20000 is stored as 16000.
    Call("layer_force_draw_depth", {Num(1), Num(20000)});
    EXPECT_EQ(Call("layer_get_forced_depth", {}).real, 16000.0);
    EXPECT_EQ(Call("layer_is_draw_depth_forced", {}).real, 1.0);
    Call("layer_force_draw_depth", {Num(0), Num(0)});
    EXPECT_EQ(Call("layer_is_draw_depth_forced", {}).real, 0.0);

    // The sequence family checks its sequence before it makes anything.
    ClearReports();
    // There is no sequence 0, so two reports are expected, the built-in's own message being the
    // second.
    Call("layer_sequence_create", {Num(layer), Num(0), Num(0), Num(0)});
    // The sequence reader reports the bad reference first.
    ASSERT_EQ(Reports().size(), 2u);
    EXPECT_EQ(Reports()[1], "layer_sequence_create() - couldn't find specified sequence\n");
}

}  // namespace
