// Sequence, text and particle-system element built-ins through the function
// table: missing-element defaults, the clamps and flags of the playing
// sequence, deferred destroys, the alignment bytes, text ownership, UI
// items, lookups by name and the count messages.
#include <cmath>
#include <limits>

#include "Files/Base/Base_Console.h"
#include "Files/Base/Base_ImageRead.h"
#include "Files/Code/Code_Call.h"
#include "Files/Code/Code_Function.h"
#include "Files/Function/Function_Layer.h"
#include "Files/Particle/Particle_Main.h"
#include "Files/Room/Room_Chunk.h"
#include "Files/Room/Room_ElementRemovals.h"
#include "Files/Sequence/Sequence_Instance.h"
#include "Files/Sequence/Sequence_Manager.h"
#include "Files/Sequence/Sequence_Record.h"
#include "GameFixture.h"
#include "ui/UILayer.h"

namespace {

// Collects the console text. It is global because the sink set in SetUp captures nothing and so
// cannot reach the fixture.
std::string g_console;

// Two channels are watched apart: Reports() holds errors, g_console holds warnings. Many tests
// check that one of them stays empty while the other is filled.
class LayerFamilies : public GameFixture {
protected:
    void SetUp() override
    {
        GameFixture::SetUp();
        if (Code_FunctionFindBuiltin("layer_sequence_create") < 0)
            Layer_RegisterBuiltins();
        m_layer = m_room.CreateLayer(0, "Things");
        g_console.clear();
        // Keeps only text sent with flag 0, the kind the setter warnings use.
        Console_SetSink([](unsigned char flag, const char* text) {
            if (flag == 0)
                g_console += text;
        });
    }
    // The order matters: the sink goes first so later output is not collected, then the layers are
    // cleared while the sequences and particle systems their elements name by id still exist, and
    // those are freed last.
    void TearDown() override
    {
        Console_SetSink(nullptr);
        Room_ElementRemovals().Clear();
        m_room.ClearLayers();
        SequenceManager::FreeAll();
        ParticleSystem_DestroyAll();
        GameFixture::TearDown();
    }
    static RValue Call(const char* name, std::vector<RValue> args)
    {
        std::vector<RValue*> pointers;
        for (RValue& a : args)
            pointers.push_back(&a);
        RValue result;
        Function_CallByIndex(nullptr, nullptr, result, int(args.size()), Code_FunctionFindBuiltin(name),
                             pointers.empty() ? nullptr : pointers.data());
        return result;
    }
    // Converts the result, so a built-in that returns a bool can be compared with 1.0 or 0.0 as
    // well.
    static double Real(const char* name, std::vector<RValue> args) { return Call(name, std::move(args)).AsReal(); }
    static RValue Str(const char* text)
    {
        RValue v;
        Value_MakeString(&v, text);
        return v;
    }
    // A reference has its index in the low 32 bits and its type tag in the high ones. The cast to
    // a signed number lets the index -1 come through.
    static int32_t RefIndex(const RValue& v) { return int32_t(v.v64 & 0xFFFFFFFF); }
    RValue L() const { return Num(m_layer->id); }
    // A sequence of that length and an element playing it in the current room.
    RValue PlayingElement(float length, CSequence** out = nullptr)
    {
        // The sequence is made by the manager and named to the built-in by its index. A caller
        // that must change it gets it through out. The element is placed at 1, 2, which the tests
        // read back.
        CSequence* sequence = SequenceManager::CreateSequence();
        sequence->length = length;
        if (out)
            *out = sequence;
        return Num(Real("layer_sequence_create", {L(), Num(1), Num(2), Num(sequence->index)}));
    }
    // Gives nullptr when the element is gone. The cast is unchecked, so the id must belong to a
    // sequence element.
    CSequenceInstance* InstanceOf(const RValue& id)
    {
        auto* e = static_cast<CLayerSequenceElement*>(m_room.GetElementById(int32_t(id.real)));
        return e ? SequenceManager::GetInstance(e->sequenceInstanceId) : nullptr;
    }
    CLayerSequenceElement* SequenceOf(const RValue& id)
    {
        return static_cast<CLayerSequenceElement*>(m_room.GetElementById(int32_t(id.real)));
    }
    // A text element; the test has no fonts, so the font argument -1 gets
    // the reference error of the font reader, checked once here.
    RValue NewText(double x, double y, const char* text)
    {
        // The expected font error is checked and then removed from the list, so a test can still
        // demand that there are no reports after making a text. The size test guards back() on an
        // empty list.
        const size_t before = Reports().size();
        const RValue id = Num(Real("layer_text_create", {L(), Num(x), Num(y), Num(-1), Str(text)}));
        EXPECT_EQ(Reports().size(), before + 1);
        if (Reports().size() == before + 1) {
            EXPECT_NE(Reports().back().find("invalid reference to (font)"), std::string::npos) << Reports().back();
            GameReports().pop_back();
        }
        return id;
    }
    CLayer* m_layer = nullptr;
};

// ---- Sequences ----

TEST_F(LayerFamilies, SequenceDefaultsAndWarningsForAMissingElement)
{
    // These getters answer -1 for a missing element and stay silent.
    for (const char* getter :
         {"layer_sequence_get_x", "layer_sequence_get_y", "layer_sequence_get_angle", "layer_sequence_get_xscale",
          "layer_sequence_get_yscale", "layer_sequence_get_headpos", "layer_sequence_get_speedscale",
          "layer_sequence_get_length", "layer_sequence_is_paused", "layer_sequence_is_finished",
          "layer_sequence_get_instance", "layer_sequence_get_sequence"})
        EXPECT_EQ(Real(getter, {Num(999)}), -1.0) << getter;
    // The direction falls back to 1, as -1 is itself a valid direction.
    EXPECT_EQ(Real("layer_sequence_get_headdir", {Num(999)}), 1.0);
    EXPECT_TRUE(g_console.empty());
    for (const char* setter : {"layer_sequence_x", "layer_sequence_y", "layer_sequence_angle", "layer_sequence_xscale",
                               "layer_sequence_yscale", "layer_sequence_alpha", "layer_sequence_blend"}) {
        // Emptied for each setter, so the warning found must carry that setter's own name.
        g_console.clear();
        EXPECT_EQ(Real(setter, {Num(999), Num(1)}), -1.0);
        EXPECT_NE(g_console.find(std::string(setter) + "() - invalid sequence element specified"), std::string::npos)
            << setter << ": " << g_console;
    }
    g_console.clear();
    Call("layer_sequence_headpos", {Num(999), Num(1)});
    Call("layer_sequence_play", {Num(999)});
    EXPECT_TRUE(g_console.empty()) << "only the element setters warn";
    EXPECT_TRUE(Reports().empty());
    // A wrong count is an error and goes to the reports, although the element is missing as well.
    Call("layer_sequence_headpos", {Num(999)});
    EXPECT_EQ(Reports(), std::vector<std::string>{"layer_sequence_headpos() - wrong number of arguments"});
}

TEST_F(LayerFamilies, SequenceHeadClampsAndChangedFlags)
{
    const RValue id = PlayingElement(60);
    CSequenceInstance* instance = InstanceOf(id);
    ASSERT_NE(instance, nullptr);
    CLayerSequenceElement* e = SequenceOf(id);
    EXPECT_EQ(Real("layer_sequence_get_x", {id}), 1.0);
    EXPECT_EQ(Real("layer_sequence_get_length", {id}), 60.0);

    struct Head {
        double in, head;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The head is held between 0 and the length of 60: -5 gives 0 and 70 gives 60. NaN compares
    // false with both limits, so it needs its own rule and also gives 0.
    for (Head h : {Head{-5, 0}, Head{70, 60}, Head{nan, 0}, Head{12.5, 12.5}}) {
        e->changedFlags = 0;
        // Starting from 3 makes each case a real move, since a head that is already in place sets
        // no flag.
        instance->headPosition = instance->lastHeadPosition = 3;
        Call("layer_sequence_headpos", {id, Num(h.in)});
        EXPECT_EQ(Real("layer_sequence_get_headpos", {id}), h.head) << h.in;
        // Compared as a whole word, so a further bit set by mistake would fail too.
        EXPECT_EQ(e->changedFlags, 0x1000000000000ull) << h.in;
    }
    // The last case left the head at 12.5, so the same value again is no change.
    e->changedFlags = 0;
    Call("layer_sequence_headpos", {id, Num(12.5)});
    EXPECT_EQ(e->changedFlags, 0u) << "the head already there sets nothing";

    struct Flag {
        const char* setter;
        uint64_t bit;
    };
    // Both coordinates share one bit, both scales another, and alpha and blend a third; only the
    // angle has its own. A reader of the flags cannot tell which of a pair has changed.
    for (Flag f : {Flag{"layer_sequence_x", 0x4000}, Flag{"layer_sequence_y", 0x4000},
                   Flag{"layer_sequence_angle", 0x100}, Flag{"layer_sequence_xscale", 0x8000},
                   Flag{"layer_sequence_yscale", 0x8000}, Flag{"layer_sequence_alpha", 0x400},
                   Flag{"layer_sequence_blend", 0x400}}) {
        e->changedFlags = 0;
        Call(f.setter, {id, Num(2)});
        EXPECT_EQ(e->changedFlags, f.bit) << f.setter;
    }
    // The angle of 2 is still there after the other setters have run.
    EXPECT_EQ(Real("layer_sequence_get_angle", {id}), 2.0);

    // Only the sign is kept, so -3 becomes -1.
    Call("layer_sequence_headdir", {id, Num(-3)});
    EXPECT_EQ(Real("layer_sequence_get_headdir", {id}), -1.0);
    Call("layer_sequence_headdir", {id, Num(0)});
    EXPECT_EQ(Real("layer_sequence_get_headdir", {id}), -1.0) << "0 keeps the direction";
    // The speed scale, by contrast, is stored as given, negative values included.
    Call("layer_sequence_speedscale", {id, Num(-2.5)});
    EXPECT_EQ(Real("layer_sequence_get_speedscale", {id}), -2.5);
    EXPECT_TRUE(Reports().empty());
}

TEST_F(LayerFamilies, SequencePlayRestartsAFinishedInstance)
{
    const RValue id = PlayingElement(60);
    CSequenceInstance* instance = InstanceOf(id);
    ASSERT_NE(instance, nullptr);
    struct Case {
        float direction;
        bool finished;
        float head;
    };
    // A finished instance starts again from the end it plays away from: backwards at 60 - 1 = 59,
    // forwards at 0. One that was only paused goes on from 30.
    for (Case c : {Case{-1, true, 59}, Case{1, true, 0}, Case{-1, false, 30}}) {
        // Paused first in each round, so that the zero below proves the play call cleared it.
        Call("layer_sequence_pause", {id});
        EXPECT_EQ(Real("layer_sequence_is_paused", {id}), 1.0);
        // The fields are set directly, as if the sequence had run to this state.
        instance->headDirection = c.direction;
        instance->finished = c.finished;
        instance->headPosition = instance->lastHeadPosition = 30;
        Call("layer_sequence_play", {id});
        EXPECT_EQ(Real("layer_sequence_is_paused", {id}), 0.0);
        EXPECT_EQ(Real("layer_sequence_is_finished", {id}), 0.0);
        EXPECT_EQ(instance->headPosition, c.head) << c.direction << " " << c.finished;
        // The previous head position moves along, so the restart does not look like a jump across
        // the sequence.
        EXPECT_EQ(instance->lastHeadPosition, c.head);
    }
    // Paused or finished, the placed sequence still counts.
    Call("layer_sequence_pause", {id});
    instance->finished = true;
    // Asks by the index of the sequence, not by the element or instance id. The next index has no
    // instance and gives 0.
    const RValue exists = Call("sequence_instance_exists", {Num(instance->sequenceIndex)});
    EXPECT_EQ(exists.Kind(), uint32_t(VALUE_BOOL));
    EXPECT_EQ(exists.AsReal(), 1.0);
    EXPECT_EQ(Real("sequence_instance_exists", {Num(instance->sequenceIndex + 1)}), 0.0);

    // The built-in hands out the instance itself, not a copy, as the pointer comparison shows.
    const RValue struct_ = Call("layer_sequence_get_instance", {id});
    ASSERT_EQ(struct_.Kind(), uint32_t(VALUE_OBJECT));
    EXPECT_EQ(struct_.obj, instance);
    EXPECT_EQ(Call("layer_sequence_get_sequence", {id}).obj, SequenceManager::GetSequence(instance->sequenceIndex));
}

// Counts the calls of OnDestroy; the test resets it, since it outlives a single test.
int g_destroyEvents = 0;
// A native function in place of a script event, which needs no more than to be counted and to
// return undefined.
void OnDestroy(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    ++g_destroyEvents;
    result = RValue::Undefined();
}

TEST_F(LayerFamilies, SequenceDestroyIsDeferredInTheCurrentRoom)
{
    CSequence* sequence = nullptr;
    const RValue id = PlayingElement(10, &sequence);
    // The event is found by its name on the sequence, so setting the property is enough to have it
    // called.
    sequence->SetObjectByName("event_destroy", Function_CreateNative(OnDestroy, 0, false), 7);
    g_destroyEvents = 0;
    EXPECT_EQ(Real("layer_sequence_exists", {L(), id}), 1.0);
    // An undefined element id simply does not exist: 0 and no report.
    EXPECT_EQ(Real("layer_sequence_exists", {L(), RValue::Undefined()}), 0.0);
    EXPECT_TRUE(Reports().empty());

    Call("layer_sequence_destroy", {id});
    // The event runs during the call, while the element itself stays in the room until the removal
    // pass. Lookups through the built-ins must therefore treat it as gone already.
    EXPECT_EQ(g_destroyEvents, 1);
    EXPECT_NE(m_room.GetElementById(int32_t(id.real)), nullptr) << "removed by the deferred pass";
    EXPECT_EQ(Real("layer_sequence_exists", {L(), id}), 0.0);
    Call("layer_sequence_destroy", {id});
    EXPECT_EQ(g_destroyEvents, 1) << "a second destroy does nothing";
    // Still a single entry after two destroy calls, so the element is queued only once.
    EXPECT_EQ(Room_ElementRemovals().Count(), 1u);
}

TEST_F(LayerFamilies, ASequenceMadeInAnotherRoomWaitsForItsStart)
{
    auto* other = new CRoom();
    other->ownsDefinition = true;
    const int32_t index = Room_AddDefinition("rm_other", other);
    CLayer* layer = other->CreateLayer(5, "Far");
    CSequence* sequence = SequenceManager::CreateSequence();
    // Sends the layer built-ins to the other room, although the fixture's room is still the
    // current one.
    Layer_SetTargetRoom(index);
    const RValue id = Num(Real("layer_sequence_create", {Num(layer->id), Num(0), Num(0), Num(sequence->index)}));
    EXPECT_GE(id.real, 0.0);
    // The element exists and has an id, but no instance plays yet, so the getter gives -1.
    EXPECT_EQ(Real("layer_sequence_get_instance", {id}), -1.0);
    // Another room: gone at once.
    Call("layer_sequence_destroy", {id});
    EXPECT_EQ(other->GetElementById(int32_t(id.real)), nullptr);
    // The target is reset before the room table is freed; otherwise the built-ins would still aim
    // at a room that is gone.
    Layer_SetTargetRoom(-1);
    Room_FreeDefinitionTable();
    Room_ClearNames();
}

// ---- Text ----

TEST_F(LayerFamilies, TextFieldsAlignmentAndDefaults)
{
    // A missing text reads as white, 16777215 being 0xFFFFFF, and fully opaque.
    EXPECT_EQ(Real("layer_text_get_blend", {Num(999)}), 16777215.0);
    EXPECT_EQ(Real("layer_text_get_alpha", {Num(999)}), 1.0);
    EXPECT_EQ(Real("layer_text_get_framew", {Num(999)}), -1.0);
    EXPECT_EQ(Real("layer_text_get_xscale", {Num(999)}), 1.0);
    EXPECT_EQ(Real("layer_text_get_text", {Num(999)}), 0.0);

    const RValue id = NewText(3, 4, "hello");
    ASSERT_GE(id.real, 0.0);
    RValue text = Call("layer_text_get_text", {id});
    EXPECT_STREQ(Value_StringText(&text), "hello");
    Call("layer_text_valign", {id, Num(1)});
    // 258 is 0x102. Only its low byte, 2, is kept, and the 1 above it must not spill into the
    // vertical alignment. The setter below cuts 0x302 to 2 in the same way.
    Call("layer_text_halign", {id, Num(258)});
    EXPECT_EQ(Real("layer_text_get_halign", {id}), 2.0);
    EXPECT_EQ(Real("layer_text_get_valign", {id}), 1.0) << "the vertical byte stays";
    Call("layer_text_valign", {id, Num(0x302)});
    EXPECT_EQ(Real("layer_text_get_halign", {id}), 2.0) << "the horizontal byte stays";
    EXPECT_EQ(Real("layer_text_get_valign", {id}), 2.0);

    Call("layer_text_framew", {id, Num(120)});
    EXPECT_EQ(Real("layer_text_get_framew", {id}), 120.0);
    Call("layer_text_wrap", {id, Num(1)});
    EXPECT_EQ(Real("layer_text_get_wrap", {id}), 1.0);
    Call("layer_text_x", {id, Num(9)});
    EXPECT_EQ(Real("layer_text_get_x", {id}), 9.0);
    EXPECT_TRUE(Reports().empty()) << Reports()[0];
    // No count test: a missing value reads as undefined, which the number
    // reader refuses; nothing past the call's arguments is read.
    Call("layer_text_x", {id});
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_NE(Reports()[0].find("undefined"), std::string::npos) << Reports()[0];
    ClearReports();

    // The message says layer_textitem_create although the call was layer_text_create; the text is
    // fixed that way.
    Call("layer_text_create", {L(), Num(0)});
    EXPECT_EQ(Reports(), std::vector<std::string>{"layer_textitem_create() - wrong number of arguments"});
    ClearReports();
    Call("layer_text_create", {Str("nowhere"), Num(0), Num(0), Num(-1), Str("")});
    EXPECT_EQ(Reports(),
              std::vector<std::string>{"layer_textitem_create() - could not find specified layer in current room\n"});
    ClearReports();
    // Unlike layer_text_x, this setter does test the count and reports before reading anything.
    Call("layer_text_halign", {id});
    EXPECT_EQ(Reports(), std::vector<std::string>{"layer_text_halign() - wrong number of arguments"});
    ClearReports();
    // Differs from layer_sequence_exists, which accepts an undefined id in silence.
    Call("layer_text_exists", {L(), RValue::Undefined()});
    EXPECT_EQ(Reports().size(), 1u) << "the integer reader's type error";
}

TEST_F(LayerFamilies, TextOwnershipLookupsAndDestroy)
{
    // A text in the game file is never freed; a copy is, when replaced.
    static const char kFile[] = "from the file";
    // Makes the array count as the game file, so a text pointer into it is recognised as not being
    // heap memory.
    WAD_SetImage(reinterpret_cast<const uint8_t*>(kFile), sizeof kFile);
    const RValue id = NewText(0, 0, "x");
    auto* e = static_cast<CLayerTextElement*>(m_room.GetElementById(int32_t(id.real)));
    // The copy made at creation is freed by hand, because the plain assignment that follows would
    // lose it.
    MEM_FREE(const_cast<char*>(e->text));
    e->text = kFile;
    // Replaces the pointer into the file, which must not be freed as it is a static array. The
    // next call replaces a heap copy, which must be.
    Call("layer_text_text", {id, Str("first")});
    EXPECT_STREQ(e->text, "first");
    Call("layer_text_text", {id, Str("second")});
    EXPECT_STREQ(e->text, "second");
    // Done only now, when the element no longer points into the image.
    WAD_SetImage(nullptr, 0);

    // The name walk stops at the first element of that name.
    const double sprite = Real("layer_sprite_create", {L(), Num(0), Num(0), Num(0)});
    CLayerElement* first = m_layer->elements.first;
    CLayerElement* second = first->next;
    first->name = "caption";
    second->name = "CAPTION";
    // The test does not assume which end of the list a new element joins. If the sprite is first,
    // the walk ends there with -1.
    const double expected = first->kindWord == LAYER_ELEMENT_TEXT ? first->id : -1;
    EXPECT_EQ(Real("layer_text_get_id", {L(), Str("Caption")}), expected);
    first->name = second->name = nullptr;

    // Destroy takes any kind in the current room, deferred.
    Call("layer_text_destroy", {Num(sprite)});
    EXPECT_EQ(Room_ElementRemovals().Count(), 1u);
    // The removal mark is a bit inside kindWord, so a plain comparison with an element kind fails
    // while it is set.
    EXPECT_NE(m_room.GetElementById(int32_t(sprite))->kindWord & LAYER_ELEMENT_REMOVAL_PENDING, 0u);
    EXPECT_EQ(Real("layer_text_exists", {L(), id}), 1.0);
    EXPECT_TRUE(Reports().empty()) << Reports()[0];
}

TEST_F(LayerFamilies, TextOnAUiLayerMovesItsItem)
{
    const RValue id = NewText(10, 20, "ui");
    auto* e = static_cast<CLayerTextElement*>(m_room.GetElementById(int32_t(id.real)));
    qf::uilayer::TextElementData data;
    data.x = 100;
    data.y = 200;
    // The item lives on the stack and is tied to the element by hand. Both the pointer and the
    // layer's kind are needed for the setters to act on it.
    qf::uilayer::UILayerTextItem item(data);
    e->uiItem = &item;
    m_layer->kind = LAYER_KIND_UI;
    Call("layer_text_x", {id, Num(15)});
    Call("layer_text_yscale", {id, Num(3)});
    // The item moves by the difference to the element's own x: 15 - 10 = 5, so 100 becomes 105.
    // Its layout offset is kept that way.
    EXPECT_EQ(item.data.x, 105.0f);
    EXPECT_EQ(item.data.scaleY, 3.0f);
    EXPECT_EQ(Real("layer_text_get_x", {id}), 10.0) << "the element keeps its own x";
    EXPECT_EQ(Real("layer_text_get_yscale", {id}), 1.0);
    // The pointer is cleared before the item goes out of scope, and the layer is a room layer
    // again for the teardown.
    e->uiItem = nullptr;
    m_layer->kind = LAYER_KIND_ROOM;
}

// ---- Particle systems ----

TEST_F(LayerFamilies, ParticleElementsAndTheirSystems)
{
    // A missing particle element reads as alpha 0, where a missing text gives 1.
    EXPECT_EQ(Real("layer_particle_get_alpha", {Num(999)}), 0.0);
    EXPECT_EQ(Real("layer_particle_get_blend", {Num(999)}), 0.0);
    EXPECT_EQ(Real("layer_particle_get_xscale", {Num(999)}), 1.0);
    // Even without an element the result is a reference with its usual tag, only with the index
    // -1.
    const RValue none = Call("layer_particle_get_instance", {Num(999)});
    EXPECT_EQ(none.Kind(), uint32_t(VALUE_REF));
    EXPECT_EQ(RefIndex(none), -1);
    EXPECT_EQ(none.v64 >> 32, 0x4000004u);

    // Built by hand: an element from the pool, a system on the same layer, and the id that joins
    // them. The asset number 7 is what layer_particle_get_system must find through the system.
    CLayerParticleElement* e = ParticleElementPool().Take();
    ASSERT_NE(e, nullptr);
    const int32_t system = ParticleSystem_Create(m_layer->id, false);
    ASSERT_GE(system, 0);
    ParticleSystem_Find(system)->asset = 7;
    e->systemId = system;
    e->id = LayerElement_NewId();
    // Linked only after the ids are set, as the built-ins find the element by its id.
    m_room.LinkElement(m_layer, e, false);
    const RValue id = Num(e->id);
    Call("layer_particle_alpha", {id, Num(0.25)});
    Call("layer_particle_blend", {id, Num(0xFF00FF)});
    EXPECT_EQ(Real("layer_particle_get_alpha", {id}), 0.25);
    EXPECT_EQ(Real("layer_particle_get_blend", {id}), double(0xFF00FF));
    RValue res = Call("layer_particle_get_system", {id});
    // Names the asset and not the running system, hence a tag different from that of
    // layer_particle_get_instance.
    EXPECT_EQ(res.v64 >> 32, 0x100000Bu);
    EXPECT_EQ(RefIndex(res), 7);

    ParticleSystem_Destroy(system);
    // The asset is looked up through the system and is lost with it, while the system id is stored
    // in the element and survives. A caller may thus hold an id whose system is gone.
    EXPECT_EQ(RefIndex(Call("layer_particle_get_system", {id})), -1);
    EXPECT_EQ(RefIndex(Call("layer_particle_get_instance", {id})), system) << "the old id stays";
    EXPECT_TRUE(Reports().empty());
    Call("layer_particle_alpha", {id});
    EXPECT_EQ(Reports(), std::vector<std::string>{"layer_particle_alpha() - wrong number of arguments"});
}

}  // namespace
