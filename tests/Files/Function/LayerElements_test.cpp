// Background, sprite and tile element built-ins through the function
// table: creation defaults, wrapping, visibility reads, lookups by name,
// destroy of any kind, getter defaults and the count messages.
#include "Files/Base/Base_Console.h"
#include "Files/Code/Code_Call.h"
#include "Files/Code/Code_Function.h"
#include "Files/Function/Function_Layer.h"
#include "Files/Room/Room_ElementRemovals.h"
#include "Files/Sequence/Sequence_Record.h"
#include "Files/Sequence/Sequence_Track.h"
#include "GameFixture.h"

namespace {

// Calls go by name through the function table, so argument checks and result kinds are tested
// along with the element code. All elements go on one layer, "Things", of the fixture's room.
class ElementBuiltins : public GameFixture {
protected:
    void SetUp() override
    {
        GameFixture::SetUp();
        if (Code_FunctionFindBuiltin("layer_background_create") < 0)
            Layer_RegisterBuiltins();
        m_layer = m_room.CreateLayer(0, "Things");
        // An empty sprite whose frame count is set by hand to 4, the number by which background
        // indices wrap below.
        m_four = Sprite_AddEmpty(nullptr);
        Sprite_Get(m_four)->frameCount = 4;
    }
    void TearDown() override
    {
        // Destroys may queue elements for removal; the queue is emptied so that nothing carries
        // over to the next test.
        Room_ElementRemovals().Clear();
        GameFixture::TearDown();
    }
    // The arguments are taken by value and so live for the whole call. Their addresses are
    // collected once the vector is complete, as growing it would move them. The name must be
    // registered, because the index found is passed on unchecked.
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
    // Reads the real field without any conversion, so it suits only built-ins that return a
    // number. Reference results are read through v64 instead.
    static double Real(const char* name, std::vector<RValue> args) { return Call(name, std::move(args)).real; }
    static RValue Str(const char* text)
    {
        RValue v;
        Value_MakeString(&v, text);
        return v;
    }
    RValue L() const { return Num(m_layer->id); }
    CLayer* m_layer = nullptr;
    int32_t m_four = -1;
};

TEST_F(ElementBuiltins, CreationWrappingAndVisibility)
{
    const RValue bg = Num(Real("layer_background_create", {L(), Num(m_four)}));
    // The default blend has all 32 bits set and must come back as a positive number: 0xFFFFFFFF is
    // 4294967295, not -1.
    EXPECT_EQ(Real("layer_background_get_blend", {bg}), 4294967295.0);
    EXPECT_EQ(Real("layer_background_get_xscale", {bg}), 1.0);
    EXPECT_EQ(Real("layer_background_get_speed", {bg}), 1.0);
    EXPECT_EQ(Real("layer_background_exists", {L(), bg}), 1.0);
    struct Case {
        double in, stored;
    };
    // Four frames: -1 wraps to 3, 9 to 9 - 2 * 4 = 1, and -4 to 0. The fraction of 2.5 survives,
    // so the wrap does not round.
    for (Case c : {Case{-1, 3}, Case{9, 1}, Case{2.5, 2.5}, Case{-4, 0}}) {
        Call("layer_background_index", {bg, Num(c.in)});
        EXPECT_EQ(Real("layer_background_get_index", {bg}), c.stored) << c.in;
    }
    Call("layer_background_sprite", {bg, Num(77)});  // missing: stored unwrapped
    Call("layer_background_index", {bg, Num(9)});
    EXPECT_EQ(Real("layer_background_get_index", {bg}), 9.0);
    // The getter returns a reference, whose low 32 bits hold the sprite index.
    EXPECT_EQ(int32_t(Call("layer_background_get_sprite", {bg}).v64 & 0xFFFFFFFF), 77);

    const RValue sprite = Num(Real("layer_sprite_create", {L(), Num(3), Num(4), Num(m_four)}));
    // The setter itself returns 0. Unlike a background, the sprite element keeps 9 although its
    // sprite has four frames.
    EXPECT_EQ(Real("layer_sprite_index", {sprite, Num(9)}), 0.0);
    EXPECT_EQ(Real("layer_sprite_get_index", {sprite}), 9.0);  // no wrap
    EXPECT_EQ(Real("layer_sprite_get_x", {sprite}), 3.0);
    Call("layer_sprite_x", {sprite, Num(8)});
    EXPECT_EQ(Real("layer_sprite_get_x", {sprite}), 8.0);
    Call("layer_sprite_y", {sprite, Num(6)});
    EXPECT_EQ(Real("layer_sprite_get_y", {sprite}), 6.0);
    // No count test: a missing value reads as undefined, never past the
    // arguments given.
    Call("layer_sprite_y", {sprite});

    // The last four numbers are the region inside the sprite and come back in the same order: 16,
    // 32, 8, 4.
    const RValue tile = Num(Real("layer_tile_create", {L(), Num(0), Num(0), Num(m_four), Num(16), Num(32), Num(8), Num(4)}));
    const RValue region = Call("layer_tile_get_region", {tile});
    // Kind and length are asserted, since the loop below reads four items directly.
    ASSERT_EQ(region.Kind(), uint32_t(VALUE_ARRAY));
    ASSERT_EQ(region.arr->length, 4);
    const double want[] = {16, 32, 8, 4};
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(region.arr->items[k].real, want[k]);
    // Any non-zero value shows a tile; a background needs more than 0.5.
    Call("layer_tile_visible", {tile, Num(0.25)});
    EXPECT_EQ(Real("layer_tile_get_visible", {tile}), 1.0);
    Call("layer_background_visible", {bg, Num(0.25)});
    EXPECT_EQ(Real("layer_background_get_visible", {bg}), 0.0);
}

TEST_F(ElementBuiltins, LookupsDestroysAndDefaults)
{
    const double tile = Real("layer_tile_create", {L(), Num(0), Num(0), Num(m_four), Num(0), Num(0), Num(1), Num(1)});
    const double sprite = Real("layer_sprite_create", {L(), Num(0), Num(0), Num(m_four)});
    // Which element comes first is read from the layer's list and not assumed from the order of
    // creation.
    CLayerElement* first = m_room.GetElementById(int32_t(m_layer->elements.first->id));
    CLayerElement* second = first->next;
    first->name = "shared";
    second->name = "SHARED";
    // The walk stops at the first element of that name, whatever its kind.
    const double expected = first->kindWord == LAYER_ELEMENT_SPRITE ? first->id : -1;
    EXPECT_EQ(Real("layer_sprite_get_id", {L(), Str("Shared")}), expected);
    // The names are string literals that the elements must not keep, so they are taken back before
    // anything is destroyed.
    first->name = second->name = nullptr;

    // Getters on an element of another kind give their own default.
    struct Default {
        const char* getter;
        double value;
    };
    // Each getter is asked about the wrong kind: the tile getters get the sprite, all others the
    // tile. The defaults are not uniform, as a scale falls back to 1 but a sprite's alpha to 0.
    for (Default d : {Default{"layer_sprite_get_xscale", 1}, Default{"layer_sprite_get_sprite", -1},
                      Default{"layer_sprite_get_alpha", 0}, Default{"layer_background_get_visible", 1},
                      Default{"layer_background_get_index", -1}, Default{"layer_tile_get_yscale", 1},
                      Default{"layer_tile_get_sprite", -1}})
        EXPECT_EQ(Real(d.getter, {Num(std::string(d.getter).find("tile") != std::string::npos ? sprite : tile)}),
                  d.value)
            << d.getter;

    // One-argument exists: any element of the room.
    CInstance* i = Place(m_a, 0, 0);
    m_room.AddInstanceToLayer(m_layer, i, 0);
    // Even the element that holds an instance counts here, while the form with a layer below also
    // demands a tile.
    EXPECT_EQ(Real("layer_tile_exists", {Num(m_room.FindInstanceElement(i->i_id)->id)}), 1.0);
    EXPECT_EQ(Real("layer_tile_exists", {L(), Num(tile)}), 1.0);
    EXPECT_EQ(Real("layer_tile_exists", {L(), Num(sprite)}), 0.0);

    // The destroy built-ins take any kind; gone at once in the running room.
    Call("layer_background_destroy", {Num(sprite)});
    // The sprite was removed through the background's destroy built-in.
    EXPECT_EQ(Real("layer_sprite_exists", {L(), Num(sprite)}), 0.0);
    // An id that no longer exists gets the same default as an element of the wrong kind.
    EXPECT_EQ(Real("layer_sprite_get_xscale", {Num(sprite)}), 1.0);

    // Backgrounds: the one named like its layer, else the last.
    const double a = Real("layer_background_create", {L(), Num(m_four)});
    const double b = Real("layer_background_create", {L(), Num(m_four)});
    // -2 marks that nothing is found yet, so the walk from the end of the list stops at the first
    // background it meets.
    double last = -2;
    for (const CLayerElement* e = m_layer->elements.last; e && last == -2; e = e->prev)
        if (e->kindWord == LAYER_ELEMENT_BACKGROUND)
            last = e->id;
    EXPECT_EQ(Real("layer_background_get_id", {L()}), last);
    // The name goes to the background that is not last, so a match shows that the name wins over
    // the position. "things" against the layer's "Things" again ignores case.
    m_room.GetElementById(int32_t(a == last ? b : a))->name = "things";
    EXPECT_EQ(Real("layer_background_get_id", {L()}), a == last ? b : a);
    m_room.GetElementById(int32_t(a == last ? b : a))->name = nullptr;
}

// A sprite whose frames come from a sequence wraps the index by the frame
// keys its frames track reads, through a link too, and moves the head into
// the key the index names.
TEST_F(ElementBuiltins, SequenceSpriteIndicesMoveTheHead)
{
    // This track holds the keys: the first covers 0 to 2, the second 10 to 14. The gap between
    // them makes a head position differ clearly from an image index.
    CSequenceBaseTrack* target = SequenceTrack_New(SEQUENCE_TRACK_SPRITE_FRAMES);
    for (auto [frame, length] : {std::pair{0.0f, 2.0f}, std::pair{10.0f, 4.0f}}) {
        KeyframeChannelMap channels(1);
        channels.Insert(0, TrackKey_New(SEQUENCE_TRACK_SPRITE_FRAMES));
        ASSERT_TRUE(target->GetKeyframeStore()->AddKeyframe(frame, length, false, false, channels));
    }
    // Has no keys of its own; the link tag names the track above by id, so its keys must be found
    // through the link.
    CSequenceBaseTrack* frames = SequenceTrack_New(SEQUENCE_TRACK_SPRITE_FRAMES);
    frames->AddTag(new TagLink(target->trackId));
    auto* sequence = new CSequence();
    Sequence_AttachTrackToParent(sequence, frames, true);
    Sprite_Get(m_four)->sequence = sequence;
    const RValue sprite = Num(Real("layer_sprite_create", {L(), Num(0), Num(0), Num(m_four)}));
    // The cast is unchecked and holds because layer_sprite_create has just returned this id.
    CLayerSpriteElement* e = static_cast<CLayerSpriteElement*>(m_room.GetElementById(int32_t(sprite.real)));
    struct Case {
        double in;
        float index, head;
    };
    // The index wraps by the two keys, not by the sprite's four frames. 3.25 becomes 1.25: key 1
    // starts at 10 and lasts 4, so the head is 10 + 0.25 * 4 = 11. Likewise -0.5 becomes 1.5 and
    // gives 10 + 0.5 * 4 = 12, and 0.25 lies in key 0 at 0.25 * 2 = 0.5.
    for (Case c : {Case{1.5, 1.5f, 12.0f}, Case{3.25, 1.25f, 11.0f}, Case{-0.5, 1.5f, 12.0f}, Case{0.25, 0.25f, 0.5f}}) {
        EXPECT_EQ(Real("layer_sprite_index", {sprite, Num(c.in)}), 0.0);
        EXPECT_FLOAT_EQ(e->ImageIndex(), c.index) << c.in;
        EXPECT_FLOAT_EQ(e->sequenceHeadPosition, c.head) << c.in;
    }
    // Detaches the sequence from the sprite before the fixture is torn down.
    Sprite_Get(m_four)->sequence = nullptr;
}

TEST_F(ElementBuiltins, CountMessages)
{
    // These names appear in quotes in their count message, while those in the second list do not.
    // Scripts or logs may match the text, so the difference is kept.
    const char* const quoted[] = {"layer_tile_alpha",     "layer_tile_blend",     "layer_tile_change",
                                  "layer_tile_visible",   "layer_tile_x",         "layer_tile_y",
                                  "layer_tile_xscale",    "layer_tile_yscale",    "layer_tile_get_alpha",
                                  "layer_tile_get_blend", "layer_tile_get_sprite", "layer_tile_get_visible",
                                  "layer_tile_get_x",     "layer_tile_get_y",     "layer_tile_get_xscale",
                                  "layer_tile_get_yscale"};
    for (const char* name : quoted) {
        ClearReports();
        // Three arguments are wrong for each name in the list, whose getters take one and setters
        // two. Exactly one report shows that the call ends at the count and does not go on to look
        // up element 0.
        Call(name, {Num(0), Num(0), Num(0)});
        ASSERT_EQ(Reports().size(), 1u) << name;
        EXPECT_EQ(Reports()[0], "\"" + std::string(name) + "\"() - wrong number of arguments");
    }
    for (const char* name : {"layer_tile_region", "layer_tile_get_region", "layer_background_create",
                             "layer_sprite_get_x", "layer_tile_destroy"}) {
        ClearReports();
        Call(name, {Num(0), Num(0), Num(0)});
        ASSERT_EQ(Reports().size(), 1u) << name;
        EXPECT_EQ(Reports()[0], std::string(name) + "() - wrong number of arguments");
    }
    ClearReports();
    // Takes one or two arguments, hence its own wording when given none.
    Call("layer_tile_exists", {});
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_EQ(Reports()[0], "layer_tile_exists() - takes one or two parameters");
    ClearReports();
    // The count is right here, so the layer lookup is reached. Its message ends in a line break,
    // which the count messages lack.
    Call("layer_sprite_create", {Str("nowhere"), Num(0), Num(0), Num(0)});
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_EQ(Reports()[0], "layer_sprite_create() - could not find specified layer in current room\n");
}

}  // namespace
