// The script properties of keyframes and of the key classes' data: the
// channel map, the stored numbers and texts, colours as four reals (alpha
// first), curve and sequence references and the message lists.
#include "Files/Sequence/Sequence_KeyProperty.h"

#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Args.h"
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_Numeric.h"
#include "Files/Code/Code_ValueConvert.h"
#include "Files/Sequence/Sequence_Curve.h"
#include "Files/Sequence/Sequence_Manager.h"
#include "Files/Sequence/Sequence_Property.h"
#include "Files/Sequence/Sequence_Record.h"
#include "Files/Sequence/Sequence_Track.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <string>
#include <vector>

using seqprop::AccessIndex;
using seqprop::kNoIndex;
using seqprop::ObjectOfKind;
using seqprop::RefuseIndex;
using seqprop::Self;
using seqprop::Written;

namespace {

ZRObjectBase* g_pKeyframePrototype = nullptr;
// One holder per key class; the base class's serves moment keys too.
ZRObjectBase* g_pKeyPrototypes[14] = {};

// SetEvents reports this text for a position below 0 or above the number of messages. A position
// equal to that number is accepted and appends.
constexpr const char* kEventsInvalidIndex =
    "Array index %d passed to events property is invalid\nYou can only overwrite an existing entry or add a new one "
    "just following the existing entries";

// The result slot is released before the new string is made in it. The text goes over as a C
// string, so it ends at the first NUL.
void SetString(RValue& result, const std::string& text)
{
    result.FreeValue();
    Value_MakeString(&result, text.c_str());
}

// The text a setter stores (rule of every text member).
std::string TextOf(RValue** args)
{
    const char* text = Arg_GetString(args[0], 0);
    return text ? text : "";
}

// A string value whose body pointer is null counts as no string, so a caller that passed this
// check can read the text without a null test of its own.
bool IsString(const RValue* value) { return value && value->Kind() == VALUE_STRING && value->str; }

// ---- Keyframes ----

CKeyframe* Keyframe(CInstance* self) { return Self<CKeyframe>(self, OBJECT_KIND_KEYFRAME); }

// The member pointer is a template argument, so each float field gets a plain function with the
// common accessor signature and needs no captured state. A getter finds its index in args[0]; a
// setter finds the written value there and its index in args[1], hence the 0 and 1 given to
// RefuseIndex.
template <float CKeyframe::*Field>
void GetKeyframeReal(RValue& result, CInstance* self, CInstance*, int, RValue** args)
{
    if (CKeyframe* k = Keyframe(self); k && !RefuseIndex(args, 0))
        result.AssignReal(k->*Field);
}
template <float CKeyframe::*Field>
void SetKeyframeReal(RValue&, CInstance* self, CInstance*, int, RValue** args)
{
    // The order matters: the index is examined only once the receiver is a keyframe and a value is
    // present. If one of the three tests fails, the field stays as it was.
    if (CKeyframe* k = Keyframe(self); k && Written(args) && !RefuseIndex(args, 1)) {
        // The field is a float, so a script real is rounded on the way in: 0.1 reads back as about
        // 0.100000001.
        k->*Field = float(Value_ToReal(Written(args)));
        Sequence_NoteKeyframeEdit();
    }
}
template <bool CKeyframe::*Field>
void GetKeyframeFlag(RValue& result, CInstance* self, CInstance*, int, RValue** args)
{
    if (CKeyframe* k = Keyframe(self); k && !RefuseIndex(args, 0))
        result.AssignReal(k->*Field ? 1.0 : 0.0);
}
template <bool CKeyframe::*Field>
void SetKeyframeFlag(RValue&, CInstance* self, CInstance*, int, RValue** args)
{
    if (CKeyframe* k = Keyframe(self); k && Written(args) && !RefuseIndex(args, 1)) {
        k->*Field = Value_ToBool(Written(args));
        Sequence_NoteKeyframeEdit();
    }
}

void GetChannels(RValue& result, CInstance* self, CInstance*, int, RValue** args)
{
    CKeyframe* k = Keyframe(self);
    if (!k)
        return;
    // The index is a channel number and not a position in the list. With keys on channels 2 and 5,
    // index 5 gives the second key, while index 1 is reported as not found.
    const int64_t index = AccessIndex(args, 0);
    if (index != kNoIndex) {
        const int32_t channel = int32_t(index);
        if (CTrackKeyBase* key = k->KeyAt(channel))
            result.AssignObject(key);
        else
            Error_Report("Channel with index %d not found in keyframe", channel);
        return;
    }
    // The whole list is collected first because the map is walked in its own order, which need not
    // be channel order. Entries with a null key are left out, so the array can be shorter than the
    // map's count.
    std::vector<ZRObjectBase*> keys;
    keys.reserve(size_t(k->channels.Count()));
    k->channels.ForEach([&](const KeyframeChannelMap::Element& e) {
        if (e.value)
            keys.push_back(e.value);
    });
    // The sort reads each key's own channel field, not the number the map files it under. It is
    // stable, so keys with equal channels stay in the order of the walk.
    std::stable_sort(keys.begin(), keys.end(), [](const ZRObjectBase* a, const ZRObjectBase* b) {
        return static_cast<const CTrackKeyBase*>(a)->channel < static_cast<const CTrackKeyBase*>(b)->channel;
    });
    seqprop::GetList(result, keys.data(), int32_t(keys.size()), kNoIndex, seqprop::kIndexRangeText);
}

// With an index, one key is placed on that channel. Without one, the value must be an array of
// keys that replaces the whole map; any other value is ignored without a report. Each entry is
// checked before the map is touched, so a bad array leaves the keyframe unchanged.
void SetChannels(RValue&, CInstance* self, CInstance*, int, RValue** args)
{
    CKeyframe* k = Keyframe(self);
    const RValue* value = Written(args);
    if (!k || !value)
        return;
    if (AccessIndex(args, 1) != kNoIndex) {
        auto* key = static_cast<CTrackKeyBase*>(ObjectOfKind(value, OBJECT_KIND_TRACK_KEY));
        if (!key) {
            Error_Report("Parameter passed to channels property is not a keyframe channel");
            return;
        }
        const int32_t channel = Arg_GetInt32(args[1], 0);
        // The key's own channel is set to the index first, so the field and the map's number agree
        // after SetKey. A key that had another channel is renumbered by this.
        key->channel = channel;
        k->SetKey(channel, key);
        return;
    }
    if (value->Kind() != VALUE_ARRAY || !value->arr)
        return;
    const ValueArray* array = value->arr;
    if (array->length > 0 && !array->items) {
        Error_Report("Invalid array passed to channels property");
        return;
    }
    std::vector<CTrackKeyBase*> entries;
    // A negative length is raised to 0 here, as it would otherwise turn into a huge size_t in the
    // reserve. The loop below then does not run for it either.
    entries.reserve(size_t(std::max(array->length, 0)));
    for (int32_t i = 0; i < array->length; ++i) {
        auto* key = static_cast<CTrackKeyBase*>(ObjectOfKind(&array->items[i], OBJECT_KIND_TRACK_KEY));
        if (!key) {
            Error_Report("Entry %d in array passed to channels property is not an keyframe channel", i);
            return;
        }
        entries.push_back(key);
    }
    // The channel numbers are gathered first and deleted afterwards, so the map is not changed
    // while ForEach walks it.
    std::vector<int32_t> channels;
    std::vector<CTrackKeyBase*> dropped;
    k->channels.ForEach([&](const KeyframeChannelMap::Element& e) {
        channels.push_back(e.key);
        // A held key is dropped only if the new array lacks it, and it is listed once even when it
        // sits on several channels, so it cannot be freed twice. With A on channel 0, B on 1 and
        // 2, and a new array of A alone, the list holds B once.
        if (e.value && std::find(entries.begin(), entries.end(), e.value) == entries.end() &&
            std::find(dropped.begin(), dropped.end(), e.value) == dropped.end())
            dropped.push_back(e.value);
    });
    for (int32_t channel : channels)
        k->channels.Delete(channel);
    Sequence_NoteKeyframeEdit();
    // With the collector off, the keys left out are freed by hand, after the map has let go of
    // them. With it on they are left to the collector.
    if (!g_GCSettings.enabled)
        for (CTrackKeyBase* key : dropped)
            key->Free(false);
    // Each key is filed under its own channel field, not under its place in the array: keys of
    // channels 5 and 2 at positions 0 and 1 go to channels 5 and 2.
    for (CTrackKeyBase* key : entries)
        k->SetKey(key->channel, key);
}

// ---- Keys ----

CTrackKeyBase* AnyKey(CInstance* self) { return Self<CTrackKeyBase>(self, OBJECT_KIND_TRACK_KEY); }

// The receiver as the class of the key type, null for another kind.
template <typename K, int32_t Type>
K* KeyOf(CInstance* self)
{
    // The type number is what makes the static_cast valid, so K and Type have to be given as a
    // matching pair. The compiler does not check that they belong together.
    CTrackKeyBase* key = AnyKey(self);
    return key && key->type == Type ? static_cast<K*>(key) : nullptr;
}

void GetChannel(RValue& result, CInstance* self, CInstance*, int, RValue** args)
{
    if (CTrackKeyBase* key = AnyKey(self); key && !RefuseIndex(args, 0))
        result.AssignReal(key->channel);
}
void SetChannel(RValue&, CInstance* self, CInstance*, int, RValue** args)
{
    if (CTrackKeyBase* key = AnyKey(self); key && Written(args) && !RefuseIndex(args, 1)) {
        // GetChannels sorts by this field, and the array form of SetChannels files keys by it.
        key->channel = Value_ToInt32(Written(args));
        Sequence_NoteKeyframeEdit();
    }
}

// Stored integers: no check of range or of the asset.
template <typename K, int32_t Type, int32_t K::*Field>
void GetInteger(RValue& result, CInstance* self, CInstance*, int, RValue** args)
{
    if (K* key = KeyOf<K, Type>(self); key && !RefuseIndex(args, 0))
        result.AssignReal(key->*Field);
}
template <typename K, int32_t Type, int32_t K::*Field>
void SetInteger(RValue&, CInstance* self, CInstance*, int, RValue** args)
{
    if (K* key = KeyOf<K, Type>(self); key && Written(args) && !RefuseIndex(args, 1)) {
        key->*Field = Value_ToInt32(Written(args));
        Sequence_NoteKeyframeEdit();
    }
}

template <typename K, int32_t Type, bool K::*Field>
void GetFlag(RValue& result, CInstance* self, CInstance*, int, RValue** args)
{
    if (K* key = KeyOf<K, Type>(self); key && !RefuseIndex(args, 0))
        result.AssignReal(key->*Field ? 1.0 : 0.0);
}
template <typename K, int32_t Type, bool K::*Field>
void SetFlag(RValue&, CInstance* self, CInstance*, int, RValue** args)
{
    if (K* key = KeyOf<K, Type>(self); key && Written(args) && !RefuseIndex(args, 1))
        key->*Field = Value_ToBool(Written(args));
}

template <typename K, int32_t Type, std::string K::*Field>
void GetText(RValue& result, CInstance* self, CInstance*, int, RValue** args)
{
    if (K* key = KeyOf<K, Type>(self); key && !RefuseIndex(args, 0))
        SetString(result, key->*Field);
}
template <typename K, int32_t Type, std::string K::*Field>
void SetText(RValue&, CInstance* self, CInstance*, int, RValue** args)
{
    if (K* key = KeyOf<K, Type>(self); key && Written(args) && !RefuseIndex(args, 1))
        key->*Field = TextOf(args);
}

using TextKey = CTextTrackKey;
constexpr int32_t kText = SEQUENCE_TRACK_TEXT;

void GetWrapMode(RValue& result, CInstance* self, CInstance*, int, RValue** args)
{
    // Any mode other than 0 reads as 1, so a stored 2 also gives 1.
    if (TextKey* key = KeyOf<TextKey, kText>(self); key && !RefuseIndex(args, 0))
        result.AssignReal(key->wrapMode != 0 ? 1.0 : 0.0);
}
void GetAlignmentH(RValue& result, CInstance* self, CInstance*, int, RValue** args)
{
    if (TextKey* key = KeyOf<TextKey, kText>(self); key && !RefuseIndex(args, 0)) {
        result.FreeValue();
        // One integer holds both alignments, the horizontal one in the low byte and the vertical
        // one above it: 0x0201 reads as horizontal 1 and vertical 2.
        result = RValue::Int32(key->alignment & 0xFF);
    }
}
void SetAlignmentH(RValue&, CInstance* self, CInstance*, int, RValue** args)
{
    if (TextKey* key = KeyOf<TextKey, kText>(self); key && Written(args) && !RefuseIndex(args, 1)) {
        // The mask keeps a large value from spilling into the vertical bits: 257 is stored as 1.
        // All bits above the low byte are kept, so writing 2 to 0x0201 gives 0x0202.
        const uint32_t h = uint32_t(Value_ToInt32(Written(args))) & 0xFFu;
        key->alignment = int32_t((uint32_t(key->alignment) & ~0xFFu) | h);
    }
}
void GetAlignmentV(RValue& result, CInstance* self, CInstance*, int, RValue** args)
{
    if (TextKey* key = KeyOf<TextKey, kText>(self); key && !RefuseIndex(args, 0)) {
        result.FreeValue();
        // There is no mask here, so bits above 15 show in the result: 0x010201 reads as 258. After
        // a write through SetAlignmentV those bits are clear and the result lies between 0 and
        // 255.
        result = RValue::Int32(key->alignment >> 8);
    }
}
// The vertical byte goes to bits 8 to 15; the bits above are cleared.
void SetAlignmentV(RValue&, CInstance* self, CInstance*, int, RValue** args)
{
    if (TextKey* key = KeyOf<TextKey, kText>(self); key && Written(args) && !RefuseIndex(args, 1)) {
        // The value is cut to a byte before the shift: writing 259 to 0x0201 keeps 3 and gives
        // 0x0301.
        const uint32_t v = uint32_t(Value_ToInt32(Written(args))) & 0xFFu;
        key->alignment = int32_t((uint32_t(key->alignment) & 0xFFu) | (v << 8));
    }
}

// ---- Sequence references ----

using SequenceKey = CSequenceTrackKey;
constexpr int32_t kSequenceKey = SEQUENCE_TRACK_SEQUENCE;

void GetSequence(RValue& result, CInstance* self, CInstance*, int, RValue** args)
{
    SequenceKey* key = KeyOf<SequenceKey, kSequenceKey>(self);
    if (!key || RefuseIndex(args, 0))
        return;
    // The key holds an index, so the sequence is looked up on each read. An index that finds
    // nothing reads as -1 and reports no error.
    if (CSequence* sequence = SequenceManager::GetSequence(key->sequenceIndex))
        result.AssignObject(sequence);
    else
        result.AssignReal(-1.0);
}
// Keeps the index only: no write barrier.
void SetSequence(RValue&, CInstance* self, CInstance*, int, RValue** args)
{
    SequenceKey* key = KeyOf<SequenceKey, kSequenceKey>(self);
    const RValue* value = Written(args);
    if (!key || !value || RefuseIndex(args, 1))
        return;
    // An object is tried first; any other value is converted to an integer and taken as a sequence
    // index.
    if (auto* sequence = static_cast<CSequence*>(ObjectOfKind(value, OBJECT_KIND_SEQUENCE))) {
        key->sequenceIndex = sequence->index;
        return;
    }
    // The index is looked up before it is stored, so one without a sequence is reported and the
    // key keeps its old reference.
    CSequence* named = SequenceManager::GetSequence(Value_ToInt32(value));
    if (!named) {
        Error_Report("Invalid sequence passed to sequence property of keyframe channel");
        return;
    }
    key->sequenceIndex = named->index;
}

// ---- Message lists ----

using EventKey = CMessageEventKey;
constexpr int32_t kEventKey = SEQUENCE_TRACK_MESSAGE_EVENT;

void GetEvents(RValue& result, CInstance* self, CInstance*, int, RValue** args)
{
    EventKey* key = KeyOf<EventKey, kEventKey>(self);
    if (!key)
        return;
    const int32_t count = int32_t(key->messages.size());
    const int64_t index = AccessIndex(args, 0);
    if (index != kNoIndex) {
        // The test is made on the 64-bit index, before it is narrowed for the message. Here the
        // index is a position in the list, and one equal to the count is refused although
        // SetEvents accepts it.
        if (index < 0 || index >= count) {
            Error_Report(seqprop::kEntryRangeText, int32_t(index), count);
            return;
        }
        SetString(result, key->messages[size_t(index)]);
        return;
    }
    ValueArray* record = Value_MakeArrayOfLength(&result, count);
    if (!record)
        return;
    for (int32_t i = 0; i < record->length; ++i)
        Value_MakeString(&record->items[i], key->messages[size_t(i)].c_str());
}

// With an index, one message is overwritten or appended; without one, an array of strings replaces
// the list. Both forms check their input before changing the key, so a refused write leaves the
// messages as they were.
void SetEvents(RValue&, CInstance* self, CInstance*, int, RValue** args)
{
    EventKey* key = KeyOf<EventKey, kEventKey>(self);
    const RValue* value = Written(args);
    if (!key || !value)
        return;
    if (AccessIndex(args, 1) != kNoIndex) {
        if (!IsString(value)) {
            Error_Report("Parameter passed to events property is not a string");
            return;
        }
        const int32_t at = Arg_GetInt32(args[1], 0);
        // With two messages, 0 and 1 overwrite, 2 appends and 3 is refused, so the list never gets
        // a gap.
        if (at < 0 || at > int32_t(key->messages.size())) {
            Error_Report(kEventsInvalidIndex, at);
            return;
        }
        if (at == int32_t(key->messages.size()))
            key->messages.emplace_back();
        key->messages[size_t(at)] = Value_StringText(value);
        // This list can be shorter than the messages, for an appended entry gets no mark here and
        // a replaced list has none; hence the size test. The written entry has a text now, so its
        // null mark is taken off.
        if (size_t(at) < key->nullEntries.size())
            key->nullEntries[size_t(at)] = false;
        return;
    }
    if (value->Kind() != VALUE_ARRAY || !value->arr)
        return;
    const ValueArray* array = value->arr;
    if (array->length > 0 && !array->items) {
        Error_Report("Invalid array passed to events property");
        return;
    }
    for (int32_t i = 0; i < array->length; ++i)
        if (!IsString(&array->items[i])) {
            Error_Report("Entry %d in array passed to events property is not a string", i);
            return;
        }
    // The new list is built aside and swapped in when complete. The old texts are destroyed with
    // the local vector on return.
    std::vector<std::string> messages;
    messages.reserve(size_t(std::max(array->length, 0)));
    for (int32_t i = 0; i < array->length; ++i)
        messages.emplace_back(Value_StringText(&array->items[i]));
    key->messages.swap(messages);
    // The marks belonged to the replaced entries by position and would otherwise apply to
    // unrelated new ones.
    key->nullEntries.clear();
}

// ---- Values with a curve ----

KeyCurveRef* CurveRefOf(CTrackKeyBase* key)
{
    if (!key)
        return nullptr;
    // The curve reference is a member of three separate key classes, so the type has to pick the
    // cast. Other types give null, on which GetCurve and SetCurve return without a report.
    switch (key->type) {
    case SEQUENCE_TRACK_REAL: return &static_cast<CRealTrackKey*>(key)->curve;
    case SEQUENCE_TRACK_COLOR: return &static_cast<CColorTrackKey*>(key)->curve;
    case SEQUENCE_TRACK_AUDIO_EFFECT: return &static_cast<CAudioEffectTrackKey*>(key)->curve;
    default: return nullptr;
    }
}

// All three fields are reset together, so neither a table index nor an embedded curve from earlier
// is left for GetCurve to find.
void ClearCurve(KeyCurveRef& curve)
{
    curve.curveIndex = -1;
    curve.embedded = 0;
    curve.embeddedCurve = nullptr;
}

// A real or audio-effect key's value; writing it drops the curve.
float* RealValueOf(CTrackKeyBase* key)
{
    if (!key)
        return nullptr;
    if (key->type == SEQUENCE_TRACK_REAL)
        return &static_cast<CRealTrackKey*>(key)->value;
    if (key->type == SEQUENCE_TRACK_AUDIO_EFFECT)
        return &static_cast<CAudioEffectTrackKey*>(key)->value;
    return nullptr;
}
void GetRealValue(RValue& result, CInstance* self, CInstance*, int, RValue** args)
{
    if (float* value = RealValueOf(AnyKey(self)); value && !RefuseIndex(args, 0))
        result.AssignReal(*value);
}
void SetRealValue(RValue&, CInstance* self, CInstance*, int, RValue** args)
{
    CTrackKeyBase* key = AnyKey(self);
    float* value = RealValueOf(key);
    if (!value || !Written(args) || RefuseIndex(args, 1))
        return;
    *value = float(Value_ToReal(Written(args)));
    // Both types that RealValueOf accepts are also cases of CurveRefOf, so the pointer is not null
    // here. A type added to the first must be added to the second as well.
    ClearCurve(*CurveRefOf(key));
}

void GetCurve(RValue& result, CInstance* self, CInstance*, int, RValue** args)
{
    KeyCurveRef* ref = CurveRefOf(AnyKey(self));
    if (!ref || RefuseIndex(args, 0))
        return;
    // The embedded curve counts only if both the flag and the pointer are set; otherwise the index
    // is looked up in the table. A lookup that finds nothing reads as -1.
    CAnimCurve* curve = ref->embedded != 0 && ref->embeddedCurve ? ref->embeddedCurve
                                                                 : AnimCurveManager::Get(ref->curveIndex);
    if (curve)
        result.AssignObject(curve);
    else
        result.AssignReal(-1.0);
}
// A curve outside the table is held by the key itself; one in the table by
// its index.
void SetCurve(RValue&, CInstance* self, CInstance*, int, RValue** args)
{
    CTrackKeyBase* key = AnyKey(self);
    KeyCurveRef* ref = CurveRefOf(key);
    const RValue* value = Written(args);
    if (!ref || !value || RefuseIndex(args, 1))
        return;
    // As in SetSequence, an object is tried first and any other value is taken as an index. A
    // failed lookup returns before the reference is changed.
    auto* curve = static_cast<CAnimCurve*>(ObjectOfKind(value, OBJECT_KIND_ANIM_CURVE));
    if (!curve) {
        curve = AnimCurveManager::Get(Value_ToInt32(value));
        if (!curve) {
            Error_Report("Invalid curve passed to curve property of keyframe channel");
            return;
        }
    }
    // An index of -1 marks a curve that is not in the table. Each branch also resets the fields of
    // the other form, so the key never names two curves at once.
    if (curve->index == -1) {
        ref->embedded = 1;
        ref->curveIndex = -1;
        ref->embeddedCurve = curve;
    } else {
        ref->embedded = 0;
        ref->curveIndex = curve->index;
        ref->embeddedCurve = nullptr;
    }
    // In the embedded form the key points at the curve directly, and the collector has to learn of
    // that new reference.
    GC_WriteBarrier(key, curve);
}

// ---- Colours: alpha, red, green, blue as reals 0 to 1 ----

using ColourKey = CColorTrackKey;
constexpr int32_t kColourKey = SEQUENCE_TRACK_COLOR;
// The bit position of element i's byte (alpha first).
constexpr uint32_t kColourShift[4] = {24, 0, 8, 16};

// Each byte becomes a fraction of 255 and is rounded to float. 0x80FF4000 gives alpha 128/255,
// about 0.502, red 0, green 64/255, about 0.251, and blue 1.
double ColourElement(uint32_t colour, int32_t i) { return float(double((colour >> kColourShift[i]) & 0xFFu) / 255.0); }

void GetColour(RValue& result, CInstance* self, CInstance*, int, RValue** args)
{
    ColourKey* key = KeyOf<ColourKey, kColourKey>(self);
    if (!key)
        return;
    const uint32_t colour = uint32_t(key->colour);
    const int64_t index = AccessIndex(args, 0);
    if (index != kNoIndex) {
        // The unsigned comparison refuses negative indices too: -1 becomes 4294967295.
        if (uint32_t(index) > 3) {
            Error_Report("trying to access index %d from an array with 4 elements", int32_t(index));
            return;
        }
        result.AssignReal(ColourElement(colour, int32_t(index)));
        return;
    }
    double elements[4];
    for (int32_t i = 0; i < 4; ++i)
        elements[i] = ColourElement(colour, i);
    Value_MakeRealArray(&result, 4, elements);
}

// Only the low byte is kept, so a product above 255 wraps: 2.0 gives 510, which is stored as 254.
// The indexed form in SetColour limits to 255 instead.
uint32_t ScaledByte(const RValue* value) { return uint32_t(Real_TruncLow32(Value_ToReal(value) * 255.0)) & 0xFFu; }

void SetColour(RValue&, CInstance* self, CInstance*, int, RValue** args)
{
    ColourKey* key = KeyOf<ColourKey, kColourKey>(self);
    const RValue* value = Written(args);
    if (!key || !value)
        return;
    const int64_t index = AccessIndex(args, 1);
    if (index != kNoIndex) {
        const int32_t i = int32_t(index);
        if (uint32_t(i) > 3) {
            Error_Report("Specified array index %d out of range trying to set colour track key value", i);
            return;
        }
        // A real is a fraction and is scaled, while any other kind is taken as the byte itself:
        // real 1.0 gives 255, integer 1 gives 1. The limit below is unsigned, so integer 300 and
        // integer -1 both end as 255.
        uint32_t byte = value->Kind() == VALUE_REAL ? uint32_t(Real_TruncLow32(value->real * 255.0))
                                                    : uint32_t(Arg_GetInt32(const_cast<RValue*>(value), 0));
        if (byte > 255)
            byte = 255;
        const uint32_t shift = kColourShift[i];
        // The old byte is cleared before the new one is set, which leaves the other three alone:
        // writing byte 0x10 to element 2 of 0x80FF4000 gives 0x80FF1000.
        key->colour = int32_t((uint32_t(key->colour) & ~(0xFFu << shift)) | (byte << shift));
        // This returns ahead of ClearCurve, so writing one element keeps the key's curve; writing
        // the whole colour drops it.
        return;
    }
    if (value->Kind() == VALUE_ARRAY) {
        const ValueArray* array = value->arr;
        if (!array || !array->items || array->length != 4) {
            Error_Report("Invalid array passed to color property");
            return;
        }
        uint32_t colour = 0;
        for (int32_t i = 0; i < 4; ++i)
            colour |= ScaledByte(&array->items[i]) << kColourShift[i];
        key->colour = int32_t(colour);
    } else {
        // A value that is not an array is stored as the packed colour itself, with alpha in the
        // top byte and red in the lowest.
        key->colour = Value_ToInt32(value);
    }
    ClearCurve(key->curve);
}

// The tables, then each key type's class.
constexpr int32_t kGraphic = SEQUENCE_TRACK_GRAPHIC;
constexpr int32_t kSpriteFrames = SEQUENCE_TRACK_SPRITE_FRAMES;
constexpr int32_t kInstance = SEQUENCE_TRACK_INSTANCE;
constexpr int32_t kParticle = SEQUENCE_TRACK_PARTICLE;
constexpr int32_t kAudio = SEQUENCE_TRACK_AUDIO;
constexpr int32_t kBool = SEQUENCE_TRACK_BOOL;
constexpr int32_t kString = SEQUENCE_TRACK_STRING;

using seqprop::Join;
#include "Files/Sequence/Sequence_KeyProperty.inc"

}  // namespace

const SequenceNativeClass& Keyframe_NativeClass() { return kKeyframeClass; }

namespace {

// kKeyTypeClasses by type number (-1: no keys), for the key constructors.
constexpr std::array<int8_t, 32> kKeyClassByType = [] {
    std::array<int8_t, 32> byType{};
    // 0 is a usable class number, so types without a row need -1 to be told apart from those of
    // class 0.
    byType.fill(-1);
    // The table is built at compile time, where a failing at() is an error. A row with a type
    // number outside 0 to 31 therefore stops the build.
    for (const KeyTypeClass& row : kKeyTypeClasses)
        byType.at(size_t(row.type)) = int8_t(row.keyClass);
    return byType;
}();

}  // namespace

const SequenceNativeClass* TrackKey_NativeClass(int32_t type)
{
    // The unsigned comparison also refuses negative types, and it must come first because the
    // second test indexes the array.
    if (uint32_t(type) >= kKeyClassByType.size() || kKeyClassByType[size_t(type)] < 0)
        return nullptr;
    return &kKeyClasses[kKeyClassByType[size_t(type)]];
}

// The count is written without a test, so the pointer must not be null.
const SequenceNativeClass* TrackKey_NativeClasses(int32_t* count)
{
    *count = int32_t(std::size(kKeyClasses));
    return kKeyClasses;
}
