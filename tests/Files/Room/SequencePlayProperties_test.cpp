// The script properties of evaluation nodes and playing sequences, read and
// written the way scripts do (through the prototype's accessors), on nodes
// made by hand or by evaluating a sequence, and on playing sequences of a
// room's sequence elements.
#include "Files/Base/Base_Console.h"
#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_DataStructures.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_Value.h"
#include "Files/Code/Code_ValueConvert.h"
#include "Files/Code/Code_Variable.h"
#include "Files/Code/Code_VariableAccess.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Matrix.h"
#include "Files/Room/Room_Element.h"
#include "Files/Room/Room_Layer.h"
#include "Files/Room/Room_Main.h"
#include "Files/Room/Room_SequencePlay.h"
#include "Files/Sequence/Sequence_Frame.h"
#include "Files/Sequence/Sequence_Instance.h"
#include "Files/Sequence/Sequence_Manager.h"
#include "Files/Sequence/Sequence_PlayProperties.h"
#include "Files/Sequence/Sequence_Record.h"
#include "Files/Sequence/Sequence_Track.h"
#include "Platform/Platform_Timing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

// The hooks set in SetUp are lambdas without captures and can't reach fixture members, so the
// texts they collect live at file scope. SetUp clears both this list and g_console before each
// test.
std::vector<std::string> g_errors;
std::string g_console;
// Stands for "no index given". It differs from -1, which the tests pass as a real, refused index
// and find again in the error text.
constexpr int32_t kWhole = ARRAY_NO_INDEX;
// Plays three parts: the result of a failed conversion in Real and RealsOf (it equals nothing, so
// the comparison fails too), the mark for "not a scalar" in a table, and an input value for the
// playing sequence's properties.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Puts the process-wide state the properties depend on (sequence table, error hook, console sink,
// room service, frame clock) into a known state, and offers the script-like reads and writes that
// the tests share.
class PlayProperties : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Empties what an earlier test may have left, so that new sequences are numbered from 0.
        // ChangingTheSequence relies on that, as it expects the indexes 0 and 1 in the console
        // text.
        SequenceManager::FreeAll();
        g_errors.clear();
        g_console.clear();
        // The hook just records the text, and the test runs on after an error. One test can
        // therefore make several refused accesses and compare the whole list. The earlier hook is
        // kept for TearDown.
        m_hook = Error_SetHook([](const char* t) { g_errors.emplace_back(t); });
        Console_SetSink([](unsigned char, const char* t) { g_console += t; });
        SequenceElement_InstallPropertyService();
        g_MainFrameClock.SetFps(30.0);
    }
    void TearDown() override
    {
        // The service, the sink and the hook go before FreeAll, so anything reported while the
        // sequences are freed no longer lands in g_errors or g_console.
        Sequence_SetPropertyRoomService(nullptr);
        Console_SetSink(nullptr);
        Error_SetHook(m_hook);
        SequenceManager::FreeAll();
        g_MainFrameClock.SetFps(0.0);
        g_MainFrameClock.Reset();
    }

    // Looks on the prototype, not on the object, because that is where the accessors are. A
    // missing slot is a non-fatal failure that names the property, so the callers still have to
    // handle the null result.
    static RValue* Slot(ZRObjectBase* o, const char* name)
    {
        RValue* slot = o->protoObject ? o->protoObject->FindSlotByName(name) : nullptr;
        EXPECT_NE(slot, nullptr) << name;
        return slot;
    }
    // A script's read: o.name or o.name[index].
    static RValue Get(ZRObjectBase* o, const char* name, int32_t index = kWhole)
    {
        // If the slot is missing this undefined value is returned. Its kind then fails the check
        // in Real, RealsOf or ObjectsOf instead of crashing the test.
        RValue out = RValue::Undefined();
        RValue* slot = Slot(o, name);
        // The slot belongs to the prototype, which the objects of a class share, so the accessor
        // has to be told which object is being read.
        auto* self = reinterpret_cast<CInstance*>(o);
        if (!slot)
            return out;
        // The two forms of a script's read take different paths: o.name goes through the general
        // element access, o.name[index] straight to the accessor with its index. An index of -1
        // takes the second path and must be refused by the property itself.
        if (index == kWhole)
            Value_AccessElement(&out, slot, self, index, false, false);
        else
            Value_GetThroughAccessor(&out, slot, self, index);
        return out;
    }
    // Takes its own RValue and hands its address to the write, so a caller can pass a temporary.
    // With the default index the whole property is written, otherwise one element.
    static void Set(ZRObjectBase* o, const char* name, RValue value, int32_t index = kWhole)
    {
        if (RValue* slot = Slot(o, name))
            Value_SetElement(slot, &value, reinterpret_cast<CInstance*>(o), index);
        // Runs whether or not the slot was found, so the value handed in is released on both
        // paths.
        value.FreeValue();
    }
    // The array gets exactly as many entries as the vector. The tests for refused arrays choose a
    // wrong size this way, such as 15 or 17 entries for a matrix.
    static RValue Reals(std::vector<double> reals)
    {
        RValue a;
        Value_MakeRealArray(&a, int32_t(reals.size()), reals.data());
        return a;
    }
    // Turns a returned array into doubles that can be compared in one step. A value that is not an
    // array gives an empty vector, and an entry that is not a real gives NaN, so neither can match
    // by accident.
    static std::vector<double> RealsOf(const RValue& a)
    {
        std::vector<double> out;
        EXPECT_EQ(a.Kind(), uint32_t(VALUE_ARRAY));
        if (a.Kind() == VALUE_ARRAY && a.arr) {
            // The arrays the properties return are expected to be filled to their capacity, with
            // no unused items behind the last one.
            EXPECT_EQ(a.arr->capacity, a.arr->length);
            for (int32_t i = 0; i < a.arr->length; ++i)
                out.push_back(a.arr->items[i].Kind() == VALUE_REAL ? a.arr->items[i].real : kNaN);
        }
        return out;
    }
    // Works like RealsOf for arrays of objects. An entry of another kind becomes a null pointer in
    // its place, so the positions of the rest still match.
    static std::vector<ZRObjectBase*> ObjectsOf(const RValue& a)
    {
        std::vector<ZRObjectBase*> out;
        EXPECT_EQ(a.Kind(), uint32_t(VALUE_ARRAY));
        if (a.Kind() == VALUE_ARRAY && a.arr)
            for (int32_t i = 0; i < a.arr->length; ++i)
                out.push_back(a.arr->items[i].Kind() == VALUE_OBJECT ? a.arr->items[i].obj : nullptr);
        return out;
    }
    // Checks the kind as well as the number: a property that returned a bool or an integer with
    // the right value would still fail here.
    static double Real(const RValue& v)
    {
        EXPECT_EQ(v.Kind(), uint32_t(VALUE_REAL));
        return v.Kind() == VALUE_REAL ? v.real : kNaN;
    }
    // Makes a node without evaluating a sequence. Type 0 gives a node with no track, which the
    // tables use to check what a property does when there is no type to ask for.
    static TrackEvalNode* Node(int32_t type)
    {
        auto* n = new TrackEvalNode();
        n->track = type > 0 ? SequenceTrack_New(type) : nullptr;
        return n;
    }
    // Copies the 16 entries, so the result can be kept as a snapshot and compared with the matrix
    // after later writes.
    static std::vector<float> Matrix(const TrackEvalNode* n) { return {n->values.matrix, n->values.matrix + 16}; }
    // The expected matrix for a set of components, built from identity with position, scale,
    // rotation and origin. Comparisons with it are exact, without a tolerance, so the property has
    // to do the same arithmetic in the same order.
    static std::vector<float> Rebuilt(const TrackEvalValues& v)
    {
        Matrix44 m;
        Matrix_BuildIdentity(&m);
        Sequence_ApplyNodeTransform(&m, v.x, v.y, v.scaleX, v.scaleY, v.rotation, v.originX, v.originY);
        return {m.m, m.m + 16};
    }
    // Swapping empties the log, so each call returns just the errors raised since the last one. A
    // test can check one group of accesses, then go on with a clean list.
    std::vector<std::string> TakeErrors()
    {
        std::vector<std::string> out;
        out.swap(g_errors);
        return out;
    }
    using Errors = std::vector<std::string>;

    ErrorHook m_hook = nullptr;
};

// The one is widened to 64 bits before the shift because the kinds go up to bit 33, past the end
// of a 32-bit integer.
constexpr uint64_t Bit(int k) { return uint64_t(1) << k; }

// ---- Evaluation nodes ----

// Each transform write stores its component and rebuilds the matrix from
// all of them, whatever a matrix write put there before.
TEST_F(PlayProperties, TransformWritesRebuildTheMatrix)
{
    TrackEvalNode* n = Node(SEQUENCE_TRACK_GRAPHIC);
    // The scale is put straight into the members, so the matrix does not show it yet. After the
    // posx write entries 0 and 5 are 2, which proves that the rebuild reads the stored scale too.
    // Entry 12 is the plain x of 10, not multiplied by the scale.
    n->values.scaleX = n->values.scaleY = 2.0f;
    Set(n, "posx", RValue::Real(10));
    EXPECT_FLOAT_EQ(n->values.matrix[0], 2.0f);
    EXPECT_FLOAT_EQ(n->values.matrix[5], 2.0f);
    EXPECT_FLOAT_EQ(n->values.matrix[12], 10.0f);
    EXPECT_FLOAT_EQ(n->values.matrix[13], 0.0f);
    EXPECT_FLOAT_EQ(n->values.matrix[15], 1.0f);

    // The rows run one after another on the same node, so the components pile up. By the last row
    // the rebuilt matrix mixes a rotation, two different scales, an origin and a position.
    const struct {
        const char* property;
        double value;
        float TrackEvalValues::*member;
    } rows[] = {
        {"posy", -4.5, &TrackEvalValues::y},        {"rotation", 90, &TrackEvalValues::rotation},
        {"scalex", 3, &TrackEvalValues::scaleX},    {"scaley", 0.5, &TrackEvalValues::scaleY},
        {"xorigin", 7, &TrackEvalValues::originX},  {"yorigin", -2, &TrackEvalValues::originY},
        {"posx", 1.0 / 3.0, &TrackEvalValues::x},
    };
    for (const auto& row : rows) {
        // Fills the matrix with sevens first. If a write patched single entries instead of
        // rebuilding, some sevens would stay and the comparison with Rebuilt would fail.
        Set(n, "matrix", Reals(std::vector<double>(16, 7.0)));
        ASSERT_EQ(n->values.matrix[0], 7.0f);
        Set(n, row.property, RValue::Real(row.value));
        EXPECT_EQ(n->values.*row.member, float(row.value)) << row.property;
        // The member is a float, so the value read is the rounded one. For posx, 1.0 / 3.0 comes
        // back as the nearest float widened to double, not as the double that was written.
        EXPECT_EQ(Real(Get(n, row.property)), double(float(row.value))) << row.property;
        EXPECT_EQ(Matrix(n), Rebuilt(n->values)) << row.property;
    }
    EXPECT_TRUE(TakeErrors().empty());
}

TEST_F(PlayProperties, MatrixEntriesAndTheirErrors)
{
    TrackEvalNode* n = Node(SEQUENCE_TRACK_GRAPHIC);
    // Gives x a value that disagrees with the matrix about to be written, so the later check can
    // tell whether a matrix write touches the components.
    n->values.x = 5.0f;
    std::vector<double> entries;
    // Numbers such as 0.5 and 15.5 are exact in a float, so they survive the trip through the
    // node's matrix and can be compared as doubles without a tolerance.
    for (int i = 0; i < 16; ++i)
        entries.push_back(i + 0.5);
    Set(n, "matrix", Reals(entries));
    EXPECT_EQ(RealsOf(Get(n, "matrix")), entries);
    EXPECT_EQ(Real(Get(n, "matrix", 15)), 15.5);
    // The components stay; the three transform kinds are marked.
    EXPECT_EQ(n->values.x, 5.0f);
    // These are the bits that rotation, position and scale writes set in the table of the next
    // test. The origin's bit 16 stays clear. A write to a single entry below marks the same three.
    EXPECT_EQ(n->values.valueMask, Bit(8) | Bit(14) | Bit(15));
    n->values.valueMask = 0;
    Set(n, "matrix", RValue::Real(2), 3);
    EXPECT_EQ(n->values.matrix[3], 2.0f);
    EXPECT_EQ(n->values.valueMask, Bit(8) | Bit(14) | Bit(15));
    EXPECT_TRUE(TakeErrors().empty());

    // From here each write must be refused. The mask is cleared and the matrix copied first, so a
    // partial write or a stray mark would show at the end.
    n->values.valueMask = 0;
    const std::vector<float> before = Matrix(n);
    Set(n, "matrix", Reals(std::vector<double>(15, 1.0)));
    Set(n, "matrix", Reals(std::vector<double>(17, 1.0)));
    Set(n, "matrix", RValue::Real(1));
    Set(n, "matrix", RValue::Real(1), 16);
    Set(n, "matrix", RValue::Real(1), -1);
    Get(n, "matrix", 16);
    Get(n, "matrix", -1);
    // The list follows the order of the calls: two wrong lengths, a plain number without an index,
    // then the indexes just outside 0 to 15. An index error starts with a capital letter for a
    // write and a small one for a read.
    EXPECT_EQ(TakeErrors(), (Errors{"Invalid array passed to matrix property", "Invalid array passed to matrix property",
                                    "Invalid array passed to matrix property",
                                    "Trying to access index 16 from an array with 16 elements",
                                    "Trying to access index -1 from an array with 16 elements",
                                    "trying to access index 16 from an array with 16 elements",
                                    "trying to access index -1 from an array with 16 elements"}));
    EXPECT_EQ(Matrix(n), before);
    EXPECT_EQ(n->values.valueMask, 0u);
}

// One table: every successful write sets its kind's bit (and the origin
// and image writes their override flags); refused or ignored writes set
// nothing. The value reads back where it is a scalar.
TEST_F(PlayProperties, WritesMarkTheirKindsAndOverrides)
{
    constexpr int T = SEQUENCE_TRACK_TEXT, G = SEQUENCE_TRACK_GRAPHIC;
    // For a row with an index the value goes to that one element. Those rows have NaN as their
    // read-back, since the loop below reads the property back without an index.
    const struct {
        int32_t type;
        const char* property;
        double value;
        int32_t index;
        uint64_t mask;
        // The expected overrideBits: 1 for xorigin, 2 for yorigin, 4 for imagespeed and 8 for
        // imageindex. The other rows expect 0.
        uint8_t overrides;
        double readBack;  // NaN: not a scalar
    } rows[] = {
        {G, "posx", 3, kWhole, Bit(14), 0, 3},
        {G, "posy", 3, kWhole, Bit(14), 0, 3},
        {G, "rotation", 45, kWhole, Bit(8), 0, 45},
        {G, "scalex", 2, kWhole, Bit(15), 0, 2},
        {G, "scaley", 2, kWhole, Bit(15), 0, 2},
        {G, "xorigin", 4, kWhole, Bit(16), 1, 4},
        {G, "yorigin", 4, kWhole, Bit(16), 2, 4},
        {SEQUENCE_TRACK_AUDIO, "gain", 0.25, kWhole, Bit(5), 0, 0.25},
        {SEQUENCE_TRACK_AUDIO, "pitch", 1.5, kWhole, Bit(6), 0, 1.5},
        {SEQUENCE_TRACK_AUDIO, "falloffRef", 10, kWhole, Bit(7), 0, 10},
        {SEQUENCE_TRACK_AUDIO, "falloffMax", 20, kWhole, Bit(7), 0, 20},
        {SEQUENCE_TRACK_AUDIO, "falloffFactor", 2, kWhole, Bit(7), 0, 2},
        {G, "imageindex", 3, kWhole, Bit(18), 8, 3},
        {G, "imagespeed", 0.5, kWhole, Bit(17), 4, 0.5},
        {G, "colormultiply", 0xFF00FF00, kWhole, Bit(10), 0, kNaN},
        {G, "colourmultiply", 0x10203040, kWhole, Bit(10), 0, kNaN},
        {G, "colormultiply", 0.5, 1, 0, 0, kNaN},  // an element alone marks nothing
        {G, "coloradd", 0x0000FF00, kWhole, Bit(9), 0, kNaN},
        {G, "colouradd", 0.5, 0, 0, 0, kNaN},
        {T, "frameSizeX", 100, kWhole, Bit(20), 0, 100},
        {T, "frameSizeY", 50, kWhole, Bit(20), 0, 50},
        {T, "characterSpacing", 1.5, kWhole, Bit(21), 0, 1.5},
        {T, "lineSpacing", 2, kWhole, Bit(22), 0, 2},
        {T, "paragraphSpacing", 3, kWhole, Bit(23), 0, 3},
        {T, "thickness", 0.5, kWhole, Bit(24), 0, 0.5},
        {T, "coreColor", 0xFF102030, kWhole, Bit(25), 0, kNaN},
        {T, "coreColour", 0.5, 2, Bit(25), 0, kNaN},  // text colour elements mark
        {T, "glowStart", 4, kWhole, Bit(26), 0, 4},
        {T, "glowEnd", 12, kWhole, Bit(27), 0, 12},
        {T, "glowColor", 0x80FFFFFF, kWhole, Bit(28), 0, kNaN},
        {T, "glowColour", 1, 0, Bit(28), 0, kNaN},
        {T, "outlineDist", 2, kWhole, Bit(29), 0, 2},
        {T, "outlineColor", 0, kWhole, Bit(30), 0, kNaN},
        {T, "outlineColour", 0, 3, Bit(30), 0, kNaN},
        {T, "shadowSoftness", 3, kWhole, Bit(31), 0, 3},
        {T, "shadowOffsetX", 1, kWhole, Bit(32), 0, 1},
        {T, "shadowOffsetY", -1, kWhole, Bit(32), 0, -1},
        {T, "shadowColor", 0xFF000000, kWhole, Bit(33), 0, kNaN},
        {T, "shadowColour", 0.5, 1, Bit(33), 0, kNaN},
        {T, "effectsEnabled", 1, kWhole, 0, 0, 1},
        {T, "glowEnabled", 1, kWhole, 0, 0, 1},
        {T, "outlineEnabled", 1, kWhole, 0, 0, 1},
        {T, "dropShadowEnabled", 1, kWhole, 0, 0, 1},
        // Text-only values on another track: ignored, nothing marked.
        {G, "frameSizeX", 100, kWhole, 0, 0, -1},
        {G, "characterSpacing", 5, kWhole, 0, 0, -1},
        {G, "thickness", 5, kWhole, 0, 0, 0},
        {G, "glowEnd", 5, kWhole, 0, 0, 0},
        {G, "glowEnabled", 1, kWhole, 0, 0, 0},
        {G, "coreColor", 0xFFFFFFFF, kWhole, 0, 0, kNaN},
        {G, "coreColor", 1, 9, 0, 0, kNaN},  // not even an index error
    };
    for (const auto& row : rows) {
        // Each row has a fresh node, so the mask compared below comes from that single write and
        // not from the rows before it.
        TrackEvalNode* n = Node(row.type);
        // A new node already has a text effect block, whatever its track, so it can be copied here
        // before the write. The copy is what a non-text node's block is compared with afterwards.
        const TextEffectBlock defaults = *n->values.textEffects;
        Set(n, row.property, RValue::Real(row.value), row.index);
        EXPECT_EQ(n->values.valueMask, row.mask) << row.property;
        EXPECT_EQ(n->values.overrideBits, row.overrides) << row.property;
        if (!std::isnan(row.readBack)) {
            EXPECT_EQ(Real(Get(n, row.property)), row.readBack) << row.property;
        }
        // The read-back alone would not prove that the write was ignored, because a non-text node
        // reads 0 or -1 whatever its block holds. So the block itself is checked against the copy.
        if (row.type != T) {
            const TextEffectBlock& e = *n->values.textEffects;
            EXPECT_TRUE(e.coreColour == defaults.coreColour && e.glowEnd == defaults.glowEnd && !e.glowEnabled)
                << row.property;
        }
    }
    EXPECT_TRUE(TakeErrors().empty());
}

// What a node reads by its track's type: the value the type has, else -1.
TEST_F(PlayProperties, ReadsGatedByTrackType)
{
    // Two different values stand for "not there": ids, frame sizes and spacings give -1, while
    // text effects give 0. The gain row shows a property that is not gated, as a graphic node
    // reads the default 1. The text rows for glowEnd and outlineDist read defaults, 32 and 1, that
    // the loop does not set.
    const struct {
        int32_t type;  // 0: a node without a track
        const char* property;
        double expected;
    } rows[] = {
        {SEQUENCE_TRACK_GRAPHIC, "spriteIndex", 3},      {SEQUENCE_TRACK_AUDIO, "spriteIndex", -1},
        {SEQUENCE_TRACK_AUDIO, "emitterIndex", 4},       {SEQUENCE_TRACK_GRAPHIC, "emitterIndex", -1},
        {SEQUENCE_TRACK_AUDIO, "soundIndex", 5},         {SEQUENCE_TRACK_TEXT, "soundIndex", -1},
        {SEQUENCE_TRACK_PARTICLE, "particleSystemID", 6}, {SEQUENCE_TRACK_GRAPHIC, "particleSystemID", -1},
        {SEQUENCE_TRACK_SEQUENCE, "sequenceID", 2},      {SEQUENCE_TRACK_INSTANCE, "sequenceID", -1},
        {SEQUENCE_TRACK_GRAPHIC, "sequence", -1},        {SEQUENCE_TRACK_TEXT, "frameSizeX", 64},
        {SEQUENCE_TRACK_TEXT, "frameSizeY", 32},         {SEQUENCE_TRACK_TEXT, "characterSpacing", 1.5},
        {SEQUENCE_TRACK_GRAPHIC, "characterSpacing", -1}, {0, "characterSpacing", -1},
        {SEQUENCE_TRACK_TEXT, "lineSpacing", 2},         {0, "paragraphSpacing", -1},
        {SEQUENCE_TRACK_TEXT, "thickness", 0.5},         {SEQUENCE_TRACK_GRAPHIC, "thickness", 0},
        {0, "outlineDist", 0},                           {SEQUENCE_TRACK_TEXT, "outlineDist", 1},
        {SEQUENCE_TRACK_TEXT, "glowEnd", 32},            {SEQUENCE_TRACK_TEXT, "glowEnabled", 1},
        {SEQUENCE_TRACK_GRAPHIC, "glowEnabled", 0},      {0, "track", -1},
        {SEQUENCE_TRACK_GRAPHIC, "parent", -1},          {SEQUENCE_TRACK_GRAPHIC, "gain", 1},
    };
    for (const auto& row : rows) {
        // Every node gets the same members filled in, whatever its type. A -1 or 0 can then come
        // only from the check of the track's type, not from a member nobody set.
        TrackEvalNode* n = Node(row.type);
        TrackEvalValues& v = n->values;
        v.spriteIndex = 3;
        v.emitterId = 4;
        v.voiceId = 5;
        v.particleSystem = 6;
        v.sequenceIndex = 2;
        v.frameSizeX = 64;
        v.frameSizeY = 32;
        v.characterSpacing = 1.5f;
        v.lineSpacing = 2;
        v.textEffects->thickness = 0.5f;
        v.textEffects->glowEnabled = true;
        EXPECT_EQ(Real(Get(n, row.property)), row.expected) << row.type << " " << row.property;
    }
    // The instance id is an instance reference; -4 (noone) for other tracks.
    for (int32_t type : {int32_t(SEQUENCE_TRACK_GRAPHIC), int32_t(SEQUENCE_TRACK_INSTANCE), 0}) {
        TrackEvalNode* n = Node(type);
        n->values.instanceId = 100007;
        const RValue id = Get(n, "instanceID");
        EXPECT_EQ(id.Kind(), uint32_t(VALUE_REF));
        // The reference packs two halves into 64 bits: the tag for an instance in the upper 32 and
        // the id in the lower 32. The next check casts the lower half back to a signed number, so
        // that -4 compares as -4.
        EXPECT_EQ(uint32_t(uint64_t(id.v64) >> 32), REF_TAG_INSTANCE);
        EXPECT_EQ(int32_t(id.v64), type == SEQUENCE_TRACK_INSTANCE ? 100007 : -4) << type;
    }
    EXPECT_TRUE(TakeErrors().empty());
}

// Scalars, read-only ones included, take no index and change nothing.
TEST_F(PlayProperties, NodeScalarsRefuseAnIndex)
{
    TrackEvalNode* n = Node(SEQUENCE_TRACK_TEXT);
    const TrackEvalValues before = n->values;
    // The log is taken in each round, so every property has to raise exactly one error of its own.
    // Index 0 is used because it would be valid for an array property.
    for (const char* property : {"posx", "gain", "imageindex", "frameSizeX", "thickness", "glowEnabled"}) {
        Set(n, property, RValue::Real(9), 0);
        EXPECT_EQ(TakeErrors(), Errors{"trying to index a property which is not an array"}) << property;
    }
    for (const char* property : {"rotation", "spriteIndex", "instanceID", "sequence", "track", "parent", "glowEnd"}) {
        Get(n, property, 0);
        EXPECT_EQ(TakeErrors(), Errors{"trying to index a property which is not an array"}) << property;
    }
    EXPECT_EQ(n->values.x, before.x);
    EXPECT_EQ(n->values.frameSizeX, before.frameSizeX);
    EXPECT_EQ(n->values.textEffects->thickness, 0.0f);
    EXPECT_EQ(n->values.valueMask, 0u);
    EXPECT_EQ(n->values.overrideBits, 0u);
}

TEST_F(PlayProperties, ColourMultiplyAndAdd)
{
    TrackEvalNode* n = Node(SEQUENCE_TRACK_GRAPHIC);
    // Read as 0xAARRGGBB, 0x0000FF00 has just its green byte set. The script sees alpha, red,
    // green, blue, so the 1 is at index 2, while the node holds it in add[1].
    Set(n, "coloradd", RValue::Real(0x0000FF00));
    EXPECT_EQ(RealsOf(Get(n, "coloradd")), (std::vector<double>{0, 0, 1, 0}));
    EXPECT_EQ(RealsOf(Get(n, "colouradd")), (std::vector<double>{0, 0, 1, 0}));
    EXPECT_EQ(n->values.add[1], 1.0f);  // held red, green, blue, alpha
    // Beyond the signed 32-bit range the number converts as Value_ToInt32 does.
    const RValue big = RValue::Real(6000000000.0);
    // The expected bytes come from the same conversion the property should use, so the test does
    // not spell out what an out-of-range number turns into.
    const uint32_t packed = uint32_t(Value_ToInt32(&big));
    Set(n, "coloradd", big);
    // Top byte first: alpha, red, green, blue, each divided by 255. The cast to float repeats the
    // rounding that happens when the node stores the channel.
    const std::vector<double> expected = {double(float((packed >> 24) / 255.0)), double(float(((packed >> 16) & 255) / 255.0)),
                                          double(float(((packed >> 8) & 255) / 255.0)), double(float((packed & 255) / 255.0))};
    EXPECT_EQ(RealsOf(Get(n, "coloradd")), expected);

    // Arrays and elements are taken unscaled; element 0 is alpha.
    Set(n, "colormultiply", Reals({0.5, 2, -1, 0.25}));
    EXPECT_EQ(RealsOf(Get(n, "colourmultiply")), (std::vector<double>{0.5, 2, -1, 0.25}));
    // Script index 0 is held in multiply[3], and indexes 1 to 3 in multiply[0] to multiply[2].
    // That is why the write to index 2 below changes multiply[1].
    EXPECT_EQ(n->values.multiply[3], 0.5f);
    Set(n, "colormultiply", RValue::Real(0.75), 2);
    EXPECT_EQ(n->values.multiply[1], 0.75f);
    EXPECT_EQ(Real(Get(n, "colormultiply", 2)), 0.75);
    EXPECT_EQ(Real(Get(n, "colormultiply", 0)), 0.5);
    EXPECT_TRUE(TakeErrors().empty());

    // Taken after the valid writes, so the refused ones that follow are compared with the colours
    // those left behind rather than with the defaults.
    const TrackEvalValues before = n->values;
    n->values.valueMask = 0;
    Set(n, "colormultiply", RValue::Real(1), 4);
    Set(n, "colouradd", RValue::Real(1), -1);
    Get(n, "colormultiply", 4);
    Get(n, "coloradd", -1);
    Set(n, "colormultiply", Reals({1, 1, 1}));
    Set(n, "coloradd", Reals({1, 1, 1, 1, 1}));
    // The messages name the property as colorMultiply or colorAdd. Arrays of three and of five
    // entries are both refused, so the length must be exactly four.
    EXPECT_EQ(TakeErrors(),
              (Errors{"Trying to access index 4 from an array with 4 elements",
                      "Trying to access index -1 from an array with 4 elements",
                      "trying to access index 4 from an array with 4 elements",
                      "trying to access index -1 from an array with 4 elements",
                      "Invalid array passed to colorMultiply property", "Invalid array passed to colorAdd property"}));
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(n->values.multiply[k], before.multiply[k]);
        EXPECT_EQ(n->values.add[k], before.add[k]);
    }
    EXPECT_EQ(n->values.valueMask, 0u);
}

TEST_F(PlayProperties, TextColours)
{
    TrackEvalNode* n = Node(SEQUENCE_TRACK_TEXT);
    // This reference points into the node's effect block, which FreeTextEffects takes away further
    // down. Uses of it must stay above that call.
    TextEffectBlock& e = *n->values.textEffects;
    // An element is scaled by 255, truncated, and keeps its low 8 bits:
    // 1.5 gives 382, so 126. Element 0 is the alpha, unscaled.
    Set(n, "coreColor", RValue::Real(1.5), 1);
    EXPECT_EQ(e.coreColour & 0xFF, 126u);
    // The other three bytes keep the default white, so writing the red element changes the low
    // byte alone.
    EXPECT_EQ(e.coreColour >> 8, 0xFFFFFFu);
    Set(n, "coreColour", RValue::Real(1.5), 0);
    EXPECT_EQ(e.coreAlpha, 1.5f);
    // The alpha is kept as a float of its own and comes back as the 1.5 that was written. Red went
    // through 8 bits, so it comes back as 126/255.
    EXPECT_EQ(RealsOf(Get(n, "coreColor")), (std::vector<double>{1.5, double(126.0f / 255.0f), 1, 1}));
    EXPECT_EQ(Real(Get(n, "coreColour", 1)), double(126.0f / 255.0f));

    // A number is 0xAARRGGBB; the colour holds red in its low byte.
    Set(n, "glowColor", RValue::Int64(0x80FF4000));
    // 0x80FF4000 splits into alpha 0x80, red 0xFF, green 0x40 and blue 0. Red moves to the low
    // byte and green to the next, which gives 0x40FF. The alpha goes to glowAlpha as 128/255 and
    // leaves the top byte 0.
    EXPECT_EQ(e.glowColour, 0x000040FFu);
    EXPECT_EQ(e.glowAlpha, float(128 / 255.0));
    EXPECT_EQ(RealsOf(Get(n, "glowColour")),
              (std::vector<double>{double(float(128 / 255.0)), 1, double(64.0f / 255.0f), 0}));
    // An array: alpha unscaled, channels scaled and cut to 8 bits (-0.1
    // gives -25, so 231), the top byte 0.
    Set(n, "outlineColor", Reals({0.25, 1, 0.5, -0.1}));
    EXPECT_EQ(e.outlineAlpha, 0.25f);
    // Red 1 gives 255. Green 0.5 gives 127.5, cut to 127 and shifted by 8. Blue is the 231 from
    // the negative entry, shifted by 16.
    EXPECT_EQ(e.outlineColour, 255u | (127u << 8) | (231u << 16));
    EXPECT_TRUE(TakeErrors().empty());

    const uint32_t shadow = e.shadowColour;
    Set(n, "shadowColor", Reals({1, 1, 1}));
    Set(n, "shadowColour", RValue::Real(1), 4);
    Get(n, "shadowColor", 4);
    EXPECT_EQ(TakeErrors(), (Errors{"Invalid array passed to colorMultiply property",
                                    "Trying to access index 4 from an array with 4 elements",
                                    "trying to access index 4 from an array with 4 elements"}));
    EXPECT_EQ(e.shadowColour, shadow);

    // Without text effects a colour reads as zeros, any element as 0.
    n->FreeTextEffects();
    EXPECT_EQ(RealsOf(Get(n, "coreColor")), (std::vector<double>{0, 0, 0, 0}));
    // Index 7 would be an error on a node that has its effects. Without them the read ends before
    // the index is checked, so it gives 0 and logs nothing.
    EXPECT_EQ(Real(Get(n, "coreColor", 7)), 0.0);
    // This node does have an effect block, as new nodes do. It still reads zeros, because its
    // track is not a text track.
    TrackEvalNode* graphic = Node(SEQUENCE_TRACK_GRAPHIC);
    EXPECT_EQ(RealsOf(Get(graphic, "glowColor")), (std::vector<double>{0, 0, 0, 0}));
    EXPECT_TRUE(TakeErrors().empty());
}

// glowEnd on a text node without effects makes them with their defaults;
// refused writes do not make them.
TEST_F(PlayProperties, TextEffectsAreMadeOnTheFirstWrite)
{
    TrackEvalNode* n = Node(SEQUENCE_TRACK_TEXT);
    // A new node comes with its effects, so they have to be removed before the test can watch a
    // write make them.
    n->FreeTextEffects();
    // Three different refusals: an element index past 3, an array of the wrong length, and an
    // index on a scalar. Each must be turned down before the block is made, which the null check
    // below confirms.
    Set(n, "coreColor", RValue::Real(1), 5);
    Set(n, "coreColor", Reals({1}));
    Set(n, "glowEnd", RValue::Real(1), 0);
    EXPECT_EQ(TakeErrors().size(), 3u);
    EXPECT_EQ(n->values.textEffects, nullptr);
    Set(n, "glowEnd", RValue::Real(12));
    ASSERT_NE(n->values.textEffects, nullptr);
    EXPECT_EQ(Real(Get(n, "glowEnd")), 12.0);
    // The values not written show the defaults of the new block: glow start 0, outline distance 1,
    // glow off, a white glow and a black shadow, both with alpha 1.
    EXPECT_EQ(Real(Get(n, "glowStart")), 0.0);
    EXPECT_EQ(Real(Get(n, "outlineDist")), 1.0);
    EXPECT_EQ(Real(Get(n, "glowEnabled")), 0.0);
    EXPECT_EQ(RealsOf(Get(n, "glowColor")), (std::vector<double>{1, 1, 1, 1}));
    EXPECT_EQ(RealsOf(Get(n, "shadowColor")), (std::vector<double>{1, 0, 0, 0}));
    // Just the glowEnd bit is set. Making the block marks nothing by itself, and neither did the
    // three refused writes.
    EXPECT_EQ(n->values.valueMask, Bit(27));
    // A flag makes them too, and marks nothing.
    TrackEvalNode* other = Node(SEQUENCE_TRACK_TEXT);
    other->FreeTextEffects();
    Set(other, "dropShadowEnabled", RValue::Bool(true));
    ASSERT_NE(other->values.textEffects, nullptr);
    EXPECT_TRUE(other->values.textEffects->dropShadowEnabled);
    EXPECT_EQ(other->values.valueMask, 0u);
    EXPECT_TRUE(TakeErrors().empty());
}

// Nodes of an evaluated sequence: the tree, a nested sequence's object
// and id, and a written value lasting until the node is evaluated again.
TEST_F(PlayProperties, NodesOfAnEvaluatedSequence)
{
    CSequence* outer = SequenceManager::CreateSequence();
    outer->length = 60.0f;
    CSequence* inner = SequenceManager::CreateSequence();
    inner->length = 30.0f;
    // The outer sequence gets two top-level tracks: this one, which plays the inner sequence, and
    // a group holding two graphic tracks. The nodes come back in the order in which the tracks
    // were attached.
    CSequenceBaseTrack* nested = SequenceTrack_New(SEQUENCE_TRACK_SEQUENCE);
    Sequence_AttachTrackToParent(outer, nested, true);
    auto* key = new CSequenceTrackKey();
    // The key refers to the nested sequence by its index in the manager's table. The keyframe made
    // from it starts at 0 and lasts 60, the whole length of the outer sequence.
    key->sequenceIndex = inner->index;
    key->channel = 0;
    KeyframeChannelMap map(1);
    map.Insert(0, key);
    ASSERT_TRUE(nested->GetKeyframeStore()->AddKeyframe(0.0f, 60.0f, false, false, map));
    CSequenceBaseTrack* group = SequenceTrack_New(SEQUENCE_TRACK_GROUP);
    Sequence_AttachTrackToParent(outer, group, true);
    CSequenceBaseTrack* first = SequenceTrack_New(SEQUENCE_TRACK_GRAPHIC);
    CSequenceBaseTrack* second = SequenceTrack_New(SEQUENCE_TRACK_GRAPHIC);
    Sequence_AttachSubTrack(group, first, true);
    Sequence_AttachSubTrack(group, second, true);
    // The first graphic track is at x 10 all along.
    CSequenceBaseTrack* position = SequenceTrack_New(SEQUENCE_TRACK_REAL);
    position->name = "position";
    // Has to come after the name is set, since the subtype is worked out from it.
    position->SetSubTypeFromName();
    KeyframeChannelMap xy(1);
    // Channel 0 is x and channel 1 is y. The later checks expect 10 in posx from channel 0.
    for (int32_t c = 0; c < 2; ++c) {
        auto* real = new CRealTrackKey();
        real->channel = c;
        real->value = c == 0 ? 10.0f : 0.0f;
        xy.Insert(c, real);
    }
    ASSERT_TRUE(position->GetKeyframeStore()->AddKeyframe(0.0f, 60.0f, false, false, xy));
    Sequence_AttachSubTrack(first, position, true);

    CLayerSequenceElement element;
    element.sequence = outer->index;
    // Starting the element makes the playing instance and leaves its id in the element, which is
    // how the next line finds it. The element needs no room or layer for this.
    ASSERT_TRUE(SequenceInstance_StartElement(&element));
    CSequenceInstance* playing = SequenceManager::GetInstance(element.sequenceInstanceId);
    ASSERT_NE(playing, nullptr);
    EXPECT_TRUE(ObjectsOf(Get(playing, "activeTracks")).empty());
    // Evaluates the outer sequence once at the given head, with the previous head one frame
    // earlier, and hangs the nodes under the instance's evalRoot. The sequence is pushed as active
    // for the length of the call, and the push and pop must stay paired.
    auto evaluate = [&](float head) {
        Matrix44 m;
        Matrix_BuildIdentity(&m);
        Sequence_PushActive(outer);
        Sequence_EvaluateTracks(&element, outer, playing, &playing->evalRoot, playing, &m, nullptr, outer->firstTrack,
                                head, head - 1.0f, 1.0f, false);
        Sequence_PopActive();
    };
    evaluate(1.0f);

    const std::vector<ZRObjectBase*> roots = ObjectsOf(Get(playing, "activeTracks"));
    // A fatal check, because the lines below index into the vector.
    ASSERT_EQ(roots.size(), 2u);
    ZRObjectBase* sequenceNode = roots[0];
    ZRObjectBase* groupNode = roots[1];
    EXPECT_EQ(Get(playing, "activeTracks", 1).obj, groupNode);
    RValue object = Get(sequenceNode, "sequence");
    ASSERT_EQ(object.Kind(), uint32_t(VALUE_OBJECT));
    EXPECT_EQ(object.obj, inner);
    EXPECT_EQ(Real(Get(sequenceNode, "sequenceID")), double(inner->index));
    EXPECT_EQ(Get(sequenceNode, "track").obj, nested);
    // A top-level node has no parent a script can see: it reads -1, although it was evaluated
    // under the instance's root. The group's children do return the group's node.
    EXPECT_EQ(Real(Get(sequenceNode, "parent")), -1.0);

    const std::vector<ZRObjectBase*> children = ObjectsOf(Get(groupNode, "activeTracks"));
    ASSERT_EQ(children.size(), 2u);
    EXPECT_EQ(Get(children[1], "track").obj, second);
    EXPECT_EQ(Get(children[0], "parent").obj, groupNode);
    EXPECT_EQ(Get(groupNode, "activeTracks", 0).obj, children[0]);
    Get(groupNode, "activeTracks", 2);
    Get(playing, "activeTracks", -1);
    EXPECT_EQ(TakeErrors(), (Errors{"trying to access index 2 from an array with 2 elements",
                                    "trying to access index -1 from an array with 2 elements"}));

    // The same pointer is used across the two evaluations that follow, so the test counts on the
    // node being kept and updated rather than replaced.
    auto* child = static_cast<TrackEvalNode*>(children[0]);
    EXPECT_EQ(Real(Get(child, "posx")), 10.0);
    Set(child, "posx", RValue::Real(50));
    evaluate(1.0f);  // the head stood: the written value stays
    EXPECT_EQ(child->values.x, 50.0f);
    EXPECT_EQ(child->values.matrix[12], 50.0f);
    // Once the head moves, the position track is evaluated again. Its 10 replaces the script's 50,
    // and the matrix follows.
    evaluate(2.0f);
    EXPECT_EQ(child->values.x, 10.0f);
    EXPECT_EQ(child->values.matrix[12], 10.0f);
    SequenceManager::FreeInstanceResources(playing);
}

// The variable access that compiled code and the interpreter use finds the
// accessor on the class prototype and reads the accessed object.
TEST_F(PlayProperties, ReadsThroughTheVariableAccess)
{
    TrackEvalNode* n = Node(SEQUENCE_TRACK_GRAPHIC);
    n->values.x = 12.5f;
    // Made directly rather than by the manager: reading headPosition needs just the object and its
    // prototype.
    auto* playing = new CSequenceInstance();
    playing->headPosition = 7.0f;
    RValue out;
    ASSERT_TRUE(Variable_GetOnInstance(n, Variable_Instance_FindOrAdd("posx"), kWhole, &out, false, 0));
    EXPECT_EQ(Real(out), 12.5);
    ASSERT_TRUE(Variable_GetOnInstance(playing, Variable_Instance_FindOrAdd("headPosition"), kWhole, &out, false, 0));
    EXPECT_EQ(Real(out), 7.0);
    RValue value = RValue::Real(3);
    ASSERT_TRUE(Variable_SetOnObject(n, Variable_Instance_FindOrAdd("posy"), kWhole, &value));
    EXPECT_EQ(n->values.y, 3.0f);
    // Looks on the object itself, unlike Slot. Finding nothing shows that the write reached the
    // member through the accessor and did not add a variable that would hide the accessor from
    // later reads.
    EXPECT_EQ(n->FindSlotByName("posy"), nullptr);  // no own variable made
}

// ---- Playing sequences ----

class InstanceProperties : public PlayProperties {
protected:
    // The base class runs first because it frees all sequences. Anything made before that call
    // would be gone.
    void SetUp() override
    {
        PlayProperties::SetUp();
        m_sequence = SequenceManager::CreateSequence();
        m_sequence->length = 60.0f;
        m_playing = SequenceManager::CreateInstance();
        m_playing->sequenceIndex = m_sequence->index;
    }
    void TearDown() override
    {
        // The room is a member of the fixture and dies with it, so its layers are cleared and the
        // current room pointer is reset while it still exists.
        m_room.ClearLayers();
        Room_SetCurrentPointer(nullptr);
        PlayProperties::TearDown();
    }
    CSequence* m_sequence = nullptr;
    CSequenceInstance* m_playing = nullptr;
    CRoom m_room;
};

TEST_F(InstanceProperties, HeadSpeedAndVolume)
{
    // The head is held between 0 and the sequence's length, so 1000 becomes 60. Without a live
    // sequence there is no upper limit and 1000 stays. The direction takes just the sign, and 0 or
    // NaN leaves it as it was. The volume has a floor of 0 but no ceiling, and the speed is taken
    // as given.
    const struct {
        const char* property;
        double value;
        bool live;           // the instance's sequence exists
        float start, after;  // the member before and after
    } rows[] = {
        {"headPosition", -5, true, 10, 0},     {"headPosition", 1000, true, 10, 60},
        {"headPosition", 60, true, 10, 60},    {"headPosition", 1000, false, 10, 1000},
        {"headPosition", 12.5, true, 10, 12.5}, {"headPosition", kNaN, true, 10, 0},
        {"headDirection", 0, true, -1, -1},    {"headDirection", -0.001, true, 1, -1},
        {"headDirection", 7, true, -1, 1},     {"headDirection", kNaN, true, -1, -1},
        {"volume", -1, true, 1, 0},            {"volume", 3, true, 1, 3},
        {"volume", 0, true, 1, 0},             {"volume", kNaN, true, 1, 0},
        {"speedScale", 1000, true, 1, 1000},   {"speedScale", -50, true, 1, -50},
    };
    for (const auto& row : rows) {
        // Held as a std::string so that the comparisons below compare the text and not the
        // pointers.
        const std::string property = row.property;
        const auto member = [&]() -> float {
            return property == "headPosition"    ? m_playing->headPosition
                   : property == "headDirection" ? float(m_playing->headDirection)
                   : property == "volume"        ? m_playing->volume
                                                 : float(m_playing->speedScale);
        };
        if (property == "headPosition")
            m_playing->headPosition = row.start;
        else if (property == "headDirection")
            m_playing->headDirection = row.start;
        else if (property == "volume")
            m_playing->volume = row.start;
        else
            m_playing->speedScale = row.start;
        m_playing->lastHeadPosition = row.start;
        // One sequence exists in this test, at index 0, so index 5 refers to none. The row with
        // live set to false uses it to show that the upper limit comes from the sequence.
        m_playing->sequenceIndex = row.live ? m_sequence->index : 5;
        Set(m_playing, row.property, RValue::Real(row.value));
        EXPECT_EQ(member(), row.after) << row.property << " " << row.value;
        EXPECT_EQ(Real(Get(m_playing, row.property)), double(row.after)) << row.property;
        // A head write moves the last head position along with it, to the limited value. Both
        // started from row.start, so a write that missed one of them would show.
        if (property == "headPosition") {
            EXPECT_EQ(m_playing->lastHeadPosition, row.after);
        }
    }
    Set(m_playing, "speedScale", RValue::Real(2), 0);
    Get(m_playing, "volume", 0);
    EXPECT_EQ(TakeErrors(), (Errors{"trying to index a property which is not an array",
                                    "trying to index a property which is not an array"}));
    // Still the -50 left by the table's last row: the write with an index changed nothing.
    EXPECT_EQ(m_playing->speedScale, -50.0f);
}

// The sequence write warns on the console and raises nothing.
TEST_F(InstanceProperties, ChangingTheSequence)
{
    CSequence* other = SequenceManager::CreateSequence();
    CSequence* gone = SequenceManager::CreateSequence();
    // Read while the sequence still exists. The number is used later as an index that was valid
    // once.
    const int32_t goneIndex = gone->index;
    SequenceManager::DestroySequence(gone);
    m_playing->headPosition = 20.0f;
    RValue plain;
    plain.FromObject(ZRObjectBase_New(0, VALUE_UNSET, OBJECT_KIND_STRUCT));
    // An object value holding a null pointer. It has a message of its own, apart from the one for
    // an index that finds no sequence.
    RValue none;
    none.FromObject(nullptr);
    RValue goneObject;
    goneObject.FromObject(gone);
    // Refused values come first and must leave the index at 0. Then the number 1 switches to the
    // other sequence, and the last row switches back with a reference, whose index is taken like a
    // plain number. SlotCount is the first index past the end of the table.
    const struct {
        RValue value;
        int32_t after;
        const char* console;
    } rows[] = {
        {plain, m_sequence->index, "sequence property - specified object is not a sequence\n"},
        {none, m_sequence->index, "sequence property - invalid sequence specified\n"},
        {RValue::Real(goneIndex), m_sequence->index, "sequence property - specified sequence does not exist\n"},
        {RValue::Real(-1), m_sequence->index, "sequence property - specified sequence does not exist\n"},
        {RValue::Real(SequenceManager::SlotCount()), m_sequence->index,
         "sequence property - specified sequence does not exist\n"},
        // A sequence no longer in the table is no sequence to play.
        {goneObject, m_sequence->index, "sequence property - specified sequence does not exist\n"},
        {RValue::Real(other->index), other->index, "setting sequence ID 1!!!\n"},
        {RValue::Ref(0x1000009, m_sequence->index), m_sequence->index, "setting sequence ID 0!!!\n"},
    };
    // The expected console texts contain these indexes as literal digits, so the test stops here
    // if the numbering is different.
    ASSERT_EQ(m_sequence->index, 0);
    ASSERT_EQ(other->index, 1);
    for (const auto& row : rows) {
        g_console.clear();
        Set(m_playing, "sequence", row.value);
        EXPECT_EQ(m_playing->sequenceIndex, row.after) << row.console;
        EXPECT_EQ(g_console, row.console);
    }
    RValue object;
    object.FromObject(other);
    g_console.clear();
    Set(m_playing, "sequence", object);
    EXPECT_EQ(g_console, "setting sequence ID 1!!!\n");
    EXPECT_EQ(Get(m_playing, "sequence").obj, other);
    EXPECT_EQ(m_playing->headPosition, 20.0f);  // the head stays
    EXPECT_TRUE(TakeErrors().empty());

    // Once its sequence is destroyed the instance reads the index it had.
    SequenceManager::DestroySequence(other);
    // While the sequence exists the property returns its object. After that it falls back to the
    // stored index as a plain number, here 1.
    EXPECT_EQ(Real(Get(m_playing, "sequence")), 1.0);
    Set(m_playing, "sequence", RValue::Real(0), 0);
    EXPECT_EQ(TakeErrors(), Errors{"trying to index a property which is not an array"});
    EXPECT_EQ(m_playing->sequenceIndex, 1);
}

// The element that plays the instance, cached while it still does.
TEST_F(InstanceProperties, ElementId)
{
    EXPECT_EQ(Real(Get(m_playing, "elementID")), -1.0);  // no current room
    Room_SetCurrentPointer(&m_room);
    CLayer* top = m_room.CreateLayer(0, "Top", 1);
    CLayer* bottom = m_room.CreateLayer(100, "Bottom", 1);
    // The later checks on which element is found depend on this order: a search that starts at the
    // first layer meets the top layer's element before the bottom one's.
    ASSERT_EQ(m_room.firstLayer, top);
    CLayerSequenceElement* early = LayerElement_NewSequence();
    CLayerSequenceElement* late = LayerElement_NewSequence();
    m_room.AddElementToLayer(top, early, false);
    m_room.AddElementToLayer(bottom, late, false);
    // Both elements are in the current room, but neither plays this instance yet. The failed
    // search leaves the cached id at -1.
    EXPECT_EQ(Real(Get(m_playing, "elementID")), -1.0);
    EXPECT_EQ(m_playing->elementId, -1);

    late->sequenceInstanceId = m_playing->index;
    EXPECT_EQ(Real(Get(m_playing, "elementID")), double(late->id));
    EXPECT_EQ(m_playing->elementId, late->id);
    // An earlier element now plays it too: the cached one still does.
    early->sequenceInstanceId = m_playing->index;
    // A fresh search would meet the early element first. Getting the late one shows that the
    // cached id is checked and kept as long as its element still plays the instance.
    EXPECT_EQ(Real(Get(m_playing, "elementID")), double(late->id));
    // Now the cached element no longer plays the instance, so the next read has to search again
    // and finds the early one.
    late->sequenceInstanceId = -1;
    EXPECT_EQ(Real(Get(m_playing, "elementID")), double(early->id));
    early->sequenceInstanceId = -1;
    EXPECT_EQ(Real(Get(m_playing, "elementID")), -1.0);
    // A search that finds nothing clears the cache too, so an old id is not left in the member.
    EXPECT_EQ(m_playing->elementId, -1);
    EXPECT_TRUE(TakeErrors().empty());

    // Makes the early element play the instance again, so a read without an index would give its
    // id. The -1 below is therefore due to the refused index and not to a missing element.
    early->sequenceInstanceId = m_playing->index;
    EXPECT_EQ(Real(Get(m_playing, "elementID", 0)), -1.0);
    EXPECT_EQ(TakeErrors(), Errors{"trying to index a property which is not an array"});
}

TEST_F(InstanceProperties, ReadOnlyState)
{
    EXPECT_EQ(Real(Get(m_playing, "paused")), 0.0);
    EXPECT_EQ(Real(Get(m_playing, "finished")), 0.0);
    m_playing->paused = m_playing->finished = true;
    EXPECT_EQ(Real(Get(m_playing, "paused")), 1.0);
    EXPECT_EQ(Real(Get(m_playing, "finished")), 1.0);
    EXPECT_TRUE(ObjectsOf(Get(m_playing, "activeTracks")).empty());
    Get(m_playing, "activeTracks", 0);
    EXPECT_EQ(TakeErrors(), Errors{"trying to access index 0 from an array with 0 elements"});
    EXPECT_EQ(Real(Get(m_playing, "async_load")), -1.0);
    EXPECT_EQ(Real(Get(m_playing, "event_data")), -1.0);
    // Neither value belongs to the instance: both are set through free functions that take no
    // instance, and the property returns whatever is current.
    Async_SetLoadIndex(3);
    Sequence_SetEventDataMap(4);
    EXPECT_EQ(Real(Get(m_playing, "async_load")), 3.0);
    EXPECT_EQ(Real(Get(m_playing, "event_data")), 4.0);
    // Put back to -1 by hand because both values are process-wide and the fixture's TearDown does
    // not reset them.
    Async_SetLoadIndex(-1);
    Sequence_SetEventDataMap(-1);
    EXPECT_TRUE(TakeErrors().empty());
}

}  // namespace
