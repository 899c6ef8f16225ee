// The script properties of keyframes and of each key class's data, read
// and written as scripts do: the tables, channel maps, colours, curve and
// sequence references, message lists and the text key's packed members.
#include "Files/Sequence/Sequence_Curve.h"
#include "Files/Sequence/Sequence_KeyProperty.h"
#include "Files/Sequence/Sequence_Record.h"
#include "Files/Sequence/Sequence_Track.h"
#include "PropertyAccess.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

using seqtest::PropertyAccess;

// Reads and writes the properties of keyframes and track keys by name, as a script would, and
// compares the result with the C++ fields behind them. Set, Get and their relatives come from the
// PropertyAccess base; TakeErrors hands over the messages reported since it was last called, so a
// test compares them as a whole and in order. Refused writes must report and leave the old value
// in place. Curves and sequences are named by their index in a shared table, which has to be
// emptied between tests.
constexpr uint32_t kSequenceTag = 0x1000009;

class KeyProperty : public PropertyAccess {
protected:
    // The curves go first, while what the base has set up still exists; FreeAll also ends the
    // sequences.
    void TearDown() override
    {
        AnimCurveManager::FreeAll();
        PropertyAccess::TearDown();
    }
    // Gives an empty list for a value that is not an array. The items are read as reals without a
    // look at their kind, so it suits arrays of reals.
    static std::vector<double> Reals(const RValue& a)
    {
        std::vector<double> out;
        if (a.Kind() == VALUE_ARRAY && a.arr)
            for (int32_t i = 0; i < a.arr->length; ++i)
                out.push_back(a.arr->items[i].real);
        return out;
    }
    // Writes the channel field directly and not through the property, so the tests of the setters
    // start from a known key.
    static CTrackKeyBase* Key(int32_t type, int32_t channel)
    {
        CTrackKeyBase* key = TrackKey_New(type);
        key->channel = channel;
        return key;
    }
};

// Golden: the keyframe's and every key class's class, prototype and table.
TEST_F(KeyProperty, TablesAsFixed)
{
    const SequenceNativeClass& keyframe = Keyframe_NativeClass();
    EXPECT_STREQ(keyframe.className, "SequenceKeyframe");
    EXPECT_STREQ(keyframe.prototypeName, "SequenceKeyframePrototype");
    // Names joins the property names in table order, so a property that is moved, added or renamed
    // makes this fail.
    EXPECT_EQ(Names(keyframe), "frame length stretch disabled channels");
    auto* k = new CKeyframe(SEQUENCE_TRACK_REAL);
    EXPECT_STREQ(k->className, "SequenceKeyframe");
    EXPECT_STREQ(k->protoObject->className, "SequenceKeyframePrototype");

    const struct {
        const char* name;
        const char* properties;
        std::vector<int32_t> types;
    } expected[] = {
        {"SequenceKeyframeData", "channel", {16}},
        {"SequenceGraphicKeyframeData", "channel spriteIndex", {1}},
        {"SequenceSpriteFramesKeyframeData", "channel imageIndex", {13}},
        {"SequenceInstanceKeyframeData", "channel objectIndex", {14}},
        {"SequenceParticleKeyframeData", "channel particleSystemIndex", {18}},
        {"SequenceSequenceKeyframeData", "channel sequence", {7}},
        {"SequenceAudioKeyframeData", "channel soundIndex emitterIndex playbackMode", {2}},
        {"SequenceBoolKeyframeData", "channel value", {5}},
        {"SequenceStringKeyframeData", "channel value", {6}},
        {"SequenceTextKeyframeData", "channel text wrap wrapMode alignmentV alignmentH origin fontIndex", {17}},
        {"SequenceMessageEventKeyframeData", "channel events", {15}},
        {"SequenceRealKeyframeData", "channel value curve", {3}},
        {"SequenceAudioEffectKeyframeData", "channel value curve", {19}},
        {"SequenceColourKeyframeData", "channel color colour curve", {4}},
    };
    int32_t count = 0;
    const SequenceNativeClass* classes = TrackKey_NativeClasses(&count);
    // An ASSERT, because the loop uses the same index for the expected rows, of which there are
    // 14.
    ASSERT_EQ(count, 14);
    for (int32_t i = 0; i < count; ++i) {
        const SequenceNativeClass& c = classes[i];
        EXPECT_STREQ(c.className, expected[i].name);
        EXPECT_EQ(std::string(c.prototypeName), std::string(expected[i].name) + "Prototype");
        EXPECT_EQ(Names(c), expected[i].properties) << expected[i].name;
        for (int32_t type : expected[i].types) {
            // The address is compared, not the contents: the look-up by track type must return
            // this very row of the table.
            EXPECT_EQ(TrackKey_NativeClass(type), &c);
            CTrackKeyBase* key = TrackKey_New(type);
            EXPECT_STREQ(key->className, c.className);
            EXPECT_STREQ(key->protoObject->className, c.prototypeName);
            // The prototype field holds the address of a pointer, so it is followed once to reach
            // the prototype object that the key must share.
            EXPECT_EQ(key->protoObject, *c.prototype);
        }
    }
    // These type numbers are in none of the rows above, so there is no key class to return.
    for (int32_t type : {0, 8, 9, 10, 11, 12, 20})
        EXPECT_EQ(TrackKey_NativeClass(type), nullptr);
    // "color" and "colour" are one pair.
    const SequenceNativeClass& colour = classes[13];
    EXPECT_EQ(colour.properties[1].getter, colour.properties[2].getter);
    EXPECT_EQ(colour.properties[1].setter, colour.properties[2].setter);
    // A different property has a different getter, so the equal pointers above do not come from
    // one function serving the whole table.
    EXPECT_NE(colour.properties[1].getter, colour.properties[3].getter);
}

TEST_F(KeyProperty, InstanceAndParticleKeysHaveTheirOwnPrototypes)
{
    CTrackKeyBase* particle = TrackKey_New(SEQUENCE_TRACK_PARTICLE);
    CTrackKeyBase* instance = TrackKey_New(SEQUENCE_TRACK_INSTANCE);
    // Both keys hold a single index, but each must answer to its own property name and not to the
    // other's, which a shared prototype could not give.
    EXPECT_NE(particle->protoObject, instance->protoObject);
    EXPECT_TRUE(Has(particle, "particleSystemIndex"));
    EXPECT_FALSE(Has(particle, "objectIndex"));
    EXPECT_TRUE(Has(instance, "objectIndex"));
    EXPECT_FALSE(Has(instance, "particleSystemIndex"));
    Set(particle, "particleSystemIndex", RValue::Real(4));
    // A negative index is accepted and comes back unchanged.
    Set(instance, "objectIndex", RValue::Real(-7));
    EXPECT_EQ(static_cast<CParticleTrackKey*>(particle)->particleSystemIndex, 4);
    EXPECT_EQ(Real(instance, "objectIndex"), -7.0);
}

TEST_F(KeyProperty, KeyframeMembersAndStoredIntegers)
{
    auto* store = new CKeyFrameStore(SEQUENCE_TRACK_GRAPHIC);
    KeyframeChannelMap none(1), none2(1);
    store->AddKeyframe(0, 1, false, false, none);
    store->AddKeyframe(10, 1, false, false, none2);
    CKeyframe* first = store->Keyframes()[0];
    // This moves the first keyframe from 0 past the second one at 10. The setter writes the field
    // and does not sort the store again. 20.25 has an exact float form, so it can be compared
    // directly.
    Set(first, "frame", RValue::Real(20.25));
    Set(first, "length", RValue::Real(3));
    Set(first, "stretch", RValue::Real(1));
    EXPECT_EQ(store->Keyframes()[0], first) << "the keyframe is not moved";
    EXPECT_EQ(first->frame, 20.25f);
    EXPECT_EQ(Real(first, "length"), 3.0);
    EXPECT_EQ(Real(first, "stretch"), 1.0);
    EXPECT_EQ(Real(first, "disabled"), 0.0);

    // Integers are stored without a check of range.
    const struct {
        int32_t type;
        const char* property;
    } integers[] = {{1, "spriteIndex"},  {13, "imageIndex"},   {14, "objectIndex"}, {18, "particleSystemIndex"},
                    {2, "soundIndex"},   {2, "emitterIndex"},  {2, "playbackMode"}, {17, "origin"},
                    {17, "fontIndex"},   {3, "channel"}};
    for (const auto& c : integers) {
        CTrackKeyBase* key = TrackKey_New(c.type);
        // The fraction is cut off and not rounded, so 123456.9 is stored as 123456.
        Set(key, c.property, RValue::Real(123456.9));
        EXPECT_EQ(Real(key, c.property), 123456.0) << c.property;
        Set(key, c.property, RValue::Real(-3));
        EXPECT_EQ(Real(key, c.property), -3.0) << c.property;
        // Reads the plain property as if it were an array, at index 1, which has to be reported.
        Get(key, c.property, 1);
        EXPECT_EQ(TakeErrors(), One("trying to index a property which is not an array")) << c.property;
    }
    CTrackKeyBase* b = TrackKey_New(SEQUENCE_TRACK_BOOL);
    Set(b, "value", RValue::Bool(true));
    EXPECT_EQ(Real(b, "value"), 1.0);
}

TEST_F(KeyProperty, ChannelsAreOrderedByTheirChannelMember)
{
    auto* k = new CKeyframe(SEQUENCE_TRACK_REAL);
    // A keyframe without keys still answers with an array, which is empty.
    EXPECT_EQ(Items(Get(k, "channels")), std::vector<ZRObjectBase*>{});
    CTrackKeyBase* three = Key(SEQUENCE_TRACK_REAL, 3);
    CTrackKeyBase* one = Key(SEQUENCE_TRACK_REAL, 1);
    // The keys are handed over in the order 3, 1. The map files each under its channel, and
    // reading the whole property returns them sorted by channel.
    Set(k, "channels", Objects({three, one}));
    EXPECT_EQ(k->KeyAt(3), three);
    EXPECT_EQ(k->KeyAt(1), one);
    EXPECT_EQ(Items(Get(k, "channels")), (std::vector<ZRObjectBase*>{one, three}));
    // The index is a channel number and not a position in the array, so 7 is reported although a
    // whole read works.
    Get(k, "channels", 7);
    EXPECT_EQ(TakeErrors(), One("Channel with index 7 not found in keyframe"));

    // The map follows the index written, not the key's channel member.
    CTrackKeyBase* zero = Key(SEQUENCE_TRACK_REAL, 9);
    // Writing at index 0 files the key under 0 and also changes its channel from 9 to 0.
    Set(k, "channels", Obj(zero), 0);
    EXPECT_EQ(zero->channel, 0);
    // Changing the channel afterwards does not file the key again: it is still found under 0, and
    // 5 finds nothing.
    Set(zero, "channel", RValue::Real(5));
    EXPECT_EQ(Get(k, "channels", 0).obj, zero);
    Get(k, "channels", 5);
    EXPECT_EQ(TakeErrors(), One("Channel with index 5 not found in keyframe"));
    // The whole array is sorted by the channel member as it is now: 1, 3 and then 5, so the key
    // filed under 0 comes last.
    EXPECT_EQ(Items(Get(k, "channels")), (std::vector<ZRObjectBase*>{one, three, zero}));

    // Three writes that change nothing but give two messages: a number at an index and an array
    // with a wrong entry are reported, while a plain number without an index is passed over in
    // silence.
    Set(k, "channels", RValue::Real(2), 0);
    Set(k, "channels", Values({Obj(one), Obj(k)}));
    Set(k, "channels", RValue::Real(2));
    EXPECT_EQ(TakeErrors(),
              (std::vector<std::string>{"Parameter passed to channels property is not a keyframe channel",
                                        "Entry 1 in array passed to channels property is not an keyframe channel"}));
    // The refused array had a valid first entry. The count is still 3, so the entries are checked
    // before the map is emptied.
    EXPECT_EQ(k->KeyCount(), 3);

    // A whole array empties the map first; a later equal channel wins.
    CTrackKeyBase* another = Key(SEQUENCE_TRACK_REAL, 1);
    // Both keys have channel 1, so they meet in one place and the second replaces the first.
    Set(k, "channels", Objects({one, another}));
    EXPECT_EQ(k->KeyCount(), 1);
    EXPECT_EQ(k->KeyAt(1), another);
    // The same write and read must also work with the collector switched off.
    GC_SetEnabled(false);
    Set(k, "channels", Objects({three}));
    EXPECT_EQ(Items(Get(k, "channels")), std::vector<ZRObjectBase*>{three});
    EXPECT_TRUE(TakeErrors().empty());
}

TEST_F(KeyProperty, ColoursAreFourRealsAlphaFirst)
{
    auto* key = static_cast<CColorTrackKey*>(TrackKey_New(SEQUENCE_TRACK_COLOR));
    key->colour = int32_t(0x80FF0000u);  // alpha 128, blue 255
    // The array runs alpha, red, green, blue, while the packed number holds alpha, blue, green,
    // red from the top byte down. So 0x80FF0000 reads as 128 / 255, 0, 0, 1. The expected alpha is
    // narrowed to float because the getter's result has float precision.
    EXPECT_EQ(Reals(Get(key, "colour")), (std::vector<double>{float(128 / 255.0), 0, 0, 1}));
    EXPECT_EQ(Real(key, "color", 0), double(float(128 / 255.0)));
    Get(key, "color", 4);
    Get(key, "colour", -1);
    EXPECT_EQ(TakeErrors(), (std::vector<std::string>{"trying to access index 4 from an array with 4 elements",
                                                      "trying to access index -1 from an array with 4 elements"}));

    // A whole array drops the curve.
    key->curve.curveIndex = 2;
    key->curve.embedded = 1;
    // Alpha 1 and red 1 pack to 0xFF0000FF, with red in the lowest byte. The curve fields set by
    // hand above must go back to having no curve.
    Set(key, "colour", Values({RValue::Real(1), RValue::Real(1), RValue::Real(0), RValue::Real(0)}));
    EXPECT_EQ(uint32_t(key->colour), 0xFF0000FFu);
    EXPECT_EQ(key->curve.curveIndex, -1);
    EXPECT_EQ(key->curve.embedded, 0);
    // A single number without an index is taken as the packed colour, with no scaling.
    Set(key, "color", RValue::Real(0x11223344));
    EXPECT_EQ(uint32_t(key->colour), 0x11223344u);

    // One element: reals scaled by 255, other kinds taken as they are; above
    // 255 (negative ones too) becomes 255. The curve stays.
    key->curve.curveIndex = 3;
    // The rows build on each other, starting from 0x11223344. Red is index 1 and the low byte: 1.5
    // * 255 is above 255 and gives FF, while the integer 128 gives 80. At index 2, -0.1 turns the
    // green byte 33 into FF. The last row gives 0.5 * 255 = 127.5, cut to 7F in the blue byte.
    const struct {
        int32_t index;
        RValue value;
        uint32_t colour;
    } elements[] = {
        {1, RValue::Real(1.5), 0x112233FFu},    {1, RValue::Int32(128), 0x11223380u},
        {1, RValue::Real(128), 0x112233FFu},    {2, RValue::Real(-0.1), 0x1122FFFFu},
        {0, RValue::Real(0), 0x0022FFFFu},      {3, RValue::Int64(7), 0x0007FFFFu},
        {3, RValue::Real(0.5), 0x007FFFFFu},
    };
    for (const auto& c : elements) {
        Set(key, "colour", c.value, c.index);
        EXPECT_EQ(uint32_t(key->colour), c.colour) << c.index;
    }
    EXPECT_EQ(key->curve.curveIndex, 3);
    // Two indices outside 0 to 3 and an array of three numbers: each is reported, and the colour
    // stays as the last row left it.
    Set(key, "colour", RValue::Real(1), 4);
    Set(key, "color", RValue::Real(1), -1);
    Set(key, "colour", Values({RValue::Real(1), RValue::Real(1), RValue::Real(1)}));
    EXPECT_EQ(TakeErrors(),
              (std::vector<std::string>{"Specified array index 4 out of range trying to set colour track key value",
                                        "Specified array index -1 out of range trying to set colour track key value",
                                        "Invalid array passed to color property"}));
    EXPECT_EQ(uint32_t(key->colour), 0x007FFFFFu);
}

TEST_F(KeyProperty, CurvesByTableIndexOrHeldByTheKey)
{
    // The three key classes that have a curve must behave alike, so the same steps run for each of
    // them.
    for (int32_t type : {SEQUENCE_TRACK_REAL, SEQUENCE_TRACK_COLOR, SEQUENCE_TRACK_AUDIO_EFFECT}) {
        CTrackKeyBase* key = TrackKey_New(type);
        EXPECT_EQ(Real(key, "curve"), -1.0);
        // One curve stays in the table, so that freeing the other leaves a table with both a live
        // and a free slot.
        CAnimCurve* kept = AnimCurveManager::Create();
        CAnimCurve* table = AnimCurveManager::Create();
        Set(key, "curve", RValue::Real(kept->index));
        // The property was written as a number but reads back as the curve object.
        EXPECT_EQ(Get(key, "curve").obj, kept);
        Set(key, "curve", Obj(table));
        EXPECT_EQ(Get(key, "curve").obj, table);
        // The index is saved first because the curve must not be read after Destroy.
        const int32_t freedSlot = table->index;
        AnimCurveManager::Destroy(table);
        // The key is not told about the removal. The getter looks the curve up in the table again
        // and gives -1 if it is gone.
        EXPECT_EQ(Real(key, "curve"), -1.0) << "gone from the table";

        // A curve outside the table is held by the key.
        auto* own = new CAnimCurve();
        // This curve was made without the manager and has no slot, so an index could not name it
        // and the key keeps the object itself.
        Set(key, "curve", Obj(own));
        EXPECT_EQ(Get(key, "curve").obj, own);

        // A freed slot or a number naming no curve is refused.
        Set(key, "curve", RValue::Real(freedSlot));
        // 99 lies beyond the table, while the slot written before it is inside the table but
        // empty. Both get the same message, and the curve held by the key stays.
        Set(key, "curve", RValue::Real(99));
        Set(key, "curve", Obj(own), 0);
        EXPECT_EQ(TakeErrors(), (std::vector<std::string>{"Invalid curve passed to curve property of keyframe channel",
                                                          "Invalid curve passed to curve property of keyframe channel",
                                                          "trying to index a property which is not an array"}));
        EXPECT_EQ(Get(key, "curve").obj, own);
        // Empties the table so that the next key class starts again from slot 0.
        AnimCurveManager::FreeAll();
    }
    // Writing a real key's value drops its curve.
    auto* real = static_cast<CRealTrackKey*>(TrackKey_New(SEQUENCE_TRACK_REAL));
    // Sets up a held curve by hand, without the curve property, so that the test depends on the
    // value setter alone.
    real->curve.embedded = 1;
    real->curve.embeddedCurve = new CAnimCurve();
    Set(real, "value", RValue::Real(0.1));
    EXPECT_EQ(real->value, 0.1f);
    EXPECT_EQ(real->curve.embeddedCurve, nullptr);
    // The value is stored as a float, so the script reads back the double nearest to that float
    // and not 0.1 itself.
    EXPECT_EQ(Real(real, "value"), double(0.1f));
}

TEST_F(KeyProperty, SequenceReferencesAreIndices)
{
    CSequence* first = SequenceManager::CreateSequence();
    CSequence* second = SequenceManager::CreateSequence();
    auto* key = static_cast<CSequenceTrackKey*>(TrackKey_New(SEQUENCE_TRACK_SEQUENCE));
    EXPECT_EQ(Real(key, "sequence"), -1.0);
    // A sequence can be given as an object, as a tagged reference or as a plain number. Each form
    // ends up as an index in the key and reads back as the sequence object.
    Set(key, "sequence", Obj(second));
    EXPECT_EQ(key->sequenceIndex, second->index);
    EXPECT_EQ(Get(key, "sequence").obj, second);
    Set(key, "sequence", RValue::Ref(kSequenceTag, first->index));
    EXPECT_EQ(Get(key, "sequence").obj, first);
    Set(key, "sequence", RValue::Real(second->index));
    EXPECT_EQ(key->sequenceIndex, second->index);
    Set(key, "sequence", RValue::Real(40));
    // A new key reads as -1, yet -1 cannot be written: it names no sequence and is refused like
    // 40, so the key keeps its second sequence.
    Set(key, "sequence", RValue::Real(-1));
    EXPECT_EQ(TakeErrors(), std::vector<std::string>(2, "Invalid sequence passed to sequence property of keyframe "
                                                        "channel"));
    EXPECT_EQ(key->sequenceIndex, second->index);
    SequenceManager::DestroySequence(second);
    // As with curves, the getter checks the table, so a destroyed sequence reads as -1 although
    // nothing was written to the key.
    EXPECT_EQ(Real(key, "sequence"), -1.0);
}

TEST_F(KeyProperty, MessageEventsAreStrings)
{
    auto* key = static_cast<CMessageEventKey*>(TrackKey_New(SEQUENCE_TRACK_MESSAGE_EVENT));
    EXPECT_EQ(Get(key, "events").arr->length, 0);
    // An index equal to the number of entries appends and a lower one overwrites. So 0 and 1 add
    // the two strings, and the second write at 0 replaces "hello".
    Set(key, "events", Str("hello"), 0);
    Set(key, "events", Str("world"), 1);
    Set(key, "events", Str("HELLO"), 0);
    EXPECT_EQ(key->messages, (std::vector<std::string>{"HELLO", "world"}));
    EXPECT_EQ(Text(key, "events", 1), "world");
    RValue all = Get(key, "events");
    ASSERT_EQ(all.arr->length, 2);
    EXPECT_STREQ(Value_StringText(&all.arr->items[0]), "HELLO");

    const std::string invalid = "passed to events property is invalid\nYou can only overwrite an existing entry or "
                                "add a new one just following the existing entries";
    // With two entries the indices 0 to 2 can be written; 3 would leave a gap.
    Set(key, "events", Str("late"), 3);
    Set(key, "events", Str("early"), -1);
    Set(key, "events", RValue::Real(1), 0);
    // Reading is stricter than writing: index 2 could be written as a new entry, but there is
    // nothing to read there yet.
    Get(key, "events", 2);
    Set(key, "events", Values({Str("a"), RValue::Real(3)}));
    EXPECT_EQ(TakeErrors(), (std::vector<std::string>{"Array index 3 " + invalid, "Array index -1 " + invalid,
                                                      "Parameter passed to events property is not a string",
                                                      "Trying to access entry 2 in an array with 2 elements",
                                                      "Entry 1 in array passed to events property is not a string"}));
    // The refused array began with a valid "a", so the strings are checked before the old list is
    // replaced.
    EXPECT_EQ(key->messages.size(), 2u);
    Set(key, "events", Values({Str("x"), Str("y"), Str("z")}));
    EXPECT_EQ(key->messages, (std::vector<std::string>{"x", "y", "z"}));
    // A number without an index is not a list, and the three entries stay.
    Set(key, "events", RValue::Real(7));
    EXPECT_EQ(key->messages.size(), 3u);
}

TEST_F(KeyProperty, TextKeysPackTheirAlignment)
{
    auto* text = static_cast<CTextTrackKey*>(TrackKey_New(SEQUENCE_TRACK_TEXT));
    auto* string = static_cast<CStringTrackKey*>(TrackKey_New(SEQUENCE_TRACK_STRING));
    EXPECT_EQ(Text(text, "text"), "");
    EXPECT_EQ(Text(string, "value"), "");
    Set(text, "text", Str("line"));
    // A number is accepted for a string property and stored as its text.
    Set(string, "value", RValue::Real(2.5));
    EXPECT_EQ(Text(text, "text"), "line");
    EXPECT_EQ(string->value, "2.50") << "numbers as the runtime prints them";

    // The horizontal alignment is the low byte and the vertical one the byte above it, so writing
    // 1 to the vertical part turns 0x0002 into 0x0102 and leaves the 2 alone.
    text->alignment = 0x0002;
    Set(text, "alignmentV", RValue::Real(1));
    EXPECT_EQ(text->alignment, 0x0102);
    RValue h = Get(text, "alignmentH");
    EXPECT_EQ(h.Kind(), uint32_t(VALUE_INT32));
    EXPECT_EQ(h.v32, 2);
    EXPECT_EQ(Get(text, "alignmentV").v32, 1);
    text->alignment = 0x7F0302;
    // Only the low 8 bits of 0x1FF are kept, which gives FF in bits 8 to 15. The low byte 02
    // stays, and the 7F above is lost.
    Set(text, "alignmentV", RValue::Real(0x1FF));
    EXPECT_EQ(text->alignment, 0xFF02) << "bits above 15 cleared";
    // 0x304 is likewise cut to 04, and the vertical byte FF stays.
    Set(text, "alignmentH", RValue::Real(0x304));
    EXPECT_EQ(text->alignment, 0xFF04);
    text->alignment = int32_t(0xFFFF0000u);
    // The getter shifts right by 8 and does not mask the result to a byte: 0xFFFF0000 is negative,
    // and the shift gives 0xFFFFFF00, which is -256.
    EXPECT_EQ(Get(text, "alignmentV").v32, -256) << "the sign is kept";

    Set(text, "wrapMode", RValue::Real(2));
    EXPECT_EQ(text->wrapMode, 2);
    // The field keeps the 2 that was written, but the property reads as 1, so the reduction
    // happens on reading and not on writing.
    EXPECT_EQ(Real(text, "wrapMode"), 1.0);
    Set(text, "wrap", RValue::Real(1));
    EXPECT_EQ(Real(text, "wrap"), 1.0);
    // None of the writes above may report anything, not even those whose values are too large for
    // a byte.
    EXPECT_TRUE(TakeErrors().empty());
}

}  // namespace
