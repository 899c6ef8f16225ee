// The "SequenceEvalNode" class's 53 script properties: the values a node's
// evaluation left, which a script may read and overwrite until the node is
// evaluated again. A successful write sets the bit of its parameter kind in
// the value mask (and the origin and image writes their override flags), so
// that drawing and the child nodes take the written value as present; the
// transform writes rebuild the matrix from the components, so a `matrix`
// write lasts only until the next of them.
//
// Reads answer reals (rule of the sequence classes: floats and ints widened,
// a flag 1 or 0, nothing -1); the arrays are fresh at every read. Colour
// arrays are alpha, red, green, blue. Values a node's track type does not
// have read -1 (0 for the text effects) and their writes are ignored
// without a message.
#include "Files/Sequence/Sequence_PlayProperties.h"

#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_ValueConvert.h"
#include "Files/Sequence/Sequence_Instance.h"
#include "Files/Sequence/Sequence_Property.h"
#include "Files/Sequence/Sequence_Track.h"

#include <cmath>
#include <iterator>
#include <vector>

using seqprop::AccessIndex;
using seqprop::kNoIndex;
using seqprop::RefuseIndex;
using seqprop::Written;

namespace {

// Native getters and setters that one table hands out, each finding its node from `self` and a
// possible array index from `args`. Most are instances of a few templates over a member pointer,
// with the parameter kind and override flag fixed at compile time; the matrix, the node colours
// and the tree links have routines of their own. A write finds the node, converts the value,
// stores it and usually ends in Mark, while transform writes also pass through RebuildMatrix. The
// matrix maths sits behind this service pointer, which all nodes share and which must be installed
// before a transform write can change a matrix.
const SequencePropertyRoomService* s_room = nullptr;

using Values = TrackEvalValues;
using Effects = TextEffectBlock;

// Parameter kinds, numbered as the track names give them.
enum ParameterKind : int {
    // Names no bit: Mark skips it, since a shift by -1 would be undefined.
    KIND_NONE = -1,
    // Each kind from here on is a bit position in the 64-bit value mask, so it must stay within
    // 0..63; gain, 5, is mask bit 0x20.
    KIND_GAIN = 5,
    KIND_PITCH = 6,
    KIND_FALLOFF = 7,
    KIND_ROTATION = 8,
    KIND_COLOUR_ADD = 9,
    KIND_COLOUR_MULTIPLY = 10,
    KIND_POSITION = 14,
    KIND_SCALE = 15,
    KIND_ORIGIN = 16,
    KIND_IMAGE_SPEED = 17,
    KIND_IMAGE_INDEX = 18,
    KIND_FRAME_SIZE = 20,
    KIND_CHARACTER_SPACING = 21,
    KIND_LINE_SPACING = 22,
    KIND_PARAGRAPH_SPACING = 23,
    KIND_THICKNESS = 24,
    KIND_CORE_COLOUR = 25,
    KIND_GLOW_START = 26,
    KIND_GLOW_END = 27,
    KIND_GLOW_COLOUR = 28,
    KIND_OUTLINE_DISTANCE = 29,
    KIND_OUTLINE_COLOUR = 30,
    KIND_SHADOW_SOFTNESS = 31,
    KIND_SHADOW_OFFSET = 32,
    KIND_SHADOW_COLOUR = 33,
};

// Override flags (TrackEvalValues::overrideBits) a script write sets.
constexpr uint8_t OVERRIDE_NONE = 0;
// The two origin axes have a flag each although they share KIND_ORIGIN; writing both leaves 1 | 2
// = 3 in the override bits.
constexpr uint8_t OVERRIDE_ORIGIN_X = 1;
constexpr uint8_t OVERRIDE_ORIGIN_Y = 2;
constexpr uint8_t OVERRIDE_IMAGE_SPEED = 4;
constexpr uint8_t OVERRIDE_IMAGE_INDEX = 8;

// May give null; each routine tests for that before it touches the node.
TrackEvalNode* Me(CInstance* self) { return seqprop::Self<TrackEvalNode>(self, OBJECT_KIND_TRACK_EVAL_NODE); }

// A node without a track reports -1, so callers can compare types without testing `track`
// themselves.
int32_t TrackType(const TrackEvalNode* n) { return n->track ? n->track->type : -1; }
bool IsText(const TrackEvalNode* n) { return TrackType(n) == SEQUENCE_TRACK_TEXT; }
// Null when the node is without text effects.
const Effects* EffectsOf(const TrackEvalNode* n) { return IsText(n) ? n->values.textEffects : nullptr; }
// Does not look at the track type, so callers must have checked IsText first. The block stays in
// the node's values, and later writes change the same one.
Effects& MakeEffects(TrackEvalNode* n)
{
    if (!n->values.textEffects)
        n->values.textEffects = new Effects();
    return *n->values.textEffects;
}

// Bits are only ever added here. The 1 is widened to 64 bits before the shift because kinds go
// beyond 31: the shadow colour, 33, gives 0x200000000.
void Mark(Values& v, int kind)
{
    if (kind != KIND_NONE)
        v.valueMask |= uint64_t(1) << kind;
}

// Floats widen exactly, so a script that wrote 0.1 reads back the nearest float, about
// 0.100000001.
void Answer(RValue& result, double d) { result.AssignReal(d); }

// A whole-array write must bring an array record with storage and exactly
// this many entries; they are converted before anything is stored, so a
// conversion error leaves the node as it was.
bool RealsOf(const RValue* value, int32_t count, double* out)
{
    // The order matters: `arr` is read only once the kind is known to be an array, and `length`
    // only once the record is known to exist.
    if (value->Kind() != VALUE_ARRAY || !value->arr || !value->arr->items || value->arr->length != count)
        return false;
    // `out` must have room for `count` doubles: 16 for a matrix, 4 for a colour.
    for (int32_t i = 0; i < count; ++i)
        out[i] = Value_ToReal(&value->arr->items[i]);
    return true;
}

// The written index of an array property, as Value_ToInt32 gives it.
int32_t WrittenIndex(RValue** args) { return int32_t(AccessIndex(args, 1)); }

// ---- Scalars ----

template <float Values::*M>
void GetFloat(RValue& result, CInstance* self, CInstance*, int, RValue** args)
{
    TrackEvalNode* n = Me(self);
    // The position passed to the index helpers is 0 on reads and 1 on writes throughout. A refused
    // read returns without touching `result`.
    if (n && !RefuseIndex(args, 0))
        Answer(result, n->values.*M);
}

void RebuildMatrix(Values& v)
{
    // Without a service or its routine the matrix keeps its old entries, while the component that
    // was written is still stored and marked.
    if (s_room && s_room->buildNodeMatrix)
        s_room->buildNodeMatrix(v.matrix, v.x, v.y, v.scaleX, v.scaleY, v.rotation, v.originX, v.originY);
}

// Shared body of the writes that any track type accepts. Override and Rebuild are compile-time
// choices, so each property is its own instance with nothing to look up at run time.
template <float Values::*M, int Kind, uint8_t Override, bool Rebuild>
void SetFloat(RValue&, CInstance* self, CInstance*, int, RValue** args)
{
    TrackEvalNode* n = Me(self);
    const RValue* value = Written(args);
    if (!n || !value || RefuseIndex(args, 1))
        return;
    Values& v = n->values;
    // The conversion is finished before the member is assigned, so a conversion error leaves the
    // old value, flags and mask alone.
    v.*M = float(Value_ToReal(value));
    v.overrideBits |= Override;
    // Has to follow the store, as the matrix is built from the members and not from the value
    // passed in.
    if (Rebuild)
        RebuildMatrix(v);
    Mark(v, Kind);
}
// For the seven components that RebuildMatrix reads: position, scale, rotation and origin. A
// component written through kPlain instead would leave the matrix out of step with it.
template <float Values::*M, int Kind, uint8_t Override = OVERRIDE_NONE>
constexpr NativePropertyRoutine kTransform = SetFloat<M, Kind, Override, true>;
// For values the matrix does not depend on; such a write leaves a matrix set by a script in place.
template <float Values::*M, int Kind, uint8_t Override = OVERRIDE_NONE>
constexpr NativePropertyRoutine kPlain = SetFloat<M, Kind, Override, false>;

// What a track of one type drives; -1 for other tracks and none.
template <int32_t Values::*M, int32_t Type>
void GetDriven(RValue& result, CInstance* self, CInstance*, int, RValue** args)
{
    TrackEvalNode* n = Me(self);
    // Only the matching track type gets the member's value: the sprite index asked of an audio
    // node reads -1, whatever the member holds.
    if (n && !RefuseIndex(args, 0))
        Answer(result, TrackType(n) == Type ? double(n->values.*M) : -1.0);
}

// Text layout: a text track's value, else -1; writes on other tracks are
// ignored.
template <float Values::*M>
void GetTextFloat(RValue& result, CInstance* self, CInstance*, int, RValue** args)
{
    TrackEvalNode* n = Me(self);
    // A text node whose value really is -1 reads the same as a node of another type.
    if (n && !RefuseIndex(args, 0))
        Answer(result, IsText(n) ? double(n->values.*M) : -1.0);
}
template <float Values::*M, int Kind>
void SetTextFloat(RValue&, CInstance* self, CInstance*, int, RValue** args)
{
    TrackEvalNode* n = Me(self);
    const RValue* value = Written(args);
    // The index is checked before the track type, so an indexed write is refused in the same way
    // on text and other tracks.
    if (!n || !value || RefuseIndex(args, 1) || !IsText(n))
        return;
    n->values.*M = float(Value_ToReal(value));
    Mark(n->values, Kind);
}

// Text effects: 0 without them; a write on a text node makes them (with
// their defaults) when it has none.
template <float Effects::*M>
void GetEffectFloat(RValue& result, CInstance* self, CInstance*, int, RValue** args)
{
    TrackEvalNode* n = Me(self);
    if (!n || RefuseIndex(args, 0))
        return;
    // Null both for other tracks and for a text node that has no block yet. Reading never creates
    // the block.
    const Effects* e = EffectsOf(n);
    Answer(result, e ? double(e->*M) : 0.0);
}
template <float Effects::*M, int Kind>
void SetEffectFloat(RValue&, CInstance* self, CInstance*, int, RValue** args)
{
    TrackEvalNode* n = Me(self);
    const RValue* value = Written(args);
    if (!n || !value || RefuseIndex(args, 1) || !IsText(n))
        return;
    // Converted before MakeEffects, so a conversion error does not leave a node with a new block
    // of defaults.
    const float f = float(Value_ToReal(value));
    MakeEffects(n).*M = f;
    Mark(n->values, Kind);
}
template <bool Effects::*M>
void GetEffectFlag(RValue& result, CInstance* self, CInstance*, int, RValue** args)
{
    TrackEvalNode* n = Me(self);
    if (!n || RefuseIndex(args, 0))
        return;
    const Effects* e = EffectsOf(n);
    // A flag that is off and a missing block both read 0.
    Answer(result, e && e->*M ? 1.0 : 0.0);
}
// Takes no parameter kind: the flags have no bit in the value mask, so the mask stays as it was.
// Writing false to a text node without effects still creates the block.
template <bool Effects::*M>
void SetEffectFlag(RValue&, CInstance* self, CInstance*, int, RValue** args)
{
    TrackEvalNode* n = Me(self);
    const RValue* value = Written(args);
    if (!n || !value || RefuseIndex(args, 1) || !IsText(n))
        return;
    const bool b = Value_ToBool(value);
    MakeEffects(n).*M = b;
}

// ---- The matrix ----

void GetMatrix(RValue& result, CInstance* self, CInstance*, int, RValue** args)
{
    TrackEvalNode* n = Me(self);
    if (!n)
        return;
    const int64_t index = AccessIndex(args, 0);
    if (index != kNoIndex) {
        // The unsigned cast folds both bounds into one test: a negative index such as -2 becomes
        // 4294967294 and fails it. The no-index case has already been taken out above.
        if (uint32_t(index) > 15) {
            Error_Report("trying to access index %d from an array with 16 elements", int32_t(index));
            return;
        }
        Answer(result, n->values.matrix[index]);
        return;
    }
    // The floats are widened into a temporary because the array is made from doubles; a script
    // changing that array does not change the node.
    double entries[16];
    for (int i = 0; i < 16; ++i)
        entries[i] = n->values.matrix[i];
    Value_MakeRealArray(&result, 16, entries);
}

// The components are left as they were: the next transform write rebuilds
// the matrix from them.
void SetMatrix(RValue&, CInstance* self, CInstance*, int, RValue** args)
{
    // Accepts one element or a whole array of 16. No component is derived from the new entries, so
    // x, y, scale and rotation can read differently from what the matrix holds.
    TrackEvalNode* n = Me(self);
    const RValue* value = Written(args);
    if (!n || !value)
        return;
    Values& v = n->values;
    if (AccessIndex(args, 1) != kNoIndex) {
        const int32_t index = WrittenIndex(args);
        if (uint32_t(index) > 15) {
            Error_Report("Trying to access index %d from an array with 16 elements", index);
            return;
        }
        v.matrix[index] = float(Value_ToReal(value));
    } else {
        // Filled completely before the node is touched, so an array of the wrong length changes
        // nothing.
        double entries[16];
        if (!RealsOf(value, 16, entries)) {
            Error_Report("Invalid array passed to matrix property");
            return;
        }
        for (int i = 0; i < 16; ++i)
            v.matrix[i] = float(entries[i]);
    }
    // The matrix carries rotation, position and scale together, so even a single element marks all
    // three. The origin's bit is not set.
    Mark(v, KIND_ROTATION);
    Mark(v, KIND_POSITION);
    Mark(v, KIND_SCALE);
}

// ---- Colour multiply and add (four floats red, green, blue, alpha) ----

// Array element e (0 alpha, 1 red, 2 green, 3 blue) is float (e + 3) % 4.
int FloatOfElement(int element) { return (element + 3) & 3; }

// Body of both node colour reads; the member pointer picks the four floats, and the index decides
// between one channel and a fresh array.
void GetNodeColour(RValue& result, CInstance* self, RValue** args, float (Values::*member)[4])
{
    TrackEvalNode* n = Me(self);
    if (!n)
        return;
    const float* c = n->values.*member;
    const int64_t index = AccessIndex(args, 0);
    if (index != kNoIndex) {
        if (uint32_t(index) > 3) {
            Error_Report("trying to access index %d from an array with 4 elements", int32_t(index));
            return;
        }
        // Index 1, red, gives (1 + 3) & 3 = 0, the first float; index 0, alpha, gives 3, the last.
        Answer(result, c[FloatOfElement(int(index))]);
        return;
    }
    // The same reordering as FloatOfElement, written out: the stored alpha moves from the end to
    // the front.
    const double argb[4] = {c[3], c[0], c[1], c[2]};
    Value_MakeRealArray(&result, 4, argb);
}

// A number is 0xAARRGGBB, each byte over 255; array entries and single
// elements are taken unscaled. A single element marks nothing.
void SetNodeColour(CInstance* self, RValue** args, float (Values::*member)[4], int kind, const char* invalid)
{
    TrackEvalNode* n = Me(self);
    const RValue* value = Written(args);
    if (!n || !value)
        return;
    // Points into the node itself, so assignments through it take effect at once; the checks below
    // therefore come before the first of them.
    float* c = n->values.*member;
    if (AccessIndex(args, 1) != kNoIndex) {
        const int32_t index = WrittenIndex(args);
        if (uint32_t(index) > 3) {
            Error_Report("Trying to access index %d from an array with 4 elements", index);
            return;
        }
        c[FloatOfElement(index)] = float(Value_ToReal(value));
        return;
    }
    // Both the array form and the packed form end up here in script order, so one loop can store
    // them.
    double argb[4];
    if (value->Kind() == VALUE_ARRAY) {
        // The caller supplies the message, since this body serves two properties.
        if (!RealsOf(value, 4, argb)) {
            Error_Report("%s", invalid);
            return;
        }
    } else {
        // For 0x80FF0000 the shifts are 24, 16, 8 and 0, giving alpha 128 / 255 = about 0.502, red
        // 1, green 0 and blue 0.
        const uint32_t packed = uint32_t(Value_ToInt32(value));
        for (int e = 0; e < 4; ++e)
            argb[e] = double((packed >> (24 - 8 * e)) & 0xFF) / 255.0;
    }
    // Turns script order into storage order: argb[1], red, goes to c[0] and argb[0], alpha, to
    // c[3].
    for (int e = 0; e < 4; ++e)
        c[FloatOfElement(e)] = float(argb[e]);
    Mark(n->values, kind);
}

void GetColourMultiply(RValue& result, CInstance* self, CInstance*, int, RValue** args)
{
    GetNodeColour(result, self, args, &Values::multiply);
}
void SetColourMultiply(RValue&, CInstance* self, CInstance*, int, RValue** args)
{
    SetNodeColour(self, args, &Values::multiply, KIND_COLOUR_MULTIPLY, "Invalid array passed to colorMultiply property");
}
void GetColourAdd(RValue& result, CInstance* self, CInstance*, int, RValue** args)
{
    GetNodeColour(result, self, args, &Values::add);
}
void SetColourAdd(RValue&, CInstance* self, CInstance*, int, RValue** args)
{
    SetNodeColour(self, args, &Values::add, KIND_COLOUR_ADD, "Invalid array passed to colorAdd property");
}

// ---- Text colours (red in byte 0, green 1, blue 2, alpha a float) ----

// A channel scaled to 0..255, truncated, its low 8 bits kept (so 1.5
// gives 382 and keeps 126). Beyond the integers the channel is 0.
uint32_t ChannelByte(double channel)
{
    // The fraction is cut off, not rounded: 0.5 gives 127.5 and so 127. A negative channel wraps,
    // as -1.0 gives -255, whose low byte is 1.
    const double scaled = channel * 255.0;
    // Written as a negated comparison so that NaN, which fails every comparison, is caught too;
    // converting NaN or an out-of-range double to int64_t is undefined.
    if (!(std::fabs(scaled) < 9.0e18))
        return 0;
    return uint32_t(uint64_t(int64_t(scaled)) & 0xFF);
}

// C is the packed colour and A its separate alpha. The answer is built as alpha, red, green, blue
// whatever form is asked for, then either one entry or the whole array is handed out.
template <uint32_t Effects::*C, float Effects::*A>
void GetTextColour(RValue& result, CInstance* self, CInstance*, int, RValue** args)
{
    TrackEvalNode* n = Me(self);
    if (!n)
        return;
    const Effects* e = EffectsOf(n);
    const int64_t index = AccessIndex(args, 0);
    // These zeros are the answer for a node without effects: a whole read then gives four of them.
    double argb[4] = {0.0, 0.0, 0.0, 0.0};
    if (e) {
        argb[0] = e->*A;
        // Channel 0 is the low byte and lands in argb[1]. A packed 0x0000FF80 gives red 128 / 255
        // = about 0.502, green 1 and blue 0.
        for (int channel = 0; channel < 3; ++channel)
            argb[channel + 1] = float((e->*C >> (8 * channel)) & 0xFF) / 255.0f;
    }
    if (index == kNoIndex) {
        Value_MakeRealArray(&result, 4, argb);
        return;
    }
    // Comes before the range check, so without effects any index reads 0 and reports nothing.
    if (!e) {
        Answer(result, 0.0);
        return;
    }
    if (uint32_t(index) > 3) {
        Error_Report("trying to access index %d from an array with 4 elements", int32_t(index));
        return;
    }
    Answer(result, argb[index]);
}

// Every check comes before the effects are made, so a refused write leaves
// a node without them as it was.
template <uint32_t Effects::*C, float Effects::*A, int Kind>
void SetTextColour(RValue&, CInstance* self, CInstance*, int, RValue** args)
{
    // Three forms are taken: one element, an array of four, or a packed number. Each converts its
    // input first and only then calls MakeEffects.
    TrackEvalNode* n = Me(self);
    const RValue* value = Written(args);
    if (!n || !value || !IsText(n))
        return;
    if (AccessIndex(args, 1) != kNoIndex) {
        const int32_t index = WrittenIndex(args);
        if (uint32_t(index) > 3) {
            Error_Report("Trying to access index %d from an array with 4 elements", index);
            return;
        }
        const double channel = Value_ToReal(value);
        Effects& e = MakeEffects(n);
        // Alpha is kept as a float, neither scaled nor cut to a byte, so 1.5 stays 1.5 here while
        // a colour channel of 1.5 becomes 126.
        if (index == 0) {
            e.*A = float(channel);
        } else {
            // Indexes 1, 2 and 3 give shifts of 0, 8 and 16. Writing 1.0 to index 2 clears bits 8
            // to 15 and fills them, so 0x00112233 becomes 0x0011FF33.
            const uint32_t shift = 8 * uint32_t(index - 1);
            e.*C = (e.*C & ~(0xFFu << shift)) | (ChannelByte(channel) << shift);
        }
    } else if (value->Kind() == VALUE_ARRAY) {
        double argb[4];
        if (!RealsOf(value, 4, argb)) {
            Error_Report("Invalid array passed to colorMultiply property");
            return;
        }
        Effects& e = MakeEffects(n);
        e.*A = float(argb[0]);
        // Red goes to the low byte and blue to bits 16 to 23; the top byte stays 0, as alpha has
        // its own member.
        e.*C = ChannelByte(argb[1]) | (ChannelByte(argb[2]) << 8) | (ChannelByte(argb[3]) << 16);
    } else {
        // The number has red above blue and the stored colour has them the other way round, so
        // those two bytes swap and green stays put: 0xFF102030 is stored as alpha 1 and colour
        // 0x00302010.
        const uint32_t packed = uint32_t(Value_ToInt32(value));
        Effects& e = MakeEffects(n);
        e.*A = float(double(packed >> 24) / 255.0);
        e.*C = ((packed >> 16) & 0xFF) | (packed & 0xFF00) | ((packed & 0xFF) << 16);
    }
    // Reached by all three forms, so unlike the node colours a single channel marks the kind as
    // well.
    Mark(n->values, Kind);
}

// ---- What the node drives and its tree ----

void GetInstanceId(RValue& result, CInstance* self, CInstance*, int, RValue** args)
{
    TrackEvalNode* n = Me(self);
    if (!n || RefuseIndex(args, 0))
        return;
    // Nodes whose track is not an instance track answer a reference with id -4 rather than the
    // plain -1 used elsewhere.
    const int32_t id = TrackType(n) == SEQUENCE_TRACK_INSTANCE ? n->values.instanceId : -4;
    // Releases what `result` held before the reference is stored over it.
    result.FreeValue();
    result = RValue::Ref(REF_TAG_INSTANCE, id);
}

// A missing object becomes the number -1, so a script has to test for that before it uses the
// answer as an object.
void AnswerObject(RValue& result, ZRObjectBase* object)
{
    if (object)
        result.AssignObject(object);
    else
        Answer(result, -1.0);
}

void GetSequence(RValue& result, CInstance* self, CInstance*, int, RValue** args)
{
    TrackEvalNode* n = Me(self);
    // The sequence pointer is read only on a sequence track; other nodes give the null that
    // AnswerObject turns into -1.
    if (n && !RefuseIndex(args, 0))
        AnswerObject(result, TrackType(n) == SEQUENCE_TRACK_SEQUENCE ? n->values.sequence : nullptr);
}
void GetTrack(RValue& result, CInstance* self, CInstance*, int, RValue** args)
{
    TrackEvalNode* n = Me(self);
    // A node without a track answers -1.
    if (n && !RefuseIndex(args, 0))
        AnswerObject(result, n->track);
}
void GetParent(RValue& result, CInstance* self, CInstance*, int, RValue** args)
{
    TrackEvalNode* n = Me(self);
    // A node with no parent, such as the top of a tree, answers -1.
    if (n && !RefuseIndex(args, 0))
        AnswerObject(result, n->parentNode);
}

// Children come in the order of their sibling links from `firstChild`, with none filtered out. A
// node without children passes on a count of 0.
void GetActiveTracks(RValue& result, CInstance* self, CInstance*, int, RValue** args)
{
    TrackEvalNode* n = Me(self);
    if (!n)
        return;
    std::vector<ZRObjectBase*> children;
    for (TrackEvalNode* child = n->firstChild; child; child = child->next)
        children.push_back(child);
    // Gets a pointer into the local vector, which stays valid only for the length of this call.
    seqprop::GetList(result, children.data(), int32_t(children.size()), AccessIndex(args, 0), seqprop::kIndexRangeText);
}

// These aliases give each template instance a plain name, so it can be used in the same way as a
// hand-written routine.
constexpr NativePropertyRoutine GetPosX = GetFloat<&Values::x>;
constexpr NativePropertyRoutine SetPosX = kTransform<&Values::x, KIND_POSITION>;
constexpr NativePropertyRoutine GetPosY = GetFloat<&Values::y>;
// Both axes mark one kind, so writing x alone makes y count as present too, with whatever value it
// holds. Scale and origin work the same way.
constexpr NativePropertyRoutine SetPosY = kTransform<&Values::y, KIND_POSITION>;
constexpr NativePropertyRoutine GetRotation = GetFloat<&Values::rotation>;
constexpr NativePropertyRoutine SetRotation = kTransform<&Values::rotation, KIND_ROTATION>;
constexpr NativePropertyRoutine GetScaleX = GetFloat<&Values::scaleX>;
constexpr NativePropertyRoutine SetScaleX = kTransform<&Values::scaleX, KIND_SCALE>;
constexpr NativePropertyRoutine GetScaleY = GetFloat<&Values::scaleY>;
constexpr NativePropertyRoutine SetScaleY = kTransform<&Values::scaleY, KIND_SCALE>;
constexpr NativePropertyRoutine GetOriginX = GetFloat<&Values::originX>;
constexpr NativePropertyRoutine SetOriginX = kTransform<&Values::originX, KIND_ORIGIN, OVERRIDE_ORIGIN_X>;
constexpr NativePropertyRoutine GetOriginY = GetFloat<&Values::originY>;
constexpr NativePropertyRoutine SetOriginY = kTransform<&Values::originY, KIND_ORIGIN, OVERRIDE_ORIGIN_Y>;
constexpr NativePropertyRoutine GetGain = GetFloat<&Values::gain>;
constexpr NativePropertyRoutine SetGain = kPlain<&Values::gain, KIND_GAIN>;
constexpr NativePropertyRoutine GetPitch = GetFloat<&Values::pitch>;
constexpr NativePropertyRoutine SetPitch = kPlain<&Values::pitch, KIND_PITCH>;
constexpr NativePropertyRoutine GetFalloffRef = GetFloat<&Values::falloffRef>;
// The three falloff values share one bit, so writing any of them makes all three count as present.
constexpr NativePropertyRoutine SetFalloffRef = kPlain<&Values::falloffRef, KIND_FALLOFF>;
constexpr NativePropertyRoutine GetFalloffMax = GetFloat<&Values::falloffMax>;
constexpr NativePropertyRoutine SetFalloffMax = kPlain<&Values::falloffMax, KIND_FALLOFF>;
constexpr NativePropertyRoutine GetFalloffFactor = GetFloat<&Values::falloffFactor>;
constexpr NativePropertyRoutine SetFalloffFactor = kPlain<&Values::falloffFactor, KIND_FALLOFF>;
constexpr NativePropertyRoutine GetImageIndex = GetFloat<&Values::imageIndex>;
// Image index and image speed are the only plain writes that also set an override flag.
constexpr NativePropertyRoutine SetImageIndex = kPlain<&Values::imageIndex, KIND_IMAGE_INDEX, OVERRIDE_IMAGE_INDEX>;
constexpr NativePropertyRoutine GetImageSpeed = GetFloat<&Values::imageSpeed>;
constexpr NativePropertyRoutine SetImageSpeed = kPlain<&Values::imageSpeed, KIND_IMAGE_SPEED, OVERRIDE_IMAGE_SPEED>;

// These five are reads only; no matching write routine is defined, so a script cannot redirect a
// node through them.
constexpr NativePropertyRoutine GetSpriteIndex = GetDriven<&Values::spriteIndex, SEQUENCE_TRACK_GRAPHIC>;
constexpr NativePropertyRoutine GetEmitterIndex = GetDriven<&Values::emitterId, SEQUENCE_TRACK_AUDIO>;
// The voice the audio track plays: the sound's instance index.
constexpr NativePropertyRoutine GetSoundIndex = GetDriven<&Values::voiceId, SEQUENCE_TRACK_AUDIO>;
// Each instance pairs a member with the track type under which it is read, so a new one has to
// name both.
constexpr NativePropertyRoutine GetParticleSystemId = GetDriven<&Values::particleSystem, SEQUENCE_TRACK_PARTICLE>;
constexpr NativePropertyRoutine GetSequenceId = GetDriven<&Values::sequenceIndex, SEQUENCE_TRACK_SEQUENCE>;

constexpr NativePropertyRoutine GetFrameSizeX = GetTextFloat<&Values::frameSizeX>;
// Width and height share one kind, as the position axes do.
constexpr NativePropertyRoutine SetFrameSizeX = SetTextFloat<&Values::frameSizeX, KIND_FRAME_SIZE>;
constexpr NativePropertyRoutine GetFrameSizeY = GetTextFloat<&Values::frameSizeY>;
constexpr NativePropertyRoutine SetFrameSizeY = SetTextFloat<&Values::frameSizeY, KIND_FRAME_SIZE>;
constexpr NativePropertyRoutine GetCharacterSpacing = GetTextFloat<&Values::characterSpacing>;
constexpr NativePropertyRoutine SetCharacterSpacing = SetTextFloat<&Values::characterSpacing, KIND_CHARACTER_SPACING>;
constexpr NativePropertyRoutine GetLineSpacing = GetTextFloat<&Values::lineSpacing>;
constexpr NativePropertyRoutine SetLineSpacing = SetTextFloat<&Values::lineSpacing, KIND_LINE_SPACING>;
constexpr NativePropertyRoutine GetParagraphSpacing = GetTextFloat<&Values::paragraphSpacing>;
constexpr NativePropertyRoutine SetParagraphSpacing = SetTextFloat<&Values::paragraphSpacing, KIND_PARAGRAPH_SPACING>;

constexpr NativePropertyRoutine GetThickness = GetEffectFloat<&Effects::thickness>;
// The effect setters take the kind as an argument, but the value goes into the separate effects
// block and only the mask bit into the node's own values.
constexpr NativePropertyRoutine SetThickness = SetEffectFloat<&Effects::thickness, KIND_THICKNESS>;
constexpr NativePropertyRoutine GetGlowStart = GetEffectFloat<&Effects::glowStart>;
constexpr NativePropertyRoutine SetGlowStart = SetEffectFloat<&Effects::glowStart, KIND_GLOW_START>;
constexpr NativePropertyRoutine GetGlowEnd = GetEffectFloat<&Effects::glowEnd>;
constexpr NativePropertyRoutine SetGlowEnd = SetEffectFloat<&Effects::glowEnd, KIND_GLOW_END>;
constexpr NativePropertyRoutine GetOutlineDistance = GetEffectFloat<&Effects::outlineDistance>;
constexpr NativePropertyRoutine SetOutlineDistance = SetEffectFloat<&Effects::outlineDistance, KIND_OUTLINE_DISTANCE>;
constexpr NativePropertyRoutine GetShadowSoftness = GetEffectFloat<&Effects::shadowSoftness>;
constexpr NativePropertyRoutine SetShadowSoftness = SetEffectFloat<&Effects::shadowSoftness, KIND_SHADOW_SOFTNESS>;
constexpr NativePropertyRoutine GetShadowOffsetX = GetEffectFloat<&Effects::shadowOffsetX>;
// Both shadow offsets mark the same bit.
constexpr NativePropertyRoutine SetShadowOffsetX = SetEffectFloat<&Effects::shadowOffsetX, KIND_SHADOW_OFFSET>;
constexpr NativePropertyRoutine GetShadowOffsetY = GetEffectFloat<&Effects::shadowOffsetY>;
constexpr NativePropertyRoutine SetShadowOffsetY = SetEffectFloat<&Effects::shadowOffsetY, KIND_SHADOW_OFFSET>;
constexpr NativePropertyRoutine GetEffectsEnabled = GetEffectFlag<&Effects::effectsEnabled>;
constexpr NativePropertyRoutine SetEffectsEnabled = SetEffectFlag<&Effects::effectsEnabled>;
constexpr NativePropertyRoutine GetGlowEnabled = GetEffectFlag<&Effects::glowEnabled>;
constexpr NativePropertyRoutine SetGlowEnabled = SetEffectFlag<&Effects::glowEnabled>;
constexpr NativePropertyRoutine GetOutlineEnabled = GetEffectFlag<&Effects::outlineEnabled>;
constexpr NativePropertyRoutine SetOutlineEnabled = SetEffectFlag<&Effects::outlineEnabled>;
constexpr NativePropertyRoutine GetDropShadowEnabled = GetEffectFlag<&Effects::dropShadowEnabled>;
constexpr NativePropertyRoutine SetDropShadowEnabled = SetEffectFlag<&Effects::dropShadowEnabled>;

// A colour and its alpha must come from the same effect. The compiler would accept a mixed pair,
// because the member types agree.
constexpr NativePropertyRoutine GetCoreColour = GetTextColour<&Effects::coreColour, &Effects::coreAlpha>;
constexpr NativePropertyRoutine SetCoreColour = SetTextColour<&Effects::coreColour, &Effects::coreAlpha, KIND_CORE_COLOUR>;
constexpr NativePropertyRoutine GetGlowColour = GetTextColour<&Effects::glowColour, &Effects::glowAlpha>;
constexpr NativePropertyRoutine SetGlowColour = SetTextColour<&Effects::glowColour, &Effects::glowAlpha, KIND_GLOW_COLOUR>;
constexpr NativePropertyRoutine GetOutlineColour = GetTextColour<&Effects::outlineColour, &Effects::outlineAlpha>;
constexpr NativePropertyRoutine SetOutlineColour =
    SetTextColour<&Effects::outlineColour, &Effects::outlineAlpha, KIND_OUTLINE_COLOUR>;
constexpr NativePropertyRoutine GetShadowColour = GetTextColour<&Effects::shadowColour, &Effects::shadowAlpha>;
constexpr NativePropertyRoutine SetShadowColour =
    SetTextColour<&Effects::shadowColour, &Effects::shadowAlpha, KIND_SHADOW_COLOUR>;

// The entries are constant expressions, so the table is built at compile time and nothing has to
// register it.
constexpr NativePropertyEntry kEvalNodeProperties[] = {
#include "Files/Sequence/Sequence_EvalNodeProperties.inc"
};
// Stops the build when an entry is added or lost without this number being changed with it.
static_assert(std::size(kEvalNodeProperties) == 53);

}  // namespace

// The table is static, so the caller must not free it. `count` is written without a test and must
// not be null.
const NativePropertyEntry* SequenceEvalNode_PropertyTable(int32_t* count)
{
    *count = int32_t(std::size(kEvalNodeProperties));
    return kEvalNodeProperties;
}

// Keeps the pointer and does not copy the service, which must therefore outlive its use here.
// Passing null switches the matrix rebuild off.
void Sequence_SetPropertyRoomService(const SequencePropertyRoomService* service) { s_room = service; }
const SequencePropertyRoomService* Sequence_GetPropertyRoomService() { return s_room; }
